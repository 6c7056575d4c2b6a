// Coding time of the MCH Matrix, MCH Condor and Mottura C28 types against the generic inline type on the same
// orders (a top master, its masters, their change keys with one lock each), each type with its built-in preset.
// The orders are imported into the project file, coded, checked and saved to a temporary file. Each order runs several
// times with other random master keys. A type whose preset runs out of codes on an order tries other master keys, as
// the batch mode would, and then smaller orders (fewer change keys a master, fewer masters), until it codes; it is
// then compared with the generic type on that same order, and the size it took is said. Nothing is left out unsaid.
// Arguments: "rederived" codes with the re-derived tests as well; "runs=N" (default 6); a number limits the orders
// to that many keys.

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uGenericInlineCodingExtra.h"
#include "keying/uGenericInlineEngine.h"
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

struct RType
{
    const char* Name;
    qint64 PresetId;
};

// Every key coded with a valid bitting of its own; up to checkLimit keys also no key opening an unlinked lock.
bool Check(TPwFile* file, TSystemType_GenericInline& type, std::size_t checkLimit)
{
    std::set<QString> seen;
    for (const auto& key : file->Keys)
        if (!type.IsValidBittingText(key->Cuts) || !seen.insert(key->Cuts).second) {
            std::printf("  FAULT: key %s has an invalid or repeated bitting %s\n", qPrintable(key->Number),
                        qPrintable(key->Cuts));
            return false;
        }
    if (file->Keys.size() > checkLimit)
        return true;
    std::vector<TShearLines> shear;
    for (const auto& lock : file->Locks)
        shear.push_back(type.GetShearLines(lock.get(), {}, nullptr));
    for (const auto& key : file->Keys) {
        const TBytes cuts = type.TextToCuts(key->Cuts);
        for (std::size_t l = 0; l < file->Locks.size(); ++l)
            if (type.CutsFitShearLines(cuts, shear[l]) != file->HasKeyLock(key->ID, file->Locks[l]->ID)) {
                std::printf("  FAULT: key %s and lock %s\n", qPrintable(key->Number),
                            qPrintable(file->Locks[l]->Number));
                return false;
            }
    }
    return true;
}

struct RTiming
{
    double Seconds = -1; // processor seconds; negative: not run or wrong results
    bool Coded = false;
    double MicrosPerCandidate = 0;
};

// The order imported with the run's random master key and coded; processor time, which other work on a shared
// machine changes least.
RTiming RunOnce(const RType& t, int masters, int changes, const QString& work, pwcoding::TCheckMode mode,
                const char* label, std::uint64_t seed)
{
    TPwFile* file = Global->File();
    RTiming timing;
    TMersenneRandomSource random(seed);
    SetRandomSource(&random);
    const QString order = work + QStringLiteral("/order-%1-%2-%3.json").arg(t.PresetId).arg(masters).arg(changes);
    if (!QFileInfo::exists(order)) {
        QFile f(order);
        const QByteArray text = SystemOrder(masters, changes, t.PresetId);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return timing;
    }
    ImportJsonOrder(order);
    SetRandomSource(nullptr);
    auto* type = dynamic_cast<TSystemType_GenericInline*>(file->GetSystemType());
    if (!type) {
        file->CloseFile();
        return timing;
    }
    type->CheckMode = mode;
    QString outcome = QStringLiteral("coded");
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    try {
        type->GenerateBittings();
    } catch (const TPwException& e) {
        outcome = e.Code();
    } catch (const std::exception& e) {
        outcome = QString::fromUtf8(e.what());
    }
    const double wall = Since(t0);
    const double s = CpuSeconds() - cpu0;
    const bool coded = outcome == QStringLiteral("coded");
    const bool checked = coded && Check(file, *type, 3100);
    const auto candidates = type->CodingExtra ? type->CodingExtra->Candidates : 0;
    timing.MicrosPerCandidate = candidates > 0 ? s * 1e6 / double(candidates) : 0;
    std::printf("  %-14s %-9s %6zu keys, master %-14s %7.3f s (wall %7.3f s), %9lld candidates (%6.2f us each), "
                "%s%s\n",
                t.Name, label, file->Keys.size(), qPrintable(type->MasterKey), s, wall,
                static_cast<long long>(candidates), timing.MicrosPerCandidate, qPrintable(outcome),
                coded ? (checked ? ", checked" : ", WRONG") : "");
    const QString target = work + QStringLiteral("/coded.pwk");
    QFile::remove(target);
    file->SaveAS(target);
    file->CloseFile();
    timing.Coded = coded && checked;
    if (timing.Coded)
        timing.Seconds = s;
    return timing;
}

// The median of a series of runs with the same master key.
RTiming Median(std::vector<RTiming> runs)
{
    if (runs.empty() || !runs.back().Coded)
        return runs.empty() ? RTiming() : runs.back();
    std::sort(runs.begin(), runs.end(), [](const RTiming& a, const RTiming& b) { return a.Seconds < b.Seconds; });
    return runs[runs.size() / 2];
}

// The order a type codes and the seed of its master key: the run's own first, then other master keys, then smaller
// orders. Changes 0: none codes.
struct ROrder
{
    int Masters = 0;
    int Changes = 0;
    std::uint64_t Seed = 0;
    RTiming First;
};

ROrder FirstThatCodes(const RType& t, int masters, int changes, const QString& work, std::uint64_t seed)
{
    constexpr int MasterKeys = 5;
    // Fewer change keys under each master first (what most often holds too few codes), then fewer masters and
    // change keys alike, for a preset that holds few masters.
    std::vector<std::pair<int, int>> sizes;
    for (int c = changes, step = 0; c >= 9 && step < 3; c = c * 2 / 3, ++step)
        sizes.emplace_back(masters, c);
    for (int m = masters * 2 / 3, c = changes * 2 / 3; m >= 2 && c >= 9; m = m * 2 / 3, c = c * 2 / 3)
        sizes.emplace_back(m, c);
    for (const auto& [m, c] : sizes) {
        for (int k = 0; k < MasterKeys; ++k) {
            const std::uint64_t s = seed + std::uint64_t(k) * 7919;
            const RTiming timing = RunOnce(t, m, c, work, pwcoding::TCheckMode::Fast, "kept", s);
            if (timing.Coded)
                return {m, c, s, timing};
        }
        std::printf("  %s: %d masters of %d change keys not coded with %d master keys\n", t.Name, m, c, MasterKeys);
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    bool rederived = false;
    int limit = 1 << 30;
    int runs = 6;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "rederived")
            rederived = true;
        else if (a.startsWith("runs="))
            runs = std::max(1, a.mid(5).toInt());
        else if (a.toInt() > 0)
            limit = a.toInt();
    }
    QTemporaryDir work;
    benchglobal::UseHomeIn(work);
    benchglobal::Create();
    // The generic preset holds too few codes for the larger orders; its settings with eight pins code them all
    // and give the time they are compared with.
    const qint64 eight = benchglobal::StorePreset(QStringLiteral("Generic Inline, eight pins"),
                                                  QStringLiteral("NumberPins=8\nCutSymbols=0123456789\n"
                                                                 "DeepestFirstCut=7\nMinCutDiff=2\nMinPinSize=2\n"
                                                                 "MaxAdjDiff=6\nReverseBitting=no\nMaxAlikeAdjCuts=4"));
    const RType generic{"Generic", -1001};
    const RType genericEight{"Generic 8 pins", eight};
    const RType types[] = {{"MCH Matrix", -1003}, {"MCH Condor", -1005}, {"Mottura C28", -1006}};
    struct RTally
    {
        int Compared = 0;
        int Smaller = 0;
        double Worst = 0;
    };
    RTally tallies[std::size(types)];
    std::printf("Each type against the generic type on the same order, each run with other random master keys; "
                "processor seconds, the median of three or five runs with the same master key, the two types taking "
                "turns.\n");
    try {
        // Ten masters with 99, 299 and 999 change keys, and a hundred masters with 99.
        const int shapes[][2] = {{10, 99}, {10, 299}, {10, 999}, {100, 99}};
        for (const auto& shape : shapes) {
            const int masters = shape[0];
            if (1 + masters * (1 + shape[1]) > limit)
                continue;
            for (int r = 0; r < runs; ++r) {
                const std::uint64_t seed = 20261216 + std::uint64_t(r) * 104729;
                std::printf("Order of %d masters of %d change keys, run %d (target: each type within 2x the generic "
                            "type):\n",
                            masters, shape[1], r + 1);
                for (std::size_t i = 0; i < std::size(types); ++i) {
                    const std::string name = std::string(types[i].Name) + ", " + std::to_string(masters) +
                                             " masters of " + std::to_string(shape[1]) + ", run " +
                                             std::to_string(r + 1);
                    const ROrder order = FirstThatCodes(types[i], masters, shape[1], work.path(), seed);
                    if (!Targets().Holds(name + " codes at some size", order.Changes > 0,
                                         "not coded down to 2 masters or 9 change keys a master"))
                        continue;
                    const bool smaller = order.Masters < masters || order.Changes < shape[1];
                    // The generic type on the same order: its own preset, or eight pins where that holds too few.
                    RType base = generic;
                    std::vector<RTiming> baseRuns{
                        RunOnce(base, order.Masters, order.Changes, work.path(), pwcoding::TCheckMode::Fast, "", seed)};
                    if (!baseRuns.back().Coded) {
                        base = genericEight;
                        baseRuns = {RunOnce(base, order.Masters, order.Changes, work.path(), pwcoding::TCheckMode::Fast,
                                            "", seed)};
                    }
                    std::vector<RTiming> typeRuns{order.First};
                    // Turns, five for the small orders (their times are milliseconds that other work on the machine
                    // easily doubles) and three for the others, so that a change in that work meets both alike.
                    const std::size_t rounds = order.Changes < 300 ? 5 : 3;
                    for (std::size_t round = 1; round < rounds; ++round) {
                        baseRuns.push_back(RunOnce(base, order.Masters, order.Changes, work.path(),
                                                   pwcoding::TCheckMode::Fast, "", seed));
                        typeRuns.push_back(RunOnce(types[i], order.Masters, order.Changes, work.path(),
                                                   pwcoding::TCheckMode::Fast, "kept", order.Seed));
                    }
                    const RTiming b = Median(baseRuns);
                    const RTiming t = Median(typeRuns);
                    if (!Targets().Holds(name + ": the generic type codes the order it is compared on",
                                         b.Coded && t.Coded, "not coded"))
                        continue;
                    const double ratio = t.Seconds / std::max(b.Seconds, 1e-4);
                    RTally& tally = tallies[i];
                    ++tally.Compared;
                    tally.Smaller += smaller;
                    tally.Worst = std::max(tally.Worst, ratio);
                    std::printf("  %s on %d masters of %d change keys%s: %.2fx the %s type's time%s\n", types[i].Name,
                                order.Masters, order.Changes, smaller ? " (smaller)" : "", ratio, base.Name,
                                ratio <= 2.0 ? "" : "  MISSED");
                    Targets().AtMost(name +
                                         (smaller ? " (on " + std::to_string(order.Masters) + " masters of " +
                                                        std::to_string(order.Changes) + ")"
                                                  : std::string()) +
                                         ", against the generic type",
                                     ratio, 2.0, "x");
                    if (rederived)
                        RunOnce(types[i], order.Masters, order.Changes, work.path(),
                                pwcoding::TCheckMode::Straightforward, "rederived", order.Seed);
                }
            }
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        Targets().Holds("the benchmark runs to its end", false, e.what());
    }
    std::printf("Summary (against the generic type's time on the same order):\n");
    for (std::size_t i = 0; i < std::size(types); ++i) {
        const RTally& t = tallies[i];
        std::printf("  %-12s %2d runs compared (%d on a smaller order than asked), worst %.2fx\n", types[i].Name,
                    t.Compared, t.Smaller, t.Worst);
    }
    return benchglobal::Finish();
}
