#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#include <QByteArray>
#include <QString>

namespace pwtest {

// What the test server answers to one request: the raw reply bytes; CutAfter >= 0 closes the connection after
// that many bytes of them. More, when set, is called after Raw went out for each further piece until it returns
// nothing or the client stops reading (large replies never sit whole in memory). HoldMs > 0 then keeps the
// connection open and silent that long unless the client closes it first. OnPeerGone is called (on the server's
// thread) when the client closed the connection before the server was done.
struct RServerReply
{
    RServerReply() = default;
    RServerReply(QByteArray raw, qint64 cutAfter = -1) : Raw(std::move(raw)), CutAfter(cutAfter) {}
    QByteArray Raw;
    qint64 CutAfter = -1;
    std::function<QByteArray()> More;
    int HoldMs = 0;
    std::function<void()> OnPeerGone;
};

// A one-request-per-connection HTTP server on 127.0.0.1 (a free port) that keeps every raw request.
class TUpdateTestServer
{
public:
    using THandler = std::function<RServerReply(const QByteArray& request)>;
    // Concurrent: each connection is served on a thread of its own, so the handler may be called at once from
    // several (two clients at the same time); otherwise one after the other.
    explicit TUpdateTestServer(THandler handler, bool concurrent = false);
    ~TUpdateTestServer();
    int Port() const { return FPort; }
    std::vector<QByteArray> Requests();
    // Connections the client closed before the server was done with them.
    int PeerGone() const { return FPeerGone; }

    // "HTTP/1.1 <status>" with a Content-Length header (announced, or the body's size when -1).
    static QByteArray Reply(const QByteArray& body, int status = 200, qint64 announced = -1);
    static QByteArray Chunked(const std::vector<QByteArray>& chunks);

private:
    void Serve();
    void Answer(int fd);
    bool HoldUntilGone(int fd, int ms);

    THandler FHandler;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FPeerGone{0};
    std::mutex FLock;
    std::vector<QByteArray> FRequests;
    bool FConcurrent;
    std::vector<std::thread> FAnswers;
    std::thread FThread;
};

// Waits for the condition at most 5 s (for a thread of the test); true when it came.
bool WaitUntil(const std::function<bool()>& condition);

} // namespace pwtest
