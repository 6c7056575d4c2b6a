#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "data/CommonUtils.h"
#include "data/PwTypes.h"

class TIndexCheck;
class TMinDatabase_Sqlite3;
class TMinParam;
class TMinQuery;
class TSystemType;
class TPwFile;

// A lock whose stored pinning re-pinning at a load would change; it keeps the stored one until the user agrees.
struct RRepinChange
{
    qint64 LockID = 0;
    QString Number;
    QString Stored;   // as the file holds it (stored chamber order)
    QString Repinned; // as the keys linked to it give it now
    QString Reason;   // phrase code: why the two differ
};

// The project file reaches the keying engine, the main window and the job model only through
// these; each module sets its own entries at start-up. An unset entry does nothing (or, for
// CreateSystemType, makes no system type, so opening a stored project fails).
struct TPwFileHooks
{
    // The registered system type whose type name is Name, newly made; nullptr when none matches.
    std::function<TSystemType*(TPwFile* File, const QString& Name)> CreateSystemType;
    // Frees an object made by CreateSystemType (the project file only sees the forward declaration).
    std::function<void(TSystemType* SystemType)> FreeSystemType;
    // The object's type name as stored in the project setting "SystemType".
    std::function<QString(const TSystemType* SystemType)> SystemTypeName;
    // Re-pins every lock of the project and saves the changed ones (run by every load).
    std::function<void(TSystemType* SystemType)> RepinAllLocks;
    // The same for opening and the reload after a rollback: a coded lock whose stored pinning would change keeps
    // it and is returned instead. Unset: RepinAllLocks.
    std::function<std::vector<RRepinChange>(TSystemType* SystemType)> RepinKeepingStoredPinning;
    // Why the system type cannot pin its locks now, translated; "" when it can.
    std::function<QString(TSystemType* SystemType)> PinningRefusal;
    // The stored master key the system type could not take when it was made, as stored; "" when none.
    std::function<QString(const TSystemType* SystemType)> DroppedMasterKey;
    // Enables or disables the type's settings panel after a load, release or rollback.
    std::function<void(TSystemType* SystemType)> UpdateSettingsEnabled;
    // Starts the main window's one-shot refresh timer, which reloads the project after a rollback.
    std::function<void()> StartRefreshTimer;
    // Empties the job model's caches of used key and lock stampings (run by every close).
    std::function<void()> ClearStampingCaches;
};

// The one hook table of the program.
TPwFileHooks& PwFileHooks();

// Frees a system-type object through the FreeSystemType hook.
struct TSystemTypeDeleter
{
    void operator()(TSystemType* SystemType) const;
};
using TSystemTypePtr = std::unique_ptr<TSystemType, TSystemTypeDeleter>;

// Records stay where they are while the arrays grow, so lookup lists and callers may keep
// pointers until the record itself is deleted.
using TKeyArray = std::vector<std::unique_ptr<RKey>>;
using TLockArray = std::vector<std::unique_ptr<RLock>>;
using TKeyLockArray = std::vector<std::unique_ptr<RKeyLock>>;
using THardwareArray = std::vector<std::unique_ptr<RHardware>>;
using TJobArray = std::vector<std::unique_ptr<RJob>>;

class TMinTransaction;

// Records the lookup lists' upkeep read one by one to compare them (Walked; a search of a list's pointers for a record
// reads none) and records it gave to a sort (Sorted).
struct TListWork
{
    qint64 Walked = 0;
    qint64 Sorted = 0;
};

// A change of the open project that may still be taken back: everything the project writes from here goes into one
// savepoint. Keep() keeps it; ending any other way rolls the database back and puts the modified flag back as it was
// (the caller puts its in-memory records back).
class TPwFileSavepoint
{
public:
    explicit TPwFileSavepoint(TPwFile& File);
    ~TPwFileSavepoint();
    TPwFileSavepoint(const TPwFileSavepoint&) = delete;
    TPwFileSavepoint& operator=(const TPwFileSavepoint&) = delete;

    void Keep();
    void Undo() noexcept;
    bool Done() const { return FDone; }

private:
    TPwFile& FFile;
    std::unique_ptr<TMinTransaction> FTransaction;
    bool FModified = false;
    bool FDone = false;
};

// The open project: an in-memory copy of the project file, the lock on the file, the project's
// system type, and all keys, locks, links, hardware parts and jobs with sorted lookup lists.
// Every change is written through to the in-memory database at once; the file on disk changes
// only on Save or SaveAS. GUI thread only.
class TPwFile
{
public:
    TPwFile();
    ~TPwFile();
    TPwFile(const TPwFile&) = delete;
    TPwFile& operator=(const TPwFile&) = delete;

    // The newest program version (compared as text with the file's "MinAppVersion").
    static inline const QString AppVersion = QStringLiteral("2016");

    // ---- lifecycle

    // Creates an empty project (every caller passes ":memory:"); Modified stays set, no file lock.
    void NewFile(const QString& Name);
    // Opens a project file into memory and keeps the file locked while it is open. Any failure
    // leaves nothing open and nothing locked.
    void OpenFile(const QString& Name);
    // Writes the project back over its file; does nothing for a project without a file.
    void Save();
    // Writes the project to Name and continues with it; ":memory:" detaches from any file.
    void SaveAS(const QString& Name);
    // Closes without saving.
    void CloseFile();
    // (Re)loads system type, hardware, keys, locks, links and jobs, then re-pins every lock. KeepStoredPinning
    // (opening, the reload after a rollback): a coded lock whose stored pinning would change keeps it, and the
    // change waits in PendingRepins for the user's say.
    void LoadSystemType(bool KeepStoredPinning = false);
    void LoadKeysAndLocks();
    // Runs the upgrade blocks above the stored "FileVersion".
    void UpgradeFile();
    // The first finding of the index check that opening runs after the page check, on most of the tables it reads;
    // "" for none.
    QString CheckLoadedIndexes() const;

    // ---- damage: a damaged project is never written anywhere

    // What keeps the project from being saved: damage a step met, or an index of the keys or the links that does not
    // hold exactly its table's rows. That second check runs in the background from the open on; this waits for it
    // (with the progress window) when it has not ended yet. Empty when the project is sound.
    struct RDamage
    {
        QString Code; // the phrase of the refusal, "" when sound
        QVariantList Args;
        // The indexes can be rebuilt from their tables without a conflict (RepairIndexes); the project is sound then.
        bool Repairable = false;
        explicit operator bool() const { return !Code.isEmpty(); }
        // The refusal in the program's words.
        QString Message() const;
    };
    RDamage GetDamage();
    // Rebuilds the indexes of the keys and the links from their tables, when GetDamage finds that they can be; the
    // project is then modified, and sound.
    void RepairIndexes();
    // The tables among the keys and the links whose indexes do not hold exactly their rows in the project's own copy,
    // checked now, as the background check does it on the file.
    QStringList CheckKeysAndLinks();
    // Whether the background check of the file opened last still runs.
    bool IndexCheckRunning() const;
    // Off, opening starts no background check and the first GetDamage checks the project's copy itself (the open
    // bench measures the open both ways).
    static inline bool CheckIndexesInBackground = true;

    bool IsOpen() const;
    // True while LoadSystemType runs (opening, or the reload after a rollback): records and lookup
    // lists are being replaced, so window input must not reach the project.
    bool IsLoading() const { return FLoading; }
    QString GetFileName() const { return FFileName; }
    // Raises "FileNotOpen" when there is no open connection.
    void CheckOpen() const;
    bool GetModified() const { return FModified; }
    void SetModified();
    // Bulk-update mode: on empties the key, lock and link lookup lists, off rebuilds them all. In between,
    // additions of keys, locks, links and hardware share one transaction (committed when the mode ends) and
    // reused statements, and no lookup list is sorted per addition: key and lock finds return nil, the link
    // lists stay empty (HasKeyLock still answers), hardware finds still work. Any other change of a kind
    // makes the next addition of that kind re-read its numbers once.
    void SetUpdating(bool Value);

    TSystemType* GetSystemType() const { return FSystemType.get(); }
    void SetSystemType(const QString& Name);
    // Takes ownership of Object (nullptr drops the current type).
    void AssignSystemType(TSystemType* Object);
    QString GetSystemTypeName() const;

    // Exclusive advisory lock of another instance's view; raises "ERROR_FileLocked".
    void LockFile(const QString& Name);
    void UnlockFile();
    // True when the file on disk is no longer the one opened or last saved: replaced (another file
    // under the name), rewritten in place (its size or, when only its times moved, its content differ),
    // or gone. The lock keeps other instances out, but not a copy or move from outside.
    bool FileChangedOnDisk() const;

    // What the last opening or reload left for the user: the locks whose stored pinning re-pinning would change.
    const std::vector<RRepinChange>& PendingRepins() const { return FPendingRepins; }
    // The user agreed: those locks get the new pinning, and the project is modified.
    void AcceptPendingRepins();
    // The user declined: the locks keep the pinning the file holds, and keep it through every re-pinning until
    // FollowKeys lets one follow its keys again.
    void DeclinePendingRepins();
    // Whether the lock keeps a stored pinning that the user chose to keep (none is kept after a load).
    bool KeepsStoredPinning(qint64 LockID) const { return FKeptPinnings.contains(LockID); }
    void FollowKeys(qint64 LockID) { FKeptPinnings.remove(LockID); }
    void FollowKeysEverywhere() { FKeptPinnings.clear(); }
    bool HasKeptPinnings() const { return !FKeptPinnings.isEmpty(); }
    // The stored master key the opening could not take (no bitting of the type), as stored; "" when none.
    QString GetDroppedMasterKey() const { return FDroppedMasterKey; }
    // Why the last opening or reload could not offer re-pinning (every lock then keeps its pinning), translated; ""
    // when it could.
    QString GetPinningRefusal() const { return FPinningRefusal; }

    qint32 GetLastReleaseId() const { return FLastReleaseId; }
    // The connection to the in-memory project database (the job model works on it directly).
    TMinDatabase_Sqlite3* GetDatabase() const { return FDatabase.get(); }

    // Fired by every SetModified.
    std::function<void(TPwFile* Sender)> OnChange;

    // A new project identity: a GUID's four little-endian words in base 36, joined by "-".
    static QString MakeUUID();

    // ---- keys, locks and links (lookups never touch the database)

    RKey* FindKeyById(qint64 ID) const;
    RLock* FindLockById(qint64 ID) const;
    RKey* FindKeyByNumber(const QString& Number) const;
    RLock* FindLockByNumber(const QString& Number) const;
    // Index within 0..count-1 of the order list.
    RKey* GetKeyByOrder(qsizetype Index) const;
    RLock* GetLockByOrder(qsizetype Index) const;
    qsizetype IndexOfKey(const RKey* Key) const;
    qsizetype IndexOfLock(const RLock* Lock) const;
    qsizetype IndexOfKeyLock(const RKeyLock* Link) const;
    bool HasKeyLock(qint64 KeyID, qint64 LockID) const;
    // Whether the key was linked to the lock before: in a release, or earlier since the project was opened.
    bool LinkExisted(qint64 KeyID, qint64 LockID) const;
    // Every link as (key order index, lock order index), sorted and once each: the marked cells of the keying
    // matrix. A link to a key or lock that is not there is left out.
    std::vector<std::pair<qsizetype, qsizetype>> LinkCellsByOrder() const;
    // The lock's own part, else the default part; nullptr when neither names a part.
    RHardware* GetLockHardware(const RLock* Lock) const;
    qsizetype KeyCount() const { return qsizetype(Keys.size()); }
    qsizetype LockCount() const { return qsizetype(Locks.size()); }
    qsizetype KeyLockCount() const { return qsizetype(KeyLocks.size()); }

    // Stores a new key, fills in Key.ID and returns the stored record.
    RKey* AddKey(RKey& Key);
    RLock* AddLock(RLock& Lock);
    // Stores the records in turn as AddKey (AddLock) would and fills in their IDs; in bulk mode many rows go in
    // one statement. A refused record stops with its error, and the records before it stay stored.
    void AddKeys(std::vector<RKey>& Records);
    void AddLocks(std::vector<RLock>& Records);
    // New keys with these numbers right after list position Position (out of range: at the end);
    // returns the last new record, nullptr for no numbers. Every number is checked first.
    RKey* InsertKeys(qsizetype Position, const QStringList& Numbers);
    RLock* InsertLocks(qsizetype Position, const QStringList& Numbers);
    // Writes one record back by its ID and clears its Modified mark.
    void UpdateKey(RKey& Key);
    void UpdateLock(RLock& Lock);
    // Deletes the record and its links; the pointer is invalid afterwards.
    void DeleteKey(RKey* Key);
    void DeleteLock(RLock* Lock);
    // Writes every record whose Modified mark is set; Progress, when given, hears the rows written of those to write
    // as the write goes on, and once more when it is done.
    using TRowProgress = std::function<void(qint64 Done, qint64 Total)>;
    void SaveChangedKeys(const TRowProgress& Progress = {});
    void SaveChangedLocks(const TRowProgress& Progress = {});
    // Makes Order equal to the position in the order list and writes the changed ones.
    void StoreLockOrder();
    void MoveKey(qsizetype FromIndex, qsizetype ToIndex);
    void MoveLock(qsizetype FromIndex, qsizetype ToIndex);
    void SetKeyLock(qint64 KeyID, qint64 LockID, bool Value);
    // Links (Value true) or unlinks each pair (key id, lock id) in turn, as SetKeyLock would, in bulk mode (many rows
    // a statement, the link lists sorted once at its end; outside it, the call is a bulk mode of its own).
    void SetKeyLocks(const std::vector<std::pair<qint64, qint64>>& Links, bool Value = true);
    // Takes back from memory what a change that was rolled back added: the keys and locks after the first so many, and
    // their links. Nothing is written, and the records before them stay where they are.
    void DropRecordsAfter(std::size_t KeyCount, std::size_t LockCount);
    // Adds a link known to be new, without looking for it first.
    void AddKeyLock(qint64 KeyID, qint64 LockID);
    void LoadKeyLocks();
    void RebuildIndexes(bool Force);
    void IndexKeys(bool Force = false);
    void IndexLocks(bool Force = false);
    void IndexKeyOrder(bool Force = false);
    void IndexLockOrder(bool Force = false);
    // The lookup lists after a save of these records, the only ones whose sorted fields may have changed since the
    // lists were last put in order.
    void IndexSavedKeys(const std::vector<RKey*>& Saved);
    void IndexSavedLocks(const std::vector<RLock*>& Saved);
    void RebuildKeyLockIndex();
    // What the upkeep of the lookup lists has cost since the project object was made: a save of a few records reads
    // their neighbours and a binary search's worth of records each, another change of a few records walks each list
    // once and sorts none but those, and bulk work walks and sorts each list once.
    const TListWork& ListWork() const { return FListWork; }

    // Comparisons of the lookup lists, for searches (FindRange) by other modules.
    static qint32 CompareKeysById(const void* A, const void* B);
    static qint32 CompareKeysByNumber(const void* A, const void* B);
    static qint32 CompareKeysByOrder(const void* A, const void* B);
    static qint32 CompareLocksById(const void* A, const void* B);
    static qint32 CompareLocksByNumber(const void* A, const void* B);
    static qint32 CompareLocksByOrder(const void* A, const void* B);
    static qint32 CompareLinksByKey(const void* A, const void* B);  // KeyID, then LockID
    static qint32 CompareLinksByLock(const void* A, const void* B); // LockID only

    // ---- project settings

    QString GetInfo(const QString& Name) const;
    // Writes only a changed value; empty deletes the row; "SystemType" also switches the type.
    void SetInfo(const QString& Name, const QString& Value);
    // As GetInfo and SetInfo with the value as UTF-8 bytes, so a large value is not converted on the way.
    QByteArray GetInfoUTF8(const QString& Name) const;
    void SetInfoUTF8(const QString& Name, const QByteArray& Value);
    ANameValue GetInfoList() const;

    // ---- hardware

    void LoadHardware();
    RHardware* FindHardwareById(qint64 ID) const;
    RHardware* FindHardwareByPartNumber(const QString& PartNumber) const;
    RHardware* AddHardware(RHardware& Hardware);
    void UpdateHardware(const RHardware& Hardware);
    bool CanDeleteHardware(qint64 ID) const;
    void DeleteHardware(qint64 ID);
    qint64 GetDefaultHardwareId() const { return FDefaultHardwareId; }
    void SetDefaultHardwareId(qint64 ID);
    qsizetype HardwareCount() const { return qsizetype(Hardwares.size()); }

    // ---- job list (the job model itself lives elsewhere)

    void LoadJobs();
    RJob* FindJobById(qint64 ID) const;
    // Jobs of that status (0: all), ordered by id.
    AIDCaption GetJobList(qint32 Status) const;
    qint32 GetJobKeyQuantity(qint64 JobID, qint64 KeyID) const;
    qint32 GetJobLockQuantity(qint64 JobID, qint64 LockID) const;
    // Every issued copy of the key (lock), in natural stamping order.
    AIssues GetKeyIssues(qint64 KeyID) const;
    AIssues GetLockIssues(qint64 LockID) const;
    // Prefix byte-wise, then the trailing digit run by value (any length).
    static qint32 CompareStampings(const QString& A, const QString& B);
    static void SortIssues(AIssues& Issues);

    // ---- releases

    // Creates release last + 1 from every pending row; all or nothing.
    bool CreateRelease(const QString& Notes);
    bool CanRollBack(qint32 ReleaseId) const;
    // Makes release R the working state and removes it and every later release; all or nothing.
    // The in-memory records are reloaded by the refresh timer afterwards.
    bool RollBackToRelease(qint32 ReleaseId);
    // Release number of the lock's newest snapshot (filling Lock), 0 when never released.
    qint64 GetReleasedLock(qint64 LockID, RLock& Lock) const;
    void RestoreLockFromRelease(qint64 LockID);

    // ---- arrays and lookup lists: read them freely, change them only through the operations above

    TLockArray Locks;
    TKeyArray Keys;
    TKeyLockArray KeyLocks;
    TJobArray Jobs;
    THardwareArray Hardwares;
    TPointers LocksById, KeysById, LinksByKey, LinksByLock, KeysByOrder, LocksByOrder, KeysByNumber, LocksByNumber;
    TPointers JobsById;
    TPointers HardwareById, HardwareByPartNumber;

private:
    friend class TPwFileSavepoint;
    // The bodies shared by the key and lock operations (R is RKey or RLock).
    template <typename R> R* AddRecord(R& Record);
    template <typename R> void AddRecords(std::vector<R>& Records);
    template <typename R> R* InsertRecords(qsizetype Position, const QStringList& Numbers);
    template <typename R> void UpdateRecord(R& Record);
    template <typename R> void UpdateStoredRecord(R& Record);
    // Puts the table's row back into Record (after a failed write-back).
    template <typename R> void RestoreStoredRecord(R& Record) noexcept;
    template <typename R> void DeleteRecord(R* Record);
    template <typename R> void SaveChangedRecords(const TRowProgress& Progress = {});
    // Takes the record out of its kind's lookup lists (and those bulk mode keeps aside) before it goes.
    template <typename R> void ForgetInLists(const R* Record);
    template <typename R> void StoreRecordOrder();
    template <typename R> void MoveRecord(qsizetype FromIndex, qsizetype ToIndex);
    // Appends every row of the kind's table, one load progress step per row.
    template <typename R> void ReadRecords(qint64 Count);
    // Appends every link row to KeyLocks; Progress counts each row as a load step.
    void ReadKeyLocks(bool Progress);
    // Writes the row of Name, or deletes it when the value is empty; Bind sets the value's parameter.
    void WriteInfo(const QString& Name, bool Empty, const std::function<void(TMinParam* Value)>& Bind);
    void CreateSchema();
    void ClearMemory();
    void ClearKeyLockLists();
    void RebuildHardwareIndexes();
    AIssues ReadIssues(const QString& Table, const QString& IdColumn, const QString& DetailColumn, qint64 ID) const;
    // One transaction over several statements: nothing of it stays when any part fails.
    void BeginBatch();
    void CommitBatch();
    void RollbackBatch() noexcept;
    void ExecSql(const QString& Sql);
    void AbandonOpen() noexcept;
    // From now on a statement that finds the project's database damaged raises RaiseDamaged's error.
    void WatchForDamage();
    // The damaged-project error, after which no save is made.
    [[noreturn]] void RaiseDamaged();
    // Raises the refusal of a save when GetDamage finds the project damaged.
    void RefuseDamaged();
    // The name the damage messages give the project: its file, or the one it was opened from.
    QString DamagedName() const;
    // Ends the background check of the keys' and links' indexes and takes over what it found.
    void AwaitIndexCheck();
    // Forgets every finding of damage (the project goes).
    void ForgetDamage();
    // Notes the identity of the locked file, which FileChangedOnDisk compares with the name's file.
    void RememberDiskFile();
    // Copies the project into a locked temporary file beside Name, flushes it and renames it over
    // Name, so the file on disk is always the old or the complete new project. Returns the
    // descriptor that holds the lock on the result.
    int WriteReplacing(const QString& Name);
    void StampReleased(qint32 ReleaseId);
    std::unique_ptr<TMinQuery> NewQuery(const QString& Sql) const;
    // Commits the default transaction unless a batch holds it open.
    void Finish(TMinQuery* Query) const;
    qint64 SelectInt64(const QString& Sql, qint64 Default = 0) const;
    void Notify(const QString& Message);
    void ProgressStep();

    // One kind's part of the bulk state; not valid until read, and again after any other change of the kind.
    struct TBulkKind
    {
        TMinQuery* Insert = nullptr;
        TMinQuery* InsertMany = nullptr; // BulkRows rows a statement
        qint64 NextId = 0;
        QSet<QString> Numbers;
        bool Valid = false;
    };
    // Bulk mode's transaction, reused statements and the numbers, ids and links in use. The statements
    // belong to the connection (freed with it when it goes first), so they are held as plain pointers.
    struct TBulkState
    {
        TMinDatabase_Sqlite3* Database = nullptr;
        bool HoldsBatch = false;
        TBulkKind Keys, Locks, Hardware;
        // Parts added since the hardware lists were last sorted.
        QHash<QString, RHardware*> NewHardwareByPartNumber;
        QHash<qint64, RHardware*> NewHardwareById;
        TMinQuery* LinkInsert = nullptr;
        TMinQuery* LinkInsertMany = nullptr;
        TMinQuery* LinkDelete = nullptr;
        QSet<std::pair<qint64, qint64>> Links;
        bool LinksValid = false;
    };
    // Made on first need in bulk mode.
    TBulkState& Bulk() const;
    // The kind's numbers and next id, read again when another operation changed the kind.
    template <typename R> TBulkKind& PrepareBulkKind();
    // The set of links, read again from KeyLocks when another operation changed them.
    void PrepareBulkLinks() const;
    template <typename R> R* AddRecordInBulk(R& Record);
    // Writes and holds the first Count records, whose numbers are checked; Stored counts the ones written.
    template <typename R> void StoreBulkRecords(std::vector<R>& Records, std::size_t Count, std::size_t& Stored);
    RHardware* AddHardwareInBulk(RHardware& Hardware);
    void SetKeyLockInBulk(qint64 KeyID, qint64 LockID, bool Value, bool Check);
    void RemoveKeyLocksInBulk(const std::vector<std::pair<qint64, qint64>>& Links);
    // Opens the bulk transaction before the first write.
    void BeginBulkWrites();
    // A statement kept prepared until bulk mode ends; for Rows above 1, Sql's values group is repeated so.
    TMinQuery* BulkQuery(TMinQuery*& Slot, const QString& Sql, std::size_t Rows = 1);
    // The id the next row of the table gets, as SQLite's autoincrement would choose it.
    qint64 NextRowId(const QString& Table, const QString& IdColumn) const;
    // Commits the bulk transaction, frees its statements and completes the hardware lists.
    void EndBulk();
    // Forgets the bulk state without committing (the connection is going).
    void DropBulk() noexcept;
    void FreeBulkQueries() noexcept;

    std::unique_ptr<TMinDatabase_Sqlite3> FDatabase;
    mutable std::unique_ptr<TBulkState> FBulk;
    // The key and lock lists while bulk mode hides them; its end starts from them again, so that the records that
    // were there before are not sorted anew.
    struct TSetAside
    {
        TPointers KeysById, KeysByNumber, KeysByOrder, LocksById, LocksByNumber, LocksByOrder;
    } FSetAside;
    // Which of those lists were left holding every record with no two alike when last put in order: such a list takes
    // a few saved records to their places by a binary search each, without a walk.
    struct TListsDistinct
    {
        bool KeysById = false, KeysByNumber = false, KeysByOrder = false, LocksById = false, LocksByNumber = false,
             LocksByOrder = false;
    } FDistinct;
    TListWork FListWork;
    bool FLoaded = false;
    bool FLoading = false;
    TSystemTypePtr FSystemType;
    bool FUpdating = false;
    qint32 FLastReleaseId = 0;
    QString FFileName;
    int FLockFd = -1;
    // The locked file as it was when opened or last saved.
    struct RDiskFile
    {
        bool Known = false;
        quint64 Device = 0;
        quint64 Inode = 0;
        qint64 Size = 0;
        qint64 ModifiedNs = 0;
        qint64 ChangedNs = 0;
        // A checksum of the content, for a change of the times alone; none when it was not read.
        std::optional<quint32> Content;
        static RDiskFile Of(const struct stat& st);
    } FDiskFile;
    qint64 FDefaultHardwareId = 0;
    std::vector<RRepinChange> FPendingRepins;
    QSet<qint64> FKeptPinnings;
    // The links taken away since the project was opened, as (key id, lock id).
    QSet<std::pair<qint64, qint64>> FUnlinked;
    QString FPinningRefusal;
    QString FDroppedMasterKey;
    bool FModified = false;
    // A statement found the database damaged: nothing of it may be saved.
    bool FDamaged = false;
    // The background check of the opened file's keys and links, until its findings are taken over.
    std::unique_ptr<TIndexCheck> FIndexCheck;
    // The tables ("keys", "key_lock") whose indexes do not hold their rows; and whether a rebuild mends them, once
    // tried.
    QStringList FDamagedIndexes;
    std::optional<bool> FRepairable;
    // Whether the keys and links of the project have been judged (a new project's need no check).
    bool FIndexesChecked = true;
    // The file the project was opened from, named by the damage error once the project has none.
    QString FOpenedName;
    int FBatchDepth = 0;
    // Load progress.
    qint64 FProgressDone = 0;
    qint64 FProgressTotal = 0;
    double FNextProgressTime = 0;
};
