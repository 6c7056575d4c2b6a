/*
 * Backs the TMin connection, query and transaction classes with SQLite, calling it through the
 * library table FLib that is loaded in the connection's constructor and released in its
 * destructor. A query prepares its text with sqlite3_prepare_v2, binds its TMinParam values by
 * position, and steps rows into TMinField values. When AutoTransaction is set and the query's
 * transaction is not open, Prepare starts that transaction and remembers its start number, so that
 * Fail can roll back only the savepoint it opened. Transactions are named savepoints on the shared
 * connection handle. Copies go through the online backup API in RunBackup, where a progress
 * callback can stop them and busy steps are retried for up to BackupBusyTimeoutMs. Errors are
 * thrown as EPwError, and corruption codes also call the connection's OnDamaged first.
 */
#include "data/uMinDatabase_Sqlite3.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "data/uPwException.h"

// Milliseconds RunBackup keeps retrying busy or locked steps, counted from the first such step in
// a run; any step that makes progress restarts the count.
int TMinDatabase_Sqlite3::BackupBusyTimeoutMs = 10000;

namespace {

const QString MemoryName = QStringLiteral(":memory:");

// Every savepoint start gets its own number, so a query can recognise the one it opened.
std::atomic<quint64> SavepointStarts{0};

// SQLite only knows the in-memory name in small letters; any other spelling would become a file.
QByteArray SqliteName(const QString& name)
{
    // For example ":MEMORY:" is passed as ":memory:"; every other name goes through as its UTF-8
    // bytes.
    return IsSqliteMemoryName(name) ? MemoryName.toUtf8() : name.toUtf8();
}

// The connection's error text, or the bare result code when the connection holds none.
QString ErrorTextOr(sqlite3* handle, int result)
{
    // A null handle skips the lookup, so a failed open that returned no handle still yields a
    // message such as the code in parentheses followed by "database is locked".
    QString text = handle ? GetSqlite3ErrorText(handle) : QString();
    if (text.isEmpty()) {
        const char* what = result == SQLITE_BUSY     ? "database is locked"
                           : result == SQLITE_LOCKED ? "database table is locked"
                                                     : "Failed";
        text = QStringLiteral("(%1)%2").arg(result).arg(QLatin1String(what));
    }
    return text;
}

bool FileExists(const QString& name)
{
    // False for directories as well as missing paths, so a directory name counts as not found.
    return QFileInfo(name).isFile();
}

// One backup from source to dest, 10 pages a step. Busy or locked steps are retried for a
// bounded time. False when the progress callback stopped it; the backup is finished either way.
bool RunBackup(RlibSqlite3* lib, sqlite3_backup* backup, sqlite3* dest, TMinDatabase* sender,
               const TMinProgressEvent& progress, bool swallowCallbackErrors, const QString& prefix)
{
    // Times the current run of busy steps; waiting tells whether such a run is in progress.
    QElapsedTimer busySince;
    bool waiting = false;
    int result = SQLITE_OK;
    bool completed = false;
    bool aborted = false;
    // The outer try makes sure the backup object is finished even when the callback's exception is
    // passed on.
    try {
        for (;;) {
            // The callback is asked before every step, including the first, so a stop can come
            // before any page is copied.
            if (progress) {
                bool abort = false;
                try {
                    progress(sender, abort);
                } catch (...) {
                    // CopyDatabase passes false, so callback exceptions reach its caller; CopyTo
                    // passes true, so they are ignored and the copy goes on.
                    if (!swallowCallbackErrors)
                        throw;
                }
                if (abort) {
                    aborted = true;
                    break;
                }
            }
            result = lib->sqlite3_backup_step(backup, 10);
            if (result == SQLITE_DONE) {
                completed = true;
                break;
            }
            // Progress was made, so a later busy run starts a fresh timeout.
            if (result == SQLITE_OK) {
                waiting = false;
                continue;
            }
            if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
                if (!waiting) {
                    busySince.start();
                    waiting = true;
                }
                // With the default 10000 ms and 100 ms sleeps, a continuously busy source gets
                // roughly 100 retries before the copy fails.
                if (busySince.elapsed() < TMinDatabase_Sqlite3::BackupBusyTimeoutMs) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    continue;
                }
            }
            // Any other code, or a busy run past the timeout, ends the loop without completion and
            // leads to the throw below.
            break;
        }
    } catch (...) {
        lib->sqlite3_backup_finish(backup);
        throw;
    }
    lib->sqlite3_backup_finish(backup); // stores a failed step's error on dest
    // A stop requested by the callback returns false without throwing; only a failed step throws.
    if (!completed && !aborted)
        throw EPwError(prefix + ErrorTextOr(dest, result));
    return completed;
}

} // namespace

bool IsSqliteMemoryName(const QString& name)
{
    // Case is ignored here, while SqliteName passes the small-letter spelling on to SQLite.
    return name.compare(MemoryName, Qt::CaseInsensitive) == 0;
}

QString GetSqlite3ErrorText(sqlite3* handle)
{
    // Release balances this library load on every return, including the early one for code 0.
    RlibSqlite3& lib = LoadSqlite3Library();
    struct Release
    {
        ~Release() { ReleaseSqlite3Library(); }
    } release;
    const int code = lib.sqlite3_errcode(handle);
    // Code 0 means the connection has no error recorded; otherwise the text reads "(code)message".
    if (code == 0)
        return QString();
    return QStringLiteral("(%1)").arg(code) + QString::fromUtf8(lib.sqlite3_errmsg(handle));
}

QString FormatSqlDateTime(double value)
{
    // Seconds only; milliseconds are dropped. For example 0.5 gives "1899-12-30 12:00:00".
    return DecodeMinDateTime(value).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// ---- TMinDatabase_Sqlite3

TMinDatabase_Sqlite3::TMinDatabase_Sqlite3(sqlite3* existingHandle)
    : TMinDatabase(existingHandle), FLib(&LoadSqlite3Library()), FHandle(existingHandle)
{
}

TMinDatabase_Sqlite3::~TMinDatabase_Sqlite3()
{
    // Registered queries and transactions are freed first, then the handle is closed, then the
    // library reference taken in the constructor is released.
    FreeQueries();
    FreeTransactions();
    Close();
    ReleaseSqlite3Library();
}

std::unique_ptr<TMinTransaction> TMinDatabase_Sqlite3::CreateTransaction()
{
    return std::make_unique<TMinTransaction_Sqlite3>(this);
}

std::unique_ptr<TMinQuery> TMinDatabase_Sqlite3::CreateQuery()
{
    return std::make_unique<TMinQuery_Sqlite3>(this);
}

void TMinDatabase_Sqlite3::Open()
{
    // Open also reopens: a current handle is closed first, closing its queries and rolling back
    // its transactions.
    Close();
    // Memory and empty names skip the check; any other name must be an existing file, so Open
    // never creates a file, which is left to CreateDatabase.
    if (!IsSqliteMemoryName(DatabaseName) && !DatabaseName.isEmpty() && !FileExists(DatabaseName))
        throw EPwError(QStringLiteral("[TMinDatabase_Sqlite3.Open] File Not Found \"%1\"").arg(DatabaseName));
    sqlite3* handle = nullptr;
    const int result = FLib->sqlite3_open(SqliteName(DatabaseName).constData(), &handle);
    if (result != SQLITE_OK) {
        // The text is read before the close, because closing the handle discards its message;
        // sqlite3_open can hand back a handle even when it fails.
        const QString text = ErrorTextOr(handle, result);
        FLib->sqlite3_close(handle);
        throw EPwError("[TMinDatabase_Sqlite3.Open]" + text);
    }
    // FHandle is set only on success, so a failed Open leaves the object closed.
    FHandle = handle;
}

void TMinDatabase_Sqlite3::Close()
{
    if (!FHandle)
        return;
    for (TMinQuery* q : Queries())
        q->Close();
    // Rollback errors are ignored, because closing the handle discards open savepoints anyway.
    for (TMinTransaction* t : Transactions()) {
        try {
            t->Rollback();
        } catch (const std::exception&) {
            // Closing the connection rolls back whatever is still open.
        }
    }
    FLib->sqlite3_close(FHandle);
    FHandle = nullptr;
}

void TMinDatabase_Sqlite3::CreateDatabase()
{
    Close();
    // An existing file is refused, while memory names and an empty name pass and get a new
    // database.
    if (!IsSqliteMemoryName(DatabaseName) && QFileInfo::exists(DatabaseName))
        throw EPwError(QStringLiteral("[TSqlite3Database.CreateDatabase]File Exits"));
    sqlite3* handle = nullptr;
    const int result = FLib->sqlite3_open(SqliteName(DatabaseName).constData(), &handle);
    if (result != SQLITE_OK) {
        const QString text = ErrorTextOr(handle, result);
        FLib->sqlite3_close(handle);
        throw EPwError("[TSqlite3Database.Open]" + text);
    }
    FHandle = handle;
}

namespace {

// Copies the database file source onto dest without touching any open connection.
bool CopyDatabase(RlibSqlite3* lib, TMinDatabase* sender, const QString& source, const QString& dest,
                  const TMinProgressEvent& progress)
{
    // Both files get their own handles, so the copy runs apart from any connection this object
    // holds.
    const QString prefix = QStringLiteral("[TSqlite3Database.CopyDatabase]");
    // A missing file (or a fresh in-memory database) would be copied over dest as an empty one.
    if (!FileExists(source))
        throw EPwError(prefix + QStringLiteral(" File Not Found \"%1\"").arg(source));
    sqlite3* src = nullptr;
    int result = lib->sqlite3_open(SqliteName(source).constData(), &src);
    if (result != SQLITE_OK) {
        const QString text = ErrorTextOr(src, result);
        lib->sqlite3_close(src);
        throw EPwError(prefix + text);
    }
    sqlite3* dst = nullptr;
    // sqlite3_open creates the destination file when it is missing.
    result = lib->sqlite3_open(SqliteName(dest).constData(), &dst);
    if (result != SQLITE_OK) {
        const QString text = ErrorTextOr(dst, result);
        lib->sqlite3_close(dst);
        lib->sqlite3_close(src);
        throw EPwError(prefix + text);
    }
    bool completed = false;
    try {
        // Only the "main" schema is copied; a null result leaves its error on dst.
        sqlite3_backup* backup = lib->sqlite3_backup_init(dst, "main", src, "main");
        if (!backup)
            throw EPwError(prefix + ErrorTextOr(dst, SQLITE_ERROR));
        completed = RunBackup(lib, backup, dst, sender, progress, false, prefix);
    } catch (...) {
        // Both handles are closed on every path, with the destination closed first.
        lib->sqlite3_close(dst);
        lib->sqlite3_close(src);
        throw;
    }
    lib->sqlite3_close(dst);
    lib->sqlite3_close(src);
    return completed;
}

} // namespace

bool TMinDatabase_Sqlite3::CopyToFile(const QString& fileName, const TMinProgressEvent& progress)
{
    // Copies the file named by DatabaseName, not the open connection, so it fails for a memory
    // name that has no such file; CopyTo copies from the connection instead.
    return CopyDatabase(FLib, this, DatabaseName, fileName, progress);
}

bool TMinDatabase_Sqlite3::CopyFromFile(const QString& fileName, const TMinProgressEvent& progress)
{
    // Overwrites the file named by DatabaseName while this object's own connection may still be
    // open on it.
    return CopyDatabase(FLib, this, fileName, DatabaseName, progress);
}

namespace {

// The first row of a check pragma, "" for "ok".
QString FirstFinding(TMinDatabase_Sqlite3& db, const QString& pragma)
{
    // The commit below releases any savepoint that Prepare opened, so a check leaves no
    // transaction behind.
    std::unique_ptr<TMinQuery> q = db.CreateQuery();
    q->SetSQL(pragma);
    q->Open();
    QString finding;
    // Only the first row is read: "ok" becomes "", and anything else is the first problem
    // reported.
    if (q->Next())
        finding = QString::fromUtf8(q->GetField(0)->GetAsUTF8());
    q->GetTransaction()->Commit();
    q->Close();
    // Each finding of the main database begins with a line naming it.
    static const QString header = QStringLiteral("*** in database main ***\n");
    if (finding.startsWith(header))
        finding.remove(0, header.size());
    return finding == QLatin1String("ok") ? QString() : finding;
}

bool IsDamage(int result)
{
    // Extended result codes keep the primary code in their low 8 bits, so extended corruption
    // codes also count as damage.
    return (result & 0xff) == SQLITE_CORRUPT || (result & 0xff) == SQLITE_NOTADB;
}

} // namespace

namespace {

// How many of the engine's steps run between two looks at a stop flag: some microseconds.
constexpr int StepsBetweenStopLooks = 1000;

int StopRequested(void* stop)
{
    // A nonzero result makes SQLite interrupt the running statement, which then fails with an
    // interrupt code.
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

} // namespace

void TMinDatabase_Sqlite3::StopWhen(const std::atomic<bool>* stop)
{
    // Nothing is installed without a connection; a flag that is installed must stay alive until
    // StopWhen(nullptr) or Close.
    if (!FHandle)
        return;
    // A null stop removes the handler; the const_cast only fits the C signature, since
    // StopRequested only reads the flag.
    FLib->sqlite3_progress_handler(FHandle, stop ? StepsBetweenStopLooks : 0, stop ? &StopRequested : nullptr,
                                   const_cast<std::atomic<bool>*>(stop));
}

QString TMinDatabase_Sqlite3::QuickCheck()
{
    return FirstFinding(*this, QStringLiteral("PRAGMA quick_check"));
}

QString TMinDatabase_Sqlite3::IntegrityCheck(const QString& table)
{
    QString name = table;
    // Quotes are doubled so the name stays a single SQL string literal, e.g. O'Neil becomes
    // 'O''Neil'.
    name.replace(QLatin1Char('\''), QStringLiteral("''"));
    return FirstFinding(*this, QStringLiteral("PRAGMA integrity_check('%1')").arg(name));
}

sqlite3* TMinDatabase_Sqlite3::CopyTo(const QString& destName, const TMinProgressEvent& progress)
{
    // Unlike CopyToFile this reads through the open connection, so in-memory databases can be
    // copied as well.
    if (!Connected())
        throw EPwError(QStringLiteral("[TMinDatabase_Sqlite3.CopyTo] Source Database Not Open"));
    sqlite3* dest = nullptr;
    const int result = FLib->sqlite3_open(SqliteName(destName).constData(), &dest);
    if (result != SQLITE_OK) {
        const QString text = ErrorTextOr(dest, result);
        FLib->sqlite3_close(dest);
        throw EPwError("[TMinDatabase_Sqlite3.CopyTo]" + text);
    }
    const QString prefix = QStringLiteral("[TSqlite3Database.CopyTo]");
    bool completed = false;
    try {
        sqlite3_backup* backup = FLib->sqlite3_backup_init(dest, "main", FHandle, "main");
        if (!backup)
            throw EPwError(prefix + ErrorTextOr(dest, SQLITE_ERROR));
        completed = RunBackup(FLib, backup, dest, this, progress, true, prefix);
    } catch (...) {
        FLib->sqlite3_close(dest);
        throw;
    }
    if (!completed) {
        // A stopped copy gives nothing back and leaves nothing open.
        FLib->sqlite3_close(dest);
        return nullptr;
    }
    // The caller owns the returned handle and must close it with sqlite3_close.
    return dest;
}

// ---- TMinQuery_Sqlite3

TMinQuery_Sqlite3::TMinQuery_Sqlite3(TMinDatabase_Sqlite3* database) : TMinQuery(database), FLib(database->Library()) {}

TMinQuery_Sqlite3::~TMinQuery_Sqlite3()
{
    // Closing finalizes the statement but leaves the query's transaction as it is.
    Close();
}

void TMinQuery_Sqlite3::DropStatement()
{
    if (FStatement)
        FLib->sqlite3_finalize(FStatement);
    FStatement = nullptr;
    FActive = false;
    FFirstRowPending = false;
    FDone = false;
}

void TMinQuery_Sqlite3::Fail(const char* context, int result)
{
    // The error text is read first, since finalizing and rolling back can replace the connection's
    // error.
    const QString text = ErrorTextOr(Db()->Handle(), result);
    DropStatement();
    // Undo the savepoint this query opened, so it cannot hold the database in a write
    // transaction (which blocks every later copy of it).
    if (FOwnTransactionStart != 0) {
        auto* t = dynamic_cast<TMinTransaction_Sqlite3*>(GetTransaction());
        // The rollback happens only while the savepoint is still the one this query started; once
        // the transaction has been committed and restarted, StartCount no longer matches and it is
        // left alone.
        if (t && t->InTransaction() && t->StartCount() == FOwnTransactionStart) {
            try {
                t->Rollback();
            } catch (const std::exception&) {
                // The statement's own error is the one to report.
            }
        }
        FOwnTransactionStart = 0;
    }
    // OnDamaged runs before the throw, for corruption and not-a-database codes.
    if (IsDamage(result) && Db()->OnDamaged)
        Db()->OnDamaged();
    throw EPwError(QStringLiteral("[%1]").arg(QLatin1String(context)) + text);
}

void TMinQuery_Sqlite3::Prepare()
{
    Close();
    if (!Db()->Connected())
        throw EPwError(QStringLiteral("[TSqlite3Query.Prepare] Database Not Open"));
    TMinTransaction* t = GetTransaction();
    // A savepoint is opened only when none is open and AutoTransaction is on; its number is
    // recorded only when the transaction is the SQLite kind.
    if (!t->InTransaction() && Db()->AutoTransaction) {
        t->StartTransaction();
        if (auto* st = dynamic_cast<TMinTransaction_Sqlite3*>(t))
            FOwnTransactionStart = st->StartCount();
    }
    const QByteArray sql = FSQL.toUtf8();
    sqlite3_stmt* statement = nullptr;
    // The byte length is passed and the tail is ignored, so only the first statement of the text
    // is prepared; empty text or a bare comment gives a null statement with SQLITE_OK.
    const int result = FLib->sqlite3_prepare_v2(Db()->Handle(), sql.constData(), int(sql.size()), &statement, nullptr);
    if (result != SQLITE_OK) {
        if (statement)
            FLib->sqlite3_finalize(statement);
        FStatement = nullptr;
        // Fail always throws, so the lines below run only after a successful prepare.
        Fail("TSqlite3Query.Prepare", result);
    }
    FStatement = statement;
    BuildParams();
}

void TMinQuery_Sqlite3::BuildParams()
{
    ClearParams();
    if (!FStatement)
        return;
    // SQLite numbers parameters from 1; FParams[i] holds number i+1. For example ":id" is named
    // "id", a bare "?" gets an empty name, and a one-character name is kept whole.
    const int count = FLib->sqlite3_bind_parameter_count(FStatement);
    for (int i = 1; i <= count; ++i) {
        QString name = QString::fromUtf8(FLib->sqlite3_bind_parameter_name(FStatement, i));
        if (name.size() > 1 && (name[0] == '$' || name[0] == ':' || name[0] == '?' || name[0] == '@'))
            name.remove(0, 1);
        auto param = std::make_unique<TMinParam_Sqlite3>();
        param->Name = name;
        FParams.push_back(std::move(param));
    }
}

void TMinQuery_Sqlite3::BindParams()
{
    // A statement that ran before must be reset before it takes new values.
    FLib->sqlite3_reset(FStatement);
    for (int i = 0; i < ParamCount(); ++i) {
        const TMinParam* p = FParams[i].get();
        const int pos = i + 1;
        int result = SQLITE_OK;
        auto bindText = [&](const QByteArray& bytes) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporary arrays may go away at
            // once; a null array binds as empty text, not as NULL.
            return FLib->sqlite3_bind_text(FStatement, pos, bytes.isNull() ? "" : bytes.constData(), int(bytes.size()),
                                           SQLITE_TRANSIENT);
        };
        // IsNull wins over the kind; integers are widened to 64 bits, date-times go as "yyyy-MM-dd
        // HH:mm:ss" text, and every other kind, blobs included, binds StrValue as text.
        if (p->IsNull)
            result = FLib->sqlite3_bind_null(FStatement, pos);
        else if (p->DataKind == mdkInteger)
            result = FLib->sqlite3_bind_int64(FStatement, pos, p->IntValue);
        else if (p->DataKind == mdkFloat)
            result = FLib->sqlite3_bind_double(FStatement, pos, p->FloatValue);
        else if (p->DataKind == mdkDateTime)
            result = bindText(FormatSqlDateTime(p->FloatValue).toUtf8());
        else if (p->DataKind == mdkUTF8)
            result = bindText(p->UTF8Value);
        else
            result = bindText(p->StrValue);
        if (result != SQLITE_OK)
            Fail("TMinQuery_Sqlite3.BindParams", result);
    }
}

void TMinQuery_Sqlite3::Step(const char* context, int& result)
{
    result = FLib->sqlite3_step(FStatement);
    // Anything but a row or the end (I/O error, corrupt page, busy database) is an error.
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        Fail(context, result);
}

void TMinQuery_Sqlite3::Execute()
{
    if (FActive)
        Close();
    if (!Prepared())
        Prepare();
    if (!FStatement)
        return; // a text without a statement
    BindParams();
    int result = SQLITE_OK;
    Step("TMinQuery_Sqlite3.Execute", result);
    // Execute steps only once; the reset ends the run so that the next Execute or Open starts
    // over, and it can report an error of its own.
    result = FLib->sqlite3_reset(FStatement);
    if (result != SQLITE_OK)
        Fail("TMinQuery_Sqlite3.Execute", result);
}

void TMinQuery_Sqlite3::Open()
{
    if (FActive)
        Close();
    if (!Prepared())
        Prepare();
    // Preset for an empty result: FDone makes Next return false without stepping.
    FFirstRowPending = false;
    FActive = false;
    FDone = true;
    if (!FStatement) {
        ClearFields();
        return;
    }
    BindParams();
    int result = SQLITE_OK;
    // The first step runs before the columns are read; fields are rebuilt on every Open.
    Step("TSqlite3Query.Open", result);
    ClearFields();
    const int count = FLib->sqlite3_column_count(FStatement);
    for (int i = 0; i < count; ++i) {
        auto field = std::make_unique<TMinField_Sqlite3>();
        field->Name = QString::fromUtf8(FLib->sqlite3_column_name(FStatement, i));
        const char* declType = FLib->sqlite3_column_decltype(FStatement, i);
        // Only a declared type in capitals that begins with DATE marks a date column.
        QByteArray lead;
        // For example "DATETIME" and "DATE" mark a date column, while "date" and "TIMESTAMP" do
        // not; the scan stops at the first character that is not a capital letter.
        for (const char* c = declType; c && *c >= 'A' && *c <= 'Z'; ++c)
            lead += *c;
        field->SetDataKind(lead.startsWith("DATE") ? mdkDateTime : mdkNone);
        FFields.push_back(std::move(field));
    }
    // The first row is loaded now, and FFirstRowPending lets the first Next return it without
    // stepping.
    if (result == SQLITE_ROW) {
        LoadRow();
        FFirstRowPending = true;
        FActive = true;
        FDone = false;
    }
}

bool TMinQuery_Sqlite3::Next()
{
    if (FFirstRowPending) {
        FFirstRowPending = false;
        return true;
    }
    // Stepping past the end would start the statement over.
    if (!FStatement || FDone) {
        FActive = false;
        return false;
    }
    int result = SQLITE_OK;
    Step("TSqlite3Query.Next", result);
    if (result == SQLITE_ROW) {
        LoadRow();
        return true;
    }
    FDone = true;
    FActive = false;
    return false;
}

void TMinQuery_Sqlite3::Close()
{
    DropStatement();
    ClearFields();
    ClearParams();
}

void TMinQuery_Sqlite3::LoadRow()
{
    for (int i = 0; i < FieldCount(); ++i) {
        TMinField* f = FFields[i].get();
        switch (FLib->sqlite3_column_type(FStatement, i)) {
        case SQLITE_INTEGER:
            // sqlite3_column_int keeps only 32 bits, matching IntValue; larger integers lose their
            // high bits.
            f->SetAsInteger(FLib->sqlite3_column_int(FStatement, i));
            break;
        case SQLITE_FLOAT:
            f->SetAsFloat(FLib->sqlite3_column_double(FStatement, i));
            break;
        case SQLITE_TEXT: {
            // The text is fetched before its byte count, so the count is the length of that text.
            const auto* text = reinterpret_cast<const char*>(FLib->sqlite3_column_text(FStatement, i));
            f->SetAsUTF8(QByteArray(text, FLib->sqlite3_column_bytes(FStatement, i)));
            break;
        }
        case SQLITE_BLOB: {
            const auto* blob = static_cast<const char*>(FLib->sqlite3_column_blob(FStatement, i));
            // Blob bytes are stored raw through the QByteArray overload of SetAsString.
            f->SetAsString(QByteArray(blob, FLib->sqlite3_column_bytes(FStatement, i)));
            break;
        }
        default:
            // SQL NULL, and any other type code, clears the field.
            f->SetNull();
            break;
        }
    }
}

// ---- TMinTransaction_Sqlite3

TMinTransaction_Sqlite3::TMinTransaction_Sqlite3(TMinDatabase_Sqlite3* database)
    : TMinTransaction(database), FLib(database->Library())
{
}

TMinTransaction_Sqlite3::~TMinTransaction_Sqlite3()
{
    try {
        // Rolls back a savepoint still open, so an uncommitted transaction leaves nothing behind.
        Rollback();
    } catch (const std::exception&) {
        // Nothing can be reported from here; closing the connection undoes it anyway.
    }
}

QString TMinTransaction_Sqlite3::GetSavepointName() const
{
    // The object's address in uppercase hex, padded to 8 digits: 0x1a2b gives "00001A2B", so no
    // two live transactions share a name.
    return QString::number(reinterpret_cast<quintptr>(this), 16).toUpper().rightJustified(8, '0');
}

QString TMinTransaction_Sqlite3::QuotedName() const
{
    QString name = GetSavepointName();
    name.replace('\'', QStringLiteral("''"));
    return "'" + name + "'";
}

void TMinTransaction_Sqlite3::QuickSql(const QString& sql)
{
    // The constructor only accepts a TMinDatabase_Sqlite3, which makes this cast hold.
    auto* database = static_cast<TMinDatabase_Sqlite3*>(FDatabase);
    sqlite3* handle = database->Handle();
    if (!handle)
        throw EPwError(QStringLiteral("[TSqlite3Transaction.QuickSql] Database Not Open"));
    char* message = nullptr;
    // The message is allocated by SQLite and freed with sqlite3_free on both the failure and the
    // success path.
    const int result = FLib->sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QStringLiteral("Failed");
        if (message)
            FLib->sqlite3_free(message);
        if (IsDamage(result) && database->OnDamaged)
            database->OnDamaged();
        throw EPwError("[TSqlite3Transaction.QuickSql]" + text);
    }
    if (message)
        FLib->sqlite3_free(message);
}

void TMinTransaction_Sqlite3::StartTransaction()
{
    // Starting again rolls back the open savepoint first, so one object never nests savepoints.
    if (FInTransaction)
        Rollback();
    QuickSql("SAVEPOINT " + QuotedName());
    FInTransaction = true;
    // A process-wide counter: the first start of any transaction gets 1, the next one 2, and so
    // on; Fail compares against it.
    FStartCount = ++SavepointStarts;
}

void TMinTransaction_Sqlite3::Rollback()
{
    if (!FInTransaction)
        return;
    // The savepoint is gone whether or not the statements succeed.
    FInTransaction = false;
    // ROLLBACK TO undoes the changes but keeps the savepoint; RELEASE then removes it, so both
    // steps are needed.
    QuickSql("ROLLBACK TO SAVEPOINT " + QuotedName());
    QuickSql("RELEASE " + QuotedName());
}

void TMinTransaction_Sqlite3::Commit()
{
    if (!FInTransaction)
        return;
    // A failed release (a busy file) leaves the savepoint open, to be rolled back.
    QuickSql("RELEASE " + QuotedName());
    // The flag is cleared only after a successful release.
    FInTransaction = false;
}
