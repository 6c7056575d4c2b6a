// Built once the class header is in the tree (it comes with the system-type rules).
#if __has_include("keying/uSystemType_GenericInline.h")

#include "keying/uSystemType_GenericInline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "data/uPwException.h"
#include "keying/uGenericInlineCodingExtra.h"
#include "keying/uGenericInlineEngine.h"
#include "keying/uSystemTypeHost.h"

namespace {

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct TSavedTexts
{
    std::vector<std::pair<RKey*, RKey>> Keys;
    std::vector<std::pair<RLock*, RLock>> Locks;

    void Restore()
    {
        for (auto& [key, saved] : Keys)
        {
            key->Cuts = saved.Cuts;
            key->Modified = saved.Modified;
        }
        for (auto& [lock, saved] : Locks)
        {
            lock->Pinning = saved.Pinning;
            lock->Modified = saved.Modified;
        }
    }
};

} // namespace

void TSystemType_GenericInline::GenerateBittings()
{
    SaveSettings();
    Host()->SetProgressOnAbort([this] { AbortCoding(nullptr); });
    AbortRequested = false;
    LastPump = NowMs();
    Generating = true;
    Strategy = 0;
    struct TRunEnd
    {
        TSystemType_GenericInline* Type;
        ~TRunEnd()
        {
            Type->Generating = false;
            Type->Strategy = 0;
            Type->Host()->SetProgressOnAbort(nullptr);
        }
    } runEnd{this};

    if (!IsValidBitting(MasterCuts, true))
        throw TPwException(QStringLiteral("Error_InvalidMasterKey"), {MasterKey});
    SetCylinderOrder(GetCylinderOrder());

    // The engine works on indices: keys in the project's key order, locks in id order.
    std::vector<RKey*> keys(static_cast<std::size_t>(Host()->KeyCount()));
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = Host()->KeyAt(static_cast<qsizetype>(i));
    const TPointers& locks = Host()->LocksById();
    pwcoding::TCodingInput input;
    pwcoding::TCodingRules& rules = input.Rules;
    rules.NumberPins = NumberPins;
    rules.DeepestCut = DeepestCut;
    rules.ShallowestCut = ShallowestCut;
    rules.DeepestFirstCut = DeepestFirstCut;
    rules.MinCutDiff = MinCutDiff;
    rules.MinPinSize = MinPinSize;
    rules.MaxAdjDiff = MaxAdjDiff;
    rules.MaxAlikeAdjCuts = MaxAlikeAdjCuts;
    rules.RelaxedRules = RelaxedRules;
    rules.MasterCuts = MasterCuts;
    rules.MasterKeyText = MasterKey;
    rules.RankChamber.assign(RankChamber.begin(), RankChamber.end());

    std::unordered_map<qint64, int> keyIndex;
    std::unordered_map<qint64, int> lockIndex;
    input.Keys.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        const RKey& key = *keys[i];
        pwcoding::TCodingKey& k = input.Keys[i];
        k.Id = key.ID;
        k.Number = key.Number;
        k.Order = key.Order;
        k.Version = key.Version == 0 ? 0 : key.Version < 0 ? -1 : static_cast<std::int32_t>(std::min<qint64>(key.Version, 0x7FFFFFFF));
        if (key.Version != 0)
        {
            const TBytes cuts = TextToCuts(key.Cuts);
            k.Cuts = cuts;
        }
        keyIndex.emplace(key.ID, static_cast<int>(i));
    }
    for (std::size_t l = 0; l < locks.size(); ++l)
        lockIndex.emplace(static_cast<const RLock*>(locks[l])->ID, static_cast<int>(l));
    input.LockCount = static_cast<int>(locks.size());
    // Links to a key or lock that does not exist are left out.
    for (void* p : Host()->LinksByKey())
    {
        const auto* link = static_cast<const RKeyLock*>(p);
        auto k = keyIndex.find(link->KeyID);
        auto l = lockIndex.find(link->LockID);
        if (k != keyIndex.end() && l != lockIndex.end())
            input.Keys[static_cast<std::size_t>(k->second)].Locks.push_back(l->second);
    }
    for (pwcoding::TCodingKey& k : input.Keys)
    {
        std::sort(k.Locks.begin(), k.Locks.end());
        k.Locks.erase(std::unique(k.Locks.begin(), k.Locks.end()), k.Locks.end());
    }

    pwcoding::TCodingHooks hooks;
    hooks.CheckAbort = [this] { CheckAbort(); };
    hooks.Progress = [this](int percent) { DoProgress(percent); };
    const pwcoding::TCodingResult result = pwcoding::CodeSystem(input, hooks);

    if (!CodingExtra)
        CodingExtra = std::make_shared<TGenericInlineCodingExtra>();
    CodingExtra->Candidates = result.Candidates;
    CodingExtra->StrategyReached = result.Strategy;
    VirtualTMK = result.VirtualTMK;

    // Nothing in the project changed up to here; a failure while storing puts everything back.
    TSavedTexts saved;
    for (RKey* key : keys)
        saved.Keys.emplace_back(key, *key);
    for (void* p : locks)
        saved.Locks.emplace_back(static_cast<RLock*>(p), *static_cast<RLock*>(p));
    try
    {
        for (std::size_t i = 0; i < keys.size(); ++i)
        {
            const pwcoding::TCutArray& cuts = result.KeyCuts[i];
            keys[i]->Cuts = CutsToText(cuts);
            keys[i]->Modified = true;
        }
        StoreResults();
    }
    catch (...)
    {
        saved.Restore();
        throw;
    }
}

void TSystemType_GenericInline::StoreResults()
{
    Host()->SaveChangedKeys();
    for (void* p : Host()->LocksById())
    {
        auto* lock = static_cast<RLock*>(p);
        const QString pinning = ShearLinesToPinning(GetShearLines(lock, {}, nullptr));
        if (lock->Version == 0 || pinning != lock->Pinning)
            lock->Modified = true;
        lock->Pinning = pinning;
    }
    Host()->SaveChangedLocks();
}

void TSystemType_GenericInline::CheckAbort()
{
    if (AbortRequested)
        throw EPwAbort();
    const qint64 now = NowMs();
    if (now - LastPump > 1000)
    {
        Host()->ProcessEvents();
        LastPump = now;
        if (AbortRequested)
            throw EPwAbort();
    }
}

void TSystemType_GenericInline::AbortCoding(QObject*)
{
    AbortRequested = true;
}

// The steps below work on the class's own coding state (ChamberMask, Rotating, the nodes) for the
// types that build on them; the generic run itself goes through the engine.

qint32 TSystemType_GenericInline::NextProgression(const TBytes& base, qint32 step, RCuts* node)
{
    const qint32 n = NumberPins;
    const qint32 mcd = std::max(MinCutDiff, 1);
    for (; step < n; ++step)
    {
        const quint8 c = ChamberAtStep(step);
        if (c >= node->Cuts.size() || c >= MasterCuts.size() || c >= ChamberMask.size())
            return n;
        const qint32 m = MasterCuts[c];
        if (ChamberMask[c] == 1)
        {
            qint32 v = node->Cuts[c] + mcd;
            if (v > DeepestCut)
                v = m % mcd;
            node->Cuts[c] = static_cast<quint8>(v);
            if (v != m)
                return step;
        }
        else
            node->Cuts[c] = c < base.size() ? base[c] : node->Cuts[c];
    }
    return n;
}

bool TSystemType_GenericInline::CheckTMKCuts(RCuts* node)
{
    qint32 progressed = 0;
    qint32 found = 0;
    for (std::size_t i = 0; i < ChamberMask.size(); ++i)
        if (ChamberMask[i] == 1)
        {
            ++progressed;
            if (i < node->Cuts.size() && i < MasterCuts.size() && node->Cuts[i] == MasterCuts[i])
                ++found;
        }
    return found == (Rotating ? progressed / 2 : 0);
}

bool TSystemType_GenericInline::IsUnusedCuts(RCuts* node)
{
    // Exact: every node counts with the cuts it holds now.
    for (RCuts* other : NodesByCuts)
        if (other->Cuts == node->Cuts)
            return false;
    return true;
}

void TSystemType_GenericInline::DecideRotating()
{
    Rotating = false;
    TopLevel = false;
    if (ChamberMask.empty())
        return;
    TopLevel = VirtualTMK && std::find(ChamberMask.begin(), ChamberMask.end(), 2) == ChamberMask.end();
    const qint32 x = TopLevel ? 1 : 0;
    const qint32 mcd = std::max(MinCutDiff, 1);
    qint32 progressed = 0;
    double totNormal = 1.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < ChamberMask.size() && i < MasterCuts.size(); ++i)
        if (ChamberMask[i] == 1)
        {
            const double steps = std::ceil(double(DeepestCut - MasterCuts[i] % mcd) / mcd) + x;
            ++progressed;
            totNormal *= steps;
            sum += steps;
        }
    double totRotate = 0.0;
    if (progressed >= 2 && !TopLevel)
        totRotate = GetRotatingSequenceCount(progressed) * std::pow(sum / progressed, progressed - progressed / 2);
    Rotating = totRotate > totNormal;
}

TBytes TSystemType_GenericInline::InitChamberMask(RCuts* node)
{
    ChamberMask.assign(MasterCuts.size(), 0);
    for (std::size_t i = 0; i < ChamberMask.size(); ++i)
        if (node && i < node->Cuts.size() && node->Cuts[i] != MasterCuts[i])
            ChamberMask[i] = 2;
    DecideRotating();
    return ChamberMask;
}

bool TSystemType_GenericInline::AllocateAnotherChamber(TBytes& mask)
{
    for (qint32 k = 0; k < ProgressionLength(); ++k)
    {
        const quint8 c = ChamberAtStep(k);
        if (c < mask.size() && mask[c] == 0)
        {
            mask[c] = 1;
            DecideRotating();
            return true;
        }
    }
    return false;
}

bool TSystemType_GenericInline::AllChambersUsed(const TBytes& mask)
{
    return std::find(mask.begin(), mask.end(), quint8(0)) == mask.end();
}

void TSystemType_GenericInline::CodeChildren(RCuts*) {}

void TSystemType_GenericInline::BuildNodes() {}

void TSystemType_GenericInline::FindKeyLockRanges() {}

void TSystemType_GenericInline::BuildHierarchy() {}

void TSystemType_GenericInline::CodeAll() {}

TCutGroups TSystemType_GenericInline::GetCutGroups(RCuts*)
{
    return {};
}

qint32 TSystemType_GenericInline::FindCodeForKey(RCuts*, RCuts*)
{
    return -1;
}

bool TSystemType_GenericInline::PassesPhantomCheck(const TBytes& cuts, RCuts* node)
{
    if (cuts.empty() || !node || !node->Key)
        return true;
    const TPointers& links = Host()->LinksByKey();
    auto it = std::lower_bound(links.begin(), links.end(), node->Key->ID,
                               [](void* p, qint64 id) { return static_cast<const RKeyLock*>(p)->KeyID < id; });
    for (; it != links.end() && static_cast<const RKeyLock*>(*it)->KeyID == node->Key->ID; ++it)
    {
        RLock* lock = Host()->FindLockById(static_cast<const RKeyLock*>(*it)->LockID);
        if (!lock)
            continue;
        const TShearLines shear = GetShearLines(lock, cuts, node->Key);
        if (!CheckMinPinSize(shear))
            return false;
        for (RCuts* other : NodesByCuts)
            if (other->Key && other->Cuts.size() >= shear.size() && !Host()->HasKeyLock(other->Key->ID, lock->ID) &&
                CutsFitShearLines(other->Cuts, shear))
                return false;
    }
    for (void* p : Host()->LocksById())
    {
        auto* lock = static_cast<RLock*>(p);
        if (!Host()->HasKeyLock(node->Key->ID, lock->ID) && CutsFitShearLines(cuts, GetShearLines(lock, {}, nullptr)))
            return false;
    }
    return true;
}

bool TSystemType_GenericInline::NextStrategy()
{
    // The strategies run as a loop in the engine; a run is never re-entered from inside itself.
    return false;
}

#endif
