/*
 * Shows one stored release read from the project database: number, date and notes from releases,
 * and the key and lock snapshots from rel_keys and rel_locks, skipping rows marked deleted and
 * ordered by their order columns. LoadRelease rereads all of it and runs at construction, in
 * ShowRelease and on the first show; FillGrids rebuilds both grids and redraws the pictures of the
 * current rows through the project's system type. FSavedNotes holds the notes as stored, and
 * comparing the memo with it drives the Save button and the question asked in done. Create job
 * goes through the process-wide ReleaseViewerHooks, and a finished roll-back marks the release
 * gone so closing asks nothing.
 */
#include "jobs/uFrmRelease.h"

#include <algorithm>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "output/uExportCSV.h"
#include "output/uOutputFile.h"
#include "jobs/uFrmJob.h"
#include "ui/uDialogs.h"
#include "ui/uFrmPrint.h"
#include "ui/uLayoutGrid.h"
#include "ui/uRecordGrid.h"
#include "ui_frmRelease.h"

namespace {

// nullptr when there is no global, no file or the file is not open; every caller takes that as
// nothing to show or do.
TPwFile* OpenProject()
{
    if (!Global || !Global->File() || !Global->File()->IsOpen())
        return nullptr;
    return Global->File();
}

QString Tr(const char* code)
{
    // Without a translator the code itself is shown, for example "colKeyNumber".
    return Translator ? Translator->Translate(QLatin1String(code)) : QString::fromLatin1(code);
}

std::unique_ptr<TMinQuery> OpenQuery(TPwFile& file, const QString& sql)
{
    // The query comes back already open; each caller ends it with CloseQuery.
    std::unique_ptr<TMinQuery> q = file.GetDatabase()->CreateQuery();
    q->SetSQL(sql);
    q->Open();
    return q;
}

void CloseQuery(TMinQuery& q)
{
    q.Close();
    // The commit after Close ends the transaction the query ran in, even when it only read.
    q.GetTransaction()->Commit();
}

qint64 CountRows(TPwFile& file, const QString& sql)
{
    std::unique_ptr<TMinQuery> q = OpenQuery(file, sql);
    // A query with no row counts as 0.
    const qint64 count = q->Next() ? q->GetField(0)->GetAsInteger() : 0;
    CloseQuery(*q);
    return count;
}

// A picture label always holds a picture, so the translator never takes it for a caption.
void SetPicture(QLabel* image, const QPixmap& bitmap, const QRect& drawn)
{
    // For the full rect (0, 0, 600, 400) right() is 599 and bottom() 399, so the picture is 599 by
    // 399; the 1 by 1 rect has right() 0, which the clamp raises to 1.
    const int width = std::clamp(drawn.right(), 1, bitmap.width());
    const int height = std::clamp(drawn.bottom(), 1, bitmap.height());
    image->setFixedSize(width, height);
    image->setPixmap(bitmap.copy(0, 0, width, height));
}

void SetupGrid(QTableView* grid, QStandardItemModel* model, const QWidget* tab)
{
    grid->setModel(model);
    NameAfterCaption(grid, tab);
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows are picked whole and one at a time, cells are never edited in place, and columns keep
    // the widths LayoutForm gives them.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->horizontalHeader()->setStretchLastSection(false);
}

void SetCell(QStandardItemModel* grid, int row, int column, const QString& text)
{
    auto* item = new QStandardItem(text);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    item->setEditable(false);
    grid->setItem(row, column, item);
}

} // namespace

TReleaseViewerHooks& ReleaseViewerHooks()
{
    // A function-local static: one hook set for the whole program, made on the first call.
    static TReleaseViewerHooks hooks;
    return hooks;
}

TfrmRelease::TfrmRelease(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmRelease>())
{
    ui->setupUi(this);
    dlgPrint = new TPwPrintDialog(this);
    dlgPrint->setObjectName(QStringLiteral("dlgPrint"));
    dlgSave = new TPwFileDialog(TPwFileDialog::fdSave, this);
    dlgSave->setObjectName(QStringLiteral("dlgSave"));
    dlgSave->DefaultExt = QStringLiteral("csv");
    dlgSave->Filter = QStringLiteral("CSV|*.csv|All|*");
    for (QLabel* value : {ui->_lblReleaseNumber, ui->_lblReleaseDate}) {
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
    }
    // Both picture labels hold a white pixel from the start, as SetPicture needs.
    QPixmap blank(1, 1);
    blank.fill(Qt::white);
    ui->imgKey->setPixmap(blank);
    ui->imgPins->setPixmap(blank);
    // Keys show number, description and cuts; locks show number and description.
    FKeysModel = new QStandardItemModel(0, 3, this);
    FLocksModel = new QStandardItemModel(0, 2, this);
    SetupGrid(ui->grdKeys, FKeysModel, ui->tsKeys);
    SetupGrid(ui->grdLocks, FLocksModel, ui->tsLocks);

    PwConnect(ui->btnClose, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrClose); });
    PwConnect(ui->btnSave, &QPushButton::clicked, this, [this](bool) { btnSaveClick(); });
    PwConnect(ui->btnPrint, &QPushButton::clicked, this, [this](bool) { btnPrintClick(); });
    PwConnect(ui->btnCSVExport, &QPushButton::clicked, this, [this](bool) { btnCSVExportClick(); });
    PwConnect(ui->btnCreateJob, &QPushButton::clicked, this, [this](bool) { btnCreateJobClick(); });
    PwConnect(ui->btnRollBackToRelease, &QPushButton::clicked, this, [this](bool) { btnRollBackToReleaseClick(); });
    PwConnect(ui->memNotes, &QPlainTextEdit::textChanged, this, [this] { memNotesChange(); });
    PwConnect(ui->_pc, &QTabWidget::currentChanged, this, [this](int) { _pcChange(); });
    PwConnect(ui->grdKeys->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
              [this](const QModelIndex& current, const QModelIndex&) { grdKeysSelectCell(current.row() + 1); });
    PwConnect(ui->grdLocks->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
              [this](const QModelIndex& current, const QModelIndex&) { grdLocksSelectCell(current.row() + 1); });
    // Runs with FReleaseId still 0; ShowRelease loads the wanted release later.
    LoadRelease();
}

TfrmRelease::~TfrmRelease() = default;

void TfrmRelease::ShowRelease(qint64 ReleaseId)
{
    FReleaseId = ReleaseId;
    LoadRelease();
}

void TfrmRelease::FormShow()
{
    if (FShown)
        return;
    FShown = true;
    // Only on the first show: the release page comes forward and the data is read again.
    ui->_pc->setCurrentWidget(ui->tsRelease);
    LoadRelease();
}

void TfrmRelease::LoadRelease()
{
    TPwFile* file = OpenProject();
    const QString R = QString::number(FReleaseId);
    // Cleared first, so with no project or no matching row the labels and notes stay blank.
    ui->_lblReleaseNumber->clear();
    ui->_lblReleaseDate->clear();
    FSavedNotes.clear();
    if (file) {
        std::unique_ptr<TMinQuery> q =
            OpenQuery(*file, QStringLiteral("select * from releases where release_id = ") + R);
        if (q->Next()) {
            ui->_lblReleaseNumber->setText(q->GetFieldByName(QStringLiteral("release_id"))->GetAsString());
            const double date = q->GetFieldByName(QStringLiteral("release_date"))->GetAsDateTime();
            ui->_lblReleaseDate->setText(DecodeMinDateTime(date).toString(QStringLiteral("dd MMM yyyy")));
            FSavedNotes = QString::fromUtf8(q->GetFieldByName(QStringLiteral("release_notes"))->GetAsUTF8());
        }
        CloseQuery(*q);
    }
    {
        // Blocked so loading the notes does not run memNotesChange; the memo now equals
        // FSavedNotes, so Save is off.
        const QSignalBlocker block(ui->memNotes);
        ui->memNotes->setPlainText(FSavedNotes);
    }
    ui->btnSave->setEnabled(false);
    // Roll-back needs an open project, a positive id and the file's consent for that release.
    ui->btnRollBackToRelease->setEnabled(file && FReleaseId > 0 && file->CanRollBack(qint32(FReleaseId)));
    // Create job needs both an open project and a hook set by the program.
    ui->btnCreateJob->setEnabled(file && bool(ReleaseViewerHooks().CreateJob));
    FillGrids();
    LayoutForm();
    _pcChange();
}

void TfrmRelease::FillGrids()
{
    FKeys.clear();
    FLocks.clear();
    TPwFile* file = OpenProject();
    const QString R = QString::number(FReleaseId);
    if (file) {
        // The count only reserves room; the rows come from the query below.
        FKeys.reserve(std::size_t(CountRows(
            *file, QStringLiteral("select count(*) from rel_keys where was_deleted=0 and key_version = ") + R)));
        std::unique_ptr<TMinQuery> q =
            OpenQuery(*file, QStringLiteral("select * from rel_keys where was_deleted=0 and key_version = ") + R +
                                 QStringLiteral(" order by key_order"));
        while (q->Next()) {
            RKey key;
            key.ID = q->GetFieldByName(QStringLiteral("key_id"))->GetAsInteger();
            key.Number = QString::fromUtf8(q->GetFieldByName(QStringLiteral("key_number"))->GetAsUTF8());
            key.Description = QString::fromUtf8(q->GetFieldByName(QStringLiteral("key_description"))->GetAsUTF8());
            key.Profile = q->GetFieldByName(QStringLiteral("key_profile"))->GetAsString();
            key.Cuts = q->GetFieldByName(QStringLiteral("key_cuts"))->GetAsString();
            key.Order = q->GetFieldByName(QStringLiteral("key_order"))->GetAsInteger();
            // Each snapshot is tagged with the release it was read for.
            key.Version = FReleaseId;
            FKeys.push_back(key);
        }
        CloseQuery(*q);

        FLocks.reserve(std::size_t(CountRows(
            *file, QStringLiteral("select count(*) from rel_locks where was_deleted = 0 and lock_version = ") + R)));
        q = OpenQuery(*file, QStringLiteral("select * from rel_locks a where a.was_deleted = 0 and a.lock_version=") +
                                 R + QStringLiteral("\r\norder by a.lock_order"));
        while (q->Next()) {
            RLock lock;
            lock.ID = q->GetFieldByName(QStringLiteral("lock_id"))->GetAsInteger();
            lock.Number = QString::fromUtf8(q->GetFieldByName(QStringLiteral("lock_number"))->GetAsUTF8());
            lock.Description = QString::fromUtf8(q->GetFieldByName(QStringLiteral("lock_description"))->GetAsUTF8());
            lock.Profile = q->GetFieldByName(QStringLiteral("lock_profile"))->GetAsString();
            lock.Pinning = q->GetFieldByName(QStringLiteral("lock_pinning"))->GetAsString();
            lock.Order = q->GetFieldByName(QStringLiteral("lock_order"))->GetAsInteger();
            lock.HardwareID = q->GetFieldByName(QStringLiteral("hardware_id"))->GetAsInteger();
            lock.Version = FReleaseId;
            FLocks.push_back(lock);
        }
        CloseQuery(*q);
    }

    TSystemType* type = file ? file->GetSystemType() : nullptr;
    {
        // Selection signals are blocked while rows are rebuilt; the pictures are redrawn once at
        // the end instead.
        const QSignalBlocker blockKeys(ui->grdKeys->selectionModel());
        const QSignalBlocker blockLocks(ui->grdLocks->selectionModel());
        // Dropping to 0 rows first discards every old item before the new count is set.
        FKeysModel->setRowCount(0);
        FKeysModel->setRowCount(int(FKeys.size()));
        for (int r = 0; r < int(FKeys.size()); ++r) {
            const RKey& key = FKeys[std::size_t(r)];
            SetCell(FKeysModel, r, 0, key.Number);
            SetCell(FKeysModel, r, 1, key.Description);
            // Cuts are shown through the system type's reverse bitting when there is one, raw
            // otherwise.
            SetCell(FKeysModel, r, 2, type ? type->ApplyReverseBitting(key.Cuts) : key.Cuts);
        }
        FLocksModel->setRowCount(0);
        FLocksModel->setRowCount(int(FLocks.size()));
        for (int r = 0; r < int(FLocks.size()); ++r) {
            SetCell(FLocksModel, r, 0, FLocks[std::size_t(r)].Number);
            SetCell(FLocksModel, r, 1, FLocks[std::size_t(r)].Description);
        }
    }
    // Headings are set after each refill so they follow the current translation.
    FKeysModel->setHorizontalHeaderLabels({Tr("colKeyNumber"), Tr("colKeyDescription"), Tr("colKeyCuts")});
    FLocksModel->setHorizontalHeaderLabels({Tr("colLockNumber"), Tr("colLockDescription")});
    // No current row gives 0, so the picture is drawn with no line.
    grdKeysSelectCell(ui->grdKeys->currentIndex().row() + 1);
    grdLocksSelectCell(ui->grdLocks->currentIndex().row() + 1);
}

void TfrmRelease::LayoutForm()
{
    TfrmPwBase::LayoutForm();
    for (QLabel* label : {ui->lblReleaseNumber, ui->_lblReleaseNumber, ui->lblReleaseDate, ui->_lblReleaseDate}) {
        label->adjustSize();
        SetBorderAround(label, 2);
    }
    TLayoutGrid grid;
    grid.LeftOrigin = 5;
    grid.TopOrigin = 5;
    grid.AddControls({ui->lblReleaseNumber, ui->_lblReleaseNumber});
    grid.AddControls({ui->lblReleaseDate, ui->_lblReleaseDate});
    grid.Arrange();
    // Room for the two label rows plus 5 pixels above and 5 below.
    ui->_pnlReleaseControl->setMinimumHeight(grid.TopOrigin + grid.TotalHeight() + 5);

    // h is the height of "0" plus 10; for h = 23 the key columns get 69, 184 and 69 pixels, and
    // locks use the first two.
    const int h = QFontMetrics(ui->grdKeys->font()).boundingRect(QStringLiteral("0")).height() + 10;
    const int widths[] = {3 * h, 8 * h, 3 * h};
    for (QTableView* table : {static_cast<QTableView*>(ui->grdKeys), static_cast<QTableView*>(ui->grdLocks)}) {
        table->verticalHeader()->setMinimumSectionSize(1);
        table->verticalHeader()->setDefaultSectionSize(h);
        // A heading is never cut off.
        const QFontMetrics header(table->horizontalHeader()->font());
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
            // Heading width plus 12 pixels of padding; an empty heading asks for nothing.
            const int needed = title.isEmpty() ? 0 : header.horizontalAdvance(title) + 12;
            table->setColumnWidth(column, std::max(widths[column], needed));
        }
    }
}

void TfrmRelease::grdKeysSelectCell(int row)
{
    QPixmap bitmap(600, 400);
    bitmap.fill(Qt::white);
    QRect rect(0, 0, 600, 400);
    TPwFile* file = OpenProject();
    if (file && file->GetSystemType()) {
        RKey key;
        // Rows are 1-based; 0 or a row past the end draws the picture without a key.
        const bool has = row >= 1 && row <= int(FKeys.size());
        if (has)
            key = FKeys[std::size_t(row - 1)];
        QPainter canvas(&bitmap);
        canvas.setFont(font());
        file->GetSystemType()->DrawKey(canvas, has ? &key : nullptr, rect);
    } else {
        // Without a project or system type the picture shrinks to one white pixel.
        rect = QRect(0, 0, 1, 1);
    }
    SetPicture(ui->imgKey, bitmap, rect);
    // The picture's panel never shrinks, so the grid below does not jump.
    ui->_pnlKeyDetails->setMinimumHeight(
        std::max(ui->_pnlKeyDetails->minimumHeight(), std::max(ui->_pnlKeyDetails->height(), ui->imgKey->height())));
}

void TfrmRelease::grdLocksSelectCell(int row)
{
    QPixmap bitmap(400, 600);
    bitmap.fill(Qt::white);
    QRect rect(0, 0, 400, 600);
    TPwFile* file = OpenProject();
    if (file && file->GetSystemType()) {
        RLock lock;
        const bool has = row >= 1 && row <= int(FLocks.size());
        if (has)
            lock = FLocks[std::size_t(row - 1)];
        QPainter canvas(&bitmap);
        canvas.setFont(font());
        file->GetSystemType()->DrawLock(canvas, has ? &lock : nullptr, rect);
    } else {
        rect = QRect(0, 0, 1, 1);
    }
    SetPicture(ui->imgPins, bitmap, rect);
    // As with the key picture, the lock panel only ever grows, here in width.
    ui->_pnlLockDetails->setMinimumWidth(
        std::max(ui->_pnlLockDetails->minimumWidth(), std::max(ui->_pnlLockDetails->width(), ui->imgPins->width())));
}

void TfrmRelease::_pcChange()
{
    QWidget* page = ui->_pc->currentWidget();
    // Export is offered only on the keys or locks page, and only when that page has rows.
    ui->btnCSVExport->setEnabled((page == ui->tsKeys && !FKeys.empty()) || (page == ui->tsLocks && !FLocks.empty()));
}

void TfrmRelease::memNotesChange()
{
    // Save is on exactly while the memo differs from the stored notes; typing the old text back
    // turns it off again.
    ui->btnSave->setEnabled(ui->memNotes->toPlainText() != FSavedNotes);
}

void TfrmRelease::btnSaveClick()
{
    TPwFile* file = OpenProject();
    if (!file)
        return;
    const QString notes = ui->memNotes->toPlainText();
    std::unique_ptr<TMinQuery> q = file->GetDatabase()->CreateQuery();
    // The notes go in as a UTF-8 parameter; only the numeric id is joined into the SQL.
    q->SetSQL(QStringLiteral("update releases set release_notes=? where release_id = ") + QString::number(FReleaseId));
    q->Prepare();
    q->GetParam(0)->SetAsUTF8(notes);
    q->Execute();
    q->GetTransaction()->Commit();
    file->SetModified();
    // With the stored copy updated, done no longer asks about these notes.
    FSavedNotes = notes;
    ui->btnSave->setEnabled(false);
}

void TfrmRelease::btnPrintClick()
{
    // The proposed print file is named after the translated caption and the release number.
    ProposePrintFileName(*dlgPrint->Printer(),
                         Tr("frmRelease.Caption") + QLatin1Char(' ') + ui->_lblReleaseNumber->text());
    if (!dlgPrint->Execute(this))
        return;
    auto form = TfrmPwBase::Create<TfrmPrint>();
    form->Printer = dlgPrint->Printer();
    form->Inputs.Keys = FKeys;
    form->Inputs.Locks = FLocks;
    form->Inputs.IsRelease = true;
    form->Inputs.ReleaseNumber = ui->_lblReleaseNumber->text();
    form->Inputs.ReleaseDate = ui->_lblReleaseDate->text();
    // Notes are printed without leading or trailing blank space.
    form->Inputs.ReleaseNotes = ui->memNotes->toPlainText().trimmed();
    form->ShowModal();
}

void TfrmRelease::btnCSVExportClick()
{
    QWidget* page = ui->_pc->currentWidget();
    const bool keys = page == ui->tsKeys;
    if (!keys && page != ui->tsLocks)
        return;
    // The keys page exports keys; the locks page uses the release's own lock layout.
    ProposeCSVFile(*dlgSave, keys ? "Keys" : "KeySets");
    if (!dlgSave->Execute(this))
        return;
    WriteFileReplacing(dlgSave->FileName, [&](QIODevice& out) {
        if (keys)
            WriteKeysCSV(FKeys, out);
        else
            WriteReleaseLocksCSV(FLocks, out);
    });
}

RReleaseJobRequest TfrmRelease::JobRequest() const
{
    RReleaseJobRequest request;
    // Title and notes are filled even without a project; the key and lock lists then stay empty.
    request.Title = ui->_lblReleaseDate->text();
    request.Notes = ui->memNotes->toPlainText();
    TPwFile* file = OpenProject();
    if (!file)
        return request;
    // A key or lock deleted since the release has no row a job line could refer to.
    for (const RKey& key : FKeys)
        if (file->FindKeyById(key.ID))
            request.Keys.push_back(key);
    for (const RLock& lock : FLocks)
        if (file->FindLockById(lock.ID))
            request.Locks.push_back(lock);
    return request;
}

void TfrmRelease::btnCreateJobClick()
{
    const auto& createJob = ReleaseViewerHooks().CreateJob;
    if (!createJob || !OpenProject())
        return;
    createJob(this, JobRequest());
    // The viewer closes once the hook has returned.
    SetModalResult(mrOk);
}

void TfrmRelease::btnRollBackToReleaseClick()
{
    TPwFile* file = OpenProject();
    if (!file || FReleaseId < 1)
        return;
    // Cancel is the default button, so Enter does not roll back.
    if (PwMessageDlg(this, Tr("RollBackWarning_Title"), Tr("RollBackWarning_Text"), mtWarning, mbOK | mbCancel,
                     mbCancel) != mrOk)
        return;
    try {
        // The project file starts the main window's refresh timer once the roll-back is committed.
        file->RollBackToRelease(qint32(FReleaseId));
    } catch (...) {
        // Nothing changed; show the release as the file still holds it.
        PwGuard([this] { LoadRelease(); });
        // The error still reaches the caller after the reload.
        throw;
    }
    // The release and its notes are gone: nothing is left to save.
    FReleaseGone = true;
    SetModalResult(mrOk);
}

int AskBeforeTypedNotesGo(QWidget* window, const QString& question, const std::function<void()>& save)
{
    // Stays mrCancel for Cancel, Esc or any other answer.
    int result = mrCancel;
    PwGuard([&] {
        // Save answers mrYes and Discard mrNo.
        const int buttons = save ? mbSave | mbDiscard | mbCancel : mbDiscard | mbCancel;
        const int answer =
            PwMessageDlg(window, Tr("dlgConfirm"), question, mtConfirmation, buttons, save ? mbSave : mbCancel);
        if (answer == mrYes && save)
            save();
        if (answer == mrNo || (answer == mrYes && save))
            result = answer;
    });
    return result;
}

void TfrmRelease::done(int result)
{
    // Typed notes are not dropped without a word: save them, drop them, or stay in the viewer.
    if (isVisible() && !FReleaseGone && ui->memNotes->toPlainText() != FSavedNotes &&
        AskBeforeTypedNotesGo(this, TrFormat(QStringLiteral("dlgReleaseNotesChanged"), {FReleaseId}),
                              [this] { btnSaveClick(); }) == mrCancel) {
        // Staying shows the release page with the memo focused, and the window does not close.
        ui->_pc->setCurrentWidget(ui->tsRelease);
        ui->memNotes->setFocus();
        return;
    }
    TfrmPwBase::done(result);
}
