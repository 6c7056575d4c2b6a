// Times the keying-matrix CSV of a 10,001-key, 9,900-lock project against writing as many bytes in a plain loop,
// and the key list CSV of a 100,001-key project against dd and a plain loop writing as many bytes to the same
// folder; counts how often the key list's writer asks the file's size.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uExportCSV.h"
#include "output/uOutputFile.h"
#include "bench/BenchExportUtil.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchOrder.h"

namespace {

// dd writing as many bytes in 64 kB blocks and syncing them, as the replacing write does at its end; 0 when
// dd cannot be run.
double DdWrite(const QString& name, qint64 bytes)
{
    const QString dd = QStandardPaths::findExecutable(QStringLiteral("dd"));
    if (dd.isEmpty())
        return 0;
    QProcess p;
    const auto t0 = std::chrono::steady_clock::now();
    p.start(dd, {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + name, QStringLiteral("bs=65536"),
                 QStringLiteral("count=%1").arg((bytes + 65535) / 65536), QStringLiteral("conv=fsync"),
                 QStringLiteral("status=none")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return 0;
    return benchorder::Since(t0);
}

// A file that counts how often its size is asked: each time flushes what is buffered.
class TSizeCountingFile : public QFile
{
public:
    using QFile::QFile;
    qint64 size() const override
    {
        ++Asked;
        return QFile::size();
    }
    mutable int Asked = 0;
};

} // namespace

int main(int argc, char** argv)
{
    return benchexport::Main(argc, argv, [&](const QTemporaryDir& dir) {
        const QString order = dir.filePath(QStringLiteral("order.json"));
        TPwFile* file = benchexport::Import(order, benchorder::SystemOrder(100, 99, -1001));

        // A path on the command line keeps the file, to compare it with another build's.
        const QString csv = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("matrix.csv"));
        auto t0 = std::chrono::steady_clock::now();
        WriteFileReplacing(csv, [file](QIODevice& out) { WriteKeyMatrixCSV(*file, out); });
        const double matrix = benchorder::Since(t0);
        const qint64 bytes = QFileInfo(csv).size();
        const double reference =
            benchexport::PlainLoop(dir.filePath(QStringLiteral("plain.csv")), bytes, bytes / (file->KeyCount() + 3));
        const bool matrixMet = benchtargets::Targets().AtMost("keying-matrix CSV time", matrix, 3.0, "s");
        std::printf("keying-matrix CSV: %.1f MB in %.2f s; plain write of as many bytes %.2f s (%.1fx); target "
                    "under 3 s: %s\n",
                    bytes / 1048576.0, matrix, reference, matrix / reference, matrixMet ? "met" : "MISSED");
        file->CloseFile();
        QFile::remove(csv);

        file = benchexport::Import(order, benchorder::SystemOrder(100, 999, -1001));
        const QString keys = dir.filePath(QStringLiteral("keys.csv"));
        const QString plain = dir.filePath(QStringLiteral("plain.csv"));
        const QString raw = dir.filePath(QStringLiteral("dd.bin"));
        // Best of three turns each, taken in turn, so that each pays alike for the page cache.
        double list = 1e9, loop = 1e9, dd = 1e9;
        qint64 size = 0;
        for (int turn = 0; turn < 3; ++turn) {
            t0 = std::chrono::steady_clock::now();
            WriteFileReplacing(keys, [file](QIODevice& out) { WriteKeysCSV(*file, out); });
            list = std::min(list, benchorder::Since(t0));
            size = QFileInfo(keys).size();
            loop = std::min(loop, benchexport::PlainLoop(plain, size, size / (file->KeyCount() + 1)));
            dd = std::min(dd, DdWrite(raw, size));
            for (const QString& f : {keys, plain, raw})
                QFile::remove(f);
        }
        // The writer asks the file's size when the position moved, not per row.
        {
            TSizeCountingFile counted(keys);
            if (!counted.open(QIODevice::ReadWrite))
                throw std::runtime_error("cannot write the key list");
            WriteKeysCSV(*file, counted);
            counted.close();
            QFile::remove(keys);
            const bool met =
                benchtargets::Targets().AtMost("key list CSV requests of the file's size", counted.Asked, 2, "");
            std::printf("key list CSV of %lld rows: requests of the file's size %d; target at most 2: %s\n",
                        static_cast<long long>(file->KeyCount()), counted.Asked, met ? "met" : "MISSED");
        }
        const double mb = size / 1048576.0;
        std::printf("key list CSV: %.1f MB in %.3f s (%.0f MB/s); plain loop %.3f s (%.0f MB/s)", mb, list, mb / list,
                    loop, mb / loop);
        if (dd > 0 && dd < 1e9) {
            const bool met = benchtargets::Targets().AtLeast("key list CSV speed against dd", dd / list, 0.10, "");
            std::printf("; dd %.3f s (%.0f MB/s); key list / dd speed = %.2f, target at least 0.10: %s\n", dd, mb / dd,
                        dd / list, met ? "met" : "MISSED");
        } else {
            std::printf("; dd could not be run: no target checked\n");
        }
    });
}
