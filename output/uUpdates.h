#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <QString>

#include "output/uUpdateHttp.h"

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

// Negative: a older; 0: equal; positive: a newer. Pieces at "." compare as integers (not a number: 0).
int CompareVersions(const QString& a, const QString& b);

// The public key the update archives are checked against: the setting "UpdatePublicKey", else the built-in one.
QString UpdatePublicKey();

// The file in the settings folder whose lock keeps downloads and their clean-up to one at a time; the folder's
// own lock is taken by every start, which must not wait for a download.
extern const QString UpdateDownloadLockName;

// An update archive announced larger than this is refused before any download.
constexpr qint64 MaxUpdateArchiveSize = qint64(512) << 20;

// The state the update thread shares with the GUI; it lives as long as either side holds it.
struct RUpdateState
{
    RUpdateState();
    ~RUpdateState();
    RUpdateState(const RUpdateState&) = delete;
    RUpdateState& operator=(const RUpdateState&) = delete;
    std::atomic<bool> Running{false};
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> Installed{false}; // this run installed the update; a restart takes it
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
    // An archive of a newer version, correctly signed, lies in the settings folder, and this run has not
    // installed it yet.
    bool UpdateReady();
    // After a successful install: nothing more is offered until a restart runs the new version.
    void MarkInstalled() { FState->Installed = true; }
    bool Installed() const { return FState->Installed; }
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
