/*
 * Lets the user pick new hardware through the Matrix hardware dialog.
 */
#include "keying/uSystemType_MCH_Matrix.h"

#include "ui/uFrmSelectHardware_MCH_Matrix.h"

bool TSystemType_MCH_Matrix::NewHardware(RHardware& hardware)
{
    return TfrmSelectHardware_MCH_Matrix::Execute(hardware);
}
