#include "data/uPwFile.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <QSet>

#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile_Internal.h"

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

// Pointers to every record of the array, sorted by compare.
template <typename R>
TPointers SortedList(const std::vector<std::unique_ptr<R>>& array, const TCompareFunc& compare, TListWork& work)
{
    TPointers list = PointersOf(array);
    if (list.size() > 1)
        work.Sorted += qint64(list.size());
    QuickSort(list, compare);
    return list;
}

using TRecordCompare = qint32 (*)(const void*, const void*);

// A text's first eight UTF-16 units, packed so that comparing two packs compares the texts wherever the packs differ:
// a shorter text is padded with zeros, so equal packs leave the order to the texts themselves.
struct TTextPrefix
{
    quint64 High = 0;
    quint64 Low = 0;
};

TTextPrefix PrefixOf(const QString& text)
{
    TTextPrefix prefix;
    const QChar* units = text.constData();
    for (qsizetype i = 0, n = std::min<qsizetype>(text.size(), 8); i < n; ++i)
        (i < 4 ? prefix.High : prefix.Low) |= quint64(units[i].unicode()) << (16 * (3 - i % 4));
    return prefix;
}

// Sorts records that compare by one text field (textOf gives it) as compare does, reading each record once: the sort
// compares the texts' packed first units held beside the records, and reads the records again only where those are
// equal. The order is the one any sort by compare gives where no two records compare equal.
template <typename F> void SortByText(TPointers& list, TRecordCompare compare, F textOf)
{
    struct TItem
    {
        TTextPrefix Prefix;
        void* Record;
    };
    std::vector<TItem> items;
    items.reserve(list.size());
    for (void* p : list)
        items.push_back({PrefixOf(textOf(p)), p});
    std::sort(items.begin(), items.end(), [compare](const TItem& a, const TItem& b) {
        if (a.Prefix.High != b.Prefix.High)
            return a.Prefix.High < b.Prefix.High;
        if (a.Prefix.Low != b.Prefix.Low)
            return a.Prefix.Low < b.Prefix.Low;
        return compare(a.Record, b.Record) < 0;
    });
    for (std::size_t i = 0; i < items.size(); ++i)
        list[i] = items[i].Record;
}

// A sort of the records by compare whose order counts only where no two compare equal; the lists by number sort by
// their texts' first units first.
void SortRecords(TPointers& list, TRecordCompare compare)
{
    if (compare == &TPwFile::CompareKeysByNumber)
        return SortByText(list, compare,
                          [](const void* p) -> const QString& { return static_cast<const RKey*>(p)->Number; });
    if (compare == &TPwFile::CompareLocksByNumber)
        return SortByText(list, compare,
                          [](const void* p) -> const QString& { return static_cast<const RLock*>(p)->Number; });
    std::sort(list.begin(), list.end(), [compare](const void* a, const void* b) { return compare(a, b) < 0; });
}

bool StrictlyAscending(const TPointers& list, TRecordCompare compare, TListWork& work)
{
    work.Walked += qint64(list.size());
    for (std::size_t i = 1; i < list.size(); ++i)
        if (compare(list[i - 1], list[i]) >= 0)
            return false;
    return true;
}

// As SortedList for a list whose records seldom compare equal. Without ties every sort gives the one same
// order, so the array order is kept when it is already sorted and a faster sort is used otherwise; only with
// ties is the order of the project's own QuickSort needed, which decides where equal records go.
// distinct, when given, hears whether no two records compare equal.
template <typename R>
TPointers SortedDistinctList(const std::vector<std::unique_ptr<R>>& array, TRecordCompare compare, TListWork& work,
                             bool* distinct = nullptr)
{
    if (distinct)
        *distinct = true;
    TPointers list = PointersOf(array);
    if (StrictlyAscending(list, compare, work))
        return list;
    work.Sorted += qint64(list.size());
    SortRecords(list, compare);
    if (StrictlyAscending(list, compare, work))
        return list;
    if (distinct)
        *distinct = false;
    return SortedList(array, compare, work);
}

// Below this many records out of place each goes to its place by a binary search; more are merged in.
constexpr std::size_t InsertedOneByOne = 16;

// The list as SortedDistinctList gives it, made from the list as it was: it holds the array's first records (in
// any order), the array may have more after them, and any record may have changed the fields it is sorted by. The
// records still in order stay, the others are sorted on their own and put in, so a change of a few records costs
// one walk of the list and no sort of it. Where two records compare equal, only the project's QuickSort of the
// whole array gives the order: then the list is made that way. True when no two records compare equal.
template <typename R>
bool KeepSorted(TPointers& list, const std::vector<std::unique_ptr<R>>& array, TRecordCompare compare, TListWork& work)
{
    const auto whole = [&] {
        bool distinct = false;
        list = SortedDistinctList(array, compare, work, &distinct);
        return distinct;
    };
    const std::size_t held = list.size();
    if (held > array.size())
        return whole();
    work.Walked += qint64(held);
    std::vector<void*> moved;
    std::size_t kept = 0; // list[0, kept) ascending
    for (std::size_t i = 0; i < held; ++i) {
        void* const p = list[i];
        const qint32 last = kept > 0 ? compare(list[kept - 1], p) : -1;
        if (last < 0) {
            if (kept != i)
                list[kept] = p;
            ++kept;
            continue;
        }
        if (last == 0)
            return whole();
        // One of the two is out of place: the last one kept when p follows the one before it, else p.
        const qint32 before = kept > 1 ? compare(list[kept - 2], p) : -1;
        if (before == 0)
            return whole();
        if (before < 0) {
            moved.push_back(list[kept - 1]);
            list[kept - 1] = p;
        } else {
            moved.push_back(p);
        }
    }
    list.resize(kept);
    for (std::size_t i = held; i < array.size(); ++i)
        moved.push_back(array[i].get());
    if (moved.empty())
        return true;
    const auto less = [compare](const void* a, const void* b) { return compare(a, b) < 0; };
    if (!std::is_sorted(moved.begin(), moved.end(), less)) {
        work.Sorted += qint64(moved.size());
        SortRecords(moved, compare);
    }
    for (std::size_t i = 1; i < moved.size(); ++i)
        if (compare(moved[i - 1], moved[i]) == 0)
            return whole();
    // Either way each record of the list moves once or a few times.
    work.Walked += qint64(list.size() + moved.size());
    if (moved.size() < InsertedOneByOne) {
        for (void* p : moved) {
            const auto at = std::lower_bound(list.begin(), list.end(), p, less);
            if (at != list.end() && compare(*at, p) == 0)
                return whole();
            list.insert(at, p);
        }
        return true;
    }
    TPointers merged;
    merged.reserve(list.size() + moved.size());
    std::size_t a = 0, b = 0;
    while (a < list.size() && b < moved.size()) {
        const qint32 c = compare(list[a], moved[b]);
        if (c == 0)
            return whole();
        merged.push_back(c < 0 ? list[a++] : moved[b++]);
    }
    merged.insert(merged.end(), list.begin() + std::ptrdiff_t(a), list.end());
    merged.insert(merged.end(), moved.begin() + std::ptrdiff_t(b), moved.end());
    list = std::move(merged);
    return true;
}

// The list kept aside while bulk mode hides it is the one to start from.
void TakeBack(TPointers& list, TPointers& aside)
{
    if (aside.empty())
        return;
    list = std::move(aside);
    aside.clear();
}

// How the saved records went to their places in a list.
enum class TPlaced
{
    Done,      // each is where it belongs
    Untouched, // the list is as it was: it cannot be done so
    Tied,      // a record compares equal to another: the list is spoiled and must be made anew
};

// The saved records to their places in a list that holds every record strictly ascending but for them, without a
// walk: a record still between its neighbours stays, the others are taken out and put back by a binary search each.
// Only the records compared count as work; the search for a record among the list's pointers reads none.
template <typename R>
TPlaced PlaceSaved(TPointers& list, const std::vector<R*>& saved, TRecordCompare compare, TListWork& work)
{
    const auto isSaved = [&saved](const void* p) { return std::find(saved.begin(), saved.end(), p) != saved.end(); };
    std::vector<std::size_t> places;
    places.reserve(saved.size());
    for (const R* r : saved) {
        const auto at = std::find(list.begin(), list.end(), static_cast<const void*>(r));
        if (at == list.end())
            return TPlaced::Untouched;
        places.push_back(std::size_t(at - list.begin()));
    }
    std::vector<void*> moved;
    for (std::size_t i : places) {
        void* const p = list[i];
        bool stays = true;
        if (i > 0) {
            ++work.Walked;
            stays = !isSaved(list[i - 1]) && compare(list[i - 1], p) < 0;
        }
        if (stays && i + 1 < list.size()) {
            ++work.Walked;
            stays = !isSaved(list[i + 1]) && compare(p, list[i + 1]) < 0;
        }
        if (!stays)
            moved.push_back(p);
    }
    if (moved.empty())
        return TPlaced::Done;
    std::erase_if(list, [&moved](const void* p) { return std::find(moved.begin(), moved.end(), p) != moved.end(); });
    const auto less = [compare, &work](const void* a, const void* b) {
        ++work.Walked;
        return compare(a, b) < 0;
    };
    for (void* p : moved) {
        const auto at = std::lower_bound(list.begin(), list.end(), p, less);
        if (at != list.end()) {
            ++work.Walked;
            if (compare(*at, p) == 0)
                return TPlaced::Tied;
        }
        list.insert(at, p);
    }
    return TPlaced::Done;
}

// KeepSorted for a list in which only the saved records may have changed the fields it is sorted by: while the list
// is known to hold every record with no two alike, they go to their places on their own, else the list is walked.
template <typename R>
void KeepSortedAfterSave(TPointers& list, TPointers& aside, bool& distinct,
                         const std::vector<std::unique_ptr<R>>& array, const std::vector<R*>& saved,
                         TRecordCompare compare, TListWork& work)
{
    if (distinct && aside.empty() && list.size() == array.size() && saved.size() < InsertedOneByOne) {
        switch (PlaceSaved(list, saved, compare, work)) {
        case TPlaced::Done:
            return;
        case TPlaced::Tied:
            list = SortedDistinctList(array, compare, work, &distinct);
            return;
        case TPlaced::Untouched:
            break;
        }
    }
    TakeBack(list, aside);
    distinct = KeepSorted(list, array, compare, work);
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
                      const TCompareFunc& compare, TListWork& work)
{
    if (!updating)
        return orderList;
    return SortedList(array, compare, work);
}

void Forget(TPointers& list, const void* record)
{
    const auto at = std::find(list.begin(), list.end(), record);
    if (at != list.end())
        list.erase(at);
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
    if (FUpdating && !Force) {
        // Every change of keys but a bulk addition passes here: the bulk numbers are read again.
        if (FBulk)
            FBulk->Keys.Valid = false;
        return;
    }
    TakeBack(KeysById, FSetAside.KeysById);
    TakeBack(KeysByNumber, FSetAside.KeysByNumber);
    FDistinct.KeysById = KeepSorted(KeysById, Keys, CompareKeysById, FListWork);
    FDistinct.KeysByNumber = KeepSorted(KeysByNumber, Keys, CompareKeysByNumber, FListWork);
}

void TPwFile::IndexLocks(bool Force)
{
    if (FUpdating && !Force) {
        if (FBulk)
            FBulk->Locks.Valid = false;
        return;
    }
    TakeBack(LocksById, FSetAside.LocksById);
    TakeBack(LocksByNumber, FSetAside.LocksByNumber);
    FDistinct.LocksById = KeepSorted(LocksById, Locks, CompareLocksById, FListWork);
    FDistinct.LocksByNumber = KeepSorted(LocksByNumber, Locks, CompareLocksByNumber, FListWork);
}

void TPwFile::IndexKeyOrder(bool Force)
{
    if (FUpdating && !Force)
        return;
    TakeBack(KeysByOrder, FSetAside.KeysByOrder);
    FDistinct.KeysByOrder = KeepSorted(KeysByOrder, Keys, CompareKeysByOrder, FListWork);
}

void TPwFile::IndexLockOrder(bool Force)
{
    if (FUpdating && !Force)
        return;
    TakeBack(LocksByOrder, FSetAside.LocksByOrder);
    FDistinct.LocksByOrder = KeepSorted(LocksByOrder, Locks, CompareLocksByOrder, FListWork);
}

void TPwFile::IndexSavedKeys(const std::vector<RKey*>& Saved)
{
    if (FUpdating) {
        IndexKeys();
        IndexKeyOrder();
        return;
    }
    KeepSortedAfterSave(KeysById, FSetAside.KeysById, FDistinct.KeysById, Keys, Saved, CompareKeysById, FListWork);
    KeepSortedAfterSave(KeysByNumber, FSetAside.KeysByNumber, FDistinct.KeysByNumber, Keys, Saved, CompareKeysByNumber,
                        FListWork);
    KeepSortedAfterSave(KeysByOrder, FSetAside.KeysByOrder, FDistinct.KeysByOrder, Keys, Saved, CompareKeysByOrder,
                        FListWork);
}

void TPwFile::IndexSavedLocks(const std::vector<RLock*>& Saved)
{
    if (FUpdating) {
        IndexLocks();
        IndexLockOrder();
        return;
    }
    KeepSortedAfterSave(LocksById, FSetAside.LocksById, FDistinct.LocksById, Locks, Saved, CompareLocksById, FListWork);
    KeepSortedAfterSave(LocksByNumber, FSetAside.LocksByNumber, FDistinct.LocksByNumber, Locks, Saved,
                        CompareLocksByNumber, FListWork);
    KeepSortedAfterSave(LocksByOrder, FSetAside.LocksByOrder, FDistinct.LocksByOrder, Locks, Saved, CompareLocksByOrder,
                        FListWork);
}

void TPwFile::RebuildKeyLockIndex()
{
    if (FBulk)
        FBulk->LinksValid = false;
    LinksByKey = SortedDistinctList(KeyLocks, CompareLinksByKey, FListWork);
    LinksByLock = SortedList(KeyLocks, CompareLinksByLock, FListWork);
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
    return FindInList(KeysById, probe, CompareKeysById);
}

RLock* TPwFile::FindLockById(qint64 ID) const
{
    RLock probe;
    probe.ID = ID;
    return FindInList(LocksById, probe, CompareLocksById);
}

RKey* TPwFile::FindKeyByNumber(const QString& Number) const
{
    RKey probe;
    probe.Number = Number;
    return FindInList(KeysByNumber, probe, CompareKeysByNumber);
}

RLock* TPwFile::FindLockByNumber(const QString& Number) const
{
    RLock probe;
    probe.Number = Number;
    return FindInList(LocksByNumber, probe, CompareLocksByNumber);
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
    if (FUpdating) {
        PrepareBulkLinks();
        return FBulk->Links.contains({KeyID, LockID});
    }
    RKeyLock probe;
    probe.KeyID = KeyID;
    probe.LockID = LockID;
    return BinarySearch(LinksByKey, &probe, CompareLinksByKey) >= 0;
}

std::vector<std::pair<qsizetype, qsizetype>> TPwFile::LinkCellsByOrder() const
{
    QHash<qint64, qsizetype> rowOf, columnOf;
    rowOf.reserve(KeyCount());
    columnOf.reserve(LockCount());
    for (qsizetype r = 0; r < KeyCount(); ++r)
        rowOf.insert(GetKeyByOrder(r)->ID, r);
    for (qsizetype c = 0; c < LockCount(); ++c)
        columnOf.insert(GetLockByOrder(c)->ID, c);
    std::vector<std::pair<qsizetype, qsizetype>> cells;
    cells.reserve(KeyLocks.size());
    for (const auto& link : KeyLocks) {
        const auto row = rowOf.constFind(link->KeyID);
        const auto column = columnOf.constFind(link->LockID);
        if (row != rowOf.cend() && column != columnOf.cend())
            cells.emplace_back(*row, *column);
    }
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

RHardware* TPwFile::GetLockHardware(const RLock* Lock) const
{
    if (!Lock)
        return nullptr;
    return FindHardwareById(Lock->HardwareID != 0 ? Lock->HardwareID : FDefaultHardwareId);
}

// ---- keys and locks: one body for both, the differences in TRecordKind

namespace {

// Tables, columns, phrase codes, error texts and lookup lists of one record kind.
template <typename R> struct TRecordKind;

template <> struct TRecordKind<RKey>
{
    static QString NumberRequired() { return QStringLiteral("Error_KeyNumberRequired"); }
    static QString NumberInUse() { return QStringLiteral("Error_KeyNumberInUse"); }
    static QString InsertFailed() { return QStringLiteral("Failed to insert key record"); }
    static QString SelectByNumberSql() { return QStringLiteral("select key_id from keys where key_number = ?"); }
    static QString InsertSql()
    {
        return QStringLiteral(
            "insert into keys(key_number, key_description, key_profile, key_cuts, key_order, key_version) "
            "values(?,?,?,?,?,?)");
    }
    static QString SelectNewIdSql() { return QStringLiteral("select max(key_id) from keys where key_number = ?"); }
    static QString Table() { return QStringLiteral("keys"); }
    static QString IdColumn() { return QStringLiteral("key_id"); }
    static QString BulkInsertSql()
    {
        return QStringLiteral(
            "insert into keys(key_id, key_number, key_description, key_profile, key_cuts, key_order, key_version) "
            "values(?,?,?,?,?,?,?)");
    }
    static constexpr int BulkColumns = 7;
    static QString UpdateSql(const RKey&)
    {
        return QStringLiteral(
            "update keys set key_number=?, key_description=?, key_profile=?, key_cuts=?, key_order=?, key_version=? "
            "where key_id=?");
    }
    static QString DeleteLinksSql(qint64 id)
    {
        return QStringLiteral("delete from key_lock where key_id = %1").arg(id);
    }
    static QString DeleteSql(qint64 id) { return QStringLiteral("delete from keys where key_id = %1").arg(id); }
    static QString SaveSql()
    {
        return QStringLiteral(
            "insert or replace into keys (key_id,key_number,key_description,key_profile,key_cuts,key_order,"
            "key_version) values(?,?,?,?,?,?,?)");
    }
    static QString StoreOrderSql() { return QStringLiteral("update keys set key_order = ? where key_id = ?"); }
    static QString LoadSql()
    {
        return QStringLiteral(
            "select key_id, key_number, key_description, key_profile, key_cuts, Key_Order, key_version from keys "
            "order by 1");
    }
    static QString& Text(RKey& r) { return r.Cuts; }
    static void ReadHardware(TMinQuery*, RKey&) {}

    static TKeyArray& Array(TPwFile& f) { return f.Keys; }
    static TPointers& ByOrder(TPwFile& f) { return f.KeysByOrder; }
    static constexpr auto CompareByOrder = &TPwFile::CompareKeysByOrder;
    static void Index(TPwFile& f)
    {
        f.IndexKeys();
        f.IndexKeyOrder();
    }
    static void IndexSaved(TPwFile& f, const std::vector<RKey*>& saved) { f.IndexSavedKeys(saved); }
    static qint64 LinkOwner(const RKeyLock& link) { return link.KeyID; }
    // Keys have no hardware part.
    static void BindHardware(TMinQuery*, int, const RKey&) {}
    static void BindUpdate(TMinQuery* q, const RKey& r)
    {
        BindRecordTexts(q, 0, r);
        q->GetParam(4)->SetAsInteger(r.Order);
        q->GetParam(5)->SetAsInteger(qint32(r.Version));
        q->GetParam(6)->SetAsInteger(qint32(r.ID));
    }
    // Number, description, profile and cuts at first .. first + 3.
    static void BindRecordTexts(TMinQuery* q, int first, const RKey& r)
    {
        BindText(q, first, r.Number);
        BindText(q, first + 1, r.Description);
        BindText(q, first + 2, r.Profile);
        BindText(q, first + 3, r.Cuts);
    }
};

template <> struct TRecordKind<RLock>
{
    static QString NumberRequired() { return QStringLiteral("Error_LockNumberRequired"); }
    static QString NumberInUse() { return QStringLiteral("Error_LockNumberInUse"); }
    static QString InsertFailed() { return QStringLiteral("Failed To Insert into Locks"); }
    static QString SelectByNumberSql() { return QStringLiteral("select lock_id from locks where lock_number = ?"); }
    static QString InsertSql()
    {
        return QStringLiteral(
            "insert into locks (lock_number, lock_description, lock_profile, lock_pinning, lock_order, lock_version, "
            "hardware_id) values(?,?,?,?,?,?,?)");
    }
    static QString SelectNewIdSql() { return QStringLiteral("select max(lock_id) from locks where lock_number = ?"); }
    static QString Table() { return QStringLiteral("locks"); }
    static QString IdColumn() { return QStringLiteral("lock_id"); }
    static QString BulkInsertSql()
    {
        return QStringLiteral("insert into locks (lock_id, lock_number, lock_description, lock_profile, lock_pinning, "
                              "lock_order, lock_version, hardware_id) values(?,?,?,?,?,?,?,?)");
    }
    static constexpr int BulkColumns = 8;
    // Version before order, and the id written into the text.
    static QString UpdateSql(const RLock& r)
    {
        return QStringLiteral("update locks set lock_number=?, lock_description=?, lock_profile=?, lock_pinning=?, "
                              "lock_version=?, lock_order=?, hardware_id=? where lock_id=%1")
            .arg(r.ID);
    }
    static QString DeleteLinksSql(qint64 id)
    {
        return QStringLiteral("delete from key_lock where lock_id = %1").arg(id);
    }
    static QString DeleteSql(qint64 id) { return QStringLiteral("delete from locks where lock_id = %1").arg(id); }
    static QString SaveSql()
    {
        return QStringLiteral(
            "insert or replace into locks(lock_id,lock_number,lock_description,lock_profile,lock_pinning,lock_order,"
            "lock_version,hardware_id) values(?,?,?,?,?,?,?,?)");
    }
    static QString StoreOrderSql() { return QStringLiteral("update locks set lock_order = ? where lock_id = ?"); }
    static QString LoadSql()
    {
        return QStringLiteral(
            "select lock_id, lock_number, lock_description, lock_profile, lock_pinning, lock_order, lock_version, "
            "hardware_id from locks");
    }
    static QString& Text(RLock& r) { return r.Pinning; }
    static void ReadHardware(TMinQuery* q, RLock& r)
    {
        r.HardwareID = q->GetField(7)->IsNull ? 0 : q->GetField(7)->GetAsInteger();
    }

    static TLockArray& Array(TPwFile& f) { return f.Locks; }
    static TPointers& ByOrder(TPwFile& f) { return f.LocksByOrder; }
    static constexpr auto CompareByOrder = &TPwFile::CompareLocksByOrder;
    static void Index(TPwFile& f)
    {
        f.IndexLocks();
        f.IndexLockOrder();
    }
    static void IndexSaved(TPwFile& f, const std::vector<RLock*>& saved) { f.IndexSavedLocks(saved); }
    static qint64 LinkOwner(const RKeyLock& link) { return link.LockID; }
    static void BindHardware(TMinQuery* q, int index, const RLock& r) { BindId(q, index, r.HardwareID); }
    static void BindUpdate(TMinQuery* q, const RLock& r)
    {
        BindRecordTexts(q, 0, r);
        q->GetParam(4)->SetAsInteger(qint32(r.Version));
        q->GetParam(5)->SetAsInteger(r.Order);
        BindId(q, 6, r.HardwareID);
    }
    // Number, description, profile and pinning at first .. first + 3.
    static void BindRecordTexts(TMinQuery* q, int first, const RLock& r)
    {
        BindText(q, first, r.Number);
        BindText(q, first + 1, r.Description);
        BindText(q, first + 2, r.Profile);
        BindText(q, first + 3, r.Pinning);
    }
};

// The bulk link insert, one statement slot for one link and one for many: both must be made from this text.
QString BulkLinkInsertSql()
{
    return QStringLiteral("insert or ignore into key_lock(key_id, lock_id) values(?,?)");
}

// The in-memory link that a stored insert stands for.
std::unique_ptr<RKeyLock> NewLink(qint64 keyId, qint64 lockId)
{
    auto link = std::make_unique<RKeyLock>();
    link->KeyID = keyId;
    link->LockID = lockId;
    return link;
}

// Rows a statement for the bulk additions: SQLite's work per statement (reset, statement journal,
// autoincrement counter) is then paid once for them all.
constexpr std::size_t BulkRows = 64;

// The single-row insert with its values group repeated, for rows rows a statement.
QString RepeatedRows(const QString& sql, std::size_t rows)
{
    const QString group = sql.mid(sql.indexOf(QLatin1Char('('), sql.lastIndexOf(QLatin1String("values"))));
    QString result = sql;
    result.reserve(sql.size() + qsizetype(rows - 1) * (group.size() + 1));
    for (std::size_t i = 1; i < rows; ++i)
        result += QLatin1Char(',') + group;
    return result;
}

// One row of an insert with the id (null for 0: the table gives one), its parameters from first on.
template <typename R> void BindBulkRow(TMinQuery* q, int first, qint64 id, const R& r)
{
    using K = TRecordKind<R>;
    BindId(q, first, id);
    K::BindRecordTexts(q, first + 1, r);
    q->GetParam(first + 5)->SetAsInteger(r.Order);
    q->GetParam(first + 6)->SetAsInteger(qint32(r.Version));
    K::BindHardware(q, first + 7, r);
}

} // namespace

template <typename R> R* TPwFile::AddRecord(R& Record)
{
    using K = TRecordKind<R>;
    if (Record.Number.isEmpty())
        throw TPwException(K::NumberRequired());
    CheckOpen();
    if (FUpdating)
        return AddRecordInBulk(Record);
    {
        std::unique_ptr<TMinQuery> q = NewQuery(K::SelectByNumberSql());
        q->Prepare();
        BindText(q.get(), 0, Record.Number);
        q->Open();
        const bool used = q->Next();
        Finish(q.get());
        if (used)
            throw TPwException(K::NumberInUse(), {Record.Number});
    }
    {
        std::unique_ptr<TMinQuery> q = NewQuery(K::InsertSql());
        q->Prepare();
        K::BindRecordTexts(q.get(), 0, Record);
        q->GetParam(4)->SetAsInteger(Record.Order);
        q->GetParam(5)->SetAsInteger(qint32(Record.Version));
        K::BindHardware(q.get(), 6, Record);
        q->Execute();
        Finish(q.get());
    }
    SetModified();
    {
        std::unique_ptr<TMinQuery> q = NewQuery(K::SelectNewIdSql());
        q->Prepare();
        BindText(q.get(), 0, Record.Number);
        q->Open();
        const bool got = q->Next() && !q->GetField(0)->IsNull;
        if (got)
            Record.ID = q->GetField(0)->GetAsInteger();
        Finish(q.get());
        if (!got)
            throw EPwError(K::InsertFailed());
    }
    auto& array = K::Array(*this);
    array.push_back(std::make_unique<R>(Record));
    R* added = array.back().get();
    K::Index(*this);
    return added;
}

template <typename R> R* TPwFile::InsertRecords(qsizetype Position, const QStringList& Numbers)
{
    using K = TRecordKind<R>;
    if (Numbers.isEmpty())
        return nullptr;
    auto& array = K::Array(*this);
    const qsizetype count = qsizetype(array.size());
    if (Position < 0 || Position >= count)
        Position = count - 1;
    // Every number is checked before anything changes.
    QSet<QString> used;
    for (const auto& r : array)
        used.insert(r->Number);
    QSet<QString> fresh;
    for (const QString& n : Numbers) {
        if (n.isEmpty())
            throw TPwException(K::NumberRequired());
        if (used.contains(n) || fresh.contains(n))
            throw TPwException(K::NumberInUse(), {n});
        fresh.insert(n);
    }
    CheckOpen();
    const TPointers ordered = OrderedList(K::ByOrder(*this), FUpdating, array, K::CompareByOrder, FListWork);
    for (qsizetype i = Position + 1; i < qsizetype(ordered.size()); ++i) {
        auto* record = static_cast<R*>(ordered[std::size_t(i)]);
        record->Order = qint32(i + Numbers.size());
        record->Modified = true;
    }
    const bool wasUpdating = FUpdating;
    SetUpdating(true);
    R* last = nullptr;
    try {
        for (qsizetype i = 0; i < Numbers.size(); ++i) {
            R record;
            record.Number = Numbers[i];
            record.Order = qint32(Position + 1 + i);
            last = AddRecord(record);
        }
    } catch (...) {
        // Keep what was added, with the orders closed up, so memory and table still agree.
        SetUpdating(wasUpdating);
        try {
            SaveChangedRecords<R>();
            StoreRecordOrder<R>();
        } catch (...) {
        }
        throw;
    }
    SetUpdating(wasUpdating);
    SaveChangedRecords<R>();
    return last;
}

namespace {

// The stored row of one record, in the column order of the load.
template <typename R> QString StoredRowSql();
template <> QString StoredRowSql<RKey>()
{
    return QStringLiteral("select key_id, key_number, key_description, key_profile, key_cuts, key_order, key_version "
                          "from keys where key_id = ?");
}
template <> QString StoredRowSql<RLock>()
{
    return QStringLiteral("select lock_id, lock_number, lock_description, lock_profile, lock_pinning, lock_order, "
                          "lock_version, hardware_id from locks where lock_id = ?");
}

} // namespace

template <typename R> void TPwFile::RestoreStoredRecord(R& Record) noexcept
{
    using K = TRecordKind<R>;
    try {
        if (!IsOpen() || Record.ID == 0)
            return;
        std::unique_ptr<TMinQuery> q = NewQuery(StoredRowSql<R>());
        q->Prepare();
        q->GetParam(0)->SetAsInteger(qint32(Record.ID));
        q->Open();
        if (q->Next()) {
            Record.Number = q->GetField(1)->GetAsString();
            Record.Description = q->GetField(2)->GetAsString();
            Record.Profile = q->GetField(3)->GetAsString();
            K::Text(Record) = q->GetField(4)->GetAsString();
            Record.Order = q->GetField(5)->GetAsInteger();
            Record.Version = q->GetField(6)->IsNull ? 0 : q->GetField(6)->GetAsInteger();
            K::ReadHardware(q.get(), Record);
            Record.Modified = false;
        }
        Finish(q.get());
        // A held record is the one that changed; a caller's copy leaves the lists as they were.
        if (IndexIn(K::Array(*this), &Record) >= 0)
            K::IndexSaved(*this, {&Record});
        else
            K::Index(*this);
    } catch (...) {
        // The write-back's own error is the one to report.
    }
}

template <typename R> void TPwFile::UpdateRecord(R& Record)
{
    // A refused write-back leaves the record as the table holds it, so a refused number or a
    // failed statement never stays in memory to be written by a later save.
    try {
        UpdateStoredRecord(Record);
    } catch (...) {
        RestoreStoredRecord(Record);
        throw;
    }
}

template <typename R> void TPwFile::UpdateStoredRecord(R& Record)
{
    using K = TRecordKind<R>;
    if (Record.Number.isEmpty())
        throw TPwException(K::NumberRequired());
    CheckOpen();
    {
        std::unique_ptr<TMinQuery> q = NewQuery(K::SelectByNumberSql());
        q->Prepare();
        BindText(q.get(), 0, Record.Number);
        q->Open();
        // A number the row already holds is no change of number, though a file may hold it twice: refusing the
        // record's other edits for it would only keep the user from them.
        bool other = false, own = false;
        while (q->Next())
            (q->GetField(0)->GetAsInteger() == Record.ID ? own : other) = true;
        Finish(q.get());
        if (other && !own)
            throw TPwException(K::NumberInUse(), {Record.Number});
    }
    {
        std::unique_ptr<TMinQuery> q = NewQuery(K::UpdateSql(Record));
        q->Prepare();
        K::BindUpdate(q.get(), Record);
        q->Execute();
        Finish(q.get());
    }
    SetModified();
    Record.Modified = false;
    // A caller's copy is carried into the held record so memory and table agree.
    auto& array = K::Array(*this);
    std::vector<R*> held;
    if (IndexIn(array, &Record) >= 0)
        held.push_back(&Record);
    else
        for (auto& r : array)
            if (r->ID == Record.ID) {
                *r = Record;
                held.push_back(r.get());
            }
    K::IndexSaved(*this, held);
}

template <typename R> void TPwFile::DeleteRecord(R* Record)
{
    using K = TRecordKind<R>;
    if (!Record)
        return;
    CheckOpen();
    const qint64 id = Record->ID;
    BeginBatch();
    try {
        ExecSql(K::DeleteLinksSql(id));
        ExecSql(K::DeleteSql(id));
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    SetModified();
    std::erase_if(KeyLocks, [id](const std::unique_ptr<RKeyLock>& l) { return K::LinkOwner(*l) == id; });
    RebuildKeyLockIndex();
    auto& array = K::Array(*this);
    const qsizetype index = IndexIn(array, static_cast<const R*>(Record));
    if (index >= 0) {
        ForgetInLists(Record);
        array.erase(array.begin() + index);
        K::Index(*this);
        StoreRecordOrder<R>();
    }
}

void TPwFile::DropRecordsAfter(std::size_t KeyCount, std::size_t LockCount)
{
    if (Keys.size() <= KeyCount && Locks.size() <= LockCount)
        return;
    QSet<const void*> gone;
    QSet<qint64> keyIds, lockIds;
    for (std::size_t i = KeyCount; i < Keys.size(); ++i) {
        gone.insert(Keys[i].get());
        keyIds.insert(Keys[i]->ID);
    }
    for (std::size_t i = LockCount; i < Locks.size(); ++i) {
        gone.insert(Locks[i].get());
        lockIds.insert(Locks[i]->ID);
    }
    // One walk of each list: the records before them keep their places.
    for (TPointers* list : {&KeysById, &KeysByNumber, &KeysByOrder, &LocksById, &LocksByNumber, &LocksByOrder,
                            &FSetAside.KeysById, &FSetAside.KeysByNumber, &FSetAside.KeysByOrder, &FSetAside.LocksById,
                            &FSetAside.LocksByNumber, &FSetAside.LocksByOrder})
        std::erase_if(*list, [&gone](const void* p) { return gone.contains(p); });
    Keys.resize(std::min(Keys.size(), KeyCount));
    Locks.resize(std::min(Locks.size(), LockCount));
    std::erase_if(KeyLocks, [&](const std::unique_ptr<RKeyLock>& l) {
        return keyIds.contains(l->KeyID) || lockIds.contains(l->LockID);
    });
    if (FBulk)
        FBulk->Keys.Valid = FBulk->Locks.Valid = false;
    RebuildKeyLockIndex();
    RebuildIndexes(false);
}

template <typename R> void TPwFile::ForgetInLists(const R* Record)
{
    if constexpr (std::is_same_v<R, RKey>)
        for (TPointers* list : {&KeysById, &KeysByNumber, &KeysByOrder, &FSetAside.KeysById, &FSetAside.KeysByNumber,
                                &FSetAside.KeysByOrder})
            Forget(*list, Record);
    else
        for (TPointers* list : {&LocksById, &LocksByNumber, &LocksByOrder, &FSetAside.LocksById,
                                &FSetAside.LocksByNumber, &FSetAside.LocksByOrder})
            Forget(*list, Record);
}

template <typename R> void TPwFile::SaveChangedRecords(const TRowProgress& Progress)
{
    using K = TRecordKind<R>;
    CheckOpen();
    std::vector<R*> changed;
    std::vector<qint64> newIds;
    qint64 total = 0;
    if (Progress)
        for (const auto& r : K::Array(*this))
            total += r->Modified ? 1 : 0;
    // A report every few thousand rows, often enough for a bar and rare enough to cost nothing; the rows written
    // equal those to write only once the lookup lists are rebuilt too.
    constexpr std::size_t reportEvery = 4096;
    const auto report = [&] {
        if (Progress && changed.size() % reportEvery == 0 && qint64(changed.size()) < total)
            Progress(qint64(changed.size()), total);
    };
    BeginBatch();
    try {
        std::unique_ptr<TMinQuery> one = NewQuery(K::SaveSql());
        one->Prepare();
        std::unique_ptr<TMinQuery> many;
        // Records with an id go BulkRows a statement; one without takes the next id, so it goes on its own
        // after the run before it.
        std::vector<R*> run;
        const auto writeRun = [&](std::size_t end) {
            std::size_t done = 0;
            for (; end - done >= BulkRows; done += BulkRows) {
                if (!many) {
                    many = NewQuery(RepeatedRows(K::SaveSql(), BulkRows));
                    many->Prepare();
                }
                for (std::size_t r = 0; r < BulkRows; ++r)
                    BindBulkRow(many.get(), int(r) * K::BulkColumns, run[done + r]->ID, *run[done + r]);
                many->Execute();
            }
            for (; done < end; ++done) {
                BindBulkRow(one.get(), 0, run[done]->ID, *run[done]);
                one->Execute();
            }
            run.clear();
        };
        for (const auto& r : K::Array(*this)) {
            if (!r->Modified)
                continue;
            changed.push_back(r.get());
            report();
            if (r->ID != 0) {
                run.push_back(r.get());
                newIds.push_back(r->ID);
                if (run.size() == BulkRows)
                    writeRun(run.size());
                continue;
            }
            writeRun(run.size());
            BindBulkRow(one.get(), 0, 0, *r);
            one->Execute();
            newIds.push_back(SelectInt64(QStringLiteral("select last_insert_rowid()")));
        }
        writeRun(run.size());
        one->Close();
        if (many)
            many->Close();
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    for (std::size_t i = 0; i < changed.size(); ++i) {
        changed[i]->Modified = false;
        changed[i]->ID = newIds[i];
    }
    // Nothing written is no change: a caller that only makes sure everything is stored leaves the project as it was.
    if (!changed.empty())
        SetModified();
    K::IndexSaved(*this, changed);
    if (Progress)
        Progress(total, total);
}

template <typename R> void TPwFile::StoreRecordOrder()
{
    using K = TRecordKind<R>;
    CheckOpen();
    const TPointers& byOrder = K::ByOrder(*this);
    std::vector<std::pair<R*, qint32>> changes;
    for (std::size_t i = 0; i < byOrder.size(); ++i) {
        auto* record = static_cast<R*>(byOrder[i]);
        if (record->Order != qint32(i))
            changes.emplace_back(record, qint32(i));
    }
    BeginBatch();
    try {
        std::unique_ptr<TMinQuery> q = NewQuery(K::StoreOrderSql());
        q->Prepare();
        for (const auto& [record, position] : changes) {
            q->GetParam(0)->SetAsInteger(position);
            q->GetParam(1)->SetAsInteger(qint32(record->ID));
            q->Execute();
        }
        q->Close();
        CommitBatch();
    } catch (...) {
        RollbackBatch();
        throw;
    }
    for (const auto& [record, position] : changes)
        record->Order = position;
    SetModified();
}

template <typename R> void TPwFile::ReadRecords(qint64 Count)
{
    using K = TRecordKind<R>;
    auto& array = K::Array(*this);
    array.reserve(std::size_t(Count));
    std::unique_ptr<TMinQuery> q = NewQuery(K::LoadSql());
    q->Open();
    while (q->Next()) {
        auto record = std::make_unique<R>();
        record->ID = q->GetField(0)->GetAsInteger();
        record->Number = q->GetField(1)->GetAsString();
        record->Description = q->GetField(2)->GetAsString();
        record->Profile = q->GetField(3)->GetAsString();
        K::Text(*record) = q->GetField(4)->GetAsString();
        record->Order = q->GetField(5)->GetAsInteger();
        record->Version = q->GetField(6)->IsNull ? 0 : q->GetField(6)->GetAsInteger();
        K::ReadHardware(q.get(), *record);
        array.push_back(std::move(record));
        ProgressStep();
    }
    Finish(q.get());
}

// The load (in the lifecycle file) reads both kinds through these.
template void TPwFile::ReadRecords<RKey>(qint64 Count);
template void TPwFile::ReadRecords<RLock>(qint64 Count);

template <typename R> void TPwFile::MoveRecord(qsizetype FromIndex, qsizetype ToIndex)
{
    TPointers& byOrder = TRecordKind<R>::ByOrder(*this);
    void* moved = byOrder[std::size_t(FromIndex)];
    byOrder.erase(byOrder.begin() + FromIndex);
    byOrder.insert(byOrder.begin() + ToIndex, moved);
    StoreRecordOrder<R>();
}

// ---- keys

RKey* TPwFile::AddKey(RKey& Key)
{
    return AddRecord(Key);
}

RKey* TPwFile::InsertKeys(qsizetype Position, const QStringList& Numbers)
{
    return InsertRecords<RKey>(Position, Numbers);
}

void TPwFile::UpdateKey(RKey& Key)
{
    UpdateRecord(Key);
}

void TPwFile::DeleteKey(RKey* Key)
{
    DeleteRecord(Key);
}

void TPwFile::SaveChangedKeys(const TRowProgress& Progress)
{
    SaveChangedRecords<RKey>(Progress);
}

void TPwFile::MoveKey(qsizetype FromIndex, qsizetype ToIndex)
{
    MoveRecord<RKey>(FromIndex, ToIndex);
}

// ---- locks

RLock* TPwFile::AddLock(RLock& Lock)
{
    return AddRecord(Lock);
}

RLock* TPwFile::InsertLocks(qsizetype Position, const QStringList& Numbers)
{
    return InsertRecords<RLock>(Position, Numbers);
}

void TPwFile::UpdateLock(RLock& Lock)
{
    UpdateRecord(Lock);
}

void TPwFile::DeleteLock(RLock* Lock)
{
    DeleteRecord(Lock);
}

void TPwFile::SaveChangedLocks(const TRowProgress& Progress)
{
    SaveChangedRecords<RLock>(Progress);
}

void TPwFile::StoreLockOrder()
{
    StoreRecordOrder<RLock>();
}

void TPwFile::MoveLock(qsizetype FromIndex, qsizetype ToIndex)
{
    MoveRecord<RLock>(FromIndex, ToIndex);
}

// ---- links

void TPwFile::SetKeyLock(qint64 KeyID, qint64 LockID, bool Value)
{
    CheckOpen();
    if (FUpdating) {
        SetKeyLockInBulk(KeyID, LockID, Value, true);
        return;
    }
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
        FUnlinked.insert({KeyID, LockID});
        const auto* link = static_cast<const RKeyLock*>(LinksByKey[std::size_t(found)]);
        KeyLocks.erase(KeyLocks.begin() + IndexOfKeyLock(link));
    }
    RebuildKeyLockIndex();
}

void TPwFile::AddKeyLock(qint64 KeyID, qint64 LockID)
{
    if (FUpdating) {
        SetKeyLockInBulk(KeyID, LockID, true, false);
        return;
    }
    ExecSql(QStringLiteral("insert or ignore into key_lock(key_id, lock_id)\r\nvalues(%1,%2)").arg(KeyID).arg(LockID));
    KeyLocks.push_back(NewLink(KeyID, LockID));
    SetModified();
    RebuildKeyLockIndex();
}

void TPwFile::LoadKeyLocks()
{
    const qint64 count = SelectInt64(QStringLiteral("select count(*) from key_lock"));
    LinksByKey.clear();
    LinksByLock.clear();
    KeyLocks.clear();
    KeyLocks.reserve(std::size_t(count));
    ReadKeyLocks(false);
    RebuildKeyLockIndex();
}

void TPwFile::ReadKeyLocks(bool Progress)
{
    std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("select key_id, lock_id, key_lock_version from key_lock"));
    q->Open();
    while (q->Next()) {
        auto link = std::make_unique<RKeyLock>();
        link->KeyID = q->GetField(0)->GetAsInteger();
        link->LockID = q->GetField(1)->GetAsInteger();
        link->Version = q->GetField(2)->IsNull ? 0 : q->GetField(2)->GetAsInteger();
        KeyLocks.push_back(std::move(link));
        if (Progress)
            ProgressStep();
    }
    Finish(q.get());
}

// ---- bulk mode

TPwFile::TBulkState& TPwFile::Bulk() const
{
    if (!FBulk) {
        FBulk = std::make_unique<TBulkState>();
        FBulk->Database = FDatabase.get();
    }
    return *FBulk;
}

void TPwFile::BeginBulkWrites()
{
    TBulkState& bulk = Bulk();
    if (bulk.Database != FDatabase.get()) {
        // The connection was replaced: its statements went with it, and so did the transaction.
        bulk.Keys.Insert = bulk.Keys.InsertMany = bulk.Locks.Insert = bulk.Locks.InsertMany = nullptr;
        bulk.Hardware.Insert = bulk.LinkInsert = bulk.LinkInsertMany = bulk.LinkDelete = nullptr;
        if (bulk.HoldsBatch && FBatchDepth > 0)
            --FBatchDepth;
        bulk.HoldsBatch = false;
        bulk.Database = FDatabase.get();
    }
    if (!bulk.HoldsBatch) {
        BeginBatch();
        bulk.HoldsBatch = true;
    }
}

TMinQuery* TPwFile::BulkQuery(TMinQuery*& Slot, const QString& Sql, std::size_t Rows)
{
    if (!Slot) // owned by the connection until FreeBulkQueries
        Slot = NewQuery(Rows > 1 ? RepeatedRows(Sql, Rows) : Sql).release();
    // A failed step drops the statement; it is prepared again before its parameters are set.
    if (!Slot->Prepared())
        Slot->Prepare();
    return Slot;
}

qint64 TPwFile::NextRowId(const QString& Table, const QString& IdColumn) const
{
    // The larger of the highest id in use and the highest id ever given out (autoincrement), plus one.
    qint64 highest = SelectInt64(QStringLiteral("select max(%1) from %2").arg(IdColumn, Table));
    if (SelectInt64(QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = "
                                   "'sqlite_sequence'")) > 0)
        highest = std::max(highest,
                           SelectInt64(QStringLiteral("select seq from sqlite_sequence where name = '%1'").arg(Table)));
    return highest + 1;
}

template <typename R> TPwFile::TBulkKind& TPwFile::PrepareBulkKind()
{
    using K = TRecordKind<R>;
    TBulkState& bulk = Bulk();
    TBulkKind& kind = std::is_same_v<R, RKey> ? bulk.Keys : bulk.Locks;
    if (!kind.Valid) {
        const auto& array = K::Array(*this);
        kind.Numbers.clear();
        kind.Numbers.reserve(qsizetype(array.size()));
        for (const auto& r : array)
            kind.Numbers.insert(r->Number);
        kind.NextId = NextRowId(K::Table(), K::IdColumn());
        kind.Valid = true;
    }
    return kind;
}

// As AddRecord, but the number is checked in memory, the id is given here and bound (so memory and table
// cannot differ), and no lookup list is sorted.
template <typename R> R* TPwFile::AddRecordInBulk(R& Record)
{
    using K = TRecordKind<R>;
    TBulkKind& kind = PrepareBulkKind<R>();
    if (kind.Numbers.contains(Record.Number))
        throw TPwException(K::NumberInUse(), {Record.Number});
    BeginBulkWrites();
    TMinQuery* q = BulkQuery(kind.Insert, K::BulkInsertSql());
    const qint64 id = kind.NextId;
    BindBulkRow(q, 0, id, Record);
    q->Execute();
    kind.NextId = id + 1;
    Record.ID = id;
    SetModified();
    auto& array = K::Array(*this);
    array.push_back(std::make_unique<R>(Record));
    kind.Numbers.insert(Record.Number);
    return array.back().get();
}

template <typename R> void TPwFile::AddRecords(std::vector<R>& Records)
{
    using K = TRecordKind<R>;
    if (!FUpdating || Records.empty()) {
        for (R& record : Records)
            AddRecord(record);
        return;
    }
    if (Records.front().Number.isEmpty())
        throw TPwException(K::NumberRequired());
    CheckOpen();
    // The run up to the first refused record is taken; its numbers count as used from here on.
    TBulkKind& kind = PrepareBulkKind<R>();
    kind.Numbers.reserve(kind.Numbers.size() + qsizetype(Records.size()));
    std::optional<TPwException> refusal;
    std::size_t accepted = 0;
    for (; accepted < Records.size(); ++accepted) {
        const QString& number = Records[accepted].Number;
        if (number.isEmpty()) {
            refusal.emplace(K::NumberRequired());
            break;
        }
        const qsizetype held = kind.Numbers.size();
        kind.Numbers.insert(number);
        if (kind.Numbers.size() == held) {
            refusal.emplace(K::NumberInUse(), QVariantList{number});
            break;
        }
    }
    std::size_t stored = 0;
    try {
        StoreBulkRecords(Records, accepted, stored);
    } catch (...) {
        for (std::size_t i = stored; i < accepted; ++i)
            kind.Numbers.remove(Records[i].Number);
        throw;
    }
    if (refusal)
        throw *refusal;
}

template <typename R> void TPwFile::StoreBulkRecords(std::vector<R>& Records, std::size_t Count, std::size_t& Stored)
{
    using K = TRecordKind<R>;
    BeginBulkWrites();
    TBulkKind& kind = std::is_same_v<R, RKey> ? Bulk().Keys : Bulk().Locks;
    auto& array = K::Array(*this);
    array.reserve(array.size() + Count);
    Stored = 0;
    while (Stored < Count) {
        // A statement is all or nothing, so the records are held only after theirs has run.
        const std::size_t rows = Count - Stored >= BulkRows ? BulkRows : 1;
        TMinQuery* q = BulkQuery(rows == BulkRows ? kind.InsertMany : kind.Insert, K::BulkInsertSql(), rows);
        for (std::size_t r = 0; r < rows; ++r)
            BindBulkRow(q, int(r) * K::BulkColumns, kind.NextId + qint64(r), Records[Stored + r]);
        q->Execute();
        for (std::size_t r = 0; r < rows; ++r) {
            R& record = Records[Stored + r];
            record.ID = kind.NextId + qint64(r);
            array.push_back(std::make_unique<R>(record));
        }
        kind.NextId += qint64(rows);
        Stored += rows;
        SetModified();
    }
}

void TPwFile::AddKeys(std::vector<RKey>& Records)
{
    AddRecords(Records);
}

void TPwFile::AddLocks(std::vector<RLock>& Records)
{
    AddRecords(Records);
}

void TPwFile::SetKeyLocks(const std::vector<std::pair<qint64, qint64>>& Links, bool Value)
{
    CheckOpen();
    if (Links.empty())
        return;
    if (!FUpdating) {
        // In bulk mode for their length: the link lists are sorted once, not once a link.
        SetUpdating(true);
        try {
            SetKeyLocks(Links, Value);
        } catch (...) {
            try {
                SetUpdating(false);
            } catch (...) {
                // The change's own error is the one to report.
            }
            throw;
        }
        SetUpdating(false);
        return;
    }
    if (!Value) {
        RemoveKeyLocksInBulk(Links);
        return;
    }
    PrepareBulkLinks();
    TBulkState& bulk = Bulk();
    std::vector<std::pair<qint64, qint64>> fresh;
    fresh.reserve(Links.size());
    bulk.Links.reserve(bulk.Links.size() + qsizetype(Links.size()));
    for (const auto& link : Links) {
        // One look-up a link: the set grows only by a link it did not hold.
        const qsizetype held = bulk.Links.size();
        bulk.Links.insert(link);
        if (bulk.Links.size() != held)
            fresh.push_back(link);
    }
    if (fresh.empty())
        return;
    std::size_t stored = 0;
    try {
        BeginBulkWrites();
        KeyLocks.reserve(KeyLocks.size() + fresh.size());
        while (stored < fresh.size()) {
            const std::size_t rows = fresh.size() - stored >= BulkRows ? BulkRows : 1;
            TMinQuery* q =
                BulkQuery(rows == BulkRows ? bulk.LinkInsertMany : bulk.LinkInsert, BulkLinkInsertSql(), rows);
            for (std::size_t r = 0; r < rows; ++r) {
                q->GetParam(int(2 * r))->SetAsInteger(qint32(fresh[stored + r].first));
                q->GetParam(int(2 * r + 1))->SetAsInteger(qint32(fresh[stored + r].second));
            }
            q->Execute();
            for (std::size_t r = 0; r < rows; ++r)
                KeyLocks.push_back(NewLink(fresh[stored + r].first, fresh[stored + r].second));
            stored += rows;
            SetModified();
        }
    } catch (...) {
        for (std::size_t i = stored; i < fresh.size(); ++i)
            bulk.Links.remove(fresh[i]);
        throw;
    }
    LinksByKey.clear();
    LinksByLock.clear();
}

void TPwFile::RemoveKeyLocksInBulk(const std::vector<std::pair<qint64, qint64>>& Links)
{
    PrepareBulkLinks();
    TBulkState& bulk = Bulk();
    // As many of each link go from memory as were asked for (a link AddKeyLock added twice is there twice); the
    // table holds it once.
    QHash<std::pair<qint64, qint64>, int> going;
    std::vector<std::pair<qint64, qint64>> rows;
    for (const auto& link : Links)
        if (bulk.Links.contains(link) && going[link]++ == 0)
            rows.push_back(link);
    if (rows.empty())
        return;
    BeginBulkWrites();
    TMinQuery* q = BulkQuery(bulk.LinkDelete, QStringLiteral("delete from key_lock where key_id = ? and lock_id = ?"));
    for (const auto& [keyId, lockId] : rows) {
        q->GetParam(0)->SetAsInteger(qint32(keyId));
        q->GetParam(1)->SetAsInteger(qint32(lockId));
        q->Execute();
        FUnlinked.insert({keyId, lockId});
    }
    SetModified();
    QSet<std::pair<qint64, qint64>> left;
    std::erase_if(KeyLocks, [&](const std::unique_ptr<RKeyLock>& l) {
        const std::pair<qint64, qint64> link{l->KeyID, l->LockID};
        const auto it = going.find(link);
        if (it == going.end())
            return false;
        if (*it == 0) {
            left.insert(link);
            return false;
        }
        --*it;
        return true;
    });
    for (const auto& link : rows)
        if (!left.contains(link))
            bulk.Links.remove(link);
    LinksByKey.clear();
    LinksByLock.clear();
}

void TPwFile::PrepareBulkLinks() const
{
    TBulkState& bulk = Bulk();
    if (bulk.LinksValid)
        return;
    bulk.Links.clear();
    bulk.Links.reserve(qsizetype(KeyLocks.size()));
    for (const auto& l : KeyLocks)
        bulk.Links.insert({l->KeyID, l->LockID});
    bulk.LinksValid = true;
}

// The link lists stay empty until bulk mode ends; Check false adds without looking (AddKeyLock).
void TPwFile::SetKeyLockInBulk(qint64 KeyID, qint64 LockID, bool Value, bool Check)
{
    PrepareBulkLinks();
    TBulkState& bulk = Bulk();
    const std::pair<qint64, qint64> pair{KeyID, LockID};
    if (Check && bulk.Links.contains(pair) == Value)
        return;
    BeginBulkWrites();
    if (Value) {
        TMinQuery* q = BulkQuery(bulk.LinkInsert, BulkLinkInsertSql());
        q->GetParam(0)->SetAsInteger(qint32(KeyID));
        q->GetParam(1)->SetAsInteger(qint32(LockID));
        q->Execute();
        SetModified();
        KeyLocks.push_back(NewLink(KeyID, LockID));
        bulk.Links.insert(pair);
    } else {
        ExecSql(QStringLiteral("delete from key_lock where key_id=%1 and lock_id=%2").arg(KeyID).arg(LockID));
        SetModified();
        FUnlinked.insert({KeyID, LockID});
        const auto same = [&](const std::unique_ptr<RKeyLock>& l) { return l->KeyID == KeyID && l->LockID == LockID; };
        KeyLocks.erase(std::find_if(KeyLocks.begin(), KeyLocks.end(), same));
        // A link added twice by AddKeyLock is still there once.
        if (std::none_of(KeyLocks.begin(), KeyLocks.end(), same))
            bulk.Links.remove(pair);
    }
    LinksByKey.clear();
    LinksByLock.clear();
}

void TPwFile::FreeBulkQueries() noexcept
{
    if (!FBulk)
        return;
    TBulkState& bulk = *FBulk;
    for (TMinQuery** slot : {&bulk.Keys.Insert, &bulk.Keys.InsertMany, &bulk.Locks.Insert, &bulk.Locks.InsertMany,
                             &bulk.Hardware.Insert, &bulk.LinkInsert, &bulk.LinkInsertMany, &bulk.LinkDelete}) {
        // Only statements of the connection still in use are ours to free; a replaced one took its own along.
        if (*slot && bulk.Database == FDatabase.get() && FDatabase) {
            const auto& live = FDatabase->Queries();
            if (std::find(live.begin(), live.end(), *slot) != live.end())
                delete *slot;
        }
        *slot = nullptr;
    }
}

void TPwFile::EndBulk()
{
    if (!FBulk)
        return;
    const bool commit = FBulk->HoldsBatch && FBulk->Database == FDatabase.get();
    const bool forget = FBulk->HoldsBatch && !commit;
    const bool newHardware = !FBulk->NewHardwareById.isEmpty();
    FreeBulkQueries();
    FBulk.reset();
    if (newHardware)
        RebuildHardwareIndexes();
    if (forget && FBatchDepth > 0)
        --FBatchDepth;
    if (commit) {
        try {
            CommitBatch();
        } catch (...) {
            RebuildIndexes(false);
            throw;
        }
    }
}

void TPwFile::DropBulk() noexcept
{
    if (!FBulk)
        return;
    // The connection's close undoes the open savepoint.
    if (FBulk->HoldsBatch && FBatchDepth > 0)
        --FBatchDepth;
    FreeBulkQueries();
    FBulk.reset();
}
