/*
 * Drives the job windows through a fixture that imports an example order and generates its
 * bittings before each test: the jobs page, the job editor, the key and lock lookup, the release
 * viewer and the print dialog. Modal forms never block. TfrmPwBase::SetModalRunner installs a
 * callback that gets each form about to run modally, acts on it in place and returns a modal
 * result. TPwDialogSeam answers message boxes and file and print dialogs, and records what each
 * one showed. Checks go against widgets found by object name and against the database through
 * Rows.
 */
#include <functional>
#include <memory>
#include <QAbstractItemModel>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPrinter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwFile.h"
#include "jobs/uPwJob.h"
#include "keying/uSystemType.h"
#include "output/uImportJson.h"
#include "tests/core/PwFileTestUtil.h"
#include "tests/jobs/JobTestUtil.h"
#include "tests/WindowFixture.h"
#include "ui/uDialogs.h"
#include "jobs/uFrmJob.h"
#include "jobs/uFrmLookup.h"
#include "jobs/uFrmRelease.h"
#include "ui/uFrmPrint.h"
#include "jobs/uPgJobs.h"
#include "ui/uPgKeys.h"

using jobtest::Column;

namespace {

// Shorthand for the file held by Global. SetUp imports the example order into it, and the tests
// and helpers read and write through it.
TPwFile* File()
{
    return Global->File();
}

// Runs sql on the open file's database. As the tests use it, one row of one column comes back as a
// one-item list, for example {"1"} for a count of one.
QStringList Rows(const QString& sql)
{
    return pwfiletest::Rows(File()->GetDatabase(), sql);
}

// A mouse click at the middle of w.
void Click(QWidget* w)
{
    // The point is in w's own coordinates. The global position is mapped from the same point, so a
    // handler reading either one sees the same spot.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // On release the buttons still held are Qt::NoButton, while the button that changed stays
    // Qt::LeftButton, as a real click reports it.
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// findChild searches all descendants by objectName. A missing widget records a failure naming it,
// but the test goes on and nullptr is returned.
template <class T> T* Get(QWidget* form, const char* name)
{
    T* w = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Sets a grid cell as an in-place editor would and lets the queued edit run.
void EditCell(QTableView* grid, int row, int column, const QString& text)
{
    QAbstractItemModel* m = grid->model();
    // An ASSERT inside this void helper returns only from EditCell; the calling test carries on.
    ASSERT_TRUE(m->flags(m->index(row, column)) & Qt::ItemIsEditable);
    // Writes straight into the model, not through a delegate, so the model's own checks on the
    // typed text decide what happens.
    m->setData(m->index(row, column), text, Qt::EditRole);
    // Without this, the checks after EditCell would see the grid and database before the queued
    // edit had run.
    QCoreApplication::processEvents();
}

} // namespace

// The batch mode's example order, coded by the generic inline type.
class JobWindowsTest : public pwtest::TWindowTest
{
protected:
    // Runs in this order: the base window setup, then kept registries, then system type
    // registration and hooks, then the import of office.json. GenerateBittings is then called on
    // the system type of the file that the import produced.
    void SetUp() override
    {
        TWindowTest::SetUp();
        // Held in a unique_ptr so TearDown can release it at a chosen point, after the file is
        // closed.
        FRegistries = std::make_unique<pwtest::TKeptRegistries>();
        RegisterSystemTypes();
        InstallSystemTypeHooks();
        ImportJsonOrder(QStringLiteral(PW_TEST_DATA_DIR "/../../examples/office.json"));
        File()->GetSystemType()->GenerateBittings();
    }
    // Every global hook a test may set is cleared first: the modal runner, the error handler and
    // the page hooks. Their lambdas capture locals by reference, and those locals are gone once
    // the test ends. The file is then closed and the registries dropped, the reverse of SetUp.
    void TearDown() override
    {
        TfrmPwBase::SetModalRunner(nullptr);
        SetPwErrorHandler(nullptr);
        RecordPageHooks() = {};
        File()->CloseFile();
        FRegistries.reset();
        TWindowTest::TearDown();
    }
    // A job holding every key and lock once, as made from a release.
    qint64 JobWithEverything()
    {
        // The TPwJob goes out of scope at return; only its id is kept, and later tests load the
        // job again by that id.
        TPwJob job;
        job.NewJob(QStringLiteral("Everything"));
        AKeys keys;
        // Each key the file holds is added, then each lock, so the job's lines match the file's
        // keys and locks.
        for (const auto& k : File()->Keys)
            keys.push_back(*k);
        ALocks locks;
        for (const auto& l : File()->Locks)
            locks.push_back(*l);
        job.AddKeys(keys);
        job.AddLocks(locks);
        return job.JobId;
    }
    // Runs Check on the job editor shown for JobId (nested dialogs go to Nested).
    void WithEditor(qint64 JobId, const std::function<void(TfrmJob&)>& Check,
                    const std::function<int(TfrmPwBase&)>& Nested = {})
    {
        // Any TfrmJob is passed to Check and then answered mrOk. Every other form, such as a print
        // dialog opened from inside Check, goes to Nested, or is cancelled when Nested is empty.
        TfrmPwBase::SetModalRunner([&](TfrmPwBase& f) {
            if (auto* job = dynamic_cast<TfrmJob*>(&f)) {
                Check(*job);
                return int(mrOk);
            }
            return Nested ? Nested(f) : int(mrCancel);
        });
        // The editor is shown through the runner above, so Check runs inside this call, before it
        // returns.
        TfrmJob::ExecuteJob(JobId);
    }
    // Filled only after a test routes SetPwErrorHandler to append here.
    QStringList Errors;
    std::unique_ptr<pwtest::TKeptRegistries> FRegistries;
};

TEST_F(JobWindowsTest, JobsPageCreatesOnceReleasedAddsThroughTheLookupSavesAndDeletes)
{
    // Before any release exists, the page disables creating, opening and deleting jobs.
    auto page = TfrmPwBase::Create<TpgJobs>();
    page->show();
    page->LoadJobs();
    EXPECT_FALSE(Get<QPushButton>(page.get(), "btnCreateJob")->isEnabled());
    // Beside the greyed button, why it is greyed.
    auto* hint = Get<QLabel>(page.get(), "lblCreateJobHint");
    EXPECT_TRUE(hint->isVisibleTo(page.get()));
    // The fixture's phrases are codes, so the hint shows its own key instead of English text.
    EXPECT_EQ(hint->text(), "lblCreateJobHint.Caption");
    EXPECT_FALSE(Get<QPushButton>(page.get(), "btnLoadJob")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(page.get(), "btnDeleteJob")->isEnabled());
    // Once a release exists, reloading the page enables Create and hides the hint.
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    page->LoadJobs();
    ASSERT_TRUE(Get<QPushButton>(page.get(), "btnCreateJob")->isEnabled());
    EXPECT_FALSE(hint->isVisibleTo(page.get()));

    // Counts runs of the job editor; the Create click below must open it exactly once.
    int editors = 0;
    // This runner serves two forms. The job editor comes first, and its btnAddKey opens the lookup
    // through this same runner.
    TfrmPwBase::SetModalRunner([&](TfrmPwBase& f) {
        if (auto* lookup = dynamic_cast<TfrmLookup*>(&f)) {
            auto* search = Get<QLineEdit>(lookup, "edtSearch");
            auto* list = Get<QListWidget>(lookup, "lst");
            // Unfiltered, the lookup lists one item per key, each shown as "[number] description".
            EXPECT_EQ(list->count(), int(File()->KeyCount()));
            EXPECT_EQ(list->item(0)->text(), "[GMK] Grand master");
            // setText alone is not relied on to filter; edtSearchChange only starts a 500 ms
            // timer. Waiting 600 ms lets the timer fire, so the filtered list holds GMK, MK1 and
            // MK2, and rows 1 and 2 pick MK1 and MK2.
            search->setText(QStringLiteral("MK"));
            lookup->edtSearchChange();
            EXPECT_TRUE(lookup->Timer()->isActive());
            EXPECT_EQ(lookup->Timer()->interval(), 500);
            Wait(600);
            EXPECT_FALSE(lookup->Timer()->isActive());
            EXPECT_EQ(list->count(), 3); // GMK, MK1, MK2
            list->item(1)->setSelected(true);
            list->item(2)->setSelected(true);
            Get<QPushButton>(lookup, "btnOk")->click();
            // mrNone leaves in place the result the form set through its own OK button; the lookup
            // test below gets mrOk from ShowModal this way.
            return int(mrNone);
        }
        auto* job = dynamic_cast<TfrmJob*>(&f);
        if (!job)
            return int(mrCancel);
        ++editors;
        // A new job's title is today's date written in the C locale, so the month is in English
        // whatever the system locale.
        EXPECT_EQ(Get<QLineEdit>(job, "edtJobTitle")->text(),
                  QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd MMM yyyy")));
        EXPECT_TRUE(job->IsOpenForChanges());
        // Adding keys switches to the keys tab, lists MK1 and MK2 with quantity 1 each, and shows
        // one copy row for the current key.
        Get<QPushButton>(job, "btnAddKey")->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(Get<QTabWidget>(job, "_pc")->currentWidget()->objectName(), "tsJobKeys");
        EXPECT_EQ(Column(Get<QTableView>(job, "grdKeys"), 0), QStringList({"MK1", "MK2"}));
        EXPECT_EQ(Column(Get<QTableView>(job, "grdKeys"), 3), QStringList({"1", "1"}));
        EXPECT_EQ(Column(Get<QTableView>(job, "grdKeyInstances"), 0).size(), 1);

        // A detail edit is saved one second later.
        Get<QLineEdit>(job, "edtTheirReference")->setText(QStringLiteral("PO-77"));
        // The edit only starts ChangedTimer. The row appears in the database after the 1.2 s wait,
        // past the one-second delay.
        EXPECT_TRUE(job->ChangedTimer()->isActive());
        EXPECT_TRUE(Rows(QStringLiteral("select title from jobs where their_reference = 'PO-77'")).isEmpty());
        Wait(1200);
        EXPECT_EQ(Rows(QStringLiteral("select count(*) from jobs where their_reference = 'PO-77'")),
                  QStringList({"1"}));

        // The padlock closes the job: no more adding or quantity edits; the part column stays open.
        Click(Get<QWidget>(job, "_pnlLockJob"));
        EXPECT_FALSE(job->IsOpenForChanges());
        EXPECT_TRUE(Get<QLabel>(job, "imgClosed")->isVisibleTo(job));
        EXPECT_FALSE(Get<QLabel>(job, "imgOpen")->isVisibleTo(job));
        EXPECT_FALSE(Get<QPushButton>(job, "btnAddKey")->isEnabled());
        QAbstractItemModel* keys = Get<QTableView>(job, "grdKeys")->model();
        EXPECT_FALSE(keys->flags(keys->index(0, 3)) & Qt::ItemIsEditable);
        QAbstractItemModel* locks = Get<QTableView>(job, "grdLocks")->model();
        EXPECT_EQ(locks->rowCount(), 0);
        return int(mrNone); // closing saves the pending status
    });
    // The editor runs inside this click. Afterwards the job is listed with status 4, the same
    // value the padlock test finds after closing, and with the saved reference, in black.
    Get<QPushButton>(page.get(), "btnCreateJob")->click();
    EXPECT_EQ(editors, 1);
    ASSERT_EQ(page->Jobs().size(), 1u);
    EXPECT_EQ(page->Jobs()[0].Status, 4);
    EXPECT_EQ(page->Jobs()[0].TheirReference, "PO-77");
    QTableView* grid = Get<QTableView>(page.get(), "grdJobs");
    EXPECT_EQ(grid->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    EXPECT_TRUE(Get<QPushButton>(page.get(), "btnLoadJob")->isEnabled());

    // Enter on the list opens the job; its window runs its own event loop and the list is refilled after it, so it
    // opens once the key is handled.
    qint64 opened = 0;
    TfrmPwBase::SetModalRunner([&](TfrmPwBase& f) {
        if (auto* job = dynamic_cast<TfrmJob*>(&f))
            opened = job->Job.JobId;
        return int(mrCancel);
    });
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(grid, &enter);
    // Still 0 right after the key event, which shows that opening is deferred; processEvents then
    // runs it for the selected job.
    EXPECT_EQ(opened, 0) << "opened inside the key's handler";
    QApplication::processEvents();
    EXPECT_EQ(opened, page->Jobs()[0].ID);

    // A quote is listed in blue.
    File()->GetDatabase()->ExecSQL(QStringLiteral("update jobs set job_status = 1"));
    page->LoadJobs();
    EXPECT_EQ(grid->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));

    // Answering No keeps the job. The seam records the warning box so its text and type can be
    // checked.
    TPwDialogSeam::SetNextAnswer(mrNo);
    Get<QPushButton>(page.get(), "btnDeleteJob")->click();
    EXPECT_EQ(page->Jobs().size(), 1u);
    ASSERT_FALSE(TPwDialogSeam::ShownBoxes().isEmpty());
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().Text, "dlgConfirm_DeleteJob");
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().Type, mtWarning);
    // Enter keeps the job.
    Get<QPushButton>(page.get(), "btnDeleteJob")->click();
    // With no answer set, the seam falls back to the box's default button. That button is No, so
    // the job stays.
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().DefaultButton, mbNo);
    EXPECT_EQ(page->Jobs().size(), 1u);
    // Yes deletes the job along with its job_key_detail rows, and with nothing left to select,
    // Delete is disabled.
    TPwDialogSeam::SetNextAnswer(mrYes);
    Get<QPushButton>(page.get(), "btnDeleteJob")->click();
    EXPECT_TRUE(page->Jobs().empty());
    EXPECT_TRUE(Rows(QStringLiteral("select * from job_key_detail")).isEmpty());
    EXPECT_FALSE(Get<QPushButton>(page.get(), "btnDeleteJob")->isEnabled());
}

TEST_F(JobWindowsTest, TypedQuantitiesAndEmptiedStampingsAskBeforeTheyDelete)
{
    const qint64 id = JobWithEverything();
    WithEditor(id, [&](TfrmJob& job) {
        Get<QTabWidget>(&job, "_pc")->setCurrentWidget(Get<QWidget>(&job, "tsJobKeys"));
        auto* grid = Get<QTableView>(&job, "grdKeys");
        const QStringList numbers = Column(grid, 0);
        // MK1's row is found by its text, because nothing here fixes the order of the rows.
        const int row = int(numbers.indexOf("MK1"));
        const qint64 mk1 = File()->FindKeyByNumber("MK1")->ID;
        grid->setCurrentIndex(grid->model()->index(row, 0));
        // A quantity of 3 gives three copy rows, one stamping each, in grdKeyInstances.
        EditCell(grid, row, 3, QStringLiteral("3"));
        EXPECT_EQ(File()->GetJobKeyQuantity(id, mk1), 3);
        auto* copies = Get<QTableView>(&job, "grdKeyInstances");
        EXPECT_EQ(Column(copies, 0).size(), 3);

        // Text, a negative number or nothing is no quantity: refused in one line under the grid, no question.
        auto* refusal = Get<QLabel>(&job, "_lblKeysRefusal");
        // Each bad entry leaves the quantity at 3 in both the database and the grid, and shows no
        // message box. It is refused in the label instead. " " trims to empty and gets
        // Error_QuantityEmpty; "abc", "-2" and "2.5" get Error_NotAQuantity.
        for (const char* bad : {"abc", "-2", " ", "2.5"}) {
            // The number of boxes shown so far; a new question would show up as a change in this
            // size.
            const qsizetype boxes = TPwDialogSeam::ShownBoxes().size();
            EditCell(grid, row, 3, QString::fromLatin1(bad));
            EXPECT_EQ(File()->GetJobKeyQuantity(id, mk1), 3) << bad;
            EXPECT_EQ(Column(grid, 3)[row], "3") << bad;
            EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), boxes) << bad;
            EXPECT_TRUE(refusal->isVisibleTo(&job)) << bad;
            const QString typed = QString::fromLatin1(bad).trimmed();
            EXPECT_EQ(refusal->text(),
                      typed.isEmpty() ? QStringLiteral("Error_QuantityEmpty") : QStringLiteral("Error_NotAQuantity"))
                << bad;
        }
        // 0 removes the line, once asked; Enter answers No.
        EditCell(grid, row, 3, QStringLiteral("0"));
        EXPECT_EQ(File()->GetJobKeyQuantity(id, mk1), 3);
        EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().Text, "dlgConfirm_DeleteJobLine");
        EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().DefaultButton, mbNo);
        EXPECT_FALSE(refusal->isVisibleTo(&job));
        // Emptying a stamping asks, then deletes that copy only; Enter answers No.
        EditCell(copies, 0, 0, QString());
        EXPECT_EQ(Column(copies, 0).size(), 3);
        EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().Text, "dlgConfirm_DeleteJobCopy");
        EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().DefaultButton, mbNo);
        TPwDialogSeam::SetNextAnswer(mrYes);
        EditCell(copies, 0, 0, QString());
        EXPECT_EQ(Column(copies, 0).size(), 2);
        EXPECT_EQ(File()->GetJobKeyQuantity(id, mk1), 2);
        EXPECT_EQ(Column(grid, 3)[row], "2");

        // A stamping in use is refused with the error; the copy keeps its own.
        SetPwErrorHandler([this](const QString& message) { Errors << message; });
        const QStringList before = Column(copies, 0);
        // Gives copy 0 the stamping copy 1 already has. That raises exactly one error, and both
        // copies keep their stampings.
        EditCell(copies, 0, 0, before[1]);
        EXPECT_EQ(Errors.size(), 1);
        EXPECT_EQ(Column(copies, 0), before);

        // Answering Yes to quantity 0 removes the MK1 line from the job and from the grid.
        TPwDialogSeam::SetNextAnswer(mrYes);
        EditCell(grid, row, 3, QStringLiteral("0"));
        EXPECT_EQ(File()->GetJobKeyQuantity(id, mk1), 0);
        EXPECT_FALSE(Column(grid, 0).contains("MK1"));
    });
}

TEST_F(JobWindowsTest, CsvExportWritesEveryCopyOfTheShownTab)
{
    const qint64 id = JobWithEverything();
    // GMK's quantity becomes 2, so GMK must appear on two lines of the file.
    TPwJob::SetKeyQuantity(id, File()->FindKeyByNumber("GMK")->ID, 2, true);
    const QString name = Home.File(QStringLiteral("job.csv"));
    WithEditor(id, [&](TfrmJob& job) {
        auto* button = Get<QPushButton>(&job, "btnCSVExport");
        // The save dialog is a child of the editor, created before any click, and it proposes the
        // csv extension.
        auto* dialog = job.findChild<TPwFileDialog*>(QStringLiteral("dlgSave"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->DefaultExt, "csv");
        // Export stays disabled on the details tab and is enabled once the keys tab is shown.
        EXPECT_FALSE(button->isEnabled());
        Get<QTabWidget>(&job, "_pc")->setCurrentWidget(Get<QWidget>(&job, "tsJobKeys"));
        ASSERT_TRUE(button->isEnabled());
        TPwDialogSeam::SetNextFileName(name);
        button->click();
    });
    // The seam records each file dialog shown; the last one must have been a save dialog.
    const TPwDialogSeam::RShownFileDialog shown = TPwDialogSeam::ShownFileDialogs().back();
    EXPECT_EQ(shown.Kind, TPwFileDialog::fdSave);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Every field is quoted and every line ends in CRLF. The header holds the column codes, and
    // then each key has one line per stamping, in the order of the reloaded job.
    QByteArray expected = "\"colKeyNumber\",\"colKeyDescription\",\"colKeyCuts\",\"colStamping\"\r\n";
    TPwJob job;
    job.Load(id);
    for (const RJobKey& k : job.Keys)
        for (const RIDCaption& c : TPwJob::LoadKeyStampings(id, k.ID))
            expected += "\"" + k.Number.toUtf8() + "\",\"" + k.Description.toUtf8() + "\",\"" + k.Cuts.toUtf8() +
                        "\",\"" + c.Caption.toUtf8() + "\"\r\n";
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(bytes.contains("\"GMK\",\"Grand master\""));
    EXPECT_EQ(bytes.count("\"GMK\""), 2);
    // No ".tmp" file may remain next to the exported file.
    EXPECT_FALSE(QFile::exists(name + QStringLiteral(".tmp")));
}

TEST_F(JobWindowsTest, TheFirstJobIsPrefilledFromTheOrderOnlyOnce)
{
    const qint64 id = JobWithEverything();
    WithEditor(id, [&](TfrmJob& job) {
        // The first opening fills the contact, the notes and the quantities from the imported
        // order, which gives MK1 a quantity of 3.
        EXPECT_EQ(Get<QLineEdit>(&job, "edtContactName")->text(), "J. Fenwick");
        EXPECT_TRUE(Get<QPlainTextEdit>(&job, "memNotes")->toPlainText().endsWith("Price on Web = 0.00"));
        Get<QPlainTextEdit>(&job, "memNotes")->setPlainText(QStringLiteral("Call first"));
    });
    EXPECT_EQ(File()->GetJobKeyQuantity(id, File()->FindKeyByNumber("MK1")->ID), 3);
    // After the notes and the quantity are changed, a second opening must keep both: "Call first"
    // and quantity 1 show that the order is not applied again.
    TPwJob::SetKeyQuantity(id, File()->FindKeyByNumber("MK1")->ID, 1, true);
    WithEditor(id,
               [&](TfrmJob& job) { EXPECT_EQ(Get<QPlainTextEdit>(&job, "memNotes")->toPlainText(), "Call first"); });
    EXPECT_EQ(File()->GetJobKeyQuantity(id, File()->FindKeyByNumber("MK1")->ID), 1);
}

TEST_F(JobWindowsTest, PrintsTheJobWithItsHardwareTotalsToPdf)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The printed PDF is read back through pdftotext, so the test is skipped without it.
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) not installed";
    const qint64 id = JobWithEverything();
    const QString name = Home.File(QStringLiteral("job.pdf"));
    bool totalsTicked = false;
    WithEditor(
        id,
        [&](TfrmJob& job) {
            QAbstractItemModel* totals = Get<QTableView>(&job, "grdHardware")->model();
            // An ASSERT here returns from the lambda only; the editor still closes through the
            // runner.
            ASSERT_GE(totals->rowCount(), 1);
            // The first totals row is "Key Blanks". Its count is the sum of all job_keys
            // quantities, 22 for the example order.
            EXPECT_EQ(totals->index(0, 2).data().toString(), "Key Blanks");
            // The order's quantities (prefilled on this first showing) are what must be cut.
            EXPECT_EQ(QStringList(totals->index(0, 0).data().toString()),
                      Rows(QStringLiteral("select sum(quantity) from job_keys")));
            EXPECT_EQ(totals->index(0, 0).data().toString(), "22");
            Get<QLineEdit>(&job, "edtOurReference")->setText(QStringLiteral("OUR-9"));
            // The seam sends the print to name, and the print form is handled by the second
            // lambda.
            TPwDialogSeam::SetNextPrintFile(name);
            Get<QPushButton>(&job, "btnPrint")->click();
        },
        [&](TfrmPwBase& f) {
            auto* print = dynamic_cast<TfrmPrint*>(&f);
            if (!print)
                return int(mrCancel);
            // Records whether the print form starts with hardware totals chosen, then presses its
            // OK button.
            totalsTicked = print->Choice().HardwareTotals;
            EXPECT_NE(print->Inputs.Job, nullptr);
            print->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
            return int(mrNone);
        });
    EXPECT_TRUE(totalsTicked);
    // The pending edit was saved before printing.
    EXPECT_EQ(Rows(QStringLiteral("select our_reference from jobs")), QStringList({"OUR-9"}));
    QProcess p;
    // "-layout" keeps columns in place, and "-" writes the text to standard output; up to 30 s is
    // allowed.
    p.start(pdftotext, {QStringLiteral("-layout"), name, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("Key Blanks"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("OUR-9"))) << text.left(2000).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("GMK")));
}

TEST_F(JobWindowsTest, PrintProposesAFileNamedAfterTheProjectAndTheJob)
{
    const QString project = Home.File(QStringLiteral("Harbour.pwk"));
    // Gives the project a file name, since the proposed PDF name is built from it.
    File()->SaveAS(project);
    const qint64 id = JobWithEverything();
    QString proposed;
    WithEditor(id, [&](TfrmJob& job) {
        Get<QPushButton>(&job, "btnPrint")->click(); // the seam cancels the print dialog
        // The proposed name is read from the print dialog's printer after the seam cancels the
        // dialog.
        proposed = job.findChild<TPwPrintDialog*>(QStringLiteral("dlgPrint"))->Printer()->OutputFileName();
    });
    const QString folder = QFileInfo(project).absolutePath() + QLatin1Char('/');
    // Only the start (project folder and "Harbour - ") and the end (" Everything.pdf") are
    // checked; the part between them is not.
    EXPECT_TRUE(proposed.startsWith(folder + QStringLiteral("Harbour - "))) << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(QStringLiteral(" Everything.pdf"))) << proposed.toStdString();
}

// Tab and Shift+Tab go on to the next or previous control from every grid of the job windows, and leave the
// grid's current cell where it was.
TEST_F(JobWindowsTest, TabAndShiftTabLeaveEveryGrid)
{
    // A release is needed so that ShowRelease(1) below has something to show.
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    const qint64 id = JobWithEverything();
    struct RGridCase
    {
        const char* Window;
        const char* Tab;
        const char* Grid;
    };
    // The loops below pick entries by index, 5 for the jobs page and 6 and 7 for the release
    // viewer, so the order of the list matters.
    const RGridCase cases[] = {
        {"job", "tsJobDetails", "grdHardware"},    {"job", "tsJobKeys", "grdKeys"},
        {"job", "tsJobKeys", "grdKeyInstances"},   {"job", "tsJobLocks", "grdLocks"},
        {"job", "tsJobLocks", "grdLockInstances"}, {"jobs", nullptr, "grdJobs"},
        {"release", "tsKeys", "grdKeys"},          {"release", "tsLocks", "grdLocks"},
    };
    const auto check = [](QWidget* window, const RGridCase& c) {
        SCOPED_TRACE(std::string(c.Window) + " " + c.Grid);
        if (c.Tab)
            Get<QTabWidget>(window, "_pc")->setCurrentWidget(Get<QWidget>(window, c.Tab));
        auto* grid = Get<QAbstractItemView>(window, c.Grid);
        ASSERT_NE(grid, nullptr);
        // QApplication::focusWidget reports focus only in the active window, so the window is made
        // active before the grid is focused.
        QApplication::setActiveWindow(window);
        for (const auto& [key, modifiers] :
             {std::pair{Qt::Key_Tab, Qt::NoModifier}, std::pair{Qt::Key_Backtab, Qt::ShiftModifier}}) {
            grid->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), grid);
            // At least one row is needed so that index(0, 0) is a real cell and the check on the
            // current cell means something.
            ASSERT_GT(grid->model()->rowCount(), 0);
            grid->setCurrentIndex(grid->model()->index(0, 0));
            const QModelIndex current = grid->currentIndex();
            QKeyEvent event(QEvent::KeyPress, key, modifiers);
            QApplication::sendEvent(grid, &event);
            QWidget* focus = QApplication::focusWidget();
            // Focus must go to another widget that is neither the grid nor inside it, such as one
            // of its editors.
            EXPECT_TRUE(focus && focus != grid && !grid->isAncestorOf(focus)) << key;
            EXPECT_EQ(grid->currentIndex(), current) << "moved inside the grid";
        }
    };
    // The job editor handles only the cases whose window is "job".
    WithEditor(id, [&](TfrmJob& job) {
        for (const RGridCase& c : cases)
            if (QLatin1String(c.Window) == QLatin1String("job"))
                check(&job, c);
    });
    auto page = TfrmPwBase::Create<TpgJobs>();
    page->show();
    page->LoadJobs();
    check(page.get(), cases[5]);
    auto viewer = TfrmPwBase::Create<TfrmRelease>();
    viewer->ShowRelease(1);
    viewer->show();
    for (const RGridCase& c : {cases[6], cases[7]})
        check(viewer.get(), c);
}

// What a screen reader says for the grids and the own buttons of the job windows, and the Alt+letter of
// each button: named by what it is, never empty, and no letter twice in a window.
TEST_F(JobWindowsTest, GridsAndButtonsAreNamedAndButtonsHaveTheirOwnLetters)
{
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    const qint64 id = JobWithEverything();
    // Swaps the fixture's codes for the program's English phrases, so names compare against
    // readable text such as "Add keys".
    jobtest::UseProgramPhrases();
    struct RNameCase
    {
        const char* Control;
        const char* Name;
        const char* Mnemonic; // '' for a grid
    };
    const auto check = [](QWidget* window, std::initializer_list<RNameCase> cases) {
        // Showing the window and running its events makes sure the accessible interfaces and the
        // button texts are in place before they are read.
        window->show();
        QApplication::processEvents();
        for (const RNameCase& c : cases) {
            SCOPED_TRACE(c.Control);
            auto* w = window->findChild<QWidget*>(QString::fromLatin1(c.Control));
            ASSERT_NE(w, nullptr);
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(iface, nullptr);
            EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(c.Name));
            // A grid's Mnemonic is "", so its first character is zero and only buttons have their
            // Alt+letter checked.
            if (auto* button = qobject_cast<QAbstractButton*>(w); button && *c.Mnemonic) {
                EXPECT_EQ(QKeySequence::mnemonic(button->text()).toString(), QString::fromLatin1(c.Mnemonic));
            }
        }
        QStringList letters;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            const QString letter = QKeySequence::mnemonic(button->text()).toString();
            // Hidden buttons are skipped, so only letters a user can reach count toward
            // duplicates.
            if (!letter.isEmpty() && button->isVisibleTo(window)) {
                EXPECT_FALSE(letters.contains(letter)) << letter.toStdString() << " twice";
                letters << letter;
            }
        }
    };
    WithEditor(id, [&](TfrmJob& job) {
        check(&job, {{"grdKeys", "Keys", ""},
                     {"grdLocks", "Locks", ""},
                     {"grdKeyInstances", "Keys: copies and their stampings", ""},
                     {"grdLockInstances", "Locks: copies and their stampings", ""},
                     {"grdHardware", "Hardware totals", ""},
                     {"btnPrint", "Print", "Alt+P"},
                     {"btnAddKey", "Add keys", "Alt+K"},
                     {"btnAddLock", "Add locks", "Alt+L"},
                     {"btnCSVExport", "Export CSV", "Alt+E"}});
    });
    // The page is not shown here because check shows it.
    auto page = TfrmPwBase::Create<TpgJobs>();
    page->LoadJobs();
    check(page.get(), {{"grdJobs", "Jobs", ""},
                       {"btnCreateJob", "Create job", "Alt+R"},
                       {"btnLoadJob", "Open job", "Alt+J"},
                       {"btnDeleteJob", "Delete job", "Alt+D"}});
    auto viewer = TfrmPwBase::Create<TfrmRelease>();
    viewer->ShowRelease(1);
    check(viewer.get(), {{"grdKeys", "Keys", ""},
                         {"grdLocks", "Locks", ""},
                         {"btnRollBackToRelease", "Roll Back to This Release", "Alt+B"},
                         {"btnCreateJob", "Create job", "Alt+R"},
                         {"btnSave", "Save Notes", "Alt+S"}});
    // The lookup is checked once for keys and once for locks; ShowLocks decides the list's name.
    for (const bool locks : {false, true}) {
        auto lookup = TfrmPwBase::Create<TfrmLookup>();
        lookup->ShowLocks = locks;
        check(lookup.get(), {{"lst", locks ? "Locks" : "Keys", ""}});
    }
}

// The padlock is a control of its own: Tab reaches it, Space switches it, and it says whether the job is open.
TEST_F(JobWindowsTest, PadlockIsAFocusableToggleThatSaysOpenOrDone)
{
    const qint64 id = JobWithEverything();
    WithEditor(id, [&](TfrmJob& job) {
        auto* padlock = Get<QAbstractButton>(&job, "_pnlLockJob");
        ASSERT_NE(padlock, nullptr);
        // Tab focus is checked on the policy's flag, so StrongFocus also passes.
        EXPECT_TRUE(padlock->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(padlock);
        ASSERT_NE(iface, nullptr);
        EXPECT_TRUE(iface->state().checkable);
        QApplication::setActiveWindow(&job);
        padlock->setFocus();
        const struct
        {
            bool Open;
            const char* Name;
        } states[] = {{true, "JobOpenForChanges"}, {false, "JobDone"}, {true, "JobOpenForChanges"}};
        for (const auto& state : states) {
            EXPECT_EQ(job.IsOpenForChanges(), state.Open);
            EXPECT_EQ(iface->text(QAccessible::Name), state.Name);
            EXPECT_EQ(bool(iface->state().checked), !state.Open);
            EXPECT_EQ(Get<QLabel>(&job, "imgOpen")->isVisibleTo(&job), state.Open);
            // The key is sent as both a press and a release, with the text " ".
            jobtest::Press(padlock, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        }
        EXPECT_FALSE(job.IsOpenForChanges());
    });
    // Closing the job with the padlock stores job_status 4.
    EXPECT_EQ(Rows(QStringLiteral("select job_status from jobs where job_id = %1").arg(id)), QStringList({"4"}));
}

// Enter in the search box never closes the lookup with nothing added: the list is filtered by what was typed
// and the lookup says what to do.
TEST_F(JobWindowsTest, LookupEnterWithNothingChosenStaysOpenAndSaysWhy)
{
    auto lookup = TfrmPwBase::Create<TfrmLookup>();
    int result = -1;
    TfrmPwBase::SetModalRunner([&](TfrmPwBase& form) {
        auto* search = Get<QLineEdit>(&form, "edtSearch");
        auto* list = Get<QListWidget>(&form, "lst");
        search->setFocus();
        for (const QChar c : QStringLiteral("mk"))
            jobtest::Press(search, Qt::Key_M + (c.unicode() - 'm'), Qt::NoModifier, QString(c));
        EXPECT_EQ(search->text(), "mk");
        // Enter with nothing selected keeps the form open and applies the typed filter at once,
        // without waiting for the timer. It then explains the refusal with LookupNoKey.
        jobtest::Press(search, Qt::Key_Return);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(list->count(), 3) << "the typed filter applies at once";
        auto* why = Get<QLabel>(&form, "_lblRefusal");
        EXPECT_TRUE(why->isVisibleTo(&form));
        EXPECT_EQ(why->text(), "LookupNoKey");
        // Item 1 of the filtered list (GMK, MK1, MK2) is MK1, so a second Enter closes the lookup
        // with MK1's id as the only selection.
        list->item(1)->setSelected(true);
        jobtest::Press(search, Qt::Key_Return);
        EXPECT_FALSE(form.isVisible());
        return int(mrNone);
    });
    result = lookup->ShowModal();
    EXPECT_EQ(result, mrOk);
    ASSERT_EQ(lookup->SelectedIds.size(), 1u);
    EXPECT_EQ(lookup->SelectedIds[0], File()->FindKeyByNumber("MK1")->ID);
}

// The part-number editor starts at the line's own part, so taking it unchanged keeps the part.
TEST_F(JobWindowsTest, PartEditorStartsAtTheLinesPart)
{
    const qint64 id = JobWithEverything();
    // The job's lock lines must hold a real part, not 0; otherwise the editor's starting part
    // would not be worth checking.
    const QStringList before = Rows(QStringLiteral("select hardware_id from job_locks where job_id = %1").arg(id));
    ASSERT_FALSE(before.isEmpty());
    ASSERT_NE(before.front(), "0");
    WithEditor(id, [&](TfrmJob& job) {
        Get<QTabWidget>(&job, "_pc")->setCurrentWidget(Get<QWidget>(&job, "tsJobLocks"));
        auto* grid = Get<QTableView>(&job, "grdLocks");
        const QModelIndex cell = grid->model()->index(0, 2);
        QAbstractItemDelegate* delegate = grid->itemDelegateForIndex(cell);
        QStyleOptionViewItem option;
        option.rect = grid->visualRect(cell);
        // The editor is made through the delegate outside the view's own editing, so unique_ptr
        // deletes it when the lambda ends.
        std::unique_ptr<QWidget> editor(delegate->createEditor(grid->viewport(), option, cell));
        delegate->setEditorData(editor.get(), cell);
        auto* box = qobject_cast<QComboBox*>(editor.get());
        ASSERT_NE(box, nullptr);
        const RHardware* part = File()->FindHardwareById(before.front().toLongLong());
        ASSERT_NE(part, nullptr);
        // The combo shows parts as "number - description", and it must start at the line's own
        // part.
        EXPECT_EQ(box->currentText(), part->PartNumber + " - " + part->PartDescription);
        // Taking the editor's value unchanged must leave hardware_id as it was, which the query
        // after the editor checks.
        delegate->setModelData(editor.get(), grid->model(), cell);
        QCoreApplication::processEvents();
    });
    EXPECT_EQ(Rows(QStringLiteral("select hardware_id from job_locks where job_id = %1").arg(id)), before);
}

// At 800 x 600 the quantity column stays in view and part numbers are whole, in their cells and their editor.
TEST_F(JobWindowsTest, At800x600QuantityAndPartNumbersStayWhole)
{
    const qint64 id = JobWithEverything();
    ASSERT_FALSE(File()->Hardwares.empty());
    // Long part texts are set in memory before the editor opens, so the widths below must fit
    // them.
    File()->Hardwares[0]->PartNumber = QStringLiteral("CYL-EURO-30/30-NICKEL-KEYED");
    File()->Hardwares[0]->PartDescription = QStringLiteral("Euro profile cylinder 30/30 nickel, keyed to differ");
    WithEditor(id, [&](TfrmJob& job) {
        job.resize(800, 600);
        for (const auto& [tab, name] : {std::pair{"tsJobKeys", "grdKeys"}, std::pair{"tsJobLocks", "grdLocks"}}) {
            SCOPED_TRACE(name);
            Get<QTabWidget>(&job, "_pc")->setCurrentWidget(Get<QWidget>(&job, tab));
            QApplication::processEvents();
            auto* grid = Get<QTableView>(&job, name);
            const QFontMetrics metrics(grid->font());
            // Column 3 is quantity. Its right edge must lie inside the viewport, not under the
            // vertical scroll bar.
            EXPECT_LE(grid->columnViewportPosition(3) + grid->columnWidth(3), grid->viewport()->width())
                << "Quantity behind the scroll bar";
            for (int c : {0, 2, 3})
                for (int r = 0; r < grid->model()->rowCount(); ++r)
                    EXPECT_GE(grid->columnWidth(c),
                              metrics.horizontalAdvance(grid->model()->index(r, c).data().toString()))
                        << "cut in column " << c;
        }
        auto* grid = Get<QTableView>(&job, "grdLocks");
        const QModelIndex cell = grid->model()->index(0, 2);
        QAbstractItemDelegate* delegate = grid->itemDelegateForIndex(cell);
        QStyleOptionViewItem option;
        option.rect = grid->visualRect(cell);
        std::unique_ptr<QWidget> editor(delegate->createEditor(grid->viewport(), option, cell));
        delegate->updateEditorGeometry(editor.get(), option, cell);
        const int text =
            QFontMetrics(editor->font())
                .horizontalAdvance(File()->Hardwares[0]->PartNumber + " - " + File()->Hardwares[0]->PartDescription);
        // The editor may be capped at the viewport: with text 420 px wide and a 380 px viewport,
        // 380 px is enough. It must also stay inside the viewport.
        EXPECT_GE(editor->width(), std::min(text, grid->viewport()->width()));
        EXPECT_GE(editor->x(), 0);
        EXPECT_LE(editor->x() + editor->width(), grid->viewport()->width());
    });
}

// The CSV dialogs of the job editor and the release viewer start in the project's folder, and in the default
// folder of the locksmith details while the project has none.
TEST_F(JobWindowsTest, CsvDialogsStartInTheProjectsFolder)
{
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    const qint64 id = JobWithEverything();
    const QString defaults = Home.File(QStringLiteral("Orders"));
    QDir().mkpath(defaults);
    // With no project file, this default path is where both CSV dialogs must start.
    Global->SetInfo(QStringLiteral("DefaultPath"), defaults);
    // Opens the CSV export from the job editor's keys tab and then from the release viewer's keys
    // tab. It records the starting folder of the last file dialog the seam saw each time.
    const auto startFolders = [&] {
        QStringList folders;
        WithEditor(id, [&](TfrmJob& job) {
            Get<QTabWidget>(&job, "_pc")->setCurrentWidget(Get<QWidget>(&job, "tsJobKeys"));
            Get<QPushButton>(&job, "btnCSVExport")->click();
            folders << TPwDialogSeam::ShownFileDialogs().back().Folder;
        });
        auto viewer = TfrmPwBase::Create<TfrmRelease>();
        viewer->ShowRelease(1);
        viewer->show();
        Get<QTabWidget>(viewer.get(), "_pc")->setCurrentWidget(Get<QWidget>(viewer.get(), "tsKeys"));
        Get<QPushButton>(viewer.get(), "btnCSVExport")->click();
        folders << TPwDialogSeam::ShownFileDialogs().back().Folder;
        return folders;
    };
    // The file starts with no name, or only ":memory:", which counts as having no folder of its
    // own.
    ASSERT_TRUE(File()->GetFileName().isEmpty() || File()->GetFileName() == ":memory:");
    EXPECT_EQ(startFolders(), QStringList({defaults, defaults}));
    const QString project = Home.File(QStringLiteral("Harbour/Harbour.pwk"));
    QDir().mkpath(QFileInfo(project).absolutePath());
    // Once the project is saved into Harbour, both dialogs must start in that folder instead of
    // the default path.
    File()->SaveAS(project);
    const QString folder = QFileInfo(project).absolutePath();
    EXPECT_EQ(startFolders(), QStringList({folder, folder}));
}
