/*
 * Tests the shear-line helpers and the lock pinning of the generic inline type that is built on
 * them. Shear lines are kept as one 64-bit mask per chamber, with one bit set for each depth that
 * some key cuts there. ShearLinesToPinning writes a pinning from these masks, with '/' between
 * chambers and '!' for a chamber with no bits. The first tests call the pwshear functions
 * directly. The later ones build keys, locks and links in a TProjectHost and then check the
 * pinning, opening, warnings and phantom search of the type.
 */
#include <gtest/gtest.h>

#include "keying/uGenericInlinePhantoms.h"
#include "keying/uShearLines.h"
#include "tests/keying/CodingTestHost.h"

namespace {

// Each inner list becomes one chamber mask, with DepthBit(d) ORed in for each depth. {{2, 5, 9},
// {}} gives two masks, and the second is zero. A depth listed twice sets the same bit once.
pwshear::TShearMasks Lines(std::initializer_list<std::initializer_list<int>> chambers)
{
    pwshear::TShearMasks shear;
    for (const auto& depths : chambers) {
        quint64 m = 0;
        for (int d : depths)
            m |= pwshear::DepthBit(d);
        shear.push_back(m);
    }
    return shear;
}

} // namespace

TEST(PinningShearLines, PinningTextFromShearLines)
{
    const struct
    {
        pwshear::TShearMasks Shear;
        QString Pinning;
    } cases[] = {
        {Lines({{3}}), "3"},
        {Lines({{0, 9}}), "09"},
        {Lines({{12}}), "C"},
        {Lines({{0, 12}}), "0C"},
        {Lines({{2, 5, 9}, {2, 5, 9}, {}}), "234/234/!"},
        {Lines({{1, 11, 35}}), "1AO"},
        {Lines({{40}}), "_"}, // past the letters the symbols run on in character order
        {Lines({{}, {}}), "!/!"},
        {{}, ""},
    };
    // Depths 0 to 9 print as digits and 12 prints as 'C', so {0, 12} gives "0C". An empty mask
    // prints '!', and no chambers at all gives an empty text.
    for (const auto& c : cases)
        EXPECT_EQ(pwshear::ShearLinesToPinning(c.Shear), c.Pinning);
    // Two keys with the same depth make one line.
    pwshear::TShearMasks shear(1, 0);
    // AddCuts ORs each cut's bit into its chamber, so adding cut 3 a second time leaves the single
    // mask unchanged.
    pwshear::AddCuts(shear, pwshear::TCutArray{3});
    pwshear::AddCuts(shear, pwshear::TCutArray{3});
    EXPECT_EQ(pwshear::ShearLinesToPinning(shear), "3");
}

// As the cases show, depths within one chamber must lie at least MinPinSize apart. {4, 5} fails at
// 2 and {4, 6} passes. One failing chamber fails the whole set, as {1, 2} does in the last case. A
// chamber with a single depth always passes.
TEST(PinningShearLines, MinimumPinSize)
{
    const struct
    {
        pwshear::TShearMasks Shear;
        int MinPinSize;
        bool Ok;
    } cases[] = {
        {Lines({{4, 5}}), 2, false}, {Lines({{4, 6}}), 2, true},     {Lines({{1}}), 6, true},
        {Lines({{0, 1}}), 0, true},  {Lines({{0, 3, 4}}), 2, false}, {Lines({{2, 4}, {1, 2}}), 2, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pwshear::MeetsMinPinSize(c.Shear, c.MinPinSize), c.Ok);
}

TEST(PinningShearLines, FitsAndPinSymbols)
{
    // A cut fits when its chamber's mask holds its bit. {4, 3, 0} fits because 4 is in {2, 4}. {3,
    // 3, 0} fails in the first chamber.
    const pwshear::TShearMasks shear = Lines({{2, 4}, {3}, {0}});
    EXPECT_TRUE(pwshear::CutsFit(pwshear::TCutArray{4, 3, 0}, shear));
    EXPECT_TRUE(pwshear::CutsFit(pwshear::TCutArray{2, 3, 0, 9}, shear)); // extra cuts are ignored
    EXPECT_FALSE(pwshear::CutsFit(pwshear::TCutArray{2, 3}, shear));      // fewer cuts never fit
    EXPECT_FALSE(pwshear::CutsFit(pwshear::TCutArray{3, 3, 0}, shear));
    // Symbols with no depth value, such as '!' and ':', map to -1.
    EXPECT_EQ(pwshear::PinSymbolToValue('!'), -1);
    EXPECT_EQ(pwshear::PinSymbolToValue(':'), -1);
    EXPECT_EQ(pwshear::PinSymbolToValue('7'), 7);
    EXPECT_EQ(pwshear::PinSymbolToValue('A'), 10);
    EXPECT_EQ(pwshear::PinSymbolToValue('Z'), 35);
    EXPECT_EQ(pwshear::PinValueToSymbol(12), QChar('C'));
}

TEST(PinningShearLines, PhantomSearchFindsCrossKeyedKeys)
{
    // Key 0 opens locks 0 and 1; key 1 only lock 0; key 2 only lock 1 but shares key 0's cuts in
    // lock 0's lines, so it opens lock 0 as well.
    const std::vector<pwshear::TCutArray> cuts = {{2, 3}, {2, 5}, {2, 5}, {}};
    const std::vector<std::vector<int>> links = {{0, 1}, {0}, {1}, {0}};
    // Lock 0's lines come from keys 0 and 1, giving {2}, {3, 5}. Lock 1's lines come from keys 0
    // and 2 and are the same. Key 1 fits lock 1 without a link, and key 2 fits lock 0. Key 0 is
    // linked to both locks, and key 3 has no cuts, so neither is a phantom.
    const std::vector<bool> phantoms = pwshear::FindPhantomKeys(2, 2, cuts, links);
    EXPECT_EQ(phantoms, (std::vector<bool>{false, true, true, false}));

    // Lines every lock has count as well: with 4 and 5 in every lock, key 1 opens key 0's lock.
    EXPECT_EQ(pwshear::FindPhantomKeys(2, 2, {{2, 3}, {4, 5}}, {{0}, {1}}), (std::vector<bool>{false, false}));
    // The added masks put depth 4 in chamber 0 and depth 5 in chamber 1 of every lock. Lock 0 then
    // becomes {2, 4}, {3, 5}, which key 1's {4, 5} fits. Key 0's {2, 3} still misses lock 1's {4},
    // {5}.
    EXPECT_EQ(pwshear::FindPhantomKeys(2, 2, {{2, 3}, {4, 5}}, {{0}, {1}}, {quint64(1) << 4, quint64(1) << 5}),
              (std::vector<bool>{false, true}));
}

using namespace codingtest;

TEST(PinningGenericInline, LockPinningFollowsItsKeys)
{
    TProjectHost host;
    host.AddKey(QStringLiteral("234"));
    host.AddKey(QStringLiteral("230"));
    host.AddKey(QStringLiteral("23")); // fewer cuts: adds its two chambers, opens nothing
    host.AddLock();
    host.AddLock();
    host.Link(0, 0);
    host.Link(1, 0);
    host.Link(2, 1);
    PSystemType type = MakeType(host, QStringLiteral("234"));
    TSystemType_GenericInline* t = Generic(type);
    // Lock 0 gets the cuts of "234" and "230", so its third chamber is {0, 4}. Lock 1 has only the
    // two-cut key "23", which leaves its third chamber empty. Only the call passing true is
    // expected to add to UpdatedLocks.
    type->UpdateLockPinning(&host.LockStore[0], true);
    type->UpdateLockPinning(&host.LockStore[1], false);
    EXPECT_EQ(host.LockStore[0].Pinning, "2/3/04");
    EXPECT_EQ(host.LockStore[1].Pinning, "2/3/!");
    EXPECT_EQ(host.UpdatedLocks.size(), 1u);
    EXPECT_TRUE(type->KeyOpensLock(&host.KeyStore[1], &host.LockStore[0]));
    // A key with two cuts never fits three chambers.
    EXPECT_FALSE(type->KeyOpensLock(&host.KeyStore[2], &host.LockStore[1]));
    EXPECT_FALSE(type->KeyOpensLock(&host.KeyStore[0], &host.LockStore[1]));
    EXPECT_EQ(t->SplitPinning("2/3/04"), (QStringList{"2", "3", "04"}));
    // Reversed display turns the chambers around, the stored text stays.
    type->SetReverseBitting(true);
    EXPECT_EQ(type->ApplyReverseBitting(host.LockStore[0].Pinning), "04/3/2");
    EXPECT_EQ(host.LockStore[0].Pinning, "2/3/04");
    // With another candidate and without the key it replaces.
    const TShearLines shear = t->GetShearLines(&host.LockStore[0], {2, 3, 2}, &host.KeyStore[1]);
    EXPECT_EQ(t->ShearLinesToPinning(shear), "2/3/22");
}

TEST(PinningGenericInline, WithoutMasterKeyPinningStillHasEveryChamber)
{
    TProjectHost host;
    host.AddKey(QStringLiteral("234"));
    host.AddKey(QStringLiteral("214"));
    host.AddLock();
    host.AddLock();
    host.Link(0, 0);
    PSystemType type = MakeType(host, QStringLiteral("234"));
    // "9" has a single cut, so it is not taken as a master key and MasterCuts stays empty. The
    // pinning then comes only from linked keys. Lock 1 has none, so all of its chambers print '!'.
    Generic(type)->SetMasterKey(QStringLiteral("9"));
    ASSERT_TRUE(Generic(type)->MasterCuts.empty());
    type->RepinAllLocks();
    EXPECT_EQ(host.LockStore[0].Pinning, "2/3/4");
    EXPECT_EQ(host.LockStore[1].Pinning, "!/!/!");
    EXPECT_FALSE(type->KeyOpensLock(&host.KeyStore[1], &host.LockStore[0]));
    EXPECT_FALSE(type->KeyOpensLock(&host.KeyStore[0], &host.LockStore[1]));
    // "214" misses lock 0's second chamber {3}, and lock 1 has no lines at all, so no key is a
    // phantom.
    EXPECT_EQ(type->FindPhantoms(), 0);
}

TEST(PinningGenericInline, OneArmingGivesOneWarning)
{
    TProjectHost host;
    host.AddKey(QStringLiteral("234"));
    host.AddKey(QStringLiteral("233"));
    host.AddLock();
    host.AddLock();
    for (int l = 0; l < 2; ++l) {
        host.Link(0, l);
        host.Link(1, l);
    }
    PSystemType type = MakeType(host, QStringLiteral("234"), 5, 2);
    // While Generating is set, repinning gives no warning. Afterwards, both locks hold {3, 4} in
    // the third chamber, yet only one warning is expected, because the first warning turns
    // PinWarnings off.
    type->Generating = true;
    type->PinWarnings = true;
    type->RepinAllLocks();
    EXPECT_EQ(host.Warnings, 0) << "no warning while coding";
    type->Generating = false;
    for (RLock& l : host.LockStore)
        l.Pinning.clear();
    type->RepinAllLocks();
    EXPECT_EQ(host.Warnings, 1);
    EXPECT_FALSE(type->PinWarnings);
    EXPECT_EQ(host.LockStore[1].Pinning, "2/3/31") << "the pinning is written all the same";
    // Lock 0's shear lines, with no candidate and no replaced key, fail CheckMinPinSize.
    EXPECT_FALSE(Generic(type)->CheckMinPinSize(Generic(type)->GetShearLines(&host.LockStore[0], {}, nullptr)));
}

TEST(PinningGenericInline, FastPhantomSearchAgreesWithKeyByKeySearch)
{
    TProjectHost host;
    // A top master key, two masters with two change keys each, coded; then cross-keyed links.
    host.AddKey();
    for (int l = 0; l < 4; ++l)
        host.AddLock();
    for (int l = 0; l < 4; ++l)
        host.Link(0, l);
    for (int m = 0; m < 2; ++m) {
        host.AddKey();
        const int master = int(host.KeyStore.size()) - 1;
        for (int c = 0; c < 2; ++c) {
            host.AddKey();
            host.Link(master, m * 2 + c);
            host.Link(int(host.KeyStore.size()) - 1, m * 2 + c);
        }
    }
    host.AddKey(QStringLiteral("11")); // a short bitting opens nothing
    PSystemType type = MakeType(host, QStringLiteral("2341"), 5);
    // The short key is blanked while GenerateBittings runs and gets "11" back only before the
    // repin, so coding leaves it out.
    host.KeyStore.back().Version = 0;
    host.KeyStore.back().Cuts.clear();
    type->GenerateBittings();
    EXPECT_TRUE(FindPhantomKeyIds(*Generic(type)).empty());
    EXPECT_EQ(type->FindPhantoms(), 0);
    host.Link(2, 3); // a change key of the first master now also in the second master's lock
    host.Link(6, 0);
    host.KeyStore.back().Cuts = QStringLiteral("11");
    type->RepinAllLocks();
    // Both searches must return the same count and the same key ids after the cross-keyed links
    // are added.
    const std::vector<qint64> fast = FindPhantomKeyIds(*Generic(type));
    EXPECT_EQ(type->FindPhantoms(), qint32(fast.size()));
    EXPECT_EQ(type->PhantomKeyIds, fast);
    EXPECT_FALSE(fast.empty());
}
