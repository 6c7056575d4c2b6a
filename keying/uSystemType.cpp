/*
 * Keeps the process-wide registries of system-type classes and built-in presets, creates and frees
 * system-type objects in two phases, and supplies the behaviour every system type shares. A type
 * reads and writes the project only through its TSystemTypeHost. Key-lock links come from the
 * host's sorted link lists, found by binary search. Locks are re-pinned through the virtual
 * UpdateLockPinning and then written once with SaveChangedLocks. Objects must be made by
 * CreateSystemType and freed by FreeSystemType, so that AfterConstruction and BeforeDestruction
 * run on the full derived type. A timer that RestartSaveTimer rearms delays each settings save.
 */
#include "keying/uSystemType.h"

#include <algorithm>
#include <exception>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QtDebug>

#include "data/uPwException.h"
#include "keying/uSystemTypeHost.h"

namespace {

// Built on first use, so it exists whatever order the callers run in. RegisterSystemTypeClass
// keeps it free of duplicate pointers.
std::vector<TSystemTypeClass>& SystemTypeClasses()
{
    static std::vector<TSystemTypeClass> classes;
    return classes;
}

// Built on first use. Every id in it comes from RegisterPreset or RegisterPresetAs, so each lies
// at or below -1001.
APresets& BuiltInPresetList()
{
    static APresets presets;
    return presets;
}

// C(n, n div 2), 0 for no chambers.
constexpr qint32 RotatingSequenceCounts[33] = {
    0,      1,       2,       3,       6,        10,       20,       35,       70,        126,       252,
    462,    924,     1716,    3432,    6435,     12870,    24310,    48620,    92378,     184756,    352716,
    705432, 1352078, 2704156, 5200300, 10400600, 20058300, 40116600, 77558760, 155117520, 300540195, 601080390};

} // namespace

// Needs the list sorted by KeyID; lower_bound gives the first link whose KeyID is not below keyId,
// or end. Callers must still compare KeyID, since for a key with no links this lands on the next
// key's first link.
TPointers::const_iterator FirstLinkOfKey(const TPointers& linksByKey, qint64 keyId)
{
    return std::lower_bound(linksByKey.begin(), linksByKey.end(), keyId,
                            [](void* p, qint64 id) { return static_cast<const RKeyLock*>(p)->KeyID < id; });
}

// Same as FirstLinkOfKey, over a list sorted by LockID.
TPointers::const_iterator FirstLinkOfLock(const TPointers& linksByLock, qint64 lockId)
{
    return std::lower_bound(linksByLock.begin(), linksByLock.end(), lockId,
                            [](void* p, qint64 id) { return static_cast<const RKeyLock*>(p)->LockID < id; });
}

// Walks the key's run of links from its first row, so the ids follow LinksByKey order, which sorts
// by LockID within a key. A key with no links gives an empty vector.
std::vector<qint64> LockIdsOfKey(TSystemTypeHost& host, qint64 keyId)
{
    const TPointers& links = host.LinksByKey();
    std::vector<qint64> ids;
    for (auto it = FirstLinkOfKey(links, keyId); it != links.end() && static_cast<const RKeyLock*>(*it)->KeyID == keyId;
         ++it)
        ids.push_back(static_cast<const RKeyLock*>(*it)->LockID);
    return ids;
}

// The same walk over LinksByLock; within a lock, the key ids keep the list's order.
std::vector<qint64> KeyIdsOfLock(TSystemTypeHost& host, qint64 lockId)
{
    const TPointers& links = host.LinksByLock();
    std::vector<qint64> ids;
    for (auto it = FirstLinkOfLock(links, lockId);
         it != links.end() && static_cast<const RKeyLock*>(*it)->LockID == lockId; ++it)
        ids.push_back(static_cast<const RKeyLock*>(*it)->KeyID);
    return ids;
}

// Null is ignored. Only std::exception from BeforeDestruction is caught and logged, so the object
// is still deleted when saving its settings fails.
void FreeSystemType(TSystemType* type)
{
    if (!type)
        return;
    try {
        type->BeforeDestruction();
    } catch (const std::exception& e) {
        // A deleter must not throw; the settings were saved at every change and before coding.
        qWarning() << "Saving the system-type settings failed:" << e.what();
    }
    delete type;
}

// Null when the class or its constructor is missing. The object is held by PSystemType before
// AfterConstruction runs, so if that throws, unwinding frees it through FreeSystemType, which runs
// BeforeDestruction.
PSystemType CreateSystemType(TSystemTypeClass cls, TSystemTypeHost* host)
{
    if (!cls || !cls->Construct)
        return nullptr;
    PSystemType type(cls->Construct(host));
    type->AfterConstruction();
    return type;
}

// Linear search in registration order. Registration refuses only the same class pointer twice, so
// when two classes share a name, the earlier one wins.
TSystemTypeClass FindSystemTypeClass(const QString& systemTypeName)
{
    for (TSystemTypeClass cls : SystemTypeClasses())
        if (cls->SystemTypeName() == systemTypeName)
            return cls;
    return nullptr;
}

PSystemType CreateSystemTypeByName(const QString& systemTypeName, TSystemTypeHost* host)
{
    return CreateSystemType(FindSystemTypeClass(systemTypeName), host);
}

// RelaxedRules is true only for the info value "yes"; absent or anything else gives false. The
// timer repeats every second, but SaveTimerTimer stops it at its first tick, so each start gives
// one save. The connection's context is the timer itself, so deleting it in the destructor ends
// the callbacks.
TSystemType::TSystemType(TSystemTypeHost* host) : FHost(host)
{
    RelaxedRules = FHost->GetInfo(QStringLiteral("RelaxedRules")) == QLatin1String("yes");
    SaveTimer = new QTimer();
    SaveTimer->setInterval(1000);
    SaveTimer->setSingleShot(false);
    QObject::connect(SaveTimer, &QTimer::timeout, SaveTimer, [this] { SaveTimerTimer(); });
}

// FHost is set before the move so that it points at the adopted host, which this object owns from
// here on.
void TSystemType::AdoptHost(std::unique_ptr<TSystemTypeHost> host)
{
    FHost = host.get();
    FOwnedHost = std::move(host);
}

TSystemType::~TSystemType()
{
    FreeSettingsPanel();
    delete SaveTimer;
}

void TSystemType::AfterConstruction() {}

void TSystemType::BeforeDestruction() {}

void TSystemType::SetReverseBitting(bool value)
{
    ReverseBitting = value;
}

// Unlike SetReverseBitting, also writes the value to the project info, where the constructor reads
// it back.
void TSystemType::SetRelaxedRules(bool value)
{
    RelaxedRules = value;
    FHost->SetInfo(QStringLiteral("RelaxedRules"), value ? QStringLiteral("yes") : QStringLiteral("no"));
}

QString TSystemType::SystemTypeName() const
{
    return ClassSystemTypeName();
}

QString TSystemType::ShortName() const
{
    return ClassShortName();
}

QString TSystemType::LongName() const
{
    return ClassLongName();
}

// The base opens nothing, so GetPhantomLocks finds no locks for it.
bool TSystemType::KeyOpensLock(RKey*, RLock*)
{
    return false;
}

// Collapses rect to zero width and height at its top-left corner and returns false: nothing was
// drawn.
bool TSystemType::DrawKey(QPainter&, RKey*, QRect& rect)
{
    rect.setRight(rect.left());
    rect.setBottom(rect.top());
    return false;
}

bool TSystemType::DrawLock(QPainter&, RLock*, QRect& rect)
{
    rect.setRight(rect.left());
    rect.setBottom(rect.top());
    return false;
}

// The dialog edits a copy, so hardware stays as it was when the user cancels.
bool TSystemType::NewHardware(RHardware& hardware)
{
    RHardware entered = hardware;
    if (!FHost->AskNewHardware(entered))
        return false;
    hardware = entered;
    return true;
}

bool TSystemType::HasRelease()
{
    return FHost->GetLastReleaseId() != 0;
}

// Locks, in LocksByOrder order, that the key opens by the type's rules without being linked to
// them. A null key gives none.
ALockRefs TSystemType::GetPhantomLocks(RKey* key)
{
    ALockRefs result;
    if (!key)
        return result;
    for (void* p : FHost->LocksByOrder()) {
        auto* lock = static_cast<RLock*>(p);
        if (!FHost->HasKeyLock(key->ID, lock->ID) && KeyOpensLock(key, lock))
            result.push_back(lock);
    }
    return result;
}

// True when the key has no locks. Each lock is re-pinned unless it keeps its stored pinning or its
// derived pinning equals the stored one. A released lock (Version > 0) that would change ends the
// walk with false unless force is set, which sets its Version to 0. Locks before it may already be
// re-pinned in memory, and that return saves nothing.
bool TSystemType::RepinLocksOfKey(RKey* key, bool force, bool save)
{
    const ALockRefs locks = LocksOfKey(key);
    if (locks.empty())
        return true;
    for (RLock* lock : locks) {
        // A lock whose pinning stays as it is stays in its release: only a change of its pinning makes it pending.
        if (FHost->KeepsStoredPinning(lock->ID) || DerivedPinning(lock) == lock->Pinning)
            continue;
        if (lock->Version > 0) {
            if (!force)
                return false;
            lock->Version = 0;
        }
        UpdateLockPinning(lock, false);
    }
    if (save)
        FHost->SaveChangedLocks();
    return true;
}

void TSystemType::RepinAllLocks()
{
    // Copy: re-pinning must not depend on the list staying untouched while locks are written.
    const TPointers locks = FHost->LocksById();
    for (void* p : locks)
        UpdateLockPinning(static_cast<RLock*>(p), false);
    // One write for all locks, after every UpdateLockPinning ran with save false.
    FHost->SaveChangedLocks();
}

std::vector<RRepinnedLock> TSystemType::RepinKeepingStoredPinning()
{
    std::vector<RRepinnedLock> kept;
    const TPointers locks = FHost->LocksById();
    for (void* p : locks) {
        auto* lock = static_cast<RLock*>(p);
        // Pinning and Modified are captured so that a kept lock can be put back exactly.
        const QString stored = lock->Pinning;
        const bool modified = lock->Modified;
        UpdateLockPinning(lock, false);
        // A lock is kept only when its pinning would change, it had a pinning and it has a key
        // with cuts; an empty stored pinning takes the new one. Example: stored "12/3", new
        // "12/4", a linked key with cuts: the lock holds "12/3" again and "12/4" is returned.
        if (lock->Pinning == stored || stored.isEmpty() || !HasCodedKey(*lock))
            continue;
        kept.push_back({lock, lock->Pinning});
        lock->Pinning = stored;
        lock->Modified = modified;
    }
    FHost->SaveChangedLocks();
    return kept;
}

// Walks the lock's run in LinksByLock; a key id the host cannot find is skipped.
bool TSystemType::HasCodedKey(const RLock& lock)
{
    const TPointers& links = FHost->LinksByLock();
    for (auto it = FirstLinkOfLock(links, lock.ID);
         it != links.end() && static_cast<const RKeyLock*>(*it)->LockID == lock.ID; ++it)
        if (const RKey* key = FHost->FindKeyById(static_cast<const RKeyLock*>(*it)->KeyID); key && !key->Cuts.isEmpty())
            return true;
    return false;
}

QString TSystemType::StoredPinningFault(RLock*)
{
    return QStringLiteral("RepinReason.Keys");
}

// False for a project with no keys; otherwise true only when every key in the host's key array has
// cuts.
bool TSystemType::AllKeysCoded()
{
    const qsizetype count = FHost->KeyCount();
    if (count == 0)
        return false;
    for (qsizetype i = 0; i < count; ++i)
        if (FHost->KeyAt(i)->Cuts.isEmpty())
            return false;
    return true;
}

// Uses FastPhantomSearch when the type has one; otherwise it checks each key in KeysById order
// with GetPhantomLocks. Returns how many phantom keys it found, leaving their ids ascending in
// PhantomKeyIds.
qint32 TSystemType::FindPhantoms()
{
    const TPointers keys = FHost->KeysById();
    const auto n = static_cast<qint32>(keys.size());
    PhantomKeyIds.clear();
    PhantomNotice.clear();
    if (FastPhantomSearch(PhantomKeyIds)) {
        DoProgress(100);
        return static_cast<qint32>(PhantomKeyIds.size());
    }
    PhantomKeyIds.reserve(keys.size());
    QElapsedTimer clock;
    clock.start();
    // Progress goes out at most every 250 ms. With n = 400 keys, at i = 100 it reports 100 * 100 /
    // 400 = 25 percent.
    qint64 nextReport = 250;
    for (qint32 i = 0; i < n; ++i) {
        auto* key = static_cast<RKey*>(keys[static_cast<std::size_t>(i)]);
        if (!GetPhantomLocks(key).empty())
            PhantomKeyIds.push_back(key->ID);
        if (clock.elapsed() > nextReport) {
            nextReport = clock.elapsed() + 250;
            DoProgress(i * 100 / n);
        }
    }
    DoProgress(100);
    std::sort(PhantomKeyIds.begin(), PhantomKeyIds.end());
    return static_cast<qint32>(PhantomKeyIds.size());
}

// Example: "12/345" gives "345/12", and "123" gives "321"; applying it twice gives the text back.
QString TSystemType::ApplyReverseBitting(const QString& text) const
{
    if (!ReverseBitting || text.isEmpty())
        return text;
    // A pinning keeps each chamber's pins bottom first: only the chambers change places.
    if (text.contains(QLatin1Char('/'))) {
        QStringList chambers = text.split(QLatin1Char('/'));
        std::reverse(chambers.begin(), chambers.end());
        return chambers.join(QLatin1Char('/'));
    }
    QString reversed = text;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

void TSystemType::DoProgress(qint32 percent)
{
    FHost->SetProgressPosition(percent);
}

// Stopping first makes every call restart the full second, so a burst of changes ends in one save
// a second after the last.
void TSystemType::RestartSaveTimer(bool enable)
{
    SaveTimer->stop();
    if (enable)
        SaveTimer->start();
}

// Stops before saving, so the repeating timer fires once per restart.
void TSystemType::SaveTimerTimer()
{
    SaveTimer->stop();
    SaveSettings();
}

bool TSystemType::IsSaveTimerActive() const
{
    return SaveTimer->isActive();
}

// Reads the table of C(n, n div 2) and throws EPwError outside 0..32. Example: 4 chambers gives
// C(4, 2) = 6.
qint32 TSystemType::GetRotatingSequenceCount(qint32 numberOfChambers)
{
    if (numberOfChambers < 0 || numberOfChambers > 32)
        throw EPwError(QStringLiteral("[TSystemType.GetRotatingSequenceCount] Invalid NumberOfChambers"));
    return RotatingSequenceCounts[numberOfChambers];
}

// Lexicographic byte comparison giving negative, zero or positive. The first differing byte gives
// its difference: {1,2} against {1,4} gives -2. When one is a prefix of the other, the length
// difference decides: {1,2} against {1,2,0} gives -1.
qint32 TSystemType::CompareCuts(const TBytes& a, const TBytes& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (a[i] != b[i])
            return static_cast<qint32>(a[i]) - static_cast<qint32>(b[i]);
    return static_cast<qint32>(a.size()) - static_cast<qint32>(b.size());
}

// Returns the class's index. A class already registered keeps its first index and is not added
// again.
qint32 RegisterSystemTypeClass(TSystemTypeClass cls)
{
    auto& classes = SystemTypeClasses();
    auto it = std::find(classes.begin(), classes.end(), cls);
    if (it != classes.end())
        return static_cast<qint32>(it - classes.begin());
    classes.push_back(cls);
    return static_cast<qint32>(classes.size()) - 1;
}

qint32 SystemTypeClassCount()
{
    return static_cast<qint32>(SystemTypeClasses().size());
}

// Throws EPwError for an index outside the registered range.
TSystemTypeClass SystemTypeClass(qint32 index)
{
    const auto& classes = SystemTypeClasses();
    if (index < 0 || index >= static_cast<qint32>(classes.size()))
        throw EPwError(QStringLiteral("SystemTypeClass index out of bounds ") + QString::number(index));
    return classes[static_cast<std::size_t>(index)];
}

// When a preset of the same system type is already listed, its id is returned and nothing is
// added. Otherwise the new one gets one below the lowest id, starting from -1000: an empty list
// gives -1001, the next type -1002.
qint64 RegisterPreset(const RPreset& preset)
{
    APresets& presets = BuiltInPresetList();
    qint64 lowest = -1000;
    for (const RPreset& p : presets) {
        if (p.SystemType == preset.SystemType)
            return p.ID;
        lowest = std::min(lowest, p.ID);
    }
    RPreset added = preset;
    added.ID = lowest - 1;
    presets.push_back(added);
    return added.ID;
}

// A listed preset of the same type returns its id. When the first match only shares the id, the
// preset goes through RegisterPreset and gets the next free id; an id above -1001 does the same.
// Otherwise it is added with that id. On an empty list, id -1005 gives -1005, and a later
// RegisterPreset gives -1006.
qint64 RegisterPresetAs(const RPreset& preset, qint64 id)
{
    APresets& presets = BuiltInPresetList();
    for (const RPreset& p : presets)
        if (p.SystemType == preset.SystemType || p.ID == id)
            return p.SystemType == preset.SystemType ? p.ID : RegisterPreset(preset);
    if (id > -1001)
        return RegisterPreset(preset);
    RPreset added = preset;
    added.ID = id;
    presets.push_back(added);
    return id;
}

const APresets& BuiltInPresets()
{
    return BuiltInPresetList();
}

// Later registrations start again at index 0 and at preset id -1001.
void ClearSystemTypeRegistries()
{
    SystemTypeClasses().clear();
    BuiltInPresetList().clear();
}
