/*
 * Lock counterpart of the key import window. A TCsvPreview shows the file, two combos pick the
 * lock number and description columns, and Import hands the table and both column indexes to
 * ImportCsvLocks. Item 0 of each combo is "---", so index minus one is the column, and -1 means
 * none. LoadPreview refills the combos and re-checks the button, so it must follow any change of
 * file or of the first-line setting.
 */
#include "ui/uFrmImportCSVLocks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "output/uImportCSV.h"
#include "ui/uFrmImportCSV.h"
#include "ui/uGuiLayer.h"
#include "ui_frmImportCSVLocks.h"

TfrmImportCSVLocks::TfrmImportCSVLocks(QWidget* parent)
    : TfrmPwBase(parent), ui(std::make_unique<Ui::frmImportCSVLocks>())
{
    ui->setupUi(this);
    FPreview = std::make_unique<TCsvPreview>(ui->grd);
    PwConnect(ui->cbxFieldNamesOnFirstLine, &QCheckBox::toggled, this,
              [this](bool) { cbxFieldNamesOnFirstLineChange(); });
    PwConnect(ui->cmbLockNumber, &QComboBox::currentIndexChanged, this, [this](int) { cmbLockNumberChange(); });
    PwConnect(ui->btnImport, &QPushButton::clicked, this, [this](bool) { btnImportClick(); });
}

TfrmImportCSVLocks::~TfrmImportCSVLocks() = default;

const TCsvTable& TfrmImportCSVLocks::Table() const
{
    return FPreview->Table();
}

void TfrmImportCSVLocks::FormActivate()
{
    // Later activations return here, so returning to the window keeps the columns already chosen.
    if (FActivated)
        return;
    FActivated = true;
    // Made without a file (only the pages give one), there is nothing to show; the pages read it before.
    if (!FileName.isEmpty() && !FPreview->Loaded())
        LoadPreview();
}

void TfrmImportCSVLocks::LoadPreview()
{
    FPreview->Load(FileName, ui->cbxFieldNamesOnFirstLine->isChecked());
    for (QComboBox* combo : {ui->cmbLockNumber, ui->cmbDescription})
        FillFieldCombo(combo);
    cmbLockNumberChange();
}

void TfrmImportCSVLocks::FillFieldCombo(QComboBox* combo)
{
    FPreview->FillFieldCombo(combo);
}

void TfrmImportCSVLocks::cbxFieldNamesOnFirstLineChange()
{
    LoadPreview();
}

void TfrmImportCSVLocks::cmbLockNumberChange()
{
    // Import stays disabled while the number combo shows "---".
    ui->btnImport->setEnabled(ui->cmbLockNumber->currentIndex() > 0);
}

void TfrmImportCSVLocks::btnImportClick()
{
    const qsizetype number = ui->cmbLockNumber->currentIndex() - 1;
    // btnImportClick is public and can be called directly, so the missing number column is checked
    // again here.
    if (number < 0)
        return;
    ImportCsvLocks(Table(), number, ui->cmbDescription->currentIndex() - 1);
    SetModalResult(mrOk);
}
