/*
 * Supplies the locks side of the shared record page: each hook the page calls is answered from the
 * opened project's locks, its system type's drawing, and the lock quantity and lock CSV hooks. The
 * constructor builds the form, hands its widgets to Setup, then sets the splitter's stretch.
 * Records arrive as untyped pointers and are cast to RLock here.
 */
#include "ui/uPgLocks.h"

#include <algorithm>
#include <QSplitter>

#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "ui/uDeleteQuestion.h"
#include "ui/uDlgEnterNumber.h"
#include "ui/uLocksGrid.h"
#include "ui_pgLocks.h"

TpgLocks::TpgLocks(QWidget* parent) : TRecordPage(parent), ui(std::make_unique<Ui::pgLocks>())
{
    ui->setupUi(this);
    RControls controls;
    controls.Image = ui->imgPins;
    controls.ImagePanel = ui->_pnlEdit;
    controls.GridPanel = ui->_pnlLocks;
    // One panel both holds the grid and takes the grid's total width as its minimum.
    controls.MinWidthPanel = ui->_pnlLocks;
    controls.Insert = ui->btnInsert;
    controls.Delete = ui->btnDelete;
    controls.ImportCSV = ui->btnImportCSV;
    controls.Search = ui->edtSearch;
    controls.JobDetails = ui->gbJobDetails;
    controls.Job = ui->cbxJob;
    controls.Quantity = ui->edtQuantity;
    controls.IssuesGrid = ui->grdIssues;
    Setup(controls);
    // Pane 0 takes all extra width when the page grows; pane 1 keeps its own size.
    ui->_Splitter->setStretchFactor(0, 1);
    ui->_Splitter->setStretchFactor(1, 0);
}

TpgLocks::~TpgLocks() = default;

TLocksGrid* TpgLocks::LocksGrid() const
{
    return static_cast<TLocksGrid*>(FGrid);
}

TRecordGrid* TpgLocks::NewGrid(QWidget* parent)
{
    return new TLocksGrid(parent);
}

QStringList TpgLocks::AskNumbers()
{
    return TdlgEnterNumber::ExecuteLocks();
}

qsizetype TpgLocks::RecordCount() const
{
    // This is the only hook here that checks for an open project and answers 0 without one; the
    // others dereference the project directly.
    return OpenedProject() ? OpenedProject()->LockCount() : 0;
}

void* TpgLocks::InsertRecords(qsizetype Position, const QStringList& Numbers)
{
    return OpenedProject()->InsertLocks(Position, Numbers);
}

void TpgLocks::DeleteRecord(void* record)
{
    // The page asks ConfirmDelete before it calls this.
    OpenedProject()->DeleteLock(static_cast<RLock*>(record));
}

qint64 TpgLocks::RecordId(const void* record) const
{
    return static_cast<const RLock*>(record)->ID;
}

qint64 TpgLocks::RecordVersion(const void* record) const
{
    return static_cast<const RLock*>(record)->Version;
}

qint32 TpgLocks::RecordOrder(const void* record) const
{
    return static_cast<const RLock*>(record)->Order;
}

bool TpgLocks::ConfirmDelete(void* record)
{
    return ConfirmDeleteLock(this, *OpenedProject(), *static_cast<const RLock*>(record));
}

void TpgLocks::DrawRecord(QPainter& canvas, void* record, QRect& rect)
{
    OpenedProject()->GetSystemType()->DrawLock(canvas, static_cast<RLock*>(record), rect);
}

qint32 TpgLocks::JobQuantity(qint64 JobID, qint64 ID) const
{
    return OpenedProject()->GetJobLockQuantity(JobID, ID);
}

std::function<void(qint64, qint64, qint32, bool)> TpgLocks::QuantitySetter() const
{
    // The hook is returned by value on each call, so one set after the page was built is still
    // picked up.
    return RecordPageHooks().SetLockQuantity;
}

AIssues TpgLocks::ReadIssues(qint64 ID) const
{
    return OpenedProject()->GetLockIssues(ID);
}

std::function<void(const QString&)> TpgLocks::CsvImporter() const
{
    return RecordPageHooks().ImportLocksCSV;
}
