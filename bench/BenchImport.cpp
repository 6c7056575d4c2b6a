// Timings of the JSON order import at scale: orders of 1,000 / 5,000 / 10,000 keys (a top master, 10 masters
// and their change keys, one lock per change key), imported, coded and saved; then an order of 100,101 keys
// (100 masters of 1,000 change keys) against its target of 5 s of processor time for import, coding and save
// together (the target is for one core, whatever else the machine runs); then 20,000 hardware parts and 30,000 keys
// alone (import only). The orders of 10 masters also run through the batch mode as a process, judged by its
// processor time.
// "quick" leaves out everything after the orders of 10 masters; "large" runs the 100,101-key order alone.

#include <chrono>
#include <cstdio>
#include <exception>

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
#include "keying/uSystemType.h"
#include "output/uImportJson.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchOrder.h"

namespace {

using benchorder::CpuSeconds;
using benchorder::Member;
using benchorder::Since;
using benchorder::SystemOrder;
using benchtargets::Targets;

using Clock = std::chrono::steady_clock;

QByteArray HardwareOrder(int parts)
{
    QJsonArray hardware;
    for (int i = 0; i < parts; ++i)
        hardware.append(Member("PartNumber", QStringLiteral("P-%1").arg(i), "Description", QStringLiteral("Part")));
    QJsonObject order;
    order.insert(QStringLiteral("PresetId"), QStringLiteral("-1001"));
    order.insert(QStringLiteral("Hardware"), hardware);
    return QJsonDocument(order).toJson(QJsonDocument::Compact);
}

QByteArray KeysOrder(int count)
{
    QJsonArray keys;
    for (int i = 0; i < count; ++i)
        keys.append(Member("Number", QStringLiteral("K%1").arg(i)));
    QJsonObject order;
    order.insert(QStringLiteral("PresetId"), QStringLiteral("-1001"));
    order.insert(QStringLiteral("Keys"), keys);
    return QJsonDocument(order).toJson(QJsonDocument::Compact);
}

QString WriteFile(const QString& name, const QByteArray& text)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        throw EPwError(QStringLiteral("cannot write ") + name);
    return name;
}

// Seconds of the three steps in this process.
struct TStepTimes
{
    double Import = 0;
    double Code = 0;
    double Save = 0;
    double Cpu = 0; // processor seconds of the three
    double Total() const { return Import + Code + Save; }
};

// Import, code and save in this process, each step timed.
void RunInProcess(const QString& order, const QString& target, bool code, TStepTimes* times = nullptr)
{
    TPwFile* file = Global->File();
    const double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    ImportJsonOrder(order);
    const double import = Since(t0);
    double coding = 0;
    if (code) {
        t0 = Clock::now();
        try {
            file->GetSystemType()->GenerateBittings();
        } catch (const std::exception& e) {
            std::printf("  coding failed: %s\n", e.what());
            Targets().Holds(QFileInfo(order).fileName().toStdString() + " codes", false, e.what());
        }
        coding = Since(t0);
    }
    t0 = Clock::now();
    QFile::remove(target);
    file->SaveAS(target);
    const double save = Since(t0);
    std::printf("  %6zu keys, %6zu locks, %6zu links, %6lld parts: import %.3f s, code %.3f s, save %.3f s\n",
                file->Keys.size(), file->Locks.size(), file->KeyLocks.size(),
                static_cast<long long>(file->HardwareCount()), import, coding, save);
    if (times)
        *times = {import, coding, save, CpuSeconds() - cpu0};
    file->CloseFile();
}

// The batch mode as a user runs it, start-up and all.
benchorder::TBatchRun RunBatch(const QString& order, const QString& target, const QString& home)
{
    const benchorder::TBatchRun run = benchorder::RunBatchMode(QStringLiteral(PW_EXECUTABLE), order, target, home);
    if (!Targets().Holds("batch mode on " + QFileInfo(order).fileName().toStdString() + " ends well", run.Ok,
                         run.Output.toStdString()))
        std::printf("  batch mode failed: %s\n", qPrintable(run.Output));
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const bool quick = argc > 1 && QByteArray(argv[1]) == "quick";
    const bool largeOnly = argc > 1 && QByteArray(argv[1]) == "large";
    QTemporaryDir work;
    const QString home = benchglobal::UseHomeIn(work);

    benchglobal::Create();
    try {
        // Ten pins with five depths in step and no adjacent-cut limits leave room for 999 change keys under
        // each of 10 masters; the batch mode runs with the same settings folder, so it finds the preset too.
        const qint64 preset = benchglobal::StorePreset(QStringLiteral("Bench eight pins"),
                                                       QString::fromLatin1(benchglobal::TenPinsSettings));
        if (!largeOnly)
            std::printf("System orders (a top master, 10 masters, change keys with their locks and links; 10 pins):\n");
        for (const int changes : {99, 499, 999}) {
            if (largeOnly)
                break;
            const QString order = WriteFile(work.filePath(QStringLiteral("system-%1.json").arg(changes)),
                                            SystemOrder(10, changes, preset, true));
            const QString target = work.filePath(QStringLiteral("system-%1.pwk").arg(changes));
            RunInProcess(order, target, true);
            const benchorder::TBatchRun batch = RunBatch(order, target, home);
            std::printf("  batch mode (import, code, save, process start and end): %.3f s, %.3f s of processor "
                        "time%s\n",
                        batch.Seconds, batch.Cpu, changes == 999 ? " (target 2 s of processor time)" : "");
            if (changes == 999)
                Targets().AtMost("batch mode on 10 masters of 999, processor time", batch.Cpu, 2.0, "s");
        }
        if (!quick) {
            std::printf("Large order (a top master, 100 masters of 1,000 change keys, their locks and links):\n");
            const QString order =
                WriteFile(work.filePath(QStringLiteral("system-large.json")), SystemOrder(100, 1000, preset, true));
            TStepTimes times;
            RunInProcess(order, work.filePath(QStringLiteral("system-large.pwk")), true, &times);
            std::printf("  100,101 keys: import %.3f s + code %.3f s + save %.3f s = %.3f s (%.3f s of processor "
                        "time; target 5 s of it)\n",
                        times.Import, times.Code, times.Save, times.Total(), times.Cpu);
            Targets().AtMost("100,101 keys imported, coded and saved, processor time", times.Cpu, 5.0, "s");
        }
        if (!quick && !largeOnly) {
            std::printf("Hardware alone:\n");
            RunInProcess(WriteFile(work.filePath(QStringLiteral("parts.json")), HardwareOrder(20000)),
                         work.filePath(QStringLiteral("parts.pwk")), false);
            std::printf("Keys alone:\n");
            RunInProcess(WriteFile(work.filePath(QStringLiteral("keys.json")), KeysOrder(30000)),
                         work.filePath(QStringLiteral("keys.pwk")), false);
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        Targets().Holds("the benchmark runs to its end", false, e.what());
    }
    return benchglobal::Finish();
}
