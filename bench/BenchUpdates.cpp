// Download of a large update archive from a server on 127.0.0.1: seconds and peak memory (VmHWM) before and
// after. The archive is zeros with a signature of other bytes, so it is refused at the end as it must be.
// Argument: the archive size in MB (default 200).
// Targets: the unsigned archive is refused; the download holds at most PeakTarget MB more at its peak than before and
// runs at SpeedTarget MB/s or more.

#include <chrono>
#include <cstdio>
#include <memory>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "keying/uSystemType.h"
#include "output/uUpdates.h"
#include "tests/updates/UpdateTestServer.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchTargets.h"

namespace {

// Whatever the server sends is read in bounded pieces: the archive's size never shows in the peak.
constexpr double PeakTarget = 16.0;
constexpr double SpeedTarget = 50.0;

// Peak resident memory of this process in MB.
double PeakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const qint64 size = megabytes << 20;
    QTemporaryDir work;
    const QString home = benchglobal::UseHomeIn(work);
    benchglobal::Create();

    // Zeros in pieces of 1 MB, so the server itself stays small.
    const QByteArray piece(1 << 20, '\0');
    pwtest::TUpdateTestServer server([&](const QByteArray& request) {
        if (request.contains("act=Check"))
            return pwtest::RServerReply(pwtest::TUpdateTestServer::Reply(
                "FileVersion=99.0,FileName=Pellwick-99.0.tar.gz,FileSize=" + QByteArray::number(size) +
                ",Signature=" + QByteArray(128, 'a')));
        const qint64 offset = request.mid(request.indexOf("&Offset=") + 8).split(' ').first().toLongLong();
        auto left = std::make_shared<qint64>(size - offset);
        pwtest::RServerReply reply("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(*left) +
                                   "\r\nConnection: close\r\n\r\n");
        reply.More = [left, &piece]() -> QByteArray {
            const qint64 n = std::min<qint64>(*left, piece.size());
            *left -= n;
            return piece.left(n);
        };
        return reply;
    });
    Global->SetInfo(QStringLiteral("UpdateServerPort"), QString::number(server.Port()));

    const double before = PeakMb();
    TUpdates updates;
    updates.OwnVersion = QStringLiteral("1.0");
    const auto t0 = std::chrono::steady_clock::now();
    updates.Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double after = PeakMb();
    std::printf("Download of %lld MB from 127.0.0.1: %.2f s (%.0f MB/s); peak memory (VmHWM) %.1f MB before, "
                "%.1f MB after (%+.1f MB); refused as %s, %zu requests\n",
                static_cast<long long>(megabytes), seconds, static_cast<double>(megabytes) / seconds, before, after,
                after - before, qPrintable(updates.GetFailReason()), server.Requests().size());
    benchtargets::Targets().Holds("the unsigned archive is refused as Update_NotSigned",
                                  updates.GetFailReason() == QLatin1String("Update_NotSigned"),
                                  updates.GetFailReason().toStdString());
    if (before >= 0 && after >= 0)
        benchtargets::Targets().AtMost("peak memory added by the download", after - before, PeakTarget, "MB");
    benchtargets::Targets().AtLeast("download speed", static_cast<double>(megabytes) / seconds, SpeedTarget, "MB/s");
    return benchglobal::Finish();
}
