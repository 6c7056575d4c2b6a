// The update server's replies: raw HTTP (headers, length, chunked body) and the check reply's fields.
#include <exception>

#include "fuzz/FuzzCommon.h"
#include "output/uUpdateHttp.h"
#include "output/uUpdateInstall.h"
#include "output/uUpdates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInit();
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        // The low bit of the first byte sets the last flag, so both of its values are tried across
        // inputs.
        const RHttpReply reply = ParseHttpReply(raw, 4096, size > 0 && (data[0] & 1));
        // The check reply is read twice: from the body the HTTP parser returned and from the whole
        // raw input, and the versions and archive names of both go through the comparison and name
        // checks.
        const RCheckReply check = ParseCheckReply(QString::fromUtf8(reply.Body).trimmed());
        const RCheckReply plain = ParseCheckReply(QString::fromUtf8(raw));
        (void)CompareVersions(QStringLiteral("1.0.0"), check.Version);
        (void)CompareVersions(plain.Version, check.Version);
        (void)IsValidArchiveName(check.FileName);
        (void)IsValidArchiveName(plain.FileName);
    } catch (const std::exception&) {
    }
    return 0;
}
