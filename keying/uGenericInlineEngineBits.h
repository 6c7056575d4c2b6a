#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// Rows of bits with two levels of summary per row: bit b of summary word s says whether word s * 64 + b
// holds any bit, bit b of top word t whether summary word t * 64 + b does. An intersection starts from
// its sparsest part and visits only the words where every row has something, so its cost follows the
// sparsest part rather than the length of the rows.
namespace pwcoding {

class TSummaryBitRows
{
public:
    // Most groups one intersection takes.
    static constexpr int kMaxGroups = 64;

    void Reset(int rows, int bits)
    {
        Words = (bits + 63) / 64;
        SumWords = (Words + 63) / 64;
        TopWords = (SumWords + 63) / 64;
        Bits.assign(std::size_t(rows) * std::size_t(Words), 0);
        Sum.assign(std::size_t(rows) * std::size_t(SumWords), 0);
        Top.assign(std::size_t(rows) * std::size_t(TopWords), 0);
        Filled.assign(std::size_t(rows), 0);
    }

    // The members of row in word w.
    std::uint64_t Word(int row, int w) const { return Bits[std::size_t(row) * std::size_t(Words) + std::size_t(w)]; }

    void Flip(int row, int index)
    {
        const int w = index / 64;
        std::uint64_t& word = Bits[std::size_t(row) * std::size_t(Words) + std::size_t(w)];
        word ^= std::uint64_t(1) << (index % 64);
        const int s = w / 64;
        std::uint64_t& sum = Sum[std::size_t(row) * std::size_t(SumWords) + std::size_t(s)];
        const std::uint64_t bit = std::uint64_t(1) << (w % 64);
        if (bool(word) == bool(sum & bit))
            return;
        sum ^= bit;
        Filled[std::size_t(row)] += word ? 1 : -1;
        std::uint64_t& top = Top[std::size_t(row) * std::size_t(TopWords) + std::size_t(s / 64)];
        const std::uint64_t topBit = std::uint64_t(1) << (s % 64);
        top = sum ? top | topBit : top & ~topBit;
    }

    // Calls found(word, bits) for every word of the intersection of the groups, in rising words, where a
    // group is the union of its rows: rows[groupEnd[g - 1] .. groupEnd[g] - 1] (from 0 for the first), bits
    // the word's members; an empty group leaves nothing. Stops and returns true as soon as found does; false
    // when none did.
    template <class F> bool AnyInAllGroups(const int* rows, const int* groupEnd, int groups, F&& found) const
    {
        if (groups <= 0 || groups > kMaxGroups)
            return false;
        // Groups by the words their rows fill, fewest first: the first one leads, the others cut early.
        int order[kMaxGroups];
        long filled[kMaxGroups];
        for (int g = 0; g < groups; ++g) {
            order[g] = g;
            filled[g] = 0;
            for (int r = g ? groupEnd[g - 1] : 0; r < groupEnd[g]; ++r)
                filled[g] += Filled[std::size_t(rows[r])];
        }
        std::sort(order, order + groups, [&](int a, int b) { return filled[a] < filled[b]; });
        const int lead = order[0];
        const int leadBegin = lead ? groupEnd[lead - 1] : 0;
        for (int t = 0; t < TopWords; ++t) {
            std::uint64_t sums = 0;
            for (int r = leadBegin; r < groupEnd[lead]; ++r)
                sums |= Top[std::size_t(rows[r]) * std::size_t(TopWords) + std::size_t(t)];
            for (; sums; sums &= sums - 1) {
                const int s = t * 64 + std::countr_zero(sums);
                std::uint64_t words = ~std::uint64_t(0);
                for (int k = 0; k < groups && words; ++k)
                    words &= Union(Sum, SumWords, rows, groupEnd, order[k], s);
                for (; words; words &= words - 1) {
                    const int w = s * 64 + std::countr_zero(words);
                    std::uint64_t bits = ~std::uint64_t(0);
                    for (int k = 0; k < groups && bits; ++k)
                        bits &= Union(Bits, Words, rows, groupEnd, order[k], w);
                    if (bits && found(w, bits))
                        return true;
                }
            }
        }
        return false;
    }

private:
    int Words = 0;
    int SumWords = 0;
    int TopWords = 0;
    std::vector<std::uint64_t> Bits;
    std::vector<std::uint64_t> Sum;
    std::vector<std::uint64_t> Top;
    std::vector<int> Filled; // per row its non-empty words

    static std::uint64_t Union(const std::vector<std::uint64_t>& level, int width, const int* rows, const int* groupEnd,
                               int g, int at)
    {
        std::uint64_t any = 0;
        for (int r = g ? groupEnd[g - 1] : 0; r < groupEnd[g]; ++r)
            any |= level[std::size_t(rows[r]) * std::size_t(width) + std::size_t(at)];
        return any;
    }
};

// Up to 24 cuts in three words, with their number: equal exactly when the cuts are equal.
struct TPackedCuts
{
    static constexpr std::size_t kMost = 24;
    std::uint64_t W[3] = {0, 0, 0};
    std::uint64_t Size = 0;

    TPackedCuts() = default;
    TPackedCuts(const std::uint8_t* cuts, std::size_t count) : Size(count)
    {
        for (std::size_t i = 0; i < count && i < kMost; ++i)
            W[i / 8] |= std::uint64_t(cuts[i]) << (8 * (i % 8));
    }
    bool operator==(const TPackedCuts&) const = default;
};

inline std::size_t HashOf(const TPackedCuts& p)
{
    std::uint64_t h = p.W[0] * 0x9E3779B97F4A7C15ull;
    h ^= (p.W[1] + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= (p.W[2] + p.Size * 0x165667B19E3779F9ull) * 0x9E3779B97F4A7C15ull;
    return std::size_t(h ^ (h >> 29));
}

// How many nodes hold each bitting: open addressing with linear probing, at most half full, so that the
// uniqueness test per candidate costs a probe or two and no allocation.
class TCutsCount
{
public:
    void Reset(int most)
    {
        std::size_t capacity = 16;
        while (capacity < 2 * std::size_t(std::max(most, 0)) + 2)
            capacity *= 2;
        Slots.assign(capacity, TSlot());
        Mask = capacity - 1;
    }

    bool Contains(const TPackedCuts& p) const { return Slots[Find(p)].Count > 0; }

    // The node that last took these cuts (it may have let go of them since, when others still hold them), -1 when
    // none holds them.
    int Holder(const TPackedCuts& p) const
    {
        const TSlot& slot = Slots[Find(p)];
        return slot.Count > 0 ? slot.Holder : -1;
    }

    void Add(const TPackedCuts& p, int node)
    {
        TSlot& slot = Slots[Find(p)];
        slot.Cuts = p;
        slot.Holder = node;
        ++slot.Count;
    }

    void Remove(const TPackedCuts& p)
    {
        std::size_t i = Find(p);
        if (Slots[i].Count == 0 || --Slots[i].Count > 0)
            return;
        // Close the gap: move up every later entry of the run that may not stay behind it.
        for (std::size_t j = (i + 1) & Mask; Slots[j].Count > 0; j = (j + 1) & Mask) {
            const std::size_t home = HashOf(Slots[j].Cuts) & Mask;
            const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (stays)
                continue;
            Slots[i] = Slots[j];
            Slots[j].Count = 0;
            i = j;
        }
    }

private:
    struct TSlot
    {
        TPackedCuts Cuts;
        int Count = 0; // 0: free
        int Holder = -1;
    };
    std::vector<TSlot> Slots;
    std::size_t Mask = 0;

    std::size_t Find(const TPackedCuts& p) const
    {
        std::size_t i = HashOf(p) & Mask;
        while (Slots[i].Count > 0 && !(Slots[i].Cuts == p))
            i = (i + 1) & Mask;
        return i;
    }
};

} // namespace pwcoding
