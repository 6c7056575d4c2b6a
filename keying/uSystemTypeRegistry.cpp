#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"

// Each type registers here, in the order that decides the built-in preset ids (-1001 downwards) and the order
// of the type lists.
void RegisterSystemTypes()
{
    RegisterSystemTypeClass(&TSystemType_GenericInline::ClassInfo);
    RegisterPreset(TSystemType_GenericInline::BuiltInPreset());
    InstallSystemTypeHooks();
}
