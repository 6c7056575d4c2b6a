// Time and peak memory of the key window's CSV import: preview, column choice and import of a large key list
// with parents, locks and links. Pass the row count as the first argument (default 1,000,000).
// Then the lock window's import of two-column lists of 20,000 and 200,000 new locks into the office project, each
// followed by a save, against the key window's import of 200,000 keys. Targets (processor time of the import, the
// median of five runs for the locks): the 200,000 locks take at most 12 times the 20,000, and no more than the
// 200,000 keys.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "output/uImportJson.h"
#include "ui/uFrmImportCSV.h"
#include "ui/uFrmImportCSVLocks.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchOrder.h"
#include "bench/BenchTargets.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The peak resident set so far, in MB (VmHWM of /proc/self/status).
double PeakMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

void WriteInPieces(QFile& f, QByteArray& text)
{
    if (text.size() > (1 << 20)) {
        f.write(text);
        text.clear();
    }
}

// Groups of 100 change keys under one master each, all under GM.
void WriteKeys(const QString& name, int rows)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return;
    QByteArray text = "\"Number\",\"Description\",\"Cuts\",\"Parent\"\r\n\"GM\",\"Grand master\",\"\",\"\"\r\n";
    for (int i = 1; i < rows; ++i) {
        const bool master = i % 101 == 1;
        const int group = (i - 1) / 101;
        if (master)
            text += "\"M" + QByteArray::number(group) + "\",\"Master\",\"\",\"GM\"\r\n";
        else
            text += "\"K" + QByteArray::number(i) + "\",\"Door " + QByteArray::number(i) + "\",\"\",\"M" +
                    QByteArray::number(group) + "\"\r\n";
        WriteInPieces(f, text);
    }
    f.write(text);
}

// Lock number and description, one new lock a row.
void WriteLocks(const QString& name, int rows)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return;
    QByteArray text = "Number,Description\r\n";
    for (int i = 1; i <= rows; ++i) {
        text += "D" + QByteArray::number(i) + ",Door " + QByteArray::number(i) + "\r\n";
        WriteInPieces(f, text);
    }
    f.write(text);
}

struct TTimes
{
    double Preview = 0;
    double Import = 0; // wall
    double ImportCpu = 0;
};

// The key window's import of the file into a new project, as a user runs it.
TTimes ImportKeys(const QString& name)
{
    Global->File()->NewFile(QStringLiteral(":memory:"));
    auto form = TfrmPwBase::Create<TfrmImportCSV>();
    form->FileName = name;
    TTimes t;
    auto t0 = Clock::now();
    form->LoadPreview();
    t.Preview = Since(t0);
    form->findChild<QComboBox*>(QStringLiteral("cmbKeyNumber"))->setCurrentIndex(1);
    form->findChild<QComboBox*>(QStringLiteral("cmbDescription"))->setCurrentIndex(2);
    form->findChild<QComboBox*>(QStringLiteral("cmbCuts"))->setCurrentIndex(3);
    form->findChild<QComboBox*>(QStringLiteral("cmbParent"))->setCurrentIndex(4);
    t0 = Clock::now();
    const double cpu = benchorder::CpuSeconds();
    form->findChild<QPushButton*>(QStringLiteral("btnImport"))->click();
    t.ImportCpu = benchorder::CpuSeconds() - cpu;
    t.Import = Since(t0);
    return t;
}

// The lock window's import of the file into the office project, then a save.
TTimes ImportLocks(const QString& name, const QString& project, double& save)
{
    ImportJsonOrder(QStringLiteral(PW_EXAMPLES_DIR "/office.json"));
    TPwFile* file = Global->File();
    auto form = TfrmPwBase::Create<TfrmImportCSVLocks>();
    form->FileName = name;
    TTimes t;
    auto t0 = Clock::now();
    form->LoadPreview();
    t.Preview = Since(t0);
    form->findChild<QComboBox*>(QStringLiteral("cmbLockNumber"))->setCurrentIndex(1);
    form->findChild<QComboBox*>(QStringLiteral("cmbDescription"))->setCurrentIndex(2);
    t0 = Clock::now();
    const double cpu = benchorder::CpuSeconds();
    form->findChild<QPushButton*>(QStringLiteral("btnImport"))->click();
    t.ImportCpu = benchorder::CpuSeconds() - cpu;
    t.Import = Since(t0);
    t0 = Clock::now();
    file->SaveAS(project);
    save = Since(t0);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QDir(home.path()).absolutePath().toUtf8());
    QApplication app(argc, argv);
    benchglobal::Create();
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    const QString name = QDir(home.path()).filePath(QStringLiteral("keys.csv"));
    WriteKeys(name, rows);
    const double before = PeakMB();

    benchtargets::TTargets& targets = benchtargets::Targets();
    {
        TPwFile* file = Global->File();
        const TTimes t = ImportKeys(name);
        targets.Holds("every row imported", file->KeyCount() == rows,
                      std::to_string(file->KeyCount()) + " keys of " + std::to_string(rows) + " rows");
        std::printf("rows %d  preview %.2f s  import %.2f s  total %.2f s\n", rows, t.Preview, t.Import,
                    t.Preview + t.Import);
        std::printf("peak RSS: before %.0f MB  after import %.0f MB\n", before, PeakMB());
        std::printf("keys %lld  locks %lld  links %lld\n", static_cast<long long>(file->KeyCount()),
                    static_cast<long long>(file->LockCount()), static_cast<long long>(file->KeyLockCount()));
    }

    constexpr int FewLocks = 20000;
    constexpr int ManyLocks = 200000;
    constexpr double GrowthTarget = 12;
    double keysCpu = 0;
    {
        const QString keys = QDir(home.path()).filePath(QStringLiteral("keys200k.csv"));
        WriteKeys(keys, ManyLocks);
        const TTimes t = ImportKeys(keys);
        keysCpu = t.ImportCpu;
        std::printf("keys import of %d rows: %.2f s processor, %.2f s wall\n", ManyLocks, t.ImportCpu, t.Import);
    }
    // Each lock import runs a few times into a fresh office project: the median counts, since the machine may be busy.
    constexpr int Runs = 5;
    double cpu[2] = {};
    for (int size = 0; size < 2; ++size) {
        const int count = size == 0 ? FewLocks : ManyLocks;
        const QString locks = QDir(home.path()).filePath(QStringLiteral("locks%1.csv").arg(count));
        WriteLocks(locks, count);
        std::vector<double> times;
        for (int run = 0; run < Runs; ++run) {
            double save = 0;
            const TTimes t =
                ImportLocks(locks, QDir(home.path()).filePath(QStringLiteral("office%1.pwk").arg(count)), save);
            times.push_back(t.ImportCpu);
            TPwFile* file = Global->File();
            if (run == 0) {
                targets.Holds("every lock row of " + std::to_string(count) + " imported",
                              file->FindLockByNumber(QStringLiteral("D%1").arg(count)) != nullptr &&
                                  file->LockCount() > count,
                              std::to_string(file->LockCount()) + " locks");
                std::printf("locks import of %d rows into the office project: preview %.2f s, import %.3f s "
                            "processor, %.3f s wall, save %.2f s\n",
                            count, t.Preview, t.ImportCpu, t.Import, save);
            }
            file->CloseFile();
        }
        std::nth_element(times.begin(), times.begin() + Runs / 2, times.end());
        cpu[size] = times[Runs / 2];
        std::printf("locks import of %d rows: median of %d runs %.3f s processor\n", count, Runs, cpu[size]);
    }
    targets.AtMost("locks import of 200,000 rows against 20,000, processor time", cpu[0] > 0 ? cpu[1] / cpu[0] : 0,
                   GrowthTarget, "times");
    std::printf("200,000 locks take %.1f times the time of 20,000 (target at most %.0f)\n",
                cpu[0] > 0 ? cpu[1] / cpu[0] : 0, GrowthTarget);
    targets.AtMost("locks import of 200,000 rows against the keys import of as many, processor time", cpu[1], keysCpu,
                   "s");
    return benchglobal::Finish();
}
