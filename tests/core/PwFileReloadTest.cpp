// The reload after a rollback processes window events at each progress step: whatever a page
// reads then must be live records, and user input must not reach the project.

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>
#include <gtest/gtest.h>

#include "PwFileTestUtil.h"
#include "data/uGlobal.h"
#include "tests/TestUtil.h"

using namespace pwfiletest;

namespace {

// Counts the KeyPress events delivered to it and acts as a page that must get no input while the
// project reloads.
class TKeyCounter : public QObject
{
public:
    int Presses = 0;

protected:
    // The count is taken before the event is handed on, so the event is still processed normally;
    // events of other types pass through without being counted.
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress)
            ++Presses;
        return QObject::event(e);
    }
};

// sendEvent still runs through QCoreApplication::notify, so an application-wide event filter can
// swallow the press; TKeyCounter's count shows whether one did.
void PressKey(QObject& target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&target, &press);
}

// Every entry of every lookup list: a record of the current arrays, read as a page would.
int StaleEntries(TPwFile& f, qsizetype& sink)
{
    // Reading a field of each entry into sink touches the record the way a page would. An entry
    // counts as stale when its owning array does not hold that pointer.
    int stale = 0;
    for (const TPointers* list : {&f.KeysById, &f.KeysByOrder, &f.KeysByNumber})
        for (void* p : *list) {
            sink += static_cast<RKey*>(p)->Number.size();
            stale += f.IndexOfKey(static_cast<RKey*>(p)) < 0;
        }
    for (const TPointers* list : {&f.LocksById, &f.LocksByOrder, &f.LocksByNumber})
        for (void* p : *list) {
            sink += static_cast<RLock*>(p)->Pinning.size();
            stale += f.IndexOfLock(static_cast<RLock*>(p)) < 0;
        }
    for (const TPointers* list : {&f.LinksByKey, &f.LinksByLock})
        for (void* p : *list) {
            sink += static_cast<RKeyLock*>(p)->KeyID;
            stale += f.IndexOfKeyLock(static_cast<RKeyLock*>(p)) < 0;
        }
    // Hardware and jobs have no index lookup here, so each pointer is searched for directly among
    // the owning smart pointers.
    for (const TPointers* list : {&f.HardwareById, &f.HardwareByPartNumber})
        for (void* p : *list) {
            sink += static_cast<RHardware*>(p)->PartNumber.size();
            bool found = false;
            for (const auto& h : f.Hardwares)
                found = found || h.get() == p;
            stale += !found;
        }
    for (void* p : f.JobsById) {
        bool found = false;
        for (const auto& j : f.Jobs)
            found = found || j.get() == p;
        stale += !found;
    }
    return stale;
}

class PwFileReload : public pwtest::GlobalTest
{
};

} // namespace

TEST_F(PwFileReload, ProgressStepsOfTheReloadSeeOnlyLiveRecordsAndNoInput)
{
    TFakeRegistry registry;
    TPwFile& f = *Global->File();
    f.NewFile(QStringLiteral(":memory:"));
    AddKeysAndLocks(f, 40, 20);
    // Links key k to lock (k-1)%20+1, so key 21 goes to lock 1 and each of the 20 locks gets two
    // keys.
    for (int k = 1; k <= 40; ++k)
        f.SetKeyLock(k, (k - 1) % 20 + 1, true);
    RHardware part;
    part.PartNumber = QStringLiteral("CYL-1");
    f.AddHardware(part);
    // Release one holds the 40 keys and the part; release two adds key X1. The rollback to release
    // 1 must start the refresh timer exactly once.
    ASSERT_TRUE(f.CreateRelease(QStringLiteral("one")));
    RKey extra;
    extra.Number = QStringLiteral("X1");
    f.AddKey(extra);
    ASSERT_TRUE(f.CreateRelease(QStringLiteral("two")));
    ASSERT_TRUE(f.RollBackToRelease(1));
    ASSERT_EQ(registry.RefreshStarts, 1);

    int steps = 0, stale = 0, loadingSteps = 0;
    qsizetype sink = 0;
    TKeyCounter page;
    TProgressHooks hooks;
    // Runs at every progress step of the reload: it records whether the file says it is loading,
    // scans every lookup list, and sends a key press to the page.
    hooks.SetPosition = [&](int) {
        ++steps;
        loadingSteps += f.IsLoading();
        stale += StaleEntries(f, sink);
        PressKey(page);
    };
    Global->SetProgressHooks(hooks);
    f.LoadSystemType(); // what the refresh timer runs
    // Empty hooks go back in, so later progress reports cannot call this lambda, which captures
    // locals of this test.
    Global->SetProgressHooks(TProgressHooks());

    EXPECT_GT(steps, 1);
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(loadingSteps, steps);
    EXPECT_EQ(page.Presses, 0) << "input reached a page while the project reloaded";
    EXPECT_FALSE(f.IsLoading());
    // After the load, a press reaches the page again, which shows that input was held back only
    // while the reload ran.
    PressKey(page);
    EXPECT_EQ(page.Presses, 1);
    // 40 keys, because X1 was added after release 1 and the rollback removed it.
    EXPECT_EQ(f.KeyCount(), 40);
    ExpectKeysConsistent(f);
    ExpectLocksConsistent(f);
    ExpectLinksConsistent(f);
    f.CloseFile();
}
