/*
 * Shows the simple wizard's dialog and runs the simple wizard. The dialog yields the master key
 * count, the keys per master key and a scheme class, and then closes. A builder made for the
 * current file fills the new project.
 */
#include "keying/uWizard_SimpleDialog.h"

#include "data/uGlobal.h"
#include "keying/uWizard_Simple.h"
#include "ui_frmWizard_Simple.h"

TfrmWizard_Simple::TfrmWizard_Simple(QWidget* parent)
    : TfrmWizardBase(parent), ui(std::make_unique<Ui::frmWizard_Simple>())
{
    ui->setupUi(this);
    SetCommonControls(ui->cmbNumberSystem, ui->btnOk, ui->btnCancel);
}

TfrmWizard_Simple::~TfrmWizard_Simple() = default;

void TfrmWizard_Simple::LayoutForm()
{
    TfrmWizardBase::LayoutForm();
    // Three caption/control rows. No resize follows, so only the minimum size is set, unlike the
    // two-level form.
    LayoutRows({{ui->lblMKCount, ui->edtMKCount},
                {ui->lblKeysPerMk, ui->edtKeyPerMK},
                {ui->lblNumberingSystem, ui->cmbNumberSystem}},
               20);
}

qint32 TfrmWizard_Simple::MasterKeyCount() const
{
    return ui->edtMKCount->value();
}

qint32 TfrmWizard_Simple::KeysPerMasterKey() const
{
    return ui->edtKeyPerMK->value();
}

bool TWizard_Simple::Execute()
{
    qint32 masters = 0;
    qint32 keysPerMaster = 0;
    TNumberingSystemClass scheme = nullptr;
    {
        auto form = TfrmPwBase::Create<TfrmWizard_Simple>();
        if (form->ShowModal() != mrOk)
            return false;
        masters = form->MasterKeyCount();
        keysPerMaster = form->KeysPerMasterKey();
        scheme = form->SelectedScheme();
    }
    if (!scheme)
        return false;
    // The dialog is gone before the build, so nothing of it stays on screen behind the progress.
    MakeWizardProject();
    // The builder creates its own scheme from the class and lives for this one build only.
    TWizard_Simple builder(*Global->File(), scheme);
    builder.Build(masters, keysPerMaster);
    return true;
}
