#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"
#include "keying/uSystemType_MotturaC28.h"

// Each type registers here, in the order that decides the built-in preset ids (-1001 downwards) and the order
// of the type lists.
void RegisterSystemTypes()
{
    RegisterSystemTypeClass(&TSystemType_GenericInline::ClassInfo);
    RegisterPreset(TSystemType_GenericInline::BuiltInPreset());
    RegisterSystemTypeClass(&TSystemType_MotturaC28::ClassInfo);
    RegisterPreset(TSystemType_MotturaC28::BuiltInPreset());
    InstallSystemTypeHooks();
}
