// Time and peak memory of the HTML report (with codes) of systems of about 1,000, 3,000 and 10,000 keys, each
// against a plain loop that writes the same number of bytes to the same folder. Sizes (keys) may be given as
// arguments, e.g. "pellwick_bench_html 1000 3000".
// Targets per size: the report within RatioTarget times the plain write through the replacing file, and at most
// PeakTarget MB of memory above what the open project holds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "output/uHTMLExport.h"
#include "output/uOutputFile.h"
#include "bench/BenchExportUtil.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchTargets.h"

namespace {

constexpr double RatioTarget = 3.0;
constexpr double PeakTarget = 16.0;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A top master over groups of one master and 99 change keys; one door per change key. A change key opens its
// door and the first door of its group, its master every door of the group, the top master every door.
void BuildSystem(int groups)
{
    TPwFile* file = Global->File();
    file->NewFile(QStringLiteral(":memory:"));
    file->SetInfo(QStringLiteral("SystemNumber"), QStringLiteral("B-1"));
    file->SetInfo(QStringLiteral("SystemName"), QStringLiteral("Bench Towers"));
    file->SetUpdating(true);
    quint32 seed = 12345;
    auto cuts = [&seed] {
        QString text;
        for (int c = 0; c < 6; ++c) {
            seed = seed * 1103515245u + 12345u;
            text += QChar('0' + int((seed >> 16) % 10));
        }
        return text;
    };
    auto addKey = [&](const QString& number, const QString& description) {
        RKey key;
        key.Number = number;
        key.Description = description;
        key.Cuts = cuts();
        return file->AddKey(key)->ID;
    };
    const qint64 top = addKey(QStringLiteral("GM"), QStringLiteral("Grand master"));
    for (int g = 0; g < groups; ++g) {
        const qint64 master = addKey(QStringLiteral("M%1").arg(g + 1), QStringLiteral("Floor master %1").arg(g + 1));
        qint64 firstDoor = 0;
        for (int c = 1; c <= 99; ++c) {
            const QString number = QString::number((g + 1) * 100 + c);
            RLock lock;
            lock.Number = number;
            lock.Description = QStringLiteral("Door ") + number;
            const qint64 door = file->AddLock(lock)->ID;
            if (c == 1)
                firstDoor = door;
            const qint64 change = addKey(number, QStringLiteral("Room ") + number);
            file->AddKeyLock(change, door);
            if (door != firstDoor)
                file->AddKeyLock(change, firstDoor);
            file->AddKeyLock(master, door);
            file->AddKeyLock(top, door);
        }
    }
    file->SetUpdating(false);
    file->GetSystemType()->RepinAllLocks();
}

// The same number of bytes in 64 kB writes: to a plain file, or through the replacing file the report uses.
double PlainWrite(const QString& name, qint64 bytes, bool replacing)
{
    const QByteArray chunk(64 * 1024, 'x');
    auto loop = [&](QIODevice& file) {
        for (qint64 left = bytes; left > 0; left -= chunk.size())
            file.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    };
    const auto t0 = Clock::now();
    if (replacing) {
        WriteFileReplacing(name, loop);
    } else {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        loop(f);
        f.close();
    }
    return Since(t0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("HOME", dir.path().toUtf8());
    benchglobal::Create();
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {1000, 3000, 10000};
    const bool exactPeak = benchexport::ResetPeak();
    if (!exactPeak)
        std::printf("note: VmHWM cannot be reset here; the peak figures are upper bounds\n");
    try {
        for (const int size : sizes) {
            const int groups = std::max(1, size / 100);
            BuildSystem(groups);
            TPwFile* file = Global->File();
            const QString page = dir.filePath(QStringLiteral("report.html"));
            const QString plain = dir.filePath(QStringLiteral("plain.bin"));

            // Report and plain write take turns twice: a file written while the one before is still being freed
            // from the page cache pays for that, so each figure is the mean of both turns.
            double seconds = 0, plainFile = 0, replacing = 0, peak = 0;
            const double held = benchexport::StatusMB("VmRSS:");
            qint64 bytes = 0;
            for (int turn = 0; turn < 2; ++turn) {
                benchexport::ResetPeak();
                const double before = benchexport::StatusMB("VmRSS:");
                THTMLExport report;
                report.IncludeCodes = true;
                const auto t0 = Clock::now();
                report.SaveToFile(page);
                seconds += Since(t0) / 2;
                peak = std::max(peak, benchexport::StatusMB("VmHWM:") - before);
                bytes = QFileInfo(page).size();
                QFile::remove(page);
                plainFile += PlainWrite(plain, bytes, false) / 2;
                QFile::remove(plain);
                replacing += PlainWrite(plain, bytes, true) / 2;
                QFile::remove(plain);
            }

            std::printf("%lld keys x %lld locks, %lld links: %.1f MB of HTML\n",
                        static_cast<long long>(file->KeyCount()), static_cast<long long>(file->LockCount()),
                        static_cast<long long>(file->KeyLockCount()), bytes / 1048576.0);
            std::printf("  report %.2f s, peak memory +%.1f MB (resident before: %.1f MB)\n", seconds, peak, held);
            std::printf("  plain loop writing the same bytes: to a file %.2f s (report / plain = %.2f), through the "
                        "replacing file %.2f s (report / plain = %.2f)\n",
                        plainFile, plainFile > 0 ? seconds / plainFile : 0.0, replacing,
                        replacing > 0 ? seconds / replacing : 0.0);
            const std::string keys = std::to_string(file->KeyCount()) + " keys";
            benchtargets::Targets().AtMost("HTML report of " + keys + " against the plain write through the replacing file",
                                           seconds / std::max(replacing, 1e-3), RatioTarget, "x");
            benchtargets::Targets().AtMost("HTML report of " + keys + ", peak memory", peak, PeakTarget, "MB");
            file->CloseFile();
        }
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        benchtargets::Targets().Holds("the report runs to its end", false, e.what());
    }
    return benchglobal::Finish();
}
