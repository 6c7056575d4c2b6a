/*
 * Drives the main window through its actions, file drops, command line, close events and progress
 * reports, and checks what it enables, asks, shows, writes and keeps open. Every message box and
 * file dialog goes through TPwDialogSeam, which records what was shown and hands back the answer
 * and file name set beforehand, so a test sets those, triggers an action, then inspects ShownBoxes
 * and ShownFileDialogs; Reset clears the record between steps. Progress reports reach tests
 * through hooks set on Global, modal forms through TfrmPwBase::SetModalRunner. Where the window
 * defers a question or an opening until its event handler has returned, a test checks that nothing
 * happened yet, then processes events and checks again.
 */
#include <cstdio>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uProjectWizard.h"
#include "keying/uSystemType.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/WindowFixture.h"
#include "tests/core/PwFileTestUtil.h"
#include "tests/ui/EnglishPhrases.h"
#include "tests/ui/KeyboardUtil.h"
#include "ui/uDialogs.h"
#include "ui/uFrmProgress.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwBase.h"
#include "ui/uFrmPwMain.h"
#include "ui/uFrmSelectWizard.h"
#include "ui/uGuiLayer.h"
#include "ui/uLocksGrid.h"
#include "ui/uPgGeneral.h"
#include "ui/uPgLocks.h"

using pwtest::TWindowTest;

namespace {

// Looks a phrase code up in the global translator, so expected texts follow whichever phrases are
// loaded rather than fixed strings.
QString Tr(const char* code)
{
    return Translator->Translate(QString::fromLatin1(code));
}

// Counts only boxes with the given title, for tests where other boxes may also have been recorded.
int BoxesTitled(const QString& title)
{
    int n = 0;
    for (const auto& box : TPwDialogSeam::ShownBoxes())
        if (box.Title == title)
            ++n;
    return n;
}

// Writes the system name into the file at once: setText marks the edit pending, and calling the
// timer's slot directly writes it without waiting.
void TypeSystemName(TfrmPwMain& main, const QString& text)
{
    TpgGeneral* page = main.ProjectWindow()->GeneralPage();
    page->findChild<QLineEdit*>("edtSystemName")->setText(text);
    // What the page's one-second timer does.
    page->tmrSaveChangesTimer();
}

} // namespace

// Needs no members of its own; project files, main windows, the test home and Wait all come from
// TWindowTest.
class FrmPwMainTest : public TWindowTest
{
};

// Every action's enabled state in the four states of the window. Actions whose dialogs are not
// part of the program yet stay disabled throughout.
TEST_F(FrmPwMainTest, RefreshUIEnablesEveryActionByState)
{
    // The states index the Enabled arrays and are reached cumulatively: each pass builds on the
    // one before, so Modified is the opened file with one change and AllCoded is that plus cuts on
    // every key.
    enum TState
    {
        NoProject,
        Open,
        Modified,
        AllCoded,
    };
    struct RCase
    {
        const char* Action;
        // One flag per state, read as Enabled[state]; e.g. actSave's {false, false, true, true} is
        // disabled with no project and on a freshly opened one, and enabled once modified.
        bool Enabled[4];
    };
    const RCase cases[] = {
        {"actFileOpen", {true, true, true, true}},
        {"actFileClose", {false, true, true, true}},
        {"actFileSaveAs", {false, true, true, true}},
        {"actCodeSystem", {false, true, true, true}},
        {"actSave", {false, false, true, true}},
        {"actPhantomCheck", {false, false, false, true}},
        {"actFileExit", {true, true, true, true}},
        {"actImportJson", {true, true, true, true}},
        {"actFileNew", {true, true, true, true}},
        {"actPrint", {false, true, true, true}},
        {"actExportCSV", {false, true, true, true}},
        {"actExportXML", {false, true, true, true}},
        {"actExportHTML", {false, true, true, true}},
        {"actRecreateAs", {false, true, true, true}},
        {"actImportCorvane", {true, true, true, true}},
        {"actPresets", {true, true, true, true}},
        {"actSetupLocksmith", {true, true, true, true}},
        {"actHelpAbout", {true, true, true, true}},
        {"actCheckUpdates", {true, true, true, true}},
    };
    const QString path = MakeProjectFile("states.pwk", {"K1", "K2"});
    auto main = NewMainWindow();
    // The state loop runs in enum order, which is what makes each state contain the previous one.
    for (int state = NoProject; state <= AllCoded; ++state) {
        TPwFile* file = Global->File();
        switch (state) {
        case NoProject:
            break;
        case Open:
            main->OpenProject(path);
            break;
        case Modified:
            file->SetInfo("SystemName", "Changed");
            break;
        case AllCoded:
            // Giving every key the same cuts and writing each one back makes all keys coded, the
            // one state that enables the phantom check.
            for (auto& key : file->Keys) {
                key->Cuts = "123456";
                file->UpdateKey(*key);
            }
            break;
        }
        // RefreshUI is called explicitly after each state change, so the check reads what a
        // refresh decides.
        main->RefreshUI();
        for (const RCase& c : cases) {
            QAction* a = main->Action(c.Action);
            ASSERT_NE(a, nullptr) << c.Action;
            EXPECT_EQ(a->isEnabled(), c.Enabled[state]) << c.Action << " in state " << state;
        }
        // The install-updates action is hidden in all four states, whatever its enabled flag.
        EXPECT_FALSE(main->Action("actInstallUpdates")->isVisible());
    }
    // After all four passes the project window opened in the Open state is still there.
    EXPECT_EQ(main->ProjectWindow() != nullptr, true);
}

TEST_F(FrmPwMainTest, OpeningAFileShowsItsNameAndTheGeneralPage)
{
    // The third argument is the system name that later shows in edtSystemName.
    const QString path = MakeProjectFile("Site A.pwk", {"K1"}, "Site A");
    const QString displayName = QGuiApplication::applicationDisplayName();
    auto main = NewMainWindow();
    main->RefreshUI();
    // With no project the title is the bare caption.
    EXPECT_EQ(main->windowTitle(), Tr("frmPwMain.Caption"));

    // The seam's open dialog will return this path, as if the user had chosen it.
    TPwDialogSeam::SetNextFileName(path);
    main->Action("actFileOpen")->trigger();
    ASSERT_TRUE(Global->File()->IsOpen());
    ASSERT_NE(main->ProjectWindow(), nullptr);
    // The title is the file name without its folder, then " - ", then the caption.
    EXPECT_EQ(main->windowTitle(), "Site A.pwk - " + Tr("frmPwMain.Caption"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), displayName) << "the platform would append it to every title";
    EXPECT_EQ(main->ProjectWindow()->ActiveSheet()->objectName(), "tsGeneral");
    EXPECT_EQ(main->ProjectWindow()->GeneralPage()->findChild<QLineEdit*>("edtSystemName")->text(), "Site A");
    // A file just opened is unmodified, so Save stays disabled.
    EXPECT_FALSE(main->Action("actSave")->isEnabled());
    // Nothing was asked or reported along the way.
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
}

TEST_F(FrmPwMainTest, TypedSystemNameEnablesSaveAtOnce)
{
    const QString path = MakeProjectFile("edit.pwk", {"K1"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    TpgGeneral* page = main->ProjectWindow()->GeneralPage();
    ASSERT_FALSE(main->Action("actSave")->isEnabled());
    // setText alone, without the timer, must enable Save at once.
    page->findChild<QLineEdit*>("edtSystemName")->setText("North");
    EXPECT_TRUE(main->Action("actSave")->isEnabled()) << "before the timer has written the edit";
    // The page reports the typed edit as not yet written.
    EXPECT_TRUE(page->SavePending());
    main->RefreshUI();
    EXPECT_TRUE(main->Action("actSave")->isEnabled()) << "a refresh keeps it while the edit is pending";
    // 1300 ms outlasts the page's timer, after which the edit is written and no longer pending.
    Wait(1300);
    EXPECT_FALSE(page->SavePending());
    EXPECT_EQ(Global->File()->GetInfo("SystemName"), "North");
    // Save stays enabled because the written change leaves the file modified.
    EXPECT_TRUE(main->Action("actSave")->isEnabled());
}

// Closing a modified project: No drops the change, Yes saves it.
TEST_F(FrmPwMainTest, CloseAsksToSaveAndFollowsTheAnswer)
{
    // No runs first, then Yes, each on its own file, so the No case compares bytes against a file
    // no Yes could have written.
    for (int answer : {int(mrNo), int(mrYes)}) {
        const QString path = MakeProjectFile(answer == mrYes ? "yes.pwk" : "no.pwk", {"K1"});
        // The bytes before any change, compared after No to prove nothing was written.
        const QByteArray before = pwtest::ReadAll(path);
        auto main = NewMainWindow();
        main->OpenProject(path);
        TypeSystemName(*main, "Changed");
        // Clears whatever the opening recorded, so exactly the close question is counted.
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(answer);
        main->Action("actFileClose")->trigger();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, Tr("NotSaved_Title"));
        EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, Tr("NotSaved_Text"));
        // Either answer closes the project and removes its window.
        EXPECT_FALSE(Global->File()->IsOpen());
        EXPECT_EQ(main->ProjectWindow(), nullptr);
        if (answer == mrNo) {
            EXPECT_EQ(pwtest::ReadAll(path), before);
        } else {
            // Reopening reads back what Yes saved.
            main->OpenProject(path);
            EXPECT_EQ(Global->File()->GetInfo("SystemName"), "Changed");
        }
    }
}

// The window's close box asks after its close event, never inside it: Cancel keeps the window and the project, Save
// writes the project and lets the window go, and a second close box while the question waits asks only once.
TEST_F(FrmPwMainTest, CloseBoxAsksAfterItsEventAndFollowsTheAnswer)
{
    // Cancel runs first, then Yes; each run builds its own window and file.
    for (int answer : {int(mrCancel), int(mrYes)}) {
        SCOPED_TRACE(answer);
        const QString path = MakeProjectFile("closebox.pwk", {"K1"});
        auto main = NewMainWindow();
        main->show();
        main->OpenProject(path);
        TypeSystemName(*main, "Changed");
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(answer);
        // The close event is refused while the question is still to come; the second close must
        // neither ask nor queue a second question.
        EXPECT_FALSE(main->close());
        EXPECT_FALSE(main->close());
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << "asked inside the close event";
        // Runs the question that was deferred past the close events.
        QCoreApplication::processEvents();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, Tr("NotSaved_Text"));
        // Cancel keeps the window visible; Yes saves and lets it close.
        EXPECT_EQ(main->isVisible(), answer == mrCancel);
        if (answer == mrCancel) {
            // Kept open, the window asks again at the next close box.
            TPwDialogSeam::Reset();
            TPwDialogSeam::SetNextAnswer(mrCancel);
            // close()'s return value is not checked here; only the box count and visibility
            // matter.
            main->close();
            QCoreApplication::processEvents();
            EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
            EXPECT_TRUE(main->isVisible());
        }
        if (answer == mrYes) {
            // Yes left the project saved; reopening through Global->File reads the saved name from
            // disk.
            EXPECT_FALSE(Global->File()->GetModified());
            Global->File()->CloseFile();
            Global->File()->OpenFile(path);
            EXPECT_EQ(Global->File()->GetInfo("SystemName"), "Changed");
        } else {
            EXPECT_TRUE(Global->File()->GetModified());
        }
        // The file is closed before the next answer's run creates a new window.
        Global->File()->CloseFile();
    }
}

// An edit still waiting for the page's timer is written before the save question.
TEST_F(FrmPwMainTest, PendingPageEditIsSavedByTheCloseQuestion)
{
    const QString path = MakeProjectFile("pending.pwk", {"K1"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    // Only setText: the page's timer has not run, so the edit is still pending when Close is
    // triggered.
    main->ProjectWindow()->GeneralPage()->findChild<QLineEdit*>("edtSystemName")->setText("Typed");
    TPwDialogSeam::SetNextAnswer(mrYes);
    main->Action("actFileClose")->trigger();
    // One save question was asked, and with Yes the pending edit must reach the file.
    ASSERT_EQ(BoxesTitled(Tr("NotSaved_Title")), 1);
    main->OpenProject(path);
    EXPECT_EQ(Global->File()->GetInfo("SystemName"), "Typed");
}

TEST_F(FrmPwMainTest, YesWithCancelledSaveAsKeepsTheProjectOpen)
{
    auto main = NewMainWindow();
    // An in-memory project has no file on disk, so Yes to saving goes through a Save As dialog.
    Global->File()->NewFile(":memory:");
    Global->File()->SetInfo("SystemNumber", "M100");
    Global->File()->SetInfo("SystemName", "Main/Site");
    // release gives up the unique_ptr, handing the form to the main window as its content.
    main->SetContentForm(TfrmPwBase::Create<TfrmProject>(main.get()).release());
    main->RefreshUI();
    // An in-memory project shows the bare caption, with no file name.
    EXPECT_EQ(main->windowTitle(), Tr("frmPwMain.Caption"));
    TPwDialogSeam::SetNextAnswer(mrYes);
    // An empty name stands for a cancelled Save As dialog.
    TPwDialogSeam::SetNextFileName(QString());
    main->Action("actFileClose")->trigger();
    // With Save As cancelled, Close must stop and keep the project and its window.
    EXPECT_TRUE(Global->File()->IsOpen());
    EXPECT_NE(main->ProjectWindow(), nullptr);
    ASSERT_EQ(TPwDialogSeam::ShownFileDialogs().size(), 1);
    // The dialog shown was a save dialog, not an open dialog.
    EXPECT_EQ(TPwDialogSeam::ShownFileDialogs()[0].Kind, TPwFileDialog::fdSave);
    // Proposed: number, "-", name, made safe for a file name.
    EXPECT_EQ(main->findChild<TPwFileDialog*>("dlgSave")->FileName, "M100-MainSite");
    // The window refuses to close as well.
    TPwDialogSeam::SetNextAnswer(mrYes);
    // The cancelled Save As also makes the window refuse to close, and the project stays open.
    EXPECT_FALSE(main->FormCloseQuery());
    EXPECT_TRUE(Global->File()->IsOpen());
}

TEST_F(FrmPwMainTest, SaveOfAnUnsavedProjectProposesNumberAndName)
{
    auto main = NewMainWindow();
    Global->File()->NewFile(":memory:");
    Global->File()->SetInfo("SystemNumber", "M100");
    Global->File()->SetInfo("SystemName", "Main/Site");
    main->SetContentForm(TfrmPwBase::Create<TfrmProject>(main.get()).release());
    // A path inside the test's home folder.
    const QString target = Home.File("saved.pwk");
    TPwDialogSeam::SetNextFileName(target);
    // Save on a project with no file must ask for a name through the dialog named dlgSave.
    main->Action("actSave")->trigger();
    auto* dlg = main->findChild<TPwFileDialog*>("dlgSave");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(Global->File()->GetFileName(), target);
    // After the save the file name is the chosen path and nothing is left modified.
    EXPECT_FALSE(Global->File()->GetModified());
    EXPECT_TRUE(QFileInfo::exists(target));
    // The title now shows the new file name.
    EXPECT_EQ(main->windowTitle(), "saved.pwk - " + Tr("frmPwMain.Caption"));
}

// A file that cannot be opened shows the error box and leaves no project window.
TEST_F(FrmPwMainTest, LockedOrMissingFileShowsAnErrorAndOpensNothing)
{
    const QString locked = MakeProjectFile("locked.pwk", {"K1"});
    // A second TPwFile holds the lock for the whole test, standing for another running instance.
    TPwFile otherInstance;
    otherInstance.LockFile(locked);
    // Two causes, a locked file and a file that does not exist, must end the same way.
    for (const QString& path : {locked, Home.File("missing.pwk")}) {
        auto main = NewMainWindow();
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextFileName(path);
        main->Action("actFileOpen")->trigger();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1) << path.toStdString();
        EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, Tr("Error_Title"));
        EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Type, mtError);
        EXPECT_FALSE(Global->File()->IsOpen());
        EXPECT_EQ(main->ProjectWindow(), nullptr);
        EXPECT_EQ(main->windowTitle(), Tr("frmPwMain.Caption"));
        // The controls group stays enabled, so the window remains usable after the failure.
        EXPECT_TRUE(main->findChild<QGroupBox*>("_gbControls")->isEnabled());
    }
}

TEST_F(FrmPwMainTest, DroppingTwoFilesOpensTheFirst)
{
    const QString first = MakeProjectFile("first.pwk", {"K1"});
    const QString second = MakeProjectFile("second.pwk", {"K1"});
    auto main = NewMainWindow();
    // An empty list of dropped files opens nothing.
    main->FormDropFiles({});
    EXPECT_FALSE(Global->File()->IsOpen());
    // Of two dropped files only the first is opened.
    main->FormDropFiles({first, second});
    EXPECT_EQ(Global->File()->GetFileName(), first);
    EXPECT_NE(main->ProjectWindow(), nullptr);

    // Dropped on the window: the drop is answered first, the file opens after its handler (the opening may ask or
    // report an error).
    main->Action("actFileClose")->trigger();
    ASSERT_FALSE(Global->File()->IsOpen());
    QMimeData dragged;
    // The URLs are given second first, so the file expected to open is second.
    dragged.setUrls({QUrl::fromLocalFile(second), QUrl::fromLocalFile(first)});
    main->show();
    // The platform hands a drag only to a widget that accepts drops.
    EXPECT_TRUE(main->acceptDrops());
    // A drag comes in first: the window it reaches takes the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    // The window must accept the enter event, or the platform would never deliver the drop.
    QApplication::sendEvent(main.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(Global->File()->IsOpen()) << "opened inside the drop's handler";
    // Runs the opening deferred past the drop's handler; then the first dropped URL is open.
    QApplication::processEvents();
    EXPECT_EQ(Global->File()->GetFileName(), second);
}

// While the progress window shows, the bar and the project window are disabled and the window
// refuses to close.
TEST_F(FrmPwMainTest, ProgressDisablesTheWindowAndRefusesToClose)
{
    const QString path = MakeProjectFile("busy.pwk", {"K1", "K2"});
    auto main = NewMainWindow();
    int reports = 0;
    bool barEnabled = true;
    bool mayClose = true;
    TProgressHooks hooks;
    hooks.Show = [](const QString&) {};
    // Runs at every progress report: barEnabled and mayClose are ANDed, so one report seeing the
    // bar enabled or the window closable makes the final check fail.
    hooks.SetPosition = [&](int) {
        ++reports;
        barEnabled = barEnabled && main->findChild<QGroupBox*>("_gbControls")->isEnabled();
        mayClose = mayClose && main->FormCloseQuery();
    };
    hooks.SetOnAbort = [](const TAbortHandler&) {};
    hooks.Hide = [] {};
    // Every progress report of the opening below goes through these hooks.
    Global->SetProgressHooks(hooks);
    main->OpenProject(path);
    // At least one report came, so the samples above were taken.
    EXPECT_GT(reports, 0);
    EXPECT_FALSE(barEnabled);
    EXPECT_FALSE(mayClose);
    // Once the opening has ended, the bar and the project window are enabled again and the window
    // is no longer busy.
    EXPECT_TRUE(main->findChild<QGroupBox*>("_gbControls")->isEnabled());
    EXPECT_TRUE(main->ProjectWindow()->isEnabled());
    EXPECT_FALSE(main->IsBusy());
    // Empty hooks are set again, so later code never calls lambdas that captured this test's
    // locals.
    Global->SetProgressHooks({});
}

TEST_F(FrmPwMainTest, StoredGeometryAppliesOnlyValidNumbers)
{
    struct RCase
    {
        const char* Width;
        const char* Maximized;
        int ExpectedWidth;
        bool ExpectMaximized;
    };
    // A stored width that is not a number, or is empty, leaves the width at 801; "900" is applied.
    // An empty Maximized, as in the first case, and "yes" both end maximized; "no" ends not
    // maximized.
    const RCase cases[] = {
        {"abc", nullptr, 801, true},
        {"900", "no", 900, false},
        {"", "yes", 801, true},
    };
    for (const RCase& c : cases) {
        Global->SetInfo("WindowWidth", QString::fromLatin1(c.Width));
        // Height 600 and left 40 are valid in every case; top "top" is not a number.
        Global->SetInfo("WindowHeight", "600");
        Global->SetInfo("Maximized", c.Maximized ? QString::fromLatin1(c.Maximized) : QString());
        Global->SetInfo("WindowLeft", "40");
        Global->SetInfo("WindowTop", "top");
        auto main = NewMainWindow();
        // Read before FormActivate applies the stored values, to show that the invalid top changed
        // nothing.
        const int defaultTop = main->y();
        main->FormActivate();
        // Position is checked only when the window is not maximized.
        if (!c.ExpectMaximized) {
            EXPECT_EQ(main->x(), 40);
            EXPECT_EQ(main->y(), defaultTop) << "a non-number keeps the default";
        }
        EXPECT_EQ(main->width(), c.ExpectedWidth) << c.Width;
        EXPECT_EQ(main->height(), 600) << c.Width;
        EXPECT_EQ(main->isMaximized(), c.ExpectMaximized) << c.Width;
    }
}

TEST_F(FrmPwMainTest, ClosingStoresTheGeometry)
{
    auto main = NewMainWindow();
    main->resize(850, 620);
    main->move(30, 40);
    // With no project open, closing is allowed and stores the geometry as text.
    ASSERT_TRUE(main->FormCloseQuery());
    EXPECT_EQ(Global->GetInfo("Maximized"), "no");
    EXPECT_EQ(Global->GetInfo("WindowWidth"), "850");
    EXPECT_EQ(Global->GetInfo("WindowHeight"), "620");
    // Compared with what the window reports, not with the 30,40 that was asked for.
    EXPECT_EQ(Global->GetInfo("WindowLeft"), QString::number(main->x()));
    EXPECT_EQ(Global->GetInfo("WindowTop"), QString::number(main->y()));
}

TEST_F(FrmPwMainTest, FirstActivationOpensTheOnlyCommandLineFile)
{
    const QString path = MakeProjectFile("cmd.pwk", {"K1"});
    // The file opens once the activation's handler is left.
    const auto activate = [](TfrmPwMain& main) {
        main.FormActivate();
        QApplication::processEvents();
    };
    {
        // Two command-line arguments open nothing; only a single one is taken as a file.
        auto main = NewMainWindow({path, "second"});
        activate(*main);
        EXPECT_FALSE(Global->File()->IsOpen());
    }
    // A single argument opens that file at the first activation.
    auto main = NewMainWindow({path});
    activate(*main);
    EXPECT_EQ(Global->File()->GetFileName(), path);
    EXPECT_NE(main->ProjectWindow(), nullptr);
    // Closing the file behind the window's back, so the next activation can show whether it opens
    // the file again.
    Global->File()->CloseFile();
    activate(*main);
    EXPECT_FALSE(Global->File()->IsOpen()) << "only the first activation opens it";
    EXPECT_EQ(main->ProjectWindow(), nullptr) << "RefreshUI removes the window of a closed project";
}

// A single parameter is opened as a project even when it looks like an option; the refusal says what it found.
TEST_F(FrmPwMainTest, CommandLineFileThatCannotBeOpenedIsRefusedForItsCause)
{
    // Keeps English phrases loaded while in scope, so the box text can be compared word for word.
    const pwtest::TEnglishPhrases english;
    // "--help" is the one argument, so it is opened as a file, which does not exist.
    auto main = NewMainWindow({"--help"});
    TPwDialogSeam::Reset();
    main->FormActivate();
    // The activation only queues the opening; the box follows after its handler.
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().empty()) << "no box inside the activation's handler";
    QApplication::processEvents();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text.toStdString(), "The file --help does not exist.");
    EXPECT_FALSE(Global->File()->IsOpen());
    EXPECT_EQ(main->ProjectWindow(), nullptr);
}

TEST_F(FrmPwMainTest, ExitWritesTheMissingPhraseCodes)
{
    const QString missing = Home.Path() + "/.Pellwick/Missing.txt";
    // With the real phrases nothing of the window is missing.
    delete Translator;
    Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
    Translator->SetLanguage(QStringLiteral("en-US"));
    {
        auto main = NewMainWindow();
        // Building a main window left no phrase code missing.
        ASSERT_TRUE(Translator->Missing().isEmpty());
        main->Action("actFileExit")->trigger();
        // With nothing missing, Exit writes no file at all.
        EXPECT_FALSE(QFileInfo::exists(missing));
    }
    // Two unknown codes are asked for, which records them as missing.
    Translator->Translate("NoSuchPhrase.One");
    Translator->Translate("NoSuchPhrase.Two");
    auto main = NewMainWindow();
    main->Action("actFileExit")->trigger();
    // Exit writes them one per line, in the order they were asked.
    EXPECT_EQ(pwtest::ReadAll(missing), QByteArray("NoSuchPhrase.One\nNoSuchPhrase.Two\n"));
}

// The list of missing phrases is written as every other file: a name there that takes no file is refused in the
// program's words, and what stands there is left as it was.
TEST_F(FrmPwMainTest, MissingPhraseCodesThatCannotBeWrittenAreRefusedInWords)
{
    const pwtest::TEnglishPhrases english;
    const QString missing = Home.Path() + "/.Pellwick/Missing.txt";
    // mkpath makes a directory at the path the missing list is written to, so writing the file
    // must fail.
    ASSERT_TRUE(QDir().mkpath(missing));
    Translator->Translate("NoSuchPhrase.One");
    auto main = NewMainWindow();
    TPwDialogSeam::Reset();
    main->Action("actFileExit")->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    const QString text = TPwDialogSeam::ShownBoxes()[0].Text;
    // The refusal names the path and says it is a folder.
    EXPECT_TRUE(text.contains(missing)) << text.toStdString();
    EXPECT_TRUE(text.contains("folder")) << text.toStdString();
    EXPECT_FALSE(text.contains("Failed to write")) << text.toStdString();
    // The directory standing at that path is left in place.
    EXPECT_TRUE(QFileInfo(missing).isDir());
}

TEST_F(FrmPwMainTest, PhantomCheckReportsTheCount)
{
    const QString path = MakeProjectFile("phantoms.pwk", {"K1", "K2"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    // The system is coded first, because the phantom check is enabled only when every key is
    // coded.
    main->Action("actCodeSystem")->trigger();
    // The subscript runs only in the failure message, that is only when a box was shown.
    ASSERT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << TPwDialogSeam::ShownBoxes()[0].Text.toStdString();
    ASSERT_TRUE(Global->File()->GetSystemType()->AllKeysCoded());
    ASSERT_TRUE(main->Action("actPhantomCheck")->isEnabled());
    main->Action("actPhantomCheck")->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    // A coded system without changes reports no phantoms, as an information box.
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, Tr("NoPhantoms.Title"));
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Type, mtInformation);

    // A second lock opened by K2 alone, pinned for K1's cuts: K1 then opens a lock it must not.
    TPwFile* file = Global->File();
    RKey* k1 = file->FindKeyByNumber("K1");
    RKey* k2 = file->FindKeyByNumber("K2");
    k2->Cuts = k1->Cuts;
    k2->Version = -1;
    file->UpdateKey(*k2);
    RLock lock;
    lock.Number = "L2";
    const qint64 lockId = file->AddLock(lock)->ID;
    file->SetKeyLock(k2->ID, lockId, true);
    // The locks' pinning is recomputed after the changed key and new link, so the check below sees
    // the new pins.
    file->GetSystemType()->RepinAllLocks();
    TPwDialogSeam::Reset();
    main->Action("actPhantomCheck")->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, Tr("PhantomsFound.Title"));
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Type, mtWarning);
    // The count is computed directly, to build the expected text the way the box builds it.
    const qint32 n = file->GetSystemType()->FindPhantoms();
    EXPECT_GT(n, 0);
    // PascalFormat fills the count into the phrase, giving the exact text the warning must show.
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, PascalFormat(Tr("PhantomsFound.Text"), {QVariant(n)}));
}

TEST_F(FrmPwMainTest, RollbackTimerReloadsTheProject)
{
    const QString path = MakeProjectFile("reload.pwk", {"K1"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    // While the main window lives it installs this hook in the file layer.
    ASSERT_TRUE(PwFileHooks().StartRefreshTimer);
    PwFileHooks().StartRefreshTimer();
    // Calling the hook starts the window's single-shot refresh timer.
    EXPECT_TRUE(main->RefreshTimer()->isActive());
    EXPECT_TRUE(main->RefreshTimer()->isSingleShot());
    // Within 250 ms the timer has fired and stopped; the project is still open with its one key.
    Wait(250);
    EXPECT_FALSE(main->RefreshTimer()->isActive());
    EXPECT_TRUE(Global->File()->IsOpen());
    EXPECT_EQ(Global->File()->KeyCount(), 1);
    main.reset();
    // Destroying the main window clears the hook again.
    EXPECT_FALSE(PwFileHooks().StartRefreshTimer);
}

TEST_F(FrmPwMainTest, CodeSystemCodesEveryKeyAndEnablesThePhantomCheck)
{
    const QString path = MakeProjectFile("code.pwk", {"K1", "K2", "K3"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    ASSERT_FALSE(main->Action("actPhantomCheck")->isEnabled());
    // A name typed just before is written before coding starts.
    main->ProjectWindow()->GeneralPage()->findChild<QLineEdit*>("edtSystemName")->setText("Coded");
    // Coding writes the pending name, codes all three keys, and leaves no box.
    main->Action("actCodeSystem")->trigger();
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    EXPECT_EQ(Global->File()->GetInfo("SystemName"), "Coded");
    // Every key now has cuts.
    for (const auto& key : Global->File()->Keys)
        EXPECT_FALSE(key->Cuts.isEmpty()) << key->Number.toStdString();
    EXPECT_TRUE(main->Action("actPhantomCheck")->isEnabled());
    // Coding changed the file, so Save becomes enabled, and the window is no longer busy.
    EXPECT_TRUE(main->Action("actSave")->isEnabled());
    EXPECT_FALSE(main->IsBusy());
}

// Abort during coding: a silent stop, no error box, the window usable again.
TEST_F(FrmPwMainTest, AbortStopsCodingSilently)
{
    const QString path = MakeProjectFile("abort.pwk", {"K1", "K2"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    // Receives the abort handler the coding registers through SetOnAbort.
    TAbortHandler abort;
    bool barEnabledWhileCoding = true;
    TProgressHooks hooks;
    hooks.Show = [](const QString&) {};
    hooks.SetOnAbort = [&](const TAbortHandler& handler) { abort = handler; };
    // At the first report the bar's state is sampled and the handler is called, as if Abort had
    // been pressed.
    hooks.SetPosition = [&](int) {
        barEnabledWhileCoding = main->findChild<QGroupBox*>("_gbControls")->isEnabled();
        if (abort)
            abort(nullptr); // the user presses Abort
    };
    hooks.Hide = [] {};
    Global->SetProgressHooks(hooks);
    main->Action("actCodeSystem")->trigger();
    // The hooks are cleared at once, so nothing after this coding reaches the lambdas.
    Global->SetProgressHooks({});
    EXPECT_FALSE(barEnabledWhileCoding);
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    // The abort left every key without cuts.
    for (const auto& key : Global->File()->Keys)
        EXPECT_TRUE(key->Cuts.isEmpty());
    EXPECT_TRUE(main->findChild<QGroupBox*>("_gbControls")->isEnabled());
    EXPECT_TRUE(main->ProjectWindow()->isEnabled());
    EXPECT_FALSE(main->IsBusy());
}

TEST_F(FrmPwMainTest, MenuHoldsTheCommandsInOrder)
{
    auto main = NewMainWindow();
    QStringList names;
    // A separator is written as "-", so the joined names show the menu's layout.
    for (QAction* a : main->MainMenu()->actions())
        names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(names.join(' '), "actSave actFileSaveAs actRecreateAs mnuImport mnuExport actPrint - actPresets "
                               "actSetupLocksmith actHelpAbout actCheckUpdates - actFileExit");
}

TEST_F(FrmPwMainTest, ImportedOrderOpensUnsavedAndCanBeCoded)
{
    auto main = NewMainWindow();
    main->RefreshUI();
    ASSERT_TRUE(main->Action("actImportJson")->isEnabled());
    // The order file comes from the test data folder; the seam's dialog returns it.
    TPwDialogSeam::SetNextFileName(PW_TEST_DATA_DIR "/mainwindow/order.json");
    main->Action("actImportJson")->trigger();
    ASSERT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << TPwDialogSeam::ShownBoxes()[0].Text.toStdString();
    ASSERT_NE(main->ProjectWindow(), nullptr);
    // An imported order is an unsaved in-memory project, so the title is the bare caption.
    EXPECT_EQ(Global->File()->GetFileName(), ":memory:");
    EXPECT_EQ(main->windowTitle(), Tr("frmPwMain.Caption"));
    // The order's three keys are imported, and its customer name shows on the general page.
    EXPECT_EQ(Global->File()->KeyCount(), 3);
    EXPECT_EQ(main->ProjectWindow()->GeneralPage()->findChild<QLineEdit*>("edtCustomerName")->text(), "Mill Lane");
    // Save is enabled for the unsaved import, and coding it then enables the phantom check.
    EXPECT_TRUE(main->Action("actSave")->isEnabled());
    main->Action("actCodeSystem")->trigger();
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    EXPECT_TRUE(Global->File()->GetSystemType()->AllKeysCoded());
    EXPECT_TRUE(main->Action("actPhantomCheck")->isEnabled());
}

// A failed import leaves no half-built project open behind an empty window.
TEST_F(FrmPwMainTest, FailedImportLeavesNoProject)
{
    auto main = NewMainWindow();
    // An order with duplicate keys must fail to import.
    TPwDialogSeam::SetNextFileName(PW_TEST_DATA_DIR "/mainwindow/duplicate-keys.json");
    main->Action("actImportJson")->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, Tr("Error_Title"));
    // No project is left open, no window is left, and Save and Code stay disabled.
    EXPECT_FALSE(Global->File()->IsOpen());
    EXPECT_EQ(main->ProjectWindow(), nullptr);
    EXPECT_FALSE(main->Action("actSave")->isEnabled());
    EXPECT_FALSE(main->Action("actCodeSystem")->isEnabled());
}

// The shipped example order through the real generic inline type: imported, coded, no phantoms.
TEST_F(FrmPwMainTest, ExampleOrderIsCodedWithoutPhantoms)
{
    // Keeps the registries as they were and restores them at the end of the test, after the
    // program's own system types are registered below.
    const pwtest::TKeptRegistries kept;
    RegisterSystemTypes();
    InstallSystemTypeHooks();
    {
        // The inner block destroys the main window before kept restores the registries.
        auto main = NewMainWindow();
        // The example order shipped beside the program, not a test file.
        TPwDialogSeam::SetNextFileName(PW_TEST_DATA_DIR "/../../examples/office.json");
        main->Action("actImportJson")->trigger();
        ASSERT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << TPwDialogSeam::ShownBoxes()[0].Text.toStdString();
        main->Action("actCodeSystem")->trigger();
        ASSERT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << TPwDialogSeam::ShownBoxes()[0].Text.toStdString();
        EXPECT_TRUE(Global->File()->GetSystemType()->AllKeysCoded());
        main->Action("actPhantomCheck")->trigger();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, Tr("NoPhantoms.Title"));
        // The file is closed before the window and the registries go.
        Global->File()->CloseFile();
    }
}

// Settings still waiting for the system type's save timer go into the saved file.
TEST_F(FrmPwMainTest, SaveWritesPendingSystemTypeSettingsFirst)
{
    const QString path = MakeProjectFile("settings.pwk", {"K1"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    // Starts the system type's save timer, leaving its settings pending.
    Global->File()->GetSystemType()->RestartSaveTimer(true);
    // Marks the file modified so Save is enabled and writes.
    Global->File()->SetModified();
    main->Action("actSave")->trigger();
    // Save has stopped the timer after writing the pending settings.
    EXPECT_FALSE(Global->File()->GetSystemType()->IsSaveTimerActive());
    EXPECT_FALSE(Global->File()->GetModified());
    main->Action("actFileClose")->trigger();
    main->OpenProject(path);
    // Reopened from disk, the type's settings hold "saved", so they went into the file.
    EXPECT_EQ(Global->File()->GetInfo("TestTypeSettings"), "saved");
}

// Save pressed right after typing, before the page's timer: the typed text is in the file.
TEST_F(FrmPwMainTest, SaveRightAfterTypingWritesTheEdit)
{
    const QString path = MakeProjectFile("quick.pwk", {"K1"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    main->ProjectWindow()->GeneralPage()->findChild<QLineEdit*>("edtCustomerName")->setText("Quick");
    // The toolbar button, not the action, is clicked, so the button's path is tested too.
    main->findChild<QToolButton*>("btnSave")->click();
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    // The edit was written and saved: nothing is left modified and Save is disabled again.
    EXPECT_FALSE(Global->File()->GetModified());
    EXPECT_FALSE(main->Action("actSave")->isEnabled());
    main->Action("actFileClose")->trigger();
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << "nothing left to save";
    main->OpenProject(path);
    EXPECT_EQ(Global->File()->GetInfo("CustomerName"), "Quick");
}

// Esc or the close box on the save question (answered Cancel) keeps the project and its change;
// every path that would close the project stops.
TEST_F(FrmPwMainTest, CancelledSaveQuestionKeepsTheProjectOpen)
{
    const QString other = MakeProjectFile("other.pwk", {"K9"});
    const QString path = MakeProjectFile("kept.pwk", {"K1"});
    const QByteArray before = pwtest::ReadAll(path);
    // Five ways of leaving the project, each of which must stop at a cancelled save question.
    const struct
    {
        const char* Name;
        std::function<void(TfrmPwMain&)> Run;
    } paths[] = {
        {"close", [](TfrmPwMain& m) { m.Action("actFileClose")->trigger(); }},
        {"open", [](TfrmPwMain& m) { m.Action("actFileOpen")->trigger(); }},
        {"import", [](TfrmPwMain& m) { m.Action("actImportJson")->trigger(); }},
        {"drop", [&](TfrmPwMain& m) { m.FormDropFiles({other}); }},
        {"window close", [](TfrmPwMain& m) { EXPECT_FALSE(m.FormCloseQuery()); }},
    };
    // One window and one unsaved edit serve all five paths, so each path must leave the edit in
    // place for the next.
    auto main = NewMainWindow();
    main->OpenProject(path);
    main->ProjectWindow()->GeneralPage()->findChild<QLineEdit*>("edtSystemName")->setText("Unsaved");
    for (const auto& p : paths) {
        SCOPED_TRACE(p.Name);
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(mrCancel);
        // If a path went on past the question, the dialog would return the other file; the empty
        // dialog list shows none was shown.
        TPwDialogSeam::SetNextFileName(other);
        p.Run(*main);
        EXPECT_EQ(BoxesTitled(Tr("NotSaved_Title")), 1);
        EXPECT_TRUE(TPwDialogSeam::ShownFileDialogs().isEmpty());
        ASSERT_TRUE(Global->File()->IsOpen());
        EXPECT_EQ(Global->File()->GetFileName(), path);
        // The project, its typed name, its modified flag and its window all remain.
        EXPECT_EQ(Global->File()->GetInfo("SystemName"), "Unsaved");
        EXPECT_TRUE(Global->File()->GetModified());
        ASSERT_NE(main->ProjectWindow(), nullptr);
        EXPECT_EQ(main->ProjectWindow()->GeneralPage()->findChild<QLineEdit*>("edtSystemName")->text(), "Unsaved");
        // The file on disk is unchanged.
        EXPECT_EQ(pwtest::ReadAll(path), before);
    }
    TPwDialogSeam::Reset();
    // Finally No alone closes the project without saving.
    TPwDialogSeam::SetNextAnswer(mrNo);
    main->Action("actFileClose")->trigger();
    EXPECT_FALSE(Global->File()->IsOpen()) << "No alone drops the change";
}

// Save As onto the project's own file (by the same or another spelling of its path) saves.
TEST_F(FrmPwMainTest, SaveAsOntoTheOwnFileSaves)
{
    const QString path = MakeProjectFile("own.pwk", {"K1"});
    // The same file by its plain path and by a path through "/./".
    const QString spellings[] = {path, Home.Path() + "/./own.pwk"};
    int n = 0;
    for (const QString& target : spellings) {
        SCOPED_TRACE(target.toStdString());
        auto main = NewMainWindow();
        main->OpenProject(path);
        // A different name for each spelling, "Saved 1" then "Saved 2", so the second run cannot
        // pass on the first run's write.
        const QString name = QStringLiteral("Saved %1").arg(++n);
        main->ProjectWindow()->GeneralPage()->findChild<QLineEdit*>("edtSystemName")->setText(name);
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextFileName(target);
        main->Action("actFileSaveAs")->trigger();
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
        EXPECT_FALSE(Global->File()->GetModified());
        // The save went through with no box, leaving nothing modified and Save disabled.
        EXPECT_FALSE(main->Action("actSave")->isEnabled());
        main->Action("actFileClose")->trigger();
        main->OpenProject(path);
        // Reopening reads the saved name from the project's own file.
        EXPECT_EQ(Global->File()->GetInfo("SystemName"), name);
        main->Action("actFileClose")->trigger();
    }
}

// The title is the caption and nothing more, whatever was open before.
TEST_F(FrmPwMainTest, TitleShowsOnlyTheCurrentFile)
{
    const QString office = MakeProjectFile("office.pwk", {"K1"});
    const QString clinic = MakeProjectFile("clinic.pwk", {"K1"});
    const QString displayName = QGuiApplication::applicationDisplayName();
    const QString caption = Tr("frmPwMain.Caption");
    auto main = NewMainWindow();
    // The steps run in order on one window; each gives the title expected right after it.
    const struct
    {
        const char* Step;
        std::function<void()> Run;
        QString Title;
    } steps[] = {
        {"start", [&] { main->RefreshUI(); }, caption},
        {"open office", [&] { main->OpenProject(office); }, "office.pwk - " + caption},
        {"close", [&] { main->Action("actFileClose")->trigger(); }, caption},
        {"open clinic", [&] { main->OpenProject(clinic); }, "clinic.pwk - " + caption},
        {"save as out",
         [&] {
             TPwDialogSeam::SetNextFileName(Home.File("out.pwk"));
             main->Action("actFileSaveAs")->trigger();
         },
         "out.pwk - " + caption},
        {"open office again",
         [&] {
             TPwDialogSeam::SetNextFileName(office);
             main->Action("actFileOpen")->trigger();
         },
         "office.pwk - " + caption},
        {"import unsaved order",
         [&] {
             TPwDialogSeam::SetNextFileName(PW_TEST_DATA_DIR "/mainwindow/order.json");
             main->Action("actImportJson")->trigger();
         },
         caption},
    };
    // Each step must show no box and leave the application's display name as it was.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Step);
        s.Run();
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
        EXPECT_EQ(main->windowTitle(), s.Title);
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), displayName);
    }
}

// A file that is damaged or no project: the message names the file and says so once, the database's own text
// follows; nothing stays open or locked.
TEST_F(FrmPwMainTest, FileThatIsDamagedOrNoProjectIsNamedAsSuchOnce)
{
    const pwtest::TEnglishPhrases english;
    // A plain text file, named like a project.
    const QString text = Home.File("notes.pwk");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("These are no keys, just a few lines of notes.\n");
    f.close();
    // An empty file, named like a project.
    const QString empty = Home.File("empty.pwk");
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    const QString damaged = MakeProjectFile("damaged.pwk", {"K1"});
    // A project with a damaged page.
    pwfiletest::DamageRootPage(damaged, "job_info", QByteArray(1, '\xff'));
    // The page check passes it; coding would be the first to write through the index.
    const QString staleIndex = MakeProjectFile("stale-index.pwk", {"K1"});
    // A project whose index no longer matches its table.
    pwfiletest::StaleIndex(staleIndex, "i_locks1", "lock_description", "update locks set lock_number = 'L1x'");
    const struct
    {
        QString Path;
        const char* DatabaseText;
    } cases[] = {
        {text, "file is not a database"},
        {empty, "no such table: info"},
        {damaged, "Page "},
        {staleIndex, "missing from index i_locks1"},
    };
    // The words the error must contain exactly once.
    const QString sentence = "is damaged or is not a Pellwick project";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        auto main = NewMainWindow();
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextFileName(c.Path);
        main->Action("actFileOpen")->trigger();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        const auto& box = TPwDialogSeam::ShownBoxes()[0];
        EXPECT_EQ(box.Title, Tr("Error_Title"));
        EXPECT_EQ(box.Type, mtError);
        // The text must begin with the file and the sentence, e.g. "The file " + path + " is
        // damaged or ...".
        EXPECT_TRUE(box.Text.startsWith("The file " + c.Path + " " + sentence)) << box.Text.toStdString();
        // The sentence and the path each appear once, so the program's words and the database's
        // text are not doubled.
        EXPECT_EQ(box.Text.count(sentence), 1) << box.Text.toStdString();
        EXPECT_EQ(box.Text.count(c.Path), 1) << box.Text.toStdString();
        // The database's own text follows the program's words.
        EXPECT_TRUE(box.Text.contains(c.DatabaseText)) << box.Text.toStdString();
        EXPECT_FALSE(Global->File()->IsOpen());
        EXPECT_EQ(main->ProjectWindow(), nullptr);
        EXPECT_EQ(main->windowTitle(), Tr("frmPwMain.Caption"));
        // A new TPwFile can lock the file, so the failed open did not leave it locked.
        TPwFile otherInstance;
        EXPECT_NO_THROW(otherInstance.LockFile(c.Path)) << "the file is not left locked";
    }
    // A project held by another instance keeps its own message.
    const QString locked = MakeProjectFile("locked.pwk", {"K1"});
    // A locked project gets the locked message, not the damaged one.
    TPwFile otherInstance;
    otherInstance.LockFile(locked);
    auto main = NewMainWindow();
    TPwDialogSeam::Reset();
    TPwDialogSeam::SetNextFileName(locked);
    main->Action("actFileOpen")->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, PascalFormat(Tr("ERROR_FileLocked"), {locked}));
}

// Open and New close the current project only once the user has chosen a file or a new system:
// cancelling their dialog keeps it open, unchanged and still modified (also after No to the save question).
TEST_F(FrmPwMainTest, CancelledOpenOrNewKeepsTheCurrentProject)
{
    // Registers the project wizards, so New has systems to offer.
    RegisterProjectWizards();
    const QString path = MakeProjectFile("kept.pwk", {"K1"});
    const QByteArray before = pwtest::ReadAll(path);
    auto main = NewMainWindow();
    main->OpenProject(path);
    TypeSystemName(*main, "Unsaved");
    // Kept to check that the same project window survives.
    QWidget* window = main->ProjectWindow();
    int dialogs = 0;
    // Every modal form is answered Cancel and counted.
    TfrmPwBase::SetModalRunner([&](TfrmPwBase&) {
        ++dialogs;
        return int(mrCancel);
    });
    const struct
    {
        const char* Name;
        std::function<void()> Run;
    } paths[] = {
        {"open", [&] { main->Action("actFileOpen")->trigger(); }},
        {"new", [&] { main->Action("actFileNew")->trigger(); }},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.Name);
        TPwDialogSeam::Reset();
        dialogs = 0;
        TPwDialogSeam::SetNextAnswer(mrNo);
        p.Run();
        EXPECT_EQ(BoxesTitled(Tr("NotSaved_Title")), 1);
        // Open shows a file dialog and New shows a modal form; together exactly one was shown.
        EXPECT_EQ(TPwDialogSeam::ShownFileDialogs().size() + dialogs, 1) << "the dialog was shown";
        ASSERT_TRUE(Global->File()->IsOpen());
        EXPECT_EQ(Global->File()->GetFileName(), path);
        EXPECT_EQ(Global->File()->GetInfo("SystemName"), "Unsaved");
        EXPECT_TRUE(Global->File()->GetModified());
        EXPECT_TRUE(main->Action("actSave")->isEnabled());
        // The cancelled dialog left the project, its edit, its modified flag, its window, its
        // title and its file on disk as they were.
        EXPECT_EQ(main->ProjectWindow(), window) << "the same project window stays";
        EXPECT_EQ(main->windowTitle(), "kept.pwk - " + Tr("frmPwMain.Caption"));
        EXPECT_EQ(pwtest::ReadAll(path), before);
    }
    // A wizard chosen and then cancelled in its own dialog keeps the project too.
    int step = 0;
    // Step 1 is the selection form: it picks a system type and presses the first wizard, returning
    // mrNone; steps 2 and 3 are cancelled.
    TfrmPwBase::SetModalRunner([&](TfrmPwBase& form) {
        ++step;
        if (auto* select = dynamic_cast<TfrmSelectWizard*>(&form); select && step == 1) {
            QComboBox* combo = select->findChild<QComboBox*>("cmbSystemType");
            combo->setCurrentIndex(combo->findText("Arrow"));
            select->WizardButton(0)->click(); // the simple wizard
            return int(mrNone);
        }
        return int(mrCancel); // the wizard's dialog, then the new-system dialog shown again
    });
    TPwDialogSeam::Reset();
    TPwDialogSeam::SetNextAnswer(mrNo);
    main->Action("actFileNew")->trigger();
    // Three modal forms in all, as the message lists.
    EXPECT_EQ(step, 3) << "new-system dialog, wizard dialog, new-system dialog";
    ASSERT_TRUE(Global->File()->IsOpen());
    EXPECT_EQ(Global->File()->GetFileName(), path);
    EXPECT_EQ(Global->File()->GetInfo("SystemName"), "Unsaved");
    EXPECT_TRUE(Global->File()->GetModified());
    EXPECT_EQ(main->ProjectWindow(), window);

    // Choosing a new system replaces the project and its window.
    ChooseInNewSystemDialog("Arrow", 3); // the blank wizard
    TPwDialogSeam::Reset();
    TPwDialogSeam::SetNextAnswer(mrNo);
    main->Action("actFileNew")->trigger();
    // Clears the modal runner so no later code meets these lambdas.
    TfrmPwBase::SetModalRunner({});
    ASSERT_TRUE(Global->File()->IsOpen());
    // The new project is unsaved and in memory, with no keys, and the old file is untouched.
    EXPECT_EQ(Global->File()->GetFileName(), ":memory:");
    EXPECT_EQ(Global->File()->KeyCount(), 0);
    ASSERT_NE(main->ProjectWindow(), nullptr);
    EXPECT_EQ(main->windowTitle(), Tr("frmPwMain.Caption"));
    EXPECT_EQ(pwtest::ReadAll(path), before);
}

// A project file replaced (mv) or rewritten in place (cp) while it is open: Save asks before it
// writes over it, and each answer does what it says. After our own save the next one does not ask.
TEST_F(FrmPwMainTest, SaveAsksBeforeOverwritingAFileChangedOutside)
{
    // A different project, with key X1 and its own name, used as the outside change.
    const QString outside = MakeProjectFile("outside.pwk", {"X1"}, "Outside");
    const QByteArray outsideBytes = pwtest::ReadAll(outside);
    const struct
    {
        const char* Name;
        std::function<void(const QString& path)> Change;
    } changes[] = {
        {"mv",
         [&](const QString& path) {
             // The mv change writes a copy beside the file and renames it over the path, so a new
             // file takes the path.
             QFile::remove(path + ".new");
             ASSERT_TRUE(QFile::copy(outside, path + ".new"));
             ASSERT_EQ(std::rename(qPrintable(path + ".new"), qPrintable(path)), 0);
         }},
        {"cp",
         [&](const QString& path) {
             // The cp change truncates the same file and writes the outside bytes into it.
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(outsideBytes);
         }},
    };
    for (const auto& c : changes) {
        // Three answers for each of two changes: six runs, each starting from a fresh file.
        for (const int answer : {int(mrYes), int(mrNo), int(mrCancel)}) {
            SCOPED_TRACE(std::string(c.Name) + " answered " + std::to_string(answer));
            const QString path = MakeProjectFile("mine.pwk", {"K1"}, "Mine");
            const QString elsewhere = Home.File("elsewhere.pwk");
            QFile::remove(elsewhere);
            auto main = NewMainWindow();
            main->OpenProject(path);
            TypeSystemName(*main, "Mine 2");
            TPwDialogSeam::Reset();
            // The first save, with the file unchanged on disk, must not ask.
            main->Action("actSave")->trigger();
            EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << "an unchanged file is saved unasked";
            TypeSystemName(*main, "Mine 3");
            // The file is changed on disk after our save, so the next save must notice.
            c.Change(path);
            TPwDialogSeam::Reset();
            TPwDialogSeam::SetNextAnswer(answer);
            TPwDialogSeam::SetNextFileName(elsewhere);
            // Yes writes over the file, No leads to Save As with elsewhere, Cancel writes nothing.
            main->Action("actSave")->trigger();
            ASSERT_EQ(BoxesTitled(Tr("FileChanged_Title")), 1);
            const auto& box = TPwDialogSeam::ShownBoxes()[0];
            EXPECT_EQ(box.Text, PascalFormat(Tr("FileChanged_Text"), {path}));
            // The question offers Yes, No and Cancel.
            EXPECT_EQ(box.Buttons, mbYes | mbNo | mbCancel);
            // Only No leads to a file dialog.
            EXPECT_EQ(TPwDialogSeam::ShownFileDialogs().size(), answer == mrNo ? 1 : 0);
            // The file still holds the outside bytes unless Yes wrote over them.
            EXPECT_EQ(pwtest::ReadAll(path) == outsideBytes, answer != mrYes) << "only Yes writes over it";
            EXPECT_EQ(Global->File()->GetModified(), answer == mrCancel);
            // After No the project lives at elsewhere; otherwise it stays at path.
            EXPECT_EQ(Global->File()->GetFileName(), answer == mrNo ? elsewhere : path);
            if (answer != mrCancel) {
                // After Yes or No our own save is remembered, so the next save does not ask.
                TypeSystemName(*main, "Mine 4");
                TPwDialogSeam::Reset();
                main->Action("actSave")->trigger();
                EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << "our own save is remembered";
                EXPECT_FALSE(Global->File()->GetModified());
            }
            TPwDialogSeam::Reset();
            TPwDialogSeam::SetNextAnswer(mrNo);
            main->Action("actFileClose")->trigger();
            if (answer != mrCancel) {
                // The name is read from the file that now holds the project.
                Global->File()->OpenFile(answer == mrNo ? elsewhere : path);
                EXPECT_EQ(Global->File()->GetInfo("SystemName"), "Mine 4");
                Global->File()->CloseFile();
            }
            main.reset();
            // The file is removed so the next run makes a new one.
            QFile::remove(path);
        }
    }
}

// A change of nothing but the file's status or times (a chmod, a backup tool's hard link, a touch) asks nothing: Save
// writes at once.
TEST_F(FrmPwMainTest, SaveAsksNothingAfterAChangeOfTheFileStatusAlone)
{
    const struct
    {
        const char* Name;
        std::function<void(const QString& path, int n)> Change;
    } changes[] = {
        {"chmod", pwfiletest::ChangeMode},
        {"hard link", pwfiletest::LinkBeside},
        {"touch", pwfiletest::Touch},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.Name);
        const QString path = MakeProjectFile(QString("status-%1.pwk").arg(c.Name), {"K1"}, "Mine");
        auto main = NewMainWindow();
        main->OpenProject(path);
        TypeSystemName(*main, "Mine 2");
        // The helper applies the change to the path; the save that follows must ask nothing.
        pwfiletest::UntilStatusTimeMoves(path, c.Change);
        TPwDialogSeam::Reset();
        main->Action("actSave")->trigger();
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
        EXPECT_FALSE(Global->File()->GetModified());
        Global->File()->CloseFile();
        Global->File()->OpenFile(path);
        // Reopened from disk, the file holds the name saved after the change.
        EXPECT_EQ(Global->File()->GetInfo("SystemName"), "Mine 2");
        Global->File()->CloseFile();
    }
}

// Damage met after opening (an index left stale in memory, met by coding's first write): the error box says so in the
// program's words, never the engine's text, and Save then writes nothing; the project can be closed unsaved.
TEST_F(FrmPwMainTest, DamageMetByCodingIsSaidInWordsAndNothingIsSaved)
{
    const pwtest::TEnglishPhrases english;
    const QString path = MakeProjectFile("coded-damaged.pwk", {"K1", "K2"});
    const QByteArray before = pwtest::ReadAll(path);
    auto main = NewMainWindow();
    main->OpenProject(path);
    // The index goes stale in the open database after the opening succeeded, so only coding's
    // write meets it.
    pwfiletest::StaleIndex(*Global->File()->GetDatabase(), "i_locks1", "lock_description",
                           "update locks set lock_number = 'L1x'");
    // The program's own message for damage met in use, naming the file.
    const QString message = PascalFormat(Tr("ERROR_ProjectDamagedInUse"), {path});
    TPwDialogSeam::Reset();
    main->Action("actCodeSystem")->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, Tr("Error_Title"));
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, message);
    // After the error the window is not busy.
    EXPECT_FALSE(main->IsBusy());
    TypeSystemName(*main, "Renamed");
    TPwDialogSeam::Reset();
    // Save shows the same message and writes nothing.
    main->Action("actSave")->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, message);
    EXPECT_EQ(pwtest::ReadAll(path), before);
    TPwDialogSeam::Reset();
    TPwDialogSeam::SetNextAnswer(mrNo);
    main->Action("actFileClose")->trigger();
    EXPECT_FALSE(Global->File()->IsOpen());
    // The file is still unchanged after closing with No.
    EXPECT_EQ(pwtest::ReadAll(path), before);
}

// A project whose keys or links index is stale opens and takes edits typed into the locks grid, one ended by Return
// and one by Tab. Save then writes nothing and says so once, in words, with what is damaged and that the file was
// left as it was: a refusal where no rebuild of the index mends it, else the question whether to rebuild it, after
// which Yes saves a sound file. The close question of a project that no save can write offers no Save.
TEST_F(FrmPwMainTest, StaleIndexIsNeverSavedOverTheFile)
{
    const pwtest::TEnglishPhrases english;
    // The words that name a stale keys index or a stale links index.
    const QString keys = Tr("Damage_KeysIndex"), links = Tr("Damage_LinksIndex");
    const struct
    {
        const char* Name;
        std::function<void(const QString& path)> Damage;
        QString Words;
        // An Answer of 0 means no rebuild question comes, so the save is refused outright.
        int Answer; // to the rebuild question; 0 where none comes
    } cases[] = {
        {"a link twice", [](const QString& path) { pwfiletest::DuplicateLink(path, 1, 1); }, links, 0},
        {"stale keys index, rebuild declined",
         [](const QString& path) {
             pwfiletest::StaleIndex(path, "i_keys1", "key_description",
                                    "update keys set key_number = key_number || 'x'");
         },
         keys, int(mrNo)},
        {"stale links index, rebuilt",
         [](const QString& path) {
             pwfiletest::StaleIndex(path, "i_key_lock1", "key_id", "update key_lock set key_lock_version = 7");
         },
         links, int(mrYes)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = MakeProjectFile("stale.pwk", {"K1", "K2"});
        // The damage is made on disk before the project is opened.
        c.Damage(path);
        const QByteArray before = pwtest::ReadAll(path);
        TPwDialogSeam::Reset();
        auto main = NewMainWindow();
        main->resize(1100, 700);
        main->show();
        main->OpenProject(path);
        ASSERT_TRUE(Global->File()->IsOpen());
        // The lock's own edits write through no index of the keys or links.
        main->ProjectWindow()->findChild<QPushButton*>("btnLocksTab")->click();
        QCoreApplication::processEvents();
        TLocksGrid* grid = main->ProjectWindow()->LocksPage()->LocksGrid();
        for (const QString& text : {QString("Door"), QString("Front door")}) {
            // Row 0, column 1 of the grid: the cell the description query below reads back.
            const QModelIndex cell = grid->model()->index(0, 1);
            grid->setCurrentIndex(cell);
            grid->edit(cell);
            auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
            ASSERT_NE(editor, nullptr);
            editor->setText(text);
            // "Door" is ended with Return, "Front door" with Tab.
            pwtest::SendKey(editor, text == "Door" ? Qt::Key_Return : Qt::Key_Tab);
            QCoreApplication::processEvents();
            // The record is written once the view has closed its editor.
            PwFinishAfterEventSteps();
            EXPECT_EQ(grid->Editor(), nullptr);
            // The locks table holds exactly the text just typed.
            EXPECT_EQ(pwfiletest::Rows(*Global->File(), "select lock_description from locks"), QStringList{text});
        }
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
        // The path and the damage words that the messages are built from.
        const QVariantList args{path, c.Words};

        TPwDialogSeam::Reset();
        if (c.Answer)
            TPwDialogSeam::SetNextAnswer(c.Answer);
        main->Action("actSave")->trigger();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        const auto box = TPwDialogSeam::ShownBoxes()[0];
        if (!c.Answer) {
            EXPECT_EQ(box.Title, Tr("Error_Title"));
            EXPECT_EQ(box.Text, PascalFormat(Tr("ERROR_ProjectIndexDamaged"), args));
        } else {
            EXPECT_EQ(box.Title, Tr("ProjectRepair_Title"));
            EXPECT_EQ(box.Text, PascalFormat(Tr("ProjectRepair_Text"), args));
            // The rebuild question offers Yes and No, with No as its default.
            EXPECT_EQ(box.Buttons, mbYes | mbNo);
            EXPECT_EQ(box.DefaultButton, mbNo);
        }
        EXPECT_TRUE(box.Text.contains(c.Words)) << box.Text.toStdString();
        // Yes rebuilds and saves: the file on disk passes integrity_check and holds the last typed
        // description.
        if (c.Answer == mrYes) {
            EXPECT_FALSE(Global->File()->GetModified());
            TMinDatabase_Sqlite3 db;
            db.DatabaseName = path;
            db.Open();
            EXPECT_EQ(pwfiletest::Rows(&db, "pragma integrity_check"), QStringList{"ok"});
            EXPECT_EQ(pwfiletest::Rows(&db, "select lock_description from locks"), QStringList{"Front door"});
            // The rebuilt case ends here; it never reaches the close-box part below.
            main.reset();
            continue;
        }
        // The refused save left the file unchanged and the project modified.
        EXPECT_EQ(pwtest::ReadAll(path), before);
        EXPECT_TRUE(Global->File()->GetModified());

        // Closed by the window's close box: Cancel keeps it open, and only closing without saving is offered where
        // no save can write it.
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(mrCancel);
        EXPECT_FALSE(main->close());
        // Asked once the close event is over, never inside it.
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
        QCoreApplication::processEvents();
        EXPECT_TRUE(main->isVisible());
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        const auto question = TPwDialogSeam::ShownBoxes()[0];
        EXPECT_EQ(question.Title, Tr("NotSaved_Title"));
        if (!c.Answer) {
            // Where no save can write, only Discard and Cancel are offered, and the text wraps the
            // damage message.
            EXPECT_EQ(question.Buttons, mbDiscard | mbCancel);
            EXPECT_EQ(question.Text,
                      PascalFormat(Tr("NotSavedDamaged_Text"), {PascalFormat(Tr("ERROR_ProjectIndexDamaged"), args)}));
        } else {
            // Where a rebuild could save, Save is offered as well.
            EXPECT_EQ(question.Buttons, mbSave | mbDiscard | mbCancel);
        }
        EXPECT_TRUE(Global->File()->IsOpen());
        TPwDialogSeam::Reset();
        // No discards: the window closes, asked once, and the file stays as it was.
        TPwDialogSeam::SetNextAnswer(mrNo);
        main->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        EXPECT_FALSE(main->isVisible());
        EXPECT_EQ(pwtest::ReadAll(path), before);
        Global->File()->CloseFile();
        main.reset();
    }
}

// The main window over the program's own system types.
class FrmPwMainCodingTest : public pwtest::TRealSystemTypeTest
{
};

// An Abort pressed on the progress window once the coding writes its results is taken: what was written is taken
// back, and the user hears, once and in words, that nothing was coded. The window codes again when asked.
TEST_F(FrmPwMainCodingTest, AbortWhileTheResultsAreWrittenTakesThemBackAndSaysSo)
{
    pwtest::TEnglishPhrases english;
    // The project is built in memory from a system tree before being saved to disk.
    File()->NewFile(QStringLiteral(":memory:"));
    MakeSystemTreeOf(QStringLiteral("Inline_Generic"));
    // Saved with its settings, as the type's timer saves them.
    Type()->SaveSettings();
    const QString path = Home.File(QStringLiteral("abort-writes.pwk"));
    // Saved to disk, closed, and reopened through the main window, so the project starts
    // unmodified.
    File()->SaveAS(path);
    File()->CloseFile();
    auto main = NewMainWindow();
    main->OpenProject(path);
    ASSERT_FALSE(File()->GetModified());
    // A snapshot of every key's cuts and every lock's pinning as "number=value" texts, to show
    // that nothing coded stays behind.
    const auto held = [this] {
        QStringList texts;
        for (const auto& key : File()->Keys)
            texts << key->Number + QLatin1Char('=') + key->Cuts;
        for (const auto& lock : File()->Locks)
            texts << lock->Number + QLatin1Char('=') + lock->Pinning;
        return texts;
    };
    const QStringList before = held();
    // The progress window is made the first time it shows.
    Global->ShowProgress(QString());
    Global->HideProgress();
    auto* progress = main->findChild<TfrmProgress*>();
    ASSERT_NE(progress, nullptr);
    int pressedAt = -1;
    // Presses Abort once, at the first value of 50 or more while Abort is enabled; pressedAt keeps
    // it to one press.
    QObject::connect(progress->ProgressBar(), &QProgressBar::valueChanged, progress, [&](int value) {
        if (value >= 50 && pressedAt < 0 && progress->AbortButton()->isEnabled()) {
            pressedAt = value;
            progress->AbortButton()->click();
        }
    });
    main->Action("actCodeSystem")->trigger();
    // Disconnected so the second coding below runs to its end.
    QObject::disconnect(progress->ProgressBar(), nullptr, progress, nullptr);
    ASSERT_GE(pressedAt, 50) << "the coding wrote its results without Abort to press";
    const auto boxes = TPwDialogSeam::ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Title, Tr("CodeSystem.Title"));
    // One box, in words, saying nothing was coded.
    EXPECT_TRUE(boxes[0].Text.contains(QStringLiteral("nothing was coded"))) << boxes[0].Text.toStdString();
    EXPECT_FALSE(File()->GetModified());
    // The file is unmodified and every key and lock holds what it did before.
    EXPECT_EQ(held(), before);
    EXPECT_FALSE(Type()->AllKeysCoded());
    EXPECT_FALSE(progress->isVisible());
    // The progress window is gone, the project window enabled, the window not busy, and the
    // phantom check still disabled.
    EXPECT_TRUE(main->ProjectWindow()->isEnabled());
    EXPECT_FALSE(main->IsBusy());
    EXPECT_FALSE(main->Action("actPhantomCheck")->isEnabled());

    TPwDialogSeam::Reset();
    // Coding again, unaborted, codes every key with no box.
    main->Action("actCodeSystem")->trigger();
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    EXPECT_TRUE(Type()->AllKeysCoded());
}
