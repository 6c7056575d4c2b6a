// Time and peak memory of the XML export of a 100,001-key, 99,900-lock project, against a plain loop writing
// as many bytes through the same replacing write. Target: the export's peak stays under 100 MB above the
// memory the open project holds.

#include <chrono>
#include <cstdio>

#include <QFileInfo>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uExportXML.h"
#include "bench/BenchExportUtil.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchOrder.h"

int main(int argc, char** argv)
{
    return benchexport::Main(argc, argv, [&](const QTemporaryDir& dir) {
        const TPwFile* file =
            benchexport::Import(dir.filePath(QStringLiteral("order.json")), benchorder::SystemOrder(100, 999, -1001));

        // A path on the command line keeps the file, to compare it with another build's.
        const QString xml = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("system.xml"));
        const bool exactPeak = benchexport::ResetPeak();
        const double held = benchexport::StatusMB("VmRSS:");
        auto t0 = std::chrono::steady_clock::now();
        ExportSystemXML(xml);
        const double seconds = benchorder::Since(t0);
        const double peak = benchexport::StatusMB("VmHWM:") - held;
        const qint64 bytes = QFileInfo(xml).size();

        const double reference =
            benchexport::PlainLoop(dir.filePath(QStringLiteral("plain.xml")), bytes,
                                   bytes / (file->KeyCount() + file->LockCount() + file->KeyLockCount() + 1));

        const bool met =
            benchtargets::Targets().AtMost("XML export peak memory above the open project", peak, 100.0, "MB");
        std::printf("%lld keys, %lld locks, %lld links: %.1f MB of XML in %.2f s; plain loop writing as many bytes "
                    "%.2f s (%.1fx)\n",
                    static_cast<long long>(file->KeyCount()), static_cast<long long>(file->LockCount()),
                    static_cast<long long>(file->KeyLockCount()), bytes / 1048576.0, seconds, reference,
                    reference > 0 ? seconds / reference : 0.0);
        std::printf("peak memory +%.1f MB above the open project (resident %.1f MB)%s; target under 100 MB: %s\n", peak,
                    held, exactPeak ? "" : " (VmHWM cannot be reset here: an upper bound)", met ? "met" : "MISSED");
    });
}
