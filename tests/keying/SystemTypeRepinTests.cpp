/*
 * Checks the generic inline type's re-pinning and phantom search against the in-memory host, with
 * subclasses that replace pinning or opening by a record or a fixed result, so each test sees only
 * which locks are walked, what is kept and how often changed locks are saved.
 */
#include <gtest/gtest.h>

#include "keying/uSystemType_GenericInline.h"
#include "SystemTypeTestHost.h"

namespace {

// Records which locks were re-pinned.
class TRecordingType : public TSystemType_GenericInline
{
public:
    using TSystemType_GenericInline::TSystemType_GenericInline;
    // Records only the ID, so Repinned shows the walk's order and where it stopped.
    void UpdateLockPinning(RLock* lock, bool) override { Repinned.push_back(lock->ID); }
    // Every key with a bitting opens lock 30.
    bool KeyOpensLock(RKey* key, RLock* lock) override { return key && !key->Cuts.isEmpty() && lock->ID == 30; }
    std::vector<qint64> Repinned;
};

class RepinLocksOfKey : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Locks[0].ID = 10;
        // Lock 20 alone is released; without force the walk may not change it.
        Locks[1].ID = 20;
        Locks[1].Version = 2; // in release 2
        Locks[2].ID = 30;
        for (RLock& lock : Locks)
            Host.Locks_.push_back(&lock);
        // Sorted by key, then lock; key 2 has a link to a lock that is gone.
        Links = {{1, 10, 0}, {1, 30, 0}, {2, 10, 0}, {2, 20, 0}, {2, 99, 0}, {3, 30, 0}};
        for (RKeyLock& link : Links)
            Host.Links_.push_back(&link);
        // Type owns the object; AfterConstruction runs after that, and Recording is a non-owning
        // pointer for reading Repinned.
        auto* t = new TRecordingType(&Host);
        Type.reset(t);
        t->AfterConstruction();
        Recording = t;
    }
    RKey KeyWithId(qint64 id)
    {
        RKey key;
        key.ID = id;
        return key;
    }

    pwtest::TSeededRandom Random;
    pwtest::TFakeSystemTypeHost Host;
    RLock Locks[3];
    std::vector<RKeyLock> Links;
    PSystemType Type;
    TRecordingType* Recording = nullptr;
};

TEST_F(RepinLocksOfKey, RepinsTheKeysLocksAndSavesOnce)
{
    RKey key = KeyWithId(1);
    // Key 1 links to 10 and 30: both are repinned in link order, then one save covers them all,
    // with the third argument true.
    EXPECT_TRUE(Type->RepinLocksOfKey(&key, false, true));
    EXPECT_EQ(Recording->Repinned, (std::vector<qint64>{10, 30}));
    EXPECT_EQ(Host.LockSaves, 1);
}

TEST_F(RepinLocksOfKey, AReleasedLockStopsTheWalkWithoutForceAndNothingIsSaved)
{
    RKey key = KeyWithId(2);
    // Key 2 reaches lock 20 after 10: the walk stops there, returns false, leaves Version at 2 and
    // saves nothing.
    EXPECT_FALSE(Type->RepinLocksOfKey(&key, false, true));
    EXPECT_EQ(Recording->Repinned, (std::vector<qint64>{10}));
    EXPECT_EQ(Host.LockSaves, 0);
    EXPECT_EQ(Locks[1].Version, 2);
}

TEST_F(RepinLocksOfKey, ForceMakesTheReleasedLockPendingAndSkipsMissingLocks)
{
    RKey key = KeyWithId(2);
    // With force lock 20 is repinned and set to Version 0; lock 99, which FindLockById cannot
    // find, is passed over; with the third argument false nothing is saved.
    EXPECT_TRUE(Type->RepinLocksOfKey(&key, true, false));
    EXPECT_EQ(Recording->Repinned, (std::vector<qint64>{10, 20}));
    EXPECT_EQ(Locks[1].Version, 0);
    EXPECT_EQ(Host.LockSaves, 0);
}

TEST_F(RepinLocksOfKey, NilKeysAndKeysWithoutLinksDoNothing)
{
    RKey lonely = KeyWithId(7);
    // Null and a key with no links both succeed with nothing done.
    EXPECT_TRUE(Type->RepinLocksOfKey(nullptr, false, true));
    EXPECT_TRUE(Type->RepinLocksOfKey(&lonely, false, true));
    EXPECT_TRUE(Recording->Repinned.empty());
    EXPECT_EQ(Host.LockSaves, 0);
}

TEST_F(RepinLocksOfKey, RepinAllLocksWalksEveryLockAndSavesOnce)
{
    Type->RepinAllLocks();
    EXPECT_EQ(Recording->Repinned, (std::vector<qint64>{10, 20, 30}));
    EXPECT_EQ(Host.LockSaves, 1);
}

TEST_F(RepinLocksOfKey, PhantomsAreUnlinkedLocksThatAKeyOpens)
{
    Host.KeyList.resize(3);
    for (qint64 id : {1, 2, 3}) {
        RKey& key = Host.KeyList[static_cast<std::size_t>(id - 1)];
        key.ID = id;
        key.Cuts = QStringLiteral("246135");
        Host.Keys_.push_back(&key);
    }
    Host.KeyList[0].Cuts.clear(); // key 1 has no bitting: opens nothing
    // Key 1 and key 3 are linked to lock 30; key 2 is not and opens it.
    const ALockRefs phantoms = Type->GetPhantomLocks(&Host.KeyList[1]);
    // Key 2 has cuts and no link to lock 30, which TRecordingType says it opens: its one phantom.
    // Key 3 is linked there and key 1 has no cuts.
    ASSERT_EQ(phantoms.size(), 1u);
    EXPECT_EQ(phantoms[0]->ID, 30);
    EXPECT_TRUE(Type->GetPhantomLocks(nullptr).empty());
    // Counts keys with a phantom, one here, and records progress ending at 100.
    EXPECT_EQ(Type->FindPhantoms(), 1);
    EXPECT_EQ(Type->PhantomKeyIds, (std::vector<qint64>{2}));
    EXPECT_EQ(Host.Progress.back(), 100);
}

} // namespace

namespace {

// A lock takes a new pinning at a load unless it is coded (a stored pinning, a linked key with a bitting) and the
// pinning would change: then it keeps the stored one, unmarked, and is returned with the new one.
struct RKeepCase
{
    const char* Name;
    const char* Stored;
    const char* Repinned;
    bool CodedKey;
    bool Kept;
};

// Only Changed meets every condition; each other case drops one: no stored pinning, no key with a
// bitting, an unchanged pinning.
const RKeepCase KeepCases[] = {
    {"NoStoredPinning", "", "1/2", true, false},
    {"NoKeyWithABitting", "1/1", "1/2", false, false},
    {"Unchanged", "1/2", "1/2", true, false},
    {"Changed", "1/1", "1/2", true, true},
};

// Pins every lock as NewPinning says.
class TFixedPinningType : public TSystemType_GenericInline
{
public:
    using TSystemType_GenericInline::TSystemType_GenericInline;
    void UpdateLockPinning(RLock* lock, bool) override
    {
        // Marks the lock only on a change, so Unchanged leaves it unmarked.
        if (lock->Pinning != NewPinning) {
            lock->Pinning = NewPinning;
            lock->Modified = true;
        }
    }
    QString NewPinning;
};

// The base host's FindKeyById finds nothing; this one searches KeyList so the type reaches key 2's
// bitting through lock 7's links.
class TKeyedHost : public pwtest::TFakeSystemTypeHost
{
public:
    RKey* FindKeyById(qint64 id) override
    {
        for (RKey& key : KeyList)
            if (key.ID == id)
                return &key;
        return nullptr;
    }
};

class RepinKeepingStoredPinning : public ::testing::TestWithParam<RKeepCase>
{
};

} // namespace

TEST_P(RepinKeepingStoredPinning, KeepsOnlyACodedLocksChangedPinning)
{
    const RKeepCase& c = GetParam();
    pwtest::TSeededRandom random;
    TKeyedHost host;
    host.KeyList.resize(2);
    host.KeyList[0].ID = 1;
    host.KeyList[1].ID = 2;
    host.KeyList[1].Cuts = c.CodedKey ? QStringLiteral("123456") : QString();
    RLock other, lock;
    other.ID = 5;
    other.Pinning = QStringLiteral("1/1");
    lock.ID = 7;
    lock.Pinning = QString::fromLatin1(c.Stored);
    host.Locks_ = {&other, &lock};
    // Lock 5 has no keys; lock 7 the key without and the key with (or without) a bitting.
    std::vector<RKeyLock> links = {{1, 7, 0}, {2, 7, 0}};
    for (RKeyLock& link : links)
        host.Links_.push_back(&link);
    auto* t = new TFixedPinningType(&host);
    PSystemType type(t);
    t->AfterConstruction();
    t->NewPinning = QString::fromLatin1(c.Repinned);

    // Changed: lock 7 has stored 1/1, key 2 is coded and the new pinning is 1/2, so it keeps 1/1
    // unmarked and is returned with 1/2; lock 5, linked to no key, takes 1/2.
    const std::vector<RRepinnedLock> kept = type->RepinKeepingStoredPinning();
    EXPECT_EQ(other.Pinning.toStdString(), c.Repinned) << "a lock without keys takes it";
    EXPECT_TRUE(other.Modified);
    if (c.Kept) {
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].Lock, &lock);
        EXPECT_EQ(kept[0].Pinning.toStdString(), c.Repinned);
        EXPECT_EQ(lock.Pinning.toStdString(), c.Stored);
        EXPECT_FALSE(lock.Modified);
    } else {
        EXPECT_TRUE(kept.empty());
        EXPECT_EQ(lock.Pinning.toStdString(), c.Repinned);
    }
    // One save for the pass, whether or not locks were kept.
    EXPECT_EQ(host.LockSaves, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RepinKeepingStoredPinning, ::testing::ValuesIn(KeepCases),
                         [](const ::testing::TestParamInfo<RKeepCase>& info) { return std::string(info.param.Name); });
