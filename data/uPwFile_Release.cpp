/*
 * Manages releases of the key and lock data. CreateRelease copies every unreleased key, lock and
 * key-lock link into the rel_ history tables under a new release id, and adds deletion markers for
 * rows that are gone since their newest snapshot. RollBackToRelease rebuilds the live tables from
 * history once CanRollBack finds no job using newer rows. The lock helpers read a lock's newest
 * released state and restore its links. Each write sequence runs between BeginBatch and
 * CommitBatch, calls RollbackBatch and rethrows on any exception, and touches memory only after
 * the commit.
 */
#include "data/uPwFile.h"

#include <QDateTime>

#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile_Internal.h"

namespace {

// Drops milliseconds by passing 0, giving the encoded local time that is bound as release_date.
double NowAsDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    double value = 0;
    EncodeMinDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), 0, value);
    return value;
}

// Shows the progress window for the life of one operation, hidden however it ends.
class TProgressScope
{
public:
    explicit TProgressScope(const QString& caption) { PwFileShowProgress(caption); }
    // Swallows any exception from hiding, since an exception leaving a destructor during stack
    // unwinding ends the program.
    ~TProgressScope()
    {
        try {
            PwFileHideProgress();
        } catch (...) {
        }
    }
    // Copying is disabled so that a single destructor hides the window for each show.
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;
};

} // namespace

// Mirrors in memory the version updates that CreateRelease commits: only items whose Version is
// below 1 take ReleaseId, and items already released keep theirs.
void TPwFile::StampReleased(qint32 ReleaseId)
{
    // The arrays, not the lookup lists, since bulk mode may have emptied those.
    for (const auto& key : Keys)
        if (key->Version < 1)
            key->Version = ReleaseId;
    for (const auto& lock : Locks)
        if (lock->Version < 1)
            lock->Version = ReleaseId;
    for (const auto& link : KeyLocks)
        if (link->Version < 1)
            link->Version = ReleaseId;
}

bool TPwFile::CreateRelease(const QString& Notes)
{
    CheckOpen();
    TProgressScope progress(PwFileTr(QStringLiteral("BuildingRelease")));
    PwFileSetProgress(this, 0);
    // The new id is one above the largest existing one; with releases up to 7, r is 8.
    const qint32 r = qint32(SelectInt64(QStringLiteral("select max(release_id) from releases")) + 1);
    // R is pasted as text into the statements below, so they all share the same version number.
    const QString R = QString::number(r);
    BeginBatch();
    try {
        {
            std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral(
                "insert into releases (release_id, release_date, release_notes) values(:release_id, :release_date, "
                ":release_notes)"));
            q->Prepare();
            q->GetParamByName(QStringLiteral("release_id"))->SetAsInteger(r);
            q->GetParamByName(QStringLiteral("release_date"))->SetAsDateTime(NowAsDateTime());
            q->GetParamByName(QStringLiteral("release_notes"))->SetAsUTF8(Notes);
            q->Execute();
            Finish(q.get());
        }
        // Snapshots unreleased keys (version below 1 or null) at version r. This must run before
        // the update on the next statement, because once keys are stamped they no longer match
        // this filter.
        ExecSql(QStringLiteral("replace into rel_keys\r\n"
                               "select k.key_id, k.key_number, k.key_description, k.key_profile,\r\n"
                               "k.key_cuts, k.key_order, ") +
                R +
                QStringLiteral(" as key_version,\r\n"
                               "0 as was_deleted from keys k where (k.key_version < 1 or k.key_version is null)"));
        ExecSql(QStringLiteral("update keys set key_version = ") + R +
                QStringLiteral(" where (key_version < 1 or key_version is null)"));
        // Adds a deletion marker at version r for each key whose newest history row is not deleted
        // but which has no live row. For example, key 5 released at 3 and then deleted gains a row
        // (5, 4, deleted) in release 4.
        ExecSql(QStringLiteral("replace into rel_keys(key_id,key_version,was_deleted)\r\n"
                               "select rk.key_id,") +
                R +
                QStringLiteral(" as key_version, 1 as was_delete from rel_keys rk\r\n"
                               "left join keys k on k.key_id = rk.key_id\r\n"
                               "where rk.key_version = (select max(key_version) from rel_keys where key_id = "
                               "rk.key_id)\r\n"
                               "and rk.was_deleted != 1 and k.key_id is null"));
        // Does the same snapshot for locks, and also carries hardware_id.
        ExecSql(QStringLiteral("replace into rel_locks\r\n"
                               "select l.lock_id, l.lock_number, l.lock_description, l.lock_profile,\r\n"
                               "l.lock_pinning, l.lock_order, ") +
                R +
                QStringLiteral(" as lock_version,\r\n"
                               "0 as was_deleted, l.hardware_id from locks l where (l.lock_version < 1 or "
                               "l.lock_version is null)"));
        ExecSql(QStringLiteral("update locks set lock_version = ") + R +
                QStringLiteral(" where (lock_version < 1 or lock_version is null)"));
        // Adds lock deletion markers by the same rule as for keys.
        ExecSql(QStringLiteral("replace into rel_locks(lock_id,lock_version,was_deleted)\r\n"
                               "select rl.lock_id,") +
                R +
                QStringLiteral(",1 from rel_locks rl\r\n"
                               "left join locks l on l.lock_id = rl.lock_id\r\n"
                               "where rl.lock_version = (select max(lock_version) from rel_locks where lock_id = "
                               "rl.lock_id)\r\n"
                               "and rl.was_deleted != 1 and l.lock_id is null"));
        // Runs only when a nonzero default is set, and fills the hardware id only for locks
        // snapshotted in this release that lack one.
        if (FDefaultHardwareId != 0)
            ExecSql(
                QStringLiteral("update rel_locks set hardware_id = %1\r\nwhere lock_version=%2 and hardware_id is null")
                    .arg(FDefaultHardwareId)
                    .arg(r));
        // Does the same snapshot, stamp and deletion-marker steps for key-lock links, which are
        // matched on both key_id and lock_id.
        ExecSql(QStringLiteral("replace into rel_key_lock\r\n"
                               "select kl.key_id, kl.lock_id, ") +
                R +
                QStringLiteral(" as key_lock_version, 0 as was_deleted\r\n"
                               "from key_lock kl where (kl.key_lock_version < 1 or kl.key_lock_version is null)"));
        ExecSql(QStringLiteral("update key_lock set key_lock_version = ") + R +
                QStringLiteral(" where key_lock_version < 1 or key_lock_version is null"));
        ExecSql(QStringLiteral("replace into rel_key_lock\r\n"
                               "select r.key_id, r.lock_id, ") +
                R +
                QStringLiteral(" as key_lock_version, 1 as was_deleted from rel_key_lock r\r\n"
                               "left join key_lock k on k.key_id = r.key_id and k.lock_id = r.lock_id\r\n"
                               "where r.key_lock_version = (select max(key_lock_version) from rel_key_lock where "
                               "key_id=r.key_id and lock_id=r.lock_id)\r\n"
                               "and r.was_deleted != 1 and k.key_id is null"));
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    // Memory follows only a committed release.
    StampReleased(r);
    SetModified();
    FLastReleaseId = r;
    // The settings hook runs only when a system type exists and a handler is installed.
    if (FSystemType && PwFileHooks().UpdateSettingsEnabled)
        PwFileHooks().UpdateSettingsEnabled(FSystemType.get());
    Notify(QStringLiteral("Release"));
    return true;
}

// Refuses when any job_keys or job_locks row points to a key or lock whose live version is
// ReleaseId or later. Any result other than -1 counts as a hit.
bool TPwFile::CanRollBack(qint32 ReleaseId) const
{
    CheckOpen();
    const QString R = QString::number(ReleaseId);
    if (SelectInt64(QStringLiteral("select jk.key_id from job_keys jk, keys k\r\n"
                                   "where k.key_id = jk.key_id and k.key_version >= ") +
                        R,
                    -1) != -1)
        return false;
    if (SelectInt64(QStringLiteral("select jl.lock_id from job_locks jl, locks l\r\n"
                                   "where l.lock_id = jl.lock_id and l.lock_version >= ") +
                        R,
                    -1) != -1)
        return false;
    return true;
}

bool TPwFile::RollBackToRelease(qint32 ReleaseId)
{
    if (!CanRollBack(ReleaseId))
        throw TPwException(QStringLiteral("Error_CanNotRollBack"));
    const QString R = QString::number(ReleaseId);
    BeginBatch();
    try {
        // Empties the live tables so that each one holds only what is restored from history.
        ExecSql(QStringLiteral("delete from key_lock"));
        ExecSql(QStringLiteral("delete from keys"));
        ExecSql(QStringLiteral("delete from locks"));
        // For each key, takes its newest history row at or below ReleaseId. If that row is a
        // deletion marker, the key stays absent. For example, with rows at 2 (live) and 4
        // (deleted), a rollback to 3 restores version 2, while a rollback to 4 leaves key 5 out.
        ExecSql(QStringLiteral("replace into keys\r\n"
                               "select r.key_id, r.key_number, r.key_description, r.key_profile, r.key_cuts, "
                               "r.key_order, r.key_version from rel_keys r\r\n"
                               "where r.was_deleted = 0\r\n"
                               "and r.key_version = (select max(key_version) from rel_keys where key_id = r.key_id "
                               "and key_version <= ") +
                R + QStringLiteral(")"));
        // Restores locks by the same rule, including hardware_id.
        ExecSql(QStringLiteral("replace into locks\r\n"
                               "select r.lock_id, r.lock_number, r.lock_description, r.lock_profile, r.lock_pinning, "
                               "r.lock_order, r.lock_version, r.hardware_id from rel_locks r\r\n"
                               "where r.was_deleted = 0\r\n"
                               "and r.lock_version = (select max(lock_version) from rel_locks where lock_id = "
                               "r.lock_id and lock_version <= ") +
                R + QStringLiteral(")"));
        // Restores links by the same rule, matching on the key and lock pair.
        ExecSql(QStringLiteral("replace into key_lock\r\n"
                               "select r.key_id, r.lock_id, r.key_lock_version from rel_key_lock r where "
                               "r.was_deleted = 0\r\n"
                               "and r.key_lock_version = (select max(key_lock_version) from rel_key_lock where "
                               "key_id=r.key_id\r\n"
                               "  and lock_id=r.lock_id and key_lock_version <= ") +
                R + QStringLiteral(")"));
        // Removes history at ReleaseId as well as after it, so ReleaseId itself is dropped. Rows
        // restored at exactly that version are then reset to 0, which makes them pending again.
        // After a rollback to 4, the next CreateRelease reuses id 4.
        ExecSql(QStringLiteral("delete from rel_key_lock where key_lock_version >= ") + R);
        ExecSql(QStringLiteral("delete from rel_locks where lock_version >= ") + R);
        ExecSql(QStringLiteral("delete from rel_keys where key_version >= ") + R);
        ExecSql(QStringLiteral("delete from releases where release_id >= ") + R);
        ExecSql(QStringLiteral("update key_lock set key_lock_version = 0 where key_lock_version = ") + R);
        ExecSql(QStringLiteral("update locks set lock_version = 0 where lock_version = ") + R);
        ExecSql(QStringLiteral("update keys set key_version = 0 where key_version = ") + R);
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    SetModified();
    // Recomputed from the remaining release rows rather than decremented.
    FLastReleaseId = qint32(SelectInt64(QStringLiteral("select max(release_id) from releases")));
    if (FSystemType && PwFileHooks().UpdateSettingsEnabled)
        PwFileHooks().UpdateSettingsEnabled(FSystemType.get());
    // Starts the refresh timer only when that hook is installed, which happens after the live
    // tables were rewritten.
    if (PwFileHooks().StartRefreshTimer)
        PwFileHooks().StartRefreshTimer();
    return true;
}

// Returns true when the pair is in FUnlinked, or when any non-deleted history row exists for the
// pair in any release, not only in the newest one.
bool TPwFile::LinkExisted(qint64 KeyID, qint64 LockID) const
{
    CheckOpen();
    if (FUnlinked.contains({KeyID, LockID}))
        return true;
    std::unique_ptr<TMinQuery> q = NewQuery(
        QStringLiteral("select 1 from rel_key_lock where key_id = %1 and lock_id = %2 and was_deleted = 0 limit 1")
            .arg(KeyID)
            .arg(LockID));
    q->Open();
    const bool released = q->Next();
    Finish(q.get());
    return released;
}

// Fills Lock from the newest rel_locks row for LockID and returns its version. When there is no
// history it returns 0 and leaves Lock unchanged.
qint64 TPwFile::GetReleasedLock(qint64 LockID, RLock& Lock) const
{
    CheckOpen();
    std::unique_ptr<TMinQuery> q = NewQuery(
        QStringLiteral("select * from rel_locks r where r.lock_id = %1\r\n"
                       "and r.lock_version = (select max(lock_version) from rel_locks where lock_id = r.lock_id )")
            .arg(LockID));
    q->Open();
    qint64 version = 0;
    if (q->Next()) {
        Lock.ID = q->GetFieldByName(QStringLiteral("lock_id"))->GetAsInteger();
        Lock.Number = q->GetFieldByName(QStringLiteral("lock_number"))->GetAsString();
        Lock.Description = q->GetFieldByName(QStringLiteral("lock_description"))->GetAsString();
        Lock.Profile = q->GetFieldByName(QStringLiteral("lock_profile"))->GetAsString();
        Lock.Pinning = q->GetFieldByName(QStringLiteral("lock_pinning"))->GetAsString();
        Lock.Order = q->GetFieldByName(QStringLiteral("lock_order"))->GetAsInteger();
        Lock.Version = q->GetFieldByName(QStringLiteral("lock_version"))->GetAsInteger();
        version = Lock.Version;
    }
    Finish(q.get());
    return version;
}

void TPwFile::RestoreLockFromRelease(qint64 LockID)
{
    RLock released;
    // v is 0 when the lock was never released.
    const qint64 v = GetReleasedLock(LockID, released);
    RLock* lock = FindLockById(LockID);
    // Does nothing when the lock has no release or is not loaded in memory.
    if (v == 0 || !lock)
        return;
    const QString id = QString::number(LockID);
    const QString V = QString::number(v);
    BeginBatch();
    try {
        // Replaces this lock's live links with its newest non-deleted links at or below v. Links
        // of other locks are not touched.
        ExecSql(QStringLiteral("delete from key_lock where lock_id = ") + id);
        ExecSql(QStringLiteral("replace into key_lock\r\n"
                               "select r.key_id, r.lock_id, r.key_lock_version from rel_key_lock r\r\n"
                               "where r.lock_id = ") +
                id +
                QStringLiteral(" and r.was_deleted = 0\r\n"
                               "and r.key_lock_version = (select max(key_lock_version) from rel_key_lock where "
                               "key_id = r.key_id and lock_id = r.lock_id and key_lock_version <= ") +
                V + QStringLiteral(")"));
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    SetModified();
    // Only Profile and Pinning are taken from the release; the other fields keep their current
    // values.
    lock->Profile = released.Profile;
    lock->Pinning = released.Pinning;
    lock->Version = v;
    UpdateLock(*lock);
    StoreLockOrder();
    // Reloads the links into memory, because the SQL above changed key_lock directly.
    LoadKeyLocks();
}
