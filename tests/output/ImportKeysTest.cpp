#include <gtest/gtest.h>

#include <QFile>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uImportCSV.h"
#include "output/uImportKeys.h"
#include "tests/TestUtil.h"
#include "tests/core/PwFileTestUtil.h"

namespace {

using pwfiletest::Exec;
using pwfiletest::Rows;

const QString DataDir = QStringLiteral(PW_TEST_DATA_DIR "/imports/");

// A new generic inline project (6 pins, digits, master key 135246) with one key K0 and one lock L0 that every
// import must keep; messages in English.
class ImportKeysTest : public pwtest::GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
        Translator->SetLanguage(QStringLiteral("en-US"));
        File()->NewFile(QStringLiteral(":memory:"));
        auto* type = dynamic_cast<TSystemType_GenericInline*>(File()->GetSystemType());
        ASSERT_NE(type, nullptr);
        ASSERT_TRUE(type->SetMasterKey(QStringLiteral("135246")));
        File()->InsertKeys(-1, {QStringLiteral("K0")});
        File()->InsertLocks(-1, {QStringLiteral("L0")});
        File()->SetKeyLock(File()->FindKeyByNumber("K0")->ID, File()->FindLockByNumber("L0")->ID, true);
        FBefore = Snapshot();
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
        const QString name = FDir.File(QStringLiteral("in%1.csv").arg(++FCount));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return name;
    }

    // Rows as the key window builds them from the columns number, description, parent, cuts (-1: none).
    static TImportRows RowsOf(const TCsvTable& table, int number, int description, int parent, int cuts)
    {
        TImportRows rows;
        for (const QStringList& r : table.Rows) {
            RImportRow row;
            row.Number = r[number];
            row.Description = description >= 0 ? r[description] : QString();
            row.ParentNumber = parent >= 0 ? r[parent] : QString();
            row.Cuts = cuts >= 0 ? r[cuts] : QString();
            rows.push_back(row);
        }
        return rows;
    }

    // Keys, locks and links as the database has them and as memory has them.
    QStringList Snapshot() const
    {
        QStringList s = Rows(*File(), "select key_number, key_description, key_cuts, key_order, key_version from keys "
                                      "order by key_number");
        s << Rows(*File(), "select lock_number, lock_description, lock_order, lock_pinning from locks order by "
                           "lock_number");
        s << Rows(*File(), "select k.key_number || '-' || l.lock_number from key_lock x join keys k on k.key_id = "
                           "x.key_id join locks l on l.lock_id = x.lock_id order by 1");
        s << QStringLiteral("memory %1 %2 %3")
                 .arg(File()->KeyCount())
                 .arg(File()->LockCount())
                 .arg(File()->KeyLockCount());
        for (const auto& k : File()->Keys)
            s << QStringLiteral("mk %1 %2").arg(k->Number, k->Cuts);
        return s;
    }

    QStringList Links() const
    {
        return Rows(*File(), "select k.key_number || '-' || l.lock_number from key_lock x join keys k on k.key_id = "
                             "x.key_id join locks l on l.lock_id = x.lock_id where k.key_number <> 'K0' order by 1");
    }

    // The message of the import's error, and a check that it left the project as it was.
    QString FailedImport(const std::function<void()>& import)
    {
        const RKey* kept = File()->FindKeyByNumber("K0");
        const RLock* keptLock = File()->FindLockByNumber("L0");
        QString message;
        try {
            import();
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(Snapshot(), FBefore);
        // Records that were there stay where they are (open pages point at them).
        EXPECT_EQ(File()->FindKeyByNumber("K0"), kept);
        EXPECT_EQ(File()->FindLockByNumber("L0"), keptLock);
        return message;
    }

    pwtest::TempDir FDir;
    int FCount = 0;
    QStringList FBefore;
};

} // namespace

TEST(CsvReader, QuotesLineEndsAndByteOrderMark)
{
    struct Case
    {
        const char* Text;
        std::vector<QStringList> Records;
    };
    const Case cases[] = {
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"\xef\xbb\xbf"
         "a,b\n",
         {{"a", "b"}}},
        {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
        {"\"two\r\nlines\",z\r\n", {{"two\r\nlines", "z"}}},
        {"a,,\n\n\r\n,b\n", {{"a", "", ""}, {"", "b"}}},
        {"\"\"\n", {{""}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseCsvText(QString::fromUtf8(c.Text)), c.Records) << c.Text;
    EXPECT_THROW(ParseCsvText(QStringLiteral("a,\"open\nb")), EPwError);
}

TEST(CsvReader, TableNamesAndPadding)
{
    pwtest::TempDir dir;
    const QString name = dir.File("t.csv");
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("N,D\nA\nB,b,extra\n");
    f.close();
    const TCsvTable named = ReadCsvTable(name, true);
    EXPECT_EQ(named.Names, QStringList({"N", "D", ""}));
    ASSERT_EQ(named.Rows.size(), 2u);
    EXPECT_EQ(named.Rows[0], QStringList({"A", "", ""}));
    const TCsvTable plain = ReadCsvTable(name, false);
    EXPECT_EQ(plain.Names, QStringList({"1", "2", "3"}));
    EXPECT_EQ(plain.Rows.size(), 3u);
}

TEST_F(ImportKeysTest, ParentTreeGivesLeafLocksLinkedToTheirAncestors)
{
    const TCsvTable table = ReadCsvTable(DataDir + "tree.csv", true);
    TImportKeys import(*File());
    import.Rows = RowsOf(table, 0, 1, 2, -1);
    import.Execute();
    EXPECT_EQ(Rows(*File(), "select key_number, key_description, key_order, key_version from keys order by key_order"),
              QStringList({"K0||0|0", "GM|Master|1|0", "A|Sub|2|0", "A1|Door 1|3|0", "A2|Door 2|4|0"}));
    EXPECT_EQ(Rows(*File(), "select lock_number, lock_description, lock_order from locks order by lock_order"),
              QStringList({"L0||0", "A1|Door 1|1", "A2|Door 2|2"}));
    EXPECT_EQ(Links(), QStringList({"A-A1", "A-A2", "A1-A1", "A2-A2", "GM-A1", "GM-A2"}));
    // Memory follows the database, with the lookup lists complete.
    EXPECT_EQ(File()->KeyLockCount(), 7);
    ASSERT_NE(File()->FindLockByNumber("A2"), nullptr);
    EXPECT_TRUE(File()->HasKeyLock(File()->FindKeyByNumber("GM")->ID, File()->FindLockByNumber("A2")->ID));
}

TEST_F(ImportKeysTest, LocksOffAddsKeysOnly)
{
    TImportKeys import(*File());
    import.Rows = RowsOf(ReadCsvTable(DataDir + "tree.csv", true), 0, 1, 2, -1);
    import.ExecuteKeysOnly();
    EXPECT_EQ(File()->KeyCount(), 5);
    EXPECT_EQ(File()->LockCount(), 1);
    EXPECT_TRUE(Links().isEmpty());
}

TEST_F(ImportKeysTest, CutsAreCheckedPinnedAndKeptAsTypedByHand)
{
    const TCsvTable table = ReadCsvTable(DataDir + "quoted_lf.csv", true);
    ASSERT_EQ(table.Rows.size(), 3u);
    TImportKeys import(*File());
    import.Rows = RowsOf(table, 0, 1, -1, 2);
    import.Execute();
    EXPECT_EQ(Rows(*File(), "select key_number, key_description, key_cuts, key_version from keys where key_number <> "
                            "'K0' order by key_order"),
              QStringList({"K,1|Say \"hi\"|135246|-1", "K2|Two\nlines||0", "K3||315264|-1"}));
    // The locks were pinned from their keys.
    EXPECT_FALSE(File()->FindLockByNumber("K,1")->Pinning.isEmpty());
    EXPECT_EQ(Rows(*File(), "select lock_pinning <> '' from locks where lock_number = 'K3'"), QStringList({"1"}));
}

TEST_F(ImportKeysTest, RefusedImportsLeaveTheProjectAsItWas)
{
    struct Case
    {
        const char* Csv;
        bool Locks;
        const char* Message;
    };
    const Case cases[] = {
        {"Number,Description\nA,x\nB,y\nA,z\n", true, "The key number A is already in use"},
        {"Number,Description\nA,x\nK0,y\n", true, "The key number K0 is already in use"},
        {"Number,Description\nA,x\nL0,y\n", true, "The lock number L0 is already in use"},
        {"Number,Description\nA,x\n,y\n", false, "A key number is required"},
        {"Number,Cuts\nA,135246\nB,1X3456\n", true,
         "Row 3: key B has the cuts \"1X3456\", which are not a valid bitting"},
        {"Number,Cuts\nA,12\n", false, "Row 2: key A has the cuts \"12\", which are not a valid bitting"},
    };
    for (const Case& c : cases) {
        const TCsvTable table = ReadCsvTable(Write(c.Csv), true);
        const QString message = FailedImport([&] {
            TImportKeys import(*File());
            import.FirstRowNumber = 2;
            import.Rows = RowsOf(table, 0, table.Names.contains("Description") ? 1 : -1, -1,
                                 table.Names.contains("Cuts") ? 1 : -1);
            c.Locks ? import.Execute() : import.ExecuteKeysOnly();
        });
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.Message))) << c.Csv << " gave " << message.toStdString();
    }
}

TEST_F(ImportKeysTest, FailureInsideTheWritesIsRolledBackWhole)
{
    // The database refuses B's lock after the keys, A's lock and its links went in.
    Exec(*File(), "create trigger refuse before insert on locks when new.lock_number = 'B' "
                  "begin select raise(abort, 'refused'); end");
    FBefore = Snapshot();
    const QString message = FailedImport([&] {
        TImportKeys import(*File());
        import.Rows = {RImportRow{"A", "", "", "", nullptr, {}, 0, 0}, RImportRow {
                           "B",
                           "",
                           "",
                           "",
                           nullptr,
                           {},
                           0,
                           0
                       }};
        import.Execute();
    });
    EXPECT_TRUE(message.contains("refused")) << message.toStdString();
    Exec(*File(), "drop trigger refuse");
    // The project stays usable: the next import works.
    TImportKeys again(*File());
    again.Rows = {RImportRow{"Z", "", "", "", nullptr, {}, 0, 0}};
    again.Execute();
    EXPECT_NE(File()->FindLockByNumber("Z"), nullptr);
    EXPECT_EQ(Links(), QStringList({"Z-Z"}));
}

TEST_F(ImportKeysTest, SelfParentAndUnknownParent)
{
    TImportKeys import(*File());
    import.Rows = {RImportRow{"S", "self", "S", "", nullptr, {}, 0, 0}, RImportRow {
                       "T",
                       "top",
                       "nobody",
                       "",
                       nullptr,
                       {},
                       0,
                       0
                   }};
    import.Execute();
    EXPECT_EQ(File()->FindLockByNumber("S"), nullptr); // its own child, so no leaf
    EXPECT_EQ(Links(), QStringList({"T-T"}));
}

TEST_F(ImportKeysTest, ParentCircleEndsAndLinksOnce)
{
    TImportKeys import(*File());
    import.Rows = {RImportRow{"A", "", "B", "", nullptr, {}, 0, 0}, RImportRow{"B", "", "A", "", nullptr, {}, 0, 0},
                   RImportRow {
                       "C",
                       "",
                       "A",
                       "",
                       nullptr,
                       {},
                       0,
                       0
                   }};
    import.Execute();
    EXPECT_EQ(Links(), QStringList({"A-C", "B-C", "C-C"}));
    EXPECT_EQ(File()->KeyLockCount(), 4);
}

TEST_F(ImportKeysTest, LockImportChecksEveryNumberFirst)
{
    const TCsvTable good = ReadCsvTable(Write("No,Text\nM1,Main door\nM2,\n"), true);
    ImportCsvLocks(good, 0, 1);
    EXPECT_EQ(Rows(*File(), "select lock_number, lock_description, lock_order, lock_version from locks order by "
                            "lock_order"),
              QStringList({"L0||0|0", "M1|Main door|1|0", "M2||2|0"}));
    FBefore = Snapshot();
    for (const char* csv : {"No\nN1\nN1\n", "No\nN1\nL0\n", "No\nN1\n\"\"\n"}) {
        const TCsvTable bad = ReadCsvTable(Write(csv), true);
        EXPECT_FALSE(FailedImport([&] { ImportCsvLocks(bad, 0, -1); }).isEmpty()) << csv;
    }
}

TEST_F(ImportKeysTest, MalformedFilesGiveOneClearError)
{
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary += char(i);
    const std::pair<QByteArray, const char*> cases[] = {
        {QByteArray("N\n\"never closed\n"), "The CSV file ends inside a quoted value"},
        {binary, "The CSV file holds binary data"},
        {QByteArray(3 * 1024 * 1024, 'x'), "The CSV file holds a value longer than 65536 characters"},
        {QByteArray(), "A key number is required"},
    };
    for (const auto& [bytes, expected] : cases) {
        const QString message = FailedImport([&] {
            const TCsvTable table = ReadCsvTable(Write(bytes), false);
            // The window offers no import without a row.
            if (table.Rows.empty())
                throw TPwException(QStringLiteral("Error_KeyNumberRequired"));
            TImportKeys import(*File());
            import.Rows = RowsOf(table, 0, -1, -1, -1);
            import.Execute();
        });
        EXPECT_EQ(message, QString::fromUtf8(expected));
    }
    EXPECT_THROW(ReadCsvTable(FDir.File("missing.csv"), true), EPwError);
}
