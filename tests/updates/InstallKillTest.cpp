// The built program in a program folder of its own, an update installed into it by another process that is
// killed (SIGKILL) at each step of its swap, and then the program started there.

#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <thread>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "output/uUpdateInstall.h"
#include "tests/TestUtil.h"
#include "tests/updates/UpdateTestFiles.h"

using namespace pwtest;

namespace {

class InstallKillTest : public GlobalTest
{
protected:
    // Installs in a child process; a step above 0 is where the child waits, told, for its kill.
    QString Install(const QString& programDir, int stopAt)
    {
        const QString reached = Work.File("reached");
        QFile::remove(reached);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PW_INSTALL_PROGRAM", programDir + "/pellwick");
        env.insert("PW_INSTALL_ARCHIVE", Archive);
        env.insert("PW_INSTALL_SIGNATURE", Signature);
        env.insert("PW_INSTALL_KEY", PublicKey);
        env.insert("PW_INSTALL_STOP_AT", QString::number(stopAt));
        env.insert("PW_INSTALL_REACHED", reached);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=InstallChild.DISABLED_InstallsUntilKilled"});
        EXPECT_TRUE(child.waitForStarted(10000));
        if (stopAt > 0) {
            QElapsedTimer clock;
            clock.start();
            while (!QFileInfo::exists(reached) && child.state() == QProcess::Running && clock.elapsed() < 60000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_TRUE(QFileInfo::exists(reached)) << child.readAll().toStdString();
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        }
        EXPECT_TRUE(child.waitForFinished(60000));
        if (stopAt > 0)
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        else
            EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        return QString::fromUtf8(ReadAll(reached));
    }

    // The built program started from the folder, in the batch mode with an order that is not there.
    void Start(const QString& programDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", FHome.Path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(programDir + "/pellwick", {"auto", Work.File("no such order.json")});
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 2) << program.readAll().toStdString();
    }

    void ExpectVersion(const QString& dir, bool updated) const
    {
        QStringList top =
            QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        top.removeAll(".pellwick-backup");
        top.removeAll(".pellwick-notes.txt");
        EXPECT_EQ(top, updated ? QStringList({"doc", "lib", "pellwick", "pellwick_Old", "pwk.lng"})
                               : QStringList({"doc", "lib", "pellwick", "pwk.lng"}));
        // Named like the installer's files, but the user's.
        EXPECT_EQ(ReadAll(dir + "/.pellwick-backup/office.pwk"), "user's project");
        EXPECT_EQ(ReadAll(dir + "/.pellwick-notes.txt"), "user's notes");
        EXPECT_TRUE(ReadAll(dir + "/pellwick") == (updated ? NewProgram : OldProgram));
        EXPECT_TRUE(!updated || ReadAll(dir + "/pellwick_Old") == OldProgram);
        EXPECT_TRUE(ReadAll(dir + "/pwk.lng") == Phrases);
        EXPECT_EQ(ReadAll(dir + "/doc/readme.txt"), updated ? "new readme" : "old readme");
        EXPECT_EQ(ReadAll(dir + "/lib/old.so"), "user lib");
        EXPECT_EQ(QFileInfo::exists(dir + "/lib/new.so"), updated);
        EXPECT_TRUE(QFileInfo(dir + "/pellwick").isExecutable());
    }

    // The old version in the folder "base" and a signed update to the new one.
    void MakeProgramAndUpdate()
    {
        const RKeyPair keys;
        PublicKey = keys.PublicHex();
        OldProgram = ReadAll(QStringLiteral(PW_EXECUTABLE));
        ASSERT_FALSE(OldProgram.isEmpty());
        NewProgram = OldProgram + "\nnew version\n"; // still runs: the loader reads what the headers name
        Phrases = ReadAll(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));

        const QString base = Work.File("base");
        WriteAll(base + "/pellwick", OldProgram);
        QFile::setPermissions(base + "/pellwick", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WriteAll(base + "/pwk.lng", Phrases);
        WriteAll(base + "/doc/readme.txt", "old readme");
        WriteAll(base + "/lib/old.so", "user lib");
        WriteAll(base + "/.pellwick-backup/office.pwk", "user's project");
        WriteAll(base + "/.pellwick-notes.txt", "user's notes");

        const QString src = Work.File("src");
        WriteAll(src + "/Pellwick-2016/pellwick", NewProgram);
        WriteAll(src + "/Pellwick-2016/pwk.lng", Phrases);
        WriteAll(src + "/Pellwick-2016/doc/readme.txt", "new readme");
        WriteAll(src + "/Pellwick-2016/lib/new.so", "new lib");
        Archive = Work.File("Pellwick-2.6.0.0.tar.gz");
        ASSERT_EQ(QProcess::execute("tar", {"-czf", Archive, "-C", src, "Pellwick-2016"}), 0);
        Signature = keys.Sign(ReadAll(Archive));
    }

    QString CopyOfBase(const QString& name)
    {
        const QString dir = Work.File(name);
        EXPECT_EQ(QProcess::execute("cp", {"-a", Work.File("base"), dir}), 0);
        return dir;
    }

    TempDir Work;
    QString Archive, Signature, PublicKey;
    QByteArray OldProgram, NewProgram, Phrases;
};

} // namespace

// Run by InstallKillTest in a child process, which its parent kills.
TEST(InstallChild, DISABLED_InstallsUntilKilled)
{
    RInstallOptions o;
    o.ProgramFile = o.RunningProgram = qEnvironmentVariable("PW_INSTALL_PROGRAM");
    o.ArchivePath = qEnvironmentVariable("PW_INSTALL_ARCHIVE");
    o.Signature = qEnvironmentVariable("PW_INSTALL_SIGNATURE");
    o.PublicKey = qEnvironmentVariable("PW_INSTALL_KEY");
    o.TarProgram = qEnvironmentVariable("PW_INSTALL_TAR", o.TarProgram);
    ASSERT_FALSE(o.ProgramFile.isEmpty());
    const int stopAt = qEnvironmentVariableIntValue("PW_INSTALL_STOP_AT");
    const QString reached = qEnvironmentVariable("PW_INSTALL_REACHED");
    int step = 0;
    o.BeforeSwap = [&](const QString& entry) {
        if (++step != stopAt)
            return;
        WriteAll(reached, entry.toUtf8());
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    InstallUpdateArchive(o);
    WriteAll(reached, QByteArray::number(step));
}

// Installed twice in a row, the update keeps the program that ran before as pellwick_Old and the files it does
// not carry. Killed before any step of its swap, the install is finished by the program's next start (or, killed
// before its journal was written, leaves the old version whole), and installing again ends the same.
TEST_F(InstallKillTest, KilledInstallIsFinishedAtStartAndTheOldProgramKept)
{
    MakeProgramAndUpdate();

    const QString twice = CopyOfBase("twice");
    const int steps = Install(twice, 0).toInt();
    ExpectVersion(twice, true);
    Install(twice, 0);
    ExpectVersion(twice, true);
    ASSERT_GE(steps, 8);

    for (int step = 1; step <= steps; ++step) {
        const QString dir = CopyOfBase("killed " + QString::number(step));
        const QString entry = Install(dir, step);
        SCOPED_TRACE(QString("killed before step %1 (%2)").arg(step).arg(entry).toStdString());
        const bool journalled = QFileInfo::exists(dir + "/.pellwick-install");
        EXPECT_EQ(journalled, step > 1);
        EXPECT_FALSE(QDir(dir).entryList({".pellwick-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
        Start(dir);
        ExpectVersion(dir, journalled);
        Install(dir, 0);
        ExpectVersion(dir, true);
    }
}

// Killed while tar unpacked the update, the install leaves its unpacked copy in the temporary folder; the
// program's next start removes it, and the update installs afterwards.
TEST_F(InstallKillTest, UpdateUnpackedByAKilledInstallGoesAtTheNextStart)
{
    MakeProgramAndUpdate();
    const QString tmp = Work.File("tmp");
    ASSERT_TRUE(QDir().mkpath(tmp));
    // Unpacks, says so with its process id, and waits for its kill.
    const QString tar = Work.File("unpack and wait");
    WriteAll(tar, "#!/bin/sh\ntar \"$@\" || exit $?\necho $$ > \"$PW_INSTALL_REACHED\"\nexec sleep 600\n");
    QFile::setPermissions(tar, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct TTmpDir
    {
        QByteArray Old = qgetenv("TMPDIR");
        ~TTmpDir() { qputenv("TMPDIR", Old); }
    } restore;
    qputenv("TMPDIR", tmp.toUtf8());
    qputenv("PW_INSTALL_TAR", tar.toUtf8());

    const QString dir = CopyOfBase("killed while unpacking");
    const pid_t waiting = Install(dir, 1000).trimmed().toInt();
    qunsetenv("PW_INSTALL_TAR");
    ASSERT_GT(waiting, 0);
    ::kill(waiting, SIGKILL);
    const auto unpacked = [&] { return QDir(tmp).entryList({"pellwick-update-*"}, QDir::AllEntries).size(); };
    EXPECT_EQ(unpacked(), 1);
    Start(dir);
    EXPECT_EQ(unpacked(), 0);
    ExpectVersion(dir, false);
    Install(dir, 0);
    ExpectVersion(dir, true);
    EXPECT_EQ(unpacked(), 0);
}
