#pragma once

#include <functional>
#include <QByteArray>
#include <QString>

// One plain HTTP/1.1 GET. Only a "200" status with a body received in full counts as Ok; Body holds what
// arrived (also the part of a cut-off body, which a download may keep and resume after).
struct RHttpReply
{
    bool Connected = false; // the request was sent and a status line came back
    int Status = 0;
    bool Complete = false; // the whole announced body arrived (Content-Length, chunked, or up to the close)
    bool Broken = false;   // the peer broke the protocol: no HTTP, a header past its limit, a bad chunk line
    bool TooSlow = false;  // the exchange ran past its whole time or brought less than its least rate
    bool Stopped = false;  // a stop request ended it
    QByteArray Body;
    bool Ok() const { return Connected && Status == 200 && Complete; }
    // Nothing but a lost or cut connection: worth trying again soon, where every other failure waits.
    bool Dropped() const { return !Broken && !TooSlow && !Stopped && (!Connected || (Status == 200 && !Complete)); }
};

// How long one exchange may take. A readable StopFd (a stop request) ends it at once.
struct RHttpLimits
{
    int WaitMs = 10000;           // connect, send and every read
    qint64 TotalMs = 0;           // the whole exchange; 0: no limit
    qint64 MinBytesPerWindow = 0; // what every WindowMs must bring at least; 0: no least rate
    qint64 WindowMs = 30000;
    int StopFd = -1;
};

// Reads the reply until its body is complete or the peer closes, within the limits. maxBody bounds what is kept
// in memory (a longer body counts as not complete).
RHttpReply HttpGet(const QString& host, int port, const QByteArray& path, const RHttpLimits& limits,
                   qint64 maxBody = 64 * 1024 * 1024);
// Takes the body bytes of a reply as they arrive; false stops the reading.
using THttpSink = std::function<bool(const char* data, qint64 size)>;
// As HttpGet, but only a "200" reply's body goes to the sink, piece by piece, and none of it is kept; what the
// sink took before a timeout or a drop stays taken.
RHttpReply HttpGetTo(const QString& host, int port, const QByteArray& path, const RHttpLimits& limits,
                     const THttpSink& sink);
// Splits the raw bytes of a reply (status line, headers, body) as HttpGet does once the peer closed; overflow
// says the reading stopped at its limit.
RHttpReply ParseHttpReply(const QByteArray& raw, qint64 maxBody, bool overflow = false);

// The exact request bytes HttpGet sends.
QByteArray HttpRequestBytes(const QString& host, const QByteArray& path);
