#include <functional>
#include <memory>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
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
#include "tests/WindowFixture.h"
#include "ui/uDialogs.h"
#include "jobs/uFrmJob.h"
#include "jobs/uFrmLookup.h"
#include "ui/uFrmPrint.h"
#include "jobs/uPgJobs.h"
#include "ui/uPgKeys.h"

namespace {

TPwFile* File()
{
    return Global->File();
}

QStringList Rows(const QString& sql)
{
    return pwfiletest::Rows(File()->GetDatabase(), sql);
}

void Click(QWidget* w)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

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
    ASSERT_TRUE(m->flags(m->index(row, column)) & Qt::ItemIsEditable);
    m->setData(m->index(row, column), text, Qt::EditRole);
    QCoreApplication::processEvents();
}

QStringList Column(QTableView* grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, column).data().toString();
    return out;
}

} // namespace

// The batch mode's example order, coded by the generic inline type.
class JobWindowsTest : public pwtest::TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        RegisterSystemTypes();
        InstallSystemTypeHooks();
        ImportJsonOrder(QStringLiteral(PW_TEST_DATA_DIR "/../../examples/office.json"));
        File()->GetSystemType()->GenerateBittings();
    }
    void TearDown() override
    {
        TfrmPwBase::SetModalRunner(nullptr);
        SetPwErrorHandler(nullptr);
        RecordPageHooks() = {};
        File()->CloseFile();
        TGlobal::BuiltInPresets = nullptr;
        ClearSystemTypeRegistries();
        TWindowTest::TearDown();
    }
    // A job holding every key and lock once, as made from a release.
    qint64 JobWithEverything()
    {
        TPwJob job;
        job.NewJob(QStringLiteral("Everything"));
        AKeys keys;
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
        TfrmPwBase::SetModalRunner([&](TfrmPwBase& f) {
            if (auto* job = dynamic_cast<TfrmJob*>(&f)) {
                Check(*job);
                return int(mrOk);
            }
            return Nested ? Nested(f) : int(mrCancel);
        });
        TfrmJob::ExecuteJob(JobId);
    }
    QStringList Errors;
};

TEST_F(JobWindowsTest, JobsPageCreatesOnceReleasedAddsThroughTheLookupSavesAndDeletes)
{
    auto page = TfrmPwBase::Create<TpgJobs>();
    page->show();
    page->LoadJobs();
    EXPECT_FALSE(Get<QPushButton>(page.get(), "btnCreateJob")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(page.get(), "btnLoadJob")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(page.get(), "btnDeleteJob")->isEnabled());
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    page->LoadJobs();
    ASSERT_TRUE(Get<QPushButton>(page.get(), "btnCreateJob")->isEnabled());

    int editors = 0;
    TfrmPwBase::SetModalRunner([&](TfrmPwBase& f) {
        if (auto* lookup = dynamic_cast<TfrmLookup*>(&f)) {
            auto* search = Get<QLineEdit>(lookup, "edtSearch");
            auto* list = Get<QListWidget>(lookup, "lst");
            EXPECT_EQ(list->count(), int(File()->KeyCount()));
            EXPECT_EQ(list->item(0)->text(), "[GMK] Grand master");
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
            return int(mrNone);
        }
        auto* job = dynamic_cast<TfrmJob*>(&f);
        if (!job)
            return int(mrCancel);
        ++editors;
        EXPECT_EQ(Get<QLineEdit>(job, "edtJobTitle")->text(),
                  QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd MMM yyyy")));
        EXPECT_TRUE(job->IsOpenForChanges());
        Get<QPushButton>(job, "btnAddKey")->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(Get<QTabWidget>(job, "_pc")->currentWidget()->objectName(), "tsJobKeys");
        EXPECT_EQ(Column(Get<QTableView>(job, "grdKeys"), 0), QStringList({"MK1", "MK2"}));
        EXPECT_EQ(Column(Get<QTableView>(job, "grdKeys"), 3), QStringList({"1", "1"}));
        EXPECT_EQ(job->KeyCopies().size(), 1u);

        // A detail edit is saved one second later.
        Get<QLineEdit>(job, "edtTheirReference")->setText(QStringLiteral("PO-77"));
        EXPECT_TRUE(job->ChangedTimer()->isActive());
        EXPECT_TRUE(Rows(QStringLiteral("select title from jobs where their_reference = 'PO-77'")).isEmpty());
        Wait(1200);
        EXPECT_EQ(Rows(QStringLiteral("select count(*) from jobs where their_reference = 'PO-77'")),
                  QStringList({"1"}));

        // The padlock closes the job: no more adding or quantity edits; the part column stays open.
        Click(Get<QLabel>(job, "imgOpen"));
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
    Get<QPushButton>(page.get(), "btnCreateJob")->click();
    EXPECT_EQ(editors, 1);
    ASSERT_EQ(page->Jobs().size(), 1u);
    EXPECT_EQ(page->Jobs()[0].Status, 4);
    EXPECT_EQ(page->Jobs()[0].TheirReference, "PO-77");
    QTableView* grid = Get<QTableView>(page.get(), "grdJobs");
    EXPECT_EQ(grid->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    EXPECT_TRUE(Get<QPushButton>(page.get(), "btnLoadJob")->isEnabled());

    // A quote is listed in blue.
    File()->GetDatabase()->ExecSQL(QStringLiteral("update jobs set job_status = 1"));
    page->LoadJobs();
    EXPECT_EQ(grid->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));

    TPwDialogSeam::SetNextAnswer(mrNo);
    Get<QPushButton>(page.get(), "btnDeleteJob")->click();
    EXPECT_EQ(page->Jobs().size(), 1u);
    ASSERT_FALSE(TPwDialogSeam::ShownBoxes().isEmpty());
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().Text, "dlgConfirm_DeleteJob");
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().Type, mtWarning);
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
        auto* grid = Get<QTableView>(&job, "grdKeys");
        const QStringList numbers = Column(grid, 0);
        const int row = int(numbers.indexOf("MK1"));
        const qint64 mk1 = File()->FindKeyByNumber("MK1")->ID;
        grid->setCurrentIndex(grid->model()->index(row, 0));
        EditCell(grid, row, 3, QStringLiteral("3"));
        EXPECT_EQ(File()->GetJobKeyQuantity(id, mk1), 3);
        EXPECT_EQ(job.KeyCopies().size(), 3u);

        for (const char* bad : {"abc", "0", "-2", ""}) {
            TPwDialogSeam::SetNextAnswer(mrNo);
            EditCell(grid, row, 3, QString::fromLatin1(bad));
            EXPECT_EQ(File()->GetJobKeyQuantity(id, mk1), 3) << bad;
            EXPECT_EQ(TPwDialogSeam::ShownBoxes().back().Text, "dlgConfirm_DeleteJobLine");
        }
        // Emptying a stamping asks, then deletes that copy only.
        auto* copies = Get<QTableView>(&job, "grdKeyInstances");
        TPwDialogSeam::SetNextAnswer(mrNo);
        EditCell(copies, 0, 0, QString());
        EXPECT_EQ(job.KeyCopies().size(), 3u);
        TPwDialogSeam::SetNextAnswer(mrYes);
        EditCell(copies, 0, 0, QString());
        EXPECT_EQ(job.KeyCopies().size(), 2u);
        EXPECT_EQ(File()->GetJobKeyQuantity(id, mk1), 2);
        EXPECT_EQ(Column(grid, 3)[row], "2");

        // A stamping in use is refused with the error; the copy keeps its own.
        SetPwErrorHandler([this](const QString& message) { Errors << message; });
        const QString own = job.KeyCopies()[0].Caption;
        EditCell(copies, 0, 0, job.KeyCopies()[1].Caption);
        EXPECT_EQ(Errors.size(), 1);
        EXPECT_EQ(job.KeyCopies()[0].Caption, own);

        TPwDialogSeam::SetNextAnswer(mrYes);
        EditCell(grid, row, 3, QStringLiteral("x"));
        EXPECT_EQ(File()->GetJobKeyQuantity(id, mk1), 0);
        EXPECT_FALSE(Column(grid, 0).contains("MK1"));
    });
}

TEST_F(JobWindowsTest, CsvExportWritesEveryCopyOfTheShownTab)
{
    const qint64 id = JobWithEverything();
    TPwJob::SetKeyQuantity(id, File()->FindKeyByNumber("GMK")->ID, 2, true);
    const QString name = Home.File(QStringLiteral("job.csv"));
    WithEditor(id, [&](TfrmJob& job) {
        auto* button = Get<QPushButton>(&job, "btnCSVExport");
        auto* dialog = job.findChild<TPwFileDialog*>(QStringLiteral("dlgSave"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->DefaultExt, "csv");
        EXPECT_FALSE(button->isEnabled());
        Get<QTabWidget>(&job, "_pc")->setCurrentWidget(Get<QWidget>(&job, "tsJobKeys"));
        ASSERT_TRUE(button->isEnabled());
        TPwDialogSeam::SetNextFileName(name);
        button->click();
    });
    const TPwDialogSeam::RShownFileDialog shown = TPwDialogSeam::ShownFileDialogs().back();
    EXPECT_EQ(shown.Kind, TPwFileDialog::fdSave);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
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
    EXPECT_FALSE(QFile::exists(name + QStringLiteral(".tmp")));
}

TEST_F(JobWindowsTest, TheFirstJobIsPrefilledFromTheOrderOnlyOnce)
{
    const qint64 id = JobWithEverything();
    WithEditor(id, [&](TfrmJob& job) {
        EXPECT_EQ(Get<QLineEdit>(&job, "edtContactName")->text(), "J. Fenwick");
        EXPECT_TRUE(Get<QPlainTextEdit>(&job, "memNotes")->toPlainText().endsWith("Price on Web = 0.00"));
        Get<QPlainTextEdit>(&job, "memNotes")->setPlainText(QStringLiteral("Call first"));
    });
    EXPECT_EQ(File()->GetJobKeyQuantity(id, File()->FindKeyByNumber("MK1")->ID), 3);
    TPwJob::SetKeyQuantity(id, File()->FindKeyByNumber("MK1")->ID, 1, true);
    WithEditor(id,
               [&](TfrmJob& job) { EXPECT_EQ(Get<QPlainTextEdit>(&job, "memNotes")->toPlainText(), "Call first"); });
    EXPECT_EQ(File()->GetJobKeyQuantity(id, File()->FindKeyByNumber("MK1")->ID), 1);
}

TEST_F(JobWindowsTest, PrintsTheJobWithItsHardwareTotalsToPdf)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) not installed";
    const qint64 id = JobWithEverything();
    const QString name = Home.File(QStringLiteral("job.pdf"));
    bool totalsTicked = false;
    WithEditor(
        id,
        [&](TfrmJob& job) {
            auto* totals = Get<QTableWidget>(&job, "grdHardware");
            ASSERT_GE(totals->rowCount(), 1);
            EXPECT_EQ(totals->item(0, 2)->text(), "Key Blanks");
            // The order's quantities (prefilled on this first showing) are what must be cut.
            EXPECT_EQ(QStringList(totals->item(0, 0)->text()),
                      Rows(QStringLiteral("select sum(quantity) from job_keys")));
            EXPECT_EQ(totals->item(0, 0)->text(), "22");
            Get<QLineEdit>(&job, "edtOurReference")->setText(QStringLiteral("OUR-9"));
            TPwDialogSeam::SetNextPrintFile(name);
            Get<QPushButton>(&job, "btnPrint")->click();
        },
        [&](TfrmPwBase& f) {
            auto* print = dynamic_cast<TfrmPrint*>(&f);
            if (!print)
                return int(mrCancel);
            totalsTicked = print->Choice().HardwareTotals;
            EXPECT_NE(print->Inputs.Job, nullptr);
            print->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
            return int(mrNone);
        });
    EXPECT_TRUE(totalsTicked);
    // The pending edit was saved before printing.
    EXPECT_EQ(Rows(QStringLiteral("select our_reference from jobs")), QStringList({"OUR-9"}));
    QProcess p;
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
    File()->SaveAS(project);
    const qint64 id = JobWithEverything();
    QString proposed;
    WithEditor(id, [&](TfrmJob& job) {
        Get<QPushButton>(&job, "btnPrint")->click(); // the seam cancels the print dialog
        proposed = job.findChild<TPwPrintDialog*>(QStringLiteral("dlgPrint"))->Printer()->OutputFileName();
    });
    const QString folder = QFileInfo(project).absolutePath() + QLatin1Char('/');
    EXPECT_TRUE(proposed.startsWith(folder + QStringLiteral("Harbour - "))) << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(QStringLiteral(" Everything.pdf"))) << proposed.toStdString();
}
