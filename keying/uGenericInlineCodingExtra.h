#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QString>

#include "keying/uGenericInlineEngine.h"

struct RCuts;
struct RLock;

// What the last coding run of a generic inline type reports besides its results.
struct TGenericInlineCodingExtra
{
    std::int64_t Candidates = 0; // candidates tried over all strategies
    int StrategyReached = 0;     // the strategy that coded the system
    QString Coding;              // the number of the key whose search began last

    // The steps' own run: the locks that refused candidates of the member being coded (the phantom test names the
    // last one), and the member whose search last found no code with the locks that refused it most.
    const RLock* RefusingLock = nullptr;
    int RefusingLockIndex = -1; // in LocksById, with kept shear lines
    int RefusingNode = -1;      // the node let into it; -1: the candidate opens it
    std::unordered_map<const RLock*, int> RefusedBy;
    std::vector<const RLock*> RefusingLocks;
    // The first candidate that each of the member's own locks refused.
    std::vector<std::pair<const RLock*, std::vector<quint8>>> OwnRefusals;
    RCuts* Failed = nullptr;
    std::vector<const RLock*> FailedLocks;
    std::vector<std::pair<const RLock*, std::vector<quint8>>> FailedOwn;
    // The generic bitting rules of the type's settings, for the steps' own run.
    pwcoding::TCodingRules Rules;
    // The keys with a bitting before the search left opening a lock they are not linked to (key and lock indices).
    std::vector<pwcoding::TUnlinkedOpening> UnlinkedOpenings;
    // The locks whose pinning the user kept, by their place in LocksById, as the run began: the lines they hold and
    // the pinning their keys gave them.
    struct TKeptLock
    {
        std::vector<quint64> Held;
        QString Derived;
    };
    std::unordered_map<int, TKeptLock> KeptLocks;
};
