#include <chrono>
#include <gtest/gtest.h>
#include <sodium.h>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "output/uUpdateInstall.h"
#include "output/uUpdates.h"
#include "tests/TestUtil.h"
#include "tests/updates/UpdateTestServer.h"
#include "ui/uDialogs.h"
#include "ui/uFrmCheckUpdates.h"
#include "ui/uFrmPwBase.h"
#include "ui/uFrmPwMain.h"

using namespace pwtest;

namespace {

// Lower-case hex, the form in which both the stored public key and the reply's Signature field are
// written.
QString Hex(const unsigned char* p, int n)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(p), n).toHex());
}

// A gzip-compressed tar made by the system's tar from a folder (the program folder of an update); a hostile
// one also holds a link to /etc.
QByteArray MakeArchive(const QString& root, bool hostile = false)
{
    // The archive's only top folder is Pellwick-2016, holding the program file pellwick; running
    // tar with -C root makes the entry names start at that folder.
    QDir().mkpath(root + "/Pellwick-2016");
    QFile program(root + "/Pellwick-2016/pellwick");
    program.open(QIODevice::WriteOnly);
    program.write("new program");
    program.close();
    // tar stores this as a symbolic link entry, which the install is expected to refuse.
    if (hostile)
        QFile::link("/etc", root + "/Pellwick-2016/etc");
    const QString archive = root + "/a.tar.gz";
    QProcess tar;
    tar.start("tar", {"-czf", archive, "-C", root, "Pellwick-2016"});
    // If tar fails or runs past 30 s, the file may be missing or empty; the callers assert that
    // the result is not empty.
    tar.waitForFinished(30000);
    QFile f(archive);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

class UpdateWindowsTest : public GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        // The expected status texts are built from the same phrase file the dialog translates
        // with.
        Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
        Translator->SetLanguage(QStringLiteral("en-US"));
        // With the seam active and reset, message boxes take queued answers and the list of shown
        // boxes starts empty.
        TPwDialogSeam::SetActive(true);
        TPwDialogSeam::Reset();
        // sodium_init returns 1 when it is already initialised, so any value from 0 up counts as
        // success.
        ASSERT_EQ(sodium_init() >= 0, true);
        crypto_sign_keypair(Public, Secret);
        Global->SetInfo("UpdatePublicKey", Hex(Public, sizeof Public));
        Global->SetInfo("UpdateServerHost", "127.0.0.1");
        Updates = new TUpdates();
        Updates->OwnVersion = "2.5.0.0";
    }
    void TearDown() override
    {
        // RunDialog's runner captures its local status by reference, so it is cleared before the
        // next test can call it.
        TfrmPwBase::SetModalRunner(nullptr);
        delete Updates;
        Updates = nullptr;
        TPwDialogSeam::Reset();
        delete Translator;
        Translator = nullptr;
        GlobalTest::TearDown();
    }

    // Detached signature of the whole archive with this test's secret key, which the client checks
    // against UpdatePublicKey.
    QString Sign(const QByteArray& data)
    {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<unsigned long long>(data.size()), Secret);
        return Hex(sig, sizeof sig);
    }

    // Shows the dialog until the thread has ended (at most 10 s) and returns its last status line.
    QString RunDialog(int* progress = nullptr)
    {
        QString status;
        // The runner waits at most 10 s, in 20 ms event slices, for the update thread, then
        // refreshes the status and closes the dialog with mrCancel.
        TfrmPwBase::SetModalRunner([&](TfrmPwBase& form) {
            auto& dialog = static_cast<TfrmCheckUpdates&>(form);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (Updates->IsRunning() && std::chrono::steady_clock::now() < end)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            dialog.ShowStatus();
            status = dialog.StatusText();
            if (progress)
                *progress = dialog.Progress();
            return static_cast<int>(mrCancel);
        });
        TfrmPwBase::ExecuteModal<TfrmCheckUpdates>();
        return status;
    }

    // Serves the archive, signed, as version 2.6.0.0 under the given name.
    std::unique_ptr<TUpdateTestServer> Serve(const QByteArray& archive, const QString& name)
    {
        // archive and name are copied into the handler, because it runs on the server's thread for
        // as long as the server lives.
        auto server = std::make_unique<TUpdateTestServer>([this, archive, name](const QByteArray& r) {
            if (r.contains("act=Check"))
                return RServerReply{TUpdateTestServer::Reply(("FileVersion=2.6.0.0,FileName=" + name +
                                                              ",FileSize=" + QString::number(archive.size()) +
                                                              ",Signature=" + Sign(archive))
                                                                 .toUtf8())};
            // For example, "...&Offset=100 HTTP/1.1..." gives "100 HTTP/1.1...", which is split at
            // the first space into 100.
            const qsizetype offset = r.mid(r.indexOf("&Offset=") + 8).split(' ').first().toLongLong();
            // Serving from the offset means a resumed download gets only the bytes it still lacks.
            return RServerReply{TUpdateTestServer::Reply(archive.mid(offset))};
        });
        // The server picks a free port when it is built, so the client learns it only now.
        Global->SetInfo("UpdateServerPort", QString::number(server->Port()));
        return server;
    }

    // A program folder holding the running program "pellwick".
    static QString MakeOldProgram(const QString& programDir)
    {
        QDir().mkpath(programDir);
        QFile old(programDir + "/pellwick");
        old.open(QIODevice::WriteOnly);
        old.write("old program");
        return programDir;
    }

    // Waits like RunDialog, without a dialog, for a check that the main window's timer started.
    static void WaitForTheThread()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Updates->IsRunning() && std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    unsigned char Public[crypto_sign_PUBLICKEYBYTES];
    unsigned char Secret[crypto_sign_SECRETKEYBYTES];
};

TEST_F(UpdateWindowsTest, DialogChecksAtOnceEvenWhenTheNextCheckIsADayAway)
{
    // The reply names the running version, so the one check request is the only request, and no
    // download follows.
    TUpdateTestServer server([](const QByteArray&) {
        return RServerReply{TUpdateTestServer::Reply("FileVersion=2.5.0.0,FileName=P.tar.gz,FileSize=5")};
    });
    Global->SetInfo("UpdateServerPort", QString::number(server.Port()));
    // The dialog checks even though the next scheduled check is a day away.
    Global->SetInfo("NextUpdateCheck", QString::number(QDateTime::currentSecsSinceEpoch() + 86400));
    const QString status = RunDialog();
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(status, PascalFormat(Translator->Translate("UpToDate"), {QString("2.5.0.0")}));
    EXPECT_NE(status, "UpToDate"); // the phrase exists
}

TEST_F(UpdateWindowsTest, DialogReportsAFailedCheckWithItsReason)
{
    TUpdateTestServer server([](const QByteArray&) { return RServerReply{TUpdateTestServer::Reply("ERROR")}; });
    Global->SetInfo("UpdateServerPort", QString::number(server.Port()));
    const QString status = RunDialog();
    EXPECT_EQ(status, Translator->Translate("Failed") + "\n" + Translator->Translate("Update_ServerError"));
}

TEST_F(UpdateWindowsTest, ReadyUpdateIsOfferedAndInstalledFromTheMainWindow)
{
    TempDir work;
    const QByteArray archive = MakeArchive(work.File("src"));
    ASSERT_FALSE(archive.isEmpty());
    const QString name = "Pellwick-2.6.0.0.tar.gz";
    const auto server = Serve(archive, name);
    int progress = -1;
    // The whole download happens while the dialog is shown; once the update is ready, the progress
    // reads 0.
    EXPECT_EQ(RunDialog(&progress), PascalFormat(Translator->Translate("ReadToInstall"), {QString("2.6.0.0")}));
    EXPECT_EQ(progress, 0);

    const QString programDir = MakeOldProgram(work.File("program"));
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // The install unpacks under TMPDIR, so it is pointed into the work folder and restored after
    // the install.
    qputenv("TMPDIR", work.Path().toUtf8());

    TfrmPwMain main;
    main.InstallProgramFile = programDir + "/pellwick";
    QAction* install = main.Action("actInstallUpdates");
    EXPECT_FALSE(install->isVisible());
    EXPECT_TRUE(main.Action("actCheckUpdates")->isEnabled());
    // A single tick finds the stored update ready, shows the install action and keeps the timer
    // running every 60000 ms.
    main.tmrCheckBackgroundTimer();
    EXPECT_EQ(main.BackgroundTimer()->interval(), 60000);
    EXPECT_TRUE(main.BackgroundTimer()->isActive());
    EXPECT_TRUE(install->isVisible());

    // Declining the question must leave the program folder untouched, with no pellwick_Old made.
    TPwDialogSeam::SetNextAnswer(mrNo);
    install->trigger();
    EXPECT_FALSE(QFileInfo::exists(programDir + "/pellwick_Old"));
    TPwDialogSeam::SetNextAnswer(mrYes);
    install->trigger();
    qputenv("TMPDIR", oldTmp);
    const auto& boxes = TPwDialogSeam::ShownBoxes();
    // The three boxes are the declined question, the accepted question and the restart notice.
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[2].Text, Translator->Translate("InstallUpdate_Restart"));
    QFile now(programDir + "/pellwick");
    now.open(QIODevice::ReadOnly);
    EXPECT_EQ(now.readAll(), "new program");
    EXPECT_TRUE(QFileInfo::exists(programDir + "/pellwick_Old"));
    // The mask keeps the owner, group and other bits: the stored archive is read-write for its
    // owner, read-only for everyone else and not executable.
    EXPECT_EQ(QFileInfo(GetSettingsDir(false) + name).permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    // No second install: it would keep the new version as the old one. The checks still find the update
    // downloaded and newer than the running program; a restart takes it.
    EXPECT_FALSE(install->isVisible());
    Global->SetInfo("NextUpdateCheck", "");
    // With NextUpdateCheck cleared, the first tick starts a check thread and the second tick reads
    // its result.
    main.tmrCheckBackgroundTimer();
    WaitForTheThread();
    main.tmrCheckBackgroundTimer();
    EXPECT_FALSE(install->isVisible());
    EXPECT_EQ(RunDialog(), Translator->Translate("InstallUpdate_Restart"));
    // From here on, the dialog closes at once.
    TfrmPwBase::SetModalRunner([](TfrmPwBase&) { return static_cast<int>(mrCancel); });
    main.actCheckUpdatesExecute();
    EXPECT_FALSE(install->isVisible());
    TPwDialogSeam::SetNextAnswer(mrYes);
    // Even with Yes queued, no box appears, and pellwick_Old still holds the program that ran
    // before the install.
    install->trigger();
    EXPECT_EQ(boxes.size(), 3);
    QFile kept(programDir + "/pellwick_Old");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old program");
}

// A signed archive that the install refuses, or that tar cannot unpack, would be offered, and fail, at every
// start.
TEST_F(UpdateWindowsTest, RefusedArchiveIsDeletedAndNoLongerOffered)
{
    TempDir work;
    // One archive cannot be unpacked safely, and the system's tar cannot read the other through to
    // its end.
    const struct
    {
        const char* Name;
        QByteArray Archive;
    } cases[] = {
        {"link to /etc", MakeArchive(work.File("hostile"), true)},
        {"trailing garbage", MakeArchive(work.File("garbage")) + "garbage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(c.Archive.isEmpty());
        // Reset per case, so the box indices below count from this case's first box.
        TPwDialogSeam::Reset();
        Global->SetInfo("NextUpdateCheck", "");
        const QString name = "Pellwick-2.6.0.0.tar.gz";
        const auto server = Serve(c.Archive, name);
        ASSERT_EQ(RunDialog(), PascalFormat(Translator->Translate("ReadToInstall"), {QString("2.6.0.0")}));

        // Each case gets a program folder of its own, named after the case.
        const QString programDir = MakeOldProgram(work.File(QString("program ") + c.Name));
        TfrmPwMain main;
        main.InstallProgramFile = programDir + "/pellwick";
        QAction* install = main.Action("actInstallUpdates");
        main.tmrCheckBackgroundTimer();
        WaitForTheThread();
        ASSERT_TRUE(install->isVisible());

        TPwDialogSeam::SetNextAnswer(mrYes);
        install->trigger();
        const auto& boxes = TPwDialogSeam::ShownBoxes();
        // The two boxes are the question and the failure message, which names the archive.
        ASSERT_EQ(boxes.size(), 2);
        EXPECT_TRUE(boxes[1].Text.contains(name)) << boxes[1].Text.toStdString();
        EXPECT_FALSE(install->isVisible());
        // A refused archive is deleted from the settings folder, and the stored version and file
        // name are cleared with it.
        EXPECT_FALSE(QFileInfo::exists(GetSettingsDir(false) + name));
        EXPECT_EQ(Global->GetInfo("UpdateVersion"), QString());
        EXPECT_EQ(Global->GetInfo("UpdateFileName"), QString());
        EXPECT_FALSE(QFileInfo::exists(programDir + "/pellwick_Old"));

        // The next start offers nothing.
        TUpdates restarted;
        restarted.OwnVersion = "2.5.0.0";
        EXPECT_FALSE(restarted.UpdateReady());
        main.tmrCheckBackgroundTimer();
        WaitForTheThread();
        EXPECT_FALSE(install->isVisible());
    }
}

} // namespace
