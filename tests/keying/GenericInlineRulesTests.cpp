/*
 * Tests the generic inline type's rules for bittings and master keys. Also covers symbol and depth
 * conversion, cylinder order and its ranks, reversed display, and two static helpers of
 * TSystemType. The fixture creates the type through a fake host, applies built-in preset -1001 and
 * installs master key 246135. The table test applies both again for every case, so each case
 * starts from the same settings. SCOPED_TRACE labels name the failing case.
 */
#include <optional>
#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uSystemType_GenericInline.h"
#include "SystemTypeTestHost.h"

namespace {

// The built-in preset with the master key 2 4 6 1 3 5.
class GenericInlineRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Type = CreateSystemType(&TSystemType_GenericInline::ClassInfo, &Host);
        // The cast holds because the type was created from TSystemType_GenericInline's class info.
        Generic = static_cast<TSystemType_GenericInline*>(Type.get());
        // Per BuiltInPresetApplies, -1001 gives six pins, symbols 0 to 9, deepest cut 9, deepest
        // first cut 7, MinCutDiff 2, MaxAdjDiff 6 and MaxAlikeAdjCuts 4.
        Generic->ApplyPreset(-1001);
        ASSERT_TRUE(Generic->SetMasterKey(QStringLiteral("246135")));
    }

    pwtest::TRegisteredTypes Registered;
    pwtest::TSeededRandom Random;
    pwtest::TFakeSystemTypeHost Host;
    PSystemType Type;
    TSystemType_GenericInline* Generic = nullptr;
};

// One row of the rule table: a bitting text, whether it is checked as a master key, the expected
// verdict, and optional settings applied before the check. An unset optional leaves the preset's
// value.
struct RuleCase
{
    const char* Label;
    const char* Text;
    bool IsMaster = false;
    bool Expected = false;
    // Sets RelaxedRules. Per the cases, this drops the in-step rule for ordinary keys but keeps
    // MACS and the first-cut rule.
    bool Relaxed = false;
    // Clears the master key. An ordinary key is then refused even when it is otherwise valid.
    bool NoMasterKey = false;
    std::optional<qint32> Shallowest = std::nullopt;
    std::optional<qint32> Deepest = std::nullopt;
    std::optional<qint32> MaxAdj = std::nullopt;
    std::optional<qint32> MaxAlike = std::nullopt;
    std::optional<qint32> MinCutDiff = std::nullopt;
};

// Worked cases against master 246135. 246136 differs from it only in the last cut, by 1, which is
// below MinCutDiff 2, so it is in step and refused. 246137 differs by 2 and passes. 846135 starts
// deeper than the first-cut limit of 7. 246139 passes with deepest 9 and fails once deepest is 7.
// 246115 holds a 1, which fails only when shallowest is 2.
TEST_F(GenericInlineRules, EachRuleRefusesOnItsOwn)
{
    // 208135 has the step 0 to 8, which exceeds MACS 6 and passes with MaxAdj 9. 222135 has three
    // alike neighbours: the preset's limit of 4 allows them, a limit of 2 does not. As a master
    // key, 222226 repeats one depth five times, and 191919 steps by 8. With MinCutDiff 1 every
    // depth counts as in step, so 246136 passes.
    const RuleCase cases[] = {
        {.Label = "valid key", .Text = "246137", .Expected = true},
        {.Label = "in-step rule", .Text = "246136"},
        {.Label = "first-cut rule", .Text = "846135"},
        {.Label = "deepest-cut rule", .Text = "246139", .Deepest = 7},
        {.Label = "deepest-cut control", .Text = "246139", .Expected = true},
        {.Label = "shallowest-cut rule", .Text = "246115", .Shallowest = 2},
        {.Label = "shallowest-cut control", .Text = "246115", .Expected = true},
        {.Label = "MACS rule", .Text = "208135"},
        {.Label = "MACS control", .Text = "208135", .Expected = true, .MaxAdj = 9},
        {.Label = "alike rule", .Text = "222135", .MaxAlike = 2},
        {.Label = "alike control", .Text = "222135", .Expected = true},
        {.Label = "no master key", .Text = "246137", .NoMasterKey = true},
        {.Label = "too short", .Text = "24613"},
        {.Label = "too long", .Text = "2461357"},
        {.Label = "empty", .Text = ""},
        {.Label = "unknown symbol", .Text = "24613X"},
        {.Label = "lower-case letter is not a digit symbol", .Text = "24613a"},
        {.Label = "MinCutDiff 1 puts every depth in step", .Text = "246136", .Expected = true, .MinCutDiff = 1},
        {.Label = "relaxed skips the in-step rule", .Text = "246136", .Expected = true, .Relaxed = true},
        {.Label = "relaxed keeps MACS", .Text = "208135", .Relaxed = true},
        {.Label = "relaxed keeps the first-cut rule", .Text = "846135", .Relaxed = true},
        {.Label = "master: in-step skipped", .Text = "246136", .IsMaster = true, .Expected = true},
        {.Label = "master: no master key needed",
         .Text = "246136",
         .IsMaster = true,
         .Expected = true,
         .NoMasterKey = true},
        {.Label = "master: first-cut rule", .Text = "846135", .IsMaster = true},
        {.Label = "master: alike rule (five equal)", .Text = "222226", .IsMaster = true},
        {.Label = "master: MACS rule", .Text = "191919", .IsMaster = true},
        {.Label = "master: relaxed does not relax MACS", .Text = "191919", .IsMaster = true, .Relaxed = true},
        {.Label = "master: deepest-cut rule", .Text = "246139", .IsMaster = true, .Deepest = 7},
        {.Label = "master: shallowest-cut rule", .Text = "246115", .IsMaster = true, .Shallowest = 2},
        {.Label = "master: wrong length", .Text = "2461", .IsMaster = true},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // Resetting preset and master key every round keeps a setting changed by one case out of
        // the next.
        Generic->ApplyPreset(-1001);
        ASSERT_TRUE(Generic->SetMasterKey(QStringLiteral("246135")));
        Generic->RelaxedRules = c.Relaxed;
        if (c.NoMasterKey)
            Generic->SetMasterKey(QString());
        if (c.Shallowest)
            Generic->SetShallowestCut(*c.Shallowest);
        if (c.Deepest)
            Generic->SetDeepestCut(*c.Deepest);
        if (c.MaxAdj)
            Generic->SetMaxAdjDiff(*c.MaxAdj);
        if (c.MaxAlike)
            Generic->SetMaxAlikeAdjCuts(*c.MaxAlike);
        if (c.MinCutDiff)
            Generic->SetMinCutDiff(*c.MinCutDiff);
        // Both checks below get the same conversion, so they can only disagree through the check
        // itself.
        const TBytes cuts = Generic->TextToCuts(QString::fromLatin1(c.Text));
        EXPECT_EQ(Generic->IsValidBitting(cuts, c.IsMaster), c.Expected);
        // Only ordinary keys are compared here, because IsValidBittingText takes no master flag.
        if (!c.IsMaster) {
            EXPECT_EQ(Generic->IsValidBittingText(QString::fromLatin1(c.Text)), c.Expected);
        }
    }
}

TEST_F(GenericInlineRules, SetMasterKeyTakesOnlyValidKeysAndLeavesNoneOtherwise)
{
    // 191919 steps by 8, which is above the preset's MACS of 6. A refused key clears the stored
    // one instead of keeping 246135.
    EXPECT_FALSE(Generic->SetMasterKey(QStringLiteral("191919")));
    EXPECT_TRUE(Generic->MasterKey.isEmpty());
    EXPECT_TRUE(Generic->MasterCuts.empty());
    EXPECT_FALSE(Generic->SetMasterKey(QStringLiteral("24613?")));
    EXPECT_TRUE(Generic->SetMasterKey(QStringLiteral("135246")));
    EXPECT_EQ(Generic->MasterKey, QStringLiteral("135246"));
    // With symbols 0 to 9, each digit's depth is its own value.
    EXPECT_EQ(Generic->MasterCuts, (TBytes{1, 3, 5, 2, 4, 6}));
}

TEST_F(GenericInlineRules, EnsureValidMasterKeyReplacesOnlyAnInvalidKey)
{
    // 246135 already passes the master rules, so it is kept unchanged.
    Generic->EnsureValidMasterKey();
    EXPECT_EQ(Generic->MasterKey, QStringLiteral("246135"));
    Generic->SetNumberPins(7); // the key no longer has the right length
    Generic->EnsureValidMasterKey();
    // The replacement has the new length and passes the master rules.
    EXPECT_EQ(Generic->MasterKey.size(), 7);
    EXPECT_TRUE(Generic->IsValidBitting(Generic->MasterCuts, true));
}

TEST_F(GenericInlineRules, RandomBittingsPassTheRules)
{
    for (int i = 0; i < 50; ++i) {
        // Both kinds of bitting are drawn and each is checked against its own rule set.
        EXPECT_TRUE(Generic->IsValidBitting(Generic->RandomBitting(true), true));
        EXPECT_TRUE(Generic->IsValidBitting(Generic->RandomBitting(false), false));
    }
}

TEST_F(GenericInlineRules, SymbolsAreCaseSensitiveBothWays)
{
    // The position in the symbol text is the depth: 0 is 0, a is 1, 1 is 2, A is 3, 2 is 4, b is
    // 5.
    Generic->SetCutSymbols(QStringLiteral("0a1A2b"));
    // Traced: a=1, A=3, 0=0, b=5.
    EXPECT_EQ(Generic->TextToCuts(QStringLiteral("aA0b")), (TBytes{1, 3, 0, 5}));
    EXPECT_EQ(Generic->TextToCuts(QStringLiteral("Aa")), (TBytes{3, 1}));
    // Case counts, so "B" is no symbol and the text yields an empty array.
    EXPECT_TRUE(Generic->TextToCuts(QStringLiteral("B")).empty());
    EXPECT_EQ(Generic->CutsToText({5, 1, 3}), QStringLiteral("baA"));
    // Depth 6 lies past the six symbols, so it shows as '?'; depth 200 does the same below.
    EXPECT_EQ(Generic->DepthToSymbol(6), QLatin1Char('?'));
    EXPECT_EQ(Generic->CutsToText({0, 200}), QStringLiteral("0?"));
    EXPECT_EQ(Generic->CutSymbolToDepth(QLatin1Char('A')), 3);
    EXPECT_EQ(Generic->CutSymbolToDepth(QLatin1Char('B')), -1);

    Generic->SetMinCutDiff(1);
    // MinCutDiff 1 and first cut 5 let a0Ab1a, depths 1 0 3 5 2 1, pass as master. A0aB1A fails
    // because B is no symbol.
    Generic->SetDeepestFirstCut(5);
    EXPECT_TRUE(Generic->SetMasterKey(QStringLiteral("a0Ab1a")));
    EXPECT_EQ(Generic->MasterKey, QStringLiteral("a0Ab1a"));
    EXPECT_FALSE(Generic->SetMasterKey(QStringLiteral("A0aB1A")));
}

TEST_F(GenericInlineRules, CylinderOrderTexts)
{
    Generic->SetNumberPins(4);
    struct OrderCase
    {
        const char* Text;
        const char* Order;
        TBytes Ranks;
    };
    // Ranks lists, position by position, the chamber index of each letter of the shown order; DABC
    // gives 3 0 1 2.
    const OrderCase cases[] = {
        {"badc", "BADC", {1, 0, 3, 2}},
        {"ABCD", "ABCD", {0, 1, 2, 3}},
        {"", "DCBA", {3, 2, 1, 0}},
        {"Z", "DCBA", {3, 2, 1, 0}},
        {"AB", "DCAB", {3, 2, 0, 1}},       // short: the leading chambers go last,
                                            // descending
        {"AKCX", "ACBD", {0, 2, 1, 3}},     // letters beyond the chamber count keep their order
        {"DCBAA", "DCBA", {3, 2, 1, 0}},    // surplus dropped
        {"a-b.c", "DABC", {3, 0, 1, 2}},    // other characters dropped
        {"ZZZZYYYY", "ABCD", {0, 1, 2, 3}}, // Z dropped, Y is a letter
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.Text);
        Generic->SetCylinderOrder(QString::fromLatin1(c.Text));
        EXPECT_EQ(Generic->GetCylinderOrder(), QString::fromLatin1(c.Order));
        EXPECT_EQ(Generic->ChamberRank, c.Ranks);
        ASSERT_EQ(Generic->RankChamber.size(), 4u);
        // RankChamber must undo ChamberRank for every chamber, that is, be its inverse.
        for (std::size_t chamber = 0; chamber < 4; ++chamber)
            EXPECT_EQ(Generic->RankChamber[Generic->ChamberRank[chamber]], chamber);
    }
}

TEST_F(GenericInlineRules, ChamberAtStepStaysInsideTheOrder)
{
    Generic->SetNumberPins(4);
    Generic->SetCylinderOrder(QStringLiteral("BADC"));
    // Under BADC, step 0 is chamber 1 and step 1 is chamber 0.
    EXPECT_EQ(Generic->ChamberAtStep(0), 1);
    EXPECT_EQ(Generic->ChamberAtStep(1), 0);
    EXPECT_EQ(Generic->ChamberAtStep(3), 2);
    // Steps below 0 or past the last chamber give chamber 0.
    EXPECT_EQ(Generic->ChamberAtStep(-1), 0);
    EXPECT_EQ(Generic->ChamberAtStep(4), 0);
    EXPECT_EQ(Generic->ProgressionLength(), 4);
}

TEST_F(GenericInlineRules, RandomCylinderOrderIsAPermutationThatInstallsWithItsInverse)
{
    for (int i = 0; i < 20; ++i) {
        TBytes order = Generic->RandomCylinderOrder();
        ASSERT_EQ(order.size(), 6u);
        // The drawn permutation is installed as ChamberRank, and RankChamber becomes its inverse.
        Generic->SetChamberRanks(order);
        EXPECT_EQ(Generic->ChamberRank, order);
        for (std::size_t c = 0; c < 6; ++c)
            EXPECT_EQ(Generic->RankChamber[order[c]], c);
    }
    const TBytes before = Generic->ChamberRank;
    Generic->SetChamberRanks({0, 0, 1, 2, 3, 4}); // not a permutation: ignored
    EXPECT_EQ(Generic->ChamberRank, before);
}

// GetRotatingSequenceCount(n) is 0 for n = 0 and C(n, n/2) for 1 to 32; any other n throws
// EPwError with a fixed message.
TEST(SystemTypeStatics, RotatingSequenceCountIsTheCentralBinomial)
{
    EXPECT_EQ(TSystemType::GetRotatingSequenceCount(0), 0);
    const std::pair<qint32, qint32> known[] = {{1, 1}, {2, 2}, {3, 3}, {4, 6}, {5, 10}, {6, 20}, {32, 601080390}};
    for (const auto& [n, count] : known)
        EXPECT_EQ(TSystemType::GetRotatingSequenceCount(n), count) << n;
    for (qint32 n = 1; n <= 32; ++n) {
        qint64 c = 1; // C(n, n div 2)
        for (qint32 i = 1; i <= n / 2; ++i)
            c = c * (n - n / 2 + i) / i;
        EXPECT_EQ(TSystemType::GetRotatingSequenceCount(n), c) << n;
    }
    for (qint32 bad : {-1, 33, 1000}) {
        try {
            TSystemType::GetRotatingSequenceCount(bad);
            // Reached only if no exception came for the bad count.
            ADD_FAILURE() << bad;
        } catch (const EPwError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("[TSystemType.GetRotatingSequenceCount] Invalid NumberOfChambers"));
        }
    }
}

// Bytes compare as unsigned values, 200 above 1. A shorter array that is a prefix of the other
// sorts first.
TEST(SystemTypeStatics, CompareCutsIsUnsignedThenByLength)
{
    EXPECT_EQ(TSystemType::CompareCuts({1, 2, 3}, {1, 2, 3}), 0);
    EXPECT_LT(TSystemType::CompareCuts({1, 2}, {1, 3}), 0);
    EXPECT_GT(TSystemType::CompareCuts({200}, {1}), 0); // unsigned bytes
    EXPECT_LT(TSystemType::CompareCuts({1, 2}, {1, 2, 0}), 0);
    EXPECT_GT(TSystemType::CompareCuts({1, 2, 0}, {1, 2}), 0);
    EXPECT_EQ(TSystemType::CompareCuts({}, {}), 0);
}

TEST_F(GenericInlineRules, ReverseBittingIsItsOwnInverse)
{
    // Both settings are tried, because applying the reversal twice must give the text back either
    // way.
    for (bool reverse : {false, true}) {
        Generic->SetReverseBitting(reverse);
        for (const QString& text : {QStringLiteral("123456"), QStringLiteral("2/34/!"), QStringLiteral("a"), QString()})
            EXPECT_EQ(Generic->ApplyReverseBitting(Generic->ApplyReverseBitting(text)), text);
        EXPECT_EQ(Generic->ApplyReverseBitting(QString()), QString());
        // With reversal on, a plain bitting has its characters reversed; with it off, the text
        // comes back unchanged.
        EXPECT_EQ(Generic->ApplyReverseBitting(QStringLiteral("12aB")),
                  reverse ? QStringLiteral("Ba21") : QStringLiteral("12aB"));
    }
}

TEST_F(GenericInlineRules, ReversedPinningTurnsTheChambersAroundAndKeepsEachStack)
{
    // Chamber text is bottom pin first: "52" is bottom pin 5 under master pin 2, read either way round.
    const struct
    {
        const char* Stored;
        const char* Shown;
    } cases[] = {{"22/4/6/1/32/52", "52/32/1/6/4/22"}, {"2/3/!", "!/3/2"}, {"0C/A/!/123", "123/!/A/0C"}, {"/5", "5/"}};
    Generic->SetReverseBitting(true);
    for (const auto& c : cases) {
        const QString stored = QString::fromLatin1(c.Stored);
        EXPECT_EQ(Generic->ApplyReverseBitting(stored), QString::fromLatin1(c.Shown)) << c.Stored;
        EXPECT_EQ(Generic->ApplyReverseBitting(QString::fromLatin1(c.Shown)), stored) << c.Stored;
    }
    Generic->SetReverseBitting(false);
    EXPECT_EQ(Generic->ApplyReverseBitting(QStringLiteral("22/4/6/1/32/52")), QStringLiteral("22/4/6/1/32/52"));
}

TEST_F(GenericInlineRules, AllKeysCodedNeedsKeysAndEveryBitting)
{
    // No keys at all counts as not coded. With keys, one key without cuts is enough to make it
    // false.
    EXPECT_FALSE(Type->AllKeysCoded());
    Host.KeyList.resize(2);
    Host.KeyList[0].Cuts = QStringLiteral("246137");
    EXPECT_FALSE(Type->AllKeysCoded());
    Host.KeyList[1].Cuts = QStringLiteral("246135");
    EXPECT_TRUE(Type->AllKeysCoded());
}

TEST_F(GenericInlineRules, FindPhantomsWithoutKeysReportsFullProgress)
{
    // With no keys nothing is found, yet the host still receives a final progress of 100.
    EXPECT_EQ(Type->FindPhantoms(), 0);
    ASSERT_FALSE(Host.Progress.empty());
    EXPECT_EQ(Host.Progress.back(), 100);
}

} // namespace
