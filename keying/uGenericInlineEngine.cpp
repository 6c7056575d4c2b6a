#include "keying/uGenericInlineEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "data/CommonUtils.h"
#include "data/uPwException.h"

namespace pwcoding {

using pwshear::DepthBit;

namespace {

// Thrown when a group runs out of chambers: the caller starts over with the next strategy.
struct TNeedNextStrategy
{
};

constexpr int kDepthSlots = 64;
constexpr int kMaxPins = 16;

struct TNode
{
    int Key = -1; // -1: the virtual top master key
    int Parent = -1;
    std::vector<int> Children;
    int LockCount = 0;
    TCutArray Cuts;
};

struct TPackedCuts
{
    std::uint64_t Low = 0;
    std::uint64_t High = 0;
    bool operator==(const TPackedCuts&) const = default;
};

struct TPackedCutsHash
{
    std::size_t operator()(const TPackedCuts& p) const noexcept
    {
        std::uint64_t h = p.Low * 0x9E3779B97F4A7C15ull;
        h ^= (p.High + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        return std::size_t(h ^ (h >> 29));
    }
};

TPackedCuts Pack(const TCutArray& cuts)
{
    TPackedCuts p;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        if (i < 8)
            p.Low |= std::uint64_t(cuts[i]) << (8 * i);
        else
            p.High |= std::uint64_t(cuts[i]) << (8 * (i - 8));
    }
    return p;
}

class TCodingRun
{
public:
    TCodingRun(const TCodingInput& input, const TCodingHooks& hooks, TCheckMode mode, int strategy,
               std::int64_t& candidates)
        : In(input), R(input.Rules), Hooks(hooks), Mode(mode), Strategy(strategy), Candidates(candidates),
          N(int(input.Keys.size())), L(input.LockCount), P(input.Rules.NumberPins),
          Step(std::max(1, input.Rules.MinCutDiff))
    {
    }

    void Execute()
    {
        BuildNodes();
        FindKeyLockRanges();
        BuildHierarchy();
        CodeAll();
    }

    void Fill(TCodingResult& result) const
    {
        result.KeyCuts.resize(N);
        result.Parent.assign(N, -1);
        for (int k = 0; k < N; ++k) {
            result.KeyCuts[k] = Nodes[k].Cuts;
            result.Parent[k] = Nodes[k].Parent;
        }
        result.LockShear.resize(L);
        for (int l = 0; l < L; ++l)
            result.LockShear[l] = ShearOf(l, nullptr, -1);
        result.VirtualTMK = VirtualTMK;
    }

private:
    const TCodingInput& In;
    const TCodingRules& R;
    const TCodingHooks& Hooks;
    const TCheckMode Mode;
    const int Strategy;
    std::int64_t& Candidates;
    const int N;
    const int L;
    const int P;
    const int Step;

    std::vector<TNode> Nodes; // project keys first, then the virtual top when there is one
    std::vector<int> NodesByLockCount;
    std::vector<std::vector<int>> LockKeys;

    // Keys whose bitting text is set: only they make shear lines.
    std::vector<char> HasText;

    // Fast state, kept current on every change of a key's bitting or a node's cuts.
    int KeyWords = 0;
    int LockWords = 0;
    std::vector<quint64> LockMask;            // L * P
    std::vector<std::uint64_t> LocksWithLine; // ((i * 64) + d) * LockWords
    std::vector<std::uint64_t> KeysWithCut;   // ((i * 64) + d) * KeyWords, keys with a bitting
    std::unordered_map<TPackedCuts, int, TPackedCutsHash> CutsInUse;

    bool VirtualTMK = false;
    std::vector<std::uint8_t> ChamberMask;
    bool Brute = false;
    bool Rotating = false;
    bool TopLevel = false;
    int NodeTotal = 0;
    int NodesCoded = 0;

    bool IsFree(int node) const { return Nodes[node].Key >= 0 && In.Keys[Nodes[node].Key].Version == 0; }

    bool HasKeyLock(int key, int lock) const
    {
        const std::vector<int>& locks = In.Keys[key].Locks;
        return std::binary_search(locks.begin(), locks.end(), lock);
    }

    // The lock's shear lines from the keys with a bitting, without excludeKey, plus extra.
    TShearMasks ShearOf(int lock, const TCutArray* extra, int excludeKey) const
    {
        TShearMasks shear(P, 0);
        for (int k : LockKeys[lock])
            if (k != excludeKey && HasText[k])
                pwshear::AddCuts(shear, Nodes[k].Cuts);
        if (extra)
            pwshear::AddCuts(shear, *extra);
        for (int i = 0; i < P && i < int(R.ExtraLines.size()); ++i)
            shear[i] |= R.ExtraLines[i];
        return shear;
    }

    void SetNodeCuts(int node, const TCutArray& cuts)
    {
        TNode& n = Nodes[node];
        if (node < N && Mode == TCheckMode::Fast) {
            if (!n.Cuts.empty()) {
                auto it = CutsInUse.find(Pack(n.Cuts));
                if (it != CutsInUse.end() && --it->second == 0)
                    CutsInUse.erase(it);
            }
            if (!cuts.empty())
                ++CutsInUse[Pack(cuts)];
        }
        n.Cuts = cuts;
    }

    void FlipKeyBits(int key)
    {
        const TCutArray& cuts = Nodes[key].Cuts;
        const std::uint64_t bit = std::uint64_t(1) << (key % 64);
        for (int i = 0; i < P && i < int(cuts.size()); ++i)
            if (cuts[i] < kDepthSlots)
                KeysWithCut[(std::size_t(i) * kDepthSlots + cuts[i]) * KeyWords + key / 64] ^= bit;
    }

    void RecomputeLock(int lock)
    {
        TShearMasks now = ShearOf(lock, nullptr, -1);
        const std::uint64_t bit = std::uint64_t(1) << (lock % 64);
        for (int i = 0; i < P; ++i) {
            quint64& old = LockMask[std::size_t(lock) * P + i];
            std::uint64_t diff = old ^ now[i];
            while (diff) {
                const int d = std::countr_zero(diff);
                LocksWithLine[(std::size_t(i) * kDepthSlots + d) * LockWords + lock / 64] ^= bit;
                diff &= diff - 1;
            }
            old = now[i];
        }
    }

    // The key's bitting text is set to its node's cuts (or cleared): its locks' shear lines follow.
    void SetKeyText(int key, bool has)
    {
        if (Mode == TCheckMode::Fast && HasText[key])
            FlipKeyBits(key);
        HasText[key] = has;
        if (Mode != TCheckMode::Fast)
            return;
        if (has)
            FlipKeyBits(key);
        for (int l : In.Keys[key].Locks)
            RecomputeLock(l);
    }

    void BuildNodes()
    {
        Nodes.assign(N, TNode());
        HasText.assign(N, 0);
        LockKeys.assign(L, {});
        for (int k = 0; k < N; ++k) {
            Nodes[k].Key = k;
            for (int l : In.Keys[k].Locks)
                LockKeys[l].push_back(k);
        }
        if (Mode == TCheckMode::Fast) {
            KeyWords = (N + 63) / 64;
            LockWords = (L + 63) / 64;
            LockMask.assign(std::size_t(L) * P, 0);
            LocksWithLine.assign(std::size_t(P) * kDepthSlots * LockWords, 0);
            KeysWithCut.assign(std::size_t(P) * kDepthSlots * KeyWords, 0);
            CutsInUse.clear();
        }
        for (int k = 0; k < N; ++k)
            if (In.Keys[k].Version != 0) {
                SetNodeCuts(k, In.Keys[k].Cuts);
                HasText[k] = 1;
                if (Mode == TCheckMode::Fast)
                    FlipKeyBits(k);
            }
        if (Mode == TCheckMode::Fast)
            for (int l = 0; l < L; ++l)
                RecomputeLock(l);
    }

    void FindKeyLockRanges()
    {
        NodesByLockCount.resize(N);
        for (int k = 0; k < N; ++k) {
            Nodes[k].LockCount = int(In.Keys[k].Locks.size());
            NodesByLockCount[k] = k;
        }
        // The project's quick sort, so that keys with equal counts and orders tie as they always have.
        TPointers list;
        for (TNode& node : Nodes)
            list.push_back(&node);
        QuickSort(list, [this](const void* a, const void* b) {
            const auto* x = static_cast<const TNode*>(a);
            const auto* y = static_cast<const TNode*>(b);
            if (x->LockCount != y->LockCount)
                return x->LockCount < y->LockCount ? -1 : 1;
            const qint32 ox = In.Keys[std::size_t(x->Key)].Order;
            const qint32 oy = In.Keys[std::size_t(y->Key)].Order;
            return ox == oy ? 0 : ox > oy ? -1 : 1;
        });
        for (int k = 0; k < N; ++k)
            NodesByLockCount[k] = int(static_cast<const TNode*>(list[k]) - Nodes.data());
    }

    static bool Contains(const std::vector<int>& outer, const std::vector<int>& inner)
    {
        return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
    }

    void BuildHierarchy()
    {
        for (int pos = 0; pos < N; ++pos) {
            const int a = NodesByLockCount[pos];
            const int countA = Nodes[a].LockCount;
            if (countA == 0)
                continue;
            const int versionA = In.Keys[a].Version;
            // Candidates with the same lock count never qualify: start at the first with more locks.
            auto first = std::upper_bound(NodesByLockCount.begin() + pos + 1, NodesByLockCount.end(), countA,
                                          [this](int count, int node) { return count < Nodes[node].LockCount; });
            for (auto it = first; it != NodesByLockCount.end(); ++it) {
                const int b = *it;
                const int versionB = In.Keys[b].Version;
                if (!(versionA == versionB || versionA <= 0 || (versionB != 0 && versionB < versionA)))
                    continue;
                if (!Contains(In.Keys[b].Locks, In.Keys[a].Locks))
                    continue;
                Nodes[a].Parent = b;
                break;
            }
        }
        if (Strategy >= 1) {
            const bool deep = P >= 7;
            for (int node : NodesByLockCount) {
                for (;;) {
                    const int p1 = Nodes[node].Parent;
                    const int p2 = p1 >= 0 ? Nodes[p1].Parent : -1;
                    const int p3 = p2 >= 0 ? Nodes[p2].Parent : -1;
                    const int p4 = p3 >= 0 ? Nodes[p3].Parent : -1;
                    if (p3 < 0 || (deep && p4 < 0))
                        break;
                    Nodes[node].Parent = p2;
                }
            }
        }
        for (int node : NodesByLockCount)
            if (Nodes[node].Parent >= 0)
                Nodes[Nodes[node].Parent].Children.push_back(node);
    }

    void Progress(int percent)
    {
        if (Hooks.Progress)
            Hooks.Progress(percent);
    }

    void CodeAll()
    {
        VirtualTMK = false;
        std::vector<int> tops;
        for (int node : NodesByLockCount)
            if (Nodes[node].Parent < 0)
                tops.push_back(node);
        if (tops.empty()) {
            Progress(100);
            return;
        }
        int top;
        if (tops.size() == 1) {
            top = NodesByLockCount.back();
        } else {
            TNode virt;
            virt.Children = tops;
            Nodes.push_back(virt);
            top = int(Nodes.size()) - 1;
            VirtualTMK = true;
        }
        if (Nodes[top].Key < 0) {
            Nodes[top].Cuts = R.MasterCuts;
        } else if (IsFree(top)) {
            SetNodeCuts(top, R.MasterCuts);
            SetKeyText(top, true);
        }
        NodeTotal = N;
        NodesCoded = 0;
        Progress(0);
        CodeChildren(top);
        Progress(100);
    }

    void DecideRotating()
    {
        Rotating = false;
        TopLevel = false;
        if (ChamberMask.empty())
            return;
        TopLevel = VirtualTMK && std::find(ChamberMask.begin(), ChamberMask.end(), 2) == ChamberMask.end();
        const int x = TopLevel ? 1 : 0;
        int progressed = 0;
        double totNormal = 1.0;
        double sum = 0.0;
        for (std::size_t i = 0; i < ChamberMask.size(); ++i) {
            if (ChamberMask[i] != 1)
                continue;
            const int r = R.MasterCuts[i] % Step;
            const double steps = std::ceil(double(R.DeepestCut - r) / double(Step)) + x;
            ++progressed;
            totNormal *= steps;
            sum += steps;
        }
        double totRotate = 0.0;
        if (progressed >= 2 && !TopLevel) {
            const double average = sum / progressed;
            totRotate = double(RotatingSequenceCount(progressed)) * std::pow(average, progressed - progressed / 2);
        }
        Rotating = totRotate > totNormal;
    }

    void InitChamberMask(int node)
    {
        ChamberMask.assign(R.MasterCuts.size(), 0);
        const TCutArray& cuts = Nodes[node].Cuts;
        for (std::size_t i = 0; i < ChamberMask.size(); ++i)
            if (i < cuts.size() && cuts[i] != R.MasterCuts[i])
                ChamberMask[i] = 2;
        DecideRotating();
    }

    bool AllocateAnotherChamber()
    {
        for (int k = 0; k < int(ChamberMask.size()); ++k) {
            const int c = R.ChamberAtStep(k);
            if (ChamberMask[c] == 0) {
                ChamberMask[c] = 1;
                DecideRotating();
                return true;
            }
        }
        return false;
    }

    bool AllChambersUsed() const { return std::find(ChamberMask.begin(), ChamberMask.end(), 0) == ChamberMask.end(); }

    bool CheckTMKCuts(const TCutArray& cuts) const
    {
        int progressed = 0;
        int found = 0;
        for (std::size_t i = 0; i < ChamberMask.size(); ++i)
            if (ChamberMask[i] == 1) {
                ++progressed;
                if (cuts[i] == R.MasterCuts[i])
                    ++found;
            }
        return found == (Rotating ? progressed / 2 : 0);
    }

    // An odometer over the chambers in cylinder order; returns the rank of the highest chamber
    // that changed, or P when the progression ran over.
    int NextProgression(const TCutArray& base, TCutArray& cuts) const
    {
        for (int step = 0; step < P; ++step) {
            const int c = R.ChamberAtStep(step);
            const int m = R.MasterCuts[c];
            if (ChamberMask[c] == 1) {
                int v = cuts[c] + Step;
                if (v > R.DeepestCut)
                    v = m % Step;
                cuts[c] = std::uint8_t(v);
                if (v != m)
                    return step;
            } else {
                cuts[c] = base[c];
            }
        }
        return P;
    }

    bool IsUnusedCuts(const TCutArray& cuts) const
    {
        for (const TCutArray& reserved : R.ReservedCuts)
            if (reserved == cuts)
                return false;
        if (R.LiftsCore(cuts))
            return false;
        if (Mode == TCheckMode::Fast)
            return CutsInUse.find(Pack(cuts)) == CutsInUse.end();
        for (int n = 0; n < N; ++n)
            if (Nodes[n].Cuts == cuts)
                return false;
        return true;
    }

    bool PassesPhantomCheck(const TCutArray& cuts, int node) const
    {
        if (cuts.empty() || node < 0)
            return true;
        const int key = Nodes[node].Key;
        return Mode == TCheckMode::Fast ? PassesFast(cuts, key) : PassesStraightforward(cuts, key);
    }

    bool PassesStraightforward(const TCutArray& cuts, int key) const
    {
        if (key >= 0)
            for (int l : In.Keys[key].Locks) {
                const TShearMasks shear = ShearOf(l, &cuts, key);
                if (!pwshear::MeetsMinPinSize(shear, R.MinPinSize))
                    return false;
                for (int n = 0; n < N; ++n)
                    if (int(Nodes[n].Cuts.size()) >= P && !HasKeyLock(Nodes[n].Key, l) &&
                        pwshear::CutsFit(Nodes[n].Cuts, shear))
                        return false;
            }
        for (int l = 0; l < L; ++l)
            if ((key < 0 || !HasKeyLock(key, l)) && pwshear::CutsFit(cuts, ShearOf(l, nullptr, -1)))
                return false;
        return true;
    }

    bool PassesFast(const TCutArray& cuts, int key) const
    {
        quint64 shear[kMaxPins];
        if (key >= 0)
            for (int l : In.Keys[key].Locks) {
                for (int i = 0; i < P; ++i)
                    shear[i] = LockMask[std::size_t(l) * P + i] | DepthBit(cuts[i]);
                if (!pwshear::MeetsMinPinSize(shear, P, R.MinPinSize))
                    return false;
                // The keys with a bitting that would fit the lock with this candidate in it.
                for (int w = 0; w < KeyWords; ++w) {
                    std::uint64_t fit = ~std::uint64_t(0);
                    for (int i = 0; i < P && fit; ++i) {
                        std::uint64_t any = 0;
                        for (std::uint64_t m = shear[i]; m; m &= m - 1)
                            any |= KeysWithCut[(std::size_t(i) * kDepthSlots + std::countr_zero(m)) * KeyWords + w];
                        fit &= any;
                    }
                    for (; fit; fit &= fit - 1) {
                        const int other = w * 64 + std::countr_zero(fit);
                        if (!HasKeyLock(other, l))
                            return false;
                    }
                }
            }
        // The locks the candidate itself would open.
        for (int w = 0; w < LockWords; ++w) {
            std::uint64_t fit = ~std::uint64_t(0);
            for (int i = 0; i < P && fit; ++i)
                fit &= LocksWithLine[(std::size_t(i) * kDepthSlots + cuts[i]) * LockWords + w];
            for (; fit; fit &= fit - 1) {
                const int l = w * 64 + std::countr_zero(fit);
                if (key < 0 || !HasKeyLock(key, l))
                    return false;
            }
        }
        return true;
    }

    int FindCodeForKey(int parent, int node)
    {
        TCutArray candidate = Nodes[node].Cuts;
        const TCutArray& base = Nodes[parent].Cuts;
        for (;;) {
            if (Hooks.CheckAbort)
                Hooks.CheckAbort();
            ++Candidates;
            const int k = NextProgression(base, candidate);
            if (k >= P)
                return -1;
            if (!CheckTMKCuts(candidate) || !R.IsValidBitting(candidate, false) || !IsUnusedCuts(candidate) ||
                !PassesPhantomCheck(candidate, node))
                continue;
            SetNodeCuts(node, candidate);
            return k;
        }
    }

    std::vector<std::vector<int>> GetCutGroups(int node) const
    {
        std::vector<int> remaining = Nodes[node].Children;
        std::vector<std::vector<int>> groups;
        while (!remaining.empty()) {
            const int a = remaining.front();
            remaining.erase(remaining.begin());
            std::vector<int> group{a};
            const std::vector<int>& locksA = In.Keys[a].Locks;
            for (std::size_t j = 0; j < remaining.size();) {
                const std::vector<int>& locksB = In.Keys[remaining[j]].Locks;
                bool conflict = false;
                auto ia = locksA.begin();
                auto ib = locksB.begin();
                while (!conflict && ia != locksA.end() && ib != locksB.end()) {
                    if (*ia < *ib) {
                        ++ia;
                    } else if (*ib < *ia) {
                        ++ib;
                    } else {
                        for (int other : remaining)
                            if (!HasKeyLock(other, *ia)) {
                                conflict = true;
                                break;
                            }
                        ++ia;
                        ++ib;
                    }
                }
                if (conflict) {
                    ++j;
                } else {
                    group.push_back(remaining[j]);
                    remaining.erase(remaining.begin() + std::ptrdiff_t(j));
                }
            }
            groups.push_back(std::move(group));
        }
        return groups;
    }

    void CodeChildren(int node)
    {
        if (Nodes[node].Children.empty())
            return;
        Brute = false;
        std::vector<std::vector<int>> groups = GetCutGroups(node);
        InitChamberMask(node);
        TCutArray groupStart = Nodes[node].Cuts;
        for (std::vector<int>& group : groups) {
            std::sort(group.begin(), group.end());
            TCutArray start;
            for (;;) {
                if (!AllocateAnotherChamber())
                    throw TNeedNextStrategy();
                const bool allUsed = AllChambersUsed();
                start = groupStart;
                for (int m : group)
                    if (IsFree(m)) {
                        if (HasText[m])
                            SetKeyText(m, false);
                        SetNodeCuts(m, {});
                    }
                bool coded = true;
                for (int c : group) {
                    if (!IsFree(c))
                        continue;
                    SetNodeCuts(c, Strategy == 2 ? groupStart : start);
                    int k = FindCodeForKey(node, c);
                    if (k < 0) {
                        if (!allUsed || Brute) {
                            coded = false;
                            break;
                        }
                        Brute = true;
                        std::fill(ChamberMask.begin(), ChamberMask.end(), 1);
                        SetNodeCuts(c, R.MasterCuts);
                        k = FindCodeForKey(node, c);
                        if (k < 0) {
                            coded = false;
                            break;
                        }
                    }
                    SetKeyText(c, true);
                    start = Brute ? R.MasterCuts : Nodes[c].Cuts;
                }
                if (coded)
                    break;
            }
            groupStart = start;
        }
        NodesCoded += int(Nodes[node].Children.size());
        Progress(NodesCoded * 100 / std::max(1, NodeTotal));
        const std::vector<int> children = Nodes[node].Children;
        for (int child : children)
            CodeChildren(child);
    }
};

} // namespace

bool TCodingRules::IsValidBitting(const std::uint8_t* cuts, int count, bool isMaster) const
{
    if (count == 0 || count != NumberPins)
        return false;
    if (cuts[0] > DeepestFirstCut)
        return false;
    if (!isMaster && MasterCuts.empty())
        return false;
    const int step = std::max(1, MinCutDiff);
    int run = 0;
    for (int i = 0; i < count; ++i) {
        const int c = cuts[i];
        if (c > DeepestCut || c < ShallowestCut)
            return false;
        if (!isMaster && !RelaxedRules && (int(MasterCuts[i]) - c) % step != 0)
            return false;
        if (i > 0 && std::abs(int(cuts[i - 1]) - c) > MaxAdjDiff)
            return false;
        run = i > 0 && cuts[i - 1] == c ? run + 1 : 1;
        if (run > MaxAlikeAdjCuts)
            return false;
    }
    return true;
}

bool TCodingRules::LiftsCore(const TCutArray& cuts) const
{
    bool any = false;
    for (std::size_t i = 0; i < LiftingCuts.size(); ++i) {
        if (LiftingCuts[i] == 0)
            continue;
        if (i >= cuts.size() || !(LiftingCuts[i] & DepthBit(cuts[i])))
            return false;
        any = true;
    }
    return any;
}

int TCodingRules::ChamberAtStep(int step) const
{
    return step >= 0 && step < NumberPins && step < int(RankChamber.size()) ? RankChamber[step] : 0;
}

std::int64_t RotatingSequenceCount(int chambers)
{
    if (chambers <= 0)
        return 0;
    std::int64_t c = 1;
    for (int i = 1; i <= chambers / 2; ++i)
        c = c * (chambers - chambers / 2 + i) / i;
    return c;
}

TCodingResult CodeSystem(const TCodingInput& input, const TCodingHooks& hooks, TCheckMode mode)
{
    const TCodingRules& rules = input.Rules;
    if (!rules.IsValidBitting(rules.MasterCuts, true))
        throw TPwException(QStringLiteral("Error_InvalidMasterKey"), {rules.MasterKeyText});
    if (rules.NumberPins > kMaxPins || int(rules.RankChamber.size()) != rules.NumberPins)
        throw EPwError(QStringLiteral("[CodeSystem] Invalid cylinder order"));
    for (const TCodingKey& key : input.Keys) {
        if (key.Version != 0 && (!key.CutsReadable || int(key.Cuts.size()) != rules.NumberPins))
            throw TPwException(QStringLiteral("Error_KeptBittingInvalid"), {key.Number});
        for (int l : key.Locks)
            if (l < 0 || l >= input.LockCount)
                throw EPwError(QStringLiteral("[CodeSystem] Link to a missing lock"));
    }

    TCodingResult result;
    for (int strategy = 0;; ++strategy) {
        TCodingRun run(input, hooks, mode, strategy, result.Candidates);
        try {
            run.Execute();
        } catch (const TNeedNextStrategy&) {
            if (strategy == 2)
                throw TPwException(QStringLiteral("Error_AllCodesUsed"));
            continue;
        }
        run.Fill(result);
        result.Strategy = strategy;
        return result;
    }
}

} // namespace pwcoding
