#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

#include "data/uPwException.h"
#include "keying/uShearLines.h"

// Keys that open locks they are not linked to although no coding can change that: what keeps each one out, the
// fewest keys to unlink for it, and the message that names them, lock by lock, grouped where one remedy serves.
namespace pwcoding {

using pwshear::TCutArray;

// A key with a bitting that opens a lock it is not linked to: indices of the key and of the lock.
struct TUnlinkedOpening
{
    int Key = -1;
    int Lock = -1;
};

// One of a lock's keys with its bitting: Key indexes the project's keys.
struct TLockKey
{
    int Key = -1;
    const TCutArray* Cuts = nullptr;
};

// The ways to keep one key out of one lock by unlinking some of the lock's keys: each is a set of keys (ascending)
// whose unlinking alone makes one position that the lock tests refuse the key, once the lock is pinned from the
// keys left.
using TKeepOutWays = std::vector<std::vector<int>>;

// A position where a key fits by depth: the cut's line gone. lines(position, depths) gives the line mask there when
// the lock's keys have these depths (bit d: depth d), as the type folds it; each smallest set of depths that must go
// with the key's own (cut) yields the keys with those depths there.
void AddDepthWays(TKeepOutWays& ways, const std::vector<TLockKey>& others, std::size_t position, std::uint8_t cut,
                  const std::function<quint64(std::size_t position, quint64 depths)>& lines);
// A position where a key fits when it holds every element of the lock's mask, which keeps the elements every key
// has (of all): for each element the key lacks, the keys without it.
void AddMaskWays(TKeepOutWays& ways, const std::vector<TLockKey>& others, std::size_t position, quint64 mask,
                 quint64 all);

// The keys to unlink from one lock so that none of its intruders gets in: a way for each intruder, their union as
// small as it can be made. Exact when the search ended within its bound; otherwise a small union found on the way.
struct TUnlinkChoice
{
    std::vector<int> Keys; // ascending
    bool Exact = true;
    bool Found = false; // false when some intruder has no way at all
};
// preferred(a, b): of two unions of one size, whether a is the one to name (a strict order).
TUnlinkChoice FewestToUnlink(const std::vector<TKeepOutWays>& perIntruder,
                             const std::function<bool(const std::vector<int>&, const std::vector<int>&)>& preferred,
                             std::int64_t budget = 200000);

// What the message needs of the project, by key and lock index.
struct TOpeningsSource
{
    std::function<QString(int)> KeyName;
    std::function<QString(int)> LockName;
    // The orders the Keys and Locks pages show them in.
    std::function<std::int64_t(int)> KeyOrder;
    std::function<std::int64_t(int)> LockOrder;
    // How many locks a key opens by its links: of ways as small, the one of keys that open fewest doors is named.
    std::function<std::int64_t(int)> KeyLinks;
    std::function<TKeepOutWays(int key, int lock)> Ways;
    // Whether the key was linked to the lock once (released, or earlier in this session); empty: never.
    std::function<bool(int key, int lock)> LinkExisted;
    // Whether the lock has keys still to be coded; empty: none has.
    std::function<bool(int lock)> ToCode;
};

// Locks with the same intruders and the same remedy, in the pages' orders.
struct TOpeningGroup
{
    std::vector<int> Keys;   // the keys that get in
    std::vector<int> Locks;  // the locks they open
    std::vector<int> Unlink; // the keys to unlink from those locks
    bool Found = true;       // a way out by unlinking exists
    bool Exact = true;       // Unlink is a fewest set
    bool Again = false;      // every one of those links existed before
    bool ToCode = false;     // keys still to be coded there: coding cannot go on
};

// The groups: those that stop the coding first, then those of more locks, then by their keys' and locks' order.
std::vector<TOpeningGroup> GroupOpenings(const std::vector<TUnlinkedOpening>& openings, const TOpeningsSource& source);
// "Error_UnlinkedKeyOpens": keys still open locks they are not linked to, and keys to be coded on some of those locks
// cannot keep them out. Carries what a caller needs to name them otherwise.
class EUnlinkedKeyOpens : public TPwException
{
public:
    // body: what the message says (translated).
    EUnlinkedKeyOpens(const QString& body, std::vector<TUnlinkedOpening> openings, int top = -1);
    const std::vector<TUnlinkedOpening>& Openings() const { return FOpenings; }
    // The key that the run gave the master key's bitting before it stopped (-1: none, or a virtual top).
    int Top() const { return FTop; }

private:
    std::vector<TUnlinkedOpening> FOpenings;
    int FTop;
};

// The translated message of the groups (at most eight named, fewer where they are long, the locks of the others
// counted): the notice after a coding that ended well ('' when there is none), and the refusal of one that cannot go
// on.
QString UnlinkedOpeningsNotice(const std::vector<TOpeningGroup>& groups, const TOpeningsSource& source);
EUnlinkedKeyOpens UnlinkedOpeningsRefusal(const std::vector<TOpeningGroup>& groups, const TOpeningsSource& source,
                                          std::vector<TUnlinkedOpening> openings, int top = -1);

// Locks or keys as a message names them: the first ten, then how many more.
QString NamedList(const std::vector<QString>& items);

} // namespace pwcoding
