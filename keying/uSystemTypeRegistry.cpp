#include "keying/uSystemType.h"
#include "keying/uSystemType_7x7.h"
#include "keying/uSystemType_CorbinRusswinIC.h"
#include "keying/uSystemType_GenericIC.h"
#include "keying/uSystemType_GenericInline.h"
#include "keying/uSystemType_MCH_Condor.h"
#include "keying/uSystemType_MCH_Matrix.h"
#include "keying/uSystemType_MotturaC28.h"

// Each type registers here, in the order of the type lists; the built-in preset ids count down from -1001 in
// this order, except where a type registers its preset with its own id.
void RegisterSystemTypes()
{
    RegisterSystemTypeClass(&TSystemType_GenericInline::ClassInfo);
    RegisterPreset(TSystemType_GenericInline::BuiltInPreset());
    RegisterSystemTypeClass(&TSystemType_GenericIC::ClassInfo);
    RegisterPresetAs(TSystemType_GenericIC::BuiltInPreset(), -1002);
    RegisterSystemTypeClass(&TSystemType_CorbinRusswinIC::ClassInfo);
    RegisterSystemTypeClass(&TSystemType_MCH_Matrix::ClassInfo);
    RegisterPresetAs(TSystemType_MCH_Matrix::BuiltInPreset(), -1003);
    RegisterSystemTypeClass(&TSystemType_7x7::ClassInfo);
    RegisterPresetAs(TSystemType_7x7::BuiltInPreset(), -1004);
    RegisterSystemTypeClass(&TSystemType_MCH_Condor::ClassInfo);
    RegisterPresetAs(TSystemType_MCH_Condor::BuiltInPreset(), -1005);
    RegisterSystemTypeClass(&TSystemType_MotturaC28::ClassInfo);
    RegisterPresetAs(TSystemType_MotturaC28::BuiltInPreset(), -1006);
    InstallSystemTypeHooks();
}
