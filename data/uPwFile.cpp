#include "data/uPwFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include "data/PwTranslate.h"
#if __has_include("data/uGlobal.h")
#include "data/uGlobal.h"
#define PW_HAVE_GLOBAL 1
#endif
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile_Internal.h"
#include "data/uUserFile.h"

extern const unsigned char pw_project_create_sql[];
extern const std::size_t pw_project_create_sql_size;
extern const unsigned char pw_project_upgrade_sql[];
extern const std::size_t pw_project_upgrade_sql_size;

namespace {

const QString MemoryName = QStringLiteral(":memory:");

// The tables whose indexes opening leaves to the background check: on a large project their check takes about as
// long as the open itself.
const QStringList IndexCheckedTables = {QStringLiteral("keys"), QStringLiteral("key_lock")};

QString InflateScript(const unsigned char* data, std::size_t size)
{
    const QByteArray packed = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    return QString::fromUtf8(DecompressString(packed));
}

bool IsMemory(const QString& name)
{
    return IsSqliteMemoryName(name);
}

TPwException FileRefusal(const QString& name, int error)
{
    return TPwException(QStringLiteral("ERROR_FileNotOpened"), {name, ErrnoReason(error, EFileStep::Read)});
}

// Opens an existing regular file for reading and writing, never creating it nor waiting on a pipe or a device, and
// takes the lock. A refusal names what stood in the way (missing, no regular file, not readable, read-only, held by
// another instance) and the file as shown, the name the user gave.
int OpenLocked(const QString& path, const QString& shown)
{
    const ROpenedFile opened = OpenWithoutWaiting(path, O_RDWR);
    if (!opened.Regular) {
        const int error = opened.Error;
        const bool dangling = error == ENOENT && InspectUserFile(path).Kind == EUserFileKind::DanglingLink;
        if ((error == ENOENT || error == ENOTDIR) && !dangling)
            throw TPwException(QStringLiteral("ERROR_FileMissing"), {shown});
        if (error == 0 || error == EISDIR || error == ENXIO || dangling)
            throw TPwException(QStringLiteral("ERROR_FileNotRegular"), {shown, RefusalReason(path, opened)});
        if (error != EACCES && error != EPERM && error != EROFS && error != ETXTBSY)
            throw FileRefusal(shown, error);
        // Refused for writing: whether it can be read at all tells the two apart.
        const ROpenedFile reader = OpenWithoutWaiting(path, O_RDONLY);
        if (!reader.Regular)
            throw TPwException(QStringLiteral("ERROR_FileNotReadable"), {shown});
        ::close(reader.Fd);
        throw TPwException(QStringLiteral("ERROR_FileReadOnly"), {shown});
    }
    const int fd = opened.Fd;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            throw TPwException(QStringLiteral("ERROR_FileLocked"), {shown});
        throw FileRefusal(shown, error);
    }
    return fd;
}

// SQLite's own text when the database layer's message ("[Operation](code)text") tells of a file that is damaged
// or is no project (a broken page, no database at all, a missing table); empty for any other failure.
QString DamageOf(const QString& message)
{
    static const QRegularExpression coded(QStringLiteral("^\\[[^\\]]*\\]\\(([0-9]+)\\)(.*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = coded.match(message);
    if (!m.hasMatch())
        return {};
    switch (m.captured(1).toInt() & 0xff) {
    case SQLITE_ERROR:
    case SQLITE_CORRUPT:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_FORMAT:
    case SQLITE_NOTADB:
        return m.captured(2).trimmed();
    default:
        return {};
    }
}

bool IsWritableFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st = {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.constData(), W_OK | X_OK) == 0;
}

// Whether the open descriptor fd is the file that st describes.
bool IsSameFile(int fd, const struct stat& st)
{
    struct stat own = {};
    return fd >= 0 && ::fstat(fd, &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino;
}

} // namespace

QString PwFileTr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

void PwFileNotify(const TPwFile* sender, const QString& message)
{
#ifdef PW_HAVE_GLOBAL
    if (Global)
        Global->Notify(sender, message);
#else
    Q_UNUSED(sender);
    Q_UNUSED(message);
#endif
}

void PwFileShowProgress(const QString& caption)
{
#ifdef PW_HAVE_GLOBAL
    if (Global)
        Global->ShowProgress(caption);
#else
    Q_UNUSED(caption);
#endif
}

void PwFileSetProgress(const TPwFile* sender, int percent)
{
#ifdef PW_HAVE_GLOBAL
    if (Global)
        Global->SetProgressPosition(sender, percent);
#else
    Q_UNUSED(sender);
    Q_UNUSED(percent);
#endif
}

void PwFileHideProgress()
{
#ifdef PW_HAVE_GLOBAL
    if (Global)
        Global->HideProgress();
#endif
}

TPwFileHooks& PwFileHooks()
{
    static TPwFileHooks hooks;
    return hooks;
}

void TSystemTypeDeleter::operator()(TSystemType* SystemType) const
{
    if (SystemType && PwFileHooks().FreeSystemType)
        PwFileHooks().FreeSystemType(SystemType);
}

TPwFile::TPwFile() : FDatabase(std::make_unique<TMinDatabase_Sqlite3>()) {}

TPwFile::~TPwFile()
{
    FIndexCheck.reset();
    FSystemType.reset();
    UnlockFile();
    FDatabase.reset();
}

// ---- small database helpers

std::unique_ptr<TMinQuery> TPwFile::NewQuery(const QString& Sql) const
{
    std::unique_ptr<TMinQuery> q = FDatabase->CreateQuery();
    q->SetSQL(Sql);
    return q;
}

void TPwFile::Finish(TMinQuery* Query) const
{
    Query->Close();
    if (FBatchDepth == 0)
        Query->GetTransaction()->Commit();
}

void TPwFile::ExecSql(const QString& Sql)
{
    std::unique_ptr<TMinQuery> q = NewQuery(Sql);
    q->Execute();
    Finish(q.get());
}

qint64 TPwFile::SelectInt64(const QString& Sql, qint64 Default) const
{
    std::unique_ptr<TMinQuery> q = NewQuery(Sql);
    q->Open();
    qint64 result = Default;
    if (q->Next() && !q->GetField(0)->IsNull)
        result = q->GetField(0)->GetAsInteger();
    Finish(q.get());
    return result;
}

void TPwFile::BeginBatch()
{
    if (FBatchDepth++ == 0)
        FDatabase->GetDefaultTransaction()->StartTransaction();
}

void TPwFile::CommitBatch()
{
    if (--FBatchDepth == 0)
        FDatabase->GetDefaultTransaction()->Commit();
}

void TPwFile::RollbackBatch() noexcept
{
    if (FBatchDepth <= 0)
        return;
    if (--FBatchDepth == 0) {
        try {
            FDatabase->GetDefaultTransaction()->Rollback();
        } catch (...) {
        }
    }
}

void TPwFile::Notify(const QString& Message)
{
    PwFileNotify(this, Message);
}

void TPwFile::ProgressStep()
{
    ++FProgressDone;
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (now > FNextProgressTime) {
        FNextProgressTime = now + 0.25;
        if (FProgressTotal > 0)
            PwFileSetProgress(this, int(FProgressDone * 100 / FProgressTotal));
    }
}

// ---- state

bool TPwFile::IsOpen() const
{
    return FDatabase && FDatabase->Connected() && FLoaded;
}

void TPwFile::CheckOpen() const
{
    if (!FDatabase || !FDatabase->Connected())
        throw EPwError(
            PascalFormat(PwFileTr(QStringLiteral("FileNotOpen")), {FDatabase ? FDatabase->DatabaseName : QString()}));
}

void TPwFile::SetModified()
{
    FModified = true;
    if (OnChange)
        OnChange(this);
}

void TPwFile::SetUpdating(bool Value)
{
    if (Value == FUpdating)
        return;
    FUpdating = Value;
    if (Value) {
        FSetAside = {std::move(KeysById),  std::move(KeysByNumber),  std::move(KeysByOrder),
                     std::move(LocksById), std::move(LocksByNumber), std::move(LocksByOrder)};
        for (TPointers* list : {&KeysById, &KeysByNumber, &KeysByOrder, &LocksById, &LocksByNumber, &LocksByOrder,
                                &LinksByKey, &LinksByLock})
            list->clear();
    } else {
        EndBulk();
        RebuildIndexes(false);
    }
}

void TPwFile::ClearKeyLockLists()
{
    for (TPointers* list :
         {&LocksById, &KeysById, &LinksByKey, &LinksByLock, &KeysByOrder, &LocksByOrder, &KeysByNumber, &LocksByNumber})
        list->clear();
    FSetAside = {};
    FDistinct = {};
}

QString TPwFile::MakeUUID()
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const QByteArray bytes = QUuid::createUuid().toRfc4122();
    QStringList parts;
    for (int w = 0; w < 4; ++w) {
        quint32 word = 0;
        for (int b = 3; b >= 0; --b)
            word = (word << 8) | quint8(bytes[w * 4 + b]);
        QString text;
        while (word != 0) {
            text += QLatin1Char(digits[word % 36]);
            word /= 36;
        }
        parts << text;
    }
    return parts.join(QLatin1Char('-'));
}

// ---- system type

QString TPwFile::GetSystemTypeName() const
{
    if (!FSystemType || !PwFileHooks().SystemTypeName)
        return QString();
    return PwFileHooks().SystemTypeName(FSystemType.get());
}

void TPwFile::SetSystemType(const QString& Name)
{
    if (Name == GetSystemTypeName())
        return;
    TSystemType* made = PwFileHooks().CreateSystemType ? PwFileHooks().CreateSystemType(this, Name) : nullptr;
    if (!made) {
        AssignSystemType(nullptr);
        return;
    }
    AssignSystemType(made);
    SetInfo(QStringLiteral("SystemType"), Name);
}

void TPwFile::AssignSystemType(TSystemType* Object)
{
    if (Object == FSystemType.get())
        return;
    FSystemType.reset();
    if (!Object)
        return;
    FSystemType.reset(Object);
    if (IsOpen())
        SetInfo(QStringLiteral("SystemType"), GetSystemTypeName());
}

// ---- file lock

void TPwFile::LockFile(const QString& Name)
{
    UnlockFile();
    if (IsMemory(Name))
        return;
    FLockFd = OpenLocked(Name, Name);
}

void TPwFile::UnlockFile()
{
    if (FLockFd >= 0) {
        ::close(FLockFd); // closing the descriptor drops the flock
        FLockFd = -1;
    }
    FDiskFile = RDiskFile();
}

TPwFile::RDiskFile TPwFile::RDiskFile::Of(const struct stat& st)
{
    // The status-change time too: a rewrite in place can keep size and modification time, never that.
    return {true,
            quint64(st.st_dev),
            quint64(st.st_ino),
            qint64(st.st_size),
            ModifiedNanoseconds(st),
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
            std::nullopt};
}

void TPwFile::RememberDiskFile()
{
    FDiskFile = RDiskFile();
    struct stat st = {};
    if (FLockFd >= 0 && ::fstat(FLockFd, &st) == 0) {
        FDiskFile = RDiskFile::Of(st);
        // Right after the copy that read or wrote it, the file is still in the system's cache.
        FDiskFile.Content = ContentChecksum(FLockFd);
    }
}

bool TPwFile::FileChangedOnDisk() const
{
    if (!FDiskFile.Known || FFileName.isEmpty() || IsMemory(FFileName))
        return false;
    struct stat st = {};
    if (::stat(QFile::encodeName(FFileName).constData(), &st) != 0)
        return true; // removed or moved away
    const RDiskFile now = RDiskFile::Of(st);
    if (now.Device != FDiskFile.Device || now.Inode != FDiskFile.Inode || now.Size != FDiskFile.Size)
        return true;
    if (now.ModifiedNs == FDiskFile.ModifiedNs && now.ChangedNs == FDiskFile.ChangedNs)
        return false;
    // The same file of the same size with other times: a touch, a chmod or a new hard link, or a rewrite in place
    // (which may have put the time of last change back). The content tells them apart; the lock's descriptor is
    // this very file.
    return !FDiskFile.Content || ContentChecksum(FLockFd) != FDiskFile.Content;
}

// ---- lifecycle

void TPwFile::CreateSchema()
{
    const TAnsiStrings statements = SplitStatements(InflateScript(pw_project_create_sql, pw_project_create_sql_size));
    std::unique_ptr<TMinQuery> q = FDatabase->CreateQuery();
    for (const QString& sql : statements) {
        if (sql.trimmed().isEmpty())
            continue;
        try {
            q->SetSQL(sql);
            q->Execute();
        } catch (const EPwError& e) {
            throw EPwError(e.Message() + QStringLiteral("\r\n") + sql);
        }
    }
    Finish(q.get());
    SetModified();
}

void TPwFile::NewFile(const QString& Name)
{
    CloseFile();
    FLastReleaseId = 0;
    FDatabase = std::make_unique<TMinDatabase_Sqlite3>();
    FDatabase->DatabaseName = Name;
    try {
        FDatabase->CreateDatabase();
        CreateSchema();
    } catch (...) {
        FDatabase->Close();
        throw;
    }
    SetModified();
    FFileName = FDatabase->DatabaseName;
    FLoaded = true;
    SetInfo(QStringLiteral("UUID"), MakeUUID());
    SetSystemType(QStringLiteral("Inline_Generic"));
    Notify(QStringLiteral("Open"));
}

void TPwFile::AbandonOpen() noexcept
{
    try {
        FSystemType.reset();
        if (FDatabase)
            FDatabase->Close();
    } catch (...) {
    }
    UnlockFile();
    ClearMemory();
    FLoaded = false;
    FLastReleaseId = 0;
    FFileName.clear();
    FModified = false;
    ForgetDamage();
    FOpenedName.clear();
}

void TPwFile::WatchForDamage()
{
    FDatabase->OnDamaged = [this] { RaiseDamaged(); };
}

void TPwFile::RaiseDamaged()
{
    // The damaged pages, and whatever the failed step had done before it met them, would go into any file.
    FDamaged = true;
    throw TPwException(QStringLiteral("ERROR_ProjectDamagedInUse"), {DamagedName()});
}

QString TPwFile::DamagedName() const
{
    return FFileName.isEmpty() || IsMemory(FFileName) ? FOpenedName : FFileName;
}

void TPwFile::ForgetDamage()
{
    FIndexCheck.reset();
    FDamaged = false;
    FDamagedIndexes.clear();
    FRepairable.reset();
    FIndexesChecked = true;
}

QString TPwFile::RDamage::Message() const
{
    return PascalFormat(PwFileTr(Code), Args);
}

bool TPwFile::IndexCheckRunning() const
{
    return FIndexCheck && !FIndexCheck->Done();
}

void TPwFile::AwaitIndexCheck()
{
    if (FIndexesChecked)
        return;
    const bool waiting = !FIndexCheck || !FIndexCheck->Done();
    if (waiting)
        PwFileShowProgress(PwFileTr(QStringLiteral("Progress_CheckingProject")));
    QStringList damaged;
    const bool ranThrough = FIndexCheck && FIndexCheck->Wait(damaged);
    FIndexCheck.reset();
    try {
        // A file that could not be read through is judged by the copy that would be saved.
        FDamagedIndexes = ranThrough ? damaged : CheckKeysAndLinks();
    } catch (...) {
        if (waiting)
            PwFileHideProgress();
        throw;
    }
    FIndexesChecked = true;
    if (waiting)
        PwFileHideProgress();
}

QStringList TPwFile::CheckKeysAndLinks()
{
    CheckOpen();
    QStringList damaged;
    for (const QString& table : IndexCheckedTables)
        if (!FDatabase->IntegrityCheck(table).isEmpty())
            damaged << table;
    return damaged;
}

TPwFile::RDamage TPwFile::GetDamage()
{
    if (!FDamaged && IsOpen()) {
        AwaitIndexCheck();
        if (!FDamagedIndexes.isEmpty() && !FRepairable) {
            // Tried on the project's copy and undone: a rebuild fails only where a unique index meets rows that
            // share its key, and the page check of the open has found the rest sound.
            try {
                TPwFileSavepoint trial(*this);
                for (const QString& table : FDamagedIndexes)
                    ExecSql(QStringLiteral("reindex ") + table);
                FRepairable = true;
            } catch (const EPwError&) {
                FRepairable = false;
            }
        }
    }
    if (FDamaged)
        return {QStringLiteral("ERROR_ProjectDamagedInUse"), {DamagedName()}, false};
    if (FDamagedIndexes.isEmpty())
        return {};
    QStringList words;
    for (const QString& table : FDamagedIndexes)
        words << PwFileTr(table == QLatin1String("keys") ? QStringLiteral("Damage_KeysIndex")
                                                         : QStringLiteral("Damage_LinksIndex"));
    return {QStringLiteral("ERROR_ProjectIndexDamaged"), {DamagedName(), words.join(QStringLiteral("; "))},
            FRepairable.value_or(false)};
}

void TPwFile::RepairIndexes()
{
    CheckOpen();
    if (!GetDamage().Repairable)
        return;
    BeginBatch();
    try {
        for (const QString& table : FDamagedIndexes)
            ExecSql(QStringLiteral("reindex ") + table);
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    FDamagedIndexes.clear();
    FRepairable.reset();
    // The file still holds the old index until the project is saved.
    SetModified();
}

void TPwFile::RefuseDamaged()
{
    if (const RDamage damage = GetDamage())
        throw TPwException(damage.Code, damage.Args);
}

void TPwFile::OpenFile(const QString& Name)
{
    CloseFile();
    // The lock is taken before the copy and kept, so no other instance can slip in between.
    LockFile(Name);
    try {
        // What a killed save left beside the file goes; the file itself is held by the lock.
        if (const RUserFile opened = InspectUserFile(Name); !opened.Path.isEmpty())
            RemoveOwnLeftovers(QFileInfo(opened.Path).absolutePath(), QFileInfo(opened.Path).fileName());
        {
            auto source = std::make_unique<TMinDatabase_Sqlite3>();
            source->DatabaseName = Name;
            source->Open();
            sqlite3* memory = source->CopyTo(MemoryName);
            if (!memory)
                throw EPwError(QStringLiteral("[TPwFile.OpenFile] Failed to load into memory"));
            FDatabase = std::make_unique<TMinDatabase_Sqlite3>(memory);
            FDatabase->DatabaseName = MemoryName;
            // The keys' and links' indexes are checked on the pages just copied, on the file's own connection and
            // while the open goes on, and before anything of the project is saved.
            FIndexesChecked = false;
            if (CheckIndexesInBackground)
                FIndexCheck = std::make_unique<TIndexCheck>(std::move(source), IndexCheckedTables);
        }
        // Damage in a table that opening does not read would otherwise show only when that table is used, and
        // a save would carry it on. The copy holds the file's pages as they are, without touching the file.
        QString finding = FDatabase->QuickCheck();
        if (finding.isEmpty())
            finding = CheckLoadedIndexes();
        if (!finding.isEmpty())
            throw TPwException(QStringLiteral("ERROR_ProjectDamaged"), {Name, finding});
        FFileName = Name;
        FOpenedName = Name;
        // Taken after the copy: opening may have rolled back a journal left on disk.
        RememberDiskFile();
        const QString minApp = GetInfo(QStringLiteral("MinAppVersion"));
        if (QString::compare(minApp, AppVersion, Qt::CaseSensitive) > 0)
            throw TPwException(QStringLiteral("ERROR_MinAppVersion"), {minApp});
        UpgradeFile();
        LoadSystemType(true);
        if (PwFileHooks().DroppedMasterKey)
            FDroppedMasterKey = PwFileHooks().DroppedMasterKey(FSystemType.get());
        FModified = false;
        // Opening reported its own findings; what later statements find is said from here on.
        WatchForDamage();
    } catch (const TPwException&) {
        AbandonOpen();
        throw;
    } catch (const EPwError& e) {
        AbandonOpen();
        if (const QString detail = DamageOf(e.Message()); !detail.isEmpty())
            throw TPwException(QStringLiteral("ERROR_ProjectDamaged"), {Name, detail});
        throw;
    } catch (...) {
        AbandonOpen();
        throw;
    }
}

QString TPwFile::CheckLoadedIndexes() const
{
    // An index that no longer holds its table's rows passes the page check, and the first write through it would
    // fail. The tables opening reads are checked but for the keys and the links, whose check would add a third to a
    // large project's open; they, like the tables opening does not read, report such damage when they are used.
    // A file of an older version gets some of them from the upgrade that follows.
    std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral(
        "select name from sqlite_master where type = 'table' and name in ('info', 'hardware', 'locks', 'jobs', "
        "'releases')"));
    q->Open();
    QStringList tables;
    while (q->Next())
        tables << QString::fromUtf8(q->GetField(0)->GetAsUTF8());
    Finish(q.get());
    for (const QString& table : tables)
        if (QString finding = FDatabase->IntegrityCheck(table); !finding.isEmpty())
            return finding;
    return QString();
}

void TPwFile::UpgradeFile()
{
    bool ok = false;
    const QString stored = GetInfo(QStringLiteral("FileVersion"));
    int version = stored.toInt(&ok);
    if (!ok)
        return;
    // The upgrade starts from version 1; below it the blocks would meet tables they do not expect.
    if (version < 1)
        throw TPwException(QStringLiteral("ERROR_FileVersionNotUpgradable"), {FFileName, stored});
    const TAnsiStrings pieces =
        Split(QStringLiteral("--Version "), InflateScript(pw_project_upgrade_sql, pw_project_upgrade_sql_size));
    for (QString piece : pieces) {
        if (piece.isEmpty())
            continue;
        qsizetype eol = 0;
        while (eol < piece.size() && piece[eol] != QLatin1Char('\r') && piece[eol] != QLatin1Char('\n'))
            ++eol;
        QString numberText;
        for (qsizetype i = 0; i < eol && i < 10; ++i)
            if (piece[i].isDigit() && piece[i].unicode() < 128)
                numberText += piece[i];
        piece.remove(0, eol);
        bool numberOk = false;
        const int block = numberText.toInt(&numberOk);
        if (!numberOk || block <= version)
            continue;
        try {
            std::unique_ptr<TMinQuery> q = FDatabase->CreateQuery();
            for (const QString& sql : SplitStatements(piece)) {
                if (sql.trimmed().isEmpty())
                    continue;
                q->SetSQL(sql);
                q->Execute();
            }
            version = block;
            q->SetSQL(QStringLiteral("update info set info_value = '%1' where info_name = 'FileVersion'").arg(block));
            q->Execute();
            Finish(q.get());
        } catch (...) {
            try {
                FDatabase->GetDefaultTransaction()->Rollback();
            } catch (...) {
            }
            throw;
        }
        SetModified();
    }
}

void TPwFile::LoadSystemType(bool KeepStoredPinning)
{
    // Progress reports process window events: the pages see the project as loading meanwhile.
    struct TLoadingScope
    {
        bool& Flag;
        bool Before;
        explicit TLoadingScope(bool& flag) : Flag(flag), Before(flag) { Flag = true; }
        ~TLoadingScope() { Flag = Before; }
    } loading(FLoading);
    FPendingRepins.clear();
    FKeptPinnings.clear();
    FPinningRefusal.clear();
    const QString stored = GetInfo(QStringLiteral("SystemType"));
    SetSystemType(stored);
    if (!FSystemType)
        SetSystemType(QStringLiteral("Inline_Generic"));
    if (!FSystemType) {
        FLoaded = false;
        throw EPwError(PascalFormat(PwFileTr(QStringLiteral("ERROR_UnknownSystemType")), {stored}));
    }
    LoadHardware();
    LoadKeysAndLocks();
    LoadJobs();
    if (KeepStoredPinning && PwFileHooks().RepinKeepingStoredPinning) {
        FPendingRepins = PwFileHooks().RepinKeepingStoredPinning(FSystemType.get());
        // A pinning the type cannot give now is not offered: the locks keep theirs, and the user is told why.
        if (!FPendingRepins.empty() && PwFileHooks().PinningRefusal)
            FPinningRefusal = PwFileHooks().PinningRefusal(FSystemType.get());
        if (!FPinningRefusal.isEmpty())
            DeclinePendingRepins();
    } else if (PwFileHooks().RepinAllLocks)
        PwFileHooks().RepinAllLocks(FSystemType.get());
    Notify(QStringLiteral("Open"));
}

void TPwFile::DeclinePendingRepins()
{
    for (const RRepinChange& change : FPendingRepins)
        FKeptPinnings.insert(change.LockID);
    FPendingRepins.clear();
}

TPwFileSavepoint::TPwFileSavepoint(TPwFile& File) : FFile(File), FModified(File.FModified)
{
    FFile.CheckOpen();
    // The project file's statements commit their own (nested) savepoints, which stay inside this one.
    TMinTransaction* inner = FFile.FDatabase->GetDefaultTransaction();
    if (inner->InTransaction())
        inner->Commit();
    FTransaction = FFile.FDatabase->CreateTransaction();
    FTransaction->StartTransaction();
}

TPwFileSavepoint::~TPwFileSavepoint()
{
    Undo();
}

void TPwFileSavepoint::Keep()
{
    if (FDone)
        return;
    TMinTransaction* inner = FFile.FDatabase->GetDefaultTransaction();
    if (inner->InTransaction())
        inner->Commit();
    FTransaction->Commit();
    FTransaction.reset();
    FDone = true;
}

void TPwFileSavepoint::Undo() noexcept
{
    if (FDone)
        return;
    FDone = true;
    try {
        if (FFile.FDatabase && FFile.FDatabase->Connected()) {
            // The inner savepoint first, so that the project file's transaction object stays in step.
            TMinTransaction* inner = FFile.FDatabase->GetDefaultTransaction();
            if (inner->InTransaction())
                inner->Rollback();
            if (FTransaction)
                FTransaction->Rollback();
        }
    } catch (...) {
    }
    FTransaction.reset();
    // Nothing of the change is left to save.
    FFile.FModified = FModified;
}

void TPwFile::AcceptPendingRepins()
{
    const std::vector<RRepinChange> changes = std::move(FPendingRepins);
    FPendingRepins.clear();
    for (const RRepinChange& change : changes)
        if (RLock* lock = FindLockById(change.LockID); lock && lock->Pinning == change.Stored) {
            lock->Pinning = change.Repinned;
            lock->Modified = true;
        }
    SaveChangedLocks();
}

void TPwFile::LoadKeysAndLocks()
{
    FLoaded = false;
    CheckOpen();
    const qint64 keyCount = SelectInt64(QStringLiteral("select count(*) from keys"));
    const qint64 lockCount = SelectInt64(QStringLiteral("select count(*) from locks"));
    const qint64 linkCount = SelectInt64(QStringLiteral("select count(*) from key_lock"));
    FProgressTotal = keyCount + lockCount + linkCount;
    FProgressDone = 0;
    FNextProgressTime = 0;

    // The lists go with the records they point at: a progress step may let a page read them.
    ClearKeyLockLists();
    Keys.clear();
    Locks.clear();
    KeyLocks.clear();
    ReadRecords<RKey>(keyCount);
    ReadRecords<RLock>(lockCount);
    KeyLocks.reserve(std::size_t(linkCount));
    ReadKeyLocks(true);
    RebuildIndexes(false);
    FLastReleaseId = qint32(SelectInt64(QStringLiteral("select max(release_id) from releases")));
    PwFileSetProgress(this, 100);
    FLoaded = true;
    if (FSystemType && PwFileHooks().UpdateSettingsEnabled)
        PwFileHooks().UpdateSettingsEnabled(FSystemType.get());
}

void TPwFile::Save()
{
    if (FFileName.isEmpty() || IsMemory(FFileName))
        return;
    CheckOpen();
    RefuseDamaged();
    const int lock = WriteReplacing(FFileName);
    UnlockFile();
    FLockFd = lock;
    RememberDiskFile();
    FModified = false;
}

void TPwFile::SaveAS(const QString& Name)
{
    if (Name == FFileName && !IsMemory(Name))
        return;
    CheckOpen();
    RefuseDamaged();
    if (IsMemory(Name)) {
        sqlite3* copy = FDatabase->CopyTo(Name);
        if (!copy)
            throw EPwError(QStringLiteral("[TPwFile.SaveAS] ") +
                           PascalFormat(PwFileTr(QStringLiteral("FailedToSaveAs")), {Name}));
        const bool watched = bool(FDatabase->OnDamaged);
        FDatabase = std::make_unique<TMinDatabase_Sqlite3>(copy);
        FDatabase->DatabaseName = MemoryName;
        if (watched)
            WatchForDamage();
        UnlockFile();
    } else {
        const int lock = WriteReplacing(Name);
        UnlockFile();
        FLockFd = lock;
    }
    FFileName = Name;
    RememberDiskFile();
    FModified = false;
}

int TPwFile::WriteReplacing(const QString& Name)
{
    // A link is kept: the file it points to is the one replaced.
    if (const RUserFile given = InspectUserFile(Name);
        given.Kind == EUserFileKind::Regular || given.Kind == EUserFileKind::Missing) {
        const QString folder = QFileInfo(given.Path.isEmpty() ? Name : given.Path).absolutePath();
        if (!IsWritableFolder(folder))
            throw TPwException(QStringLiteral("ERROR_FolderNotWritable"), {Name, folder});
    }
    // SQLite writes the copy by name.
    TReplacingFile file(Name, true);
    // Another instance's (or a read-only) file is refused; its lock is held until it is replaced.
    struct THeld
    {
        int Fd = -1;
        ~THeld()
        {
            if (Fd >= 0)
                ::close(Fd);
        }
    } held;
    if (file.Replaces() && !IsSameFile(FLockFd, file.Replaced()))
        held.Fd = OpenLocked(file.Target(), Name);
    try {
        sqlite3* copy = FDatabase->CopyTo(file.TemporaryName());
        if (!copy)
            throw WriteRefusal(Name, SqliteReason(SQLITE_ABORT));
        TMinDatabase_Sqlite3(copy).Close();
    } catch (const TPwException&) {
        throw;
    } catch (const EPwError& e) {
        if (const int code = SqliteCodeOf(e.Message()))
            throw WriteRefusal(Name, SqliteReason(code));
        throw;
    }
    file.Commit();
    return file.ReleaseHandle();
}

void TPwFile::ClearMemory()
{
    DropBulk();
    FLoaded = false;
    Keys.clear();
    Locks.clear();
    KeyLocks.clear();
    Jobs.clear();
    JobsById.clear();
    ClearKeyLockLists();
    Hardwares.clear();
    RebuildHardwareIndexes();
    FDefaultHardwareId = 0;
    FPendingRepins.clear();
    FKeptPinnings.clear();
    FUnlinked.clear();
    FPinningRefusal.clear();
    FDroppedMasterKey.clear();
}

void TPwFile::CloseFile()
{
    Notify(QStringLiteral("Close"));
    AssignSystemType(nullptr);
    if (FDatabase && FDatabase->Connected())
        FDatabase->Close();
    UnlockFile();
    ClearMemory();
    FLastReleaseId = 0;
    if (PwFileHooks().ClearStampingCaches)
        PwFileHooks().ClearStampingCaches();
    FFileName.clear();
    FModified = false;
    ForgetDamage();
    FOpenedName.clear();
}
