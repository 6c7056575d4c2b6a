#pragma once

#include <atomic>
#include <functional>

#include "data/uMinDatabase.h"
#include "data/uSqlite3Library.h"

class TMinField_Sqlite3 : public TMinField
{
};

class TMinParam_Sqlite3 : public TMinParam
{
};

// A connection on SQLite. The library is loaded with the first such object and unloaded with
// the last one. An adopted handle (from CopyTo) belongs to the object and is closed with it.
class TMinDatabase_Sqlite3 : public TMinDatabase
{
public:
    explicit TMinDatabase_Sqlite3(sqlite3* existingHandle = nullptr);
    ~TMinDatabase_Sqlite3() override;

    // With it on, every Prepare opens the query's transaction (a savepoint) when it is not open.
    bool AutoTransaction = true;

    std::unique_ptr<TMinTransaction> CreateTransaction() override;
    std::unique_ptr<TMinQuery> CreateQuery() override;
    bool Connected() const override { return FHandle != nullptr; }
    void Open() override;
    void Close() override;
    void CreateDatabase() override;
    bool CopyToFile(const QString& fileName, const TMinProgressEvent& progress = {}) override;
    bool CopyFromFile(const QString& fileName, const TMinProgressEvent& progress = {}) override;

    // Copies the open database into a new connection to destName (":memory:" for memory) and
    // returns it open; the caller owns it, usually by passing it to a new connection object.
    // nullptr when the progress callback stopped the copy.
    sqlite3* CopyTo(const QString& destName, const TMinProgressEvent& progress = {});
    // SQLite's quick check of the open database's pages and b-trees: empty when it finds nothing, else its first
    // finding. A page too broken to read raises the engine's error instead.
    QString QuickCheck();
    // The same, and whether the table's indexes hold exactly its rows, for one table.
    QString IntegrityCheck(const QString& table);

    // From now on a statement of this connection stops (and raises) soon after stop is set, from any thread: a
    // connection at work on a thread of its own is ended so. Nullptr: never.
    void StopWhen(const std::atomic<bool>* stop);

    // Raises what a statement that finds the database damaged (SQLite's corrupt or not-a-database result) reports
    // in place of the engine's error, once the statement is undone. Unset: the engine's error.
    std::function<void()> OnDamaged;

    sqlite3* Handle() const { return FHandle; }
    RlibSqlite3* Library() const { return FLib; }

    // How long a busy or locked backup step is retried before the copy fails (milliseconds).
    static int BackupBusyTimeoutMs;

private:
    RlibSqlite3* FLib;
    sqlite3* FHandle = nullptr;
};

class TMinTransaction_Sqlite3;

class TMinQuery_Sqlite3 : public TMinQuery
{
public:
    explicit TMinQuery_Sqlite3(TMinDatabase_Sqlite3* database);
    ~TMinQuery_Sqlite3() override;

    bool Active() const override { return FActive; }
    bool Prepared() const override { return FStatement != nullptr; }
    void Prepare() override;
    void Execute() override;
    void Open() override;
    void Close() override;
    bool Next() override;

private:
    void BuildParams();
    void BindParams();
    void LoadRow();
    void Step(const char* context, int& result);
    [[noreturn]] void Fail(const char* context, int result);
    void DropStatement();
    TMinDatabase_Sqlite3* Db() const { return static_cast<TMinDatabase_Sqlite3*>(FDatabase); }

    RlibSqlite3* FLib;
    sqlite3_stmt* FStatement = nullptr;
    bool FFirstRowPending = false;
    bool FActive = false;
    bool FDone = false;
    // The savepoint this query opened by itself, so that an error can undo it.
    TMinTransaction_Sqlite3* FOwnTransaction = nullptr;
    quint64 FOwnTransactionStart = 0;
};

// A transaction as an SQLite savepoint named after the object, so several can nest.
class TMinTransaction_Sqlite3 : public TMinTransaction
{
public:
    explicit TMinTransaction_Sqlite3(TMinDatabase_Sqlite3* database);
    ~TMinTransaction_Sqlite3() override;

    bool InTransaction() const override { return FInTransaction; }
    void StartTransaction() override;
    void Rollback() override;
    void Commit() override;

    QString GetSavepointName() const;
    // Counts the starts, so a query can tell whether the savepoint it opened is still the open one.
    quint64 StartCount() const { return FStartCount; }

private:
    void QuickSql(const QString& sql);
    QString QuotedName() const;

    RlibSqlite3* FLib;
    bool FInTransaction = false;
    quint64 FStartCount = 0;
};

// "" when the connection holds no error, else "(code)message".
QString GetSqlite3ErrorText(sqlite3* handle);
// "yyyy-mm-dd HH:nn:ss" of a day count from 1899-12-30.
QString FormatSqlDateTime(double value);
// True for ":memory:" in any letter case.
bool IsSqliteMemoryName(const QString& name);
