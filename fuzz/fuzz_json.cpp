// JSON order import into an in-memory project.
#include <exception>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "fuzz/FuzzCommon.h"
#include "output/uImportJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInit();
    const QString name = FuzzWriteFile("order.json", data, size);
    try {
        ImportJsonOrder(name);
    } catch (const std::exception&) {
    }
    // Outside the try, so whatever project the import left is closed, thrown or not, before the
    // next input.
    Global->File()->CloseFile();
    return 0;
}
