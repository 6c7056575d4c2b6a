#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "data/uPwException.h"
#include "keying/uShearLines.h"
#include "keying/uUnlinkedOpenings.h"

// The coding engine of the generic inline type on plain data: builds the master-key hierarchy
// from the links, progresses the bittings of every free key and keeps every lock's shear lines
// current while it does, so that each candidate is tested with a few bit operations.
namespace pwcoding {

using pwshear::TCutArray;
using pwshear::TShearMasks;

struct TCodingRules
{
    int NumberPins = 6;
    int DeepestCut = 9;
    int ShallowestCut = 0;
    int DeepestFirstCut = 7;
    int MinCutDiff = 2;
    int MinPinSize = 2;
    int MaxAdjDiff = 7;
    int MaxAlikeAdjCuts = 2;
    bool RelaxedRules = false;
    TCutArray MasterCuts;         // empty: no valid master key
    QString MasterKeyText;        // for the error message only
    std::vector<int> RankChamber; // cylinder order: the chamber of each rank, rank 0 changing first
    // Shear lines every lock has besides those of its keys, one mask per chamber (interchangeable cores: the
    // control line and the top of the stack); empty: none. They take part in the pin-size check and the pinning.
    std::vector<quint64> ExtraLines;
    // Bittings no key may get (an interchangeable core's control key).
    std::vector<TCutArray> ReservedCuts;
    // Per chamber the cuts that lift its stack to a control line (bit d: cut d), 0 for a chamber without one.
    // A candidate whose cuts do so in every such chamber would take cores out: it is refused.
    std::vector<quint64> LiftingCuts;
    bool LiftsCore(const TCutArray& cuts) const;

    // With breaking, a refusal also gives the chambers whose cuts alone break the first rule that fails (bit i:
    // chamber i; 0 when no chamber is to blame): every bitting with the same cuts there breaks it too.
    bool IsValidBitting(const std::uint8_t* cuts, int count, bool isMaster, std::uint32_t* breaking = nullptr) const;
    bool IsValidBitting(const TCutArray& cuts, bool isMaster, std::uint32_t* breaking = nullptr) const
    {
        return IsValidBitting(cuts.data(), int(cuts.size()), isMaster, breaking);
    }
    int ChamberAtStep(int step) const;
};

struct TCodingKey
{
    std::int64_t Id = 0;
    QString Number; // names the key in errors
    std::int32_t Order = 0;
    std::int32_t Version = 0; // 0 free; -1 typed by hand; above 0 released
    TCutArray Cuts;           // the kept bitting of a key that is not free
    bool CutsReadable = true; // false when a kept bitting text did not parse
    std::vector<int> Locks;   // indices of its locks, ascending (locks are indexed in id order)
};

struct TCodingInput
{
    TCodingRules Rules;
    std::vector<TCodingKey> Keys; // in the project's key order
    int LockCount = 0;
    std::vector<QString> LockNumbers; // name the locks in errors; empty: their positions
    // Per lock the lines it keeps whatever its keys (a pinning the user kept), NumberPins chambers; an empty entry, or
    // no entry, for a lock that follows its keys. A key of such a lock must fit its lines.
    std::vector<TShearMasks> FixedLines;
};

struct TCodingHooks
{
    std::function<void()> CheckAbort;  // called per candidate; throws to abort
    // Percent of the run: after each step that builds the search's state, then once per coded node.
    std::function<void(int)> Progress;
    std::function<void(int)> Coding;   // the index of the key whose search begins
};

struct TCodingResult
{
    std::vector<TCutArray> KeyCuts;     // one per input key
    std::vector<TShearMasks> LockShear; // one per lock, NumberPins chambers
    int Strategy = 0;
    std::int64_t Candidates = 0;
    bool VirtualTMK = false;
    std::vector<int> Parent; // hierarchy of the last run: key index, -1 top or under the virtual TMK
    // The keys with a bitting before the search (kept ones, the top's) left opening a lock they are not linked to:
    // no bitting of the keys coded could keep them out. In key order, then lock order.
    std::vector<TUnlinkedOpening> UnlinkedOpenings;
};

// Fast uses the incremental bitsets; Straightforward recomputes every test from the bittings,
// the way the rules read, and exists to check the fast one.
enum class TCheckMode
{
    Fast,
    Straightforward
};

// What a coding that ran out of codes can tell: the key left without a bitting, the locks that refused its last
// candidates (most refusals first), and a key that keeps its bitting and whose links to that key's own locks leave no
// room there (empty when the search cannot tell).
struct TCodesUsedUp
{
    QString Key;
    std::vector<QString> Locks;
    QString Blocking;
};

// Where the user is decides what the message offers: the window of a system without a release can take another
// master key; a released system keeps its settings and master key; the batch mode draws its master keys itself.
enum class TRemedies
{
    Window,
    Released,
    Batch
};

// "Error_AllCodesUsed" in the window, or its forms for a released system and for the batch mode (which also says how
// many master keys it tried); the first ten locks are named.
class EAllCodesUsed : public TPwException
{
public:
    EAllCodesUsed(const TCodesUsedUp& failure, TRemedies remedies, int mastersTried = 0);
    const TCodesUsedUp& Failure() const { return FFailure; }

private:
    TCodesUsedUp FFailure;
};

// Codes the system. Throws TPwException "Error_InvalidMasterKey", "Error_KeptBittingInvalid" (before
// anything is computed), EUnlinkedKeyOpens (before any search) or EAllCodesUsed for the window, and whatever the
// abort hook throws.
TCodingResult CodeSystem(const TCodingInput& input, const TCodingHooks& hooks = {}, TCheckMode mode = TCheckMode::Fast);

// The central binomial coefficient C(n, n div 2) for 1..32, 0 for 0.
std::int64_t RotatingSequenceCount(int chambers);

} // namespace pwcoding
