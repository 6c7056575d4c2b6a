/*
 * Unit tests for the global settings object and its free helpers, all under Unix. Each GlobalTest
 * points HOME at a fresh temporary folder, swaps TGlobal::BuiltInPresets for a three-entry fake
 * registry and builds a new TGlobal; the settings file is then read back directly through Raw,
 * bypassing the object, to check what landed on disk. The checks cover the first creation of the
 * settings file, upgrades from older versions, info and preset storage, listeners, progress hooks
 * and export names. SettingsFolderTest checks where the settings folder lives and when it is
 * refused; since the home folder is cached per run, every HOME change is followed by
 * ForgetHomeDir.
 */
#include <atomic>
#include <memory>
#include <thread>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "tests/TestUtil.h"

namespace {

// One expected preset row: the stored ID, class, name and key=value data.
struct RShipped
{
    qint64 ID;
    const char* Class;
    const char* Name;
    const char* Data;
};

// The rows every settings database must hold, new or upgraded.
const RShipped Shipped[] = {
    {-1, "Inline_Generic", "Arrow",
     "NumberPins=6\nCutSymbols=0123456789\nDeepestFirstCut=9\nMinCutDiff=2\nMaxAdjDiff=7\nReverseBitting=no"},
    {-2, "Inline_Generic", "CorbinRusswin K Class",
     "NumberPins=5\nCutSymbols=1234567\nDeepestFirstCut=6\nMinCutDiff=1\nMaxAdjDiff=4\nReverseBitting=no"},
    {-3, "Inline_Generic", "CorbinRusswin System 70",
     "NumberPins=6\nCutSymbols=123456\nDeepestFirstCut=5\nMinCutDiff=1\nMaxAdjDiff=4\nReverseBitting=no"},
    {-4, "Inline_Generic", "Dexter",
     "NumberPins=6\nCutSymbols=0123456789\nDeepestFirstCut=9\nMinCutDiff=2\nMaxAdjDiff=7\nReverseBitting=no"},
    {-5, "Inline_Generic", "Falcon",
     "NumberPins=6\nCutSymbols=0123456789\nDeepestFirstCut=9\nMinCutDiff=2\nMaxAdjDiff=7\nReverseBitting=no"},
    {-6, "Inline_Generic", "Lockwood Australia",
     "NumberPins=6\nCutSymbols=0123456789A\nDeepestFirstCut=7\nMinCutDiff=2\nMaxAdjDiff=7\nReverseBitting=no"},
    {-7, "Inline_Generic", "Kwikset",
     "NumberPins=5\nCutSymbols=123456\nDeepestFirstCut=6\nMinCutDiff=1\nMaxAdjDiff=4\nReverseBitting=no"},
    {-8, "Inline_Generic", "Ruko/Assa 600",
     "NumberPins=6\nCutSymbols=987654321\nDeepestFirstCut=8\nMinCutDiff=2\nMaxAdjDiff=5\nReverseBitting=no"},
    {-9, "Inline_Generic", "Sargent",
     "NumberPins=6\nCutSymbols=123456789A\nDeepestFirstCut=9\nMinCutDiff=2\nMaxAdjDiff=7\nReverseBitting=no"},
    {-10, "Inline_Generic", "Schlage 6 pin",
     "NumberPins=6\nCutSymbols=0123456789\nDeepestFirstCut=10\nMinCutDiff=2\nMaxAdjDiff=7\nReverseBitting=no"},
    {-11, "Inline_GenericIC", "Best A2",
     "NumberPins=7\nCutSymbols=0123456789\nDeepestCut=9\nShallowestCut=0\nDeepestFirstCut=9\nMinCutDiff=2\nMinPinSize="
     "2\nMaxAdjDiff=9\nMaxAlikeAdjCuts=2\nReverseBitting=yes\nICStackHeight=23\nICGap=1\nICFirstChamber="
     "1\nICLastChamber=2"},
    {-12, "Inline_GenericIC", "Best A3",
     "NumberPins=7\nCutSymbols=0123456\nDeepestCut=6\nShallowestCut=0\nDeepestFirstCut=6\nMinCutDiff=1\nMinPinSize="
     "1\nMaxAdjDiff=6\nMaxAlikeAdjCuts=2\nReverseBitting=yes\nICStackHeight=16\nICGap=1\nICFirstChamber="
     "1\nICLastChamber=2"},
    {-13, "Inline_GenericIC", "Best A4",
     "NumberPins=7\nCutSymbols=012345\nDeepestCut=5\nShallowestCut=0\nDeepestFirstCut=5\nMinCutDiff=1\nMinPinSize="
     "1\nMaxAdjDiff=5\nMaxAlikeAdjCuts=2\nReverseBitting=yes\nICStackHeight=14\nICGap=1\nICFirstChamber="
     "1\nICLastChamber=2"},
    {-14, "Inline_Generic", "Yale .0125\"",
     "NumberPins=6\nCutSymbols=0123456789\nDeepestFirstCut=9\nMinCutDiff=2\nMaxAdjDiff=9\nReverseBitting=no"},
    {-15, "Inline_Generic", "Yale .019\"",
     "NumberPins=6\nCutSymbols=0123456789\nDeepestFirstCut=9\nMinCutDiff=2\nMaxAdjDiff=5\nReverseBitting=no"},
    {-16, "Inline_Generic", "Yale .025\"",
     "NumberPins=6\nCutSymbols=01234567\nDeepestFirstCut=7\nMinCutDiff=1\nMaxAdjDiff=4\nReverseBitting=no\nMinPinSize="
     "2"},
    {-17, "Inline_CorbinRusswinIC", "CorbinRusswin System 70 IC",
     "NumberPins=6\nCutSymbols=123456\nDeepestFirstCut=5\nMinCutDiff=1\nMinPinSize=1\nMaxAdjDiff=4\nMaxAlikeAdjCuts="
     "2\nReverseBitting=no\nICStackHeight=12\nICGap=1\nICFirstChamber=2\nICLastChamber=5"},
};

// Fake built-in IDs -1001 to -1003 lie outside the stored -1 to -17, so the tests can tell which
// source a preset came from.
APresets FakeRegistry()
{
    return {
        RPreset{-1001, "Inline_Generic", "Generic Inline", "NumberPins=6"},
        RPreset{-1002, "Inline_GenericIC", "Generic Interchangeable Core", "NumberPins=7"},
        RPreset{-1003, "MCH_Matrix", "M&C Holland - Matrix", "Pins=1"},
    };
}

// Every test gets a fresh HOME, a fake built-in registry and its own global object.
class GlobalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FOldHome = qgetenv("HOME");
        // HOME is changed before ForgetHomeDir, so that the cached home folder is rebuilt from the
        // new value.
        qputenv("HOME", Home.Path().toLocal8Bit());
        ForgetHomeDir();
        FOldPresets = TGlobal::BuiltInPresets;
        // The registry is swapped before the TGlobal is built, so the object sees only the three
        // fake presets.
        TGlobal::BuiltInPresets = FakeRegistry;
        G = std::make_unique<TGlobal>();
    }
    void TearDown() override
    {
        // The object is destroyed first, while its fake registry and HOME are still in place.
        G.reset();
        TGlobal::BuiltInPresets = FOldPresets;
        qputenv("HOME", FOldHome);
        // Forgets the cached home again, so the next test reads HOME afresh.
        ForgetHomeDir();
    }

    QString DbFile() const { return Home.Path() + "/.Pellwick/Pellwick.global"; }

    // Direct access to the settings file, bypassing the global object.
    std::unique_ptr<TMinDatabase_Sqlite3> Raw(bool create = false)
    {
        auto db = std::make_unique<TMinDatabase_Sqlite3>();
        db->AutoTransaction = false;
        db->DatabaseName = DbFile();
        // create builds a new database file; otherwise an existing file is opened.
        if (create)
            db->CreateDatabase();
        else
            db->Open();
        return db;
    }

    // Reads the first column of every row as UTF-8 text, in the order the query returns them.
    static QStringList Column(TMinDatabase& db, const QString& sql)
    {
        auto q = db.CreateQuery();
        q->SetSQL(sql);
        q->Open();
        QStringList out;
        while (q->Next())
            out << QString::fromUtf8(q->GetField(0)->GetAsUTF8());
        return out;
    }

    // preset rows as "id|class|name|data", by id descending (-1 first).
    QStringList PresetRows()
    {
        // Each call opens its own connection to the settings file.
        auto db = Raw();
        // Sorting by ID descending puts any positive user IDs before -1, then the shipped rows
        // from -1 down to -17.
        return Column(*db, "select preset_id || '|' || preset_class || '|' || preset_name || '|' || preset_data "
                           "from preset order by preset_id desc");
    }

    // Builds the same "id|class|name|data" strings from the Shipped table, in table order -1 to
    // -17, so they equal PresetRows when only shipped rows are stored.
    static QStringList ShippedRows()
    {
        QStringList out;
        for (const RShipped& s : Shipped)
            out << QString("%1|%2|%3|%4").arg(s.ID).arg(s.Class, QString::fromUtf8(s.Name), s.Data);
        return out;
    }

    // A member, so each test gets a fresh folder that outlives G and TearDown.
    pwtest::TempDir Home;
    QByteArray FOldHome;
    std::function<APresets()> FOldPresets;
    std::unique_ptr<TGlobal> G;
};

TEST_F(GlobalTest, FirstUseCreatesFolderAndVersion7DatabaseWithShippedPresets)
{
    // Building the TGlobal alone does not create the folder; the first GetInfo below does.
    EXPECT_FALSE(QFileInfo::exists(Home.Path() + "/.Pellwick"));
    EXPECT_EQ(G->GetInfo("DatabaseVersion"), "7");
    EXPECT_TRUE(QFileInfo(Home.Path() + "/.Pellwick").isDir());
    EXPECT_TRUE(QFileInfo::exists(DbFile()));
    EXPECT_EQ(PresetRows(), ShippedRows());
    // Nothing else is stored.
    auto db = Raw();
    // A new file stores only the DatabaseVersion row in info.
    EXPECT_EQ(Column(*db, "select info_name from info"), QStringList{"DatabaseVersion"});
    EXPECT_EQ(Column(*db, "select name from sqlite_master where type = 'index' and name like 'i_preset%' order by 1"),
              (QStringList{"i_preset1", "i_preset2"}));
}

// Builds a file as an older program version left it.
struct RUpgradeCase
{
    // Written into DatabaseVersion so that the next TGlobal takes the file for one of that
    // version.
    int Version;
    const char* Setup; // statements run on a fresh version-7 file, separated by ';'
};

class GlobalUpgradeTest : public GlobalTest, public ::testing::WithParamInterface<RUpgradeCase>
{
};

TEST_P(GlobalUpgradeTest, OlderFileEndsWithTheSameRowsAsANewOne)
{
    const RUpgradeCase c = GetParam();
    ASSERT_EQ(G->GetInfo("DatabaseVersion"), "7");
    // The object is closed before the file is changed through a second connection.
    G.reset();
    {
        auto db = Raw();
        // SkipEmptyParts drops the empty piece that a trailing ';' would leave.
        for (const QString& sql : QString(c.Setup).split(';', Qt::SkipEmptyParts))
            db->ExecSQL(sql);
        db->ExecSQL(QString("update info set info_value = '%1' where info_name = 'DatabaseVersion'").arg(c.Version));
        // A user row that the upgrade must keep.
        db->ExecSQL("insert into info(info_name, info_value) values('Phone', '555')");
    }
    G = std::make_unique<TGlobal>();
    EXPECT_EQ(G->GetInfo("DatabaseVersion"), "7");
    EXPECT_EQ(G->GetInfo("Phone"), "555");
    // Whatever the starting damage, the preset rows must end equal to those of a new file.
    EXPECT_EQ(PresetRows(), ShippedRows());
}

// Version 1 lacks the preset table; version 2 lacks -14 to -17 and has a changed -7; version 4 has
// only the changed -7; versions 5 and 6 carry an extra -18 row, and version 5 also has stale -7
// data. Test names read e.g. FromVersion5.
INSTANTIATE_TEST_SUITE_P(
    Versions, GlobalUpgradeTest,
    ::testing::Values(
        RUpgradeCase{1, "drop table preset"},
        RUpgradeCase{2,
                     "delete from preset where preset_id < -13;"
                     "update preset set preset_data = replace(preset_data, 'CutSymbols=123456', 'CutSymbols=1234567') "
                     "where preset_id = -7"},
        RUpgradeCase{4,
                     "update preset set preset_data = replace(preset_data, 'CutSymbols=123456', 'CutSymbols=1234567') "
                     "where preset_id = -7"},
        RUpgradeCase{5, "insert into preset values(-18, 'Inline_7x7', '7x7', 'NumberPins=7');"
                        "update preset set preset_data = 'stale' where preset_id = -7"},
        RUpgradeCase{6, "insert into preset values(-18, 'Inline_7x7', '7x7', 'NumberPins=7')"}),
    [](const auto& info) { return "FromVersion" + std::to_string(info.param.Version); });

TEST_F(GlobalTest, UpgradeKeepsUserPresetsAndGainsTheVersion5RowOnlyInPassing)
{
    ASSERT_EQ(G->GetInfo("DatabaseVersion"), "7");
    // ID 0 marks a new preset; SavePreset writes the assigned ID back into mine.
    RPreset mine{0, "Inline_Generic", "Mine", "NumberPins=4"};
    ASSERT_TRUE(G->SavePreset(mine));
    G.reset();
    // A temporary connection closed at the end of the statement, before the next TGlobal opens the
    // file.
    Raw()->ExecSQL("update info set info_value = '4' where info_name = 'DatabaseVersion'");
    G = std::make_unique<TGlobal>();
    RPreset p;
    G->GetPreset(mine.ID, p);
    EXPECT_EQ(p.Name, "Mine");
    G->GetPreset(-18, p);
    // After upgrading from version 4 no row -18 is stored, so GetPreset clears p to ID 0.
    EXPECT_EQ(p.ID, 0);
}

TEST_F(GlobalTest, FileWithoutReadableVersionIsLeftAlone)
{
    for (const char* stored : {"", "seven"}) {
        SCOPED_TRACE(stored);
        // On the first pass this creates the file; on the second it opens the file the first pass
        // left, already missing -1.
        G->GetInfo("DatabaseVersion");
        G.reset();
        {
            auto db = Raw();
            db->ExecSQL("delete from preset where preset_id = -1");
            db->ExecSQL("delete from info where info_name = 'DatabaseVersion'");
            // For "" no row is written, and GetInfo reads a missing name as "".
            if (*stored)
                db->ExecSQL(QString("insert into info values('DatabaseVersion', '%1')").arg(stored));
        }
        G = std::make_unique<TGlobal>();
        EXPECT_EQ(G->GetInfo("DatabaseVersion"), stored);
        RPreset p;
        G->GetPreset(-1, p);
        EXPECT_EQ(p.ID, 0) << "no upgrade block may run";
        // 17 shipped minus the deleted -1: the count proves no upgrade put rows back.
        EXPECT_EQ(PresetRows().size(), 16);
    }
}

TEST_F(GlobalTest, FailedOpenIsRetriedOnNextUse)
{
    // A file in place of the settings folder makes the first open fail.
    QFile blocker(Home.Path() + "/.Pellwick");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A file in place of the folder makes the open throw.
    EXPECT_ANY_THROW(G->GetInfo("Language"));
    ASSERT_TRUE(QFile::remove(Home.Path() + "/.Pellwick"));
    // After the blocker is gone, the same object opens successfully, so a failed open is not
    // remembered.
    EXPECT_EQ(G->GetInfo("DatabaseVersion"), "7");
}

TEST_F(GlobalTest, SetInfoWritesReplacesAndDeletesWithEmptyValue)
{
    G->SetInfo("Phone", "555-1234");
    EXPECT_EQ(G->GetInfo("Phone"), "555-1234");
    G->SetInfo("Phone", "555-9999");
    EXPECT_EQ(G->GetInfo("Phone"), "555-9999");
    // An empty value deletes the row instead of storing "".
    G->SetInfo("Phone", "");
    EXPECT_EQ(G->GetInfo("Phone"), "");
    auto db = Raw();
    EXPECT_TRUE(Column(*db, "select info_name from info where info_name = 'Phone'").isEmpty());
    EXPECT_EQ(G->GetInfo("NeverWritten"), "");
}

TEST_F(GlobalTest, ValuesAreBoundNotSplicedIntoSql)
{
    // A quote, a statement break and a comment marker that would change the SQL if the value were
    // pasted into it.
    const QString hostile = "x'); drop table preset; --";
    const QString quoted = "Ünïcödé \"q\" 'single' ; -- \n second line";
    G->SetInfo(hostile, quoted);
    EXPECT_EQ(G->GetInfo(hostile), quoted);
    RPreset p{0, hostile, hostile, quoted};
    ASSERT_TRUE(G->SavePreset(p));
    RPreset back;
    G->GetPreset(p.ID, back);
    EXPECT_EQ(back.ID, p.ID);
    EXPECT_EQ(back.Name, hostile);
    EXPECT_EQ(back.SystemType, hostile);
    EXPECT_EQ(back.Settings, quoted);
    // Exactly one: the saved row, since the fake registry has no preset of that class.
    ASSERT_EQ(G->GetPresets(hostile).size(), 1u);
    G->SetInfo(hostile, "");
    EXPECT_EQ(G->GetInfo(hostile), "");
    // 17 shipped plus the one saved: the preset table survived the hostile text.
    EXPECT_EQ(PresetRows().size(), 18);
}

TEST_F(GlobalTest, SavePresetNeedsAllFieldsAndGetsAPositiveId)
{
    const RPreset incomplete[] = {
        {0, "", "Name", "A=1"},
        {0, "Inline_Generic", "", "A=1"},
        {0, "Inline_Generic", "Name", ""},
    };
    // Makes sure the settings file exists before the failing saves, so the count below reads a
    // real file.
    ASSERT_EQ(G->GetInfo("DatabaseVersion"), "7");
    for (RPreset p : incomplete)
        EXPECT_FALSE(G->SavePreset(p));
    // Each incomplete preset is refused and nothing is written: still 17 rows.
    EXPECT_EQ(PresetRows().size(), 17);

    RPreset a{0, "Inline_Generic", "Same", "A=1"};
    RPreset b{0, "Inline_Generic", "Same", "A=2"};
    ASSERT_TRUE(G->SavePreset(a));
    // The same name twice is allowed; each save gets its own positive ID, growing with each save.
    ASSERT_TRUE(G->SavePreset(b));
    EXPECT_GT(a.ID, 0);
    EXPECT_GT(b.ID, a.ID);
    RPreset back;
    G->GetPreset(b.ID, back);
    EXPECT_EQ(back.Settings, "A=2");
}

TEST_F(GlobalTest, GetPresetPrefersBuiltInAndClearsForUnknownIds)
{
    RPreset p{77, "junk", "junk", "junk"};
    // The stale values in p are replaced by those of the fake built-in entry.
    G->GetPreset(-1002, p);
    EXPECT_EQ(p.ID, -1002);
    EXPECT_EQ(p.Name, "Generic Interchangeable Core");
    G->GetPreset(-11, p);
    EXPECT_EQ(p.ID, -11);
    EXPECT_EQ(p.SystemType, "Inline_GenericIC");
    EXPECT_EQ(p.Name, "Best A2");
    // Zero, a deleted shipped ID, an unused positive ID and 2^40 all clear every field and set ID
    // 0.
    for (qint64 unknown : {qint64(0), qint64(-18), qint64(12345), qint64(1) << 40}) {
        p = RPreset{5, "x", "y", "z"};
        G->GetPreset(unknown, p);
        EXPECT_EQ(p.ID, 0);
        EXPECT_TRUE(p.Name.isEmpty() && p.SystemType.isEmpty() && p.Settings.isEmpty());
    }
}

TEST_F(GlobalTest, GetPresetsListsStoredByNameThenBuiltInInRegistryOrder)
{
    RPreset lower{0, "Inline_GenericIC", "aaa lower", "A=1"};
    ASSERT_TRUE(G->SavePreset(lower));
    auto names = [](const APresets& list) {
        QStringList out;
        for (const RPreset& p : list)
            out << p.Name;
        return out;
    };
    // SQLite orders by bytes: capitals before the lower-case name.
    EXPECT_EQ(names(G->GetPresets("Inline_GenericIC")),
              (QStringList{"Best A2", "Best A3", "Best A4", "aaa lower", "Generic Interchangeable Core"}));
    const APresets all = G->GetPresets("");
    // 17 shipped plus one saved make 18 stored rows, followed by the 3 fake built-ins.
    ASSERT_EQ(all.size(), 18u + 3u);
    EXPECT_EQ(all[0].Name, "Arrow");
    // Built-ins follow at indexes 18 to 20, in registry order.
    EXPECT_EQ(all[18].ID, -1001);
    EXPECT_EQ(all[19].ID, -1002);
    EXPECT_EQ(all[20].ID, -1003);
    EXPECT_TRUE(G->GetPresets("NoSuchType").empty());
}

TEST_F(GlobalTest, FillPresetListSortsStoredAndBuiltInByNameIgnoringCase)
{
    RPreset lower{0, "Inline_GenericIC", "best a1", "A=1"};
    ASSERT_TRUE(G->SavePreset(lower));
    // Unlike GetPresets, this merges both sources and sorts them ignoring case, so "best a1" comes
    // before "Best A2" and "Generic…" comes after all the Best names.
    const AIDCaption list = G->FillPresetList("Inline_GenericIC");
    QStringList names;
    for (const RIDCaption& i : list)
        names << QString("%1:%2").arg(i.Caption).arg(i.ID);
    EXPECT_EQ(names, (QStringList{QString("best a1:%1").arg(lower.ID), "Best A2:-11", "Best A3:-12", "Best A4:-13",
                                  "Generic Interchangeable Core:-1002"}));
    // The same 21 entries as GetPresets("") above.
    EXPECT_EQ(G->FillPresetList("").size(), 21u);
}

TEST_F(GlobalTest, DeletePresetRemovesStoredRowsOnly)
{
    RPreset mine{0, "Inline_Generic", "Mine", "A=1"};
    ASSERT_TRUE(G->SavePreset(mine));
    G->DeletePreset(mine.ID);
    G->DeletePreset(-3);
    // A built-in ID is not stored, so GetPreset still finds -1001 below.
    G->DeletePreset(-1001);
    RPreset p;
    G->GetPreset(mine.ID, p);
    EXPECT_EQ(p.ID, 0);
    G->GetPreset(-3, p);
    EXPECT_EQ(p.ID, 0);
    G->GetPreset(-1001, p);
    EXPECT_EQ(p.ID, -1001);
    // 17 shipped plus one saved, minus the two stored rows that were deleted.
    EXPECT_EQ(PresetRows().size(), 16);
}

TEST_F(GlobalTest, SettingsAccessFromTheUpdateThreadAndPresetWorkTogether)
{
    // Atomic, because the updater thread writes it while the main thread reads it after join.
    std::atomic<bool> failed{false};
    // The settings row is written and read back 15 times while the main thread saves, lists and
    // deletes presets; any exception or a read that differs counts as a failure.
    std::thread updater([&] {
        try {
            for (int i = 0; i < 15; ++i) {
                G->SetInfo("NextUpdateCheck", QString::number(i));
                if (G->GetInfo("NextUpdateCheck") != QString::number(i))
                    failed = true;
            }
        } catch (...) {
            failed = true;
        }
    });
    for (int i = 0; i < 8; ++i) {
        RPreset p{0, "Inline_Generic", QString("P%1").arg(i), "A=1"};
        ASSERT_TRUE(G->SavePreset(p));
        G->GetPresets("Inline_Generic");
        G->DeletePreset(p.ID);
    }
    updater.join();
    EXPECT_FALSE(failed);
    // Every preset saved in the loop was deleted again, so only the 17 shipped rows remain.
    EXPECT_EQ(PresetRows().size(), 17);
}

TEST_F(GlobalTest, ListenersAreCalledInOrderAndRemovedById)
{
    QStringList seen;
    int sender = 0;
    // Listeners are called in the order they were added; AddListener returns the ID that
    // RemoveListener takes.
    const int a = G->AddListener([&](const void* s, const QString& m) {
        EXPECT_EQ(s, &sender);
        seen << "a:" + m;
    });
    int b = 0;
    // b is captured by reference, since its ID is assigned only after the lambda is made.
    b = G->AddListener([&](const void*, const QString& m) {
        seen << "b:" + m;
        G->RemoveListener(b); // removing itself while called
    });
    // An empty listener; the notifications below still reach the others.
    G->AddListener(TNotifyBroadcast());
    G->Notify(&sender, "Open");
    G->Notify(&sender, "Close");
    G->RemoveListener(a);
    G->Notify(&sender, "Release");
    // b removed itself during "Open", and a was removed before "Release", so no listener sees
    // "Release".
    EXPECT_EQ(seen, (QStringList{"a:Open", "b:Open", "a:Close"}));
}

TEST_F(GlobalTest, ProgressHooksDoNothingWithoutAWindowAndHideClearsAbortFirst)
{
    // No hooks are set yet, so these calls have no effect.
    G->ShowProgress("Progress_CodingSystem");
    G->SetProgressPosition(nullptr, 50);
    G->SetProgressOnAbort([](QObject*) {});
    G->HideProgress();

    QStringList calls;
    bool freed = false;
    TProgressHooks hooks;
    hooks.Show = [&](const QString& c) { calls << "show " + c; };
    hooks.SetPosition = [&](int p) { calls << QString("pos %1").arg(p); };
    hooks.SetOnAbort = [&](const TAbortHandler& h) { calls << (h ? "abort set" : "abort cleared"); };
    hooks.Hide = [&] { calls << "hide"; };
    hooks.Free = [&] { freed = true; };
    G->SetProgressHooks(hooks);
    G->ShowProgress("Loading");
    G->SetProgressOnAbort([](QObject*) {});
    G->SetProgressPosition(nullptr, 100);
    // HideProgress clears the abort handler before calling Hide, as the expected order shows.
    G->HideProgress();
    EXPECT_EQ(calls, (QStringList{"show Loading", "abort set", "pos 100", "abort cleared", "hide"}));
    G.reset();
    // Destroying the object calls the Free hook.
    EXPECT_TRUE(freed);
}

TEST_F(GlobalTest, ExportFileNameJoinsNumberAndNameCleaned)
{
    // With no project open, the given default is returned.
    EXPECT_EQ(G->GetExportFileName("Default"), "Default"); // no project open
    G->File()->NewFile(":memory:");
    struct RCase
    {
        const char* Number;
        const char* Name;
        const char* Expected;
    };
    const RCase cases[] = {
        {"M100", "Main/Site", "M100-MainSite"},
        {"M*1", "", "M1"},
        {"", "Site?", "Site"},
        {"", "", "Default"},
    };
    for (const RCase& c : cases) {
        G->File()->SetInfo("SystemNumber", c.Number);
        G->File()->SetInfo("SystemName", c.Name);
        EXPECT_EQ(G->GetExportFileName("Default"), c.Expected) << c.Number << " / " << c.Name;
    }
}

TEST(GlobalFiles, CleanFileNameRemovesOnlyTheForbiddenCharacters)
{
    const std::pair<QString, QString> cases[] = {
        {"a:b*c", "a:bc"},
        {"M100-Main/Site", "M100-MainSite"},
        {"!\"#$%&()*/\\^?@", ""},
        {"Main Site: 1.2 [x] {y} <z> ~+=,;'", "Main Site: 1.2 [x] {y} <z> ~+=,;'"},
        {"Schlüssel €", "Schlüssel €"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CleanFileName(in), out) << in.toStdString();
}

TEST(GlobalFiles, ReadTextFileKeepsUtf8AndConvertsOtherBytesFromWindows1252)
{
    pwtest::TempDir dir;
    struct RCase
    {
        QByteArray Bytes;
        QString Text;
    };
    const RCase cases[] = {
        {"plain ascii\r\nline 2", "plain ascii\r\nline 2"},
        {"Caf\xc3\xa9 \xe2\x82\xac", QString::fromUtf8("Café €")},
        {"\xef\xbb\xbfwith bom", QChar(0xFEFF) + QString("with bom")},
        {"Caf\xe9 \x80 \x9c\x81", QString::fromUtf8("Café € œ") + QChar(0x81)},
        {"half \xc3", QString::fromUtf8("half Ã")},
        {"", ""},
    };
    int n = 0;
    for (const RCase& c : cases) {
        const QString name = dir.File(QString("f%1.txt").arg(n++));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Bytes);
        f.close();
        EXPECT_EQ(ReadTextFile(name), c.Text) << c.Bytes.toHex().toStdString();
    }
}

TEST(GlobalFiles, ReadTextFileErrors)
{
    pwtest::TempDir dir;
    // The refusal names the file and why (its sentence is tested with the other readers).
    auto code = [](const QString& name) {
        try {
            ReadTextFile(name);
        } catch (const TPwException& e) {
            return e.Code();
        } catch (const EPwError& e) {
            return e.Message();
        }
        return QString("no error");
    };
    EXPECT_EQ(code(dir.File("missing.csv")), "Error_CannotReadFile");
    EXPECT_EQ(code(dir.Path()), "Error_CannotReadFile"); // a folder exists but is no readable file
}

// No TGlobal here; only HOME is saved and put back, with the cached home forgotten.
class SettingsFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { FOldHome = qgetenv("HOME"); }
    void TearDown() override
    {
        qputenv("HOME", FOldHome);
        ForgetHomeDir();
    }
    QByteArray FOldHome;
};

TEST_F(SettingsFolderTest, HomeSetGivesDotPellwickCreatedOneLevel)
{
    pwtest::TempDir home;
    qputenv("HOME", home.Path().toLocal8Bit());
    ForgetHomeDir();
    // The home is returned with a trailing '/'.
    EXPECT_EQ(GetHomeDir(), home.Path() + "/");
    EXPECT_EQ(GetSettingsDir(false), home.Path() + "/.Pellwick/");
    EXPECT_FALSE(QFileInfo::exists(home.Path() + "/.Pellwick"));
    // false only reports the path; true also creates the folder.
    EXPECT_EQ(GetSettingsDir(true), home.Path() + "/.Pellwick/");
    EXPECT_TRUE(QFileInfo(home.Path() + "/.Pellwick").isDir());

    // The home is read once per run.
    qputenv("HOME", "/elsewhere");
    EXPECT_EQ(GetHomeDir(), home.Path() + "/");

    // One level only: a missing home is not made.
    qputenv("HOME", (home.Path() + "/no/such").toLocal8Bit());
    ForgetHomeDir();
    // Creates only the last level, so with a missing home nothing is made.
    GetSettingsDir(true);
    EXPECT_FALSE(QFileInfo::exists(home.Path() + "/no"));
}

TEST_F(SettingsFolderTest, EmptyHomeTakesTheAccountHomeNotTheTemporaryFolder)
{
    qputenv("HOME", "");
    ForgetHomeDir();
    const passwd* pw = getpwuid(getuid());
    if (!pw || !pw->pw_dir || !*pw->pw_dir)
        GTEST_SKIP() << "this account has no home in the password database";
    // An empty HOME falls back to the account's home from the password database, with a '/'
    // appended when missing.
    QString expected = QString::fromLocal8Bit(pw->pw_dir);
    if (!expected.endsWith('/'))
        expected += '/';
    EXPECT_EQ(GetHomeDir(), expected);
    EXPECT_EQ(GetSettingsDir(false), expected + ".Pellwick/");
}

TEST_F(SettingsFolderTest, PrivateFolderIsMadeWithMode0700)
{
    pwtest::TempDir parent;
    const QString p = parent.Path() + "/";
    EXPECT_EQ(GetPrivateSettingsDir(p, false), p + ".Pellwick/");
    EXPECT_FALSE(QFileInfo::exists(p + ".Pellwick"));
    EXPECT_EQ(GetPrivateSettingsDir(p, true), p + ".Pellwick/");
    struct stat st = {};
    ASSERT_EQ(stat(QFile::encodeName(p + ".Pellwick").constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the permission bits are compared: owner read, write and search, and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Existing and ours: used as it is.
    EXPECT_EQ(GetPrivateSettingsDir(p, true), p + ".Pellwick/");
}

TEST_F(SettingsFolderTest, PreparedFolderIsRefused)
{
    pwtest::TempDir parent, target;
    const QString p = parent.Path() + "/";
    // A link planted to redirect the settings elsewhere.
    ASSERT_EQ(symlink(QFile::encodeName(target.Path()).constData(), QFile::encodeName(p + ".Pellwick").constData()), 0);
    // A link is refused even without create.
    EXPECT_THROW(GetPrivateSettingsDir(p, false), TPwException);
    // A translator is needed for the readable message; it is deleted and the global is reset to
    // null, so later tests run without it.
    Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
    Translator->SetLanguage(QStringLiteral("en-US"));
    QString message;
    try {
        GetPrivateSettingsDir(p, true);
    } catch (const TPwException& e) {
        message = e.Message();
    }
    delete Translator;
    Translator = nullptr;
    EXPECT_TRUE(message.startsWith("The settings folder " + p + ".Pellwick is not a private folder"))
        << message.toStdString();
    QFile::remove(p + ".Pellwick");
    // A plain file in its place.
    QFile f(p + ".Pellwick");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_THROW(GetPrivateSettingsDir(p, true), TPwException);
}

TEST_F(SettingsFolderTest, FolderOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    pwtest::TempDir parent;
    const QString p = parent.Path() + "/";
    ASSERT_TRUE(QDir().mkdir(p + ".Pellwick"));
    // Gives the folder to user and group 65534, owners other than the root user running the test.
    ASSERT_EQ(chown(QFile::encodeName(p + ".Pellwick").constData(), 65534, 65534), 0);
    try {
        GetPrivateSettingsDir(p, true);
        FAIL() << "accepted a folder of another user";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), "Error_SettingsFolderNotPrivate");
    }
}

} // namespace
