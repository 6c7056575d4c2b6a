// Times the keying-matrix CSV of a 10,001-key, 9,900-lock project against writing as many bytes in a plain loop.

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uExportCSV.h"
#include "output/uImportJson.h"
#include "output/uOutputFile.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchOrder.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("HOME", dir.path().toUtf8());
    benchglobal::Create();
    int result = 0;
    try {
        const QString order = dir.filePath(QStringLiteral("order.json"));
        QFile f(order);
        if (!f.open(QIODevice::WriteOnly) || f.write(benchorder::SystemOrder(100, 99, -1001)) < 0)
            throw std::runtime_error("cannot write the order");
        f.close();
        auto t0 = std::chrono::steady_clock::now();
        ImportJsonOrder(order);
        TPwFile* file = Global->File();
        std::printf("project: %lld keys, %lld locks, %lld links; imported in %.2f s\n",
                    static_cast<long long>(file->KeyCount()), static_cast<long long>(file->LockCount()),
                    static_cast<long long>(file->KeyLockCount()), benchorder::Since(t0));

        // A path on the command line keeps the file, to compare it with another build's.
        const QString csv = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("matrix.csv"));
        t0 = std::chrono::steady_clock::now();
        WriteFileReplacing(csv, [file](QIODevice& out) { WriteKeyMatrixCSV(*file, out); });
        const double matrix = benchorder::Since(t0);
        const qint64 bytes = QFileInfo(csv).size();

        // The same number of bytes in rows of the same length, through the same replacing write.
        const QString plain = dir.filePath(QStringLiteral("plain.csv"));
        const QByteArray row(bytes / (file->KeyCount() + 3), 'x');
        t0 = std::chrono::steady_clock::now();
        WriteFileReplacing(plain, [&](QIODevice& out) {
            for (qint64 written = 0; written < bytes; written += row.size())
                if (out.write(row) != row.size())
                    throw std::runtime_error("plain write failed");
        });
        const double reference = benchorder::Since(t0);
        std::printf("keying-matrix CSV: %.1f MB in %.2f s; plain write of as many bytes %.2f s (%.1fx); target "
                    "under 3 s: %s\n",
                    bytes / 1048576.0, matrix, reference, matrix / reference, matrix < 3.0 ? "met" : "MISSED");
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        result = 1;
    }
    delete Global;
    Global = nullptr;
    return result;
}
