#include "tests/keying/CodingTestHost.h"

#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "tests/keying/EngineTestUtil.h"

using namespace enginetest;
using pwcoding::CodeSystem;
using pwcoding::TCheckMode;
using pwcoding::TCodingInput;
using pwcoding::TCodingKey;
using pwcoding::TCodingRules;

// A top master key over N masters of four change keys each, plus one cross key X that opens the first
// change lock of M0 and the second of M1. X has fewer locks than a master, so it is coded first among the
// top's children, and its group also takes every master it shares no lock with (M2..M(N-1)); M0 and M1
// follow in a second group that must progress every chamber the first group progressed.
namespace {

constexpr int kChanges = 4;

// The built-in generic inline preset, default cylinder order (the last chamber changes first).
TCodingRules PresetRules(const std::string& master)
{
    TCodingRules r = MakeRules(master, 9, 2, 6, 4, 2);
    r.DeepestFirstCut = 7;
    return r;
}

// Keys: TMK, M0..M(N-1), then the change keys master by master, then X.
TCodingInput CrossKeyOrder(const TCodingRules& rules, int masters, bool cross = true)
{
    TCodingInput in;
    in.Rules = rules;
    in.LockCount = masters * kChanges;
    auto add = [&in](std::vector<int> locks) {
        TCodingKey k;
        k.Id = int(in.Keys.size()) + 1;
        k.Number = QString("K%1").arg(in.Keys.size());
        k.Order = int(in.Keys.size()) + 1;
        k.Locks = std::move(locks);
        in.Keys.push_back(k);
    };
    std::vector<int> all;
    for (int l = 0; l < in.LockCount; ++l)
        all.push_back(l);
    add(all);
    for (int m = 0; m < masters; ++m)
        add({m * kChanges, m * kChanges + 1, m * kChanges + 2, m * kChanges + 3});
    for (int l = 0; l < in.LockCount; ++l)
        add({l});
    if (cross)
        add({0, kChanges + 1});
    return in;
}

std::vector<std::vector<int>> Links(const TCodingInput& in)
{
    std::vector<std::vector<int>> out;
    for (const TCodingKey& k : in.Keys)
        out.push_back(k.Locks);
    return out;
}

QString ErrorCode(const TCodingInput& in, TCheckMode mode)
{
    try {
        CodeSystem(in, {}, mode);
    } catch (const TPwException& e) {
        return e.Code();
    }
    return QString();
}

// Depths of the chamber that changes first which a child of the top may take: in step with the master
// cut, not the master cut, and a valid bitting with the master's other cuts.
int FreeDepthsOfFirstChamber(const TCodingRules& rules)
{
    const int c = rules.ChamberAtStep(0);
    int free = 0;
    for (int d = 0; d <= rules.DeepestCut; ++d) {
        pwcoding::TCutArray cuts = rules.MasterCuts;
        cuts[std::size_t(c)] = std::uint8_t(d);
        if (d != rules.MasterCuts[std::size_t(c)] && rules.IsValidBitting(cuts, false))
            ++free;
    }
    return free;
}

} // namespace

// With master 757320 the first chamber offers 2, 4, 6 and 8. Five masters: X's group (X, M2, M3, M4) takes
// all four with one chamber; M0 then needs a non-master cut there, and each choice lets a group member open
// C0_0's lock (the three masters) or X open M0's other locks (X's own cut), whatever further chambers, the
// brute-force attempt and both later strategies add. Fewer masters leave a depth free, more masters push
// X's group itself to two chambers.
TEST(CodingCrossKey, FiveMastersExhaustTheFirstChamberAndFailByTheProgressionRule)
{
    const TCodingRules rules = PresetRules("757320");
    ASSERT_EQ(FreeDepthsOfFirstChamber(rules), 4);
    for (int masters = 3; masters <= 8; ++masters) {
        SCOPED_TRACE(masters);
        const TCodingInput in = CrossKeyOrder(rules, masters);
        if (masters == 5) {
            EXPECT_EQ(ErrorCode(in, TCheckMode::Fast), QStringLiteral("Error_AllCodesUsed"));
            EXPECT_EQ(ErrorCode(in, TCheckMode::Straightforward), QStringLiteral("Error_AllCodesUsed"));
            EXPECT_EQ(ErrorCode(CrossKeyOrder(rules, masters, false), TCheckMode::Fast), QString());
            continue;
        }
        const auto fast = CodeSystem(in, {}, TCheckMode::Fast);
        const auto plain = CodeSystem(in, {}, TCheckMode::Straightforward);
        EXPECT_EQ(fast.KeyCuts, plain.KeyCuts);
        EXPECT_EQ(CheckSystem(fast.KeyCuts, Links(in), Pinnings(fast)), QString());
        // The change keys of the cross lock hang under X, X under the top.
        const int x = int(in.Keys.size()) - 1;
        const int c00 = 1 + masters;
        EXPECT_EQ(fast.Parent[std::size_t(c00)], x);
        EXPECT_EQ(fast.Parent[std::size_t(c00 + kChanges + 1)], x);
        EXPECT_EQ(fast.Parent[std::size_t(x)], 0);
    }
}

// The failure with five masters depends only on whether the first chamber has exactly four free depths for
// the four members of X's group; the other masters code.
TEST(CodingCrossKey, FiveMastersFailExactlyWhenXsGroupFillsTheFirstChamber)
{
    int failed = 0;
    int coded = 0;
    for (int a = 0; a < 1000000; a += 7919) {
        std::string master;
        for (int i = 0, x = a; i < 6; ++i, x /= 10)
            master += char('0' + x % 10);
        const TCodingRules rules = PresetRules(master);
        if (!rules.IsValidBitting(rules.MasterCuts, true))
            continue;
        SCOPED_TRACE(master);
        const QString error = ErrorCode(CrossKeyOrder(rules, 5), TCheckMode::Fast);
        EXPECT_EQ(error.isEmpty(), FreeDepthsOfFirstChamber(rules) != 4);
        (error.isEmpty() ? coded : failed) += 1;
    }
    EXPECT_GT(failed, 10);
    EXPECT_GT(coded, 10);
}

// The failing order has a sound coding: the masters under the cross lock keep the master cut in the
// first chamber, and the change keys progress a chamber that no key at the level above uses.
TEST(CodingCrossKey, FiveMastersHaveASoundCodingOutsideTheProgression)
{
    TCodingInput in = CrossKeyOrder(PresetRules("757320"), 5);
    const std::vector<std::string> byHand = {
        "757320",                                                                       // TMK
        "757340", "757360", "757322", "757324", "757326",                               // M0..M4
        "757348", "757140", "757540", "757740", "757160", "757368", "757560", "757760", // C0_*, C1_*
        "757122", "757522", "757722", "753322", "757124", "757524", "757724", "753324", // C2_*, C3_*
        "757126", "757526", "757726", "753326",                                         // C4_*
        "757328"};                                                                      // X
    ASSERT_EQ(byHand.size(), in.Keys.size());
    for (std::size_t k = 0; k < byHand.size(); ++k) {
        in.Keys[k].Version = -1;
        in.Keys[k].Cuts = Digits(byHand[k]);
        EXPECT_TRUE(in.Rules.IsValidBitting(in.Keys[k].Cuts, false)) << byHand[k];
    }
    const auto kept = CodeSystem(in, {}, TCheckMode::Straightforward);
    EXPECT_EQ(CheckSystem(kept.KeyCuts, Links(in), Pinnings(kept)), QString());
}

namespace {

void BuildOrder(codingtest::TProjectHost& host, const TCodingInput& in)
{
    for (int l = 0; l < in.LockCount; ++l)
        host.AddLock();
    for (std::size_t k = 0; k < in.Keys.size(); ++k) {
        host.AddKey();
        for (int l : in.Keys[k].Locks)
            host.Link(int(k), l);
    }
}

void ConfigurePreset(TSystemType_GenericInline& t, const QString& master)
{
    t.SetNumberPins(6);
    t.SetCutSymbols(QStringLiteral("0123456789"));
    t.SetDeepestFirstCut(7);
    t.SetMinCutDiff(2);
    t.SetMinPinSize(2);
    t.SetMaxAdjDiff(6);
    t.SetMaxAlikeAdjCuts(4);
    t.SetCylinderOrder(QString());
    t.SetMasterKey(master);
}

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

// The class's own steps reach the same outcome as the engine on this order.
TEST(CodingCrossKey, ClassStepsAgreeWithTheEngine)
{
    for (int masters : {4, 5, 6}) {
        SCOPED_TRACE(masters);
        const TCodingInput in = CrossKeyOrder(PresetRules("757320"), masters);
        codingtest::TProjectHost plainHost;
        codingtest::TProjectHost stepHost;
        BuildOrder(plainHost, in);
        BuildOrder(stepHost, in);
        PSystemType plain = CreateSystemType(&TSystemType_GenericInline::ClassInfo, &plainHost);
        PSystemType stepwise = CreateSystemType(&codingtest::StepwiseClass, &stepHost);
        ConfigurePreset(*codingtest::Generic(plain), QStringLiteral("757320"));
        ConfigurePreset(*codingtest::Generic(stepwise), QStringLiteral("757320"));
        const QString plainError = CodeOrError(*plain);
        EXPECT_EQ(plainError, masters == 5 ? QStringLiteral("Error_AllCodesUsed") : QString());
        EXPECT_EQ(CodeOrError(*stepwise), plainError);
        for (std::size_t k = 0; k < plainHost.KeyStore.size(); ++k)
            EXPECT_EQ(plainHost.KeyStore[k].Cuts, stepHost.KeyStore[k].Cuts) << "key " << k;
    }
}
