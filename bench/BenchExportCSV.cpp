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

namespace {

double Since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A top master, 100 masters with 99 change keys each and one lock per change key.
QByteArray BuildOrder(int masters, int changes)
{
    QByteArray keys = R"({"Number": "GMK", "Description": "Grand master"})";
    QByteArray locks;
    QByteArray links;
    const auto link = [&](const QByteArray& key, const QByteArray& lock) {
        links += (links.isEmpty() ? "" : ",") + QByteArray(R"({"KeyNumber": ")") + key + R"(", "LockNumber": ")" +
                 lock + "\"}";
    };
    for (int m = 1; m <= masters; ++m) {
        const QByteArray master = "MK" + QByteArray::number(m);
        keys += R"(,{"Number": ")" + master + R"(", "Description": "Floor master )" + QByteArray::number(m) + "\"}";
        for (int c = 1; c <= changes; ++c) {
            const QByteArray change = QByteArray::number(m * 1000 + c);
            const QByteArray lock = "L" + change;
            keys += R"(,{"Number": ")" + change + R"(", "Description": "Room )" + change + "\"}";
            locks += (locks.isEmpty() ? "" : ",") + QByteArray(R"({"Number": ")") + lock +
                     R"(", "Description": "Door )" + change + "\"}";
            link("GMK", lock);
            link(master, lock);
            link(change, lock);
        }
    }
    return R"({"PresetId": "-1001", "Keys": [)" + keys + R"(], "Locks": [)" + locks + R"(], "Links": [)" + links + "]}";
}

} // namespace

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
        if (!f.open(QIODevice::WriteOnly) || f.write(BuildOrder(100, 99)) < 0)
            throw std::runtime_error("cannot write the order");
        f.close();
        auto t0 = std::chrono::steady_clock::now();
        ImportJsonOrder(order);
        TPwFile* file = Global->File();
        std::printf("project: %lld keys, %lld locks, %lld links; imported in %.2f s\n",
                    static_cast<long long>(file->KeyCount()), static_cast<long long>(file->LockCount()),
                    static_cast<long long>(file->KeyLockCount()), Since(t0));

        // A path on the command line keeps the file, to compare it with another build's.
        const QString csv = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("matrix.csv"));
        t0 = std::chrono::steady_clock::now();
        WriteFileReplacing(csv, [file](QIODevice& out) { WriteKeyMatrixCSV(*file, out); });
        const double matrix = Since(t0);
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
        const double reference = Since(t0);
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
