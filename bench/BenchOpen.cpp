// Opening a coded project of 100,001 keys, 99,900 locks and 299,700 links: the whole open against the check of
// the file's pages that it runs, the check of the indexes of the tables it reads and the checksum of its content
// that it takes, each timed alone on the same file. Processor time decides (the file sits in the system's cache
// after the first open); the wall time is shown too.
// The check of the keys' and links' indexes runs on a thread of its own from the open on: the open is timed with it
// and without it, by the processor time of the thread that opens (the process's includes the check's) and by the
// wall time, the quickest run of each compared; the check itself is timed alone on the file and on the open
// project's copy, and so are the first save right after the open, which waits for the check, and a later one.
// Targets: the page check under 15% of the open, the checksum under 10%, the open with the index check within 1.2
// times the open without it, the open with the keys' and links' check in the background within 1.1 times the open
// without it.
// Arguments: "masters=N" (default 100, of 999 change keys each; 1000 gives a million keys), "runs=N" (default 5;
// the medians count).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <thread>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "data/CommonUtils.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "bench/BenchExportUtil.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchOrder.h"

namespace {

constexpr double CheckTarget = 0.15;
constexpr double ChecksumTarget = 0.10;
constexpr double IndexCheckFactor = 1.2;
constexpr double BackgroundCheckFactor = 1.1;

using benchorder::CpuSeconds;
using benchtargets::Targets;

struct TTime
{
    double Wall = 0;
    double Cpu = 0;
    double ThreadCpu = 0; // of the thread that ran it alone
};

double ThreadCpuSeconds()
{
    timespec t = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

template <typename F> TTime Timed(F&& run)
{
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = CpuSeconds();
    const double thread = ThreadCpuSeconds();
    run();
    return {benchorder::Since(wall), CpuSeconds() - cpu, ThreadCpuSeconds() - thread};
}

TTime Median(std::vector<TTime> times)
{
    const auto middle = [&](auto field) {
        std::vector<double> v;
        for (const TTime& t : times)
            v.push_back(t.*field);
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    return {middle(&TTime::Wall), middle(&TTime::Cpu), middle(&TTime::ThreadCpu)};
}

// The quickest of the runs: what the open costs when nothing else on the machine gets in its way.
TTime Quickest(const std::vector<TTime>& times)
{
    TTime best = times.front();
    for (const TTime& t : times) {
        best.Wall = std::min(best.Wall, t.Wall);
        best.Cpu = std::min(best.Cpu, t.Cpu);
        best.ThreadCpu = std::min(best.ThreadCpu, t.ThreadCpu);
    }
    return best;
}

void Judge(const char* what, const TTime& part, const TTime& open, double target)
{
    const double share = open.Cpu > 0 ? part.Cpu / open.Cpu : 1.0;
    const bool met =
        Targets().AtMost(std::string(what) + ", share of the open's processor time", share * 100, target * 100, "%");
    std::printf("%s: %.1f ms processor, %.1f ms wall; %.1f%% of the open (target under %.0f%%): %s\n", what,
                part.Cpu * 1000, part.Wall * 1000, share * 100, target * 100, met ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    const int masters = std::max(1, benchglobal::Argument(argc, argv, "masters", 100));
    const int runs = std::max(1, benchglobal::Argument(argc, argv, "runs", 5));
    return benchexport::Main(argc, argv, [&](const QTemporaryDir& dir) {
        const qint64 preset =
            benchglobal::StorePreset(QStringLiteral("ten pins"), QString::fromLatin1(benchglobal::TenPinsSettings));
        TPwFile* file = benchexport::Import(dir.filePath(QStringLiteral("order.json")),
                                            benchorder::SystemOrder(masters, 999, preset));
        const TTime coding = Timed([&] { file->GetSystemType()->GenerateBittings(); });
        const QString path = dir.filePath(QStringLiteral("large.pwk"));
        file->SaveAS(path);
        file->CloseFile();
        std::printf("coded in %.1f s; file of %.1f MB\n", coding.Wall, QFileInfo(path).size() / 1048576.0);

        std::vector<TTime> opens, checks, indexChecks, checksums, saves, backgrounds, afterOpen, onFile, onCopy,
            firstSaves;
        // The open as before the keys' and links' check ran in the background, so that the targets of its own
        // checks keep their meaning; then the open with that check, and the first save right after it.
        for (int run = 0; run < runs; ++run) {
            TPwFile::CheckIndexesInBackground = false;
            opens.push_back(Timed([&] { file->OpenFile(path); }));
            // The same check the open ran, on the same pages.
            QString finding;
            checks.push_back(Timed([&] { finding = file->GetDatabase()->QuickCheck(); }));
            if (!finding.isEmpty())
                throw EPwError(QStringLiteral("the check found: ") + finding);
            indexChecks.push_back(Timed([&] { finding = file->CheckLoadedIndexes(); }));
            if (!finding.isEmpty())
                throw EPwError(QStringLiteral("the index check found: ") + finding);
            // What the first save costs without the background check: the check on the project's copy.
            onCopy.push_back(Timed([&] {
                if (file->GetDamage())
                    throw EPwError(QStringLiteral("the keys' and links' check found damage"));
            }));
            file->SetInfo(QStringLiteral("SystemName"), QStringLiteral("Run %1").arg(run));
            saves.push_back(Timed([&] { file->Save(); }));
            file->CloseFile();
            TPwFile::CheckIndexesInBackground = true;
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            checksums.push_back(Timed([&] { ContentChecksum(fd); }));
            ::close(fd);

            backgrounds.push_back(Timed([&] { file->OpenFile(path); }));
            afterOpen.push_back(Timed([&] {
                while (file->IndexCheckRunning())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }));
            file->CloseFile();
            {
                TMinDatabase_Sqlite3 db;
                db.DatabaseName = path;
                db.Open();
                onFile.push_back(Timed([&] {
                    for (const QString& table : {QStringLiteral("keys"), QStringLiteral("key_lock")})
                        if (!db.IntegrityCheck(table).isEmpty())
                            throw EPwError(QStringLiteral("the check on the file found damage in ") + table);
                }));
            }
            file->OpenFile(path);
            file->SetInfo(QStringLiteral("SystemName"), QStringLiteral("First %1").arg(run));
            firstSaves.push_back(Timed([&] { file->Save(); }));
            file->CloseFile();
        }
        const TTime open = Median(opens), check = Median(checks), indexCheck = Median(indexChecks),
                    checksum = Median(checksums), save = Median(saves), withCheck = Median(backgrounds),
                    after = Median(afterOpen), fileCheck = Median(onFile), copyCheck = Median(onCopy),
                    firstSave = Median(firstSaves);
        std::printf("open with the check: %.3f s processor, %.3f s wall; without it: %.3f s processor, %.3f s wall "
                    "(medians of %d)\n",
                    open.Cpu, open.Wall, open.Cpu - check.Cpu, open.Wall - check.Wall, runs);
        Judge("page check", check, open, CheckTarget);
        Judge("content checksum", checksum, open, ChecksumTarget);
        const double without = open.Cpu - indexCheck.Cpu;
        const double factor = without > 0 ? open.Cpu / without : 0.0;
        const bool met = Targets().AtMost("open with the index check against the open without it", factor,
                                          IndexCheckFactor, "times");
        std::printf("index check: %.1f ms processor, %.1f ms wall; the open %.3f times the open without it (target at "
                    "most %.1f): %s\n",
                    indexCheck.Cpu * 1000, indexCheck.Wall * 1000, factor, IndexCheckFactor, met ? "met" : "MISSED");
        std::printf("keys' and links' check alone: %.3f s wall on the file, %.3f s wall on the open project's copy\n",
                    fileCheck.Wall, copyCheck.Wall);
        // The quickest runs of each: the opening thread's time varies with what else the machine does more than
        // with the check beside it.
        const TTime fastWith = Quickest(backgrounds), fastWithout = Quickest(opens);
        const double background = fastWithout.ThreadCpu > 0 ? fastWith.ThreadCpu / fastWithout.ThreadCpu : 0.0;
        const bool backgroundMet = Targets().AtMost(
            "open with the keys' and links' check in the background against the open without it, processor time of "
            "the opening thread",
            background, BackgroundCheckFactor, "times");
        std::printf("open with the keys' and links' check in the background: %.3f s of the opening thread's processor "
                    "time, %.3f s wall (medians; quickest %.3f s, %.3f s); without it: %.3f s, %.3f s wall (quickest "
                    "%.3f s, %.3f s); the quickest %.3f times (target at most %.1f): %s; the check ended %.3f s after "
                    "the open\n",
                    withCheck.ThreadCpu, withCheck.Wall, fastWith.ThreadCpu, fastWith.Wall, open.ThreadCpu, open.Wall,
                    fastWithout.ThreadCpu, fastWithout.Wall, background, BackgroundCheckFactor,
                    backgroundMet ? "met" : "MISSED", after.Wall);
        std::printf("first save right after the open (waits for the check): %.3f s wall; a later save %.3f s wall\n",
                    firstSave.Wall, save.Wall);
        // A save takes the checksum too; the flush to disk makes up most of its wall time.
        std::printf("save: %.3f s processor, %.3f s wall; the checksum %.1f%% of its processor time\n", save.Cpu,
                    save.Wall, save.Cpu > 0 ? checksum.Cpu / save.Cpu * 100 : 0.0);
    });
}
