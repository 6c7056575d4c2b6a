/*
 * Tests the database layer's core behaviour: parameters and fields, savepoint transactions,
 * connection handling, stopping a running statement, TMinData conversions and date-text parsing.
 * MinDatabaseTest runs each case twice, once on a :memory: database and once on a new file, both
 * holding table t with columns id, name, value and stamp. A query is given SQL with SetSQL,
 * prepared, bound by index or name, run with Execute or with Open plus Next, and ended by
 * committing its transaction. ParseDateTimeTest compares each DateCase text against the value
 * EncodeMinDateTime gives for the same fields.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <QFile>
#include <gtest/gtest.h>

#include "data/uMinDatabase.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "tests/TestUtil.h"

namespace {

// Returns the message of the EPwError that f throws, or "<no error>" when f completes; exceptions
// of other types propagate.
QString ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EPwError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// The commit ends the query's transaction, so counting does not leave a savepoint open on the
// connection.
int CountRows(TMinDatabase& db, const QString& table)
{
    auto q = db.CreateQuery();
    q->SetSQL("SELECT COUNT(*) FROM " + table);
    q->Open();
    // Uses EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(q->Next());
    const int n = q->GetField(0)->GetAsInteger();
    q->GetTransaction()->Commit();
    return n;
}

// In memory or in a file, the layer must behave the same.
class MinDatabaseTest : public ::testing::TestWithParam<bool>
{
protected:
    // A true param creates test.db in the temporary folder; false opens a new memory database.
    // CreateDatabase also connects, which the ExecSQL below needs.
    void SetUp() override
    {
        db = std::make_unique<TMinDatabase_Sqlite3>();
        if (GetParam()) {
            db->DatabaseName = dir.File("test.db");
            db->CreateDatabase();
        } else {
            db->DatabaseName = ":memory:";
            db->Open();
        }
        db->ExecSQL("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, value REAL, stamp DATETIME)");
    }

    // dir is declared before db, so db is destroyed first and closes test.db before the folder is
    // removed.
    pwtest::TempDir dir;
    std::unique_ptr<TMinDatabase_Sqlite3> db;
};

TEST_P(MinDatabaseTest, NamedParametersRoundTripEveryKind)
{
    auto q = db->CreateQuery();
    // Mixes the :, @ and $ prefixes; each parameter's Name is stored without its prefix.
    q->SetSQL("INSERT INTO t (id, name, value, stamp) VALUES (:id, @name, $value, :stamp)");
    q->Prepare();
    ASSERT_EQ(q->ParamCount(), 4);
    EXPECT_EQ(q->GetParam(0)->Name, "id");
    EXPECT_EQ(q->GetParam(1)->Name, "name");
    EXPECT_EQ(q->GetParam(2)->Name, "value");

    struct Row
    {
        int id;
        QString name;
        double value;
        bool nullName;
    };
    // The rows cover multibyte UTF-8 text, empty text versus null, the largest 32-bit int, a
    // quote-laden string that must be stored verbatim, and a double near the top of its range.
    const Row rows[] = {
        {1, QString::fromUtf8("Schl\xC3\xBCssel \xE2\x82\xAC \xF0\x9F\x94\x91"), 1.25, false},
        {2, "", -0.5, false}, // empty text is not null
        {3, "", 0, true},
        {2147483647, "O'Brien; DROP TABLE t", 1e300, false},
    };
    double stamp = 0;
    ASSERT_TRUE(EncodeMinDateTime(2016, 3, 5, 14, 7, 9, 0, stamp));
    for (const Row& r : rows) {
        // Names are matched regardless of case, so "ID" finds the parameter named id.
        q->GetParamByName("ID")->SetAsInteger(r.id);
        if (r.nullName)
            q->GetParamByName("name")->SetNull();
        else
            q->GetParamByName("name")->SetAsUTF8(r.name);
        q->GetParamByName("value")->SetAsFloat(r.value);
        q->GetParamByName("stamp")->SetAsDateTime(stamp);
        q->Execute(); // stays prepared between runs
        EXPECT_TRUE(q->Prepared());
    }
    q->GetTransaction()->Commit();

    auto r = db->CreateQuery();
    // typeof(name) tells a stored null from empty text, which GetAsString cannot do, because both
    // read as "".
    r->SetSQL("SELECT id, name, value, stamp, typeof(name) AS kind FROM t ORDER BY id");
    r->Open();
    for (const Row& row : rows) {
        ASSERT_TRUE(r->Next());
        EXPECT_EQ(r->GetFieldByName("ID")->GetAsInteger(), row.id);
        EXPECT_EQ(r->GetFieldByName("name")->IsNull, row.nullName);
        EXPECT_EQ(r->GetFieldByName("name")->GetAsString(), row.name);
        EXPECT_EQ(r->GetFieldByName("kind")->GetAsString(), row.nullName ? "null" : "text");
        EXPECT_DOUBLE_EQ(r->GetFieldByName("value")->GetAsFloat(), row.value);
        // The DATETIME column reads back as "yyyy-MM-dd hh:mm:ss" text and as the same double it
        // was bound from.
        EXPECT_EQ(r->GetFieldByName("stamp")->GetAsString(), "2016-03-05 14:07:09");
        EXPECT_DOUBLE_EQ(r->GetFieldByName("stamp")->GetAsDateTime(), stamp);
    }
    EXPECT_FALSE(r->Next());
    EXPECT_FALSE(r->Next()); // stays at the end, never starts over
    r->GetTransaction()->Commit();
}

TEST_P(MinDatabaseTest, PositionalParameters)
{
    auto q = db->CreateQuery();
    q->SetSQL("INSERT INTO t (id, name) VALUES (?, ?)");
    q->Prepare();
    ASSERT_EQ(q->ParamCount(), 2);
    // Plain ? parameters have empty names, so they can only be reached by index.
    EXPECT_EQ(q->GetParam(0)->Name, "");
    EXPECT_EQ(q->GetParam(1)->Name, "");
    q->GetParam(0)->SetAsInteger(7);
    q->GetParam(1)->SetAsString(QStringLiteral("seven"));
    q->Execute();
    q->GetTransaction()->Commit();

    auto n = db->CreateQuery();
    // ?1 used twice is a single parameter named "1", so ParamCount is 1.
    n->SetSQL("SELECT name FROM t WHERE id = ?1 AND ?1 > 0");
    n->Prepare();
    ASSERT_EQ(n->ParamCount(), 1);
    EXPECT_EQ(n->GetParam(0)->Name, "1");
    n->GetParamByName("1")->SetAsInteger(7);
    n->Open();
    ASSERT_TRUE(n->Active());
    ASSERT_TRUE(n->Next());
    EXPECT_EQ(n->GetField(0)->GetAsString(), "seven");
    EXPECT_FALSE(n->Next());
    n->GetTransaction()->Commit();
}

TEST_P(MinDatabaseTest, EmptyResultAndMissingNames)
{
    auto q = db->CreateQuery();
    q->SetSQL("SELECT id FROM t WHERE id = :id");
    q->Prepare();
    // An unknown parameter name throws rather than returning null.
    EXPECT_EQ(ErrorOf([&] { q->GetParamByName("nope"); }), "[TMinQuery.GetParamByName] Param Not Found");
    q->GetParamByName("id")->SetAsInteger(1);
    q->Open();
    // No row matches, so after Open the query is not Active and Next is false, yet its columns are
    // still known.
    EXPECT_FALSE(q->Active());
    EXPECT_FALSE(q->Next());
    // GetFieldByName throws for an unknown name, while FindField returns a field, matched
    // regardless of case, without throwing.
    EXPECT_EQ(ErrorOf([&] { q->GetFieldByName("key_id"); }), "[TMinQuery.GetFieldByName]Field Not Fount \"key_id\"");
    EXPECT_NE(q->FindField("ID"), nullptr);
    q->GetTransaction()->Commit();
}

TEST_P(MinDatabaseTest, OnlyFirstStatementRunsAndBlankTextIsNoOp)
{
    // ExecSQL runs only the first statement of the text, so only id 1 is inserted. Text containing
    // only a comment yields no statement and does nothing.
    db->ExecSQL("INSERT INTO t (id) VALUES (1); INSERT INTO t (id) VALUES (2)");
    db->ExecSQL("  -- nothing here");
    EXPECT_EQ(CountRows(*db, "t"), 1);
}

TEST_P(MinDatabaseTest, NestedSavepointsCommitAndRollback)
{
    // Two transaction objects on one connection nest as savepoints when inner starts while outer
    // is open.
    auto outer = db->CreateTransaction();
    auto inner = db->CreateTransaction();
    auto q = db->CreateQuery();
    q->SetTransaction(outer.get());
    outer->StartTransaction();
    q->SetSQL("INSERT INTO t (id) VALUES (1)");
    q->Execute();

    inner->StartTransaction();
    q->SetTransaction(inner.get());
    q->SetSQL("INSERT INTO t (id) VALUES (2)");
    q->Execute();
    // Rolling back inner undoes only id 2 and ends inner.
    inner->Rollback();
    EXPECT_FALSE(inner->InTransaction());

    inner->StartTransaction();
    q->SetSQL("INSERT INTO t (id) VALUES (3)");
    q->Execute();
    inner->Commit();
    outer->Commit();
    EXPECT_EQ(CountRows(*db, "t"), 2); // rows 1 and 3

    // Rolling back the outer savepoint undoes a committed inner one.
    outer->StartTransaction();
    q->SetTransaction(outer.get());
    q->SetSQL("INSERT INTO t (id) VALUES (4)");
    q->Execute();
    inner->StartTransaction();
    q->SetTransaction(inner.get());
    q->SetSQL("INSERT INTO t (id) VALUES (5)");
    q->Execute();
    inner->Commit();
    // Rolling back outer also undoes id 5, which inner had committed only into the outer
    // savepoint, so the count stays 2.
    outer->Rollback();
    EXPECT_EQ(CountRows(*db, "t"), 2);
}

// A statement failing inside a transaction the caller started must not end it; the caller's
// rollback then undoes the earlier update too.
TEST_P(MinDatabaseTest, FailingStatementInTransactionLeavesDataAsItWas)
{
    db->ExecSQL("INSERT INTO t (id, name) VALUES (1, 'one')");
    auto t = db->CreateTransaction();
    t->StartTransaction();
    auto q = db->CreateQuery();
    q->SetTransaction(t.get());
    q->SetSQL("UPDATE t SET name = 'changed' WHERE id = 1");
    q->Execute();
    // A duplicate primary key 1 fails with constraint code 19.
    q->SetSQL("INSERT INTO t (id) VALUES (1)");
    const QString error = ErrorOf([&] { q->Execute(); });
    EXPECT_TRUE(error.startsWith("[TMinQuery_Sqlite3.Execute](19)")) << error.toStdString();
    EXPECT_TRUE(t->InTransaction()); // the caller's transaction is the caller's to end
    t->Rollback();

    auto r = db->CreateQuery();
    r->SetSQL("SELECT name FROM t");
    r->Open();
    ASSERT_TRUE(r->Next());
    EXPECT_EQ(r->GetField(0)->GetAsString(), "one");
    EXPECT_FALSE(r->Next());
    r->GetTransaction()->Commit();
}

// Under AutoTransaction, Prepare opens a savepoint owned by the query. A failing Execute rolls it
// back, which also discards the first, successful insert, so the count is 0.
TEST_P(MinDatabaseTest, ErrorUndoesTheSavepointTheQueryOpened)
{
    auto q = db->CreateQuery();
    q->SetSQL("INSERT INTO t (id) VALUES (:id)");
    q->Prepare();
    EXPECT_TRUE(q->GetTransaction()->InTransaction());
    q->GetParam(0)->SetAsInteger(1);
    q->Execute();
    q->GetParam(0)->SetAsInteger(1);
    EXPECT_THROW(q->Execute(), EPwError);
    EXPECT_FALSE(q->GetTransaction()->InTransaction());
    EXPECT_EQ(CountRows(*db, "t"), 0);
    // An ExecSQL that fails at Prepare also leaves the default transaction ended.
    EXPECT_EQ(ErrorOf([&] { db->ExecSQL("INSERT INTO nowhere VALUES (1)"); }),
              "[TSqlite3Query.Prepare](1)no such table: nowhere");
    EXPECT_FALSE(db->GetDefaultTransaction()->InTransaction());
}

// Names the false param Memory and the true param File in the test output.
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, MinDatabaseTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

// ":memory:" is recognised in any letter case and never creates a file of that name. A real
// missing file is refused by Open rather than created.
TEST(MinDatabaseConnection, MemoryNameInAnyCaseAndMissingFile)
{
    pwtest::TempDir dir;
    for (const char* name : {":memory:", ":MEMORY:", ":Memory:"}) {
        TMinDatabase_Sqlite3 db;
        db.DatabaseName = name;
        db.Open();
        EXPECT_TRUE(db.Connected());
        db.ExecSQL("CREATE TABLE x (a)");
    }
    {
        TMinDatabase_Sqlite3 db;
        db.DatabaseName = ":MEMORY:";
        db.Open();
        db.ExecSQL("CREATE TABLE x (a)");
        TMinDatabase_Sqlite3 copy(db.CopyTo(":MeMoRy:"));
        // The object built from CopyTo's result reports OwnsConnection false and still accepts
        // writes.
        EXPECT_FALSE(copy.OwnsConnection);
        copy.ExecSQL("INSERT INTO x VALUES (1)");
    }
    EXPECT_FALSE(QFile::exists(":MEMORY:"));
    EXPECT_FALSE(QFile::exists(":MeMoRy:"));
    EXPECT_FALSE(QFile::exists(":Memory:"));

    TMinDatabase_Sqlite3 db;
    db.DatabaseName = dir.File("missing.db");
    EXPECT_EQ(ErrorOf([&] { db.Open(); }),
              "[TMinDatabase_Sqlite3.Open] File Not Found \"" + dir.File("missing.db") + "\"");
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(QFile::exists(dir.File("missing.db")));
}

TEST(MinDatabaseConnection, CreateDatabaseRefusesExistingFile)
{
    pwtest::TempDir dir;
    QFile f(dir.File("there.db"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = dir.File("there.db");
    // The existing file's bytes stay untouched, and the object remains unconnected.
    EXPECT_EQ(ErrorOf([&] { db.CreateDatabase(); }), "[TSqlite3Database.CreateDatabase]File Exits");
    EXPECT_FALSE(db.Connected());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep me");
}

TEST(MinDatabaseConnection, DestroyingConnectionFreesItsQueries)
{
    auto db = std::make_unique<TMinDatabase_Sqlite3>();
    db->DatabaseName = ":memory:";
    db->Open();
    db->ExecSQL("CREATE TABLE t (a)");
    // Released from its unique_ptr, the query is left to the connection, which lists it in
    // Queries() and must free it on destruction.
    TMinQuery* q = db->CreateQuery().release();
    q->SetSQL("SELECT a FROM t");
    q->Open();
    TMinTransaction* t = db->CreateTransaction().release();
    t->StartTransaction();
    EXPECT_EQ(db->Queries().size(), 1u);
    db.reset(); // frees q and t; a leak or double free shows under the sanitizers
}

TEST(MinDatabaseConnection, ObjectsNeedADatabase)
{
    // The query and transaction constructors refuse a null database. ExecSQL on a connection that
    // was never opened fails at Prepare.
    EXPECT_EQ(ErrorOf([] { TMinQuery_Sqlite3 q(nullptr); }), "[TMinQuery.Create] Invalid Database Object");
    EXPECT_EQ(ErrorOf([] { TMinTransaction_Sqlite3 t(nullptr); }), "[TMinTransaction.Create] Invalid Database Object");
    TMinDatabase_Sqlite3 closed;
    EXPECT_EQ(ErrorOf([&] { closed.ExecSQL("SELECT 1"); }), "[TSqlite3Query.Prepare] Database Not Open");
}

// With AutoTransaction true, Execute leaves a savepoint open until Commit, so another connection
// sees no row; with it false, the row is written at once.
TEST(MinDatabaseConnection, AutoTransactionDecidesWhetherPrepareOpensASavepoint)
{
    pwtest::TempDir dir;
    for (const bool autoTransaction : {true, false}) {
        TMinDatabase_Sqlite3 db;
        db.AutoTransaction = autoTransaction;
        db.DatabaseName = dir.File(autoTransaction ? "auto.db" : "plain.db");
        db.CreateDatabase();
        db.ExecSQL("CREATE TABLE t (a INTEGER, d DATETIME, e date)");
        auto q = db.CreateQuery();
        q->SetSQL("INSERT INTO t (a) VALUES (1)");
        q->Execute();
        EXPECT_EQ(q->GetTransaction()->InTransaction(), autoTransaction);

        // Without a commit only the auto-committing connection has written the row.
        TMinDatabase_Sqlite3 other;
        other.AutoTransaction = false;
        other.DatabaseName = db.DatabaseName;
        other.Open();
        auto r = other.CreateQuery();
        r->SetSQL("SELECT a, d, e FROM t");
        r->Open();
        // Next is true only when the row was written without a commit.
        EXPECT_EQ(r->Next(), !autoTransaction);
        if (!autoTransaction) {
            EXPECT_EQ(r->GetFieldByName("d")->DataKind, mdkDateTime); // null, so the declared kind stays
            EXPECT_EQ(r->GetFieldByName("e")->DataKind, mdkNone);     // small letters do not count
        }
        // The reader is closed before the writer commits.
        r->Close();
        q->GetTransaction()->Commit();
    }
}

TEST(MinDatabaseConnection, SetSqlClosesAPreparedQuery)
{
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = ":memory:";
    db.Open();
    auto q = db.CreateQuery();
    q->SetSQL("SELECT :a");
    q->Prepare();
    EXPECT_EQ(q->ParamCount(), 1);
    // Changing the SQL of a prepared query unprepares it and drops its parameters, so Open
    // prepares the new text.
    q->SetSQL("SELECT 2");
    EXPECT_FALSE(q->Prepared());
    EXPECT_EQ(q->ParamCount(), 0);
    q->Open();
    ASSERT_TRUE(q->Next());
    EXPECT_EQ(q->GetField(0)->GetAsInteger(), 2);
    q->GetTransaction()->Commit();
}

// A stop flag set from another thread ends a statement that would run for hours, as an error, soon after; the
// connection then runs its next statement as before, and without a flag nothing is stopped.
TEST(MinDatabaseConnection, StopFlagEndsARunningStatementFromAnotherThread)
{
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = QStringLiteral(":memory:");
    db.Open();
    std::atomic<bool> stop{false};
    // The connection holds only a pointer to the flag, which it checks while statements run;
    // StopWhen(nullptr) below detaches the flag before it goes out of scope.
    db.StopWhen(&stop);
    // A recursive CTE with no bound never ends by itself.
    const QString endless = QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n) "
                                           "select count(*) from n");
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(db.ExecSQL(endless), EPwError);
    stopper.join();
    // Sixty seconds is a generous bound; a stop that never took effect would run far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "not stopped";
    // With the flag cleared, the bounded 100000-row count runs to completion on the same
    // connection.
    stop = false;
    std::unique_ptr<TMinQuery> q = db.CreateQuery();
    q->SetSQL(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                             "select count(*) from n"));
    q->Open();
    ASSERT_TRUE(q->Next());
    EXPECT_EQ(q->GetField(0)->GetAsInteger(), 100000);
    q->Close();
    q->GetTransaction()->Commit();
    // Once the flag is detached, setting it to true no longer stops anything, and the query
    // reopens and counts all 100000 rows.
    db.StopWhen(nullptr);
    stop = true;
    q->Open();
    ASSERT_TRUE(q->Next());
    EXPECT_EQ(q->GetField(0)->GetAsInteger(), 100000);
}

TEST(MinDataTest, NullAndConversions)
{
    // A new value is null and reads as empty text and as zero in every numeric form.
    TMinData d;
    EXPECT_TRUE(d.IsNull);
    EXPECT_EQ(d.GetAsString(), "");
    EXPECT_EQ(d.GetAsInteger(), 0);
    EXPECT_EQ(d.GetAsFloat(), 0.0);
    EXPECT_EQ(d.GetAsDateTime(), 0.0);

    d.SetAsFloat(-2.75);
    // -2.75 truncates toward zero, giving -2.
    EXPECT_EQ(d.GetAsInteger(), -2); // truncates
    d.SetAsString(QStringLiteral("42"));
    EXPECT_EQ(d.GetAsInteger(), 42);
    EXPECT_EQ(d.GetAsFloat(), 42.0);
    d.SetAsString(QStringLiteral("4x"));
    // Text with trailing characters converts to 0, not to its leading digits.
    EXPECT_EQ(d.GetAsInteger(), 0);
    d.SetAsUTF8(QByteArray("3.5"));
    EXPECT_EQ(d.GetAsFloat(), 3.5);
    // Setting one representation clears the other: setting UTF-8 empties StrValue, and setting an
    // integer empties UTF8Value.
    EXPECT_TRUE(d.StrValue.isEmpty());
    d.SetAsInteger(9);
    EXPECT_TRUE(d.UTF8Value.isEmpty());
    EXPECT_EQ(d.GetAsString(), "9");
    EXPECT_EQ(d.GetAsDateTime(), 9.0);
    d.SetNull();
    // SetNull keeps DataKind and only marks the value null, so it reads as empty text and zero.
    EXPECT_EQ(d.DataKind, mdkInteger); // kind stays
    EXPECT_EQ(d.GetAsString(), "");
    EXPECT_EQ(d.GetAsInteger(), 0);
}

// The expected fields of one parse; when ok is false, they stay 0 and are not used.
struct DateCase
{
    const char* text;
    bool ok;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
};

class ParseDateTimeTest : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(ParseDateTimeTest, Parses)
{
    const DateCase& c = GetParam();
    // Starts at 123, so a failed parse shows that it reset value to 0.
    double value = 123;
    EXPECT_EQ(ParseDateTimeText(QString::fromUtf8(c.text), value), c.ok) << c.text;
    if (!c.ok) {
        EXPECT_EQ(value, 0.0);
        return;
    }
    double expected = 0;
    // The expected value comes from the encoder; the 1e-9 tolerance covers rounding of fractional
    // milliseconds.
    ASSERT_TRUE(EncodeMinDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms, expected));
    EXPECT_NEAR(value, expected, 1e-9) << c.text;
}

// Accepted forms include ISO text with an optional fraction (".5" gives 500 ms), day-first slashed
// dates, month names in any case, and a 12-hour clock where 12 AM is hour 0. Impossible dates and
// times, two-digit years, incomplete or empty text and unknown month names are refused.
INSTANTIATE_TEST_SUITE_P(Cases, ParseDateTimeTest,
                         ::testing::Values(DateCase{"2016-03-05 14:07:09", true, 2016, 3, 5, 14, 7, 9, 0},
                                           DateCase{"05/03/2016", true, 2016, 3, 5, 0, 0, 0, 0},
                                           DateCase{"5 MAR 2016 2:07PM", true, 2016, 3, 5, 14, 7, 0, 0},
                                           DateCase{"5 march 2016", true, 2016, 3, 5, 0, 0, 0, 0},
                                           DateCase{"2016-03-05 12:30:00 AM", true, 2016, 3, 5, 0, 30, 0, 0},
                                           DateCase{"2016-03-05 12:30:00 PM", true, 2016, 3, 5, 12, 30, 0, 0},
                                           DateCase{"2016-03-05 14:07:09.5", true, 2016, 3, 5, 14, 7, 9, 500},
                                           DateCase{"2016-03-05 14:07:09.123", true, 2016, 3, 5, 14, 7, 9, 123},
                                           DateCase{"2016-03-05 2:07 PM", false}, DateCase{"2016-02-30", false},
                                           DateCase{"16-03-05", false}, DateCase{"03 2016 05", false},
                                           DateCase{"", false}, DateCase{"2016-03", false},
                                           DateCase{"2016-13-01", false}, DateCase{"2016-03-05 24:00", false},
                                           DateCase{"2016-03-05 10:60", false}, DateCase{"2016 FOO 05", false}));

} // namespace
