/*
 * Lets the user browse for, or type, the path of a Corvane backup and imports it. Each warning the
 * import reports is shown in its own message box before the window closes with OK. Browse fills
 * the path field only when the dialog is confirmed, so a cancel keeps what was typed.
 */
#include "ui/uFrmImportCorvane.h"

#include <QLineEdit>
#include <QPushButton>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "output/uImportCorvane.h"
#include "ui/uAccessibleName.h"
#include "ui/uDialogs.h"
#include "ui/uGuiLayer.h"
#include "ui_frmImportCorvane.h"

TfrmImportCorvane::TfrmImportCorvane(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmImportCorvane>())
{
    ui->setupUi(this);
    dlgOpenCorvane = new TPwFileDialog(TPwFileDialog::fdOpen, this);
    dlgOpenCorvane->setObjectName(QStringLiteral("dlgOpenCorvane"));
    dlgOpenCorvane->Filter = QStringLiteral("Corvane Backup|*.Corvane|All Files|*");
    NameByPhrase(ui->_btnFind, QStringLiteral("Accessible.BrowseCorvaneBackup"), this);
    PwConnect(ui->_btnFind, &QPushButton::clicked, this, [this](bool) { _btnFindClick(); });
    PwConnect(ui->btnImport, &QPushButton::clicked, this, [this](bool) { btnImportClick(); });
    PwConnect(ui->btnCancel, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrCancel); });
}

TfrmImportCorvane::~TfrmImportCorvane() = default;

void TfrmImportCorvane::_btnFindClick()
{
    if (dlgOpenCorvane->Execute(this))
        ui->edtFileName->setText(dlgOpenCorvane->FileName);
}

void TfrmImportCorvane::btnImportClick()
{
    QStringList warnings;
    // If the import throws, the exception leaves this method before SetModalResult, so the window
    // does not close with OK.
    ImportCorvaneBackup(ui->edtFileName->text(), &warnings);
    for (const QString& warning : warnings)
        PwMessageDlg(this, Translator ? Translator->Translate(QStringLiteral("Warning")) : QStringLiteral("Warning"),
                     warning, mtWarning, mbOK);
    SetModalResult(mrOk);
}
