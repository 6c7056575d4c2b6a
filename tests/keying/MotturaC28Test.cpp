/*
 * Checks the Mottura C28 system type. The tests cover converting text to cuts, the bitting rules,
 * mask progression, shear lines and pinning text, hardware counts, coding a whole system, drawing,
 * and registration. Cut vectors hold the dimple depths followed by a side-pin mask and a top-pin
 * mask. Each mask is four bits, written as letters A..D (side) and W..Z (top), and 15 means all
 * four pins. Most tests build the type from the preset with MakeMottura on a TProjectHost. They
 * then add locks and keys, link them by index, and call the type directly. Pinning text lists the
 * dimple chambers between slashes, then the top and side masks after carets.
 */
#include "tests/keying/CodingTestHost.h"

#include <set>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uSystemType_MotturaC28.h"
#include "tests/keying/MotturaTestUtil.h"
#include "tests/keying/SystemTypeTestHost.h"

using namespace codingtest;

namespace {

// The settings of the built-in preset, the cylinder order as a new project has it.
using motturatest::MakeMottura;

// A plain downcast; every caller passes a type created as TSystemType_MotturaC28.
TSystemType_MotturaC28* Mottura(const PSystemType& type)
{
    return static_cast<TSystemType_MotturaC28*>(type.get());
}

// A top master key over every lock, two masters with three locks each, a change key per lock and one key
// cross-keyed into a lock of each wing.
void BuildSystem(TProjectHost& host)
{
    for (int l = 0; l < 6; ++l)
        host.AddLock();
    host.AddKey();
    for (int l = 0; l < 6; ++l)
        host.Link(0, l);
    // Key 0 is the top master. Keys 1 and 5 are the wing masters over locks 0..2 and 3..5. Keys
    // 2..4 and 6..8 are change keys, and key 9 is the cross key.
    for (int m = 0; m < 2; ++m) {
        host.AddKey();
        const int master = int(host.KeyStore.size()) - 1;
        for (int l = 0; l < 3; ++l) {
            host.Link(master, 3 * m + l);
            host.AddKey();
            host.Link(int(host.KeyStore.size()) - 1, 3 * m + l);
        }
    }
    host.AddKey();
    host.Link(int(host.KeyStore.size()) - 1, 2);
    host.Link(int(host.KeyStore.size()) - 1, 5);
}

// Every key opens exactly its linked locks, every bitting is valid and unique, and every pinning follows
// from its keys.
void ExpectCodedExactly(TProjectHost& host, TSystemType_MotturaC28& t)
{
    // Collecting the bittings in a set detects duplicates: the set must end up as large as the key
    // list.
    std::set<QString> bittings;
    for (RKey& key : host.KeyStore) {
        EXPECT_TRUE(t.IsValidBittingText(key.Cuts)) << key.Number.toStdString() << " " << key.Cuts.toStdString();
        bittings.insert(key.Cuts);
        for (RLock& lock : host.LockStore)
            EXPECT_EQ(t.KeyOpensLock(&key, &lock), host.HasKeyLock(key.ID, lock.ID))
                << key.Cuts.toStdString() << " in " << lock.Pinning.toStdString();
    }
    EXPECT_EQ(bittings.size(), host.KeyStore.size());
    // The stored pinning must equal the one rebuilt from the lock's current shear lines, with no
    // extra cuts and no excluded key.
    for (RLock& lock : host.LockStore)
        EXPECT_EQ(lock.Pinning, t.ShearLinesToPinning(t.GetShearLines(&lock, {}, nullptr)));
}

} // namespace

TEST(MotturaC28Text, RoundTripsAndRefusals)
{
    TProjectHost host;
    PSystemType type = MakeMottura(host);
    TSystemType_MotturaC28& t = *Mottura(type);

    // Digits are dimple depths. A and B set side bits 0 and 1, giving 3, and Z sets top bit 3,
    // giving 8.
    const TBytes cuts = t.TextToCuts(QStringLiteral("13024ABZ"));
    EXPECT_EQ(cuts, (TBytes{1, 3, 0, 2, 4, 3, 8}));
    EXPECT_EQ(t.CutsToText(cuts), QStringLiteral("13024ABZ"));
    // Letters in any order and repeated read as the same elements; the text comes back normalised.
    EXPECT_EQ(t.CutsToText(t.TextToCuts(QStringLiteral("1Z30BA24A"))), QStringLiteral("13024ABZ"));
    EXPECT_EQ(t.CutsToText(t.TextToCuts(QStringLiteral("13024ABCDWXYZ"))), QStringLiteral("13024ABCDWXYZ"));
    // With no mask letters both masks are 0, meaning no side or top pins.
    EXPECT_EQ(t.TextToCuts(QStringLiteral("13024")), (TBytes{1, 3, 0, 2, 4, 0, 0}));

    // Refused texts: lowercase letters, E (no mask letter), 8 (not among the preset's cut
    // symbols), a dash and a leading space. Each gives an empty vector, as does empty text.
    for (const char* bad : {"13024abz", "13024ABE", "13084AB", "1302-4", " 13024"})
        EXPECT_TRUE(t.TextToCuts(QString::fromLatin1(bad)).empty()) << bad;
    EXPECT_TRUE(t.TextToCuts(QString()).empty());

    TBytes dimples;
    quint8 side = 9, top = 9;
    // Two values are too few to split off masks: dimples stay empty and both masks read 0,
    // overwriting the 9s.
    TSystemType_MotturaC28::SplitCuts({4, 5}, dimples, side, top);
    EXPECT_TRUE(dimples.empty());
    EXPECT_EQ(side, 0);
    EXPECT_EQ(top, 0);
    // Four characters, one per pin; 9 has pins 0 and 3 set.
    EXPECT_EQ(TSystemType_MotturaC28::MaskText(9), QStringLiteral("1001"));
    EXPECT_EQ(TSystemType_MotturaC28::MaskText(0), QStringLiteral("0000"));
}

TEST(MotturaC28Text, DimplesGoThroughTheCutSymbols)
{
    // Text and cuts agree for symbols that are not the digits from 0: depth 0 is written and read as "1".
    TProjectHost host;
    PSystemType type = MakeMottura(host);
    TSystemType_MotturaC28& t = *Mottura(type);
    t.SetCutSymbols(QStringLiteral("1234567"));
    const TBytes cuts{0, 2, 6, 1, 3, 5, 8};
    // Depths 0, 2, 6, 1 and 3 become symbols 1, 3, 7, 2 and 4. Side mask 5 becomes A and C, and
    // top mask 8 becomes Z.
    EXPECT_EQ(t.CutsToText(cuts), QStringLiteral("13724ACZ"));
    EXPECT_EQ(t.TextToCuts(t.CutsToText(cuts)), cuts);
    // A 0 is no symbol in "1234567", so the text is refused.
    EXPECT_TRUE(t.TextToCuts(QStringLiteral("03724")).empty());

    // A stored project whose symbols clash keeps reading its masks as masks and its digits as before.
    t.SetCutSymbols(QStringLiteral("0123456789ABCDEF"));
    // Although A and B are also cut symbols here, after the dimples they still read as side pins
    // 3.
    EXPECT_EQ(t.TextToCuts(QStringLiteral("13924ABZ")), (TBytes{1, 3, 9, 2, 4, 3, 8}));
    EXPECT_EQ(t.CutsToText(t.TextToCuts(QStringLiteral("13924ABZ"))), QStringLiteral("13924ABZ"));

    // Symbols clash when they contain a mask letter from A..D or W..Z. E..H and lowercase letters
    // do not.
    EXPECT_TRUE(TSystemType_MotturaC28::CutSymbolsClash(QStringLiteral("0123A")));
    EXPECT_TRUE(TSystemType_MotturaC28::CutSymbolsClash(QStringLiteral("0123X")));
    EXPECT_FALSE(TSystemType_MotturaC28::CutSymbolsClash(QStringLiteral("0123EFGH")));
    EXPECT_FALSE(TSystemType_MotturaC28::CutSymbolsClash(QStringLiteral("0123abcd")));
}

TEST(MotturaC28Rules, MaskChecksComeBeforeTheDimpleRules)
{
    TProjectHost host;
    PSystemType type = MakeMottura(host);
    TSystemType_MotturaC28& t = *Mottura(type);
    struct Case
    {
        TBytes Cuts;
        bool Master;
        bool Valid;
        const char* Refusal;
    };
    // Each case gives the cuts, whether they are checked as a master key, the expected validity,
    // and the LastRefusal text; an empty refusal means the rule gave no message.
    const Case cases[] = {
        {{1, 3, 0, 2, 4, 15, 15}, true, true, ""},
        {{1, 3, 0, 2, 4, 3, 8}, false, true, ""},
        {{1, 3, 0, 2, 4, 16, 16}, false, false, "!Side Pins"},
        {{1, 3, 0, 2, 4, 3, 16}, false, false, "!Top Pins"},
        // The side check wins even over dimples that break every rule.
        {{9, 9, 9, 9, 9, 9, 16, 200}, false, false, "!Side Pins"},
        {{1, 3, 0, 2, 4, 0, 0}, false, true, ""},
        {{1, 3, 0, 2, 5, 3, 8}, false, false, ""}, // out of step with the master key
        {{1, 3, 0, 2, 3, 8}, false, false, ""},    // four dimples
        {{3, 8}, false, false, ""},
    };
    // LastRefusal is compared after every call, so each call must reset it when it has no message.
    for (const Case& c : cases) {
        EXPECT_EQ(t.IsValidBitting(c.Cuts, c.Master), c.Valid) << t.CutsToText(c.Cuts).toStdString();
        EXPECT_EQ(t.LastRefusal, QString::fromLatin1(c.Refusal)) << t.CutsToText(c.Cuts).toStdString();
    }
    EXPECT_TRUE(t.IsValidBittingText(QStringLiteral("13024ABZ")));
    EXPECT_FALSE(t.IsValidBittingText(QStringLiteral("13025ABZ")));
}

TEST(MotturaC28Rules, RandomMastersCarryEveryElement)
{
    pwtest::TSeededRandom seeded(7);
    TProjectHost host;
    PSystemType type = MakeMottura(host);
    TSystemType_MotturaC28& t = *Mottura(type);
    bool sawPartialMask = false;
    // Over 20 draws, every master must carry both full masks and pass the master check. Change
    // keys may have smaller masks, and at least one must.
    for (int i = 0; i < 20; ++i) {
        const TBytes master = t.RandomBitting(true);
        ASSERT_EQ(master.size(), 7u);
        EXPECT_EQ(master[5], 15);
        EXPECT_EQ(master[6], 15);
        EXPECT_TRUE(t.IsValidBitting(master, true));
        const TBytes key = t.RandomBitting(false);
        EXPECT_LE(key[5], 15);
        EXPECT_LE(key[6], 15);
        sawPartialMask = sawPartialMask || key[5] != 15 || key[6] != 15;
    }
    EXPECT_TRUE(sawPartialMask);
}

TEST(MotturaC28Coding, MaskChoices)
{
    struct Case
    {
        quint8 Mask;
        TBytes Choices;
    };
    // Each listed choice is a proper sub-mask of the given mask, in ascending order: two-bit pairs
    // for 15, single bits for 7, 6 and 9. Masks of one bit or none give no choices.
    const Case cases[] = {
        {7, {1, 2, 4}}, {15, {3, 5, 6, 9, 10, 12}}, {6, {2, 4}}, {9, {1, 8}}, {1, {}}, {8, {}}, {0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSystemType_MotturaC28::MaskChoices(c.Mask), c.Choices) << int(c.Mask);
}

TEST(MotturaC28Coding, CylinderOrderCoversSideAndTopWithTopFastest)
{
    TProjectHost host;
    PSystemType type = MakeMottura(host);
    TSystemType_MotturaC28& t = *Mottura(type);
    // Each letter ranks its position, A being the first step. In GFEDCBA, position 6 holds A and
    // position 5 holds B, so top then side change first.
    EXPECT_EQ(t.GetCylinderOrder(), QStringLiteral("GFEDCBA"));
    EXPECT_EQ(t.ChamberAtStep(0), 6); // top pins
    EXPECT_EQ(t.ChamberAtStep(1), 5); // side pins
    // A short order ranks the last positions among themselves and puts the leading ones last.
    t.SetCylinderOrder(QStringLiteral("ABCDE"));
    EXPECT_EQ(t.GetCylinderOrder(), QStringLiteral("GFABCDE"));
    // Lowercase input is accepted and stored uppercase.
    t.SetCylinderOrder(QStringLiteral("abcdefg"));
    EXPECT_EQ(t.GetCylinderOrder(), QStringLiteral("ABCDEFG"));

    pwtest::TSeededRandom seeded(3);
    for (int i = 0; i < 10; ++i) {
        // A random order must always be a permutation of the seven positions.
        TBytes order = t.RandomCylinderOrder();
        ASSERT_EQ(order.size(), 7u);
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, (TBytes{0, 1, 2, 3, 4, 5, 6}));
    }

    // A project stored without an order gets the seven letters on load.
    TProjectHost stored;
    // The stored row has no CylinderOrder key, so the default order must be filled in on load
    // while the stored master key is kept.
    stored.Info[QStringLiteral("TSystemType_GenericInline")] =
        QStringLiteral("NumberPins=5\nCutSymbols=0123456\nMasterKey=13024ABCDWXYZ");
    PSystemType loaded = CreateSystemType(&TSystemType_MotturaC28::ClassInfo, &stored);
    EXPECT_EQ(Mottura(loaded)->GetCylinderOrder(), QStringLiteral("GFEDCBA"));
    EXPECT_EQ(Mottura(loaded)->MasterKey, QStringLiteral("13024ABCDWXYZ"));
}

TEST(MotturaC28Coding, NextMaskRunsThroughTheChoicesAndCarries)
{
    TProjectHost host;
    PSystemType type = MakeMottura(host);
    TSystemType_MotturaC28& t = *Mottura(type);
    RCuts parent;
    parent.Cuts = t.TextToCuts(QStringLiteral("13024ABCDWXYZ"));
    // Side and top each get the six two-bit choices of a full mask.
    t.SideChoices = TSystemType_MotturaC28::MaskChoices(15);
    t.TopChoices = TSystemType_MotturaC28::MaskChoices(15);
    // Only the side pins are progressed.
    t.ChamberMask = {0, 0, 0, 0, 0, 1, 0};
    // In CDEFGAB, position 5 holds A, so the side mask is step 0.
    t.SetCylinderOrder(QStringLiteral("CDEFGAB"));
    ASSERT_EQ(t.ChamberAtStep(0), 5);
    RCuts node;
    node.Cuts = parent.Cuts;
    std::vector<int> seen;
    std::vector<qint32> steps;
    // Each call moves the side mask to its next choice: 3, 5, 6, 9, 10, 12. The seventh call wraps
    // back to 3 and returns 7, the position count, since no later step is progressed. The top mask
    // stays 15.
    for (int i = 0; i < 7; ++i) {
        steps.push_back(t.NextProgression(parent.Cuts, 0, &node));
        seen.push_back(node.Cuts[5]);
    }
    EXPECT_EQ(seen, (std::vector<int>{3, 5, 6, 9, 10, 12, 3}));
    // The wrap carries on to the next position and, nothing else being progressed, runs out.
    EXPECT_EQ(steps, (std::vector<qint32>{0, 0, 0, 0, 0, 0, 7}));
    EXPECT_EQ(node.Cuts[6], 15);

    // A progressed position without choices passes on unchanged.
    t.SideChoices.clear();
    node.Cuts = parent.Cuts;
    // With no side choices the progressed position cannot move, so the call runs out at once.
    EXPECT_EQ(t.NextProgression(parent.Cuts, 0, &node), 7);
    EXPECT_EQ(node.Cuts[5], 15);
}

TEST(MotturaC28Pinning, ShearLinesPinningTextAndFit)
{
    TProjectHost host;
    PSystemType type = MakeMottura(host);
    TSystemType_MotturaC28& t = *Mottura(type);
    RLock& lock = host.AddLock();
    RLock& empty = host.AddLock();
    host.AddKey(QStringLiteral("21023ABCDWZ"));
    host.AddKey(QStringLiteral("24043ABZ"));
    host.Link(0, 0);
    host.Link(1, 0);
    t.UpdateLockPinning(&lock, false);
    // The chambers take depths 2 and 2 → "2", 1 and 4 → "13" (bottom 1, master 3), 0 → "0", 2 and
    // 4 → "22", 3 → "3". Top masks 9 and 8 leave 8, and side masks 15 and 3 leave 3.
    EXPECT_EQ(lock.Pinning, QStringLiteral("2/13/0/22/3^8^3"));
    t.UpdateLockPinning(&empty, false);
    // A lock with no keys gets "!" per chamber and full masks.
    EXPECT_EQ(empty.Pinning, QStringLiteral("!/!/!/!/!^15^15"));
    EXPECT_EQ(t.SplitPinning(lock.Pinning), (QStringList{"2", "13", "0", "22", "3"}));

    // Side masks 15 and 6 leave the side pins 6.
    TProjectHost host2;
    PSystemType type2 = MakeMottura(host2);
    TSystemType_MotturaC28& t2 = *Mottura(type2);
    RLock& l2 = host2.AddLock();
    host2.AddKey(QStringLiteral("13024ABCD"));
    host2.AddKey(QStringLiteral("13024BC"));
    host2.Link(0, 0);
    host2.Link(1, 0);
    const TShearLines shear = t2.GetShearLines(&l2, {}, nullptr);
    ASSERT_EQ(shear.size(), 7u);
    EXPECT_EQ(shear[5], 6u);
    EXPECT_EQ(shear[6], 0u);
    struct Case
    {
        const char* Key;
        bool Fits;
    };
    // A key fits when every dimple sits on a shear line and its masks hold every bit the lock's
    // masks hold. With side 4, C alone lacks bit 1 of 6. ABC (7) and BCD (14) cover 6, and XY
    // needs no top pins since the lock's top is 0. Depth 5 lies on no line, and four dimples are
    // too few.
    for (const Case& c : {Case{"13024C", false}, Case{"13024ABC", true}, Case{"13024BCDXY", true},
                          Case{"13025ABC", false}, Case{"1302ABC", false}})
        EXPECT_EQ(t2.CutsFitShearLines(t2.TextToCuts(QString::fromLatin1(c.Key)), shear), c.Fits) << c.Key;
    // Extra cuts take part with their own masks.
    const TShearLines withExtra = t2.GetShearLines(&l2, t2.TextToCuts(QStringLiteral("33024BW")), nullptr);
    // Dimple shear lines are bit sets of depths: depth 1 from the keys plus depth 3 from the extra
    // cuts. The extra side mask 2 narrows 6 to 2.
    EXPECT_EQ(withExtra[0], (1u << 1) | (1u << 3));
    EXPECT_EQ(withExtra[5], 2u);
    // The excluded key does not count.
    EXPECT_EQ(t2.GetShearLines(&l2, {}, &host2.KeyStore[1])[5], 15u);
}

TEST(MotturaC28Pinning, MinimumPinSizeLooksAtTheDimplesOnly)
{
    TProjectHost host;
    PSystemType type = MakeMottura(host);
    TSystemType_MotturaC28& t = *Mottura(type);
    // Full masks: bits 0..3 side by side in both mask entries, dimple lines 2 apart.
    EXPECT_TRUE(t.CheckMinPinSize({1u << 1 | 1u << 3, 1, 1, 1, 1, 15, 15}));
    EXPECT_FALSE(t.CheckMinPinSize({1u << 1 | 1u << 2, 1, 1, 1, 1, 15, 15}));

    RLock& lock = host.AddLock();
    host.AddKey(QStringLiteral("13024ABCDWXYZ"));
    host.AddKey(QStringLiteral("33024ABCDWXYZ"));
    host.Link(0, 0);
    host.Link(1, 0);
    t.PinWarnings = true;
    t.UpdateLockPinning(&lock, false);
    // Depths 1 and 3 in chamber 0 are two apart, so no warning is raised and PinWarnings stays on.
    EXPECT_EQ(host.Warnings, 0);
    EXPECT_TRUE(t.PinWarnings);

    host.AddKey(QStringLiteral("23024ABCD"));
    host.Link(2, 0);
    t.UpdateLockPinning(&lock, false);
    EXPECT_EQ(host.Warnings, 1);
}

TEST(MotturaC28Counting, SideAndTopPinsFromThePinning)
{
    TProjectHost host;
    PSystemType type = MakeMottura(host);
    TSystemType_MotturaC28& t = *Mottura(type);
    RJobLock jobLock;
    jobLock.Pinning = QStringLiteral("2/13/0/22/3^8^3");
    RHardwareCounter counter;
    // Counts are multiplied by the cylinder count 2. Top mask 8 has one pin, giving 2, and side
    // mask 3 has two, giving 4.
    t.CountLock(&jobLock, 2, counter);
    EXPECT_EQ(counter.LockCylinders, 2);
    EXPECT_EQ(counter.TopPins, (AIntegers{2}));
    EXPECT_EQ(counter.SidePins, (AIntegers{4}));
    // Bottom pins 2, 1, 0, 2, 3 and master pins 3, 2 of the dimples, none of the masks.
    EXPECT_EQ(counter.BottomPins, (AIntegers{2, 2, 4, 2}));
    EXPECT_EQ(counter.MasterPins, (AIntegers{0, 0, 2, 2}));

    RHardwareCounter none;
    // Zero cylinders give zero counts.
    t.CountLock(&jobLock, 0, none);
    EXPECT_EQ(none.TopPins, (AIntegers{0}));
    EXPECT_EQ(none.SidePins, (AIntegers{0}));
    EXPECT_EQ(none.LockCylinders, 0);

    // A pinning without carets has no side or top pins.
    jobLock.Pinning = QStringLiteral("2/13/0/22/3");
    RHardwareCounter noMasks;
    t.CountLock(&jobLock, 1, noMasks);
    EXPECT_EQ(noMasks.TopPins, (AIntegers{0}));
    EXPECT_EQ(noMasks.SidePins, (AIntegers{0}));
}

TEST(MotturaC28Coding, CodesASystemWithMasks)
{
    TProjectHost host;
    BuildSystem(host);
    PSystemType type = MakeMottura(host);
    TSystemType_MotturaC28& t = *Mottura(type);
    // The preset's master key is kept for key 0, and the rest of the system is coded below it.
    t.GenerateBittings();
    ExpectCodedExactly(host, t);
    EXPECT_EQ(host.KeyStore[0].Cuts, QStringLiteral("13024ABCDWXYZ"));
    // The top position changes first: the masters differ from the top master key in their top pins.
    for (int k : {1, 5}) {
        TBytes dimples;
        quint8 side = 0, top = 0;
        TSystemType_MotturaC28::SplitCuts(t.TextToCuts(host.KeyStore[std::size_t(k)].Cuts), dimples, side, top);
        EXPECT_NE(top, 15) << host.KeyStore[std::size_t(k)].Cuts.toStdString();
    }
    for (RLock& lock : host.LockStore)
        EXPECT_TRUE(lock.Pinning.contains(QLatin1Char('^'))) << lock.Pinning.toStdString();
}

TEST(MotturaC28Coding, KeptBittingsAndMasterKeysWithoutMasks)
{
    // A key typed by hand keeps its bitting and its children are coded below it.
    {
        TProjectHost host;
        BuildSystem(host);
        // Version -1 is what this test sets on the hand-typed key.
        host.KeyStore[1].Cuts = QStringLiteral("13024ABCDWX");
        host.KeyStore[1].Version = -1;
        PSystemType type = MakeMottura(host);
        Mottura(type)->GenerateBittings();
        EXPECT_EQ(host.KeyStore[1].Cuts, QStringLiteral("13024ABCDWX"));
        ExpectCodedExactly(host, *Mottura(type));
    }
    // A master key without side or top pins: the masks cannot vary, the dimples carry the system.
    {
        TProjectHost host;
        BuildSystem(host);
        // Without mask letters the master key has five cut characters, and every coded key must
        // keep that length.
        PSystemType type = MakeMottura(host, QStringLiteral("13024"));
        ASSERT_EQ(Mottura(type)->MasterKey, QStringLiteral("13024"));
        Mottura(type)->GenerateBittings();
        ExpectCodedExactly(host, *Mottura(type));
        for (RKey& key : host.KeyStore)
            EXPECT_EQ(key.Cuts.size(), 5) << key.Cuts.toStdString();
    }
}

TEST(MotturaC28Coding, StoredProjectWithFewerPinsStaysInsideItsTables)
{
    // Three pins stored while the keys, the master key and the order were written for five.
    TProjectHost host;
    host.Info[QStringLiteral("TSystemType_GenericInline")] =
        QStringLiteral("NumberPins=3\nCutSymbols=0123456\nMasterKey=13024ABCDWXYZ\nCylinderOrder=ABCDEFG");
    RLock& lock = host.AddLock(QStringLiteral("2/13/0/22/3^8^3"));
    host.AddKey(QStringLiteral("13024ABCDWXYZ"), 1);
    host.AddKey(QStringLiteral("1ABZ"), 1);
    host.Link(0, 0);
    host.Link(1, 0);
    PSystemType type = CreateSystemType(&TSystemType_MotturaC28::ClassInfo, &host);
    TSystemType_MotturaC28& t = *Mottura(type);
    // The seven-letter order is cut to the five positions of three dimples plus two masks.
    // MasterCuts stays empty because the stored master key was written for five pins.
    EXPECT_EQ(t.GetCylinderOrder().size(), 5);
    EXPECT_TRUE(t.MasterCuts.empty());

    const TShearLines shear = t.GetShearLines(&lock, {}, nullptr);
    ASSERT_EQ(shear.size(), 5u);
    // Positions 3 and 4 are the masks with three pins; both keys share side 3 and top 8.
    EXPECT_EQ(shear[3], 3u); // side pins both keys have
    EXPECT_EQ(shear[4], 8u);
    EXPECT_FALSE(t.KeyOpensLock(&host.KeyStore[1], &lock)); // one dimple for three chambers
    EXPECT_TRUE(t.KeyOpensLock(&host.KeyStore[0], &lock));
    t.UpdateLockPinning(&lock, false);
    // The stored five-chamber pinning is replaced by three chambers taken from the keys.
    EXPECT_EQ(lock.Pinning, QStringLiteral("1/3/0^8^3"));

    QImage image(600, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    for (RKey& key : host.KeyStore) {
        QRect rect(0, 0, 0, 0);
        EXPECT_TRUE(t.DrawKey(painter, &key, rect));
    }
    QRect rect(0, 0, 0, 0);
    EXPECT_TRUE(t.DrawLock(painter, &lock, rect));
    RJobLock jobLock;
    // Only carets and no chambers: counting must still give zero top pins.
    jobLock.Pinning = QStringLiteral("^^^");
    RHardwareCounter counter;
    t.CountLock(&jobLock, 1, counter);
    EXPECT_EQ(counter.TopPins, (AIntegers{0}));

    RCuts node;
    node.Cuts = {1, 2};
    t.ChamberMask = {1, 1, 1, 1, 1, 1, 1, 1};
    // With three pins there are five positions, and the call runs out at 5 even though ChamberMask
    // has eight entries.
    EXPECT_EQ(t.NextProgression({}, 0, &node), 5);
    EXPECT_THROW(t.GenerateBittings(), TPwException);
}

TEST(MotturaC28Draw, KeyAndLockDrawings)
{
    TProjectHost host;
    PSystemType type = MakeMottura(host);
    TSystemType_MotturaC28& t = *Mottura(type);
    RLock& lock = host.AddLock();
    RKey& key = host.AddKey(QStringLiteral("13024ABZ"));
    RKey& plain = host.AddKey(QStringLiteral("13024"));
    host.Link(0, 0);
    t.UpdateLockPinning(&lock, false);

    auto countColour = [](const QImage& image, QRgb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == colour;
        return n;
    };
    int w = 0, h = 0;
    auto draw = [&](RKey* k, QRect& rect) {
        QImage image(600, 400, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        const QFontMetrics fm(painter.font(), &image);
        w = fm.horizontalAdvance(QStringLiteral("0"));
        h = fm.height();
        rect = QRect(QPoint(10, 10), QPoint(10, 10));
        EXPECT_TRUE(t.DrawKey(painter, k, rect));
        painter.end();
        return image;
    };
    QRect rect;
    const QImage withMasks = draw(&key, rect);
    // Shoulder, five chambers of two digits each and the tip.
    EXPECT_GE(rect.right(), 10 + 3 * w + 10 * w + 2 * w);
    EXPECT_EQ(rect.bottom(), 10 + 1 + 5 * h);
    const QRgb sideColour = qRgb(0xFF, 0x40, 0x40);
    // Side pins are drawn in this red; a key without masks must draw none of it.
    EXPECT_GT(countColour(withMasks, sideColour), 0);
    const QImage noMasks = draw(&plain, rect);
    EXPECT_EQ(countColour(noMasks, sideColour), 0);

    QRect none(QPoint(5, 5), QPoint(50, 50));
    {
        QImage image(10, 10, QImage::Format_RGB32);
        QPainter painter(&image);
        RKey blank;
        // A blank key leaves the rect collapsed onto its top-left corner.
        t.DrawKey(painter, &blank, none);
        EXPECT_EQ(none.right(), 5);
        EXPECT_EQ(none.bottom(), 5);
        QRect lockRect(0, 0, 0, 0);
        RLock unpinned;
        // A lock without a pinning draws nothing and reports failure.
        EXPECT_FALSE(t.DrawLock(painter, &unpinned, lockRect));
    }

    QImage image(400, 600, QImage::Format_RGB32);
    QPainter painter(&image);
    QRect generic(0, 0, 0, 0);
    // The qualified call skips virtual dispatch and draws the base generic lock, giving the size
    // to compare with.
    static_cast<TSystemType_GenericInline&>(t).TSystemType_GenericInline::DrawLock(painter, &lock, generic);
    QRect lockRect(0, 0, 0, 0);
    EXPECT_TRUE(t.DrawLock(painter, &lock, lockRect));
    // The C28 lock drawing adds exactly two text lines below the generic one.
    EXPECT_EQ(lockRect.bottom(), generic.bottom() + 2 * QFontMetrics(painter.font(), &image).height());
    EXPECT_GE(lockRect.right(), generic.right());
}

TEST(MotturaC28Registry, RegisteredWithItsPreset)
{
    pwtest::TRegisteredTypes registered;
    TSystemTypeClass cls = FindSystemTypeClass(QStringLiteral("MotturaC28"));
    ASSERT_EQ(cls, &TSystemType_MotturaC28::ClassInfo);
    // After the generic inline type; the other types register between them.
    EXPECT_EQ(SystemTypeClass(0), &TSystemType_GenericInline::ClassInfo);
    const RPreset* preset = nullptr;
    for (const RPreset& p : BuiltInPresets())
        if (p.SystemType == QStringLiteral("MotturaC28"))
            preset = &p;
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->Name, QStringLiteral("Mottura C28"));
    EXPECT_EQ(preset->ID, BuiltInPresets().back().ID); // the last type registered

    pwtest::TFakeSystemTypeHost host;
    PSystemType type = CreateSystemType(cls, &host);
    auto* t = Mottura(type);
    // Applying the preset and then EnsureValidMasterKey must give a seven-value master key that
    // ends in both full masks.
    t->ApplyPreset(preset->ID);
    t->EnsureValidMasterKey();
    EXPECT_EQ(t->NumberPins, 5);
    EXPECT_EQ(t->CutSymbols, QStringLiteral("0123456"));
    EXPECT_EQ(t->DeepestCut, 6);
    EXPECT_EQ(t->DeepestFirstCut, 6);
    EXPECT_EQ(t->MinPinSize, 2);
    EXPECT_EQ(t->MaxAdjDiff, 6);
    EXPECT_EQ(t->MaxAlikeAdjCuts, 4);
    EXPECT_FALSE(t->ReverseBitting);
    EXPECT_EQ(t->MasterCuts.size(), 7u);
    EXPECT_TRUE(t->MasterKey.endsWith(QStringLiteral("ABCDWXYZ"))) << t->MasterKey.toStdString();
    EXPECT_EQ(t->GetCylinderOrder().size(), 7);
    // The names come back as their phrase keys.
    EXPECT_EQ(t->ShortName(), QStringLiteral("TSystemType_MotturaC28.ShortName"));
    EXPECT_EQ(t->LongName(), QStringLiteral("TSystemType_MotturaC28.LongName"));
}
