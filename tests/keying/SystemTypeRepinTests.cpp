#include <gtest/gtest.h>

#include "keying/uSystemType_GenericInline.h"
#include "SystemTypeTestHost.h"

namespace {

// Records which locks were re-pinned.
class TRecordingType : public TSystemType_GenericInline
{
public:
    using TSystemType_GenericInline::TSystemType_GenericInline;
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
        Locks[1].ID = 20;
        Locks[1].Version = 2; // in release 2
        Locks[2].ID = 30;
        for (RLock& lock : Locks)
            Host.Locks_.push_back(&lock);
        // Sorted by key, then lock; key 2 has a link to a lock that is gone.
        Links = {{1, 10, 0}, {1, 30, 0}, {2, 10, 0}, {2, 20, 0}, {2, 99, 0}, {3, 30, 0}};
        for (RKeyLock& link : Links)
            Host.Links_.push_back(&link);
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
    EXPECT_TRUE(Type->RepinLocksOfKey(&key, false, true));
    EXPECT_EQ(Recording->Repinned, (std::vector<qint64>{10, 30}));
    EXPECT_EQ(Host.LockSaves, 1);
}

TEST_F(RepinLocksOfKey, AReleasedLockStopsTheWalkWithoutForceAndNothingIsSaved)
{
    RKey key = KeyWithId(2);
    EXPECT_FALSE(Type->RepinLocksOfKey(&key, false, true));
    EXPECT_EQ(Recording->Repinned, (std::vector<qint64>{10}));
    EXPECT_EQ(Host.LockSaves, 0);
    EXPECT_EQ(Locks[1].Version, 2);
}

TEST_F(RepinLocksOfKey, ForceMakesTheReleasedLockPendingAndSkipsMissingLocks)
{
    RKey key = KeyWithId(2);
    EXPECT_TRUE(Type->RepinLocksOfKey(&key, true, false));
    EXPECT_EQ(Recording->Repinned, (std::vector<qint64>{10, 20}));
    EXPECT_EQ(Locks[1].Version, 0);
    EXPECT_EQ(Host.LockSaves, 0);
}

TEST_F(RepinLocksOfKey, NilKeysAndKeysWithoutLinksDoNothing)
{
    RKey lonely = KeyWithId(7);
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
    ASSERT_EQ(phantoms.size(), 1u);
    EXPECT_EQ(phantoms[0]->ID, 30);
    EXPECT_TRUE(Type->GetPhantomLocks(nullptr).empty());
    EXPECT_EQ(Type->FindPhantoms(), 1);
    EXPECT_EQ(Type->PhantomKeyIds, (std::vector<qint64>{2}));
    EXPECT_EQ(Host.Progress.back(), 100);
}

} // namespace
