// Kills of the batch mode while it saves a large project: the target must always be absent, the
// old project or the complete new one.

#include <iostream>
#include <sys/stat.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

using pwfiletest::Rows;
using pwtest::ReadAll;
using pwtest::WriteAll;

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

// The save's hidden copy beside target (".<name>.XXXXXX.pwtmp"): its size, -1 while there is none.
qint64 TemporaryCopySize(const QString& target)
{
    const QFileInfo info(target);
    const QFileInfoList copies =
        QDir(info.absolutePath())
            .entryInfoList({QStringLiteral(".%1.*.pwtmp").arg(info.fileName())}, QDir::Files | QDir::Hidden);
    return copies.isEmpty() ? -1 : copies.first().size();
}

// Kills land where the save itself has got to, as its temporary copy shows, whatever the machine's speed: as
// "Ok" is printed, once the copy is there, at a share of the complete copy's size, with the copy complete and
// after it took the target's name.
TEST_F(SaveCrashTest, KilledBatchSaveLeavesTheOldOrTheCompleteNewProject)
{
    const QString small = Work.File(QStringLiteral("small.json"));
    const QString large = Work.File(QStringLiteral("large.json"));
    WriteAll(small, OrderJson(3, 10));
    WriteAll(large, OrderJson(20, 8 * 1024 * 1024));

    // The old project that half of the runs save over.
    const QString old = Work.File(QStringLiteral("old.pwk"));
    ASSERT_EQ(pwtest::RunPellwick({QStringLiteral("auto"), small, old}).ExitCode, 0);
    const QByteArray oldBytes = ReadAll(old);
    ASSERT_FALSE(oldBytes.isEmpty());

    // The size of the complete new project, from a save that runs to its end.
    const QString whole = Work.File(QStringLiteral("whole.pwk"));
    ASSERT_EQ(pwtest::RunPellwick({QStringLiteral("auto"), large, whole}).ExitCode, 0);
    ExpectSoundProject(whole, 21, "uninterrupted save");
    const qint64 completeSize = QFileInfo(whole).size();
    ASSERT_GT(completeSize, 8 * 1024 * 1024);

    enum class TWaitFor
    {
        Nothing,
        Copy,
        CopyGone
    };
    const struct
    {
        const char* Name;
        TWaitFor Wait;
        double Share; // of the complete size the copy must have reached
    } points[] = {
        {"as Ok is printed", TWaitFor::Nothing, 0},
        {"once the copy is there", TWaitFor::Copy, 0},
        {"at a quarter of the copy", TWaitFor::Copy, 0.25},
        {"at half of the copy", TWaitFor::Copy, 0.5},
        {"at three quarters of the copy", TWaitFor::Copy, 0.75},
        {"with the copy complete", TWaitFor::Copy, 1},
        {"after the copy took the name", TWaitFor::CopyGone, 0},
    };
    int run = 0;
    int killedDuringCopy = 0;
    for (const auto& point : points) {
        for (const bool overOld : {false, true}) {
            const QString target = Work.File(QStringLiteral("run%1.pwk").arg(run++));
            const std::string what = std::string("killed ") + point.Name + (overOld ? " over the old project" : "");
            if (overOld) {
                ASSERT_TRUE(QFile::copy(old, target));
            }
            QProcess p;
            ASSERT_TRUE(StartUntilOk(p, large, target)) << what;
            bool copySeen = false;
            bool copyNow = false;
            bool finished = false;
            const auto reached = [&] {
                const qint64 size = TemporaryCopySize(target);
                copyNow = size >= 0;
                copySeen = copySeen || copyNow;
                switch (point.Wait) {
                case TWaitFor::Nothing:
                    return true;
                case TWaitFor::Copy:
                    return copyNow && size >= qint64(point.Share * double(completeSize));
                case TWaitFor::CopyGone:
                    return copySeen && !copyNow;
                }
                return true;
            };
            QElapsedTimer waited;
            waited.start();
            while (!reached() && !(finished = p.waitForFinished(0)) && waited.elapsed() < 120000)
                QThread::usleep(50);
            if (!finished && p.state() != QProcess::NotRunning) {
                p.kill();
                killedDuringCopy += copyNow ? 1 : 0;
            }
            p.waitForFinished(30000);
            if (!QFile::exists(target)) {
                EXPECT_FALSE(overOld) << what << ": the old project is gone";
                continue;
            }
            if (overOld && ReadAll(target) == oldBytes) {
                EXPECT_NE(point.Wait, TWaitFor::CopyGone) << what << ": the old project is still there";
                ExpectSoundProject(target, 4, what);
                continue;
            }
            ExpectSoundProject(target, 21, what);
        }
    }
    std::cout << killedDuringCopy << " of " << run << " runs killed while the copy was being written\n";
    // The points from "once the copy is there" to "with the copy complete" kill while the copy is there, unless
    // the save ran past them between two looks; most must land, or the test proves little.
    EXPECT_GE(killedDuringCopy, 5);
}

TEST_F(SaveCrashTest, SaveIntoAMissingFolderNamesTheFolder)
{
    const QString order = QStringLiteral(PW_TEST_DATA_DIR "/../../examples/office.json");
    WriteAll(Work.File(QStringLiteral("plain")), "not a folder");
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
    WriteAll(Work.File(QStringLiteral(".p.pwk.AbCd12.pwtmp")), "left over");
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
