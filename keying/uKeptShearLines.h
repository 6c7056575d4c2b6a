#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <QtGlobal>

#include "keying/uGenericInlineEngineBits.h"
#include "keying/uSystemType.h"

// What a stepwise coding run keeps current between candidates: every key's parsed bitting, every lock's shear
// lines folded from its keys, and per chamber and depth bitsets over the nodes' cuts and over the locks' lines,
// so that a candidate's phantom test looks at the few keys and locks that can fit instead of all of them.
// Indexed are the first Positions chambers, which the type opens by depth membership, and the mask positions,
// which it opens when the key has every element of the lock's mask; the bitsets give a superset of the keys and
// locks that fit, which the type's own tests then confirm.
class TKeptShearLines
{
public:
    // maskPositions: positions where a key fits when it has every element of the lock's mask (a subset test).
    TKeptShearLines(int nodes, int locks, int positions, std::vector<int> maskPositions = {});

    int Nodes() const { return FNodes; }
    int Locks() const { return FLocks; }
    int Positions() const { return FPositions; }

    // Per node: its key's cuts as parsed from the bitting text (empty without text) and its locks, ascending.
    std::vector<TBytes> KeyCuts;
    std::vector<std::vector<int>> KeyLocks;
    // Per lock: its keys' nodes in link order, the fold of their cuts before and after the type's last step.
    std::vector<std::vector<int>> LockKeys;
    std::vector<TShearLines> Folded;
    std::vector<TShearLines> Finished;
    // The type's empty shear lines, and work space for folds, so that a candidate's test allocates nothing.
    TShearLines Empty;
    TShearLines Scratch;
    TShearLines FinishedScratch;

    // A node enters with its cuts; later its cuts change from old to now.
    void AddNodeCuts(int node, const TBytes& cuts);
    void MoveNodeCuts(int node, const TBytes& old, const TBytes& now);
    bool CutsInUse(const TBytes& cuts) const;
    // Once the link lists are filled: each key's locks ascending, once each (a link stored twice counts once).
    void SortLinks();
    // Whether the node's key is linked to the lock (after SortLinks).
    bool Linked(int node, int lock) const;
    // The lock's finished shear lines are now these.
    void SetLockShear(int lock, const TShearLines& finished);

    // Calls visit for every node whose cuts lie on a line of shear in each indexed chamber, until it returns true.
    template <class Visit> bool AnyNodeOnLines(const TShearLines& shear, Visit visit) const;
    // Calls visit for every lock with a line at each indexed chamber's cut, until it returns true.
    template <class Visit> bool AnyLockOpenedBy(const TBytes& cuts, Visit visit) const;

private:
    static constexpr int KDepths = 64;
    // Mask values are indexed by their low six bits: a subset there is necessary for a subset of the whole.
    static constexpr int KMaskSlots = 64;

    struct TCutsHash
    {
        std::size_t operator()(const TBytes& cuts) const noexcept
        {
            std::uint64_t h = 1469598103934665603ull;
            for (quint8 c : cuts)
                h = (h ^ c) * 1099511628211ull;
            return std::size_t(h);
        }
    };

    // by: 1 when the node takes the cuts, -1 when it gives them up.
    void FlipNode(int node, const TBytes& cuts, int by);
    void FlipLockMask(std::size_t j, int mask, int lock);
    int CutRow(int chamber, int depth) const { return chamber * KDepths + depth; }
    int MaskRow(std::size_t mask, int value) const { return int(mask) * KMaskSlots + value; }

    int FNodes;
    int FLocks;
    int FPositions;
    // Rows with summaries, so that a search visits only the words where every position has a candidate.
    pwcoding::TSummaryBitRows FNodesWithCut;  // row chamber * 64 + depth: the nodes with that cut there
    std::vector<int> FNodesAtCut;             // per row its nodes
    std::vector<quint64> FDepthsHeld;         // per chamber the depths some node has there
    pwcoding::TSummaryBitRows FLocksWithLine; // row chamber * 64 + depth: the locks with a line at that depth there
    std::vector<int> FMaskPositions;
    pwcoding::TSummaryBitRows FNodesWithMask; // row m: nodes whose value at the mask position holds all of m
    pwcoding::TSummaryBitRows FLocksWithMask; // row v: locks whose mask there lies within v
    // How many nodes hold each bitting; bittings too long to pack in a map of their own.
    pwcoding::TCutsCount FCutsInUse;
    std::unordered_map<TBytes, int, TCutsHash> FLongCutsInUse;
    void CountCuts(const TBytes& cuts, int node, int by);
};

template <class Visit> bool TKeptShearLines::AnyNodeOnLines(const TShearLines& shear, Visit visit) const
{
    const int positions = std::min(FPositions, int(shear.size()));
    int rows[pwcoding::TSummaryBitRows::kMaxGroups * KDepths];
    int groupEnd[pwcoding::TSummaryBitRows::kMaxGroups];
    int groups = 0;
    int n = 0;
    for (int i = 0; i < positions && groups < pwcoding::TSummaryBitRows::kMaxGroups; ++i) {
        // Lines at every depth that nodes have there narrow nothing (visit tests each node whole).
        if ((FDepthsHeld[std::size_t(i)] & ~shear[std::size_t(i)]) == 0 && shear[std::size_t(i)] != 0)
            continue;
        for (quint64 m = shear[std::size_t(i)]; m; m &= m - 1)
            rows[n++] = CutRow(i, std::countr_zero(m));
        groupEnd[groups++] = n;
    }
    for (std::size_t j = 0; j < FMaskPositions.size() && groups < pwcoding::TSummaryBitRows::kMaxGroups; ++j) {
        rows[n++] = MaskRow(j, int(shear[std::size_t(FMaskPositions[j])] % KMaskSlots));
        groupEnd[groups++] = n;
    }
    const auto nodes = [&](int w, std::uint64_t fit) {
        for (; fit; fit &= fit - 1) {
            const int node = w * 64 + std::countr_zero(fit);
            if (node < FNodes && visit(node))
                return true;
        }
        return false;
    };
    if (groups == 0) {
        for (int node = 0; node < FNodes; ++node)
            if (visit(node))
                return true;
        return false;
    }
    // Cut rows and mask rows live apart: the mask rows' words narrow the cut rows' answer.
    const int cutGroups = groups - int(FMaskPositions.size());
    const auto masked = [&](int w, std::uint64_t fit) {
        for (int g = cutGroups; g < groups && fit; ++g)
            fit &= FNodesWithMask.Word(rows[groupEnd[g] - 1], w);
        return fit && nodes(w, fit);
    };
    if (cutGroups == 0) {
        for (int w = 0; w * 64 < FNodes; ++w)
            if (masked(w, ~std::uint64_t(0)))
                return true;
        return false;
    }
    return FNodesWithCut.AnyInAllGroups(rows, groupEnd, cutGroups, masked);
}

template <class Visit> bool TKeptShearLines::AnyLockOpenedBy(const TBytes& cuts, Visit visit) const
{
    // Shorter cuts or a depth past the masks fit no lock in any type.
    if (int(cuts.size()) < FPositions)
        return false;
    for (int i = 0; i < FPositions; ++i)
        if (cuts[std::size_t(i)] >= KDepths)
            return false;
    for (int position : FMaskPositions)
        if (int(cuts.size()) <= position)
            return false;
    const auto locks = [&](int w, std::uint64_t fit) {
        for (; fit; fit &= fit - 1) {
            const int lock = w * 64 + std::countr_zero(fit);
            if (lock < FLocks && visit(lock))
                return true;
        }
        return false;
    };
    const int groups = std::min(FPositions, pwcoding::TSummaryBitRows::kMaxGroups);
    if (groups == 0) {
        for (int lock = 0; lock < FLocks; ++lock)
            if (visit(lock))
                return true;
        return false;
    }
    int rows[pwcoding::TSummaryBitRows::kMaxGroups];
    int groupEnd[pwcoding::TSummaryBitRows::kMaxGroups];
    for (int i = 0; i < groups; ++i) {
        rows[i] = CutRow(i, cuts[std::size_t(i)]);
        groupEnd[i] = i + 1;
    }
    return FLocksWithLine.AnyInAllGroups(rows, groupEnd, groups, [&](int w, std::uint64_t fit) {
        for (std::size_t j = 0; j < FMaskPositions.size() && fit; ++j)
            fit &= FLocksWithMask.Word(MaskRow(j, cuts[std::size_t(FMaskPositions[j])] % KMaskSlots), w);
        return fit && locks(w, fit);
    });
}
