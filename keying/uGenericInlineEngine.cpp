#include "keying/uGenericInlineEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <span>

#include "data/CommonUtils.h"
#include "data/PwTranslate.h"
#include "data/uPwException.h"
#include "keying/uGenericInlineEngineBits.h"

namespace pwcoding {

using pwshear::DepthBit;

namespace {

// Thrown when a group runs out of chambers: the caller starts over with the next strategy.
struct TNeedNextStrategy
{
};

// Where a run's report stands after its steps, as their times share a large order's run (a million keys): building
// the nodes and the search's state takes longer than the search.
constexpr int kLocksKeysListed = 10;
constexpr int kCutsIndexed = 20;
constexpr int kNodesBuilt = 21;
constexpr int kHierarchyBuilt = 23;
constexpr int kSlots = 24;
constexpr int kLinkedWords = 36;
constexpr int kLinksIndexed = 46;
constexpr int kSearchBegins = 57;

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

TPackedCuts Pack(const TCutArray& cuts)
{
    return TPackedCuts(cuts.data(), cuts.size());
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
        RefusedBy.assign(std::size_t(L), 0);
        BuildNodes();
        Progress(kNodesBuilt);
        FindKeyLockRanges();
        BuildHierarchy();
        Progress(kHierarchyBuilt);
        BuildFastState();
        CodeAll();
    }

    // A candidate that one of the searching key's own locks refused first.
    struct TOwnRefusal
    {
        int Lock = -1;
        TCutArray Cuts;
    };

    // The key whose search last found no code (-1: the virtual top master key, or none), the locks to name and the
    // first refusal of each of its own locks that refused.
    struct TFailure
    {
        int Key = -1;
        std::vector<int> Locks;
        std::vector<TOwnRefusal> Own;
    } Failure;

    // A key that keeps its bitting, is linked to the failed key's own locks and without whose lines there those locks
    // would have taken the candidates they refused: its links leave no room. -1 when no one key stands out. The failed
    // key's masters are left out: it must share their locks.
    int BlockingKey() const
    {
        const int failed = Failure.Key;
        if (failed < 0)
            return -1;
        std::vector<char> above(std::size_t(N), 0);
        for (int p = Nodes[failed].Parent; p >= 0; p = Nodes[p].Parent)
            if (Nodes[p].Key >= 0)
                above[std::size_t(Nodes[p].Key)] = 1;
        std::vector<int> blamed(std::size_t(N), 0);
        TShearMasks shear;
        for (const TOwnRefusal& own : Failure.Own)
            for (int k : LockKeys[own.Lock]) {
                if (k == failed || above[std::size_t(k)] || !HasText[k] || In.Keys[std::size_t(k)].Version == 0)
                    continue;
                ShearInto(shear, own.Lock, &own.Cuts, k);
                if (!LockRefuses(own.Lock, shear))
                    ++blamed[std::size_t(k)];
            }
        int best = -1;
        int atMost = 0;
        for (int k = 0; k < N; ++k) {
            const int count = blamed[std::size_t(k)];
            if (count > 0 && (best < 0 || count > blamed[std::size_t(best)])) {
                best = k;
                atMost = 1;
            } else if (count > 0 && count == blamed[std::size_t(best)]) {
                ++atMost;
            }
        }
        return atMost == 1 ? best : -1;
    }

    // Hands the results over; the run is done with its nodes.
    void Fill(TCodingResult& result)
    {
        result.LockShear.resize(L);
        for (int l = 0; l < L; ++l)
            if (Mode == TCheckMode::Fast) {
                const quint64* lines = LockMask.data() + std::size_t(l) * P;
                result.LockShear[l].assign(lines, lines + P);
            } else {
                result.LockShear[l] = ShearOf(l, nullptr, -1);
            }
        result.KeyCuts.resize(N);
        result.Parent.assign(N, -1);
        for (int k = 0; k < N; ++k) {
            result.KeyCuts[k] = std::move(Nodes[k].Cuts);
            result.Parent[k] = Nodes[k].Parent;
        }
        result.VirtualTMK = VirtualTMK;
        result.UnlinkedOpenings = std::move(Openings);
    }

    // A lock whose other keys each open every lock of the key and more (its masters): unlinking them from it is no
    // way out, so a message does not offer it.
    bool OwnDoor(int key, int lock) const
    {
        const std::vector<int>& mine = In.Keys[key].Locks;
        for (int other : LockKeys[lock]) {
            const std::vector<int>& theirs = In.Keys[other].Locks;
            if (other != key && !(theirs.size() > mine.size() && Contains(theirs, mine)))
                return false;
        }
        return true;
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
    // Per lock its keys, ascending: LockKeys[l] is a span into one array.
    struct TLockKeys
    {
        std::vector<int> First; // L + 1 offsets
        std::vector<int> Keys;
        std::span<const int> operator[](int lock) const
        {
            return {Keys.data() + First[std::size_t(lock)], Keys.data() + First[std::size_t(lock) + 1]};
        }
    } LockKeys;

    // Keys whose bitting text is set: only they make shear lines.
    std::vector<char> HasText;

    // Fast state, kept current on every change of a key's bitting or a node's cuts. The bitsets number keys
    // and locks by slots in hierarchy order, so that a subtree's keys and its locks lie in neighbouring words.
    std::vector<int> KeySlot;
    std::vector<int> KeyAtSlot;
    std::vector<int> LockSlot;
    std::vector<int> LockAtSlot;
    std::vector<quint64> LockMask; // L * P
    TShearMasks Recount;           // work space of RecomputeLock
    int Depths = kDepthSlots;      // rows per chamber
    TSummaryBitRows LocksWithLine; // row i * Depths + d: the locks with a shear line at depth d in chamber i
    TSummaryBitRows KeysWithCut;   // row i * Depths + d: the keys with a bitting and cut d in chamber i
    // Per lock its linked keys as (slot word, bits), by word: the keys that may fit it.
    struct TLinkedWord
    {
        int Word;
        std::uint64_t Bits;
    };
    std::vector<int> LinkedFirst; // L + 1 offsets into Linked
    std::vector<TLinkedWord> Linked;
    mutable std::vector<TLinkedWord> FitWords; // work space of the phantom check
    TCutsCount CutsInUse;
    TCutsCount CutsOfText; // the cuts of the keys with a bitting, each with the key that last took them
    // Work space of the groups: per lock the remaining children that open it, and a mark.
    std::vector<int> GroupLockCount;
    std::vector<int> GroupLockStamp;
    int Stamp = 0;

    std::vector<int> RefusedBy; // per lock
    std::vector<int> RefusingLocks;
    std::vector<TOwnRefusal> OwnRefusals;

    bool VirtualTMK = false;
    int TopGiven = -1; // the free top key that took the master key's bitting
    std::vector<TUnlinkedOpening> Openings;
    std::vector<std::uint8_t> ChamberMask;
    bool Brute = false;
    bool Rotating = false;
    bool TopLevel = false;
    int NodeTotal = 0;
    int NodesCoded = 0;

    bool IsFree(int node) const { return Nodes[node].Key >= 0 && In.Keys[Nodes[node].Key].Version == 0; }

    // The lines a lock keeps whatever its keys; null for a lock that follows them.
    const TShearMasks* Fixed(int lock) const
    {
        return std::size_t(lock) < In.FixedLines.size() && !In.FixedLines[std::size_t(lock)].empty()
                   ? &In.FixedLines[std::size_t(lock)]
                   : nullptr;
    }

    bool HasKeyLock(int key, int lock) const
    {
        const std::vector<int>& locks = In.Keys[key].Locks;
        return std::binary_search(locks.begin(), locks.end(), lock);
    }

    // The lock's shear lines from the keys with a bitting, without excludeKey, plus extra.
    TShearMasks ShearOf(int lock, const TCutArray* extra, int excludeKey) const
    {
        TShearMasks shear;
        ShearInto(shear, lock, extra, excludeKey);
        return shear;
    }

    void ShearInto(TShearMasks& shear, int lock, const TCutArray* extra, int excludeKey) const
    {
        if (const TShearMasks* fixed = Fixed(lock)) {
            shear.assign(fixed->begin(), fixed->end());
            shear.resize(std::size_t(P), 0);
            return;
        }
        shear.assign(std::size_t(P), 0);
        for (int k : LockKeys[lock])
            if (k != excludeKey && HasText[k])
                pwshear::AddCuts(shear, Nodes[k].Cuts);
        if (extra)
            pwshear::AddCuts(shear, *extra);
        for (int i = 0; i < P && i < int(R.ExtraLines.size()); ++i)
            shear[i] |= R.ExtraLines[i];
    }

    void SetNodeCuts(int node, const TCutArray& cuts)
    {
        TNode& n = Nodes[node];
        if (node < N && Mode == TCheckMode::Fast) {
            if (!n.Cuts.empty()) {
                CutsInUse.Remove(Pack(n.Cuts));
            }
            if (!cuts.empty())
                CutsInUse.Add(Pack(cuts), node);
        }
        n.Cuts = cuts;
    }

    quint64 DepthsMask() const { return Depths >= 64 ? ~quint64(0) : (quint64(1) << Depths) - 1; }

    void FlipKeyBits(int key)
    {
        const TCutArray& cuts = Nodes[key].Cuts;
        for (int i = 0; i < P && i < int(cuts.size()); ++i)
            if (cuts[i] < Depths)
                KeysWithCut.Flip(i * Depths + cuts[i], KeySlot[key]);
    }

    void SetLockLines(int lock, int chamber, quint64 now)
    {
        quint64& old = LockMask[std::size_t(lock) * P + chamber];
        for (std::uint64_t diff = old ^ now; diff; diff &= diff - 1)
            LocksWithLine.Flip(chamber * Depths + std::countr_zero(diff), LockSlot[lock]);
        old = now;
    }

    void RecomputeLock(int lock)
    {
        ShearInto(Recount, lock, nullptr, -1);
        for (int i = 0; i < P; ++i)
            SetLockLines(lock, i, Recount[i]);
    }

    // The key's bitting text is set to its node's cuts (or cleared): its locks' shear lines follow. A key's
    // cuts never change while its text is set, so setting adds its lines and clearing recounts the lock.
    void SetKeyText(int key, bool has)
    {
        const bool had = HasText[key];
        HasText[key] = has;
        if (Mode != TCheckMode::Fast || had == has)
            return;
        FlipKeyBits(key);
        const TCutArray& cuts = Nodes[key].Cuts;
        if (has)
            CutsOfText.Add(Pack(cuts), key);
        else
            CutsOfText.Remove(Pack(cuts));
        for (int l : In.Keys[key].Locks) {
            if (Fixed(l))
                continue;
            if (!has) {
                RecomputeLock(l);
                continue;
            }
            for (int i = 0; i < P && i < int(cuts.size()); ++i)
                SetLockLines(l, i, LockMask[std::size_t(l) * P + i] | DepthBit(cuts[i]));
        }
    }

    void BuildNodes()
    {
        Nodes.assign(N, TNode());
        HasText.assign(N, 0);
        LockKeys.First.assign(std::size_t(L) + 1, 0);
        for (int k = 0; k < N; ++k) {
            Nodes[k].Key = k;
            for (int l : In.Keys[k].Locks)
                ++LockKeys.First[std::size_t(l) + 1];
        }
        for (int l = 0; l < L; ++l)
            LockKeys.First[std::size_t(l) + 1] += LockKeys.First[std::size_t(l)];
        LockKeys.Keys.resize(std::size_t(LockKeys.First.back()));
        std::vector<int> fill(LockKeys.First.begin(), LockKeys.First.end() - 1);
        for (int k = 0; k < N; ++k)
            for (int l : In.Keys[k].Locks)
                LockKeys.Keys[std::size_t(fill[std::size_t(l)]++)] = k;
        Progress(kLocksKeysListed);
        CutsInUse.Reset(N);
        Progress(kCutsIndexed);
        for (int k = 0; k < N; ++k)
            if (In.Keys[k].Version != 0) {
                SetNodeCuts(k, In.Keys[k].Cuts);
                HasText[k] = 1;
            }
    }

    // Slots follow the hierarchy: keys level by level (so that the keys of one level, and the children of
    // one key, lie together), locks by the last slot among their keys (the most particular key that opens
    // them). The order changes no answer, only which words an answer lies in.
    void BuildFastState()
    {
        if (Mode != TCheckMode::Fast)
            return;
        KeySlot.assign(N, -1);
        int next = 0;
        std::vector<int> queue;
        for (int node : NodesByLockCount)
            if (Nodes[node].Parent < 0)
                queue.push_back(node);
        for (std::size_t at = 0; at < queue.size(); ++at) {
            KeySlot[queue[at]] = next++;
            const std::vector<int>& children = Nodes[queue[at]].Children;
            queue.insert(queue.end(), children.begin(), children.end());
        }
        for (int& slot : KeySlot) // every node hangs under a top; this only guards the numbering
            if (slot < 0)
                slot = next++;
        KeyAtSlot.assign(N, 0);
        for (int k = 0; k < N; ++k)
            KeyAtSlot[KeySlot[k]] = k;
        std::vector<std::pair<int, int>> byKey(L);
        for (int l = 0; l < L; ++l) {
            int last = N;
            for (int k : LockKeys[l])
                last = last == N ? KeySlot[k] : std::max(last, KeySlot[k]);
            byKey[l] = {last, l};
        }
        std::sort(byKey.begin(), byKey.end());
        LockSlot.assign(L, 0);
        LockAtSlot.assign(L, 0);
        for (int s = 0; s < L; ++s) {
            LockAtSlot[s] = byKey[s].second;
            LockSlot[byKey[s].second] = s;
        }
        Progress(kSlots);

        LinkedFirst.assign(std::size_t(L) + 1, 0);
        Linked.clear();
        std::vector<int> keySlots;
        for (int l = 0; l < L; ++l) {
            keySlots.clear();
            for (int k : LockKeys[l])
                keySlots.push_back(KeySlot[k]);
            std::sort(keySlots.begin(), keySlots.end());
            for (int slot : keySlots) {
                const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
                if (Linked.size() > std::size_t(LinkedFirst[l]) && Linked.back().Word == slot / 64)
                    Linked.back().Bits |= bit;
                else
                    Linked.push_back({slot / 64, bit});
            }
            LinkedFirst[l + 1] = int(Linked.size());
        }
        Progress(kLinkedWords);

        LockMask.assign(std::size_t(L) * P, 0);
        // Rows only for the depths that occur: the deepest cut, kept cuts and the lines every lock has.
        int deepest = std::max(R.DeepestCut, 0);
        for (std::uint8_t c : R.MasterCuts)
            deepest = std::max(deepest, int(c));
        for (int k = 0; k < N; ++k)
            if (HasText[k])
                for (std::uint8_t c : Nodes[k].Cuts)
                    deepest = std::max(deepest, int(c));
        for (quint64 m : R.ExtraLines)
            if (m)
                deepest = std::max(deepest, 63 - std::countl_zero(m));
        for (const TShearMasks& fixed : In.FixedLines)
            for (quint64 m : fixed)
                if (m)
                    deepest = std::max(deepest, 63 - std::countl_zero(m));
        Depths = std::min(deepest + 1, kDepthSlots);
        Progress(kLinksIndexed);
        LocksWithLine.Reset(P * Depths, L);
        KeysWithCut.Reset(P * Depths, N);
        CutsOfText.Reset(N);
        for (int k = 0; k < N; ++k)
            if (HasText[k]) {
                FlipKeyBits(k);
                CutsOfText.Add(Pack(Nodes[k].Cuts), k);
            }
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

    static bool ContainsQuickly(const std::vector<int>& outer, const std::vector<int>& inner)
    {
        if (inner.size() * 16 >= outer.size())
            return Contains(outer, inner);
        auto from = outer.begin();
        for (int x : inner) {
            from = std::lower_bound(from, outer.end(), x);
            if (from == outer.end() || *from != x)
                return false;
            ++from;
        }
        return true;
    }

    static bool MayHangUnder(int versionA, int versionB)
    {
        return versionA == versionB || versionA <= 0 || (versionB != 0 && versionB < versionA);
    }

    // Every qualifying parent opens each of the node's locks, so the keys of its least shared lock are
    // the only candidates; the first in list order among them that qualifies is the parent.
    void FindParentsByLocks()
    {
        std::vector<int> posInList(N);
        for (int pos = 0; pos < N; ++pos)
            posInList[NodesByLockCount[pos]] = pos;
        std::vector<int> candidates;
        for (int a = 0; a < N; ++a) {
            const std::vector<int>& locksA = In.Keys[a].Locks;
            const int countA = Nodes[a].LockCount;
            if (countA == 0)
                continue;
            int rarest = locksA.front();
            for (int l : locksA)
                if (LockKeys[l].size() < LockKeys[rarest].size())
                    rarest = l;
            candidates.clear();
            for (int b : LockKeys[rarest])
                if (Nodes[b].LockCount > countA && MayHangUnder(In.Keys[a].Version, In.Keys[b].Version))
                    candidates.push_back(posInList[b]);
            std::sort(candidates.begin(), candidates.end());
            for (int pos : candidates) {
                const int b = NodesByLockCount[pos];
                if (ContainsQuickly(In.Keys[b].Locks, locksA)) {
                    Nodes[a].Parent = b;
                    break;
                }
            }
        }
    }

    // The parents by scanning the list, as the rule reads.
    void FindParentsByScan()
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
                if (!MayHangUnder(versionA, In.Keys[b].Version))
                    continue;
                if (!Contains(In.Keys[b].Locks, In.Keys[a].Locks))
                    continue;
                Nodes[a].Parent = b;
                break;
            }
        }
    }

    void BuildHierarchy()
    {
        if (Mode == TCheckMode::Fast)
            FindParentsByLocks();
        else
            FindParentsByScan();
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
            TopGiven = Nodes[top].Key;
        }
        FindUnlinkedOpenings();
        NodeTotal = N;
        NodesCoded = 0;
        Progress(kSearchBegins);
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
            return !CutsInUse.Contains(Pack(cuts));
        for (int n = 0; n < N; ++n)
            if (Nodes[n].Cuts == cuts)
                return false;
        return true;
    }

    // Why the fast tests refused a candidate, as far as a skip over the candidates refused alike needs it.
    struct TRefusal
    {
        enum TKind
        {
            None,     // accepted
            Other,    // refused; no skip
            Tmk,      // the rotating-constant rule
            Rule,     // a bitting rule, broken by the cuts of Chambers alone
            PinSize,  // a master pin of Lock would be too short in Chamber
            KeyFits,  // with the candidate, unlinked Key would fit Lock
            OpensLock // the candidate fits Lock, which its key is not linked to
        } Kind = None;
        int Lock = -1;
        int Key = -1;
        int Chamber = -1;
        std::uint32_t Chambers = 0;
        bool Used = false; // the candidate is a bitting in use (Lock: one that its holder opens)
    };

    static TRefusal Refused(TRefusal::TKind kind, int lock = -1, int key = -1, int chamber = -1)
    {
        TRefusal r;
        r.Kind = kind;
        r.Lock = lock;
        r.Key = key;
        r.Chamber = chamber;
        return r;
    }

    // The tests of a candidate in their order: rotating constant, bitting rules, unused, phantoms.
    TRefusal Refuse(const TCutArray& cuts, int node) const
    {
        if (!CheckTMKCuts(cuts))
            return Refused(TRefusal::Tmk);
        TRefusal rule = Refused(TRefusal::Rule);
        if (!R.IsValidBitting(cuts, false, &rule.Chambers))
            return rule;
        const int key = Nodes[node].Key;
        if (!IsUnusedCuts(cuts)) {
            const int lock = Mode == TCheckMode::Fast ? UnlinkedLockOfHolder(cuts, key) : -1;
            TRefusal used = Refused(lock >= 0 ? TRefusal::OpensLock : TRefusal::Other, lock);
            used.Used = true;
            return used;
        }
        if (Mode == TCheckMode::Fast)
            return RefusePhantomFast(cuts, key);
        const int lock = RefusingLockStraightforward(cuts, key);
        return lock < 0 ? TRefusal() : Refused(TRefusal::Other, lock);
    }

    // A used bitting opens the locks of the coded key that holds it: one of them that the key is not linked to,
    // -1 when there is none.
    int UnlinkedLockOfHolder(const TCutArray& cuts, int key) const
    {
        const int holder = CutsOfText.Holder(Pack(cuts));
        if (holder < 0 || holder >= N || !HasText[holder] || Nodes[holder].Cuts != cuts)
            return -1;
        const std::vector<int>& mine = In.Keys[key].Locks;
        for (int l : In.Keys[holder].Locks)
            if (!std::binary_search(mine.begin(), mine.end(), l))
                return l;
        return -1;
    }

    // Whether a lock of the searching key, with these lines, refuses: a master pin too short, or a coded key that is
    // not linked to it fits them.
    bool LockRefuses(int lock, const TShearMasks& shear) const
    {
        if (!pwshear::MeetsMinPinSize(shear, R.MinPinSize))
            return true;
        for (int n = 0; n < N; ++n)
            if (int(Nodes[n].Cuts.size()) >= P && pwshear::CutsFit(Nodes[n].Cuts, shear) && !HasKeyLock(n, lock))
                return true;
        return false;
    }

    // The walk's phantom test: the lock that refuses the cuts, -1 when none does.
    int RefusingLockStraightforward(const TCutArray& cuts, int key) const
    {
        TShearMasks shear;
        if (key >= 0)
            for (int l : In.Keys[key].Locks) {
                // A lock that keeps its lines takes only a key that fits them; they stay as they are.
                if (const TShearMasks* fixed = Fixed(l)) {
                    if (!pwshear::CutsFit(cuts, *fixed))
                        return l;
                    continue;
                }
                ShearInto(shear, l, &cuts, key);
                if (LockRefuses(l, shear))
                    return l;
            }
        for (int l = 0; l < L; ++l) {
            if (key >= 0 && HasKeyLock(key, l))
                continue;
            ShearInto(shear, l, nullptr, -1);
            if (pwshear::CutsFit(cuts, shear))
                return l;
        }
        return -1;
    }

    // The phantom test with the reason of a refusal.
    TRefusal RefusePhantomFast(const TCutArray& cuts, int key) const
    {
        quint64 shear[kMaxPins];
        quint64 last[kMaxPins];
        bool haveLast = false;
        if (key >= 0) {
            const std::vector<int>& locks = In.Keys[key].Locks;
            for (int l : locks) {
                if (const TShearMasks* fixed = Fixed(l)) {
                    if (!pwshear::CutsFit(cuts, *fixed))
                        return Refused(TRefusal::Other, l);
                    continue;
                }
                for (int i = 0; i < P; ++i)
                    shear[i] = LockMask[std::size_t(l) * P + i] | DepthBit(cuts[i]);
                if (locks.size() == 1) {
                    const int chamber = ShortPinChamber(shear);
                    if (chamber >= 0)
                        return Refused(TRefusal::PinSize, l, -1, chamber);
                    const int other = UnlinkedKeyFitting(shear, l);
                    if (other >= 0)
                        return Refused(TRefusal::KeyFits, l, other);
                    continue;
                }
                // Neighbouring locks in the same state (a master's locks before their change keys are coded)
                // have the same keys that fit: find those once, then only the links differ.
                if (!haveLast || !std::equal(shear, shear + P, last)) {
                    const int chamber = ShortPinChamber(shear);
                    if (chamber >= 0)
                        return Refused(TRefusal::PinSize, l, -1, chamber);
                    FitWords.clear();
                    KeysFitting(shear, [this](int w, std::uint64_t fit) {
                        FitWords.push_back({w, fit});
                        return false;
                    });
                    std::copy(shear, shear + P, last);
                    haveLast = true;
                }
                TLinkedCursor unlinked(*this, l);
                for (const TLinkedWord& fit : FitWords) {
                    const std::uint64_t outside = unlinked.Outside(fit.Word, fit.Bits);
                    if (outside)
                        return Refused(TRefusal::KeyFits, l, KeyAtSlot[fit.Word * 64 + std::countr_zero(outside)]);
                }
            }
        }
        const int opened = UnlinkedLockOpened(cuts, key);
        return opened >= 0 ? Refused(TRefusal::OpensLock, opened) : TRefusal();
    }

    // The first chamber whose lines are closer than the minimum pin size, -1 when none is.
    int ShortPinChamber(const quint64* shear) const
    {
        if (pwshear::MeetsMinPinSize(shear, P, R.MinPinSize))
            return -1;
        for (int i = 0; i < P; ++i)
            if (!pwshear::MeetsMinPinSize(shear + i, 1, R.MinPinSize))
                return i;
        return -1;
    }

    // Walks a lock's linked keys word by word, in rising words.
    struct TLinkedCursor
    {
        const TLinkedWord* At;
        const TLinkedWord* End;
        TLinkedCursor(const TCodingRun& run, int lock)
            : At(run.Linked.data() + run.LinkedFirst[lock]), End(run.Linked.data() + run.LinkedFirst[lock + 1])
        {
        }
        // The keys in these bits of word w that are not linked to the lock.
        std::uint64_t Outside(int w, std::uint64_t bits)
        {
            while (At != End && At->Word < w)
                ++At;
            return At != End && At->Word == w ? bits & ~At->Bits : bits;
        }
    };

    // Calls found(word, bits) for the keys with a bitting that fit these shear lines, until it returns true.
    template <class F> bool KeysFitting(const quint64* shear, F&& found) const
    {
        // Per chamber the rows of its lines' depths (no key has a cut at Depths or deeper), chambers in
        // cylinder order: the upper levels progress the first ranks, so these split the keys soonest.
        int rows[kMaxPins * kDepthSlots];
        int groupEnd[kMaxPins];
        int n = 0;
        for (int rank = 0; rank < P; ++rank) {
            const int i = R.RankChamber[rank];
            for (quint64 m = shear[i] & DepthsMask(); m; m &= m - 1)
                rows[n++] = i * Depths + std::countr_zero(m);
            groupEnd[rank] = n;
        }
        return KeysWithCut.AnyInAllGroups(rows, groupEnd, P, found);
    }

    // A key with a bitting that is not linked to the lock and fits these shear lines, -1 when there is none.
    int UnlinkedKeyFitting(const quint64* shear, int lock) const
    {
        TLinkedCursor unlinked(*this, lock);
        int found = -1;
        KeysFitting(shear, [&](int w, std::uint64_t fit) {
            const std::uint64_t outside = unlinked.Outside(w, fit);
            if (outside)
                found = KeyAtSlot[w * 64 + std::countr_zero(outside)];
            return outside != 0;
        });
        return found;
    }

    // Calls found(lock) for the locks whose lines the cuts fit, until it returns true.
    template <class F> void ForEachLockOpened(const TCutArray& cuts, F&& found) const
    {
        int rows[kMaxPins];
        int groupEnd[kMaxPins];
        for (int rank = 0; rank < P; ++rank) {
            const int i = R.RankChamber[rank];
            if (cuts[i] >= Depths)
                return;
            rows[rank] = i * Depths + cuts[i];
            groupEnd[rank] = rank + 1;
        }
        LocksWithLine.AnyInAllGroups(rows, groupEnd, P, [&](int w, std::uint64_t fit) {
            for (; fit; fit &= fit - 1)
                if (found(LockAtSlot[w * 64 + std::countr_zero(fit)]))
                    return true;
            return false;
        });
    }

    // A lock that the cuts open and that the key is not linked to, -1 when there is none.
    int UnlinkedLockOpened(const TCutArray& cuts, int key) const
    {
        int found = -1;
        ForEachLockOpened(cuts, [&](int l) {
            if (key >= 0 && HasKeyLock(key, l))
                return false;
            found = l;
            return true;
        });
        return found;
    }

    // Before any search: the keys with a bitting (kept ones, the top's) that open a lock they are not linked to.
    // Lines only grow as keys are coded, so each one stays, and every candidate of a key to be coded on such a lock
    // would be refused there: the run ends at once with the way out.
    void FindUnlinkedOpenings()
    {
        Openings.clear();
        std::vector<TShearMasks> lines;
        if (Mode != TCheckMode::Fast)
            for (int l = 0; l < L; ++l)
                lines.push_back(ShearOf(l, nullptr, -1));
        std::vector<int> opened;
        for (int k = 0; k < N; ++k) {
            if (!HasText[k])
                continue;
            const TCutArray& cuts = Nodes[k].Cuts;
            opened.clear();
            if (Mode == TCheckMode::Fast)
                ForEachLockOpened(cuts, [&](int l) {
                    if (!HasKeyLock(k, l))
                        opened.push_back(l);
                    return false;
                });
            else
                for (int l = 0; l < L; ++l)
                    if (!HasKeyLock(k, l) && pwshear::CutsFit(cuts, lines[std::size_t(l)]))
                        opened.push_back(l);
            std::sort(opened.begin(), opened.end());
            for (int l : opened)
                Openings.push_back({k, l});
        }
        if (std::any_of(Openings.begin(), Openings.end(),
                        [this](const TUnlinkedOpening& o) { return ToCode(o.Lock); })) {
            const TOpeningsSource source = OpeningsSource();
            throw UnlinkedOpeningsRefusal(GroupOpenings(Openings, source), source, Openings, TopGiven);
        }
    }

    // A lock with keys still to be coded: only keys with a bitting make its lines. A lock that keeps its lines lets
    // the key in whatever its keys get: no coding can end that, so it refuses nothing.
    bool ToCode(int lock) const
    {
        if (Fixed(lock))
            return false;
        const auto keys = LockKeys[lock];
        return std::any_of(keys.begin(), keys.end(), [this](int k) { return !HasText[k]; });
    }

    // What the message of such keys names, from the run as it stands: the lines a lock has besides its keys' are the
    // rules' extra lines.
    TOpeningsSource OpeningsSource() const
    {
        TOpeningsSource source;
        source.KeyName = [this](int k) { return In.Keys[std::size_t(k)].Number; };
        source.LockName = [this](int l) { return LockName(l); };
        source.KeyOrder = [this](int k) { return std::int64_t(In.Keys[std::size_t(k)].Order); };
        source.LockOrder = [](int l) { return std::int64_t(l); };
        source.KeyLinks = [this](int k) { return std::int64_t(In.Keys[std::size_t(k)].Locks.size()); };
        source.ToCode = [this](int l) { return ToCode(l); };
        source.Ways = [this](int key, int lock) {
            std::vector<TLockKey> others;
            for (int k : LockKeys[lock])
                if (k != key && HasText[k])
                    others.push_back({k, &Nodes[std::size_t(k)].Cuts});
            TKeepOutWays ways;
            const TCutArray& cuts = Nodes[std::size_t(key)].Cuts;
            const auto lines = [this](std::size_t position, quint64 depths) {
                return depths | (position < R.ExtraLines.size() ? R.ExtraLines[position] : 0);
            };
            for (std::size_t p = 0; p < std::size_t(P) && p < cuts.size(); ++p)
                AddDepthWays(ways, others, p, cuts[p], lines);
            return ways;
        };
        return source;
    }

    QString LockName(int lock) const
    {
        return std::size_t(lock) < In.LockNumbers.size() ? In.LockNumbers[std::size_t(lock)] : QString::number(lock + 1);
    }

public:
    // The locks that the failed key's message names: those that refused it but its own doors.
    std::vector<QString> FailureLocks() const
    {
        std::vector<QString> named;
        for (int l : Failure.Locks)
            if (Failure.Key < 0 || !OwnDoor(Failure.Key, l))
                named.push_back(LockName(l));
        return named;
    }

private:

    // The locks whose phantom test refused candidates of the member being coded, each counted once per candidate.
    void ForgetRefusals()
    {
        for (int l : RefusingLocks)
            RefusedBy[std::size_t(l)] = 0;
        RefusingLocks.clear();
        OwnRefusals.clear();
    }

    // The search found no code: what the error names, should no strategy code the system. The locks that refused
    // most candidates come first; none when no lock refused any (the rules and the bittings in use left none).
    int NoCodeFor(int node)
    {
        Failure.Key = Nodes[node].Key;
        Failure.Locks = RefusingLocks;
        Failure.Own = OwnRefusals;
        std::stable_sort(Failure.Locks.begin(), Failure.Locks.end(), [this](int a, int b) {
            return RefusedBy[std::size_t(a)] != RefusedBy[std::size_t(b)]
                       ? RefusedBy[std::size_t(a)] > RefusedBy[std::size_t(b)]
                       : a < b;
        });
        return -1;
    }

    // The progression as an odometer whose digits are the progressed chambers in rank order: a digit's position
    // counts the depths in step with the master cut, from the one after it (position 1) round to the master cut
    // itself (position 0), where the digit carries into the next one.
    struct TOdometer
    {
        int Digits = 0;
        int Chamber[kMaxPins];
        int Rank[kMaxPins];
        int Radix[kMaxPins];
        int Above[kMaxPins]; // positions above the master cut before the wrap to the lowest depth
    };

    void BuildOdometer(TOdometer& odo) const
    {
        odo.Digits = 0;
        for (int rank = 0; rank < P; ++rank) {
            const int c = R.ChamberAtStep(rank);
            if (ChamberMask[c] != 1)
                continue;
            const int m = R.MasterCuts[c];
            const int d = odo.Digits++;
            odo.Chamber[d] = c;
            odo.Rank[d] = rank;
            odo.Above[d] = std::max(0, (R.DeepestCut - m) / Step);
            odo.Radix[d] = odo.Above[d] + 1 + m / Step;
        }
    }

    int ValueAt(const TOdometer& odo, int d, int position) const
    {
        const int m = R.MasterCuts[odo.Chamber[d]];
        if (position <= odo.Above[d])
            return m + position * Step;
        return m % Step + (position - odo.Above[d] - 1) * Step;
    }

    // The candidate's positions; false when a cut lies off its digit's cycle or a chamber that is not progressed
    // differs from the parent's cut (the odometer then has no plain positions: it steps one at a time).
    bool ReadPositions(const TOdometer& odo, const TCutArray& cuts, const TCutArray& base, int* pos) const
    {
        for (int c = 0; c < P; ++c)
            if (ChamberMask[c] != 1 && cuts[c] != base[c])
                return false;
        for (int d = 0; d < odo.Digits; ++d) {
            const int m = R.MasterCuts[odo.Chamber[d]];
            const int v = cuts[odo.Chamber[d]];
            const int low = m % Step;
            if (v == m)
                pos[d] = 0;
            else if (v > m && (v - m) % Step == 0 && (v - m) / Step <= odo.Above[d])
                pos[d] = (v - m) / Step;
            else if (v < m && v >= low && (v - low) % Step == 0)
                pos[d] = odo.Above[d] + 1 + (v - low) / Step;
            else
                return false;
        }
        return true;
    }

    // The first candidate after pos that differs from it in digit d or above: the walk refuses every candidate
    // in between when the refusal lies in the cuts of digit d and higher digits. False when the progression ends
    // first.
    static bool SkipFrom(const TOdometer& odo, int d, int* pos)
    {
        for (int i = 0; i < d; ++i)
            pos[i] = 0;
        for (int i = d; i < odo.Digits; ++i) {
            if (++pos[i] < odo.Radix[i])
                return true;
            pos[i] = 0;
        }
        return false;
    }

    // The first candidate after pos that does not fit these shear lines (pos fits them). False when every
    // candidate left fits them.
    bool SkipPastLines(const TOdometer& odo, const quint64* lines, int* pos) const
    {
        auto inside = [&](int d, int position) {
            return (lines[odo.Chamber[d]] & DepthBit(ValueAt(odo, d, position))) != 0;
        };
        bool zeroOutside = false; // some digit below j leaves the lines at position 0
        int lowDigit = -1;        // else the lowest digit below j with a position outside, and that position
        int lowPosition = 0;
        for (int j = 0; j < odo.Digits; ++j) {
            for (int p = pos[j] + 1; p < odo.Radix[j]; ++p) {
                if (inside(j, p) && !zeroOutside && lowDigit < 0)
                    continue;
                pos[j] = p;
                for (int i = 0; i < j; ++i)
                    pos[i] = 0;
                if (inside(j, p) && !zeroOutside)
                    pos[lowDigit] = lowPosition;
                return true;
            }
            zeroOutside = zeroOutside || !inside(j, 0);
            for (int p = 0; p < odo.Radix[j] && lowDigit < 0; ++p)
                if (!inside(j, p)) {
                    lowDigit = j;
                    lowPosition = p;
                }
        }
        return false;
    }

    int DigitOfChamber(const TOdometer& odo, int chamber) const
    {
        for (int d = 0; d < odo.Digits; ++d)
            if (odo.Chamber[d] == chamber)
                return d;
        return -1;
    }

    // Moves pos to the next candidate that the refusal does not refuse alike: 1 moved, 0 no skip known, -1 the
    // progression ends first.
    int Skip(const TOdometer& odo, const TRefusal& refusal, int* pos) const
    {
        int d = -1;
        switch (refusal.Kind) {
        case TRefusal::Tmk: {
            // Exactly `required` digits may sit on the master cut. With too many, the highest required + 1 of them
            // refuse whatever the lower digits do; with too few, the highest digits - required + 1 of the others.
            int found = 0;
            for (int i = 0; i < odo.Digits; ++i)
                found += pos[i] == 0;
            const int required = Rotating ? odo.Digits / 2 : 0;
            if (found == required)
                return 0;
            const bool tooMany = found > required;
            int deciding = tooMany ? required + 1 : odo.Digits - required + 1;
            for (int i = odo.Digits - 1; i >= 0 && d < 0; --i)
                if ((pos[i] == 0) == tooMany && --deciding == 0)
                    d = i;
            break;
        }
        case TRefusal::Rule:
            for (int i = 0; i < odo.Digits && d < 0; ++i)
                if (refusal.Chambers & (std::uint32_t(1) << odo.Chamber[i]))
                    d = i;
            break;
        case TRefusal::PinSize:
            d = DigitOfChamber(odo, refusal.Chamber);
            break;
        case TRefusal::KeyFits: {
            // The other key fits wherever the lock's own lines hold its cut; elsewhere it needs the candidate's.
            const TCutArray& other = Nodes[refusal.Key].Cuts;
            const quint64* lines = LockMask.data() + std::size_t(refusal.Lock) * P;
            for (int i = 0; i < odo.Digits && d < 0; ++i)
                if (!(lines[odo.Chamber[i]] & DepthBit(other[odo.Chamber[i]])))
                    d = i;
            break;
        }
        case TRefusal::OpensLock:
            return SkipPastLines(odo, LockMask.data() + std::size_t(refusal.Lock) * P, pos) ? 1 : -1;
        default:
            return 0;
        }
        if (d < 0)
            return 0;
        return SkipFrom(odo, d, pos) ? 1 : -1;
    }

    // Where the candidate lands after a skip: its positions as cuts, and the rank the odometer step would have
    // reported (the lowest digit that did not carry).
    int WritePositions(const TOdometer& odo, const int* pos, TCutArray& cuts) const
    {
        int k = P;
        for (int d = odo.Digits - 1; d >= 0; --d) {
            cuts[odo.Chamber[d]] = std::uint8_t(ValueAt(odo, d, pos[d]));
            if (pos[d] != 0)
                k = odo.Rank[d];
        }
        return k;
    }

    // The candidates of the progression in turn; a refused one is followed by the next that the same reason does
    // not refuse (the one-at-a-time walk would refuse every candidate in between), so a wide lock or a run of
    // rule breaks costs one test instead of thousands. The straightforward mode walks one at a time.
    int FindCodeForKey(int parent, int node)
    {
        TCutArray candidate = Nodes[node].Cuts;
        const TCutArray& base = Nodes[parent].Cuts;
        TOdometer odo;
        const bool skips = Mode == TCheckMode::Fast;
        if (skips)
            BuildOdometer(odo);
        int k = 0;
        for (bool step = true;;) {
            if (Hooks.CheckAbort)
                Hooks.CheckAbort();
            ++Candidates;
            if (step) {
                k = NextProgression(base, candidate);
                if (k >= P)
                    return NoCodeFor(node);
            }
            const TRefusal refusal = Refuse(candidate, node);
            if (refusal.Kind == TRefusal::None) {
                SetNodeCuts(node, candidate);
                return k;
            }
            if (refusal.Lock >= 0 && !refusal.Used && RefusedBy[std::size_t(refusal.Lock)]++ == 0) {
                RefusingLocks.push_back(refusal.Lock);
                if (Nodes[node].Key >= 0 && HasKeyLock(Nodes[node].Key, refusal.Lock))
                    OwnRefusals.push_back({refusal.Lock, candidate});
            }
            step = true;
            int pos[kMaxPins];
            if (!skips || !ReadPositions(odo, candidate, base, pos))
                continue;
            const int moved = Skip(odo, refusal, pos);
            if (moved < 0)
                return NoCodeFor(node);
            if (moved > 0) {
                k = WritePositions(odo, pos, candidate);
                step = false;
            }
        }
    }

    // Whether key b, not yet coded, meets every candidate that key a's search (from the same cuts, with the same
    // chamber mask) refused refused again, now that a holds its code: their locks are the same but for one each,
    // and those two locks have the same keys besides a and b. Refusals only grow while members are coded (more
    // bittings in use, more lines, more keys that fit), so a's refusals hold for b.
    bool Twins(int a, int b) const
    {
        const std::vector<int>& locksA = In.Keys[a].Locks;
        const std::vector<int>& locksB = In.Keys[b].Locks;
        if (locksA.size() != locksB.size())
            return false;
        int onlyA = -1;
        int onlyB = -1;
        for (auto ia = locksA.begin(), ib = locksB.begin(); ia != locksA.end() || ib != locksB.end();) {
            if (ib == locksB.end() || (ia != locksA.end() && *ia < *ib)) {
                if (onlyA >= 0)
                    return false;
                onlyA = *ia++;
            } else if (ia == locksA.end() || *ib < *ia) {
                if (onlyB >= 0)
                    return false;
                onlyB = *ib++;
            } else {
                ++ia;
                ++ib;
            }
        }
        if (onlyA < 0)
            return true;
        // The two locks' other keys.
        const std::span<const int> keysA = LockKeys[onlyA];
        const std::span<const int> keysB = LockKeys[onlyB];
        auto ia = keysA.begin();
        auto ib = keysB.begin();
        for (;;) {
            while (ia != keysA.end() && *ia == a)
                ++ia;
            while (ib != keysB.end() && *ib == b)
                ++ib;
            if (ia == keysA.end() || ib == keysB.end())
                break;
            if (*ia++ != *ib++)
                return false;
        }
        // With the same other keys (a and b have no bitting while they search) the two locks have the same lines.
        return ia == keysA.end() && ib == keysB.end();
    }

    std::vector<std::vector<int>> GetCutGroups(int node)
    {
        return Mode == TCheckMode::Fast ? CutGroupsByCounts(node) : CutGroupsByPairs(node);
    }

    // A child joins the group when it shares no lock with the group's first child that some remaining
    // child lacks; per lock the number of remaining children that open it answers that.
    std::vector<std::vector<int>> CutGroupsByCounts(int node)
    {
        std::vector<int> remaining = Nodes[node].Children;
        std::vector<std::vector<int>> groups;
        GroupLockCount.resize(std::size_t(L), 0);
        GroupLockStamp.resize(std::size_t(L), 0);
        for (int child : remaining)
            for (int l : In.Keys[child].Locks)
                ++GroupLockCount[l];
        auto take = [this](int child) {
            for (int l : In.Keys[child].Locks)
                --GroupLockCount[l];
        };
        std::vector<int> later;
        while (!remaining.empty()) {
            const int a = remaining.front();
            take(a);
            ++Stamp;
            for (int l : In.Keys[a].Locks)
                GroupLockStamp[l] = Stamp;
            std::vector<int> group{a};
            int left = int(remaining.size()) - 1;
            later.clear();
            for (std::size_t j = 1; j < remaining.size(); ++j) {
                const int b = remaining[j];
                bool conflict = false;
                for (int l : In.Keys[b].Locks)
                    if (GroupLockStamp[l] == Stamp && GroupLockCount[l] < left) {
                        conflict = true;
                        break;
                    }
                if (conflict) {
                    later.push_back(b);
                } else {
                    group.push_back(b);
                    take(b);
                    --left;
                }
            }
            groups.push_back(std::move(group));
            remaining.swap(later);
        }
        return groups;
    }

    // The groups by walking every pair, as the rule reads.
    std::vector<std::vector<int>> CutGroupsByPairs(int node) const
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
                // The member last coded and the cuts its search started from (the chamber mask changes only when a
                // member's search turns to brute force, which then starts from the master key).
                int previous = -1;
                TCutArray previousStart;
                for (int c : group) {
                    if (!IsFree(c))
                        continue;
                    ForgetRefusals();
                    if (Hooks.Coding)
                        Hooks.Coding(Nodes[c].Key);
                    TCutArray from = Strategy == 2 ? groupStart : start;
                    // A twin of the member before, searching from the same cuts, meets the candidates that one
                    // refused refused again: its search goes on from that member's code.
                    const bool resume =
                        previous >= 0 && previousStart == from && Mode == TCheckMode::Fast && Twins(previous, c);
                    SetNodeCuts(c, resume ? Nodes[previous].Cuts : from);
                    int k = FindCodeForKey(node, c);
                    if (k < 0) {
                        if (!allUsed || Brute) {
                            coded = false;
                            break;
                        }
                        Brute = true;
                        std::fill(ChamberMask.begin(), ChamberMask.end(), 1);
                        from = R.MasterCuts;
                        SetNodeCuts(c, from);
                        k = FindCodeForKey(node, c);
                        if (k < 0) {
                            coded = false;
                            break;
                        }
                    }
                    SetKeyText(c, true);
                    start = Brute ? R.MasterCuts : Nodes[c].Cuts;
                    previous = c;
                    previousStart = std::move(from);
                }
                if (coded)
                    break;
            }
            groupStart = start;
        }
        NodesCoded += int(Nodes[node].Children.size());
        Progress(kSearchBegins + int(std::int64_t(NodesCoded) * (100 - kSearchBegins) / std::max(1, NodeTotal)));
        const std::vector<int> children = Nodes[node].Children;
        for (int child : children)
            CodeChildren(child);
    }
};

} // namespace

bool TCodingRules::IsValidBitting(const std::uint8_t* cuts, int count, bool isMaster, std::uint32_t* breaking) const
{
    auto refuse = [breaking](std::uint32_t chambers) {
        if (breaking)
            *breaking = chambers;
        return false;
    };
    if (count == 0 || count != NumberPins)
        return refuse(0);
    if (cuts[0] > DeepestFirstCut)
        return refuse(1);
    if (!isMaster && MasterCuts.empty())
        return refuse(0);
    const int step = std::max(1, MinCutDiff);
    int run = 0;
    for (int i = 0; i < count; ++i) {
        const int c = cuts[i];
        const std::uint32_t here = std::uint32_t(1) << i;
        if (c > DeepestCut || c < ShallowestCut)
            return refuse(here);
        if (!isMaster && !RelaxedRules && (int(MasterCuts[i]) - c) % step != 0)
            return refuse(here);
        if (i > 0 && std::abs(int(cuts[i - 1]) - c) > MaxAdjDiff)
            return refuse(here | (here >> 1));
        run = i > 0 && cuts[i - 1] == c ? run + 1 : 1;
        if (run > MaxAlikeAdjCuts) // the run of equal cuts that ends here
            return refuse(((std::uint32_t(1) << run) - 1) << (i + 1 - run));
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

namespace {

QString CodesUsedCode(const TCodesUsedUp& failure, TRemedies remedies)
{
    switch (remedies) {
    case TRemedies::Released:
        return failure.Blocking.isEmpty() || failure.Locks.empty() ? QStringLiteral("Error_AllCodesUsed.Released")
                                                                   : QStringLiteral("Error_AllCodesUsed.ReleasedKey");
    case TRemedies::Batch:
        return QStringLiteral("Error_AllCodesUsed.Batch");
    case TRemedies::Window:
        break;
    }
    return QStringLiteral("Error_AllCodesUsed");
}

// The message's end: the locks that refused and what helps, or, when no lock that the user could change refused
// (only the rules, the bittings in use and the key's own doors stood in the way), what else helps.
QString CodesUsedCause(const QString& code, const TCodesUsedUp& failure)
{
    const bool locks = !failure.Locks.empty();
    return TrFormat(code + (locks ? QStringLiteral(".Locks") : QStringLiteral(".NoLock")),
                    {failure.Key, NamedList(failure.Locks)});
}

QVariantList CodesUsedArgs(const QString& code, const TCodesUsedUp& failure, int mastersTried)
{
    if (code == QLatin1String("Error_AllCodesUsed.ReleasedKey"))
        return {failure.Key, NamedList(failure.Locks), failure.Blocking};
    if (code == QLatin1String("Error_AllCodesUsed.Batch"))
        return {qint64(mastersTried), failure.Key, CodesUsedCause(code, failure)};
    return {failure.Key, CodesUsedCause(code, failure)};
}

} // namespace

EAllCodesUsed::EAllCodesUsed(const TCodesUsedUp& failure, TRemedies remedies, int mastersTried)
    : TPwException(CodesUsedCode(failure, remedies), CodesUsedArgs(CodesUsedCode(failure, remedies), failure, mastersTried)),
      FFailure(failure)
{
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
            if (strategy < 2)
                continue;
            TCodesUsedUp failure;
            failure.Locks = run.FailureLocks();
            failure.Key =
                run.Failure.Key >= 0 ? input.Keys[std::size_t(run.Failure.Key)].Number : QStringLiteral("_TMK_");
            const int blocking = run.BlockingKey();
            if (blocking >= 0)
                failure.Blocking = input.Keys[std::size_t(blocking)].Number;
            throw EAllCodesUsed(failure, TRemedies::Window);
        }
        run.Fill(result);
        result.Strategy = strategy;
        return result;
    }
}

} // namespace pwcoding
