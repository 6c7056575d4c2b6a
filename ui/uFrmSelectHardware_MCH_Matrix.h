#pragma once

#include <memory>

#include "data/PwTypes.h"
#include "keying/uMCHHardware.h"
#include "ui/uFrmPwBase.h"

namespace Ui {
class frmSelectHardware_MCH_Matrix;
}

// Composes a new hardware part of an M&C Holland project: a double cylinder from the sizes of its halves, a
// knob on either half and a finish.
class TfrmSelectHardware_MCH_Matrix : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmSelectHardware_MCH_Matrix(QWidget* parent = nullptr);
    ~TfrmSelectHardware_MCH_Matrix() override;

    // Shows the dialog for the record; on OK the record gets the part number and description (its id is kept)
    // and the result is true; otherwise the record is unchanged.
    static bool Execute(RHardware& hardware);

    void TranslateForm() override;
    void InitForm() override;

    void FormCreate();
    void btnOkClick();
    void _cbxKnobLeftChange();

    // The choices as the controls show them.
    RMCHCylinderChoice Choice() const;

    RHardware Hardware;

private:
    std::unique_ptr<Ui::frmSelectHardware_MCH_Matrix> ui;
};
