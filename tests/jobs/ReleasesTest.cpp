/*
 * Tests the release workflow on the office example: creating releases through the create-release
 * dialog, viewing them, exporting and printing them, rolling them back, and making jobs from them.
 * The fixture imports the example and generates bittings, then offers helpers that edit key cuts
 * and lock pinnings in memory the way the pages do, create releases, open viewers and read single
 * values straight from the database. Forms are driven by clicks and key presses. Answers to
 * message boxes and file dialogs are queued through TPwDialogSeam before the click that shows
 * them. Modal forms go through a runner set with TfrmPwBase::SetModalRunner. The runner and the
 * viewer and record-page hooks are process-wide, so each must be reset before a test's captured
 * locals go out of scope.
 */
#include <memory>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>

#include "data/uMinDatabase.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "jobs/uDlgCreateRelease.h"
#include "jobs/uFrmJob.h"
#include "jobs/uFrmRelease.h"
#include "jobs/uPgReleases.h"
#include "jobs/uPwJob.h"
#include "jobs/uPgJobs.h"
#include "ui/uPgKeys.h"
#include "output/uImportJson.h"
#include "tests/jobs/JobTestUtil.h"
#include "tests/RealSystemTypeFixture.h"
#include "ui/uDialogs.h"
#include "ui/uFrmPrint.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"

namespace {

// The office example, coded with the generic inline type: keys GMK, MK1, MK2, 101-103, 201-204 and
// locks 101-103, 201-204.
class ReleasesTest : public pwtest::TRealSystemTypeTest
{
protected:
    // The example is imported only after the base SetUp. Bittings are generated before any test
    // runs, so keys have cuts and locks have pinnings that the tests can copy and compare.
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        ImportJsonOrder(QStringLiteral(PW_TEST_DATA_DIR "/../../examples/office.json"));
        Type()->GenerateBittings();
    }
    // The modal runner and the CreateJob hook are global and often capture a test's locals by
    // reference. They are cleared here so that no later test calls into a finished one.
    void TearDown() override
    {
        TfrmPwBase::SetModalRunner(nullptr);
        ReleaseViewerHooks().CreateJob = nullptr;
        TRealSystemTypeTest::TearDown();
    }

    // The result is dereferenced without a check throughout. The roll-back test asserts non-null
    // only after the records were reloaded.
    RKey* Key(const char* number) const { return File()->FindKeyByNumber(QString::fromLatin1(number)); }
    RLock* Lock(const char* number) const { return File()->FindLockByNumber(QString::fromLatin1(number)); }
    // Qt's findChild searches recursively by object name and returns null when no child has that
    // name.
    template <class T> static T* Get(QWidget* form, const char* name) { return form->findChild<T*>(name); }

    // CountChanges runs before the dialog is handed out, so its counts, OK state and labels
    // already describe the file. Counting also writes records that changed in memory, so a
    // discarded dialog still has that effect.
    std::unique_ptr<TfrmCreateRelease> NewDialog()
    {
        auto dialog = TfrmPwBase::Create<TfrmCreateRelease>();
        dialog->CountChanges();
        return dialog;
    }
    // Creates a release through the dialog; false when OK is disabled.
    bool Release(const QString& notes)
    {
        // When OK is disabled, nothing is touched. Otherwise the click creates the release at
        // once: callers check GetLastReleaseId right after, and the dialog is destroyed when this
        // returns.
        auto dialog = NewDialog();
        auto* ok = Get<QPushButton>(dialog.get(), "btnOk");
        if (!ok->isEnabled())
            return false;
        Get<QPlainTextEdit>(dialog.get(), "memNotes")->setPlainText(notes);
        ok->click();
        return true;
    }
    // Changes a released key's cuts as the keys page does (typed by hand).
    void TypeCuts(const char* number, const QString& cuts)
    {
        // Sets the same Version and Modified values the keys page sets. The dialog then counts the
        // key as altered; see the counting test, where AlteredKeys becomes 1.
        RKey* key = Key(number);
        key->Cuts = cuts;
        key->Version = -1;
        key->Modified = true;
    }
    void Repin(const char* number, const QString& pinning)
    {
        // Marks the lock pending with the given pinning. It counts as a re-pin only if this
        // pinning differs from the released one, as the re-pin test shows.
        RLock* lock = Lock(number);
        lock->Pinning = pinning;
        lock->Version = 0;
        lock->Modified = true;
    }
    std::unique_ptr<TfrmRelease> NewViewer(qint64 release)
    {
        // The release is loaded before the first show. The viewer is shown because tests check its
        // visibility and send it keys and close clicks.
        auto viewer = TfrmPwBase::Create<TfrmRelease>();
        viewer->ShowRelease(release);
        viewer->show();
        return viewer;
    }
    // The numbers a viewer's grid ("grdKeys" or "grdLocks") lists.
    static QStringList Numbers(TfrmRelease* viewer, const char* grid)
    {
        // Column 0 holds the record numbers, e.g. {"101"} for the keys of release 2 in
        // TwoReleases.
        return jobtest::Column(Get<QTableView>(viewer, grid), 0);
    }
    // The release of the card the page shows selected, 0 when none is.
    static qint64 SelectedCard(const TpgReleases& page)
    {
        // The first selected card wins. Release ids start at 1 (GetLastReleaseId is 1 after the
        // first release), so 0 can mean "none".
        for (const TReleaseCard* card : page.Cards())
            if (card->Selected())
                return card->ReleaseId();
        return 0;
    }
    QString SelectText(const QString& sql) const
    {
        std::unique_ptr<TMinQuery> q = File()->GetDatabase()->CreateQuery();
        q->SetSQL(sql);
        q->Open();
        const QString value = q->Next() ? QString::fromUtf8(q->GetField(0)->GetAsUTF8()) : QStringLiteral("<none>");
        q->Close();
        q->GetTransaction()->Commit();
        return value;
    }
    // Release 1 of the whole system, release 2 with key 101 altered and lock 102 re-pinned.
    void TwoReleases()
    {
        // The released values are captured before any edit so tests can compare against them
        // later. FAltCuts comes from key 103 and is asserted to differ, so 101's edit is a real
        // change. The padded notes let tests see what is trimmed for display and what is kept as
        // typed.
        ASSERT_TRUE(Release(QStringLiteral("First issue")));
        FCuts101 = Key("101")->Cuts;
        FPinning102 = Lock("102")->Pinning;
        FAltCuts = Key("103")->Cuts;
        ASSERT_NE(FAltCuts, FCuts101);
        TypeCuts("101", FAltCuts);
        Repin("102", Lock("201")->Pinning);
        ASSERT_TRUE(Release(QStringLiteral("  Second issue  ")));
    }
    // Cuts of another key, so a change is a real one.
    QString FAltCutsFor(const char* number) const
    {
        // Tries 103, 102 and 201 in order. For example, once 101 holds 103's cuts, it returns
        // 102's cuts if those differ. It returns an empty string when all three match, which tests
        // never expect.
        for (const char* other : {"103", "102", "201"})
            if (Key(other)->Cuts != Key(number)->Cuts)
                return Key(other)->Cuts;
        return QString();
    }
    // Key 101's cuts as issued by release 1.
    QString FCuts101;
    // Lock 102's pinning as issued by release 1.
    QString FPinning102;
    // The cuts release 2 issues for key 101.
    QString FAltCuts;
};

} // namespace

TEST_F(ReleasesTest, DialogCountsPendingRowsAndAllowsOkOnlyForAGoodChange)
{
    // Expected dialog state, in the order the brace lists below give it.
    struct RCounts
    {
        qint32 NewKeys, NewLocks, AlteredKeys, RePinLocks, BadKeys, BadLocks;
        bool Ok;
    };
    auto expect = [&](const RCounts& c, const char* when) {
        // A fresh dialog each time, so each check reflects the file as it stands at that moment.
        auto d = NewDialog();
        EXPECT_EQ(d->NewKeys, c.NewKeys) << when;
        EXPECT_EQ(d->NewLocks, c.NewLocks) << when;
        EXPECT_EQ(d->AlteredKeys, c.AlteredKeys) << when;
        EXPECT_EQ(d->RePinLocks, c.RePinLocks) << when;
        EXPECT_EQ(d->BadKeys, c.BadKeys) << when;
        EXPECT_EQ(d->BadLocks, c.BadLocks) << when;
        EXPECT_EQ(Get<QPushButton>(d.get(), "btnOk")->isEnabled(), c.Ok) << when;
        // Only the new-keys label text and the red colour of the bad-keys label are checked. The
        // label is red exactly when BadKeys > 0.
        EXPECT_EQ(Get<QLabel>(d.get(), "_lblNewKeys")->text(), QString::number(c.NewKeys)) << when;
        EXPECT_EQ(Get<QLabel>(d.get(), "_lblBadKeys")->palette().color(QPalette::WindowText) == QColor(255, 0, 0),
                  c.BadKeys > 0)
            << when;
    };
    // The example has 10 keys (GMK, MK1, MK2, 101-103, 201-204) and 7 locks (101-103, 201-204).
    // All are new and all are coded.
    expect({10, 7, 0, 0, 0, 0, true}, "fresh system");
    ASSERT_TRUE(Release(QStringLiteral("First")));
    EXPECT_EQ(File()->GetLastReleaseId(), 1);
    // With nothing pending, OK stays disabled.
    expect({0, 0, 0, 0, 0, 0, false}, "no change");

    // Unsaved in-memory edits are written before counting.
    TypeCuts("101", Key("103")->Cuts);
    // The new key 301 has no cuts and lock 301 has no pinning. Each counts as both new and bad,
    // and any bad row disables OK even though there are good changes.
    Repin("102", Lock("201")->Pinning);
    File()->InsertKeys(File()->KeyCount(), {QStringLiteral("301")});
    File()->InsertLocks(File()->LockCount(), {QStringLiteral("301")});
    expect({1, 1, 1, 1, 1, 1, false}, "uncoded key and unpinned lock");
    // The database already holds 103's cuts for key 101, which proves counting wrote the in-memory
    // edit.
    EXPECT_EQ(SelectText("select key_cuts from keys where key_number = '101'"), Key("103")->Cuts);

    // Dropping the uncoded key clears BadKeys, but the unpinned lock still blocks OK.
    File()->DeleteKey(Key("301"));
    expect({0, 1, 1, 1, 0, 1, false}, "unpinned lock");
    // With only the altered key and the re-pinned lock left, OK is enabled.
    File()->DeleteLock(Lock("301"));
    expect({0, 0, 1, 1, 0, 0, true}, "altered key and re-pinned lock");
}

TEST_F(ReleasesTest, OnlyLocksWhosePinningChangedSinceTheirReleaseAreToRePin)
{
    // After the first release, a new key cut like 101 and linked to lock 101 leaves the lock's
    // pinning unchanged after repinning.
    ASSERT_TRUE(Release(QStringLiteral("First")));
    // A new key cut like 101 and linked to lock 101 fits its shear lines: the lock's pinning stays.
    const QString pinning101 = Lock("101")->Pinning;
    File()->InsertKeys(File()->KeyCount(), {QStringLiteral("105")});
    RKey* added = Key("105");
    added->Cuts = Key("101")->Cuts;
    added->Modified = true;
    File()->SetKeyLock(added->ID, Lock("101")->ID, true);
    Type()->RepinAllLocks();
    ASSERT_EQ(Lock("101")->Pinning, pinning101);
    // Pending again, byte for byte the released pinning.
    Repin("101", pinning101);
    {
        // Lock 101 is marked modified with its released pinning. It is not counted as a re-pin;
        // only key 105 is pending.
        auto d = NewDialog();
        EXPECT_EQ(d->NewKeys, 1);
        EXPECT_EQ(d->RePinLocks, 0);
        EXPECT_EQ(d->NewLocks, 0);
        EXPECT_EQ(Get<QLabel>(d.get(), "_lblRePinLocks")->text(), "0");
        EXPECT_TRUE(Get<QPushButton>(d.get(), "btnOk")->isEnabled());
    }
    // A pinning that differs from the released one is a cylinder to strip.
    const QString released102 = Lock("102")->Pinning;
    // Lock 102 now holds 201's pinning, which is asserted to differ from the released one, so it
    // is counted.
    Repin("102", Lock("201")->Pinning);
    ASSERT_NE(Lock("102")->Pinning, released102);
    EXPECT_EQ(NewDialog()->RePinLocks, 1);
}

TEST_F(ReleasesTest, FailedReleaseLeavesFileAndDialogAsTheyWere)
{
    // A trigger refuses the lock snapshots, after the header and the key snapshots were written.
    File()->GetDatabase()->ExecSQL(
        QStringLiteral("create trigger refuse before insert on rel_locks begin select raise(abort, 'refused'); end"));
    // The trigger created above aborts every insert into rel_locks, so the release fails partway
    // through writing.
    auto d = NewDialog();
    ASSERT_TRUE(Get<QPushButton>(d.get(), "btnOk")->isEnabled());
    // The failure surfaces as an exception. The checks below show that the release header, the key
    // snapshots and the key versions were all undone, and that the dialog stays enabled with its
    // counts intact.
    EXPECT_ANY_THROW(d->btnOkClick());
    EXPECT_TRUE(d->isEnabled());
    EXPECT_EQ(File()->GetLastReleaseId(), 0);
    EXPECT_EQ(SelectText("select count(*) from releases"), "0");
    EXPECT_EQ(SelectText("select count(*) from rel_keys"), "0");
    EXPECT_EQ(Key("GMK")->Version, 0);
    EXPECT_EQ(d->NewKeys, 10);
}

TEST_F(ReleasesTest, ViewerListsWhatTheReleaseIssuedAndSavesNotes)
{
    TwoReleases();
    {
        // Release 1 lists every record it issued, 10 keys and 7 locks, with its number and notes.
        auto v = NewViewer(1);
        EXPECT_EQ(Numbers(v.get(), "grdKeys").size(), 10);
        EXPECT_EQ(Numbers(v.get(), "grdLocks").size(), 7);
        EXPECT_EQ(Get<QLabel>(v.get(), "_lblReleaseNumber")->text(), "1");
        EXPECT_EQ(Get<QPlainTextEdit>(v.get(), "memNotes")->toPlainText(), "First issue");
    }
    // Release 2 lists only what changed: key 101 and lock 102. Column 2 of the key grid holds the
    // issued cuts.
    auto v = NewViewer(2);
    EXPECT_EQ(Numbers(v.get(), "grdKeys"), QStringList{"101"});
    EXPECT_EQ(Numbers(v.get(), "grdLocks"), QStringList{"102"});
    QAbstractItemModel* grid = Get<QTableView>(v.get(), "grdKeys")->model();
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->index(0, 0).data().toString(), "101");
    EXPECT_EQ(grid->index(0, 2).data().toString(), FAltCuts);
    EXPECT_EQ(grid->headerData(0, Qt::Horizontal).toString(), "colKeyNumber");
    // The date label uses the "dd MMM yyyy" format, and the release was made today.
    EXPECT_EQ(Get<QLabel>(v.get(), "_lblReleaseDate")->text(), QDate::currentDate().toString("dd MMM yyyy"));

    // Save is enabled only while the memo differs from the stored notes. Typing the padded stored
    // text back disables it again.
    auto* memo = Get<QPlainTextEdit>(v.get(), "memNotes");
    auto* save = Get<QPushButton>(v.get(), "btnSave");
    EXPECT_FALSE(save->isEnabled());
    memo->setPlainText(QStringLiteral("Changed"));
    EXPECT_TRUE(save->isEnabled());
    memo->setPlainText(QStringLiteral("  Second issue  "));
    EXPECT_FALSE(save->isEnabled());
    // Quotes, a semicolon and a non-ASCII letter are stored and read back unchanged. Release 1's
    // notes are untouched, and saving marks the file modified.
    memo->setPlainText(QStringLiteral("Cut on 'Monday'; Zürich"));
    save->click();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(SelectText("select release_notes from releases where release_id = 2"), "Cut on 'Monday'; Zürich");
    EXPECT_EQ(SelectText("select release_notes from releases where release_id = 1"), "First issue");
    EXPECT_TRUE(File()->GetModified());
}

TEST_F(ReleasesTest, DeletedKeyIsListedButGetsNoJobLine)
{
    ASSERT_TRUE(Release(QStringLiteral("First")));
    // A no-op hook, because the viewer offers job creation only when the hook is set (see the next
    // test).
    ReleaseViewerHooks().CreateJob = [](QWidget*, const RReleaseJobRequest&) {};
    // Key 204 is deleted after release 1. The viewer still lists it, but the job request holds
    // only the 9 keys that still exist.
    File()->DeleteKey(Key("204"));
    auto v = NewViewer(1);
    EXPECT_TRUE(Numbers(v.get(), "grdKeys").contains("204"));
    const RReleaseJobRequest job = v->JobRequest();
    EXPECT_EQ(job.Keys.size(), 9u);
    EXPECT_EQ(job.Locks.size(), 7u);
    for (const RKey& key : job.Keys)
        EXPECT_NE(File()->FindKeyById(key.ID), nullptr);
    // The job title is taken from the release date label.
    EXPECT_EQ(job.Title, Get<QLabel>(v.get(), "_lblReleaseDate")->text());

    // A release whose only key change was the deletion lists no key.
    Type()->RepinAllLocks();
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("Gone")));
    auto v2 = NewViewer(2);
    // The keys grid is empty, and CSV export stays disabled on the keys tab.
    EXPECT_TRUE(Numbers(v2.get(), "grdKeys").empty());
    Get<QTabWidget>(v2.get(), "_pc")->setCurrentWidget(Get<QWidget>(v2.get(), "tsKeys"));
    EXPECT_FALSE(Get<QPushButton>(v2.get(), "btnCSVExport")->isEnabled());
}

TEST_F(ReleasesTest, CreateJobHandsOverTheReleaseAndIsDisabledWithoutItsHook)
{
    ASSERT_TRUE(Release(QStringLiteral("Notes for the job")));
    // With no CreateJob hook installed, the button is disabled.
    EXPECT_FALSE(Get<QPushButton>(NewViewer(1).get(), "btnCreateJob")->isEnabled());
    RReleaseJobRequest got;
    int calls = 0;
    // The hook receives the whole request once per click: the release notes and every issued
    // record.
    ReleaseViewerHooks().CreateJob = [&](QWidget*, const RReleaseJobRequest& r) {
        got = r;
        ++calls;
    };
    auto v = NewViewer(1);
    auto* button = Get<QPushButton>(v.get(), "btnCreateJob");
    ASSERT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got.Notes, "Notes for the job");
    EXPECT_EQ(got.Keys.size(), 10u);
    EXPECT_EQ(got.Locks.size(), 7u);
}

TEST_F(ReleasesTest, CreateJobMakesAJobOfOneCopyOfEachIssuedRecord)
{
    ASSERT_TRUE(Release(QStringLiteral("Order for the workshop")));
    // The record-page hooks let the job editor write job records. They are reset by hand below
    // because TearDown does not reset them.
    TpgJobs::InstallRecordPageHooks();
    // The job editor is shown modally: close it at once; closing saves.
    TfrmPwBase::SetModalRunner([](TfrmPwBase&) { return int(mrCancel); });
    // The project's first job takes the quantities of the order it came from; a later one orders one copy each.
    for (int n = 0; n < 2; ++n)
        Get<QPushButton>(NewViewer(1).get(), "btnCreateJob")->click();
    TfrmPwBase::SetModalRunner(nullptr);
    RecordPageHooks() = TRecordPageHooks();

    const AIDCaption jobs = File()->GetJobList(0);
    ASSERT_EQ(jobs.size(), 2u);
    TPwJob job;
    job.Load(jobs.back().ID);
    EXPECT_EQ(job.Keys.size(), 10u);
    EXPECT_EQ(job.Locks.size(), 7u);
    for (const RJobKey& k : job.Keys)
        EXPECT_EQ(k.Quantity, 1) << k.Number.toStdString();
    EXPECT_TRUE(job.Notes.contains(QStringLiteral("Order for the workshop"))) << job.Notes.toStdString();
}

// An empty job made first on the jobs page leaves the order to the job made from the release.
TEST_F(ReleasesTest, AnEmptyFirstJobLeavesTheOrdersQuantitiesToTheJobFromTheRelease)
{
    ASSERT_TRUE(Release(QStringLiteral("Order for the workshop")));
    TpgJobs::InstallRecordPageHooks();
    QStringList numbers, quantities;
    QString notes;
    // The runner records the key numbers, quantities (column 3) and notes of each job editor it
    // shows. The empty job's values are overwritten by the job made from the release.
    TfrmPwBase::SetModalRunner([&](TfrmPwBase& f) {
        if (auto* job = dynamic_cast<TfrmJob*>(&f)) {
            numbers = jobtest::Column(Get<QTableView>(job, "grdKeys"), 0);
            quantities = jobtest::Column(Get<QTableView>(job, "grdKeys"), 3);
            notes = Get<QPlainTextEdit>(job, "memNotes")->toPlainText();
        }
        return int(mrCancel);
    });
    auto page = TfrmPwBase::Create<TpgJobs>();
    page->show();
    page->LoadJobs();
    // The job created on the jobs page opens empty.
    Get<QPushButton>(page.get(), "btnCreateJob")->click();
    EXPECT_TRUE(numbers.isEmpty());
    Get<QPushButton>(NewViewer(1).get(), "btnCreateJob")->click();
    TfrmPwBase::SetModalRunner(nullptr);
    RecordPageHooks() = TRecordPageHooks();

    EXPECT_EQ(numbers, QStringList({"GMK", "MK1", "MK2", "101", "102", "103", "201", "202", "203", "204"}));
    // The quantities and notes come from the order in the office example, not from the release.
    EXPECT_EQ(quantities, QStringList({"2", "3", "3", "2", "2", "2", "2", "2", "2", "2"}));
    EXPECT_EQ(notes, "Deliver to reception\n\nPrice on Web = 0.00");
}

TEST_F(ReleasesTest, AJobFromAReleaseTakesTheReleasedDataWhileTheKeysPageTakesTheCurrent)
{
    ASSERT_TRUE(Release(QStringLiteral("Issued")));
    // Copies of the records as released, taken before the pending edits below.
    const RKey releasedKey = *Key("101");
    const RLock releasedLock = *Lock("101");
    // Pending changes after the release: new cuts and description, new pinning and description.
    TypeCuts("101", FAltCutsFor("101"));
    Key("101")->Description = QStringLiteral("Changed since");
    Repin("101", Lock("201")->Pinning);
    Lock("101")->Description = QStringLiteral("Changed lock");
    ASSERT_NE(Key("101")->Cuts, releasedKey.Cuts);
    ASSERT_NE(Lock("101")->Pinning, releasedLock.Pinning);

    TpgJobs::InstallRecordPageHooks();
    TfrmPwBase::SetModalRunner([](TfrmPwBase&) { return int(mrCancel); });
    Get<QPushButton>(NewViewer(1).get(), "btnCreateJob")->click();
    TfrmPwBase::SetModalRunner(nullptr);
    const AIDCaption jobs = File()->GetJobList(0);
    ASSERT_EQ(jobs.size(), 1u);
    const qint64 jobId = jobs.front().ID;
    // The placeholders fill in order. With job 5 and key 7, the first arg gives " where job_id = 5
    // and %2 = %3", then .arg("key_id") and .arg(7) complete it to "... key_id = 7".
    const QString where = QStringLiteral(" where job_id = %1 and %2 = %3").arg(jobId);
    // The job made from release 1 stores the released cuts, descriptions and pinning, not the
    // pending ones.
    EXPECT_EQ(SelectText("select key_cuts from job_keys" + where.arg("key_id").arg(releasedKey.ID)), releasedKey.Cuts);
    EXPECT_EQ(SelectText("select key_description from job_keys" + where.arg("key_id").arg(releasedKey.ID)),
              releasedKey.Description);
    EXPECT_EQ(SelectText("select lock_pinning from job_locks" + where.arg("lock_id").arg(releasedLock.ID)),
              releasedLock.Pinning);
    EXPECT_EQ(SelectText("select lock_description from job_locks" + where.arg("lock_id").arg(releasedLock.ID)),
              releasedLock.Description);

    // A quote job of the keys page orders the key as it stands now.
    TPwJob quote;
    quote.NewJob(QStringLiteral("Quote"));
    // A job made by the keys page's quantity hook stores the key's current cuts and description
    // instead.
    RecordPageHooks().SetKeyQuantity(quote.JobId, releasedKey.ID, 1, true);
    RecordPageHooks() = TRecordPageHooks();
    const QString quoted = QStringLiteral(" where job_id = %1 and key_id = %2").arg(quote.JobId).arg(releasedKey.ID);
    EXPECT_EQ(SelectText("select key_cuts from job_keys" + quoted), Key("101")->Cuts);
    EXPECT_EQ(SelectText("select key_description from job_keys" + quoted), "Changed since");
}

TEST_F(ReleasesTest, CsvHoldsStoredCutsWhileTheGridShowsThemReversed)
{
    TwoReleases();
    // Reverse bitting changes only how cuts are shown. The assert below checks that the reversal
    // really differs from the stored cuts, so the comparison means something.
    Type()->SetReverseBitting(true);
    auto v = NewViewer(2);
    EXPECT_EQ(Get<QTableView>(v.get(), "grdKeys")->model()->index(0, 2).data().toString(),
              Type()->ApplyReverseBitting(FAltCuts));
    ASSERT_NE(Type()->ApplyReverseBitting(FAltCuts), FAltCuts);
    const QString description = Key("101")->Description;
    auto* tabs = Get<QTabWidget>(v.get(), "_pc");
    auto* csv = Get<QPushButton>(v.get(), "btnCSVExport");
    // No export is offered on the tab the viewer opens with.
    EXPECT_FALSE(csv->isEnabled());
    const struct
    {
        const char* Tab;
        QByteArray Bytes;
        const char* NameEnd;
    } cases[] = {
        {"tsKeys",
         "\"colKeyNumber\",\"colKeyDescription\",\"colKeyCuts\"\r\n\"101\",\"" + description.toUtf8() + "\",\"" +
             FAltCuts.toUtf8() + "\"\r\n",
         " - Keys"},
        {"tsLocks",
         "\"colLockNumber\",\"colLockDescription\"\r\n\"102\",\"" + Lock("102")->Description.toUtf8() + "\"\r\n",
         " - KeySets"},
    };
    // Each grid tab exports its rows with every field quoted and lines ending in CRLF. The stored
    // cuts are written, not the reversed ones shown in the grid. The queued name answers the save
    // dialog.
    for (const auto& c : cases) {
        tabs->setCurrentWidget(Get<QWidget>(v.get(), c.Tab));
        ASSERT_TRUE(csv->isEnabled()) << c.Tab;
        const QString name = Home.File(QString::fromLatin1(c.Tab) + ".csv");
        TPwDialogSeam::SetNextFileName(name);
        csv->click();
        ASSERT_FALSE(TPwDialogSeam::ShownFileDialogs().isEmpty());
        EXPECT_TRUE(TPwDialogSeam::ShownFileDialogs().last().FileName.endsWith(".csv"));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.Tab;
        EXPECT_EQ(f.readAll(), c.Bytes) << c.Tab;
    }
    // A cancelled save dialog writes nothing.
    TPwDialogSeam::SetNextFileName(QString());
    csv->click();
    EXPECT_FALSE(QFile::exists(Home.File(".csv")));
}

TEST_F(ReleasesTest, RollBackAsksAndRestoresTheReleasedState)
{
    TwoReleases();
    // The main window is kept alive for the whole test because it provides the refresh timer that
    // reloads records after a roll back.
    auto main = NewMainWindow();
    ASSERT_TRUE(PwFileHooks().StartRefreshTimer);
    {
        auto v = NewViewer(2);
        auto* button = Get<QPushButton>(v.get(), "btnRollBackToRelease");
        ASSERT_TRUE(button->isEnabled());
        // Cancel keeps release 2 and keeps the viewer open.
        TPwDialogSeam::SetNextAnswer(mrCancel);
        button->click();
        EXPECT_EQ(File()->GetLastReleaseId(), 2);
        EXPECT_TRUE(v->isVisible());
        // Enter keeps the release.
        button->click();
        EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().DefaultButton, mbCancel);
        EXPECT_EQ(File()->GetLastReleaseId(), 2);
        EXPECT_TRUE(v->isVisible());
        TPwDialogSeam::SetNextAnswer(mrOk);
        // OK rolls back and closes the viewer.
        button->click();
        EXPECT_FALSE(v->isVisible());
    }
    EXPECT_EQ(File()->GetLastReleaseId(), 1);
    // The main window's refresh reloads the records from the rolled-back database.
    Wait(400);
    ASSERT_NE(Key("101"), nullptr);
    EXPECT_EQ(Key("101")->Cuts, FAltCuts);
    EXPECT_EQ(Key("101")->Version, 0);
    EXPECT_EQ(Key("GMK")->Version, 1);

    // Back to release 1: the first cuts and pinnings, nothing released.
    auto v = NewViewer(1);
    TPwDialogSeam::SetNextAnswer(mrOk);
    // Rolling back to release 1 leaves no release, restores the first cuts and pinnings, and marks
    // 101 unreleased again.
    v->btnRollBackToReleaseClick();
    Wait(400);
    EXPECT_EQ(File()->GetLastReleaseId(), 0);
    EXPECT_EQ(SelectText("select key_cuts from keys where key_number = '101'"), FCuts101);
    EXPECT_EQ(Key("101")->Version, 0);
    EXPECT_EQ(Lock("102")->Pinning, FPinning102);
}

TEST_F(ReleasesTest, RollBackBlockedByAJobChangesNothing)
{
    TwoReleases();
    // A job line referring to key 101 blocks the roll back.
    File()->GetDatabase()->ExecSQL(
        QStringLiteral("insert into job_keys (job_id, key_id, quantity) select 1, key_id, 1 from keys where "
                       "key_number = '101'"));
    auto v = NewViewer(1);
    EXPECT_FALSE(Get<QPushButton>(v.get(), "btnRollBackToRelease")->isEnabled());
    TPwDialogSeam::SetNextAnswer(mrOk);
    // The button is disabled, and calling its handler directly throws without changing any release
    // or the listed records.
    EXPECT_ANY_THROW(v->btnRollBackToReleaseClick());
    EXPECT_EQ(File()->GetLastReleaseId(), 2);
    EXPECT_EQ(SelectText("select count(*) from releases"), "2");
    EXPECT_EQ(Numbers(v.get(), "grdKeys").size(), 10);
}

TEST_F(ReleasesTest, PageShowsOneCardPerReleaseAndOpensOnASecondQuickClick)
{
    auto page = TfrmPwBase::Create<TpgReleases>();
    page->resize(500, 400);
    page->show();
    // An empty page has no cards and no selection, and opening does nothing.
    EXPECT_TRUE(page->Cards().empty());
    EXPECT_EQ(SelectedCard(*page), 0);
    int opened = 0;
    TfrmPwBase::SetModalRunner([&](TfrmPwBase& form) {
        if (auto* viewer = qobject_cast<TfrmRelease*>(&form)) {
            ++opened;
            EXPECT_EQ(viewer->ReleaseId(), SelectedCard(*page));
        }
        return int(mrCancel);
    });
    page->btnOpenReleaseClick();
    EXPECT_EQ(opened, 0);

    TwoReleases();
    // The list is rebuilt explicitly after releases were made outside the page.
    page->BuildList();
    ASSERT_EQ(page->Cards().size(), 2u);
    EXPECT_TRUE(page->Cards()[0]->Title->text().startsWith("1) "));
    // The counts read "keys, locks": 10 and 7 for release 1, and 1 and 1 for release 2. The notes
    // are shown trimmed, and the newest card is selected.
    EXPECT_EQ(page->Cards()[0]->Counts->text(), "10, 7");
    EXPECT_EQ(page->Cards()[1]->Counts->text(), "1, 1");
    EXPECT_EQ(page->Cards()[1]->Notes->text(), "Second issue");
    EXPECT_EQ(SelectedCard(*page), 2);
    EXPECT_TRUE(page->Cards()[1]->Selected());
    EXPECT_FALSE(page->Cards()[0]->Selected());

    qint64 now = 10000;
    // An injected clock drives the quick-click rule. A press is sent straight to a card's label.
    page->Clock = [&] { return now; };
    auto click = [&](int card, QWidget* control = nullptr) {
        QWidget* target = control ? control : page->Cards()[std::size_t(card)]->Notes;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    };
    click(0, page->Cards()[0]->Title);
    EXPECT_EQ(SelectedCard(*page), 1);
    EXPECT_TRUE(page->Cards()[0]->Selected());
    // A second click 2000 after the first does not open the release.
    now += 2000;
    click(0);
    Wait(50);
    EXPECT_EQ(opened, 0);
    // A click 1000 after the previous one does. Opening is queued, so the short waits let it run.
    now += 1000;
    click(0);
    Wait(50);
    EXPECT_EQ(opened, 1);
    // After the viewer the list is built again with the newest selected.
    EXPECT_EQ(SelectedCard(*page), 2);
    // The earlier click was on a card from before the rebuild, so this click 500 later does not
    // open anything.
    now += 500;
    click(1);
    Wait(50);
    EXPECT_EQ(opened, 1);
}

TEST_F(ReleasesTest, PageCreatesReleasesAndDropsRolledBackCards)
{
    auto page = TfrmPwBase::Create<TpgReleases>();
    page->show();
    // The runner fills in and confirms the create dialog, and answers a viewer by rolling back
    // with OK queued.
    TfrmPwBase::SetModalRunner([&](TfrmPwBase& form) {
        if (qobject_cast<TfrmCreateRelease*>(&form)) {
            Get<QPlainTextEdit>(&form, "memNotes")->setPlainText(QStringLiteral("From the page"));
            Get<QPushButton>(&form, "btnOk")->click();
        } else if (qobject_cast<TfrmRelease*>(&form)) {
            TPwDialogSeam::SetNextAnswer(mrOk);
            Get<QPushButton>(&form, "btnRollBackToRelease")->click();
        }
        return int(mrNone);
    });
    Get<QPushButton>(page.get(), "btnCreateRelease")->click();
    ASSERT_EQ(page->Cards().size(), 1u);
    EXPECT_EQ(page->Cards()[0]->Notes->text(), "From the page");
    // A real change, so the second release can be made.
    TypeCuts("101", Key("103")->Cuts);
    Get<QPushButton>(page.get(), "btnCreateRelease")->click();
    ASSERT_EQ(page->Cards().size(), 2u);
    EXPECT_EQ(SelectedCard(*page), 2);
    // Without a change the dialog's OK stays disabled and nothing is added.
    Get<QPushButton>(page.get(), "btnCreateRelease")->click();
    EXPECT_EQ(page->Cards().size(), 2u);

    page->SelectRelease(2);
    // Opening release 2 rolls it back, so the page is left with only release 1, selected.
    Get<QPushButton>(page.get(), "btnOpenRelease")->click();
    ASSERT_EQ(page->Cards().size(), 1u);
    EXPECT_EQ(SelectedCard(*page), 1);
}

TEST_F(ReleasesTest, PrintOfAReleaseCarriesItsFields)
{
    // The printed PDF is read back as text, so the test skips when the tool is missing.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) not installed";
    TwoReleases();
    auto v = NewViewer(2);
    const QString pdf = Home.File(QStringLiteral("release.pdf"));
    TPwDialogSeam::SetNextPrintFile(pdf);
    // The runner checks that the print form was set up for a release and confirms it. The queued
    // print file receives the output.
    TfrmPwBase::SetModalRunner([](TfrmPwBase& form) {
        if (auto* print = qobject_cast<TfrmPrint*>(&form)) {
            EXPECT_TRUE(print->Inputs.IsRelease);
            Get<QPushButton>(print, "btnOk")->click();
        }
        return int(mrNone);
    });
    Get<QPushButton>(v.get(), "btnPrint")->click();
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess p;
    // "-layout" keeps columns on their lines, and "-" sends the text to standard output.
    p.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(Get<QLabel>(v.get(), "_lblReleaseDate")->text())) << text.toStdString();
    EXPECT_TRUE(text.contains("Second issue")) << text.toStdString();
    // The notes are printed trimmed. The labels appear by their phrase names, each followed by its
    // value.
    EXPECT_FALSE(text.contains("  Second issue  \n"));
    EXPECT_TRUE(text.contains(QRegularExpression("lblReleaseNumber.Caption +2\\b"))) << text.toStdString();
    EXPECT_TRUE(text.contains(
        QRegularExpression("lblReleaseDate.Caption +" + Get<QLabel>(v.get(), "_lblReleaseDate")->text())));
    // The key section holds only what release 2 issued.
    const qsizetype keys = text.indexOf("Print.Keys");
    const qsizetype locks = text.indexOf("Print.Locks");
    ASSERT_TRUE(keys >= 0 && locks > keys);
    const QString keySection = text.mid(keys, locks - keys);
    EXPECT_TRUE(keySection.contains(QRegularExpression("\\b101\\b")));
    EXPECT_FALSE(keySection.contains(QRegularExpression("\\b(GMK|102|201)\\b"))) << keySection.toStdString();
}

TEST_F(ReleasesTest, ProjectWindowShowsTheReleasesPageAndBuildsItsListOnFirstShow)
{
    TwoReleases();
    auto project = TfrmPwBase::Create<TfrmProject>();
    project->show();
    auto* button = Get<QPushButton>(project.get(), "btnReleasesTab");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isHidden());
    TpgReleases* page = project->ReleasesPage();
    ASSERT_NE(page, nullptr);
    // The page exists before it is shown, but its cards are built only on its first show.
    EXPECT_TRUE(page->Cards().empty()) << "the list is built on the page's first show";
    button->click();
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->Cards().size(), 2u);
    EXPECT_EQ(SelectedCard(*page), 2);
}

// Notes typed in the viewer are not dropped by Close or Esc: Yes saves them, No drops them, Cancel (and the
// close box's Esc) stays in the viewer with the typed text; Enter saves.
TEST_F(ReleasesTest, TypedNotesAreSavedDroppedOrKeptAsTheUserAnswers)
{
    ASSERT_TRUE(Release(QStringLiteral("First")));
    const struct
    {
        const char* How;
        int Answer; // mrNone: Enter
        bool StaysOpen;
        bool Saved;
    } cases[] = {
        {"Close", mrCancel, true, false}, {"Esc", mrCancel, true, false}, {"Esc", mrNo, false, false},
        {"Close", mrNo, false, false},    {"Close", mrYes, false, true},  {"Esc", mrNone, false, true},
    };
    // Tracks the notes expected in the database after each case. Only cases that save change it.
    QString stored = QStringLiteral("First");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.How) + " " + std::to_string(c.Answer));
        auto v = NewViewer(1);
        auto* memo = Get<QPlainTextEdit>(v.get(), "memNotes");
        // A counter makes each typed text distinct, so a later case cannot pass on an earlier
        // case's saved text.
        const QString typed = QStringLiteral("Typed %1").arg(++n);
        memo->setPlainText(typed);
        const qsizetype boxes = TPwDialogSeam::ShownBoxes().size();
        // mrNone queues nothing, which stands for Enter, so the default button (Save) answers.
        if (c.Answer != mrNone)
            TPwDialogSeam::SetNextAnswer(c.Answer);
        if (QLatin1String(c.How) == QLatin1String("Close"))
            Get<QPushButton>(v.get(), "btnClose")->click();
        else
            jobtest::Press(memo, Qt::Key_Escape);
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), boxes + 1);
        // Every case asks once, offering Save, Discard and Cancel, with Save as the default.
        EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().Buttons, mbSave | mbDiscard | mbCancel);
        EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().DefaultButton, mbSave);
        EXPECT_EQ(v->isVisible(), c.StaysOpen);
        if (c.StaysOpen) {
            EXPECT_EQ(memo->toPlainText(), typed);
        }
        if (c.Saved)
            stored = typed;
        EXPECT_EQ(SelectText("select release_notes from releases where release_id = 1"), stored);
    }
    // Unchanged notes close without a question.
    auto v = NewViewer(1);
    const qsizetype boxes = TPwDialogSeam::ShownBoxes().size();
    Get<QPushButton>(v.get(), "btnClose")->click();
    EXPECT_FALSE(v->isVisible());
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), boxes);
}

// Notes typed for a new release do not go with an aborted dialog without a question: Save creates the release
// with them, Discard drops them, Cancel (and the question's Esc) stays in the dialog; a release that cannot be
// made yet offers Discard and Cancel, and Enter stays. Empty notes go without a question.
TEST_F(ReleasesTest, TypedNotesOfANewReleaseAreKeptSavedOrDroppedAsTheUserAnswers)
{
    const struct
    {
        // The cases that cannot be released come last. Each one adds an uncoded key, and that key
        // stays for every following case.
        const char* How; // Abort, Esc or Close (the window's close box, Alt+F4)
        bool Creatable;
        int Answer; // mrNone: Enter
        bool StaysOpen;
        bool Released;
    } cases[] = {
        {"Esc", true, mrCancel, true, false},   {"Abort", true, mrCancel, true, false},
        {"Close", true, mrCancel, true, false}, {"Esc", true, mrNo, false, false},
        {"Close", true, mrNo, false, false},    {"Abort", true, mrYes, false, true},
        {"Esc", true, mrNone, false, true},     {"Esc", false, mrNone, true, false},
        {"Close", false, mrNo, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.How) + (c.Creatable ? " creatable " : " uncoded ") + std::to_string(c.Answer));
        // The new key X<count> has no cuts, so OK cannot be used and the question offers only
        // Discard and Cancel.
        if (!c.Creatable)
            File()->InsertKeys(File()->KeyCount(), {QStringLiteral("X%1").arg(File()->KeyCount())});
        const qint64 releases = File()->GetLastReleaseId();
        auto dialog = NewDialog();
        dialog->show();
        auto* memo = Get<QPlainTextEdit>(dialog.get(), "memNotes");
        memo->setPlainText(QStringLiteral("Typed notes"));
        // The seam is reset, so the question this case triggers is the only box recorded.
        TPwDialogSeam::Reset();
        if (c.Answer != mrNone)
            TPwDialogSeam::SetNextAnswer(c.Answer);
        if (QLatin1String(c.How) == QLatin1String("Abort"))
            Get<QPushButton>(dialog.get(), "btnAbort")->click();
        else if (QLatin1String(c.How) == QLatin1String("Esc"))
            jobtest::Press(memo, Qt::Key_Escape);
        else
            dialog->close();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        const auto& box = TPwDialogSeam::ShownBoxes().front();
        EXPECT_EQ(box.Buttons, c.Creatable ? mbSave | mbDiscard | mbCancel : mbDiscard | mbCancel);
        // An uncreatable release defaults to Cancel, so Enter keeps the dialog open.
        EXPECT_EQ(box.DefaultButton, c.Creatable ? mbSave : mbCancel);
        EXPECT_EQ(dialog->isVisible(), c.StaysOpen);
        if (c.StaysOpen) {
            EXPECT_EQ(memo->toPlainText(), "Typed notes");
        } else {
            // A closed dialog returns mrOk when the release was made and mrCancel otherwise.
            EXPECT_EQ(dialog->result(), c.Released ? int(mrOk) : int(mrCancel));
        }
        EXPECT_EQ(File()->GetLastReleaseId(), releases + (c.Released ? 1 : 0));
        if (c.Released) {
            EXPECT_EQ(SelectText(QStringLiteral("select release_notes from releases where release_id = %1")
                                     .arg(File()->GetLastReleaseId())),
                      "Typed notes");
            // 101 takes cuts that differ from its current ones, so the next creatable case has
            // something to release.
            TypeCuts("101", FAltCutsFor("101")); // something to release again
        }
    }
    // Notes that are empty or only whitespace count as untyped: Esc closes without a question.
    for (const char* notes : {"", "  \n "}) {
        auto dialog = NewDialog();
        dialog->show();
        Get<QPlainTextEdit>(dialog.get(), "memNotes")->setPlainText(QString::fromLatin1(notes));
        TPwDialogSeam::Reset();
        jobtest::Press(Get<QPlainTextEdit>(dialog.get(), "memNotes"), Qt::Key_Escape);
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
        EXPECT_FALSE(dialog->isVisible());
    }
}

// A greyed OK of the create-release dialog says why beside it.
// Counting what a release would take writes the records that changed, and nothing when none did: opening the
// dialog on a saved project and aborting leaves it unmodified, before the first release and after it.
TEST_F(ReleasesTest, CountingWithNothingToWriteLeavesTheProjectUnmodified)
{
    // The project is saved first, so only a write during counting can set the modified flag.
    File()->SaveAS(Home.File("office.pwk"));
    ASSERT_FALSE(File()->GetModified());
    // The dialog is discarded at once; its counting has already run inside NewDialog.
    NewDialog();
    EXPECT_FALSE(File()->GetModified()) << "before the first release";
    ASSERT_TRUE(Release(QStringLiteral("First")));
    File()->Save();
    ASSERT_FALSE(File()->GetModified());
    NewDialog();
    EXPECT_FALSE(File()->GetModified()) << "after it";
    // A record changed in memory is written, and that is a change.
    TypeCuts("101", Key("103")->Cuts);
    NewDialog();
    EXPECT_TRUE(File()->GetModified());
}

TEST_F(ReleasesTest, AGreyedOkSaysWhyBesideIt)
{
    // The label's text counts only while it is visible. It must be empty exactly when OK is
    // enabled.
    const auto why = [&] {
        auto d = NewDialog();
        d->show();
        auto* label = Get<QLabel>(d.get(), "_lblWhyNoRelease");
        EXPECT_NE(label, nullptr);
        const bool ok = Get<QPushButton>(d.get(), "btnOk")->isEnabled();
        const QString text = label && label->isVisibleTo(d.get()) ? label->text() : QString();
        EXPECT_EQ(ok, text.isEmpty()) << text.toStdString();
        return text;
    };
    EXPECT_EQ(why(), "");
    ASSERT_TRUE(Release(QStringLiteral("First")));
    EXPECT_EQ(why(), "CreateRelease_NothingChanged");
    File()->InsertKeys(File()->KeyCount(), {QStringLiteral("301")});
    // An uncoded key gives its own reason.
    EXPECT_EQ(why(), "CreateRelease_Uncoded");
}

// The releases are the named entries of a list for a screen reader, the selected one marked; Tab reaches each
// and selects it, Enter opens it.
TEST_F(ReleasesTest, ReleaseCardsAreTheEntriesOfANamedList)
{
    TwoReleases();
    // Real phrases are loaded, so the accessible names read as text rather than phrase names.
    jobtest::UseProgramPhrases();
    auto page = TfrmPwBase::Create<TpgReleases>();
    page->resize(500, 400);
    page->show();
    ASSERT_EQ(page->Cards().size(), 2u);
    // The cards' parent is exposed as a list named "Releases", and each card is a list item named
    // after its release and notes.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(page->Cards()[0]->parentWidget());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Releases");
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(page->Cards()[std::size_t(i)]);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->role(), QAccessible::ListItem);
        const QString name = entry->text(QAccessible::Name);
        EXPECT_TRUE(name.startsWith(QStringLiteral("Release %1 of ").arg(i + 1))) << name.toStdString();
        EXPECT_TRUE(name.endsWith(i == 0 ? QStringLiteral("First issue") : QStringLiteral("Second issue")))
            << name.toStdString();
        EXPECT_EQ(bool(entry->state().selected), i == 1);
    }
    // The page is made the active window so the focus call takes effect at once. Tab focus selects
    // the card it reaches.
    QApplication::setActiveWindow(page.get());
    page->Cards()[0]->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(SelectedCard(*page), 1);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(page->Cards()[0])->state().selected);
    qint64 opened = 0;
    TfrmPwBase::SetModalRunner([&](TfrmPwBase& form) {
        if (auto* viewer = qobject_cast<TfrmRelease*>(&form))
            opened = viewer->ReleaseId();
        return int(mrCancel);
    });
    // Opening builds the cards anew, this one with them: the release opens once the key is handled.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Enter only queues the opening, because opening rebuilds the cards, including the one
    // handling the key. The viewer opens once events are processed.
    QApplication::sendEvent(page->Cards()[0], &enter);
    EXPECT_EQ(opened, 0) << "opened inside the key's handler";
    QApplication::processEvents();
    EXPECT_EQ(opened, 1);
}
