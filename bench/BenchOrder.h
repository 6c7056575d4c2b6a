#pragma once

// The JSON order of a master-key system that several benchmarks import, and the runs of the batch mode on one.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>

#include <sys/resource.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uRandomSource.h"
#include "keying/uSystemType_GenericInline.h"
#include "ui/uEntry.h"

namespace benchorder {

inline double Since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline QJsonObject Member(const char* a, const QString& va, const char* b = nullptr, const QString& vb = QString())
{
    QJsonObject o;
    o.insert(QLatin1String(a), va);
    if (b)
        o.insert(QLatin1String(b), vb);
    return o;
}

// A top master over masters masters with changesPerMaster change keys each; every change key opens its own
// lock, a master the locks of its change keys and the top master all of them. With parts, the locks take
// two cylinder parts in turn, the first being the default. With wideKeys, one more lock (a main entrance) is
// opened by that many change keys, each of another master, and by every master and the top master.
inline QByteArray SystemOrder(int masters, int changesPerMaster, qint64 presetId, bool parts = false, int wideKeys = 0)
{
    QJsonArray keys, locks, links;
    keys.append(Member("Number", QStringLiteral("TMK"), "Description", QStringLiteral("Top master")));
    for (int m = 0; m < masters; ++m) {
        const QString master = QStringLiteral("M%1").arg(m);
        keys.append(Member("Number", master, "Description", QStringLiteral("Master")));
        for (int c = 0; c < changesPerMaster; ++c) {
            const QString change = QStringLiteral("%1-%2").arg(master).arg(c);
            const QString lock = QStringLiteral("L%1-%2").arg(m).arg(c);
            keys.append(Member("Number", change, "Description", QStringLiteral("Change key")));
            QJsonObject l = Member("Number", lock, "Description", QStringLiteral("Door"));
            if (parts)
                l.insert(QStringLiteral("PartNumber"), c % 2 ? QStringLiteral("CYL-B") : QStringLiteral("CYL-A"));
            locks.append(l);
            links.append(Member("KeyNumber", change, "LockNumber", lock));
            links.append(Member("KeyNumber", master, "LockNumber", lock));
            links.append(Member("KeyNumber", QStringLiteral("TMK"), "LockNumber", lock));
        }
    }
    if (wideKeys > 0 && masters > 0 && changesPerMaster > 0) {
        const QString wide = QStringLiteral("ENTRANCE");
        locks.append(Member("Number", wide, "Description", QStringLiteral("Main entrance")));
        links.append(Member("KeyNumber", QStringLiteral("TMK"), "LockNumber", wide));
        for (int m = 0; m < masters; ++m)
            links.append(Member("KeyNumber", QStringLiteral("M%1").arg(m), "LockNumber", wide));
        // Spread over the masters and over the change keys' places under them.
        for (int i = 0; i < wideKeys && i < masters; ++i) {
            const int m = int(qint64(i) * masters / std::min(wideKeys, masters));
            const int c = int((qint64(i) * 37 + 11) % changesPerMaster);
            links.append(Member("KeyNumber", QStringLiteral("M%1-%2").arg(m).arg(c), "LockNumber", wide));
        }
    }
    QJsonObject order;
    order.insert(QStringLiteral("PresetId"), QString::number(presetId));
    if (parts) {
        QJsonArray hardware;
        hardware.append(Member("PartNumber", QStringLiteral("CYL-A"), "Description", QStringLiteral("Cylinder A")));
        hardware.append(Member("PartNumber", QStringLiteral("CYL-B"), "Description", QStringLiteral("Cylinder B")));
        order.insert(QStringLiteral("Hardware"), hardware);
        order.insert(QStringLiteral("DefaultPartNumber"), QStringLiteral("CYL-A"));
    }
    order.insert(QStringLiteral("Keys"), keys);
    order.insert(QStringLiteral("Locks"), locks);
    order.insert(QStringLiteral("Links"), links);
    return QJsonDocument(order).toJson(QJsonDocument::Compact);
}

// Seconds of processor time this process has used, and its children that have ended.
inline double CpuSeconds(bool children = false)
{
    rusage u{};
    getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A run of the batch mode: its wall-clock and processor seconds, the line it printed and whether it ended well (exit
// code 0 and the target written).
struct TBatchRun
{
    double Seconds = 0;
    double Cpu = 0;
    bool Ok = false;
    QString Output;
    QString MasterKey; // the one the project ends with (in this process only)
};

// The batch mode as a user runs it, start-up and all, in a process of its own with the settings folder home (and
// with its own random master key).
inline TBatchRun RunBatchMode(const QString& program, const QString& order, const QString& target, const QString& home)
{
    QFile::remove(target);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds(true);
    p.start(program, {QStringLiteral("auto"), order, target});
    const bool ended = p.waitForFinished(1800000);
    TBatchRun run;
    run.Seconds = Since(t0);
    run.Cpu = CpuSeconds(true) - cpu0;
    run.Output = QString::fromUtf8(p.readAllStandardOutput().trimmed());
    run.Ok = ended && p.exitCode() == 0 && QFileInfo::exists(target);
    return run;
}

// The batch mode's own run (import, code, "Ok", save) in this process, over the global object that benchglobal
// makes, with a random source seeded as given: two runs with the same seed draw the same master keys, so that they
// compare like with like.
inline TBatchRun RunBatchModeHere(const QString& order, const QString& target, std::uint64_t seed)
{
    QFile::remove(target);
    TMersenneRandomSource random(seed);
    SetRandomSource(&random);
    SetCommandLineParams({QStringLiteral("auto"), order, target});
    TBatchRun run;
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds();
    try {
        RunAutoMode();
        run.Ok = QFileInfo::exists(target);
        run.Output = QStringLiteral("Ok");
    } catch (const std::exception& e) {
        run.Output = QString::fromUtf8(e.what());
    }
    run.Cpu = CpuSeconds() - cpu0;
    run.Seconds = Since(t0);
    if (const auto* type = dynamic_cast<const TSystemType_GenericInline*>(Global->File()->GetSystemType()))
        run.MasterKey = type->MasterKey;
    SetRandomSource(nullptr);
    SetCommandLineParams({});
    Global->File()->CloseFile();
    return run;
}

} // namespace benchorder
