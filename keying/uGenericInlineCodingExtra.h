#pragma once

#include <cstdint>

// What the last coding run of a generic inline type reports besides its results.
struct TGenericInlineCodingExtra
{
    std::int64_t Candidates = 0; // candidates tried over all strategies
    int StrategyReached = 0;     // the strategy that coded the system
};
