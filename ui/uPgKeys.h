#pragma once

#include <functional>
#include <memory>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include "data/PwTypes.h"
#include "ui/uFrmPwBase.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;
class TKeysGrid;
class TPwFileDialog;
class TRecordGrid;

namespace Ui {
class pgKeys;
}

// The job model, the job editor and the CSV import reach the keys and locks pages through these.
// While one is unset, its control stays disabled (the quantity box read-only, the import button
// off, a double-click on an issue does nothing).
struct TRecordPageHooks
{
    // Makes the job line hold exactly Quantity copies; Commit commits and marks the project modified.
    std::function<void(qint64 JobID, qint64 KeyID, qint32 Quantity, bool Commit)> SetKeyQuantity;
    std::function<void(qint64 JobID, qint64 LockID, qint32 Quantity, bool Commit)> SetLockQuantity;
    // Shows the job editor on that job, modally.
    std::function<void(qint64 JobID)> EditJob;
    // Shows the import window for that CSV file, modally.
    std::function<void(const QString& FileName)> ImportKeysCSV;
    std::function<void(const QString& FileName)> ImportLocksCSV;
};
TRecordPageHooks& RecordPageHooks();

// What the keys page and its twin, the locks page, share: the search, insert, delete and move of
// records in their grid, the drawing of the selected record, its quantity in the chosen quote job
// and its issued copies in every job.
class TRecordPage : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TRecordPage(QWidget* parent = nullptr);
    ~TRecordPage() override;

    // Reloads the list (writing a pending edit first), the jobs and the selected record's details.
    void RefreshPage();
    // Writes what an open in-place editor holds.
    void CommitPendingEdits();
    void FillJobs();
    void UpdateQuantity();
    // The grid's OnItemSelected.
    void RecordSelected();
    void FillIssues(qint64 ID);
    qint64 GetSelectedJobId() const;
    qint64 GetSelectedRecordId() const;

    void btnInsertClick();
    void btnDeleteClick();
    void btnImportCSVClick();
    void edtSearchChange();
    void tmrUpdateTimer();
    void cbxJobChange();
    void edtQuantityExit();
    void grdIssuesDblClick();

    TRecordGrid* Grid() const { return FGrid; }
    QTimer* UpdateTimer() const { return tmrUpdate; }
    const AIssues& Issues() const { return FIssues; }

protected:
    struct RControls
    {
        QLabel* Image = nullptr;
        QWidget* ImagePanel = nullptr;
        // The grid is placed in GridPanel; MinWidthPanel takes the grid's total width as minimum.
        QWidget* GridPanel = nullptr;
        QWidget* MinWidthPanel = nullptr;
        QPushButton* Insert = nullptr;
        QPushButton* Delete = nullptr;
        QPushButton* ImportCSV = nullptr;
        QLineEdit* Search = nullptr;
        QGroupBox* JobDetails = nullptr;
        QComboBox* Job = nullptr;
        QLineEdit* Quantity = nullptr;
        QTableWidget* IssuesGrid = nullptr;
    };
    // Connects the controls; run once by the page's constructor after its form is set up.
    void Setup(const RControls& controls);

    virtual TRecordGrid* NewGrid(QWidget* parent) = 0;
    virtual QStringList AskNumbers() = 0;
    virtual qsizetype RecordCount() const = 0;
    virtual void* InsertRecords(qsizetype Position, const QStringList& Numbers) = 0;
    virtual void DeleteRecord(void* record) = 0;
    virtual qint64 RecordId(const void* record) const = 0;
    virtual qint64 RecordVersion(const void* record) const = 0;
    virtual qint32 RecordOrder(const void* record) const = 0;
    // Asks whether the record and its links may go.
    virtual bool ConfirmDelete(void* record) = 0;
    virtual QSize BitmapSize() const = 0;
    virtual void DrawRecord(QPainter& canvas, void* record, QRect& rect) = 0;
    virtual qint32 JobQuantity(qint64 JobID, qint64 ID) const = 0;
    virtual std::function<void(qint64, qint64, qint32, bool)> QuantitySetter() const = 0;
    virtual AIssues ReadIssues(qint64 ID) const = 0;
    virtual std::function<void(const QString&)> CsvImporter() const = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Shares the page's width between the list and the issues beside the picture: the list first, up to the
    // width its columns ask for, the issues then up to theirs.
    void FitGridPanel();

    RControls C;
    // The viewport of the project window's scroll area around the page, watched for its width.
    QPointer<QWidget> FViewport;
    TRecordGrid* FGrid = nullptr;
    // Under the grid: why the last edit was refused.
    QLabel* FEditHint = nullptr;
    QTimer* tmrUpdate = nullptr;
    TPwFileDialog* dlgOpenCSV = nullptr;
    AIssues FIssues;
    QString FTitleStamping;
    QString FTitleJobName;
    // Set while the page fills the quantity box itself.
    bool FFillingQuantity = false;
};

// The keys of the project (search text shown in lower case).
class TpgKeys : public TRecordPage
{
    Q_OBJECT

public:
    explicit TpgKeys(QWidget* parent = nullptr);
    ~TpgKeys() override;

    TKeysGrid* KeysGrid() const;
    void KeySelected() { RecordSelected(); }
    qint64 GetSelectedKeyId() const { return GetSelectedRecordId(); }

protected:
    TRecordGrid* NewGrid(QWidget* parent) override;
    QStringList AskNumbers() override;
    qsizetype RecordCount() const override;
    void* InsertRecords(qsizetype Position, const QStringList& Numbers) override;
    void DeleteRecord(void* record) override;
    qint64 RecordId(const void* record) const override;
    qint64 RecordVersion(const void* record) const override;
    qint32 RecordOrder(const void* record) const override;
    bool ConfirmDelete(void* record) override;
    QSize BitmapSize() const override { return {600, 400}; }
    void DrawRecord(QPainter& canvas, void* record, QRect& rect) override;
    qint32 JobQuantity(qint64 JobID, qint64 ID) const override;
    std::function<void(qint64, qint64, qint32, bool)> QuantitySetter() const override;
    AIssues ReadIssues(qint64 ID) const override;
    std::function<void(const QString&)> CsvImporter() const override;

private:
    std::unique_ptr<Ui::pgKeys> ui;
};
