// Coding time of a large order with one widely cross-keyed lock against the same order without it: a top master,
// 100 masters of 999 change keys, and a main entrance opened by 50 change keys of different masters, every master
// and the top master; under two sets of rules. Each run draws another random master key; the two orders of a run
// share it. Then the batch mode's run (import, code, save) in this process, the wide order four times against the
// plain order, each pair with the same random master keys; and once each as a user runs it, in a process of its own.
// Target: every run of the wide order under 3x the plain order of the same run, in processor time.
// Arguments: "masters=N" (default 100), "runs=N" (default 4), "nobatch".

#include <chrono>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <exception>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uGenericInlineCodingExtra.h"
#include "keying/uGenericInlinePhantoms.h"
#include "keying/uRandomSource.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uImportJson.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchOrder.h"

namespace {

using benchorder::CpuSeconds;
using benchorder::Since;
using benchorder::SystemOrder;
using benchtargets::Targets;
using Clock = std::chrono::steady_clock;

constexpr double Target = 3.0;

QString WriteFile(const QString& name, const QByteArray& text)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        throw EPwError(QStringLiteral("cannot write ") + name);
    return name;
}

struct TRun
{
    double Wall = 0;
    double Cpu = 0;
    bool Coded = false;
};

// Imports the order with the run's random master key and codes it; a coded system is checked: distinct valid
// bittings and no key that opens a lock it is not linked to.
TRun CodeInProcess(const char* label, const QString& order, std::uint64_t seed)
{
    TPwFile* file = Global->File();
    TMersenneRandomSource random(seed);
    SetRandomSource(&random);
    ImportJsonOrder(order);
    SetRandomSource(nullptr);
    auto* type = dynamic_cast<TSystemType_GenericInline*>(file->GetSystemType());
    TRun run;
    QString outcome = QStringLiteral("coded");
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    try {
        type->GenerateBittings();
        run.Coded = true;
    } catch (const std::exception& e) {
        outcome = QString::fromUtf8(e.what());
    }
    run.Wall = Since(t0);
    run.Cpu = CpuSeconds() - cpu0;
    bool checked = run.Coded;
    if (run.Coded) {
        std::set<QString> seen;
        for (const auto& key : file->Keys)
            checked = checked && type->IsValidBittingText(key->Cuts) && seen.insert(key->Cuts).second;
        checked = checked && FindPhantomKeyIds(*type).empty();
    }
    std::printf("  %-5s master %-12s %7.3f s (%7.3f s of processor time), %11lld candidates, strategy %d, %s%s\n",
                label, qPrintable(type->MasterKey), run.Wall, run.Cpu,
                static_cast<long long>(type->CodingExtra ? type->CodingExtra->Candidates : 0),
                type->CodingExtra ? type->CodingExtra->StrategyReached : -1, qPrintable(outcome),
                run.Coded ? (checked ? ", checked" : ", WRONG") : "");
    run.Coded = run.Coded && checked;
    file->CloseFile();
    return run;
}

// The processor times of a wide run and of the plain run with the same master key.
void Verdict(const std::string& name, double wide, double plain)
{
    const double ratio = wide / std::max(plain, 1e-3);
    std::printf("    wide / plain: %.2fx (target under %.1fx)%s\n", ratio, Target, ratio < Target ? "" : "  MISSED");
    Targets().AtMost(name + ", wide / plain processor time", ratio, Target, "x");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int masters = std::max(1, benchglobal::Argument(argc, argv, "masters", 100));
    const int runs = std::max(1, benchglobal::Argument(argc, argv, "runs", 4));
    const bool batch = !benchglobal::Flag(argc, argv, "nobatch");
    constexpr int changes = 999;
    constexpr int wideKeys = 50;
    QTemporaryDir work;
    const QString home = benchglobal::UseHomeIn(work);
    benchglobal::Create();
    try {
        // Ten pins with five depths in step hold 999 change keys under each master; the batch mode runs with the
        // same settings folder and finds the presets there. Without adjacent-cut limits the master key changes
        // nothing; with the generic preset's limits it decides how far the change keys must search.
        struct TPreset
        {
            const char* Name;
            const char* Settings;
        };
        const TPreset presets[] = {{"ten pins without adjacent-cut limits", benchglobal::TenPinsSettings},
                                   {"ten pins with the generic limits",
                                    "NumberPins=10\nCutSymbols=0123456789\nDeepestFirstCut=7\n"
                                    "MinCutDiff=2\nMinPinSize=2\nMaxAdjDiff=6\nMaxAlikeAdjCuts=4\n"
                                    "ReverseBitting=no"}};
        QString plain;
        QString wide;
        for (const TPreset& p : presets) {
            const qint64 preset =
                benchglobal::StorePreset(QString::fromLatin1(p.Name), QString::fromLatin1(p.Settings));
            plain = WriteFile(work.filePath(QStringLiteral("plain%1.json").arg(preset)),
                              SystemOrder(masters, changes, preset, false));
            wide = WriteFile(work.filePath(QStringLiteral("wide%1.json").arg(preset)),
                             SystemOrder(masters, changes, preset, false, wideKeys));
            std::printf("Orders of %d keys (%d masters of %d), %s; the wide one adds a lock opened by %d change "
                        "keys of different masters, every master and the top master:\n",
                        1 + masters * (1 + changes), masters, changes, p.Name, std::min(wideKeys, masters));
            for (int r = 0; r < runs; ++r) {
                std::printf(" run %d:\n", r + 1);
                const std::uint64_t seed = 9001 + std::uint64_t(r) * 7919;
                const std::string name = std::string(p.Name) + ", run " + std::to_string(r + 1);
                const TRun pr = CodeInProcess("plain", plain, seed);
                const TRun wr = CodeInProcess("wide", wide, seed);
                if (!Targets().Holds(name + " codes both orders", pr.Coded && wr.Coded,
                                     pr.Coded ? "the wide order not coded" : "the plain order not coded")) {
                    std::printf("    not compared: a run did not code its order\n");
                    continue;
                }
                // Processor time: other work on a shared machine changes it least.
                Verdict(name, wr.Cpu, pr.Cpu);
            }
        }
        if (batch) {
            std::printf("Batch mode's run in this process (import, code, save), %s, the two orders of a run with the "
                        "same random master keys:\n",
                        presets[std::size(presets) - 1].Name);
            // A pair compares like with like when both orders end with the same master key: when the wide one runs
            // out of codes with it and the batch mode draws a fresh one, the pair is said and run again with another.
            int compared = 0;
            for (int r = 0; compared < 4 && r < 12; ++r) {
                const std::uint64_t seed = 4711 + std::uint64_t(r) * 104729;
                const benchorder::TBatchRun p =
                    benchorder::RunBatchModeHere(plain, work.filePath(QStringLiteral("plain.pwk")), seed);
                const benchorder::TBatchRun w =
                    benchorder::RunBatchModeHere(wide, work.filePath(QStringLiteral("wide.pwk")), seed);
                std::printf("  run %d: plain %.3f s (%.3f s of processor time; %s, master %s), wide %.3f s (%.3f s; "
                            "%s, master %s)\n",
                            r + 1, p.Seconds, p.Cpu, qPrintable(p.Output), qPrintable(p.MasterKey), w.Seconds, w.Cpu,
                            qPrintable(w.Output), qPrintable(w.MasterKey));
                const std::string name = "batch mode, run " + std::to_string(r + 1);
                if (!Targets().Holds(name + " codes both orders", p.Ok && w.Ok,
                                     (p.Ok ? w.Output : p.Output).toStdString()))
                    continue;
                if (p.MasterKey != w.MasterKey) {
                    std::printf("    not like with like: one order ran out of codes with the other's master key and "
                                "was coded with a fresh one; run again with another\n");
                    continue;
                }
                ++compared;
                Verdict(name, w.Cpu, p.Cpu);
            }
            Targets().Holds("batch mode, four pairs coded with the same master key", compared == 4,
                            std::to_string(compared) + " in 12 runs");
            std::printf("Batch mode as a user runs it (process start and end; its own random master key, so not "
                        "compared):\n");
            for (const QString& order : {plain, wide}) {
                const benchorder::TBatchRun run = benchorder::RunBatchMode(
                    QStringLiteral(PW_EXECUTABLE), order, work.filePath(QStringLiteral("user.pwk")), home);
                std::printf("  %s: %.3f s (%.3f s of processor time), %s\n", qPrintable(QFileInfo(order).fileName()),
                            run.Seconds, run.Cpu, qPrintable(run.Output));
                Targets().Holds("batch mode as a user runs it on " + QFileInfo(order).fileName().toStdString() +
                                    " ends well",
                                run.Ok, run.Output.toStdString());
            }
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        Targets().Holds("the benchmark runs to its end", false, e.what());
    }
    return benchglobal::Finish();
}
