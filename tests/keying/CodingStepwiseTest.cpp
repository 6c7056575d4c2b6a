/*
 * Checks that the plain engine and TStepwiseType, which codes through the class's own steps, reach
 * the same result. Each of 120 rounds draws pins, deepest cut, master key and rule values from one
 * fixed-seed generator, then builds two identical random projects from a shared sub-seed. Both
 * types get the same rules and run, and every key's cuts and every lock's pinning are compared. On
 * success the strategy levels must match and the engine may test no more candidates. On failure
 * the first key and lock must be left as they were. Rounds whose master key leaves MasterCuts
 * empty are skipped.
 */
#include "tests/keying/CodingTestHost.h"

#include <random>

#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uGenericInlineCodingExtra.h"

using namespace codingtest;

namespace {

// The pin count comes from the master key's length, and the cut symbols are the first deepest+1
// digits, so deepest 5 gives "012345".
void Configure(TSystemType_GenericInline& t, const QString& master, int deepest, int minCutDiff, int minPinSize)
{
    t.SetNumberPins(qint32(master.size()));
    t.SetCutSymbols(QStringLiteral("0123456789").left(deepest + 1));
    t.SetDeepestFirstCut(deepest);
    t.SetMinCutDiff(minCutDiff);
    t.SetMinPinSize(minPinSize);
    t.SetMaxAdjDiff(5);
    t.SetMaxAlikeAdjCuts(2);
    t.SetCylinderOrder(QString());
    t.SetMasterKey(master);
}

// A random system of masters and change keys, now and then with a cross-keyed lock, a key
// without locks and a key typed by hand.
void BuildRandom(TProjectHost& host, std::mt19937& rng, int pins, int deepest)
{
    // One to three masters and one to four change keys each. Every lock starts pinned "old", which
    // the check on a failed round relies on.
    const int masters = 1 + int(rng() % 3);
    const int changes = 1 + int(rng() % 4);
    for (int l = 0; l < masters * changes; ++l)
        host.AddLock(QStringLiteral("old"));
    // In three rounds of four, a top key with the bitting "stale" opens every lock. Otherwise the
    // masters have no common key above them.
    const bool top = rng() % 4 != 0;
    if (top) {
        host.AddKey(QStringLiteral("stale"));
        for (int l = 0; l < masters * changes; ++l)
            host.Link(int(host.KeyStore.size()) - 1, l);
    }
    for (int m = 0; m < masters; ++m) {
        host.AddKey();
        const int master = int(host.KeyStore.size()) - 1;
        for (int c = 0; c < changes; ++c) {
            // Lock m*changes+c belongs to master m and its c-th change key. For example, with 3
            // changes, master 1's second change key gets lock 4.
            host.Link(master, m * changes + c);
            host.AddKey();
            host.Link(int(host.KeyStore.size()) - 1, m * changes + c);
            // In one case of six, the change key is cross-keyed to a random lock. Drawing its own
            // lock is skipped so no link is added twice.
            if (rng() % 6 == 0) {
                const int other = int(rng() % unsigned(masters * changes));
                if (other != m * changes + c)
                    host.Link(int(host.KeyStore.size()) - 1, other);
            }
        }
    }
    // In one round of three, a key with no locks is added.
    if (rng() % 3 == 0)
        host.AddKey();
    // Equal display orders: both runs must break the ties the same way.
    if (rng() % 2 == 0)
        for (RKey& k : host.KeyStore)
            k.Order = qint32(rng() % 4);
    // In one round of four, a hand-typed key with version -1 is added, built from pins digits in
    // 0..deepest and linked to one random lock.
    if (rng() % 4 == 0) {
        QString typed;
        for (int i = 0; i < pins; ++i)
            typed += QChar('0' + int(rng() % unsigned(deepest + 1)));
        host.AddKey(typed, -1);
        host.Link(int(host.KeyStore.size()) - 1, int(rng() % unsigned(masters * changes)));
    }
}

// Returns the code of a TPwException, or an empty string when coding succeeds. Exceptions of other
// types pass through.
QString CodeOrError(TSystemType& type)
{
    try {
        type.GenerateBittings();
    } catch (const TPwException& e) {
        return e.Code();
    }
    return QString();
}

} // namespace

// The engine and the class's own steps give the same bittings and pinnings.
TEST(CodingStepwise, StepsAndEngineAgreeOnRandomSystems)
{
    // The fixed seed makes every round reproducible, so a failing round number can be rerun.
    std::mt19937 rng(4242);
    int compared = 0;
    for (int round = 0; round < 120; ++round) {
        const int pins = 3 + int(rng() % 2);
        const int deepest = 5 + int(rng() % 2);
        QString master;
        for (int i = 0; i < pins; ++i)
            master += QChar('1' + int(rng() % 4));
        const int minCutDiff = 1 + int(rng() % 2);
        const int minPinSize = 1 + int(rng() % 2);
        // Drawn once and fed to two generators, so both BuildRandom calls consume the same
        // sequence and build identical projects, ties in Order included.
        const std::uint32_t seed = rng();

        TProjectHost plainHost;
        TProjectHost stepHost;
        std::mt19937 a(seed);
        std::mt19937 b(seed);
        BuildRandom(plainHost, a, pins, deepest);
        BuildRandom(stepHost, b, pins, deepest);
        PSystemType plain = CreateSystemType(&TSystemType_GenericInline::ClassInfo, &plainHost);
        PSystemType stepwise = CreateSystemType(&StepwiseClass, &stepHost);
        Configure(*Generic(plain), master, deepest, minCutDiff, minPinSize);
        Configure(*Generic(stepwise), master, deepest, minCutDiff, minPinSize);
        if (Generic(plain)->MasterCuts.empty())
            continue;
        const QString plainError = CodeOrError(*plain);
        const QString stepError = CodeOrError(*stepwise);
        // ASSERT stops the test at the first round where the two disagree. Later rounds would only
        // repeat the noise.
        ASSERT_EQ(plainError, stepError) << round;
        for (std::size_t k = 0; k < plainHost.KeyStore.size(); ++k)
            ASSERT_EQ(plainHost.KeyStore[k].Cuts, stepHost.KeyStore[k].Cuts) << round << " key " << k;
        for (std::size_t l = 0; l < plainHost.LockStore.size(); ++l)
            ASSERT_EQ(plainHost.LockStore[l].Pinning, stepHost.LockStore[l].Pinning) << round << " lock " << l;
        if (plainError.isEmpty()) {
            ++compared;
            EXPECT_EQ(Generic(plain)->CodingExtra->StrategyReached, Generic(stepwise)->CodingExtra->StrategyReached);
            // The engine also passes over runs of candidates refused for one reason: never more tests.
            EXPECT_LE(Generic(plain)->CodingExtra->Candidates, Generic(stepwise)->CodingExtra->Candidates);
        } else {
            // A failed run must leave the first key as it was in both projects, and the first lock
            // still "old".
            EXPECT_EQ(stepHost.KeyStore.front().Cuts, plainHost.KeyStore.front().Cuts);
            EXPECT_EQ(stepHost.LockStore.front().Pinning, QStringLiteral("old")) << "a failed run changes nothing";
        }
    }
    // More than 40 of the 120 rounds must code successfully, so the comparison is not met by
    // failing rounds alone.
    EXPECT_GT(compared, 40);
}
