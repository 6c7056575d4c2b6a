// Kills of the batch mode while it saves a large project: the target must always be absent, the
// old project or the complete new one.

#include <iostream>
#include <sys/stat.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include "PwFileTestUtil.h"
#include "tests/TestUtil.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwFile.h"

namespace {

using pwfiletest::FileBytes;
using pwfiletest::Rows;

// A coded office order whose notes make the project file large (the order text is stored too).
QByteArray OrderJson(int keys, qsizetype notesSize)
{
    QJsonObject order;
    order.insert(QStringLiteral("PresetId"), QStringLiteral("-1001"));
    QJsonObject client;
    client.insert(QStringLiteral("Name"), QStringLiteral("Crash test"));
    client.insert(QStringLiteral("Notes"), QString(notesSize, QLatin1Char('n')));
    order.insert(QStringLiteral("ClientInfo"), client);
    QJsonArray keyList, lockList, links;
    keyList.append(QJsonObject{{QStringLiteral("Number"), QStringLiteral("MK")}});
    for (int i = 1; i <= keys; ++i) {
        const QString n = QString::number(100 + i);
        keyList.append(QJsonObject{{QStringLiteral("Number"), n}});
        lockList.append(QJsonObject{{QStringLiteral("Number"), n}});
        links.append(QJsonObject{{QStringLiteral("KeyNumber"), n}, {QStringLiteral("LockNumber"), n}});
        links.append(
            QJsonObject{{QStringLiteral("KeyNumber"), QStringLiteral("MK")}, {QStringLiteral("LockNumber"), n}});
    }
    order.insert(QStringLiteral("Keys"), keyList);
    order.insert(QStringLiteral("Locks"), lockList);
    order.insert(QStringLiteral("Links"), links);
    return QJsonDocument(order).toJson(QJsonDocument::Compact);
}

void WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class SaveCrashTest : public pwtest::GlobalTest
{
protected:
    // Starts the batch mode saving order to target; returns once it printed "Ok" (the save follows).
    bool StartUntilOk(QProcess& p, const QString& order, const QString& target)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("HOME"), Home.Path());
        p.setProcessEnvironment(env);
        p.start(QString::fromUtf8(PW_EXECUTABLE), {QStringLiteral("auto"), order, target});
        if (!p.waitForStarted(30000))
            return false;
        QByteArray out;
        while (!out.contains("Ok")) {
            if (!p.waitForReadyRead(60000))
                return false;
            out += p.readAllStandardOutput();
        }
        return true;
    }

    pwtest::TempDir Home;
    pwtest::TempDir Work;
};

// The file is a sound project: integrity check passes and it opens with its keys.
void ExpectSoundProject(const QString& name, qsizetype keys, const std::string& what)
{
    {
        TMinDatabase_Sqlite3 db;
        db.DatabaseName = name;
        db.Open();
        EXPECT_EQ(Rows(&db, QStringLiteral("pragma integrity_check")), QStringList{QStringLiteral("ok")}) << what;
    }
    TPwFile f;
    EXPECT_NO_THROW(f.OpenFile(name)) << what;
    EXPECT_EQ(f.KeyCount(), keys) << what;
    f.CloseFile();
}

TEST_F(SaveCrashTest, KilledBatchSaveLeavesTheOldOrTheCompleteNewProject)
{
    const QString small = Work.File(QStringLiteral("small.json"));
    const QString large = Work.File(QStringLiteral("large.json"));
    WriteFile(small, OrderJson(3, 10));
    WriteFile(large, OrderJson(20, 8 * 1024 * 1024));

    // The old project that half of the runs save over.
    const QString old = Work.File(QStringLiteral("old.pwk"));
    ASSERT_EQ(pwtest::RunPellwick({QStringLiteral("auto"), small, old}).ExitCode, 0);
    const QByteArray oldBytes = FileBytes(old);
    ASSERT_FALSE(oldBytes.isEmpty());

    // How long the save of the large project takes, from "Ok" to the end of the program.
    qint64 saveMs = 0;
    {
        QProcess p;
        ASSERT_TRUE(StartUntilOk(p, large, Work.File(QStringLiteral("timed.pwk"))));
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(p.waitForFinished(120000));
        saveMs = std::max<qint64>(timer.elapsed(), 1);
        ExpectSoundProject(Work.File(QStringLiteral("timed.pwk")), 21, "uninterrupted save");
    }

    const int runs = 20;
    int killedInTime = 0;
    for (int i = 0; i < runs; ++i) {
        const QString target = Work.File(QStringLiteral("run%1.pwk").arg(i));
        const bool overOld = i % 2 == 1;
        if (overOld) {
            ASSERT_TRUE(QFile::copy(old, target));
        }
        QProcess p;
        ASSERT_TRUE(StartUntilOk(p, large, target)) << i;
        QThread::usleep(quint64(saveMs * 1000 * i / runs));
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            ++killedInTime;
        }
        p.waitForFinished(30000);
        const std::string what = "run " + std::to_string(i) + " after " + std::to_string(saveMs * i / runs) + " ms";
        if (!QFile::exists(target)) {
            EXPECT_FALSE(overOld) << what << ": the old project is gone";
            continue;
        }
        const QByteArray bytes = FileBytes(target);
        if (overOld && bytes == oldBytes) {
            ExpectSoundProject(target, 4, what);
            continue;
        }
        ExpectSoundProject(target, 21, what);
    }
    std::cout << "save " << saveMs << " ms, " << killedInTime << " of " << runs << " runs killed\n";
    // Most kills must land inside the save, or the test proves nothing.
    EXPECT_GE(killedInTime, runs / 2) << "save took " << saveMs << " ms";
}

TEST_F(SaveCrashTest, SaveIntoAMissingFolderNamesTheFolder)
{
    const QString order = QStringLiteral(PW_TEST_DATA_DIR "/../../examples/office.json");
    WriteFile(Work.File(QStringLiteral("plain")), "not a folder");
    for (const QString& folder : {Work.File(QStringLiteral("missing")), Work.File(QStringLiteral("plain"))}) {
        const pwtest::ProcessResult r = pwtest::RunPellwick({QStringLiteral("auto"), order, folder + "/out.pwk"});
        EXPECT_EQ(r.ExitCode, 2) << r.StdOut.toStdString();
        EXPECT_TRUE(r.StdOut.contains(QStringLiteral("the folder %1 is missing or cannot be written").arg(folder)))
            << r.StdOut.toStdString();
        EXPECT_FALSE(r.StdOut.contains(QStringLiteral("in use"))) << r.StdOut.toStdString();
    }
}

TEST_F(SaveCrashTest, SavesLeaveNoTemporaryFileAndKeepTheFileMode)
{
    const QString name = Work.File(QStringLiteral("p.pwk"));
    TPwFile f;
    f.NewFile(QStringLiteral(":memory:"));
    f.SaveAS(name);
    ASSERT_TRUE(QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner));
    // A copy left by a killed save goes with the next save; the lock is on the new file.
    WriteFile(Work.File(QStringLiteral(".p.pwk.AbCd12.pwtmp")), "left over");
    f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("again"));
    f.Save();
    EXPECT_EQ(QDir(Work.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("p.pwk")});
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(pwfiletest::OtherProcessCanLock(name));
    f.CloseFile();
    EXPECT_TRUE(pwfiletest::OtherProcessCanLock(name));
    f.OpenFile(name);
    EXPECT_EQ(f.GetInfo(QStringLiteral("SystemName")), QStringLiteral("again"));
}

} // namespace
