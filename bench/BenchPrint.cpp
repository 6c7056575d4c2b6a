// Times a print of every section of a 1,000-key, 1,000-lock project to a PDF file.
// Targets: the print ends with pages in the file, within PrintTarget seconds.

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "output/uImportJson.h"
#include "output/uPrintRun.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchTargets.h"

namespace {

// Limit in seconds for the print of all sections to PDF, including the gathering of its inputs.
constexpr double PrintTarget = 5.0;

double Since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A top master, 20 masters with 49 change keys each (the last with 48) and one lock per change key; 21 further locks
// that only the top master opens.
QByteArray BuildOrder()
{
    // The grand master comes first, so every later key entry can start with a comma.
    QByteArray keys = R"({"Number": "GMK", "Description": "Grand master"})";
    QByteArray locks;
    QByteArray links;
    int lockNumber = 0;
    // Adds one link to lock L<lock>, with a comma only between entries.
    const auto link = [&](const QByteArray& key, int lock) {
        links += (links.isEmpty() ? "" : ",") + QByteArray(R"({"KeyNumber": ")") + key + R"(", "LockNumber": "L)" +
                 QByteArray::number(lock) + "\"}";
    };
    // Numbers locks L1, L2, …, links every one to the grand master and returns the new number.
    const auto addLock = [&](const QByteArray& description) {
        ++lockNumber;
        locks += (locks.isEmpty() ? "" : ",") + QByteArray(R"({"Number": "L)") + QByteArray::number(lockNumber) +
                 R"(", "Description": ")" + description + "\"}";
        link("GMK", lockNumber);
        return lockNumber;
    };
    // Masters 1 to 19 get 49 change keys each and master 20 gets 48: 979 change keys and 979 door
    // locks. Each change number is m*100+c (101 to 149, …, 2001 to 2048), and every one is unique
    // because c stays below 100.
    for (int m = 1; m <= 20; ++m) {
        const QByteArray master = "MK" + QByteArray::number(m);
        keys += R"(,{"Number": ")" + master + R"(", "Description": "Floor master )" + QByteArray::number(m) + "\"}";
        for (int c = 1; c <= (m == 20 ? 48 : 49); ++c) {
            const QByteArray change = QByteArray::number(m * 100 + c);
            keys += R"(,{"Number": ")" + change + R"(", "Description": "Room )" + change + "\"}";
            const int lock = addLock("Door " + change);
            link(master, lock);
            link(change, lock);
        }
    }
    // Adds L980 to L1000, which only the grand master opens. Each description is built before the
    // increment, so L980 is called "Plant room 979".
    while (lockNumber < 1000)
        addLock("Plant room " + QByteArray::number(lockNumber));
    return R"({"PresetId": "-1001", "ClientInfo": {"Name": "Bench Towers"},
              "Hardware": [{"PartNumber": "CYL-30", "Description": "Euro cylinder"}], "DefaultPartNumber": "CYL-30",
              "Keys": [)" +
           keys + R"(], "Locks": [)" + locks + R"(], "Links": [)" + links + "]}";
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("HOME", dir.path().toUtf8());
    // The phrase database of the build, one folder up.
    const QString phrases = QCoreApplication::applicationDirPath() + QStringLiteral("/../pwk.lng");
    if (QFileInfo::exists(phrases)) {
        Translator = new TPwTranslate(phrases);
        Translator->SetLanguage(QStringLiteral("en-US"));
    }
    benchglobal::Create();
    try {
        const QString order = dir.filePath(QStringLiteral("order.json"));
        QFile f(order);
        // A failed open or write throws, and the catch below records the run as failed.
        if (!f.open(QIODevice::WriteOnly) || f.write(BuildOrder()) < 0)
            throw std::runtime_error("cannot write the order");
        f.close();
        // The printed build time covers the import, the cuts and the re-pinning.
        auto t0 = std::chrono::steady_clock::now();
        ImportJsonOrder(order);
        TPwFile* file = Global->File();
        // Bittings of our own (coding such a flat system exhausts the codes); the pinning follows from them.
        quint32 seed = 12345;
        for (auto& key : file->Keys) {
            QString cuts;
            for (int c = 0; c < 6; ++c) {
                // A linear congruential step with a fixed seed, so every run gets the same cuts;
                // the upper bits are taken because the low bits of such a generator repeat in
                // short cycles. Each key gets 6 digits from 0 to 9.
                seed = seed * 1103515245u + 12345u;
                cuts += QChar('0' + int((seed >> 16) % 10));
            }
            key->Cuts = cuts;
            key->Modified = true;
        }
        file->SaveChangedKeys();
        // Re-pins after the new cuts are saved, so the pins follow them.
        file->GetSystemType()->RepinAllLocks();
        std::printf("project: %lld keys, %lld locks, %lld links; built and pinned in %.2f s\n",
                    static_cast<long long>(file->KeyCount()), static_cast<long long>(file->LockCount()),
                    static_cast<long long>(file->KeyLockCount()), Since(t0));

        // An optional first argument names the PDF to keep; otherwise it goes to the temporary
        // folder and is removed with it.
        const QString pdf = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("bench.pdf"));
        TPwPrinter printer;
        printer.PrintToFile(pdf);
        RPrintChoice all;
        // Only KeyingMatrix is set here; the other choices keep RPrintChoice's defaults.
        all.KeyingMatrix = true;
        t0 = std::chrono::steady_clock::now();
        const RPrintInputs inputs = RPrintInputs::FromProject(*file);
        TPrintRun run(printer, *file, inputs);
        run.PrintAll(all);
        const double seconds = Since(t0);
        std::printf("print of all sections to PDF: %d pages, %.2f MB, in %.2f s (target %.1f s)\n", run.PageNumber(),
                    QFileInfo(pdf).size() / 1048576.0, seconds, PrintTarget);
        // Passes only if the run counted pages and the file is not empty.
        benchtargets::Targets().Holds("the print of all sections fills pages", run.PageNumber() > 0 &&
                                                                                   QFileInfo(pdf).size() > 0);
        benchtargets::Targets().AtMost("print of all sections to PDF", seconds, PrintTarget, "s");
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        benchtargets::Targets().Holds("the print runs to its end", false, e.what());
    }
    // The verdict is taken before the translator is deleted; it becomes the exit status.
    const int verdict = benchglobal::Finish();
    delete Translator;
    Translator = nullptr;
    return verdict;
}
