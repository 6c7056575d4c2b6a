/*
 * Base of the wizard dialogs. On first show or activation it fills a scheme combo box with every
 * numbering system, preselecting the one last used. It lays out caption and control rows in a
 * grid, with OK and Cancel at the bottom right. SetCommonControls must come before any layout,
 * since LayoutRows uses both buttons. FInLayout keeps the resize done inside LayoutRows from
 * starting another layout through resizeEvent.
 */
#include "keying/uWizardDialog.h"

#include <algorithm>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include "data/PwTranslate.h"
#include "keying/uWizardBuild.h"
#include "ui/uLayoutGrid.h"

TfrmWizardBase::TfrmWizardBase(QWidget* parent) : TfrmPwBase(parent) {}

void TfrmWizardBase::SetCommonControls(QComboBox* schemes, QPushButton* ok, QPushButton* cancel)
{
    FSchemes = schemes;
    FOk = ok;
    FCancel = cancel;
    FOk->setDefault(true);
    PwConnect(FOk, &QPushButton::clicked, this, [this](bool) { btnOkClick(); });
    PwConnect(FCancel, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrCancel); });
}

void TfrmWizardBase::btnOkClick()
{
    SetModalResult(mrOk);
}

TNumberingSystemClass TfrmWizardBase::SelectedScheme() const
{
    // Falls back to the first registered system when nothing valid is selected, and to null when
    // none exists.
    if (FSchemes && FSchemes->currentIndex() >= 0)
        if (TNumberingSystemClass cls = FindNumberingSystemClass(FSchemes->currentData().toString()))
            return cls;
    return NumberingSystemCount() > 0 ? NumberingSystemClass(0) : nullptr;
}

void TfrmWizardBase::FirstActivation()
{
    if (!FSchemes)
        return;
    // The clear and the refill send no index-change signals to the form.
    const QSignalBlocker block(FSchemes);
    FSchemes->clear();
    const QString last = LastNumberingSystem();
    // Stays at the first system when the stored name matches none.
    int selected = 0;
    for (qint32 i = 0; i < NumberingSystemCount(); ++i) {
        TNumberingSystemClass cls = NumberingSystemClass(i);
        const QString name = Translator ? Translator->Translate(cls->GetName()) : cls->GetName();
        FSchemes->addItem(name, cls->ClassName());
        if (cls->ClassName() == last)
            selected = i;
    }
    FSchemes->setCurrentIndex(FSchemes->count() > 0 ? selected : -1);
    FSchemes->adjustSize();
    LayoutForm();
}

void TfrmWizardBase::ActivateOnce()
{
    if (FActivated)
        return;
    FActivated = true;
    FirstActivation();
}

void TfrmWizardBase::FormShow()
{
    // A desktop without a window manager never activates a window, so the first show counts too.
    ActivateOnce();
}

void TfrmWizardBase::FormActivate()
{
    ActivateOnce();
}

void TfrmWizardBase::resizeEvent(QResizeEvent* event)
{
    TfrmPwBase::resizeEvent(event);
    // Skipped while LayoutRows runs, since its own resize arrives here.
    if (!FInLayout)
        PwGuard([this] { LayoutForm(); });
}

void TfrmWizardBase::LayoutRows(const std::vector<std::pair<QWidget*, QWidget*>>& rows, int heightBelowGrid)
{
    if (FInLayout)
        return;
    FInLayout = true;
    const int margin = 5;
    TLayoutGrid grid;
    grid.LeftOrigin = margin;
    grid.TopOrigin = margin;
    for (const auto& [caption, control] : rows) {
        SetBorderAround(caption, 2);
        SetBorderAround(control, 2);
        grid.AddControls({caption, control});
        // The caption names its control for screen readers and tests (a list only through its buddy).
        if (auto* label = qobject_cast<QLabel*>(caption)) {
            label->setBuddy(control);
            control->setAccessibleName(label->text());
        }
    }
    grid.SetColAlign(2, 0);
    grid.SetRowAlign(1, -1);
    grid.Arrange();
    for (QPushButton* b : {FOk, FCancel})
        b->adjustSize();
    // With both buttons 80 wide and a margin of 5, this needs 175: a margin on each side and one
    // gap between the buttons.
    const int buttonsWidth = FOk->width() + FCancel->width() + 3 * margin;
    const int minWidth = std::max(grid.TotalWidth() + 2 * margin, buttonsWidth);
    const int minHeight = FOk->height() + grid.TotalHeight() + heightBelowGrid;
    setMinimumSize(minWidth, minHeight);
    // Only grows the form, so a larger size chosen by the user stays.
    if (width() < minWidth || height() < minHeight)
        resize(std::max(width(), minWidth), std::max(height(), minHeight));
    // The buttons sit at the bottom right, Cancel last and OK one margin to its left.
    const int y = height() - margin - FOk->height();
    FCancel->move(width() - margin - FCancel->width(), y);
    FOk->move(FCancel->x() - margin - FOk->width(), y);
    FInLayout = false;
}
