#pragma once

#include <memory>

#include "ui/uFrmPwBase.h"

namespace Ui {
class frmCreateRelease;
}

// What the next release would hold, counted from the pending keys and locks; OK creates it, but only
// while nothing is uncoded or unpinned and something has changed.
class TfrmCreateRelease : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmCreateRelease(QWidget* parent = nullptr);
    ~TfrmCreateRelease() override;

    void LayoutForm() override;

    // Saves what the pages still hold, then counts the pending keys and locks.
    void CountChanges();
    void btnOkClick();
    // Typed notes do not go with an aborted dialog without a question.
    void done(int result) override;

    qint32 NewKeys = 0;
    qint32 NewLocks = 0;
    qint32 AlteredKeys = 0;
    qint32 RePinLocks = 0;
    qint32 BadKeys = 0;
    qint32 BadLocks = 0;

protected:
    void FormShow() override;
    void FormActivate() override;

private:
    void ShowCounts();

    std::unique_ptr<Ui::frmCreateRelease> ui;
    bool FActivated = false;
    // Pending locks whose pinning equals their last released one.
    qint32 FUnchangedLocks = 0;
};
