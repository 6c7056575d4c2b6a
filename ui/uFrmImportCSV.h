#pragma once

#include <memory>
#include <QString>

#include "output/uImportCSV.h"
#include "ui/uFrmPwBase.h"

class QComboBox;
class QTableView;
class TCsvTableModel;

namespace Ui {
class frmImportCSV;
}

// Shows a CSV file in a read-only table; what the key and lock import windows share. The table view reads the
// rows where they are, so a large file is held once.
class TCsvPreview
{
public:
    explicit TCsvPreview(QTableView* grid);
    // Reads the file again and shows it; names on the first line become the column headings.
    void Load(const QString& fileName, bool namesOnFirstLine);
    // "---" then the column names (or "1".."n"), keeping the selected position (0 when none).
    void FillFieldCombo(QComboBox* combo) const;
    const TCsvTable& Table() const { return FTable; }
    // Whether the last Load read its file.
    bool Loaded() const { return FLoaded; }

private:
    QTableView* FGrid;
    TCsvTableModel* FModel;
    TCsvTable FTable;
    bool FLoaded = false;
};

// Imports keys from a CSV file into the open project: the user picks the columns of number, description,
// cuts and parent key; with cbxCreateLocksToo every key without children also gets a lock.
class TfrmImportCSV : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmImportCSV(QWidget* parent = nullptr);
    ~TfrmImportCSV() override;

    QString FileName;

    void LoadPreview();
    void FillFieldCombo(QComboBox* combo);
    void cbxFieldNamesOnFirstLineChange();
    void cmbKeyNumberChange();
    void btnImportClick();
    const TCsvTable& Table() const { return FPreview->Table(); }

protected:
    void FormActivate() override;

private:
    std::unique_ptr<Ui::frmImportCSV> ui;
    std::unique_ptr<TCsvPreview> FPreview;
    bool FActivated = false;
};

// Sets the keys and locks pages' import hooks to these windows (the program does it at start).
void InstallCsvImportHooks();
