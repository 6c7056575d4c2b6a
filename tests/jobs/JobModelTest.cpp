/*
 * Tests TPwJob and the money helpers against projects held in an in-memory SQLite database behind
 * the Global file. JobModel builds a project of two keys and two locks and checks how job info
 * rows, totals, stamping prefixes and quantities are stored, read and recomputed. JobPrefill and
 * its subclasses import a JSON order, release it, and check which job takes the order's
 * quantities, contact details and notes through PrefillFromJsonOrder. Both fixtures save
 * PwFileHooks before installing the system-type hooks, then close the file and restore the hooks
 * in TearDown, so each test starts from fresh global state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <QStringList>

#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "jobs/uPwJob.h"
#include "keying/uSystemType.h"
#include "output/uImportJson.h"
#include "tests/core/PwFileTestUtil.h"
#include "tests/TestUtil.h"

namespace {

TPwFile* File()
{
    return Global->File();
}

QStringList Rows(const QString& sql)
{
    return pwfiletest::Rows(File()->GetDatabase(), sql);
}

QStringList Captions(const AIDCaption& list)
{
    QStringList out;
    for (const RIDCaption& c : list)
        out << c.Caption;
    return out;
}

// Runs the callable and returns the code of any TPwException it throws, or an empty string when it
// returns normally. Other exception types pass through to the test.
QString ErrorCode(const std::function<void()>& run)
{
    try {
        run();
    } catch (const TPwException& e) {
        return e.Code();
    }
    return QString();
}

// A new project with keys AA, AB and locks L1, L2, one job and no project settings.
class JobModel : public pwtest::GlobalTest
{
protected:
    void SetUp() override
    {
        pwtest::GlobalTest::SetUp();
        // The hooks are copied before InstallSystemTypeHooks changes them, so TearDown can put the
        // previous ones back.
        FHooks = PwFileHooks();
        InstallSystemTypeHooks();
        File()->NewFile(QStringLiteral(":memory:"));
        for (const char* n : {"AA", "AB"}) {
            RKey k;
            k.Number = QString::fromLatin1(n);
            // Each key's Order is the count before it is added, giving AA order 0 and AB order 1.
            // Locks follow the same rule.
            k.Order = qint32(File()->KeyCount());
            File()->AddKey(k);
        }
        for (const char* n : {"L1", "L2"}) {
            RLock l;
            l.Number = QString::fromLatin1(n);
            l.Order = qint32(File()->LockCount());
            File()->AddLock(l);
        }
    }
    void TearDown() override
    {
        File()->CloseFile();
        PwFileHooks() = FHooks;
        pwtest::GlobalTest::TearDown();
    }
    // These dereference the find result without a check, so they suit only the numbers SetUp
    // created.
    qint64 KeyId(const char* n) const { return File()->FindKeyByNumber(QString::fromLatin1(n))->ID; }
    qint64 LockId(const char* n) const { return File()->FindLockByNumber(QString::fromLatin1(n))->ID; }
    qint64 NewJob(const QString& title = QStringLiteral("Job"))
    {
        TPwJob job;
        job.NewJob(title);
        return job.JobId;
    }
    QStringList KeyStampings(qint64 job, const char* key)
    {
        return Captions(TPwJob::LoadKeyStampings(job, KeyId(key)));
    }
    QStringList InfoRows(qint64 job)
    {
        return Rows(QStringLiteral("select info_name, info_value from job_info where job_id = %1 order by 1").arg(job));
    }

    TPwFileHooks FHooks;
};

} // namespace

TEST_F(JobModel, InfoRowsHoldTwoDecimalPricesWholeMinutesAndOnlyTheSetFlags)
{
    TPwJob job;
    job.Clear();
    job.Title = QStringLiteral("First");
    job.KeyPrice = 125000; // 12.5
    // This is 30.0049 in ten-thousandths. The info row keeps two decimals, so it reads 30.00.
    job.LockPrice = 300000 + 49;
    job.LabourPrice = 350000;
    job.CutMinutes = 5;
    job.Notes = QStringLiteral("Back door");
    job.IncludeFitting = false;
    job.Save();
    // Minute counts are written even when zero. Notes is written only while non-empty, and an
    // include flag only as an Exclude row set to True when the flag is off.
    EXPECT_EQ(InfoRows(job.JobId),
              QStringList({"CutMinutes|5", "ExcludeFitting|True", "FitMinutes|0", "KeyPrice|12.50", "LabourPrice|35.00",
                           "LockPrice|30.00", "Notes|Back door", "PinMinutes|0"}));
    // Saving also records the job as the project's LastJobId.
    EXPECT_EQ(File()->GetInfo(QStringLiteral("LastJobId")), QString::number(job.JobId));

    // An emptied item loses its row; a set exclusion gains one.
    job.Notes.clear();
    job.IncludeLabour = false;
    job.IncludeFitting = true;
    job.Save();
    const QStringList rows = InfoRows(job.JobId);
    EXPECT_FALSE(rows.contains("Notes|Back door"));
    EXPECT_TRUE(rows.contains("ExcludeLabour|True"));
    EXPECT_FALSE(rows.join(',').contains("ExcludeFitting"));

    // Reading into a fresh object turns the missing ExcludeFitting row back into an included flag,
    // and the emptied notes stay empty.
    TPwJob again;
    again.Load(job.JobId);
    EXPECT_EQ(again.Notes, "");
    EXPECT_EQ(again.KeyPrice, 125000);
    EXPECT_FALSE(again.IncludeLabour);
    EXPECT_TRUE(again.IncludeFitting);
    EXPECT_EQ(again.Title, "First");
}

TEST_F(JobModel, UnreadablePricesAndMinutesFallBackToTheGlobalSettingThenZero)
{
    Global->SetInfo(QStringLiteral("KeyPrice"), QStringLiteral("4.25"));
    Global->SetInfo(QStringLiteral("CutMinutes"), QStringLiteral("7"));
    Global->SetInfo(QStringLiteral("LockPrice"), QStringLiteral("cheap"));
    const qint64 id = NewJob();
    // Each stored value is made unreadable in its own way: 'x1' is not a number, '12,50' uses a
    // comma and '2.5' is not a whole number of minutes. '9' stays valid as a control.
    for (const char* sql : {"update job_info set info_value = 'x1' where info_name = 'KeyPrice'",
                            "update job_info set info_value = '12,50' where info_name = 'LockPrice'",
                            "update job_info set info_value = '2.5' where info_name = 'CutMinutes'",
                            "update job_info set info_value = '9' where info_name = 'PinMinutes'"}) {
        File()->GetDatabase()->ExecSQL(QString::fromLatin1(sql));
    }
    TPwJob job;
    job.Load(id);
    // KeyPrice falls back to the global setting 4.25, which is 42500. LockPrice finds its setting
    // unreadable too ('cheap') and ends at 0, and CutMinutes takes the setting 7.
    EXPECT_EQ(job.KeyPrice, 42500);
    EXPECT_EQ(job.LockPrice, 0);
    EXPECT_EQ(job.CutMinutes, 7);
    EXPECT_EQ(job.PinMinutes, 9);

    // Loading an id that does not exist throws Error_JobNotFound and leaves the object cleared,
    // with no id and no keys.
    EXPECT_EQ(ErrorCode([&] { job.Load(id + 100); }), "Error_JobNotFound");
    EXPECT_EQ(job.JobId, 0);
    EXPECT_TRUE(job.Keys.empty());
}

TEST_F(JobModel, TotalsCountMinutesAndRoundLabourOnceHalfToEven)
{
    struct Case
    {
        qint32 Keys, Locks, Cut, Pin, Fit;
        bool Labour, Fitting;
        Currency Hourly;
        qint32 Minutes;
        Currency Labour_;
    };
    // Minutes are keys × cut, plus locks × pin, plus locks × fit when fitting counts. For example
    // 3×5 + 2×10 + 2×15 = 65, or 35 without fitting. Turning labour off drops the minutes
    // entirely, and with no keys there is nothing to time.
    const Case cases[] = {
        {3, 2, 5, 10, 15, true, true, 0, 65, 0},
        {3, 2, 5, 10, 15, true, false, 0, 35, 0},
        {3, 2, 5, 10, 15, false, true, 350000, 0, 0},
        {2, 0, 5, 0, 0, true, true, 350000, 10, 58333}, // 10 min at 35.00: 5.8333, not 5.83
        {0, 0, 5, 0, 0, true, true, 350000, 0, 0},
    };
    for (const Case& c : cases) {
        TPwJob job;
        job.Clear();
        // Only the last field, the line's quantity, varies between cases.
        job.Keys.push_back({1, "A", "", "", "", 0, c.Keys});
        job.Locks.push_back({1, "L", "", "", "", 0, 0, c.Locks});
        job.CutMinutes = c.Cut;
        job.PinMinutes = c.Pin;
        job.FitMinutes = c.Fit;
        job.IncludeLabour = c.Labour;
        job.IncludeFitting = c.Fitting;
        job.LabourPrice = c.Hourly;
        job.KeyPrice = 20000;
        job.CalcTotals();
        EXPECT_EQ(job.Totals.TotalMinutes, c.Minutes) << c.Keys << c.Labour << c.Fitting;
        EXPECT_EQ(job.Totals.LabourPrice, c.Labour_) << c.Minutes;
        // The total is keys at 2.00 each plus labour; locks add nothing because the price is left
        // as Clear set it. The 2-key case gives 40000 + 58333 = 98333.
        EXPECT_EQ(job.Totals.TotalPrice, Currency(c.Keys) * 20000 + c.Labour_);
    }
}

TEST_F(JobModel, SaveStoresTotalsOfTheLinesAtSaveTime)
{
    TPwJob job;
    job.NewJob(QStringLiteral("T"));
    job.KeyPrice = 25000;
    job.CutMinutes = 6;
    job.LabourPrice = 600000;
    // The same key passed twice raises one line's quantity rather than adding a second line.
    job.AddKeys({*File()->FindKeyById(KeyId("AA")), *File()->FindKeyById(KeyId("AA"))});
    job.Save();
    // 2 copies: 5.00 for keys, 12 minutes = 12.00 labour.
    EXPECT_EQ(Rows(QStringLiteral("select total_price, total_minutes from jobs where job_id = %1").arg(job.JobId)),
              QStringList({"17|12"}));
}

TEST_F(JobModel, StampingPrefixesFollowTheProjectSettings)
{
    struct Case
    {
        const char* Mode;
        const char* System;
        QStringList Expected;
    };
    // Mode "1" numbers copies by a counter alone, prefixed by the system number when one is set.
    // Mode "2" uses the key number and ignores the system number. An empty or unknown mode puts
    // the system number, when there is one, before the key number.
    const Case cases[] = {
        {"1", "S1", {"S1-1", "S1-2"}},      {"1", "", {"1", "2"}},      {"2", "S1", {"AA-1", "AA-2"}},
        {"", "S1", {"S1-AA-1", "S1-AA-2"}}, {"", "", {"AA-1", "AA-2"}}, {"x", "S1", {"S1-AA-1", "S1-AA-2"}},
    };
    for (const Case& c : cases) {
        File()->SetInfo(QStringLiteral("KeyStamping"), QString::fromLatin1(c.Mode));
        File()->SetInfo(QStringLiteral("SystemNumber"), QString::fromLatin1(c.System));
        const qint64 job = NewJob();
        TPwJob::SetKeyQuantity(job, KeyId("AA"), 2, true);
        EXPECT_EQ(KeyStampings(job, "AA"), c.Expected) << c.Mode << "/" << c.System;
        // The job is deleted after each case so that later cases do not see its copies.
        TPwJob::DeleteJob(job);
    }
    File()->SetInfo(QStringLiteral("LockStamping"), QStringLiteral("2"));
    const qint64 job = NewJob();
    TPwJob::SetLockQuantity(job, LockId("L2"), 1, true);
    EXPECT_EQ(Captions(TPwJob::LoadLockStampings(job, LockId("L2"))), QStringList({"L2-1"}));
}

TEST_F(JobModel, QuantitiesTakeTheLowestFreeCountersAcrossJobsAndDropTheLastCopies)
{
    File()->SetInfo(QStringLiteral("KeyStamping"), QStringLiteral("1"));
    File()->SetInfo(QStringLiteral("SystemNumber"), QStringLiteral("S1"));
    const qint64 first = NewJob(QStringLiteral("one"));
    const qint64 second = NewJob(QStringLiteral("two"));
    TPwJob::SetKeyQuantity(first, KeyId("AA"), 3, true);
    TPwJob::SetKeyQuantity(second, KeyId("AB"), 2, true);
    // In mode "1" one counter serves all keys and all jobs, so AB in the second job continues at
    // 4.
    EXPECT_EQ(KeyStampings(first, "AA"), QStringList({"S1-1", "S1-2", "S1-3"}));
    EXPECT_EQ(KeyStampings(second, "AB"), QStringList({"S1-4", "S1-5"}));

    // The line's quantity always equals its copies.
    const auto quantity = [&](qint64 job, const char* key) { return File()->GetJobKeyQuantity(job, KeyId(key)); };
    EXPECT_EQ(quantity(first, "AA"), 3);

    // Lowering drops the copies last in natural order, also re-stamped ones.
    TPwJob::SetKeyQuantity(first, KeyId("AA"), 5, true);
    // Raising AA to 5 skips 4 and 5, which the second job holds, and takes 6 and 7.
    EXPECT_EQ(KeyStampings(first, "AA"), QStringList({"S1-1", "S1-2", "S1-3", "S1-6", "S1-7"}));
    const AIDCaption copies = TPwJob::LoadKeyStampings(first, KeyId("AA"));
    TPwJob::SetKeyStamping(copies[0].ID, QStringLiteral("S1-10"));
    TPwJob::SetKeyQuantity(first, KeyId("AA"), 3, true);
    // After S1-1 became S1-10, the copies in natural order are S1-2, S1-3, S1-6, S1-7, S1-10, so
    // lowering to 3 removes S1-7 and S1-10.
    EXPECT_EQ(KeyStampings(first, "AA"), QStringList({"S1-2", "S1-3", "S1-6"}));
    EXPECT_EQ(quantity(first, "AA"), 3);

    // Freed counters come first again.
    TPwJob::SetKeyQuantity(first, KeyId("AA"), 5, true);
    // The lowest free counters are now 1 and 7.
    EXPECT_EQ(KeyStampings(first, "AA"), QStringList({"S1-1", "S1-2", "S1-3", "S1-6", "S1-7"}));

    // Zero and below remove the line with all its copies.
    TPwJob::SetKeyQuantity(second, KeyId("AB"), -2, true);
    EXPECT_TRUE(KeyStampings(second, "AB").isEmpty());
    EXPECT_TRUE(Rows(QStringLiteral("select * from job_keys where job_id = %1").arg(second)).isEmpty());

    // A closed job keeps its quantities.
    File()->GetDatabase()->ExecSQL(QStringLiteral("update jobs set job_status = 4 where job_id = %1").arg(first));
    TPwJob::SetKeyQuantity(first, KeyId("AA"), 1, true);
    TPwJob::SetKeyQuantity(first, KeyId("AB"), 1, true);
    EXPECT_EQ(quantity(first, "AA"), 5);
    // The closed job also gains no new line, so AB stays at 0.
    EXPECT_EQ(quantity(first, "AB"), 0);
}

TEST_F(JobModel, CopiesAreReStampedOnlyUniquelyAndDeletedOneByOne)
{
    const qint64 job = NewJob();
    TPwJob::SetKeyQuantity(job, KeyId("AA"), 2, true);
    TPwJob::SetKeyQuantity(job, KeyId("AB"), 1, true);
    const AIDCaption aa = TPwJob::LoadKeyStampings(job, KeyId("AA"));
    ASSERT_EQ(aa.size(), 2u);
    // A stamping used by another key's copy is refused and an empty one is invalid. Setting a copy
    // to the stamping it already has is accepted.
    EXPECT_EQ(ErrorCode([&] { TPwJob::SetKeyStamping(aa[0].ID, QStringLiteral("AB-1")); }), "Error_StampingInUse");
    EXPECT_EQ(ErrorCode([&] { TPwJob::SetKeyStamping(aa[0].ID, QString()); }), "Error_InvalidStamping");
    EXPECT_EQ(ErrorCode([&] { TPwJob::SetKeyStamping(aa[0].ID, QStringLiteral("AA-1")); }), "");
    EXPECT_EQ(KeyStampings(job, "AA"), QStringList({"AA-1", "AA-2"}));
    // A lock copy may carry a key copy's stamping: the tables are apart.
    TPwJob::SetLockQuantity(job, LockId("L1"), 1, true);
    const AIDCaption l1 = TPwJob::LoadLockStampings(job, LockId("L1"));
    EXPECT_EQ(ErrorCode([&] { TPwJob::SetLockStamping(l1[0].ID, QStringLiteral("AA-2")); }), "");

    // Deleting copies one by one lowers the line's quantity. The last one leaves the line in place
    // with quantity 0 rather than removing it, unlike SetKeyQuantity with 0.
    TPwJob::DeleteKeyInstance(aa[1].ID);
    EXPECT_EQ(File()->GetJobKeyQuantity(job, KeyId("AA")), 1);
    TPwJob::DeleteKeyInstance(aa[0].ID);
    EXPECT_EQ(Rows(QStringLiteral("select quantity from job_keys where job_id = %1 and key_id = %2")
                       .arg(job)
                       .arg(KeyId("AA"))),
              QStringList({"0"}));
    TPwJob::DeleteKeyInstance(aa[0].ID); // gone already: nothing happens
}

TEST_F(JobModel, NaturalOrderComparesTheTrailingDigitsByValueAtAnyLength)
{
    AIDCaption list;
    for (const char* s : {"AB-1", "AA-10", "", "123", "AA-99999999999999999999", "AA-2", "aa-1", "AA-", "AA-99"})
        list.push_back({0, QString::fromLatin1(s)});
    // Prefixes compare character by character, so upper-case AB sorts before lower-case aa.
    // Trailing digits compare as numbers, even past the 64-bit range, and a caption without digits
    // sorts before the same prefix with digits.
    TPwJob::SortStampings(list);
    EXPECT_EQ(Captions(list),
              QStringList({"", "123", "AA-", "AA-2", "AA-10", "AA-99", "AA-99999999999999999999", "AB-1", "aa-1"}));
}

TEST_F(JobModel, AddKeysRaisesAQuantityByOneAndDeleteJobLeavesNoRow)
{
    TPwJob job;
    job.NewJob(QStringLiteral("add"));
    const RKey aa = *File()->FindKeyById(KeyId("AA"));
    const RKey ab = *File()->FindKeyById(KeyId("AB"));
    job.AddKeys({aa});
    job.AddKeys({ab, aa});
    job.AddLocks({*File()->FindLockById(LockId("L1"))});
    ASSERT_NE(job.FindKey(aa.ID), nullptr);
    EXPECT_EQ(job.FindKey(aa.ID)->Quantity, 2);
    EXPECT_EQ(job.FindKey(ab.ID)->Quantity, 1);
    EXPECT_EQ(job.FindKey(999), nullptr);
    // Each added copy gets the next stamping built from the key number.
    EXPECT_EQ(KeyStampings(job.JobId, "AA"), QStringList({"AA-1", "AA-2"}));
    // A hardware id of 0 is stored as a database null.
    TPwJob::SetLockHardware(job.JobId, LockId("L1"), 0);
    EXPECT_EQ(Rows(QStringLiteral("select hardware_id from job_locks")), QStringList({"null"}));

    // DeleteJob removes the job together with its info rows, its lines and the per-copy detail
    // rows in every one of these tables.
    TPwJob::DeleteJob(job.JobId);
    for (const char* table : {"jobs", "job_info", "job_keys", "job_locks", "job_key_detail", "job_lock_detail"})
        EXPECT_TRUE(Rows(QStringLiteral("select * from %1").arg(QLatin1String(table))).isEmpty()) << table;
}

TEST_F(JobModel, ClosingTheProjectEmptiesTheStampingCache)
{
    const qint64 job = NewJob();
    TPwJob::SetKeyQuantity(job, KeyId("AA"), 1, true);
    // FindUsedStamping finds AA-1 through a cache. Once the project is closed and a new one made,
    // the same stamping is no longer found.
    EXPECT_GE(FindUsedStamping(QStringLiteral("AA-1"), false), 0);
    File()->CloseFile();
    File()->NewFile(QStringLiteral(":memory:"));
    EXPECT_LT(FindUsedStamping(QStringLiteral("AA-1"), false), 0);
}

TEST(JobMoney, TextAndCurrencyConvertWithAPoint)
{
    struct Case
    {
        const char* Text;
        bool Ok;
        Currency Value;
    };
    // Currency counts ten-thousandths: 12.5 is 125000, and 1.23455 rounds to 12346 at the fourth
    // decimal. A comma, an empty text or a lone point is rejected.
    for (const Case& c : {Case{"12.5", true, 125000}, Case{"12.50", true, 125000}, Case{"-3", true, -30000},
                          Case{".25", true, 2500}, Case{"1.23455", true, 12346}, Case{"12,50", false, 0},
                          Case{"", false, 0}, Case{"abc", false, 0}, Case{".", false, 0}}) {
        Currency v = 0;
        EXPECT_EQ(TextToCurrency(QString::fromLatin1(c.Text), v), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(v, c.Value) << c.Text;
        }
    }
    EXPECT_EQ(CurrencyToText(125000), "12.50");
    EXPECT_EQ(CurrencyToText(0), "0.00");
    // Text shows two decimals by rounding, so 5.8333 reads 5.83 and -1.2345 reads -1.23.
    EXPECT_EQ(CurrencyToText(58333), "5.83");
    EXPECT_EQ(CurrencyToText(-12345), "-1.23");
}

// The order the batch mode imports, released, then a job holding every key and lock once.
class JobPrefill : public pwtest::GlobalTest
{
protected:
    void SetUp() override
    {
        pwtest::GlobalTest::SetUp();
        FHooks = PwFileHooks();
        InstallSystemTypeHooks();
        // OrderFile is virtual and is called here rather than in a constructor, so a subclass's
        // override and its own TempDir are already in place.
        ImportJsonOrder(OrderFile());
        File()->GetSystemType()->GenerateBittings();
        // The project is released once here, and each test then builds jobs from its keys and
        // locks.
        ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    }
    void TearDown() override
    {
        File()->CloseFile();
        PwFileHooks() = FHooks;
        pwtest::GlobalTest::TearDown();
    }
    // Makes and saves a job holding every key and lock once, with notes that a prefill would
    // replace.
    static void FromRelease(TPwJob& job, const QString& title)
    {
        job.NewJob(title);
        AKeys keys;
        for (const auto& k : File()->Keys)
            keys.push_back(*k);
        ALocks locks;
        for (const auto& l : File()->Locks)
            locks.push_back(*l);
        job.AddKeys(keys);
        job.AddLocks(locks);
        job.Notes = QStringLiteral("Release notes");
        job.Save();
    }
    // The job's quantity of the key or lock of that number; -1 when the project has none.
    static int Quantity(const TPwJob& job, const QString& number, bool key = true)
    {
        if (key) {
            const RKey* k = File()->FindKeyByNumber(number);
            return k ? File()->GetJobKeyQuantity(job.JobId, k->ID) : -1;
        }
        const RLock* l = File()->FindLockByNumber(number);
        return l ? File()->GetJobLockQuantity(job.JobId, l->ID) : -1;
    }
    virtual QString OrderFile() { return QStringLiteral(PW_TEST_DATA_DIR "/../../examples/office.json"); }
    TPwFileHooks FHooks;
};

// An order whose numbers have blanks or are JSON numbers: the import stores them trimmed and as written, and
// the first job must find the same keys and locks by them.
class JobPrefillOfSlips : public JobPrefill
{
protected:
    QString OrderFile() override
    {
        const QString order = FDir.File("slips.json");
        // Numbers come as JSON numbers, padded strings and 1.10. Quantities come as numbers,
        // strings, a float and true, and the phone is a JSON number too.
        EXPECT_TRUE(pwtest::WriteAll(order, R"({"PresetId": -1001,
            "ClientInfo": {"ContactPerson": "J. Fenwick", "Phone": 5551234567, "Notes": "Side door"},
            "QuotedPrice": 120.50,
            "Keys": [{"Number": "GMK", "Quantity": 2}, {"Number": 101, "Quantity": "3"},
                     {"Number": " 102 ", "Quantity": 4.0}, {"Number": 1.10, "Quantity": 5},
                     {"Number": "103", "Quantity": true}],
            "Locks": [{"Number": " D1", "Quantity": 6}, {"Number": 2, "Quantity": "1.5"}],
            "Links": [{"KeyNumber": "GMK", "LockNumber": "D1"}, {"KeyNumber": "101", "LockNumber": "D1"},
                      {"KeyNumber": "102", "LockNumber": "2"}, {"KeyNumber": "1.10", "LockNumber": "2"},
                      {"KeyNumber": "103", "LockNumber": "2"}, {"KeyNumber": "GMK", "LockNumber": "2"}]})"));
        return order;
    }
    pwtest::TempDir FDir;
};

TEST_F(JobPrefillOfSlips, NumbersAreFoundAsTheImportStoredThemAndTextsAsWritten)
{
    TPwJob job;
    FromRelease(job, QStringLiteral("r1"));
    ASSERT_TRUE(job.PrefillFromJsonOrder());
    EXPECT_EQ(job.ContactName, "J. Fenwick");
    EXPECT_EQ(job.ContactNumber, "5551234567");
    // The quoted price 120.50 keeps its written trailing zero and follows the order's notes after
    // a blank line.
    EXPECT_EQ(job.Notes, "Side door\r\n\r\nPrice on Web = 120.50");
    struct Case
    {
        const char* Number;
        bool Key;
        int Quantity;
    };
    // The padded numbers are found trimmed and 1.10 as written. String and float quantities become
    // whole numbers, and the boolean and "1.5" quantities both end as 1.
    for (const Case& c : {Case{"GMK", true, 2}, Case{"101", true, 3}, Case{"102", true, 4}, Case{"1.10", true, 5},
                          Case{"103", true, 1}, Case{"D1", false, 6}, Case{"2", false, 1}})
        EXPECT_EQ(Quantity(job, QString::fromLatin1(c.Number), c.Key), c.Quantity) << c.Number;
}

TEST_F(JobPrefill, TheFirstJobTakesTheOrdersQuantitiesContactAndNotesOnce)
{
    TPwJob job;
    FromRelease(job, QStringLiteral("r1"));
    ASSERT_TRUE(job.PrefillFromJsonOrder());
    EXPECT_EQ(job.ContactName, "J. Fenwick");
    EXPECT_EQ(job.ContactEmail, "facilities@example.com");
    EXPECT_EQ(job.ContactNumber, "+44 20 7946 0000");
    EXPECT_EQ(job.Notes, "Deliver to reception\r\n\r\nPrice on Web = 0.00");
    EXPECT_EQ(Quantity(job, QStringLiteral("GMK")), 2);
    EXPECT_EQ(Quantity(job, QStringLiteral("MK1")), 3);
    EXPECT_EQ(job.FindKey(File()->FindKeyByNumber("MK1")->ID)->Quantity, 3);
    EXPECT_EQ(TPwJob::LoadKeyStampings(job.JobId, File()->FindKeyByNumber("MK1")->ID).size(), 3u);

    // The user's changes survive opening the job again.
    TPwJob::SetKeyQuantity(job.JobId, File()->FindKeyByNumber("MK1")->ID, 7, true);
    TPwJob again;
    again.Load(job.JobId);
    again.Notes = QStringLiteral("mine");
    again.Save();
    again.Load(job.JobId);
    // The job was already prefilled, so this call returns false and leaves the saved notes.
    EXPECT_FALSE(again.PrefillFromJsonOrder());
    EXPECT_EQ(Quantity(job, QStringLiteral("MK1")), 7);
    EXPECT_EQ(again.Notes, "mine");

    // Nor does a second job take the order.
    TPwJob second;
    FromRelease(second, QStringLiteral("r2"));
    // The order is taken only once in a project, so a later job keeps the release notes and single
    // quantities.
    EXPECT_FALSE(second.PrefillFromJsonOrder());
    EXPECT_EQ(second.Notes, "Release notes");
    EXPECT_EQ(File()->GetJobKeyQuantity(second.JobId, File()->FindKeyByNumber("MK1")->ID), 1);
}

// An office order of two grand masters, two office keys each and two stairwell cores.
class JobPrefillAfterOtherJobs : public JobPrefill
{
protected:
    QString OrderFile() override
    {
        const QString order = FDir.File("office.json");
        EXPECT_TRUE(pwtest::WriteAll(order, R"({"PresetId": "-1001",
            "ClientInfo": {"ContactPerson": "J. Fenwick", "Notes": "Deliver to reception"},
            "Keys": [{"Number": "GMK", "Quantity": 2}, {"Number": "101", "Quantity": 2}, {"Number": "102"}],
            "Locks": [{"Number": "101"}, {"Number": "102"}, {"Number": "S1", "Quantity": 2}],
            "Links": [{"KeyNumber": "GMK", "LockNumber": "101"}, {"KeyNumber": "GMK", "LockNumber": "102"},
                      {"KeyNumber": "GMK", "LockNumber": "S1"}, {"KeyNumber": "101", "LockNumber": "101"},
                      {"KeyNumber": "102", "LockNumber": "102"}]})"));
        return order;
    }
    pwtest::TempDir FDir;
};

// Which job takes the order, whatever jobs came before it. The editor's first showing of a job is its
// PrefillFromJsonOrder; "old" jobs are as the previous build left them, which marked the project's first job
// shown whether or not it held the order's keys.
TEST_F(JobPrefillAfterOtherJobs, TheOrderGoesToTheFirstJobThatTakesItsKeysAndLocks)
{
    enum Step
    {
        EmptyJob,        // Create job on the jobs page
        ReleaseJob,      // Create job in the release viewer
        KeysByHand,      // the last job gets every key through Add key, then is opened again
        ReopenAll,       // every job opened again
        OldEmptyFirst,   // the previous build's empty first job, marked
        OldReleaseFirst, // the previous build's first job from the release, marked
        OldReleaseLater, // the previous build's later job from the release, unmarked
    };
    struct Case
    {
        const char* Name;
        std::vector<Step> Steps;
        int Taker; // the job (from 0) that holds the order's quantities and notes; -1 none
    };
    const Case cases[] = {
        {"an empty job first", {EmptyJob, ReleaseJob, ReopenAll}, 1},
        {"two empty jobs first", {EmptyJob, EmptyJob, ReleaseJob}, 2},
        {"a second job from the release", {ReleaseJob, ReleaseJob, ReopenAll}, 0},
        {"keys added by hand to an empty job", {EmptyJob, KeysByHand, ReleaseJob, ReopenAll}, 1},
        {"old empty first job", {OldEmptyFirst, OldReleaseLater, ReopenAll, ReleaseJob, ReopenAll}, 2},
        {"old first job took the order", {OldReleaseFirst, ReleaseJob, ReopenAll}, -1},
    };
    const auto shown = [](qint64 id) {
        TPwJob job;
        job.Load(id);
        job.PrefillFromJsonOrder();
    };
    // As the previous build stored it: its own mark or none.
    const auto asOld = [](qint64 id, bool marked) {
        // Any JsonPrefilled row is removed before one is optionally written, so the job ends with
        // exactly the mark the case asks for.
        File()->GetDatabase()->ExecSQL(
            QStringLiteral("delete from job_info where info_name = 'JsonPrefilled' and job_id = %1").arg(id));
        if (marked)
            File()->GetDatabase()->ExecSQL(
                QStringLiteral("insert into job_info values (%1, 'JsonPrefilled', 'True')").arg(id));
    };
    AKeys keys;
    for (const auto& k : File()->Keys)
        keys.push_back(*k);
    const qint64 gmk = File()->FindKeyByNumber("GMK")->ID;
    const qint64 office = File()->FindKeyByNumber("101")->ID;
    const qint64 stairs = File()->FindLockByNumber("S1")->ID;
    for (const Case& c : cases) {
        // Every case starts from a project with no jobs, while the release and its keys stay.
        for (const AIDCaption& jobs = File()->GetJobList(0); const RIDCaption& j : jobs)
            TPwJob::DeleteJob(j.ID);
        std::vector<qint64> ids;
        for (const Step step : c.Steps) {
            TPwJob job;
            switch (step) {
            case EmptyJob:
            case OldEmptyFirst:
                job.NewJob(QStringLiteral("empty"));
                break;
            case ReleaseJob:
            case OldReleaseFirst:
            case OldReleaseLater:
                FromRelease(job, QStringLiteral("release"));
                break;
            // KeysByHand and ReopenAll change jobs that already exist, so they continue without
            // pushing a new id.
            case KeysByHand:
                job.Load(ids.back());
                job.AddKeys(keys);
                shown(ids.back());
                continue;
            case ReopenAll:
                for (const qint64 id : ids)
                    shown(id);
                continue;
            }
            ids.push_back(job.JobId);
            // New jobs are shown at once, as the editor does, while the Old steps get only the
            // stored mark and never a prefill.
            if (step == EmptyJob || step == ReleaseJob)
                shown(job.JobId);
            else
                asOld(job.JobId, step != OldReleaseLater);
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const bool taker = int(i) == c.Taker;
            TPwJob job;
            job.Load(ids[i]);
            const std::string where = std::string(c.Name) + ", job " + std::to_string(i);
            // A job that did not take the order holds each key once if it got keys from the
            // release or by hand, and none otherwise. Locks follow the same rule.
            const int kept = job.Keys.empty() ? 0 : 1;
            EXPECT_EQ(File()->GetJobKeyQuantity(job.JobId, gmk), taker ? 2 : kept) << where;
            EXPECT_EQ(File()->GetJobKeyQuantity(job.JobId, office), taker ? 2 : kept) << where;
            EXPECT_EQ(File()->GetJobLockQuantity(job.JobId, stairs), taker ? 2 : (job.Locks.empty() ? 0 : 1)) << where;
            // Only the taker's notes begin with the order's notes; every other job keeps the notes
            // it was made with.
            EXPECT_EQ(job.Notes.startsWith(QStringLiteral("Deliver to reception")), taker) << where;
        }
    }
}

// The order's notes and quoted price as the job that takes the order shows them; a price line only with a price.
TEST_F(JobPrefill, TheNotesCarryAPriceLineOnlyWhenTheOrderQuotedOne)
{
    struct Case
    {
        const char* Client; // members of "ClientInfo"
        const char* Price;  // the "QuotedPrice" member, "" for none
        const char* Notes;
    };
    // A string price is shown as written and a number as JSON gives it. An empty, blank or null
    // price adds no line, and without notes the price line stands alone.
    const Case cases[] = {
        {R"("Notes": "Side door")", R"("QuotedPrice": "120.50",)", "Side door\r\n\r\nPrice on Web = 120.50"},
        {R"("Notes": "Side door")", R"("QuotedPrice": 120.5,)", "Side door\r\n\r\nPrice on Web = 120.5"},
        {R"("Notes": "Side door")", "", "Side door"},
        {R"("Notes": "Side door")", R"("QuotedPrice": "",)", "Side door"},
        {R"("Notes": "Side door")", R"("QuotedPrice": "  ",)", "Side door"},
        {R"("Notes": "Side door")", R"("QuotedPrice": null,)", "Side door"},
        {R"("ContactPerson": "J. Fenwick")", R"("QuotedPrice": "99",)", "Price on Web = 99"},
        // Nothing to say: the job keeps the notes it was made with.
        {R"("ContactPerson": "J. Fenwick")", "", "Release notes"},
    };
    pwtest::TempDir dir;
    for (const Case& c : cases) {
        const QString order = dir.File("order.json");
        ASSERT_TRUE(pwtest::WriteAll(order, QByteArray(R"({"PresetId": "-1001", "ClientInfo": {)") + c.Client + "}, " +
                                                c.Price +
                                                R"( "Keys": [{"Number": "A", "Quantity": 2}, {"Number": "B"}],
            "Locks": [{"Number": "L"}], "Links": [{"KeyNumber": "A", "LockNumber": "L"}]})"));
        // Each case imports its own order into the global project and releases it again before
        // building the job.
        ImportJsonOrder(order);
        File()->GetSystemType()->GenerateBittings();
        ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
        TPwJob job;
        FromRelease(job, QStringLiteral("r1"));
        EXPECT_TRUE(job.PrefillFromJsonOrder()) << c.Notes;
        EXPECT_EQ(job.Notes, c.Notes);
        // The prefill still reports true and sets A's quantity to 2, even in the case where it
        // leaves the notes alone.
        EXPECT_EQ(Quantity(job, QStringLiteral("A")), 2) << c.Notes;
    }
}

// Every path that changes a stored quantity leaves the job's stored totals as its lines and prices give them.
TEST_F(JobModel, StoredTotalsFollowEveryQuantityChange)
{
    TPwJob job;
    job.NewJob(QStringLiteral("totals"));
    job.KeyPrice = 25000;     // 2.50 a key
    job.LockPrice = 400000;   // 40.00 a lock
    job.LabourPrice = 600000; // 60.00 an hour: a minute is 1.00
    job.CutMinutes = 6;
    job.PinMinutes = 10;
    job.FitMinutes = 0;
    job.Save();
    const qint64 id = job.JobId;
    const auto stored = [&] {
        return Rows(QStringLiteral("select total_price, total_minutes from jobs where job_id = %1").arg(id));
    };
    // price = keys * (2.50 + 6.00) + locks * (40.00 + 10.00); minutes = keys * 6 + locks * 10
    const auto expected = [](int keys, int locks) {
        // Per key, 2.50 plus 6 minutes at 1.00 is 8.50. Per lock, 40.00 plus 10 minutes is 50.00.
        const double price = keys * 8.5 + locks * 50.0;
        return QStringList({QString::number(price) + QLatin1Char('|') + QString::number(keys * 6 + locks * 10)});
    };
    EXPECT_EQ(stored(), expected(0, 0));

    TPwJob::SetKeyQuantity(id, KeyId("AA"), 3, true);
    EXPECT_EQ(stored(), expected(3, 0)) << "key quantity";
    TPwJob::SetLockQuantity(id, LockId("L1"), 2, true);
    EXPECT_EQ(stored(), expected(3, 2)) << "lock quantity";
    TPwJob::DeleteKeyInstance(TPwJob::LoadKeyStampings(id, KeyId("AA")).front().ID);
    EXPECT_EQ(stored(), expected(2, 2)) << "key copy deleted";
    TPwJob::DeleteLockInstance(TPwJob::LoadLockStampings(id, LockId("L1")).front().ID);
    EXPECT_EQ(stored(), expected(2, 1)) << "lock copy deleted";

    // Without the commit flag the caller's commit carries the totals with the lines.
    TPwJob::SetKeyQuantity(id, KeyId("AB"), 1, false);
    File()->GetDatabase()->GetDefaultTransaction()->Commit();
    EXPECT_EQ(stored(), expected(3, 1)) << "uncommitted quantity";

    TPwJob fresh;
    fresh.Load(id);
    fresh.AddKeys({*File()->FindKeyById(KeyId("AB"))});
    fresh.AddLocks({*File()->FindLockById(LockId("L2"))});
    // AddKeys raises AB from 1 to 2 and AddLocks adds L2, giving 4 keys and 2 locks.
    EXPECT_EQ(stored(), expected(4, 2)) << "added lines";
    TPwJob::SetKeyQuantity(id, KeyId("AA"), 0, true);
    EXPECT_EQ(stored(), expected(2, 2)) << "line removed";

    // A price changed and saved counts at once.
    fresh.Load(id);
    fresh.LockPrice = 0;
    fresh.Save();
    // With the lock price at 0, each lock costs only its 10 minutes: 2 × 8.50 + 2 × 10.00 = 37.00,
    // over 2 × 6 + 2 × 10 = 32 minutes.
    EXPECT_EQ(stored(), QStringList({QStringLiteral("37|32")})) << "lock price";
}
