#include "tests/keying/CodingTestHost.h"

#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uGenericInlineCodingExtra.h"
#include "tests/keying/EngineTestUtil.h"

using namespace codingtest;

namespace {

// Reads only the stored bitting and pinning texts: every key opens exactly its linked locks and
// no two keys share a bitting.
QString CheckProject(TProjectHost& host)
{
    std::vector<pwcoding::TCutArray> cuts;
    std::vector<std::vector<int>> links;
    for (const RKey& k : host.KeyStore) {
        pwcoding::TCutArray c;
        for (QChar ch : k.Cuts)
            c.push_back(quint8(ch.digitValue()));
        cuts.push_back(c);
        std::vector<int> mine;
        for (std::size_t l = 0; l < host.LockStore.size(); ++l)
            if (host.HasKeyLock(k.ID, host.LockStore[l].ID))
                mine.push_back(int(l));
        links.push_back(mine);
    }
    QStringList pinnings;
    for (const RLock& l : host.LockStore)
        pinnings << l.Pinning;
    return enginetest::CheckSystem(cuts, links, pinnings);
}

QStringList Bittings(TProjectHost& host)
{
    QStringList out;
    for (const RKey& k : host.KeyStore)
        out << k.Cuts;
    return out;
}

QStringList Pinnings(TProjectHost& host)
{
    QStringList out;
    for (const RLock& l : host.LockStore)
        out << l.Pinning;
    return out;
}

QString RunError(TSystemType& type)
{
    try {
        type.GenerateBittings();
    } catch (const TPwException& e) {
        return e.Code();
    }
    return QString();
}

// A top master key with two change keys; the change keys carry old bittings and the locks old pinnings.
void TopWithTwoChangeKeys(TProjectHost& host)
{
    host.AddKey();
    host.AddKey(QStringLiteral("111"));
    host.AddKey(QStringLiteral("113"));
    host.AddLock(QStringLiteral("old0"));
    host.AddLock(QStringLiteral("old1"));
    host.Link(0, 0);
    host.Link(0, 1);
    host.Link(1, 0);
    host.Link(2, 1);
}

} // namespace

TEST(CodingGenericInline, CodesAndStoresBittingsAndPinnings)
{
    TProjectHost host;
    TopWithTwoChangeKeys(host);
    PSystemType type = MakeType(host, QStringLiteral("234"));
    type->GenerateBittings();
    EXPECT_EQ(Bittings(host), (QStringList{"234", "230", "232"}));
    EXPECT_EQ(Pinnings(host), (QStringList{"2/3/04", "2/3/22"}));
    EXPECT_EQ(CheckProject(host), QString());
    EXPECT_GE(host.SavedKeys, 1);
    EXPECT_GE(host.SavedLocks, 1);
    EXPECT_FALSE(type->Generating);
    EXPECT_FALSE(host.AbortHandler) << "the abort handler is taken back after the run";
    ASSERT_FALSE(host.Progress.empty());
    EXPECT_EQ(host.Progress.back(), 100);
    EXPECT_EQ(Generic(type)->CodingExtra->StrategyReached, 0);
}

TEST(CodingGenericInline, KeptBittingsStayAndOthersAreCodedAround)
{
    TProjectHost host;
    host.AddKey();
    host.AddKey(QStringLiteral("232"), -1);
    host.AddKey();
    host.AddLock();
    host.AddLock();
    host.Link(0, 0);
    host.Link(0, 1);
    host.Link(1, 0);
    host.Link(2, 1);
    PSystemType type = MakeType(host, QStringLiteral("234"));
    type->GenerateBittings();
    EXPECT_EQ(Bittings(host), (QStringList{"234", "232", "230"}));
    EXPECT_EQ(CheckProject(host), QString());
}

TEST(CodingGenericInline, SeveralTopsUnderAVirtualTopMasterKey)
{
    TProjectHost host;
    host.AddKey();
    host.AddKey();
    host.AddLock();
    host.AddLock();
    host.Link(0, 0);
    host.Link(1, 1);
    PSystemType type = MakeType(host, QStringLiteral("234"));
    type->GenerateBittings();
    EXPECT_TRUE(Generic(type)->VirtualTMK);
    EXPECT_EQ(Bittings(host), (QStringList{"230", "232"}));
    EXPECT_EQ(CheckProject(host), QString());
}

TEST(CodingGenericInline, FailuresChangeNothing)
{
    struct TCase
    {
        const char* Name;
        std::function<void(TProjectHost&, TSystemType_GenericInline&)> Setup;
        QString Code;
    };
    const std::vector<TCase> cases = {
        {"no master key", [](TProjectHost&, TSystemType_GenericInline& t) { t.SetMasterKey(QStringLiteral("9")); },
         QStringLiteral("Error_InvalidMasterKey")},
        {"short kept bitting",
         [](TProjectHost& h, TSystemType_GenericInline&) {
             h.KeyStore[1].Version = -1;
             h.KeyStore[1].Cuts = QStringLiteral("11");
         },
         QStringLiteral("Error_KeptBittingInvalid")},
        {"unreadable released bitting",
         [](TProjectHost& h, TSystemType_GenericInline&) {
             h.KeyStore[2].Version = 2;
             h.KeyStore[2].Cuts = QStringLiteral("1x3");
         },
         QStringLiteral("Error_KeptBittingInvalid")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TProjectHost host;
        TopWithTwoChangeKeys(host);
        PSystemType type = MakeType(host, QStringLiteral("234"));
        c.Setup(host, *Generic(type));
        const QStringList keysBefore = Bittings(host);
        const QStringList locksBefore = Pinnings(host);
        EXPECT_EQ(RunError(*type), c.Code);
        EXPECT_EQ(Bittings(host), keysBefore);
        EXPECT_EQ(Pinnings(host), locksBefore);
        EXPECT_EQ(host.SavedKeys, 0);
        EXPECT_FALSE(type->Generating);
    }
}

TEST(CodingGenericInline, AbortRestoresEverything)
{
    TProjectHost host;
    TopWithTwoChangeKeys(host);
    PSystemType type = MakeType(host, QStringLiteral("234"));
    // The user presses Abort as soon as the progress window shows the start.
    host.OnProgress = [&](qint32) {
        if (host.AbortHandler)
            host.AbortHandler();
    };
    EXPECT_THROW(type->GenerateBittings(), EPwAbort);
    EXPECT_EQ(Bittings(host), (QStringList{"", "111", "113"}));
    EXPECT_EQ(Pinnings(host), (QStringList{"old0", "old1"}));
    EXPECT_EQ(host.SavedKeys, 0);
    EXPECT_EQ(host.SavedLocks, 0);
    EXPECT_FALSE(type->Generating);
    // The next run starts afresh.
    host.OnProgress = nullptr;
    type->GenerateBittings();
    EXPECT_EQ(CheckProject(host), QString());
}

TEST(CodingGenericInline, AllCodesUsedLeavesTheProjectAsItWas)
{
    TProjectHost host;
    host.AddKey();
    for (int i = 0; i < 6; ++i) {
        host.AddKey();
        host.AddLock();
        host.Link(0, i);
        host.Link(i + 1, i);
    }
    PSystemType type = MakeType(host, QStringLiteral("23"), 3);
    const QStringList before = Bittings(host);
    EXPECT_EQ(RunError(*type), QStringLiteral("Error_AllCodesUsed"));
    EXPECT_EQ(Bittings(host), before);
}

TEST(CodingGenericInline, StepOperationsFollowTheRules)
{
    TProjectHost host;
    PSystemType type = MakeType(host, QStringLiteral("234"));
    TSystemType_GenericInline* t = Generic(type);
    // Last chamber progressed: 4 -> 0 -> 2 -> 4 (carry into the next rank, which is not progressed).
    t->ChamberMask = {0, 0, 1};
    RCuts node;
    node.Cuts = {2, 3, 4};
    const TBytes base = {2, 3, 4};
    EXPECT_EQ(t->NextProgression(base, 0, &node), 0);
    EXPECT_EQ(node.Cuts, (TBytes{2, 3, 0}));
    EXPECT_TRUE(t->CheckTMKCuts(&node));
    EXPECT_EQ(t->NextProgression(base, 0, &node), 0);
    EXPECT_EQ(node.Cuts, (TBytes{2, 3, 2}));
    EXPECT_EQ(t->NextProgression(base, 0, &node), 3);
    EXPECT_FALSE(t->CheckTMKCuts(&node));
    RCuts child;
    child.Cuts = {2, 5, 4};
    EXPECT_EQ(t->InitChamberMask(&child), (TBytes{0, 2, 0}));
    TBytes mask = t->ChamberMask;
    EXPECT_TRUE(t->AllocateAnotherChamber(mask));
    EXPECT_EQ(mask, (TBytes{0, 2, 1}));
    EXPECT_FALSE(t->AllChambersUsed(mask));
}

namespace {

// The class (or its steps) on the host with six pins of the digits under the master key 246135.
PSystemType SixPinType(const TSystemTypeClassInfo* info, TSystemTypeHost& host)
{
    PSystemType type = CreateSystemType(info, &host);
    auto* t = Generic(type);
    t->SetNumberPins(6);
    t->SetCutSymbols(QStringLiteral("0123456789"));
    t->SetCylinderOrder(QString());
    t->SetMasterKey(QStringLiteral("246135"));
    return type;
}

} // namespace

// The bar follows the work done: it fills only once the bittings and the pinnings are written to the project, it
// moves on while they are, and it never goes back in a run that codes at once. Through the engine and the class's
// own steps alike.
TEST(CodingGenericInline, TheBarFollowsTheWorkDone)
{
    for (const TSystemTypeClassInfo* info : {&TSystemType_GenericInline::ClassInfo, &StepwiseClass}) {
        SCOPED_TRACE(info == &StepwiseClass ? "steps" : "engine");
        TProjectHost host;
        host.AddKey();
        for (int m = 0; m < 3; ++m) {
            const int master = int(host.KeyStore.size());
            host.AddKey();
            for (int c = 0; c < 10; ++c) {
                host.AddKey();
                host.AddLock();
                const int lock = int(host.LockStore.size()) - 1;
                for (int k : {0, master, int(host.KeyStore.size()) - 1})
                    host.Link(k, lock);
            }
        }
        PSystemType type = SixPinType(info, host);
        auto* t = Generic(type);
        struct TReport
        {
            qint32 Percent;
            int KeysWritten;
            int LocksWritten;
        };
        std::vector<TReport> reports;
        host.OnProgress = [&](qint32 percent) { reports.push_back({percent, host.SavedKeys, host.SavedLocks}); };
        type->GenerateBittings();
        ASSERT_EQ(t->CodingExtra->StrategyReached, 0);
        ASSERT_EQ(CheckProject(host), QString());
        ASSERT_FALSE(reports.empty());
        bool movedWhileWriting = false;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            const TReport& r = reports[i];
            if (i > 0) {
                EXPECT_GE(r.Percent, reports[i - 1].Percent) << "report " << i;
            }
            if (r.LocksWritten == 0) {
                EXPECT_LT(r.Percent, 100) << "report " << i << ": full before the pinnings are written";
            }
            movedWhileWriting = movedWhileWriting || (r.KeysWritten == 1 && r.LocksWritten == 0);
        }
        EXPECT_TRUE(movedWhileWriting) << "no report between the writes of the bittings and of the pinnings";
        EXPECT_EQ(reports.back().Percent, 100);
        EXPECT_EQ(reports.back().LocksWritten, 1);
    }
}

namespace {

// A project whose writes take a while: each tells, as the project file does, the rows written of those to write in
// four steps, the last once the write is done, and the host notes where the bar stood at each.
class TSlowWritesHost : public TProjectHost
{
public:
    struct TWrite
    {
        std::vector<qint32> BarDuring; // the bar after each report but the last
        qint32 BarAfter = -1;
    };
    TWrite Keys;
    TWrite Locks;
    void SaveChangedKeysReporting(const TRowProgress& progress) override { Write(progress, Keys, [this] { SaveChangedKeys(); }); }
    void SaveChangedLocksReporting(const TRowProgress& progress) override
    {
        Write(progress, Locks, [this] { SaveChangedLocks(); });
    }

private:
    template <class F> void Write(const TRowProgress& progress, TWrite& write, F&& save)
    {
        for (qint64 done = 0; done < 3; ++done) {
            progress(done, 4);
            write.BarDuring.push_back(Progress.back());
        }
        save();
        progress(4, 4);
        write.BarAfter = Progress.back();
    }
};

} // namespace

// The writes of the bittings and of the pinnings, the longest steps of a large coding, move the bar as they go: it
// stands further at each report of a write, and the write's end moves it on again. Through the engine and the class's
// own steps alike.
TEST(CodingGenericInline, TheBarMovesWhileTheWritesGoOn)
{
    for (const TSystemTypeClassInfo* info : {&TSystemType_GenericInline::ClassInfo, &StepwiseClass}) {
        SCOPED_TRACE(info == &StepwiseClass ? "steps" : "engine");
        TSlowWritesHost host;
        host.AddKey();
        for (int c = 0; c < 10; ++c) {
            host.AddKey();
            host.AddLock();
            host.Link(0, c);
            host.Link(c + 1, c);
        }
        PSystemType type = SixPinType(info, host);
        type->GenerateBittings();
        ASSERT_EQ(CheckProject(host), QString());
        for (const TSlowWritesHost::TWrite* write : {&host.Keys, &host.Locks}) {
            ASSERT_EQ(write->BarDuring.size(), 3u) << "the write was not asked to report";
            for (std::size_t i = 1; i < write->BarDuring.size(); ++i)
                EXPECT_GT(write->BarDuring[i], write->BarDuring[i - 1]) << "report " << i;
            EXPECT_GT(write->BarAfter, write->BarDuring.back());
        }
        EXPECT_LT(host.Keys.BarAfter, host.Locks.BarDuring.front());
        EXPECT_EQ(host.Locks.BarAfter, 100);
    }
}
