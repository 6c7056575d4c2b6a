// Coding time of the MCH Matrix, MCH Condor and Mottura C28 types against the generic inline type on the same
// orders (a top master, its masters, their change keys with one lock each), each type with its built-in preset.
// The orders are imported into the project file, coded, checked and saved to a temporary file. Each order runs several
// times with other random master keys; only runs in which both types coded the order are compared.
// Arguments: "rederived" codes with the re-derived tests as well; "runs=N" (default 6); a number limits the orders
// to that many keys.

#include <algorithm>
#include <chrono>
#include <ctime>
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

using benchorder::Since;
using benchorder::SystemOrder;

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

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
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

// How the runs of one type compared with the generic type's runs of the same orders.
struct RTally
{
    int Compared = 0;
    int Missed = 0;
    int NotCoded = 0;
    double Worst = 0;
};

// Only runs in which both types coded the order are compared: a run that ran out of codes measures something else.
void Compare(const RTiming& base, const RTiming& other, RTally& tally)
{
    if (!other.Coded) {
        ++tally.NotCoded;
        std::printf(" not compared: the type did not code this order\n");
        return;
    }
    if (!base.Coded) {
        std::printf(" not compared: the generic type did not code this order\n");
        return;
    }
    const double ratio = other.Seconds / std::max(base.Seconds, 1e-4);
    ++tally.Compared;
    tally.Worst = std::max(tally.Worst, ratio);
    if (ratio > 2.0)
        ++tally.Missed;
    std::printf(" %.2fx the generic type's time%s\n", ratio, ratio <= 2.0 ? "" : "  MISSED");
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
    const QString home = work.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    benchglobal::Create();
    // The generic preset holds too few codes for the larger orders; its settings with eight pins code them all
    // and give the time they are compared with.
    RPreset eight;
    eight.SystemType = QStringLiteral("Inline_Generic");
    eight.Name = QStringLiteral("Generic Inline, eight pins");
    eight.Settings = QStringLiteral("NumberPins=8\nCutSymbols=0123456789\nDeepestFirstCut=7\nMinCutDiff=2\n"
                                    "MinPinSize=2\nMaxAdjDiff=6\nReverseBitting=no\nMaxAlikeAdjCuts=4");
    if (!Global->SavePreset(eight))
        std::printf("cannot store the eight-pin preset\n");
    const RType generic{"Generic", -1001};
    const RType genericEight{"Generic 8 pins", eight.ID};
    const RType types[] = {{"MCH Matrix", -1003}, {"MCH Condor", -1005}, {"Mottura C28", -1006}};
    RTally tallies[std::size(types)];
    bool ok = true;
    std::printf("Each type against the generic type on the same order, each run with other random master keys; "
                "processor seconds, the median of three or five runs with the same master key, the types taking "
                "turns.\n");
    try {
        // Ten masters with 99, 299 and 999 change keys, and a hundred masters with 99.
        const int shapes[][2] = {{10, 99}, {10, 299}, {10, 999}, {100, 99}};
        for (const auto& shape : shapes) {
            const int masters = shape[0];
            const int changes = shape[1];
            const int keys = 1 + masters * (1 + changes);
            if (keys > limit)
                continue;
            for (int r = 0; r < runs; ++r) {
                const std::uint64_t seed = 20261216 + std::uint64_t(r) * 104729;
                std::printf("Order of %d keys, %d masters, run %d (target: each type within 2x the generic type):\n",
                            keys, masters, r + 1);
                // The types take turns, five rounds for the small orders (their times are milliseconds that other
                // work on the machine easily doubles) and three for the others, so that a change in that work
                // meets them alike; a type that fails to code leaves the rounds.
                std::vector<RType> lineup{generic};
                lineup.insert(lineup.end(), std::begin(types), std::end(types));
                std::vector<std::vector<RTiming>> series(lineup.size());
                const std::size_t rounds = changes < 300 ? 5 : 3;
                for (std::size_t round = 0; round < rounds; ++round)
                    for (std::size_t i = 0; i < lineup.size(); ++i) {
                        if (!series[i].empty() && !series[i].back().Coded)
                            continue;
                        series[i].push_back(RunOnce(lineup[i], masters, changes, work.path(),
                                                    pwcoding::TCheckMode::Fast, i ? "kept" : "", seed));
                        if (i == 0 && round == 0 && !series[0].back().Coded) {
                            lineup[0] = genericEight;
                            series[0].back() = RunOnce(genericEight, masters, changes, work.path(),
                                                       pwcoding::TCheckMode::Fast, "", seed);
                        }
                    }
                const RTiming base = Median(series[0]);
                for (std::size_t i = 0; i < std::size(types); ++i) {
                    std::printf("  %s:", types[i].Name);
                    Compare(base, Median(series[i + 1]), tallies[i]);
                    if (rederived)
                        RunOnce(types[i], masters, changes, work.path(), pwcoding::TCheckMode::Straightforward,
                                "rederived", seed);
                }
            }
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        ok = false;
    }
    std::printf("Summary (runs that coded, against the generic type's time on the same order):\n");
    for (std::size_t i = 0; i < std::size(types); ++i) {
        const RTally& t = tallies[i];
        std::printf("  %-12s %2d runs compared, worst %.2fx, %d over 2x; %d runs ran out of codes (not compared)\n",
                    types[i].Name, t.Compared, t.Worst, t.Missed, t.NotCoded);
        ok = ok && t.Missed == 0;
    }
    return benchglobal::Finish(ok);
}
