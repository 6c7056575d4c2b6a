// Corvane backup import into a new project.
#include <exception>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "fuzz/FuzzCommon.h"
#include "output/uImportCorvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInit();
    const QString name = FuzzWriteFile("backup.Corvane", data, size);
    try {
        QStringList warnings;
        ImportCorvaneBackup(name, &warnings);
    } catch (const std::exception&) {
    }
    // Outside the try, so the project is closed whether the import threw or not, and each input
    // starts without the last one's project.
    Global->File()->CloseFile();
    return 0;
}
