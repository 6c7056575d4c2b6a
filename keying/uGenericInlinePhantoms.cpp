#include "keying/uGenericInlinePhantoms.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <typeinfo>
#include <unordered_map>

#include <QElapsedTimer>

#include "keying/uSystemTypeHost.h"
#include "keying/uSystemType_GenericInline.h"

namespace {

using pwshear::DepthBit;

// The keys that can fit a lock at all (a cut in every chamber, each below 64), sorted by their cuts with the chambers
// that tell most keys apart first: the keys that share a prefix of cuts lie together.
struct TCutIndex
{
    int Depth = 0;
    std::vector<int> Chamber;      // by depth
    std::vector<int> Key;          // by place
    std::vector<std::uint8_t> Cut; // depth * keys + place

    std::uint8_t At(int depth, int place) const { return Cut[std::size_t(depth) * Key.size() + std::size_t(place)]; }

    TCutIndex(int chambers, const std::vector<pwshear::TCutArray>& keyCuts) : Depth(chambers)
    {
        for (int k = 0; k < int(keyCuts.size()); ++k) {
            const pwshear::TCutArray& cuts = keyCuts[std::size_t(k)];
            if (int(cuts.size()) >= chambers &&
                std::all_of(cuts.begin(), cuts.begin() + chambers, [](std::uint8_t c) { return c < 64; }))
                Key.push_back(k);
        }
        std::vector<int> distinct(std::size_t(chambers), 0);
        for (int c = 0; c < chambers; ++c) {
            std::uint64_t seen = 0;
            for (int k : Key)
                seen |= DepthBit(keyCuts[std::size_t(k)][std::size_t(c)]);
            distinct[std::size_t(c)] = std::popcount(seen);
        }
        Chamber.resize(std::size_t(chambers));
        std::iota(Chamber.begin(), Chamber.end(), 0);
        std::stable_sort(Chamber.begin(), Chamber.end(),
                         [&distinct](int a, int b) { return distinct[std::size_t(a)] > distinct[std::size_t(b)]; });
        // Sorted by the cuts packed six bits each, first chamber highest: 16 chambers fit in two words.
        struct TPacked
        {
            std::uint64_t High = 0;
            std::uint64_t Low = 0;
            int Key = 0;
        };
        std::vector<TPacked> packed(Key.size());
        for (std::size_t p = 0; p < Key.size(); ++p) {
            TPacked& x = packed[p];
            x.Key = Key[p];
            for (int d = 0; d < chambers; ++d) {
                const std::uint64_t c = keyCuts[std::size_t(x.Key)][std::size_t(Chamber[std::size_t(d)])];
                if (d < 10)
                    x.High |= c << (6 * (9 - d));
                else
                    x.Low |= c << (6 * (19 - d));
            }
        }
        std::sort(packed.begin(), packed.end(), [](const TPacked& a, const TPacked& b) {
            return a.High != b.High ? a.High < b.High : a.Low != b.Low ? a.Low < b.Low : a.Key < b.Key;
        });
        for (std::size_t p = 0; p < Key.size(); ++p)
            Key[p] = packed[p].Key;
        Cut.resize(std::size_t(chambers) * Key.size());
        for (int d = 0; d < chambers; ++d)
            for (std::size_t p = 0; p < Key.size(); ++p)
                Cut[std::size_t(d) * Key.size() + p] =
                    keyCuts[std::size_t(Key[p])][std::size_t(Chamber[std::size_t(d)])];
    }

    // Calls fits(key) for every key whose cuts lie on the lines, chamber by chamber.
    template <class F> void VisitFitting(const std::uint64_t* lines, F&& fits) const
    {
        struct TRange
        {
            int Depth;
            int Low;
            int High;
        };
        TRange stack[64 * 2 + 8];
        std::vector<TRange> spill;
        int top = 0;
        auto push = [&](const TRange& r) {
            if (top < int(std::size(stack)))
                stack[top++] = r;
            else
                spill.push_back(r);
        };
        push({0, 0, int(Key.size())});
        while (top > 0 || !spill.empty()) {
            TRange r;
            if (!spill.empty()) {
                r = spill.back();
                spill.pop_back();
            } else {
                r = stack[--top];
            }
            if (r.Depth == Depth) {
                for (int p = r.Low; p < r.High; ++p)
                    fits(Key[std::size_t(p)]);
                continue;
            }
            // A few keys are tested whole rather than split further.
            if (r.High - r.Low <= 8) {
                for (int p = r.Low; p < r.High; ++p) {
                    int d = r.Depth;
                    while (d < Depth && (lines[Chamber[std::size_t(d)]] & DepthBit(At(d, p))))
                        ++d;
                    if (d == Depth)
                        fits(Key[std::size_t(p)]);
                }
                continue;
            }
            const std::uint8_t* column = Cut.data() + std::size_t(r.Depth) * Key.size();
            int low = r.Low;
            for (std::uint64_t m = lines[Chamber[std::size_t(r.Depth)]]; m && low < r.High; m &= m - 1) {
                const int v = std::countr_zero(m);
                const int first = int(std::lower_bound(column + low, column + r.High, std::uint8_t(v)) - column);
                const int last = int(std::upper_bound(column + first, column + r.High, std::uint8_t(v)) - column);
                if (first < last)
                    push({r.Depth + 1, first, last});
                low = last;
            }
        }
    }
};

} // namespace

std::vector<bool> FindPhantomKeysByIndex(int chambers, int lockCount, const std::vector<pwshear::TCutArray>& keyCuts,
                                         const std::vector<std::vector<int>>& keyLocks,
                                         const std::function<void(int, int)>& progress,
                                         const pwshear::TShearMasks& linesOfEveryLock)
{
    const int keyCount = int(keyCuts.size());
    std::vector<bool> result(std::size_t(keyCount), false);
    if (chambers <= 0 || lockCount <= 0)
        return result;
    const std::vector<std::uint64_t> shear =
        pwshear::LockShearLines(chambers, lockCount, keyCuts, keyLocks, linesOfEveryLock);
    if (progress)
        progress(0, lockCount);
    const TCutIndex index(chambers, keyCuts);
    if (progress)
        progress(0, lockCount);
    for (int l = 0; l < lockCount; ++l) {
        index.VisitFitting(shear.data() + std::size_t(l) * std::size_t(chambers), [&](int k) {
            if (!result[std::size_t(k)] &&
                (k >= int(keyLocks.size()) ||
                 !std::binary_search(keyLocks[std::size_t(k)].begin(), keyLocks[std::size_t(k)].end(), l)))
                result[std::size_t(k)] = true;
        });
        if (progress && (l + 1) % 256 == 0)
            progress(l + 1, lockCount);
    }
    return result;
}

std::vector<qint64> FindPhantomKeyIds(TSystemType_GenericInline& type, const pwshear::TShearMasks& linesOfEveryLock)
{
    // The window shows how far the check is at least every quarter of a second (a report is due after a fifth,
    // looked for every few thousand items): reading the keys and links takes the first tenth of the bar, the search
    // the rest.
    QElapsedTimer clock;
    clock.start();
    qint64 nextReport = 200;
    const auto report = [&](qint64 done, qint64 total, int from, int to) {
        if (clock.elapsed() < nextReport)
            return;
        nextReport = clock.elapsed() + 200;
        type.DoProgress(static_cast<qint32>(from + done * (to - from) / std::max<qint64>(total, 1)));
    };
    TSystemTypeHost* host = type.Host();
    const TPointers& keys = host->KeysById();
    const TPointers& locks = host->LocksById();
    const TPointers& byKey = host->LinksByKey();
    std::unordered_map<qint64, int> keyIndex;
    std::unordered_map<qint64, int> lockIndex;
    std::vector<pwshear::TCutArray> cuts(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto* key = static_cast<const RKey*>(keys[k]);
        keyIndex.emplace(key->ID, static_cast<int>(k));
        if (!key->Cuts.isEmpty())
            cuts[k] = type.TextToCuts(key->Cuts);
        if (k % 4096 == 0)
            report(qint64(k), qint64(keys.size()), 0, 5);
    }
    for (std::size_t l = 0; l < locks.size(); ++l)
        lockIndex.emplace(static_cast<const RLock*>(locks[l])->ID, static_cast<int>(l));
    std::vector<std::vector<int>> links(keys.size());
    for (std::size_t i = 0; i < byKey.size(); ++i) {
        const auto* link = static_cast<const RKeyLock*>(byKey[i]);
        auto k = keyIndex.find(link->KeyID);
        auto l = lockIndex.find(link->LockID);
        if (k != keyIndex.end() && l != lockIndex.end())
            links[static_cast<std::size_t>(k->second)].push_back(l->second);
        if (i % 4096 == 0)
            report(qint64(i), qint64(byKey.size()), 5, 10);
    }
    for (std::size_t k = 0; k < links.size(); ++k) {
        std::sort(links[k].begin(), links[k].end());
        if (k % 4096 == 0)
            report(0, 1, 10, 10);
    }
    const std::vector<bool> phantoms = FindPhantomKeysByIndex(
        type.NumberPins, static_cast<int>(locks.size()), cuts, links,
        [&](int done, int total) { report(done, total, 10, 100); }, linesOfEveryLock);
    std::vector<qint64> ids;
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (phantoms[k])
            ids.push_back(static_cast<const RKey*>(keys[k])->ID);
    return ids;
}

bool TSystemType_GenericInline::FastPhantomSearch(std::vector<qint64>& keyIds)
{
    if (typeid(*this) != typeid(TSystemType_GenericInline))
        return false;
    keyIds = FindPhantomKeyIds(*this);
    return true;
}
