/*
 * Implements a list page for records (keys here) with a search filter, a picture of the selected
 * record, a job chooser with a quantity for each job, and a table of the record's issues.
 * TRecordPage does the wiring, layout and flow of the page and calls virtual members (NewGrid,
 * RecordId, DrawRecord, JobQuantity and others) that TpgKeys fills by casting the untyped record
 * to RKey and asking the open project. RefreshPage uses the controls handed to Setup and creates
 * the grid on its first call. A change of selection runs through RecordSelected to the picture,
 * quantity and issues. Quantity setting, job editing and CSV import come from the shared
 * RecordPageHooks and are skipped or disabled when a hook is unset.
 */
#include "ui/uPgKeys.h"

#include <algorithm>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "ui/uAccessibleName.h"
#include "ui/uDeleteQuestion.h"
#include "ui/uDialogs.h"
#include "ui/uDlgEnterNumber.h"
#include "ui/uKeysGrid.h"
#include "ui_pgKeys.h"

namespace {

// Without a translator the code itself is shown.
QString Tr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

// Issue colours, written as $BBGGRR in the drawing rules.
const QColor IssueOfSelectedJob(0, 0, 255);
const QColor IssueOfOtherQuote(0x80, 0x80, 0x80);

} // namespace

TRecordPageHooks& RecordPageHooks()
{
    // A function-local static: one instance, created on first use and shared by every page.
    static TRecordPageHooks hooks;
    return hooks;
}

// ---- the shared page

TRecordPage::TRecordPage(QWidget* parent) : TfrmPwBase(parent)
{
    tmrUpdate = new QTimer(this);
    tmrUpdate->setObjectName(QStringLiteral("tmrUpdate"));
    // Single-shot and started only when idle, so a run of typing refilters at most one second
    // after its first keystroke, not after its last.
    tmrUpdate->setInterval(1000);
    tmrUpdate->setSingleShot(true);
    connect(tmrUpdate, &QTimer::timeout, this, [this] { PwGuard([this] { tmrUpdateTimer(); }); });
    dlgOpenCSV = new TPwFileDialog(TPwFileDialog::fdOpen, this);
    dlgOpenCSV->setObjectName(QStringLiteral("dlgOpenCSV"));
    dlgOpenCSV->Filter = QStringLiteral("*.csv|*.csv");
}

TRecordPage::~TRecordPage() = default;

void TRecordPage::Setup(const RControls& controls)
{
    C = controls;
    PwConnect(C.Insert, &QPushButton::clicked, this, [this](bool) { btnInsertClick(); });
    PwConnect(C.Delete, &QPushButton::clicked, this, [this](bool) { btnDeleteClick(); });
    PwConnect(C.ImportCSV, &QPushButton::clicked, this, [this](bool) { btnImportCSVClick(); });
    PwConnect(C.Search, &QLineEdit::textChanged, this, [this](const QString&) { edtSearchChange(); });
    PwConnect(C.Job, &QComboBox::currentIndexChanged, this, [this](int) { cbxJobChange(); });
    PwConnect(C.Quantity, &QLineEdit::editingFinished, this, [this] { edtQuantityExit(); });
    PwConnect(C.IssuesGrid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { grdIssuesDblClick(); });
    // The filters catch Enter in both edits; see eventFilter.
    C.Search->installEventFilter(this);
    C.Quantity->installEventFilter(this);
    // Fixed column widths without a stretching last column let FitGridPanel compute the issues
    // width from them.
    C.IssuesGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    C.IssuesGrid->horizontalHeader()->setStretchLastSection(false);
    C.IssuesGrid->setRowCount(0);
    NameByPhrase(C.IssuesGrid, QStringLiteral("Accessible.Issues"), this);
    // A picture from the start, so that the image is no text label to translate.
    QPixmap blank(C.Image->minimumSize());
    blank.fill(Qt::white);
    C.Image->setPixmap(blank);
    // The quantity stays hidden until UpdateQuantity finds a job and a suitable record.
    C.Quantity->hide();
    C.Quantity->setEnabled(false);
    // The search runs once, shortly after the page opens.
    tmrUpdate->start();
}

void TRecordPage::RefreshPage()
{
    FTitleStamping = Tr(QStringLiteral("colStamping"));
    FTitleJobName = Tr(QStringLiteral("colJobName"));
    C.IssuesGrid->setHorizontalHeaderLabels({FTitleStamping, FTitleJobName});
    // Later refreshes only reapply the current search text.
    if (!FGrid) {
        FGrid = NewGrid(C.GridPanel);
        C.GridPanel->layout()->addWidget(FGrid);
        FGrid->OnItemSelected = [this](QObject*) { RecordSelected(); };
        // Named as the page, "Keys" or "Locks"; Tab goes from the search to the list it filters.
        NameAfterCaption(FGrid, this);
        setTabOrder(C.Search, FGrid);
        FEditHint = new QLabel(C.GridPanel);
        FEditHint->setObjectName(QStringLiteral("_lblEditHint"));
        // A reason longer than the list is wide is read whole.
        FEditHint->setWordWrap(true);
        FEditHint->hide();
        C.GridPanel->layout()->addWidget(FEditHint);
        // An empty reason hides the hint again.
        FGrid->OnEditRefused = [this](const QString& why) {
            FEditHint->setText(why);
            FEditHint->setVisible(!why.isEmpty());
        };
        FGrid->SetFilter(C.Search->text());
    } else {
        FGrid->SetFilter(C.Search->text());
    }
    // The CSV button is on only while an importer hook is set.
    C.ImportCSV->setEnabled(bool(CsvImporter()));
    FillJobs();
    RecordSelected();
    // Widths are measured in digit widths: with a 7 px '0' the columns are 105 px and 140 px.
    const int w = QFontMetrics(C.IssuesGrid->font()).horizontalAdvance(QStringLiteral("0"));
    C.IssuesGrid->setColumnWidth(0, 15 * w);
    C.IssuesGrid->setColumnWidth(1, 20 * w);
    FitGridPanel();
}

void TRecordPage::resizeEvent(QResizeEvent* event)
{
    TfrmPwBase::resizeEvent(event);
    FitGridPanel();
}

void TRecordPage::FitGridPanel()
{
    if (!FGrid || !layout())
        return;
    // May be null when the left panel is not in a splitter; then no handle width is subtracted.
    auto* splitter = qobject_cast<QSplitter*>(C.MinWidthPanel->parentWidget());
    QWidget* jobPanel = C.JobDetails->parentWidget();
    // In a scroll area the page is as wide as it asks to be: the room is what the area shows of it.
    int available = width();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            // Each new viewport gets the filter once, so its resizes refit the panel.
            if (FViewport != area->viewport()) {
                FViewport = area->viewport();
                FViewport->installEventFilter(this);
            }
            if (area->widget())
                available -= std::max(0, area->widget()->width() - area->viewport()->width());
            break;
        }
    }
    const QMargins margins = layout()->contentsMargins();
    const int room = available - margins.left() - margins.right() - layout()->spacing() -
                     std::max(C.ImagePanel->width(), C.ImagePanel->minimumWidth()) -
                     (splitter ? splitter->handleWidth() : 0);
    // The list comes first: it gets its whole width while the issues keep their stamping column; then the issues
    // get what is left, up to their whole width. Short of room the list keeps its numbers and the page scrolls.
    QTableWidget* issues = C.IssuesGrid;
    // With columns of 105 and 140 px: whole = 277 and least = 137.
    const int issuesWhole = issues->columnWidth(0) + issues->columnWidth(1) + 32;
    const int issuesLeast = std::min(issuesWhole, issues->columnWidth(0) + 32);
    const int jobLeast =
        std::max(issuesLeast, C.JobDetails->minimumSizeHint().width() + jobPanel->layout()->contentsMargins().left() +
                                  jobPanel->layout()->contentsMargins().right());
    // Example: room 800, jobLeast 300, preferred 600, least 200 gives max(200, min(600, 500)) =
    // 500, and the issues get clamp(300, 137, 277) = 277.
    const int gridWidth = std::max(FGrid->LeastWidth(), std::min(FGrid->PreferredWidth(), room - jobLeast));
    C.MinWidthPanel->setMinimumWidth(gridWidth);
    issues->setFixedWidth(std::clamp(room - gridWidth, issuesLeast, issuesWhole));
}

void TRecordPage::CommitPendingEdits()
{
    if (FGrid)
        FGrid->CommitEdit();
    // A quantity typed but not yet left is stored too.
    if (C.Quantity && C.Quantity->hasFocus() && C.Quantity->isModified()) {
        C.Quantity->setModified(false);
        edtQuantityExit();
    }
    // Runs the queued quantity write now instead of after the current event, so it is stored
    // before the caller goes on.
    PwFinishAfterEventSteps();
}

void TRecordPage::FillJobs()
{
    TPwFile* file = OpenedProject();
    if (!file)
        return;
    const AIDCaption jobs = file->GetJobList(1);
    {
        // Blocking signals keeps the rebuild from running cbxJobChange, which would write
        // LastJobId back while the list is half filled.
        const QSignalBlocker block(C.Job);
        C.Job->clear();
        // The first entry carries ID 0, meaning no job; its text tells whether any jobs exist.
        C.Job->addItem(jobs.empty() ? Tr(QStringLiteral("NoJobsAvailable")) : QStringLiteral("---"), qint64(0));
        for (const RIDCaption& job : jobs)
            C.Job->addItem(job.Caption, job.ID);
        bool ok = false;
        const qint64 last = file->GetInfo(QStringLiteral("LastJobId")).trimmed().toLongLong(&ok);
        // A missing or unparsable LastJobId, or a job no longer listed, gives -1 and so selects
        // the first entry.
        const int index = ok ? C.Job->findData(last) : -1;
        C.Job->setCurrentIndex(std::max(index, 0));
    }
    // Needed because the blocked signal skipped cbxJobChange.
    UpdateQuantity();
    file->LoadJobs();
}

void TRecordPage::RecordSelected()
{
    void* record = FGrid ? FGrid->GetSelectedRecord() : nullptr;
    // Only records with a version of zero or less can be deleted; btnDeleteClick checks the same.
    C.Delete->setEnabled(record && RecordVersion(record) <= 0);
    void* drawn = FGrid ? FGrid->DrawnRecord() : nullptr;

    const QSize size = BitmapSize();
    QPixmap bitmap(size);
    bitmap.fill(Qt::white);
    QRect rect(QPoint(0, 0), size);
    TPwFile* file = OpenedProject();
    if (file && file->GetSystemType()) {
        QPainter canvas(&bitmap);
        canvas.setFont(font());
        // DrawRecord takes the rectangle by reference and may change it to the area it drew.
        DrawRecord(canvas, drawn, rect);
    } else {
        // Without a system type the picture is a blank 10x10 area, clamped up to the image's
        // minimum.
        rect = QRect(QPoint(0, 0), QPoint(10, 10));
    }
    // The picture takes the size the drawing used, never below its minimum.
    const int width = std::clamp(rect.right(), C.Image->minimumWidth(), size.width());
    const int height = std::clamp(rect.bottom(), C.Image->minimumHeight(), size.height());
    C.Image->setFixedSize(width, height);
    C.Image->setPixmap(bitmap.copy(0, 0, width, height));

    UpdateQuantity();
    FillIssues(record ? RecordId(record) : 0);
    // The column grows with the widest drawing and never shrinks back.
    C.ImagePanel->setMinimumWidth(std::max(C.ImagePanel->minimumWidth(), C.ImagePanel->sizeHint().width()));
}

void TRecordPage::UpdateQuantity()
{
    // Keeps edtQuantityExit from acting on text set here.
    FFillingQuantity = true;
    void* record = FGrid ? FGrid->GetSelectedRecord() : nullptr;
    const qint64 job = GetSelectedJobId();
    TPwFile* file = OpenedProject();
    // Shown only with a project, a selected record with a version above 0, and a real job (ID not
    // 0).
    if (file && record && job != 0 && RecordVersion(record) > 0) {
        C.Quantity->setText(QString::number(JobQuantity(job, RecordId(record))));
        // Without a setter hook the value can be read but not changed.
        C.Quantity->setReadOnly(!QuantitySetter());
        C.Quantity->setEnabled(true);
        C.Quantity->setVisible(true);
    } else {
        C.Quantity->clear();
        C.Quantity->setEnabled(false);
        C.Quantity->setVisible(false);
    }
    C.Quantity->setModified(false);
    FFillingQuantity = false;
}

void TRecordPage::edtQuantityExit()
{
    if (FFillingQuantity || !OpenedProject())
        return;
    const qint64 job = GetSelectedJobId();
    const qint64 id = GetSelectedRecordId();
    // Nothing is stored without a setter, a job, a record or a visible edit.
    if (!QuantitySetter() || job == 0 || id == 0 || C.Quantity->isHidden())
        return;
    // Stored once the edit's handler is left (a failure shows an error box), for the record and job it was typed
    // for, though the selection may have moved on by then.
    bool ok = false;
    qint32 quantity = C.Quantity->text().trimmed().toInt(&ok);
    // Unparsable text is stored as 0.
    if (!ok)
        quantity = 0;
    PwAfterEvent(this, [this, job, id, quantity] {
        // The hook and the project are checked again, since either may be gone when this runs.
        if (const auto setter = QuantitySetter(); setter && OpenedProject()) {
            setter(job, id, quantity, true);
            // The issues are refreshed only if that record is still selected.
            if (GetSelectedRecordId() == id)
                FillIssues(id);
        }
    });
}

void TRecordPage::cbxJobChange()
{
    UpdateQuantity();
    if (TPwFile* file = OpenedProject())
        file->SetInfo(QStringLiteral("LastJobId"), QString::number(GetSelectedJobId()));
    // The issue colours follow the chosen job.
    FillIssues(GetSelectedRecordId());
    C.JobDetails->update();
}

void TRecordPage::FillIssues(qint64 ID)
{
    TPwFile* file = OpenedProject();
    // No project or ID 0 gives an empty list.
    FIssues = file && ID != 0 ? ReadIssues(ID) : AIssues();
    const qint64 selectedJob = GetSelectedJobId();
    QTableWidget* grid = C.IssuesGrid;
    grid->setRowCount(int(FIssues.size()));
    for (int row = 0; row < int(FIssues.size()); ++row) {
        const RIssue& issue = FIssues[std::size_t(row)];
        // The issue's job pointer lives only until the job list is read again.
        const RJob* job = file ? file->FindJobById(issue.JobID) : nullptr;
        QColor colour(0, 0, 0);
        // Only jobs with status 1 are coloured, by whether they are the chosen job; all others
        // stay black.
        if (job && job->Status == 1)
            colour = job->ID == selectedJob ? IssueOfSelectedJob : IssueOfOtherQuote;
        const QString texts[2] = {issue.Stamping, job ? job->Title : QString()};
        for (int column = 0; column < 2; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setForeground(colour);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            grid->setItem(row, column, item);
        }
    }
    grid->viewport()->update();
}

qint64 TRecordPage::GetSelectedJobId() const
{
    // 0 without a combo box or a current entry, the same as the first entry.
    return C.Job && C.Job->currentIndex() >= 0 ? C.Job->currentData().toLongLong() : 0;
}

qint64 TRecordPage::GetSelectedRecordId() const
{
    void* record = FGrid ? FGrid->GetSelectedRecord() : nullptr;
    return record ? RecordId(record) : 0;
}

void TRecordPage::grdIssuesDblClick()
{
    const int row = C.IssuesGrid->currentRow();
    const auto& editJob = RecordPageHooks().EditJob;
    // Acts only on the job-name column, a valid row and a set hook.
    if (!editJob || C.IssuesGrid->currentColumn() != 1 || row < 0 || row >= int(FIssues.size()))
        return;
    editJob(FIssues[std::size_t(row)].JobID);
    // The job list and the issue colours are reloaded, since the hook may have changed the job.
    FillJobs();
    RecordSelected();
}

void TRecordPage::btnInsertClick()
{
    if (!FGrid || !OpenedProject())
        return;
    FGrid->CommitEdit();
    // Taken before the dialog so the view can be put back afterwards.
    const int top = FGrid->TopRow();
    const int r = FGrid->CurrentRow();
    const QStringList numbers = AskNumbers();
    if (numbers.isEmpty())
        return;
    // The new records go at the current row's order, or at RecordCount()-1 without a current row;
    // with 10 keys that is position 9.
    const qsizetype position =
        r >= 0 && r < int(FGrid->Items.size()) ? RecordOrder(FGrid->Items[std::size_t(r)]) : RecordCount() - 1;
    void* last = InsertRecords(position, numbers);
    // Clearing the search fires edtSearchChange, which starts the timer; stopping it avoids a
    // second refilter a second later.
    C.Search->clear();
    tmrUpdate->stop();
    FGrid->SetFilter(QString());
    FGrid->SetTopRow(top);
    FGrid->SelectRecord(last);
    // Typing goes into the new record, not to the button.
    FGrid->setFocus(Qt::OtherFocusReason);
}

void TRecordPage::btnDeleteClick()
{
    if (!FGrid || !OpenedProject())
        return;
    FGrid->CommitEdit();
    const int r = FGrid->CurrentRow();
    const int top = FGrid->TopRow();
    if (r < 0 || r >= int(FGrid->Items.size()))
        return;
    void* record = FGrid->Items[std::size_t(r)];
    // Released records stay (the button is off for them).
    if (RecordVersion(record) > 0)
        return;
    if (!ConfirmDelete(record))
        return;
    DeleteRecord(record);
    // Example: deleting row 4 of 5 leaves 4 rows, so the current row becomes min(4, 3) = 3.
    FGrid->SetFilter(C.Search->text());
    const int last = int(FGrid->Items.size()) - 1;
    FGrid->SetTopRow(std::min(top, last));
    FGrid->SetCurrentRow(std::min(r, last));
}

void TRecordPage::btnImportCSVClick()
{
    const auto importer = CsvImporter();
    if (!importer || !OpenedProject())
        return;
    if (FGrid)
        FGrid->CommitEdit();
    if (!dlgOpenCSV->Execute(this))
        return;
    importer(dlgOpenCSV->FileName);
    // Refreshing shows the imported records and refills the job list.
    RefreshPage();
}

void TRecordPage::edtSearchChange()
{
    if (!tmrUpdate->isActive())
        tmrUpdate->start();
}

void TRecordPage::tmrUpdateTimer()
{
    tmrUpdate->stop();
    if (FGrid)
        FGrid->SetFilter(C.Search->text());
}

bool TRecordPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FViewport && event->type() == QEvent::Resize)
        FitGridPanel();
    // Enter is consumed in both edits so the key goes no further; in the quantity it also stores
    // the value once the handler is left.
    if (event->type() == QEvent::KeyPress && (watched == C.Search || watched == C.Quantity)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == C.Quantity)
                PwRunReportingAfterEvent([this] {
                    // Clearing the flag keeps CommitPendingEdits from storing the same text a
                    // second time.
                    C.Quantity->setModified(false);
                    edtQuantityExit();
                });
            return true;
        }
    }
    return TfrmPwBase::eventFilter(watched, event);
}

// ---- keys

TpgKeys::TpgKeys(QWidget* parent) : TRecordPage(parent), ui(std::make_unique<Ui::pgKeys>())
{
    ui->setupUi(this);
    RControls controls;
    controls.Image = ui->imgKey;
    controls.ImagePanel = ui->_pnlRight;
    controls.GridPanel = ui->_pnlGrid;
    controls.MinWidthPanel = ui->_pnlLeft;
    controls.Insert = ui->btnInsert;
    controls.Delete = ui->btnDelete;
    controls.ImportCSV = ui->btnImportCSV;
    controls.Search = ui->edtSearch;
    controls.JobDetails = ui->gbJobDetails;
    controls.Job = ui->cbxJob;
    controls.Quantity = ui->edtQuantity;
    controls.IssuesGrid = ui->grdIssues;
    // The search text shows in lower case.
    connect(ui->edtSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString lower = text.toLower();
        if (lower != text) {
            const int cursor = ui->edtSearch->cursorPosition();
            ui->edtSearch->setText(lower);
            ui->edtSearch->setCursorPosition(cursor);
        }
    });
    Setup(controls);
    // Extra width goes to section 0 while section 1 keeps its size.
    ui->_Splitter1->setStretchFactor(0, 1);
    ui->_Splitter1->setStretchFactor(1, 0);
}

TpgKeys::~TpgKeys() = default;

TKeysGrid* TpgKeys::KeysGrid() const
{
    // The cast holds because NewGrid only ever creates a TKeysGrid; it is null before the first
    // RefreshPage.
    return static_cast<TKeysGrid*>(FGrid);
}

TRecordGrid* TpgKeys::NewGrid(QWidget* parent)
{
    return new TKeysGrid(parent);
}

QStringList TpgKeys::AskNumbers()
{
    return TdlgEnterNumber::ExecuteKeys();
}

qsizetype TpgKeys::RecordCount() const
{
    return OpenedProject() ? OpenedProject()->KeyCount() : 0;
}

void* TpgKeys::InsertRecords(qsizetype Position, const QStringList& Numbers)
{
    // Reached only from btnInsertClick, which checks for an open project first.
    return OpenedProject()->InsertKeys(Position, Numbers);
}

void TpgKeys::DeleteRecord(void* record)
{
    OpenedProject()->DeleteKey(static_cast<RKey*>(record));
}

qint64 TpgKeys::RecordId(const void* record) const
{
    return static_cast<const RKey*>(record)->ID;
}

qint64 TpgKeys::RecordVersion(const void* record) const
{
    return static_cast<const RKey*>(record)->Version;
}

qint32 TpgKeys::RecordOrder(const void* record) const
{
    return static_cast<const RKey*>(record)->Order;
}

bool TpgKeys::ConfirmDelete(void* record)
{
    return ConfirmDeleteKey(this, *OpenedProject(), *static_cast<const RKey*>(record));
}

void TpgKeys::DrawRecord(QPainter& canvas, void* record, QRect& rect)
{
    // RecordSelected calls this only when a project with a system type is open.
    OpenedProject()->GetSystemType()->DrawKey(canvas, static_cast<RKey*>(record), rect);
}

qint32 TpgKeys::JobQuantity(qint64 JobID, qint64 ID) const
{
    return OpenedProject()->GetJobKeyQuantity(JobID, ID);
}

std::function<void(qint64, qint64, qint32, bool)> TpgKeys::QuantitySetter() const
{
    return RecordPageHooks().SetKeyQuantity;
}

AIssues TpgKeys::ReadIssues(qint64 ID) const
{
    return OpenedProject()->GetKeyIssues(ID);
}

std::function<void(const QString&)> TpgKeys::CsvImporter() const
{
    return RecordPageHooks().ImportKeysCSV;
}
