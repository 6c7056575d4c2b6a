#include <functional>
#include <random>
#include <set>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "tests/keying/MCHFixture.h"
#include "tests/keying/MCHTestUtil.h"

using namespace mchtest;

namespace {

TSnakeDepths Depths(const QList<int>& list)
{
    TSnakeDepths d{};
    for (int k = 0; k < 5; ++k)
        d[std::size_t(k)] = quint8(list[k]);
    return d;
}

QStringList Codes(const TPointers& entries)
{
    QStringList codes;
    for (void* p : entries)
        codes << static_cast<const RSnakeLookup*>(p)->Code;
    return codes;
}

// Counts the draws it hands out.
class TCountingRandom : public TRandomSource
{
public:
    std::uint32_t Below(std::uint32_t bound) override
    {
        ++Draws;
        return bound ? std::uint32_t(Engine() % bound) : 0;
    }
    std::mt19937 Engine{7};
    int Draws = 0;
};

} // namespace

TEST_F(MCHTest, EverySnakeCodeRoundTripsThroughItsDepthsAndItsText)
{
    TSystemType_MCH_Matrix* t = Matrix();
    ASSERT_EQ(t->SnakeTable.size(), 243u);
    ASSERT_EQ(Snakes().size(), 243u);
    EXPECT_EQ(TSystemType_MCH_Matrix::SnakeTableText().size(), 1943);
    std::set<QString> depthTexts;
    for (const auto& [code, depths] : Snakes()) {
        SCOPED_TRACE(code.toStdString());
        RSnakeLookup* byCode = t->FindSnakeByCode(code);
        ASSERT_NE(byCode, nullptr);
        EXPECT_EQ(byCode->Depths, Depths(depths));
        RSnakeLookup* byDepths = t->FindSnakeByDepths(Depths(depths));
        ASSERT_NE(byDepths, nullptr);
        EXPECT_EQ(byDepths->Code, code);
        const QString text = code + QStringLiteral("52146");
        EXPECT_EQ(t->CutsToText(t->TextToCuts(text)), text);
        depthTexts.insert(QString::number(depths[0]) + QString::number(depths[1]) + QString::number(depths[2]) +
                          QString::number(depths[3]) + QString::number(depths[4]));
    }
    EXPECT_EQ(depthTexts.size(), 243u); // every combination of five depths 0..2 exactly once
    // The candidate list starts as the whole table in table order.
    EXPECT_EQ(t->Candidates.size(), 243u);
    EXPECT_EQ(Codes(t->Candidates).mid(0, 3), QStringList({"1A", "1B", "1C"}));
}

TEST_F(MCHTest, BittingTextIsSnakeCodeThenDimpleSymbols)
{
    TSystemType_MCH_Matrix* t = Matrix();
    const TBytes cuts = {0, 2, 4, 6, 1, 1, 1, 0, 0, 2};
    EXPECT_EQ(t->CutsToText(cuts), "1A13572");
    EXPECT_EQ(t->TextToCuts("1A13572"), cuts);
    TBytes dimples;
    TSnakeDepths snake;
    TSystemType_MCH_Matrix::SplitCuts(cuts, dimples, snake);
    EXPECT_EQ(dimples, TBytes({0, 2, 4, 6, 1}));
    EXPECT_EQ(snake, Depths({1, 1, 0, 0, 2}));
    TSystemType_MCH_Matrix::SplitCuts({1, 2, 3}, dimples, snake);
    EXPECT_TRUE(dimples.empty());
    EXPECT_EQ(snake, Depths({0, 0, 0, 0, 0}));

    for (const char* bad : {"", "1", "1A", "ZZ13572", "1a13572", "1A13582", "1A1357 "})
        EXPECT_TRUE(t->TextToCuts(bad).empty()) << bad;
    // Snake depths outside the table print as "!!".
    EXPECT_EQ(t->CutsToText({0, 2, 4, 6, 1, 3, 1, 0, 0, 2}), "!!13572");
}

TEST_F(MCHTest, ValidityNeedsATableSnakeThenTheGenericRulesOnTheDimples)
{
    TSystemType_MCH_Matrix* t = Matrix(QStringLiteral("HH52146"));
    ASSERT_EQ(t->MasterKey, "HH52146");
    ASSERT_EQ(t->MasterCuts.size(), 10u);
    struct Case
    {
        const char* Text;
        bool Master;
        bool Valid;
    };
    const Case cases[] = {
        {"HH52146", true, true},  {"HH52146", false, true}, {"XX52146", false, true}, // any table snake
        {"HH32146", false, true}, {"HH52144", false, true},                          // in step with the master
        {"HH62146", false, false},                                                   // not in step
        {"HH52746", false, false},                                                   // 1 next to 6: MACS 3
        {"HH5214", false, false}, {"HH521466", false, false},                        // dimple count
        {"HH55556", true, true},  {"HH55555", true, false},                          // alike runs (max 4)
    };
    for (const Case& c : cases)
        EXPECT_EQ(t->IsValidBitting(t->TextToCuts(c.Text), c.Master), c.Valid) << c.Text << " master " << c.Master;
    TBytes noTableSnake = t->TextToCuts("HH52146");
    noTableSnake.back() = 3;
    EXPECT_FALSE(t->IsValidBitting(noTableSnake, true));
    EXPECT_TRUE(t->IsValidBittingText("HH32146"));
    EXPECT_FALSE(t->IsValidBittingText("!!72146"));
}

TEST_F(MCHTest, RandomBittingsTakeTheirSnakeFromTheMiddleDepthPool)
{
    TSystemType_MCH_Matrix* t = Matrix();
    struct Case
    {
        qint32 MaxAlike;
        std::size_t Pool;
        int Lo, Hi;
    };
    // Snakes with k middle depths: C(5, k) x 2^(5 - k).
    for (const Case& c : {Case{1, 80, 1, 1}, Case{2, 80, 2, 2}, Case{4, 10, 4, 4}, Case{6, 11, 4, 6}}) {
        t->SetMaxAlikeAdjCuts(c.MaxAlike);
        const auto pool = t->RandomSnakePool();
        EXPECT_EQ(pool.size(), c.Pool) << c.MaxAlike;
        for (std::size_t i = 1; i < pool.size(); ++i)
            EXPECT_LT(pool[i - 1]->Code, pool[i]->Code); // by-code order
        const TBytes master = t->RandomBitting(true);
        ASSERT_EQ(master.size(), 10u);
        EXPECT_TRUE(t->IsValidBitting(master, true)) << c.MaxAlike;
        const int middles = int(std::count(master.end() - 5, master.end(), quint8(1)));
        EXPECT_GE(middles, c.Lo);
        EXPECT_LE(middles, c.Hi);
    }
    // With no master key no key bitting is valid: all 10001 tries are made, each five dimples and a snake.
    t->SetMasterKey(QString());
    TCountingRandom counting;
    SetRandomSource(&counting);
    const TBytes last = t->RandomBitting(false);
    SetRandomSource(nullptr);
    EXPECT_EQ(counting.Draws, 10001 * 6);
    EXPECT_EQ(last.size(), 10u);
}

TEST_F(MCHTest, CandidatesAreTheMasterSnakeAndThoseThreeStepsAway)
{
    TSystemType_MCH_Matrix* t = Matrix(QStringLiteral("1A52146"));
    ASSERT_EQ(t->MasterKey, "1A52146");
    t->PrepareSnakeCandidates();
    const QStringList all = {"1A", "3H", "5H", "5K", "6M", "7K", "AA", "AE", "BA", "CD", "CG", "CM", "DF",
                             "FE", "FH", "GA", "HE", "KG", "MA", "PB", "SG", "SM", "TC", "UE", "UM", "XZ"};
    EXPECT_EQ(Codes(t->Candidates), all);
    EXPECT_EQ(t->FindSnakeByCode("1B")->Distance, 12); // 0 + 1 + 1 + 0 + 10: dropped
    EXPECT_EQ(t->MasterSnake, t->FindSnakeByCode("1A"));

    // A limit keeps the smallest distances; which of the equal ones survive is the sort's tie order.
    struct Case
    {
        qint32 Limit;
        QStringList Expected;
    };
    const Case cases[] = {
        {10, {"1A", "KG", "MA", "PB", "FH", "GA", "HE", "UE", "UM", "XZ"}},
        {20, {"1A", "KG", "MA", "PB", "FH", "GA", "HE", "UE", "UM", "XZ", "SG", "SM", "TC", "FE", "6M", "7K", "AA", "3H",
              "5H", "5K"}},
        {30, all},
        {0, all},
    };
    for (const Case& c : cases) {
        t->SetSnakeLimit(c.Limit);
        t->PrepareSnakeCandidates(); // a changed limit alone rebuilds the list
        EXPECT_EQ(Codes(t->Candidates), c.Expected) << c.Limit;
    }
}

TEST_F(MCHTest, SnakeLimitRoundsToTensHalvesToEvenAndClamps)
{
    TSystemType_MCH_Matrix* t = Matrix();
    const std::pair<qint32, qint32> cases[] = {{14, 10}, {15, 20}, {25, 20}, {35, 40}, {55, 40},
                                               {-5, 0},  {5, 0},   {0, 0},   {40, 40}, {1000, 40}};
    for (const auto& [value, stored] : cases) {
        t->SetSnakeLimit(value);
        EXPECT_EQ(t->SnakeLimit, stored) << value;
    }
}

TEST_F(MCHTest, ProgressionOrderSetsTheOdometerOfChambersAndSnake)
{
    TSystemType_MCH_Matrix* t = Matrix();
    t->SetProgressionOrder(0);
    EXPECT_EQ(t->RankChamber, TBytes({3, 2, 4, 1, 0, 5})); // chamber 4, 3, 5, 2, 1, snake
    EXPECT_EQ(t->GetCylinderOrder(), "EDBACF");
    t->SetProgressionOrder(1);
    EXPECT_EQ(t->RankChamber, TBytes({5, 3, 2, 4, 1, 0}));
    t->SetProgressionOrder(7);
    EXPECT_EQ(t->ProgressionOrder, 1);
    t->SetProgressionOrder(-3);
    EXPECT_EQ(t->ProgressionOrder, 0);
    // A cylinder order changes nothing here.
    t->SetCylinderOrder("ABCDEF");
    EXPECT_EQ(t->RankChamber, TBytes({3, 2, 4, 1, 0, 5}));

    // With everything progressed, the first step moves chamber 4 in order 0 and the snake in order 1.
    t->PrepareSnakeCandidates();
    for (qint32 order : {0, 1}) {
        t->SetProgressionOrder(order);
        t->ChamberMask.assign(6, 1);
        RCuts node;
        node.Cuts = t->MasterCuts;
        EXPECT_EQ(t->NextProgression(t->MasterCuts, 0, &node), 0);
        TBytes changed;
        for (std::size_t i = 0; i < node.Cuts.size(); ++i)
            if (node.Cuts[i] != t->MasterCuts[i])
                changed.push_back(quint8(i));
        if (order == 0)
            EXPECT_EQ(changed, TBytes({3}));
        else
            EXPECT_FALSE(changed.empty() || changed.front() < 5) << "only snake depths change";
    }
}

TEST_F(MCHTest, TheSnakeStepWalksTheCandidatesAndCarriesPastTheParent)
{
    TSystemType_MCH_Matrix* t = Matrix();
    RSnakeLookup* a = t->FindSnakeByCode("HH");
    RSnakeLookup* x = t->FindSnakeByCode("1A");
    RSnakeLookup* y = t->FindSnakeByCode("XZ");
    t->Candidates = {a, x, y};
    t->SetProgressionOrder(1); // the snake is step 0
    t->ChamberMask = {0, 0, 0, 0, 0, 1};
    const TBytes parent = t->TextToCuts("HH52146");
    RCuts node;
    node.Cuts = parent;
    auto snakeCode = [&] { return t->CutsToText(node.Cuts).left(2); };
    EXPECT_EQ(t->NextProgression(parent, 0, &node), 0);
    EXPECT_EQ(snakeCode(), "1A");
    EXPECT_EQ(t->NextProgression(parent, 0, &node), 0);
    EXPECT_EQ(snakeCode(), "XZ");
    // Round to the parent's snake: the one after it, and a carry that runs the odometer out.
    EXPECT_EQ(t->NextProgression(parent, 0, &node), 6);
    EXPECT_EQ(snakeCode(), "1A");
    EXPECT_EQ(t->CutsToText(node.Cuts).mid(2), "52146"); // dimples not progressed follow the parent

    // A child snake outside the candidates ends the run.
    node.Cuts = t->TextToCuts("9K52146");
    try {
        t->NextProgression(parent, 0, &node);
        FAIL() << "no error";
    } catch (const EPwError& e) {
        EXPECT_STREQ(e.what(), "Invalid Child Snake Code");
    }
    // So does a parent outside them: the odometer would never come round to it.
    node.Cuts = t->TextToCuts("1A52146");
    EXPECT_THROW(t->NextProgression(t->TextToCuts("9K52146"), 0, &node), EPwError);
    // Not progressed: the parent's snake is copied.
    t->ChamberMask = {0, 0, 0, 1, 0, 0};
    node.Cuts = t->TextToCuts("XZ52146");
    t->NextProgression(parent, 0, &node);
    EXPECT_EQ(snakeCode(), "HH");
}

TEST_F(MCHTest, RotatingIsForcedFromFourProgressedPositionsInTheMatrixOnly)
{
    TSystemType_MCH_Matrix* t = Matrix();
    t->ChamberMask = {1, 1, 1, 0, 0, 0};
    t->DecideRotating();
    const bool threeRotating = t->Rotating;
    t->ChamberMask = {1, 1, 0, 0, 1, 1};
    t->DecideRotating();
    EXPECT_TRUE(t->Rotating);
    t->ChamberMask = {1, 1, 1, 0, 0, 0};
    t->DecideRotating();
    EXPECT_EQ(t->Rotating, threeRotating);
    Type.reset();

    TSystemType_MCH_Condor* c = Condor();
    c->ChamberMask = {1, 1, 1, 1, 1, 0, 0};
    c->DecideRotating();
    const bool generic = c->Rotating;
    c->TSystemType_GenericInline::DecideRotating();
    EXPECT_EQ(c->Rotating, generic);
}

TEST_F(MCHTest, ShearLinesOpenTheMiddleSnakeDepthBetweenShallowAndDeep)
{
    TSystemType_MCH_Matrix* t = Matrix();
    RLock& lock = Host.AddLock();
    Host.AddKey("HH52146");
    Host.AddKey("HH72146");
    Host.Link(0, 0);
    Host.Link(1, 0);
    RKey& deep = Host.AddKey("HK52146"); // snake 22233: last position deep
    (void)deep;
    Host.Link(2, 0);
    TShearLines shear = t->GetShearLines(&lock, {}, nullptr);
    ASSERT_EQ(shear.size(), 10u);
    EXPECT_EQ(shear[0], 0b1010000u); // depths 4 and 6
    EXPECT_EQ(shear[9], 0b110u);     // depths 1 and 2
    // Keys at the shallow and the deep depth of one position: also the middle one.
    Host.AddKey("HE52146"); // snake 22222
    Host.AddKey("HA52146"); // snake 22211
    Host.Link(3, 0);
    Host.Link(4, 0);
    shear = t->GetShearLines(&lock, {}, nullptr);
    EXPECT_EQ(shear[9], 0b111u);
    t->UpdateLockPinning(&lock, false);
    EXPECT_EQ(lock.Pinning, "42/1/0/3/5/1/1/1/011/011");

    // Without the two keys a 0-and-2 position alone becomes 0, 1, 2 as well.
    RLock& other = Host.AddLock();
    Host.Link(4, 1); // snake 22211: last two positions shallow
    EXPECT_EQ(t->GetShearLines(&other, t->TextToCuts("HK52146"), nullptr)[9], 7u);
    EXPECT_EQ(t->GetShearLines(nullptr, {}, nullptr).size(), 0u);
}

TEST_F(MCHTest, PinningRowsGiveOneSnakePinTypePerPosition)
{
    TSystemType_MCH_Matrix* t = Matrix();
    RLock& lock = Host.AddLock();
    lock.Pinning = "42/11/0/3/5/0/1/2/01/11";
    APinningRows rows = t->GetPinningRows(&lock);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Kind, 1);
    EXPECT_EQ(rows[0].Pins, TBytes({4, 1, 0, 3, 5, 0, 1, 2, 3, 4}));
    EXPECT_EQ(rows[1].Pins, TBytes({2, 1, 255, 255, 255, 255, 255, 255, 255, 255}));

    lock.Pinning = "4/1/0/3/5/011/02/!/2/2";
    rows = t->GetPinningRows(&lock);
    ASSERT_EQ(rows.size(), 1u); // the rows left with no pin are dropped
    EXPECT_EQ(rows[0].Pins, TBytes({4, 1, 0, 3, 5, 5, 5, 255, 2, 2})); // "!": no snake pin, not "all three"

    // Drawing shows the same: the "!" position has no pin.
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QRect rect(0, 0, 0, 0);
    EXPECT_TRUE(t->DrawLock(painter, &lock, rect));
    EXPECT_GT(rect.width(), 0);
    EXPECT_GT(rect.height(), 0);
    lock.Pinning.clear();
    EXPECT_FALSE(t->DrawLock(painter, &lock, rect));
    EXPECT_EQ(rect.right(), rect.left());
}

TEST_F(MCHTest, CountingTakesBottomMasterAndSnakePins)
{
    TSystemType_MCH_Matrix* t = Matrix();
    RJobLock lock;
    lock.Pinning = "42/11/!/3/5/0/1/2/01/11";
    RHardwareCounter counter;
    t->CountLock(&lock, 2, counter);
    EXPECT_EQ(counter.LockCylinders, 2);
    EXPECT_EQ(counter.NoHardware, 2);
    EXPECT_EQ(counter.BottomPins, AIntegers({0, 2, 0, 2, 2, 2}));
    EXPECT_EQ(counter.MasterPins, AIntegers({0, 2, 2}));
    EXPECT_EQ(counter.SnakePins, AIntegers({2, 2, 2, 2, 2}));

    RHardwareCounter snakes;
    lock.Pinning = "4/1/0/3/5/02/011/012/!/11";
    t->CountLock(&lock, 1, snakes);
    EXPECT_EQ(snakes.SnakePins, AIntegers({0, 0, 0, 0, 1, 2})); // "012" and "!" are not snake pins
    RHardwareCounter none;
    t->CountLock(&lock, 0, none);
    EXPECT_EQ(none.LockCylinders, 0);
}

TEST_F(MCHTest, PinSizeIsCheckedOnTheDimplesOnly)
{
    TSystemType_MCH_Matrix* t = Matrix();
    TShearLines shear(10, 0b1);
    shear[9] = 0b11; // snake pins one depth apart
    EXPECT_TRUE(t->CheckMinPinSize(shear));
    shear[2] = 0b1100; // dimple lines at 2 and 3, minimum 2
    EXPECT_FALSE(t->CheckMinPinSize(shear));
    EXPECT_FALSE(t->CheckMinPinSize(TShearLines(2, 0b11))); // never past the end of short lines
    EXPECT_TRUE(t->CheckMinPinSize({}));
}

TEST_F(MCHTest, LoadingKeepsFiveDimplesAndAValidStoredMasterKey)
{
    // A generic row with another pin count (a project recreated as a Matrix one) still gives five chambers
    // and keeps its valid master key.
    Host.Info[QStringLiteral("TSystemType_GenericInline")] =
        MatrixRow(QStringLiteral("HH52146")).replace("NumberPins=5", "NumberPins=6");
    Type = CreateSystemType(&TSystemType_MCH_Matrix::ClassInfo, &Host);
    auto* t = static_cast<TSystemType_MCH_Matrix*>(Type.get());
    EXPECT_EQ(t->NumberPins, 5);
    EXPECT_EQ(t->MasterKey, "HH52146");
    Type.reset();

    // A master key made for six pins is replaced by a valid five-pin one.
    Host.Info[QStringLiteral("TSystemType_GenericInline")] =
        MatrixRow(QStringLiteral("HH521464")).replace("NumberPins=5", "NumberPins=6");
    Type = CreateSystemType(&TSystemType_MCH_Matrix::ClassInfo, &Host);
    t = static_cast<TSystemType_MCH_Matrix*>(Type.get());
    EXPECT_EQ(t->NumberPins, 5);
    EXPECT_TRUE(t->IsValidBitting(t->MasterCuts, true)) << t->MasterKey.toStdString();
}

TEST_F(MCHTest, OwnRowIsReadWithTheCondorRowAsFallbackAndSaved)
{
    Host.Info[QStringLiteral("TSystemType_MCH_Condor")] = QStringLiteral("SnakeLimit=30\nProgressionOrder=1");
    TSystemType_MCH_Matrix* t = Matrix();
    EXPECT_EQ(t->SnakeLimit, 30);
    EXPECT_EQ(t->ProgressionOrder, 1);
    t->SetSnakeLimit(20);
    t->SaveSettings();
    EXPECT_EQ(Host.Info[QStringLiteral("TSystemType_MCH_Matrix")], "SnakeLimit=20\nProgressionOrder=1");
    EXPECT_TRUE(Host.Info[QStringLiteral("TSystemType_GenericInline")].contains("MasterKey=HH52146"));
    Type.reset();
    // The own row wins once it exists.
    t = Matrix(QStringLiteral("HH52146"), QStringLiteral("SnakeLimit=10"));
    EXPECT_EQ(t->SnakeLimit, 10);
    EXPECT_EQ(t->ProgressionOrder, 0);
}

TEST_F(MCHTest, CodingWithoutAValidMasterKeyStopsCleanly)
{
    for (bool condor : {false, true}) {
        SCOPED_TRACE(condor ? "Condor" : "Matrix");
        TSystemType_MCH_Matrix* t = condor ? static_cast<TSystemType_MCH_Matrix*>(Condor()) : Matrix();
        Host.AddLock();
        Host.AddKey();
        Host.Link(int(Host.KeyStore.size()) - 1, int(Host.LockStore.size()) - 1);
        t->SetMasterKey(QStringLiteral("no such key"));
        ASSERT_TRUE(t->MasterKey.isEmpty());
        try {
            t->GenerateBittings();
            FAIL() << "coded without a master key";
        } catch (const TPwException& e) {
            EXPECT_EQ(e.Code(), "Error_InvalidMasterKey");
        }
        EXPECT_FALSE(t->Generating);
        Type.reset();
    }
}

TEST_F(MCHTest, ProgressionReachesTheSnakeAndTheSidePositions)
{
    struct Case
    {
        bool Condor;
        qint32 Positions;
    };
    for (const Case& c : {Case{false, 6}, Case{true, 7}}) {
        SCOPED_TRACE(c.Condor ? "Condor" : "Matrix");
        TSystemType_MCH_Matrix* t = c.Condor ? static_cast<TSystemType_MCH_Matrix*>(Condor()) : Matrix();
        EXPECT_EQ(t->ProgressionPositions(), c.Positions);
        EXPECT_EQ(t->ProgressionLength(), c.Positions);
        // The last ranks are the snake (Matrix order 0) and the side pins (Condor preset order).
        EXPECT_EQ(t->ChamberAtStep(c.Positions - 1), c.Positions - 1);
        EXPECT_EQ(t->ChamberAtStep(c.Positions), 0);
        TBytes mask(std::size_t(c.Positions), 0);
        for (qint32 i = 0; i < c.Positions; ++i)
            EXPECT_TRUE(t->AllocateAnotherChamber(mask));
        EXPECT_EQ(mask, TBytes(std::size_t(c.Positions), 1));
        EXPECT_FALSE(t->AllocateAnotherChamber(mask));
        Type.reset();
    }
}
