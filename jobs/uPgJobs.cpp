/*
 * Shows the open project's jobs in a three-column table and runs create, open and delete through
 * the job model and editor. The page owns the job list and the captions, and a small table model
 * reads both by reference. Every refill therefore goes through LoadJobs, which rebuilds the lists
 * and then resets the model. After each editor window or deletion the list is read again and the
 * previous row kept where possible. The page also installs the static hooks through which other
 * pages change job quantities and open jobs.
 */
#include "jobs/uPgJobs.h"

#include <algorithm>
#include <cmath>
#include <QAbstractTableModel>
#include <QDate>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QTableView>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwFile.h"
#include "jobs/uFrmRelease.h"
#include "jobs/uPwJob.h"
#include "ui/uDialogs.h"
#include "jobs/uFrmJob.h"
#include "ui/uGuiLayer.h"
#include "ui/uPgKeys.h"
#include "ui_pgJobs.h"

namespace {

// Falls back to the code itself when no translator is set.
QString Tr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

// Null both when there is no project file and when it is closed, so callers need one test.
TPwFile* OpenProject()
{
    TPwFile* file = Global ? Global->File() : nullptr;
    return file && file->IsOpen() ? file : nullptr;
}

} // namespace

// Reads the page's FJobs and FCaptions by reference without copying them; after the page changes
// either, Reset must be called so attached views ask again.
class TJobListModel : public QAbstractTableModel
{
public:
    TJobListModel(const AJobs& jobs, const QStringList& captions, QObject* parent)
        : QAbstractTableModel(parent), FJobs(jobs), FCaptions(captions)
    {
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(FJobs.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(FJobs.size()))
            return {};
        const RJob& job = FJobs[std::size_t(index.row())];
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case 0:
                return job.Title;
            case 1:
                return job.TheirReference;
            default:
                return job.OurReference;
            }
        }
        // Quotes stand out in blue.
        if (role == Qt::ForegroundRole)
            return QColor(job.Status == 1 ? Qt::blue : Qt::black);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only horizontal display captions come from the list, and only for sections it covers;
        // everything else goes to the base class.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < FCaptions.size())
            return FCaptions[section];
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // An empty reset pair: the data has already changed underneath, and this only makes attached
    // views drop their cached rows and headers.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    const AJobs& FJobs;
    const QStringList& FCaptions;
};

TpgJobs::TpgJobs(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::pgJobs>())
{
    ui->setupUi(this);
    FModel = new TJobListModel(FJobs, FCaptions, this);
    ui->grdJobs->setModel(FModel);
    ui->grdJobs->verticalHeader()->hide();
    ui->grdJobs->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The filter catches Return, Enter and Space on the grid; a double-click on a row opens it
    // like the Load button.
    ui->grdJobs->installEventFilter(this);
    NameAfterCaption(ui->grdJobs, this);
    ui->lblCreateJobHint->hide();
    PwConnect(ui->btnCreateJob, &QPushButton::clicked, this, [this](bool) { btnCreateJobClick(); });
    PwConnect(ui->btnLoadJob, &QPushButton::clicked, this, [this](bool) { btnLoadJobClick(); });
    PwConnect(ui->btnDeleteJob, &QPushButton::clicked, this, [this](bool) { btnDeleteJobClick(); });
    PwConnect(ui->grdJobs, &QTableView::doubleClicked, this, [this](const QModelIndex&) { btnLoadJobClick(); });
}

TpgJobs::~TpgJobs()
{
    // The model reads this page's lists, which go before the widgets that would still ask it.
    ui->grdJobs->setModel(nullptr);
}

void TpgJobs::InstallRecordPageHooks()
{
    TRecordPageHooks& hooks = RecordPageHooks();
    hooks.SetKeyQuantity = [](qint64 job, qint64 key, qint32 quantity, bool commit) {
        TPwJob::SetKeyQuantity(job, key, quantity, commit);
    };
    hooks.SetLockQuantity = [](qint64 job, qint64 lock, qint32 quantity, bool commit) {
        TPwJob::SetLockQuantity(job, lock, quantity, commit);
    };
    hooks.EditJob = [](qint64 job) {
        // The job opened is stored in the project's LastJobId before the editor runs, as the Load
        // button does.
        if (TPwFile* file = OpenProject())
            file->SetInfo(QStringLiteral("LastJobId"), QString::number(job));
        TfrmJob::ExecuteJob(job);
    };
    // A release ordered as a job: one copy of every key and lock it issued that still exists, with the data
    // the release issued; the workshop must cut what the installed locks take.
    ReleaseViewerHooks().CreateJob = [](QWidget*, const RReleaseJobRequest& request) {
        if (!OpenProject())
            return;
        // NewJob saves at once, so the job has its id before keys and locks are added; a key or
        // lock listed several times in the request becomes one line whose quantity counts its
        // entries.
        TPwJob job;
        job.NewJob(request.Title);
        job.AddKeys(request.Keys);
        job.AddLocks(request.Locks);
        const QString notes = request.Notes;
        // The release's notes are put into the editor's job and reported through SomethingChanged
        // rather than saved here.
        TfrmJob::ExecuteJob(job.JobId, [&notes](TfrmJob& form) {
            form.Job.Notes = notes;
            form.SomethingChanged();
        });
    };
}

void TpgJobs::LoadJobs()
{
    // The row is read before the list is cleared and restored afterwards, clamped to the new
    // length: with row 5 and three jobs left the cursor lands on row 2, and with no current row
    // (-1) on row 0.
    const int row = ui->grdJobs->currentIndex().row();
    FJobs.clear();
    if (TPwFile* file = OpenProject()) {
        TMinDatabase_Sqlite3* db = file->GetDatabase();
        std::unique_ptr<TMinQuery> q = db->CreateQuery();
        q->SetSQL(QStringLiteral("select * from jobs order by job_id"));
        q->Open();
        while (q->Next()) {
            RJob job;
            job.ID = q->GetFieldByName(QStringLiteral("job_id"))->GetAsInteger();
            job.Status = q->GetFieldByName(QStringLiteral("job_status"))->GetAsInteger();
            job.Title = q->GetFieldByName(QStringLiteral("title"))->GetAsString();
            job.TheirReference = q->GetFieldByName(QStringLiteral("their_reference"))->GetAsString();
            job.OurReference = q->GetFieldByName(QStringLiteral("our_reference"))->GetAsString();
            // total_price is stored as a float in whole units; multiplying by 10000 and rounding
            // gives the fixed four-decimal Currency, so 12.5 becomes 125000.
            job.TotalPrice =
                Currency(std::nearbyint(q->GetFieldByName(QStringLiteral("total_price"))->GetAsFloat() * 10000.0));
            job.TotalMinutes = q->GetFieldByName(QStringLiteral("total_minutes"))->GetAsInteger();
            FJobs.push_back(job);
        }
        q->Close();
        // Ends the read transaction the query ran in.
        q->GetTransaction()->Commit();
    }
    FCaptions.clear();
    for (const char* c : {"col_JobTitle", "col_TheirReference", "col_OurReference", "col_JobPrice", "col_JobTime"})
        FCaptions << Tr(QString::fromLatin1(c));
    FModel->Reset();
    // Sizes follow the font: a 16-pixel font gives 26-pixel rows, a 208-pixel title column,
    // reference columns at least 78 wide and a grid at least 416 wide.
    const int rowHeight = QFontMetrics(font()).height() + 10;
    ui->grdJobs->verticalHeader()->setDefaultSectionSize(rowHeight);
    ui->grdJobs->setColumnWidth(0, 8 * rowHeight);
    // At least wide enough for the captions.
    for (int c : {1, 2})
        ui->grdJobs->setColumnWidth(c, std::max(3 * rowHeight, ui->grdJobs->horizontalHeader()->sectionSizeHint(c)));
    ui->grdJobs->setMinimumWidth(16 * rowHeight);
    if (!FJobs.empty())
        ui->grdJobs->setCurrentIndex(FModel->index(std::clamp(row, 0, int(FJobs.size()) - 1), 0));
    RefreshButtons();
}

const RJob* TpgJobs::SelectedJob() const
{
    const int row = ui->grdJobs->currentIndex().row();
    return row >= 0 && row < int(FJobs.size()) ? &FJobs[std::size_t(row)] : nullptr;
}

void TpgJobs::RefreshButtons()
{
    const TPwFile* file = OpenProject();
    // Creating a job needs at least one release; without an open project the button is disabled
    // and the hint stays hidden.
    const bool released = file && file->GetLastReleaseId() > 0;
    ui->btnCreateJob->setEnabled(released);
    // Why Create job is greyed, beside it.
    ui->lblCreateJobHint->setVisible(file && !released);
    ui->btnLoadJob->setEnabled(SelectedJob() != nullptr);
    ui->btnDeleteJob->setEnabled(SelectedJob() != nullptr);
}

void TpgJobs::FormActivate()
{
    RefreshButtons();
}

bool TpgJobs::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->grdJobs && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true keeps the table from also acting on the key.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            // The job's window runs its own event loop and the list is refilled after it: both once the key is handled.
            PwAfterEventCommand(this, [this] { btnLoadJobClick(); });
            return true;
        }
    }
    return TfrmPwBase::eventFilter(watched, event);
}

void TpgJobs::btnCreateJobClick()
{
    const TPwFile* file = OpenProject();
    if (!file || file->GetLastReleaseId() <= 0)
        return;
    {
        // The form lives only in this block, so it is gone before the list is reread.
        auto form = TfrmPwBase::Create<TfrmJob>();
        // "dd mmm yyyy" with the English month abbreviation, as the stored titles have it.
        form->Job.NewJob(QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd MMM yyyy")));
        form->ShowModal();
    }
    LoadJobs();
}

void TpgJobs::btnLoadJobClick()
{
    const RJob* job = SelectedJob();
    TPwFile* file = OpenProject();
    if (!job || !file)
        return;
    // The id is copied out because the pointer points into FJobs, which LoadJobs clears.
    const qint64 id = job->ID;
    file->SetInfo(QStringLiteral("LastJobId"), QString::number(id));
    TfrmJob::ExecuteJob(id);
    LoadJobs();
}

void TpgJobs::btnDeleteJobClick()
{
    const RJob* job = SelectedJob();
    if (!job)
        return;
    const qint64 id = job->ID;
    if (!PwConfirmDestructive(this, TrFormat(QStringLiteral("dlgConfirm_DeleteJob"), {job->Title}), mtWarning))
        return;
    // Removes the job's copies, lines, settings and header in one transaction; then the list is
    // reread and the row clamped.
    TPwJob::DeleteJob(id);
    LoadJobs();
}
