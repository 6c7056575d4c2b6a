#include <gtest/gtest.h>

#include <QFile>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_GenericIC.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uImportCorvane.h"
#include "tests/TestUtil.h"
#include "tests/core/PwFileTestUtil.h"

namespace {

using pwfiletest::Rows;

const QString DataDir = QStringLiteral(PW_TEST_DATA_DIR "/imports/");

// A system block with the given extra lines (a master key 135246 unless they give perm_config) and a described
// key block with these cuts.
QByteArray Backup(const QByteArray& systemLines, const QByteArray& keyCuts = "135246")
{
    const QByteArray master = systemLines.contains("perm_config") ? "" : "perm_config={\"TMK\": \"135246\"}\n";
    return "sys_name=Test\n" + master + systemLines +
           "!System\nkey_id=1\nkey_number=K1\nkey_description=One\nkey_cuts=" + keyCuts + "\n!Key\n";
}

// Messages in English, as the user reads them.
class ImportCorvaneTest : public pwtest::GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
        Translator->SetLanguage(QStringLiteral("en-US"));
    }
    void TearDown() override
    {
        delete Translator;
        Translator = nullptr;
        GlobalTest::TearDown();
    }

    TPwFile* File() const { return Global->File(); }

    QString Write(const QByteArray& bytes)
    {
        const QString name = FDir.File(QStringLiteral("b%1.Corvane").arg(++FCount));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return name;
    }

    TSystemType_GenericInline* Type() const { return pwtest::As<TSystemType_GenericInline>(File()->GetSystemType()); }

    // The error of an import that must fail. A file that is no backup leaves the open project alone; one whose
    // keys are refused closes the new project it made.
    QString Failure(const QByteArray& bytes, bool readable)
    {
        File()->NewFile(QStringLiteral(":memory:"));
        File()->InsertKeys(-1, {QStringLiteral("KEEP")});
        QString message;
        try {
            ImportCorvaneBackup(Write(bytes));
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        if (readable) {
            EXPECT_FALSE(File()->IsOpen()) << bytes.left(60).constData();
        } else {
            EXPECT_TRUE(File()->IsOpen() && File()->FindKeyByNumber("KEEP") && File()->KeyCount() == 1)
                << bytes.left(60).constData();
        }
        return message;
    }

    pwtest::TempDir FDir;
    int FCount = 0;
};

} // namespace

TEST_F(ImportCorvaneTest, SmallBackupBecomesASavedProject)
{
    QStringList warnings;
    ImportCorvaneBackup(DataDir + "small.Corvane", &warnings);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(", ").toStdString();
    ASSERT_TRUE(File()->IsOpen());
    ASSERT_NE(Type(), nullptr);
    EXPECT_EQ(File()->GetSystemTypeName(), "Inline_Generic");
    EXPECT_EQ(Type()->NumberPins, 5);
    EXPECT_EQ(Type()->MinCutDiff, 4);
    EXPECT_EQ(Type()->MaxAdjDiff, 4);
    EXPECT_EQ(Type()->DeepestFirstCut, 8);
    EXPECT_EQ(Type()->MaxAlikeAdjCuts, 3);
    EXPECT_EQ(Type()->DeepestCut, 9);
    EXPECT_EQ(Type()->MasterKey, "51515");

    const QString path = FDir.File("saved.pwk");
    File()->SaveAS(path);
    File()->CloseFile();
    File()->OpenFile(path);
    // The second system block won over the first.
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, const char*>>{{"UUID", "ABC-123"},
                                                          {"SystemNumber", "S-77"},
                                                          {"SystemName", "North Wing"},
                                                          {"CustomerName", "Ann Smith"},
                                                          {"CustomerEmail", "ann@example.org"},
                                                          {"PhoneNumber", "555 0100"}})
        EXPECT_EQ(File()->GetInfo(name), value) << name;
    EXPECT_EQ(Type()->MasterKey, "51515");
    EXPECT_EQ(Type()->NumberPins, 5);
    // Undescribed GM and A come in as ancestors of described keys; B, the key without cuts and id 0 do not.
    EXPECT_EQ(Rows(*File(), "select key_number, key_description, key_cuts, key_version from keys order by key_order"),
              QStringList({"GM||51515|-1", "A||11515|-1", "A1|Office 1|11511|-1", "A2|Office 2|11155|-1"}));
    EXPECT_EQ(Rows(*File(), "select lock_number, lock_description from locks order by lock_order"),
              QStringList({"A1|Office 1", "A2|Office 2"}));
    EXPECT_EQ(Rows(*File(), "select k.key_number || '-' || l.lock_number from key_lock x join keys k on k.key_id = "
                            "x.key_id join locks l on l.lock_id = x.lock_id order by 1"),
              QStringList({"A-A1", "A-A2", "A1-A1", "A2-A2", "GM-A1", "GM-A2"}));
    EXPECT_EQ(Rows(*File(), "select count(*) from locks where lock_pinning = '' or lock_pinning is null"),
              QStringList({"0"}));
}

TEST_F(ImportCorvaneTest, SettingsThatAreNoIntegersKeepTheDefaults)
{
    File()->NewFile(QStringLiteral(":memory:"));
    ASSERT_NE(Type(), nullptr);
    const qint32 pins = Type()->NumberPins, step = Type()->MinCutDiff, macs = Type()->MaxAdjDiff;
    ImportCorvaneBackup(Write(Backup("key_config={\"Cuts\": \"six\", \"Step\": 2.5, \"MACS\": null}\n")));
    ASSERT_NE(Type(), nullptr);
    EXPECT_EQ(Type()->NumberPins, pins);
    EXPECT_EQ(Type()->MinCutDiff, step);
    EXPECT_EQ(Type()->MaxAdjDiff, macs);
    ImportCorvaneBackup(Write(Backup("key_config=not json\nperm_config={\"MaxAlike\": \"3\", \"TMK\": \"135246\"}\n")));
    EXPECT_EQ(Type()->MaxAlikeAdjCuts, 3); // a number written as text is still a number
    EXPECT_EQ(File()->GetInfo("SystemName"), "Test");
}

TEST_F(ImportCorvaneTest, MasterKeyThatIsNoBittingIsChosenAtRandomWithAWarning)
{
    QStringList warnings;
    ImportCorvaneBackup(Write("perm_config={\"TMK\": \"99\"}\n!System\n"), &warnings);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("99"));
    ASSERT_NE(Type(), nullptr);
    EXPECT_NE(Type()->MasterKey, "99");
    EXPECT_TRUE(Type()->IsValidBittingText(Type()->MasterKey));
}

TEST_F(ImportCorvaneTest, KeysWithoutDescriptionOrCuts)
{
    // No described key: only the system comes in.
    ImportCorvaneBackup(Write("!System\nkey_id=1\nkey_number=K1\nkey_cuts=135246\n!Key\n"));
    EXPECT_TRUE(File()->IsOpen());
    EXPECT_EQ(File()->KeyCount(), 0);
    EXPECT_EQ(File()->LockCount(), 0);
    // Key blocks may come before the system block; empty lines (also CR LF ones) are ignored.
    ImportCorvaneBackup(Write("key_id=1\nkey_number=K1\nkey_description=D\n!Key\nperm_config={\"TMK\": \"135246\"}\n"
                              "!System\n\r\nkey_id=2\nkey_number=K2\nkey_description=D\nkey_cuts=135246\n!Key\n"));
    EXPECT_EQ(File()->KeyCount(), 1);
    EXPECT_NE(File()->FindKeyByNumber("K2"), nullptr);
}

TEST_F(ImportCorvaneTest, BadFilesCloseTheProjectWithOneError)
{
    QByteArray tooLong = "!System\n";
    for (int i = 0; i < 101; ++i)
        tooLong += "key_x=" + QByteArray::number(i) + "\n";
    tooLong += "!Key\n";
    QByteArray exactly = "!System\n";
    for (int i = 0; i < 100; ++i)
        exactly += "key_x=" + QByteArray::number(i) + "\n";
    exactly += "!Key\n";
    QByteArray binary("!System\n");
    for (int i = 1; i < 256; ++i)
        binary += char(i);
    const QByteArray huge = "!System\nsys_name=" + QByteArray(200000, 'x') + "\n";
    const std::pair<QByteArray, const char*> cases[] = {
        {tooLong, "Invalid Corvane File Format"},
        {binary, "Invalid Corvane File Format"},
        {QByteArray("\0\0\0", 3), "Invalid Corvane File Format"},
        {huge, "Invalid Corvane File Format"},
        {Backup("", "1X3456"), "Row 1: key K1 has the cuts \"1X3456\", which this system cannot store"},
        {Backup("", "1352460"), "Row 1: key K1 has the cuts \"1352460\", which this system cannot store"},
        {"!System\nkey_id=1\nkey_number=K\nkey_description=a\nkey_cuts=135246\n!Key\nkey_id=2\nkey_number=K\n"
         "key_description=b\nkey_cuts=246135\n!Key\n",
         "The key number K is already in use"},
    };
    for (const auto& [bytes, expected] : cases) {
        const QString text = QString::fromUtf8(expected);
        const QString message = Failure(bytes, !text.startsWith("Invalid"));
        EXPECT_TRUE(message.startsWith(text)) << bytes.left(40).constData() << " gave " << message.toStdString();
    }
    ImportCorvaneBackup(Write(exactly));
    EXPECT_TRUE(File()->IsOpen());

    // An interchangeable-core backup gives that type, with its stack, gap (sleeve less the deepest cut)
    // and control key.
    ImportCorvaneBackup(Write(Backup("sys_class=SFICByChamber\nkey_config={\"Cuts\": 6, \"Symbols\": \"0123456789\", "
                                     "\"Stack\": 21, \"Sleeve\": 12}\nperm_config={\"TMK\": \"135246\", "
                                     "\"ControlKey\": \"9\"}\n")));
    auto* ic = dynamic_cast<TSystemType_GenericIC*>(File()->GetSystemType());
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->ICStackHeight, 21);
    EXPECT_EQ(ic->ICGap, 3);
    EXPECT_THROW(ImportCorvaneBackup(FDir.File("missing.Corvane")), TPwException);
}

TEST_F(ImportCorvaneTest, AncestorWalkStopsAfterAHundredSteps)
{
    TImportCorvane import;
    QString text = "!System\n";
    for (int id = 1; id <= 150; ++id)
        text += QStringLiteral("key_id=%1\nparent_key_id=%2\nkey_number=K%1\nkey_cuts=135246\n%3!Key\n")
                    .arg(id)
                    .arg(id - 1)
                    .arg(id == 150 ? "key_description=leaf\n" : "");
    import.ReadText(text);
    import.SortKeys();
    import.MarkUsed(import.FindKey(150));
    const TImportRows rows = import.UsedRows();
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows.front().Number, "K50");
    EXPECT_EQ(rows.front().ParentNumber, "K49");
    EXPECT_EQ(rows.back().ParentNumber, "K149");
}

// The backup's keys come in as the backup has them, measured against its own master key, and what does not fit
// is told after the import instead of stopping it.
TEST_F(ImportCorvaneTest, KeysAndMasterKeyComeInAsTheBackupHasThem)
{
    // A key of the other step parity than the master, and one beyond MACS: both as read, no warning.
    QStringList warnings;
    ImportCorvaneBackup(Write(Backup("key_config={\"Cuts\": 6, \"Step\": 2, \"MACS\": 6}\n", "246135") +
                              "key_id=2\nkey_number=K2\nkey_description=Two\nkey_cuts=191919\n!Key\n"),
                        &warnings);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(", ").toStdString();
    ASSERT_NE(Type(), nullptr);
    EXPECT_EQ(Type()->MasterKey, "135246");
    EXPECT_EQ(Rows(*File(), "select key_number, key_cuts, key_version from keys order by key_order"),
              QStringList({"K1|246135|-1", "K2|191919|-1"}));

    // A master key that breaks the backup's own settings is kept, with a warning; the keys still come in.
    ImportCorvaneBackup(Write(Backup("key_config={\"Cuts\": 6, \"MACS\": 4}\nperm_config={\"TMK\": \"191919\"}\n")),
                        &warnings);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].toStdString(),
              "The master key \"191919\" of the backup does not fit its settings. It was kept as the backup has it; "
              "coding refuses it until the settings or the master key are changed.");
    EXPECT_EQ(Type()->MasterKey, "191919");
    EXPECT_EQ(File()->KeyCount(), 1);

    // It survives a save and a reopen, where it would be dropped and lost at the next save.
    const QString path = FDir.File("kept-master.pwk");
    File()->SaveAS(path);
    File()->CloseFile();
    File()->OpenFile(path);
    ASSERT_NE(Type(), nullptr);
    EXPECT_EQ(Type()->MasterKey, "191919");
}

// A byte-order mark in front of the first line does not hide that line's name.
TEST_F(ImportCorvaneTest, ByteOrderMarkIsSkipped)
{
    ImportCorvaneBackup(Write("\xEF\xBB\xBF" + Backup("sys_class=SFICByChamber\nperm_config={\"TMK\": \"1352460\", "
                                                      "\"ControlKey\": \"9876543\"}\n",
                                                      "1352460")));
    auto* ic = dynamic_cast<TSystemType_GenericIC*>(File()->GetSystemType());
    ASSERT_NE(ic, nullptr) << File()->GetSystemTypeName().toStdString();
    EXPECT_EQ(ic->ICControlCode, "9876543");
    EXPECT_EQ(File()->GetInfo("SystemName"), "Test");
}

// Lines without "=" stay in their block, where nothing reads them; a file without a system block gets the
// default type.
TEST_F(ImportCorvaneTest, LinesWithoutNamesAndMissingSystemBlock)
{
    ImportCorvaneBackup(Write("sys_name=Spread\nkey_config={\n\"Cuts\": 5\n}\nperm_config={\"TMK\": \"135246\"}\n"
                              "a stray line of text\n!System\nkey_id=1\nnotes without a name\nkey_number=K1\n"
                              "key_description=One\nkey_cuts=246135\n!Key\n"));
    ASSERT_NE(Type(), nullptr);
    EXPECT_EQ(File()->GetInfo("SystemName"), "Spread");
    EXPECT_EQ(Type()->NumberPins, 6); // key_config is no JSON here: the type's default
    EXPECT_EQ(Rows(*File(), "select key_number, key_cuts from keys"), QStringList({"K1|246135"}));

    // Tabs and doubled CRs are text, not binary data.
    ImportCorvaneBackup(Write("sys_name=Tab\there\r\r\n!System\r\n"));
    EXPECT_EQ(File()->GetInfo("SystemName"), "Tab\there\r");

    for (const QByteArray& bytes : {QByteArray("key_id=1\nkey_number=K1\nkey_description=One\nkey_cuts=246135\n!Key\n"),
                                    QByteArray(), QByteArray("just a line\n")}) {
        ImportCorvaneBackup(Write(bytes));
        ASSERT_TRUE(File()->IsOpen()) << bytes.constData();
        EXPECT_EQ(File()->GetSystemTypeName(), "Inline_Generic") << bytes.constData();
        EXPECT_EQ(File()->KeyCount(), bytes.startsWith("key_id") ? 1 : 0) << bytes.constData();
    }
}

// The last control chamber follows the backup's pin count, as the type's load would set it.
TEST_F(ImportCorvaneTest, LastControlChamberFollowsThePinCount)
{
    for (const int pins : {6, 7, 8}) {
        const QByteArray tmk = QByteArray("13524613").left(pins);
        ImportCorvaneBackup(Write(Backup("sys_class=SFICByChamber\nkey_config={\"Cuts\": " + QByteArray::number(pins) +
                                             "}\nperm_config={\"TMK\": \"" + tmk + "\"}\n",
                                         tmk)));
        auto* ic = dynamic_cast<TSystemType_GenericIC*>(File()->GetSystemType());
        ASSERT_NE(ic, nullptr);
        EXPECT_EQ(ic->NumberPins, pins);
        EXPECT_EQ(ic->ICLastChamber, pins);
        EXPECT_EQ(File()->GetInfo("TSystemType_GenericIC").contains(QStringLiteral("ICLastChamber=%1").arg(pins)), true)
            << File()->GetInfo("TSystemType_GenericIC").toStdString();
    }
}

// A number that is no whole number, or one beyond any whole number the program holds, is not taken as one: the
// settings keep their defaults, and a whole number in the same member is taken.
TEST_F(ImportCorvaneTest, NumbersThatAreNoWholeNumbersAreNotRoundedIntoOne)
{
    File()->NewFile(QStringLiteral(":memory:"));
    ASSERT_NE(Type(), nullptr);
    const qint32 macs = Type()->MaxAdjDiff;
    const QByteArray huge = QByteArray(120, '5');
    const struct
    {
        QByteArray Value;
        qint32 Expected;
    } cases[] = {
        {QByteArray::number(macs - 1) + ".0000001", macs}, // shown to six digits it would read as macs - 1
        {huge, macs},
        {"-" + huge, macs},
        {"1e19", macs},
        {"9223372036854775807", macs},
        {QByteArray::number(macs - 1), macs - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value.toStdString());
        ImportCorvaneBackup(Write(Backup("key_config={\"MACS\": " + c.Value + "}\n")));
        ASSERT_NE(Type(), nullptr);
        EXPECT_EQ(Type()->MaxAdjDiff, c.Expected);
    }
    // The interchangeable core's sleeve, the number that reached a cast beyond its range.
    ImportCorvaneBackup(Write(Backup("sys_class=SFICByChamber\nkey_config={\"Cuts\": 6, \"Symbols\": \"0123456789\", "
                                     "\"Sleeve\": " + huge + "}\n")));
    auto* ic = dynamic_cast<TSystemType_GenericIC*>(File()->GetSystemType());
    ASSERT_NE(ic, nullptr);
    const qint32 gap = ic->ICGap;
    ImportCorvaneBackup(Write(Backup("sys_class=SFICByChamber\nkey_config={\"Cuts\": 6, \"Symbols\": \"0123456789\", "
                                     "\"Sleeve\": 1" + huge + "}\n")));
    ic = dynamic_cast<TSystemType_GenericIC*>(File()->GetSystemType());
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->ICGap, gap);
}
