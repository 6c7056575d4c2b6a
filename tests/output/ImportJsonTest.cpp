#include <gtest/gtest.h>

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uRandomSource.h"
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
        {"-1001", ""}, // a JSON number reads as its text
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
        {R"("Keys": [{"Number": null}])", "Error_KeyNumberRequired"},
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

namespace {

// Every row of the project's tables, each value with its kind, so that '' and null, 1 and '1' differ. The
// project identity and the system type's settings row (its random master key) are left out.
QStringList TableDump(TMinDatabase* db)
{
    QStringList out;
    const char* const tables[] = {"keys", "locks", "key_lock", "hardware", "info", "sqlite_sequence"};
    for (const char* table : tables) {
        std::unique_ptr<TMinQuery> q = db->CreateQuery();
        q->SetSQL(
            QStringLiteral("select * from %1 order by %2")
                .arg(table, table == QByteArray("sqlite_sequence") || table == QByteArray("info") ? "1" : "rowid"));
        q->Open();
        while (q->Next()) {
            QStringList cells{QString::fromLatin1(table)};
            for (int i = 0; i < q->FieldCount(); ++i) {
                const TMinField* field = q->GetField(i);
                cells << (field->IsNull ? QStringLiteral("null")
                                        : QString::number(field->DataKind) + ":" + field->GetAsString());
            }
            if (cells.value(1).endsWith(":UUID"))
                continue;
            out << cells.join('|');
        }
        q->Close();
        q->GetTransaction()->Commit();
    }
    return out;
}

QStringList TableDump(TPwFile* f)
{
    return TableDump(f->GetDatabase());
}

// The records and every lookup list in list order.
QStringList MemoryDump(TPwFile* f)
{
    QStringList out;
    auto keys = [&](const char* name, const TPointers& list) {
        QStringList ids;
        for (void* p : list)
            ids << QString::number(static_cast<RKey*>(p)->ID);
        out << QString::fromLatin1(name) + ": " + ids.join(',');
    };
    auto locks = [&](const char* name, const TPointers& list) {
        QStringList ids;
        for (void* p : list)
            ids << QStringLiteral("%1/%2").arg(static_cast<RLock*>(p)->ID).arg(static_cast<RLock*>(p)->HardwareID);
        out << QString::fromLatin1(name) + ": " + ids.join(',');
    };
    auto links = [&](const char* name, const TPointers& list) {
        QStringList ids;
        for (void* p : list)
            ids << QStringLiteral("%1-%2").arg(static_cast<RKeyLock*>(p)->KeyID).arg(static_cast<RKeyLock*>(p)->LockID);
        out << QString::fromLatin1(name) + ": " + ids.join(',');
    };
    auto parts = [&](const char* name, const TPointers& list) {
        QStringList ids;
        for (void* p : list)
            ids << QString::number(static_cast<RHardware*>(p)->ID);
        out << QString::fromLatin1(name) + ": " + ids.join(',');
    };
    for (const auto& k : f->Keys)
        out << QStringLiteral("key %1 %2 %3 %4 %5")
                   .arg(k->ID)
                   .arg(k->Number)
                   .arg(k->Order)
                   .arg(k->Version)
                   .arg(k->Modified);
    for (const auto& l : f->Locks)
        out << QStringLiteral("lock %1 %2 %3 %4").arg(l->ID).arg(l->Number).arg(l->Order).arg(l->HardwareID);
    for (const auto& l : f->KeyLocks)
        out << QStringLiteral("link %1 %2 %3").arg(l->KeyID).arg(l->LockID).arg(l->Version);
    for (const auto& h : f->Hardwares)
        out << QStringLiteral("part %1 %2 %3").arg(h->ID).arg(h->PartNumber, h->PartDescription);
    keys("KeysById", f->KeysById);
    keys("KeysByNumber", f->KeysByNumber);
    keys("KeysByOrder", f->KeysByOrder);
    locks("LocksById", f->LocksById);
    locks("LocksByNumber", f->LocksByNumber);
    locks("LocksByOrder", f->LocksByOrder);
    links("LinksByKey", f->LinksByKey);
    links("LinksByLock", f->LinksByLock);
    parts("HardwareById", f->HardwareById);
    parts("HardwareByPartNumber", f->HardwareByPartNumber);
    out << QStringLiteral("default %1 modified %2").arg(f->GetDefaultHardwareId()).arg(f->GetModified());
    return out;
}

// A string's text; a number's as written (for the integers of these tests).
QString Text(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isDouble() ? QString::number(v.toDouble(), 'g', 17) : v.isString() ? v.toString() : QString();
}

// The order's steps one record at a time, each with its own statement and commit, as the import did them.
void ImportOneAtATime(const QByteArray& text)
{
    const QJsonObject order = QJsonDocument::fromJson(text).object();
    RPreset preset;
    Global->GetPreset(Text(order, "PresetId").toInt(), preset);
    TPwFile* f = Global->File();
    f->NewFile(":memory:");
    f->SetSystemType(preset.SystemType);
    f->GetSystemType()->ApplyPreset(preset.ID);
    f->GetSystemType()->EnsureValidMasterKey();
    f->SetInfo("JSON", QString::fromUtf8(text));
    for (const QJsonValue& v : order.value("Hardware").toArray()) {
        RHardware part;
        part.PartNumber = Text(v.toObject(), "PartNumber");
        part.PartDescription = Text(v.toObject(), "Description");
        if (!part.PartNumber.isEmpty())
            f->AddHardware(part);
    }
    if (const RHardware* part = f->FindHardwareByPartNumber(Text(order, "DefaultPartNumber")))
        f->SetDefaultHardwareId(part->ID);
    const QJsonArray keys = order.value("Keys").toArray();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        RKey key;
        key.Order = qint32(i);
        key.Number = Text(keys[i].toObject(), "Number");
        key.Description = Text(keys[i].toObject(), "Description");
        f->AddKey(key);
    }
    const QJsonArray locks = order.value("Locks").toArray();
    for (qsizetype i = 0; i < locks.size(); ++i) {
        RLock lock;
        lock.Order = qint32(i);
        lock.Number = Text(locks[i].toObject(), "Number");
        lock.Description = Text(locks[i].toObject(), "Description");
        const RHardware* part = f->FindHardwareByPartNumber(Text(locks[i].toObject(), "PartNumber"));
        lock.HardwareID = part ? part->ID : 0;
        f->AddLock(lock);
    }
    for (const QJsonValue& v : order.value("Links").toArray()) {
        const RKey* key = f->FindKeyByNumber(Text(v.toObject(), "KeyNumber"));
        const RLock* lock = key ? f->FindLockByNumber(Text(v.toObject(), "LockNumber")) : nullptr;
        if (key && lock)
            f->SetKeyLock(key->ID, lock->ID, true);
    }
}

} // namespace

// The import in bulk mode leaves the tables, records and lookup lists exactly as one record at a time does.
TEST_F(ImportJson, BulkImportEqualsOneRecordAtATime)
{
    const QByteArray text = R"({
  "PresetId": "-1001",
  "Hardware": [{"PartNumber": "P2", "Description": "Padlock"}, {"PartNumber": "", "Description": "skipped"},
               {"PartNumber": "P1"}, {"PartNumber": "P0", "Description": 7}],
  "DefaultPartNumber": "P1",
  "Keys": [{"Number": "TMK", "Description": "top"}, {"Number": "B"}, {"Number": "A", "Description": ""},
           {"Number": "10"}, {"Number": "9"}, {"Number": "b"}],
  "Locks": [{"Number": "L3", "PartNumber": "P0"}, {"Number": "L1", "PartNumber": "nope"}, {"Number": "L2"},
            {"Number": "L0", "PartNumber": "P2", "Description": "back door"}],
  "Links": [{"KeyNumber": "TMK", "LockNumber": "L0"}, {"KeyNumber": "TMK", "LockNumber": "L1"},
            {"KeyNumber": "TMK", "LockNumber": "L2"}, {"KeyNumber": "TMK", "LockNumber": "L3"},
            {"KeyNumber": "b", "LockNumber": "L3"}, {"KeyNumber": "B", "LockNumber": "L1"},
            {"KeyNumber": "B", "LockNumber": "L1"}, {"KeyNumber": "9", "LockNumber": "L2"},
            {"KeyNumber": "A", "LockNumber": "L0"}, {"KeyNumber": "A", "LockNumber": "L2"},
            {"KeyNumber": "XX", "LockNumber": "L0"}, {"KeyNumber": "10", "LockNumber": "YY"}]
})";
    TMersenneRandomSource bulkRandom(7);
    SetRandomSource(&bulkRandom);
    ASSERT_EQ(ImportError(text), QString());
    const QStringList bulkTables = TableDump(File());
    const QStringList bulkMemory = MemoryDump(File());
    const QString bulkSettings = File()->GetInfo("TSystemType_GenericInline");

    TMersenneRandomSource plainRandom(7);
    SetRandomSource(&plainRandom);
    ImportOneAtATime(text);
    SetRandomSource(nullptr);
    EXPECT_EQ(TableDump(File()), bulkTables);
    EXPECT_EQ(MemoryDump(File()), bulkMemory);
    EXPECT_EQ(File()->GetInfo("TSystemType_GenericInline"), bulkSettings);
    EXPECT_EQ(bulkTables.filter(QRegularExpression("^key_lock\\|")).size(), 9);
}

// A failure half way keeps what was added, committed, with the lookup lists complete and bulk mode over.
TEST_F(ImportJson, AFailedImportKeepsWhatWasAdded)
{
    const QByteArray text = R"({"PresetId": "-1001", "Hardware": [{"PartNumber": "P"}],
      "Keys": [{"Number": "K1"}, {"Number": "K2"}, {"Number": "K1"}], "Locks": [{"Number": "L1"}]})";
    EXPECT_EQ(ImportError(text), "Error_KeyNumberInUse");
    TPwFile* f = File();
    // Bulk mode empties the lookup lists: a key found by its number shows it is over.
    ASSERT_NE(f->FindKeyByNumber("K2"), nullptr);
    EXPECT_EQ(f->GetKeyByOrder(1), f->FindKeyByNumber("K2"));
    EXPECT_NE(f->FindHardwareByPartNumber("P"), nullptr);
    EXPECT_EQ(f->LockCount(), 0);
    // Nothing is left in an open transaction: the project can be saved.
    const QString saved = FDir.File("half.pwk");
    f->SaveAS(saved);
    f->OpenFile(saved);
    EXPECT_EQ(f->KeyCount(), 2);
    EXPECT_EQ(f->HardwareCount(), 1);
}

// The import reports its position through the global object's progress hooks, ending at 100.
TEST_F(ImportJson, ProgressReachesTheHooks)
{
    QList<int> positions;
    TProgressHooks hooks;
    hooks.SetPosition = [&](int percent) { positions << percent; };
    Global->SetProgressHooks(hooks);
    QJsonArray keys;
    for (int i = 0; i < 200; ++i)
        keys.append(QJsonObject{{"Number", QString("K%1").arg(i)}});
    ASSERT_EQ(ImportError(QJsonDocument(QJsonObject{{"PresetId", "-1001"}, {"Keys", keys}}).toJson()), QString());
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_EQ(positions.last(), 100);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_GE(positions.first(), 0);
    Global->SetProgressHooks(TProgressHooks());
}

// RFC 8259 wants control characters in strings escaped: raw ones refuse the file with the reader's one-line
// message and change nothing; escaped ones and whitespace between values are fine.
TEST_F(ImportJson, RawControlCharactersInStringsAreRefused)
{
    for (const char* control : {"\x01", "\t", "\n", "\x1f"}) {
        const QByteArray order =
            QByteArray("{\"PresetId\": \"-1001\", \"Keys\": [{\"Number\": \"K") + control + "1\"}]}";
        const QString message = ImportError(order);
        EXPECT_TRUE(message.startsWith("Invalid JSON at offset 44: ")) << message.toStdString();
        EXPECT_FALSE(message.contains('\n')) << message.toStdString();
        EXPECT_FALSE(File()->IsOpen());
    }
    EXPECT_EQ(ImportError("{\"PresetId\":\t\"-1001\",\r\n \"Keys\": [{\"Number\": \"K\\u0001\\t\\\"1\"}]}"), QString());
    ASSERT_NE(File()->FindKeyByNumber(QStringLiteral("K\u0001\t\"1")), nullptr);
}

namespace {

// The system type's settings row (its random master key; written when the project is saved) left out.
QStringList RowsWithoutSettings(QStringList rows)
{
    rows.removeIf([](const QString& r) { return r.startsWith("info|6:TSystemType_"); });
    return rows;
}

// The rows of the saved project file, read from the file itself (an open would re-pin the locks).
QString SavedRows(TPwFile* f, const QString& name)
{
    f->SaveAS(name);
    TMinDatabase_Sqlite3 saved;
    saved.DatabaseName = name;
    saved.Open();
    return RowsWithoutSettings(TableDump(&saved)).join('\n');
}

} // namespace

// The stored rows of a small order, written out: ids, orders, nulls against empty texts, the hardware of each
// lock, the links once each, the info rows with the order's text byte for byte, and the autoincrement counters.
// The same rows come back from the saved file.
TEST_F(ImportJson, StoredRowsOfAnOrder)
{
    const QByteArray text =
        "{\"PresetId\": \"-1001\",\r\n"
        " \"ClientInfo\": {\"Name\": \"Kai's \xc3\xbc\", \"Phone\": 5, \"Notes\": \"n\"},\n"
        " \"Hardware\": [{\"PartNumber\": \"P2\", \"Description\": \"Pad\"}, {\"PartNumber\": \"\"},"
        " {\"PartNumber\": \"P1\"}],\n"
        " \"DefaultPartNumber\": \"P1\",\n"
        " \"Keys\": [{\"Number\": \"TMK\", \"Description\": \"top\"}, {\"Number\": \"B\"},"
        " {\"Number\": \"a\", \"Description\": \"\"}],\n"
        " \"Locks\": [{\"Number\": \"L2\", \"PartNumber\": \"P2\"}, {\"Number\": \"L1\","
        " \"PartNumber\": \"nope\", \"Description\": \"back\"}],\n"
        " \"Links\": [{\"KeyNumber\": \"B\", \"LockNumber\": \"L1\"}, {\"KeyNumber\": \"TMK\","
        " \"LockNumber\": \"L1\"}, {\"KeyNumber\": \"B\", \"LockNumber\": \"L1\"},"
        " {\"KeyNumber\": \"TMK\", \"LockNumber\": \"L2\"}, {\"KeyNumber\": \"x\","
        " \"LockNumber\": \"L2\"}]}";
    ASSERT_EQ(ImportError(text), QString());
    const QStringList rows = RowsWithoutSettings(TableDump(File()));
    const QStringList expected = {
        "keys|1:1|6:TMK|6:top|6:|6:|1:0|1:0",
        "keys|1:2|6:B|6:|6:|6:|1:1|1:0",
        "keys|1:3|6:a|6:|6:|6:|1:2|1:0",
        "locks|1:1|6:L2|6:|6:|6:|1:0|1:0|1:1",
        "locks|1:2|6:L1|6:back|6:|6:|1:1|1:0|null",
        "key_lock|1:2|1:2|null",
        "key_lock|1:1|1:2|null",
        "key_lock|1:1|1:1|null",
        "hardware|1:1|6:P2|6:Pad",
        "hardware|1:2|6:P1|6:",
        "info|6:CustomerName|6:Kai's \u00fc",
        "info|6:DefaultHardwareId|6:2",
        "info|6:FileVersion|6:7",
        "info|6:JSON|6:" + QString::fromUtf8(text),
        "info|6:MinAppVersion|6:2013",
        "info|6:PhoneNumber|6:5",
        "info|6:SystemNotes|6:n",
        "info|6:SystemType|6:Inline_Generic",
        "sqlite_sequence|6:hardware|1:2",
        "sqlite_sequence|6:keys|1:3",
        "sqlite_sequence|6:locks|1:2",
    };
    EXPECT_EQ(rows.join('\n'), expected.join('\n'));
    EXPECT_EQ(File()->GetInfo("JSON").toUtf8(), text);
    EXPECT_EQ(SavedRows(File(), FDir.File("pinned.pwk")), rows.join('\n'));
}

namespace {

// An order of count keys, count - 3 locks and three links a lock, the third one a repeat, with one bad
// key number at badKey (none for -1).
QByteArray ManyRowsOrder(int count, int badKey)
{
    QJsonArray hardware{QJsonObject{{"PartNumber", "P1"}}, QJsonObject{{"PartNumber", "P2"}}};
    QJsonArray keys, locks, links;
    for (int i = 0; i < count; ++i)
        keys.append(QJsonObject{{"Number", i == badKey ? QString("K0") : QString("K%1").arg(i)},
                                {"Description", QString("d%1").arg(i % 7)}});
    for (int i = 0; i < count - 3; ++i) {
        QJsonObject lock{{"Number", QString("L%1").arg(i)}};
        if (i % 3)
            lock.insert("PartNumber", i % 3 == 1 ? "P1" : "P2");
        locks.append(lock);
        links.append(QJsonObject{{"KeyNumber", QString("K%1").arg(i)}, {"LockNumber", QString("L%1").arg(i)}});
        links.append(QJsonObject{{"KeyNumber", "K0"}, {"LockNumber", QString("L%1").arg(i)}});
        links.append(QJsonObject{{"KeyNumber", QString("K%1").arg(i)}, {"LockNumber", QString("L%1").arg(i)}});
    }
    return QJsonDocument(
               QJsonObject{
                   {"PresetId", "-1001"}, {"Hardware", hardware}, {"Keys", keys}, {"Locks", locks}, {"Links", links}})
        .toJson();
}

} // namespace

// Orders large enough to fill many statements, and sizes around their edges, store what one record at a time
// stores.
TEST_F(ImportJson, ManyRowsEqualOneRecordAtATime)
{
    for (const int count : {4, 63, 64, 65, 129, 1000}) {
        const QByteArray text = ManyRowsOrder(count, -1);
        TMersenneRandomSource bulkRandom(3);
        SetRandomSource(&bulkRandom);
        ASSERT_EQ(ImportError(text), QString());
        const QStringList bulkTables = TableDump(File());
        const QStringList bulkMemory = MemoryDump(File());
        TMersenneRandomSource plainRandom(3);
        SetRandomSource(&plainRandom);
        ImportOneAtATime(text);
        SetRandomSource(nullptr);
        EXPECT_EQ(TableDump(File()).join('\n'), bulkTables.join('\n')) << count;
        EXPECT_EQ(MemoryDump(File()).join('\n'), bulkMemory.join('\n')) << count;
        EXPECT_EQ(File()->KeyLocks.size(), std::size_t(2 * (count - 3) - 1)) << count; // K0 opens L0 once
    }
}

// A repeated key number far into the order: every key before it is stored and held, none after it, and the
// project can be saved and opened again with them.
TEST_F(ImportJson, AFailureDeepInTheKeysKeepsTheKeysBeforeIt)
{
    for (const int bad : {1, 63, 64, 65, 130}) {
        EXPECT_EQ(ImportError(ManyRowsOrder(200, bad)), "Error_KeyNumberInUse") << bad;
        TPwFile* f = File();
        ASSERT_EQ(f->KeyCount(), bad) << bad;
        EXPECT_EQ(f->GetKeyByOrder(bad - 1)->Number, QString("K%1").arg(bad - 1));
        EXPECT_EQ(f->FindKeyByNumber(QString("K%1").arg(bad - 1))->ID, bad);
        EXPECT_EQ(f->LockCount(), 0);
        EXPECT_EQ(TableDump(f).filter(QRegularExpression("^keys\\|")).size(), bad) << bad;
        const QString saved = FDir.File(QString("deep%1.pwk").arg(bad));
        f->SaveAS(saved);
        f->OpenFile(saved);
        EXPECT_EQ(f->KeyCount(), bad) << bad;
    }
}

// The order's text is stored (in UTF-8) as the whole-file reader gives it, for files of valid UTF-8 (with a byte order
// mark, noncharacters, the last code point) and files that are not (taken in the code page).
TEST_F(ImportJson, TheStoredTextIsTheReadersText)
{
    struct Case
    {
        const char* Lead; // before the order
        const char* Note; // inside a string of it
    };
    const Case cases[] = {
        {"", "plain"},
        {"\xef\xbb\xbf", "mark"},
        {"", "\xef\xbf\xbf\xef\xbf\xbe"},
        {"", "\xf4\x8f\xbf\xbf"},
        {"", "caf\xe9"},
        {"", "\xc0\xaf"},
        {"", "\xed\xa0\x80"},
        {"", "\xf4\x90\x80\x80"},
        {"", "end\xe2\x82"},
    };
    for (const Case& c : cases) {
        const QByteArray text = QByteArray(c.Lead) + "{\"PresetId\": \"-1001\", \"Note\": \"" + c.Note + "\"}";
        const QString name = Write(text);
        const QString expected = ReadTextFile(name);
        ImportJsonOrder(name);
        EXPECT_EQ(File()->GetInfoUTF8("JSON"), expected.toUtf8()) << c.Note;
    }
}

namespace {

// The key numbers and descriptions of the open project in list order, "number/description" each.
QString KeyTexts(TPwFile* f)
{
    QStringList out;
    for (qsizetype i = 0; i < f->KeyCount(); ++i)
        out << f->GetKeyByOrder(i)->Number + "/" + f->GetKeyByOrder(i)->Description;
    return out.join(',');
}

} // namespace

// The order's reader takes what RFC 8259 calls JSON and nothing else: escapes decoded (in member names too), the
// last of a repeated member counting, members of other kinds skipped, and every malformed text refused with its
// offset before anything changes. Whatever it takes, Qt's reader (which reads the stored order again later) takes
// and reads alike.
TEST_F(ImportJson, TheReaderTakesJsonAndNothingElse)
{
    struct Case
    {
        const char* Keys;   // the value of "Keys", or a whole order when it starts with '!'
        const char* Result; // the keys as KeyTexts gives them (nullptr: as Qt's reader gives them), or the start
                            // of the error
    };
    const Case cases[] = {
        {R"([{"Number": "A\u0042\/\"\\", "Description": "\b\f\n\r\t"}])", "AB/\"\\/\b\f\n\r\t"},
        {R"([{"Number": "\ud83d\udd11", "Description": "\u00fc\u20ac"}, {"Number": "\udc00x"}])", nullptr},
        {R"([{"Num\u0062er": "N", "Description": "d", "Number ": "no"}])", "N/d"},
        {R"([{"Number": "A", "Number": "B", "Description": 1, "Description": "last"}])", "B/last"},
        {R"([{"Description": "x", "Extra": {"a": [1, -0, 2.5e+3, 0.0, 1E-2, true, false, null, {}, []]}, "Number": "K"}])",
         "K/x"},
        {"[ {\"Number\" :\t\"S\" }\r\n ]", "S/"},
        {R"([{"Number": "A", "Number": 5}])", "5/"},
        {R"([{"Number": "A", "Number": null}])", "Error_KeyNumberRequired"},
        {R"([{"Number": [], "Number": "A"}])", "A/"},
        {"!\xef\xbb\xbf{\"PresetId\": \"-1001\", \"Keys\": [{\"Number\": \"M\"}]}", "M/"},
        {"!{\"PresetId\": \"-1001\", \"Keys\": [{\"Number\": \"X\"}], \"Keys\": [{\"Number\": \"Y\"}]}", "Y/"},
        {R"([{"Number": 1.}])", "Invalid JSON at offset 44: illegal number"},
        {R"([{"Number": 01}])", "Invalid JSON at offset 43: "},
        {R"([{"Number": 1e400}])", "Invalid JSON at offset 47: illegal number"},
        {R"([{"Number": -1e-400}])", "Invalid JSON at offset 49: illegal number"},
        {R"([{"Number": -}])", "Invalid JSON at offset 43: illegal number"},
        {R"([{"Number": "\x"}])", "Invalid JSON at offset 44: invalid escape sequence"},
        {R"([{"Number": "\u12G4"}])", "Invalid JSON at offset 47: invalid escape sequence"},
        {R"([{"Number": "A"},])", "Invalid JSON at offset 47: illegal value"},
        {R"([{"Number": "A",}])", "Invalid JSON at offset 46: member name expected"},
        {R"([{"Number": tru}])", "Invalid JSON at offset 42: illegal value"},
        {R"([{"Number" "A"}])", "Invalid JSON at offset 41: "},
        {R"([{"Number": "A})", "Invalid JSON at offset "},
        {"!{\"PresetId\": \"-1001\"} x", "Invalid JSON at offset 22: garbage at the end of the document"},
        {"![{}]", "JSON order must be an object"},
        {"!\"order\"", "JSON order must be an object"},
        {"!", "Invalid JSON at offset 0: illegal value"},
        {"!\x0c{}", "Invalid JSON at offset 0: illegal value"},
    };
    for (const Case& c : cases) {
        const QByteArray text = c.Keys[0] == '!' ? QByteArray(c.Keys + 1)
                                                 : QByteArray("{\"PresetId\": \"-1001\", \"Keys\": ") + c.Keys + "}";
        const QString error = ImportError(text);
        const QString expected = c.Result ? QString::fromUtf8(c.Result) : QString();
        if (!error.isEmpty()) {
            EXPECT_TRUE(c.Result && error.startsWith(expected)) << text.constData() << ": " << error.toStdString();
            continue;
        }
        if (c.Result) {
            EXPECT_EQ(KeyTexts(File()), expected) << text.constData();
        }
        QJsonParseError qtError;
        const QJsonDocument qt = QJsonDocument::fromJson(text, &qtError);
        ASSERT_EQ(qtError.error, QJsonParseError::NoError) << text.constData();
        QStringList qtKeys;
        for (const QJsonValue& key : qt.object().value("Keys").toArray())
            qtKeys << Text(key.toObject(), "Number") + "/" + Text(key.toObject(), "Description");
        EXPECT_EQ(KeyTexts(File()), qtKeys.join(',')) << text.constData();
    }
    // Nesting stops at a depth that keeps the reader's stack small.
    const QByteArray deep = "{\"PresetId\": \"-1001\", \"X\": " + QByteArray(600, '[') + QByteArray(600, ']') + "}";
    EXPECT_TRUE(ImportError(deep).contains("too deeply nested"));
    const QByteArray fine = "{\"PresetId\": \"-1001\", \"X\": " + QByteArray(500, '[') + QByteArray(500, ']') + "}";
    EXPECT_EQ(ImportError(fine), QString());
}

namespace {

QString SystemTypeOf(TPwFile* f)
{
    return f->GetInfo("SystemType");
}

QString FirstKeyNumber(TPwFile* f)
{
    return f->KeyCount() ? f->GetKeyByOrder(0)->Number : QStringLiteral("(none)");
}

QString LockPart(TPwFile* f)
{
    const RLock* lock = f->LockCount() ? f->GetLockByOrder(0) : nullptr;
    const RHardware* part = lock ? f->GetLockHardware(lock) : nullptr;
    return part ? part->PartNumber : QStringLiteral("(none)");
}

} // namespace

// A member that holds a text takes a JSON number as the number's text, exactly as written, and null as absent;
// an object, an array, true or false there is refused in one line that names the member and its element, before
// anything changes.
TEST_F(ImportJson, TextMembersTakeNumbersAndRefuseOtherKinds)
{
    struct Case
    {
        const char* Order;        // the members after "{"
        QString (*Get)(TPwFile*); // what to look at when the import succeeds
        const char* Result;       // what Get gives, or the refusal
    };
    const Case cases[] = {
        {R"("PresetId": -1005)", SystemTypeOf, "MCH_Condor"},
        {R"("PresetId": -1003 )", SystemTypeOf, "MCH_Matrix"},
        {R"("PresetId": null)", SystemTypeOf, "Inline_Generic"},
        {R"("PresetId": -1005.0)", nullptr, "Unknown Preset ID"},
        {R"("PresetId": true)", nullptr, "JSON member \"PresetId\" must be a string or a number"},
        {R"("PresetId": {"id": -1005})", nullptr, "JSON member \"PresetId\" must be a string or a number"},
        {R"("PresetId": "-1001", "Keys": [{"Number": 101}])", FirstKeyNumber, "101"},
        {R"("PresetId": "-1001", "Keys": [{"Number": -7}])", FirstKeyNumber, "-7"},
        {R"("PresetId": "-1001", "Keys": [{"Number": 1.10}])", FirstKeyNumber, "1.10"},
        {R"("PresetId": "-1001", "Keys": [{"Number": 2E3}])", FirstKeyNumber, "2E3"},
        {R"("PresetId": "-1001", "Keys": [{"Number": 12345678901234567890}])", FirstKeyNumber, "12345678901234567890"},
        {R"("PresetId": "-1001", "Keys": [{"Number": "K", "Description": 7, "Quantity": {}}])", FirstKeyNumber, "K"},
        {R"("PresetId": "-1001", "Keys": [{"Number": false}])", nullptr,
         "JSON member \"Number\" of \"Keys\" element 0 must be a string or a number"},
        {R"("PresetId": "-1001", "Keys": [{"Number": "A"}, {"Number": "B", "Description": ["x"]}])", nullptr,
         "JSON member \"Description\" of \"Keys\" element 1 must be a string or a number"},
        {R"("PresetId": "-1001", "Hardware": [{"PartNumber": 7}], "DefaultPartNumber": 7, "Locks": [{"Number": 1}])",
         LockPart, "7"},
        {R"("PresetId": "-1001", "Hardware": [{"PartNumber": "7"}], "Locks": [{"Number": "L", "PartNumber": 7}])",
         LockPart, "7"},
        {R"("PresetId": "-1001", "DefaultPartNumber": [])", nullptr,
         "JSON member \"DefaultPartNumber\" must be a string or a number"},
        {R"("PresetId": "-1001", "Hardware": [{"PartNumber": "P", "Description": {}}])", nullptr,
         "JSON member \"Description\" of \"Hardware\" element 0 must be a string or a number"},
        {R"("PresetId": "-1001", "Locks": [{"Number": "L"}, {"Number": "M"}, {"Number": "N", "PartNumber": true}])",
         nullptr, "JSON member \"PartNumber\" of \"Locks\" element 2 must be a string or a number"},
        {R"("PresetId": "-1001", "Links": [{"KeyNumber": "K", "LockNumber": {}}])", nullptr,
         "JSON member \"LockNumber\" of \"Links\" element 0 must be a string or a number"},
        {R"("PresetId": "-1001", "ClientInfo": {"Phone": 5551234567})",
         [](TPwFile* f) { return f->GetInfo("PhoneNumber"); }, "5551234567"},
        {R"("PresetId": "-1001", "ClientInfo": {"Name": "N", "Phone": {"home": "1"}})", nullptr,
         "JSON member \"Phone\" of \"ClientInfo\" must be a string or a number"},
        // Members that the import does not read keep their freedom.
        {R"("PresetId": "-1001", "QuotedPrice": {}, "Other": true)", SystemTypeOf, "Inline_Generic"},
    };
    for (const Case& c : cases) {
        const QByteArray text = QByteArray("{") + c.Order + "}";
        if (File()->IsOpen())
            File()->CloseFile();
        const QString error = ImportError(text);
        if (!c.Get) {
            EXPECT_EQ(error, QString::fromUtf8(c.Result)) << text.constData();
            EXPECT_FALSE(File()->IsOpen()) << text.constData();
            continue;
        }
        ASSERT_EQ(error, QString()) << text.constData();
        EXPECT_EQ(c.Get(File()), QString::fromUtf8(c.Result)) << text.constData();
        EXPECT_EQ(File()->GetInfo("JSON"), QString::fromUtf8(text));
    }
}

// Key and lock numbers, in the links too, are trimmed as the window's edits trim them, so that "101" and "101 "
// cannot become two keys that look alike; descriptions keep their blanks.
TEST_F(ImportJson, KeyAndLockNumbersAreTrimmed)
{
    struct Case
    {
        const char* Order;  // the members after the preset
        const char* Result; // keys|locks|links (number:description, key-lock), or the error's code
    };
    const Case cases[] = {
        {R"("Keys": [{"Number": " 101 ", "Description": " d "}], "Locks": [{"Number": "\tL1\r\n"}])", "101: d |L1|"},
        {R"("Keys": [{"Number": "1 01"}, {"Number": "\u00a0101\u3000"}])", "1 01:,101:||"},
        {R"("Keys": [{"Number": "101"}, {"Number": "101 "}])", "Error_KeyNumberInUse"},
        {R"("Keys": [{"Number": " 101"}, {"Number": "101"}])", "Error_KeyNumberInUse"},
        {R"("Keys": [{"Number": "   "}])", "Error_KeyNumberRequired"},
        {R"("Locks": [{"Number": "L1"}, {"Number": "L1\n"}])", "Error_LockNumberInUse"},
        {R"("Locks": [{"Number": "\t"}])", "Error_LockNumberRequired"},
        {R"("Keys": [{"Number": "K "}], "Locks": [{"Number": "L"}],
            "Links": [{"KeyNumber": " K", "LockNumber": "L\t"}, {"KeyNumber": "K", "LockNumber": "L"}])",
         "K:|L|K-L"},
    };
    for (const Case& c : cases) {
        const QByteArray text = QByteArray("{\"PresetId\": \"-1001\", ") + c.Order + "}";
        QString result;
        try {
            ImportJsonOrder(Write(text));
            TPwFile* f = File();
            QStringList keys, locks, links;
            for (qsizetype i = 0; i < f->KeyCount(); ++i)
                keys << f->GetKeyByOrder(i)->Number + ":" + f->GetKeyByOrder(i)->Description;
            for (qsizetype i = 0; i < f->LockCount(); ++i)
                locks << f->GetLockByOrder(i)->Number;
            for (const auto& link : f->KeyLocks)
                links << f->FindKeyById(link->KeyID)->Number + "-" + f->FindLockById(link->LockID)->Number;
            result = keys.join(',') + "|" + locks.join(',') + "|" + links.join(',');
            // The lookups by number find what the lists show.
            for (qsizetype i = 0; i < f->KeyCount(); ++i)
                EXPECT_EQ(f->FindKeyByNumber(f->GetKeyByOrder(i)->Number), f->GetKeyByOrder(i));
        } catch (const TPwException& e) {
            result = e.Code();
        }
        EXPECT_EQ(result, QString::fromUtf8(c.Result)) << text.constData();
    }
}

namespace {

// An order with keys K1, K2, locks L1, L2 and the given links (JSON array elements).
QByteArray OrderWithLinks(const QByteArray& links)
{
    return R"({"PresetId": "-1001", "Keys": [{"Number": "K1"}, {"Number": "K2"}],
               "Locks": [{"Number": "L1"}, {"Number": "L2"}], "Links": [)" +
           links + "]}";
}

} // namespace

// A link that names a key or lock the order lacks is still skipped, but the import tells which: one line per
// link for the first ten, then the count of the rest. The other links are made.
TEST_F(ImportJson, SkippedLinksAreReported)
{
    QByteArray eleven, twelve;
    for (int i = 0; i < 12; ++i) {
        if (i == 11)
            eleven = twelve;
        twelve += QByteArray(i ? "," : "") + R"({"KeyNumber": "K1", "LockNumber": "X)" + QByteArray::number(i) + "\"}";
    }
    QStringList twelveLines;
    for (int i = 0; i < 10; ++i)
        twelveLines << QStringLiteral("JSON member \"Links\" element %1 skipped: the order has no lock \"X%1\" (key "
                                      "\"K1\")")
                           .arg(i);
    twelveLines << "2 more links skipped";
    struct Case
    {
        QByteArray Links;
        QStringList Lines;
        int Made; // links in the project
    };
    const Case cases[] = {
        {R"({"KeyNumber": "K1", "LockNumber": "L1"}, {"KeyNumber": " K2", "LockNumber": "L2 "})", {}, 2},
        {R"({"KeyNumber": "K1", "LockNumber": "L1"}, {"KeyNumber": "K1", "LockNumber": "LI"})",
         {R"(JSON member "Links" element 1 skipped: the order has no lock "LI" (key "K1"))"},
         1},
        {R"({"KeyNumber": "K3", "LockNumber": "L2"}, {"LockNumber": "L1"}, {"KeyNumber": "K2"})",
         {R"(JSON member "Links" element 0 skipped: the order has no key "K3" (lock "L2"))",
          R"(JSON member "Links" element 1 skipped: the order has no key "" (lock "L1"))",
          R"(JSON member "Links" element 2 skipped: the order has no lock "" (key "K2"))"},
         0},
        {R"({"KeyNumber": "KX", "LockNumber": "LX"}, {"KeyNumber": "K\r\n1", "LockNumber": "L1"})",
         {R"(JSON member "Links" element 0 skipped: the order has no key "KX" and no lock "LX")",
          R"(JSON member "Links" element 1 skipped: the order has no key "K 1" (lock "L1"))"},
         0},
        {twelve + R"(, {"KeyNumber": "K2", "LockNumber": "L2"})", twelveLines, 1},
        {eleven, twelveLines.mid(0, 10) << "1 more link skipped", 0},
    };
    for (const Case& c : cases) {
        RJsonOrderImport result;
        ASSERT_NO_THROW(result = ImportJsonOrder(Write(OrderWithLinks(c.Links)))) << c.Links.constData();
        EXPECT_EQ(SkippedLinkLines(result).join('\n'), c.Lines.join('\n')) << c.Links.constData();
        EXPECT_EQ(File()->KeyLocks.size(), std::size_t(c.Made)) << c.Links.constData();
    }

    // The lines as written for the batch mode: each ended by a line feed, nothing for an order without a slip.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    WriteSkippedLinks(ImportJsonOrder(Write(OrderWithLinks(R"({"KeyNumber": "K1", "LockNumber": "L1"})"))), out);
    WriteSkippedLinks(ImportJsonOrder(Write(OrderWithLinks(R"({"KeyNumber": "K2", "LockNumber": "L3"})"))), out);
    std::rewind(out);
    char buffer[256] = {};
    const std::size_t size = std::fread(buffer, 1, sizeof buffer - 1, out);
    std::fclose(out);
    EXPECT_EQ(QByteArray(buffer, qsizetype(size)),
              QByteArray("JSON member \"Links\" element 0 skipped: the order has no lock \"L3\" (key \"K2\")\n"));
}
