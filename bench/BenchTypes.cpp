// Coding time of the MCH Matrix, MCH Condor and Mottura C28 types against the generic inline type on the same
// orders (a top master, its masters, their change keys with one lock each), each type with its built-in preset.
// The orders are imported into the project file, coded, checked and saved to a temporary file.
// Arguments: "rederived" codes with the re-derived tests as well; a number limits the orders to that many keys.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

struct RTiming
{
    double Seconds = -1; // negative: not run or wrong results
    bool Coded = false;
    double MicrosPerCandidate = 0;
};

// Every run draws the same master key for a type.
RTiming RunOnce(const RType& t, int masters, int changes, const QString& work, pwcoding::TCheckMode mode,
                const char* label)
{
    TPwFile* file = Global->File();
    RTiming timing;
    TMersenneRandomSource random(20261216);
    SetRandomSource(&random);
    const QString order = work + QStringLiteral("/order-%1-%2-%3.json").arg(t.PresetId).arg(masters).arg(changes);
    {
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
    const auto t0 = Clock::now();
    try {
        type->GenerateBittings();
    } catch (const std::exception& e) {
        outcome = QString::fromUtf8(e.what());
    }
    const double s = Since(t0);
    const bool coded = outcome == QStringLiteral("coded");
    const bool checked = coded && Check(file, *type, 3100);
    const auto candidates = type->CodingExtra ? type->CodingExtra->Candidates : 0;
    timing.MicrosPerCandidate = candidates > 0 ? s * 1e6 / double(candidates) : 0;
    std::printf("  %-13s %-9s %6zu keys, master %-14s %8.3f s, %9lld candidates (%6.2f us each), %s%s\n", t.Name, label,
                file->Keys.size(), qPrintable(type->MasterKey), s, static_cast<long long>(candidates),
                timing.MicrosPerCandidate, qPrintable(outcome), coded ? (checked ? ", checked" : ", WRONG") : "");
    const QString target = work + QStringLiteral("/coded.pwk");
    QFile::remove(target);
    file->SaveAS(target);
    file->CloseFile();
    timing.Coded = coded;
    if (!coded || checked)
        timing.Seconds = s;
    return timing;
}

// The best of three runs for the small orders, whose times are a few milliseconds.
RTiming Run(const RType& t, int masters, int changes, const QString& work, pwcoding::TCheckMode mode, const char* label)
{
    RTiming best = RunOnce(t, masters, changes, work, mode, label);
    for (int i = 1; i < 3 && changes < 300 && best.Seconds >= 0; ++i) {
        const RTiming again = RunOnce(t, masters, changes, work, mode, label);
        if (again.Seconds >= 0 && again.Seconds < best.Seconds)
            best = again;
    }
    return best;
}

// Within 2x the generic type's time on the order, whether the type codes it or runs out of codes.
bool Within(const RTiming& base, const RTiming& other)
{
    if (other.Seconds < 0 || base.Seconds < 0)
        return false;
    const double ratio = other.Seconds / std::max(base.Seconds, 1e-3);
    std::printf("    %.2fx the generic type's time%s\n", ratio, ratio <= 2.0 ? "" : "  MISSED");
    return ratio <= 2.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    bool rederived = false;
    int limit = 1 << 30;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "rederived")
            rederived = true;
        else if (QByteArray(argv[i]).toInt() > 0)
            limit = QByteArray(argv[i]).toInt();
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
    bool ok = true;
    try {
        // Ten masters with 99, 299 and 999 change keys, and a hundred masters with 99.
        const int shapes[][2] = {{10, 99}, {10, 299}, {10, 999}, {100, 99}};
        for (const auto& shape : shapes) {
            const int masters = shape[0];
            const int changes = shape[1];
            const int keys = 1 + masters * (1 + changes);
            if (keys > limit)
                continue;
            std::printf("Order of %d keys, %d masters (target: each type within 2x the generic type):\n", keys,
                        masters);
            RTiming base = Run(generic, masters, changes, work.path(), pwcoding::TCheckMode::Fast, "");
            if (!base.Coded)
                base = Run(genericEight, masters, changes, work.path(), pwcoding::TCheckMode::Fast, "");
            for (const RType& t : types) {
                ok = Within(base, Run(t, masters, changes, work.path(), pwcoding::TCheckMode::Fast, "kept")) && ok;
                if (rederived)
                    Run(t, masters, changes, work.path(), pwcoding::TCheckMode::Straightforward, "rederived");
            }
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        ok = false;
    }
    return benchglobal::Finish(ok);
}
