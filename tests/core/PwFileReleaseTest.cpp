/*
 * Google Test suites for TPwFile covering release snapshots and roll-backs, hardware parts, info
 * settings, job lists and stamping comparison. Each fixture opens a fresh ":memory:" file in
 * SetUp, so no test sees another's data. Dump captures every table's rows and Versions captures
 * the in-memory version marks, so a test can take both before an operation and check that a failed
 * call left them unchanged. Registry is declared before F, so it is built before the file and
 * destroyed after it, and tests read its counters to see refreshes and freed type objects.
 */
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "PwFileTestUtil.h"

using namespace pwfiletest;

namespace {

// Dump emits each table name before its rows, so rows that move from one table to another still
// change the result.
const char* const AllTables[] = {"keys",      "locks",        "key_lock", "releases", "rel_keys",
                                 "rel_locks", "rel_key_lock", "info",     "hardware"};

// Rows are sorted by the first two columns, so two dumps compare equal whenever the contents
// match, whatever the insertion order.
QStringList Dump(TPwFile& f)
{
    QStringList out;
    for (const char* t : AllTables) {
        out << QString::fromLatin1(t);
        out << Rows(f, QStringLiteral("select * from %1 order by 1, 2").arg(QString::fromLatin1(t)));
    }
    return out;
}

// Reads the loaded objects rather than the tables, e.g. "kl1-2=1" for the key 1 to lock 2 link at
// version 1. A failure that undoes the SQL but keeps updated in-memory marks therefore still shows
// up.
QStringList Versions(TPwFile& f)
{
    QStringList out;
    for (const auto& k : f.Keys)
        out << QStringLiteral("k%1=%2").arg(k->ID).arg(k->Version);
    for (const auto& l : f.Locks)
        out << QStringLiteral("l%1=%2").arg(l->ID).arg(l->Version);
    for (const auto& l : f.KeyLocks)
        out << QStringLiteral("kl%1-%2=%3").arg(l->KeyID).arg(l->LockID).arg(l->Version);
    return out;
}

class PwFileRelease : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test gets an empty database that disappears with the fixture.
        F.NewFile(QStringLiteral(":memory:"));
        // Three keys and two locks; the links below give four key_lock rows, which the roll-back
        // to release 1 expects to see again.
        AddKeysAndLocks(F, 3, 2);
        // K1 opens both locks; K2 opens L1; K3 opens L2.
        F.SetKeyLock(1, 1, true);
        F.SetKeyLock(1, 2, true);
        F.SetKeyLock(2, 1, true);
        F.SetKeyLock(3, 2, true);
    }

    TFakeRegistry Registry;
    TPwFile F;
};

} // namespace

TEST_F(PwFileRelease, TwoReleasesAndARollBackKeepExactSnapshotRows)
{
    // The first release is expected to bump the system type's settings counter by exactly one.
    const int settingsBefore = Fake(F.GetSystemType())->SettingsUpdates;
    ASSERT_TRUE(F.CreateRelease(QStringLiteral("first")));
    EXPECT_EQ(F.GetLastReleaseId(), 1);
    EXPECT_EQ(Fake(F.GetSystemType())->SettingsUpdates, settingsBefore + 1);
    EXPECT_EQ(Rows(F, "select release_id, release_notes from releases"), QStringList{"1|first"});
    // After release 1 every snapshot row carries version 1, and the live rows and loaded objects
    // are stamped 1 as well.
    EXPECT_EQ(Rows(F, "select * from rel_keys order by key_id"),
              (QStringList{"1|K1|||12341|0|1|0", "2|K2|||12342|1|1|0", "3|K3|||12343|2|1|0"}));
    EXPECT_EQ(Rows(F, "select * from rel_locks order by lock_id"),
              (QStringList{"1|L1|||1/2/1|0|1|0|null", "2|L2|||1/2/2|1|1|0|null"}));
    EXPECT_EQ(Rows(F, "select * from rel_key_lock order by 1, 2"),
              (QStringList{"1|1|1|0", "1|2|1|0", "2|1|1|0", "3|2|1|0"}));
    EXPECT_EQ(Rows(F, "select distinct key_version from keys"), QStringList{"1"});
    EXPECT_EQ(Rows(F, "select distinct key_lock_version from key_lock"), QStringList{"1"});
    for (const QString& v : Versions(F))
        EXPECT_TRUE(v.endsWith(QStringLiteral("=1"))) << v.toStdString();
    // Only the date format is checked, since its value depends on the clock.
    const QString date = Rows(F, "select release_date from releases").value(0);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(date).hasMatch())
        << date.toStdString();

    // Release 2: K2 changed, K3 deleted, link K1-L2 removed, a new lock L3.
    RKey* k2 = F.FindKeyById(2);
    k2->Cuts = QStringLiteral("99999");
    // Version 0 marks the key as pending, so the next release snapshots it at version 2 while
    // untouched items keep version 1.
    k2->Version = 0;
    F.UpdateKey(*k2);
    F.DeleteKey(F.FindKeyById(3));
    F.SetKeyLock(1, 2, false);
    RLock l3;
    l3.Number = QStringLiteral("L3");
    l3.Order = 2;
    F.AddLock(l3);
    ASSERT_TRUE(F.CreateRelease(QStringLiteral("second")));
    EXPECT_EQ(F.GetLastReleaseId(), 2);
    EXPECT_EQ(Rows(F, "select release_id, release_notes from releases order by 1"),
              (QStringList{"1|first", "2|second"}));
    // Only changed items get version 2 rows. The deleted K3 still gets a row, with null data, so
    // the snapshot records the deletion.
    EXPECT_EQ(Rows(F, "select * from rel_keys where key_version = 2 order by key_id"),
              (QStringList{"2|K2|||99999|1|2|0", "3|null|null|null|null|null|2|1"}));
    EXPECT_EQ(Rows(F, "select * from rel_locks where lock_version = 2"), QStringList{"3|L3||||2|2|0|null"});
    // Both links of L2 that were dropped (K1 by hand, K3 with its key) appear at version 2.
    EXPECT_EQ(Rows(F, "select * from rel_key_lock where key_lock_version = 2 order by 1, 2"),
              (QStringList{"1|2|2|1", "3|2|2|1"}));

    // A third release without changes adds only its header.
    const int snapshotRows = Rows(F, "select count(*) from rel_keys").value(0).toInt();
    // With nothing pending, the third release is expected to add only its header and no snapshot
    // rows.
    F.CreateRelease(QString());
    EXPECT_EQ(Rows(F, "select count(*) from rel_keys").value(0).toInt(), snapshotRows);
    EXPECT_EQ(F.GetLastReleaseId(), 3);

    // Roll back to 2: the state of release 2, its items pending, release 1 untouched.
    const int refreshes = Registry.RefreshStarts;
    // Rolling back to 2 removes releases 2 and 3 and starts exactly one registry refresh.
    ASSERT_TRUE(F.CanRollBack(2));
    ASSERT_TRUE(F.RollBackToRelease(2));
    EXPECT_EQ(Registry.RefreshStarts, refreshes + 1);
    EXPECT_EQ(F.GetLastReleaseId(), 1);
    EXPECT_EQ(Rows(F, "select release_id from releases"), QStringList{"1"});
    // Only the release 1 snapshot rows remain.
    EXPECT_EQ(Rows(F, "select distinct key_version from rel_keys"), QStringList{"1"});
    EXPECT_EQ(Rows(F, "select distinct lock_version from rel_locks"), QStringList{"1"});
    EXPECT_EQ(Rows(F, "select distinct key_lock_version from rel_key_lock"), QStringList{"1"});
    // Live data keeps release 2's contents (K2 cuts 99999, K3 gone, L3 present), with those items
    // at version 0 so they are pending again.
    EXPECT_EQ(Rows(F, "select key_id, key_cuts, key_version from keys order by 1"),
              (QStringList{"1|12341|1", "2|99999|0"}));
    EXPECT_EQ(Rows(F, "select lock_id, lock_version from locks order by 1"), (QStringList{"1|1", "2|1", "3|0"}));
    EXPECT_EQ(Rows(F, "select * from key_lock order by 1, 2"), (QStringList{"1|1|1", "2|1|1"}));
    // Reloads the objects from the rolled-back tables before checking that memory and tables
    // agree.
    F.LoadSystemType();
    EXPECT_EQ(F.KeyCount(), 2);
    ExpectKeysConsistent(F);
    ExpectLinksConsistent(F);

    // Roll back to 1: no release left, settings unlock.
    ASSERT_TRUE(F.RollBackToRelease(1));
    EXPECT_EQ(F.GetLastReleaseId(), 0);
    EXPECT_EQ(Rows(F, "select count(*) from releases"), QStringList{"0"});
    EXPECT_EQ(Rows(F, "select key_id, key_cuts, key_version from keys order by 1"),
              (QStringList{"1|12341|0", "2|12342|0", "3|12343|0"}));
    EXPECT_EQ(Rows(F, "select count(*) from key_lock"), QStringList{"4"});
}

// The default part is stored only in the lock snapshots; live locks keep a null hardware_id.
TEST_F(PwFileRelease, DefaultHardwareIsWrittenIntoTheLockSnapshots)
{
    RHardware h;
    h.PartNumber = QStringLiteral("CYL");
    const qint64 id = F.AddHardware(h)->ID;
    F.SetDefaultHardwareId(id);
    F.CreateRelease(QString());
    EXPECT_EQ(Rows(F, "select distinct hardware_id from rel_locks"), QStringList{QString::number(id)});
    EXPECT_EQ(Rows(F, "select distinct hardware_id from locks"), QStringList{"null"});
}

// A job referencing an item whose live version is release n or later blocks any roll-back to n or
// earlier. K1 is at version 2 here, so targets 1 and 2 are blocked and 3 is allowed.
TEST_F(PwFileRelease, AJobOnAReleasedKeyOrLockBlocksTheRollBack)
{
    F.CreateRelease(QString());
    RKey* k1 = F.FindKeyById(1);
    k1->Cuts = QStringLiteral("55555");
    k1->Version = 0;
    F.UpdateKey(*k1);
    F.CreateRelease(QString()); // K1 now from release 2
    F.CreateRelease(QString());
    // Job rows are inserted with raw SQL, so CanRollBack must query the job tables itself.
    Exec(F, "insert into jobs (job_id, title) values (1, 'Job')");
    Exec(F, "insert into job_keys (job_id, key_id, quantity) values (1, 1, 2)");
    EXPECT_FALSE(F.CanRollBack(1));
    EXPECT_FALSE(F.CanRollBack(2));
    EXPECT_TRUE(F.CanRollBack(3));
    const QStringList before = Dump(F);
    // A refused roll-back raises Error_CanNotRollBack and leaves every table and the last release
    // id unchanged.
    EXPECT_EQ(ErrorCode([&] { F.RollBackToRelease(1); }), QStringLiteral("Error_CanNotRollBack"));
    EXPECT_EQ(Dump(F), before);
    EXPECT_EQ(F.GetLastReleaseId(), 3);

    Exec(F, "delete from job_keys");
    Exec(F, "insert into job_locks (job_id, lock_id, quantity) values (1, 2, 1)");
    EXPECT_FALSE(F.CanRollBack(1));
    // L2 is still at version 1, so its job blocks only a roll-back to release 1.
    EXPECT_TRUE(F.CanRollBack(2)); // the lock is from release 1
    // Pending records never block.
    RLock* l2 = F.FindLockById(2);
    // Version 0 makes L2 pending, and a pending item no longer ties the job to any release.
    l2->Version = 0;
    F.UpdateLock(*l2);
    EXPECT_TRUE(F.CanRollBack(1));
}

// A trigger aborts the insert into rel_key_lock partway through the release. The expectation is
// that all tables, all in-memory version marks and the last release id end up exactly as before.
TEST_F(PwFileRelease, AFailureInTheMiddleLeavesEveryTableAndMarkAsItWas)
{
    F.CreateRelease(QStringLiteral("one"));
    RKey* k1 = F.FindKeyById(1);
    k1->Version = 0;
    F.UpdateKey(*k1);
    F.SetKeyLock(2, 2, true);

    const QStringList tables = Dump(F);
    const QStringList marks = Versions(F);
    Exec(F, "create trigger fail_release before insert on rel_key_lock begin select raise(abort, 'injected'); end");
    // Only a non-empty error code is required, since the text comes from the database.
    EXPECT_FALSE(ErrorCode([&] { F.CreateRelease(QStringLiteral("two")); }).isEmpty());
    Exec(F, "drop trigger fail_release");
    EXPECT_EQ(Dump(F), tables);
    EXPECT_EQ(Versions(F), marks);
    EXPECT_EQ(F.GetLastReleaseId(), 1);

    // The same release then succeeds, and a roll-back that fails half way changes nothing either.
    ASSERT_TRUE(F.CreateRelease(QStringLiteral("two")));
    const QStringList released = Dump(F);
    // The roll-back aborts when it first tries to delete from rel_keys.
    Exec(F, "create trigger fail_rollback before delete on rel_keys begin select raise(abort, 'injected'); end");
    EXPECT_FALSE(ErrorCode([&] { F.RollBackToRelease(2); }).isEmpty());
    Exec(F, "drop trigger fail_rollback");
    EXPECT_EQ(Dump(F), released);
    EXPECT_EQ(F.GetLastReleaseId(), 2);
    // Neither failed call started a refresh; a successful roll-back starts one.
    EXPECT_EQ(Registry.RefreshStarts, 0);
}

// Release 2 records pinning "p2" and the removal of K1-L1. The later edits (pinning "changed", the
// K3-L1 link) are pending and should be discarded by the restore.
TEST_F(PwFileRelease, RestoringALockBringsBackItsReleasedPinningAndLinks)
{
    F.CreateRelease(QString());
    F.SetKeyLock(1, 1, false); // removed in release 2, together with a new pinning
    RLock* l1 = F.FindLockById(1);
    l1->Pinning = QStringLiteral("p2");
    l1->Version = 0;
    F.UpdateLock(*l1);
    F.CreateRelease(QString());
    l1 = F.FindLockById(1);
    l1->Pinning = QStringLiteral("changed");
    l1->Version = 0;
    F.UpdateLock(*l1);
    F.SetKeyLock(3, 1, true);

    RLock released;
    // Returns the release id of the newest snapshot of lock 1 and fills released from it. It
    // returns 0 for an unknown lock, as the last check shows.
    EXPECT_EQ(F.GetReleasedLock(1, released), 2);
    EXPECT_EQ(released.Pinning, QStringLiteral("p2"));
    F.RestoreLockFromRelease(1);
    l1 = F.FindLockById(1);
    EXPECT_EQ(l1->Pinning, QStringLiteral("p2"));
    // The restored lock takes the snapshot's version rather than becoming pending.
    EXPECT_EQ(l1->Version, 2);
    EXPECT_EQ(Rows(F, "select lock_pinning, lock_version from locks where lock_id = 1"), QStringList{"p2|2"});
    // Only K2's released link remains: K3's pending link is dropped, and K1's link stays removed
    // as release 2 recorded it.
    EXPECT_EQ(Rows(F, "select key_id, key_lock_version from key_lock where lock_id = 1 order by 1"),
              QStringList{"2|1"});
    ExpectLinksConsistent(F);
    RLock none;
    EXPECT_EQ(F.GetReleasedLock(99, none), 0);
}

namespace {

class PwFileHardwareInfo : public ::testing::Test
{
protected:
    // This fixture starts with no keys, locks or links.
    void SetUp() override { F.NewFile(QStringLiteral(":memory:")); }
    TFakeRegistry Registry;
    TPwFile F;
};

} // namespace

TEST_F(PwFileHardwareInfo, PartNumbersAreRequiredAndUnique)
{
    RHardware a;
    EXPECT_EQ(ErrorCode([&] { F.AddHardware(a); }), QStringLiteral("ERROR_PartNumberRequired"));
    a.PartNumber = QStringLiteral("A");
    a.PartDescription = QStringLiteral("first");
    const qint64 ida = F.AddHardware(a)->ID;
    // AddHardware writes the new ID back into the struct passed in, which lets a be updated later.
    EXPECT_EQ(a.ID, ida);
    RHardware b;
    b.PartNumber = QStringLiteral("A");
    EXPECT_EQ(ErrorCode([&] { F.AddHardware(b); }), QStringLiteral("ERROR_PartNumberInUse"));
    b.PartNumber = QStringLiteral("B");
    F.AddHardware(b);
    b.PartNumber = QStringLiteral("A");
    // Uniqueness is checked on update too, but it skips the record's own ID, since updating a with
    // its own part number "A" succeeds just below.
    EXPECT_EQ(ErrorCode([&] { F.UpdateHardware(b); }), QStringLiteral("ERROR_PartNumberInUse"));
    a.PartDescription = QStringLiteral("renamed");
    F.UpdateHardware(a);
    EXPECT_EQ(F.FindHardwareByPartNumber(QStringLiteral("A"))->PartDescription, QStringLiteral("renamed"));
    // Both lookups return the same object pointer.
    EXPECT_EQ(F.FindHardwareById(ida), F.FindHardwareByPartNumber(QStringLiteral("A")));
    a.PartNumber = QStringLiteral("C");
    // Renaming the part number re-keys the lookup, so "A" is no longer found.
    F.UpdateHardware(a);
    EXPECT_EQ(F.FindHardwareByPartNumber(QStringLiteral("C"))->ID, ida);
    EXPECT_EQ(F.FindHardwareByPartNumber(QStringLiteral("A")), nullptr);
    EXPECT_EQ(Rows(F, "select part_number, part_description from hardware order by 1"),
              (QStringList{"B|", "C|renamed"}));
}

// Each of the first four parts is used in one different way, so each check isolates one rule of
// CanDeleteHardware.
TEST_F(PwFileHardwareInfo, CanDeleteHardwareOnlyWhenNothingUsesThePart)
{
    AddKeysAndLocks(F, 0, 1);
    qint64 ids[5];
    for (int i = 0; i < 5; ++i) {
        RHardware h;
        h.PartNumber = QStringLiteral("P%1").arg(i);
        ids[i] = F.AddHardware(h)->ID;
    }
    F.SetDefaultHardwareId(ids[0]);
    RLock* lock = F.Locks[0].get();
    lock->HardwareID = ids[1];
    F.UpdateLock(*lock);
    // Snapshot and job rows are inserted as raw SQL with lock id 9, which no loaded lock has. The
    // released and job uses must therefore be found in those tables, not in memory.
    Exec(F, QStringLiteral("insert into releases values (1, '2016-01-01 00:00:00', '')"));
    Exec(F, QStringLiteral("insert into rel_locks (lock_id, lock_version, hardware_id) values (9, 1, %1)").arg(ids[2]));
    Exec(F, QStringLiteral("insert into job_locks (job_id, lock_id, hardware_id) values (1, 9, %1)").arg(ids[3]));
    // Id 0 is refused.
    EXPECT_FALSE(F.CanDeleteHardware(0));
    EXPECT_FALSE(F.CanDeleteHardware(ids[0])); // default part
    EXPECT_FALSE(F.CanDeleteHardware(ids[1])); // a lock's part
    EXPECT_FALSE(F.CanDeleteHardware(ids[2])); // a released lock's part
    EXPECT_FALSE(F.CanDeleteHardware(ids[3])); // a job lock's part
    EXPECT_TRUE(F.CanDeleteHardware(ids[4]));
    F.DeleteHardware(ids[4]);
    EXPECT_EQ(F.FindHardwareById(ids[4]), nullptr);
    EXPECT_EQ(Rows(F, "select count(*) from hardware"), QStringList{"4"});

    // Clearing the default stores "0" rather than deleting the setting, which frees ids[0] for
    // deletion.
    F.SetDefaultHardwareId(0);
    EXPECT_EQ(F.GetInfo(QStringLiteral("DefaultHardwareId")), QStringLiteral("0"));
    EXPECT_TRUE(F.CanDeleteHardware(ids[0]));
}

TEST_F(PwFileHardwareInfo, SetInfoWritesOnlyChangesAndEmptyDeletes)
{
    F.SetInfo(QStringLiteral("CustomerName"), QStringLiteral("Müller"));
    int events = 0;
    // The hook is attached after the first write, so only later writes are counted.
    F.OnChange = [&](TPwFile*) { ++events; };
    // Writing an unchanged value is expected to fire no change event.
    F.SetInfo(QStringLiteral("CustomerName"), QStringLiteral("Müller"));
    EXPECT_EQ(events, 0);
    // An empty value deletes the row and counts as one change.
    F.SetInfo(QStringLiteral("CustomerName"), QString());
    EXPECT_EQ(events, 1);
    EXPECT_EQ(Rows(F, "select count(*) from info where info_name = 'CustomerName'"), QStringList{"0"});
    EXPECT_TRUE(F.GetInfo(QStringLiteral("CustomerName")).isEmpty());
    // An unsafe-looking name is bound, not spliced into the SQL.
    F.SetInfo(QStringLiteral("x'; drop table keys; --"), QStringLiteral("v"));
    EXPECT_EQ(F.GetInfo(QStringLiteral("x'; drop table keys; --")), QStringLiteral("v"));
    const ANameValue all = F.GetInfoList();
    ASSERT_FALSE(all.empty());
    // The list is expected to start with FileVersion, which a new file is expected to contain.
    EXPECT_EQ(all.front().Name, QStringLiteral("FileVersion"));
}

TEST_F(PwFileHardwareInfo, WritingSystemTypeSwitchesTheTypeObject)
{
    // A new file starts as Inline_Generic. Writing SystemType through SetInfo replaces the type
    // object and frees the old one through the registry.
    EXPECT_EQ(F.GetSystemTypeName(), QStringLiteral("Inline_Generic"));
    F.SetInfo(QStringLiteral("SystemType"), QStringLiteral("Test_System"));
    EXPECT_EQ(F.GetSystemTypeName(), QStringLiteral("Test_System"));
    EXPECT_EQ(Registry.Freed, 1);
}

TEST_F(PwFileHardwareInfo, JobListsAndIssuesInNaturalStampingOrder)
{
    EXPECT_TRUE(F.GetJobList(0).empty());
    Exec(F, "insert into jobs (job_id, job_status, title, total_price) values (1, 1, 'One', 12.5)");
    Exec(F, "insert into jobs (job_id, job_status, title) values (2, 2, 'Two')");
    Exec(F, "insert into job_keys (job_id, key_id, quantity) values (1, 7, 3)");
    // Stampings are inserted in reverse order, so the sorted result cannot come from insertion
    // order.
    for (const char* s : {"K-10", "K-2", "K-1"})
        Exec(F, QStringLiteral("insert into job_key_detail (job_id, key_id, stamping) values (1, 7, '%1')")
                    .arg(QString::fromLatin1(s)));
    F.LoadJobs();
    // TotalPrice is held as a scaled integer: 12.5 becomes 125000, i.e. four decimal places.
    EXPECT_EQ(F.FindJobById(1)->TotalPrice, 125000);
    // Status 0 lists every job, and any other value filters by job_status.
    EXPECT_EQ(F.GetJobList(0).size(), 2u);
    ASSERT_EQ(F.GetJobList(2).size(), 1u);
    EXPECT_EQ(F.GetJobList(2)[0].Caption, QStringLiteral("Two"));
    // A job with no row for the key reports quantity 0.
    EXPECT_EQ(F.GetJobKeyQuantity(1, 7), 3);
    EXPECT_EQ(F.GetJobKeyQuantity(2, 7), 0);
    const AIssues issues = F.GetKeyIssues(7);
    ASSERT_EQ(issues.size(), 3u);
    // Issues sort naturally, K-1, K-2, K-10, where a plain string sort would put K-10 before K-2.
    EXPECT_EQ(issues[0].Stamping, QStringLiteral("K-1"));
    EXPECT_EQ(issues[1].Stamping, QStringLiteral("K-2"));
    EXPECT_EQ(issues[2].Stamping, QStringLiteral("K-10"));
    // Each issue points to the loaded job object, not to a copy.
    EXPECT_EQ(issues[0].Job, F.FindJobById(1));
}

TEST(PwFileStampings, CompareByPrefixThenByTheValueOfTheDigitRun)
{
    struct Case
    {
        const char* A;
        const char* B;
        int Sign;
    };
    // Digit runs compare by value: "K-007" equals "K-7". The 20- and 21-digit runs exceed 64 bits,
    // and the pair around 4294967295 crosses the 32-bit limit, so the comparison cannot rely on
    // fixed-width integers. An empty string sorts before "K" and equals "0".
    const Case cases[] = {
        {"K-2", "K-10", -1},
        {"A-9", "B-1", -1},
        {"K-10", "K-10", 0},
        {"K-007", "K-7", 0},
        {"", "K", -1},
        {"", "0", 0},
        {"K-99999999999999999999", "K-100000000000000000000", -1},
        {"K-4294967296", "K-4294967295", 1},
        {"X", "X1", -1},
    };
    for (const Case& c : cases) {
        const qint32 r = TPwFile::CompareStampings(QString::fromLatin1(c.A), QString::fromLatin1(c.B));
        // Only the sign of the result is specified, so it is reduced to -1, 0 or 1 before
        // comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.Sign) << c.A << " vs " << c.B;
        // Swapping the arguments must negate the sign, so the ordering is antisymmetric.
        const qint32 back = TPwFile::CompareStampings(QString::fromLatin1(c.B), QString::fromLatin1(c.A));
        EXPECT_EQ((back > 0) - (back < 0), -c.Sign) << c.B << " vs " << c.A;
    }
}
