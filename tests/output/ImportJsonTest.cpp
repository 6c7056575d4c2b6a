#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "output/uImportJson.h"
#include "tests/TestUtil.h"

namespace {

// A fresh settings folder and global object per test; the system types are registered once.
class ImportJson : public pwtest::GlobalTest
{
protected:

    QString Write(const QByteArray& text)
    {
        const QString name = FDir.File(QStringLiteral("order%1.json").arg(++FCount));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return name;
    }

    QString ImportError(const QByteArray& text)
    {
        try {
            ImportJsonOrder(Write(text));
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }

    TPwFile* File() { return Global->File(); }

    pwtest::TempDir FDir;
    int FCount = 0;
};

} // namespace

TEST_F(ImportJson, PresetChoiceAndItsErrors)
{
    struct Case
    {
        const char* Preset; // JSON text of the member, or nullptr for none
        const char* Error;  // expected message, or "" when the import succeeds
    };
    const Case cases[] = {
        {"\"-1001\"", ""},
        {"\"Inline_Generic\"", ""},
        {nullptr, ""},
        {"-1001", ""},     // a JSON number is the empty name: first preset of all
        {"\"\"", ""},
        {"\"99999\"", "Invalid Preset ID"},
        {"\"0\"", "Unknown Preset ID"},
        {"\"No_Such_Type\"", "Unknown Preset ID"},
    };
    for (const Case& c : cases) {
        const QByteArray text = c.Preset ? QByteArray("{\"PresetId\": ") + c.Preset + "}" : QByteArray("{}");
        EXPECT_EQ(ImportError(text), QString::fromUtf8(c.Error)) << text.constData();
        if (!*c.Error) {
            ASSERT_TRUE(File()->IsOpen()) << text.constData();
            EXPECT_TRUE(File()->GetSystemType() != nullptr);
            EXPECT_EQ(File()->GetInfo("JSON"), QString::fromUtf8(text));
        }
    }
}

TEST_F(ImportJson, MissingFileAndMalformedTextChangeNothing)
{
    EXPECT_THROW(ImportJsonOrder(FDir.File("none.json")), EPwError);
    try {
        ImportJsonOrder(FDir.File("none.json"));
    } catch (const EPwError& e) {
        EXPECT_EQ(e.Message(), "JSON file not found");
    }
    for (const char* bad : {"{\"Keys\": [", "[1, 2]", "{\"Keys\": {}}", "{\"Keys\": [1]}", "{\"ClientInfo\": []}"}) {
        EXPECT_FALSE(ImportError(bad).isEmpty()) << bad;
        EXPECT_FALSE(File()->IsOpen()) << bad;
    }
}

TEST_F(ImportJson, KeysLocksHardwareLinksAndClient)
{
    const QByteArray text = R"({
  "PresetId": "-1001",
  "ClientInfo": {"Name": "Harbour Offices", "Email": "f@example.com", "Phone": "123", "ContactPerson": "Ann", "Notes": "Ünïcode"},
  "Hardware": [{"PartNumber": "P1", "Description": "Cylinder"}, {"PartNumber": "", "Description": "skipped"},
               {"PartNumber": "P2", "Description": "Padlock"}],
  "DefaultPartNumber": "P2",
  "Keys": [{"Number": "Z9", "Description": "first"}, {"Number": "A1", "Description": "second", "Quantity": 3}],
  "Locks": [{"Number": "L2", "PartNumber": "P1"}, {"Number": "L1", "PartNumber": "nope"}, {"Number": "L3"}],
  "Links": [{"KeyNumber": "Z9", "LockNumber": "L2"}, {"KeyNumber": "A1", "LockNumber": "L1"},
            {"KeyNumber": "XX", "LockNumber": "L1"}, {"KeyNumber": "A1", "LockNumber": "YY"}]
})";
    ASSERT_EQ(ImportError(text), QString());
    TPwFile* f = File();
    EXPECT_EQ(f->GetInfo("JSON").toUtf8(), text);
    EXPECT_EQ(f->GetInfo("CustomerName"), "Harbour Offices");
    EXPECT_EQ(f->GetInfo("CustomerEmail"), "f@example.com");
    EXPECT_EQ(f->GetInfo("PhoneNumber"), "123");
    EXPECT_EQ(f->GetInfo("ContactPerson"), "Ann");
    EXPECT_EQ(f->GetInfo("SystemNotes"), QString::fromUtf8("Ünïcode"));

    ASSERT_NE(f->FindHardwareByPartNumber("P1"), nullptr);
    ASSERT_NE(f->FindHardwareByPartNumber("P2"), nullptr);
    EXPECT_EQ(f->FindHardwareByPartNumber(""), nullptr);
    EXPECT_EQ(f->GetDefaultHardwareId(), f->FindHardwareByPartNumber("P2")->ID);

    const RKey* z9 = f->FindKeyByNumber("Z9");
    const RKey* a1 = f->FindKeyByNumber("A1");
    ASSERT_TRUE(z9 && a1);
    EXPECT_EQ(z9->Order, 0);
    EXPECT_EQ(a1->Order, 1);
    EXPECT_EQ(z9->Description, "first");
    EXPECT_TRUE(z9->Cuts.isEmpty());

    const RLock* l2 = f->FindLockByNumber("L2");
    const RLock* l1 = f->FindLockByNumber("L1");
    const RLock* l3 = f->FindLockByNumber("L3");
    ASSERT_TRUE(l1 && l2 && l3);
    EXPECT_EQ(l2->Order, 0);
    EXPECT_EQ(l2->HardwareID, f->FindHardwareByPartNumber("P1")->ID);
    EXPECT_EQ(l1->HardwareID, 0); // unknown part number, right after a lock that had one
    EXPECT_EQ(l3->HardwareID, 0);

    EXPECT_TRUE(f->HasKeyLock(z9->ID, l2->ID));
    EXPECT_TRUE(f->HasKeyLock(a1->ID, l1->ID));
    EXPECT_EQ(f->KeyLocks.size(), 2u);
}

TEST_F(ImportJson, BadNumbersStopWithTheProjectErrors)
{
    struct Case
    {
        const char* Body;
        const char* Code;
    };
    const Case cases[] = {
        {R"("Keys": [{"Number": 12}])", "Error_KeyNumberRequired"},
        {R"("Keys": [{"Number": "K"}, {"Number": "K"}])", "Error_KeyNumberInUse"},
        {R"("Locks": [{"Number": ""}])", "Error_LockNumberRequired"},
        {R"("Locks": [{"Number": "L"}, {"Number": "L"}])", "Error_LockNumberInUse"},
        {R"("Hardware": [{"PartNumber": "P"}, {"PartNumber": "P"}])", "ERROR_PartNumberInUse"},
    };
    for (const Case& c : cases) {
        const QByteArray text = QByteArray("{\"PresetId\": \"-1001\", ") + c.Body + "}";
        try {
            ImportJsonOrder(Write(text));
            ADD_FAILURE() << "no error for " << c.Body;
        } catch (const TPwException& e) {
            EXPECT_EQ(e.Code(), QString::fromLatin1(c.Code)) << c.Body;
        }
    }
}
