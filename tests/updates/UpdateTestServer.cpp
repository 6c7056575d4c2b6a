#include "tests/updates/UpdateTestServer.h"

#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pwtest {

TUpdateTestServer::TUpdateTestServer(THandler handler, bool concurrent)
    : FHandler(std::move(handler)), FConcurrent(concurrent)
{
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads it back for FPort.
    addr.sin_port = 0;
    ::bind(FListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(FListen, 8);
    socklen_t len = sizeof addr;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    // The thread starts last, once FListen and FPort are set, since Serve and callers of Port()
    // rely on them.
    FThread = std::thread([this] { Serve(); });
}

TUpdateTestServer::~TUpdateTestServer()
{
    // Serve and HoldUntilGone check FStop at least every 50 ms, so this join returns; answer
    // threads are joined after it, once FAnswers can no longer grow.
    FStop = true;
    FThread.join();
    for (std::thread& answer : FAnswers)
        answer.join();
    ::close(FListen);
}

std::vector<QByteArray> TUpdateTestServer::Requests()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FRequests;
}

QByteArray TUpdateTestServer::Reply(const QByteArray& body, int status, qint64 announced)
{
    // Example: body "ok", status 404, announced -1 gives Content-Length 2; any other announced
    // value sends a length that differs from the body.
    return "HTTP/1.1 " + QByteArray::number(status) +
           " X\r\nContent-Length: " + QByteArray::number(announced < 0 ? body.size() : announced) +
           "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray TUpdateTestServer::Chunked(const std::vector<QByteArray>& chunks)
{
    QByteArray r = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each chunk is prefixed with its size in hex, so 26 bytes gives "1a"; the zero-size chunk
    // ends the body.
    for (const QByteArray& c : chunks)
        r += QByteArray::number(c.size(), 16) + "\r\n" + c + "\r\n";
    return r + "0\r\n\r\n";
}

namespace {

bool SendAll(int fd, const QByteArray& out)
{
    qsizetype sent = 0;
    while (sent < out.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; false then marks the
        // peer gone.
        const ssize_t n = ::send(fd, out.constData() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

} // namespace

// True when the client closed the connection within the time.
bool TUpdateTestServer::HoldUntilGone(int fd, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!FStop && std::chrono::steady_clock::now() < end) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 50) <= 0)
            continue;
        char buf[256];
        // recv returning 0 or an error means the client closed; any data it still sends is read
        // and dropped.
        if (::recv(fd, buf, sizeof buf, 0) <= 0)
            return true;
    }
    return false;
}

// Every wait is bounded: accept polls so the destructor can stop it, a request read gives up after 5 s.
void TUpdateTestServer::Serve()
{
    while (!FStop) {
        pollfd p{FListen, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        if (FConcurrent)
            FAnswers.emplace_back([this, fd] { Answer(fd); });
        else
            Answer(fd);
    }
}

void TUpdateTestServer::Answer(int fd)
{
    QByteArray request;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Reading stops at the header's end, at EOF or error, or after 5 s; a request body is not
    // read.
    while (!request.contains("\r\n\r\n") && std::chrono::steady_clock::now() < end) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 100) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, n);
    }
    // The client sends one more empty line after the header's end.
    {
        pollfd q{fd, POLLIN, 0};
        if (!request.endsWith("\r\n\r\n\r\n") && ::poll(&q, 1, 200) > 0) {
            char buf[16];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0)
                request.append(buf, n);
        }
    }
    {
        std::lock_guard<std::mutex> lock(FLock);
        FRequests.push_back(request);
    }
    const RServerReply reply = FHandler(request);
    // A CutAfter of 0 or more sends only that many leading bytes of Raw.
    QByteArray out = reply.CutAfter >= 0 ? reply.Raw.left(reply.CutAfter) : reply.Raw;
    bool gone = false;
    while (!out.isEmpty()) {
        if (!SendAll(fd, out)) {
            gone = true;
            break;
        }
        if (!reply.More)
            break;
        // More is called after each send until it returns an empty piece.
        out = reply.More();
    }
    if (!gone && reply.HoldMs > 0)
        gone = HoldUntilGone(fd, reply.HoldMs);
    if (gone) {
        ++FPeerGone;
        if (reply.OnPeerGone)
            reply.OnPeerGone();
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Checks every 2 ms and returns false if the condition is still unmet after 5 s.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace pwtest
