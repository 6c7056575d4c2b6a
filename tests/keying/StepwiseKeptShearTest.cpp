#include <functional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uGenericInlineCodingExtra.h"
#include "keying/uGenericInlineEngine.h"
#include "tests/keying/EngineTestUtil.h"
#include "tests/keying/MCHFixture.h"
#include "tests/keying/MCHTestUtil.h"
#include "tests/keying/MotturaTestUtil.h"

using codingtest::TProjectHost;

namespace {

// One type as a project made from its built-in preset has it, with the extra settings rows of a case.
struct RTypeCase
{
    const char* Name;
    std::function<PSystemType(TProjectHost&)> Make;
};

PSystemType MakeMatrix(TProjectHost& host, const QString& matrixRow)
{
    host.Info[QStringLiteral("TSystemType_GenericInline")] = mchtest::MatrixRow(QStringLiteral("HH52146"));
    host.Info[QStringLiteral("TSystemType_MCH_Matrix")] = matrixRow;
    return CreateSystemType(&TSystemType_MCH_Matrix::ClassInfo, &host);
}

PSystemType MakeCondor(TProjectHost& host, const QString& order, const QString& matrixRow)
{
    host.Info[QStringLiteral("TSystemType_GenericInline")] = mchtest::CondorRow(QStringLiteral("TB33355ABCDE"), order);
    host.Info[QStringLiteral("TSystemType_MCH_Matrix")] = matrixRow;
    return CreateSystemType(&TSystemType_MCH_Condor::ClassInfo, &host);
}

const std::vector<RTypeCase>& TypeCases()
{
    static const std::vector<RTypeCase> cases = {
        {"Matrix", [](TProjectHost& h) { return MakeMatrix(h, QStringLiteral("SnakeLimit=0\nProgressionOrder=0")); }},
        {"Matrix, 12 snakes, snake first",
         [](TProjectHost& h) { return MakeMatrix(h, QStringLiteral("SnakeLimit=12\nProgressionOrder=1")); }},
        {"Condor", [](TProjectHost& h) { return MakeCondor(h, QStringLiteral("FEDCBAG"), QString()); }},
        {"Condor, 8 snakes, order GFEDCBA",
         [](TProjectHost& h) { return MakeCondor(h, QStringLiteral("GFEDCBA"), QStringLiteral("SnakeLimit=8")); }},
        {"Mottura", [](TProjectHost& h) { return motturatest::MakeMottura(h); }},
        {"Mottura, order ABCDEFG",
         [](TProjectHost& h) {
             return motturatest::MakeMottura(h, QStringLiteral("13024ABCDWXYZ"), QStringLiteral("ABCDEFG"));
         }},
    };
    return cases;
}

// A random order of several levels: grand masters over masters over change keys, now and then a cross-keyed
// change key, a key without locks and, unless virtualTop, a top master key over every lock. With more, a few
// further locks and change keys come last, under masters that are already there.
void BuildOrder(TProjectHost& host, std::uint32_t seed, bool virtualTop, bool more)
{
    std::mt19937 rng(seed);
    const int grands = 2 + int(rng() % 2);
    std::vector<std::vector<int>> masterLocks;
    std::vector<int> masterKeys;
    std::vector<int> masterGrand;
    std::vector<int> grandKeys;
    if (!virtualTop)
        host.AddKey(QString());
    for (int g = 0; g < grands; ++g) {
        grandKeys.push_back(int(host.KeyStore.size()));
        host.AddKey();
        const int masters = 1 + int(rng() % 3);
        for (int m = 0; m < masters; ++m) {
            masterKeys.push_back(int(host.KeyStore.size()));
            masterGrand.push_back(grandKeys.back());
            host.AddKey();
            masterLocks.emplace_back();
            const int changes = 2 + int(rng() % 3);
            for (int c = 0; c < changes; ++c) {
                const int lock = int(host.LockStore.size());
                host.AddLock(QStringLiteral("old"));
                masterLocks.back().push_back(lock);
                host.AddKey();
                host.Link(int(host.KeyStore.size()) - 1, lock);
            }
        }
    }
    const auto linkUpwards = [&](int master, int lock) {
        host.Link(masterKeys[std::size_t(master)], lock);
        host.Link(masterGrand[std::size_t(master)], lock);
        if (!virtualTop)
            host.Link(0, lock);
    };
    for (std::size_t m = 0; m < masterLocks.size(); ++m)
        for (int lock : masterLocks[m])
            linkUpwards(int(m), lock);
    if (rng() % 2 == 0) {
        host.AddKey();
        host.Link(int(host.KeyStore.size()) - 1, masterLocks.front().front());
        host.Link(int(host.KeyStore.size()) - 1, masterLocks.back().back());
    }
    if (rng() % 3 == 0)
        host.AddKey();
    if (!more)
        return;
    for (int extra = 0; extra < 3; ++extra) {
        const int master = int(rng() % unsigned(masterKeys.size()));
        const int lock = int(host.LockStore.size());
        host.AddLock(QStringLiteral("old"));
        host.AddKey();
        host.Link(int(host.KeyStore.size()) - 1, lock);
        linkUpwards(master, lock);
    }
}

struct ROutcome
{
    QString Error;
    std::int64_t Candidates = 0;
};

ROutcome Code(TSystemType& type, pwcoding::TCheckMode mode)
{
    auto& t = static_cast<TSystemType_GenericInline&>(type);
    t.CheckMode = mode;
    ROutcome outcome;
    try {
        t.GenerateBittings();
    } catch (const TPwException& e) {
        outcome.Error = e.Code();
    }
    outcome.Candidates = t.CodingExtra ? t.CodingExtra->Candidates : -1;
    return outcome;
}

// A second run on the same order: the first run's bittings kept where a key is now released (in release 1 or 2)
// or typed by hand, the other keys and the further ones free.
void KeepSome(TProjectHost& host, const TProjectHost& first, std::uint32_t seed)
{
    std::mt19937 rng(seed ^ 0x5eedu);
    for (std::size_t k = 0; k < first.KeyStore.size(); ++k) {
        RKey& key = host.KeyStore[k];
        key.Cuts = first.KeyStore[k].Cuts;
        const unsigned roll = rng() % 8;
        key.Version = roll == 0 ? 1 : roll == 1 ? 2 : roll == 2 ? -1 : 0;
    }
}

void ExpectSameResults(const TProjectHost& fast, const TProjectHost& straight, const ROutcome& a, const ROutcome& b)
{
    EXPECT_EQ(a.Error, b.Error);
    // The kept run goes on from a twin's code instead of walking again what that one refused: never more tests.
    EXPECT_LE(a.Candidates, b.Candidates);
    ASSERT_EQ(fast.KeyStore.size(), straight.KeyStore.size());
    for (std::size_t k = 0; k < fast.KeyStore.size(); ++k)
        EXPECT_EQ(fast.KeyStore[k].Cuts, straight.KeyStore[k].Cuts) << "key " << k;
    for (std::size_t l = 0; l < fast.LockStore.size(); ++l)
        EXPECT_EQ(fast.LockStore[l].Pinning, straight.LockStore[l].Pinning) << "lock " << l;
}

} // namespace

// Kept shear lines and cut indices decide every candidate as re-deriving the shear lines from the bitting texts
// does: same bittings, pinnings, errors and number of candidates tried, also around released and hand-typed keys
// and under a virtual top master key.
TEST(StepwiseKeptShear, KeptAndRederivedTestsCodeAlike)
{
    for (const RTypeCase& typeCase : TypeCases()) {
        int coded = 0;
        int recodedAround = 0;
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            const bool virtualTop = seed % 3 == 0;
            SCOPED_TRACE(std::string(typeCase.Name) + ", seed " + std::to_string(seed) +
                         (virtualTop ? ", virtual top" : ""));
            // A fresh order in both modes.
            TProjectHost fast, straight;
            BuildOrder(fast, seed, virtualTop, false);
            BuildOrder(straight, seed, virtualTop, false);
            PSystemType fastType = typeCase.Make(fast);
            PSystemType straightType = typeCase.Make(straight);
            const ROutcome a = Code(*fastType, pwcoding::TCheckMode::Fast);
            const ROutcome b = Code(*straightType, pwcoding::TCheckMode::Straightforward);
            ExpectSameResults(fast, straight, a, b);
            if (!a.Error.isEmpty())
                continue;
            ++coded;
            // The order grown, coded around the keys it keeps.
            TProjectHost fast2, straight2;
            BuildOrder(fast2, seed, virtualTop, true);
            BuildOrder(straight2, seed, virtualTop, true);
            KeepSome(fast2, fast, seed);
            KeepSome(straight2, fast, seed);
            PSystemType fastType2 = typeCase.Make(fast2);
            PSystemType straightType2 = typeCase.Make(straight2);
            const ROutcome c = Code(*fastType2, pwcoding::TCheckMode::Fast);
            const ROutcome d = Code(*straightType2, pwcoding::TCheckMode::Straightforward);
            ExpectSameResults(fast2, straight2, c, d);
            recodedAround += c.Error.isEmpty() ? 1 : 0;
        }
        // The table must really code most orders, or it compares little.
        EXPECT_GE(coded, 5) << typeCase.Name;
        EXPECT_GE(recodedAround, 3) << typeCase.Name;
    }
}

// A snake position whose lock has keys at the shallow and the deep depth opens at the middle one too; the kept
// shear lines must know it as GetShearLines does. Keys A and B share a lock and differ only there; the free key C
// alone on its lock would get first the bitting that fits their lock at the middle depth.
TEST(StepwiseKeptShear, ASnakeBetweenTwoKeptKeysMakesTheMiddleDepthAPhantom)
{
    const QString matrixRow = QStringLiteral("SnakeLimit=0\nProgressionOrder=1");
    const auto build = [](TProjectHost& host, const QString& a, const QString& b) {
        host.AddLock();
        host.AddLock();
        host.AddKey();
        host.Link(0, 1);
        host.AddKey(a, a.isEmpty() ? 0 : -1);
        host.Link(1, 0);
        host.AddKey(b, b.isEmpty() ? 0 : -1);
        host.Link(2, 0);
    };
    // The first bitting C gets when nothing stands in its way.
    QString first;
    TBytes cuts;
    {
        TProjectHost host;
        build(host, QString(), QString());
        host.Info[QStringLiteral("TSystemType_GenericInline")] = mchtest::MatrixRow(QStringLiteral("AA52146"));
        host.Info[QStringLiteral("TSystemType_MCH_Matrix")] = matrixRow;
        PSystemType type = CreateSystemType(&TSystemType_MCH_Matrix::ClassInfo, &host);
        auto* t = static_cast<TSystemType_MCH_Matrix*>(type.get());
        ASSERT_EQ(t->MasterKey, QStringLiteral("AA52146"));
        t->GenerateBittings();
        first = host.KeyStore[0].Cuts;
        cuts = t->TextToCuts(first);
    }
    ASSERT_EQ(cuts.size(), 10u) << first.toStdString();
    // A snake position where C has the middle depth: A and B take the shallow and the deep one there.
    std::size_t p = 5;
    while (p < cuts.size() && cuts[p] != 1)
        ++p;
    ASSERT_LT(p, cuts.size()) << first.toStdString();
    TProjectHost fast, straight;
    QString a, b;
    {
        TProjectHost scratch;
        scratch.Info[QStringLiteral("TSystemType_GenericInline")] = mchtest::MatrixRow(QStringLiteral("AA52146"));
        PSystemType type = CreateSystemType(&TSystemType_MCH_Matrix::ClassInfo, &scratch);
        auto* t = static_cast<TSystemType_MCH_Matrix*>(type.get());
        TBytes shallow = cuts, deep = cuts;
        shallow[p] = 0;
        deep[p] = 2;
        a = t->CutsToText(shallow);
        b = t->CutsToText(deep);
    }
    build(fast, a, b);
    build(straight, a, b);
    for (TProjectHost* host : {&fast, &straight}) {
        host->Info[QStringLiteral("TSystemType_GenericInline")] = mchtest::MatrixRow(QStringLiteral("AA52146"));
        host->Info[QStringLiteral("TSystemType_MCH_Matrix")] = matrixRow;
    }
    PSystemType fastType = CreateSystemType(&TSystemType_MCH_Matrix::ClassInfo, &fast);
    PSystemType straightType = CreateSystemType(&TSystemType_MCH_Matrix::ClassInfo, &straight);
    const ROutcome x = Code(*fastType, pwcoding::TCheckMode::Fast);
    const ROutcome y = Code(*straightType, pwcoding::TCheckMode::Straightforward);
    ASSERT_TRUE(x.Error.isEmpty()) << x.Error.toStdString();
    ExpectSameResults(fast, straight, x, y);
    EXPECT_NE(fast.KeyStore[0].Cuts, first) << "C would open the lock of A and B";
    EXPECT_FALSE(fastType->KeyOpensLock(&fast.KeyStore[0], &fast.LockStore[0]));
}

// A top master over 10 masters of 99 change keys with the Matrix preset: under this master key the masters' change
// keys run out of their own chambers and the rest go into brute force, where each searches from the master key.
// Each is the twin of the one before and goes on from its code: walking again from the master key each time, the
// order took 911 candidates a key.
TEST(StepwiseKeptShear, BruteForceChangeKeysGoOnFromTheirTwin)
{
    TProjectHost host;
    std::set<std::pair<int, int>> links;
    const auto link = [&](int key, int lock) {
        host.Link(key, lock);
        links.insert({key, lock});
    };
    host.AddKey();
    for (int m = 0; m < 10; ++m) {
        const int master = int(host.KeyStore.size());
        host.AddKey();
        for (int c = 0; c < 99; ++c) {
            const int lock = int(host.LockStore.size());
            host.AddLock();
            host.AddKey();
            link(int(host.KeyStore.size()) - 1, lock);
            link(master, lock);
            link(0, lock);
        }
    }
    host.Info[QStringLiteral("TSystemType_GenericInline")] = mchtest::MatrixRow(QStringLiteral("GK76655"));
    host.Info[QStringLiteral("TSystemType_MCH_Matrix")] = QStringLiteral("SnakeLimit=0\nProgressionOrder=0");
    PSystemType type = CreateSystemType(&TSystemType_MCH_Matrix::ClassInfo, &host);
    const ROutcome outcome = Code(*type, pwcoding::TCheckMode::Fast);
    ASSERT_EQ(outcome.Error, QString());
    EXPECT_LT(outcome.Candidates, 200 * std::int64_t(host.KeyStore.size()));
    // Distinct bittings, and each key opens exactly its own locks, as readers that share no code with the
    // program see the stored bittings and pinnings.
    std::vector<pwcoding::TCutArray> cuts;
    for (const RKey& key : host.KeyStore) {
        const mchtest::RReadKey read = mchtest::ReadKey(key.Cuts, QStringLiteral("1234567"), false); // MatrixRow's
        ASSERT_TRUE(read.Ok) << key.Cuts.toStdString();
        cuts.emplace_back(read.Depths.begin(), read.Depths.end());
    }
    std::vector<std::vector<int>> keyLocks(host.KeyStore.size());
    for (const auto& [key, lock] : links)
        keyLocks[std::size_t(key)].push_back(lock);
    QStringList pinnings;
    for (const RLock& lock : host.LockStore)
        pinnings << lock.Pinning;
    const QString fault = enginetest::CheckSystem(cuts, keyLocks, pinnings);
    EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
}
