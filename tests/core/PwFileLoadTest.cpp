/*
 * Checks that opening a saved project reports its load through the progress hooks of a real global
 * object. The reports start at 0, never go back, end at 100, and all but the last are at least
 * about a quarter second apart. The fixture points HOME at a fresh temporary folder before it
 * makes the global object, and puts HOME back after deleting it. Each test builds a project with
 * SQL, saves it and clears the log, so only the open's reports are checked. Failed opens must hide
 * the progress as often as they show it, leave nothing open and hold no lock.
 */
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include "data/uGlobal.h"
#include "tests/TestUtil.h"
#include "tests/core/PwFileTestUtil.h"

using namespace pwfiletest;

namespace {

// What the progress hooks were told, with the time of each position report.
struct TProgressLog
{
    int Shows = 0;
    int Hides = 0;
    std::vector<int> Positions;
    std::vector<qint64> Times; // ms since the log was made
    QElapsedTimer Clock;

    TProgressHooks Hooks()
    {
        TProgressHooks hooks;
        hooks.Show = [this](const QString&) { ++Shows; };
        hooks.SetPosition = [this](int percent) {
            Positions.push_back(percent);
            // The time is taken from Clock, so each entry is the milliseconds since the last
            // Clear, or since SetUp started the clock.
            Times.push_back(Clock.elapsed());
        };
        // Abort requests and freeing are accepted but not recorded; the tests check only the
        // counts and positions.
        hooks.SetOnAbort = [](const TAbortHandler&) {};
        hooks.Hide = [this] { ++Hides; };
        hooks.Free = [] {};
        return hooks;
    }
    void Clear()
    {
        Shows = Hides = 0;
        Positions.clear();
        Times.clear();
        // Restarting here makes Times relative to the moment before the open under test.
        Clock.restart();
    }
};

// A real global object over a fresh settings folder; the project file sees fake system types.
class PwFileLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FOldHome = qgetenv("HOME");
        // HOME is changed before TGlobal is built, and TearDown deletes Global before restoring
        // HOME, so the object lives only over the temporary folder.
        qputenv("HOME", FHome.Path().toUtf8());
        ForgetHomeDir();
        Global = new TGlobal();
        pwtest::KeepUpdatesLocal();
        // The clock must run before the hooks are installed, or the first elapsed() would be
        // meaningless.
        FLog.Clock.start();
        Global->SetProgressHooks(FLog.Hooks());
    }
    void TearDown() override
    {
        delete Global;
        Global = nullptr;
        qputenv("HOME", FOldHome);
        ForgetHomeDir();
    }

    TPwFile& File() { return *Global->File(); }

    // A saved project with keys, locks and one link per key, built in three statements.
    QString SaveProject(int keys, int locks, int links, const QString& name = QStringLiteral("big.pwk"))
    {
        TPwFile& f = File();
        f.NewFile(QStringLiteral(":memory:"));
        // The recursive query counts 1..N. With N = 0 it still yields the row 1, but "i <= 0"
        // drops it, so no keys are made. key_order is i - 1, so orders start at 0.
        Exec(f, QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                               "insert into keys(key_number, key_cuts, key_order, key_version) "
                               "select 'K' || i, '123456', i - 1, 0 from n where i <= %1")
                    .arg(keys));
        Exec(f, QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                               "insert into locks(lock_number, lock_pinning, lock_order, lock_version) "
                               "select 'L' || i, '1/2/3', i - 1, 0 from n where i <= %1")
                    .arg(locks));
        // Each key is linked to the lock whose id equals its own key_id, up to key_id = links.
        Exec(f, QStringLiteral("insert into key_lock(key_id, lock_id) select key_id, key_id from keys "
                               "where key_id <= %1")
                    .arg(links));
        const QString path = FDir.File(name);
        f.SaveAS(path);
        f.CloseFile();
        // Clearing after the save and close keeps their reports out of the log and restarts the
        // clock for the open.
        FLog.Clear();
        return path;
    }

    // The load's own reports: 0 first, never backwards, 100 last, and no two before the final
    // one closer than a quarter second.
    void ExpectLoadProgress(const char* what)
    {
        SCOPED_TRACE(what);
        ASSERT_GE(FLog.Positions.size(), 2u);
        EXPECT_EQ(FLog.Positions.front(), 0);
        EXPECT_EQ(FLog.Positions.back(), 100);
        for (std::size_t i = 1; i < FLog.Positions.size(); ++i) {
            EXPECT_LE(FLog.Positions[i - 1], FLog.Positions[i]) << "report " << i;
            EXPECT_LE(FLog.Positions[i], 100);
        }
        // The loop stops one short, so the gap before the final 100 is not checked. 245 rather
        // than 250 allows for timer slack.
        for (std::size_t i = 1; i + 1 < FLog.Times.size(); ++i)
            EXPECT_GE(FLog.Times[i] - FLog.Times[i - 1], 245) << "report " << i;
        const qint64 span = FLog.Times.back() - FLog.Times.front();
        // Example: a 1000 ms span allows at most 1000 / 250 + 2 = 6 reports.
        EXPECT_LE(qint64(FLog.Positions.size()), span / 250 + 2);
        EXPECT_EQ(FLog.Shows, FLog.Hides);
    }

    TFakeRegistry FTypes;
    pwtest::TempDir FHome;
    pwtest::TempDir FDir;
    QByteArray FOldHome;
    TProgressLog FLog;
};

} // namespace

TEST_F(PwFileLoad, TenThousandKeysAndLocksReportZeroToHundredAtMostFourTimesASecond)
{
    const QString path = SaveProject(10000, 10000, 10000);

    File().OpenFile(path);
    ASSERT_TRUE(File().IsOpen());
    EXPECT_EQ(File().KeyCount(), 10000);
    EXPECT_EQ(File().LockCount(), 10000);
    EXPECT_EQ(File().KeyLockCount(), 10000);
    EXPECT_FALSE(File().GetModified());
    ExpectLoadProgress("first open");

    // The report clock starts again with each load, so a second open reports its first row too.
    File().CloseFile();
    // Closing before the clear keeps the close's own hooks out of the second open's log.
    FLog.Clear();
    File().OpenFile(path);
    ExpectLoadProgress("second open");
}

TEST_F(PwFileLoad, AnEmptyProjectReportsOnlyTheFinalHundred)
{
    const QString path = SaveProject(0, 0, 0, QStringLiteral("empty.pwk"));
    File().OpenFile(path);
    ASSERT_TRUE(File().IsOpen());
    // With no rows to read, the only report is the final 100.
    EXPECT_EQ(FLog.Positions, std::vector<int>{100});
    EXPECT_EQ(FLog.Shows, FLog.Hides);
}

TEST_F(PwFileLoad, AFailedOpenLeavesTheProgressHiddenAndNothingOpen)
{
    const QString path = SaveProject(50, 50, 50);
    QFile junk(FDir.File(QStringLiteral("junk.pwk")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' make a file that is not a database.
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    struct Case
    {
        const char* Name;
        std::function<QString()> Prepare; // file to open
        bool LoadRan;                     // the rows were read before the failure
    };
    // The cases run in order and share state. The third case empties the fake names, the fourth
    // refills them, and the throwing repin hook stays set after the loop.
    const Case cases[] = {
        {"no database", [&] { return junk.fileName(); }, false},
        {"missing file", [&] { return FDir.File(QStringLiteral("none.pwk")); }, false},
        {"unknown system type",
         [&] {
             FTypes.FNames.clear();
             return path;
         },
         false},
        {"re-pinning fails after the rows were read",
         [&] {
             FTypes.FNames = QStringList{QStringLiteral("Inline_Generic")};
             PwFileHooks().RepinAllLocks = [](TSystemType*) { throw EPwError(QStringLiteral("repin failed")); };
             return path;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = c.Prepare();
        FLog.Clear();
        EXPECT_ANY_THROW(File().OpenFile(name));
        EXPECT_FALSE(File().IsOpen());
        EXPECT_TRUE(File().GetFileName().isEmpty());
        // The missing-file case has no file to lock, so the lock check is skipped.
        if (QFile::exists(name)) {
            EXPECT_TRUE(OtherProcessCanLock(name)) << "the failed open holds no lock";
        }
        EXPECT_EQ(FLog.Shows, FLog.Hides);
        // Only a failure after the rows were read has reported positions, and those end at 100.
        if (c.LoadRan) {
            ASSERT_FALSE(FLog.Positions.empty());
            EXPECT_EQ(FLog.Positions.back(), 100);
        } else {
            EXPECT_TRUE(FLog.Positions.empty());
        }
    }
    // The project used by the last two cases must still be free after all the failures.
    EXPECT_TRUE(OtherProcessCanLock(path));
}
