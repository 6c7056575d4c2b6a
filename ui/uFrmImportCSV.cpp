#include "ui/uFrmImportCSV.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uImportKeys.h"
#include "ui/uFrmImportCSVLocks.h"
#include "ui/uGuiLayer.h"
#include "ui/uPgKeys.h"
#include "ui_frmImportCSV.h"

// ---- preview

TCsvPreview::TCsvPreview(QTableView* grid) : FGrid(grid), FModel(new QStandardItemModel(grid))
{
    FGrid->setModel(FModel);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TCsvPreview::Load(const QString& fileName, bool namesOnFirstLine)
{
    FTable = ReadCsvTable(fileName, namesOnFirstLine);
    FModel->clear();
    FModel->setColumnCount(int(FTable.ColumnCount()));
    FModel->setHorizontalHeaderLabels(FTable.Names);
    for (const QStringList& row : FTable.Rows) {
        QList<QStandardItem*> items;
        for (const QString& value : row) {
            auto* item = new QStandardItem(value);
            item->setEditable(false);
            items << item;
        }
        FModel->appendRow(items);
    }
}

void TCsvPreview::FillFieldCombo(QComboBox* combo) const
{
    const int selected = std::max(combo->currentIndex(), 0);
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(QStringLiteral("---"));
    combo->addItems(FTable.Names);
    combo->setCurrentIndex(std::min(selected, combo->count() - 1));
}

// ---- key import

TfrmImportCSV::TfrmImportCSV(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmImportCSV>())
{
    ui->setupUi(this);
    FPreview = std::make_unique<TCsvPreview>(ui->grd);
    PwConnect(ui->cbxFieldNamesOnFirstLine, &QCheckBox::toggled, this,
              [this](bool) { cbxFieldNamesOnFirstLineChange(); });
    PwConnect(ui->cmbKeyNumber, &QComboBox::currentIndexChanged, this, [this](int) { cmbKeyNumberChange(); });
    PwConnect(ui->btnImport, &QPushButton::clicked, this, [this](bool) { btnImportClick(); });
}

TfrmImportCSV::~TfrmImportCSV() = default;

void TfrmImportCSV::FormActivate()
{
    if (FActivated)
        return;
    FActivated = true;
    // Made without a file (only the pages give one), there is nothing to show.
    if (!FileName.isEmpty())
        LoadPreview();
}

void TfrmImportCSV::LoadPreview()
{
    FPreview->Load(FileName, ui->cbxFieldNamesOnFirstLine->isChecked());
    for (QComboBox* combo : {ui->cmbKeyNumber, ui->cmbDescription, ui->cmbCuts, ui->cmbParent})
        FillFieldCombo(combo);
    cmbKeyNumberChange();
}

void TfrmImportCSV::FillFieldCombo(QComboBox* combo)
{
    FPreview->FillFieldCombo(combo);
}

void TfrmImportCSV::cbxFieldNamesOnFirstLineChange()
{
    LoadPreview();
}

void TfrmImportCSV::cmbKeyNumberChange()
{
    ui->btnImport->setEnabled(ui->cmbKeyNumber->currentIndex() > 0);
}

void TfrmImportCSV::btnImportClick()
{
    const qsizetype kn = ui->cmbKeyNumber->currentIndex() - 1;
    if (kn < 0)
        return;
    const qsizetype d = ui->cmbDescription->currentIndex() - 1;
    const qsizetype c = ui->cmbCuts->currentIndex() - 1;
    const qsizetype p = ui->cmbParent->currentIndex() - 1;
    const auto value = [](const QStringList& row, qsizetype column) {
        return column >= 0 && column < row.size() ? row[column] : QString();
    };
    TImportKeys import(*Global->File());
    import.FirstRowNumber = ui->cbxFieldNamesOnFirstLine->isChecked() ? 2 : 1;
    for (const QStringList& row : Table().Rows) {
        RImportRow r;
        r.Number = value(row, kn);
        r.Description = value(row, d);
        r.Cuts = value(row, c);
        r.ParentNumber = value(row, p);
        import.Rows.push_back(r);
    }
    if (ui->cbxCreateLocksToo->isChecked())
        import.Execute();
    else
        import.ExecuteKeysOnly();
    SetModalResult(mrOk);
}

void InstallCsvImportHooks()
{
    RecordPageHooks().ImportKeysCSV = [](const QString& fileName) {
        auto form = TfrmPwBase::Create<TfrmImportCSV>();
        form->FileName = fileName;
        form->ShowModal();
    };
    RecordPageHooks().ImportLocksCSV = [](const QString& fileName) {
        auto form = TfrmPwBase::Create<TfrmImportCSVLocks>();
        form->FileName = fileName;
        form->ShowModal();
    };
}
