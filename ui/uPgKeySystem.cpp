/*
 * Hosts the settings panel that the open project's system type provides and keeps the
 * relaxed-rules option laid out just below it. RefreshPage fetches the panel from the system type,
 * gives it this page as parent and watches its resize and move events, so that ArrangeRelax can
 * keep the option under it and size the page to fit both. DetachPanel undoes this when the type
 * offers another panel or the page is destroyed. CommitPendingEdits pushes out panel edits not yet
 * ended and runs the type's pending save at once.
 */
#include "ui/uPgKeySystem.h"

#include <algorithm>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "ui_pgKeySystem.h"

namespace {

// Serves as the page margin, the gap between the panel and the option strip, and the padding
// inside the strip.
constexpr int KSpace = 5;

// Null when there is no global object, no file or the file is not open; every caller then does
// nothing.
TSystemType* ProjectSystemType()
{
    if (!Global || !Global->File() || !Global->File()->IsOpen())
        return nullptr;
    return Global->File()->GetSystemType();
}

} // namespace

TpgKeySystem::TpgKeySystem(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::pgKeySystem>())
{
    ui->setupUi(this);
    SetInnerBorder(ui->_pnlRelax, KSpace);
    PwConnect(ui->_cbxRelaxRules, &QCheckBox::toggled, this, [this](bool) { _cbxRelaxRulesChange(); });
}

TpgKeySystem::~TpgKeySystem()
{
    DetachPanel();
}

void TpgKeySystem::DetachPanel()
{
    if (!FPanel)
        return;
    FPanel->removeEventFilter(this);
    // Freed with the page it would leave its system type a dangling panel.
    if (FPanel->parent() == this) {
        FPanel->hide();
        FPanel->setParent(nullptr);
    }
    FPanel = nullptr;
}

void TpgKeySystem::InitForm()
{
    TfrmPwBase::InitForm();
    if (TSystemType* type = ProjectSystemType())
        type->UpdateSettingsEnabled();
}

void TpgKeySystem::RefreshPage()
{
    TSystemType* type = ProjectSystemType();
    if (!type)
        return;
    QWidget* panel = type->GetSettingsPanel();
    // A different panel, or none, hands the old one back first; the same panel is only placed and
    // shown again.
    if (panel != FPanel)
        DetachPanel();
    if (panel) {
        FPanel = panel;
        if (panel->parentWidget() != this)
            panel->setParent(this);
        panel->move(KSpace, KSpace);
        // Qt does not install the same filter twice, so refreshing again adds no second filter.
        panel->installEventFilter(this);
        panel->show();
    }
    {
        // Showing the stored value is no change.
        const QSignalBlocker block(ui->_cbxRelaxRules);
        ui->_cbxRelaxRules->setChecked(type->RelaxedRules);
    }
    ArrangeRelax();
}

void TpgKeySystem::CommitPendingEdits()
{
    if (FPanel) {
        // An edit that stores its text when the editing ends (the cylinder order) ends here, whether or not
        // the window has the focus.
        for (QLineEdit* edit : FPanel->findChildren<QLineEdit*>())
            if (edit->isModified()) {
                // The flag is cleared before the signal, so a second commit does not store the
                // same text again.
                edit->setModified(false);
                emit edit->editingFinished();
            }
        // The edits take their text after the handler that ended them: here, at once.
        PwFinishAfterEventSteps();
    }
    // A running save timer is fired now instead of waiting, so the type's pending settings are
    // written before the caller goes on.
    if (TSystemType* type = ProjectSystemType(); type && type->IsSaveTimerActive())
        type->SaveTimerTimer();
}

void TpgKeySystem::_cbxRelaxRulesChange()
{
    if (TSystemType* type = ProjectSystemType())
        type->SetRelaxedRules(ui->_cbxRelaxRules->isChecked());
}

void TpgKeySystem::LayoutForm()
{
    TfrmPwBase::LayoutForm();
    ArrangeRelax();
}

void TpgKeySystem::ArrangeRelax()
{
    QWidget* relax = ui->_pnlRelax;
    QCheckBox* box = ui->_cbxRelaxRules;
    QLabel* caption = ui->lblRelaxRules;
    // With no panel the strip starts at (KSpace, KSpace) and, as the placement below shows,
    // without the extra gap.
    const QRect panel = FPanel ? FPanel->geometry() : QRect(KSpace, KSpace, 0, 0);
    const int width = std::max(panel.width(), 200);
    // The caption label carries the text so that it can wrap; its text becomes the box's
    // accessible name. With a 20 px box, captionLeft is 5+20+5 = 30, and at the 200 px minimum
    // width the caption gets 200-30-5 = 165 px.
    box->setText(QString());
    box->adjustSize();
    box->setAccessibleName(caption->text());
    const int captionLeft = KSpace + box->width() + KSpace;
    const int captionWidth = std::max(width - captionLeft - KSpace, 20);
    const int captionHeight = caption->heightForWidth(captionWidth);
    const int height = std::max(box->height(), captionHeight) + 2 * KSpace;
    relax->setGeometry(panel.x(), panel.y() + panel.height() + (FPanel ? KSpace : 0), width, height);
    box->move(KSpace, (height - box->height()) / 2);
    caption->setGeometry(captionLeft, KSpace, captionWidth, height - 2 * KSpace);
    // The page takes the strip's right and bottom edges plus KSpace as both its minimum and its
    // size.
    const QSize size(relax->x() + relax->width() + KSpace, relax->y() + relax->height() + KSpace);
    setMinimumSize(size);
    resize(size);
}

bool TpgKeySystem::eventFilter(QObject* watched, QEvent* e)
{
    // When the panel resizes itself, for example after a setting changes, the strip moves with it.
    if (watched == FPanel && (e->type() == QEvent::Resize || e->type() == QEvent::Move))
        ArrangeRelax();
    return TfrmPwBase::eventFilter(watched, e);
}
