#include <QStringList>
#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/core/PwFileTestUtil.h"

// An Abort pressed while Code System writes its results is taken: what it wrote is taken back, the keys, locks,
// database and modified flag are as they were, and the user is told so. Every system type codes through the same
// run, so each is tried.
namespace {

class CodingAbort : public pwtest::TRealSystemTypeTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void TearDown() override
    {
        Global->SetProgressHooks({});
        pwtest::TRealSystemTypeTest::TearDown();
    }

    // The database's keys, locks, links and settings, and every record as memory holds it.
    QStringList Snapshot() const
    {
        TPwFile& f = *File();
        QStringList s = pwfiletest::Rows(f, "select key_id, key_number, key_cuts, key_order, key_version from keys "
                                            "order by key_id");
        s << pwfiletest::Rows(f, "select lock_id, lock_number, lock_pinning, lock_order, lock_version from locks "
                                 "order by lock_id");
        s << pwfiletest::Rows(f, "select key_id, lock_id from key_lock order by 1, 2");
        s << pwfiletest::Rows(f, "select info_name, info_value from info order by 1");
        for (const auto& k : f.Keys)
            s << QStringLiteral("key %1 %2 %3 %4").arg(k->Number, k->Cuts).arg(k->Version).arg(k->Modified);
        for (const auto& l : f.Locks)
            s << QStringLiteral("lock %1 %2 %3 %4").arg(l->Number, l->Pinning).arg(l->Version).arg(l->Modified);
        return s;
    }

    // The progress window as the user sees it: Abort is pressed at the first report at or past the bar.
    void PressAbortAt(int bar)
    {
        TProgressHooks hooks;
        hooks.Show = [](const QString&) {};
        hooks.SetOnAbort = [this](const TAbortHandler& handler) { FAbort = handler; };
        hooks.SetPosition = [this, bar](int percent) {
            if (percent >= bar && FAbort)
                FAbort(nullptr);
        };
        hooks.Hide = [] {};
        Global->SetProgressHooks(hooks);
    }

    TAbortHandler FAbort;
};

} // namespace

TEST_P(CodingAbort, AnAbortWhileTheResultsAreWrittenLeavesTheProjectAsItWas)
{
    // Where the bar stands: 49 just before the writes, 50 the keys' new cuts set, 68 their rows written, 74 the
    // locks' pinnings set, 100 everything written.
    const int bars[] = {49, 50, 68, 74, 100};
    File()->NewFile(QStringLiteral(":memory:"));
    MakeSystemTreeOf(QString::fromLatin1(GetParam()));
    for (bool coded : {false, true}) {
        SCOPED_TRACE(coded ? "coded before" : "not coded");
        if (coded) {
            Global->SetProgressHooks({});
            ASSERT_TRUE(Type()->CodeSystem());
            ASSERT_TRUE(Type()->AllKeysCoded());
            // A free key to code anew, so that the run changes the cuts of a coded system.
            for (const auto& key : File()->Keys)
                key->Version = 0;
            File()->SaveChangedKeys();
        }
        // The settings are stored as a coding stores them first; that write is no part of the results.
        Type()->SaveSettings();
        File()->SaveAS(Home.File(QStringLiteral("abort%1.pwk").arg(coded)));
        ASSERT_FALSE(File()->GetModified());
        const QStringList before = Snapshot();
        for (int bar : bars) {
            SCOPED_TRACE(bar);
            PressAbortAt(bar);
            EXPECT_THROW(Type()->CodeSystem(), EPwAbort);
            EXPECT_EQ(Snapshot().join('\n').toStdString(), before.join('\n').toStdString());
            EXPECT_FALSE(File()->GetModified());
            EXPECT_EQ(Type()->AbortNotice.isEmpty(), bar < 50) << Type()->AbortNotice.toStdString();
            pwfiletest::ExpectKeysConsistent(*File());
            pwfiletest::ExpectLocksConsistent(*File());
        }
    }
    // The project stays usable: a run without Abort codes it.
    Global->SetProgressHooks({});
    EXPECT_TRUE(Type()->CodeSystem());
    EXPECT_TRUE(Type()->AllKeysCoded());
    EXPECT_TRUE(Type()->AbortNotice.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EveryType, CodingAbort,
                         ::testing::Values("Inline_Generic", "Inline_GenericIC", "Inline_CorbinRusswinIC", "MCH_Matrix",
                                           "Inline_7x7", "MCH_Condor", "MotturaC28"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
