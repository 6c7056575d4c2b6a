// Time and peak memory of the key window's CSV import: preview, column choice and import of a large key list
// with parents, locks and links. Pass the row count as the first argument (default 1,000,000).

#include <chrono>
#include <cstdio>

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
#include "ui/uFrmImportCSV.h"
#include "bench/BenchGlobal.h"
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
        if (text.size() > (1 << 20)) {
            f.write(text);
            text.clear();
        }
    }
    f.write(text);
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
        file->NewFile(QStringLiteral(":memory:"));
        auto form = TfrmPwBase::Create<TfrmImportCSV>();
        form->FileName = name;
        auto t0 = Clock::now();
        form->LoadPreview();
        const double preview = Since(t0);
        const double previewPeak = PeakMB();
        form->findChild<QComboBox*>(QStringLiteral("cmbKeyNumber"))->setCurrentIndex(1);
        form->findChild<QComboBox*>(QStringLiteral("cmbDescription"))->setCurrentIndex(2);
        form->findChild<QComboBox*>(QStringLiteral("cmbCuts"))->setCurrentIndex(3);
        form->findChild<QComboBox*>(QStringLiteral("cmbParent"))->setCurrentIndex(4);
        t0 = Clock::now();
        form->findChild<QPushButton*>(QStringLiteral("btnImport"))->click();
        const double import = Since(t0);
        targets.Holds("every row imported", file->KeyCount() == rows,
                      std::to_string(file->KeyCount()) + " keys of " + std::to_string(rows) + " rows");
        std::printf("rows %d  preview %.2f s  import %.2f s  total %.2f s\n", rows, preview, import, preview + import);
        std::printf("peak RSS: before %.0f MB  after preview %.0f MB  after import %.0f MB\n", before, previewPeak,
                    PeakMB());
        std::printf("keys %lld  locks %lld  links %lld\n", static_cast<long long>(file->KeyCount()),
                    static_cast<long long>(file->LockCount()), static_cast<long long>(file->KeyLockCount()));
    }
    delete Global;
    Global = nullptr;
    return targets.Finish();
}
