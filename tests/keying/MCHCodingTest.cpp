#include <random>
#include <set>
#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "tests/keying/MCHFixture.h"
#include "tests/keying/MCHTestUtil.h"

using namespace mchtest;

namespace {

// A grand master over `masters` masters with `changes` change keys each, and when asked a cross-keyed key
// that opens one lock of the first and one of the second master's wing.
void BuildOffice(codingtest::TProjectHost& host, int masters, int changes, bool cross = true)
{
    const int locks = masters * changes;
    for (int l = 0; l < locks; ++l)
        host.AddLock();
    host.AddKey();
    for (int l = 0; l < locks; ++l)
        host.Link(0, l);
    for (int m = 0; m < masters; ++m) {
        host.AddKey();
        const int master = int(host.KeyStore.size()) - 1;
        for (int c = 0; c < changes; ++c) {
            host.Link(master, m * changes + c);
            host.AddKey();
            host.Link(int(host.KeyStore.size()) - 1, m * changes + c);
        }
    }
    if (cross && masters >= 2) {
        host.AddKey();
        host.Link(int(host.KeyStore.size()) - 1, 0);
        host.Link(int(host.KeyStore.size()) - 1, changes);
    }
}

// Every key is coded, valid, unique, and opens exactly its linked locks as an independent reader sees it.
void ExpectCodedSystem(codingtest::TProjectHost& host, TSystemType_MCH_Matrix& type, bool condor)
{
    std::set<QString> distinct;
    for (RKey& key : host.KeyStore) {
        SCOPED_TRACE(key.Number.toStdString() + " " + key.Cuts.toStdString());
        EXPECT_FALSE(key.Cuts.isEmpty());
        EXPECT_TRUE(type.IsValidBittingText(key.Cuts));
        distinct.insert(key.Cuts);
    }
    EXPECT_EQ(distinct.size(), host.KeyStore.size());
    for (RLock& lock : host.LockStore) {
        EXPECT_EQ(lock.Pinning, type.ShearLinesToPinning(type.GetShearLines(&lock, {}, nullptr)));
        EXPECT_EQ(lock.Pinning.contains('^'), condor);
    }
    for (RKey& key : host.KeyStore) {
        const RReadKey read = ReadKey(key.Cuts, type.CutSymbols, condor);
        ASSERT_TRUE(read.Ok) << key.Cuts.toStdString();
        for (RLock& lock : host.LockStore)
            EXPECT_EQ(Opens(read, lock.Pinning), host.HasKeyLock(key.ID, lock.ID))
                << key.Number.toStdString() << " " << key.Cuts.toStdString() << " / " << lock.Number.toStdString()
                << " " << lock.Pinning.toStdString();
    }
    EXPECT_EQ(type.FindPhantoms(), 0);
}

} // namespace

TEST_F(MCHTest, MatrixCodesWholeSystemsInBothProgressionOrdersAndWithALimit)
{
    struct Case
    {
        const char* Row;
        int Masters, Changes;
    };
    for (const Case& c : {Case{"SnakeLimit=0\nProgressionOrder=0", 3, 4}, Case{"SnakeLimit=0\nProgressionOrder=1", 3, 4},
                          Case{"SnakeLimit=10\nProgressionOrder=1", 2, 8}, Case{"SnakeLimit=20\nProgressionOrder=0", 4, 6}}) {
        SCOPED_TRACE(c.Row);
        Host = codingtest::TProjectHost();
        BuildOffice(Host, c.Masters, c.Changes);
        TSystemType_MCH_Matrix* t = Matrix(QStringLiteral("HH52146"), QString::fromLatin1(c.Row));
        t->GenerateBittings();
        ExpectCodedSystem(Host, *t, false);
        EXPECT_EQ(Host.KeyStore[0].Cuts, "HH52146"); // the grand master takes the master key
        if (t->SnakeLimit != 0) {
            EXPECT_EQ(t->Candidates.size(), std::size_t(t->SnakeLimit));
            for (RKey& key : Host.KeyStore)
                EXPECT_NE(std::find(t->Candidates.begin(), t->Candidates.end(), t->FindSnakeByCode(key.Cuts)),
                          t->Candidates.end())
                    << key.Cuts.toStdString();
        }
        if (t->ProgressionOrder == 1) {
            // The snake changes first: the masters differ from the grand master in their snake.
            EXPECT_NE(Host.KeyStore[1].Cuts.left(2), "HH");
        }
        Type.reset();
    }
}

TEST_F(MCHTest, CondorCodesWholeSystemsInEveryNamedOrder)
{
    for (qint32 v = 1; v < TSystemType_MCH_Condor::NamedOrderCount; ++v) {
        SCOPED_TRACE(TSystemType_MCH_Condor::NamedOrder(v).toStdString());
        Host = codingtest::TProjectHost();
        BuildOffice(Host, 3, 4);
        TSystemType_MCH_Condor* t = Condor(QStringLiteral("TB33355ABCDE"), TSystemType_MCH_Condor::NamedOrder(v));
        t->GenerateBittings();
        ExpectCodedSystem(Host, *t, true);
        EXPECT_EQ(t->MasterSideMask, 31);
        Type.reset();
    }
}

TEST_F(MCHTest, CondorMastersTakeSidePinsFromTheChoicesWhenSidePinsChangeFirst)
{
    BuildOffice(Host, 3, 3, false);
    TSystemType_MCH_Condor* t = Condor(QStringLiteral("TB33355ABCDE"), QStringLiteral("BCDEFGA"));
    t->GenerateBittings();
    ExpectCodedSystem(Host, *t, true);
    // Masters under a five-pin grand master carry two side pins; below them the side pins were fixed by the
    // level above, so the change keys keep their master's.
    const TBytes masterChoices = TSystemType_MCH_Condor::SidePinChoices(t->MasterCuts);
    for (int m = 0; m < 3; ++m) {
        const RKey& master = Host.KeyStore[std::size_t(1 + m * 4)];
        const quint8 side = t->TextToCuts(master.Cuts).back();
        EXPECT_NE(std::find(masterChoices.begin(), masterChoices.end(), side), masterChoices.end())
            << master.Cuts.toStdString();
        for (int c = 1; c <= 3; ++c) {
            const quint8 child = t->TextToCuts(Host.KeyStore[std::size_t(1 + m * 4 + c)].Cuts).back();
            EXPECT_EQ(child, side);
        }
    }
}

TEST_F(MCHTest, HandTypedMCHKeysAreKeptAndCodedAround)
{
    BuildOffice(Host, 2, 3);
    // Kept: one cut per chamber and the snake, not one per pin chamber.
    Host.KeyStore[1].Cuts = QStringLiteral("HH32126");
    Host.KeyStore[1].Version = -1;
    TSystemType_MCH_Matrix* t = Matrix();
    t->GenerateBittings();
    EXPECT_EQ(Host.KeyStore[1].Cuts, "HH32126");
    for (RKey& key : Host.KeyStore) {
        const RReadKey read = ReadKey(key.Cuts, t->CutSymbols, false);
        for (RLock& lock : Host.LockStore)
            EXPECT_EQ(Opens(read, lock.Pinning), Host.HasKeyLock(key.ID, lock.ID)) << key.Cuts.toStdString();
    }
}

TEST_F(MCHTest, ASnakeParentOutsideTheCandidatesEndsBruteForceWithAnError)
{
    // A hand-typed master whose snake is no candidate of the grand master's, fixed in four dimples: its six
    // change keys run out of the one free dimple and brute force progresses the snake as well.
    for (int l = 0; l < 7; ++l)
        Host.AddLock();
    Host.AddKey();
    for (int l = 0; l < 7; ++l)
        Host.Link(0, l);
    Host.AddKey(QStringLiteral("9K34326"), -1);
    for (int l = 0; l < 6; ++l) {
        Host.Link(1, l);
        Host.AddKey();
        Host.Link(int(Host.KeyStore.size()) - 1, l);
    }
    TSystemType_MCH_Matrix* t = Matrix(QStringLiteral("HH52146"), QStringLiteral("ProgressionOrder=1"));
    t->PrepareSnakeCandidates();
    ASSERT_EQ(std::find(t->Candidates.begin(), t->Candidates.end(), t->FindSnakeByCode("9K")), t->Candidates.end());
    Host.KeyStore[2].Cuts = QStringLiteral("HH12146");
    try {
        t->GenerateBittings();
        FAIL() << "coded";
    } catch (const TPwException&) {
        FAIL() << "not the snake error";
    } catch (const EPwError& e) {
        EXPECT_STREQ(e.what(), "Invalid Child Snake Code");
    }
    // Nothing was changed.
    EXPECT_EQ(Host.KeyStore[2].Cuts, "HH12146");
    EXPECT_FALSE(t->Generating);
}

TEST_F(MCHTest, RandomSystemsAreCodedCorrectlyOrRefusedWithAllCodesUsed)
{
    std::mt19937 rng(2026);
    int coded = 0;
    for (int run = 0; run < 40; ++run) {
        const bool condor = run % 2 == 1;
        SCOPED_TRACE("run " + std::to_string(run));
        Host = codingtest::TProjectHost();
        const int masters = 1 + int(rng() % 3);
        const int changes = 1 + int(rng() % 5);
        BuildOffice(Host, masters, changes, rng() % 2 == 0);
        if (rng() % 3 == 0)
            Host.AddKey(); // a key without locks
        const QString row = QStringLiteral("SnakeLimit=%1\nProgressionOrder=%2").arg(10 * int(rng() % 5)).arg(rng() % 2);
        TSystemType_MCH_Matrix* t =
            condor ? static_cast<TSystemType_MCH_Matrix*>(Condor(QStringLiteral("TB33355ABCDE"),
                                                                 TSystemType_MCH_Condor::NamedOrder(1 + int(rng() % 6)),
                                                                 row))
                   : Matrix(QStringLiteral("HH52146"), row);
        try {
            t->GenerateBittings();
            ++coded;
            ExpectCodedSystem(Host, *t, condor);
        } catch (const TPwException& e) {
            EXPECT_EQ(e.Code(), "Error_AllCodesUsed");
        }
        Type.reset();
    }
    EXPECT_GT(coded, 30);
}
