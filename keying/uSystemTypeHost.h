#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <QString>

#include "data/CommonUtils.h"
#include "data/PwTypes.h"

// What a system type needs from the open project and the global object. The program's implementation forwards
// to TPwFile and Global; tests give a fake. Lookup lists hold RKey* / RLock* / RKeyLock* / RHardware* with the
// sort orders of the project file.
class TSystemTypeHost
{
public:
    virtual ~TSystemTypeHost() = default;

    // Project info table ("" when absent; writing an unchanged value is no change).
    virtual QString GetInfo(const QString& name) = 0;
    virtual void SetInfo(const QString& name, const QString& value) = 0;
    // 0 while the project has no release.
    virtual qint64 GetLastReleaseId() = 0;

    // Keys, locks and links; pointers are valid until the next add or delete of their kind.
    // The project's key array (load order by id, new keys appended).
    virtual qsizetype KeyCount() = 0;
    virtual RKey* KeyAt(qsizetype index) = 0;
    virtual const TPointers& KeysById() = 0;
    virtual const TPointers& LocksById() = 0;
    virtual const TPointers& LocksByOrder() = 0;
    virtual const TPointers& LinksByKey() = 0;  // KeyID, then LockID
    virtual const TPointers& LinksByLock() = 0; // LockID
    virtual RKey* FindKeyById(qint64 id) = 0;
    virtual RLock* FindLockById(qint64 id) = 0;
    virtual bool HasKeyLock(qint64 keyId, qint64 lockId) = 0;
    // Whether the key was linked to the lock before (released, or earlier in this session); a host that cannot tell
    // says no.
    virtual bool LinkExisted(qint64 keyId, qint64 lockId)
    {
        (void)keyId;
        (void)lockId;
        return false;
    }
    virtual void UpdateLock(RLock* lock) = 0;
    virtual void SaveChangedKeys() = 0;
    virtual void SaveChangedLocks() = 0;
    // The same for a long write, telling the rows written of those to write as it goes (and once more at its end);
    // a host that cannot tell writes as the plain ones do.
    using TRowProgress = std::function<void(qint64 done, qint64 total)>;
    virtual void SaveChangedKeysReporting(const TRowProgress& progress)
    {
        (void)progress;
        SaveChangedKeys();
    }
    virtual void SaveChangedLocksReporting(const TRowProgress& progress)
    {
        (void)progress;
        SaveChangedLocks();
    }

    // Hardware.
    virtual qint64 GetDefaultHardwareId() = 0;
    virtual const TPointers& HardwareByPartNumber() = 0;
    // Ask for a new hardware part (new-hardware dialog); false when cancelled.
    virtual bool AskNewHardware(RHardware& hardware) = 0;

    // Global object: presets and progress.
    virtual RPreset GetPreset(qint64 id) = 0;                                  // cleared record (ID 0) when not found
    virtual std::vector<RIDCaption> PresetList(const QString& systemType) = 0; // sorted by name, ID = preset id
    virtual void SetProgressPosition(qint32 percent) = 0;
    virtual void SetProgressOnAbort(std::function<void()> handler) = 0;
    virtual void ProcessEvents() = 0;

    // A translated warning box (caption and text are phrase codes).
    virtual void ShowWarning(const QString& captionCode, const QString& textCode) = 0;

    // Whether the lock keeps a stored pinning that the user chose to keep; re-pinning leaves such a lock alone until
    // FollowKeys lets it follow its keys again.
    virtual bool KeepsStoredPinning(qint64 lockId)
    {
        (void)lockId;
        return false;
    }
    virtual void FollowKeys(qint64 lockId) { (void)lockId; }
    // The user's say on a change of a coded system (translated title and text, No the default); without a window
    // (the batch mode, which builds a new system) a change is taken.
    virtual bool ConfirmCodedChange(const QString& title, const QString& text);
    // Everything written to the project from here on can still be taken back: Keep() keeps it, the end of the
    // object without it rolls the project's database back. Null where the project has no database.
    class TUndoPoint
    {
    public:
        virtual ~TUndoPoint() = default;
        virtual void Keep() = 0;
    };
    virtual std::unique_ptr<TUndoPoint> StartUndoPoint() { return nullptr; }
};

// The first row of a LinksByKey list with this key id or a greater one: the key's links run from there while their
// KeyID is its id.
TPointers::const_iterator FirstLinkOfKey(const TPointers& linksByKey, qint64 keyId);
// The first row of a LinksByLock list with this lock id or a greater one: the lock's links run from there while
// their LockID is its id.
TPointers::const_iterator FirstLinkOfLock(const TPointers& linksByLock, qint64 lockId);
// The ids of the locks linked to the key, ascending.
std::vector<qint64> LockIdsOfKey(TSystemTypeHost& host, qint64 keyId);
// The ids of the keys linked to the lock, as its LinksByLock rows run.
std::vector<qint64> KeyIdsOfLock(TSystemTypeHost& host, qint64 lockId);

// What only the window layer can do for the system types; it fills these at start-up. Unset (batch mode, tests)
// a warning is not shown and no new hardware part is entered.
struct TSystemTypeUiHooks
{
    std::function<void(const QString& captionCode, const QString& textCode)> ShowWarning;
    std::function<bool(RHardware& hardware)> AskNewHardware;
    // A destructive question: true for Yes.
    std::function<bool(const QString& title, const QString& text)> ConfirmCodedChange;
};
TSystemTypeUiHooks& SystemTypeUiHooks();
