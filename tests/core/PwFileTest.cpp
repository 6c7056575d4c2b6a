/*
 * Exercises the project file's life through TPwFile: creating, saving under a name, opening,
 * upgrading, closing, and the refusals along the way. Tests either build projects through TPwFile
 * or write stored files directly with TMinDatabase_Sqlite3 to plant odd info rows, then judge the
 * outcome by error code (ErrorCode), by whether a child flock process could take the file's lock
 * (OtherProcessCanLock), and by the file's raw bytes. Each PwFileLifecycle test gets its own
 * TFakeRegistry, which installs the system type hooks and restores the previous ones afterwards,
 * plus its own temporary folder. TAsUserBoundByModes makes file-mode refusals testable when the
 * suite runs as root.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include "PwFileTestUtil.h"
#include "tests/TestUtil.h"

using namespace pwfiletest;

namespace {

// Tables with their columns in order, then the index names, of a database.
QStringList SchemaOf(TMinDatabase* db)
{
    // Each table_info row reads "cid|name|type|...", so section 1 is the column name. Internal
    // sqlite_ tables and automatic indexes are left out, and name order makes the list comparable.
    QStringList out;
    for (const QString& table :
         Rows(db, QStringLiteral("select name from sqlite_master where type = 'table' and name not like 'sqlite_%' "
                                 "order by name"))) {
        QStringList cols;
        for (const QString& row : Rows(db, QStringLiteral("pragma table_info(%1)").arg(table)))
            cols << row.section(QLatin1Char('|'), 1, 1);
        out << table + QStringLiteral(": ") + cols.join(QLatin1Char(','));
    }
    for (const QString& index :
         Rows(db, QStringLiteral("select name || ' on ' || tbl_name from sqlite_master where type = 'index' and name "
                                 "not like 'sqlite_%' order by name")))
        out << QStringLiteral("index ") + index;
    return out;
}

// Ordered as SchemaOf returns it: tables by name with their columns in declared order, then
// indexes by name. A column added in the wrong place fails the comparison.
const QStringList ExpectedSchema = {
    "hardware: hardware_id,part_number,part_description",
    "info: info_name,info_value",
    "job_info: job_id,info_name,info_value",
    "job_key_detail: job_key_id,job_id,key_id,status,stamping",
    "job_keys: job_id,key_id,key_number,key_description,key_profile,key_cuts,key_order,quantity",
    "job_lock_detail: job_lock_id,job_id,lock_id,status,stamping,hardware_id",
    "job_locks: job_id,lock_id,lock_number,lock_description,lock_profile,lock_pinning,lock_order,quantity,hardware_id",
    "jobs: job_id,job_status,title,their_reference,our_reference,total_price,total_minutes",
    "key_lock: key_id,lock_id,key_lock_version",
    "keys: key_id,key_number,key_description,key_profile,key_cuts,key_order,key_version",
    "locks: lock_id,lock_number,lock_description,lock_profile,lock_pinning,lock_order,lock_version,hardware_id",
    "rel_key_lock: key_id,lock_id,key_lock_version,was_deleted",
    "rel_keys: key_id,key_number,key_description,key_profile,key_cuts,key_order,key_version,was_deleted",
    "rel_locks: lock_id,lock_number,lock_description,lock_profile,lock_pinning,lock_order,lock_version,was_deleted,"
    "hardware_id",
    "releases: release_id,release_date,release_notes",
    "index ak_hardware on hardware",
    "index i_job_key_detail1 on job_key_detail",
    "index i_job_key_detail2 on job_key_detail",
    "index i_job_keys1 on job_keys",
    "index i_job_lock_detail1 on job_lock_detail",
    "index i_job_lock_detail2 on job_lock_detail",
    "index i_job_locks on job_locks",
    "index i_jobs1 on jobs",
    "index i_key_lock1 on key_lock",
    "index i_keys1 on keys",
    "index i_keys2 on keys",
    "index i_keys3 on keys",
    "index i_locks1 on locks",
    "index i_locks2 on locks",
    "index i_locks3 on locks",
    "index i_rel_key_lock1 on rel_key_lock",
    "index i_rel_key_lock2 on rel_key_lock",
    "index i_rel_keys1 on rel_keys",
    "index i_rel_keys2 on rel_keys",
    "index i_rel_keys3 on rel_keys",
    "index i_rel_keys4 on rel_keys",
    "index i_rel_locks1 on rel_locks",
    "index i_rel_locks2 on rel_locks",
    "index i_rel_locks3 on rel_locks",
    "index i_rel_locks4 on rel_locks",
};

// When the fixture cannot be opened, a failure is recorded and the returned text is empty.
QString Version1Script()
{
    QFile f(QStringLiteral(PW_TEST_DATA_DIR "/project/version1.sql"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

// A saved project with two keys, a lock and a link.
void MakeSavedProject(const QString& name)
{
    // Test_System is among the names TFakeRegistry registers by default, so the saved file opens
    // under a registered type. CloseFile gives up the lock, so callers can open or hold the file
    // afterwards.
    TPwFile f;
    f.NewFile(QStringLiteral(":memory:"));
    AddKeysAndLocks(f, 2, 1);
    f.SetKeyLock(f.Keys[0]->ID, f.Locks[0]->ID, true);
    f.SetInfo(QStringLiteral("SystemType"), QStringLiteral("Test_System"));
    f.SaveAS(name);
    f.CloseFile();
}

// For its life, the effective user is one whom file modes bind when the tests run as root, who may read and write
// any file.
class TAsUserBoundByModes
{
public:
    // Switches only when asked for and only when running as root; for an ordinary user the modes
    // already bind, and nothing changes.
    explicit TAsUserBoundByModes(bool wanted) : FSwitched(wanted && ::geteuid() == 0)
    {
        if (FSwitched) {
            EXPECT_EQ(::seteuid(65534), 0); // nobody
        }
    }
    ~TAsUserBoundByModes()
    {
        if (FSwitched) {
            // seteuid leaves the real user id at root, which is what allows switching back to 0.
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    // A copy would restore the user id a second time.
    TAsUserBoundByModes(const TAsUserBoundByModes&) = delete;
    TAsUserBoundByModes& operator=(const TAsUserBoundByModes&) = delete;

private:
    // Whether the constructor changed the effective user, so the destructor restores it only in
    // that case.
    bool FSwitched;
};

class PwFileLifecycle : public ::testing::Test
{
protected:
    TFakeRegistry Registry;
    pwtest::TempDir Dir;
};

} // namespace

TEST_F(PwFileLifecycle, NewProjectHasExactlyTheSchemaAndBaseRows)
{
    TPwFile f;
    f.NewFile(QStringLiteral(":memory:"));
    EXPECT_TRUE(f.IsOpen());
    // A new project counts as modified because it has never been saved.
    EXPECT_TRUE(f.GetModified());
    EXPECT_EQ(f.GetFileName(), QStringLiteral(":memory:"));
    EXPECT_EQ(SchemaOf(f.GetDatabase()), ExpectedSchema);
    const QStringList info = Rows(f, QStringLiteral("select info_name, info_value from info order by rowid"));
    ASSERT_EQ(info.size(), 4);
    EXPECT_EQ(info[0], QStringLiteral("FileVersion|7"));
    EXPECT_EQ(info[1], QStringLiteral("MinAppVersion|2013"));
    EXPECT_TRUE(info[2].startsWith(QStringLiteral("UUID|")));
    EXPECT_EQ(info[3], QStringLiteral("SystemType|Inline_Generic"));
    EXPECT_EQ(f.GetSystemTypeName(), QStringLiteral("Inline_Generic"));
}

TEST_F(PwFileLifecycle, UuidIsFourBase36Words)
{
    // Four words of zero to seven base-36 characters joined by dashes. The second call must give a
    // different value.
    const QRegularExpression form(QStringLiteral("^[0-9A-Z]{0,7}-[0-9A-Z]{0,7}-[0-9A-Z]{0,7}-[0-9A-Z]{0,7}$"));
    const QString a = TPwFile::MakeUUID();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, TPwFile::MakeUUID());
}

TEST_F(PwFileLifecycle, SaveAsOpenRoundTripKeepsDataAndHoldsTheLock)
{
    const QString name = Dir.File(QStringLiteral("p.pwk"));
    {
        TPwFile f;
        f.NewFile(QStringLiteral(":memory:"));
        AddKeysAndLocks(f, 2, 1);
        f.SetKeyLock(f.Keys[1]->ID, f.Locks[0]->ID, true);
        f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("Häuser"));
        f.SetInfo(QStringLiteral("SystemType"), QStringLiteral("Test_System"));
        f.SaveAS(name);
        EXPECT_FALSE(f.GetModified());
        EXPECT_EQ(f.GetFileName(), name);
        // While this object has the file, a child flock -n fails; CloseFile makes the lock
        // available again.
        EXPECT_FALSE(OtherProcessCanLock(name));
        f.CloseFile();
        EXPECT_TRUE(OtherProcessCanLock(name));
    }
    TPwFile f;
    f.OpenFile(name);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_FALSE(f.GetModified());
    EXPECT_FALSE(OtherProcessCanLock(name));
    EXPECT_EQ(f.GetSystemTypeName(), QStringLiteral("Test_System"));
    // Opening a file repins all locks once through the RepinAllLocks hook on the system type
    // created for it.
    EXPECT_EQ(Fake(f.GetSystemType())->Repins, 1);
    EXPECT_EQ(f.GetInfo(QStringLiteral("SystemName")), QStringLiteral("Häuser"));
    ASSERT_EQ(f.KeyCount(), 2);
    // AddKeysAndLocks gives key i the cuts "1234" followed by i, so K2 has 12342.
    EXPECT_EQ(f.FindKeyByNumber(QStringLiteral("K2"))->Cuts, QStringLiteral("12342"));
    EXPECT_TRUE(
        f.HasKeyLock(f.FindKeyByNumber(QStringLiteral("K2"))->ID, f.FindLockByNumber(QStringLiteral("L1"))->ID));
    ExpectKeysConsistent(f);
    ExpectLocksConsistent(f);
    // A saved change reaches the file; the lock stays on it.
    f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("B"));
    EXPECT_TRUE(f.GetModified());
    f.Save();
    EXPECT_FALSE(f.GetModified());
    EXPECT_FALSE(OtherProcessCanLock(name));
    f.CloseFile();
    // As many system types were freed as the hooks created over the new, save, open and close
    // steps.
    EXPECT_EQ(Registry.Created, Registry.Freed);
    f.OpenFile(name);
    EXPECT_EQ(f.GetInfo(QStringLiteral("SystemName")), QStringLiteral("B"));
}

// Each refusal names the cause it found, and leaves nothing open, locked or made.
TEST_F(PwFileLifecycle, OpenRefusalNamesItsCauseLeavingNothingOpen)
{
    const QString held = Dir.File(QStringLiteral("held.pwk"));
    MakeSavedProject(held);
    const QString readOnly = Dir.File(QStringLiteral("ro.pwk"));
    MakeSavedProject(readOnly);
    // Mode 0444 makes the file readable and not writable for everyone; 0200 below makes it
    // writable only by its owner and readable by no one.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    const QString unreadable = Dir.File(QStringLiteral("wo.pwk"));
    MakeSavedProject(unreadable);
    ASSERT_EQ(::chmod(QFile::encodeName(unreadable).constData(), 0200), 0);
    const QString folder = Dir.File(QStringLiteral("folder.pwk"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Another user must reach the files for the modes to count.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0755), 0);
    // flock locks belong to the open file description, so this lock, taken on a descriptor of its
    // own, conflicts with TPwFile's even within the same process.
    THeldLock other(held);
    ASSERT_TRUE(other.Held());
    const struct
    {
        const char* Name;
        QString Path;
        bool ModesCount; // run as a user whom the file's mode binds
        const char* Code;
    } cases[] = {
        {"held by another instance", held, false, "ERROR_FileLocked"},
        {"missing", Dir.File(QStringLiteral("missing.pwk")), false, "ERROR_FileMissing"},
        {"in a missing folder", Dir.File(QStringLiteral("no/such.pwk")), false, "ERROR_FileMissing"},
        {"an option on the command line", QStringLiteral("--help"), false, "ERROR_FileMissing"},
        {"a folder", folder, false, "ERROR_FileNotRegular"},
        {"read-only", readOnly, true, "ERROR_FileReadOnly"},
        {"not readable", unreadable, true, "ERROR_FileNotReadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPwFile f;
        // A project is open before each attempt, so the checks below show that a refused open also
        // closes the earlier project and clears its name.
        f.NewFile(QStringLiteral(":memory:"));
        {
            // The scope ends before the checks, so root is back before OtherProcessCanLock and the
            // other assertions run.
            const TAsUserBoundByModes user(c.ModesCount);
            EXPECT_EQ(ErrorCode([&] { f.OpenFile(c.Path); }).toStdString(), c.Code);
        }
        EXPECT_FALSE(f.IsOpen());
        // Only these two exist and are free of other locks; a lock left there could only come from
        // the refused open.
        if (c.Path == readOnly || c.Path == unreadable) {
            EXPECT_TRUE(OtherProcessCanLock(c.Path)) << "the refused open holds no lock";
        }
        EXPECT_TRUE(f.GetFileName().isEmpty());
    }
    // Refused opens create no file, not even a relative "--help" in the working folder.
    EXPECT_FALSE(QFile::exists(Dir.File(QStringLiteral("missing.pwk"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("--help")));
}

TEST_F(PwFileLifecycle, ALockHeldByAnotherProcessRefusesTheOpen)
{
    const QString name = Dir.File(QStringLiteral("p.pwk"));
    MakeSavedProject(name);
    QProcess holder;
    // The flock utility holds the file's lock in a child process for as long as sleep 3 runs.
    holder.start(QStringLiteral("flock"), {name, QStringLiteral("sleep"), QStringLiteral("3")});
    ASSERT_TRUE(holder.waitForStarted());
    // Waits at most 50 × 20 ms = 1 s for the child to take the lock.
    for (int i = 0; i < 50 && OtherProcessCanLock(name); ++i)
        QThread::msleep(20);
    TPwFile f;
    EXPECT_EQ(ErrorCode([&] { f.OpenFile(name); }), QStringLiteral("ERROR_FileLocked"));
    // Killing the child keeps the test from waiting out the three seconds.
    holder.kill();
    holder.waitForFinished();
}

TEST_F(PwFileLifecycle, UpgradesAVersion1FileInMemoryOnly)
{
    const QString name = Dir.File(QStringLiteral("old.pwk"));
    MakeFile(name, Version1Script());
    const QByteArray before = pwtest::ReadAll(name);

    TPwFile f;
    f.OpenFile(name);
    // The upgrade to version 7 leaves the project unmodified and changes only the in-memory copy,
    // as the byte comparison below confirms.
    EXPECT_FALSE(f.GetModified());
    EXPECT_EQ(f.GetInfo(QStringLiteral("FileVersion")), QStringLiteral("7"));
    EXPECT_EQ(f.GetInfo(QStringLiteral("MinVersion")), QStringLiteral("1.0.0.0"));
    EXPECT_EQ(SchemaOf(f.GetDatabase()), ExpectedSchema);
    ASSERT_EQ(f.KeyCount(), 2);
    EXPECT_EQ(f.FindKeyByNumber(QStringLiteral("A1"))->Version, 0); // null mark reads as pending
    EXPECT_EQ(f.KeyLockCount(), 2);
    EXPECT_EQ(pwtest::ReadAll(name), before);

    // Only an explicit Save writes the upgraded rows; a separate connection then reads version 7
    // from the file.
    f.Save();
    f.CloseFile();
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = name;
    db.Open();
    EXPECT_EQ(Rows(&db, QStringLiteral("select info_value from info where info_name = 'FileVersion'")),
              QStringList{QStringLiteral("7")});
}

TEST_F(PwFileLifecycle, UnreadableOrNewerFileVersionRunsNoBlock)
{
    // "x" cannot be read as a number and 9 is newer than 7. In both cases no upgrade block runs,
    // so FileVersion keeps its value, no MinVersion row appears, and the project stays unmodified.
    for (const QString& version : {QStringLiteral("x"), QStringLiteral("9")}) {
        const QString name = Dir.File(QStringLiteral("odd%1.pwk").arg(version));
        MakeSavedProject(name);
        {
            // The edit goes through a connection of its own, which closes at the end of this scope
            // before TPwFile opens the file.
            TMinDatabase_Sqlite3 db;
            db.DatabaseName = name;
            db.Open();
            db.ExecSQL(
                QStringLiteral("update info set info_value = '%1' where info_name = 'FileVersion'").arg(version));
        }
        TPwFile f;
        f.OpenFile(name);
        EXPECT_EQ(f.GetInfo(QStringLiteral("FileVersion")), version);
        EXPECT_TRUE(f.GetInfo(QStringLiteral("MinVersion")).isEmpty());
        EXPECT_FALSE(f.GetModified());
    }
}

TEST_F(PwFileLifecycle, MinAppVersionDecidesByOrdinalTextComparison)
{
    struct Case
    {
        const char* Value;
        bool Opens;
    };
    // In text order "3" sorts after "2016" and "10000" before it, so only text comparison explains
    // these results: "2017" and "3" are refused while "10000" opens. An empty value stands for a
    // missing row.
    const Case cases[] = {{"2017", false}, {"3", false}, {"2016", true}, {"2013", true}, {"", true}, {"10000", true}};
    for (const Case& c : cases) {
        const QString name = Dir.File(QStringLiteral("v%1.pwk").arg(QString::fromLatin1(c.Value)));
        MakeSavedProject(name);
        {
            TMinDatabase_Sqlite3 db;
            db.DatabaseName = name;
            db.Open();
            // The empty case deletes the row rather than storing empty text.
            db.ExecSQL(*c.Value ? QStringLiteral("update info set info_value = '%1' where info_name = 'MinAppVersion'")
                                      .arg(QString::fromLatin1(c.Value))
                                : QStringLiteral("delete from info where info_name = 'MinAppVersion'"));
        }
        TPwFile f;
        const QString code = ErrorCode([&] { f.OpenFile(name); });
        EXPECT_EQ(code, c.Opens ? QString() : QStringLiteral("ERROR_MinAppVersion")) << c.Value;
        EXPECT_EQ(f.IsOpen(), c.Opens) << c.Value;
        // A refused file is left unlocked; an opened one stays locked by f.
        EXPECT_EQ(OtherProcessCanLock(name), !c.Opens) << c.Value;
    }
}

TEST_F(PwFileLifecycle, SaveAsMemoryReleasesTheLockAndKeepsTheProject)
{
    const QString name = Dir.File(QStringLiteral("p.pwk"));
    MakeSavedProject(name);
    TPwFile f;
    f.OpenFile(name);
    f.SaveAS(QStringLiteral(":memory:"));
    // Saving to ":memory:" gives up the old file's lock but keeps the open project and its keys.
    EXPECT_TRUE(OtherProcessCanLock(name));
    EXPECT_EQ(f.GetFileName(), QStringLiteral(":memory:"));
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(f.KeyCount(), 2);
    RKey k;
    k.Number = QStringLiteral("K3");
    f.AddKey(k);
    const QByteArray before = pwtest::ReadAll(name);
    // Save with no file behind the project leaves the change pending, so the project stays
    // modified.
    f.Save(); // no file: nothing happens
    EXPECT_EQ(pwtest::ReadAll(name), before);
    EXPECT_TRUE(f.GetModified());
}

TEST_F(PwFileLifecycle, SaveAsOverAFileHeldByAnotherInstanceWritesNothing)
{
    const QString own = Dir.File(QStringLiteral("own.pwk"));
    const QString target = Dir.File(QStringLiteral("target.pwk"));
    MakeSavedProject(own);
    MakeSavedProject(target);
    const QByteArray before = pwtest::ReadAll(target);

    TPwFile f;
    f.OpenFile(own);
    f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("changed"));
    THeldLock other(target);
    ASSERT_TRUE(other.Held());
    // The target is held, so nothing is written; the project keeps its own name, its lock and its
    // unsaved change.
    EXPECT_EQ(ErrorCode([&] { f.SaveAS(target); }), QStringLiteral("ERROR_FileLocked"));
    EXPECT_EQ(pwtest::ReadAll(target), before);
    EXPECT_TRUE(f.GetModified());
    EXPECT_EQ(f.GetFileName(), own);
    EXPECT_FALSE(OtherProcessCanLock(own));

    // A target that cannot be made leaves the own lock as well.
    EXPECT_EQ(ErrorCode([&] { f.SaveAS(Dir.File(QStringLiteral("no/such/dir.pwk"))); }),
              QStringLiteral("ERROR_FolderNotWritable"));
    EXPECT_FALSE(OtherProcessCanLock(own));
    EXPECT_TRUE(f.GetModified());
}

TEST_F(PwFileLifecycle, SaveAsToANewFileMovesTheLock)
{
    const QString own = Dir.File(QStringLiteral("own.pwk"));
    const QString other = Dir.File(QStringLiteral("other.pwk"));
    MakeSavedProject(own);
    TPwFile f;
    f.OpenFile(own);
    f.SaveAS(other);
    // The lock moves with the name: own.pwk becomes free and other.pwk is held.
    EXPECT_TRUE(OtherProcessCanLock(own));
    EXPECT_FALSE(OtherProcessCanLock(other));
    EXPECT_EQ(f.GetFileName(), other);
    // Saving onto its own file under another spelling keeps working.
    f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("again"));
    // The path differs from GetFileName as text, so this is not the no-op of saving under the
    // current name, and it succeeds even though this object holds the lock on that file.
    f.SaveAS(Dir.Path() + QStringLiteral("/./other.pwk"));
    EXPECT_FALSE(f.GetModified());
    f.CloseFile();
    f.OpenFile(other);
    EXPECT_EQ(f.GetInfo(QStringLiteral("SystemName")), QStringLiteral("again"));
}

TEST_F(PwFileLifecycle, UnregisteredSystemTypeFallsBackOrFails)
{
    const QString name = Dir.File(QStringLiteral("p.pwk"));
    MakeSavedProject(name);
    {
        TMinDatabase_Sqlite3 db;
        db.DatabaseName = name;
        db.Open();
        db.ExecSQL(QStringLiteral("update info set info_value = 'Nope' where info_name = 'SystemType'"));
    }
    {
        TPwFile f;
        // With Inline_Generic registered, the unknown type "Nope" falls back to it. The info row
        // reads the fallback, yet the project is not marked modified.
        f.OpenFile(name);
        EXPECT_EQ(f.GetSystemTypeName(), QStringLiteral("Inline_Generic"));
        EXPECT_EQ(f.GetInfo(QStringLiteral("SystemType")), QStringLiteral("Inline_Generic"));
        EXPECT_FALSE(f.GetModified());
    }
    // The hooks capture this, so narrowing FNames takes effect at once. Without Inline_Generic
    // there is nothing to fall back to, and the open fails without keeping the file locked.
    Registry.FNames = {QStringLiteral("Test_System")};
    TPwFile f;
    const QString code = ErrorCode([&] { f.OpenFile(name); });
    EXPECT_TRUE(code.startsWith(QStringLiteral("EPwError:ERROR_UnknownSystemType"))) << code.toStdString();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(OtherProcessCanLock(name));
}

TEST_F(PwFileLifecycle, CloseEmptiesEverythingAndClearsCaches)
{
    TPwFile f;
    f.NewFile(QStringLiteral(":memory:"));
    AddKeysAndLocks(f, 2, 2);
    RHardware h;
    h.PartNumber = QStringLiteral("P1");
    // A default hardware id is set, so the check below shows that closing resets it to 0.
    f.SetDefaultHardwareId(f.AddHardware(h)->ID);
    const int clears = Registry.CacheClears;
    f.CloseFile();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.KeyCount(), 0);
    EXPECT_EQ(f.LockCount(), 0);
    EXPECT_EQ(f.HardwareCount(), 0);
    EXPECT_EQ(f.GetDefaultHardwareId(), 0);
    EXPECT_EQ(f.GetLastReleaseId(), 0);
    EXPECT_FALSE(f.GetModified());
    // Closing clears the stamping caches through the hook exactly once.
    EXPECT_EQ(Registry.CacheClears, clears + 1);
    EXPECT_EQ(f.GetSystemType(), nullptr);
    // After closing, reading info throws an EPwError whose message starts with FileNotOpen.
    EXPECT_TRUE(ErrorCode([&] { f.GetInfo(QStringLiteral("x")); }).startsWith(QStringLiteral("EPwError:FileNotOpen")));
}

TEST_F(PwFileLifecycle, ChangeEventFiresOnEveryModification)
{
    TPwFile f;
    int events = 0;
    f.OnChange = [&](TPwFile* sender) {
        EXPECT_EQ(sender, &f);
        ++events;
    };
    f.NewFile(QStringLiteral(":memory:"));
    const int afterNew = events;
    // NewFile itself reports at least one change; the exact count is not fixed here.
    EXPECT_GT(afterNew, 0);
    f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("A"));
    EXPECT_EQ(events, afterNew + 1);
    f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("A")); // unchanged value writes nothing
    EXPECT_EQ(events, afterNew + 1);
}

TEST_F(PwFileLifecycle, AFileThatIsNoDatabaseFailsAndLeavesNothingOpenOrLocked)
{
    const QString name = Dir.File(QStringLiteral("junk.pwk"));
    {
        QFile junk(name);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' form no SQLite database header, so opening must fail.
        junk.write(QByteArray(4096, 'x'));
    }
    const QByteArray before = pwtest::ReadAll(name);
    TPwFile f;
    EXPECT_FALSE(ErrorCode([&] { f.OpenFile(name); }).isEmpty());
    EXPECT_FALSE(f.IsOpen());
    // The failed open holds no lock and leaves the bytes untouched; NewFile then works on the same
    // object.
    EXPECT_TRUE(OtherProcessCanLock(name));
    EXPECT_EQ(pwtest::ReadAll(name), before);
    // The object stays usable.
    f.NewFile(QStringLiteral(":memory:"));
    EXPECT_TRUE(f.IsOpen());
}

TEST_F(PwFileLifecycle, SaveAsTheCurrentNameDoesNothing)
{
    const QString name = Dir.File(QStringLiteral("p.pwk"));
    MakeSavedProject(name);
    TPwFile f;
    f.OpenFile(name);
    f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("unsaved"));
    const QByteArray before = pwtest::ReadAll(name);
    // The name equals the current one, so nothing is written and the change stays pending.
    f.SaveAS(name);
    EXPECT_TRUE(f.GetModified());
    EXPECT_EQ(pwtest::ReadAll(name), before);
}

TEST_F(PwFileLifecycle, AFailingUpgradeBlockFailsTheOpenAndLeavesTheFileAlone)
{
    const QString name = Dir.File(QStringLiteral("broken.pwk"));
    // Claims version 1 but already has a column that block 2 adds.
    MakeFile(name, Version1Script() + QStringLiteral("alter table keys add column key_version integer;\n"));
    const QByteArray before = pwtest::ReadAll(name);
    TPwFile f;
    EXPECT_FALSE(ErrorCode([&] { f.OpenFile(name); }).isEmpty());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(OtherProcessCanLock(name));
    EXPECT_EQ(pwtest::ReadAll(name), before);
}
