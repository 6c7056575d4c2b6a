#include <gtest/gtest.h>

#include "tests/keying/MCHFixture.h"

using namespace mchtest;

namespace {

TSnakeDepths Snake(std::initializer_list<int> list)
{
    TSnakeDepths d{};
    std::size_t k = 0;
    for (int v : list)
        d[k++] = quint8(v);
    return d;
}

} // namespace

TEST_F(MCHTest, CondorTextIsSnakeDigitsAndSideLetters)
{
    TSystemType_MCH_Condor* t = Condor();
    const TBytes cuts = t->TextToCuts("1A13524AC");
    TBytes dimples;
    TSnakeDepths snake;
    quint8 side = 0;
    TSystemType_MCH_Condor::SplitCuts(cuts, dimples, snake, side);
    EXPECT_EQ(dimples, TBytes({0, 2, 4, 1, 3}));
    EXPECT_EQ(snake, Snake({1, 1, 0, 0, 2}));
    EXPECT_EQ(side, 0b101); // side pins 1 and 3
    EXPECT_EQ(t->CutsToText(cuts), "1A13524AC");
    EXPECT_EQ(TSystemType_MCH_Condor::JoinCuts(snake, dimples, side), cuts);
    // Letters in any order, each once in the text form.
    EXPECT_EQ(t->CutsToText(t->TextToCuts("1A13524CA")), "1A13524AC");
    for (const char* bad : {"1A13524AF", "1A13624", "ZZ13524", "1A1352a", "1"})
        EXPECT_TRUE(t->TextToCuts(bad).empty()) << bad;
    TSystemType_MCH_Condor::SplitCuts({1, 2, 3, 4, 5}, dimples, snake, side);
    EXPECT_TRUE(dimples.empty());
    EXPECT_EQ(side, 0);
}

TEST_F(MCHTest, CondorValidityChecksSnakeSidePinsAndSnakeRepeatsBeforeTheDimples)
{
    TSystemType_MCH_Condor* t = Condor(QStringLiteral("TB33355ABCDE"));
    ASSERT_EQ(t->MasterKey, "TB33355ABCDE");
    const TBytes master = t->MasterCuts;
    EXPECT_TRUE(t->IsValidBitting(master, true));
    EXPECT_TRUE(t->IsValidBittingText("TF33311ABCDE"));
    EXPECT_TRUE(t->IsValidBittingText("TF33311")); // no side pins at all

    TBytes noSnake = master;
    noSnake[5] = 3;
    EXPECT_FALSE(t->IsValidBitting(noSnake, true));
    TBytes sideBit5 = master;
    sideBit5.back() = 32;
    EXPECT_FALSE(t->IsValidBitting(sideBit5, true));
    // Snake repeats: five equal depths pass with at most 4 alike, four in a row fail with 2.
    EXPECT_TRUE(t->IsValidBittingText("XA33355ABCDE"));
    t->SetMaxAlikeAdjCuts(2);
    EXPECT_FALSE(t->IsValidBittingText("FA33553ABCDE")); // 21111
    EXPECT_TRUE(t->IsValidBittingText("FG33553ABCDE"));  // 21211
    t->SetMaxAlikeAdjCuts(4);
    // The generic rules on the dimples: count, in-step with the master.
    EXPECT_FALSE(t->IsValidBittingText("TB3335ABCDE"));
    EXPECT_FALSE(t->IsValidBittingText("TB43355ABCDE"));
}

TEST_F(MCHTest, CondorRandomMasterKeysCarryEverySidePinAndEvenDimples)
{
    TSystemType_MCH_Condor* t = Condor();
    for (int i = 0; i < 20; ++i) {
        const TBytes master = t->RandomBitting(true);
        ASSERT_EQ(master.size(), 11u);
        EXPECT_EQ(master.back(), 31);
        EXPECT_TRUE(t->IsValidBitting(master, true));
        for (int d = 0; d < 5; ++d)
            EXPECT_EQ(master[std::size_t(d)] % 2, 0);
    }
    bool someChildWithout = false;
    for (int i = 0; i < 20; ++i)
        someChildWithout |= t->RandomBitting(false).back() != 31;
    EXPECT_TRUE(someChildWithout);
}

TEST_F(MCHTest, CondorSidePinChoicesHalveTheParentsSidePins)
{
    struct Case
    {
        quint8 Parent;
        TBytes Choices;
    };
    const Case cases[] = {
        {0b01011, {1, 2, 8}},
        {31, {3, 5, 6, 9, 10, 12, 17, 18, 20, 24}},
        {15, {3, 5, 6, 9, 10, 12}},
        {0b00110, {2, 4}},
        {1, {}},
        {0, {}},
        {0xE0 | 0b11, {1, 2}}, // bits above the five side pins do not count
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSystemType_MCH_Condor::SidePinChoices({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.Parent}), c.Choices)
            << int(c.Parent);
    EXPECT_TRUE(TSystemType_MCH_Condor::SidePinChoices({}).empty());
}

TEST_F(MCHTest, CondorSidePinStepCyclesTheChoicesAndCarries)
{
    TSystemType_MCH_Condor* t = Condor(QStringLiteral("TB33355ABCDE"), QStringLiteral("BCDEFGA"));
    ASSERT_EQ(t->ChamberAtStep(0), 6); // the side pins change first
    t->ChamberMask = {0, 0, 0, 0, 0, 0, 1};
    const TBytes parent = t->TextToCuts("TB33355ABD"); // side pins 1, 2, 4
    t->SidePinChoicesOfNode = TSystemType_MCH_Condor::SidePinChoices(parent);
    RCuts node;
    node.Cuts = parent;
    TBytes seen;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t->NextProgression(parent, 0, &node), 0);
        seen.push_back(node.Cuts.back());
    }
    EXPECT_EQ(seen, TBytes({1, 2, 8}));
    EXPECT_EQ(t->NextProgression(parent, 0, &node), 7); // back to the first choice, carried out
    EXPECT_EQ(node.Cuts.back(), 1);
    // Not progressed: the parent's side pins.
    t->ChamberMask = {0, 0, 0, 0, 0, 0, 0};
    t->NextProgression(parent, 0, &node);
    EXPECT_EQ(node.Cuts.back(), 0b1011);
    // Progressed without choices: the node keeps its mask and the step passes on.
    t->ChamberMask = {0, 0, 0, 0, 0, 0, 1};
    t->SidePinChoicesOfNode.clear();
    node.Cuts.back() = 5;
    EXPECT_EQ(t->NextProgression(parent, 0, &node), 7);
    EXPECT_EQ(node.Cuts.back(), 5);
}

TEST_F(MCHTest, CondorRotatingCheckLooksAtDimplesSnakeAndSidePins)
{
    TSystemType_MCH_Condor* t = Condor(QStringLiteral("TB33355ABCDE"));
    t->Rotating = false;
    t->ChamberMask = {1, 0, 0, 0, 0, 1, 1};
    RCuts node;
    node.Cuts = t->TextToCuts("TF13355ABCD");
    EXPECT_TRUE(t->CheckTMKCuts(&node));
    node.Cuts = t->TextToCuts("TF33355ABCD"); // progressed dimple kept the master cut
    EXPECT_FALSE(t->CheckTMKCuts(&node));
    node.Cuts = t->TextToCuts("TB13355ABCD"); // the master's snake
    EXPECT_FALSE(t->CheckTMKCuts(&node));
    node.Cuts = t->TextToCuts("TF13355ABCDE"); // the master's side pins
    EXPECT_FALSE(t->CheckTMKCuts(&node));
    t->Rotating = true;
    t->ChamberMask = {1, 1, 0, 0, 0, 0, 0};
    node.Cuts = t->TextToCuts("TB31355ABCDE"); // one of two progressed dimples kept
    EXPECT_TRUE(t->CheckTMKCuts(&node));
}

TEST_F(MCHTest, CondorLocksKeepTheSidePinsEveryKeyHas)
{
    TSystemType_MCH_Condor* t = Condor();
    RLock& lock = Host.AddLock();
    Host.AddKey("TB33355ABCDE"); // 31
    Host.AddKey("TB33355ACD");   // 13
    Host.Link(0, 0);
    Host.Link(1, 0);
    t->UpdateLockPinning(&lock, false);
    EXPECT_EQ(lock.Pinning, "2/2/2/4/4/2/1/1/1/1^13");
    const TShearLines shear = t->GetShearLines(&lock, {}, nullptr);
    ASSERT_EQ(shear.size(), 11u);
    EXPECT_FALSE(t->CutsFitShearLines(t->TextToCuts("TB33355AC"), shear));   // side pins 1, 3
    EXPECT_TRUE(t->CutsFitShearLines(t->TextToCuts("TB33355ABCD"), shear));  // side pins 1..4
    EXPECT_FALSE(t->CutsFitShearLines(t->TextToCuts("TB33353ABCD"), shear)); // a dimple off its lines
    EXPECT_FALSE(t->CutsFitShearLines(t->TextToCuts("TB3335ABCD"), shear));  // too few cuts
    EXPECT_TRUE(t->KeyOpensLock(&Host.KeyStore[0], &lock));

    // A linked key whose text gives no cuts is left out, also of the side pins.
    Host.AddKey("not a bitting");
    Host.Link(2, 0);
    EXPECT_EQ(t->GetShearLines(&lock, {}, nullptr), shear);
    // Extra cuts count like a linked key; none at all leave 31.
    EXPECT_EQ(t->GetShearLines(&lock, t->TextToCuts("TB33355A"), nullptr).back(), 1u);
    RLock& empty = Host.AddLock();
    EXPECT_EQ(t->GetShearLines(&empty, {}, nullptr).back(), 31u);
    t->UpdateLockPinning(&empty, false);
    EXPECT_EQ(empty.Pinning, "!/!/!/!/!/!/!/!/!/!^31");
}

TEST_F(MCHTest, CondorPinningTextSplitsAtTheCaret)
{
    TSystemType_MCH_Condor* t = Condor();
    TShearLines shear = {0b100, 0b10010, 0b100, 0b10100, 0b1000, 0b10, 0b1, 0b11, 0b100, 0b110, 10};
    EXPECT_EQ(t->ShearLinesToPinning(shear), "2/13/2/22/3/1/0/01/2/11^10");
    EXPECT_EQ(t->SplitPinning("2/13/2/22/3/1/0/01/2/11^10"),
              QStringList({"2", "13", "2", "22", "3", "1", "0", "01", "2", "11"}));
    EXPECT_TRUE(t->ShearLinesToPinning({}).isEmpty());

    RLock lock;
    lock.Pinning = "2/13/2/22/3/1/0/01/2/11^10";
    const APinningRows rows = t->GetPinningRows(&lock);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Pins, TBytes({2, 1, 2, 2, 3, 1, 0, 3, 2, 4}));

    RJobLock job;
    job.Pinning = lock.Pinning;
    RHardwareCounter counter;
    t->CountLock(&job, 3, counter);
    EXPECT_EQ(counter.SidePins, AIntegers({6})); // side pins 2 and 4, three cylinders
    EXPECT_EQ(counter.SnakePins, AIntegers({3, 3, 3, 3, 3}));
    EXPECT_EQ(counter.BottomPins, AIntegers({0, 3, 9, 3}));
    RHardwareCounter none;
    job.Pinning = "2/2/2/2/2/1/1/1/1/1^0";
    t->CountLock(&job, 1, none);
    EXPECT_EQ(none.SidePins, AIntegers({0}));
}

TEST_F(MCHTest, CondorCylinderOrderRunsOverDimplesSnakeAndSidePins)
{
    TSystemType_MCH_Condor* t = Condor();
    // The preset order: snake first, then dimple chambers 5, 4, 3, 2, 1, then the side pins.
    EXPECT_EQ(t->GetCylinderOrder(), "FEDCBAG");
    EXPECT_EQ(t->RankChamber, TBytes({5, 4, 3, 2, 1, 0, 6}));
    EXPECT_EQ(t->OrderToDisplay(t->GetCylinderOrder()), "AFEDCBG");
    EXPECT_EQ(t->DisplayToOrder("AFEDCBG"), "FEDCBAG");
    EXPECT_EQ(t->OrderToDisplay("FEDCAB"), "BFEDCA "); // padded before the snake's letter moves
    // Short texts: the positions not named change last, the first latest.
    t->SetCylinderOrder("FEDCAB");
    EXPECT_EQ(t->GetCylinderOrder(), "GFEDCAB");
    t->SetCylinderOrder("");
    EXPECT_EQ(t->GetCylinderOrder(), "GFEDCBA");
    t->SetCylinderOrder("abcdefghij");
    EXPECT_EQ(t->GetCylinderOrder(), "ABCDEFG");
    // Every named order but "Custom" is stored in the form it is shown again.
    for (qint32 v = 1; v < TSystemType_MCH_Condor::NamedOrderCount; ++v) {
        t->SetCylinderOrder(TSystemType_MCH_Condor::NamedOrder(v));
        EXPECT_EQ(t->GetCylinderOrder(), TSystemType_MCH_Condor::NamedOrder(v)) << v;
    }
    const TBytes random = t->RandomCylinderOrder();
    TBytes sorted = random;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, TBytes({0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(MCHTest, CondorStoredSnakeLimitAppliesAfterReopening)
{
    // Loading takes the master key (and builds candidates) before it reads the limit.
    TSystemType_MCH_Condor* t = Condor(QStringLiteral("1A33355ABCDE"), QStringLiteral("FEDCBAG"),
                                       QStringLiteral("SnakeLimit=10"));
    ASSERT_EQ(t->MasterKey, "1A33355ABCDE");
    EXPECT_EQ(t->SnakeLimit, 10);
    t->PrepareSnakeCandidates();
    EXPECT_EQ(t->Candidates.size(), 10u);
    t->SaveSettings();
    EXPECT_EQ(Host.Info[QStringLiteral("TSystemType_MCH_Matrix")], "SnakeLimit=10"); // no progression order
    // A new master key prepares its candidates at once.
    ASSERT_TRUE(t->SetMasterKey("HH33355ABCDE"));
    EXPECT_EQ(t->MasterSnake, t->FindSnakeByCode("HH"));
    EXPECT_FALSE(t->SetMasterKey("HH3335ABCDE"));
}
