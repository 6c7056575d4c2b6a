#pragma once

#include <memory>

#include "data/PwTypes.h"
#include "ui/uFrmPwBase.h"

namespace Ui {
class dlgNewHardware;
}

// Asks for the part number and description of a new hardware part. OK only for a part number
// that is not empty and not yet in the project (compared exactly).
class TdlgNewHardware : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TdlgNewHardware(QWidget* parent = nullptr);
    ~TdlgNewHardware() override;

    void LayoutForm() override;
    void GetHardware(RHardware& hardware) const;

    void edtPartNumberChange();
    void btnOkClick();

    // Shows the dialog; true with the part filled in when it closed with OK.
    static bool Execute(RHardware& hardware);

protected:
    void FormShow() override;

private:
    bool PartNumberAcceptable() const;

    std::unique_ptr<Ui::dlgNewHardware> ui;
};

// Makes the dialog the system types' way to ask for a new part while the returned guard lives (unless another
// way is installed already, which then stays).
class TNewHardwareDialogHook
{
public:
    TNewHardwareDialogHook();
    ~TNewHardwareDialogHook();
    TNewHardwareDialogHook(const TNewHardwareDialogHook&) = delete;
    TNewHardwareDialogHook& operator=(const TNewHardwareDialogHook&) = delete;

private:
    bool FInstalled = false;
};
