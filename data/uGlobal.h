#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include "data/PwTypes.h"

class TMinDatabase_Sqlite3;
class TPwFile;

// Home folder with a trailing '/': HOME when set; else the account's home from the password
// database; only when there is none the temporary folder. Read once and kept for the run.
QString GetHomeDir();
// Drops the kept home folder so that the next GetHomeDir reads it again (tests change HOME).
void ForgetHomeDir();
// GetHomeDir() + ".Pellwick/"; created (one level) when create is set and it does not exist.
// Below the temporary folder it is made private (0700) and refused when it is not a folder
// of this user, since any local user could have prepared it.
QString GetSettingsDir(bool create);
// parent + ".Pellwick/", made with mode 0700 when create is set; raises when it exists but is
// a link, not a folder, or belongs to another user. parent ends with '/'.
QString GetPrivateSettingsDir(const QString& parent, bool create);

// text without any of ! " # $ % & ( ) * / \ ^ ? @ (colons and spaces stay).
QString CleanFileName(const QString& text);
// The whole file as text: UTF-8 when its bytes are valid UTF-8, else taken as Windows-1252. A name that is no
// regular file, or a file larger than a text input may be, is refused as ReadUserFile refuses it.
QString ReadTextFile(const QString& fileName);
// The bytes of a file as ReadTextFile takes them.
QString TextOfFile(const QByteArray& bytes);

// The Abort button's handler; sender is the button. It only raises a flag the work polls.
using TAbortHandler = std::function<void(QObject* sender)>;
// A change notice ("Open", "Close", "Release") with the object that sent it.
using TNotifyBroadcast = std::function<void(const void* sender, const QString& message)>;

// What the progress window does for the global object's hooks. The window registers them;
// with none registered (batch mode, tests without a window) every hook does nothing.
struct TProgressHooks
{
    std::function<void(const QString& caption)> Show;
    std::function<void(int percent)> SetPosition;
    std::function<void(const TAbortHandler& handler)> SetOnAbort;
    std::function<void()> Hide;
    // Frees the window when it still exists (the global object goes).
    std::function<void()> Free;
};

// The application-wide object: the settings database, the open project, the progress hooks and
// the change listeners. Settings and preset work takes Lock, since the update thread shares the
// settings connection.
class TGlobal
{
public:
    TGlobal();
    ~TGlobal();
    TGlobal(const TGlobal&) = delete;
    TGlobal& operator=(const TGlobal&) = delete;

    // The open project (never null; empty while no file is open).
    TPwFile* File() const { return FFile.get(); }
    // When set, each SetInfo commits its statement's transaction.
    bool AutoCommit = true;
    QRecursiveMutex& Lock() { return FLock; }

    // Opens (or creates and fills, or upgrades) "Pellwick.global"; does nothing once open.
    // A failure leaves it closed and passes the error on.
    void OpenDatabase();

    QString GetInfo(const QString& name);
    // An empty value deletes the row.
    void SetInfo(const QString& name, const QString& value);

    // Built-in presets first, then the stored ones; an unknown id leaves the record cleared (ID 0).
    void GetPreset(qint64 id, RPreset& preset);
    // Stored presets of the class (all for '') by name, then the matching built-in ones.
    APresets GetPresets(const QString& systemType);
    // Name and id of every stored and built-in preset of the class (all for ''), sorted by name
    // without regard to case.
    AIDCaption FillPresetList(const QString& systemType);
    // False unless SystemType, Name and Settings are all set; fills preset.ID.
    bool SavePreset(RPreset& preset);
    void DeletePreset(qint64 id);

    // "SystemNumber-SystemName" of the open project, cleaned for a file name; def when neither.
    QString GetExportFileName(const QString& def);

    // Progress hooks; they run on the GUI thread only and take no lock.
    void SetProgressHooks(TProgressHooks hooks);
    void ShowProgress(const QString& caption);
    void SetProgressPosition(const void* sender, int percent);
    void SetProgressOnAbort(const TAbortHandler& handler);
    void HideProgress();

    // Listeners get every change notice in the order they were added; the id removes them.
    int AddListener(TNotifyBroadcast handler);
    void RemoveListener(int id);
    void Notify(const void* sender, const QString& message);

    // The built-in presets of the keying engine's registry, in registration order. The registry
    // sets it at start-up; unset means none.
    static std::function<APresets()> BuiltInPresets;

private:
    void DoOpenDatabase();
    static void CreateSettingsFile(const QString& name);
    void RunUpgrade(int version);

    QRecursiveMutex FLock;
    std::unique_ptr<TMinDatabase_Sqlite3> FSettingsDatabase;
    std::unique_ptr<TPwFile> FFile;
    TProgressHooks FProgress;
    struct RListener
    {
        int ID;
        TNotifyBroadcast Handler;
    };
    std::vector<RListener> FListeners;
    int FNextListenerId = 1;
};

// The one global object; created and freed by the entry routine after the translator.
extern TGlobal* Global;
