#include <algorithm>
#include <bit>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uGenericInlineEngineBits.h"
#include "tests/keying/EngineTestUtil.h"

using namespace enginetest;
using pwcoding::CodeSystem;
using pwcoding::TCheckMode;
using pwcoding::TCodingInput;
using pwcoding::TCodingKey;
using pwcoding::TCodingResult;

namespace {

struct TSystemBuilder
{
    TCodingInput In;

    explicit TSystemBuilder(const pwcoding::TCodingRules& rules, int locks)
    {
        In.Rules = rules;
        In.LockCount = locks;
    }
    TSystemBuilder& Key(std::vector<int> locks, int version = 0, const std::string& cuts = "")
    {
        TCodingKey k;
        k.Id = int(In.Keys.size()) + 1;
        k.Number = QString("K%1").arg(In.Keys.size());
        k.Order = int(In.Keys.size()) + 1;
        k.Version = version;
        k.Cuts = Digits(cuts);
        std::sort(locks.begin(), locks.end());
        k.Locks = locks;
        In.Keys.push_back(k);
        return *this;
    }
    std::vector<std::vector<int>> Links() const
    {
        std::vector<std::vector<int>> out;
        for (const auto& k : In.Keys)
            out.push_back(k.Locks);
        return out;
    }
};

std::vector<std::string> Bittings(const TCodingResult& r)
{
    std::vector<std::string> out;
    for (const auto& c : r.KeyCuts)
        out.push_back(Text(c));
    return out;
}

// Codes in both modes, checks that they agree and that the system is sound.
TCodingResult CodeChecked(const TSystemBuilder& b)
{
    TCodingResult fast = CodeSystem(b.In, {}, TCheckMode::Fast);
    TCodingResult plain = CodeSystem(b.In, {}, TCheckMode::Straightforward);
    EXPECT_EQ(Bittings(fast), Bittings(plain));
    EXPECT_EQ(fast.Strategy, plain.Strategy);
    // The fast mode passes over candidates the walk would refuse: never more tests than the walk.
    EXPECT_LE(fast.Candidates, plain.Candidates);
    EXPECT_EQ(CheckSystem(fast.KeyCuts, b.Links(), Pinnings(fast)), QString());
    return fast;
}

// Codes in one mode: the error's phrase code, or '' with the result in out.
QString CodeOrError(const TCodingInput& in, TCheckMode mode, TCodingResult& out)
{
    try {
        out = CodeSystem(in, {}, mode);
    } catch (const TPwException& e) {
        return e.Code();
    }
    return QString();
}

QString ErrorCode(const TSystemBuilder& b)
{
    try {
        CodeSystem(b.In);
    } catch (const TPwException& e) {
        return e.Code();
    }
    return QString();
}

} // namespace

TEST(EngineCoding, OneKeyGetsTheMasterKey)
{
    TSystemBuilder b(MakeRules("234"), 1);
    b.Key({0});
    const TCodingResult r = CodeChecked(b);
    EXPECT_EQ(Bittings(r), std::vector<std::string>{"234"});
    EXPECT_EQ(Pinnings(r), QStringList{"2/3/4"});
    EXPECT_EQ(r.Strategy, 0);
}

TEST(EngineCoding, MasterWithChangeKeysProgressesTheFirstRank)
{
    TSystemBuilder b(MakeRules("234"), 2);
    b.Key({0, 1}).Key({0}).Key({1});
    const TCodingResult r = CodeChecked(b);
    // Last chamber first: 4 + 2 passes the deepest cut and wraps to 0, then 2.
    EXPECT_EQ(Bittings(r), (std::vector<std::string>{"234", "230", "232"}));
    EXPECT_EQ(Pinnings(r), (QStringList{"2/3/04", "2/3/22"}));
    EXPECT_EQ(r.Parent, (std::vector<int>{-1, 0, 0}));
    EXPECT_FALSE(r.VirtualTMK);
}

TEST(EngineCoding, SiblingsWithTheSameLocksAndASecondChamber)
{
    TSystemBuilder b(MakeRules("234"), 3);
    b.Key({0, 1, 2}).Key({0, 1}).Key({0, 1}).Key({2});
    const TCodingResult r = CodeChecked(b);
    EXPECT_EQ(r.Parent, (std::vector<int>{-1, 0, 0, 0}));
    // K3 runs out of the first chamber; the retry progresses the middle chamber as well and
    // refuses every candidate that keeps a master cut in a progressed chamber.
    EXPECT_EQ(Bittings(r), (std::vector<std::string>{"234", "250", "252", "210"}));
}

TEST(EngineCoding, SeveralTopsGoUnderAVirtualTopMasterKey)
{
    TSystemBuilder b(MakeRules("234"), 2);
    b.Key({0}).Key({1});
    const TCodingResult r = CodeChecked(b);
    EXPECT_TRUE(r.VirtualTMK);
    EXPECT_EQ(Bittings(r), (std::vector<std::string>{"230", "232"}));
    EXPECT_EQ(Pinnings(r), (QStringList{"2/3/0", "2/3/2"}));
}

TEST(EngineCoding, HandTypedKeyIsKeptAndCodedAround)
{
    TSystemBuilder b(MakeRules("234"), 2);
    b.Key({0, 1}).Key({0}, -1, "232").Key({1});
    const TCodingResult r = CodeChecked(b);
    EXPECT_EQ(Bittings(r), (std::vector<std::string>{"234", "232", "230"}));
}

// F's first candidate 230 is K's bitting: it opens lock 1, which F does not open, so F passes over what fits lock 1,
// and takes 232. Lock 0, which F shares with K, also fits 232 (through J): it must not decide the skip.
TEST(EngineCoding, AUsedBittingIsPassedOverByALockTheKeyDoesNotOpen)
{
    TSystemBuilder b(MakeRules("234"), 3);
    b.Key({0, 1, 2}).Key({0, 1}, -1, "230").Key({0}, -1, "252").Key({0, 2});
    const TCodingResult r = CodeChecked(b);
    EXPECT_EQ(Bittings(r)[3], "232");
}

TEST(EngineCoding, ReleasedKeyIsNeverPlacedUnderAFreeKey)
{
    TSystemBuilder b(MakeRules("234"), 2);
    b.Key({0, 1}).Key({0}, 1, "230");
    const TCodingResult r = CodeChecked(b);
    EXPECT_EQ(r.Parent, (std::vector<int>{-1, -1}));
    EXPECT_TRUE(r.VirtualTMK);
    EXPECT_EQ(Bittings(r), (std::vector<std::string>{"232", "230"}));
    EXPECT_EQ(Pinnings(r), (QStringList{"2/3/02", "2/3/2"}));
}

TEST(EngineCoding, ReleasedKeyHangsUnderAnEarlierRelease)
{
    TSystemBuilder b(MakeRules("234"), 2);
    b.Key({0, 1}, 1, "234").Key({0}, 2, "230").Key({1}, 3, "232");
    const TCodingResult r = CodeChecked(b);
    EXPECT_EQ(r.Parent, (std::vector<int>{-1, 0, 0}));
    EXPECT_EQ(Bittings(r), (std::vector<std::string>{"234", "230", "232"}));
}

TEST(EngineCoding, DeepChainFallsBackToAFlatterStrategy)
{
    // Four nested levels need four chambers; three pins force the flatter tree.
    TSystemBuilder b(MakeRules("234"), 5);
    b.Key({0, 1, 2, 3, 4}).Key({0, 1, 2, 3}).Key({0, 1, 2}).Key({0, 1}).Key({0});
    const TCodingResult r = CodeChecked(b);
    EXPECT_GE(r.Strategy, 1);
    for (int k = 0; k < 5; ++k) {
        int depth = 0;
        for (int p = r.Parent[k]; p >= 0; p = r.Parent[p])
            ++depth;
        EXPECT_LE(depth, 2) << k;
    }
}

TEST(EngineCoding, ErrorsStopTheRun)
{
    {
        TSystemBuilder b(MakeRules("234"), 1);
        b.In.Rules.MasterCuts = Digits("834"); // deeper than the deepest cut
        b.Key({0});
        EXPECT_EQ(ErrorCode(b), "Error_InvalidMasterKey");
    }
    {
        TSystemBuilder b(MakeRules("234"), 1);
        b.In.Rules.MasterCuts.clear();
        b.Key({0});
        EXPECT_EQ(ErrorCode(b), "Error_InvalidMasterKey");
    }
    {
        TSystemBuilder b(MakeRules("234"), 2);
        b.Key({0, 1}).Key({0}, -1, "23");
        EXPECT_EQ(ErrorCode(b), "Error_KeptBittingInvalid");
    }
    {
        // Two pins with two in-step depths each: six change keys cannot all be coded.
        TSystemBuilder b(MakeRules("23", 3), 6);
        b.Key({0, 1, 2, 3, 4, 5});
        for (int l = 0; l < 6; ++l)
            b.Key({l});
        EXPECT_EQ(ErrorCode(b), "Error_AllCodesUsed");
    }
}

TEST(EngineCoding, AbortHookEndsTheRun)
{
    TSystemBuilder b(MakeRules("234"), 2);
    b.Key({0, 1}).Key({0}).Key({1});
    int calls = 0;
    pwcoding::TCodingHooks hooks;
    hooks.CheckAbort = [&] {
        if (++calls == 2)
            throw EPwAbort();
    };
    EXPECT_THROW(CodeSystem(b.In, hooks), EPwAbort);
}

TEST(EngineCoding, BittingRulesFollowTheMasterKey)
{
    // The built-in preset with master 246135.
    pwcoding::TCodingRules r = MakeRules("246135", 9, 2, 6, 4);
    r.DeepestFirstCut = 7;
    EXPECT_TRUE(r.IsValidBitting(Digits("246137"), false));
    EXPECT_FALSE(r.IsValidBitting(Digits("246136"), false));
    EXPECT_FALSE(r.IsValidBitting(Digits("846135"), false));
    EXPECT_FALSE(r.IsValidBitting(Digits("222226"), true));
    EXPECT_FALSE(r.IsValidBitting(Digits("191919"), true));
    EXPECT_FALSE(r.IsValidBitting(Digits("24613"), false));
    EXPECT_EQ(pwcoding::RotatingSequenceCount(0), 0);
    EXPECT_EQ(pwcoding::RotatingSequenceCount(5), 10);
    EXPECT_EQ(pwcoding::RotatingSequenceCount(32), 601080390);
}

// Random small systems: the fast engine must give exactly the straightforward engine's results.
TEST(EngineCoding, FastEqualsStraightforwardOnRandomSystems)
{
    std::mt19937 rng(20261215);
    int coded = 0;
    int strategies[3] = {0, 0, 0};
    for (int round = 0; round < 300; ++round) {
        const int pins = 3 + int(rng() % 3);
        std::string master;
        for (int i = 0; i < pins; ++i)
            master += char('0' + 1 + rng() % 5);
        const int deepest = 5 + int(rng() % 3);
        // Drawn last argument first, as the seeds were chosen: C++ leaves the order of arguments open.
        const int minPinSize = 1 + int(rng() % 2);
        const int maxAdj = 4 + int(rng() % 3);
        const int minCutDiff = 1 + int(rng() % 2);
        pwcoding::TCodingRules rules = MakeRules(master, deepest, minCutDiff, maxAdj, 2, minPinSize);
        if (!rules.IsValidBitting(rules.MasterCuts, true))
            continue;
        const int masters = 1 + int(rng() % 4);
        const int changes = 1 + int(rng() % 5);
        const int locks = masters * changes;
        TSystemBuilder b(rules, locks);
        std::vector<int> all;
        for (int l = 0; l < locks; ++l)
            all.push_back(l);
        if (rng() % 4 != 0)
            b.Key(all);
        for (int m = 0; m < masters; ++m) {
            std::vector<int> mine;
            for (int c = 0; c < changes; ++c)
                mine.push_back(m * changes + c);
            b.Key(mine);
            for (int c = 0; c < changes; ++c) {
                std::vector<int> one{m * changes + c};
                if (rng() % 6 == 0)
                    one.push_back(int(rng() % locks)); // a cross-keyed lock
                std::sort(one.begin(), one.end());
                one.erase(std::unique(one.begin(), one.end()), one.end());
                b.Key(one);
            }
        }
        if (rng() % 3 == 0)
            b.Key({}); // a key without locks
        // Now and then a change key typed by hand: the others are coded around it.
        bool kept = false;
        if (rng() % 4 == 0) {
            std::string typed;
            for (int i = 0; i < pins; ++i)
                typed += char('0' + rng() % (deepest + 1));
            b.Key({int(rng() % locks)}, -1, typed);
            kept = true;
        }
        // Shuffle the key order so that key positions and orders disagree.
        std::shuffle(b.In.Keys.begin(), b.In.Keys.end(), rng);
        TCodingResult fast;
        TCodingResult plain;
        const QString fastError = CodeOrError(b.In, TCheckMode::Fast, fast);
        const QString plainError = CodeOrError(b.In, TCheckMode::Straightforward, plain);
        ASSERT_EQ(fastError, plainError) << round;
        if (!fastError.isEmpty())
            continue;
        ++coded;
        ASSERT_EQ(Bittings(fast), Bittings(plain)) << round;
        ASSERT_EQ(fast.Strategy, plain.Strategy) << round;
        ASSERT_LE(fast.Candidates, plain.Candidates) << round;
        ++strategies[fast.Strategy];
        if (!kept) {
            ASSERT_EQ(CheckSystem(fast.KeyCuts, b.Links(), Pinnings(fast)), QString()) << round;
        }
    }
    EXPECT_GT(coded, 50);
    EXPECT_GT(strategies[0], 0);
    std::printf("random systems coded: %d (strategy 0/1/2: %d/%d/%d)\n", coded, strategies[0], strategies[1],
                strategies[2]);
}

namespace {

// Both modes on one system: the same error, or the same bittings, hierarchy and pinnings, the fast one with no more
// candidates tested.
void ExpectModesAgree(const TSystemBuilder& b, const std::string& what)
{
    TCodingResult fast;
    TCodingResult plain;
    const QString fastError = CodeOrError(b.In, TCheckMode::Fast, fast);
    ASSERT_EQ(fastError, CodeOrError(b.In, TCheckMode::Straightforward, plain)) << what;
    if (!fastError.isEmpty())
        return;
    EXPECT_EQ(Bittings(fast), Bittings(plain)) << what;
    EXPECT_EQ(fast.Parent, plain.Parent) << what;
    EXPECT_EQ(fast.VirtualTMK, plain.VirtualTMK) << what;
    EXPECT_EQ(Pinnings(fast), Pinnings(plain)) << what;
    EXPECT_EQ(fast.Strategy, plain.Strategy) << what;
    EXPECT_LE(fast.Candidates, plain.Candidates) << what;
}

// A top master over masters, some with sub-masters, and change keys each with a lock of its own. Lock
// numbers are shuffled so that they do not follow the hierarchy; now and then a change key also opens a
// lock of another branch, or a key opens nothing.
TSystemBuilder Branches(std::mt19937& rng, const pwcoding::TCodingRules& rules, int masters, int changes,
                        int crossEvery = 0)
{
    std::vector<int> lockOf(changes);
    for (int c = 0; c < changes; ++c)
        lockOf[c] = c;
    std::shuffle(lockOf.begin(), lockOf.end(), rng);
    TSystemBuilder b(rules, changes);
    std::vector<int> all(lockOf);
    b.Key(all);
    for (int m = 0; m < masters; ++m) {
        const int first = changes * m / masters;
        const int last = changes * (m + 1) / masters;
        std::vector<int> mine(lockOf.begin() + first, lockOf.begin() + last);
        if (mine.empty())
            continue;
        b.Key(mine);
        if (rng() % 2 && mine.size() >= 4) // a sub-master over the first half
            b.Key(std::vector<int>(mine.begin(), mine.begin() + std::ptrdiff_t(mine.size() / 2)));
        for (int c = first; c < last; ++c) {
            std::vector<int> locks{lockOf[c]};
            if (crossEvery > 0 && rng() % crossEvery == 0)
                locks.push_back(int(rng() % changes));
            std::sort(locks.begin(), locks.end());
            locks.erase(std::unique(locks.begin(), locks.end()), locks.end());
            b.Key(locks);
        }
    }
    return b;
}

} // namespace

// The fast mode keeps keys and locks in words of 64 and sums those words: counts at and around the
// word size, in both numberings, must not change a result.
TEST(EngineCoding, FastEqualsStraightforwardAroundWordSizes)
{
    std::mt19937 rng(64);
    const pwcoding::TCodingRules rules = MakeRules("2461352", 9, 2, 9, 3, 2);
    for (const int n : {63, 64, 65, 127, 128, 129, 191, 192, 193}) {
        const int masters = 2 + int(rng() % 3);
        {
            TSystemBuilder b = Branches(rng, rules, masters, n);
            ExpectModesAgree(b, "locks " + std::to_string(n));
        }
        {
            // Without sub-masters this many keys: the top, the masters and the change keys.
            TSystemBuilder b(rules, n - 1 - masters);
            std::vector<int> all;
            for (int l = 0; l < n - 1 - masters; ++l)
                all.push_back(l);
            b.Key(all);
            for (int m = 0; m < masters; ++m) {
                std::vector<int> mine;
                for (int l = m; l < n - 1 - masters; l += masters)
                    mine.push_back(l);
                b.Key(mine);
                for (int l : mine)
                    b.Key({l});
            }
            std::shuffle(b.In.Keys.begin(), b.In.Keys.end(), rng);
            ExpectModesAgree(b, "keys " + std::to_string(n));
        }
    }
}

// Larger random systems with cross-keyed locks, keys without locks and, after a first coding, released
// and hand-typed keys that the next coding keeps and codes around.
TEST(EngineCoding, FastEqualsStraightforwardOnExtendedSystems)
{
    std::mt19937 rng(7);
    int recoded = 0;
    for (int round = 0; round < 30; ++round) {
        // Drawn last argument first, as the seeds were chosen: C++ leaves the order of arguments open.
        const int maxAlike = 2 + int(rng() % 2);
        const int maxAdj = 4 + int(rng() % 6);
        const pwcoding::TCodingRules rules = MakeRules(round % 2 ? "24613524" : "246135", 9, 2, maxAdj, maxAlike, 2);
        const int crossEvery = 30 + int(rng() % 90);
        const int changes = 30 + int(rng() % 70);
        const int masters = 2 + int(rng() % 6);
        TSystemBuilder b = Branches(rng, rules, masters, changes, crossEvery);
        for (int i = int(rng() % 3); i > 0; --i)
            b.Key({});
        std::shuffle(b.In.Keys.begin(), b.In.Keys.end(), rng);
        ExpectModesAgree(b, "round " + std::to_string(round));
        TCodingResult first;
        try {
            first = CodeSystem(b.In);
        } catch (const TPwException&) {
            continue;
        }
        // Keep a share of the bittings as releases 1 and 2 or as typed by hand, then add keys and locks.
        for (std::size_t k = 0; k < b.In.Keys.size(); ++k) {
            const int pick = int(rng() % 6);
            if (pick < 3) {
                b.In.Keys[k].Version = pick == 0 ? -1 : pick;
                b.In.Keys[k].Cuts = first.KeyCuts[k];
            }
        }
        const int added = 1 + int(rng() % 20);
        for (int i = 0; i < added; ++i) {
            const int lock = b.In.LockCount++;
            b.In.Keys.front().Locks.push_back(lock); // a key that opened every lock before
            b.Key({lock});
        }
        ExpectModesAgree(b, "recoded round " + std::to_string(round));
        ++recoded;
    }
    EXPECT_GT(recoded, 10);
}

// A wing's common door opened by the thousand keys of that wing, and masters that open a thousand locks.
TEST(EngineCoding, FastEqualsStraightforwardOnACommonDoorOfThousandsOfKeys)
{
    std::mt19937 rng(4096);
    TSystemBuilder b = Branches(rng, MakeRules("2461352461", 9, 2, 9, 9, 2), 2, 2000);
    const int door = b.In.LockCount++;
    const std::vector<int> wing = b.In.Keys[1].Locks; // the first master's
    int opening = 0;
    for (TCodingKey& k : b.In.Keys)
        if (&k == &b.In.Keys.front() || std::includes(wing.begin(), wing.end(), k.Locks.begin(), k.Locks.end())) {
            k.Locks.push_back(door);
            ++opening;
        }
    ASSERT_GT(opening, 1000);
    CodeChecked(b);
}

// The intersection of unions of rows against members kept beside them, for sizes at and around one word,
// one summary word (4096 bits) and one top word (262144 bits), with sparse, dense, empty and clustered rows,
// after bits come and go; the words come in rising order.
TEST(SummaryBitRows, IntersectionsOfUnionsFindExactlyTheCommonMembers)
{
    std::mt19937 rng(4097);
    for (const int size : {1, 63, 64, 65, 4095, 4096, 4097, 9000, 262143, 262144, 262145, 300000}) {
        const int rowCount = 8;
        pwcoding::TSummaryBitRows rows;
        rows.Reset(rowCount, size);
        std::vector<std::vector<char>> members(rowCount, std::vector<char>(std::size_t(size), 0));
        auto flip = [&](int row, int index) {
            rows.Flip(row, index);
            members[row][std::size_t(index)] ^= 1;
        };
        // Row 0 dense, rows 1-2 sparse, row 3 a cluster at the end, row 4 empty, rows 5-7 mixed.
        for (int i = 0; i < size; ++i) {
            if (rng() % 10 != 0)
                flip(0, i);
            if (rng() % 200 == 0)
                flip(1 + int(rng() % 2), i);
            if (i >= size - size / 5 - 1)
                flip(3, i);
            if (rng() % 3 == 0)
                flip(5 + int(rng() % 3), i);
        }
        for (int i = 0; i < size / 4; ++i) { // bits that come and go again
            const int index = int(rng() % size);
            flip(int(rng() % rowCount), index);
        }
        for (int q = 0, queries = size > 10000 ? 12 : 200; q < queries; ++q) {
            const int groups = 1 + int(rng() % 4);
            std::vector<int> list;
            std::vector<int> groupEnd;
            for (int g = 0; g < groups; ++g) {
                for (int r = 0, n = 1 + int(rng() % 3); r < n; ++r)
                    list.push_back(int(rng() % rowCount));
                groupEnd.push_back(int(list.size()));
            }
            std::vector<int> expected;
            for (int i = 0; i < size; ++i) {
                bool inAll = true;
                for (int g = 0; g < groups && inAll; ++g) {
                    bool inGroup = false;
                    for (int r = g ? groupEnd[g - 1] : 0; r < groupEnd[g]; ++r)
                        inGroup = inGroup || members[list[r]][std::size_t(i)];
                    inAll = inGroup;
                }
                if (inAll)
                    expected.push_back(i);
            }
            std::vector<int> found;
            const bool stopped =
                rows.AnyInAllGroups(list.data(), groupEnd.data(), groups, [&](int w, std::uint64_t bits) {
                    for (; bits; bits &= bits - 1)
                        found.push_back(w * 64 + std::countr_zero(bits));
                    return false;
                });
            EXPECT_FALSE(stopped);
            ASSERT_EQ(found, expected) << "size " << size << " query " << q;
            // Stopping at the first word: true exactly when there is one.
            EXPECT_EQ(
                rows.AnyInAllGroups(list.data(), groupEnd.data(), groups, [](int, std::uint64_t) { return true; }),
                !expected.empty());
        }
    }
}

// Lines deeper than the deepest cut: bittings typed under other settings and lines that every lock has
// far above the cuts (an interchangeable core's control and top lines).
TEST(EngineCoding, FastEqualsStraightforwardWithLinesBeyondTheDeepestCut)
{
    struct TCase
    {
        const char* Name;
        std::vector<std::pair<int, std::string>> Typed; // hand-typed change keys: lock, bitting
        std::vector<quint64> High;                      // lines every lock has
        const char* Error;
    };
    const TCase cases[] = {
        {"typed deeper", {{4, "2347"}}, {}, ""},
        // One opens the other's lock through the deep cut, whatever the keys still to be coded there get.
        {"typed deeper, opening each other", {{4, "2347"}, {5, "2447"}}, {}, "Error_UnlinkedKeyOpens"},
        {"lines at 12, 40 and 63", {}, {quint64(1) << 12 | quint64(1) << 40, 0, 0, quint64(1) << 63}, ""},
        {"both", {{4, "2745"}}, {quint64(1) << 30, quint64(1) << 9, 0, quint64(1) << 63}, ""},
    };
    for (const TCase& c : cases) {
        pwcoding::TCodingRules rules = MakeRules("2345", 5, 1, 5, 4, 1);
        rules.ExtraLines = c.High;
        TSystemBuilder b(rules, 12);
        std::vector<int> all;
        for (int l = 0; l < 12; ++l)
            all.push_back(l);
        b.Key(all);
        b.Key({0, 1, 2, 3, 4, 5}).Key({6, 7, 8, 9, 10, 11});
        for (int l = 0; l < 12; ++l)
            if (std::none_of(c.Typed.begin(), c.Typed.end(), [l](const auto& t) { return t.first == l; }))
                b.Key({l});
        for (const auto& [lock, text] : c.Typed)
            b.Key({lock}, -1, text);
        ExpectModesAgree(b, c.Name);
        EXPECT_EQ(ErrorCode(b), c.Error) << c.Name;
    }
}

namespace {

// Random rules: limits, minimum pin size, first-cut limit and cylinder order; a master key that obeys them.
pwcoding::TCodingRules RandomRules(std::mt19937& rng)
{
    for (;;) {
        const int pins = 4 + int(rng() % 3);
        const int deepest = 5 + int(rng() % 5);
        std::string master;
        for (int i = 0; i < pins; ++i)
            master += char('0' + rng() % unsigned(deepest + 1));
        // Drawn last argument first, as the seeds were chosen: C++ leaves the order of arguments open.
        const int minPinSize = int(rng() % 4);
        const int maxAlike = 1 + int(rng() % 4);
        const int maxAdj = 2 + int(rng() % 8);
        const int minCutDiff = 1 + int(rng() % 3);
        pwcoding::TCodingRules r = MakeRules(master, deepest, minCutDiff, maxAdj, maxAlike, minPinSize);
        r.DeepestFirstCut = deepest - int(rng() % 3);
        r.RelaxedRules = rng() % 8 == 0;
        std::shuffle(r.RankChamber.begin(), r.RankChamber.end(), rng);
        if (r.IsValidBitting(r.MasterCuts, true))
            return r;
    }
}

// A top master over masters (some with a sub-master) and their change keys, each with a door of its own; wide doors
// are opened besides by change keys of several masters, by every master and by the top master. Now and then a
// change key typed by hand, or a second key of a door.
TSystemBuilder WideOrder(std::mt19937& rng, const pwcoding::TCodingRules& rules, int masters, int changes,
                         int wideDoors)
{
    const int doors = masters * changes;
    TSystemBuilder b(rules, doors + wideDoors);
    std::vector<int> all;
    for (int l = 0; l < doors + wideDoors; ++l)
        all.push_back(l);
    b.Key(all);
    std::vector<std::vector<int>> wideOf(std::size_t(masters) * std::size_t(changes));
    for (int w = 0; w < wideDoors; ++w)
        for (int m = 0; m < masters; ++m)
            if (rng() % 3 != 0)
                wideOf[std::size_t(m) * std::size_t(changes) + rng() % unsigned(changes)].push_back(doors + w);
    for (int m = 0; m < masters; ++m) {
        std::vector<int> mine;
        for (int c = 0; c < changes; ++c)
            mine.push_back(m * changes + c);
        for (int w = 0; w < wideDoors; ++w)
            mine.push_back(doors + w);
        b.Key(mine);
        if (rng() % 3 == 0 && changes >= 4) // a sub-master over the first half, one level more to flatten
            b.Key(std::vector<int>(mine.begin(), mine.begin() + changes / 2));
        for (int c = 0; c < changes; ++c) {
            std::vector<int> locks = wideOf[std::size_t(m) * std::size_t(changes) + std::size_t(c)];
            locks.push_back(m * changes + c);
            std::sort(locks.begin(), locks.end());
            locks.erase(std::unique(locks.begin(), locks.end()), locks.end());
            if (rng() % 80 == 0) {
                std::string typed;
                for (int i = 0; i < rules.NumberPins; ++i)
                    typed += char('0' + rng() % unsigned(rules.DeepestCut + 1));
                b.Key(locks, -1, typed);
            } else {
                b.Key(locks);
            }
            // Now and then a second key of the door, typed by hand near the master key: its door then has a key
            // more than its neighbours' doors.
            if (rng() % 25 == 0) {
                std::string typed;
                for (int i = 0; i < rules.NumberPins; ++i) {
                    int cut = rules.MasterCuts[std::size_t(i)];
                    if (rng() % 3 == 0)
                        cut = (cut + rules.MinCutDiff * int(1 + rng() % 3)) % (rules.DeepestCut + 1);
                    typed += char('0' + cut);
                }
                b.Key({m * changes + c}, -1, typed);
            }
        }
    }
    return b;
}

} // namespace

// Wide doors make candidates open unlinked locks in long runs, and send whole groups into brute force, where
// every change key searches from the master key: the fast mode, which passes over such runs and goes on from a
// twin's code, must give exactly the walk's results under any rules.
TEST(EngineCoding, FastEqualsStraightforwardOnWideCrossKeying)
{
    std::mt19937 rng(43);
    int coded = 0;
    int refused = 0;
    int fewer = 0;
    int strategies[3] = {0, 0, 0};
    std::int64_t fastTotal = 0;
    std::int64_t plainTotal = 0;
    for (int round = 0; round < 400; ++round) {
        const pwcoding::TCodingRules rules = RandomRules(rng);
        // Drawn last argument first, as the seeds were chosen: C++ leaves the order of arguments open.
        const int wideDoors = 1 + int(rng() % 2);
        const int changes = 3 + int(rng() % 15);
        const int masters = 2 + int(rng() % 4);
        TSystemBuilder b = WideOrder(rng, rules, masters, changes, wideDoors);
        TCodingResult fast;
        TCodingResult plain;
        const QString error = CodeOrError(b.In, TCheckMode::Fast, fast);
        ASSERT_EQ(error, CodeOrError(b.In, TCheckMode::Straightforward, plain)) << round;
        if (!error.isEmpty()) {
            ++refused;
            continue;
        }
        ++coded;
        ASSERT_EQ(Bittings(fast), Bittings(plain)) << round;
        ASSERT_EQ(Pinnings(fast), Pinnings(plain)) << round;
        ASSERT_EQ(fast.Strategy, plain.Strategy) << round;
        ASSERT_LE(fast.Candidates, plain.Candidates) << round;
        ++strategies[fast.Strategy];
        fewer += fast.Candidates * 2 < plain.Candidates;
        fastTotal += fast.Candidates;
        plainTotal += plain.Candidates;
    }
    std::printf("wide orders: %d coded (strategy 0/1/2: %d/%d/%d), %d refused, %d with under half the candidates; "
                "%lld candidates against the walk's %lld\n",
                coded, strategies[0], strategies[1], strategies[2], refused, fewer, static_cast<long long>(fastTotal),
                static_cast<long long>(plainTotal));
    EXPECT_GT(coded, 80);
    EXPECT_GE(strategies[1] + strategies[2], 5);
    EXPECT_GT(fewer, 20);
    EXPECT_LT(fastTotal * 3, plainTotal);
}

// Masters of many change keys and one door that every master, the top master and a few change keys open: the door
// pushes whole groups into brute force, where every change key searches from the master key. Each is the twin of
// the one before and goes on from that one's code, so the candidates grow with the keys rather than with their
// square (walking again from the master key each time, these orders take 57 to 126 candidates a key).
TEST(EngineCoding, BruteForceChangeKeysGoOnFromTheirTwin)
{
    for (const std::uint32_t seed : {1u, 29u, 43u}) {
        std::mt19937 rng(seed);
        pwcoding::TCodingRules rules;
        do {
            const int pins = 5 + int(rng() % 2);
            const int deepest = 7 + int(rng() % 3);
            std::string master;
            for (int i = 0; i < pins; ++i)
                master += char('0' + rng() % unsigned(deepest + 1));
            // Drawn last argument first, as the seeds were chosen: C++ leaves the order of arguments open.
            const int minPinSize = 1 + int(rng() % 2);
            const int maxAlike = 2 + int(rng() % 3);
            const int maxAdj = 3 + int(rng() % 7);
            rules = MakeRules(master, deepest, 2, maxAdj, maxAlike, minPinSize);
            rules.DeepestFirstCut = deepest - int(rng() % 3);
        } while (!rules.IsValidBitting(rules.MasterCuts, true));
        const int masters = 3 + int(rng() % 5);
        const int changes = 40 + int(rng() % 100);
        const int door = masters * changes;
        TSystemBuilder b(rules, door + 1);
        std::vector<int> all;
        for (int l = 0; l <= door; ++l)
            all.push_back(l);
        b.Key(all);
        for (int m = 0; m < masters; ++m) {
            std::vector<int> mine;
            for (int c = 0; c < changes; ++c)
                mine.push_back(m * changes + c);
            mine.push_back(door);
            b.Key(mine);
            for (int c = 0; c < changes; ++c) {
                std::vector<int> locks{m * changes + c};
                if (c == int(rng() % unsigned(changes)) || c == 7)
                    locks.push_back(door);
                b.Key(locks);
            }
        }
        TCodingResult fast;
        ASSERT_EQ(CodeOrError(b.In, TCheckMode::Fast, fast), QString()) << seed;
        EXPECT_LT(fast.Candidates, 20 * std::int64_t(b.In.Keys.size())) << seed;
        EXPECT_EQ(CheckSystem(fast.KeyCuts, b.Links(), Pinnings(fast)), QString()) << seed;
    }
}
