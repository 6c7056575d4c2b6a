#include "ui/uFrmImportCSV.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QAbstractTableModel>
#include <QTableView>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uImportKeys.h"
#include "ui/uAccessibleName.h"
#include "ui/uFrmImportCSVLocks.h"
#include "ui/uGuiLayer.h"
#include "ui/uPgKeys.h"
#include "ui_frmImportCSV.h"

// ---- preview

namespace {

// Files from this size on show the progress window while they are read.
constexpr qint64 LargeFileBytes = 256 * 1024;

QString Tr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

} // namespace

// The preview's rows, read from the table as the view shows them.
class TCsvTableModel : public QAbstractTableModel
{
public:
    TCsvTableModel(const TCsvTable& table, QObject* parent) : QAbstractTableModel(parent), FTable(table) {}

    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::endResetModel;
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(FTable.Rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(FTable.ColumnCount());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || std::size_t(index.row()) >= FTable.Rows.size())
            return {};
        return FTable.Rows[std::size_t(index.row())].value(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Vertical)
            return section + 1;
        return FTable.Names.value(section);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    const TCsvTable& FTable;
};

TCsvPreview::TCsvPreview(QTableView* grid) : FGrid(grid), FModel(new TCsvTableModel(FTable, grid))
{
    FGrid->setModel(FModel);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A table has no caption label; it is named as what it shows.
    NameByPhrase(FGrid, QStringLiteral("Accessible.CsvPreview"), FGrid->window());
}

void TCsvPreview::Load(const QString& fileName, bool namesOnFirstLine)
{
    // The old rows go first, so that a reload does not hold the file twice.
    FModel->beginResetModel();
    FTable = TCsvTable();
    FLoaded = false;
    // Reading a large file takes a moment: the progress window shows it.
    const bool large = QFileInfo(fileName).size() >= LargeFileBytes;
    if (large)
        Global->ShowProgress(Tr(QStringLiteral("Progress_ReadingFile")));
    try {
        FTable = ReadCsvTable(fileName, namesOnFirstLine, large);
    } catch (...) {
        if (large)
            Global->HideProgress();
        FModel->endResetModel();
        throw;
    }
    if (large)
        Global->HideProgress();
    FLoaded = true;
    FModel->endResetModel();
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
    // Made without a file (only the pages give one), there is nothing to show; the pages read it before.
    if (!FileName.isEmpty() && !FPreview->Loaded())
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
    // A large list takes a while: the progress window shows how far it is.
    Global->ShowProgress(Tr(QStringLiteral("Progress_ImportingKeys")));
    try {
        if (ui->cbxCreateLocksToo->isChecked())
            import.Execute();
        else
            import.ExecuteKeysOnly();
    } catch (...) {
        Global->HideProgress();
        throw;
    }
    Global->HideProgress();
    SetModalResult(mrOk);
}

void InstallCsvImportHooks()
{
    RecordPageHooks().ImportKeysCSV = [](const QString& fileName) {
        auto form = TfrmPwBase::Create<TfrmImportCSV>();
        form->FileName = fileName;
        // A file that cannot be read is refused by the button that chose it, before the window shows.
        form->LoadPreview();
        form->ShowModal();
    };
    RecordPageHooks().ImportLocksCSV = [](const QString& fileName) {
        auto form = TfrmPwBase::Create<TfrmImportCSVLocks>();
        form->FileName = fileName;
        form->LoadPreview();
        form->ShowModal();
    };
}
