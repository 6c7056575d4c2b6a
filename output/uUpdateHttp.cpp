#include "output/uUpdateHttp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <utility>
#include <unistd.h>
#include <QList>

namespace {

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
