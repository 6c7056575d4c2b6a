#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <QPointer>
#include <QRect>
#include <QString>

#include "data/CommonUtils.h"
#include "data/PwTypes.h"

class QPainter;
class QTimer;
class QWidget;
class TSystemTypeHost;
class TSystemType;

// One mask per chamber; bit d set: a shear line at depth d (depths 0..31).
using TShearLines = std::vector<quint64>;
using ALockRefs = std::vector<RLock*>;

// A lock whose stored pinning re-pinning would change, and the pinning its keys give it now.
struct RRepinnedLock
{
    RLock* Lock = nullptr;
    QString Pinning;
};

// The keys a question answered Yes named for new cuts (the kept locks it named leave the kept set at once, so that
// they follow their keys). Nothing else is approved by it.
struct TCodedApproval
{
    std::vector<qint64> Keys; // ascending

    bool CoversKey(qint64 id) const;
    void AddKeys(const std::vector<qint64>& ids);
    void Spend() { Keys.clear(); }
};

// Class reference of a system type: its class operations and its constructor.
struct TSystemTypeClassInfo
{
    QString (*SystemTypeName)();
    QString (*ShortName)();
    QString (*LongName)();
    // Runs the constructor only; use CreateSystemType for a ready object.
    TSystemType* (*Construct)(TSystemTypeHost* host);
};
using TSystemTypeClass = const TSystemTypeClassInfo*;

// Runs the before-destruction steps (saving the settings), then deletes. Virtual calls are not possible from
// the destructor, so every owner frees the object this way.
void FreeSystemType(TSystemType* type);
struct TSystemTypeFreer
{
    void operator()(TSystemType* type) const { FreeSystemType(type); }
};
using PSystemType = std::unique_ptr<TSystemType, TSystemTypeFreer>;

// Constructs an object of the class and runs its after-construction steps (load settings, enabling).
PSystemType CreateSystemType(TSystemTypeClass cls, TSystemTypeHost* host);
// The first registered class with that type name; null when none.
TSystemTypeClass FindSystemTypeClass(const QString& systemTypeName);
// FindSystemTypeClass and CreateSystemType; null when the name is not registered.
PSystemType CreateSystemTypeByName(const QString& systemTypeName, TSystemTypeHost* host);

// Rules of one kind of lock system. The virtual operations are declared in their slot order.
class TSystemType
{
public:
    explicit TSystemType(TSystemTypeHost* host);
    virtual ~TSystemType();
    TSystemType(const TSystemType&) = delete;
    TSystemType& operator=(const TSystemType&) = delete;

    // Two-phase creation: run by CreateSystemType after the constructor and by the deleter before the
    // destructor, where virtual calls reach the most derived type.
    virtual void AfterConstruction();
    virtual void BeforeDestruction();

    virtual void LoadSettings() = 0;
    virtual void SaveSettings() = 0;
    virtual void SetReverseBitting(bool value);
    virtual void SetRelaxedRules(bool value);
    virtual QString SystemTypeName() const;
    virtual QString ShortName() const;
    virtual QString LongName() const;
    virtual void GenerateBittings() = 0;
    virtual void UpdateSettingsEnabled();
    virtual bool IsValidBittingText(const QString& text) = 0;
    // True when text can be stored as a key's cuts and kept by coding as typed, whatever the rules say of it
    // (they are the coding and phantom check's business); by default only a valid bitting can.
    virtual bool CanStoreBitting(const QString& text) { return IsValidBittingText(text); }
    // Why no key may have these cuts (stored order), whatever else is said of them (an interchangeable core's
    // control key, say): a clause, translated; "" when nothing forbids them. Every path that gives a key cuts
    // asks it.
    virtual QString ReservedCutsReason(const QString& text)
    {
        (void)text;
        return QString();
    }
    virtual void EnsureValidMasterKey() = 0;
    virtual bool KeyOpensLock(RKey* key, RLock* lock);
    virtual void UpdateLockPinning(RLock* lock, bool save) = 0;
    virtual bool DrawKey(QPainter& canvas, RKey* key, QRect& rect);
    virtual bool DrawLock(QPainter& canvas, RLock* lock, QRect& rect);
    virtual void ApplyPreset(qint64 id) = 0;
    virtual void GetPresetData(RPreset& preset) = 0;
    virtual void CountKey(RJobKey* jobKey, qint32 quantity, RHardwareCounter& counter) = 0;
    virtual void CountLock(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter) = 0;
    virtual bool NewHardware(RHardware& hardware);
    // Why the lock's stored pinning (its Pinning) is not the one its keys give: a phrase code.
    virtual QString StoredPinningFault(RLock* lock);
    // Why the type cannot pin its locks now (a control key that is not valid, say), translated; "" when it can.
    virtual QString PinningRefusal() { return QString(); }
    // The pinning the lock's keys give it now, whatever it holds; the base has no pinning of its own.
    virtual QString DerivedPinning(RLock* lock) { return lock ? lock->Pinning : QString(); }
    // Why coding gave the key other cuts than its previous ones, translated (the first reason found).
    virtual QString RecutReason(RKey* key, const QString& previousCuts);
    // A master key the project held that LoadSettings could not take, as stored; "" when none.
    virtual QString DroppedMasterKey() const { return QString(); }

    // The settings panel, built on first need (the key-system page gives it a parent); the type owns it.
    // Null for a type without a panel.
    virtual QWidget* GetSettingsPanel();

    static QString ClassSystemTypeName() { return QString(); }
    static QString ClassShortName() { return QStringLiteral("TSystemType.ShortName"); }
    static QString ClassLongName() { return QStringLiteral("TSystemType.LongName"); }

    // Not overridden.
    ALockRefs GetPhantomLocks(RKey* key);
    bool RepinLocksOfKey(RKey* key, bool force, bool save);
    void RepinAllLocks();
    // RepinAllLocks for a load: a coded lock (a stored pinning, a key with a bitting) whose pinning would change
    // keeps the stored one and is returned instead, so that nothing installed changes unasked.
    std::vector<RRepinnedLock> RepinKeepingStoredPinning();
    bool AllKeysCoded();
    qint32 FindPhantoms();

    // The one gate through which what a coded system hangs on changes (the gate file). Each tells what the change
    // alters of what is coded, asks through the host, and leaves everything as it was on No.
    // Code System: GenerateBittings, then one question when it gave new cuts to coded keys whose cuts were valid
    // and that no Yes approved (Approved), or would re-pin locks whose stored pinning the user kept; a kept lock that
    // the coding does not concern keeps its pinning. False when the user said No.
    bool CodeSystem();
    // Runs change(), which alters the keys or links of these locks: when that alters what the keys of a lock whose
    // stored pinning the user kept give it, asks once naming them; Yes lets them follow their keys again, No runs
    // undo() and takes back what was written meanwhile. False for No.
    bool ChangeKeptLocks(const ALockRefs& locks, const std::function<void()>& change,
                         const std::function<void()>& undo);
    // The key's cuts go from previousCuts to those it holds now (not yet written): ChangeKeptLocks over its locks.
    // False for No, and the key holds previousCuts again.
    bool ConfirmKeyCuts(RKey* key, const QString& previousCuts);
    // The locks the key is linked to.
    ALockRefs LocksOfKey(const RKey* key);
    // What the user approved with a Yes: the keys its question named for new cuts. Code System gives them new cuts
    // without asking again and asks about every other; the approval is spent once a Code System kept its work.
    TCodedApproval Approved;
    // Stored text to display form and back (its own inverse) when ReverseBitting is set: a bitting
    // symbol by symbol, a pinning ("/"-separated chambers) chamber by chamber.
    QString ApplyReverseBitting(const QString& text) const;
    void DoProgress(qint32 percent);
    void RestartSaveTimer(bool enable);
    void SaveTimerTimer();
    bool IsSaveTimerActive() const;
    static qint32 GetRotatingSequenceCount(qint32 numberOfChambers);
    static qint32 CompareCuts(const TBytes& a, const TBytes& b);

    TSystemTypeHost* Host() const { return FHost; }
    // Makes the object own its host (the project file's adapter), freed after the object.
    void AdoptHost(std::unique_ptr<TSystemTypeHost> host);

    // Guarded: the page that shows the panel may go first (it detaches the panel then), or the type may free
    // the panel while a page still shows it.
    QPointer<QWidget> SettingsPanel;
    bool ReverseBitting = false;
    bool RelaxedRules = false;
    std::vector<qint64> PhantomKeyIds;
    QTimer* SaveTimer = nullptr;
    bool Generating = false;
    bool PinWarnings = false;
    // What the last coding run that ended well leaves for the user to know (translated); emptied as every run starts.
    QString CodingNotice;
    // What the last phantom check found besides its count (translated); emptied as every check starts.
    QString PhantomNotice;
    // What the next coding run keeps as it is, whatever it would give them: these keys' cuts, as if typed by hand, and
    // the pinning these locks hold, which their keys must fit. Ids, ascending; the caller empties them after the run.
    struct RCodingHolds
    {
        std::vector<qint64> Keys;
        std::vector<qint64> Locks;
    } Holds;
    // The keys that the last coding run left opening a lock they are not linked to, ascending.
    std::vector<qint64> CodingOpeners;
    // What the user hears after an Abort that came while the run wrote its results, which it took back (translated);
    // empty when the run stopped before it wrote anything (or was not aborted).
    QString AbortNotice;

protected:
    // A whole-project phantom search faster than key by key; false when the type has none. It must give
    // exactly what the key-by-key search over KeyOpensLock gives.
    virtual bool FastPhantomSearch(std::vector<qint64>& keyIds)
    {
        (void)keyIds;
        return false;
    }
    // Frees SettingsPanel (and its controls); defined with the panel code.
    void FreeSettingsPanel();
    bool HasRelease();
    // A key linked to the lock has a bitting.
    bool HasCodedKey(const RLock& lock);

private:
    TSystemTypeHost* FHost;
    std::unique_ptr<TSystemTypeHost> FOwnedHost;
};

// Registries, filled at start-up in registration order.
qint32 RegisterSystemTypeClass(TSystemTypeClass cls);
qint32 SystemTypeClassCount();
TSystemTypeClass SystemTypeClass(qint32 index);
qint64 RegisterPreset(const RPreset& preset);
// The same with the preset's own id (below -1000), so that a type's id does not depend on which types are built
// in; a taken id falls back to the next free one as RegisterPreset gives it.
qint64 RegisterPresetAs(const RPreset& preset, qint64 id);
const APresets& BuiltInPresets();
// Registers every system type and its built-in preset in the program's order (generic inline first).
void RegisterSystemTypes();
// Fills the project file's hooks (create, free, re-pin, enabling) and the global object's view of the built-in
// presets; run by RegisterSystemTypes.
void InstallSystemTypeHooks();
// Empties both registries (program end, tests).
void ClearSystemTypeRegistries();
