// The batch mode on an order of a million keys: a top master over 1,000 masters of 999 change keys, each change key
// with a door of its own, under an eight-pin preset with the cut symbols 0-6 and at most two alike adjacent cuts. Its
// run (import, code, save) in this process with the bound on a stalled search and without any bound, twice each, on
// its own and with a busy loop sharing its core, every run with the same random master keys (after a first run that
// shows the bar's place at each quarter of the coding's time); then the program as a user starts it, with a busy loop
// on its core.
// Targets: every run codes the order; the bar at a quarter, half and three quarters of the coding's time within
// BarTarget percentage points of that share; with the bound, within 1.2x the processor time of the same run without
// it, on its own and with the busy loop.
// Arguments: "masters=N" (default 1000), "nouser" leaves out the program's own run, "bar" runs the first run alone,
// "timeline" prints every point the bar moves on with its time.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "ui/uEntry.h"
#include "bench/BenchBusyCore.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchOrder.h"
#include "bench/BenchTargets.h"

namespace {

using benchtargets::Targets;
using Clock = std::chrono::steady_clock;

constexpr double Target = 1.2;
constexpr double BarTarget = 15.0;

// The order as text, written as it goes: a million keys are too many for a JSON document in memory.
void WriteOrder(const QString& name, int masters, int changes, qint64 presetId)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        throw EPwError(QStringLiteral("cannot write ") + name);
    const auto master = [](int m) { return "M" + QByteArray::number(m).rightJustified(4, '0'); };
    const auto change = [&](int m, int c) { return master(m) + "-" + QByteArray::number(c).rightJustified(4, '0'); };
    const auto lock = [](int m, int c) { return "L" + QByteArray::number(m) + "-" + QByteArray::number(c); };
    // The items of a list with a comma between two, written out a megabyte at a time; next ends the list.
    QByteArray text;
    bool first = true;
    const auto append = [&](const QByteArray& item) {
        if (!first)
            text += ',';
        first = false;
        text += item;
        if (text.size() > (1 << 20)) {
            f.write(text);
            text.clear();
        }
    };
    const auto next = [&](const char* between) {
        f.write(text);
        f.write(between);
        text.clear();
        first = true;
    };
    f.write("{\"PresetId\":\"" + QByteArray::number(presetId) + "\",\"Keys\":[");
    append("{\"Number\":\"GMK\"}");
    for (int m = 0; m < masters; ++m) {
        append("{\"Number\":\"" + master(m) + "\"}");
        for (int c = 1; c <= changes; ++c)
            append("{\"Number\":\"" + change(m, c) + "\"}");
    }
    next("],\"Locks\":[");
    for (int m = 0; m < masters; ++m)
        for (int c = 1; c <= changes; ++c)
            append("{\"Number\":\"" + lock(m, c) + "\"}");
    next("],\"Links\":[");
    for (int m = 0; m < masters; ++m)
        for (int c = 1; c <= changes; ++c)
            for (const QByteArray& key : {change(m, c), master(m), QByteArray("GMK")})
                append("{\"KeyNumber\":\"" + key + "\",\"LockNumber\":\"" + lock(m, c) + "\"}");
    next("]}");
    if (!f.flush())
        throw EPwError(QStringLiteral("cannot write ") + name);
}

// The bar's places as a coding reports them, with their times.
struct TBar
{
    std::vector<std::pair<double, int>> Reports;
    Clock::time_point Start;

    // The bar's place at each quarter of the time from its first report to its last, each a target: within
    // BarTarget points of the time's share. With timeline, every report that moves the bar, with its time.
    void Print(bool timeline) const
    {
        if (!Targets().Holds("the coding reports its progress", Reports.size() >= 2))
            return;
        const double span = Reports.back().first - Reports.front().first;
        if (timeline)
            for (const auto& [time, percent] : Reports)
                std::printf("      %6.2f s %3d%%\n", time - Reports.front().first, percent);
        std::printf("    the bar at a quarter, half and three quarters of the coding's %.1f s:", span);
        std::vector<int> places;
        for (const double part : {0.25, 0.5, 0.75}) {
            int at = 0;
            for (const auto& [time, percent] : Reports)
                if (time - Reports.front().first <= part * span)
                    at = percent;
            places.push_back(at);
            std::printf(" %d%%", at);
        }
        std::printf(" (target within %.0f points of 25%%, 50%% and 75%%)\n", BarTarget);
        const char* names[] = {"a quarter", "half", "three quarters"};
        for (std::size_t i = 0; i < places.size(); ++i)
            Targets().AtMost(std::string("the bar's distance from the time's share at ") + names[i] + " of the coding",
                             std::abs(places[i] - 25.0 * double(i + 1)), BarTarget, "points");
    }
};

benchorder::TBatchRun RunHere(const char* what, const QString& order, const QString& target, bool bound,
                              TBar* bar = nullptr)
{
    SetBatchStallLimit(bound ? 10000 : -1);
    if (bar) {
        bar->Start = Clock::now();
        TProgressHooks hooks;
        // A bar that goes back is a new one: the import's ends full, the coding's begins after it.
        hooks.SetPosition = [bar](int percent) {
            if (!bar->Reports.empty() && percent < bar->Reports.back().second)
                bar->Reports.clear();
            bar->Reports.emplace_back(std::chrono::duration<double>(Clock::now() - bar->Start).count(), percent);
        };
        Global->SetProgressHooks(hooks);
    }
    const benchorder::TBatchRun run = benchorder::RunBatchModeHere(order, target, 1000003);
    Global->SetProgressHooks(TProgressHooks());
    SetBatchStallLimit(10000);
    std::printf("  %-38s %8.1f s, %8.1f s of processor time: %s\n", what, run.Seconds, run.Cpu,
                qPrintable(run.Output.left(200)));
    Targets().Holds(std::string(what) + " codes the order", run.Ok, run.Output.toStdString());
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int masters = std::max(1, benchglobal::Argument(argc, argv, "masters", 1000));
    const bool user = !benchglobal::Flag(argc, argv, "nouser");
    constexpr int changes = 999;
    QTemporaryDir work;
    const QString home = benchglobal::UseHomeIn(work);
    benchglobal::Create();
    try {
        const qint64 preset =
            benchglobal::StorePreset(QStringLiteral("Eight pins, cuts 0-6"),
                                     QStringLiteral("NumberPins=8\nCutSymbols=0123456\nDeepestFirstCut=6\n"
                                                    "MinCutDiff=1\nMinPinSize=1\nMaxAdjDiff=6\n"
                                                    "MaxAlikeAdjCuts=2\nReverseBitting=no"));
        const QString order = work.filePath(QStringLiteral("order.json"));
        WriteOrder(order, masters, changes, preset);
        const QString target = work.filePath(QStringLiteral("order.pwk"));
        std::printf("Order of %d keys (a top master, %d masters of %d change keys, eight pins with cuts 0-6, at most "
                    "two alike adjacent cuts), the batch mode's run in this process with the same random master "
                    "keys:\n",
                    1 + masters * (1 + changes), masters, changes);
        // The first run meets fresh memory, which costs more than any bound: it shows the bar and is not compared.
        TBar bar;
        RunHere("first run, with the bound", order, target, true, &bar);
        bar.Print(benchglobal::Flag(argc, argv, "timeline"));
        if (benchglobal::Flag(argc, argv, "bar"))
            return benchglobal::Finish();
        for (const bool busy : {false, true}) {
            std::unique_ptr<benchbusy::TBusyCore> loop;
            if (busy) {
                loop = std::make_unique<benchbusy::TBusyCore>();
                Targets().Holds("a busy loop shares the core", loop->Running());
            }
            const std::string how = busy ? "with a busy loop on its core" : "on its own";
            // Without, with, with, without: a drift in what else the machine does meets both alike.
            double free = 0;
            double bounded = 0;
            bool coded = true;
            for (const bool bound : {false, true, true, false}) {
                const std::string what =
                    std::string(bound ? "with the bound" : "without a bound") + (busy ? ", busy core" : "");
                const benchorder::TBatchRun run = RunHere(what.c_str(), order, target, bound);
                (bound ? bounded : free) += run.Cpu;
                coded = coded && run.Ok;
            }
            const double ratio = bounded / std::max(free, 1e-3);
            std::printf("    %s, with the bound / without: %.2fx of the processor time (target at most %.1fx)%s\n",
                        how.c_str(), ratio, Target, ratio <= Target ? "" : "  MISSED");
            if (coded)
                Targets().AtMost("batch mode " + how + ", with the bound against without, processor time", ratio,
                                 Target, "x");
        }
        if (user) {
            // Started as a user starts it, on the busy core: `taskset` and `yes >/dev/null` on one core.
            const benchbusy::TBusyCore loop;
            Targets().Holds("a busy loop shares the program's core", loop.Running());
            const benchorder::TBatchRun run =
                benchorder::RunBatchMode(QStringLiteral(PW_EXECUTABLE), order, target, home);
            std::printf("The program's batch mode as a user runs it, with a busy loop on its core: %.1f s, %.1f s of "
                        "processor time: %s\n",
                        run.Seconds, run.Cpu, qPrintable(run.Output.left(200)));
            Targets().Holds("the program's batch mode with a busy loop on its core codes the order", run.Ok,
                            run.Output.toStdString());
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        Targets().Holds("the benchmark runs to its end", false, e.what());
    }
    return benchglobal::Finish();
}
