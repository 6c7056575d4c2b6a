/*
 * Checks the key system settings page against a real generic inline system type, first on its own
 * and then inside a full main window. The page shows a settings panel that the system type owns
 * and builds on first need, and it places its own relaxed-rules strip below that panel. The tests
 * pin that layout and the deferred write of changed settings through the type's save timer. They
 * also cover the relaxed-rules switch, stored as "yes" or "no", and which controls a release
 * locks. The second fixture opens a saved project on the key system page and checks that saving,
 * closing the project, closing the program and switching the type leave nothing pending and no
 * panel dangling.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "tests/RealSystemTypeFixture.h"
#include "ui/uDialogs.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"
#include "ui/uPgKeySystem.h"

namespace {

// Returns the type's stored settings text, which the tests search for "Name=value" pairs such as
// "MinCutDiff=3".
QString SettingsText()
{
    return Global->File()->GetInfo("TSystemType_GenericInline");
}

} // namespace

class PgKeySystemTest : public pwtest::TRealSystemTypeTest
{
protected:
    // The page is made only after a new project with a type exists, because its refresh asks that
    // type for the panel.
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        File()->NewFile(":memory:");
        ASSERT_NE(Type(), nullptr);
        Page = TfrmPwBase::Create<TpgKeySystem>();
        Page->RefreshPage();
        Page->show();
    }
    void TearDown() override
    {
        // The page is destroyed before the base fixture tears down the project and its type, so
        // the page hands the type's panel back while both still exist.
        Page.reset();
        TRealSystemTypeTest::TearDown();
    }
    // Finds a control by object name anywhere under the page, including inside the type's panel;
    // returns null when no such child exists.
    template <class T> T* Control(const char* name) const { return Page->findChild<T*>(name); }

    std::unique_ptr<TpgKeySystem> Page;
};

TEST_F(PgKeySystemTest, ShowsTheTypesPanelWithTheRelaxedRulesBelow)
{
    QWidget* panel = Type()->SettingsPanel;
    ASSERT_NE(panel, nullptr) << "made by the type on first need";
    EXPECT_EQ(Page->Panel(), panel);
    EXPECT_EQ(panel->parentWidget(), Page.get());
    EXPECT_TRUE(panel->isVisible());
    // Layout rule: the panel sits at (5, 5) and the relaxed strip 5 pixels under it, with the same
    // left edge and width. A panel 200 pixels high puts the strip at y = 5 + 200 + 5 = 210, and
    // the page must be tall enough to hold the whole strip.
    EXPECT_EQ(panel->pos(), QPoint(5, 5));
    QWidget* relax = Control<QWidget>("_pnlRelax");
    EXPECT_EQ(relax->y(), panel->y() + panel->height() + 5);
    EXPECT_EQ(relax->x(), panel->x());
    EXPECT_EQ(relax->width(), panel->width());
    EXPECT_GE(Page->height(), relax->y() + relax->height());
    Page->RefreshPage();
    EXPECT_EQ(Type()->SettingsPanel, panel) << "the same panel on every refresh";
}

TEST_F(PgKeySystemTest, ChangedSettingIsStoredAfterTheDeferredSave)
{
    QComboBox* minCutDiff = Control<QComboBox>("cmbMinCutDiff");
    ASSERT_NE(minCutDiff, nullptr);
    // Choosing the entry whose item data is 3 only starts the type's save timer; the settings text
    // does not hold the value until the timer fires.
    minCutDiff->setCurrentIndex(minCutDiff->findData(3));
    EXPECT_TRUE(Type()->IsSaveTimerActive());
    EXPECT_FALSE(SettingsText().contains("MinCutDiff=3"));
    // 1300 ms is expected to outlast the save timer, after which the timer has stopped and the
    // setting is in the stored text.
    Wait(1300);
    EXPECT_FALSE(Type()->IsSaveTimerActive());
    EXPECT_TRUE(SettingsText().contains("MinCutDiff=3")) << SettingsText().toStdString();
}

TEST_F(PgKeySystemTest, RelaxedRulesBoxStoresYesAndNo)
{
    QCheckBox* box = Control<QCheckBox>("_cbxRelaxRules");
    EXPECT_FALSE(box->isChecked());
    // The box carries no text of its own; its caption is given as the accessible name instead.
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_FALSE(box->accessibleName().isEmpty()) << "named by its caption";
    box->click();
    EXPECT_EQ(File()->GetInfo("RelaxedRules"), "yes");
    EXPECT_TRUE(Type()->RelaxedRules);
    box->click();
    EXPECT_EQ(File()->GetInfo("RelaxedRules"), "no");
    EXPECT_FALSE(Type()->RelaxedRules);
}

TEST_F(PgKeySystemTest, RefreshShowsTheStoredSwitchAndWritesNothing)
{
    // Switching on and then calling the timer handler directly stores the setting at once, and
    // SaveAS leaves the file unmodified, so any write made by the refresh would show up as a
    // modified file or a running timer.
    Type()->SetRelaxedRules(true);
    Type()->SaveTimerTimer();
    File()->SaveAS(Home.File("relaxed.pwk"));
    ASSERT_FALSE(File()->GetModified());
    Page->RefreshPage();
    EXPECT_TRUE(Control<QCheckBox>("_cbxRelaxRules")->isChecked());
    EXPECT_FALSE(File()->GetModified());
    EXPECT_FALSE(Type()->IsSaveTimerActive());
}

// After a release only what would change existing bittings is locked; the relaxed rules stay.
TEST_F(PgKeySystemTest, ReleaseLocksOnlyTheSettingsThatChangeBittings)
{
    RKey key;
    key.Number = "A";
    File()->AddKey(key);
    ASSERT_TRUE(File()->CreateRelease("first"));
    // InitForm rereads the release state: the first list of controls must be disabled, while the
    // second list and the relaxed box stay enabled and still store.
    Page->InitForm();
    for (const char* name : {"cmbNumberPins", "edtCutSymbols", "cmbDeepestFirstCut", "cmbMinPinSize", "edtMasterKey",
                             "btnRandomMK", "gbPresets"}) {
        QWidget* w = Control<QWidget>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_FALSE(w->isEnabled()) << name;
    }
    for (const char* name :
         {"cmbMinCutDiff", "cmbMaxAdjDiff", "cmbMaxAlikeAdjCuts", "cbxReverseBitting", "edtCylinderOrder"}) {
        QWidget* w = Control<QWidget>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(w->isEnabled()) << name;
    }
    QCheckBox* box = Control<QCheckBox>("_cbxRelaxRules");
    EXPECT_TRUE(box->isEnabled());
    box->click();
    EXPECT_EQ(File()->GetInfo("RelaxedRules"), "yes");
}

// The panel belongs to the type: a new type frees its old panel under the page's eyes, and a page
// that goes first hands the panel back instead of freeing it.
TEST_F(PgKeySystemTest, PageAndTypeGoInEitherOrder)
{
    QPointer<QWidget> oldPanel = Page->Panel();
    ASSERT_FALSE(oldPanel.isNull());
    // Assigning a new type frees the old one together with its panel, so the QPointer turns null,
    // and the page reports no panel until the next refresh asks the new type for one.
    TSystemType* replacement = PwFileHooks().CreateSystemType(File(), "Inline_Generic");
    File()->AssignSystemType(replacement);
    EXPECT_TRUE(oldPanel.isNull()) << "freed with its type";
    EXPECT_EQ(Page->Panel(), nullptr);
    Page->RefreshPage();
    QPointer<QWidget> newPanel = Type()->SettingsPanel;
    ASSERT_FALSE(newPanel.isNull());
    EXPECT_EQ(newPanel->parentWidget(), Page.get());

    // Destroying the page leaves the panel alive, with no parent and hidden; only CloseFile, which
    // frees the type, frees the panel.
    Page.reset();
    ASSERT_FALSE(newPanel.isNull()) << "the page does not free the type's panel";
    EXPECT_EQ(newPanel->parentWidget(), nullptr);
    EXPECT_FALSE(newPanel->isVisible());
    File()->CloseFile();
    EXPECT_TRUE(newPanel.isNull()) << "freed by its type";
}

class KeySystemInProgramTest : public pwtest::TRealSystemTypeTest
{
protected:
    // A saved project of the generic type, opened in a main window on the key system page.
    std::unique_ptr<TfrmPwMain> OpenOnKeySystemPage()
    {
        // EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions
        // returning void; when the project window is missing, the main window is returned as it is
        // and the caller's own checks fail.
        const QString path = MakeProjectFile("system.pwk", {"K1", "K2"});
        auto main = NewMainWindow();
        main->show();
        main->OpenProject(path);
        TfrmProject* project = main->ProjectWindow();
        EXPECT_NE(project, nullptr);
        if (!project)
            return main;
        QAbstractButton* button = project->findChild<QAbstractButton*>("btnKeySystemTab");
        EXPECT_TRUE(button && button->isVisible());
        button->click();
        EXPECT_EQ(project->ActiveSheet()->objectName(), "tsKeySystem");
        EXPECT_NE(project->KeySystemPage()->Panel(), nullptr);
        return main;
    }
};

TEST_F(KeySystemInProgramTest, UnfinishedPanelEditIsSavedWithTheProject)
{
    auto main = OpenOnKeySystemPage();
    TpgKeySystem* page = main->ProjectWindow()->KeySystemPage();
    QLineEdit* order = page->findChild<QLineEdit*>("edtCylinderOrder");
    ASSERT_NE(order, nullptr);
    ASSERT_NE(order->text(), "ABCDEF");
    // Typed, but the editing has not ended: no focus change, no Enter.
    order->setText("ABCDEF");
    // The text is set and flagged as modified, but editingFinished never fires; the save action
    // must still take this text and write it through the type.
    order->setModified(true);
    File()->SetModified(); // Save is enabled only for a modified project
    main->Action("actSave")->trigger();
    EXPECT_FALSE(Type()->IsSaveTimerActive());
    EXPECT_FALSE(File()->GetModified());
    EXPECT_TRUE(SettingsText().contains("CylinderOrder=ABCDEF")) << SettingsText().toStdString();
    main->Action("actFileClose")->trigger();
    // Reopening the file from disk shows that the value reached the saved file and not just
    // memory.
    main->OpenProject(Home.File("system.pwk"));
    EXPECT_TRUE(SettingsText().contains("CylinderOrder=ABCDEF")) << SettingsText().toStdString();
}

TEST_F(KeySystemInProgramTest, ChangedSettingIsWrittenBeforeTheSaveQuestion)
{
    auto main = OpenOnKeySystemPage();
    TpgKeySystem* page = main->ProjectWindow()->KeySystemPage();
    QComboBox* maxAdj = page->findChild<QComboBox*>("cmbMaxAdjDiff");
    maxAdj->setCurrentIndex(maxAdj->findData(4));
    ASSERT_TRUE(Type()->IsSaveTimerActive());
    // The direct Save clears the modified flag while the setting change still waits on the timer.
    File()->Save();
    ASSERT_FALSE(File()->GetModified()) << "only the pending save is left";
    // Exactly one box must appear on close, so the pending setting has to count as a change;
    // answering No lets the close finish.
    TPwDialogSeam::SetNextAnswer(mrNo);
    main->Action("actFileClose")->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1) << "the pending setting makes the project modified";
    EXPECT_FALSE(File()->IsOpen());
}

TEST_F(KeySystemInProgramTest, ClosingTheProjectOnThePageIsClean)
{
    auto main = OpenOnKeySystemPage();
    QPointer<QWidget> panel = main->ProjectWindow()->KeySystemPage()->Panel();
    main->Action("actFileClose")->trigger();
    EXPECT_FALSE(File()->IsOpen());
    EXPECT_TRUE(panel.isNull());
    EXPECT_EQ(main->ProjectWindow(), nullptr);
}

TEST_F(KeySystemInProgramTest, ClosingTheProgramOnThePageIsClean)
{
    auto main = OpenOnKeySystemPage();
    QPointer<QWidget> panel = main->ProjectWindow()->KeySystemPage()->Panel();
    main->close();
    // Destroying the main window must not close the project: the panel outlives the windows and is
    // freed only when Global is deleted.
    main.reset();
    ASSERT_TRUE(File()->IsOpen()) << "the project goes with the global object, after the windows";
    EXPECT_FALSE(panel.isNull());
    // Global is set to null right after the delete, so nothing later reaches the freed object
    // through it.
    delete Global;
    Global = nullptr;
    EXPECT_TRUE(panel.isNull());
}

TEST_F(KeySystemInProgramTest, SwitchingTheSystemTypeOnThePageIsClean)
{
    auto main = OpenOnKeySystemPage();
    TfrmProject* project = main->ProjectWindow();
    // Replaces the type while the page shows its panel; RefreshPages must hand the page the new
    // type's panel, and closing afterwards must still succeed.
    File()->AssignSystemType(PwFileHooks().CreateSystemType(File(), "Inline_Generic"));
    project->RefreshPages();
    EXPECT_EQ(project->KeySystemPage()->Panel(), Type()->SettingsPanel);
    main->Action("actFileClose")->trigger();
    EXPECT_FALSE(File()->IsOpen());
}
