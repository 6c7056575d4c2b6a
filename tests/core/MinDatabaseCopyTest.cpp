/*
 * Tests copying SQLite databases between files and memory through TMinDatabase_Sqlite3's CopyTo,
 * CopyToFile and CopyFromFile, and checks that reads of damaged or locked files report errors.
 * FillFile builds a file with table t, ReadRows returns its rows as "id|name" strings in id order,
 * and ErrorOf turns a thrown EPwError into its message, so each case compares whole row lists or
 * exact error texts. ShortBusyWait lowers the shared static BackupBusyTimeoutMs for one test's
 * scope and restores it on destruction, so busy cases fail in well under a second. Cases check
 * that an aborted or failed copy leaves the destination untouched and that the source connection
 * keeps working.
 */
#include <memory>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "tests/TestUtil.h"

namespace {

// Runs f and returns the message of any EPwError it throws; other exception types propagate, and a
// normal return yields the marker "<no error>", so a comparison with an expected message fails
// visibly when nothing was thrown.
QString ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EPwError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// Orders by id so that two databases compare equal only when they hold the same rows in the same
// order; the commit at the end ends the query's transaction, so a later copy or write on this
// connection is not held up by it.
QStringList ReadRows(TMinDatabase& db)
{
    QStringList rows;
    auto q = db.CreateQuery();
    q->SetSQL("SELECT id, name FROM t ORDER BY id");
    q->Open();
    while (q->Next())
        rows << q->GetField(0)->GetAsString() + "|" + q->GetField(1)->GetAsString();
    q->GetTransaction()->Commit();
    return rows;
}

// Creates a new file at path (CreateDatabase refuses an existing one) holding table t with ids
// 1..rows. Each name is a fixed prefix plus 200 copies of one letter picked by i % 26; for
// example, i = 3 gives 200 'd's. Long names make 300 rows span many pages. The insert is prepared
// once and rerun with new parameters, and the final commit writes all of them.
void FillFile(const QString& path, int rows)
{
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = path;
    db.CreateDatabase();
    db.ExecSQL("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    auto q = db.CreateQuery();
    q->SetSQL("INSERT INTO t (id, name) VALUES (?, ?)");
    q->Prepare();
    for (int i = 1; i <= rows; ++i) {
        q->GetParam(0)->SetAsInteger(i);
        q->GetParam(1)->SetAsUTF8(QString::fromUtf8("Z\xC3\xBCrich ") + QString(200, QChar('a' + i % 26)));
        q->Execute();
    }
    q->GetTransaction()->Commit();
}

// Keeps the busy wait short; the real bound is ten seconds.
class ShortBusyWait
{
public:
    // Saves the process-wide bound before lowering it. The destructor puts the saved value back,
    // so the lowered bound lasts exactly as long as the object's scope and later tests see the
    // original.
    explicit ShortBusyWait(int ms) : FOld(TMinDatabase_Sqlite3::BackupBusyTimeoutMs)
    {
        TMinDatabase_Sqlite3::BackupBusyTimeoutMs = ms;
    }
    ~ShortBusyWait() { TMinDatabase_Sqlite3::BackupBusyTimeoutMs = FOld; }

private:
    int FOld;
};

// Copies a 300-row file into memory with a progress callback, trims the memory copy, saves it to a
// new file, and reopens that file to check that only ids 1..10 survived.
TEST(MinDatabaseCopy, FileToMemoryToFileKeepsRows)
{
    pwtest::TempDir dir;
    FillFile(dir.File("a.pwk"), 300); // many pages: the copy takes several steps
    TMinDatabase_Sqlite3 file;
    file.DatabaseName = dir.File("a.pwk");
    file.Open();
    const QStringList before = ReadRows(file);
    ASSERT_EQ(before.size(), 300);

    int calls = 0;
    // CopyTo's result is handed to memory's constructor. The callback receives the source
    // connection on each step, and more than one call shows the copy ran in several steps rather
    // than one.
    TMinDatabase_Sqlite3 memory(file.CopyTo(":memory:", [&](TMinDatabase* sender, bool&) {
        EXPECT_EQ(sender, &file);
        ++calls;
    }));
    EXPECT_GT(calls, 1);
    ASSERT_TRUE(memory.Connected());
    memory.DatabaseName = ":memory:";
    EXPECT_EQ(ReadRows(memory), before);

    // Deleting ids above 10 before saving shows that the file copy takes the memory database's
    // current content, not the original file's.
    memory.ExecSQL("DELETE FROM t WHERE id > 10");
    TMinDatabase_Sqlite3 saved(memory.CopyTo(dir.File("b.pwk")));
    // Closed before the file is reopened through a separate connection, so the reread sees only
    // what reached disk.
    saved.Close();

    TMinDatabase_Sqlite3 reread;
    reread.DatabaseName = dir.File("b.pwk");
    reread.Open();
    EXPECT_EQ(ReadRows(reread), before.mid(0, 10));
}

TEST(MinDatabaseCopy, CopyToFileAndFromFile)
{
    pwtest::TempDir dir;
    FillFile(dir.File("a.db"), 5);
    FillFile(dir.File("other.db"), 2);
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = dir.File("a.db");
    EXPECT_TRUE(db.CopyToFile(dir.File("copy.db")));
    EXPECT_TRUE(db.CopyFromFile(dir.File("other.db")));
    db.Open();
    EXPECT_EQ(ReadRows(db).size(), 2);
    db.Close();

    TMinDatabase_Sqlite3 copy;
    copy.DatabaseName = dir.File("copy.db");
    copy.Open();
    EXPECT_EQ(ReadRows(copy).size(), 5);

    // Stopped by the callback: the destination stays as it was.
    EXPECT_FALSE(copy.CopyToFile(dir.File("other.db"), [](TMinDatabase*, bool& abort) { abort = true; }));
    // An abort set by the callback makes CopyTo return nullptr instead of throwing.
    EXPECT_EQ(nullptr, copy.CopyTo(":memory:", [](TMinDatabase*, bool& abort) { abort = true; }));
    // a.db still holds the 2 rows that CopyFromFile brought in from other.db.
    db.Open();
    EXPECT_EQ(ReadRows(db).size(), 2);
}

// Each failure must carry the message of the layer that produced it: CopyTo's own check, SQLite's
// text with its result code, or CopyDatabase's file check. None of them may create files or
// disturb the open source.
TEST(MinDatabaseCopy, FailuresKeepThePartsMessages)
{
    pwtest::TempDir dir;
    FillFile(dir.File("a.db"), 3);
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = dir.File("a.db");
    // A source that was never opened is refused before any SQLite call.
    EXPECT_EQ(ErrorOf([&] { db.CopyTo(":memory:"); }), "[TMinDatabase_Sqlite3.CopyTo] Source Database Not Open");
    db.Open();
    const QString missing = dir.File("no/such/folder/x.pwk");
    // Code 14 is SQLite's cannot-open code. From CopyTo it is reported under CopyTo's tag; from
    // CopyToFile it is reported under TSqlite3Database.CopyDatabase's tag.
    EXPECT_EQ(ErrorOf([&] { db.CopyTo(missing); }), "[TMinDatabase_Sqlite3.CopyTo](14)unable to open database file");
    EXPECT_EQ(ErrorOf([&] { db.CopyToFile(missing); }),
              "[TSqlite3Database.CopyDatabase](14)unable to open database file");
    // Neither failed attempt may leave a file behind at the missing path.
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(ReadRows(db).size(), 3);

    // A missing source must not be copied over the database as an empty one.
    EXPECT_EQ(ErrorOf([&] { db.CopyFromFile(dir.File("gone.db")); }),
              "[TSqlite3Database.CopyDatabase] File Not Found \"" + dir.File("gone.db") + "\"");
    // The missing source is not created as a side effect, and a.db keeps its 3 rows.
    EXPECT_FALSE(QFile::exists(dir.File("gone.db")));
    EXPECT_EQ(ReadRows(db).size(), 3);
    // A memory database has no file to copy, so CopyToFile treats ":memory:" as a missing file
    // name and leaves a.db as it was.
    TMinDatabase_Sqlite3 memory;
    memory.DatabaseName = ":memory:";
    EXPECT_EQ(ErrorOf([&] { memory.CopyToFile(dir.File("a.db")); }),
              "[TSqlite3Database.CopyDatabase] File Not Found \":memory:\"");
    EXPECT_EQ(ReadRows(db).size(), 3);
}

// The copy waits for the busy source no longer than its bound, then fails as busy.
TEST(MinDatabaseCopy, OpenWriteSavepointFailsTheCopyAsBusy)
{
    // With a 300 ms bound, the busy failure arrives quickly.
    ShortBusyWait wait(300);
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = ":memory:";
    db.Open();
    db.ExecSQL("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    auto q = db.CreateQuery();
    q->SetSQL("INSERT INTO t (id) VALUES (1)");
    q->Execute(); // the savepoint stays open: not committed

    // The open write on the source makes the copy wait until the bound runs out; the message then
    // carries SQLite's busy code 5.
    const QString error = ErrorOf([&] { db.CopyTo(":memory:"); });
    EXPECT_TRUE(error.startsWith("[TSqlite3Database.CopyTo](5)")) << error.toStdString();

    // Stopped while waiting: nothing comes back, and no error.
    int calls = 0;
    // The callback sets abort on its second call, so the copy stops inside the busy wait after
    // exactly 2 calls.
    EXPECT_EQ(db.CopyTo(":memory:", [&](TMinDatabase*, bool& abort) { abort = ++calls == 2; }), nullptr);
    EXPECT_EQ(calls, 2);

    // Once committed, the source is no longer busy, and the copy holds its 1 row.
    q->GetTransaction()->Commit();
    TMinDatabase_Sqlite3 copy(db.CopyTo(":memory:"));
    EXPECT_EQ(ReadRows(copy).size(), 1);
}

// A failed statement and a failed write must leave nothing open on the connection that would make
// a later copy wait as busy.
TEST(MinDatabaseCopy, FailedStatementDoesNotBlockALaterCopy)
{
    ShortBusyWait wait(300);
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = ":memory:";
    db.Open();
    db.ExecSQL("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    db.ExecSQL("INSERT INTO t (id, name) VALUES (1, 'kept')");

    auto q = db.CreateQuery();
    q->SetSQL("UPDATE t SET name = :name");
    q->Prepare();
    q->GetParam(0)->SetAsUTF8(QStringLiteral("changed"));
    q->Execute();
    q->GetParam(0)->SetNull();
    // Binding null to the NOT NULL name column makes the rerun fail with SQLite's constraint code
    // 19.
    EXPECT_TRUE(ErrorOf([&] { q->Execute(); }).startsWith("[TMinQuery_Sqlite3.Execute](19)"));
    // This also violates NOT NULL, because name is left out of the insert.
    EXPECT_THROW(db.ExecSQL("INSERT INTO t (id) VALUES (2)"), EPwError);

    // With the 300 ms bound, a savepoint left open by either failure would make this copy throw as
    // busy. The single "1|kept" row also shows that the earlier "changed" update was undone.
    TMinDatabase_Sqlite3 copy(db.CopyTo(":memory:"));
    EXPECT_EQ(ReadRows(copy), QStringList{"1|kept"});
}

// A damaged file must fail loudly, never read as fewer rows.
TEST(MinDatabaseDamage, TruncatedOrGarbageFileGivesErrorsOnRead)
{
    // Halving the file drops its later pages, so the read must stop with an error carrying
    // SQLite's corruption code 11 rather than end early without one.
    pwtest::TempDir dir;
    FillFile(dir.File("big.db"), 400);
    QFile f(dir.File("big.db"));
    ASSERT_TRUE(f.resize(f.size() / 2));

    TMinDatabase_Sqlite3 db;
    db.DatabaseName = dir.File("big.db");
    // Open does not read the damaged pages; the damage shows only once the query runs.
    db.Open();
    int rows = 0;
    const QString error = ErrorOf([&] {
        auto q = db.CreateQuery();
        q->SetSQL("SELECT id, name FROM t ORDER BY id");
        q->Open();
        while (q->Next())
            ++rows;
    });
    EXPECT_TRUE(error.startsWith("[TSqlite3Query.")) << error.toStdString();
    EXPECT_TRUE(error.contains("(11)")) << error.toStdString();
    EXPECT_LT(rows, 400);
    // The failed read must also roll back the savepoint it opened, leaving the default transaction
    // idle.
    EXPECT_FALSE(db.GetDefaultTransaction()->InTransaction());

    // A damaged page in the middle: the rows before it read, then the read fails.
    FillFile(dir.File("page.db"), 400);
    QFile p(dir.File("page.db"));
    ASSERT_TRUE(p.open(QIODevice::ReadWrite));
    // Counts whole 4096-byte pages. With more than 10 pages, the overwritten page, second from the
    // end, lies after the first rows, so some rows read before the failure.
    const qint64 pages = p.size() / 4096;
    ASSERT_GT(pages, 10);
    ASSERT_TRUE(p.seek((pages - 2) * 4096));
    // Overwrites that page with 0xFF bytes.
    p.write(QByteArray(4096, char(0xFF)));
    p.close();
    TMinDatabase_Sqlite3 damaged;
    damaged.DatabaseName = dir.File("page.db");
    damaged.Open();
    rows = 0;
    const QString midError = ErrorOf([&] {
        auto q = damaged.CreateQuery();
        q->SetSQL("SELECT id, name FROM t ORDER BY id");
        q->Open();
        while (q->Next())
            ++rows;
    });
    EXPECT_TRUE(midError.startsWith("[TSqlite3Query.Next](11)")) << midError.toStdString();
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 400);
    EXPECT_FALSE(damaged.GetDefaultTransaction()->InTransaction());

    QFile g(dir.File("garbage.db"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // A 4096-byte file of 'x' is not a database, so preparing the first statement fails with code
    // 26.
    g.write(QByteArray(4096, 'x'));
    g.close();
    TMinDatabase_Sqlite3 bad;
    bad.DatabaseName = dir.File("garbage.db");
    bad.Open();
    EXPECT_EQ(ErrorOf([&] { bad.ExecSQL("SELECT * FROM t"); }), "[TSqlite3Query.Prepare](26)file is not a database");
}

// A read blocked by another connection's exclusive lock must throw as locked (code 5) rather than
// look like an empty result. Once the lock is released, the same query object opens and reads.
TEST(MinDatabaseDamage, BusyDatabaseIsAnErrorNotTheEnd)
{
    pwtest::TempDir dir;
    FillFile(dir.File("shared.db"), 3);
    TMinDatabase_Sqlite3 reader;
    reader.DatabaseName = dir.File("shared.db");
    reader.Open();
    ASSERT_EQ(ReadRows(reader).size(), 3); // schema now known to the reader

    TMinDatabase_Sqlite3 writer;
    // With AutoTransaction off, the explicit BEGIN EXCLUSIVE and COMMIT are the only transaction
    // on writer.
    writer.AutoTransaction = false;
    writer.DatabaseName = dir.File("shared.db");
    writer.Open();
    writer.ExecSQL("BEGIN EXCLUSIVE");

    auto q = reader.CreateQuery();
    q->SetSQL("SELECT id FROM t");
    EXPECT_EQ(ErrorOf([&] { q->Open(); }), "[TSqlite3Query.Open](5)database is locked");
    // Both flags are false, so the failed Open left the query unprepared and the next Open
    // prepares it again.
    EXPECT_FALSE(q->Active());
    EXPECT_FALSE(q->Prepared());
    writer.ExecSQL("COMMIT");
    q->Open();
    EXPECT_TRUE(q->Next());
    q->GetTransaction()->Commit();
}

} // namespace
