#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"
#include "keying/uSystemType_MCH_Condor.h"
#include "keying/uSystemType_MCH_Matrix.h"

// Each type registers here, in the order that decides the built-in preset ids (-1001 downwards) and the order
// of the type lists.
void RegisterSystemTypes()
{
    RegisterSystemTypeClass(&TSystemType_GenericInline::ClassInfo);
    RegisterPreset(TSystemType_GenericInline::BuiltInPreset());
    RegisterSystemTypeClass(&TSystemType_MCH_Matrix::ClassInfo);
    RegisterPreset(TSystemType_MCH_Matrix::BuiltInPreset());
    RegisterSystemTypeClass(&TSystemType_MCH_Condor::ClassInfo);
    RegisterPreset(TSystemType_MCH_Condor::BuiltInPreset());
    InstallSystemTypeHooks();
}
