/*
 * Asks an update server whether a newer release exists, downloads its archive into the settings
 * folder and reports whether a verified archive is ready to install. TUpdates owns an RUpdateState
 * that it shares with each TUpdateJob; StartCheck runs a job on a detached thread, which checks,
 * then downloads under a folder lock, publishing the offer, progress and failures through the
 * state under its Lock mutex. Settings are read and written only through SettingsGate, and a job
 * throws once the owner has marked the state Abandoned, so a job that outlives TUpdates stops
 * instead of touching Global. Stop raises StopRequested and signals the eventfd carried in both
 * request limits, then waits for Running to drop. A refused or failed check moves NextUpdateCheck
 * a day ahead, while a dropped connection is retried at the next StartCheck.
 */
#include "output/uUpdates.h"

#include <algorithm>
#include <chrono>
#include <sodium.h>
#include <sys/eventfd.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

#include "data/CommonUtils.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uVersionInfo.h"
#include "output/uUpdateInstall.h"

TUpdates* Updates = nullptr;
// Lock file in the settings folder that lets only one download or clean-up run at a time among
// processes sharing that folder.
const QString UpdateDownloadLockName = QStringLiteral(".pellwick-download.lock");

namespace {

const QString DefaultServerHost = QStringLiteral("updates.pellwick.com");
// Public half of the release signing key; a setting of the same name replaces it.
const QString DefaultPublicKey = QStringLiteral("9229059067f78298243616463362e55f3281cab90a70563a4e6dc51a0fca1987");
// Appended to the archive name for the file being downloaded; CleanupDownloads removes such files
// together with the archives.
const QString PartSuffix = QStringLiteral("$part$");
constexpr qint64 OneDay = 24 * 60 * 60;

qint64 Now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Percent-encodes a value for the request query string.
QByteArray Enc(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

} // namespace

// Splits the body at commas into trimmed name=value items, e.g. "FileVersion=2.1,
// FileName=a.tar.gz, FileSize=100" gives Version "2.1" and FileSize 100. A body starting with
// ERROR, or holding an ERROR item, sets only Error. A missing, non-numeric or negative FileSize
// becomes 0.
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

// Compares dot-separated parts as integers and returns the first difference, so "1.5" against
// "1.2" gives 3, not 1; only the sign is meaningful. Parts that are not numbers count as 0. When
// the shared parts are equal, the longer version is newer: "1.2" against "1.2.0" gives -1.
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

namespace {

// Falls back to the default when Global is null or the setting is blank after trimming.
QString SettingOr(const QString& name, const QString& def)
{
    const QString v = Global ? Global->GetInfo(name).trimmed() : QString();
    return v.isEmpty() ? def : v;
}

// Any text that is not a port in 1..65535 gives 80, e.g. "0", "70000" or "abc".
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

namespace {

// One check-and-download pass over the shared state. It copies the limits so the state's stop
// eventfd can be set in them without changing the owner's copy.
class TUpdateJob
{
public:
    TUpdateJob(std::shared_ptr<RUpdateState> state, QString own, std::function<qint64(const QString&)> freeSpace,
               const RUpdateLimits& limits)
        : S(std::move(state)), Own(std::move(own)), FreeSpace(std::move(freeSpace)), Limits(limits)
    {
        // Puts the state's eventfd into both request kinds, so the write in TUpdates::Stop reaches
        // the check and the download alike.
        Limits.Check.StopFd = Limits.Download.StopFd = S->StopFd;
    }

    void Run();
    void CheckForUpdate();
    bool WaitForFolder(TFolderLock& lock, const QString& name);
    void DownloadUpdate();
    bool Ready();

private:
    bool Stop() const { return S->StopRequested; }
    QString Get(const QString& name, const QString& def = QString());
    void Set(const QString& name, const QString& value);
    // StartCheck will not start a job before this time, so a refusal or server fault waits a day.
    void PushNextCheck() { Set(QStringLiteral("NextUpdateCheck"), QString::number(Now() + OneDay)); }
    // A blank reason marks the failure but keeps any earlier reason; the dropped-connection path
    // uses this.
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
    // Uses the injected function when set, otherwise the volume's free bytes. A negative result
    // counts as unknown, and the space check in DownloadUpdate then lets the download go ahead.
    qint64 FreeBytes(const QString& folder) const
    {
        return FreeSpace ? FreeSpace(folder) : QStorageInfo(folder).bytesAvailable();
    }

    std::shared_ptr<RUpdateState> S;
    QString Own;
    std::function<qint64(const QString&)> FreeSpace;
    RUpdateLimits Limits;
};

// Holds SettingsGate for the whole access. The destructor of TUpdates sets Abandoned under the
// same gate, so once it returns no job reaches Global; the throw ends the job through the catch in
// Run.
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

// True when the recorded newer version's archive exists in the settings folder and its signature
// verifies. The result is cached in VerifiedKey under a stamp built from path, size, modification
// time, signature and key, so repeated calls skip the hashing until one of these changes. A bad
// signature deletes the file and records Update_NotSigned.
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

// Resets progress, checks the server, then, holding the folder lock, either removes old downloads
// when nothing is newer or downloads the offer. Any exception, including the one from settings
// after abandonment, is swallowed, so Running is cleared on every path.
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
            // One download or clean-up at a time per settings folder: another window may be at it.
            TFolderLock folder(GetSettingsDir(true), UpdateDownloadLockName);
            // An empty version means the check failed, was refused or was stopped, so no lock is
            // waited for and nothing is downloaded or cleaned.
            if (!Stop() && !version.isEmpty() && WaitForFolder(folder, name)) {
                if (CompareVersions(Own, version) >= 0) {
                    // Up to date: every archive and partial file left in the settings folder is
                    // removed.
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

// False when a stop came first. Meanwhile the other thread's download shows as it grows.
bool TUpdateJob::WaitForFolder(TFolderLock& lock, const QString& name)
{
    while (!lock.Take(false)) {
        if (Stop())
            return false;
        if (IsValidArchiveName(name)) {
            const qint64 size = QFileInfo(GetSettingsDir(false) + name + PartSuffix).size();
            std::lock_guard<std::mutex> guard(S->Lock);
            S->BytesDownloaded = size;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void TUpdateJob::CheckForUpdate()
{
    {
        // Clears the published offer first, so a check that fails leaves no earlier offer behind.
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
    // A stopped request records no failure and does not move the next check.
    if (reply.Stopped)
        return;
    const QString body = QString::fromUtf8(reply.Body).trimmed();
    // Never connected and dropped: the failure is marked without a reason and the next check is
    // not pushed, so the next StartCheck tries again.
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
    // Only a newer offer is checked further. E.g. version "2.0" named "x.zip" gives
    // Update_BadFileName; a signature whose hex does not decode to crypto_sign_BYTES bytes gives
    // Update_NotSigned; size 0 gives Update_ServerError. An offer that is not newer is published
    // with no refusal.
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
    // An offer that is not newer is only published; the settings that mark a ready update stay as
    // they were.
    if (!newer)
        return;
    // Storing the offer lets Ready and a later DownloadUpdate find and verify the archive in
    // another run.
    Set(QStringLiteral("UpdateVersion"), version);
    Set(QStringLiteral("UpdateFileName"), name);
    Set(QStringLiteral("UpdateSignature"), signature);
}

// Downloads into name plus PartSuffix, asking each time from the current Offset, so an interrupted
// download resumes in a later run.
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
    // An archive already present and verified needs no download.
    if (Ready()) {
        PushNextCheck();
        return;
    }
    const QString partName = target + PartSuffix;
    // A partial file of another version (or archive) is never continued.
    const QString marker =
        version + QLatin1Char(',') + name + QLatin1Char(',') + QString::number(size) + QLatin1Char(',') + signature;
    // The marker ties the partial file to one offer: if the next check offers the same name with
    // another size or signature, the markers differ and the partial file is deleted. A partial
    // file longer than the offer is deleted as well.
    if (Get(QStringLiteral("UpdatePartial")) != marker || QFileInfo(partName).size() > size)
        QFile::remove(partName);
    Set(QStringLiteral("UpdatePartial"), marker);
    const qint64 free = FreeBytes(folder);
    // Only the bytes still missing must fit: for a 100 MB archive with 60 MB already present, 40
    // MB free is enough.
    if (free >= 0 && size - QFileInfo(partName).size() > free) {
        Fail(QStringLiteral("Update_NoSpace"));
        PushNextCheck();
        return;
    }

    QFile part(partName);
    // A partial file that cannot be opened ends the pass with no failure recorded; the next check
    // tries again.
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
    // Returning false ends the transfer. The size bound counts bytes still held in head: at
    // position 95 of 100 with 3 held, 3 more bytes make 101 and mark the reply overlong.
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
        // The first five bytes are held back so that an "ERROR" answer is never written into the
        // archive.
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
    // Each round requests from the current position. The loop ends when the file is complete, on a
    // stop, on a write failure, on a refusal or when a round adds nothing.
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
        // A failed write or flush, or a stop, keeps the partial file for a later resume without
        // moving the next check.
        if (writeFailed || !part.flush() || reply.Stopped)
            break;
        // The server said no (ERROR, another status, an empty answer), broke the protocol or sent too slowly:
        // wait a day; a drop is resumed soon.
        if (refused || reply.Broken || reply.TooSlow || (reply.Connected && reply.Status != 200) ||
            (reply.Complete && position == start)) {
            PushNextCheck();
            break;
        }
        // A drop that added nothing ends this pass; the next check resumes from the same position.
        if (position == start)
            break;
    }
    part.close();
    // An incomplete file stays as the partial download for the next run.
    if (position != size)
        return;
    // The whole file is verified before it takes the archive name. A bad one also clears the
    // stored offer, so Ready does not keep pointing at it.
    if (!VerifyArchiveSignature(partName, signature, Get(QStringLiteral("UpdatePublicKey"), DefaultPublicKey))) {
        QFile::remove(partName);
        Set(QStringLiteral("UpdateVersion"), QString());
        Set(QStringLiteral("UpdateFileName"), QString());
        Set(QStringLiteral("UpdateSignature"), QString());
        Fail(QStringLiteral("Update_NotSigned"));
        PushNextCheck();
        return;
    }
    // The old archive is removed first because QFile::rename does not replace an existing file.
    QFile::remove(target);
    QFile::rename(partName, target);
}

} // namespace

// The eventfd is non-blocking and close-on-exec; on failure it is negative, and every user checks
// for that.
RUpdateState::RUpdateState() : StopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RUpdateState::~RUpdateState()
{
    if (StopFd >= 0)
        ::close(StopFd);
}

TUpdates::TUpdates() : OwnVersion(GetFileVersion()), FState(std::make_shared<RUpdateState>()) {}

// Waits up to ten seconds for a running job. A job still running after that keeps the state alive
// through its shared pointer, and Abandoned makes its next settings access throw instead of using
// Global.
TUpdates::~TUpdates()
{
    Stop(10);
    std::lock_guard<std::mutex> gate(FState->SettingsGate);
    FState->Abandoned = true;
}

// Runs under Lock, so two calls cannot both start a job. Reading the eventfd drains a count left
// by an earlier Stop, so the new job's requests are not interrupted at once. The thread gets
// copies of the version, free-space function and limits.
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

// False once an install has happened; a settings access after abandonment makes it false as well.
bool TUpdates::UpdateReady()
{
    if (FState->Installed)
        return false;
    try {
        return TUpdateJob(FState, OwnVersion, FreeSpaceOf, Limits).Ready();
    } catch (const EPwError&) {
        return false;
    }
}

// Signals and then waits, checking Running every millisecond until it drops or the time runs out;
// it returns either way. With 0 seconds it only signals.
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

// Runs one pass on the caller's thread, without the NextUpdateCheck test that StartCheck applies.
void TUpdates::Run()
{
    FState->Running = true;
    TUpdateJob(FState, OwnVersion, FreeSpaceOf, Limits).Run();
}

// Removes every *.tar.gz and partial file in the settings folder, hidden ones included, not only
// those of the current offer.
void TUpdates::CleanupDownloads()
{
    const QString dir = GetSettingsDir(false);
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.tar.gz"), QStringLiteral("*") + PartSuffix},
                                                   QDir::Files | QDir::Hidden))
        QFile::remove(dir + name);
}
