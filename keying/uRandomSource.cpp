/*
 * Supplies random numbers through one replaceable source: RandomSource returns the installed
 * source when one is set, else a Mersenne engine seeded once from std::random_device on first use.
 */
#include "keying/uRandomSource.h"

namespace {

std::uint64_t OsSeed()
{
    std::random_device device;
    // Joins two device draws into one 64-bit seed, the first shifted into the high half.
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

TRandomSource* InstalledSource = nullptr;

} // namespace

TMersenneRandomSource::TMersenneRandomSource() : FEngine(OsSeed()) {}

TMersenneRandomSource::TMersenneRandomSource(std::uint64_t seed) : FEngine(seed) {}

std::uint32_t TMersenneRandomSource::Below(std::uint32_t bound)
{
    if (bound == 0)
        return 0;
    std::uniform_int_distribution<std::uint32_t> dist(0, bound - 1);
    return dist(FEngine);
}

TRandomSource& RandomSource()
{
    if (InstalledSource)
        return *InstalledSource;
    static TMersenneRandomSource osSeeded;
    return osSeeded;
}

void SetRandomSource(TRandomSource* source)
{
    InstalledSource = source;
}
