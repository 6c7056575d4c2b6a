#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <QByteArray>
#include <QString>
#include <QStringList>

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

// The fields of the update server's check reply ("FileVersion=...,FileName=...,FileSize=...,Signature=...").
struct RCheckReply
{
    bool Error = false; // the server answered "ERROR"
    QString Version;
    QString FileName;
    qint64 FileSize = 0;
    QString Signature;
};
RCheckReply ParseCheckReply(const QString& body);

// The exact request bytes HttpGet sends.
QByteArray HttpRequestBytes(const QString& host, const QByteArray& path);

// Negative: a older; 0: equal; positive: a newer. Pieces at "." compare as integers (not a number: 0).
int CompareVersions(const QString& a, const QString& b);

// A plain archive name: letters, digits, '.', '-', '_', ending in ".tar.gz", no path part.
bool IsValidArchiveName(const QString& name);
// Detached Ed25519 signature (hex, 64 bytes) of the file's bytes against the public key (hex, 32 bytes); the
// file is read in pieces, never whole.
bool VerifyArchiveSignature(const QString& fileName, const QString& signatureHex, const QString& publicKeyHex);
// The public key the update archives are checked against: the setting "UpdatePublicKey", else the built-in one.
QString UpdatePublicKey();

// An update archive announced larger than this is refused before any download.
constexpr qint64 MaxUpdateArchiveSize = qint64(512) << 20;

// The top folder every update archive holds.
extern const QString UpdateFolderName;

// What the installer runs; tests replace the programs and the program file.
struct RInstallOptions
{
    QString ArchivePath;
    QString Signature;   // hex; empty refuses the archive
    QString PublicKey;   // hex
    QString ProgramFile; // the running executable
    QString TarProgram = QStringLiteral("tar");
    QString CopyProgram = QStringLiteral("cp");
    // Called before each staged entry moves into the program folder; a throw there tests the rollback.
    std::function<void(const QString& entry)> BeforeSwap;
};

// Checks the archive's signature and entries, unpacks it into a private temporary folder, copies the program
// folder of it into a staging folder beside the program and swaps the new files in; the running program is kept
// as <program>_Old, and the program's own name never goes missing. Any failure puts the old files (the previous
// <program>_Old too) back and raises "Error_UpdateFailed" (or a more precise error); an archive that is badly
// signed, refused by the checks or that tar cannot unpack is deleted and, when it is the ready update, no
// longer offered.
void InstallUpdateArchive(const RInstallOptions& options);
// The names in the archive (gzip-compressed tar) when every entry lies below UpdateFolderName, with no absolute
// path, no "..", no device and no link leading out of the folder, and is named by one record of each kind at
// most (tar would apply the last); raises otherwise. Given the program's file name, it also refuses an entry
// named like the kept <program>_Old and a program entry that is no plain file (a link, a folder).
QStringList ListUpdateArchive(const QString& archivePath, const QString& programName = QString());

// The state the update thread shares with the GUI; it lives as long as either side holds it.
struct RUpdateState
{
    RUpdateState();
    ~RUpdateState();
    RUpdateState(const RUpdateState&) = delete;
    RUpdateState& operator=(const RUpdateState&) = delete;
    std::atomic<bool> Running{false};
    std::atomic<bool> StopRequested{false};
    int StopFd = -1; // readable while a stop is requested, so that a waiting read ends at once
    std::mutex Lock;
    QString AvailableVersion;
    QString ArchiveName;
    QString Signature;
    qint64 ArchiveSize = 0;
    qint64 BytesDownloaded = 0;
    bool CheckFailed = false;
    QString FailReason; // phrase code of the last refusal (bad signature, bad name...), empty when none
    // Held around every use of the global settings by the thread; Abandoned (set under it) ends that use.
    std::mutex SettingsGate;
    bool Abandoned = false;
    // Last verified archive (path, size, modification time) so the timers do not hash it every tick.
    QString VerifiedKey;
};

// Bounds of the update thread's exchanges: a check ends within its whole time, a download ends when it brings
// less than its least rate; either then counts as a failure and waits a day.
struct RUpdateLimits
{
    RHttpLimits Check{10000, 30000};
    RHttpLimits Download{10000, 0, 30 * 1024, 30000};
};

// Background update check and download (one thread at a time).
class TUpdates
{
public:
    TUpdates();
    ~TUpdates();
    TUpdates(const TUpdates&) = delete;
    TUpdates& operator=(const TUpdates&) = delete;

    // Starts the thread when none runs and "NextUpdateCheck" is due.
    void StartCheck();
    // An archive of a newer version, correctly signed, lies in the settings folder.
    bool UpdateReady();
    // Sets the stop flag, which ends a waiting read at once, and waits at most the given seconds for the thread.
    void Stop(int seconds);
    bool IsRunning() const { return FState->Running; }

    QString GetAvailableVersion();
    qint64 GetFileSize();
    qint64 GetBytesDownloaded();
    bool GetCheckFailed();
    QString GetFailReason();

    // The thread's work; public so tests can run it on their own thread. The thread itself holds only the
    // shared state, never this object, so a thread that outlives Stop finds its state intact.
    void Run();
    // Deletes every "*.tar.gz" file and every partial download ("*$part$") in the settings folder.
    static void CleanupDownloads();

    // The version compared against the server's (GetFileVersion unless a test sets another).
    QString OwnVersion;
    // Free bytes of the file system holding the given folder (a test may pretend a full disk).
    std::function<qint64(const QString& folder)> FreeSpaceOf;
    // Tests shorten them.
    RUpdateLimits Limits;

private:
    std::shared_ptr<RUpdateState> FState;
};

// Created at start-up before the global object, stopped and freed before it.
extern TUpdates* Updates;
