#pragma once

#include <atomic>
#include <thread>
#include <vector>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "output/uImportJson.h"
#include "output/uPrintRun.h"
#include "tests/TestUtil.h"

namespace pwtest {

// What poppler reads back from a PDF file.
struct RPdfContent
{
    bool Exists = false;
    int Pages = 0;
    QString Title;
    QString Text; // pdftotext -layout, pages separated by form feeds
    QStringList PageTexts() const { return Text.split(QLatin1Char('\f')); }
};

// True when pdftotext and pdfinfo can be run.
bool HavePoppler();
RPdfContent ReadPdf(const QString& fileName);
// Prints the inputs with the choice to a PDF file through the print run; returns whether it printed.
bool PrintToPdf(const QString& fileName, const RPrintInputs& inputs, const RPrintChoice& choice);

// Stands in for the machine's print service while it lives: the print library is pointed at a port of this
// machine where every connection is counted and closed at once (so a client gives up without waiting).
class TPrintServiceWatch
{
public:
    TPrintServiceWatch();
    ~TPrintServiceWatch();
    TPrintServiceWatch(const TPrintServiceWatch&) = delete;
    TPrintServiceWatch& operator=(const TPrintServiceWatch&) = delete;

    bool Listening() const { return FSocket >= 0; }
    int Connections() const { return FConnections; }

private:
    int FSocket = -1;
    std::atomic<int> FConnections{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
    QByteArray FOldServer;
    bool FHadServer = false;
};

// One word that pdftotext found, with its box in points.
struct RPdfWord
{
    int Page = 0;
    QString Text;
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};
struct RPdfWords
{
    double PageWidth = 0;
    double PageHeight = 0;
    std::vector<RPdfWord> Words;
};
RPdfWords ReadPdfWords(const QString& fileName);

// A small coded project: two masters over four change keys, four locks with their own and the default
// hardware part.
inline const char* const KOrder = R"({
  "PresetId": "-1001",
  "ClientInfo": {"Name": "Harbour Docks", "Email": "f@example.com", "Phone": "555 0100", "ContactPerson": "Ann Lee",
                 "Notes": "Deliver to reception"},
  "Hardware": [{"PartNumber": "CYL-30", "Description": "Euro cylinder"}, {"PartNumber": "PAD-1", "Description": "Padlock"}],
  "DefaultPartNumber": "CYL-30",
  "Keys": [{"Number": "GMK", "Description": "Grand master"}, {"Number": "MK1", "Description": "Floor master"},
           {"Number": "K10", "Description": "Room ten"}, {"Number": "K3", "Description": "Room three"},
           {"Number": "k7", "Description": "Store seven"}],
  "Locks": [{"Number": "L1", "Description": "Door one"}, {"Number": "L2", "Description": "Door two", "PartNumber": "PAD-1"},
            {"Number": "L3", "Description": "Door three"}],
  "Links": [{"KeyNumber": "GMK", "LockNumber": "L1"}, {"KeyNumber": "GMK", "LockNumber": "L2"},
            {"KeyNumber": "GMK", "LockNumber": "L3"}, {"KeyNumber": "MK1", "LockNumber": "L1"},
            {"KeyNumber": "MK1", "LockNumber": "L2"}, {"KeyNumber": "K10", "LockNumber": "L1"},
            {"KeyNumber": "K3", "LockNumber": "L2"}, {"KeyNumber": "k7", "LockNumber": "L3"}]
})";

class TPrintTest : public GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        if (!HavePoppler())
            GTEST_SKIP() << "pdftotext/pdfinfo (poppler-utils) not installed";
        Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
        Translator->SetLanguage(QStringLiteral("en-US"));
        Load(KOrder);
    }
    void TearDown() override
    {
        delete Translator;
        Translator = nullptr;
        GlobalTest::TearDown();
    }

    void Load(const char* json)
    {
        const QString name = FDir.File(QStringLiteral("order.json"));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
        f.close();
        ImportJsonOrder(name);
        ASSERT_TRUE(File()->IsOpen());
        File()->GetSystemType()->GenerateBittings();
    }

    TPwFile* File() { return Global->File(); }

    RPdfContent Print(const RPrintChoice& choice, const RPrintInputs& inputs, bool expectPrinted = true)
    {
        const QString name = FDir.File(QStringLiteral("out%1.pdf").arg(++FCount));
        EXPECT_EQ(PrintToPdf(name, inputs, choice), expectPrinted);
        return ReadPdf(name);
    }
    RPdfContent Print(const RPrintChoice& choice) { return Print(choice, RPrintInputs::FromProject(*File())); }

    static RPrintChoice Only(bool title, bool keys, bool locks, bool totals, bool matrix)
    {
        RPrintChoice c;
        c.TitlePage = title;
        c.SystemNotes = title;
        c.Keys = keys;
        c.Locks = locks;
        c.HardwareTotals = totals;
        c.KeyingMatrix = matrix;
        return c;
    }

    TempDir FDir;
    int FCount = 0;
};

} // namespace pwtest
