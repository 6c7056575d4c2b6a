#pragma once

// What the export benchmarks share: the process's memory figures and a project imported from an order.

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <cstdio>
#include <stdexcept>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uImportJson.h"
#include "output/uOutputFile.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchOrder.h"

namespace benchexport {

// A field of /proc/self/status in MB.
inline double StatusMB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

// Lowers VmHWM to the current resident set; false where the kernel does not allow it.
inline bool ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1 && f.flush();
}

// Opens the project that the JSON order builds, written to orderFile first and removed afterwards.
inline TPwFile* Import(const QString& orderFile, const QByteArray& json)
{
    QFile f(orderFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(json) < 0)
        throw std::runtime_error("cannot write the order");
    f.close();
    const auto t0 = std::chrono::steady_clock::now();
    ImportJsonOrder(orderFile);
    QFile::remove(orderFile);
    TPwFile* file = Global->File();
    std::printf("project: %lld keys, %lld locks, %lld links; imported in %.2f s\n",
                static_cast<long long>(file->KeyCount()), static_cast<long long>(file->LockCount()),
                static_cast<long long>(file->KeyLockCount()), benchorder::Since(t0));
    return file;
}

// The same number of bytes in rows of the given length, through the same replacing write.
inline double PlainLoop(const QString& name, qint64 bytes, qint64 rowLength)
{
    const QByteArray row(std::max<qint64>(1, rowLength), 'x');
    const auto t0 = std::chrono::steady_clock::now();
    WriteFileReplacing(name, [&](QIODevice& out) {
        for (qint64 written = 0; written < bytes; written += row.size())
            if (out.write(row) != row.size())
                throw std::runtime_error("plain write failed");
    });
    return benchorder::Since(t0);
}

// The frame of an export benchmark: the application, a fresh settings folder that also holds the files
// written, and the verdict on the targets that run checked.
inline int Main(int argc, char** argv, const std::function<void(const QTemporaryDir& dir)>& run)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("HOME", dir.path().toUtf8());
    benchglobal::Create();
    try {
        run(dir);
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        benchtargets::Targets().Holds("the export runs to its end", false, e.what());
    }
    return benchglobal::Finish();
}

} // namespace benchexport
