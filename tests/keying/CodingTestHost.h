/*
 * An in-memory TSystemTypeHost that the coding, pinning and drawing tests run against, plus
 * helpers that build configured types. Keys, locks, links and hardware live in deques: push_back
 * there keeps references valid, so a test may hold an RKey& across later AddKey calls. Every add,
 * link or unlink rebuilds the sorted pointer vectors handed out to the type. Saves, progress
 * reports, the abort handler and warnings are only counted or recorded, so tests can assert on
 * them. MakeType and SetFourPinRules set small rule sets. StepwiseClass builds a subclass so the
 * same rules run through a second code path.
 */
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "keying/uSystemTypeHost.h"
#include "keying/uSystemType_GenericInline.h"

namespace codingtest {

// A project in memory with keys, locks and links for the coding, pinning and drawing tests.
class TProjectHost : public TSystemTypeHost
{
public:
    // GetInfo returns an empty QString for a name never set.
    std::map<QString, QString> Info;
    std::deque<RKey> KeyStore;
    std::deque<RLock> LockStore;
    std::deque<RKeyLock> LinkStore;
    std::deque<RHardware> HardwareStore;
    qint64 DefaultHardwareId = 0;
    // One count per call of the matching save, so a failed or aborted run is expected to leave
    // them at 0.
    int SavedKeys = 0;
    int SavedLocks = 0;
    int Warnings = 0;
    std::vector<RLock*> UpdatedLocks;
    // Every percent passed to SetProgressPosition, in order of arrival.
    std::vector<qint32> Progress;
    // Whatever SetProgressOnAbort last received. A test calls it to act as the user pressing
    // Abort, and expects it empty once a run ends.
    std::function<void()> AbortHandler;
    // Called after each percent is recorded, so it sees Progress already holding the new value.
    std::function<void(qint32)> OnProgress;
    qint64 LastReleaseId = 0;
    std::set<std::pair<qint64, qint64>> FormerLinks; // (key id, lock id) of links taken away

    // ID and Order are the index plus one, and Number counts from zero. For example, the third key
    // gets ID 3, "K2" and Order 3. A default key has no cuts and version 0.
    RKey& AddKey(const QString& cuts = QString(), qint64 version = 0)
    {
        RKey k;
        k.ID = qint64(KeyStore.size()) + 1;
        k.Number = QStringLiteral("K%1").arg(KeyStore.size());
        k.Order = qint32(KeyStore.size()) + 1;
        k.Cuts = cuts;
        k.Version = version;
        KeyStore.push_back(k);
        Rebuild();
        return KeyStore.back();
    }
    RLock& AddLock(const QString& pinning = QString())
    {
        RLock l;
        l.ID = qint64(LockStore.size()) + 1;
        l.Number = QStringLiteral("L%1").arg(LockStore.size());
        l.Order = qint32(LockStore.size()) + 1;
        l.Pinning = pinning;
        LockStore.push_back(l);
        Rebuild();
        return LockStore.back();
    }
    // Links the key at index k to the lock at index l.
    void Link(int k, int l)
    {
        // The link's third field is always 0 here.
        LinkStore.push_back({KeyStore[std::size_t(k)].ID, LockStore[std::size_t(l)].ID, 0});
        Rebuild();
    }

    // Takes the link away; it existed, as a project remembers it did.
    void Unlink(int k, int l)
    {
        const qint64 key = KeyStore[std::size_t(k)].ID;
        const qint64 lock = LockStore[std::size_t(l)].ID;
        FormerLinks.insert({key, lock});
        LinkStore.erase(std::remove_if(LinkStore.begin(), LinkStore.end(),
                                       [&](const RKeyLock& x) { return x.KeyID == key && x.LockID == lock; }),
                        LinkStore.end());
        Rebuild();
    }

    QString GetInfo(const QString& name) override
    {
        auto it = Info.find(name);
        return it == Info.end() ? QString() : it->second;
    }
    void SetInfo(const QString& name, const QString& value) override { Info[name] = value; }
    qint64 GetLastReleaseId() override { return LastReleaseId; }
    qsizetype KeyCount() override { return qsizetype(KeyStore.size()); }
    RKey* KeyAt(qsizetype index) override { return &KeyStore[std::size_t(index)]; }
    // LocksById and LocksByOrder return the same insertion-ordered vector. Both orders agree with
    // it while Order keeps the value AddLock gave it.
    const TPointers& KeysById() override { return FKeys; }
    const TPointers& LocksById() override { return FLocks; }
    const TPointers& LocksByOrder() override { return FLocks; }
    const TPointers& LinksByKey() override { return FLinksByKey; }
    const TPointers& LinksByLock() override { return FLinksByLock; }
    // Linear search; returns nullptr when no key has the ID.
    RKey* FindKeyById(qint64 id) override
    {
        for (RKey& k : KeyStore)
            if (k.ID == id)
                return &k;
        return nullptr;
    }
    RLock* FindLockById(qint64 id) override
    {
        for (RLock& l : LockStore)
            if (l.ID == id)
                return &l;
        return nullptr;
    }
    bool LinkExisted(qint64 keyId, qint64 lockId) override { return FormerLinks.count({keyId, lockId}) > 0; }
    // Linear search over every link row.
    bool HasKeyLock(qint64 keyId, qint64 lockId) override
    {
        for (const RKeyLock& x : LinkStore)
            if (x.KeyID == keyId && x.LockID == lockId)
                return true;
        return false;
    }
    // Only records the pointer, for tests to inspect.
    void UpdateLock(RLock* lock) override { UpdatedLocks.push_back(lock); }
    // Counts the call and clears Modified on every key, not only the changed ones.
    void SaveChangedKeys() override
    {
        ++SavedKeys;
        for (RKey& k : KeyStore)
            k.Modified = false;
    }
    void SaveChangedLocks() override
    {
        ++SavedLocks;
        for (RLock& l : LockStore)
            l.Modified = false;
    }
    qint64 GetDefaultHardwareId() override { return DefaultHardwareId; }
    // Rebuilt on each call and sorted by PartNumber, so "A-100" comes before "B-200" whatever the
    // store order.
    const TPointers& HardwareByPartNumber() override
    {
        FHardware.clear();
        for (RHardware& h : HardwareStore)
            FHardware.push_back(&h);
        std::sort(FHardware.begin(), FHardware.end(), [](void* a, void* b) {
            return static_cast<RHardware*>(a)->PartNumber < static_cast<RHardware*>(b)->PartNumber;
        });
        return FHardware;
    }
    bool AskNewHardware(RHardware&) override { return false; }
    RPreset GetPreset(qint64) override { return {}; }
    std::vector<RIDCaption> PresetList(const QString&) override { return {}; }
    void SetProgressPosition(qint32 percent) override
    {
        Progress.push_back(percent);
        if (OnProgress)
            OnProgress(percent);
    }
    // Replaced on each call; an empty function clears it.
    void SetProgressOnAbort(std::function<void()> handler) override { AbortHandler = std::move(handler); }
    void ProcessEvents() override {}
    void ShowWarning(const QString&, const QString&) override { ++Warnings; }

private:
    TPointers FKeys, FLocks, FLinksByKey, FLinksByLock, FHardware;

    // Rebuilt from scratch because erasing from LinkStore invalidates pointers into it. Links are
    // sorted by (key, lock) and by (lock, key). For example, links (2,1),(1,2),(1,1) give
    // (1,1),(1,2),(2,1) by key and (1,1),(2,1),(1,2) by lock.
    void Rebuild()
    {
        FKeys.clear();
        FLocks.clear();
        FLinksByKey.clear();
        for (RKey& k : KeyStore)
            FKeys.push_back(&k);
        for (RLock& l : LockStore)
            FLocks.push_back(&l);
        for (RKeyLock& x : LinkStore)
            FLinksByKey.push_back(&x);
        FLinksByLock = FLinksByKey;
        std::sort(FLinksByKey.begin(), FLinksByKey.end(), [](void* a, void* b) {
            auto* x = static_cast<RKeyLock*>(a);
            auto* y = static_cast<RKeyLock*>(b);
            return x->KeyID != y->KeyID ? x->KeyID < y->KeyID : x->LockID < y->LockID;
        });
        std::sort(FLinksByLock.begin(), FLinksByLock.end(), [](void* a, void* b) {
            auto* x = static_cast<RKeyLock*>(a);
            auto* y = static_cast<RKeyLock*>(b);
            return x->LockID != y->LockID ? x->LockID < y->LockID : x->KeyID < y->KeyID;
        });
    }
};

// A generic inline type on the host, set to a small rule set: symbols 0..deepest, the given master key,
// the last chamber progressed first.
inline PSystemType MakeType(TProjectHost& host, const QString& master, int deepest = 5, int minPinSize = 1)
{
    // Cut symbols are the first deepest+1 characters of 0..F, so deepest 5 gives "012345". The
    // minimum cut difference 2 and at most 3 alike adjacent cuts are fixed.
    PSystemType type = CreateSystemType(&TSystemType_GenericInline::ClassInfo, &host);
    auto* t = static_cast<TSystemType_GenericInline*>(type.get());
    t->SetNumberPins(qint32(master.size()));
    t->SetCutSymbols(QStringLiteral("0123456789ABCDEF").left(deepest + 1));
    t->SetDeepestFirstCut(deepest);
    t->SetMinCutDiff(2);
    t->SetMinPinSize(minPinSize);
    t->SetMaxAdjDiff(5);
    t->SetMaxAlikeAdjCuts(3);
    t->SetCylinderOrder(QString());
    t->SetMasterKey(master);
    return type;
}

// A plain static_cast, valid only for types created from the GenericInline class info or
// StepwiseClass.
inline TSystemType_GenericInline* Generic(const PSystemType& type)
{
    return static_cast<TSystemType_GenericInline*>(type.get());
}

// A type that changes nothing but is not the plain type: it codes through the class's own steps.
class TStepwiseType : public TSystemType_GenericInline
{
public:
    using TSystemType_GenericInline::TSystemType_GenericInline;
};

// Reuses the GenericInline names but its factory builds TStepwiseType, so the created object is
// not of the plain class.
inline const TSystemTypeClassInfo StepwiseClass = {
    &TSystemType_GenericInline::ClassSystemTypeName, &TSystemType_GenericInline::ClassShortName,
    &TSystemType_GenericInline::ClassLongName,
    [](TSystemTypeHost* host) -> TSystemType* { return new TStepwiseType(host); }};

// Four pins of six depths, every cut a step apart, under the master key 1234: a small system whose codes run out
// soon.
inline void SetFourPinRules(TSystemType_GenericInline& t)
{
    // With minimum cut difference 1 and six depths over four pins, few codes exist. The cylinder
    // order is "DCBA".
    t.SetNumberPins(4);
    t.SetCutSymbols(QStringLiteral("012345"));
    t.SetDeepestFirstCut(5);
    t.SetMinCutDiff(1);
    t.SetMinPinSize(1);
    t.SetMaxAdjDiff(5);
    t.SetMaxAlikeAdjCuts(4);
    t.SetCylinderOrder(QStringLiteral("DCBA"));
    t.SetMasterKey(QStringLiteral("1234"));
}

} // namespace codingtest
