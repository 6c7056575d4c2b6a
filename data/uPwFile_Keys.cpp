#include "data/uPwFile.h"

#include <algorithm>
#include <QSet>

#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"

namespace {

template <typename T> qint32 Cmp(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

qint32 CmpText(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void BindText(TMinQuery* q, int index, const QString& value)
{
    q->GetParam(index)->SetAsUTF8(value);
}

void BindId(TMinQuery* q, int index, qint64 id)
{
    if (id == 0)
        q->GetParam(index)->SetNull();
    else
        q->GetParam(index)->SetAsInteger(qint32(id));
}

template <typename R> TPointers PointersOf(const std::vector<std::unique_ptr<R>>& array)
{
    TPointers list;
    list.reserve(array.size());
    for (const auto& r : array)
        list.push_back(r.get());
    return list;
}

template <typename R> qsizetype IndexIn(const std::vector<std::unique_ptr<R>>& array, const R* record)
{
    for (std::size_t i = 0; i < array.size(); ++i)
        if (array[i].get() == record)
            return qsizetype(i);
    return -1;
}

// The records in list order; in bulk mode the order list is empty, so it is made here.
template <typename R>
TPointers OrderedList(const TPointers& orderList, bool updating, const std::vector<std::unique_ptr<R>>& array,
                      const TCompareFunc& compare)
{
    if (!updating)
        return orderList;
    TPointers list = PointersOf(array);
    QuickSort(list, compare);
    return list;
}

} // namespace

// ---- comparisons

qint32 TPwFile::CompareKeysById(const void* A, const void* B)
{
    return Cmp(static_cast<const RKey*>(A)->ID, static_cast<const RKey*>(B)->ID);
}
qint32 TPwFile::CompareKeysByNumber(const void* A, const void* B)
{
    return CmpText(static_cast<const RKey*>(A)->Number, static_cast<const RKey*>(B)->Number);
}
qint32 TPwFile::CompareKeysByOrder(const void* A, const void* B)
{
    return Cmp(static_cast<const RKey*>(A)->Order, static_cast<const RKey*>(B)->Order);
}
qint32 TPwFile::CompareLocksById(const void* A, const void* B)
{
    return Cmp(static_cast<const RLock*>(A)->ID, static_cast<const RLock*>(B)->ID);
}
qint32 TPwFile::CompareLocksByNumber(const void* A, const void* B)
{
    return CmpText(static_cast<const RLock*>(A)->Number, static_cast<const RLock*>(B)->Number);
}
qint32 TPwFile::CompareLocksByOrder(const void* A, const void* B)
{
    return Cmp(static_cast<const RLock*>(A)->Order, static_cast<const RLock*>(B)->Order);
}
qint32 TPwFile::CompareLinksByKey(const void* A, const void* B)
{
    const auto* a = static_cast<const RKeyLock*>(A);
    const auto* b = static_cast<const RKeyLock*>(B);
    const qint32 c = Cmp(a->KeyID, b->KeyID);
    return c != 0 ? c : Cmp(a->LockID, b->LockID);
}
qint32 TPwFile::CompareLinksByLock(const void* A, const void* B)
{
    return Cmp(static_cast<const RKeyLock*>(A)->LockID, static_cast<const RKeyLock*>(B)->LockID);
}

// ---- lookup lists

void TPwFile::IndexKeys(bool Force)
{
    if (FUpdating && !Force)
        return;
    KeysById = PointersOf(Keys);
    QuickSort(KeysById, CompareKeysById);
    KeysByNumber = PointersOf(Keys);
    QuickSort(KeysByNumber, CompareKeysByNumber);
}

void TPwFile::IndexLocks(bool Force)
{
    if (FUpdating && !Force)
        return;
    LocksById = PointersOf(Locks);
    QuickSort(LocksById, CompareLocksById);
    LocksByNumber = PointersOf(Locks);
    QuickSort(LocksByNumber, CompareLocksByNumber);
}

void TPwFile::IndexKeyOrder(bool Force)
{
    if (FUpdating && !Force)
        return;
    KeysByOrder = PointersOf(Keys);
    QuickSort(KeysByOrder, CompareKeysByOrder);
}

void TPwFile::IndexLockOrder(bool Force)
{
    if (FUpdating && !Force)
        return;
    LocksByOrder = PointersOf(Locks);
    QuickSort(LocksByOrder, CompareLocksByOrder);
}

void TPwFile::RebuildKeyLockIndex()
{
    LinksByKey = PointersOf(KeyLocks);
    QuickSort(LinksByKey, CompareLinksByKey);
    LinksByLock = PointersOf(KeyLocks);
    QuickSort(LinksByLock, CompareLinksByLock);
}

void TPwFile::RebuildIndexes(bool Force)
{
    if (FUpdating && !Force)
        return;
    IndexKeys(Force);
    IndexLocks(Force);
    RebuildKeyLockIndex();
    IndexKeyOrder(Force);
    IndexLockOrder(Force);
}

// ---- lookups

RKey* TPwFile::FindKeyById(qint64 ID) const
{
    RKey probe;
    probe.ID = ID;
    const qsizetype i = BinarySearch(KeysById, &probe, CompareKeysById);
    return i < 0 ? nullptr : static_cast<RKey*>(KeysById[std::size_t(i)]);
}

RLock* TPwFile::FindLockById(qint64 ID) const
{
    RLock probe;
    probe.ID = ID;
    const qsizetype i = BinarySearch(LocksById, &probe, CompareLocksById);
    return i < 0 ? nullptr : static_cast<RLock*>(LocksById[std::size_t(i)]);
}

RKey* TPwFile::FindKeyByNumber(const QString& Number) const
{
    RKey probe;
    probe.Number = Number;
    const qsizetype i = BinarySearch(KeysByNumber, &probe, CompareKeysByNumber);
    return i < 0 ? nullptr : static_cast<RKey*>(KeysByNumber[std::size_t(i)]);
}

RLock* TPwFile::FindLockByNumber(const QString& Number) const
{
    RLock probe;
    probe.Number = Number;
    const qsizetype i = BinarySearch(LocksByNumber, &probe, CompareLocksByNumber);
    return i < 0 ? nullptr : static_cast<RLock*>(LocksByNumber[std::size_t(i)]);
}

RKey* TPwFile::GetKeyByOrder(qsizetype Index) const
{
    return static_cast<RKey*>(KeysByOrder[std::size_t(Index)]);
}

RLock* TPwFile::GetLockByOrder(qsizetype Index) const
{
    return static_cast<RLock*>(LocksByOrder[std::size_t(Index)]);
}

qsizetype TPwFile::IndexOfKey(const RKey* Key) const
{
    return IndexIn(Keys, Key);
}

qsizetype TPwFile::IndexOfLock(const RLock* Lock) const
{
    return IndexIn(Locks, Lock);
}

qsizetype TPwFile::IndexOfKeyLock(const RKeyLock* Link) const
{
    return IndexIn(KeyLocks, Link);
}

bool TPwFile::HasKeyLock(qint64 KeyID, qint64 LockID) const
{
    RKeyLock probe;
    probe.KeyID = KeyID;
    probe.LockID = LockID;
    return BinarySearch(LinksByKey, &probe, CompareLinksByKey) >= 0;
}

RHardware* TPwFile::GetLockHardware(const RLock* Lock) const
{
    if (!Lock)
        return nullptr;
    return FindHardwareById(Lock->HardwareID != 0 ? Lock->HardwareID : FDefaultHardwareId);
}

// ---- keys

RKey* TPwFile::AddKey(RKey& Key)
{
    if (Key.Number.isEmpty())
        throw TPwException(QStringLiteral("Error_KeyNumberRequired"));
    CheckOpen();
    {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("select key_id from keys where key_number = ?"));
        q->Prepare();
        BindText(q.get(), 0, Key.Number);
        q->Open();
        const bool used = q->Next();
        Finish(q.get());
        if (used)
            throw TPwException(QStringLiteral("Error_KeyNumberInUse"), {Key.Number});
    }
    {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral(
            "insert into keys(key_number, key_description, key_profile, key_cuts, key_order, key_version) "
            "values(?,?,?,?,?,?)"));
        q->Prepare();
        BindText(q.get(), 0, Key.Number);
        BindText(q.get(), 1, Key.Description);
        BindText(q.get(), 2, Key.Profile);
        BindText(q.get(), 3, Key.Cuts);
        q->GetParam(4)->SetAsInteger(Key.Order);
        q->GetParam(5)->SetAsInteger(qint32(Key.Version));
        q->Execute();
        Finish(q.get());
    }
    SetModified();
    {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("select max(key_id) from keys where key_number = ?"));
        q->Prepare();
        BindText(q.get(), 0, Key.Number);
        q->Open();
        const bool got = q->Next() && !q->GetField(0)->IsNull;
        if (got)
            Key.ID = q->GetField(0)->GetAsInteger();
        Finish(q.get());
        if (!got)
            throw EPwError(QStringLiteral("Failed to insert key record"));
    }
    Keys.push_back(std::make_unique<RKey>(Key));
    RKey* added = Keys.back().get();
    IndexKeys();
    IndexKeyOrder();
    return added;
}

RKey* TPwFile::InsertKeys(qsizetype Position, const QStringList& Numbers)
{
    if (Numbers.isEmpty())
        return nullptr;
    const qsizetype count = KeyCount();
    if (Position < 0 || Position >= count)
        Position = count - 1;
    // Every number is checked before anything changes.
    QSet<QString> used;
    for (const auto& k : Keys)
        used.insert(k->Number);
    QSet<QString> fresh;
    for (const QString& n : Numbers) {
        if (n.isEmpty())
            throw TPwException(QStringLiteral("Error_KeyNumberRequired"));
        if (used.contains(n) || fresh.contains(n))
            throw TPwException(QStringLiteral("Error_KeyNumberInUse"), {n});
        fresh.insert(n);
    }
    CheckOpen();
    const TPointers ordered = OrderedList(KeysByOrder, FUpdating, Keys, CompareKeysByOrder);
    for (qsizetype i = Position + 1; i < qsizetype(ordered.size()); ++i) {
        auto* key = static_cast<RKey*>(ordered[std::size_t(i)]);
        key->Order = qint32(i + Numbers.size());
        key->Modified = true;
    }
    const bool wasUpdating = FUpdating;
    SetUpdating(true);
    RKey* last = nullptr;
    try {
        for (qsizetype i = 0; i < Numbers.size(); ++i) {
            RKey key;
            key.Number = Numbers[i];
            key.Order = qint32(Position + 1 + i);
            last = AddKey(key);
        }
    } catch (...) {
        // Keep what was added, with the orders closed up, so memory and table still agree.
        SetUpdating(wasUpdating);
        try {
            SaveChangedKeys();
            StoreKeyOrder();
        } catch (...) {
        }
        throw;
    }
    SetUpdating(wasUpdating);
    SaveChangedKeys();
    return last;
}

void TPwFile::UpdateKey(RKey& Key)
{
    if (Key.Number.isEmpty())
        throw TPwException(QStringLiteral("Error_KeyNumberRequired"));
    CheckOpen();
    {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("select key_id from keys where key_number = ?"));
        q->Prepare();
        BindText(q.get(), 0, Key.Number);
        q->Open();
        bool other = false;
        while (!other && q->Next())
            other = q->GetField(0)->GetAsInteger() != Key.ID;
        Finish(q.get());
        if (other)
            throw TPwException(QStringLiteral("Error_KeyNumberInUse"), {Key.Number});
    }
    {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral(
            "update keys set key_number=?, key_description=?, key_profile=?, key_cuts=?, key_order=?, key_version=? "
            "where key_id=?"));
        q->Prepare();
        BindText(q.get(), 0, Key.Number);
        BindText(q.get(), 1, Key.Description);
        BindText(q.get(), 2, Key.Profile);
        BindText(q.get(), 3, Key.Cuts);
        q->GetParam(4)->SetAsInteger(Key.Order);
        q->GetParam(5)->SetAsInteger(qint32(Key.Version));
        q->GetParam(6)->SetAsInteger(qint32(Key.ID));
        q->Execute();
        Finish(q.get());
    }
    SetModified();
    Key.Modified = false;
    // A caller's copy is carried into the held record so memory and table agree.
    if (IndexOfKey(&Key) < 0)
        for (auto& k : Keys)
            if (k->ID == Key.ID)
                *k = Key;
    IndexKeys();
    IndexKeyOrder();
}

void TPwFile::DeleteKey(RKey* Key)
{
    if (!Key)
        return;
    CheckOpen();
    const qint64 id = Key->ID;
    BeginBatch();
    try {
        ExecSql(QStringLiteral("delete from key_lock where key_id = %1").arg(id));
        ExecSql(QStringLiteral("delete from keys where key_id = %1").arg(id));
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    SetModified();
    std::erase_if(KeyLocks, [id](const std::unique_ptr<RKeyLock>& l) { return l->KeyID == id; });
    RebuildKeyLockIndex();
    const qsizetype index = IndexOfKey(Key);
    if (index >= 0) {
        Keys.erase(Keys.begin() + index);
        IndexKeys();
        IndexKeyOrder();
        StoreKeyOrder();
    }
}

void TPwFile::SaveChangedKeys()
{
    CheckOpen();
    std::vector<RKey*> changed;
    std::vector<qint64> newIds;
    BeginBatch();
    try {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral(
            "insert or replace into keys (key_id,key_number,key_description,key_profile,key_cuts,key_order,"
            "key_version) values(?,?,?,?,?,?,?)"));
        q->Prepare();
        for (const auto& k : Keys) {
            if (!k->Modified)
                continue;
            BindId(q.get(), 0, k->ID);
            BindText(q.get(), 1, k->Number);
            BindText(q.get(), 2, k->Description);
            BindText(q.get(), 3, k->Profile);
            BindText(q.get(), 4, k->Cuts);
            q->GetParam(5)->SetAsInteger(k->Order);
            q->GetParam(6)->SetAsInteger(qint32(k->Version));
            q->Execute();
            changed.push_back(k.get());
            newIds.push_back(k->ID == 0 ? SelectInt64(QStringLiteral("select last_insert_rowid()")) : k->ID);
        }
        q->Close();
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    for (std::size_t i = 0; i < changed.size(); ++i) {
        changed[i]->Modified = false;
        changed[i]->ID = newIds[i];
    }
    SetModified();
    IndexKeys();
    IndexKeyOrder();
}

void TPwFile::StoreKeyOrder()
{
    CheckOpen();
    std::vector<std::pair<RKey*, qint32>> changes;
    for (std::size_t i = 0; i < KeysByOrder.size(); ++i) {
        auto* key = static_cast<RKey*>(KeysByOrder[i]);
        if (key->Order != qint32(i))
            changes.emplace_back(key, qint32(i));
    }
    BeginBatch();
    try {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("update keys set key_order = ? where key_id = ?"));
        q->Prepare();
        for (const auto& [key, position] : changes) {
            q->GetParam(0)->SetAsInteger(position);
            q->GetParam(1)->SetAsInteger(qint32(key->ID));
            q->Execute();
        }
        q->Close();
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    for (const auto& [key, position] : changes)
        key->Order = position;
    SetModified();
}

void TPwFile::MoveKey(qsizetype FromIndex, qsizetype ToIndex)
{
    void* moved = KeysByOrder[std::size_t(FromIndex)];
    KeysByOrder.erase(KeysByOrder.begin() + FromIndex);
    KeysByOrder.insert(KeysByOrder.begin() + ToIndex, moved);
    StoreKeyOrder();
}

// ---- locks

RLock* TPwFile::AddLock(RLock& Lock)
{
    if (Lock.Number.isEmpty())
        throw TPwException(QStringLiteral("Error_LockNumberRequired"));
    CheckOpen();
    {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("select lock_id from locks where lock_number = ?"));
        q->Prepare();
        BindText(q.get(), 0, Lock.Number);
        q->Open();
        const bool used = q->Next();
        Finish(q.get());
        if (used)
            throw TPwException(QStringLiteral("Error_LockNumberInUse"), {Lock.Number});
    }
    {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral(
            "insert into locks (lock_number, lock_description, lock_profile, lock_pinning, lock_order, lock_version, "
            "hardware_id) values(?,?,?,?,?,?,?)"));
        q->Prepare();
        BindText(q.get(), 0, Lock.Number);
        BindText(q.get(), 1, Lock.Description);
        BindText(q.get(), 2, Lock.Profile);
        BindText(q.get(), 3, Lock.Pinning);
        q->GetParam(4)->SetAsInteger(Lock.Order);
        q->GetParam(5)->SetAsInteger(qint32(Lock.Version));
        BindId(q.get(), 6, Lock.HardwareID);
        q->Execute();
        Finish(q.get());
    }
    SetModified();
    {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("select max(lock_id) from locks where lock_number = ?"));
        q->Prepare();
        BindText(q.get(), 0, Lock.Number);
        q->Open();
        const bool got = q->Next() && !q->GetField(0)->IsNull;
        if (got)
            Lock.ID = q->GetField(0)->GetAsInteger();
        Finish(q.get());
        if (!got)
            throw EPwError(QStringLiteral("Failed To Insert into Locks"));
    }
    Locks.push_back(std::make_unique<RLock>(Lock));
    RLock* added = Locks.back().get();
    IndexLocks();
    IndexLockOrder();
    return added;
}

RLock* TPwFile::InsertLocks(qsizetype Position, const QStringList& Numbers)
{
    if (Numbers.isEmpty())
        return nullptr;
    const qsizetype count = LockCount();
    if (Position < 0 || Position >= count)
        Position = count - 1;
    QSet<QString> used;
    for (const auto& l : Locks)
        used.insert(l->Number);
    QSet<QString> fresh;
    for (const QString& n : Numbers) {
        if (n.isEmpty())
            throw TPwException(QStringLiteral("Error_LockNumberRequired"));
        if (used.contains(n) || fresh.contains(n))
            throw TPwException(QStringLiteral("Error_LockNumberInUse"), {n});
        fresh.insert(n);
    }
    CheckOpen();
    const TPointers ordered = OrderedList(LocksByOrder, FUpdating, Locks, CompareLocksByOrder);
    for (qsizetype i = Position + 1; i < qsizetype(ordered.size()); ++i) {
        auto* lock = static_cast<RLock*>(ordered[std::size_t(i)]);
        lock->Order = qint32(i + Numbers.size());
        lock->Modified = true;
    }
    const bool wasUpdating = FUpdating;
    SetUpdating(true);
    RLock* last = nullptr;
    try {
        for (qsizetype i = 0; i < Numbers.size(); ++i) {
            RLock lock;
            lock.Number = Numbers[i];
            lock.Order = qint32(Position + 1 + i);
            last = AddLock(lock);
        }
    } catch (...) {
        // Keep what was added, with the orders closed up, so memory and table still agree.
        SetUpdating(wasUpdating);
        try {
            SaveChangedLocks();
            StoreLockOrder();
        } catch (...) {
        }
        throw;
    }
    SetUpdating(wasUpdating);
    SaveChangedLocks();
    return last;
}

void TPwFile::UpdateLock(RLock& Lock)
{
    if (Lock.Number.isEmpty())
        throw TPwException(QStringLiteral("Error_LockNumberRequired"));
    CheckOpen();
    {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("select lock_id from locks where lock_number = ?"));
        q->Prepare();
        BindText(q.get(), 0, Lock.Number);
        q->Open();
        bool other = false;
        while (!other && q->Next())
            other = q->GetField(0)->GetAsInteger() != Lock.ID;
        Finish(q.get());
        if (other)
            throw TPwException(QStringLiteral("Error_LockNumberInUse"), {Lock.Number});
    }
    {
        std::unique_ptr<TMinQuery> q = NewQuery(
            QStringLiteral("update locks set lock_number=?, lock_description=?, lock_profile=?, lock_pinning=?, "
                           "lock_version=?, lock_order=?, hardware_id=? where lock_id=%1")
                .arg(Lock.ID));
        q->Prepare();
        BindText(q.get(), 0, Lock.Number);
        BindText(q.get(), 1, Lock.Description);
        BindText(q.get(), 2, Lock.Profile);
        BindText(q.get(), 3, Lock.Pinning);
        q->GetParam(4)->SetAsInteger(qint32(Lock.Version));
        q->GetParam(5)->SetAsInteger(Lock.Order);
        BindId(q.get(), 6, Lock.HardwareID);
        q->Execute();
        Finish(q.get());
    }
    SetModified();
    Lock.Modified = false;
    if (IndexOfLock(&Lock) < 0)
        for (auto& l : Locks)
            if (l->ID == Lock.ID)
                *l = Lock;
    IndexLocks();
    IndexLockOrder();
}

void TPwFile::DeleteLock(RLock* Lock)
{
    if (!Lock)
        return;
    CheckOpen();
    const qint64 id = Lock->ID;
    BeginBatch();
    try {
        ExecSql(QStringLiteral("delete from key_lock where lock_id = %1").arg(id));
        ExecSql(QStringLiteral("delete from locks where lock_id = %1").arg(id));
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    SetModified();
    std::erase_if(KeyLocks, [id](const std::unique_ptr<RKeyLock>& l) { return l->LockID == id; });
    RebuildKeyLockIndex();
    const qsizetype index = IndexOfLock(Lock);
    if (index >= 0) {
        Locks.erase(Locks.begin() + index);
        IndexLocks();
        IndexLockOrder();
        StoreLockOrder();
    }
}

void TPwFile::SaveChangedLocks()
{
    CheckOpen();
    std::vector<RLock*> changed;
    std::vector<qint64> newIds;
    BeginBatch();
    try {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral(
            "insert or replace into locks(lock_id,lock_number,lock_description,lock_profile,lock_pinning,lock_order,"
            "lock_version,hardware_id) values(?,?,?,?,?,?,?,?)"));
        q->Prepare();
        for (const auto& l : Locks) {
            if (!l->Modified)
                continue;
            BindId(q.get(), 0, l->ID);
            BindText(q.get(), 1, l->Number);
            BindText(q.get(), 2, l->Description);
            BindText(q.get(), 3, l->Profile);
            BindText(q.get(), 4, l->Pinning);
            q->GetParam(5)->SetAsInteger(l->Order);
            q->GetParam(6)->SetAsInteger(qint32(l->Version));
            BindId(q.get(), 7, l->HardwareID);
            q->Execute();
            changed.push_back(l.get());
            newIds.push_back(l->ID == 0 ? SelectInt64(QStringLiteral("select last_insert_rowid()")) : l->ID);
        }
        q->Close();
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    for (std::size_t i = 0; i < changed.size(); ++i) {
        changed[i]->Modified = false;
        changed[i]->ID = newIds[i];
    }
    SetModified();
    IndexLocks();
    IndexLockOrder();
}

void TPwFile::StoreLockOrder()
{
    CheckOpen();
    std::vector<std::pair<RLock*, qint32>> changes;
    for (std::size_t i = 0; i < LocksByOrder.size(); ++i) {
        auto* lock = static_cast<RLock*>(LocksByOrder[i]);
        if (lock->Order != qint32(i))
            changes.emplace_back(lock, qint32(i));
    }
    BeginBatch();
    try {
        std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("update locks set lock_order = ? where lock_id = ?"));
        q->Prepare();
        for (const auto& [lock, position] : changes) {
            q->GetParam(0)->SetAsInteger(position);
            q->GetParam(1)->SetAsInteger(qint32(lock->ID));
            q->Execute();
        }
        q->Close();
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    for (const auto& [lock, position] : changes)
        lock->Order = position;
    SetModified();
}

void TPwFile::MoveLock(qsizetype FromIndex, qsizetype ToIndex)
{
    void* moved = LocksByOrder[std::size_t(FromIndex)];
    LocksByOrder.erase(LocksByOrder.begin() + FromIndex);
    LocksByOrder.insert(LocksByOrder.begin() + ToIndex, moved);
    StoreLockOrder();
}

// ---- links

void TPwFile::SetKeyLock(qint64 KeyID, qint64 LockID, bool Value)
{
    CheckOpen();
    // Bulk mode leaves the link lists empty until the first link change.
    if (LinksByKey.size() != KeyLocks.size())
        RebuildKeyLockIndex();
    RKeyLock probe;
    probe.KeyID = KeyID;
    probe.LockID = LockID;
    const qsizetype found = BinarySearch(LinksByKey, &probe, CompareLinksByKey);
    if ((found >= 0) == Value)
        return;
    if (Value) {
        ExecSql(QStringLiteral("insert or ignore into key_lock(key_id, lock_id) values(%1,%2)").arg(KeyID).arg(LockID));
        SetModified();
        KeyLocks.push_back(std::make_unique<RKeyLock>(probe));
    } else {
        ExecSql(QStringLiteral("delete from key_lock where key_id=%1 and lock_id=%2").arg(KeyID).arg(LockID));
        SetModified();
        const auto* link = static_cast<const RKeyLock*>(LinksByKey[std::size_t(found)]);
        KeyLocks.erase(KeyLocks.begin() + IndexOfKeyLock(link));
    }
    RebuildKeyLockIndex();
}

void TPwFile::AddKeyLock(qint64 KeyID, qint64 LockID)
{
    ExecSql(QStringLiteral("insert or ignore into key_lock(key_id, lock_id)\r\nvalues(%1,%2)").arg(KeyID).arg(LockID));
    auto link = std::make_unique<RKeyLock>();
    link->KeyID = KeyID;
    link->LockID = LockID;
    KeyLocks.push_back(std::move(link));
    SetModified();
    RebuildKeyLockIndex();
}

void TPwFile::LoadKeyLocks()
{
    const qint64 count = SelectInt64(QStringLiteral("select count(*) from key_lock"));
    KeyLocks.clear();
    KeyLocks.reserve(std::size_t(count));
    std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("select key_id, lock_id, key_lock_version from key_lock"));
    q->Open();
    while (q->Next()) {
        auto link = std::make_unique<RKeyLock>();
        link->KeyID = q->GetField(0)->GetAsInteger();
        link->LockID = q->GetField(1)->GetAsInteger();
        link->Version = q->GetField(2)->IsNull ? 0 : q->GetField(2)->GetAsInteger();
        KeyLocks.push_back(std::move(link));
    }
    Finish(q.get());
    RebuildKeyLockIndex();
}
