#include <gtest/gtest.h>

#include "PwFileTestUtil.h"
#include "tests/TestUtil.h"

using namespace pwfiletest;

namespace {

class PwFileBulk : public ::testing::Test
{
protected:
    void SetUp() override { F.NewFile(QStringLiteral(":memory:")); }

    TFakeRegistry Registry;
    TPwFile F;
};

// Hardware, keys, locks and links added to f, with a few of each kind added before; with many, the keys,
// locks and links are handed over many at a time.
void AddSample(TPwFile& f, bool bulk, bool many = false)
{
    RHardware before;
    before.PartNumber = "P0";
    f.AddHardware(before);
    RKey first;
    first.Number = "K0";
    f.AddKey(first);
    f.SetUpdating(bulk);
    for (const char* part : {"P2", "P1"}) {
        RHardware h;
        h.PartNumber = part;
        h.PartDescription = QStringLiteral("part %1").arg(part);
        f.AddHardware(h);
    }
    std::vector<RKey> keys(4);
    for (int i = 1; i <= 4; ++i) {
        RKey& k = keys[std::size_t(i - 1)];
        k.Number = QStringLiteral("K%1").arg(5 - i);
        k.Description = i % 2 ? QString() : QStringLiteral("d");
        k.Order = i;
        k.Version = i == 4 ? -1 : 0;
        k.Cuts = i == 4 ? QStringLiteral("123") : QString();
        if (!many)
            f.AddKey(k);
    }
    if (many)
        f.AddKeys(keys);
    std::vector<RLock> locks(3);
    for (int i = 0; i < 3; ++i) {
        RLock& l = locks[std::size_t(i)];
        l.Number = QStringLiteral("L%1").arg(3 - i);
        l.Order = i;
        l.HardwareID = i == 1 ? 0 : f.FindHardwareByPartNumber(i ? "P1" : "P2")->ID;
        if (!many)
            f.AddLock(l);
    }
    if (many)
        f.AddLocks(locks);
    std::vector<std::pair<qint64, qint64>> links;
    for (const auto& k : f.Keys)
        for (const auto& l : f.Locks)
            if ((k->ID + l->ID) % 2 == 0)
                links.emplace_back(k->ID, l->ID);
    if (many) {
        links.push_back(links.front()); // a repeat adds nothing
        f.SetKeyLocks(links);
        f.SetKeyLocks({{f.Keys[1]->ID, f.Locks[1]->ID}, links.back()});
    } else {
        for (const auto& [key, lock] : links)
            f.SetKeyLock(key, lock, true);
        f.SetKeyLock(f.Keys[1]->ID, f.Locks[1]->ID, true);
    }
    f.SetKeyLock(f.Keys[1]->ID, f.Locks[1]->ID, false);
    f.AddKeyLock(f.Keys[2]->ID, f.Locks[1]->ID);
    f.SetUpdating(false);
}

QStringList Dump(TPwFile& f)
{
    QStringList out;
    for (const char* sql : {"select * from keys order by key_id", "select * from locks order by lock_id",
                            "select *, typeof(key_lock_version) from key_lock order by rowid",
                            "select * from hardware order by hardware_id", "select * from sqlite_sequence order by 1",
                            "select typeof(key_description), typeof(key_cuts), typeof(key_version) from keys",
                            "select typeof(hardware_id) from locks"})
        out << Rows(f, QString::fromLatin1(sql));
    for (const TPointers* list : {&f.KeysById, &f.KeysByNumber, &f.KeysByOrder})
        for (void* p : *list)
            out << QString::number(static_cast<RKey*>(p)->ID);
    for (const TPointers* list : {&f.LocksById, &f.LocksByNumber, &f.LocksByOrder})
        for (void* p : *list)
            out << QString::number(static_cast<RLock*>(p)->ID);
    for (const TPointers* list : {&f.LinksByKey, &f.LinksByLock})
        for (void* p : *list)
            out << QStringLiteral("%1-%2").arg(static_cast<RKeyLock*>(p)->KeyID).arg(static_cast<RKeyLock*>(p)->LockID);
    for (const TPointers* list : {&f.HardwareById, &f.HardwareByPartNumber})
        for (void* p : *list)
            out << QString::number(static_cast<RHardware*>(p)->ID);
    return out;
}

} // namespace

// Bulk additions (one transaction, given ids, lists sorted at the end) store and list exactly what one
// addition at a time does.
TEST_F(PwFileBulk, AdditionsEqualOneAtATime)
{
    AddSample(F, true);
    TPwFile plain;
    plain.NewFile(":memory:");
    AddSample(plain, false);
    EXPECT_EQ(Dump(F), Dump(plain));
    ExpectKeysConsistent(F);
    ExpectLocksConsistent(F);
    ExpectLinksConsistent(F);
}

TEST_F(PwFileBulk, NumbersAreCheckedAndFindsAnswerWhileBulkModeLasts)
{
    RKey k;
    k.Number = "A";
    F.AddKey(k);
    RLock l;
    l.Number = "L";
    const qint64 lockId = F.AddLock(l)->ID;
    F.SetKeyLock(k.ID, lockId, true);
    F.SetUpdating(true);
    RKey again;
    again.Number = "A";
    EXPECT_EQ(ErrorCode([&] { F.AddKey(again); }), "Error_KeyNumberInUse");
    again.Number = "B";
    again.Order = 1;
    F.AddKey(again);
    RKey twice;
    twice.Number = "B";
    EXPECT_EQ(ErrorCode([&] { F.AddKey(twice); }), "Error_KeyNumberInUse");
    RLock sameLock;
    sameLock.Number = "L";
    EXPECT_EQ(ErrorCode([&] { F.AddLock(sameLock); }), "Error_LockNumberInUse");
    EXPECT_EQ(F.KeyCount(), 2);

    RHardware h;
    h.PartNumber = "P";
    RHardware* part = F.AddHardware(h);
    EXPECT_EQ(F.FindHardwareByPartNumber("P"), part);
    EXPECT_EQ(F.FindHardwareById(h.ID), part);
    EXPECT_EQ(ErrorCode([&] { F.AddHardware(h); }), "ERROR_PartNumberInUse");

    EXPECT_TRUE(F.HasKeyLock(k.ID, lockId));
    EXPECT_FALSE(F.HasKeyLock(again.ID, lockId));
    F.SetKeyLock(again.ID, lockId, true);
    EXPECT_TRUE(F.HasKeyLock(again.ID, lockId));
    F.SetKeyLock(k.ID, lockId, false);
    EXPECT_FALSE(F.HasKeyLock(k.ID, lockId));
    // Key and lock finds wait for the end of bulk mode.
    EXPECT_EQ(F.FindKeyByNumber("B"), nullptr);
    F.SetUpdating(false);
    EXPECT_EQ(Rows(F, "select key_number from keys order by key_id"), (QStringList{"A", "B"}));
    EXPECT_EQ(F.HardwareById.size(), 1u);
    ExpectKeysConsistent(F);
    ExpectLinksConsistent(F);
}

// Renames and deletions in bulk mode are seen by the next addition.
TEST_F(PwFileBulk, OtherChangesAreSeenByLaterAdditions)
{
    RKey a, b;
    a.Number = "A";
    b.Number = "B";
    b.Order = 1;
    F.AddKey(a);
    F.AddKey(b);
    F.SetUpdating(true);
    RKey renamed = *F.Keys[0];
    renamed.Number = "A2";
    F.UpdateKey(renamed);
    F.DeleteKey(F.Keys[1].get());
    RKey c;
    c.Number = "A";
    F.AddKey(c);
    c.Number = "B";
    F.AddKey(c);
    c.Number = "A2";
    EXPECT_EQ(ErrorCode([&] { F.AddKey(c); }), "Error_KeyNumberInUse");
    F.SetUpdating(false);
    EXPECT_EQ(Rows(F, "select key_number from keys order by key_id"), (QStringList{"A2", "A", "B"}));
}

// A refused row keeps the rows before it, and the next addition binds its own values again.
TEST_F(PwFileBulk, AFailedStatementKeepsTheOthers)
{
    Exec(F, "create trigger no_bad before insert on keys when new.key_number = 'BAD' "
            "begin select raise(abort, 'refused'); end");
    F.SetUpdating(true);
    for (const char* number : {"A", "BAD", "C"}) {
        RKey k;
        k.Number = number;
        k.Description = QStringLiteral("about %1").arg(number);
        k.Order = 5;
        if (QByteArray(number) == "BAD")
            EXPECT_FALSE(ErrorCode([&] { F.AddKey(k); }).isEmpty());
        else
            F.AddKey(k);
    }
    F.SetUpdating(false);
    EXPECT_EQ(Rows(F, "select key_number, key_description, key_order from keys order by key_id"),
              (QStringList{"A|about A|5", "C|about C|5"}));
    EXPECT_EQ(F.KeyCount(), 2);
}

// The bulk transaction ends with the mode, and with the file when it is closed first: later statements commit
// again, so the project can be copied to a file.
TEST_F(PwFileBulk, TheTransactionEndsWithTheModeOrTheFile)
{
    pwtest::TempDir dir;
    F.SetUpdating(true);
    RKey k;
    k.Number = "lost";
    F.AddKey(k);
    F.CloseFile();
    F.SetUpdating(false);
    F.NewFile(":memory:");
    k.Number = "kept";
    F.AddKey(k);
    F.SetUpdating(true);
    k.Number = "bulk";
    F.AddKey(k);
    F.SetUpdating(false);
    const QString saved = dir.File("bulk.pwk");
    F.SaveAS(saved);
    F.CloseFile();
    TPwFile copy;
    copy.OpenFile(saved);
    EXPECT_EQ(Rows(copy, "select key_number from keys order by key_id"), (QStringList{"kept", "bulk"}));
}

namespace {

// count keys "K0".."K<count-1>" for one AddKeys.
std::vector<RKey> NumberedKeys(int count)
{
    std::vector<RKey> keys(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        keys[std::size_t(i)].Number = QStringLiteral("K%1").arg(i);
        keys[std::size_t(i)].Order = i;
    }
    return keys;
}

} // namespace

// Handing the records over many at a time stores and lists what one addition at a time does, in bulk mode and
// outside it.
TEST_F(PwFileBulk, ManyAtATimeEqualsOneAtATime)
{
    AddSample(F, true, true);
    TPwFile plain;
    plain.NewFile(":memory:");
    AddSample(plain, false);
    EXPECT_EQ(Dump(F).join('\n'), Dump(plain).join('\n'));
    ExpectKeysConsistent(F);
    ExpectLocksConsistent(F);
    ExpectLinksConsistent(F);

    TPwFile outside;
    outside.NewFile(":memory:");
    std::vector<RKey> keys = NumberedKeys(70);
    outside.AddKeys(keys);
    outside.SetKeyLocks({});
    EXPECT_EQ(outside.KeyCount(), 70);
    EXPECT_EQ(keys[69].ID, 70);
    ExpectKeysConsistent(outside);
}

// A refused number stops at that record: the records before it are stored and held, the ones after it are
// neither, and their numbers stay free.
TEST_F(PwFileBulk, ARefusedRecordStopsManyAtATime)
{
    F.SetUpdating(true);
    std::vector<RKey> keys = NumberedKeys(150);
    keys[100].Number = "K3";
    EXPECT_EQ(ErrorCode([&] { F.AddKeys(keys); }), "Error_KeyNumberInUse");
    EXPECT_EQ(F.KeyCount(), 100);
    keys = NumberedKeys(3);
    keys[0].Number = "K120"; // was after the refused one
    keys[0].Order = 100;
    keys[1].Number = "K121";
    keys[1].Order = 101;
    keys[2].Number = "";
    EXPECT_EQ(ErrorCode([&] { F.AddKeys(keys); }), "Error_KeyNumberRequired");
    F.SetUpdating(false);
    EXPECT_EQ(Rows(F, "select count(*), max(key_id) from keys"), QStringList{"102|102"});
    EXPECT_NE(F.FindKeyByNumber("K120"), nullptr);
    EXPECT_EQ(F.FindKeyByNumber("K100"), nullptr);
    ExpectKeysConsistent(F);
}

// A statement the database refuses takes its rows with it, and only those: memory and table stay alike, the
// numbers and links of the refused rows can be added again, and the others are kept.
TEST_F(PwFileBulk, ARefusedStatementOfManyRowsKeepsMemoryAndTableAlike)
{
    Exec(F, "create trigger no_bad before insert on keys when new.key_number = 'K100' "
            "begin select raise(abort, 'refused'); end");
    Exec(F, "create trigger no_bad_link before insert on key_lock when new.lock_id = 7 "
            "begin select raise(abort, 'refused'); end");
    F.SetUpdating(true);
    std::vector<RKey> keys = NumberedKeys(150);
    EXPECT_FALSE(ErrorCode([&] { F.AddKeys(keys); }).isEmpty());
    const qsizetype held = F.KeyCount();
    EXPECT_LE(held, 100);
    EXPECT_EQ(Rows(F, "select count(*) from keys"), QStringList{QString::number(held)});
    RKey again;
    again.Number = QStringLiteral("K%1").arg(held);
    again.Order = int(held);
    F.AddKey(again);
    std::vector<std::pair<qint64, qint64>> links;
    for (qint64 lock = 1; lock <= 80; ++lock)
        links.emplace_back(1, lock);
    EXPECT_FALSE(ErrorCode([&] { F.SetKeyLocks(links); }).isEmpty());
    const std::size_t linked = F.KeyLocks.size();
    EXPECT_LT(linked, 7u);
    EXPECT_FALSE(F.HasKeyLock(1, 7));
    F.SetKeyLock(1, 8, true);
    F.SetUpdating(false);
    EXPECT_EQ(Rows(F, "select count(*) from keys"), QStringList{QString::number(held + 1)});
    EXPECT_EQ(Rows(F, "select count(*) from key_lock"), QStringList{QString::number(linked + 1)});
    ExpectKeysConsistent(F);
    ExpectLinksConsistent(F);
}

// Links set and cleared many at a time, in bulk mode and outside it, store and list what one link at a time does: a
// repeat, a link that is not there, and a link held twice in memory among them. Outside bulk mode the link lists
// are sorted once for the many, not once a link.
TEST_F(PwFileBulk, ManyLinksAtATimeEqualOneAtATime)
{
    const auto build = [](TPwFile& f, int how) { // 0 one at a time, 1 many outside bulk mode, 2 many in it
        f.NewFile(":memory:");
        AddKeysAndLocks(f, 6, 6);
        std::vector<std::pair<qint64, qint64>> on, off;
        for (const auto& k : f.Keys)
            for (const auto& l : f.Locks)
                if ((k->ID * l->ID) % 3 != 1)
                    on.emplace_back(k->ID, l->ID);
        on.push_back(on.front());
        for (std::size_t i = 0; i < on.size(); i += 3)
            off.push_back(on[i]);
        off.push_back(off.front());
        off.emplace_back(1, 1); // never linked
        off.push_back(on[1]);
        // Held twice in memory, once in the table: one unlink leaves it once in memory.
        f.AddKeyLock(on[1].first, on[1].second);
        f.AddKeyLock(on[1].first, on[1].second);
        const qint64 sorted = f.ListWork().Sorted;
        if (how == 2)
            f.SetUpdating(true);
        if (how == 0) {
            for (const auto& [key, lock] : on)
                f.SetKeyLock(key, lock, true);
            for (const auto& [key, lock] : off)
                f.SetKeyLock(key, lock, false);
        } else {
            f.SetKeyLocks(on, true);
            f.SetKeyLocks(off, false);
        }
        if (how == 2)
            f.SetUpdating(false);
        return f.ListWork().Sorted - sorted;
    };
    TPwFile plain;
    build(plain, 0);
    for (int how : {1, 2}) {
        SCOPED_TRACE(how);
        const qint64 sorted = build(F, how);
        EXPECT_EQ(Dump(F).join('\n'), Dump(plain).join('\n'));
        EXPECT_EQ(F.KeyLocks.size(), plain.KeyLocks.size());
        EXPECT_EQ(F.HasKeyLock(1, 1), plain.HasKeyLock(1, 1));
        // Each of the two link lists sorted at most once a call.
        EXPECT_LE(sorted, qint64(4 * (F.KeyLocks.size() + 10)));
    }
}

// A link taken away in this session is one that existed, whichever way it went: one at a time, many at a time, or
// inside a bulk update; a link never made did not.
TEST_F(PwFileBulk, EveryWayOfTakingALinkAwayRemembersIt)
{
    AddKeysAndLocks(F, 4, 4);
    const auto id = [this](const char* key, const char* lock) {
        return std::pair<qint64, qint64>{F.FindKeyByNumber(QLatin1String(key))->ID,
                                         F.FindLockByNumber(QLatin1String(lock))->ID};
    };
    const std::pair<qint64, qint64> one = id("K1", "L1"), many1 = id("K2", "L2"), many2 = id("K3", "L3"),
                                    bulk = id("K4", "L4"), never = id("K1", "L4");
    for (const auto& link : {one, many1, many2, bulk})
        F.SetKeyLock(link.first, link.second, true);
    for (const auto& link : {one, many1, many2, bulk, never})
        EXPECT_FALSE(F.LinkExisted(link.first, link.second));

    F.SetKeyLock(one.first, one.second, false);
    F.SetKeyLocks({many1, many2}, false);
    F.SetUpdating(true);
    F.SetKeyLock(bulk.first, bulk.second, false);
    F.SetUpdating(false);
    for (const auto& link : {one, many1, many2, bulk})
        EXPECT_TRUE(F.LinkExisted(link.first, link.second)) << link.first << " " << link.second;
    EXPECT_FALSE(F.LinkExisted(never.first, never.second));
}
