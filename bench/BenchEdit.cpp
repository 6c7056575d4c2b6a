// One edit of a key in a project of 1,000,001 keys, 999,000 locks and 2,997,000 links, as the keys page makes it: a
// new description (no sorted field changes) and a new number (the key moves in the list by number), each written
// to the project and its lookup lists kept sorted, against the open of the same project. Processor time decides
// (the machine may be busy); the wall time is shown too.
// Targets: each edit at most 0.1 s and at most 1/100 of the open.
// Arguments: "masters=N" (default 1000, of 999 change keys each), "runs=N" (default 3 opens; every open is followed by
// five edits of each kind, the slowest counts), "coded=0" to leave the project uncoded.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <QFileInfo>
#include <QTemporaryDir>

#include "bench/BenchExportUtil.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchOrder.h"
#include "bench/BenchTargets.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"

namespace {

constexpr double EditLimitSeconds = 0.1;
constexpr double EditShareOfOpen = 0.01;
constexpr int EditsEach = 5;

using benchtargets::Targets;

struct TTime
{
    double Wall = 0;
    double Cpu = 0;
};

double ProcessorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

template <typename F> TTime Timed(F&& run)
{
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = ProcessorSeconds();
    run();
    return {benchorder::Since(wall), ProcessorSeconds() - cpu};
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
    return {middle(&TTime::Wall), middle(&TTime::Cpu)};
}

TTime Slowest(const std::vector<TTime>& times)
{
    TTime worst;
    for (const TTime& t : times)
        worst = {std::max(worst.Wall, t.Wall), std::max(worst.Cpu, t.Cpu)};
    return worst;
}

RKey* KeyNumbered(TPwFile& file, const QString& number)
{
    RKey* key = file.FindKeyByNumber(number);
    if (!key)
        throw EPwError(QStringLiteral("no key ") + number);
    return key;
}

// What the keys page does with a typed description: the field, then the row's write.
void EditDescription(TPwFile& file, RKey& key, const QString& text)
{
    key.Description = text;
    key.Modified = true;
    file.UpdateKey(key);
}

// What the keys page does with a typed number: the field and the lookup lists at once (the page finds keys by number
// while the row is edited), then the row's write.
void EditNumber(TPwFile& file, RKey& key, const QString& number)
{
    key.Number = number;
    file.IndexKeys();
    key.Modified = true;
    file.UpdateKey(key);
}

void Judge(const char* what, const TTime& edit, const TTime& open)
{
    const double share = open.Cpu > 0 ? edit.Cpu / open.Cpu : 1.0;
    const bool fast = Targets().AtMost(std::string(what) + ", processor time", edit.Cpu, EditLimitSeconds, "s");
    const bool small =
        Targets().AtMost(std::string(what) + ", share of the open's processor time", share, EditShareOfOpen, "");
    std::printf("%s (slowest of %d a run): %.1f ms processor, %.1f ms wall; %.2f%% of the open (targets at most "
                "%.0f ms and %.0f%%): %s\n",
                what, EditsEach, edit.Cpu * 1000, edit.Wall * 1000, share * 100, EditLimitSeconds * 1000,
                EditShareOfOpen * 100, fast && small ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    const int masters = std::max(1, benchglobal::Argument(argc, argv, "masters", 1000));
    const int runs = std::max(1, benchglobal::Argument(argc, argv, "runs", 3));
    const bool coded = benchglobal::Argument(argc, argv, "coded", 1) != 0;
    return benchexport::Main(argc, argv, [&](const QTemporaryDir& dir) {
        const qint64 preset =
            benchglobal::StorePreset(QStringLiteral("ten pins"), QString::fromLatin1(benchglobal::TenPinsSettings));
        TPwFile* file = benchexport::Import(dir.filePath(QStringLiteral("order.json")),
                                            benchorder::SystemOrder(masters, 999, preset));
        if (coded) {
            const TTime coding = Timed([&] { file->GetSystemType()->GenerateBittings(); });
            std::printf("coded in %.1f s\n", coding.Wall);
        }
        const QString path = dir.filePath(QStringLiteral("large.pwk"));
        file->SaveAS(path);
        file->CloseFile();
        std::printf("file of %.1f MB\n", QFileInfo(path).size() / 1048576.0);

        std::vector<TTime> opens, descriptions, numbers;
        for (int run = 0; run < runs; ++run) {
            opens.push_back(Timed([&] { file->OpenFile(path); }));
            // The edits are timed on their own, not against the check of the indexes the open leaves running.
            while (file->IndexCheckRunning())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::vector<TTime> described, renumbered;
            for (int i = 0; i < EditsEach; ++i) {
                // Keys spread over the masters; each new number sorts far from the old one.
                const int master = (masters - 1) * i / std::max(1, EditsEach - 1);
                const QString number = QStringLiteral("M%1-%2").arg(master).arg(500 + i);
                RKey* key = KeyNumbered(*file, number);
                described.push_back(
                    Timed([&] { EditDescription(*file, *key, QStringLiteral("Edited %1 %2").arg(run).arg(i)); }));
                renumbered.push_back(Timed([&] { EditNumber(*file, *key, QStringLiteral("A") + number); }));
                if (file->FindKeyByNumber(QStringLiteral("A") + number) != key || file->FindKeyByNumber(number))
                    throw EPwError(QStringLiteral("the renumbered key is not found by its new number"));
            }
            descriptions.push_back(Slowest(described));
            numbers.push_back(Slowest(renumbered));
            file->CloseFile(); // unsaved: the next run opens the same project
        }
        const TTime open = Median(opens);
        std::printf("open: %.3f s processor, %.3f s wall (median of %d)\n", open.Cpu, open.Wall, runs);
        Judge("description edit", Median(descriptions), open);
        Judge("number edit", Median(numbers), open);
    });
}
