/*
 * Offers three CSV exports of the open project, each behind its own button. A click proposes a
 * file name, asks for the file and writes it. The window closes with OK only when a file was
 * written. Export holds the shared steps, while the writer function and the optional least-size
 * function passed to it decide the content. LayoutForm stacks the four buttons in one column and
 * widens the window to at least 400 pixels.
 */
#include "ui/uFrmExportCSV.h"

#include <QPushButton>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uExportCSV.h"
#include "output/uOutputFile.h"
#include "ui/uDialogs.h"
#include "ui/uGuiLayer.h"
#include "ui/uLayoutGrid.h"
#include "ui_frmExportCSV.h"

// For example, base "12 Main" and section "Keys" give "12 Main - Keys" before CleanFileName.
QString SectionFileName(const QString& base, const QString& section)
{
    return CleanFileName(base + QStringLiteral(" - ") + section);
}

TfrmExportCSV::TfrmExportCSV(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmExportCSV>())
{
    ui->setupUi(this);
    dlgSave = new TPwFileDialog(TPwFileDialog::fdSave, this);
    // Not "dlgSave": that name's title is the main window's "save the key system".
    dlgSave->setObjectName(QStringLiteral("dlgExportCSV"));
    dlgSave->DefaultExt = QStringLiteral("csv");
    dlgSave->Filter = QStringLiteral("CSV|*.csv|All|*");
    PwConnect(ui->btnExportKeys, &QPushButton::clicked, this, [this](bool) { btnExportKeysClick(); });
    PwConnect(ui->btnExportKeySets, &QPushButton::clicked, this, [this](bool) { btnExportKeySetsClick(); });
    PwConnect(ui->btnExportKeyMatrix, &QPushButton::clicked, this, [this](bool) { btnExportKeyMatrixClick(); });
    PwConnect(ui->btnAbort, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrAbort); });
}

TfrmExportCSV::~TfrmExportCSV() = default;

QString TfrmExportCSV::DefaultFileName()
{
    TPwFile* project = Global->File();
    return ExportDefaultFileName(project->GetInfo(QStringLiteral("SystemNumber")),
                                 project->GetInfo(QStringLiteral("SystemName")));
}

void TfrmExportCSV::LayoutForm()
{
    TfrmPwBase::LayoutForm();
    TLayoutGrid grid;
    // Each button is sized to its own content before the grid measures it; one control per row
    // makes a single column.
    for (QPushButton* b : {ui->btnExportKeys, ui->btnExportKeySets, ui->btnExportKeyMatrix, ui->btnAbort}) {
        b->adjustSize();
        grid.AddControls({b});
    }
    grid.SetColAlign(1, -1);
    grid.Arrange();
    setFixedSize(grid.TotalWidth(), grid.TotalHeight());
    // A window narrower than 400 is widened, and the column is centred by moving the grid's
    // origin. For example, a grid 300 wide gets LeftOrigin 200 - 150 = 50, and Arrange runs again.
    if (width() < 400) {
        setFixedWidth(400);
        grid.LeftOrigin = width() / 2 - grid.TotalWidth() / 2;
        grid.Arrange();
    }
}

bool TfrmExportCSV::Export(const char* phrase, void (*write)(const TPwFile&, QIODevice&),
                           qint64 (*leastSize)(const TPwFile&))
{
    // The phrase serves twice: as a translation code, and once translated as the section part of
    // the proposed name.
    dlgSave->FileName = SectionFileName(DefaultFileName(), Translator->Translate(QLatin1String(phrase)));
    if (!dlgSave->Execute(this))
        return false;
    const TPwFile& project = *Global->File();
    // Without a leastSize function the least size is 0, as for the keys and key sets exports.
    WriteFileReplacing(
        dlgSave->FileName, [&](QIODevice& file) { write(project, file); }, leastSize ? leastSize(project) : 0);
    return true;
}

void TfrmExportCSV::btnExportKeysClick()
{
    // A cancelled dialog leaves the window open, so the user can pick another export.
    if (Export("Keys", WriteKeysCSV))
        SetModalResult(mrOk);
}

void TfrmExportCSV::btnExportKeySetsClick()
{
    if (Export("KeySets", WriteKeySetsCSV))
        SetModalResult(mrOk);
}

void TfrmExportCSV::btnExportKeyMatrixClick()
{
    if (Export("KeyMatrix", WriteKeyMatrixCSV, KeyMatrixCSVLeastSize))
        SetModalResult(mrOk);
}
