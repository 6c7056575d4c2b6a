/*
 * Declares the lock import window. The forward declarations let this header name the combo,
 * preview and table types without including them. The preview's unique_ptr is released in the
 * out-of-line destructor, where TCsvPreview is complete.
 */
#pragma once

#include <memory>
#include <QString>

#include "ui/uFrmPwBase.h"

class QComboBox;
class TCsvPreview;
struct TCsvTable;

namespace Ui {
class frmImportCSVLocks;
}

// Imports locks (number and description columns) from a CSV file into the open project.
class TfrmImportCSVLocks : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmImportCSVLocks(QWidget* parent = nullptr);
    ~TfrmImportCSVLocks() override;

    QString FileName;

    void LoadPreview();
    void FillFieldCombo(QComboBox* combo);
    void cbxFieldNamesOnFirstLineChange();
    void cmbLockNumberChange();
    void btnImportClick();
    const TCsvTable& Table() const;

protected:
    void FormActivate() override;

private:
    std::unique_ptr<Ui::frmImportCSVLocks> ui;
    std::unique_ptr<TCsvPreview> FPreview;
    bool FActivated = false;
};
