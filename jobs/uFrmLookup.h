#pragma once

#include <memory>
#include <vector>
#include <QtGlobal>

#include "ui/uFrmPwBase.h"

class QTimer;

namespace Ui {
class frmLookup;
}

// A modal pick list of the open project's keys (or locks), narrowed by typing; several may be chosen.
class TfrmLookup : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmLookup(QWidget* parent = nullptr);
    ~TfrmLookup() override;

    // Set before showing: false lists keys, true locks.
    bool ShowLocks = false;
    // The chosen ids, top to bottom; filled when the user confirms. OK with nothing chosen keeps the lookup
    // open and says why.
    std::vector<qint64> SelectedIds;

    void FillList();
    void edtSearchChange();
    void btnOkClick();
    QTimer* Timer() const { return tmr; }

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::frmLookup> ui;
    QTimer* tmr = nullptr;
    bool FShown = false;
};
