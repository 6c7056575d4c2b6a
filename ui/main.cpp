#include "ui/uEntry.h"

int main(int argc, char** argv)
{
    return PwMain(argc, argv);
}

#ifdef PW_SANITIZE
// libdbus keeps a read buffer of Qt's D-Bus thread to the end of the process when no session bus answers; the leak
// check at exit would report it on every window's close.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
#endif
