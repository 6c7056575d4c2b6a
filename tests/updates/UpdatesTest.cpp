#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <zlib.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "data/CommonUtils.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "output/uUpdateInstall.h"
#include "output/uUpdates.h"
#include "tests/TestUtil.h"
#include "tests/updates/UpdateTestFiles.h"
#include "tests/updates/UpdateTestServer.h"

using namespace pwtest;

namespace {

const QString Own = QStringLiteral("2.5.0.0");
const QString Newer = QStringLiteral("2.6.0.0");
const QString ArchiveName = QStringLiteral("Pellwick-2.6.0.0.tar.gz");

QByteArray RandomBytes(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char& c : b)
        c = static_cast<char>(gen.bounded(256));
    return b;
}

// A tar entry as the test writes it: type '0' file, '5' folder, '2' symlink, '1' hard link, '3' device.
struct RTarEntry
{
    RTarEntry(QByteArray name, char type = '0', QByteArray data = {}, QByteArray link = {}, int mode = 0644)
        : Name(std::move(name)), Type(type), Data(std::move(data)), Link(std::move(link)), Mode(mode)
    {
    }
    QByteArray Name;
    char Type;
    QByteArray Data;
    QByteArray Link;
    int Mode;
};

void Octal(char* field, int width, qint64 value)
{
    const QByteArray text = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    memcpy(field, text.constData(), static_cast<size_t>(width - 1));
}

QByteArray Gzip(QByteArray tar);

QByteArray TarGz(const std::vector<RTarEntry>& entries)
{
    QByteArray tar;
    for (const RTarEntry& e : entries) {
        char h[512] = {};
        memcpy(h, e.Name.constData(), static_cast<size_t>(std::min<qsizetype>(e.Name.size(), 100)));
        Octal(h + 100, 8, e.Mode);
        Octal(h + 108, 8, 0);
        Octal(h + 116, 8, 0);
        const bool hasData = QByteArray("0xgLK").contains(e.Type);
        Octal(h + 124, 12, hasData ? e.Data.size() : 0);
        Octal(h + 136, 12, 1700000000);
        h[156] = e.Type;
        memcpy(h + 157, e.Link.constData(), static_cast<size_t>(std::min<qsizetype>(e.Link.size(), 100)));
        memcpy(h + 257,
               "ustar\0"
               "00",
               8);
        memset(h + 148, ' ', 8);
        qint64 sum = 0;
        for (unsigned char c : h)
            sum += c;
        const QByteArray chk = QByteArray::number(sum, 8).rightJustified(6, '0');
        memcpy(h + 148, chk.constData(), 6);
        h[154] = 0;
        h[155] = ' ';
        tar.append(h, 512);
        if (hasData) {
            tar += e.Data;
            tar += QByteArray((512 - e.Data.size() % 512) % 512, '\0');
        }
    }
    tar += QByteArray(1024, '\0');
    return Gzip(tar);
}

QByteArray Gzip(QByteArray tar)
{
    // gzip wrapper (window bits 31)
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(tar.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(tar.data());
    z.avail_in = static_cast<uInt>(tar.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray Ungzip(const QByteArray& gz)
{
    z_stream z{};
    inflateInit2(&z, 31);
    QByteArray out;
    char buf[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.constData()));
    z.avail_in = static_cast<uInt>(gz.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, static_cast<qsizetype>(sizeof buf - z.avail_out));
    }
    inflateEnd(&z);
    return out;
}

// A header's checksum after a change of its bytes.
void FixChecksum(char* h)
{
    memset(h + 148, ' ', 8);
    qint64 sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += static_cast<unsigned char>(h[i]);
    const QByteArray chk = QByteArray::number(sum, 8).rightJustified(6, '0');
    memcpy(h + 148, chk.constData(), 6);
    h[154] = 0;
}

// The names the system's tar lists in an archive.
QStringList TarNames(const QString& archive)
{
    QProcess tar;
    tar.start("tar", {"-tzf", archive});
    tar.waitForFinished(30000);
    return QString::fromUtf8(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// One pax extended-header record: "<length> <key>=<value>\n", the length counting itself.
QByteArray PaxRecord(const QByteArray& key, const QByteArray& value)
{
    const QByteArray rest = " " + key + "=" + value + "\n";
    qsizetype length = rest.size() + 1;
    while (QByteArray::number(length).size() + rest.size() != length)
        ++length;
    return QByteArray::number(length) + rest;
}

std::vector<RTarEntry> GoodEntries()
{
    return {
        {"Pellwick-2016/", '5', {}, {}, 0755},
        {"Pellwick-2016/pellwick", '0', "#!/bin/sh\necho new\n", {}, 0644},
        {"Pellwick-2016/pwk.lng", '0', "new phrases", {}, 0644},
        {"Pellwick-2016/doc/", '5', {}, {}, 0755},
        {"Pellwick-2016/doc/readme.txt", '0', "hello", {}, 0644},
        {"Pellwick-2016/doc/link", '2', {}, "readme.txt", 0777},
    };
}

// A download reply that the server streams in pieces of 1 MB: the data, then extra zeros. Before each piece it
// calls watch with the bytes sent so far.
RServerReply Streamed(const QByteArray& data, qint64 extra, std::function<void(qint64 sent)> watch)
{
    const qint64 total = data.size() + extra;
    auto sent = std::make_shared<qint64>(0);
    RServerReply reply{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(total) +
                       "\r\nConnection: close\r\n\r\n"};
    reply.More = [=]() -> QByteArray {
        if (*sent >= total)
            return {};
        watch(*sent);
        const qint64 n = std::min<qint64>(1 << 20, total - *sent);
        QByteArray piece = data.mid(*sent, n);
        piece += QByteArray(n - piece.size(), '\0');
        *sent += n;
        return piece;
    };
    return reply;
}

// A reply whose head goes out at once, then one byte every 20 ms, at most count bytes, until the client goes.
RServerReply Dripping(const QByteArray& head, int count)
{
    RServerReply reply{head};
    auto left = std::make_shared<int>(count);
    reply.More = [left]() -> QByteArray {
        if ((*left)-- <= 0)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return "x";
    };
    return reply;
}

// Header lines without end, 16 KB a piece, until the client goes (or 16 MB).
RServerReply EndlessHeader()
{
    RServerReply reply{"HTTP/1.1 200 OK\r\n"};
    auto left = std::make_shared<int>(1000);
    reply.More = [left]() -> QByteArray { return (*left)-- > 0 ? QByteArray(1024, 'a').repeated(16) + "\r\n" : ""; };
    return reply;
}

const QByteArray ChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

qint64 OffsetOf(const QByteArray& request)
{
    static const QRegularExpression re(QStringLiteral("&Offset=([0-9]+) "));
    return re.match(QString::fromLatin1(request)).captured(1).toLongLong();
}

class UpdatesTest : public GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        Settings = GetSettingsDir(true);
        Global->SetInfo(QStringLiteral("UpdatePublicKey"), Keys.PublicHex());
        Global->SetInfo(QStringLiteral("UpdateServerHost"), QStringLiteral("127.0.0.1"));
        Updates.OwnVersion = Own;
    }

    void UseServer(const TUpdateTestServer& server)
    {
        Global->SetInfo(QStringLiteral("UpdateServerPort"), QString::number(server.Port()));
    }

    QString Check(const QString& version, const QString& name, qint64 size, const QString& signature) const
    {
        return QStringLiteral("FileVersion=%1,FileName=%2,FileSize=%3,Signature=%4")
            .arg(version, name, QString::number(size), signature);
    }

    // The download replies serve data from the request's offset.
    static RServerReply Serve(const QByteArray& request, const QByteArray& checkBody, const QByteArray& data)
    {
        if (request.contains("act=Check"))
            return {TUpdateTestServer::Reply(checkBody)};
        return {TUpdateTestServer::Reply(data.mid(OffsetOf(request)))};
    }

    qint64 NextCheck() const { return Global->GetInfo(QStringLiteral("NextUpdateCheck")).toLongLong(); }
    static qint64 Now() { return QDateTime::currentSecsSinceEpoch(); }
    void ExpectNextCheckInADay() const
    {
        EXPECT_NEAR(static_cast<double>(NextCheck()), static_cast<double>(Now() + 86400), 120.0);
    }
    static void ExpectNothingStored(TUpdates& updates)
    {
        EXPECT_EQ(Global->GetInfo(QStringLiteral("UpdateVersion")), QString());
        EXPECT_EQ(Global->GetInfo(QStringLiteral("UpdateFileName")), QString());
        EXPECT_FALSE(updates.UpdateReady());
    }
    // Only the settings database and the given names in the settings folder.
    void ExpectSettingsFolderHolds(QStringList names) const
    {
        names << QStringLiteral("Pellwick.global");
        names.sort();
        QStringList have = QDir(Settings).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        have.removeAll(QStringLiteral("Pellwick.global-journal"));
        // The downloads' lock file stays, as the settings database does.
        have.removeAll(UpdateDownloadLockName);
        have.sort();
        EXPECT_EQ(have.join(','), names.join(','));
    }

    RKeyPair Keys;
    QString Settings;
    TUpdates Updates;
};

TEST(UpdateVersions, CompareAsNumbersPieceByPiece)
{
    const struct
    {
        const char* A;
        const char* B;
        int Sign;
    } cases[] = {
        {"2.5.0.0", "2.5.0.0", 0}, {"2.9", "2.10", -1}, {"2.10", "2.10.1", -1},    {"3", "2.99.99", 1},
        {"2.x", "2.0", 0},         {"", "1", -1},       {"2.5.0.1", "2.5.0.0", 1},
    };
    for (const auto& c : cases) {
        const int r = CompareVersions(c.A, c.B);
        EXPECT_EQ((r > 0) - (r < 0), c.Sign) << c.A << " vs " << c.B;
    }
}

TEST(UpdateNames, OnlyPlainArchiveNamesAreAccepted)
{
    for (const char* good : {"Pellwick-2.6.0.0.tar.gz", "pw_2016.tar.gz", "A1.tar.gz"})
        EXPECT_TRUE(IsValidArchiveName(good)) << good;
    for (const char* bad : {"../x.tar.gz", "/tmp/x.tar.gz", "a/b.tar.gz", "a b.tar.gz", "x.tar.gz\r\nHost: e", "x.zip",
                            ".tar.gz", "x.tar.gz.exe", "a\\b.tar.gz", "-rf.tar.gz", ""})
        EXPECT_FALSE(IsValidArchiveName(bad)) << bad;
}

// The archive is checked piece by piece; it must judge every signature as libsodium's one-shot check does.
TEST(UpdateSignatures, PieceWiseCheckAgreesWithLibsodium)
{
    TempDir dir;
    const RKeyPair keys, other;
    const QString file = dir.File("a.tar.gz");
    for (const qsizetype size : {0, 1, (1 << 20) - 1, (1 << 20) + 7, 3 << 20}) {
        SCOPED_TRACE(size);
        const QByteArray data = RandomBytes(size);
        WriteAll(file, data);
        const QByteArray good = QByteArray::fromHex(keys.Sign(data).toLatin1());
        std::vector<std::pair<QByteArray, QString>> cases = {{good, keys.PublicHex()}, {good, other.PublicHex()}};
        for (int bit : {0, 7, 200, 255, 256, 300, 504, 511}) {
            QByteArray bad = good;
            bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (1 << (bit % 8)));
            cases.push_back({bad, keys.PublicHex()});
        }
        QByteArray noncanonical = good; // S + L names the same scalar but is no valid signature
        noncanonical[63] = static_cast<char>(noncanonical[63] | 0x10);
        cases.push_back({noncanonical, keys.PublicHex()});
        for (const auto& [sig, key] : cases) {
            const QByteArray k = QByteArray::fromHex(key.toLatin1());
            const bool expected =
                crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData()),
                                            reinterpret_cast<const unsigned char*>(data.constData()),
                                            static_cast<unsigned long long>(data.size()),
                                            reinterpret_cast<const unsigned char*>(k.constData())) == 0;
            EXPECT_EQ(VerifyArchiveSignature(file, QString::fromLatin1(sig.toHex()), key), expected)
                << sig.toHex().constData();
        }
        EXPECT_TRUE(VerifyArchiveSignature(file, QString::fromLatin1(good.toHex()), keys.PublicHex()));
    }
}

TEST_F(UpdatesTest, UpToDateRemovesOldDownloadsAndWaitsADay)
{
    TUpdateTestServer server([&](const QByteArray&) {
        return RServerReply{TUpdateTestServer::Reply(Check(Own, ArchiveName, 10, Keys.Sign("x")).toUtf8())};
    });
    UseServer(server);
    WriteAll(Settings + "old.tar.gz", "old");
    WriteAll(Settings + ArchiveName + "$part$", "part");
    WriteAll(Settings + "other.$part$", "part");
    WriteAll(Settings + "notes.txt", "kept");
    Updates.Run();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The server relies on these bytes.
    EXPECT_EQ(requests[0], QByteArray("GET /Updates/?act=Check&CPU=x86_64&OS=Linux&Product=PWK2016&Version=2.5.0.0 "
                                      "HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n\r\n"));
    ExpectSettingsFolderHolds({"notes.txt"});
    ExpectNextCheckInADay();
    EXPECT_FALSE(Updates.IsRunning());
    EXPECT_EQ(Updates.GetAvailableVersion(), Own);

    // A server that says only its version is up to date as well, and not asked again every minute.
    Global->SetInfo("NextUpdateCheck", "");
    TUpdateTestServer bare(
        [](const QByteArray&) { return RServerReply{TUpdateTestServer::Reply("FileVersion=2.5.0.0")}; });
    UseServer(bare);
    Updates.Run();
    ASSERT_EQ(bare.Requests().size(), 1u);
    EXPECT_FALSE(Updates.GetCheckFailed());
    ExpectNextCheckInADay();
}

TEST_F(UpdatesTest, NewerVersionIsDownloadedCheckedAndStored)
{
    const QByteArray data = RandomBytes(300000);
    const QString check = Check(Newer, ArchiveName, data.size(), Keys.Sign(data)) + " ,Extra=ignored";
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "content-length");
        QFile::remove(Settings + ArchiveName);
        Global->SetInfo("UpdateVersion", "");
        TUpdateTestServer server([&](const QByteArray& r) {
            if (!chunked || r.contains("act=Check"))
                return Serve(r, check.toUtf8(), data);
            const QByteArray rest = data.mid(OffsetOf(r));
            return RServerReply{TUpdateTestServer::Chunked({rest.left(1000), rest.mid(1000, 70000), rest.mid(71000)})};
        });
        UseServer(server);
        Updates.Run();
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1], QByteArray("GET /Updates/?act=Download&Product=PWK2016&OS=Linux&CPU=x86_64&FileName=") +
                                   ArchiveName.toLatin1() +
                                   "&Offset=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n\r\n");
        EXPECT_EQ(ReadAll(Settings + ArchiveName), data);
        EXPECT_FALSE(QFileInfo::exists(Settings + ArchiveName + "$part$"));
        EXPECT_EQ(Global->GetInfo("UpdateVersion"), Newer);
        EXPECT_EQ(Global->GetInfo("UpdateFileName"), ArchiveName);
        EXPECT_TRUE(Updates.UpdateReady());
    }
    // The next check finds it ready and waits a day without downloading again.
    TUpdateTestServer again([&](const QByteArray& r) { return Serve(r, check.toUtf8(), data); });
    UseServer(again);
    Updates.Run();
    EXPECT_EQ(again.Requests().size(), 1u);
    ExpectNextCheckInADay();
}

TEST_F(UpdatesTest, CutOffBodyIsResumedAtItsSizeAndACompletePartialIsOnlyMoved)
{
    const QByteArray data = RandomBytes(250000);
    const QByteArray check = Check(Newer, ArchiveName, data.size(), Keys.Sign(data)).toUtf8();
    int downloads = 0;
    TUpdateTestServer server([&](const QByteArray& r) {
        if (r.contains("act=Check"))
            return RServerReply{TUpdateTestServer::Reply(check)};
        // First body cut off after 100000 bytes, then a refusal: the partial file stays.
        if (++downloads == 1) {
            const QByteArray raw = TUpdateTestServer::Reply(data);
            return RServerReply{raw, raw.indexOf("\r\n\r\n") + 4 + 100000};
        }
        if (downloads == 2)
            return RServerReply{TUpdateTestServer::Reply("ERROR=busy")};
        return RServerReply{TUpdateTestServer::Reply(data.mid(OffsetOf(r)))};
    });
    UseServer(server);
    Updates.Run();
    EXPECT_EQ(ReadAll(Settings + ArchiveName + "$part$"), data.left(100000));
    EXPECT_FALSE(Updates.UpdateReady());
    Updates.Run();
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(OffsetOf(requests[2]), 100000);
    EXPECT_EQ(OffsetOf(requests[4]), 100000);
    EXPECT_EQ(ReadAll(Settings + ArchiveName), data);
    EXPECT_TRUE(Updates.UpdateReady());

    // A partial file as large as the archive is moved without any download request.
    QFile::rename(Settings + ArchiveName, Settings + ArchiveName + "$part$");
    Updates.Run();
    EXPECT_EQ(server.Requests().size(), 6u);
    EXPECT_EQ(ReadAll(Settings + ArchiveName), data);
}

TEST_F(UpdatesTest, PartialOfAnotherVersionIsNeverContinued)
{
    const QByteArray old = RandomBytes(50000);
    const QByteArray data = RandomBytes(120000).right(100000);
    const QByteArray oldCheck = Check("2.5.5.0", ArchiveName, 200000, Keys.Sign("other")).toUtf8();
    bool first = true;
    int oldDownloads = 0;
    TUpdateTestServer server([&](const QByteArray& r) {
        if (r.contains("act=Check"))
            return RServerReply{TUpdateTestServer::Reply(
                first ? oldCheck : Check(Newer, ArchiveName, data.size(), Keys.Sign(data)).toUtf8())};
        if (first)
            return RServerReply{TUpdateTestServer::Reply(++oldDownloads == 1 ? old : QByteArray("ERROR"))};
        return RServerReply{TUpdateTestServer::Reply(data.mid(OffsetOf(r)))};
    });
    UseServer(server);
    // 50000 bytes of the 200000 of version 2.5.5.0, then the server refuses.
    Updates.Run();
    ASSERT_EQ(QFileInfo(Settings + ArchiveName + "$part$").size(), 50000);
    first = false;
    Updates.Run();
    EXPECT_EQ(OffsetOf(server.Requests().back()), 0);
    EXPECT_EQ(ReadAll(Settings + ArchiveName), data);
    EXPECT_TRUE(Updates.UpdateReady());
}

// Replies that must leave the settings as they were and nothing downloaded.
TEST_F(UpdatesTest, UnusableRepliesFailWithoutDownloading)
{
    const QByteArray data = RandomBytes(5000);
    const struct
    {
        const char* Name;
        std::function<RServerReply(const QByteArray&)> Reply;
        bool WaitADay;
        QString Reason;
        qint64 CheckMs = RUpdateLimits().Check.TotalMs;
    } cases[] = {
        {"ERROR=x", [](const QByteArray&) { return RServerReply{TUpdateTestServer::Reply("ERROR=x")}; }, true,
         "Update_ServerError"},
        {"bare ERROR", [](const QByteArray&) { return RServerReply{TUpdateTestServer::Reply("ERROR")}; }, true,
         "Update_ServerError"},
        {"closed socket",
         [](const QByteArray&) {
             return RServerReply{{}, 0};
         },
         false, ""},
        {"404 with a body",
         [&](const QByteArray&) {
             return RServerReply{
                 TUpdateTestServer::Reply(Check(Newer, ArchiveName, data.size(), Keys.Sign(data)).toUtf8(), 404)};
         },
         true, "Update_ServerError"},
        {"cut-off check reply",
         [&](const QByteArray&) {
             return RServerReply{
                 TUpdateTestServer::Reply(Check(Newer, ArchiveName, data.size(), Keys.Sign(data)).toUtf8(), 200, 900)};
         },
         false, "Update_ServerError"},
        {"unsigned",
         [&](const QByteArray&) {
             return RServerReply{TUpdateTestServer::Reply(Check(Newer, ArchiveName, data.size(), "").toUtf8())};
         },
         true, "Update_NotSigned"},
        // Complete replies that name nothing to fetch are no dropped connection either: a day, not a minute.
        {"no version", [](const QByteArray&) { return RServerReply{TUpdateTestServer::Reply("Hello=1")}; }, true,
         "Update_ServerError"},
        {"newer without a size",
         [&](const QByteArray&) {
             return RServerReply{TUpdateTestServer::Reply(Check(Newer, ArchiveName, 0, Keys.Sign(data)).toUtf8())};
         },
         true, "Update_ServerError"},
        // Only a lost connection is tried again in a minute; a server that answers badly waits a day.
        {"302 without a body", [](const QByteArray&) { return RServerReply{TUpdateTestServer::Reply("", 302)}; }, true,
         "Update_ServerError"},
        {"empty 200", [](const QByteArray&) { return RServerReply{TUpdateTestServer::Reply("")}; }, true,
         "Update_ServerError"},
        {"endless header", [](const QByteArray&) { return EndlessHeader(); }, true, "Update_ServerError"},
        {"broken chunk line",
         [](const QByteArray&) { return RServerReply{ChunkedHead + "not hex\r\nFileVersion=2.6.0.0\r\n0\r\n\r\n"}; },
         true, "Update_ServerError"},
        {"no HTTP", [](const QByteArray&) { return RServerReply{"SSH-2.0-OpenSSH_9.2\r\n"}; }, true,
         "Update_ServerError"},
        {"dropped in the header", [](const QByteArray&) { return RServerReply{"HTTP/1.1 200 OK\r\nContent-Le"}; },
         false, ""},
        {"too slow",
         [](const QByteArray&) { return Dripping("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", 1000); }, true,
         "Update_TooSlow", 300},
    };
    const QStringList hostileNames = {"../x.tar.gz", "/tmp/pellwick-evil.tar.gz", "a.tar.gz\r\nHost: evil",
                                      "a b.tar.gz", "..tar.gz"};
    std::vector<std::pair<std::string, std::function<RServerReply(const QByteArray&)>>> all;
    for (const auto& c : cases)
        all.push_back({c.Name, c.Reply});
    for (const QString& name : hostileNames)
        all.push_back({name.toStdString(), [&, name](const QByteArray& r) {
                           return Serve(r, Check(Newer, name, data.size(), Keys.Sign(data)).toUtf8(), data);
                       }});
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].first);
        Global->SetInfo("NextUpdateCheck", "");
        TUpdateTestServer server(all[i].second);
        UseServer(server);
        TUpdates updates;
        updates.OwnVersion = Own;
        if (i < std::size(cases))
            updates.Limits.Check.TotalMs = cases[i].CheckMs;
        updates.Run();
        EXPECT_EQ(server.Requests().size(), 1u);
        EXPECT_TRUE(updates.GetCheckFailed());
        if (i < std::size(cases)) {
            EXPECT_EQ(updates.GetFailReason(), cases[i].Reason);
            if (cases[i].WaitADay)
                ExpectNextCheckInADay();
            else
                EXPECT_EQ(Global->GetInfo("NextUpdateCheck"), QString()); // the timer tries again in 60 s
        } else {
            EXPECT_EQ(updates.GetFailReason(), "Update_BadFileName");
            ExpectNextCheckInADay();
        }
        ExpectNothingStored(updates);
        ExpectSettingsFolderHolds({});
        EXPECT_FALSE(QFileInfo::exists("/tmp/pellwick-evil.tar.gz"));
    }
}

TEST_F(UpdatesTest, OverlongOrBadlySignedDownloadsAreDeleted)
{
    const QByteArray data = RandomBytes(40000);
    const struct
    {
        const char* Name;
        QString Signature;
        qint64 Extra;
        QString Reason;
    } cases[] = {
        {"body longer than announced", Keys.Sign(data), 500, "Update_BadDownload"},
        {"bad signature", Keys.Sign(data + "x"), 0, "Update_NotSigned"},
        {"signature of another key", RKeyPair().Sign(data), 0, "Update_NotSigned"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray served = data + RandomBytes(c.Extra);
        TUpdateTestServer server([&](const QByteArray& r) {
            return Serve(r, Check(Newer, ArchiveName, data.size(), c.Signature).toUtf8(), served);
        });
        UseServer(server);
        Updates.Run();
        EXPECT_EQ(server.Requests().size(), 2u);
        EXPECT_EQ(Updates.GetFailReason(), c.Reason);
        ExpectSettingsFolderHolds({});
        EXPECT_FALSE(Updates.UpdateReady());
    }
}

// The main window's timer asks every minute: only a dropped connection may be tried again that soon, every
// other failure waits a day (else a bad archive is fetched again and again).
TEST_F(UpdatesTest, FailedDownloadWaitsADayUnlessTheConnectionDropped)
{
    const QByteArray data = RandomBytes(40000);
    const struct
    {
        const char* Name;
        QString Signature;
        std::function<RServerReply(const QByteArray&)> Download;
        bool RetrySoon;
        RUpdateLimits Limits = {};
    } cases[] = {
        {"bad signature", Keys.Sign(data + "x"),
         [&](const QByteArray& r) { return RServerReply{TUpdateTestServer::Reply(data.mid(OffsetOf(r)))}; }, false},
        {"longer than announced", Keys.Sign(data),
         [&](const QByteArray& r) { return RServerReply{TUpdateTestServer::Reply(data.mid(OffsetOf(r)) + "more")}; },
         false},
        {"ERROR", Keys.Sign(data), [](const QByteArray&) { return RServerReply{TUpdateTestServer::Reply("ERROR")}; },
         false},
        {"404", Keys.Sign(data), [&](const QByteArray&) { return RServerReply{TUpdateTestServer::Reply(data, 404)}; },
         false},
        {"dropped after the header", Keys.Sign(data),
         [&](const QByteArray&) {
             const QByteArray raw = TUpdateTestServer::Reply(data);
             return RServerReply{raw, raw.indexOf("\r\n\r\n") + 4};
         },
         true},
        {"broken chunk line", Keys.Sign(data),
         [&](const QByteArray& r) {
             return RServerReply{ChunkedHead + "10\r\n" + data.mid(OffsetOf(r), 16) + "\r\nzz\r\n"};
         },
         false},
        // A byte every 20 ms where at least 1 KB each 200 ms is wanted; a second request would be answered.
        {"too slow", Keys.Sign(data),
         [&](const QByteArray& r) {
             return OffsetOf(r) == 0 ? Dripping("HTTP/1.1 200 OK\r\nContent-Length: 40000\r\n\r\n", 100)
                                     : RServerReply{TUpdateTestServer::Reply(data.mid(OffsetOf(r)))};
         },
         false, RUpdateLimits{RUpdateLimits().Check, {10000, 0, 1024, 200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(Settings + ArchiveName + "$part$");
        Global->SetInfo("NextUpdateCheck", "");
        TUpdateTestServer server([&](const QByteArray& r) {
            if (r.contains("act=Check"))
                return RServerReply{
                    TUpdateTestServer::Reply(Check(Newer, ArchiveName, data.size(), c.Signature).toUtf8())};
            return c.Download(r);
        });
        UseServer(server);
        Updates.Limits = c.Limits;
        Updates.Run();
        EXPECT_EQ(server.Requests().size(), 2u);
        EXPECT_FALSE(Updates.UpdateReady());
        if (c.RetrySoon)
            EXPECT_EQ(Global->GetInfo("NextUpdateCheck"), QString());
        else
            ExpectNextCheckInADay();
    }
}

// A hostile server announces gigabytes and sends zeros: nothing may be fetched that cannot be an update.
TEST_F(UpdatesTest, OversizedArchiveIsRefusedBeforeAnyDownload)
{
    const struct
    {
        const char* Name;
        qint64 Size;
        qint64 Free;
        const char* Reason;
    } cases[] = {
        {"3 GB", 3000000000LL, qint64(1) << 40, "Update_TooLarge"},
        {"one byte over 512 MB", (qint64(512) << 20) + 1, qint64(1) << 40, "Update_TooLarge"},
        {"more than the free space", qint64(100) << 20, qint64(10) << 20, "Update_NoSpace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Global->SetInfo("NextUpdateCheck", "");
        int downloads = 0;
        TUpdateTestServer server([&](const QByteArray& r) {
            if (r.contains("act=Check"))
                return RServerReply{
                    TUpdateTestServer::Reply(Check(Newer, ArchiveName, c.Size, Keys.Sign("x")).toUtf8())};
            // Zeros once, then refusals, so that a client without limits ends too.
            return ++downloads == 1 ? Streamed({}, qint64(16) << 20, [](qint64) {})
                                    : RServerReply{TUpdateTestServer::Reply("ERROR")};
        });
        UseServer(server);
        TUpdates updates;
        updates.OwnVersion = Own;
        updates.FreeSpaceOf = [&](const QString& folder) {
            EXPECT_EQ(QDir(folder).absolutePath(), QDir(Settings).absolutePath());
            return c.Free;
        };
        updates.Run();
        EXPECT_EQ(server.Requests().size(), 1u);
        EXPECT_TRUE(updates.GetCheckFailed());
        EXPECT_EQ(updates.GetFailReason(), c.Reason);
        ExpectNextCheckInADay();
        ExpectSettingsFolderHolds({});
        EXPECT_FALSE(updates.UpdateReady());
    }
}

TEST_F(UpdatesTest, DownloadGoesStraightToDiskAndStopsAtTheAnnouncedSize)
{
    const QString part = Settings + ArchiveName + "$part$";
    {
        // 12 MB; the server holds back the last third until the first megabyte is on disk.
        const QByteArray data = RandomBytes(12 << 20);
        bool onDisk = false;
        {
            TUpdateTestServer server([&](const QByteArray& r) {
                if (r.contains("act=Check"))
                    return RServerReply{
                        TUpdateTestServer::Reply(Check(Newer, ArchiveName, data.size(), Keys.Sign(data)).toUtf8())};
                return Streamed(data.mid(OffsetOf(r)), 0, [&](qint64 sent) {
                    if (sent == 8 << 20)
                        onDisk = WaitUntil([&] { return QFileInfo(part).size() >= 1 << 20; });
                });
            });
            UseServer(server);
            Updates.Run();
            EXPECT_EQ(server.Requests().size(), 2u);
        }
        EXPECT_TRUE(onDisk);
        EXPECT_EQ(ReadAll(Settings + ArchiveName), data);
        EXPECT_TRUE(Updates.UpdateReady());
    }
    QFile::remove(Settings + ArchiveName);
    Global->SetInfo("UpdateVersion", "");
    Global->SetInfo("NextUpdateCheck", "");
    {
        // 2 MB announced, 16 MB sent: the partial file never grows past 2 MB and is deleted.
        const QByteArray data = RandomBytes(2 << 20);
        qint64 largest = 0;
        {
            TUpdateTestServer server([&](const QByteArray& r) {
                if (r.contains("act=Check"))
                    return RServerReply{
                        TUpdateTestServer::Reply(Check(Newer, ArchiveName, data.size(), Keys.Sign(data)).toUtf8())};
                return Streamed(data, qint64(14) << 20,
                                [&](qint64) { largest = std::max(largest, QFileInfo(part).size()); });
            });
            UseServer(server);
            Updates.Run();
            EXPECT_EQ(server.Requests().size(), 2u);
        }
        EXPECT_LE(largest, data.size());
        EXPECT_FALSE(QFileInfo::exists(part));
        EXPECT_EQ(Updates.GetFailReason(), "Update_BadDownload");
        ExpectSettingsFolderHolds({});
    }
}

TEST_F(UpdatesTest, ArchiveReplacedAfterTheCheckIsNotReady)
{
    const QByteArray data = RandomBytes(1000);
    TUpdateTestServer server([&](const QByteArray& r) {
        return Serve(r, Check(Newer, ArchiveName, data.size(), Keys.Sign(data)).toUtf8(), data);
    });
    UseServer(server);
    Updates.Run();
    ASSERT_TRUE(Updates.UpdateReady());
    WriteAll(Settings + ArchiveName, RandomBytes(1000) + "y");
    EXPECT_FALSE(Updates.UpdateReady());
    EXPECT_FALSE(QFileInfo::exists(Settings + ArchiveName));
}

TEST_F(UpdatesTest, StartCheckRunsOnlyWhenDueAndStopEndsTheThread)
{
    const QByteArray check = Check(Own, ArchiveName, 10, Keys.Sign("x")).toUtf8();
    TUpdateTestServer server([&](const QByteArray&) { return RServerReply{TUpdateTestServer::Reply(check)}; });
    UseServer(server);
    Global->SetInfo("NextUpdateCheck", QString::number(Now() + 3600));
    Updates.StartCheck();
    EXPECT_FALSE(Updates.IsRunning());
    Global->SetInfo("NextUpdateCheck", "not a number");
    Updates.StartCheck();
    EXPECT_TRUE(Updates.IsRunning());
    // Stop waits for the thread, which has no reason to stop early here: it finishes the check.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Updates.IsRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Updates.Stop(10);
    EXPECT_FALSE(Updates.IsRunning());
    EXPECT_EQ(server.Requests().size(), 1u);
    ExpectNextCheckInADay();
    // Due no longer: nothing starts.
    Updates.StartCheck();
    EXPECT_FALSE(Updates.IsRunning());
}

// Exit must not wait for a server that keeps the thread reading: the stop ends any wait at once. The limit of
// Stop is only a ceiling that fails the test instead of hanging; it is below the thread's own timeouts.
TEST_F(UpdatesTest, StopEndsAWaitingExchangeAtOnce)
{
    const QByteArray data = RandomBytes(40000);
    const QByteArray newer = Check(Newer, ArchiveName, data.size(), Keys.Sign(data)).toUtf8();
    const auto silent = [](QByteArray head) {
        RServerReply reply{std::move(head)};
        reply.HoldMs = 60000;
        return reply;
    };
    const struct
    {
        const char* Name;
        std::function<RServerReply(const QByteArray&)> Reply;
        const char* WaitsIn;
    } cases[] = {
        {"silent server", [&](const QByteArray&) { return silent({}); }, "act=Check"},
        {"header one byte at a time", [](const QByteArray&) { return Dripping("HTTP/1.1 200 OK\r\nX-Slow: ", 3000); },
         "act=Check"},
        {"check body one byte at a time",
         [](const QByteArray&) { return Dripping("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n", 3000); },
         "act=Check"},
        {"silent download",
         [&](const QByteArray& r) {
             return r.contains("act=Check") ? RServerReply{TUpdateTestServer::Reply(newer)}
                                            : silent("HTTP/1.1 200 OK\r\nContent-Length: 40000\r\n\r\n");
         },
         "act=Download"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Global->SetInfo("NextUpdateCheck", "");
        TUpdateTestServer server(c.Reply);
        UseServer(server);
        TUpdates updates;
        updates.OwnVersion = Own;
        updates.StartCheck();
        ASSERT_TRUE(WaitUntil([&] {
            const auto requests = server.Requests();
            return !requests.empty() && requests.back().contains(c.WaitsIn);
        }));
        updates.Stop(5);
        EXPECT_FALSE(updates.IsRunning());
        EXPECT_TRUE(WaitUntil([&] { return server.PeerGone() == 1; })) << "the connection stays open";
        // A stop is no failure of the server: nothing waits a day for it.
        EXPECT_EQ(Global->GetInfo("NextUpdateCheck"), QString());
        EXPECT_FALSE(updates.GetCheckFailed());
    }
}

// Two windows on one settings folder: each has its own thread. The first download is held until both threads
// have checked, and then a while longer: a second download in that time is one too many.
TEST_F(UpdatesTest, TwoWindowsDownloadOnceAndTheFinishedUpdateStaysOffered)
{
    const QByteArray data = RandomBytes(300000);
    const QByteArray check = Check(Newer, ArchiveName, data.size(), Keys.Sign(data)).toUtf8();
    std::atomic<int> checks{0}, downloads{0};
    TUpdateTestServer server(
        [&](const QByteArray& request) {
            if (request.contains("act=Check")) {
                ++checks;
                return RServerReply{TUpdateTestServer::Reply(check)};
            }
            if (++downloads == 1) {
                WaitUntil([&] { return checks == 2; });
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                while (downloads == 1 && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return RServerReply{TUpdateTestServer::Reply(data.mid(OffsetOf(request)))};
        },
        true);
    UseServer(server);
    TUpdates second;
    second.OwnVersion = Own;
    std::thread first([&] { Updates.Run(); });
    std::thread other([&] { second.Run(); });
    first.join();
    other.join();
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(ReadAll(Settings + ArchiveName), data);
    EXPECT_EQ(Global->GetInfo(QStringLiteral("UpdateVersion")), Newer);
    EXPECT_TRUE(Updates.UpdateReady());
    EXPECT_TRUE(second.UpdateReady());
    EXPECT_FALSE(Updates.GetCheckFailed() || second.GetCheckFailed());
    ExpectSettingsFolderHolds({ArchiveName});
}

// Every start of the program, the window's and the batch mode's, takes the settings folder's lock while it makes or
// repairs the settings; a download, which may run for minutes, keeps to a lock of its own, or each start meanwhile
// would wait a minute and then go on without the folder's lock.
TEST_F(UpdatesTest, ADownloadLeavesTheSettingsFolderFreeForAStart)
{
    const QByteArray data = RandomBytes(300000);
    const QByteArray check = Check(Newer, ArchiveName, data.size(), Keys.Sign(data)).toUtf8();
    std::atomic<bool> downloading{false}, release{false};
    TUpdateTestServer server(
        [&](const QByteArray& request) {
            if (request.contains("act=Check"))
                return RServerReply{TUpdateTestServer::Reply(check)};
            downloading = true;
            WaitUntil([&] { return release.load(); });
            return RServerReply{TUpdateTestServer::Reply(data.mid(OffsetOf(request)))};
        },
        true);
    UseServer(server);
    std::thread run([&] { Updates.Run(); });
    const bool reached = WaitUntil([&] { return downloading.load(); });
    TFolderLock settings(Settings);
    const bool free = settings.Take(false);
    release = true;
    run.join();
    EXPECT_TRUE(reached) << "no download was asked for";
    EXPECT_TRUE(free) << "the download holds the settings folder's lock";
    EXPECT_TRUE(Updates.UpdateReady());
}

// --- Installation ---------------------------------------------------------------------------------------------------

class UpdateInstallTest : public UpdatesTest
{
protected:
    void SetUp() override
    {
        UpdatesTest::SetUp();
        FOldTmp = qgetenv("TMPDIR");
        Tmp = Root.Path() + "/tmp";
        QDir().mkpath(Tmp);
        qputenv("TMPDIR", Tmp.toUtf8());
        ProgramDir = Root.Path() + "/program dir";
        Program = ProgramDir + "/pellwick";
        FreshProgram();
        SettingsBefore = ReadAll(Settings + "Pellwick.global");
    }
    void TearDown() override
    {
        qputenv("TMPDIR", FOldTmp);
        UpdatesTest::TearDown();
    }

    RInstallOptions Options(const QByteArray& archive)
    {
        const QString path = Root.Path() + "/settings with spaces/" + ArchiveName;
        WriteAll(path, archive);
        RInstallOptions o;
        o.ArchivePath = path;
        o.Signature = Keys.Sign(archive);
        o.PublicKey = Keys.PublicHex();
        o.ProgramFile = Program;
        // The scratch program plays the running one.
        o.RunningProgram = Program;
        return o;
    }

    QStringList Tree(const QString& dir) const
    {
        QStringList names;
        QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            names << it.next().mid(dir.size() + 1);
        names.sort();
        return names;
    }

    // The program folder as the fixture made it, the old version alone.
    void FreshProgram()
    {
        QDir(ProgramDir).removeRecursively();
        WriteAll(Program, "old program");
        WriteAll(ProgramDir + "/pwk.lng", "old phrases");
        WriteAll(ProgramDir + "/doc/readme.txt", "old readme");
        OlderProgram.clear();
    }

    static ino_t Inode(const QString& name)
    {
        struct stat st = {};
        return ::lstat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_ino : 0;
    }

    // The fallback an earlier update kept.
    void KeepOlderProgram()
    {
        OlderProgram = "older program";
        WriteAll(Program + "_Old", OlderProgram);
    }

    void ExpectOldProgramIntact() const
    {
        EXPECT_EQ(ReadAll(Program), "old program");
        EXPECT_EQ(ReadAll(ProgramDir + "/pwk.lng"), "old phrases");
        EXPECT_EQ(ReadAll(ProgramDir + "/doc/readme.txt"), "old readme");
        QStringList tree = {"doc", "doc/readme.txt", "pellwick", "pwk.lng"};
        if (!OlderProgram.isEmpty()) {
            EXPECT_EQ(ReadAll(Program + "_Old"), OlderProgram);
            tree.insert(3, "pellwick_Old");
        }
        EXPECT_EQ(Tree(ProgramDir), tree);
        EXPECT_EQ(Tree(Tmp), QStringList());
        EXPECT_EQ(ReadAll(Settings + "Pellwick.global"), SettingsBefore);
        QStringList root = QDir(Root.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        root.removeAll("settings with spaces");
        EXPECT_EQ(root, QStringList({"program dir", "tmp"}));
    }

    // The install raises the code and leaves the program as it was; a refused archive can never install and is
    // deleted, one that failed for another reason stays. The archive's folder goes afterwards.
    void ExpectRefused(const RInstallOptions& o, const char* code, const QMap<QString, QByteArray>& before = {})
    {
        try {
            InstallUpdateArchive(o);
            ADD_FAILURE() << "installed";
        } catch (const TPwException& e) {
            EXPECT_EQ(e.Code(), code);
        }
        // What failed on this machine (not the archive) leaves it for another try.
        const QStringList kept = {"Error_UpdateFailed", "Error_UpdateDiskFull", "Error_UpdateInTheWay"};
        EXPECT_EQ(QFileInfo::exists(o.ArchivePath), kept.contains(code));
        if (before.isEmpty()) {
            ExpectOldProgramIntact();
        } else {
            EXPECT_EQ(Contents(ProgramDir), before);
            EXPECT_EQ(Tree(Tmp), QStringList());
        }
        QDir(Root.Path() + "/settings with spaces").removeRecursively();
    }

    TempDir Root;
    QString Tmp, ProgramDir, Program;
    QByteArray SettingsBefore, OlderProgram;

private:
    QByteArray FOldTmp;
};

TEST_F(UpdateInstallTest, SignedArchiveIsSwappedInAndTheOldProgramKept)
{
    RInstallOptions o = Options(TarGz(GoodEntries()));
    InstallUpdateArchive(o);
    EXPECT_EQ(ReadAll(Program), "#!/bin/sh\necho new\n");
    EXPECT_EQ(QFileInfo(Program).permissions() & 0x7077, // without the Qt-only "user" bits
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                  QFile::ReadOther | QFile::ExeOther);
    EXPECT_EQ(ReadAll(Program + "_Old"), "old program");
    EXPECT_EQ(ReadAll(ProgramDir + "/pwk.lng"), "new phrases");
    EXPECT_EQ(ReadAll(ProgramDir + "/doc/link"), "hello");
    EXPECT_EQ(Tree(ProgramDir),
              QStringList({"doc", "doc/link", "doc/readme.txt", "pellwick", "pellwick_Old", "pwk.lng"}));
    EXPECT_EQ(Tree(Tmp), QStringList()); // the unpacked folder is gone
    EXPECT_TRUE(QFileInfo::exists(o.ArchivePath));
}

// The running program keeps its name through the swap; the fallback an earlier update kept goes only once the
// new program is in.
TEST_F(UpdateInstallTest, ProgramNameIsNeverMissingAndTheNewFallbackReplacesTheOlder)
{
    KeepOlderProgram();
    RInstallOptions o = Options(TarGz(GoodEntries()));
    QStringList missing;
    o.BeforeSwap = [&](const QString& entry) {
        // Before the entries move, the running program is kept; its name is there at every step.
        const bool entryStep = entry != ".pellwick-install" && entry != "pellwick_Old";
        if (!QFileInfo(Program).isFile() || (entryStep && ReadAll(Program + "_Old") != "old program"))
            missing << entry;
    };
    InstallUpdateArchive(o);
    EXPECT_EQ(missing, QStringList());
    EXPECT_EQ(ReadAll(Program), "#!/bin/sh\necho new\n");
    EXPECT_EQ(ReadAll(Program + "_Old"), "old program");
    EXPECT_EQ(Tree(ProgramDir),
              QStringList({"doc", "doc/link", "doc/readme.txt", "pellwick", "pellwick_Old", "pwk.lng"}));
}

// Whatever stops the install, the fallback kept by an earlier update is there again afterwards.
TEST_F(UpdateInstallTest, FailedInstallKeepsTheEarlierFallback)
{
    std::vector<RTarEntry> folder = GoodEntries();
    folder[1] = {"Pellwick-2016/pellwick/", '5', {}, {}, 0755};
    folder.push_back({"Pellwick-2016/pellwick/x", '0', "x"});
    folder.push_back({"Pellwick-2016/Pellwick", '0', "new"});
    const struct
    {
        const char* Name;
        QByteArray Archive;
        const char* FailAt; // the entry whose swap fails
        const char* Code;
    } cases[] = {
        {"swap fails at the first entry", TarGz(GoodEntries()), "doc/link", "Error_UpdateFailed"},
        {"swap fails at the program", TarGz(GoodEntries()), "pellwick", "Error_UpdateFailed"},
        {"swap fails after the program", TarGz(GoodEntries()), "pwk.lng", "Error_UpdateFailed"},
        {"program entry is a folder", TarGz(folder), "", "Error_UpdateBadArchive"},
        {"trailing garbage", TarGz(GoodEntries()) + "garbage", "", "Error_UpdateUnpackFailed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        KeepOlderProgram();
        RInstallOptions o = Options(c.Archive);
        o.BeforeSwap = [&](const QString& entry) {
            if (entry == c.FailAt)
                throw TPwException("Error_UpdateFailed", {entry});
        };
        ExpectRefused(o, c.Code);
    }
}

// tar names an entry of a GNU header by its name field alone; only a POSIX header joins its prefix.
TEST_F(UpdateInstallTest, NamePrefixCountsOnlyInPosixHeaders)
{
    const auto withPrefix = [](const char* magic) {
        QByteArray tar = Ungzip(TarGz({{"pellwick", '0', "new"}}));
        memcpy(tar.data() + 257, magic, 8);
        memcpy(tar.data() + 345, "Pellwick-2016", 13);
        FixChecksum(tar.data());
        return Gzip(tar);
    };
    const QString posix = Root.Path() + "/posix.tar.gz";
    const QString gnu = Root.Path() + "/gnu.tar.gz";
    WriteAll(posix, withPrefix("ustar\0"
                               "00"));
    WriteAll(gnu, withPrefix("ustar  \0"));
    EXPECT_EQ(TarNames(posix), QStringList({"Pellwick-2016/pellwick"}));
    EXPECT_EQ(TarNames(gnu), QStringList({"pellwick"}));
    EXPECT_EQ(ListUpdateArchive(posix), QStringList({"Pellwick-2016/pellwick"}));
    try {
        ListUpdateArchive(gnu);
        ADD_FAILURE() << "listed";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), "Error_UpdateBadArchive");
    }
}

// The program must come as a plain file: a link to the kept fallback would leave no program after the next
// update, and a folder is none either.
TEST_F(UpdateInstallTest, ProgramEntryThatIsNoPlainFileIsRefused)
{
    const std::vector<RTarEntry> programs[] = {
        {{"Pellwick-2016/pellwick", '2', {}, "pellwick_Old"}},
        {{"Pellwick-2016/pwk.lng", '0', "x"}, {"Pellwick-2016/pellwick", '1', {}, "Pellwick-2016/pwk.lng"}},
        {{"Pellwick-2016/pellwick", '0', "new"}, {"Pellwick-2016/pellwick", '2', {}, "pwk.lng"}},
        {{"Pellwick-2016/pellwick/", '5', {}, {}, 0755}},
        {{"Pellwick-2016/pellwick", '0', "new"}, {"Pellwick-2016/pellwick/x", '0', "x"}},
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.back().Name.constData());
        std::vector<RTarEntry> entries = {{"Pellwick-2016/", '5', {}, {}, 0755},
                                          {"Pellwick-2016/Pellwick", '0', "new"}};
        entries.insert(entries.end(), program.begin(), program.end());
        const QString path = Root.Path() + "/list.tar.gz";
        WriteAll(path, TarGz(entries));
        EXPECT_NO_THROW(ListUpdateArchive(path));
        EXPECT_THROW(ListUpdateArchive(path, "pellwick"), TPwException);
        QFile::remove(path);
        KeepOlderProgram();
        ExpectRefused(Options(TarGz(entries)), "Error_UpdateBadArchive");
    }
}

TEST_F(UpdateInstallTest, HostileArchivesAreRefusedBeforeUnpacking)
{
    const struct
    {
        const char* Name;
        std::vector<RTarEntry> Entries;
    } cases[] = {
        {"../x", {{"Pellwick-2016/pellwick", '0', "new"}, {"Pellwick-2016/../../x", '0', "evil"}}},
        {"absolute path", {{"Pellwick-2016/pellwick", '0', "new"}, {"/tmp/pellwick-evil", '0', "evil"}}},
        {"link out of the folder", {{"Pellwick-2016/pellwick", '0', "new"}, {"Pellwick-2016/l", '2', {}, "../../x"}}},
        {"absolute link", {{"Pellwick-2016/pellwick", '0', "new"}, {"Pellwick-2016/l", '2', {}, "/etc"}}},
        {"hard link out", {{"Pellwick-2016/pellwick", '1', {}, "../settings with spaces/x"}}},
        {"top-level settings file", {{"Pellwick-2016/pellwick", '0', "new"}, {"Pellwick.global", '0', "evil"}}},
        {"no program folder", {{"Other/pellwick", '0', "new"}}},
        {"device", {{"Pellwick-2016/pellwick", '0', "new"}, {"Pellwick-2016/dev", '3', {}}}},
        {"no program in the folder", {{"Pellwick-2016/", '5'}, {"Pellwick-2016/readme", '0', "x"}}},
        {"program is a link", {{"Pellwick-2016/", '5'}, {"Pellwick-2016/pellwick", '2', {}, "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectRefused(Options(TarGz(c.Entries)), "Error_UpdateBadArchive");
        EXPECT_FALSE(QFileInfo::exists("/tmp/pellwick-evil"));
    }
}

// The install keeps the running program as <program>_Old; an entry of that name would take its place.
TEST_F(UpdateInstallTest, EntryNamedLikeTheKeptOldProgramIsRefused)
{
    const std::vector<RTarEntry> extra[] = {
        {{"Pellwick-2016/pellwick_Old", '0', "not the old program"}},
        {{"Pellwick-2016/pellwick_Old/", '5', {}, {}, 0755}, {"Pellwick-2016/pellwick_Old/x", '0', "x"}},
        {{"Pellwick-2016/pellwick_Old", '2', {}, "pwk.lng"}},
    };
    for (const auto& e : extra) {
        SCOPED_TRACE(e[0].Type);
        std::vector<RTarEntry> entries = GoodEntries();
        entries.insert(entries.end(), e.begin(), e.end());
        ExpectRefused(Options(TarGz(entries)), "Error_UpdateBadArchive");
    }
}

// tar applies the last of repeated name records; the check must not judge by the first.
TEST_F(UpdateInstallTest, RepeatedNameRecordsAreRefusedByTheLister)
{
    const RTarEntry program{"Pellwick-2016/pellwick", '0', "new"};
    const struct
    {
        const char* Name;
        std::vector<RTarEntry> Entries;
    } refused[] = {
        {"pax path twice",
         {program,
          {"PaxHeaders/x", 'x', PaxRecord("path", "Pellwick-2016/ok") + PaxRecord("path", "Pellwick-2016/../../evil")},
          {"Pellwick-2016/x", '0', "evil"}}},
        {"pax linkpath twice",
         {program,
          {"PaxHeaders/l", 'x', PaxRecord("linkpath", "readme") + PaxRecord("linkpath", "../../../etc")},
          {"Pellwick-2016/l", '2', {}, "readme"}}},
        {"two pax headers",
         {program,
          {"PaxHeaders/x", 'x', PaxRecord("path", "/tmp/pellwick-evil")},
          {"PaxHeaders/x", 'x', PaxRecord("path", "Pellwick-2016/ok")},
          {"Pellwick-2016/x", '0', "evil"}}},
        {"GNU long name twice",
         {program,
          {"././@LongLink", 'L', "/tmp/pellwick-evil"},
          {"././@LongLink", 'L', "Pellwick-2016/ok"},
          {"Pellwick-2016/x", '0', "evil"}}},
        {"GNU long link twice",
         {program,
          {"././@LongLink", 'K', "/etc"},
          {"././@LongLink", 'K', "readme"},
          {"Pellwick-2016/l", '2', {}, "readme"}}},
        {"GNU long name and pax path",
         {program,
          {"PaxHeaders/x", 'x', PaxRecord("path", "/tmp/pellwick-evil")},
          {"././@LongLink", 'L', "Pellwick-2016/ok"},
          {"Pellwick-2016/x", '0', "evil"}}},
        {"pax size that moves the next header",
         {program, {"PaxHeaders/x", 'x', PaxRecord("size", "0")}, {"Pellwick-2016/x", '0', QByteArray(512, 'a')}}},
        {"GNU sparse name",
         {program,
          {"PaxHeaders/x", 'x', PaxRecord("GNU.sparse.name", "/tmp/pellwick-evil")},
          {"Pellwick-2016/x", '0', "evil"}}},
        {"malformed pax record",
         {program, {"PaxHeaders/x", 'x', "99 path=Pellwick-2016/ok\n"}, {"Pellwick-2016/x", '0', "x"}}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Name);
        const QString path = Root.Path() + "/list.tar.gz";
        WriteAll(path, TarGz(c.Entries));
        try {
            ListUpdateArchive(path);
            ADD_FAILURE() << "listed";
        } catch (const TPwException& e) {
            EXPECT_EQ(e.Code(), "Error_UpdateBadArchive");
        }
    }
    // One record of each kind is what tar writes for long names.
    const QString path = Root.Path() + "/list.tar.gz";
    WriteAll(path,
             TarGz({program,
                    {"PaxHeaders/x", 'x', PaxRecord("mtime", "1700000000.5") + PaxRecord("path", "Pellwick-2016/a")},
                    {"Pellwick-2016/x", '0', "a"},
                    {"././@LongLink", 'L', "Pellwick-2016/b"},
                    {"././@LongLink", 'K', "a"},
                    {"Pellwick-2016/y", '2', {}, "x"}}));
    EXPECT_EQ(ListUpdateArchive(path), QStringList({"Pellwick-2016/pellwick", "Pellwick-2016/a", "Pellwick-2016/b"}));
}

// What the system's tar writes for long names and links (GNU records or pax headers) still lists.
TEST_F(UpdateInstallTest, LongNamesWrittenByTarAreListed)
{
    const QString src = Root.Path() + "/src";
    const QString deep = "Pellwick-2016/" + QString(120, 'd') + "/" + QString(110, 'f');
    WriteAll(src + "/Pellwick-2016/pellwick", "new");
    WriteAll(src + "/" + deep, "deep");
    ASSERT_TRUE(QFile::link(QString(110, 'f'), src + "/" + QFileInfo(deep).path() + "/" + QString(105, 'l')));
    for (const char* format : {"gnu", "pax"}) {
        SCOPED_TRACE(format);
        const QString archive = Root.Path() + "/" + format + ".tar.gz";
        QProcess tar;
        tar.start("tar", {QString("--format=") + format, "-czf", archive, "-C", src, "Pellwick-2016"});
        ASSERT_TRUE(tar.waitForFinished(30000) && tar.exitCode() == 0);
        QStringList names = ListUpdateArchive(archive);
        names.sort();
        EXPECT_EQ(names, QStringList({"Pellwick-2016", "Pellwick-2016/" + QString(120, 'd'), deep,
                                      QFileInfo(deep).path() + "/" + QString(105, 'l'), "Pellwick-2016/pellwick"}));
    }
}

TEST_F(UpdateInstallTest, BadSignatureOrNameDeletesNothingButTheArchive)
{
    RInstallOptions o = Options(TarGz(GoodEntries()));
    o.Signature = Keys.Sign("something else");
    try {
        InstallUpdateArchive(o);
        ADD_FAILURE() << "installed";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), "Error_UpdateNotSigned");
    }
    EXPECT_FALSE(QFileInfo::exists(o.ArchivePath));
    QDir(Root.Path() + "/settings with spaces").removeRecursively();
    ExpectOldProgramIntact();

    o = Options(TarGz(GoodEntries()));
    o.Signature.clear();
    EXPECT_THROW(InstallUpdateArchive(o), TPwException);
    QDir(Root.Path() + "/settings with spaces").removeRecursively();
    ExpectOldProgramIntact();

    o = Options(TarGz(GoodEntries()));
    const QString renamed = QFileInfo(o.ArchivePath).absolutePath() + "/evil name.tar.gz";
    QFile::rename(o.ArchivePath, renamed);
    o.ArchivePath = renamed;
    try {
        InstallUpdateArchive(o);
        ADD_FAILURE() << "installed";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), "Error_UpdateBadFileName");
    }
    QDir(Root.Path() + "/settings with spaces").removeRecursively();
    ExpectOldProgramIntact();
}

// A failure of the machine keeps the archive for another try; one that tar judges the archive by drops it.
TEST_F(UpdateInstallTest, FailingCopyOrSwapPutsTheOldProgramBack)
{
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        RInstallOptions o = Options(TarGz(GoodEntries()));
        if (step == 0)
            o.CopyProgram = "false";
        else if (step == 1)
            o.TarProgram = "false";
        else if (step == 4)
            o.TarProgram = Root.Path() + "/no such tar";
        else
            o.BeforeSwap = [step](const QString& entry) {
                if ((step == 2 && entry == "pwk.lng") || (step == 3 && entry == "pellwick"))
                    throw TPwException("Error_UpdateFailed", {entry});
            };
        ExpectRefused(o, step == 1 ? "Error_UpdateUnpackFailed" : "Error_UpdateFailed");
    }
}

// A second install, from this window or another, keeps the program that ran before the first one as
// <program>_Old; the same update again changes nothing at all.
TEST_F(UpdateInstallTest, SecondInstallKeepsTheProgramThatRanBeforeTheFirst)
{
    std::vector<RTarEntry> newer = GoodEntries();
    newer[1].Data = "#!/bin/sh\necho newer\n";
    const struct
    {
        const char* Name;
        std::vector<RTarEntry> Second;
        bool Restarted; // the program the first install brought runs the second
        QByteArray Program, Kept;
        bool Untouched; // the second install takes no step at all
    } cases[] = {
        {"same update again", GoodEntries(), false, "#!/bin/sh\necho new\n", "old program", true},
        {"same update again after a restart", GoodEntries(), true, "#!/bin/sh\necho new\n", "old program", true},
        {"newer update in the same run", newer, false, "#!/bin/sh\necho newer\n", "old program", false},
        {"newer update after a restart", newer, true, "#!/bin/sh\necho newer\n", "#!/bin/sh\necho new\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshProgram();
        // The running program's file as the process holds it, whatever takes its name.
        const QString running = Root.Path() + "/running";
        QFile::remove(running);
        ASSERT_EQ(::link(QFile::encodeName(Program).constData(), QFile::encodeName(running).constData()), 0);
        RInstallOptions first = Options(TarGz(GoodEntries()));
        first.RunningProgram = running;
        InstallUpdateArchive(first);
        const ino_t installed = Inode(Program);

        RInstallOptions second = Options(TarGz(c.Second));
        second.RunningProgram = c.Restarted ? Program : running;
        QStringList steps;
        second.BeforeSwap = [&](const QString& entry) { steps << entry; };
        InstallUpdateArchive(second);
        EXPECT_EQ(ReadAll(Program), c.Program);
        EXPECT_EQ(ReadAll(Program + "_Old"), c.Kept);
        EXPECT_EQ(steps.isEmpty(), c.Untouched) << steps.join(',').toStdString();
        if (c.Untouched) {
            EXPECT_EQ(Inode(Program), installed);
        }
        EXPECT_EQ(Tree(ProgramDir),
                  QStringList({"doc", "doc/link", "doc/readme.txt", "pellwick", "pellwick_Old", "pwk.lng"}));
        EXPECT_EQ(Tree(Tmp), QStringList());
    }
}

// The update overwrites what it carries; whatever else the program folder holds stays, through a rollback too.
// A folder that stands where the update brings a file (or keeps the old program) stops it before any change.
TEST_F(UpdateInstallTest, FilesTheUpdateDoesNotCarryAreKept)
{
    std::vector<RTarEntry> withLib = GoodEntries();
    withLib.push_back({"Pellwick-2016/lib/", '5', {}, {}, 0755});
    withLib.push_back({"Pellwick-2016/lib/new.so", '0', "new lib"});
    const struct
    {
        const char* Name;
        const char* FailAt;   // the step that fails; "" none
        const char* InTheWay; // a folder with a file of the user's in it; "" none
        const char* Code;     // "" installs
    } cases[] = {
        {"installed", "", "", ""},
        {"rolled back at a new file of a kept folder", "lib/new.so", "", "Error_UpdateFailed"},
        {"rolled back at the program", "pellwick", "", "Error_UpdateFailed"},
        {"the kept old program's name is a folder", "", "pellwick_Old", "Error_UpdateInTheWay"},
        {"a folder where the update brings a file", "", "pwk.lng", "Error_UpdateInTheWay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshProgram();
        WriteAll(ProgramDir + "/doc/notes.txt", "user notes");
        WriteAll(ProgramDir + "/lib/old.so", "user lib");
        WriteAll(ProgramDir + "/user.cfg", "user settings");
        if (*c.InTheWay) {
            QFile::remove(ProgramDir + "/" + c.InTheWay);
            WriteAll(ProgramDir + "/" + c.InTheWay + "/mine.txt", "mine");
        }
        const QMap<QString, QByteArray> before = Contents(ProgramDir);
        RInstallOptions o = Options(TarGz(withLib));
        o.BeforeSwap = [&](const QString& entry) {
            if (entry == c.FailAt)
                throw TPwException("Error_UpdateFailed", {entry});
        };
        if (*c.Code) {
            ExpectRefused(o, c.Code, before);
            continue;
        }
        InstallUpdateArchive(o);
        QMap<QString, QByteArray> expected = before;
        expected["pellwick"] = "#!/bin/sh\necho new\n";
        expected["pellwick_Old"] = "old program";
        expected["pwk.lng"] = "new phrases";
        expected["doc/readme.txt"] = "hello";
        expected["doc/link"] = "-> " + (ProgramDir + "/doc/readme.txt").toUtf8();
        expected["lib/new.so"] = "new lib";
        EXPECT_EQ(Contents(ProgramDir), expected);
    }
}

// tar fails as well when the disk cannot take what it unpacks: then the archive stays, the message says why, and
// the install can be tried again. Only an archive that tar cannot read through is dropped.
TEST_F(UpdateInstallTest, DiskThatCannotTakeTheUpdateKeepsIt)
{
    // Runs out of room while unpacking; reads archives as the real one does.
    const QString fullDiskTar = Root.Path() + "/settings with spaces/full disk tar";
    WriteAll(fullDiskTar, "#!/bin/sh\n"
                          "if [ \"$1\" = -x ]; then\n"
                          "  echo partial > \"$6/partial\"\n"
                          "  echo 'tar: Pellwick-2016/pwk.lng: Cannot write: No space left on device' >&2\n"
                          "  exit 2\n"
                          "fi\n"
                          "exec tar \"$@\"\n");
    QFile::setPermissions(fullDiskTar, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const struct
    {
        const char* Name;
        QByteArray Archive;
        QString Tar;
        const char* Code;
    } cases[] = {
        {"disk full while unpacking", TarGz(GoodEntries()), fullDiskTar, "Error_UpdateDiskFull"},
        {"archive that tar cannot read through", TarGz(GoodEntries()) + "garbage", "tar", "Error_UpdateUnpackFailed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        RInstallOptions o = Options(c.Archive);
        o.TarProgram = c.Tar;
        try {
            InstallUpdateArchive(o);
            ADD_FAILURE() << "installed";
        } catch (const TPwException& e) {
            EXPECT_EQ(e.Code(), c.Code);
        }
        ExpectOldProgramIntact();
        const bool kept = QString(c.Code) == "Error_UpdateDiskFull";
        ASSERT_EQ(QFileInfo::exists(o.ArchivePath), kept);
        if (kept) {
            o.TarProgram = "tar";
            InstallUpdateArchive(o);
            EXPECT_EQ(ReadAll(Program), "#!/bin/sh\necho new\n");
            EXPECT_EQ(ReadAll(Program + "_Old"), "old program");
        }
        FreshProgram();
    }
}

// A kill at any step of the swap leaves the journal and the installer's folders behind. Afterwards the folder
// holds one whole version: the new one with the program that ran before as <program>_Old (the old one, with
// the older fallback, when the swap had not begun or is being undone), the files the update does not carry,
// and nothing of the installer's. Each snapshot of the folder taken before a step is what a kill there leaves.
TEST_F(UpdateInstallTest, InstallKilledAtAnyStepIsFinishedAfterwards)
{
    KeepOlderProgram();
    WriteAll(ProgramDir + "/doc/notes.txt", "user notes");
    const QString snapshots = Root.Path() + "/killed";
    QDir().mkpath(snapshots);
    RInstallOptions o = Options(TarGz(GoodEntries()));
    int steps = 0;
    o.BeforeSwap = [&](const QString&) {
        EXPECT_EQ(QProcess::execute("cp", {"-a", ProgramDir, snapshots + "/" + QString::number(steps++)}), 0);
    };
    InstallUpdateArchive(o);
    ASSERT_GE(steps, 10);

    const auto expectNew = [](const QString& dir) {
        EXPECT_EQ(Contents(dir), (QMap<QString, QByteArray>{{"doc", "/"},
                                                            {"doc/link", "-> " + (dir + "/doc/readme.txt").toUtf8()},
                                                            {"doc/notes.txt", "user notes"},
                                                            {"doc/readme.txt", "hello"},
                                                            {"pellwick", "#!/bin/sh\necho new\n"},
                                                            {"pellwick_Old", "old program"},
                                                            {"pwk.lng", "new phrases"}}));
        EXPECT_TRUE(QFileInfo(dir + "/pellwick").isExecutable());
    };
    const auto expectOld = [](const QString& dir) {
        EXPECT_EQ(Contents(dir), (QMap<QString, QByteArray>{{"doc", "/"},
                                                            {"doc/notes.txt", "user notes"},
                                                            {"doc/readme.txt", "old readme"},
                                                            {"pellwick", "old program"},
                                                            {"pellwick_Old", "older program"},
                                                            {"pwk.lng", "old phrases"}}));
    };
    enum TGoOn
    {
        EStart,        // the program starts
        EInstall,      // the update is installed again
        EStartUndoing, // the program starts while the journal says the swap is being undone
        EJournalGone   // the program starts after the journal went, before its folders
    };
    const QString again = Root.Path() + "/again";
    const QString dir = again + "/program dir";
    for (int step = 0; step < steps; ++step) {
        for (TGoOn goOn : {EStart, EInstall, EStartUndoing, EJournalGone}) {
            SCOPED_TRACE(QString("killed before step %1, then %2").arg(step).arg(goOn).toStdString());
            QDir(again).removeRecursively();
            QDir().mkpath(again);
            ASSERT_EQ(QProcess::execute("cp", {"-a", snapshots + "/" + QString::number(step), dir}), 0);
            const QString journal = dir + "/.pellwick-install";
            const bool journalled = QFileInfo::exists(journal);
            EXPECT_EQ(journalled, step > 0);
            if ((goOn == EStartUndoing && !journalled) || (goOn == EJournalGone && step != steps - 1))
                continue;
            if (goOn == EStartUndoing) {
                QJsonObject plan = QJsonDocument::fromJson(ReadAll(journal)).object();
                ASSERT_FALSE(plan.isEmpty());
                plan["Back"] = true;
                WriteAll(journal, QJsonDocument(plan).toJson());
            } else if (goOn == EJournalGone) {
                QFile::remove(journal);
            }
            if (goOn == EInstall) {
                RInstallOptions install = Options(TarGz(GoodEntries()));
                install.ProgramFile = install.RunningProgram = dir + "/pellwick";
                InstallUpdateArchive(install);
                expectNew(dir);
            } else {
                CompleteUnfinishedInstall(dir + "/pellwick");
                if (goOn == EStartUndoing || !journalled)
                    expectOld(dir);
                else
                    expectNew(dir);
            }
        }
    }
}

// The earlier installer left its folders under random names and no journal. They go, and an entry it had moved
// aside and not yet replaced comes back; nothing in the program folder is overwritten.
TEST_F(UpdateInstallTest, LeftoversOfTheEarlierInstallerGoWithoutLosingAFile)
{
    KeepOlderProgram();
    WriteAll(ProgramDir + "/.pellwick-staging-Ab12Cd/pwk.lng", "new phrases");
    QDir().mkpath(ProgramDir + "/.pellwick-previous-Xy34Zw");
    ASSERT_TRUE(QFile::rename(ProgramDir + "/doc", ProgramDir + "/.pellwick-previous-Xy34Zw/doc"));
    WriteAll(ProgramDir + "/.pellwick-previous-Xy34Zw/pellwick_Old", "oldest program");
    WriteAll(ProgramDir + "/.pellwick-previous-Xy34Zw/pwk.lng", "moved aside");
    WriteAll(ProgramDir + "/.pellwick-staging-Qr56St/doc/readme.txt", "hello");
    CompleteUnfinishedInstall(Program);
    ExpectOldProgramIntact();
}

// Names beginning like the installer's that it never makes are the user's: a start and an install remove only
// the installer's own leftovers (its journal and the journal's temporary copy, its staging and previous folders,
// and the earlier installer's folders of six random letters), and only when they are of the kind it makes.
TEST_F(UpdateInstallTest, OnlyTheInstallersOwnLeftoversGo)
{
    const struct
    {
        const char* Name;
        bool Folder;
        bool Installers;
    } entries[] = {
        {".pellwick-backup", true, false},
        {".pellwick-notes.txt", false, false},
        {".pellwick-installer", false, false},
        {".pellwick-install.bak", false, false},
        {".pellwick-staging-notes", true, false},
        {".pellwick-stagingAbCdEf", true, false},
        {".pellwick-previous-Xy34Zw.old", true, false},
        {".pellwick-install", false, true}, // a journal that cannot be read
        {".pellwick-install.AbCdEf", false, true},
        {".pellwick-staging", true, true},
        {".pellwick-staging-Ab12Cd", true, true},
        {".pellwick-previous-Xy34Zw", true, true},
    };
    for (const bool install : {false, true}) {
        SCOPED_TRACE(install ? "install" : "start");
        FreshProgram();
        for (const auto& e : entries) {
            if (e.Installers)
                continue;
            WriteAll(ProgramDir + "/" + e.Name + (e.Folder ? "/project.pwk" : ""), "user's own");
        }
        QMap<QString, QByteArray> expected = Contents(ProgramDir);
        for (const auto& e : entries) {
            if (e.Installers)
                // Entries moved aside come back only into gaps, so this one is removed with its folder.
                WriteAll(ProgramDir + "/" + e.Name + (e.Folder ? "/pwk.lng" : ""), "left over");
        }
        if (install) {
            InstallUpdateArchive(Options(TarGz(GoodEntries())));
            expected["pellwick"] = "#!/bin/sh\necho new\n";
            expected["pellwick_Old"] = "old program";
            expected["pwk.lng"] = "new phrases";
            expected["doc/readme.txt"] = "hello";
            expected["doc/link"] = "-> " + (ProgramDir + "/doc/readme.txt").toUtf8();
        } else {
            CompleteUnfinishedInstall(Program);
        }
        EXPECT_EQ(Listing(Contents(ProgramDir)), Listing(expected));
        QDir(Root.Path() + "/settings with spaces").removeRecursively();
    }
}

// Run by the tests below in a child process, whose memory is bounded, so that a start that hangs or reads without
// end fails its case and not the whole run: the start's completion, or with an archive an install.
TEST(StartChild, DISABLED_CompletesOrInstalls)
{
    const QString result = qEnvironmentVariable("PW_CHILD_RESULT");
    ASSERT_FALSE(result.isEmpty());
    RInstallOptions o;
    o.ProgramFile = o.RunningProgram = qEnvironmentVariable("PW_CHILD_PROGRAM");
    o.ArchivePath = qEnvironmentVariable("PW_CHILD_ARCHIVE");
    o.Signature = qEnvironmentVariable("PW_CHILD_SIGNATURE");
    o.PublicKey = qEnvironmentVariable("PW_CHILD_KEY");
    if (o.ArchivePath.isEmpty()) {
        CompleteUnfinishedInstall(o.ProgramFile);
        WriteAll(result, "started");
        return;
    }
    try {
        InstallUpdateArchive(o);
        WriteAll(result, "installed");
    } catch (const TPwException& e) {
        WriteAll(result, e.Code().toUtf8());
    }
}

class UpdateLeftoverTest : public UpdateInstallTest
{
protected:
    // What the child said; "no return" when it was still running after a generous wait.
    QByteArray InChild(const RInstallOptions* install = nullptr)
    {
        const QString result = Root.Path() + "/child result";
        QFile::remove(result);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PW_CHILD_RESULT", result);
        env.insert("PW_CHILD_PROGRAM", Program);
        if (install) {
            env.insert("PW_CHILD_ARCHIVE", install->ArchivePath);
            env.insert("PW_CHILD_SIGNATURE", install->Signature);
            env.insert("PW_CHILD_KEY", install->PublicKey);
        }
        QProcess child;
#if PW_ADDRESS_SANITIZER
        // The sanitizer maps terabytes of shadow memory, which no bound on the address space leaves room for: its own
        // bound on the memory the child holds stops a read without end instead.
        const QString options = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", (options.isEmpty() ? "" : options + ":") + "hard_rss_limit_mb=2048");
#else
        // A read without end (a journal linked to /dev/zero, say) ends at this bound, not in the machine's memory.
        child.setChildProcessModifier([] {
            const rlimit memory = {rlim_t(2) << 30, rlim_t(2) << 30};
            ::setrlimit(RLIMIT_AS, &memory);
        });
#endif
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=StartChild.DISABLED_CompletesOrInstalls"});
        if (!child.waitForFinished(30000)) {
            child.kill();
            child.waitForFinished(5000);
            return "no return";
        }
        const QByteArray said = ReadAll(result);
        return said.isEmpty() ? "failed: " + child.readAll() : said;
    }

    // A journal of one step, as a killed install leaves it.
    void Journal(const char* old, bool back, const char* step, const char* path)
    {
        // Appended, not braced: a braced array of one array is a copy of it to one compiler and a nesting to another.
        QJsonArray steps;
        steps.append(QJsonArray{step, path});
        const QJsonObject journal{{"Program", "pellwick"}, {"Old", old}, {"Back", back}, {"Steps", steps}};
        WriteAll(ProgramDir + "/.pellwick-install", QJsonDocument(journal).toJson());
    }
};

// A journal whose steps go through a link, a leftover folder that is a link or a file, a journal that is a FIFO or
// a link to a device: the start leaves them as they are and goes on, an install is refused before it changes
// anything (a leftover under a name the installer no longer uses stays and does not stop it), and nothing outside
// the program folder changes.
TEST_F(UpdateLeftoverTest, LinksAndSpecialFilesAreLeftAlone)
{
    const QString outside = Root.Path() + "/user's folder";
    const auto linkTo = [](const QString& target, const QString& name) {
        EXPECT_TRUE(QFile::link(target, name)) << name.toStdString();
    };
    const struct
    {
        const char* Name;
        std::function<void()> Make;
        const char* InstallSays;
    } cases[] = {
        {"journal finishing through a linked subfolder",
         [&] {
             QDir(ProgramDir + "/doc").removeRecursively();
             linkTo(outside, ProgramDir + "/doc");
             WriteAll(ProgramDir + "/.pellwick-staging/doc/readme.txt", "new readme");
             QDir().mkpath(ProgramDir + "/.pellwick-previous/doc");
             Journal("keep", false, "replace", "doc/readme.txt");
         },
         "Error_UpdateLeftover"},
        {"journal undoing through a linked subfolder",
         [&] {
             QDir(ProgramDir + "/doc").removeRecursively();
             linkTo(outside, ProgramDir + "/doc");
             QDir().mkpath(ProgramDir + "/.pellwick-staging/doc");
             QDir().mkpath(ProgramDir + "/.pellwick-previous/doc");
             Journal("keep", true, "replace", "doc/readme.txt");
         },
         "Error_UpdateLeftover"},
        {"journal finishing from a linked staging folder",
         [&] {
             linkTo(outside, ProgramDir + "/.pellwick-staging");
             QDir().mkpath(ProgramDir + "/.pellwick-previous");
             Journal("keep", false, "new", "readme.txt");
         },
         "Error_UpdateLeftover"},
        {"previous folder linked to a user's folder", [&] { linkTo(outside, ProgramDir + "/.pellwick-previous"); },
         "Error_UpdateLeftover"},
        {"earlier installer's previous folder linked to a user's folder",
         [&] { linkTo(outside, ProgramDir + "/.pellwick-previous-Xy34Zw"); }, "installed"},
        {"previous folder's name on a user's file", [&] { WriteAll(ProgramDir + "/.pellwick-previous", "user's own"); },
         "Error_UpdateLeftover"},
        {"journal that is a FIFO",
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(ProgramDir + "/.pellwick-install").constData(), 0600), 0); },
         "Error_UpdateLeftover"},
        {"journal linked to /dev/zero", [&] { linkTo("/dev/zero", ProgramDir + "/.pellwick-install"); },
         "Error_UpdateLeftover"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshProgram();
        QDir(outside).removeRecursively();
        WriteAll(outside + "/readme.txt", "user's readme");
        c.Make();
        const QMap<QString, QByteArray> before = Contents(ProgramDir), outsideBefore = Contents(outside);

        EXPECT_EQ(InChild().toStdString(), "started");
        EXPECT_EQ(Listing(Contents(ProgramDir)), Listing(before));
        EXPECT_EQ(Listing(Contents(outside)), Listing(outsideBefore));

        const RInstallOptions o = Options(TarGz(GoodEntries()));
        const QByteArray said = InChild(&o);
        EXPECT_EQ(said.toStdString(), c.InstallSays);
        EXPECT_EQ(Listing(Contents(outside)), Listing(outsideBefore));
        EXPECT_EQ(QDir(Tmp).entryList({"pellwick-update-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
        if (said == "installed") {
            EXPECT_EQ(ReadAll(Program), "#!/bin/sh\necho new\n");
            EXPECT_TRUE(QFileInfo(ProgramDir + "/.pellwick-previous-Xy34Zw").isSymLink());
        } else {
            EXPECT_EQ(Listing(Contents(ProgramDir)), Listing(before));
            EXPECT_TRUE(QFileInfo::exists(o.ArchivePath));
        }
        QDir(Root.Path() + "/settings with spaces").removeRecursively();
    }
}

// An install killed while it unpacked leaves its folder in the temporary folder; the next start removes such
// folders of this user, and only those: not one an install running now holds, not one made after the start
// began, never a link or a file, nor a name of another pattern.
TEST_F(UpdateInstallTest, StaleUnpackedUpdatesGoAtStart)
{
    const QString outside = Root.Path() + "/user's folder";
    WriteAll(outside + "/readme.txt", "user's readme");
    const auto backdate = [](const QString& name) {
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = time_t(ProcessStartNanoseconds() / 1000000000) - 3600;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    enum TKind
    {
        EFolder,
        EFile,
        ELink
    };
    const struct
    {
        const char* Name;
        TKind Kind;
        bool Stale;
        bool Held; // an install in another process works in it
        bool Goes;
        bool Foreign = false; // another user's (made only when the test runs as root)
    } entries[] = {
        {"pellwick-update-AbCdEf", EFolder, true, false, true},
        {"pellwick-update-Ab12Cd", EFolder, true, false, true},
        {"pellwick-update-HeLdIt", EFolder, true, true, false},
        {"pellwick-update-NeWwEr", EFolder, false, false, false},
        {"pellwick-update-LiNkEd", ELink, true, false, false},
        {"pellwick-update-FiLeXx", EFile, true, false, false},
        {"pellwick-update-abc", EFolder, true, false, false},
        {"pellwick-update-AbCdEf.keep", EFolder, true, false, false},
        {"other-update-AbCdEf", EFolder, true, false, false},
        {"pellwick-update-OtHeRs", EFolder, true, false, false, true},
    };
    std::vector<std::unique_ptr<TFolderLock>> held;
    QStringList stays;
    for (const auto& e : entries) {
        const QString name = Tmp + "/" + e.Name;
        if (e.Foreign && ::geteuid() != 0)
            continue;
        if (e.Kind == ELink) {
            EXPECT_TRUE(QFile::link(outside, name));
        } else {
            WriteAll(name + (e.Kind == EFolder ? "/Pellwick-2016/pellwick" : ""), "unpacked");
        }
        if (e.Stale) {
            if (e.Kind == EFolder)
                backdate(name + "/Pellwick-2016");
            backdate(name);
        }
        if (e.Foreign) {
            EXPECT_EQ(::chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
        }
        if (e.Held) {
            held.push_back(std::make_unique<TFolderLock>(name));
            EXPECT_TRUE(held.back()->Take(false));
        }
        if (!e.Goes)
            stays << e.Name;
    }
    stays.sort();
    CompleteUnfinishedInstall(Program);
    EXPECT_EQ(QDir(Tmp)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
                  .join(',')
                  .toStdString(),
              stays.join(',').toStdString());
    EXPECT_EQ(ReadAll(outside + "/readme.txt"), "user's readme");
    EXPECT_EQ(ReadAll(Tmp + "/pellwick-update-HeLdIt/Pellwick-2016/pellwick"), "unpacked");
    EXPECT_EQ(Tree(ProgramDir).join(',').toStdString(), "doc,doc/readme.txt,pellwick,pwk.lng");
}

} // namespace
