#include <gtest/gtest.h>

#include <QFile>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_GenericIC.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uExportCSV.h"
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

// A quote inside an unquoted value is text; only a quote that opens a value starts quoting.
TEST(CsvReader, StrayQuoteInsideAValueIsText)
{
    struct Case
    {
        const char* Text;
        std::vector<QStringList> Records;
    };
    const Case cases[] = {
        {"A1,5\" rim cylinder,135246\r\nA2,door,246135\r\n",
         {{"A1", "5\" rim cylinder", "135246"}, {"A2", "door", "246135"}}},
        {"a,b\"\n\"c\",d\n", {{"a", "b\""}, {"c", "d"}}},
        {"\"q\"x\"y,z\n", {{"qx\"y", "z"}}},
        {"x\"\"y,\"\"\n", {{"x\"\"y", ""}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseCsvText(QString::fromUtf8(c.Text)), c.Records) << c.Text;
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
         "Row 3: key B has the cuts \"1X3456\", which this system cannot store: a symbol it does not have, or the "
         "wrong number of cuts. Nothing was imported."},
        {"Number,Cuts\nA,12\n", false, "Row 2: key A has the cuts \"12\", which this system cannot store"},
        {"Number,Cuts\nA,1352460\n", true, "Row 2: key A has the cuts \"1352460\", which this system cannot store"},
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
        const QString message = FailedImport([&, &bytes = bytes] {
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

namespace {

// Keys whose cuts follow the master key of the type but in one chamber, where they differ by one step; only
// those that are valid bittings and read differently backwards.
QStringList OneStepKeys(TSystemType_GenericInline& type)
{
    QStringList result;
    for (std::size_t i = 0; i < type.MasterCuts.size(); ++i) {
        TBytes cuts = type.MasterCuts;
        const int step = type.MinCutDiff;
        cuts[i] = quint8(cuts[i] + step <= type.DeepestCut ? cuts[i] + step : cuts[i] - step);
        const QString text = type.CutsToText(cuts);
        QString reversed = text;
        std::reverse(reversed.begin(), reversed.end());
        if (type.IsValidBittingText(text) && reversed != text)
            result << text;
    }
    return result;
}

} // namespace

// A keys CSV holds stored order; imported into a project of the same preset and master key, the cuts come
// back byte for byte, also where the preset shows bittings reversed.
TEST_F(ImportKeysTest, ExportedKeysComeBackByteEqualInAReversedDisplayPreset)
{
    for (const qint64 preset : {qint64(-11), qint64(-1002)}) {
        File()->NewFile(QStringLiteral(":memory:"));
        File()->SetSystemType(QStringLiteral("Inline_GenericIC"));
        auto* type = dynamic_cast<TSystemType_GenericInline*>(File()->GetSystemType());
        ASSERT_NE(type, nullptr);
        type->ApplyPreset(preset);
        type->EnsureValidMasterKey();
        ASSERT_TRUE(type->ReverseBitting) << preset;
        const QString master = type->MasterKey;
        const QStringList cuts = OneStepKeys(*type);
        ASSERT_GE(cuts.size(), 3) << preset;
        QStringList numbers;
        for (int i = 0; i < cuts.size(); ++i)
            numbers << QStringLiteral("K%1").arg(i);
        File()->InsertKeys(-1, numbers);
        for (int i = 0; i < cuts.size(); ++i) {
            RKey* key = File()->FindKeyByNumber(numbers[i]);
            key->Cuts = cuts[i];
            key->Version = -1;
            key->Modified = true;
        }
        File()->SaveChangedKeys();
        const QString csv = FDir.File(QStringLiteral("export%1.csv").arg(preset));
        {
            QFile out(csv);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            WriteKeysCSV(*File(), out);
        }
        const QStringList exported =
            Rows(*File(), "select key_number, key_cuts, key_version from keys order by key_order");

        File()->NewFile(QStringLiteral(":memory:"));
        File()->SetSystemType(QStringLiteral("Inline_GenericIC"));
        type = dynamic_cast<TSystemType_GenericInline*>(File()->GetSystemType());
        type->ApplyPreset(preset);
        ASSERT_TRUE(type->SetMasterKey(master));
        TImportKeys import(*File());
        import.Rows = RowsOf(ReadCsvTable(csv, true), 0, 1, -1, 2);
        import.Execute();
        EXPECT_EQ(Rows(*File(), "select key_number, key_cuts, key_version from keys order by key_order"), exported)
            << preset;
    }
}

// Cuts of a real system come in as read, whatever the new project's master key; coding and the phantom check
// then treat them exactly as cuts typed on the keys page.
TEST_F(ImportKeysTest, RealSystemCutsComeInWholeAsTypedByHand)
{
    // Against the master 135246: GM and A1/A2 are of the other step parity, A3 goes beyond MACS (1 to 9), and
    // A1 and A2 are alike, so each opens the other's lock.
    const QByteArray csv = "Number,Description,Parent,Cuts\r\nGM,Grand master,,246135\r\nA1,Door 1,GM,248135\r\n"
                           "A2,Door 2,GM,248135\r\nA3,Door 3,GM,191919\r\n";
    // Only these keys, so that coding has nothing of its own to choose.
    File()->NewFile(QStringLiteral(":memory:"));
    ASSERT_TRUE(dynamic_cast<TSystemType_GenericInline*>(File()->GetSystemType())->SetMasterKey("135246"));
    TImportKeys import(*File());
    import.FirstRowNumber = 2;
    import.Rows = RowsOf(ReadCsvTable(Write(csv), true), 0, 1, 2, 3);
    import.Execute();
    const QStringList imported = Rows(*File(), "select key_number, key_cuts, key_version from keys where key_number "
                                               "<> 'K0' order by key_order");
    EXPECT_EQ(imported, QStringList({"GM|246135|-1", "A1|248135|-1", "A2|248135|-1", "A3|191919|-1"}));
    TSystemType* type = File()->GetSystemType();
    EXPECT_FALSE(type->IsValidBittingText("191919"));

    // What coding and the phantom check make of the project.
    const auto outcome = [this] {
        QStringList result;
        TSystemType* t = File()->GetSystemType();
        try {
            t->GenerateBittings();
            result << QStringLiteral("coded");
        } catch (const std::exception& e) {
            result << QString::fromUtf8(e.what());
        }
        result << QStringLiteral("phantoms %1").arg(t->FindPhantoms());
        result << Rows(*File(), "select key_number, key_cuts, key_version from keys where key_number <> 'K0' "
                                "order by key_order");
        return result;
    };
    const QStringList afterImport = outcome();

    // The same keys, locks and links typed in by hand.
    File()->NewFile(QStringLiteral(":memory:"));
    ASSERT_TRUE(dynamic_cast<TSystemType_GenericInline*>(File()->GetSystemType())->SetMasterKey("135246"));
    File()->InsertKeys(-1, {"GM", "A1", "A2", "A3"});
    File()->InsertLocks(-1, {"A1", "A2", "A3"});
    for (const char* lock : {"A1", "A2", "A3"})
        for (const char* key : {"GM", lock})
            File()->SetKeyLock(File()->FindKeyByNumber(key)->ID, File()->FindLockByNumber(lock)->ID, true);
    for (const QString& row : imported) {
        const QStringList parts = row.split('|');
        RKey* key = File()->FindKeyByNumber(parts[0]);
        key->Cuts = parts[1];
        key->Version = -1;
        key->Modified = true;
    }
    File()->SaveChangedKeys();
    EXPECT_EQ(outcome(), afterImport);
    EXPECT_EQ(afterImport.mid(2), imported) << afterImport.join(", ").toStdString();
    // A1 and A2 open each other's locks.
    EXPECT_EQ(afterImport[1], "phantoms 2");
}

namespace {

// The lock rows "Z<i>,Door <i>" of a two-column CSV file, i from 1: not in the byte order of their numbers.
// Every third number is long, alike in its first eight letters to the other long ones.
QString LockNumber(int i)
{
    return QString::fromLatin1(i % 3 ? "Z%1" : "Z-Building-%1").arg(i);
}

QByteArray LockRows(int count)
{
    QByteArray csv = "Number,Description\n";
    for (int i = 1; i <= count; ++i)
        csv += LockNumber(i).toLatin1() + ",Door " + QByteArray::number(i) + "\n";
    return csv;
}

// What a project holds of its locks: the table's rows and counter, the records in memory and every lookup list.
QStringList LocksHeld(TPwFile& f)
{
    QStringList out = Rows(f, "select * from locks order by lock_id");
    out << Rows(f, "select * from sqlite_sequence where name = 'locks'");
    for (const auto& l : f.Locks)
        out << QStringLiteral("%1|%2|%3|%4|%5").arg(l->ID).arg(l->Number, l->Description).arg(l->Order).arg(l->Version);
    for (const TPointers* list : {&f.LocksById, &f.LocksByNumber, &f.LocksByOrder}) {
        QStringList ids;
        for (void* p : *list)
            ids << QString::number(static_cast<RLock*>(p)->ID);
        out << ids.join(' ');
    }
    for (qsizetype i = 0; i < f.LockCount(); ++i)
        out << f.GetLockByOrder(i)->Number;
    return out;
}

} // namespace

// The locks import goes in many rows at a time and sorts the lock lists once, and gives the project exactly what
// adding the locks one at a time gives it: ids, orders, lookup lists and the order the pages show.
TEST_F(ImportKeysTest, LockImportEqualsOneLockAtATimeAndSortsOnce)
{
    const int count = 150;
    const TCsvTable table = ReadCsvTable(Write(LockRows(count)), true);
    const TListWork before = File()->ListWork();
    ImportCsvLocks(table, 0, 1);
    // Each list is walked a few times in all, not once a row; only the numbers come out of their order, the ids and
    // orders follow those before them.
    EXPECT_LE(File()->ListWork().Walked - before.Walked, 6 * count);
    EXPECT_LE(File()->ListWork().Sorted - before.Sorted, count);

    TPwFile plain;
    plain.NewFile(QStringLiteral(":memory:"));
    plain.InsertKeys(-1, {QStringLiteral("K0")});
    plain.InsertLocks(-1, {QStringLiteral("L0")});
    for (int i = 1; i <= count; ++i) {
        RLock lock;
        lock.Number = LockNumber(i);
        lock.Description = QStringLiteral("Door %1").arg(i);
        lock.Order = qint32(plain.LockCount());
        plain.AddLock(lock);
    }
    EXPECT_EQ(LocksHeld(*File()).join('\n'), LocksHeld(plain).join('\n'));
    EXPECT_TRUE(File()->GetModified());
}

// An import that the database refuses half-way leaves an unchanged project as it was, unmodified: the key import
// with and without locks and the locks import, each stopped at a row after the first many-row statement.
TEST_F(ImportKeysTest, ARefusedImportLeavesAnUnchangedProjectUnmodified)
{
    struct Case
    {
        const char* Name;
        const char* Trigger;
        std::function<void(const TCsvTable&)> Import;
    };
    const Case cases[] = {
        {"keys with locks", "before insert on locks when new.lock_number = 'Z121'",
         [this](const TCsvTable& table) {
             TImportKeys import(*File());
             import.Rows = RowsOf(table, 0, 1, -1, -1);
             import.Execute();
         }},
        {"keys only", "before insert on keys when new.key_number = 'Z121'",
         [this](const TCsvTable& table) {
             TImportKeys import(*File());
             import.Rows = RowsOf(table, 0, 1, -1, -1);
             import.ExecuteKeysOnly();
         }},
        {"locks", "before insert on locks when new.lock_number = 'Z121'",
         [](const TCsvTable& table) { ImportCsvLocks(table, 0, 1); }},
    };
    const TCsvTable table = ReadCsvTable(Write(LockRows(150)), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Exec(*File(), QStringLiteral("create trigger refuse %1 begin select raise(abort, 'refused'); end")
                          .arg(QString::fromLatin1(c.Trigger)));
        File()->SaveAS(FDir.File(QStringLiteral("saved%1.pwk").arg(++FCount)));
        ASSERT_FALSE(File()->GetModified());
        FBefore = Snapshot();
        EXPECT_TRUE(FailedImport([&] { c.Import(table); }).contains("refused"));
        EXPECT_FALSE(File()->GetModified());
        pwfiletest::ExpectKeysConsistent(*File());
        pwfiletest::ExpectLocksConsistent(*File());
        Exec(*File(), "drop trigger refuse");
    }
}
