#include "output/uUpdates.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <zlib.h>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "data/CommonUtils.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uVersionInfo.h"

TUpdates* Updates = nullptr;

const QString UpdateFolderName = QStringLiteral("Pellwick-2016");

namespace {

const QString DefaultServerHost = QStringLiteral("updates.pellwick.com");
// Public half of the release signing key; a setting of the same name replaces it.
const QString DefaultPublicKey = QStringLiteral("9229059067f78298243616463362e55f3281cab90a70563a4e6dc51a0fca1987");
const QString PartSuffix = QStringLiteral("$part$");
constexpr qint64 OneDay = 24 * 60 * 60;

qint64 Now()
{
    return QDateTime::currentSecsSinceEpoch();
}

QByteArray Enc(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

// --- HTTP ---------------------------------------------------------------------------------------------------------

class TSocket
{
public:
    ~TSocket()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    int Fd = -1;
};

using TClock = std::chrono::steady_clock;

// The limits of one exchange while it runs: the wait for each step, the whole time, the least rate and a stop.
class TExchangeClock
{
public:
    enum TWait
    {
        EReady,
        EIdle,
        EStopped,
        ETooSlow
    };

    explicit TExchangeClock(const RHttpLimits& limits)
        : L(limits), FStart(TClock::now()), FActive(FStart), FWindowStart(FStart)
    {
    }

    // Waits for the events on fd until a limit falls due, checking the limits at their times.
    TWait Wait(int fd, short events)
    {
        for (;;) {
            if (L.TotalMs > 0 && Since(FStart) >= L.TotalMs)
                return ETooSlow;
            if (L.MinBytesPerWindow > 0 && Since(FWindowStart) >= L.WindowMs) {
                if (FBytes - FWindowBytes < L.MinBytesPerWindow)
                    return ETooSlow;
                FWindowStart = TClock::now();
                FWindowBytes = FBytes;
            }
            const qint64 idle = Since(FActive);
            if (idle >= L.WaitMs)
                return EIdle;
            qint64 wait = L.WaitMs - idle;
            if (L.TotalMs > 0)
                wait = std::min(wait, L.TotalMs - Since(FStart));
            if (L.MinBytesPerWindow > 0)
                wait = std::min(wait, L.WindowMs - Since(FWindowStart));
            pollfd p[2] = {{fd, events, 0}, {L.StopFd, POLLIN, 0}};
            const int r = ::poll(p, 2, static_cast<int>(std::max<qint64>(wait, 1)));
            if (r < 0 && errno != EINTR)
                return EIdle;
            if (r > 0 && (p[1].revents & POLLIN))
                return EStopped;
            if (r > 0 && p[0].revents)
                return EReady;
        }
    }
    // Something went out or came in; bytes that came in count for the least rate.
    void Active(qint64 received = 0)
    {
        FActive = TClock::now();
        FBytes += received;
    }

private:
    static qint64 Since(TClock::time_point t)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - t).count();
    }

    const RHttpLimits& L;
    TClock::time_point FStart, FActive, FWindowStart;
    qint64 FBytes = 0, FWindowBytes = 0;
};

// Resolves to IPv4 and connects within the clock's limits; -1 on any failure, why saying which wait ended it.
int ConnectToHost(const QString& host, int port, TExchangeClock& clock, TExchangeClock::TWait& why)
{
    why = TExchangeClock::EIdle;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &list) != 0)
        return -1;
    int result = -1;
    for (addrinfo* a = list; a && result < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS && (why = clock.Wait(fd, POLLOUT)) == TExchangeClock::EReady) {
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                rc = 0;
        }
        if (rc == 0)
            result = fd;
        else
            ::close(fd);
        if (why == TExchangeClock::EStopped || why == TExchangeClock::ETooSlow)
            break;
    }
    ::freeaddrinfo(list);
    return result;
}

QByteArray HeaderValue(const QByteArray& header, const QByteArray& name)
{
    const QList<QByteArray> lines = header.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].left(colon).trimmed().toLower() == name)
            return lines[i].mid(colon + 1).trimmed();
    }
    return {};
}

constexpr qsizetype MaxHeader = 65536;
constexpr qsizetype MaxChunkLine = 4096;

// Takes an HTTP/1.1 reply as its bytes arrive: the header (bounded), then the body by Content-Length, by
// chunks or up to the close, handed on piece by piece so that no body is ever kept whole.
class THttpReader
{
public:
    explicit THttpReader(const THttpSink& sink, bool only200) : FSink(sink), FOnly200(only200) {}

    // False once nothing more is wanted: the body is complete, the reply unusable or the sink had enough.
    bool Feed(const char* data, qint64 size)
    {
        if (FState == EHeader) {
            const qsizetype before = FHeader.size();
            FHeader.append(data, static_cast<qsizetype>(std::min<qint64>(size, MaxHeader + 4)));
            if (!FHeader.startsWith(QByteArray("HTTP/").left(FHeader.size())))
                return Stop(EBad);
            const qsizetype end = FHeader.indexOf("\r\n\r\n");
            if (end < 0)
                return FHeader.size() <= MaxHeader || Stop(EBad);
            const qsizetype used = end + 4 - before;
            FHeader.truncate(end);
            if (!StartBody())
                return false;
            data += used;
            size -= used;
        }
        while (size > 0 && FState != EDone && FState != EBad) {
            const qint64 used = FState == EChunkLine || FState == EChunkEnd ? ChunkText(data, size) : Body(data, size);
            if (used < 0)
                return false;
            data += used;
            size -= used;
        }
        return FState != EDone && FState != EBad;
    }

    // The reply as far as it came (its body went to the sink); closed says the peer ended the connection.
    RHttpReply Finish(bool closed) const
    {
        RHttpReply reply;
        reply.Broken = FState == EBad || FBroken;
        if (FState == EHeader || FState == EBad)
            return reply;
        reply.Connected = true;
        reply.Status = FStatus;
        reply.Complete =
            !FSinkStopped && !FBroken && (FState == EDone || (FState == EToClose && closed && FValidLength));
        return reply;
    }

private:
    enum TState
    {
        EHeader,
        EBad,
        ELength,
        EToClose,
        EChunkLine,
        EChunkData,
        EChunkEnd,
        EDone
    };

    bool Stop(TState state)
    {
        FState = state;
        return false;
    }
    // A chunk that breaks the format ends the body, incomplete.
    qint64 Broken()
    {
        FBroken = true;
        FState = EDone;
        return -1;
    }

    bool StartBody()
    {
        const qsizetype eol = FHeader.indexOf('\r');
        const QList<QByteArray> status = FHeader.left(eol < 0 ? FHeader.size() : eol).split(' ');
        FStatus = status.size() >= 2 ? status[1].toInt() : 0;
        if (FOnly200 && FStatus != 200) {
            FSinkStopped = true;
            return Stop(EDone);
        }
        if (HeaderValue(FHeader, "transfer-encoding").toLower().contains("chunked")) {
            FState = EChunkLine;
        } else if (const QByteArray length = HeaderValue(FHeader, "content-length"); !length.isEmpty()) {
            bool ok = false;
            FLeft = length.toLongLong(&ok);
            FValidLength = ok && FLeft >= 0;
            // A length that is no number leaves the body to the close, never complete.
            FState = FValidLength ? ELength : EToClose;
        } else {
            FState = EToClose;
        }
        if (FState == ELength && FLeft == 0)
            FState = EDone;
        return true;
    }

    // Body bytes of a length, a chunk or up to the close; -1 when the sink stops.
    qint64 Body(const char* data, qint64 size)
    {
        const qint64 n = FState == EToClose ? size : std::min(size, FLeft);
        if (!FSink(data, n)) {
            FSinkStopped = true;
            Stop(EDone);
            return -1;
        }
        if (FState != EToClose && (FLeft -= n) == 0)
            FState = FState == ELength ? EDone : EChunkEnd;
        return n;
    }

    // The size line of a chunk, or the line end after its data; the zero chunk ends the body.
    qint64 ChunkText(const char* data, qint64 size)
    {
        const char* eol = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(size)));
        const qint64 used = eol ? eol - data + 1 : size;
        FLine.append(data, static_cast<qsizetype>(used));
        if (FLine.size() > MaxChunkLine)
            return Broken();
        if (!eol)
            return used;
        if (FState == EChunkEnd) {
            if (FLine != "\r\n")
                return Broken();
            FLine.clear();
            FState = EChunkLine;
            return used;
        }
        QByteArray text = FLine.chopped(1);
        FLine.clear();
        if (!text.endsWith('\r'))
            return Broken();
        text.chop(1);
        if (const qsizetype semi = text.indexOf(';'); semi >= 0)
            text.truncate(semi);
        bool ok = false;
        FLeft = text.trimmed().toLongLong(&ok, 16);
        if (!ok || FLeft < 0)
            return Broken();
        FState = FLeft == 0 ? EDone : EChunkData;
        return used;
    }

    const THttpSink& FSink;
    bool FOnly200;
    TState FState = EHeader;
    QByteArray FHeader, FLine;
    int FStatus = 0;
    qint64 FLeft = 0;
    bool FValidLength = true;
    bool FSinkStopped = false;
    bool FBroken = false;
};

// Keeps at most maxBody bytes; one more marks the body as too long.
THttpSink KeepUpTo(QByteArray& body, qint64 maxBody)
{
    return [&body, maxBody](const char* data, qint64 size) {
        body.append(data, static_cast<qsizetype>(std::min(size, maxBody + 1 - body.size())));
        return body.size() <= maxBody;
    };
}

enum class TExchange
{
    Ended,
    Closed,
    Failed,
    Stopped,
    TooSlow
};

TExchange Ending(TExchangeClock::TWait why)
{
    return why == TExchangeClock::EStopped   ? TExchange::Stopped
           : why == TExchangeClock::ETooSlow ? TExchange::TooSlow
                                             : TExchange::Failed;
}

// One request and its reply fed to the reader, within the limits.
TExchange Exchange(const QString& host, int port, const QByteArray& path, const RHttpLimits& limits,
                   THttpReader& reader)
{
    TExchangeClock clock(limits);
    TExchangeClock::TWait why = TExchangeClock::EIdle;
    TSocket socket;
    socket.Fd = ConnectToHost(host, port, clock, why);
    if (socket.Fd < 0)
        return Ending(why);
    clock.Active();
    const QByteArray request = HttpRequestBytes(host, path);
    qsizetype sent = 0;
    while (sent < request.size()) {
        if ((why = clock.Wait(socket.Fd, POLLOUT)) != TExchangeClock::EReady)
            return Ending(why);
        const ssize_t n = ::send(socket.Fd, request.constData() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return TExchange::Failed;
        sent += n;
        clock.Active();
    }
    char block[16384];
    for (;;) {
        if ((why = clock.Wait(socket.Fd, POLLIN)) != TExchangeClock::EReady)
            return Ending(why);
        const ssize_t n = ::recv(socket.Fd, block, sizeof block, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return TExchange::Failed;
        if (n == 0)
            return TExchange::Closed;
        clock.Active(n);
        if (!reader.Feed(block, n))
            return TExchange::Ended;
    }
}

} // namespace

QByteArray HttpRequestBytes(const QString& host, const QByteArray& path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\nConnection: close\r\n\r\n\r\n";
}

RHttpReply HttpGet(const QString& host, int port, const QByteArray& path, const RHttpLimits& limits, qint64 maxBody)
{
    QByteArray body;
    const THttpSink sink = KeepUpTo(body, maxBody);
    THttpReader reader(sink, false);
    const TExchange end = Exchange(host, port, path, limits, reader);
    RHttpReply reply;
    // A timeout, a stop or a reply too slow drops everything.
    reply.Stopped = end == TExchange::Stopped;
    reply.TooSlow = end == TExchange::TooSlow;
    if (end == TExchange::Failed || reply.Stopped || reply.TooSlow)
        return reply;
    reply = reader.Finish(end == TExchange::Closed);
    reply.Body = std::move(body);
    return reply;
}

RHttpReply HttpGetTo(const QString& host, int port, const QByteArray& path, const RHttpLimits& limits,
                     const THttpSink& sink)
{
    THttpReader reader(sink, true);
    const TExchange end = Exchange(host, port, path, limits, reader);
    RHttpReply reply = reader.Finish(end == TExchange::Closed);
    reply.Stopped = end == TExchange::Stopped;
    reply.TooSlow = end == TExchange::TooSlow;
    return reply;
}

RHttpReply ParseHttpReply(const QByteArray& raw, qint64 maxBody, bool overflow)
{
    QByteArray body;
    const THttpSink sink = KeepUpTo(body, maxBody);
    THttpReader reader(sink, false);
    reader.Feed(raw.constData(), raw.size());
    RHttpReply reply = reader.Finish(!overflow);
    reply.Body = std::move(body);
    return reply;
}

RCheckReply ParseCheckReply(const QString& body)
{
    RCheckReply check;
    TAnsiStrings items = Split(QStringLiteral(","), body);
    for (QString& item : items)
        item = item.trimmed();
    const auto value = [&](const QString& name) { return FindValue(items, name, QStringLiteral("=")).trimmed(); };
    if (body.startsWith(QLatin1String("ERROR")) || items.contains(QStringLiteral("ERROR")) ||
        IndexOfPrefix(items, QStringLiteral("ERROR"), QStringLiteral("=")) >= 0) {
        check.Error = true;
        return check;
    }
    check.Version = value(QStringLiteral("FileVersion"));
    check.FileName = value(QStringLiteral("FileName"));
    bool ok = false;
    check.FileSize = value(QStringLiteral("FileSize")).toLongLong(&ok);
    if (!ok || check.FileSize < 0)
        check.FileSize = 0;
    check.Signature = value(QStringLiteral("Signature"));
    return check;
}

int CompareVersions(const QString& a, const QString& b)
{
    const TAnsiStrings pa = Split(QStringLiteral("."), a);
    const TAnsiStrings pb = Split(QStringLiteral("."), b);
    const qsizetype common = std::min(pa.size(), pb.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int d = pa[i].trimmed().toInt() - pb[i].trimmed().toInt();
        if (d != 0)
            return d;
    }
    return static_cast<int>(pa.size() - pb.size());
}

bool IsValidArchiveName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*\\.tar\\.gz$"));
    return name.size() <= 200 && re.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

namespace {

// S below the group order L (little-endian), as a canonical signature has it.
bool IsCanonicalScalar(const unsigned char* s)
{
    static const unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                        0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                        0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    for (int i = 31; i >= 0; --i)
        if (s[i] != L[i])
            return s[i] < L[i];
    return false;
}

} // namespace

// Ed25519 as crypto_sign_verify_detached checks it ([S]B = R + [SHA-512(R, A, M)]A), with the message hashed
// from the file in pieces so that an archive of any size needs no more memory than one piece.
bool VerifyArchiveSignature(const QString& fileName, const QString& signatureHex, const QString& publicKeyHex)
{
    if (sodium_init() < 0)
        return false;
    const QByteArray sig = QByteArray::fromHex(signatureHex.trimmed().toLatin1());
    const QByteArray key = QByteArray::fromHex(publicKeyHex.trimmed().toLatin1());
    if (sig.size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES ||
        signatureHex.trimmed().size() != 2 * crypto_sign_BYTES)
        return false;
    const auto* r = reinterpret_cast<const unsigned char*>(sig.constData());
    const auto* s = r + 32;
    const auto* a = reinterpret_cast<const unsigned char*>(key.constData());
    if (!IsCanonicalScalar(s) || !crypto_core_ed25519_is_valid_point(r) || !crypto_core_ed25519_is_valid_point(a))
        return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    crypto_hash_sha512_state hash;
    crypto_hash_sha512_init(&hash);
    crypto_hash_sha512_update(&hash, r, 32);
    crypto_hash_sha512_update(&hash, a, 32);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(piece.data(), piece.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        crypto_hash_sha512_update(&hash, reinterpret_cast<const unsigned char*>(piece.constData()),
                                  static_cast<unsigned long long>(n));
    }
    unsigned char digest[64], h[32], sb[32], ha[32], rha[32];
    crypto_hash_sha512_final(&hash, digest);
    crypto_core_ed25519_scalar_reduce(h, digest);
    if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0 || crypto_scalarmult_ed25519_noclamp(ha, h, a) != 0 ||
        crypto_core_ed25519_add(rha, r, ha) != 0)
        return false;
    return sodium_memcmp(sb, rha, 32) == 0;
}

namespace {

QString SettingOr(const QString& name, const QString& def)
{
    const QString v = Global ? Global->GetInfo(name).trimmed() : QString();
    return v.isEmpty() ? def : v;
}

int PortFrom(const QString& text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : 80;
}

} // namespace

QString UpdatePublicKey()
{
    return SettingOr(QStringLiteral("UpdatePublicKey"), DefaultPublicKey);
}

// --- Archive checks and installation ------------------------------------------------------------------------------

namespace {

[[noreturn]] void Refuse(const QString& archive, const QString& entry)
{
    throw TPwException(QStringLiteral("Error_UpdateBadArchive"), {archive, entry});
}

QString Field(const char* h, int offset, int length)
{
    return QString::fromUtf8(h + offset, static_cast<qsizetype>(strnlen(h + offset, length)));
}

bool Octal(const char* h, int offset, int length, qint64& value)
{
    if (static_cast<unsigned char>(h[offset]) & 0x80)
        return false; // base-256 sizes are far beyond any update
    const QByteArray text = QByteArray(h + offset, static_cast<qsizetype>(strnlen(h + offset, length))).trimmed();
    bool ok = text.isEmpty();
    value = ok ? 0 : text.toLongLong(&ok, 8);
    return ok && value >= 0;
}

bool HasDotDot(const QString& path)
{
    for (const QString& piece : path.split(QLatin1Char('/')))
        if (piece == QLatin1String(".."))
            return true;
    return false;
}

// Leading "./" dropped; empty when the name is absolute, climbs or lies outside the program folder.
QString CheckedName(QString name)
{
    while (name.startsWith(QLatin1String("./")))
        name.remove(0, 2);
    while (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || HasDotDot(name) || name.contains(QChar(0)))
        return {};
    if (name != UpdateFolderName && !name.startsWith(UpdateFolderName + QLatin1Char('/')))
        return {};
    return name;
}

bool ReadBlock(gzFile f, char* buffer, qint64 size)
{
    while (size > 0) {
        const int n = gzread(f, buffer, static_cast<unsigned>(std::min<qint64>(size, 1 << 20)));
        if (n <= 0)
            return false;
        size -= n;
        buffer += n;
    }
    return true;
}

bool ReadData(gzFile f, qint64 size, QByteArray* keep)
{
    const qint64 padded = (size + 511) / 512 * 512;
    if (keep && size > 1 << 20)
        return false;
    QByteArray data(static_cast<qsizetype>(std::min<qint64>(padded, 1 << 20)), Qt::Uninitialized);
    qint64 left = padded;
    while (left > 0) {
        const qint64 n = std::min<qint64>(left, data.size());
        if (!ReadBlock(f, data.data(), n))
            return false;
        if (keep)
            *keep = data.left(static_cast<qsizetype>(size));
        left -= n;
    }
    return true;
}

// The records of a pax extended header ("<length> <key>=<value>\n" each); false when one is malformed.
bool PaxRecords(const QByteArray& data, QList<std::pair<QByteArray, QByteArray>>& records)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype space = data.indexOf(' ', pos);
        if (space < 0)
            return false;
        const QByteArray lengthText = data.mid(pos, space - pos);
        if (!digits.match(QLatin1String(lengthText)).hasMatch())
            return false;
        const qint64 length = lengthText.toLongLong();
        if (length <= space + 1 - pos || length > data.size() - pos)
            return false;
        const QByteArray record = data.mid(space + 1, pos + length - space - 1);
        const qsizetype equals = record.indexOf('=');
        if (!record.endsWith('\n') || equals <= 0)
            return false;
        records.append({record.left(equals), record.mid(equals + 1, record.size() - equals - 2)});
        pos += length;
    }
    return true;
}

class TGzFile
{
public:
    explicit TGzFile(const QString& path) : F(gzopen(QFile::encodeName(path).constData(), "rb")) {}
    ~TGzFile()
    {
        if (F)
            gzclose(F);
    }
    gzFile F;
};

bool IsPlainFileType(char type)
{
    return type == '0' || type == '\0' || type == '7';
}

// The entry that would take the place of the program kept as <program>_Old, empty when there is none.
QString KeptProgramEntry(const QStringList& names, const QString& programName)
{
    const QString kept = UpdateFolderName + QLatin1Char('/') + programName + QStringLiteral("_Old");
    for (const QString& name : names)
        if (name == kept || name.startsWith(kept + QLatin1Char('/')))
            return name;
    return {};
}

} // namespace

QStringList ListUpdateArchive(const QString& archivePath, const QString& programName)
{
    TGzFile gz(archivePath);
    if (!gz.F)
        Refuse(archivePath, QString());
    QStringList names;
    const QString programEntry = UpdateFolderName + QLatin1Char('/') + programName;
    // tar applies the last of repeated name records, so an entry may carry one of each kind at most: what the
    // check judges is then what tar unpacks.
    QString longName, longLink;
    bool nameSet = false, linkSet = false, paxSeen = false;
    char h[512];
    for (;;) {
        if (!ReadBlock(gz.F, h, 512))
            Refuse(archivePath, names.isEmpty() ? QString() : names.last());
        if (std::all_of(h, h + 512, [](char c) { return c == 0; }))
            break;
        qint64 sum = 0, stored = 0;
        for (int i = 0; i < 512; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
        qint64 size = 0;
        if (!Octal(h, 148, 8, stored) || stored != sum || !Octal(h, 124, 12, size))
            Refuse(archivePath, Field(h, 0, 100));
        const char type = h[156];
        if (type == 'L' || type == 'K' || type == 'x') {
            QByteArray data;
            if (!ReadData(gz.F, size, &data))
                Refuse(archivePath, Field(h, 0, 100));
            const auto take = [&](bool& set, QString& value, const QString& text) {
                if (set)
                    Refuse(archivePath, text);
                set = true;
                value = text;
            };
            if (type == 'L') {
                take(nameSet, longName, QString::fromUtf8(data.constData()));
            } else if (type == 'K') {
                take(linkSet, longLink, QString::fromUtf8(data.constData()));
            } else {
                QList<std::pair<QByteArray, QByteArray>> records;
                if (paxSeen || !PaxRecords(data, records))
                    Refuse(archivePath, Field(h, 0, 100));
                paxSeen = true;
                for (const auto& [key, value] : records) {
                    if (key == "path")
                        take(nameSet, longName, QString::fromUtf8(value));
                    else if (key == "linkpath")
                        take(linkSet, longLink, QString::fromUtf8(value));
                    else if (key == "size" || key.startsWith("GNU.sparse."))
                        Refuse(archivePath, Field(h, 0, 100)); // would move or rename the data tar reads
                }
            }
            continue;
        }
        QString name = Field(h, 0, 100);
        // Only the POSIX magic has a name prefix there; GNU headers ("ustar  ") keep other fields in it.
        if (std::memcmp(h + 257, "ustar\0", 6) == 0 && h[345] != 0)
            name = Field(h, 345, 155) + QLatin1Char('/') + name;
        if (nameSet)
            name = longName;
        const QString link = linkSet ? longLink : Field(h, 157, 100);
        nameSet = linkSet = paxSeen = false;
        const QString checked = CheckedName(name);
        if (checked.isEmpty())
            Refuse(archivePath, name);
        switch (type) {
        case '0':
        case '\0':
        case '7':
        case '5':
            break;
        case '1': // a hard link names another entry of the archive
            if (CheckedName(link).isEmpty())
                Refuse(archivePath, name);
            break;
        case '2': // only links that stay inside: relative and never climbing
            if (link.isEmpty() || link.startsWith(QLatin1Char('/')) || HasDotDot(link))
                Refuse(archivePath, name);
            break;
        default: // devices, fifos, global headers and the unknown
            Refuse(archivePath, name);
        }
        // The program must come as a plain file: a link (to the kept old one, say) or a folder is no program.
        if (!programName.isEmpty() &&
            (checked == programEntry ? !IsPlainFileType(type) : checked.startsWith(programEntry + QLatin1Char('/'))))
            Refuse(archivePath, name);
        if (!ReadData(gz.F, type == '5' || type == '1' || type == '2' ? 0 : size, nullptr))
            Refuse(archivePath, name);
        names << checked;
    }
    if (names.isEmpty())
        Refuse(archivePath, QString());
    if (!programName.isEmpty())
        if (const QString kept = KeptProgramEntry(names, programName); !kept.isEmpty())
            Refuse(archivePath, kept);
    return names;
}

namespace {

[[noreturn]] void UpdateFailed(const QString& archive)
{
    throw TPwException(QStringLiteral("Error_UpdateFailed"), {archive});
}

enum class TRun
{
    Ok,
    Failed, // ran and said no
    NotRun  // did not start, crashed or was stopped after its time
};

TRun RunProgram(const QString& program, const QStringList& args, int timeoutMs = 300000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs))
        return TRun::NotRun;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return TRun::NotRun;
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return TRun::NotRun;
    return p.exitCode() == 0 ? TRun::Ok : TRun::Failed;
}

// A signed archive that the checks or tar refuse can never be installed: it goes, and when it is the ready
// update, the settings stop offering it.
void ForgetArchive(const QString& archive)
{
    QFile::remove(archive);
    if (!Global)
        return;
    const QString ready = Global->GetInfo(QStringLiteral("UpdateFileName")).trimmed();
    if (ready.isEmpty() ||
        QFileInfo(GetSettingsDir(false) + ready).absoluteFilePath() != QFileInfo(archive).absoluteFilePath())
        return;
    for (const char* name : {"UpdateVersion", "UpdateFileName", "UpdateSignature"})
        Global->SetInfo(QLatin1String(name), QString());
}

// The unpacked tree: one real folder, within it only folders, files and links that stay inside it.
bool UnpackedTreeIsSafe(const QString& root, const QStringList& programNames)
{
    const QStringList top = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString folder = root + QLatin1Char('/') + UpdateFolderName;
    const QFileInfo folderInfo(folder);
    if (top != QStringList{UpdateFolderName} || folderInfo.isSymLink() || !folderInfo.isDir())
        return false;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList names;
    while (it.hasNext()) {
        names << it.next().mid(root.size() + 1);
        const QFileInfo fi = it.fileInfo();
        if (fi.isSymLink()) {
            const QString target = QDir::cleanPath(fi.symLinkTarget());
            if (!target.startsWith(folder + QLatin1Char('/')))
                return false;
        } else if (!fi.isDir() && !fi.isFile()) {
            return false;
        }
    }
    if (!KeptProgramEntry(names, programNames.first()).isEmpty())
        return false;
    for (const QString& name : programNames) {
        const QFileInfo program(folder + QLatin1Char('/') + name);
        if (program.exists() && !program.isSymLink() && program.isFile())
            return true;
    }
    return false;
}

QByteArray Path(const QString& name)
{
    return QFile::encodeName(name);
}

// Whether the name exists (a link counts as itself); folder says whether it is a real folder.
bool EntryExists(const QString& name, bool* folder = nullptr)
{
    struct stat st = {};
    if (::lstat(Path(name).constData(), &st) != 0)
        return false;
    if (folder)
        *folder = S_ISDIR(st.st_mode);
    return true;
}

bool IsPlainFile(const QString& name)
{
    struct stat st = {};
    return ::lstat(Path(name).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Rename(const QString& from, const QString& to)
{
    return ::rename(Path(from).constData(), Path(to).constData()) == 0;
}

// One step of the swap: an entry moved from From to To, undone by moving it back over whatever took its place,
// or a second name To made for a file, undone by removing it.
struct RSwapStep
{
    bool Linked;
    QString From, To;
};

bool MoveEntry(const QString& from, const QString& to, std::vector<RSwapStep>& done)
{
    if (!Rename(from, to))
        return false;
    done.push_back({false, from, to});
    return true;
}

} // namespace

void InstallUpdateArchive(const RInstallOptions& o)
{
    const QFileInfo archiveInfo(o.ArchivePath);
    if (!IsValidArchiveName(archiveInfo.fileName()))
        throw TPwException(QStringLiteral("Error_UpdateBadFileName"), {archiveInfo.fileName()});
    if (!archiveInfo.isFile())
        UpdateFailed(o.ArchivePath);
    if (!VerifyArchiveSignature(o.ArchivePath, o.Signature, o.PublicKey)) {
        ForgetArchive(o.ArchivePath);
        throw TPwException(QStringLiteral("Error_UpdateNotSigned"), {o.ArchivePath});
    }
    const QFileInfo programInfo(o.ProgramFile);
    const QString programName = programInfo.fileName();
    const QString programDir = programInfo.absolutePath();
    const QString program = programDir + QLatin1Char('/') + programName;
    try {
        ListUpdateArchive(o.ArchivePath, programName);
    } catch (const TPwException&) {
        ForgetArchive(o.ArchivePath);
        throw;
    }

    QTemporaryDir unpacked(QDir::tempPath() + QStringLiteral("/pellwick-update-XXXXXX"));
    if (!unpacked.isValid())
        UpdateFailed(o.ArchivePath);
    QFile::setPermissions(unpacked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    switch (RunProgram(o.TarProgram, {QStringLiteral("-x"), QStringLiteral("-z"), QStringLiteral("-f"), o.ArchivePath,
                                      QStringLiteral("-C"), unpacked.path(), QStringLiteral("--no-same-owner")})) {
    case TRun::Ok:
        break;
    case TRun::Failed: // tar judged the archive: it would fail the same way at every start
        ForgetArchive(o.ArchivePath);
        throw TPwException(QStringLiteral("Error_UpdateUnpackFailed"), {o.ArchivePath});
    case TRun::NotRun:
        UpdateFailed(o.ArchivePath);
    }

    if (!UnpackedTreeIsSafe(unpacked.path(), {programName, QStringLiteral("Pellwick")})) {
        ForgetArchive(o.ArchivePath);
        Refuse(o.ArchivePath, UpdateFolderName);
    }

    // Staged beside the program so that the swap below is a rename on one file system.
    QTemporaryDir staging(programDir + QStringLiteral("/.pellwick-staging-XXXXXX"));
    QTemporaryDir previous(programDir + QStringLiteral("/.pellwick-previous-XXXXXX"));
    if (!staging.isValid() || !previous.isValid())
        UpdateFailed(o.ArchivePath);
    if (RunProgram(o.CopyProgram, {QStringLiteral("-R"), QStringLiteral("--"),
                                   unpacked.path() + QLatin1Char('/') + UpdateFolderName + QStringLiteral("/."),
                                   staging.path()}) != TRun::Ok)
        UpdateFailed(o.ArchivePath);
    unpacked.remove();
    if (!IsPlainFile(staging.path() + QLatin1Char('/') + programName))
        UpdateFailed(o.ArchivePath);

    const QString old = program + QStringLiteral("_Old");
    const QStringList entries =
        QDir(staging.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::vector<RSwapStep> done;
    try {
        // The fallback of the previous update waits with the replaced entries until the swap has succeeded.
        if (EntryExists(old) &&
            !MoveEntry(old, previous.path() + QLatin1Char('/') + programName + QStringLiteral("_Old"), done))
            UpdateFailed(o.ArchivePath);
        // The running program gets its kept name as a second one, so that its own name is never missing.
        if (::link(Path(program).constData(), Path(old).constData()) != 0 && !QFile::copy(program, old))
            UpdateFailed(o.ArchivePath);
        done.push_back({true, {}, old});
        for (const QString& entry : entries) {
            const QString target = programDir + QLatin1Char('/') + entry;
            if (target == staging.path() || target == previous.path())
                continue;
            if (o.BeforeSwap)
                o.BeforeSwap(entry);
            const QString staged = staging.path() + QLatin1Char('/') + entry;
            const QString aside = previous.path() + QLatin1Char('/') + entry;
            bool folder = false, stagedFolder = false;
            const bool exists = EntryExists(target, &folder);
            EntryExists(staged, &stagedFolder);
            if (exists && !folder && !stagedFolder && ::link(Path(target).constData(), Path(aside).constData()) == 0) {
                // One rename replaces it; the old one waits beside under its second name.
                if (!Rename(staged, target))
                    UpdateFailed(o.ArchivePath);
                done.push_back({false, target, aside});
                continue;
            }
            if (exists && !MoveEntry(target, aside, done))
                UpdateFailed(o.ArchivePath);
            if (!MoveEntry(staged, target, done))
                UpdateFailed(o.ArchivePath);
        }
        if (!IsPlainFile(program))
            UpdateFailed(o.ArchivePath);
    } catch (...) {
        // Back in reverse order: the new entries out, the old ones, the program and its kept fallback in again.
        for (auto m = done.rbegin(); m != done.rend(); ++m) {
            if (m->Linked)
                ::unlink(Path(m->To).constData());
            else
                Rename(m->To, m->From);
        }
        throw;
    }
    const QFile::Permissions exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(program, exec);
    if (QFileInfo(programDir + QStringLiteral("/Pellwick")).isFile())
        QFile::setPermissions(programDir + QStringLiteral("/Pellwick"), exec);
}

// --- The update thread --------------------------------------------------------------------------------------------

namespace {

class TUpdateJob
{
public:
    TUpdateJob(std::shared_ptr<RUpdateState> state, QString own, std::function<qint64(const QString&)> freeSpace,
               const RUpdateLimits& limits)
        : S(std::move(state)), Own(std::move(own)), FreeSpace(std::move(freeSpace)), Limits(limits)
    {
        Limits.Check.StopFd = Limits.Download.StopFd = S->StopFd;
    }

    void Run();
    void CheckForUpdate();
    void DownloadUpdate();
    bool Ready();

private:
    bool Stop() const { return S->StopRequested; }
    QString Get(const QString& name, const QString& def = QString());
    void Set(const QString& name, const QString& value);
    void PushNextCheck() { Set(QStringLiteral("NextUpdateCheck"), QString::number(Now() + OneDay)); }
    void Fail(const QString& reason)
    {
        std::lock_guard<std::mutex> lock(S->Lock);
        S->CheckFailed = true;
        if (!reason.isEmpty())
            S->FailReason = reason;
    }
    RHttpReply Get(const QByteArray& path, qint64 maxBody)
    {
        return HttpGet(Get(QStringLiteral("UpdateServerHost"), DefaultServerHost),
                       PortFrom(Get(QStringLiteral("UpdateServerPort"), QStringLiteral("80"))), path, Limits.Check,
                       maxBody);
    }
    RHttpReply GetTo(const QByteArray& path, const THttpSink& sink)
    {
        return HttpGetTo(Get(QStringLiteral("UpdateServerHost"), DefaultServerHost),
                         PortFrom(Get(QStringLiteral("UpdateServerPort"), QStringLiteral("80"))), path, Limits.Download,
                         sink);
    }
    qint64 FreeBytes(const QString& folder) const
    {
        return FreeSpace ? FreeSpace(folder) : QStorageInfo(folder).bytesAvailable();
    }

    std::shared_ptr<RUpdateState> S;
    QString Own;
    std::function<qint64(const QString&)> FreeSpace;
    RUpdateLimits Limits;
};

QString TUpdateJob::Get(const QString& name, const QString& def)
{
    std::lock_guard<std::mutex> gate(S->SettingsGate);
    if (S->Abandoned || !Global)
        throw EPwError(QStringLiteral("The update state was stopped"));
    const QString v = Global->GetInfo(name).trimmed();
    return v.isEmpty() ? def : v;
}

void TUpdateJob::Set(const QString& name, const QString& value)
{
    std::lock_guard<std::mutex> gate(S->SettingsGate);
    if (S->Abandoned || !Global)
        throw EPwError(QStringLiteral("The update state was stopped"));
    Global->SetInfo(name, value);
}

bool TUpdateJob::Ready()
{
    const QString version = Get(QStringLiteral("UpdateVersion"));
    const QString name = Get(QStringLiteral("UpdateFileName"));
    if (version.isEmpty() || name.isEmpty() || !IsValidArchiveName(name) || CompareVersions(Own, version) >= 0)
        return false;
    const QFileInfo file(GetSettingsDir(false) + name);
    if (!file.isFile())
        return false;
    const QString signature = Get(QStringLiteral("UpdateSignature"));
    const QString key = Get(QStringLiteral("UpdatePublicKey"), DefaultPublicKey);
    const QString stamp = file.absoluteFilePath() + QLatin1Char('|') + QString::number(file.size()) + QLatin1Char('|') +
                          QString::number(file.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') + signature +
                          QLatin1Char('|') + key;
    {
        std::lock_guard<std::mutex> lock(S->Lock);
        if (S->VerifiedKey == stamp)
            return true;
    }
    if (!VerifyArchiveSignature(file.absoluteFilePath(), signature, key)) {
        QFile::remove(file.absoluteFilePath());
        Fail(QStringLiteral("Update_NotSigned"));
        return false;
    }
    std::lock_guard<std::mutex> lock(S->Lock);
    S->VerifiedKey = stamp;
    return true;
}

void TUpdateJob::Run()
{
    try {
        {
            std::lock_guard<std::mutex> lock(S->Lock);
            S->BytesDownloaded = 0;
        }
        if (!Stop()) {
            CheckForUpdate();
            QString name, version;
            qint64 size = 0;
            {
                std::lock_guard<std::mutex> lock(S->Lock);
                name = S->ArchiveName;
                version = S->AvailableVersion;
                size = S->ArchiveSize;
            }
            // Nothing newer is up to date whatever else the reply leaves out; a newer one without a name or
            // size was refused by the check.
            if (!Stop() && !version.isEmpty()) {
                if (CompareVersions(Own, version) >= 0) {
                    TUpdates::CleanupDownloads();
                    PushNextCheck();
                } else if (!name.isEmpty() && size > 0) {
                    DownloadUpdate();
                    std::lock_guard<std::mutex> lock(S->Lock);
                    S->BytesDownloaded = 0;
                }
            }
        }
    } catch (...) {
    }
    S->Running = false;
}

void TUpdateJob::CheckForUpdate()
{
    {
        std::lock_guard<std::mutex> lock(S->Lock);
        S->ArchiveName.clear();
        S->ArchiveSize = 0;
        S->AvailableVersion.clear();
        S->Signature.clear();
    }
    if (Stop())
        return;
    const QByteArray path = "/Updates/?act=Check&CPU=x86_64&OS=Linux&Product=PWK2016&Version=" + Enc(Own);
    const RHttpReply reply = Get(path, 65536);
    if (reply.Stopped)
        return;
    const QString body = QString::fromUtf8(reply.Body).trimmed();
    if (!reply.Connected && reply.Dropped()) {
        Fail(QString());
        return;
    }
    if (!reply.Ok() || body.isEmpty()) {
        // A cut-off reply is a dropped connection, tried again soon; any other bad reply waits a day.
        Fail(reply.TooSlow ? QStringLiteral("Update_TooSlow") : QStringLiteral("Update_ServerError"));
        if (!reply.Dropped())
            PushNextCheck();
        return;
    }
    const RCheckReply check = ParseCheckReply(body);
    if (check.Error) {
        Fail(QStringLiteral("Update_ServerError"));
        PushNextCheck();
        return;
    }
    const QString& version = check.Version;
    const QString& name = check.FileName;
    const qint64 size = check.FileSize;
    const QString& signature = check.Signature;
    const bool newer = !version.isEmpty() && CompareVersions(Own, version) < 0;
    // A complete reply that offers nothing usable is a server fault: it waits a day like "ERROR".
    const QString refusal = version.isEmpty()           ? QStringLiteral("Update_ServerError")
                            : !newer                    ? QString()
                            : !IsValidArchiveName(name) ? QStringLiteral("Update_BadFileName")
                            : QByteArray::fromHex(signature.toLatin1()).size() != crypto_sign_BYTES
                                ? QStringLiteral("Update_NotSigned")
                            : size > MaxUpdateArchiveSize ? QStringLiteral("Update_TooLarge")
                            : size <= 0                   ? QStringLiteral("Update_ServerError")
                                                          : QString();
    if (!refusal.isEmpty()) {
        Fail(refusal);
        PushNextCheck();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(S->Lock);
        S->AvailableVersion = version;
        S->ArchiveName = name;
        S->ArchiveSize = size;
        S->Signature = signature;
    }
    if (!newer)
        return;
    Set(QStringLiteral("UpdateVersion"), version);
    Set(QStringLiteral("UpdateFileName"), name);
    Set(QStringLiteral("UpdateSignature"), signature);
}

void TUpdateJob::DownloadUpdate()
{
    QString name, version, signature;
    qint64 size = 0;
    {
        std::lock_guard<std::mutex> lock(S->Lock);
        name = S->ArchiveName;
        version = S->AvailableVersion;
        signature = S->Signature;
        size = S->ArchiveSize;
    }
    if (!IsValidArchiveName(name) || size <= 0 || size > MaxUpdateArchiveSize)
        return;
    const QString folder = GetSettingsDir(true);
    const QString target = folder + name;
    if (Ready()) {
        PushNextCheck();
        return;
    }
    const QString partName = target + PartSuffix;
    // A partial file of another version (or archive) is never continued.
    const QString marker =
        version + QLatin1Char(',') + name + QLatin1Char(',') + QString::number(size) + QLatin1Char(',') + signature;
    if (Get(QStringLiteral("UpdatePartial")) != marker || QFileInfo(partName).size() > size)
        QFile::remove(partName);
    Set(QStringLiteral("UpdatePartial"), marker);
    const qint64 free = FreeBytes(folder);
    if (free >= 0 && size - QFileInfo(partName).size() > free) {
        Fail(QStringLiteral("Update_NoSpace"));
        PushNextCheck();
        return;
    }

    QFile part(partName);
    if (!part.open(QIODevice::ReadWrite))
        return;
    qint64 position = part.size();
    part.seek(position);
    const auto progress = [&] {
        std::lock_guard<std::mutex> lock(S->Lock);
        S->BytesDownloaded = position;
    };
    // Each reply goes straight to the partial file; only its first bytes wait until they cannot be "ERROR".
    QByteArray head;
    bool started = false, refused = false, overlong = false, writeFailed = false;
    const auto write = [&](const char* data, qint64 n) {
        if (part.write(data, n) != n) {
            writeFailed = true;
            return false;
        }
        position += n;
        progress();
        return true;
    };
    const THttpSink sink = [&](const char* data, qint64 n) {
        if (Stop())
            return false;
        if (position + head.size() + n > size) {
            overlong = true;
            return false;
        }
        if (started)
            return write(data, n);
        head.append(data, static_cast<qsizetype>(n));
        if (head.size() < 5)
            return true;
        started = true;
        if (head.startsWith("ERROR")) {
            refused = true;
            return false;
        }
        const QByteArray first = std::exchange(head, QByteArray());
        return write(first.constData(), first.size());
    };
    for (;;) {
        progress();
        if (position >= size || Stop())
            break;
        const QByteArray path = "/Updates/?act=Download&Product=PWK2016&OS=" + Enc(QStringLiteral("Linux")) +
                                "&CPU=" + Enc(QStringLiteral("x86_64")) + "&FileName=" + Enc(name) +
                                "&Offset=" + QByteArray::number(position);
        const qint64 start = position;
        head.clear();
        started = false;
        const RHttpReply reply = GetTo(path, sink);
        if (!overlong && !refused && !writeFailed && !head.isEmpty()) // a body of fewer than five bytes
            write(head.constData(), head.size());
        if (overlong) {
            // More than the archive holds: nothing of it can be trusted.
            part.close();
            QFile::remove(partName);
            Fail(QStringLiteral("Update_BadDownload"));
            PushNextCheck();
            return;
        }
        if (writeFailed || !part.flush() || reply.Stopped)
            break;
        // The server said no (ERROR, another status, an empty answer), broke the protocol or sent too slowly:
        // wait a day; a drop is resumed soon.
        if (refused || reply.Broken || reply.TooSlow || (reply.Connected && reply.Status != 200) ||
            (reply.Complete && position == start)) {
            PushNextCheck();
            break;
        }
        if (position == start)
            break;
    }
    part.close();
    if (position != size)
        return;
    if (!VerifyArchiveSignature(partName, signature, Get(QStringLiteral("UpdatePublicKey"), DefaultPublicKey))) {
        QFile::remove(partName);
        Set(QStringLiteral("UpdateVersion"), QString());
        Set(QStringLiteral("UpdateFileName"), QString());
        Set(QStringLiteral("UpdateSignature"), QString());
        Fail(QStringLiteral("Update_NotSigned"));
        PushNextCheck();
        return;
    }
    QFile::remove(target);
    QFile::rename(partName, target);
}

} // namespace

RUpdateState::RUpdateState() : StopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RUpdateState::~RUpdateState()
{
    if (StopFd >= 0)
        ::close(StopFd);
}

TUpdates::TUpdates() : OwnVersion(GetFileVersion()), FState(std::make_shared<RUpdateState>()) {}

TUpdates::~TUpdates()
{
    Stop(10);
    std::lock_guard<std::mutex> gate(FState->SettingsGate);
    FState->Abandoned = true;
}

void TUpdates::StartCheck()
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    if (FState->Running)
        return;
    bool ok = false;
    const qint64 next = Global ? Global->GetInfo(QStringLiteral("NextUpdateCheck")).trimmed().toLongLong(&ok) : 0;
    if (ok && next > Now())
        return;
    FState->CheckFailed = false;
    FState->FailReason.clear();
    FState->Running = true;
    FState->StopRequested = false;
    eventfd_t pending = 0;
    if (FState->StopFd >= 0)
        ::eventfd_read(FState->StopFd, &pending);
    std::thread([state = FState, own = OwnVersion, free = FreeSpaceOf, limits = Limits] {
        TUpdateJob(state, own, free, limits).Run();
    }).detach();
}

bool TUpdates::UpdateReady()
{
    try {
        return TUpdateJob(FState, OwnVersion, FreeSpaceOf, Limits).Ready();
    } catch (const EPwError&) {
        return false;
    }
}

void TUpdates::Stop(int seconds)
{
    FState->StopRequested = true;
    if (FState->StopFd >= 0)
        ::eventfd_write(FState->StopFd, 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (FState->Running && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

QString TUpdates::GetAvailableVersion()
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->AvailableVersion;
}

qint64 TUpdates::GetFileSize()
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->ArchiveSize;
}

qint64 TUpdates::GetBytesDownloaded()
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->BytesDownloaded;
}

bool TUpdates::GetCheckFailed()
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->CheckFailed;
}

QString TUpdates::GetFailReason()
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->FailReason;
}

void TUpdates::Run()
{
    FState->Running = true;
    TUpdateJob(FState, OwnVersion, FreeSpaceOf, Limits).Run();
}

void TUpdates::CleanupDownloads()
{
    const QString dir = GetSettingsDir(false);
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.tar.gz"), QStringLiteral("*") + PartSuffix},
                                                   QDir::Files | QDir::Hidden))
        QFile::remove(dir + name);
}
