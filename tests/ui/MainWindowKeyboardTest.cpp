#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uProjectWizard.h"
#include "tests/WindowFixture.h"
#include "tests/ui/KeyboardUtil.h"
#include "ui/uDialogs.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwBase.h"
#include "ui/uFrmPwMain.h"
#include "ui/uFrmSelectWizard.h"
#include "ui/uPgKeys.h"

using pwtest::SendKey;
using pwtest::TypeKey;

namespace {

std::string FocusName()
{
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName().toStdString() : "(nothing)";
}

} // namespace

// The main window as a keyboard user has it: shown, active, a project open.
class MainWindowKeyboardTest : public pwtest::TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        Main = NewMainWindow();
        Main->show();
        QApplication::setActiveWindow(Main.get());
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        TfrmPwBase::SetModalRunner({});
        if (Main)
            Main->MainMenu()->hide();
        Main.reset();
        TWindowTest::TearDown();
    }
    void Open(const QStringList& keys = {"K1", "K2"}) { Main->OpenProject(MakeProjectFile("keys.pwk", keys)); }
    template <class T = QWidget> T* Child(const char* name) const { return Main->findChild<T*>(name); }
    std::string ShownPageButton() const
    {
        TfrmProject* project = Main->ProjectWindow();
        QAbstractButton* button = project ? project->PageButton(project->ActiveSheet()) : nullptr;
        return button ? button->objectName().toStdString() : "";
    }
    // The focus is on a control of the page shown, not on the page buttons or the toolbar.
    bool FocusInShownPage() const
    {
        TfrmProject* project = Main->ProjectWindow();
        QWidget* focus = QApplication::focusWidget();
        return project && focus && project->ActiveSheet()->isAncestorOf(focus);
    }

    std::unique_ptr<TfrmPwMain> Main;
};

// Ctrl+1..8, Ctrl+PgDown/PgUp and Ctrl+Tab switch pages wherever the focus is in the main window: on a
// toolbar button (a command pressed by keyboard), on a page button, in a page, and nowhere at all.
TEST_F(MainWindowKeyboardTest, PageKeysWorkWhereverTheFocusIs)
{
    Open();
    const struct
    {
        const char* Where;
        std::function<void()> Focus;
    } places[] = {
        {"toolbar button", [&] { Child<QToolButton>("btnCodeSystem")->setFocus(); }},
        {"menu button", [&] { Child<QToolButton>("btnMenu")->setFocus(); }},
        {"page button", [&] { Child<QPushButton>("btnLocksTab")->setFocus(); }},
        {"page", [&] { Child<QLineEdit>("edtSystemName")->setFocus(); }},
        {"nothing",
         [&] {
             if (QApplication::focusWidget())
                 QApplication::focusWidget()->clearFocus();
         }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.Where);
        Child<QPushButton>("btnGeneralTab")->click();
        place.Focus();
        QCoreApplication::processEvents();
        TypeKey(Qt::Key_5, Qt::ControlModifier);
        EXPECT_EQ(ShownPageButton(), "btnKeysTab");
        place.Focus();
        TypeKey(Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(ShownPageButton(), "btnLocksTab");
        place.Focus();
        TypeKey(Qt::Key_PageUp, Qt::ControlModifier);
        EXPECT_EQ(ShownPageButton(), "btnKeysTab");
        place.Focus();
        TypeKey(Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(ShownPageButton(), "btnLocksTab");
        EXPECT_TRUE(FocusInShownPage()) << FocusName();
    }
}

// After a project was opened, made anew or closed and opened again, the keyboard user is in the page.
TEST_F(MainWindowKeyboardTest, OpenAndNewPutTheFocusOnTheFirstControlOfThePage)
{
    Child<QToolButton>("btnOpen")->setFocus();
    Open();
    EXPECT_EQ(ShownPageButton(), "btnGeneralTab");
    EXPECT_EQ(FocusName(), "edtSystemNumber");

    RegisterProjectWizards();
    ChooseInNewSystemDialog("Arrow", 3); // the blank wizard
    Child<QToolButton>("btnNew")->setFocus();
    Main->Action("actFileNew")->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(Main->ProjectWindow(), nullptr);
    EXPECT_EQ(FocusName(), "edtSystemNumber");
}

// A command run from its button, with or without a dialog, gives the focus back to where it was.
TEST_F(MainWindowKeyboardTest, FocusComesBackAfterACommandOrDialog)
{
    Open();
    TfrmPwBase::SetModalRunner([](TfrmPwBase&) { return int(mrCancel); });
    const struct
    {
        const char* Action;
        const char* Focus;
    } cases[] = {
        {"actCodeSystem", "btnCodeSystem"}, // busy meanwhile: the window was disabled
        {"actHelpAbout", "edtSystemName"},
        {"actPresets", "btnMenu"},
        {"actSetupLocksmith", "edtCustomerName"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Action);
        QWidget* before = Child(c.Focus);
        ASSERT_NE(before, nullptr);
        before->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(FocusName(), c.Focus);
        Main->Action(c.Action)->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(FocusName(), c.Focus);
    }
}

// The Menu button opens its menu with the first item that can be chosen active, so Enter chooses it.
TEST_F(MainWindowKeyboardTest, MenuOpensWithItsFirstUsableItemActive)
{
    QMenu* menu = Main->MainMenu();
    Child<QToolButton>("btnMenu")->setFocus();
    SendKey(Child<QToolButton>("btnMenu"), Qt::Key_Space);
    QCoreApplication::processEvents();
    ASSERT_TRUE(menu->isVisible());
    // Without a project Save, Save As and Recreate As cannot be chosen: Import is the first.
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(menu->activeAction()->objectName(), "mnuImport");
    menu->hide();

    Open();
    Child<QToolButton>("btnMenu")->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(menu->isVisible());
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(menu->activeAction(), Main->Action("actFileSaveAs")) << "Save is off: nothing to save";
    TPwDialogSeam::Reset();
    SendKey(menu, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
    ASSERT_EQ(TPwDialogSeam::ShownFileDialogs().size(), 1) << "Enter chose Save As";
    EXPECT_EQ(TPwDialogSeam::ShownFileDialogs().first().Kind, TPwFileDialog::fdSave);
}

// Tab walks the keys page in reading order, each control once, the lists included; from every one of them the
// page keys switch pages.
TEST_F(MainWindowKeyboardTest, TabWalksTheKeysPageAndThePageKeysWorkFromEachStop)
{
    Open();
    TypeKey(Qt::Key_5, Qt::ControlModifier);
    ASSERT_EQ(ShownPageButton(), "btnKeysTab");
    std::vector<std::string> stops;
    for (int i = 0; i < 20 && FocusInShownPage(); ++i) {
        if (std::find(stops.begin(), stops.end(), FocusName()) != stops.end())
            break;
        stops.push_back(FocusName());
        TypeKey(Qt::Key_Tab);
    }
    EXPECT_EQ(stops, (std::vector<std::string>{"btnInsert", "btnDelete", "btnImportCSV", "edtSearch", "grdKeys",
                                               "cbxJob", "grdIssues"}));
    for (const std::string& stop : stops) {
        SCOPED_TRACE(stop);
        Child<QPushButton>("btnKeysTab")->click();
        QWidget* control = Main->ProjectWindow()->KeysPage()->findChild<QWidget*>(QString::fromStdString(stop));
        ASSERT_NE(control, nullptr);
        control->setFocus();
        TypeKey(Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(ShownPageButton(), "btnLocksTab");
    }
}
