// Timings of the keying-matrix page on a generated system of 5,000 keys and 5,000 locks: showing the
// page, repainting a full window of cells, toggling a link with its re-pin.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QStringList>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"
#include "ui/uKeyMatrix.h"
#include "ui/uPgKeyMatrix.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchTargets.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds since the given point, read on the steady clock so that a change to the system
// clock cannot stretch or shrink a timing.
double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

struct RStats
{
    double Mean = 0;
    double Max = 0;
};

// Runs f the given number of times, passing the run's index, and times each call. The mean grows
// by ms / runs on each call, so it is complete once the loop ends: 20 runs of 2 ms add 20 × 0.1 =
// 2 ms. With runs of 0 both fields stay 0.
template <typename F> RStats Measure(int runs, F&& f)
{
    RStats s;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f(i);
        const double ms = Ms(t0);
        s.Mean += ms / runs;
        s.Max = std::max(s.Max, ms);
    }
    return s;
}

// A top master key over all locks, 20 masters over 250 locks each and one change key per lock
// (the last 21 locks have none): 5,000 keys, 5,000 locks, about 15,000 links.
void BuildSystem(TPwFile* file, int masters, int locksPerMaster)
{
    // The project lives in memory only, so building it writes no file.
    file->NewFile(QStringLiteral(":memory:"));
    file->SetSystemType(QStringLiteral("Inline_Generic"));
    TSystemType* type = file->GetSystemType();
    type->ApplyPreset(-1001);
    // Eight pins give a 5,000-key system room to code.
    auto* generic = static_cast<TSystemType_GenericInline*>(type);
    generic->SetNumberPins(8);
    generic->SetCutSymbols(QStringLiteral("0123456789"));
    generic->SetDeepestFirstCut(9);
    generic->SetCylinderOrder(QString());
    generic->SetMasterKey(QStringLiteral("24613524"));
    type->EnsureValidMasterKey();
    const int lockCount = masters * locksPerMaster;
    // With 20 masters of 250 locks: 5,000 locks and 5,000 − 1 − 20 = 4,979 change keys, so 1 + 20
    // + 4,979 = 5,000 keys and the last 21 locks get no change key.
    const int changeKeys = lockCount - 1 - masters;
    QStringList keyNumbers{QStringLiteral("TMK")};
    for (int m = 0; m < masters; ++m)
        keyNumbers << QStringLiteral("M%1").arg(m + 1, 3, 10, QLatin1Char('0'));
    for (int c = 0; c < changeKeys; ++c)
        keyNumbers << QStringLiteral("C%1").arg(c + 1, 4, 10, QLatin1Char('0'));
    QStringList lockNumbers;
    for (int l = 0; l < lockCount; ++l)
        lockNumbers << QStringLiteral("L%1").arg(l + 1, 4, 10, QLatin1Char('0'));
    file->InsertKeys(-1, keyNumbers);
    file->InsertLocks(-1, lockNumbers);

    std::vector<std::pair<qint64, qint64>> links;
    // The orders follow the lists above: 0 is TMK, 1 to masters are the masters and the change
    // keys come after them.
    auto keyId = [file](int order) { return file->GetKeyByOrder(order)->ID; };
    auto lockId = [file](int order) { return file->GetLockByOrder(order)->ID; };
    // The top master opens every lock: 5,000 links.
    for (int l = 0; l < lockCount; ++l)
        links.emplace_back(keyId(0), lockId(l));
    // Master m opens locks m × 250 to m × 250 + 249: another 5,000 links.
    for (int m = 0; m < masters; ++m)
        for (int l = 0; l < locksPerMaster; ++l)
            links.emplace_back(keyId(1 + m), lockId(m * locksPerMaster + l));
    // Change key c opens lock c only: 4,979 links, 14,979 in all.
    for (int c = 0; c < changeKeys; ++c)
        links.emplace_back(keyId(1 + masters + c), lockId(c));
    // Written in a few statements and read back once: one link at a time would re-sort the link lists each time.
    for (std::size_t i = 0; i < links.size(); i += 400) {
        QString sql = QStringLiteral("insert into key_lock(key_id, lock_id) values ");
        for (std::size_t j = i; j < std::min(links.size(), i + 400); ++j)
            sql += QStringLiteral("%1(%2,%3)").arg(j == i ? "" : ",").arg(links[j].first).arg(links[j].second);
        file->GetDatabase()->ExecSQL(sql);
    }
    // The rows went straight into the database, so the file's link lists are read back here once.
    file->LoadKeyLocks();
}

} // namespace

int main(int argc, char** argv)
{
    // Line buffering shows each result line at once, even when the output goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Offscreen lets the page be built and painted without a display, unless the caller already
    // chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Anything the program keeps under HOME goes into a temporary folder that is removed at the
    // end.
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    benchglobal::Create();
    benchtargets::TTargets& targets = benchtargets::Targets();
    {
        TPwFile* file = Global->File();
        auto t0 = Clock::now();
        BuildSystem(file, 20, 250);
        std::printf("system: %lld keys, %lld locks, %lld links built in %.0f ms\n", (long long)file->KeyCount(),
                    (long long)file->LockCount(), (long long)file->KeyLockCount(), Ms(t0));
        t0 = Clock::now();
        file->GetSystemType()->GenerateBittings();
        std::printf("coded in %.0f ms\n", Ms(t0));

        t0 = Clock::now();
        auto page = TfrmPwBase::Create<TpgKeyMatrix>();
        page->resize(1280, 900);
        page->RefreshPage();
        page->show();
        // Pending events from show are handled first, so the forced repaint and the timing cover
        // the first full paint.
        QCoreApplication::processEvents();
        page->Matrix()->viewport()->repaint();
        const double shown = Ms(t0);
        TKeyMatrix* matrix = page->Matrix();
        // Whole cells only: a viewport 1,200 pixels wide with 20-pixel cells gives 60 columns.
        const int cols = matrix->viewport()->width() / matrix->CellSize;
        const int rows = matrix->viewport()->height() / matrix->CellSize;
        std::printf("page shown in %.1f ms (target under 1000 ms); window of about %d x %d cells\n", shown, cols, rows);
        targets.AtMost("keying-matrix page shown", shown, 1000, "ms");

        // Top left (the top master key's row), then the middle of the system, then the bottom right.
        const QList<QPoint> scrolls = {
            {0, 0}, {2500, 2500}, {matrix->horizontalScrollBar()->maximum(), matrix->verticalScrollBar()->maximum()}};
        for (const QPoint& at : scrolls) {
            // setValue clamps to the bar's range, so a position past the end stops at the last
            // one.
            matrix->horizontalScrollBar()->setValue(at.x());
            matrix->verticalScrollBar()->setValue(at.y());
            // The longest of the 20 repaints is judged, so a single slow frame misses the target
            // even when the mean is low.
            const RStats paint = Measure(20, [&](int) { matrix->viewport()->repaint(); });
            std::printf("repaint at column %d, row %d: mean %.2f ms, max %.2f ms (target under 20 ms)\n",
                        matrix->LeftCol(), matrix->TopRow(), paint.Mean, paint.Max);
            targets.AtMost("repaint at column " + std::to_string(matrix->LeftCol()) + ", row " +
                               std::to_string(matrix->TopRow()) + ", longest",
                           paint.Max, 20, "ms");
        }

        // What a screen reader asks first: the table, its size and a far cell. Cells are made when asked
        // for, so this costs the same on any size of system.
        t0 = Clock::now();
        // Each step checks for null, so a missing accessible interface leaves far as null and
        // fails the target below rather than crashing.
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(matrix);
        const int children = table ? table->childCount() : 0;
        QAccessibleTableInterface* grid = table ? table->tableInterface() : nullptr;
        QAccessibleInterface* far = grid ? grid->cellAt(grid->rowCount() - 1, grid->columnCount() - 1) : nullptr;
        const QString farName = far ? far->text(QAccessible::Name) : QString();
        const double access = Ms(t0);
        std::printf("accessible table of %d children, far cell '%s' in %.2f ms (target under 20 ms)\n", children,
                    qPrintable(farName), access);
        targets.Holds("accessible far cell found", far != nullptr);
        targets.AtMost("accessible table and far cell", access, 20, "ms");

        // Each pair toggled on and back off; the lock is re-pinned and written each time.
        struct RPair
        {
            const char* Name;
            int Key;
            int Lock;
        };
        // Orders by index: order 2000 is C1980, whose own lock is order 1979, so lock 3100 is
        // another's. Order 1255 is change key 1234 on its own lock. Master order 5, M005, covers
        // locks 1,000 to 1,249, so lock 4000 is outside its group.
        const RPair pairs[] = {{"change key, other lock", 2000, 3100},
                               {"change key, own lock", 1 + 20 + 1234, 1234},
                               {"master key, foreign lock", 5, 4000},
                               {"top master key, lock", 0, 2500}};
        for (const RPair& pair : pairs) {
            RKey* key = file->GetKeyByOrder(pair.Key);
            RLock* lock = file->GetLockByOrder(pair.Lock);
            // Twenty toggles, an even count, leave the link as it was before the measurement.
            const RStats toggle = Measure(20, [&](int) { matrix->ToggleLink(key, lock); });
            std::printf("toggle %s: mean %.2f ms, max %.2f ms (target under 50 ms)\n", pair.Name, toggle.Mean,
                        toggle.Max);
            targets.AtMost(std::string("toggle ") + pair.Name + ", longest", toggle.Max, 50, "ms");
        }
        const RStats range = Measure(2, [&](int) { matrix->ToggleLinks(10, 200, 10, 299); });
        std::printf("range toggle of 100 cells: mean %.1f ms (no target)\n", range.Mean);
        // The page is destroyed first, while the file it shows is still open.
        page.reset();
        file->CloseFile();
    }
    // Global and the type registries are cleared before Finish, whose result becomes the exit
    // code.
    delete Global;
    Global = nullptr;
    ClearSystemTypeRegistries();
    return targets.Finish();
}
