// A project file from anywhere: opened, re-pinned, phantom-checked, closed.
#include <exception>
#include <QFile>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "fuzz/FuzzCommon.h"
#include "keying/uSystemType.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInit();
    const QString name = FuzzWriteFile("project.pwk", data, size);
    TPwFile* file = Global->File();
    try {
        // Re-pinning and the phantom check run only on a file that opened and has a system type.
        file->OpenFile(name);
        if (TSystemType* type = file->GetSystemType()) {
            type->RepinAllLocks();
            type->FindPhantoms();
        }
    } catch (const std::exception&) {
    }
    // Closing has its own try because it can throw too, and the removal below must still run.
    try {
        file->CloseFile();
    } catch (const std::exception&) {
    }
    // Removed so no project file from this input is left for the next one.
    QFile::remove(name);
    return 0;
}
