/*
 * Asks for a new hardware part's number and description, and enables OK only while the number is
 * not empty and no part with that number is found in the open project. Every edit of the number
 * rechecks OK, and OK repeats the check before it closes with mrOk. Execute shows the dialog and
 * fills the caller's RHardware only on OK. The hook sets Execute as the system types'
 * AskNewHardware callback, and on destruction clears it only if it set it.
 */
#include "ui/uDlgNewHardware.h"

#include <QLineEdit>
#include <QPushButton>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemTypeHost.h"
#include "ui_dlgNewHardware.h"

TdlgNewHardware::TdlgNewHardware(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::dlgNewHardware>())
{
    ui->setupUi(this);
    PwConnect(ui->edtPartNumber, &QLineEdit::textChanged, this, [this](const QString&) { edtPartNumberChange(); });
    PwConnect(ui->btnOk, &QPushButton::clicked, this, [this](bool) { btnOkClick(); });
    PwConnect(ui->btnCancel, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrCancel); });
    // Sets OK's state before any text change arrives, so it matches the edit's first text.
    edtPartNumberChange();
}

TdlgNewHardware::~TdlgNewHardware() = default;

bool TdlgNewHardware::PartNumberAcceptable() const
{
    const QString number = ui->edtPartNumber->text();
    if (number.isEmpty())
        return false;
    // With no Global, no file or a closed project, any non-empty number is accepted.
    TPwFile* file = Global ? Global->File() : nullptr;
    return !(file && file->IsOpen() && file->FindHardwareByPartNumber(number));
}

void TdlgNewHardware::FormShow()
{
    edtPartNumberChange();
}

void TdlgNewHardware::edtPartNumberChange()
{
    ui->btnOk->setEnabled(PartNumberAcceptable());
}

void TdlgNewHardware::btnOkClick()
{
    if (PartNumberAcceptable())
        SetModalResult(mrOk);
}

void TdlgNewHardware::GetHardware(RHardware& hardware) const
{
    hardware.ID = 0;
    hardware.PartNumber = ui->edtPartNumber->text();
    hardware.PartDescription = ui->edtPartDescription->text();
}

void TdlgNewHardware::LayoutForm()
{
    TfrmPwBase::LayoutForm();
    const QRect ok = ui->btnOk->geometry();
    setFixedSize(ok.x() + ok.width() + 5, ok.y() + ok.height() + 5);
}

bool TdlgNewHardware::Execute(RHardware& hardware)
{
    auto dialog = TfrmPwBase::Create<TdlgNewHardware>();
    if (dialog->ShowModal() != mrOk)
        return false;
    dialog->GetHardware(hardware);
    return true;
}

TNewHardwareDialogHook::TNewHardwareDialogHook()
{
    auto& ask = SystemTypeUiHooks().AskNewHardware;
    if (ask)
        return;
    ask = [](RHardware& hardware) { return TdlgNewHardware::Execute(hardware); };
    FInstalled = true;
}

TNewHardwareDialogHook::~TNewHardwareDialogHook()
{
    if (FInstalled)
        SystemTypeUiHooks().AskNewHardware = nullptr;
}
