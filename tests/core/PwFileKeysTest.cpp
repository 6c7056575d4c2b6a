/*
 * Tests TPwFile's keys and locks on a fresh in-memory database. It covers refused numbers and
 * their codes, updates, inserts at a position, moves, deletions with their links, bulk mode,
 * saving changed records and the default hardware. It also covers the three sorted lookup lists
 * kept for each kind of record: by id, by number and by order. Tests check memory against the
 * table and most end with the Expect*Consistent helpers. Some read the ListWork counters (Sorted,
 * Walked) to bound how much list upkeep an edit costs, and compare every list with a fresh
 * QuickSort of the whole array, so the order of ties is fixed too.
 */
#include <random>

#include <gtest/gtest.h>

#include "PwFileTestUtil.h"
#include "tests/TestUtil.h"

using namespace pwfiletest;

namespace {

class PwFileKeys : public ::testing::Test
{
protected:
    void SetUp() override { F.NewFile(QStringLiteral(":memory:")); }

    // Reads the numbers in page order through GetKeyByOrder, from index 0 to KeyCount() - 1.
    QStringList KeyOrders()
    {
        QStringList out;
        for (qsizetype i = 0; i < F.KeyCount(); ++i)
            out << F.GetKeyByOrder(i)->Number;
        return out;
    }

    // Declared before F, so it is constructed before the file and destroyed after it.
    TFakeRegistry Registry;
    TPwFile F;
};

} // namespace

// All cases run in turn on one file. Each must throw its code and leave the tables, every Modified
// flag and the lists as they were; a refusal that leaked a change would also upset the cases after
// it.
TEST_F(PwFileKeys, RefusedNumbersCarryTheirCodesAndChangeNothing)
{
    AddKeysAndLocks(F, 2, 2);
    struct Case
    {
        const char* Name;
        std::function<void(TPwFile&)> Run;
        const char* Code;
    };
    const Case cases[] = {
        {"add empty key",
         [](TPwFile& f) {
             RKey k;
             f.AddKey(k);
         },
         "Error_KeyNumberRequired"},
        {"add used key",
         [](TPwFile& f) {
             RKey k;
             k.Number = "K1";
             f.AddKey(k);
         },
         "Error_KeyNumberInUse"},
        {"add empty lock",
         [](TPwFile& f) {
             RLock l;
             f.AddLock(l);
         },
         "Error_LockNumberRequired"},
        {"add used lock",
         [](TPwFile& f) {
             RLock l;
             l.Number = "L2";
             f.AddLock(l);
         },
         "Error_LockNumberInUse"},
        {"update key to other's number",
         [](TPwFile& f) {
             RKey k = *f.FindKeyByNumber("K1");
             k.Number = "K2";
             f.UpdateKey(k);
         },
         "Error_KeyNumberInUse"},
        {"update key to empty",
         [](TPwFile& f) {
             RKey k = *f.FindKeyByNumber("K1");
             k.Number = "";
             f.UpdateKey(k);
         },
         "Error_KeyNumberRequired"},
        {"update lock to other's number",
         [](TPwFile& f) {
             RLock l = *f.FindLockByNumber("L1");
             l.Number = "L2";
             f.UpdateLock(l);
         },
         "Error_LockNumberInUse"},
        {"insert used key",
         [](TPwFile& f) {
             // K9 is new but K2 is in use, and the whole insert is refused: the unchanged tables
             // show that K9 was not stored either.
             f.InsertKeys(0, {"K9", "K2"});
         },
         "Error_KeyNumberInUse"},
        {"insert repeated keys",
         [](TPwFile& f) {
             // A number repeated within one call is refused even though no stored key uses it yet.
             f.InsertKeys(0, {"K9", "K9"});
         },
         "Error_KeyNumberInUse"},
        {"insert empty key",
         [](TPwFile& f) {
             f.InsertKeys(0, {"K9", ""});
         },
         "Error_KeyNumberRequired"},
        {"insert used lock", [](TPwFile& f) { f.InsertLocks(0, {"L1"}); }, "Error_LockNumberInUse"},
        {"insert repeated locks",
         [](TPwFile& f) {
             // Position -1 means the end; the second L7 clashes with the first one of the same
             // call.
             f.InsertLocks(-1, {"L7", "L8", "L7"});
         },
         "Error_LockNumberInUse"},
        {"insert empty lock", [](TPwFile& f) { f.InsertLocks(-1, {""}); }, "Error_LockNumberRequired"},
    };
    const QStringList keysBefore = Rows(F, "select * from keys order by key_id");
    const QStringList locksBefore = Rows(F, "select * from locks order by lock_id");
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorCode([&] { c.Run(F); }), QString::fromLatin1(c.Code)) << c.Name;
        EXPECT_EQ(Rows(F, "select * from keys order by key_id"), keysBefore) << c.Name;
        EXPECT_EQ(Rows(F, "select * from locks order by lock_id"), locksBefore) << c.Name;
        for (const auto& k : F.Keys)
            EXPECT_FALSE(k->Modified) << c.Name;
        ExpectKeysConsistent(F);
        ExpectLocksConsistent(F);
    }
}

TEST_F(PwFileKeys, UpdateWithOwnNumberSucceeds)
{
    AddKeysAndLocks(F, 2, 0);
    RKey* k = F.FindKeyByNumber("K1");
    k->Description = "Front";
    k->Modified = true;
    // Keeping the record's own number is no clash, and the write clears Modified.
    F.UpdateKey(*k);
    EXPECT_FALSE(k->Modified);
    EXPECT_EQ(Rows(F, "select key_description from keys where key_number = 'K1'"), QStringList{"Front"});
    // A copy carries its change into the held record too.
    RKey copy = *k;
    copy.Number = "K1b";
    F.UpdateKey(copy);
    // The held record, the same pointer, is now found under its new number, and the old number
    // finds nothing.
    EXPECT_EQ(F.FindKeyByNumber("K1b"), k);
    EXPECT_EQ(F.FindKeyByNumber("K1"), nullptr);
    ExpectKeysConsistent(F);
}

TEST_F(PwFileKeys, InsertAtAPositionShiftsTheLaterOrders)
{
    AddKeysAndLocks(F, 4, 0);
    // Position 1 puts the new keys after the key at index 1, and the later keys shift by two: K1,
    // K2, N1, N2, K3, K4. The return value is the last key inserted.
    RKey* last = F.InsertKeys(1, {"N1", "N2"});
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Number, QStringLiteral("N2"));
    EXPECT_EQ(KeyOrders(), (QStringList{"K1", "K2", "N1", "N2", "K3", "K4"}));
    ExpectKeysConsistent(F);
    EXPECT_EQ(F.FindKeyByNumber("N1")->Version, 0);

    // Both -1 and a position past the end append, in call order.
    F.InsertKeys(-1, {"E1"});
    F.InsertKeys(100, {"E2"});
    EXPECT_EQ(KeyOrders().mid(6), (QStringList{"E1", "E2"}));
    ExpectKeysConsistent(F);
}

TEST_F(PwFileKeys, InsertIntoAnEmptyProjectStartsAtZero)
{
    // With no locks, position 3 still starts the orders at 0.
    F.InsertLocks(3, {"A", "B"});
    ASSERT_EQ(F.LockCount(), 2);
    EXPECT_EQ(F.FindLockByNumber("A")->Order, 0);
    EXPECT_EQ(F.FindLockByNumber("B")->Order, 1);
    ExpectLocksConsistent(F);
}

TEST_F(PwFileKeys, AFailedInsertStillEndsBulkModeAndLeavesMemoryAsTheTable)
{
    AddKeysAndLocks(F, 3, 0);
    Exec(F, "create trigger no_bad before insert on keys when new.key_number = 'BAD' "
            "begin select raise(abort, 'refused'); end");
    // The trigger refuses BAD after X1 was stored. X1 stays in both memory and table, giving 3 + 1
    // = 4 keys, and the lists are consistent, so the bulk mode the insert used has ended.
    EXPECT_FALSE(ErrorCode([&] { F.InsertKeys(0, {"X1", "BAD"}); }).isEmpty());
    EXPECT_EQ(F.KeyCount(), 4);
    ASSERT_NE(F.FindKeyByNumber("X1"), nullptr);
    ExpectKeysConsistent(F);
}

TEST_F(PwFileKeys, MovesRenumberTheOrders)
{
    AddKeysAndLocks(F, 3, 3);
    // Moving index 0 to 2 takes the first key to the end and shifts the others up; moving 2 to 0
    // then undoes it.
    F.MoveKey(0, 2);
    EXPECT_EQ(KeyOrders(), (QStringList{"K2", "K3", "K1"}));
    ExpectKeysConsistent(F);
    F.MoveKey(2, 0);
    EXPECT_EQ(KeyOrders(), (QStringList{"K1", "K2", "K3"}));
    F.MoveLock(2, 1);
    EXPECT_EQ(F.GetLockByOrder(1)->Number, QStringLiteral("L3"));
    ExpectLocksConsistent(F);
}

TEST_F(PwFileKeys, DeleteRemovesTheLinksAndClosesTheGap)
{
    AddKeysAndLocks(F, 3, 2);
    // 3 keys times 2 locks gives 6 links. Deleting one key drops its 2, leaving 4; deleting L1
    // then drops one for each of the two remaining keys, leaving 2.
    for (const auto& k : F.Keys)
        for (const auto& l : F.Locks)
            F.SetKeyLock(k->ID, l->ID, true);
    const qint64 first = F.GetKeyByOrder(0)->ID;
    F.DeleteKey(F.GetKeyByOrder(0));
    EXPECT_EQ(KeyOrders(), (QStringList{"K2", "K3"}));
    EXPECT_EQ(F.FindKeyById(first), nullptr);
    EXPECT_EQ(F.KeyLockCount(), 4);
    ExpectKeysConsistent(F);
    ExpectLinksConsistent(F);
    F.DeleteLock(F.FindLockByNumber("L1"));
    EXPECT_EQ(F.KeyLockCount(), 2);
    ExpectLocksConsistent(F);
    ExpectLinksConsistent(F);
}

TEST_F(PwFileKeys, AFailedDeleteKeepsTheLinksAndTheKey)
{
    AddKeysAndLocks(F, 2, 1);
    F.SetKeyLock(F.Keys[0]->ID, F.Locks[0]->ID, true);
    // The trigger refuses the delete, so both the key and its link must stay in memory and in the
    // table.
    Exec(F, "create trigger keep_keys before delete on keys begin select raise(abort, 'refused'); end");
    EXPECT_FALSE(ErrorCode([&] { F.DeleteKey(F.Keys[0].get()); }).isEmpty());
    EXPECT_EQ(F.KeyCount(), 2);
    EXPECT_EQ(Rows(F, "select count(*) from key_lock"), QStringList{"1"});
    ExpectKeysConsistent(F);
    ExpectLinksConsistent(F);
}

TEST_F(PwFileKeys, LinksArePendingAndUnchangedValuesWriteNothing)
{
    AddKeysAndLocks(F, 2, 2);
    const qint64 k = F.Keys[0]->ID, l = F.Locks[1]->ID;
    F.SetKeyLock(k, l, true);
    EXPECT_TRUE(F.HasKeyLock(k, l));
    // Arguments are (key, lock); the same ids swapped are a different link.
    EXPECT_FALSE(F.HasKeyLock(l, k));
    EXPECT_EQ(F.KeyLocks[0]->Version, 0);
    // A new link holds Version 0 in memory while the table stores null.
    EXPECT_EQ(Rows(F, "select key_lock_version from key_lock"), QStringList{"null"});

    // Setting a link that exists, or clearing one that does not, must fire no OnChange; only the
    // real removal fires one.
    int events = 0;
    F.OnChange = [&](TPwFile*) { ++events; };
    F.SetKeyLock(k, l, true);
    F.SetKeyLock(F.Keys[1]->ID, l, false);
    EXPECT_EQ(events, 0);
    F.SetKeyLock(k, l, false);
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(F.HasKeyLock(k, l));
    ExpectLinksConsistent(F);
}

TEST_F(PwFileKeys, BulkModeEmptiesTheListsUntilItEnds)
{
    AddKeysAndLocks(F, 2, 2);
    // While updating, the lookup lists are empty and finds return null. Additions still reach the
    // arrays, and KeyLockCount counts the new links.
    F.SetUpdating(true);
    EXPECT_EQ(F.FindKeyByNumber("K1"), nullptr);
    EXPECT_TRUE(F.KeysByOrder.empty());
    RKey k;
    k.Number = "K3";
    k.Order = 2;
    F.AddKey(k);
    F.InsertKeys(0, {"K0"});
    RLock l;
    l.Number = "L3";
    l.Order = 2;
    const qint64 lockId = F.AddLock(l)->ID;
    F.AddKeyLock(k.ID, lockId);
    F.SetKeyLock(F.Keys[0]->ID, lockId, true);
    EXPECT_EQ(F.KeyLockCount(), 2);
    EXPECT_TRUE(F.KeysById.empty());
    F.SetUpdating(false);
    // The lists are rebuilt when the mode ends. K0 was inserted after index 0, behind K1, giving
    // K1, K0, K2, K3.
    EXPECT_EQ(KeyOrders(), (QStringList{"K1", "K0", "K2", "K3"}));
    ExpectKeysConsistent(F);
    ExpectLocksConsistent(F);
    ExpectLinksConsistent(F);
}

TEST_F(PwFileKeys, SavedRecordsWithoutIdTakeTheDatabaseId)
{
    AddKeysAndLocks(F, 1, 1);
    auto key = std::make_unique<RKey>();
    key->Number = "NEW";
    key->Order = 1;
    key->Modified = true;
    RKey* raw = key.get();
    // The record is pushed straight into the array with ID 0 and Modified set; the save inserts it
    // and writes the id the database gave back into the record.
    F.Keys.push_back(std::move(key));
    F.SaveChangedKeys();
    EXPECT_NE(raw->ID, 0);
    EXPECT_FALSE(raw->Modified);
    EXPECT_EQ(Rows(F, "select key_id from keys where key_number = 'NEW'"), QStringList{QString::number(raw->ID)});
    ExpectKeysConsistent(F);

    auto lock = std::make_unique<RLock>();
    lock->Number = "NEWL";
    lock->Order = 1;
    lock->Modified = true;
    RLock* rawLock = lock.get();
    F.Locks.push_back(std::move(lock));
    F.SaveChangedLocks();
    EXPECT_EQ(Rows(F, "select lock_id from locks where lock_number = 'NEWL'"),
              QStringList{QString::number(rawLock->ID)});
    ExpectLocksConsistent(F);
}

TEST_F(PwFileKeys, LockHardwareFallsBackToTheDefaultPart)
{
    AddKeysAndLocks(F, 0, 2);
    RHardware a, b;
    a.PartNumber = "A";
    b.PartNumber = "B";
    const qint64 ida = F.AddHardware(a)->ID;
    const qint64 idb = F.AddHardware(b)->ID;
    RLock* own = F.Locks[0].get();
    own->HardwareID = idb;
    F.UpdateLock(*own);
    EXPECT_EQ(Rows(F, QStringLiteral("select hardware_id from locks where lock_id = %1").arg(own->ID)),
              QStringList{QString::number(idb)});
    // A lock without hardware of its own gets null until a default part is set. After that it gets
    // the default, while a lock with its own part keeps it.
    EXPECT_EQ(F.GetLockHardware(F.Locks[1].get()), nullptr);
    F.SetDefaultHardwareId(ida);
    EXPECT_EQ(F.GetLockHardware(F.Locks[1].get())->ID, ida);
    EXPECT_EQ(F.GetLockHardware(own)->ID, idb);
    EXPECT_EQ(Rows(F, "select hardware_id from locks where hardware_id is null").size(), 1);
}

// Saving many changed records, some of them new ones between the others, writes each row as it is held: the
// changed columns, the null hardware, the untouched records left alone, and the new ones with the next ids in
// list order.
TEST_F(PwFileKeys, SavingManyChangedRecordsWritesEachAsHeld)
{
    AddKeysAndLocks(F, 150, 150);
    RHardware part;
    part.PartNumber = "P";
    const qint64 partId = F.AddHardware(part)->ID;
    // Appends an unsaved key with ID 0; Order is the array size, so the three new keys take orders
    // 150, 151 and 152 after all the loaded keys.
    auto newKey = [&](int n) {
        auto key = std::make_unique<RKey>();
        key->Number = QStringLiteral("N%1").arg(n);
        key->Order = qint32(F.Keys.size());
        key->Modified = true;
        F.Keys.push_back(std::move(key));
    };
    for (int i = 0; i < 150; ++i) {
        RKey& key = *F.Keys[std::size_t(i)];
        RLock& lock = *F.Locks[std::size_t(i)];
        // Every tenth record (indices 9, 19, and so on) is left untouched and unmodified.
        if (i % 10 == 9)
            continue;
        key.Cuts = QStringLiteral("c%1").arg(i);
        // Versions cycle through -1, 0 and 1. Odd locks get the part and even ones get 0, which
        // must be stored as null.
        key.Version = i % 3 - 1;
        key.Modified = true;
        lock.Pinning = QStringLiteral("p%1").arg(i);
        lock.HardwareID = i % 2 ? partId : 0;
        lock.Modified = true;
        if (i == 70 || i == 71 || i == 140)
            newKey(i);
    }
    F.SaveChangedKeys();
    F.SaveChangedLocks();
    QStringList keys, locks;
    for (const auto& k : F.Keys) {
        EXPECT_FALSE(k->Modified);
        keys << QStringLiteral("%1|%2|%3|%4|%5").arg(k->ID).arg(k->Number, k->Cuts).arg(k->Order).arg(k->Version);
    }
    for (const auto& l : F.Locks)
        locks << QStringLiteral("%1|%2|%3|%4")
                     .arg(l->ID)
                     .arg(l->Number, l->Pinning, l->HardwareID ? QString::number(l->HardwareID) : "null");
    // Memory in array order must equal the table read by key_order; this holds because no order
    // changed and the new keys come last.
    EXPECT_EQ(keys.join('\n'), Rows(F, "select key_id, key_number, key_cuts, key_order, key_version from keys "
                                       "order by key_order")
                                   .join('\n'));
    EXPECT_EQ(locks.join('\n'),
              Rows(F, "select lock_id, lock_number, lock_pinning, hardware_id from locks order by lock_id").join('\n'));
    // New keys take the next ids in list order after the 150 loaded: 151 for the first and 153 for
    // the third.
    EXPECT_EQ(F.Keys[150]->ID, 151);
    EXPECT_EQ(F.Keys[152]->ID, 153);
    // Index 9 is skipped by the i % 10 rule, so it keeps the cuts it was created with.
    EXPECT_EQ(F.Keys[9]->Cuts, "123410"); // K10 was not changed
    ExpectKeysConsistent(F);
    ExpectLocksConsistent(F);
}

// The lookup lists come out in the order the project's QuickSort gives, also where records compare equal
// (orders and numbers repeated in a stored file), whether the records are held sorted, reversed or mixed.
TEST_F(PwFileKeys, LookupListsFollowTheProjectQuickSortWithTies)
{
    // Keys with odd orders share the number "same", so the number and order lists both hold ties.
    // The cases cover sorted, reversed, mixed and all-equal input.
    const std::vector<std::vector<int>> orderCases = {
        {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {2, 1, 1, 0, 1, 2}, {3, 3, 3, 3, 3, 3}, {4, 0, 9, 1, 7, 2}};
    for (const auto& orders : orderCases) {
        F.NewFile(QStringLiteral(":memory:"));
        // Rows go in through SQL, past the number check; LoadKeysAndLocks then builds the arrays
        // and lists from them.
        for (std::size_t i = 0; i < orders.size(); ++i)
            Exec(F, QStringLiteral("insert into keys(key_number, key_order) values('%1', %2)")
                        .arg(orders[i] % 2 ? "same" : QString("K%1").arg(i))
                        .arg(orders[i]));
        F.LoadKeysAndLocks();
        for (const auto& [list, compare] : {std::pair{&F.KeysByOrder, &TPwFile::CompareKeysByOrder},
                                            std::pair{&F.KeysByNumber, &TPwFile::CompareKeysByNumber},
                                            std::pair{&F.KeysById, &TPwFile::CompareKeysById}}) {
            TPointers expected;
            for (const auto& k : F.Keys)
                expected.push_back(k.get());
            // QuickSort's input is the array as loaded, so the tied records must land exactly
            // where this sort puts them.
            QuickSort(expected, compare);
            EXPECT_EQ(*list, expected);
        }
    }
}

namespace {

// Each lookup list of keys and locks against the project's QuickSort of its whole array, the one order that a sort
// of the lists anew gives them; "" when all agree.
QString ListsAgainstWholeSort(const TPwFile& f)
{
    QStringList wrong;
    // The array's own order is the sort's input, so the order of ties is compared too.
    const auto check = [&](const char* name, const TPointers& list, const auto& array, TCompareFunc compare) {
        TPointers whole;
        for (const auto& r : array)
            whole.push_back(r.get());
        QuickSort(whole, compare);
        if (list != whole)
            wrong << QString::fromLatin1(name);
    };
    check("KeysById", f.KeysById, f.Keys, &TPwFile::CompareKeysById);
    check("KeysByNumber", f.KeysByNumber, f.Keys, &TPwFile::CompareKeysByNumber);
    check("KeysByOrder", f.KeysByOrder, f.Keys, &TPwFile::CompareKeysByOrder);
    check("LocksById", f.LocksById, f.Locks, &TPwFile::CompareLocksById);
    check("LocksByNumber", f.LocksByNumber, f.Locks, &TPwFile::CompareLocksByNumber);
    check("LocksByOrder", f.LocksByOrder, f.Locks, &TPwFile::CompareLocksByOrder);
    return wrong.join(QStringLiteral(", "));
}

} // namespace

// Edits of a few records move only those in the lists: a save whose sorted fields stayed sorts nothing, one that
// moved records sorts no more than those, and the lists are what a whole sort gives. The numbers K1 .. K400 are not
// held in their text order, so a whole sort of the number lists would sort every record. A save of a few records
// reads no more of the lists than the records' neighbours and a binary search each; the other changes walk each of
// the three lists once, and once more to put an added record in (the keys page's own upkeep of a typed number walks
// the two lists it keeps).
TEST_F(PwFileKeys, AnEditSortsOnlyTheRecordsItMoves)
{
    constexpr qint64 n = 400;
    constexpr qint64 aFewSearches = 3 * 4 * 12; // three lists, at most four moved records, a search and neighbours
    struct Case
    {
        const char* Name;
        std::function<void(TPwFile&)> Edit;
        // Upper bounds on the growth of the ListWork counters Sorted and Walked during the edit.
        qint64 MostSorted;
        qint64 MostWalked;
    };
    const Case cases[] = {
        {"key description",
         [](TPwFile& f) {
             RKey& k = *f.Keys[7];
             k.Description = "new";
             f.UpdateKey(k);
         },
         0, aFewSearches},
        {"key number, as the keys page takes it",
         [](TPwFile& f) {
             // The keys page changes the held record's number and calls IndexKeys before
             // UpdateKey; the budget allows two walks of n + 1 and one of n on top of the
             // searches.
             RKey& k = *f.Keys[7];
             k.Number = "A7";
             f.IndexKeys();
             f.UpdateKey(k);
         },
         0, 2 * (n + 1) + n + aFewSearches},
        {"lock description and pinning",
         [](TPwFile& f) {
             RLock& l = *f.Locks[3];
             l.Description = "door";
             l.Pinning = "2/3";
             f.UpdateLock(l);
         },
         0, aFewSearches},
        {"lock number",
         [](TPwFile& f) {
             RLock& l = *f.Locks[3];
             l.Number = "Z";
             f.UpdateLock(l);
         },
         0, aFewSearches},
        {"a copy of a key, as the keying matrix saves it",
         [](TPwFile& f) {
             // A copy with a new number: the held record must still be moved within the number
             // list.
             RKey copy = *f.Keys[9];
             copy.Number = "A9";
             f.UpdateKey(copy);
         },
         0, aFewSearches},
        {"every key's cuts, as coding writes them",
         [](TPwFile& f) {
             // Cuts are no sorted field, so nothing may be sorted, and the budget is one pass over
             // each of the three lists.
             for (const auto& k : f.Keys) {
                 k->Cuts = "999999";
                 k->Modified = true;
             }
             f.SaveChangedKeys();
         },
         0, 3 * n},
        {"every lock's pinning",
         [](TPwFile& f) {
             for (const auto& l : f.Locks) {
                 l->Pinning = "1/1";
                 l->Modified = true;
             }
             f.SaveChangedLocks();
         },
         0, 3 * n},
        {"three keys renumbered and reordered",
         [](TPwFile& f) {
             // Keys 0, 200 and 399 get numbers and orders far from their places. Three records in
             // the two changed lists allow six sorted entries.
             for (int i : {0, 200, 399}) {
                 RKey& k = *f.Keys[std::size_t(i)];
                 k.Number = QStringLiteral("B%1").arg(400 - i);
                 k.Order = 1000 - i;
                 k.Modified = true;
             }
             f.SaveChangedKeys();
         },
         6, aFewSearches},
        {"two neighbouring locks swap their orders",
         [](TPwFile& f) {
             // Neighbours swapping their orders must be handled without any sort.
             std::swap(f.Locks[5]->Order, f.Locks[6]->Order);
             f.Locks[5]->Modified = f.Locks[6]->Modified = true;
             f.SaveChangedLocks();
         },
         0, aFewSearches},
        {"two neighbouring keys moved to the end together",
         [](TPwFile& f) {
             for (int i : {5, 6}) {
                 // Orders 1005 and 1006 take both keys past every other key, still next to each
                 // other.
                 f.Keys[std::size_t(i)]->Order = 1000 + i;
                 f.Keys[std::size_t(i)]->Modified = true;
             }
             f.SaveChangedKeys();
         },
         0, aFewSearches},
        {"a key deleted", [](TPwFile& f) { f.DeleteKey(f.Keys[11].get()); }, 0, 3 * n},
        {"a key and a lock added",
         [](TPwFile& f) {
             RKey k;
             // K0 and L0 sort before K1 and L1 by number, while order 400 puts them last. The
             // budget is two records, three lists and two walks each.
             k.Number = "K0";
             k.Order = 400;
             f.AddKey(k);
             RLock l;
             l.Number = "L0";
             l.Order = 400;
             f.AddLock(l);
         },
         0, 2 * 3 * 2 * (n + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        F.NewFile(QStringLiteral(":memory:"));
        AddKeysAndLocks(F, int(n), int(n));
        // The counters are cumulative, so each case measures the difference across its own edit.
        const TListWork before = F.ListWork();
        c.Edit(F);
        EXPECT_LE(F.ListWork().Sorted - before.Sorted, c.MostSorted);
        EXPECT_LE(F.ListWork().Walked - before.Walked, c.MostWalked);
        // The lists must also equal a fresh whole sort, so keeping within the budget cannot hide a
        // wrong list.
        EXPECT_EQ(ListsAgainstWholeSort(F), QString());
        ExpectLocksConsistent(F);
    }
}

// Random edits, additions and deletions of keys and locks, with numbers and orders that now and then repeat (as in
// a stored file) and numbers alike in their first eight letters: after each, the lists are what a whole sort gives,
// ties in the project's QuickSort order.
TEST_F(PwFileKeys, ListsAfterRandomEditsEqualAWholeSort)
{
    AddKeysAndLocks(F, 60, 60);
    // The seed is fixed, so a failing round repeats on each run and its trace number finds it.
    std::mt19937 random(62);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Now and then a long number: its first eight letters are those of every other long one.
    const auto number = [&](const char* prefix) {
        // One number in four is a long one. Suffixes below 90 repeat often, so clashes and
        // refusals come up throughout the run.
        return QString::fromLatin1(pick(4) ? "%1%2" : "%1LongNumber%2").arg(prefix).arg(pick(90));
    };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        switch (pick(8)) {
        case 0: { // one key through UpdateKey: its number (refused when in use) or its description
            RKey& k = *F.Keys[std::size_t(pick(int(F.Keys.size())))];
            if (pick(2))
                k.Number = number("K");
            else
                k.Description = number("d");
            // A refused number throws TPwException; the round carries on, and the lists must still
            // match afterwards.
            try {
                F.UpdateKey(k);
            } catch (const TPwException&) {
            }
            break;
        }
        case 1: { // several keys in memory, then one save: numbers and orders may repeat
            for (int i = pick(6); i >= 0; --i) {
                RKey& k = *F.Keys[std::size_t(pick(int(F.Keys.size())))];
                if (pick(2))
                    k.Number = number("K");
                if (pick(2))
                    k.Order = pick(70);
                k.Cuts = number("c");
                k.Modified = true;
            }
            F.SaveChangedKeys();
            break;
        }
        case 2: { // the same for locks
            for (int i = pick(6); i >= 0; --i) {
                RLock& l = *F.Locks[std::size_t(pick(int(F.Locks.size())))];
                if (pick(2))
                    l.Number = number("L");
                if (pick(2))
                    l.Order = pick(70);
                l.Modified = true;
            }
            F.SaveChangedLocks();
            break;
        }
        case 3: { // one lock through UpdateLock
            RLock& l = *F.Locks[std::size_t(pick(int(F.Locks.size())))];
            l.Number = number("L");
            try {
                F.UpdateLock(l);
            } catch (const TPwException&) {
            }
            break;
        }
        case 4: // a key or a lock goes
            // At least ten of each kind are kept, so the random picks in the other cases always
            // have a record to take.
            if (F.Keys.size() > 10 && pick(2))
                F.DeleteKey(F.Keys[std::size_t(pick(int(F.Keys.size())))].get());
            else if (F.Locks.size() > 10)
                F.DeleteLock(F.Locks[std::size_t(pick(int(F.Locks.size())))].get());
            break;
        case 5: { // a key or a lock comes, at the end or at a place
            const QString n = number(pick(2) ? "K" : "L");
            try {
                // Positions run from -1, which appends, up to the current size.
                if (n.startsWith('K'))
                    F.InsertKeys(pick(int(F.Keys.size()) + 2) - 1, {n});
                else
                    F.InsertLocks(pick(int(F.Locks.size()) + 2) - 1, {n});
            } catch (const TPwException&) {
            }
            break;
        }
        case 6: // a move on the page
            F.MoveKey(pick(int(F.Keys.size())), pick(int(F.Keys.size())));
            break;
        // Lock additions in bulk mode with random, often repeated orders; the lists must be right
        // once the mode ends.
        default: { // bulk additions between the others
            F.SetUpdating(true);
            for (int i = pick(4); i >= 0; --i) {
                RLock l;
                l.Number = number("N");
                l.Order = pick(70);
                try {
                    F.AddLock(l);
                } catch (const TPwException&) {
                }
            }
            F.SetUpdating(false);
            break;
        }
        }
        // ASSERT stops at the first bad round, so later rounds do not pile up failures on top of
        // it.
        ASSERT_EQ(ListsAgainstWholeSort(F), QString());
    }
}

// A file that holds a number twice (an earlier version, or a rebuilt index over such rows): the records of that number
// take their other edits, and no other record is given the number.
TEST_F(PwFileKeys, ANumberHeldTwiceRefusesOnlyAChangeToIt)
{
    pwtest::TempDir dir;
    const QString path = dir.File(QStringLiteral("twice.pwk"));
    {
        TPwFile f;
        f.NewFile(QStringLiteral(":memory:"));
        AddKeysAndLocks(f, 3, 3);
        f.SaveAS(path);
        f.CloseFile();
    }
    // The stored file is edited so that K2 and L2 take the numbers K1 and L1, past the project's
    // own number check.
    OnStoredFile(path, [](TMinDatabase& db) {
        db.ExecSQL(QStringLiteral("update keys set key_number = 'K1' where key_number = 'K2'"));
        db.ExecSQL(QStringLiteral("update locks set lock_number = 'L1' where lock_number = 'L2'"));
    });
    F.OpenFile(path);
    std::vector<RKey*> keys;
    for (const auto& k : F.Keys)
        if (k->Number == QLatin1String("K1"))
            keys.push_back(k.get());
    ASSERT_EQ(keys.size(), 2u);
    // Both records holding K1 take a description edit without error, because their number does not
    // change.
    for (RKey* key : keys) {
        RKey edited = *key;
        edited.Description = QStringLiteral("edited");
        EXPECT_EQ(ErrorCode([&] { F.UpdateKey(edited); }), QString()) << edited.ID;
    }
    EXPECT_EQ(Rows(F, "select count(*) from keys where key_description = 'edited'"), QStringList{"2"});
    RLock lock = *F.FindLockByNumber(QStringLiteral("L1"));
    lock.Description = QStringLiteral("edited");
    EXPECT_EQ(ErrorCode([&] { F.UpdateLock(lock); }), QString());

    // Giving a third key the doubled number is still refused, and the table still holds exactly
    // two K1 rows.
    RKey third = *F.FindKeyByNumber(QStringLiteral("K3"));
    third.Number = QStringLiteral("K1");
    EXPECT_EQ(ErrorCode([&] { F.UpdateKey(third); }), QStringLiteral("Error_KeyNumberInUse"));
    EXPECT_EQ(Rows(F, "select count(*) from keys where key_number = 'K1'"), QStringList{"2"});
}
