#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// Rows of bits with a summary per row: bit b of summary word s says whether word s * 64 + b holds any
// bit. An intersection of rows first intersects their summaries, so it visits only the words where
// every row has something, and a sparse row keeps the whole intersection cheap.
namespace pwcoding {

class TSummaryBitRows
{
public:
    void Reset(int rows, int bits)
    {
        Words = (bits + 63) / 64;
        SumWords = (Words + 63) / 64;
        Bits.assign(std::size_t(rows) * std::size_t(Words), 0);
        Sum.assign(std::size_t(rows) * std::size_t(SumWords), 0);
    }

    void Flip(int row, int index)
    {
        const int w = index / 64;
        std::uint64_t& word = Bits[std::size_t(row) * std::size_t(Words) + std::size_t(w)];
        word ^= std::uint64_t(1) << (index % 64);
        std::uint64_t& sum = Sum[std::size_t(row) * std::size_t(SumWords) + std::size_t(w / 64)];
        const std::uint64_t bit = std::uint64_t(1) << (w % 64);
        sum = word ? sum | bit : sum & ~bit;
    }

    // Calls found(word, bits) for every word of the intersection of the groups, where a group is the union of
    // its rows: rows[groupEnd[g - 1] .. groupEnd[g] - 1] (from 0 for the first), bits the word's members; an
    // empty group leaves nothing. Stops and returns true as soon as found does; false when none did.
    template <class F> bool AnyInAllGroups(const int* rows, const int* groupEnd, int groups, F&& found) const
    {
        if (groups <= 0)
            return false;
        for (int s = 0; s < SumWords; ++s) {
            std::uint64_t words = ~std::uint64_t(0);
            for (int g = 0, r = 0; g < groups && words; ++g) {
                std::uint64_t any = 0;
                for (; r < groupEnd[g]; ++r)
                    any |= Sum[std::size_t(rows[r]) * std::size_t(SumWords) + std::size_t(s)];
                words &= any;
            }
            for (; words; words &= words - 1) {
                const int w = s * 64 + std::countr_zero(words);
                std::uint64_t bits = ~std::uint64_t(0);
                for (int g = 0, r = 0; g < groups && bits; ++g) {
                    std::uint64_t any = 0;
                    for (r = g ? groupEnd[g - 1] : 0; r < groupEnd[g]; ++r)
                        any |= Bits[std::size_t(rows[r]) * std::size_t(Words) + std::size_t(w)];
                    bits &= any;
                }
                if (bits && found(w, bits))
                    return true;
            }
        }
        return false;
    }

    int WordCount() const { return Words; }
    int SumWordCount() const { return SumWords; }
    const std::uint64_t* Row(int row) const { return Bits.data() + std::size_t(row) * std::size_t(Words); }
    const std::uint64_t* SumRow(int row) const { return Sum.data() + std::size_t(row) * std::size_t(SumWords); }

private:
    int Words = 0;
    int SumWords = 0;
    std::vector<std::uint64_t> Bits;
    std::vector<std::uint64_t> Sum;
};

} // namespace pwcoding
