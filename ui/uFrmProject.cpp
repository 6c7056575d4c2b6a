/*
 * Shows the open project as a column of page buttons beside a stacked page control, one sheet per
 * button. The constructor wraps each sheet in its own scroll area, links each button to its sheet
 * and adds keyboard shortcuts for the pages. TranslateForm creates the page forms once and reloads
 * them. Checking a button shows its sheet. Changing the sheet reloads only the page now shown.
 * InitForm keeps the buttons in step with the active sheet, so exactly the shown page's button
 * stays checked. CommitPendingEdits and EditsPending reach into the pages to write or report what
 * they still hold.
 */
#include "ui/uFrmProject.h"

#include <functional>
#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>

#include "jobs/uPgReleases.h"
#include "ui/uPgGeneral.h"
#include "ui/uPgKeyMatrix.h"
#include "ui/uPgKeys.h"
#include "ui/uPgLocks.h"
#include "ui/uPgHardware.h"
#include "ui/uPgKeySystem.h"
#include "jobs/uPgJobs.h"
#include "ui_frmProject.h"

TfrmProject::TfrmProject(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmProject>())
{
    ui->setupUi(this);
    // The page area scrolls, not the window: the page buttons stay in view.
    SetScrollsContent(false);
    // The order of this list sets both the Ctrl+digit keys and the stepping order; the general
    // page is index 0.
    FPages = {
        {ui->btnGeneralTab, ui->tsGeneral},     {ui->btnHardware, ui->tsHardware},
        {ui->btnKeySystemTab, ui->tsKeySystem}, {ui->btnKeyMatrixTab, ui->tsKeyMatrix},
        {ui->btnKeysTab, ui->tsKeys},           {ui->btnLocksTab, ui->tsLocks},
        {ui->btnReleasesTab, ui->tsReleases},   {ui->btnJobsTab, ui->tsJobs},
    };
    // Each sheet lies in a scroll area of its own, so that only a page larger than the room scrolls.
    for (const RPage& p : FPages) {
        // Each sheet goes back in at its old index inside its scroll area, so the page order in
        // _pc is unchanged.
        const int index = ui->_pc->indexOf(p.Sheet);
        ui->_pc->removeWidget(p.Sheet);
        // The area is named from the sheet, e.g. "_tsKeysScroll" for tsKeys.
        QScrollArea* area = NewScrollArea(nullptr, QLatin1Char('_') + p.Sheet->objectName() + QStringLiteral("Scroll"));
        area->setWidget(p.Sheet);
        ui->_pc->insertWidget(index, area);
    }
    for (const RPage& p : FPages) {
        QAbstractButton* button = p.Button;
        PwConnect(button, &QAbstractButton::toggled, this,
                  [this, button](bool checked) { ButtonChange(button, checked); });
    }
    PwConnect(ui->_pc, &QStackedWidget::currentChanged, this, [this](int) { _pcChange(); });
    // The general page is shown first.
    ui->_pc->setCurrentIndex(0);
    CreatePageKeys();
}

void TfrmProject::CreatePageKeys()
{
    // As in tabbed windows: Ctrl+1..8 open a page, Ctrl+PgDown/PgUp and Ctrl+Tab/Ctrl+Shift+Tab step through them;
    // anywhere in the window that holds the project, its toolbar too, and also while nothing has the focus.
    const auto add = [this](const QList<QKeySequence>& keys, std::function<void()> run) {
        for (const QKeySequence& key : keys) {
            auto* shortcut = new QShortcut(key, this);
            // A window-wide context lets the keys work from any widget of the window, including
            // the toolbar.
            shortcut->setContext(Qt::WindowShortcut);
            PwConnect(shortcut, &QShortcut::activated, this, run);
        }
    };
    // Ctrl+1 upward, one key per page: with the eight pages, i = 2 gives Ctrl+3 and the key system
    // page.
    for (int i = 0; i < int(FPages.size()); ++i)
        add({QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i))}, [this, i] { SelectPageByKey(i); });
    // The extra keys are added only when the platform's bindings lack them, because Qt treats two
    // shortcuts on the same key in one context as ambiguous and fires neither.
    const auto without = [](QList<QKeySequence> keys, const QList<QKeySequence>& more) {
        for (const QKeySequence& key : more)
            if (!keys.contains(key))
                keys << key;
        return keys;
    };
    add(without(QKeySequence::keyBindings(QKeySequence::NextChild),
                {QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_Tab)}),
        [this] { StepPage(1); });
    // Ctrl+Shift+Tab is listed both as Backtab and as Tab, since Shift+Tab may arrive as either
    // key.
    add(without(QKeySequence::keyBindings(QKeySequence::PreviousChild),
                {QKeySequence(Qt::CTRL | Qt::Key_PageUp), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                 QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)}),
        [this] { StepPage(-1); });
}

void TfrmProject::StepPage(int step)
{
    const int count = int(FPages.size());
    // When no page's sheet is active the step counts from page 0.
    int current = 0;
    for (int i = 0; i < count; ++i)
        if (FPages[std::size_t(i)].Sheet == ActiveSheet())
            current = i;
    // Adding count keeps the index non-negative before the modulo: from page 0 with step -1 and 8
    // pages, (0 - 1 + 8) % 8 = 7, the last page.
    SelectPageByKey((current + step + count) % count);
}

void TfrmProject::SelectPageByKey(int index)
{
    // Checking the button fires its toggled signal, and ButtonChange then shows the sheet; a
    // button that is already checked emits nothing, and its sheet is already shown.
    FPages[std::size_t(index)].Button->setChecked(true);
    // The keyboard user goes on in the page.
    if (QWidget* first = FirstControlOfShownPage())
        first->setFocus(Qt::ShortcutFocusReason);
}

QWidget* TfrmProject::FirstControlOfShownPage() const
{
    QWidget* sheet = ActiveSheet();
    // The focus chain is walked from the sheet until it wraps back to the sheet, taking the first
    // widget inside it that accepts Tab focus and is visible and enabled.
    for (QWidget* w = sheet->nextInFocusChain(); w && w != sheet; w = w->nextInFocusChain())
        if (sheet->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            return w;
    return nullptr;
}

TfrmProject::~TfrmProject() = default;

// Created and embedded like the general page.
template <class T> T* TfrmProject::CreatePage(QWidget* sheet)
{
    // The sheet, as Qt parent, owns the page, so the unique_ptr is released; Qt::Widget embeds the
    // page as a child instead of a window of its own.
    T* page = TfrmPwBase::Create<T>(sheet).release();
    page->setWindowFlags(Qt::Widget);
    sheet->layout()->addWidget(page);
    sheet->layout()->setAlignment(page, Qt::AlignLeft | Qt::AlignTop);
    page->show();
    return page;
}

void TfrmProject::CreatePages()
{
    // Each page is made only while its pointer is null, so repeated TranslateForm calls never add
    // a second page.
    if (!FGeneral) {
        FGeneral = TfrmPwBase::Create<TpgGeneral>(ui->tsGeneral).release();
        FGeneral->setWindowFlags(Qt::Widget);
        // The general page's EditPending is forwarded as this form's own signal.
        connect(FGeneral, &TpgGeneral::EditPending, this, &TfrmProject::EditPending);
        ui->tsGeneral->layout()->addWidget(FGeneral);
        ui->tsGeneral->layout()->setAlignment(FGeneral, Qt::AlignLeft | Qt::AlignTop);
        FGeneral->show();
    }
    if (!FKeyMatrix) {
        FKeyMatrix = TfrmPwBase::Create<TpgKeyMatrix>(ui->tsKeyMatrix).release();
        FKeyMatrix->setWindowFlags(Qt::Widget);
        ui->tsKeyMatrix->layout()->addWidget(FKeyMatrix);
        FKeyMatrix->show();
    }
    // The keys and locks pages fill their sheets.
    if (!FKeys) {
        FKeys = TfrmPwBase::Create<TpgKeys>(ui->tsKeys).release();
        FKeys->setWindowFlags(Qt::Widget);
        ui->tsKeys->layout()->addWidget(FKeys);
        FKeys->show();
    }
    if (!FLocks) {
        FLocks = TfrmPwBase::Create<TpgLocks>(ui->tsLocks).release();
        FLocks->setWindowFlags(Qt::Widget);
        ui->tsLocks->layout()->addWidget(FLocks);
        FLocks->show();
    }
    if (!FHardware)
        FHardware = CreatePage<TpgHardware>(ui->tsHardware);
    if (!FKeySystem)
        FKeySystem = CreatePage<TpgKeySystem>(ui->tsKeySystem);
    if (!FJobs)
        FJobs = CreatePage<TpgJobs>(ui->tsJobs);
    // Fills its sheet; builds its list when first shown.
    if (!FReleases) {
        FReleases = TfrmPwBase::Create<TpgReleases>(ui->tsReleases).release();
        FReleases->setWindowFlags(Qt::Widget);
        ui->tsReleases->layout()->addWidget(FReleases);
        FReleases->show();
    }
}

void TfrmProject::TranslateForm()
{
    // The pages are created first so that they exist when the base translation runs, and they are
    // reloaded from the project after it.
    CreatePages();
    TfrmPwBase::TranslateForm();
    RefreshPages();
}

void TfrmProject::InitForm()
{
    for (const RPage& p : FPages) {
        // Signals are blocked so that setting the check states does not call ButtonChange again.
        const QSignalBlocker block(p.Button);
        p.Button->setChecked(p.Sheet == ActiveSheet());
    }
}

void TfrmProject::RefreshPages()
{
    // Only pages already created are reloaded; the hardware, jobs and releases pages are not
    // reloaded here, only in _pcChange.
    if (FGeneral)
        FGeneral->LoadFromProject();
    if (FKeyMatrix)
        FKeyMatrix->RefreshPage();
    if (FKeys)
        FKeys->RefreshPage();
    if (FLocks)
        FLocks->RefreshPage();
    if (FKeySystem)
        FKeySystem->RefreshPage();
    InitForm();
}

void TfrmProject::CommitPendingEdits()
{
    // Moving the focus away ends an open in-place editor, which then writes its value.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    if (FGeneral)
        FGeneral->FlushPendingSave();
    if (FKeys)
        FKeys->CommitPendingEdits();
    if (FLocks)
        FLocks->CommitPendingEdits();
    if (FHardware)
        FHardware->CommitPendingEdits();
    if (FKeySystem)
        FKeySystem->CommitPendingEdits();
    // What the ended edits left to write after their handlers is written now.
    PwFinishAfterEventSteps();
}

bool TfrmProject::EditsPending() const
{
    // Only the general page's pending save is counted.
    return FGeneral && FGeneral->SavePending();
}

QWidget* TfrmProject::ActiveSheet() const
{
    auto* area = qobject_cast<QScrollArea*>(ui->_pc->currentWidget());
    // Sheets that have a scroll area sit inside it; a current widget that is not a scroll area
    // counts as the sheet itself.
    return area ? area->widget() : ui->_pc->currentWidget();
}

void TfrmProject::ShowSheet(QWidget* sheet)
{
    for (int i = 0; i < ui->_pc->count(); ++i)
        if (ui->_pc->widget(i) == sheet || ui->_pc->widget(i)->isAncestorOf(sheet))
            ui->_pc->setCurrentIndex(i);
}

QAbstractButton* TfrmProject::PageButton(QWidget* sheet) const
{
    for (const RPage& p : FPages)
        if (p.Sheet == sheet)
            return p.Button;
    return nullptr;
}

void TfrmProject::ButtonChange(QAbstractButton* button, bool checked)
{
    // A button the user turns off is not obeyed: InitForm checks the button of the sheet still
    // shown again.
    if (!checked) {
        InitForm();
        return;
    }
    for (const RPage& p : FPages)
        if (p.Button == button)
            ShowSheet(p.Sheet);
    // Showing the new sheet changes _pc's current index; InitForm then unchecks the other buttons.
    InitForm();
}

void TfrmProject::_pcChange()
{
    InitForm();
    // Each page has its own reload call, and only the page just shown runs it.
    if (ActiveSheet() == ui->tsGeneral && FGeneral)
        FGeneral->LoadFromProject();
    if (ActiveSheet() == ui->tsKeyMatrix && FKeyMatrix)
        FKeyMatrix->RefreshPage();
    if (ActiveSheet() == ui->tsKeys && FKeys)
        FKeys->RefreshPage();
    if (ActiveSheet() == ui->tsLocks && FLocks)
        FLocks->RefreshPage();
    if (ActiveSheet() == ui->tsHardware && FHardware)
        FHardware->FillGrid();
    if (ActiveSheet() == ui->tsKeySystem && FKeySystem)
        FKeySystem->InitForm();
    if (ActiveSheet() == ui->tsJobs && FJobs)
        FJobs->LoadJobs();
}

void TfrmProject::FormActivate()
{
    if (FActivated)
        return;
    FActivated = true;
    // On the first activation the form goes back to the general page; later activations keep the
    // page the user chose.
    ui->_pc->setCurrentIndex(0);
}
