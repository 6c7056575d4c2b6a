#include "output/uUpdates.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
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
constexpr int RequestTimeoutMs = 10000;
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

bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

// Resolves to IPv4 and connects within the timeout; -1 on any failure.
int ConnectToHost(const QString& host, int port, int timeoutMs)
{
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
        if (rc != 0 && errno == EINPROGRESS && WaitFor(fd, POLLOUT, timeoutMs)) {
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                rc = 0;
        }
        if (rc == 0)
            result = fd;
        else
            ::close(fd);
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

// Every chunk in turn; false when the body ends before the last (zero) chunk.
bool DecodeChunked(const QByteArray& raw, QByteArray& body)
{
    qsizetype pos = 0;
    for (;;) {
        const qsizetype eol = raw.indexOf("\r\n", pos);
        if (eol < 0)
            return false;
        QByteArray sizeText = raw.mid(pos, eol - pos);
        if (const qsizetype semi = sizeText.indexOf(';'); semi >= 0)
            sizeText.truncate(semi);
        bool ok = false;
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return false;
        pos = eol + 2;
        if (size == 0)
            return true;
        if (raw.size() - pos < size) {
            body += raw.mid(pos);
            return false;
        }
        body += raw.mid(pos, size);
        pos += size;
        if (raw.mid(pos, 2) != "\r\n")
            return false;
        pos += 2;
    }
}

} // namespace

QByteArray HttpRequestBytes(const QString& host, const QByteArray& path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\nConnection: close\r\n\r\n\r\n";
}

RHttpReply HttpGet(const QString& host, int port, const QByteArray& path, int timeoutMs, qint64 maxBody)
{
    RHttpReply reply;
    TSocket socket;
    socket.Fd = ConnectToHost(host, port, timeoutMs);
    if (socket.Fd < 0)
        return reply;
    const QByteArray request = HttpRequestBytes(host, path);
    qsizetype sent = 0;
    while (sent < request.size()) {
        if (!WaitFor(socket.Fd, POLLOUT, timeoutMs))
            return reply;
        const ssize_t n = ::send(socket.Fd, request.constData() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return reply;
        sent += n;
    }
    QByteArray raw;
    const qint64 limit = maxBody + 65536;
    bool overflow = false;
    char block[16384];
    for (;;) {
        if (!WaitFor(socket.Fd, POLLIN, timeoutMs))
            return reply; // a timeout drops everything
        const ssize_t n = ::recv(socket.Fd, block, sizeof block, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return reply;
        if (n == 0)
            break;
        raw.append(block, n);
        if (raw.size() > limit) {
            overflow = true;
            break;
        }
    }
    return ParseHttpReply(raw, maxBody, overflow);
}

RHttpReply ParseHttpReply(const QByteArray& raw, qint64 maxBody, bool overflow)
{
    RHttpReply reply;
    if (!raw.startsWith("HTTP/"))
        return reply;
    const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return reply;
    const QByteArray header = raw.left(headerEnd);
    const QByteArray rest = raw.mid(headerEnd + 4);
    const QList<QByteArray> status = header.left(header.indexOf('\r') < 0 ? header.size() : header.indexOf('\r'))
                                         .split(' ');
    reply.Connected = true;
    reply.Status = status.size() >= 2 ? status[1].toInt() : 0;
    if (HeaderValue(header, "transfer-encoding").toLower().contains("chunked")) {
        reply.Complete = DecodeChunked(rest, reply.Body);
    } else if (const QByteArray length = HeaderValue(header, "content-length"); !length.isEmpty()) {
        bool ok = false;
        const qint64 announced = length.toLongLong(&ok);
        if (ok && announced >= 0 && rest.size() >= announced) {
            reply.Body = rest.left(announced);
            reply.Complete = true;
        } else {
            reply.Body = rest;
        }
    } else {
        reply.Body = rest;
        reply.Complete = !overflow;
    }
    if (reply.Body.size() > maxBody) {
        reply.Body.truncate(maxBody + 1); // the caller sees it is too long
        reply.Complete = false;
    }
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

bool VerifyArchiveSignature(const QString& fileName, const QString& signatureHex, const QString& publicKeyHex)
{
    if (sodium_init() < 0)
        return false;
    const QByteArray sig = QByteArray::fromHex(signatureHex.trimmed().toLatin1());
    const QByteArray key = QByteArray::fromHex(publicKeyHex.trimmed().toLatin1());
    if (sig.size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES ||
        signatureHex.trimmed().size() != 2 * crypto_sign_BYTES)
        return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData()),
                                       reinterpret_cast<const unsigned char*>(data.constData()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char*>(key.constData())) == 0;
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

QString UpdateServerHost()
{
    return SettingOr(QStringLiteral("UpdateServerHost"), DefaultServerHost);
}

int UpdateServerPort()
{
    return PortFrom(SettingOr(QStringLiteral("UpdateServerPort"), QStringLiteral("80")));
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

QString PaxValue(const QByteArray& records, const QByteArray& key)
{
    qsizetype pos = 0;
    while (pos < records.size()) {
        const qsizetype space = records.indexOf(' ', pos);
        if (space < 0)
            break;
        bool ok = false;
        const qsizetype length = records.mid(pos, space - pos).toLongLong(&ok);
        if (!ok || length <= 0)
            break;
        const QByteArray record = records.mid(space + 1, length - (space + 1 - pos) - 1);
        if (record.startsWith(key + '='))
            return QString::fromUtf8(record.mid(key.size() + 1));
        pos += length;
    }
    return {};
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

} // namespace

QStringList ListUpdateArchive(const QString& archivePath)
{
    TGzFile gz(archivePath);
    if (!gz.F)
        Refuse(archivePath, QString());
    QStringList names;
    QString longName, longLink;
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
            if (type == 'L')
                longName = QString::fromUtf8(data.constData());
            else if (type == 'K')
                longLink = QString::fromUtf8(data.constData());
            else {
                if (const QString p = PaxValue(data, "path"); !p.isEmpty())
                    longName = p;
                if (const QString l = PaxValue(data, "linkpath"); !l.isEmpty())
                    longLink = l;
            }
            continue;
        }
        QString name = Field(h, 0, 100);
        if (std::memcmp(h + 257, "ustar", 5) == 0 && h[345] != 0)
            name = Field(h, 345, 155) + QLatin1Char('/') + name;
        if (!longName.isEmpty())
            name = longName;
        QString link = longLink.isEmpty() ? Field(h, 157, 100) : longLink;
        longName.clear();
        longLink.clear();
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
        if (!ReadData(gz.F, type == '5' || type == '1' || type == '2' ? 0 : size, nullptr))
            Refuse(archivePath, name);
        names << checked;
    }
    if (names.isEmpty())
        Refuse(archivePath, QString());
    return names;
}

namespace {

[[noreturn]] void UpdateFailed(const QString& archive)
{
    throw TPwException(QStringLiteral("Error_UpdateFailed"), {archive});
}

bool RunProgram(const QString& program, const QStringList& args, int timeoutMs = 300000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(timeoutMs))
        return false;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.isSymLink()) {
            const QString target = QDir::cleanPath(fi.symLinkTarget());
            if (!target.startsWith(folder + QLatin1Char('/')))
                return false;
        } else if (!fi.isDir() && !fi.isFile()) {
            return false;
        }
    }
    for (const QString& name : programNames) {
        const QFileInfo program(folder + QLatin1Char('/') + name);
        if (program.exists() && !program.isSymLink() && program.isFile())
            return true;
    }
    return false;
}

struct RMove
{
    QString From, To;
};

bool MoveEntry(const QString& from, const QString& to, std::vector<RMove>& done)
{
    if (!QFile::rename(from, to) && !QDir().rename(from, to))
        return false;
    done.push_back({from, to});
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
        QFile::remove(o.ArchivePath);
        throw TPwException(QStringLiteral("Error_UpdateNotSigned"), {o.ArchivePath});
    }
    ListUpdateArchive(o.ArchivePath);

    QTemporaryDir unpacked(QDir::tempPath() + QStringLiteral("/pellwick-update-XXXXXX"));
    if (!unpacked.isValid())
        UpdateFailed(o.ArchivePath);
    QFile::setPermissions(unpacked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!RunProgram(o.TarProgram, {QStringLiteral("-x"), QStringLiteral("-z"), QStringLiteral("-f"), o.ArchivePath,
                                   QStringLiteral("-C"), unpacked.path(), QStringLiteral("--no-same-owner")}))
        UpdateFailed(o.ArchivePath);

    const QFileInfo programInfo(o.ProgramFile);
    const QString programName = programInfo.fileName();
    const QString programDir = programInfo.absolutePath();
    const QString program = programDir + QLatin1Char('/') + programName;
    if (!UnpackedTreeIsSafe(unpacked.path(), {programName, QStringLiteral("Pellwick")}))
        Refuse(o.ArchivePath, UpdateFolderName);

    // Staged beside the program so that the swap below is a rename on one file system.
    QTemporaryDir staging(programDir + QStringLiteral("/.pellwick-staging-XXXXXX"));
    QTemporaryDir previous(programDir + QStringLiteral("/.pellwick-previous-XXXXXX"));
    if (!staging.isValid() || !previous.isValid())
        UpdateFailed(o.ArchivePath);
    if (!RunProgram(o.CopyProgram, {QStringLiteral("-R"), QStringLiteral("--"),
                                    unpacked.path() + QLatin1Char('/') + UpdateFolderName + QStringLiteral("/."),
                                    staging.path()}))
        UpdateFailed(o.ArchivePath);
    unpacked.remove();

    const QString old = program + QStringLiteral("_Old");
    const QStringList entries =
        QDir(staging.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::vector<RMove> done;
    try {
        if (QFileInfo::exists(old) || QFileInfo(old).isSymLink())
            QFile::remove(old);
        if (!MoveEntry(program, old, done))
            UpdateFailed(o.ArchivePath);
        for (const QString& entry : entries) {
            const QString target = programDir + QLatin1Char('/') + entry;
            if (target == staging.path() || target == previous.path())
                continue;
            if (o.BeforeSwap)
                o.BeforeSwap(entry);
            const QFileInfo existing(target);
            if ((existing.exists() || existing.isSymLink()) &&
                !MoveEntry(target, previous.path() + QLatin1Char('/') + entry, done))
                UpdateFailed(o.ArchivePath);
            if (!MoveEntry(staging.path() + QLatin1Char('/') + entry, target, done))
                UpdateFailed(o.ArchivePath);
        }
        if (!QFileInfo(program).isFile())
            UpdateFailed(o.ArchivePath);
    } catch (...) {
        // Back in reverse order: the new entries out, the old ones and the program in again.
        for (auto m = done.rbegin(); m != done.rend(); ++m)
            if (!QFile::rename(m->To, m->From))
                QDir().rename(m->To, m->From);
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
    TUpdateJob(std::shared_ptr<RUpdateState> state, QString own) : S(std::move(state)), Own(std::move(own)) {}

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
                       PortFrom(Get(QStringLiteral("UpdateServerPort"), QStringLiteral("80"))), path,
                       RequestTimeoutMs, maxBody);
    }

    std::shared_ptr<RUpdateState> S;
    QString Own;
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
    const QString stamp = file.absoluteFilePath() + QLatin1Char('|') + QString::number(file.size()) +
                          QLatin1Char('|') + QString::number(file.lastModified().toMSecsSinceEpoch()) +
                          QLatin1Char('|') + signature + QLatin1Char('|') + key;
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
            if (!Stop() && !name.isEmpty() && !version.isEmpty() && size > 0) {
                if (CompareVersions(Own, version) >= 0) {
                    TUpdates::CleanupDownloads();
                    PushNextCheck();
                } else {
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
    const QString body = QString::fromUtf8(reply.Body).trimmed();
    if (!reply.Connected || body.isEmpty()) {
        Fail(QString());
        return;
    }
    if (!reply.Ok()) {
        Fail(QStringLiteral("Update_ServerError"));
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
    if (newer && !IsValidArchiveName(name)) {
        Fail(QStringLiteral("Update_BadFileName"));
        return;
    }
    if (newer && QByteArray::fromHex(signature.toLatin1()).size() != crypto_sign_BYTES) {
        Fail(QStringLiteral("Update_NotSigned"));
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
    if (!IsValidArchiveName(name) || size <= 0)
        return;
    const QString target = GetSettingsDir(true) + name;
    if (Ready()) {
        PushNextCheck();
        return;
    }
    const QString partName = target + PartSuffix;
    // A partial file of another version (or archive) is never continued.
    const QString marker = version + QLatin1Char(',') + name + QLatin1Char(',') + QString::number(size) +
                           QLatin1Char(',') + signature;
    if (Get(QStringLiteral("UpdatePartial")) != marker || QFileInfo(partName).size() > size)
        QFile::remove(partName);
    Set(QStringLiteral("UpdatePartial"), marker);

    QFile part(partName);
    if (!part.open(QIODevice::ReadWrite))
        return;
    qint64 position = part.size();
    part.seek(position);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(S->Lock);
            S->BytesDownloaded = position;
        }
        if (position >= size || Stop())
            break;
        const QByteArray path = "/Updates/?act=Download&Product=PWK2016&OS=" + Enc(QStringLiteral("Linux")) +
                                "&CPU=" + Enc(QStringLiteral("x86_64")) + "&FileName=" + Enc(name) +
                                "&Offset=" + QByteArray::number(position);
        const RHttpReply reply = Get(path, size - position);
        if (!reply.Connected || reply.Status != 200 || reply.Body.isEmpty() || reply.Body.startsWith("ERROR"))
            break;
        if (reply.Body.size() > size - position) {
            // More than the archive holds: nothing of it can be trusted.
            part.close();
            QFile::remove(partName);
            Fail(QStringLiteral("Update_BadDownload"));
            return;
        }
        if (part.write(reply.Body) != reply.Body.size() || !part.flush())
            break;
        position += reply.Body.size();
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
        return;
    }
    QFile::remove(target);
    QFile::rename(partName, target);
}

} // namespace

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
    std::thread([state = FState, own = OwnVersion] { TUpdateJob(state, own).Run(); }).detach();
}

bool TUpdates::UpdateReady()
{
    try {
        return TUpdateJob(FState, OwnVersion).Ready();
    } catch (const EPwError&) {
        return false;
    }
}

void TUpdates::Stop(int seconds)
{
    FState->StopRequested = true;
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
    TUpdateJob(FState, OwnVersion).Run();
}

void TUpdates::CheckForUpdate()
{
    TUpdateJob(FState, OwnVersion).CheckForUpdate();
}

void TUpdates::DownloadUpdate()
{
    TUpdateJob(FState, OwnVersion).DownloadUpdate();
}

void TUpdates::CleanupDownloads()
{
    const QString dir = GetSettingsDir(false);
    for (const QString& name :
         QDir(dir).entryList({QStringLiteral("*.tar.gz"), QStringLiteral("*") + PartSuffix}, QDir::Files | QDir::Hidden))
        QFile::remove(dir + name);
}
