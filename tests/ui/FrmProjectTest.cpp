/*
 * Checks the project window's page switching and editing behaviour: its page buttons and the
 * sheets they select, the embedded general page, the committing of an open editor, Esc and Tab
 * inside pages, keyboard shortcuts that step between pages, and the scrolling of a page larger
 * than the window. The fixture opens an empty in-memory project through Global before it creates
 * the window, and destroys the window before the base fixture tears down. Tests that need keyboard
 * focus first show the window and make it the active window, because Qt gives focus only inside
 * the active window. Several tests walk the stacked widget "_pc" to reach every form embedded in a
 * sheet.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "tests/WindowFixture.h"
#include "tests/ui/KeyboardUtil.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"
#include "ui/uPgGeneral.h"

// Each test gets a fresh project window over a fresh in-memory project, so no page state carries
// from one test to the next.
class FrmProjectTest : public pwtest::TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        // The file must already be open when the window is created, so it is opened here, before
        // Create; ":memory:" keeps the project off the disk.
        Global->File()->NewFile(":memory:");
        Project = TfrmPwBase::Create<TfrmProject>();
    }
    void TearDown() override
    {
        // The window is destroyed first, while everything the base fixture set up still exists;
        // the reverse order would tear the environment down under a live window.
        Project.reset();
        TWindowTest::TearDown();
    }
    // findChild returns null when no button has that name; only the test at the top asserts
    // non-null before use, the others rely on the names being present.
    QPushButton* Button(const char* name) const { return Project->findChild<QPushButton*>(name); }

    // Owns the window under test; reset in TearDown, and reset early by tests that work on a
    // window the main window creates.
    std::unique_ptr<TfrmProject> Project;
};

// The initial state: the general sheet is current, its button is the only one of the eight
// checked, and the general page sits directly in that sheet.
TEST_F(FrmProjectTest, StartsOnTheGeneralPageWithOnlyItsButtonDown)
{
    EXPECT_EQ(Project->ActiveSheet()->objectName(), "tsGeneral");
    EXPECT_TRUE(Button("btnGeneralTab")->isChecked());
    // The seven other page buttons; with btnGeneralTab they make up the eight page buttons.
    for (const char* name : {"btnHardware", "btnKeySystemTab", "btnKeyMatrixTab", "btnKeysTab", "btnLocksTab",
                             "btnReleasesTab", "btnJobsTab"}) {
        // ASSERT leaves the test at a missing button, so the next line never dereferences null.
        ASSERT_NE(Button(name), nullptr) << name;
        EXPECT_FALSE(Button(name)->isChecked()) << name;
    }
    ASSERT_NE(Project->GeneralPage(), nullptr);
    // The page's direct parent is the sheet named tsGeneral, not some widget in between.
    EXPECT_EQ(Project->GeneralPage()->parentWidget()->objectName(), "tsGeneral");
}

// Clicking the checked button of the page already shown must not uncheck it, although a plain
// checkable button would toggle off.
TEST_F(FrmProjectTest, PressingTheShownPagesButtonLeavesItDown)
{
    Button("btnGeneralTab")->click();
    EXPECT_TRUE(Button("btnGeneralTab")->isChecked());
    EXPECT_EQ(Project->ActiveSheet()->objectName(), "tsGeneral");
}

// A second TranslateForm must reuse the general page: the pointer stays the same and only one
// TpgGeneral exists among the window's children.
TEST_F(FrmProjectTest, TranslatingAgainCreatesNoSecondPage)
{
    TpgGeneral* general = Project->GeneralPage();
    Project->TranslateForm();
    EXPECT_EQ(Project->GeneralPage(), general);
    // findChildren searches recursively, so a second page created anywhere inside the window would
    // raise the count to 2.
    EXPECT_EQ(Project->findChildren<TpgGeneral*>().size(), 1);
}

// A value set in the file shows in the page's edit once RefreshPages has reloaded the pages.
TEST_F(FrmProjectTest, RefreshPagesShowsWhatTheProjectHolds)
{
    Global->File()->SetInfo("CustomerName", "ACME");
    Project->RefreshPages();
    EXPECT_EQ(Project->GeneralPage()->findChild<QLineEdit*>("edtCustomerName")->text(), "ACME");
}

// An editor that writes its value when it loses the focus (as the grids' in-place editors do)
// has written it once the pending edits are committed.
TEST_F(FrmProjectTest, CommittingEndsAnOpenEditor)
{
    // Showing and activating the window lets setFocus and key events reach the editor; without an
    // active window hasFocus stays false.
    Project->show();
    Project->activateWindow();
    QApplication::setActiveWindow(Project.get());
    // The editor is parented to the current sheet, so the project window deletes it with itself.
    auto* editor = new QLineEdit(Project->ActiveSheet());
    bool written = false;
    QObject::connect(editor, &QLineEdit::editingFinished, [&] { written = true; });
    editor->show();
    editor->setFocus();
    // Lets the focus change be delivered before hasFocus is checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor->hasFocus());
    // A real key press with text "x" changes the editor's contents, so there is an edit pending
    // when the commit runs.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QCoreApplication::sendEvent(editor, &key);
    ASSERT_EQ(editor->text(), "x");
    // No events are processed between the commit and the check: CommitPendingEdits must end the
    // editor synchronously for written to be true here.
    Project->CommitPendingEdits();
    EXPECT_TRUE(written);
}

namespace {

// Every form embedded in a sheet of the project window, whatever pages it holds by now.
QList<TfrmPwBase*> EmbeddedPages(TfrmProject* project)
{
    // For each sheet of the stacked widget, findChildren collects every TfrmPwBase below it,
    // recursively, so a form nested inside another form is listed as well as its holder. A missing
    // stacked widget makes pc null and stops the loop at once, giving an empty list.
    QList<TfrmPwBase*> pages;
    auto* pc = project->findChild<QStackedWidget*>("_pc");
    for (int i = 0; pc && i < pc->count(); ++i)
        pages << pc->widget(i)->findChildren<TfrmPwBase*>();
    return pages;
}

} // namespace

// Esc in any control of any page leaves the page, and the project window, shown.
TEST_F(FrmProjectTest, EscInAPageLeavesEveryPageShown)
{
    // The fixture's window is dropped; this test works on the project window the main window
    // creates for a file opened from disk.
    Project.reset();
    // A project file on disk holding two keys, K1 and K2.
    const QString path = MakeProjectFile("esc.pwk", {"K1", "K2"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    main->show();
    TfrmProject* project = main->ProjectWindow();
    ASSERT_NE(project, nullptr);
    auto* pc = project->findChild<QStackedWidget*>("_pc");
    const QList<TfrmPwBase*> pages = EmbeddedPages(project);
    // Guards the walk itself: if the embedded forms were not found, the loop below would pass with
    // nothing tested.
    ASSERT_TRUE(pages.contains(project->GeneralPage()));
    for (TfrmPwBase* page : pages) {
        SCOPED_TRACE(page->metaObject()->className());
        QWidget* sheet = page->parentWidget();
        // Climbs from the page to the ancestor directly under the stacked widget, because
        // setCurrentWidget takes only a direct child; every page here came from that widget, so
        // the climb ends there.
        while (sheet->parentWidget() != pc)
            sheet = sheet->parentWidget();
        pc->setCurrentWidget(sheet);
        // A page is visible only when its sheet is current and the window is shown, so this
        // confirms the sheet switch took effect.
        ASSERT_TRUE(page->isVisible());
        int controls = 0;
        for (QWidget* control : page->findChildren<QWidget*>()) {
            // Controls that take no focus never receive Esc from the user, and a child that is
            // itself a window is not part of the page, so both are skipped.
            if (control->focusPolicy() == Qt::NoFocus || control->isWindow())
                continue;
            ++controls;
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(control, &esc);
            // isVisible catches a hidden ancestor as well, while isHidden catches an explicit hide
            // of the page itself; both are checked after every control.
            EXPECT_TRUE(page->isVisible()) << control->objectName().toStdString();
            EXPECT_FALSE(page->isHidden()) << control->objectName().toStdString();
        }
        // Every page must have had at least one focusable control, so the page was really tested.
        EXPECT_GT(controls, 0);
        EXPECT_TRUE(project->isVisible());
    }
}

// Tab in a memo of any page moves the focus on instead of typing a tab.
TEST_F(FrmProjectTest, MemosPassTabOn)
{
    Project->show();
    QApplication::setActiveWindow(Project.get());
    // QPlainTextEdit and QTextEdit are separate classes, neither derived from the other, so both
    // are searched and counted.
    int memos = 0;
    for (TfrmPwBase* page : EmbeddedPages(Project.get())) {
        for (QPlainTextEdit* memo : page->findChildren<QPlainTextEdit*>()) {
            ++memos;
            EXPECT_TRUE(memo->tabChangesFocus()) << memo->objectName().toStdString();
        }
        for (QTextEdit* memo : page->findChildren<QTextEdit*>()) {
            ++memos;
            EXPECT_TRUE(memo->tabChangesFocus()) << memo->objectName().toStdString();
        }
    }
    // Keeps the test from passing with no memo found at all.
    EXPECT_GT(memos, 0);
    auto* notes = Project->GeneralPage()->findChild<QPlainTextEdit*>("memNotes");
    notes->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(notes->hasFocus());
    // The Tab event carries "\t" as its text: a memo that typed it would hold "\t" and keep the
    // focus, so an empty text and lost focus show that the focus moved on.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, "\t");
    QApplication::sendEvent(notes, &tab);
    EXPECT_EQ(notes->toPlainText(), "");
    EXPECT_FALSE(notes->hasFocus());
}

namespace {

using pwtest::SendKey;

// The eight page buttons in column order; entry i is the page opened by Ctrl+(1+i), e.g. entry 0
// by Ctrl+1 and entry 7 by Ctrl+8.
const char* const KPageButtons[] = {"btnGeneralTab", "btnHardware", "btnKeySystemTab", "btnKeyMatrixTab",
                                    "btnKeysTab",    "btnLocksTab", "btnReleasesTab",  "btnJobsTab"};

} // namespace

// Every page can be reached from the keyboard: the page buttons take the focus and Space or Enter selects.
TEST_F(FrmProjectTest, PageButtonsAreReachedByTabAndSelectWithSpaceOrEnter)
{
    Project->show();
    QApplication::setActiveWindow(Project.get());
    // TabFocus is a bit of the policy flags, so the AND holds for TabFocus and for StrongFocus,
    // which includes it.
    for (const char* name : KPageButtons)
        EXPECT_TRUE(Button(name)->focusPolicy() & Qt::TabFocus) << name;
    // Tab from the first page button walks down the column.
    Button("btnGeneralTab")->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Button("btnGeneralTab")->hasFocus());
    // Tab is sent to whatever holds the focus; the next button down, btnHardware, must then hold
    // it, so the tab order follows the column.
    SendKey(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(Button("btnHardware")->hasFocus());

    // Each case pairs a button, the key that presses it and the sheet it must show: Space, the
    // main Return key and the keypad Enter.
    const struct
    {
        const char* Button;
        int Key;
        const char* Sheet;
    } cases[] = {{"btnKeySystemTab", Qt::Key_Space, "tsKeySystem"},
                 {"btnKeysTab", Qt::Key_Return, "tsKeys"},
                 {"btnLocksTab", Qt::Key_Enter, "tsLocks"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Button);
        // The button takes the focus first, so the key goes to it as it would from the keyboard.
        Button(c.Button)->setFocus();
        SendKey(Button(c.Button), c.Key);
        EXPECT_EQ(Project->ActiveSheet()->objectName(), c.Sheet);
        EXPECT_TRUE(Button(c.Button)->isChecked());
        // The button of the page shown stays down when pressed again.
        SendKey(Button(c.Button), c.Key);
        EXPECT_EQ(Project->ActiveSheet()->objectName(), c.Sheet);
        EXPECT_TRUE(Button(c.Button)->isChecked());
    }
}

// Ctrl+1..8 open the eight pages; Ctrl+PgDown/PgUp and Ctrl+Tab/Ctrl+Shift+Tab step through them, wrapping;
// the focus then is in the page.
TEST_F(FrmProjectTest, KeysSwitchPagesAndPutTheFocusIntoThePage)
{
    Project->show();
    QApplication::setActiveWindow(Project.get());
    // The focus starts in an edit of the general page, so the shortcuts below are sent from inside
    // a page, as a user would press them.
    Project->GeneralPage()->findChild<QLineEdit*>("edtSystemName")->setFocus();
    QCoreApplication::processEvents();
    auto* pc = Project->findChild<QStackedWidget*>("_pc");
    // True only when a widget has the focus and it lies inside the current sheet; no focus at all
    // gives false.
    const auto focusInPage = [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && Project->ActiveSheet()->isAncestorOf(focus);
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(KPageButtons[i]);
        // Key_1 to Key_8 are consecutive key codes, so i = 0 sends Ctrl+1 for btnGeneralTab and i
        // = 7 sends Ctrl+8 for btnJobsTab.
        SendKey(QApplication::focusWidget(), Qt::Key_1 + i, Qt::ControlModifier);
        EXPECT_TRUE(Button(KPageButtons[i])->isChecked());
        // PageButton maps the current sheet back to its button, which must be the same button that
        // is checked.
        EXPECT_EQ(Project->PageButton(Project->ActiveSheet()), Button(KPageButtons[i]));
        if (i != 6) { // the releases page of a project without releases holds nothing to focus
            EXPECT_TRUE(focusInPage()) << (QApplication::focusWidget()
                                               ? QApplication::focusWidget()->objectName().toStdString()
                                               : "none");
        }
    }
    ASSERT_NE(pc, nullptr);
    // Returns to the general page, so the step table below starts from the first page.
    SendKey(Button("btnGeneralTab"), Qt::Key_1, Qt::ControlModifier);
    // Traced from the general page: PgDown gives the hardware page, Ctrl+Tab the key system page,
    // PgUp the hardware page again, Ctrl+Shift+Tab (which Qt reports as Key_Backtab) the general
    // page, PgUp from the first page wraps to the jobs page, and PgDown from the last wraps back
    // to the general page.
    const struct
    {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        const char* Button;
    } steps[] = {{Qt::Key_PageDown, Qt::ControlModifier, "btnHardware"},
                 {Qt::Key_Tab, Qt::ControlModifier, "btnKeySystemTab"},
                 {Qt::Key_PageUp, Qt::ControlModifier, "btnHardware"},
                 {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "btnGeneralTab"},
                 {Qt::Key_PageUp, Qt::ControlModifier, "btnJobsTab"},
                 {Qt::Key_PageDown, Qt::ControlModifier, "btnGeneralTab"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Button);
        // After a page with nothing to focus the focus may be null, so the key then goes to the
        // project window itself.
        SendKey(QApplication::focusWidget() ? QApplication::focusWidget() : Project.get(), s.Key, s.Modifiers);
        EXPECT_TRUE(Button(s.Button)->isChecked());
        EXPECT_EQ(Project->PageButton(Project->ActiveSheet()), Button(s.Button));
    }
}

// A page larger than the room the window gives it scrolls; the page buttons stay where they are; the focus
// brings a control out of view into view.
TEST_F(FrmProjectTest, PageLargerThanTheRoomScrollsToTheFocus)
{
    // A 700 by 500 window is far smaller than the 1500 by 1500 minimum set on the page below, so
    // both scroll bars must get a range.
    Project->resize(700, 500);
    Project->show();
    QApplication::setActiveWindow(Project.get());
    TpgGeneral* page = Project->GeneralPage();
    page->setMinimumSize(1500, 1500);
    QCoreApplication::processEvents();
    // The sheet is the scroll area's widget: its parent is the area's viewport and the viewport's
    // parent is the area, which qobject_cast confirms.
    auto* area = qobject_cast<QScrollArea*>(Project->ActiveSheet()->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(Project->ActiveSheet()->objectName(), "tsGeneral");
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(area->horizontalScrollBar()->maximum(), 0);
    // The area itself takes no focus, so Tab never stops on the scroll area between controls.
    EXPECT_EQ(area->focusPolicy(), Qt::NoFocus);
    // The last page button's geometry still lies inside the window's rectangle, so the buttons do
    // not scroll away with the page.
    EXPECT_TRUE(Project->rect().contains(Button("btnJobsTab")->geometry()));
    auto* edit = new QLineEdit(page);
    edit->setObjectName("edtFarAway");
    // Placed at 1200,1200, well outside the 700 by 500 window, so only scrolling can bring it into
    // view.
    edit->move(1200, 1200);
    edit->show();
    QCoreApplication::processEvents();
    edit->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(edit->hasFocus());
    // Qt shows the text cursor of an edit, at its start: the edit's left end is in view.
    const QRect r(edit->mapTo(area->viewport(), QPoint(0, 0)), edit->size());
    EXPECT_TRUE(area->viewport()->rect().contains(r.topLeft())) << r.x() << "," << r.y();
    // A point 2 pixels in from the left end at mid-height, where the text cursor stands, must be
    // inside the viewport too.
    EXPECT_TRUE(area->viewport()->rect().contains(QPoint(r.left() + 2, r.center().y())));
    // The edit is still a child of the window under its name, so bringing it into view moved the
    // view and not the edit.
    EXPECT_EQ(Project->findChild<QLineEdit*>("edtFarAway"), edit);
}
