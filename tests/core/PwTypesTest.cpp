/*
 * Checks the record helpers: copying a key or a lock into its job counterpart, and the hardware
 * counter with its per-index tallies that grow as needed. Each copy test runs the in-place
 * overload on a target filled with stale values and the overload that returns a new record. It
 * then holds both results to the same expectations.
 */
#include <gtest/gtest.h>

#include "data/PwTypes.h"

TEST(PwTypes, CopyKeyToJobKeyOverwritesTheTarget)
{
    RKey key;
    key.ID = 41;
    // A non-ASCII number. It is compared with key.Number itself rather than a literal, so the text
    // must pass through unchanged.
    key.Number = QString::fromUtf8("AA-\xc3\xa4");
    key.Description = "Front door";
    key.Profile = "P1";
    key.Cuts = "1-2-3";
    key.Order = 7;
    key.Modified = true;
    key.Version = 3;

    RJobKey target;
    target.ID = 1;
    target.Number = "old";
    target.Description = "old";
    target.Profile = "old";
    target.Cuts = "old";
    target.Order = 99;
    // A stale quantity. Both copies expect 0, so copying does not keep the target's quantity.
    target.Quantity = 12;
    CopyKeyToJobKey(key, target);
    for (const RJobKey& j : {target, CopyKeyToJobKey(key)}) {
        EXPECT_EQ(j.ID, 41);
        EXPECT_EQ(j.Number, key.Number);
        EXPECT_EQ(j.Description, "Front door");
        EXPECT_EQ(j.Profile, "P1");
        EXPECT_EQ(j.Cuts, "1-2-3");
        EXPECT_EQ(j.Order, 7);
        EXPECT_EQ(j.Quantity, 0);
    }
}

TEST(PwTypes, CopyLockToJobLockOverwritesTheTarget)
{
    RLock lock;
    lock.ID = 5;
    lock.Number = "L5";
    lock.Description = "Cellar";
    lock.Profile = "P2";
    lock.Pinning = "3/2";
    lock.HardwareID = 9;
    lock.Order = 4;

    RJobLock target;
    target.HardwareID = 77;
    target.Pinning = "old";
    target.Quantity = 3;
    CopyLockToJobLock(lock, target);
    for (const RJobLock& j : {target, CopyLockToJobLock(lock)}) {
        EXPECT_EQ(j.ID, 5);
        EXPECT_EQ(j.Number, "L5");
        EXPECT_EQ(j.Description, "Cellar");
        EXPECT_EQ(j.Profile, "P2");
        EXPECT_EQ(j.Pinning, "3/2");
        EXPECT_EQ(j.HardwareID, 9);
        EXPECT_EQ(j.Order, 4);
        EXPECT_EQ(j.Quantity, 0);
    }
}

TEST(PwTypes, HardwareCounterStartsEmptyAndGrowsOnDemand)
{
    RHardwareCounter c;
    EXPECT_EQ(c.KeyBlanks, 0);
    EXPECT_EQ(c.LockCylinders, 0);
    EXPECT_EQ(c.NoHardware, 0);
    EXPECT_FALSE(c.UseDefaultHardware);
    EXPECT_TRUE(c.BottomPins.empty());
    EXPECT_TRUE(c.HardwareParts.empty());

    // Trace: index 3 on an empty vector grows it to {0,0,0,1}. The count of 2 makes it {0,0,0,3},
    // index 0 gives {1,0,0,3}, and index -1 changes nothing.
    IncCount(c.BottomPins, 3);
    IncCount(c.BottomPins, 3, 2);
    IncCount(c.BottomPins, 0);
    IncCount(c.BottomPins, -1); // ignored
    EXPECT_EQ(c.BottomPins, AIntegers({1, 0, 0, 3}));
}
