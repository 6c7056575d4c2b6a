// The update archive lister over any bytes: gzopen reads a gzip stream or, as most seeds are, a plain tar.
#include <exception>

#include "fuzz/FuzzCommon.h"
#include "output/uUpdateInstall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInit();
    const QString file = FuzzWriteFile("fuzz.tar.gz", data, size);
    // Once alone, once judging the entry of a program as the install does.
    for (const QString& program : {QString(), QStringLiteral("pellwick")}) {
        try {
            (void)ListUpdateArchive(file, program);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
