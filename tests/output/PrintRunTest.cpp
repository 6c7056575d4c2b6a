#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "output/uImportJson.h"
#include "output/uPrintRun.h"
#include "tests/TestUtil.h"
#include "tests/output/PrintTestUtil.h"

namespace {

// A small coded project: two masters over four change keys, four locks with their own and the default
// hardware part.
const char* const KOrder = R"({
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

class PrintRun : public pwtest::GlobalTest
{
protected:
    void SetUp() override
    {
        pwtest::GlobalTest::SetUp();
        if (!pwtest::HavePoppler())
            GTEST_SKIP() << "pdftotext/pdfinfo (poppler-utils) not installed";
        Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
        Translator->SetLanguage(QStringLiteral("en-US"));
        Load(KOrder);
    }
    void TearDown() override
    {
        delete Translator;
        Translator = nullptr;
        pwtest::GlobalTest::TearDown();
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

    pwtest::RPdfContent Print(const RPrintChoice& choice, const RPrintInputs& inputs, bool expectPrinted = true)
    {
        const QString name = FDir.File(QStringLiteral("out%1.pdf").arg(++FCount));
        EXPECT_EQ(pwtest::PrintToPdf(name, inputs, choice), expectPrinted);
        return pwtest::ReadPdf(name);
    }
    pwtest::RPdfContent Print(const RPrintChoice& choice) { return Print(choice, RPrintInputs::FromProject(*File())); }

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

    pwtest::TempDir FDir;
    int FCount = 0;
};

// Positions of the texts in reading order; -1 for a missing one.
std::vector<qsizetype> Positions(const QString& text, const QStringList& parts)
{
    std::vector<qsizetype> at;
    for (const QString& p : parts)
        at.push_back(text.indexOf(p));
    return at;
}

} // namespace

TEST_F(PrintRun, AllSectionsInTheirOrderWithTitleAndHeader)
{
    File()->SetInfo("SystemNumber", "S-12");
    File()->SetInfo("SystemName", "Harbour/Main?");
    RPrintChoice all = Only(true, true, true, true, true);
    const pwtest::RPdfContent pdf = Print(all);
    ASSERT_TRUE(pdf.Exists);
    EXPECT_EQ(pdf.Title, "PWK-S-12-HarbourMain");
    const QStringList pages = pdf.PageTexts();
    ASSERT_GE(pdf.Pages, 5);
    // Every page has the header, its section title and its page number.
    for (int p = 0; p < pdf.Pages; ++p) {
        EXPECT_TRUE(pages[p].contains("S-12 - HarbourMain")) << p;
        EXPECT_TRUE(pages[p].contains(QStringLiteral("Page %1").arg(p + 1))) << p;
    }
    EXPECT_TRUE(pages[0].contains("General"));
    const auto order = Positions(pdf.Text, {"System Details", "Customer Information", "Locksmith Details",
                                            "System notes", "Deliver to reception", "Grand master", "Door one",
                                            "Hardware totals", "Keying matrix (1, 1)"});
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_GE(order[i], 0) << i;
        if (i > 0) {
            EXPECT_LT(order[i - 1], order[i]) << i;
        }
    }
    EXPECT_TRUE(pdf.Text.contains("Harbour Docks"));
    EXPECT_TRUE(pdf.Text.contains("Ann Lee"));
}
