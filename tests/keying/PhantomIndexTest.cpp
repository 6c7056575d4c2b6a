#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uGenericInlinePhantoms.h"
#include "keying/uShearLines.h"
#include "tests/keying/EngineTestUtil.h"

namespace {

struct TSystem
{
    int Chambers = 0;
    int Locks = 0;
    std::vector<pwshear::TCutArray> Cuts;
    std::vector<std::vector<int>> Links;
};

// Random bittings and links, so that phantoms abound: few or many chambers, shallow or deep cuts (up to the last
// depth a mask holds and past it), keys with short, empty or no bittings, keys without links or with links to
// locks that do not exist, locks that no key opens, and keys that share a bitting.
TSystem RandomSystem(std::mt19937& rng)
{
    TSystem s;
    s.Chambers = 1 + int(rng() % 16);
    s.Locks = int(rng() % 60);
    const int keys = int(rng() % 120);
    const int depths = rng() % 5 == 0 ? 66 : 2 + int(rng() % 6);
    for (int k = 0; k < keys; ++k) {
        pwshear::TCutArray cuts;
        const int roll = int(rng() % 20);
        if (roll == 0 && k > 0) {
            cuts = s.Cuts[rng() % unsigned(k)];
        } else if (roll != 1) {
            const int length = roll == 2 ? int(rng() % unsigned(s.Chambers + 1)) : s.Chambers + int(rng() % 2);
            for (int i = 0; i < length; ++i)
                cuts.push_back(std::uint8_t(rng() % unsigned(depths)));
        }
        s.Cuts.push_back(cuts);
        std::vector<int> locks;
        for (int n = int(rng() % 4); n > 0 && s.Locks > 0; --n) {
            // Two statements: C++ leaves the order of the operands of % open.
            const std::uint32_t draw = rng();
            locks.push_back(int(draw % unsigned(s.Locks + (rng() % 10 == 0 ? 3 : 0))));
        }
        std::sort(locks.begin(), locks.end());
        locks.erase(std::unique(locks.begin(), locks.end()), locks.end());
        s.Links.push_back(locks);
    }
    if (rng() % 4 == 0 && !s.Links.empty())
        s.Links.pop_back(); // a key without a row of links
    return s;
}

} // namespace

// The index of keys by cuts finds exactly the keys that the search by lock bitsets finds, also where every lock has
// lines besides its keys' (an interchangeable core's control key, in some chambers only).
TEST(PhantomIndex, FindsWhatTheLockBitsetsFind)
{
    std::mt19937 rng(5);
    int withPhantoms = 0;
    for (int round = 0; round < 600; ++round) {
        const TSystem s = RandomSystem(rng);
        pwshear::TShearMasks everyLock;
        if (round % 3 == 0)
            for (int i = int(rng() % unsigned(s.Chambers + 1)); i > 0; --i)
                everyLock.push_back(rng() % 2 ? 0 : pwshear::DepthBit(int(rng() % 8)));
        const std::vector<bool> bitsets = pwshear::FindPhantomKeys(s.Chambers, s.Locks, s.Cuts, s.Links, everyLock);
        ASSERT_EQ(FindPhantomKeysByIndex(s.Chambers, s.Locks, s.Cuts, s.Links, {}, everyLock), bitsets) << round;
        withPhantoms += std::count(bitsets.begin(), bitsets.end(), true) > 0;
    }
    EXPECT_GT(withPhantoms, 300);
}

// Coded systems, and the same with cross-keyed links planted: few phantoms among many keys that fit partly.
TEST(PhantomIndex, FindsWhatTheLockBitsetsFindOnCodedSystems)
{
    std::mt19937 rng(6);
    int compared = 0;
    for (int round = 0; round < 12; ++round) {
        pwcoding::TCodingInput in;
        in.Rules = enginetest::MakeRules(round % 2 ? "2461352" : "24613", 9, 2, 9, 9, 1);
        const int masters = 2 + int(rng() % 8);
        const int changes = 5 + int(rng() % 60);
        in.LockCount = masters * changes;
        auto add = [&in](std::vector<int> locks) {
            pwcoding::TCodingKey k;
            k.Id = std::int64_t(in.Keys.size()) + 1;
            k.Number = QString::number(k.Id);
            k.Order = int(k.Id);
            k.Locks = std::move(locks);
            in.Keys.push_back(std::move(k));
        };
        std::vector<int> all;
        for (int l = 0; l < in.LockCount; ++l)
            all.push_back(l);
        add(all);
        for (int m = 0; m < masters; ++m) {
            std::vector<int> mine(all.begin() + m * changes, all.begin() + (m + 1) * changes);
            add(mine);
            for (int l : mine)
                add({l});
        }
        pwcoding::TCodingResult coded;
        try {
            coded = pwcoding::CodeSystem(in);
        } catch (const TPwException&) {
            continue;
        }
        std::vector<std::vector<int>> links;
        for (const auto& k : in.Keys)
            links.push_back(k.Locks);
        const int chambers = in.Rules.NumberPins;
        EXPECT_EQ(FindPhantomKeysByIndex(chambers, in.LockCount, coded.KeyCuts, links),
                  pwshear::FindPhantomKeys(chambers, in.LockCount, coded.KeyCuts, links));
        for (int planted = 0; planted < 5; ++planted) {
            auto& row = links[1 + rng() % (in.Keys.size() - 1)];
            row.push_back(int(rng() % unsigned(in.LockCount)));
            std::sort(row.begin(), row.end());
            row.erase(std::unique(row.begin(), row.end()), row.end());
        }
        const std::vector<bool> bitsets = pwshear::FindPhantomKeys(chambers, in.LockCount, coded.KeyCuts, links);
        EXPECT_EQ(FindPhantomKeysByIndex(chambers, in.LockCount, coded.KeyCuts, links), bitsets) << round;
        compared += std::count(bitsets.begin(), bitsets.end(), true) > 0;
    }
    EXPECT_GE(compared, 8);
}

// The search reports the locks it has done, rising, never past their number.
TEST(PhantomIndex, ReportsItsProgressLockByLock)
{
    std::mt19937 rng(7);
    TSystem s;
    s.Chambers = 4;
    s.Locks = 2000;
    for (int k = 0; k < 3000; ++k) {
        pwshear::TCutArray cuts;
        for (int i = 0; i < 4; ++i)
            cuts.push_back(std::uint8_t(rng() % 6));
        s.Cuts.push_back(cuts);
        s.Links.push_back({k % s.Locks});
    }
    std::vector<int> done;
    FindPhantomKeysByIndex(s.Chambers, s.Locks, s.Cuts, s.Links, [&](int locks, int total) {
        EXPECT_EQ(total, s.Locks);
        done.push_back(locks);
    });
    ASSERT_GE(done.size(), 7u);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_LE(done.back(), s.Locks);
    EXPECT_GE(done.back(), s.Locks - 256);
}
