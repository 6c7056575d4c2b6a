#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <QString>

#include "data/PwTypes.h"
#include "ui/uFrmPwBase.h"

class QStandardItemModel;
class TPwFileDialog;
class TPwPrintDialog;

namespace Ui {
class frmRelease;
}

// What the viewer hands over to make a job from a release: one copy of each key and lock as the release
// issued it (its snapshot), not as the project holds it now.
struct RReleaseJobRequest
{
    QString Title; // the release date as shown
    QString Notes; // the notes as shown
    AKeys Keys;
    ALocks Locks;
};

struct TReleaseViewerHooks
{
    // Creates the job in the job editor, shown modally; the viewer closes when it returns. While it is
    // unset the viewer's Create job button stays disabled.
    std::function<void(QWidget* parent, const RReleaseJobRequest& request)> CreateJob;
};
TReleaseViewerHooks& ReleaseViewerHooks();

// Asks before notes typed in a release window are lost with it: Save runs save (when given), Discard drops them,
// Cancel or Esc keeps the window. Returns mrYes once save ran without an error, mrNo for Discard, mrCancel to
// stay. Without save only Discard and Cancel are offered, and Enter stays.
int AskBeforeTypedNotesGo(QWidget* window, const QString& question, const std::function<void()>& save);

// One stored release: number, date and notes, and the keys and locks it issued; notes can be saved, the
// release printed, exported as CSV, ordered as a job, or the project rolled back to it.
class TfrmRelease : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmRelease(QWidget* parent = nullptr);
    ~TfrmRelease() override;

    void LayoutForm() override;

    void ShowRelease(qint64 ReleaseId);
    qint64 ReleaseId() const { return FReleaseId; }
    // The job a Create job would ask for: only keys and locks the project still holds.
    RReleaseJobRequest JobRequest() const;

    // Row 0 is the header row.
    void grdKeysSelectCell(int row);
    void grdLocksSelectCell(int row);
    void _pcChange();
    void memNotesChange();
    void btnSaveClick();
    void btnPrintClick();
    void btnCSVExportClick();
    void btnCreateJobClick();
    void btnRollBackToReleaseClick();

    // Asks before typed notes are dropped.
    void done(int result) override;

protected:
    void FormShow() override;

private:
    void LoadRelease();
    void FillGrids();

    std::unique_ptr<Ui::frmRelease> ui;
    TPwPrintDialog* dlgPrint = nullptr;
    TPwFileDialog* dlgSave = nullptr;
    qint64 FReleaseId = 0;
    bool FShown = false;
    std::vector<RKey> FKeys;
    std::vector<RLock> FLocks;
    QString FSavedNotes;
    bool FReleaseGone = false;
    QStandardItemModel* FKeysModel = nullptr;
    QStandardItemModel* FLocksModel = nullptr;
};
