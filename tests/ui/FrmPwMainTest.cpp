#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "tests/ui/FrmPwMainFixture.h"
#include "ui/uDialogs.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"
#include "ui/uGuiLayer.h"
#include "ui/uPgGeneral.h"

using pwtest::TWindowTest;

namespace {

QString Tr(const char* code)
{
    return Translator->Translate(QString::fromLatin1(code));
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int BoxesTitled(const QString& title)
{
    int n = 0;
    for (const auto& box : TPwDialogSeam::ShownBoxes())
        if (box.Title == title)
            ++n;
    return n;
}

void TypeSystemName(TfrmPwMain& main, const QString& text)
{
    TpgGeneral* page = main.ProjectWindow()->GeneralPage();
    page->findChild<QLineEdit*>("edtSystemName")->setText(text);
    // What the page's one-second timer does.
    page->tmrSaveChangesTimer();
}

} // namespace

class FrmPwMainTest : public TWindowTest
{
};

// Every action's enabled state in the four states of the window. Actions whose dialogs are not
// part of the program yet stay disabled throughout.
TEST_F(FrmPwMainTest, RefreshUIEnablesEveryActionByState)
{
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
        {"actFileNew", {false, false, false, false}},
        {"actPrint", {false, false, false, false}},
        {"actExportCSV", {false, false, false, false}},
        {"actExportXML", {false, false, false, false}},
        {"actExportHTML", {false, false, false, false}},
        {"actRecreateAs", {false, false, false, false}},
        {"actImportCorvane", {false, false, false, false}},
        {"actPresets", {false, false, false, false}},
        {"actSetupLocksmith", {true, true, true, true}},
        {"actHelpAbout", {true, true, true, true}},
        {"actCheckUpdates", {false, false, false, false}},
    };
    const QString path = MakeProjectFile("states.pwk", {"K1", "K2"});
    auto main = NewMainWindow();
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
            for (auto& key : file->Keys) {
                key->Cuts = "123456";
                file->UpdateKey(*key);
            }
            break;
        }
        main->RefreshUI();
        for (const RCase& c : cases) {
            QAction* a = main->Action(c.Action);
            ASSERT_NE(a, nullptr) << c.Action;
            EXPECT_EQ(a->isEnabled(), c.Enabled[state]) << c.Action << " in state " << state;
        }
        EXPECT_FALSE(main->Action("actInstallUpdates")->isVisible());
    }
    EXPECT_EQ(main->ProjectWindow() != nullptr, true);
}

TEST_F(FrmPwMainTest, OpeningAFileShowsItsNameAndTheGeneralPage)
{
    const QString path = MakeProjectFile("Site A.pwk", {"K1"}, "Site A");
    auto main = NewMainWindow();
    main->RefreshUI();
    EXPECT_EQ(main->windowTitle(), Tr("frmPwMain.Caption"));

    TPwDialogSeam::SetNextFileName(path);
    main->Action("actFileOpen")->trigger();
    ASSERT_TRUE(Global->File()->IsOpen());
    ASSERT_NE(main->ProjectWindow(), nullptr);
    EXPECT_EQ(main->windowTitle(), "Site A.pwk - " + Tr("frmPwMain.Caption"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), main->windowTitle());
    EXPECT_EQ(main->ProjectWindow()->ActiveSheet()->objectName(), "tsGeneral");
    EXPECT_EQ(main->ProjectWindow()->GeneralPage()->findChild<QLineEdit*>("edtSystemName")->text(), "Site A");
    EXPECT_FALSE(main->Action("actSave")->isEnabled());
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
}

TEST_F(FrmPwMainTest, TypedSystemNameEnablesSaveOnceWritten)
{
    const QString path = MakeProjectFile("edit.pwk", {"K1"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    TpgGeneral* page = main->ProjectWindow()->GeneralPage();
    page->findChild<QLineEdit*>("edtSystemName")->setText("North");
    EXPECT_FALSE(main->Action("actSave")->isEnabled()) << "written only after the timer";
    EXPECT_TRUE(page->SavePending());
    Wait(1300);
    EXPECT_FALSE(page->SavePending());
    EXPECT_EQ(Global->File()->GetInfo("SystemName"), "North");
    EXPECT_TRUE(main->Action("actSave")->isEnabled());
}

// Closing a modified project: No drops the change, Yes saves it.
TEST_F(FrmPwMainTest, CloseAsksToSaveAndFollowsTheAnswer)
{
    for (int answer : {int(mrNo), int(mrYes)}) {
        const QString path = MakeProjectFile(answer == mrYes ? "yes.pwk" : "no.pwk", {"K1"});
        const QByteArray before = FileBytes(path);
        auto main = NewMainWindow();
        main->OpenProject(path);
        TypeSystemName(*main, "Changed");
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(answer);
        main->Action("actFileClose")->trigger();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, Tr("NotSaved_Title"));
        EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, Tr("NotSaved_Text"));
        EXPECT_FALSE(Global->File()->IsOpen());
        EXPECT_EQ(main->ProjectWindow(), nullptr);
        if (answer == mrNo) {
            EXPECT_EQ(FileBytes(path), before);
        } else {
            main->OpenProject(path);
            EXPECT_EQ(Global->File()->GetInfo("SystemName"), "Changed");
        }
    }
}

// An edit still waiting for the page's timer is written before the save question.
TEST_F(FrmPwMainTest, PendingPageEditIsSavedByTheCloseQuestion)
{
    const QString path = MakeProjectFile("pending.pwk", {"K1"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    main->ProjectWindow()->GeneralPage()->findChild<QLineEdit*>("edtSystemName")->setText("Typed");
    TPwDialogSeam::SetNextAnswer(mrYes);
    main->Action("actFileClose")->trigger();
    ASSERT_EQ(BoxesTitled(Tr("NotSaved_Title")), 1);
    main->OpenProject(path);
    EXPECT_EQ(Global->File()->GetInfo("SystemName"), "Typed");
}

TEST_F(FrmPwMainTest, YesWithCancelledSaveAsKeepsTheProjectOpen)
{
    auto main = NewMainWindow();
    Global->File()->NewFile(":memory:");
    Global->File()->SetInfo("SystemNumber", "M100");
    Global->File()->SetInfo("SystemName", "Main/Site");
    main->SetContentForm(TfrmPwBase::Create<TfrmProject>(main.get()).release());
    main->RefreshUI();
    EXPECT_EQ(main->windowTitle(), Tr("frmPwMain.Caption"));
    TPwDialogSeam::SetNextAnswer(mrYes);
    TPwDialogSeam::SetNextFileName(QString());
    main->Action("actFileClose")->trigger();
    EXPECT_TRUE(Global->File()->IsOpen());
    EXPECT_NE(main->ProjectWindow(), nullptr);
    ASSERT_EQ(TPwDialogSeam::ShownFileDialogs().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownFileDialogs()[0].Kind, TPwFileDialog::fdSave);
    // Proposed: number, "-", name, made safe for a file name.
    EXPECT_EQ(main->findChild<TPwFileDialog*>("dlgSave")->FileName, "M100-MainSite");
    // The window refuses to close as well.
    TPwDialogSeam::SetNextAnswer(mrYes);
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
    const QString target = Home.File("saved.pwk");
    TPwDialogSeam::SetNextFileName(target);
    main->Action("actSave")->trigger();
    auto* dlg = main->findChild<TPwFileDialog*>("dlgSave");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(Global->File()->GetFileName(), target);
    EXPECT_FALSE(Global->File()->GetModified());
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(main->windowTitle(), "saved.pwk - " + Tr("frmPwMain.Caption"));
}

// A file that cannot be opened shows the error box and leaves no project window.
TEST_F(FrmPwMainTest, LockedOrMissingFileShowsAnErrorAndOpensNothing)
{
    const QString locked = MakeProjectFile("locked.pwk", {"K1"});
    TPwFile otherInstance;
    otherInstance.LockFile(locked);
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
        EXPECT_TRUE(main->findChild<QGroupBox*>("_gbControls")->isEnabled());
    }
}

TEST_F(FrmPwMainTest, DroppingTwoFilesOpensTheFirst)
{
    const QString first = MakeProjectFile("first.pwk", {"K1"});
    const QString second = MakeProjectFile("second.pwk", {"K1"});
    auto main = NewMainWindow();
    main->FormDropFiles({});
    EXPECT_FALSE(Global->File()->IsOpen());
    main->FormDropFiles({first, second});
    EXPECT_EQ(Global->File()->GetFileName(), first);
    EXPECT_NE(main->ProjectWindow(), nullptr);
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
    hooks.SetPosition = [&](int) {
        ++reports;
        barEnabled = barEnabled && main->findChild<QGroupBox*>("_gbControls")->isEnabled();
        mayClose = mayClose && main->FormCloseQuery();
    };
    hooks.SetOnAbort = [](const TAbortHandler&) {};
    hooks.Hide = [] {};
    Global->SetProgressHooks(hooks);
    main->OpenProject(path);
    EXPECT_GT(reports, 0);
    EXPECT_FALSE(barEnabled);
    EXPECT_FALSE(mayClose);
    EXPECT_TRUE(main->findChild<QGroupBox*>("_gbControls")->isEnabled());
    EXPECT_TRUE(main->ProjectWindow()->isEnabled());
    EXPECT_FALSE(main->IsBusy());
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
    const RCase cases[] = {
        {"abc", nullptr, 801, true},
        {"900", "no", 900, false},
        {"", "yes", 801, true},
    };
    for (const RCase& c : cases) {
        Global->SetInfo("WindowWidth", QString::fromLatin1(c.Width));
        Global->SetInfo("WindowHeight", "600");
        Global->SetInfo("Maximized", c.Maximized ? QString::fromLatin1(c.Maximized) : QString());
        Global->SetInfo("WindowLeft", "40");
        Global->SetInfo("WindowTop", "top");
        auto main = NewMainWindow();
        const int defaultTop = main->y();
        main->FormActivate();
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
    ASSERT_TRUE(main->FormCloseQuery());
    EXPECT_EQ(Global->GetInfo("Maximized"), "no");
    EXPECT_EQ(Global->GetInfo("WindowWidth"), "850");
    EXPECT_EQ(Global->GetInfo("WindowHeight"), "620");
    EXPECT_EQ(Global->GetInfo("WindowLeft"), QString::number(main->x()));
    EXPECT_EQ(Global->GetInfo("WindowTop"), QString::number(main->y()));
}

TEST_F(FrmPwMainTest, FirstActivationOpensTheOnlyCommandLineFile)
{
    const QString path = MakeProjectFile("cmd.pwk", {"K1"});
    {
        auto main = NewMainWindow();
        main->SetCommandLine({path, "second"});
        main->FormActivate();
        EXPECT_FALSE(Global->File()->IsOpen());
    }
    auto main = NewMainWindow();
    main->SetCommandLine({path});
    main->FormActivate();
    EXPECT_EQ(Global->File()->GetFileName(), path);
    EXPECT_NE(main->ProjectWindow(), nullptr);
    Global->File()->CloseFile();
    main->FormActivate();
    EXPECT_FALSE(Global->File()->IsOpen()) << "only the first activation opens it";
    EXPECT_EQ(main->ProjectWindow(), nullptr) << "RefreshUI removes the window of a closed project";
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
        ASSERT_TRUE(Translator->Missing().isEmpty());
        main->Action("actFileExit")->trigger();
        EXPECT_FALSE(QFileInfo::exists(missing));
    }
    Translator->Translate("NoSuchPhrase.One");
    Translator->Translate("NoSuchPhrase.Two");
    auto main = NewMainWindow();
    main->Action("actFileExit")->trigger();
    EXPECT_EQ(FileBytes(missing), QByteArray("NoSuchPhrase.One\nNoSuchPhrase.Two\n"));
}

TEST_F(FrmPwMainTest, PhantomCheckReportsTheCount)
{
    const QString path = MakeProjectFile("phantoms.pwk", {"K1", "K2"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    main->Action("actCodeSystem")->trigger();
    ASSERT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << TPwDialogSeam::ShownBoxes()[0].Text.toStdString();
    ASSERT_TRUE(Global->File()->GetSystemType()->AllKeysCoded());
    ASSERT_TRUE(main->Action("actPhantomCheck")->isEnabled());
    main->Action("actPhantomCheck")->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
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
    file->GetSystemType()->RepinAllLocks();
    TPwDialogSeam::Reset();
    main->Action("actPhantomCheck")->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, Tr("PhantomsFound.Title"));
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Type, mtWarning);
    const qint32 n = file->GetSystemType()->FindPhantoms();
    EXPECT_GT(n, 0);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, PascalFormat(Tr("PhantomsFound.Text"), {QVariant(n)}));
}

TEST_F(FrmPwMainTest, RollbackTimerReloadsTheProject)
{
    const QString path = MakeProjectFile("reload.pwk", {"K1"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    ASSERT_TRUE(PwFileHooks().StartRefreshTimer);
    PwFileHooks().StartRefreshTimer();
    EXPECT_TRUE(main->RefreshTimer()->isActive());
    EXPECT_TRUE(main->RefreshTimer()->isSingleShot());
    Wait(250);
    EXPECT_FALSE(main->RefreshTimer()->isActive());
    EXPECT_TRUE(Global->File()->IsOpen());
    EXPECT_EQ(Global->File()->KeyCount(), 1);
    main.reset();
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
    main->Action("actCodeSystem")->trigger();
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    EXPECT_EQ(Global->File()->GetInfo("SystemName"), "Coded");
    for (const auto& key : Global->File()->Keys)
        EXPECT_FALSE(key->Cuts.isEmpty()) << key->Number.toStdString();
    EXPECT_TRUE(main->Action("actPhantomCheck")->isEnabled());
    EXPECT_TRUE(main->Action("actSave")->isEnabled());
    EXPECT_FALSE(main->IsBusy());
}

// Abort during coding: a silent stop, no error box, the window usable again.
TEST_F(FrmPwMainTest, AbortStopsCodingSilently)
{
    const QString path = MakeProjectFile("abort.pwk", {"K1", "K2"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    TAbortHandler abort;
    bool barEnabledWhileCoding = true;
    TProgressHooks hooks;
    hooks.Show = [](const QString&) {};
    hooks.SetOnAbort = [&](const TAbortHandler& handler) { abort = handler; };
    hooks.SetPosition = [&](int) {
        barEnabledWhileCoding = main->findChild<QGroupBox*>("_gbControls")->isEnabled();
        if (abort)
            abort(nullptr); // the user presses Abort
    };
    hooks.Hide = [] {};
    Global->SetProgressHooks(hooks);
    main->Action("actCodeSystem")->trigger();
    Global->SetProgressHooks({});
    EXPECT_FALSE(barEnabledWhileCoding);
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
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
    TPwDialogSeam::SetNextFileName(PW_TEST_DATA_DIR "/mainwindow/order.json");
    main->Action("actImportJson")->trigger();
    ASSERT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << TPwDialogSeam::ShownBoxes()[0].Text.toStdString();
    ASSERT_NE(main->ProjectWindow(), nullptr);
    EXPECT_EQ(Global->File()->GetFileName(), ":memory:");
    EXPECT_EQ(main->windowTitle(), Tr("frmPwMain.Caption"));
    EXPECT_EQ(Global->File()->KeyCount(), 3);
    EXPECT_EQ(main->ProjectWindow()->GeneralPage()->findChild<QLineEdit*>("edtCustomerName")->text(), "Mill Lane");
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
    TPwDialogSeam::SetNextFileName(PW_TEST_DATA_DIR "/mainwindow/duplicate-keys.json");
    main->Action("actImportJson")->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, Tr("Error_Title"));
    EXPECT_FALSE(Global->File()->IsOpen());
    EXPECT_EQ(main->ProjectWindow(), nullptr);
    EXPECT_FALSE(main->Action("actSave")->isEnabled());
    EXPECT_FALSE(main->Action("actCodeSystem")->isEnabled());
}

// The shipped example order through the real generic inline type: imported, coded, no phantoms.
TEST_F(FrmPwMainTest, ExampleOrderIsCodedWithoutPhantoms)
{
    RegisterSystemTypes();
    InstallSystemTypeHooks();
    {
        auto main = NewMainWindow();
        TPwDialogSeam::SetNextFileName(PW_TEST_DATA_DIR "/../../examples/office.json");
        main->Action("actImportJson")->trigger();
        ASSERT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << TPwDialogSeam::ShownBoxes()[0].Text.toStdString();
        main->Action("actCodeSystem")->trigger();
        ASSERT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << TPwDialogSeam::ShownBoxes()[0].Text.toStdString();
        EXPECT_TRUE(Global->File()->GetSystemType()->AllKeysCoded());
        main->Action("actPhantomCheck")->trigger();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, Tr("NoPhantoms.Title"));
        Global->File()->CloseFile();
    }
    TGlobal::BuiltInPresets = nullptr;
    ClearSystemTypeRegistries();
}

// Settings still waiting for the system type's save timer go into the saved file.
TEST_F(FrmPwMainTest, SaveWritesPendingSystemTypeSettingsFirst)
{
    const QString path = MakeProjectFile("settings.pwk", {"K1"});
    auto main = NewMainWindow();
    main->OpenProject(path);
    Global->File()->GetSystemType()->RestartSaveTimer(true);
    Global->File()->SetModified();
    main->Action("actSave")->trigger();
    EXPECT_FALSE(Global->File()->GetSystemType()->IsSaveTimerActive());
    EXPECT_FALSE(Global->File()->GetModified());
    main->Action("actFileClose")->trigger();
    main->OpenProject(path);
    EXPECT_EQ(Global->File()->GetInfo("TestTypeSettings"), "saved");
}
