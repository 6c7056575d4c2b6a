/*
 * Times the generic inline system type's own coding on projects built in memory, with a host that
 * answers the type's lookups as a project file would. RunClassBenchmarks runs RunClassCoding on
 * three shapes and then, given a path, a project file. Each RunClassCoding builds a TBenchHost,
 * sets up a type over it through MakeBenchType, times GenerateBittings and checks the stored
 * bittings with VerifyHost. After a successful coding it also times lock repinning and the phantom
 * searches, recording each result in the shared Targets.
 */
#pragma once

// Timings through the generic inline type itself.

#include <chrono>
#include <cstdio>
#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <QString>

#include "bench/BenchProject.h"
#include "bench/BenchTargets.h"
#include "keying/uGenericInlineCodingExtra.h"
#include "keying/uGenericInlinePhantoms.h"
#include "keying/uShearLines.h"
#include "keying/uSystemTypeHost.h"
#include "keying/uSystemType_GenericInline.h"

namespace benchclass {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A project in memory with the lookups a project file keeps.
class TBenchHost : public TSystemTypeHost
{
public:
    // The records themselves. A deque never moves its elements as it grows, so the pointers Build
    // takes into these stores stay valid.
    std::deque<RKey> KeyStore;
    std::deque<RLock> LockStore;
    std::deque<RKeyLock> LinkStore;

    // Makes a top master over the given number of masters, each over changes change keys with one
    // lock apiece, then builds the lookups. Key IDs follow insertion order from 1 and lock IDs run
    // 1..masters*changes. For Build(2, 3): key 1 is the top master on locks 1-6, key 2 the first
    // master on locks 1-3, and keys 3-5 its change keys. Key 6 is the second master on locks 4-6,
    // with keys 7-9 as its change keys.
    void Build(int masters, int changes)
    {
        // Each key takes the next ID, that ID as its number and its order, and returns the ID so
        // the link can be made at once.
        auto addKey = [&] {
            RKey k;
            k.ID = qint64(KeyStore.size()) + 1;
            k.Number = QString::number(k.ID);
            k.Order = qint32(k.ID);
            KeyStore.push_back(k);
            return k.ID;
        };
        for (int l = 0; l < masters * changes; ++l) {
            RLock lock;
            lock.ID = l + 1;
            lock.Order = l + 1;
            LockStore.push_back(lock);
        }
        // The top master is key 1 and is linked to every lock.
        const qint64 top = addKey();
        for (int l = 0; l < masters * changes; ++l)
            LinkStore.push_back({top, qint64(l) + 1, 0});
        for (int m = 0; m < masters; ++m) {
            const qint64 master = addKey();
            for (int c = 0; c < changes; ++c)
                LinkStore.push_back({master, qint64(m) * changes + c + 1, 0});
            for (int c = 0; c < changes; ++c)
                LinkStore.push_back({addKey(), qint64(m) * changes + c + 1, 0});
        }
        // IDs were handed out in store order, so these lists are already in ID order. Since a
        // lock's Order equals its ID, one list serves LocksById and LocksByOrder.
        for (RKey& k : KeyStore) {
            FKeys.push_back(&k);
            FKeyById[k.ID] = &k;
        }
        for (RLock& l : LockStore) {
            FLocks.push_back(&l);
            FLockById[l.ID] = &l;
        }
        for (RKeyLock& x : LinkStore) {
            FByKey.push_back(&x);
            // A link becomes one 64-bit value, key ID in the high half and lock ID in the low 32
            // bits, so HasKeyLock is a single hash lookup.
            FLinkSet.insert((quint64(x.KeyID) << 32) | quint64(x.LockID));
        }
        FByLock = FByKey;
        // The lists hold untyped pointers, so each comparator casts back to RKeyLock; links by key
        // sort on key then lock, links by lock on lock then key.
        auto key = [](void* a, void* b) {
            auto* x = static_cast<RKeyLock*>(a);
            auto* y = static_cast<RKeyLock*>(b);
            return x->KeyID != y->KeyID ? x->KeyID < y->KeyID : x->LockID < y->LockID;
        };
        auto lock = [](void* a, void* b) {
            auto* x = static_cast<RKeyLock*>(a);
            auto* y = static_cast<RKeyLock*>(b);
            return x->LockID != y->LockID ? x->LockID < y->LockID : x->KeyID < y->KeyID;
        };
        std::sort(FByKey.begin(), FByKey.end(), key);
        std::sort(FByLock.begin(), FByLock.end(), lock);
    }

    // The rest of the host answers with empty values and does nothing: no info, presets or
    // hardware, nothing saved, and progress and events ignored.
    QString GetInfo(const QString&) override { return QString(); }
    void SetInfo(const QString&, const QString&) override {}
    qint64 GetLastReleaseId() override { return 0; }
    qsizetype KeyCount() override { return qsizetype(KeyStore.size()); }
    // No bounds check: index must be below KeyCount.
    RKey* KeyAt(qsizetype index) override { return &KeyStore[std::size_t(index)]; }
    const TPointers& KeysById() override { return FKeys; }
    const TPointers& LocksById() override { return FLocks; }
    const TPointers& LocksByOrder() override { return FLocks; }
    const TPointers& LinksByKey() override { return FByKey; }
    const TPointers& LinksByLock() override { return FByLock; }
    RKey* FindKeyById(qint64 id) override
    {
        auto it = FKeyById.find(id);
        return it == FKeyById.end() ? nullptr : it->second;
    }
    RLock* FindLockById(qint64 id) override
    {
        auto it = FLockById.find(id);
        return it == FLockById.end() ? nullptr : it->second;
    }
    bool HasKeyLock(qint64 keyId, qint64 lockId) override
    {
        return FLinkSet.count((quint64(keyId) << 32) | quint64(lockId)) > 0;
    }
    void UpdateLock(RLock*) override {}
    void SaveChangedKeys() override {}
    void SaveChangedLocks() override {}
    qint64 GetDefaultHardwareId() override { return 0; }
    const TPointers& HardwareByPartNumber() override { return FNone; }
    bool AskNewHardware(RHardware&) override { return false; }
    RPreset GetPreset(qint64) override { return {}; }
    std::vector<RIDCaption> PresetList(const QString&) override { return {}; }
    void SetProgressPosition(qint32) override {}
    void SetProgressOnAbort(std::function<void()>) override {}
    void ProcessEvents() override {}
    void ShowWarning(const QString&, const QString&) override {}

private:
    // FNone stays empty and serves as the hardware list.
    TPointers FKeys, FLocks, FByKey, FByLock, FNone;
    std::unordered_map<qint64, RKey*> FKeyById;
    std::unordered_map<qint64, RLock*> FLockById;
    std::unordered_set<quint64> FLinkSet;
};

// Uses the same rule values as the engine benchmark's BenchRules. The master key is the first pins
// characters of a fixed pattern, "2461352" for seven pins. The host is passed by address, so it
// must outlive the returned type.
inline PSystemType MakeBenchType(TBenchHost& host, int pins)
{
    PSystemType type = CreateSystemType(&TSystemType_GenericInline::ClassInfo, &host);
    auto* t = static_cast<TSystemType_GenericInline*>(type.get());
    t->SetNumberPins(pins);
    t->SetCutSymbols(QStringLiteral("0123456789"));
    t->SetDeepestFirstCut(9);
    t->SetMinCutDiff(2);
    t->SetMinPinSize(2);
    t->SetMaxAdjDiff(6);
    t->SetMaxAlikeAdjCuts(2);
    t->SetCylinderOrder(QString());
    t->SetMasterKey(QStringLiteral("24613524").left(pins));
    return type;
}

// Distinct, valid bittings and no key opening a lock it is not linked to, read from the texts.
inline bool VerifyHost(TBenchHost& host, TSystemType_GenericInline& type)
{
    // Every key's cut text, the top master's included, must be new to seen. Validity is checked
    // from the second key on, because the store's first key is the top master.
    std::set<QString> seen;
    std::vector<pwshear::TCutArray> cuts;
    // IDs are mapped to store positions so the phantom search works on dense indices; Build
    // creates every ID a link names.
    std::unordered_map<qint64, int> lockIndex;
    for (std::size_t l = 0; l < host.LockStore.size(); ++l)
        lockIndex[host.LockStore[l].ID] = int(l);
    std::vector<std::vector<int>> links(host.KeyStore.size());
    std::unordered_map<qint64, int> keyIndex;
    for (std::size_t k = 0; k < host.KeyStore.size(); ++k) {
        const RKey& key = host.KeyStore[k];
        keyIndex[key.ID] = int(k);
        if (!seen.insert(key.Cuts).second || (k > 0 && !type.IsValidBittingText(key.Cuts)))
            return false;
        cuts.push_back(type.TextToCuts(key.Cuts));
    }
    for (const RKeyLock& x : host.LinkStore)
        links[std::size_t(keyIndex[x.KeyID])].push_back(lockIndex[x.LockID]);
    for (auto& l : links)
        std::sort(l.begin(), l.end());
    const std::vector<bool> phantoms =
        pwshear::FindPhantomKeys(type.NumberPins, int(host.LockStore.size()), cuts, links);
    // True only when the search flags no key as opening a lock it is not linked to.
    return std::count(phantoms.begin(), phantoms.end(), true) == 0;
}

// Times GenerateBittings on a fresh host; if that throws EPwError, only the time to fail is a
// target and nothing else runs. Otherwise it checks the stored texts and times RepinAllLocks
// against 0.1 s and FindPhantomKeyIds against 0.5 s, expecting no phantoms. When phantoms is set
// it also runs the type's own FindPhantoms, which has no time target. The coding time is recorded
// last, though it was measured right after coding.
inline void RunClassCoding(const char* name, int masters, int changes, int pins, double target, bool phantoms)
{
    TBenchHost host;
    host.Build(masters, changes);
    PSystemType type = MakeBenchType(host, pins);
    auto* t = static_cast<TSystemType_GenericInline*>(type.get());
    const auto t0 = Clock::now();
    const std::string label = std::string(name) + " (class, " + std::to_string(pins) + " pins)";
    try {
        type->GenerateBittings();
    } catch (const EPwError& e) {
        std::printf("%s: %s in %.3f s\n", label.c_str(), qPrintable(e.Message()), Seconds(t0));
        benchtargets::Targets().AtMost(label + " time to end without codes", Seconds(t0), target, "s");
        return;
    }
    const double s = Seconds(t0);
    std::printf("%s: %zu keys coded and stored in %.3f s (target %.1f s), %lld candidates, strategy %d\n",
                label.c_str(), host.KeyStore.size(), s, target, static_cast<long long>(t->CodingExtra->Candidates),
                t->CodingExtra->StrategyReached);
    const bool ok = benchtargets::Targets().Holds(label + " results valid, distinct, without phantoms",
                                                  VerifyHost(host, *t), "wrong");
    std::printf("  results %s\n", ok ? "checked: valid, distinct, no phantoms" : "WRONG");

    const auto r0 = Clock::now();
    type->RepinAllLocks();
    const double repin = Seconds(r0);
    std::printf("  RepinAllLocks: %zu locks in %.4f s (target 0.1 s)\n", host.LockStore.size(), repin);
    benchtargets::Targets().AtMost(label + " RepinAllLocks", repin, 0.1, "s");
    const auto f0 = Clock::now();
    const std::vector<qint64> found = FindPhantomKeyIds(*t);
    const double fs = Seconds(f0);
    std::printf("  FindPhantomKeyIds (index of keys by cuts over the project): %zu phantoms in %.4f s (target 0.5 s)\n",
                found.size(), fs);
    benchtargets::Targets().Holds(label + " FindPhantomKeyIds finds none", found.empty(),
                                  std::to_string(found.size()) + " found");
    benchtargets::Targets().AtMost(label + " FindPhantomKeyIds", fs, 0.5, "s");
    if (phantoms) {
        const auto p0 = Clock::now();
        const qint32 n = type->FindPhantoms();
        const double ps = Seconds(p0);
        std::printf("  FindPhantoms (the system type's search, key by key): %d phantoms in %.3f s\n", n, ps);
        benchtargets::Targets().Holds(label + " FindPhantoms finds none", n == 0, std::to_string(n) + " found");
    }
    benchtargets::Targets().AtMost(label + " coding time", s, target, "s");
}

// B1 is 10 masters of 100 change keys (1,011 keys) within 1 s, with the key-by-key phantom search.
// Both B2 runs are 20 masters of 250 (5,021 keys) within 10 s, on seven and eight pins. An empty
// path skips the project-file run.
inline void RunClassBenchmarks(const QString& projectPath)
{
    RunClassCoding("B1", 10, 100, 7, 1.0, true);
    RunClassCoding("B2", 20, 250, 7, 10.0, false);
    RunClassCoding("B2 with 8 pins", 20, 250, 8, 10.0, false);
    if (!projectPath.isEmpty())
        benchproject::RunProjectFile(projectPath);
}

} // namespace benchclass

using benchclass::RunClassBenchmarks;
