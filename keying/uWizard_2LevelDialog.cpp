/*
 * Shows the two-level dialog and runs the two-level wizard. The dialog yields a change key count
 * and a scheme class, and only after the dialog block ends is the project made and built.
 */
#include "keying/uWizard_2LevelDialog.h"

#include "data/uGlobal.h"
#include "keying/uWizard_2Level.h"
#include "ui_frmWizard_2Level.h"

TfrmWizard_2Level::TfrmWizard_2Level(QWidget* parent)
    : TfrmWizardBase(parent), ui(std::make_unique<Ui::frmWizard_2Level>())
{
    ui->setupUi(this);
    SetCommonControls(ui->cmbNumberSystem, ui->btnOk, ui->btnCancel);
}

TfrmWizard_2Level::~TfrmWizard_2Level() = default;

void TfrmWizard_2Level::LayoutForm()
{
    TfrmWizardBase::LayoutForm();
    // LayoutRows sets only the minimum size, with 20 kept below the two rows, hence the resize
    // that follows.
    LayoutRows({{ui->lblNumberOfChangeKeys, ui->edtChangeKeys}, {ui->lblNumberingSystem, ui->cmbNumberSystem}}, 20);
    // Sized to its minimum.
    if (size() != minimumSize())
        resize(minimumSize());
}

qint32 TfrmWizard_2Level::ChangeKeyCount() const
{
    return ui->edtChangeKeys->value();
}

bool TWizard_2Level::Execute()
{
    qint32 changeKeys = 0;
    TNumberingSystemClass schemeClass = nullptr;
    {
        // Both results are copied out inside this block, where the form lives.
        auto form = TfrmPwBase::Create<TfrmWizard_2Level>();
        if (form->ShowModal() != mrOk)
            return false;
        changeKeys = form->ChangeKeyCount();
        schemeClass = form->SelectedScheme();
    }
    if (!schemeClass)
        return false;
    const std::unique_ptr<TNumberingSystem> scheme = schemeClass->Create();
    MakeWizardProject();
    Build(*Global->File(), changeKeys, *scheme);
    return true;
}
