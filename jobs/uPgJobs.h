#pragma once

#include <memory>
#include <QStringList>

#include "data/PwTypes.h"
#include "ui/uFrmPwBase.h"

class TJobListModel;

namespace Ui {
class pgJobs;
}

// The project window's list of jobs: create (once the project has a release), open and delete them.
class TpgJobs : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TpgJobs(QWidget* parent = nullptr);
    ~TpgJobs() override;

    // Re-reads the list and refreshes the grid and the buttons.
    void LoadJobs();
    // The list entry of the current row; nullptr when none.
    const RJob* SelectedJob() const;
    const AJobs& Jobs() const { return FJobs; }

    void btnCreateJobClick();
    void btnLoadJobClick();
    void btnDeleteJobClick();

    // The keys and locks pages' quantity and job-editor hooks, through the job model and the editor;
    // installed once at start-up.
    static void InstallRecordPageHooks();

protected:
    void FormActivate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RefreshButtons();

    std::unique_ptr<Ui::pgJobs> ui;
    TJobListModel* FModel = nullptr;
    AJobs FJobs;
    QStringList FCaptions;
};
