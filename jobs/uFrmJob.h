#pragma once

#include <functional>
#include <memory>
#include <QStringList>

#include "data/PwTypes.h"
#include "jobs/uPwJob.h"
#include "ui/uFrmPwBase.h"

class QLabel;
class QStandardItemModel;
class QTimer;
class TJobGridModel;
class TPwFileDialog;
class TPwPrintDialog;

namespace Ui {
class frmJob;
}

// Why a typed quantity cannot be taken ('' when it can; Quantity then holds it): text, a negative number or
// nothing at all is no number of copies.
QString JobQuantityRefusal(const QString& Text, qint32& Quantity);

// Names the CSV file of one section (the phrase "Keys" or "KeySets") after the project; the dialog starts where
// every file dialog of the project starts.
void ProposeCSVFile(TPwFileDialog& Dialog, const char* Section);

// The modal editor of one job: details and contact, the quantities of its keys and locks, the stamping
// of every copy, and whether the job is open for changes. Details are saved one second after the last
// change, and whatever is pending when the window closes or prints.
class TfrmJob : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmJob(QWidget* parent = nullptr);
    ~TfrmJob() override;

    // Creates the editor on the stored job JobId, lets Prepare change the job (add lines, set the notes
    // and call SomethingChanged), shows it modally and frees it. Returns the modal result.
    static int ExecuteJob(qint64 JobId, const std::function<void(TfrmJob& form)>& Prepare = {});

    TPwJob Job;

    void TranslateForm() override;
    void InitForm() override;

    // The change handler of every detail edit; starts the autosave.
    void SomethingChanged();
    void RefreshAll();
    void RefreshHardwareTotals();
    // Runs a pending autosave at once.
    void FlushAutosave();
    void tmrChangedTimer();
    // Sets status 4 (done) or 1 (quote).
    void imgOpenClick();
    void imgClosedClick();
    void btnAddKeyClick();
    void btnAddLockClick();
    void btnPrintClick();
    void btnCSVExportClick();
    void ShowKeyCopies(qint64 KeyId);
    void ShowLockCopies(qint64 LockId);
    // The in-place edits of the grids (row 0 is the first line; columns from 0).
    void KeyQuantityEdited(int Row, const QString& Text);
    void LockQuantityEdited(int Row, const QString& Text);
    void LockPartEdited(int Row, const QString& Text);
    void KeyStampingEdited(int Row, const QString& Text);
    void LockStampingEdited(int Row, const QString& Text);

    bool IsOpenForChanges() const { return Job.JobStatus == 1; }
    QTimer* ChangedTimer() const { return tmrChanged; }
    const AIDCaption& LockCopies() const { return FLockCopies; }
    // The pick list of the part-number column: texts and the hardware ids they stand for.
    const QStringList& PartPickList() const { return FPartTexts; }

    void done(int result) override;

protected:
    void FormShow() override;

private:
    void PageChange();
    void KeySelected();
    void LockSelected();
    RJobKey* KeyAt(int Row) const;
    RJobLock* LockAt(int Row) const;
    // Stores a typed quantity; false when it was refused or the user kept the line.
    bool StoreQuantity(bool Locks, qint64 Id, const QString& Number, qint32& LineQuantity, const QString& Text);
    void AddFromLookup(bool Locks);
    // A copy's stamping typed in: stored, or, when emptied and the user agrees, the copy is deleted.
    void CopyStampingEdited(AIDCaption& copies, TJobGridModel* model, int Row, const QString& Text,
                            const std::function<void(qint64)>& deleteCopy, void (*setStamping)(qint64, const QString&));
    void ReloadJob();

    std::unique_ptr<Ui::frmJob> ui;
    QTimer* tmrChanged = nullptr;
    TPwFileDialog* dlgSave = nullptr;
    TPwPrintDialog* dlgPrint = nullptr;
    TJobGridModel* FKeysModel = nullptr;
    TJobGridModel* FLocksModel = nullptr;
    TJobGridModel* FKeyCopiesModel = nullptr;
    TJobGridModel* FLockCopiesModel = nullptr;
    QStandardItemModel* FHardwareModel = nullptr;
    AIDCaption FKeyCopies, FLockCopies;
    qint64 FCopiesKeyId = 0, FCopiesLockId = 0;
    QStringList FPartTexts;
    std::vector<qint64> FPartIds;
    QStringList FCaptions;
    bool Updating = false;
    bool FShown = false;
};
