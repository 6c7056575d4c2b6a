#include "keying/uGenericInlinePhantoms.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <typeinfo>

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

    // progress(done, total) after every few thousand keys of each of its passes.
    TCutIndex(int chambers, const std::vector<pwshear::TCutArray>& keyCuts,
              const std::function<void(qint64, qint64)>& progress)
        : Depth(chambers)
    {
        const qint64 passes = 4 * qint64(keyCuts.size());
        const auto tick = [&](qint64 pass, std::size_t k) {
            if (k % 4096 == 0)
                progress(pass * qint64(keyCuts.size()) + qint64(k), passes);
        };
        // Reserved, not made: fresh memory costs most where it is first touched, and that is where the passes look
        // at the clock.
        Key.reserve(keyCuts.size());
        for (int k = 0; k < int(keyCuts.size()); ++k) {
            tick(0, std::size_t(k));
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
            progress(qint64(keyCuts.size()) + qint64(c + 1) * qint64(keyCuts.size()) / std::max(chambers, 1), passes);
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
        std::vector<TPacked> packed;
        packed.reserve(Key.size());
        for (std::size_t p = 0; p < Key.size(); ++p) {
            tick(2, p);
            TPacked& x = packed.emplace_back();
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
        Cut.reserve(std::size_t(chambers) * Key.size());
        for (int d = 0; d < chambers; ++d) {
            for (std::size_t p = 0; p < Key.size(); ++p)
                Cut.push_back(keyCuts[std::size_t(Key[p])][std::size_t(Chamber[std::size_t(d)])]);
            progress(3 * qint64(keyCuts.size()) + qint64(d + 1) * qint64(keyCuts.size()) / std::max(chambers, 1),
                     passes);
        }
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

namespace {

// The steps of the check, in order, with the share of the bar that their time takes at a few hundred thousand keys.
enum TPhantomStep
{
    ReadKeys,
    ReadLinks,
    ShearLines,
    Index,
    Search,
    StepCount
};
constexpr int StepBar[StepCount + 1] = {0, 23, 43, 59, 75, 100};
constexpr qint64 ReportAfterMs = 100;

// How far a step of the check is: its items done of its total. Called at least every few thousand items of any step.
using TPhantomProgress = std::function<void(TPhantomStep step, qint64 done, qint64 total)>;

// shear: every lock's lines, lock l's chamber i at l * chambers + i.
std::vector<bool> PhantomKeysByIndex(int chambers, int lockCount, const std::vector<pwshear::TCutArray>& keyCuts,
                                     const std::vector<std::vector<int>>& keyLocks,
                                     const std::vector<std::uint64_t>& shear, const TPhantomProgress& progress)
{
    const int keyCount = int(keyCuts.size());
    std::vector<bool> result(std::size_t(keyCount), false);
    if (chambers <= 0 || lockCount <= 0)
        return result;
    const TCutIndex index(chambers, keyCuts, [&](qint64 done, qint64 total) { progress(Index, done, total); });
    // A lock's visit walks the keys its lines accept: the locks of many keys count for as many.
    qint64 sinceReport = 0;
    for (int l = 0; l < lockCount; ++l) {
        index.VisitFitting(shear.data() + std::size_t(l) * std::size_t(chambers), [&](int k) {
            ++sinceReport;
            if (!result[std::size_t(k)] &&
                (k >= int(keyLocks.size()) ||
                 !std::binary_search(keyLocks[std::size_t(k)].begin(), keyLocks[std::size_t(k)].end(), l)))
                result[std::size_t(k)] = true;
        });
        if (++sinceReport >= 1024) {
            sinceReport = 0;
            progress(Search, l + 1, lockCount);
        }
    }
    progress(Search, lockCount, lockCount);
    return result;
}

// Where an id lies in a project's list by id (sorted by id, as the host keeps it); -1 when the id is not there.
int IndexOfId(const std::vector<qint64>& ids, qint64 id)
{
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    return it != ids.end() && *it == id ? int(it - ids.begin()) : -1;
}

} // namespace

std::vector<bool> FindPhantomKeysByIndex(int chambers, int lockCount, const std::vector<pwshear::TCutArray>& keyCuts,
                                         const std::vector<std::vector<int>>& keyLocks,
                                         const std::function<void(int, int)>& progress,
                                         const pwshear::TShearMasks& linesOfEveryLock)
{
    if (chambers <= 0 || lockCount <= 0)
        return std::vector<bool>(keyCuts.size(), false);
    return PhantomKeysByIndex(chambers, lockCount, keyCuts, keyLocks,
                              pwshear::LockShearLines(chambers, lockCount, keyCuts, keyLocks, linesOfEveryLock),
                              [&](TPhantomStep step, qint64 done, qint64) {
                                  if (progress)
                                      progress(step == Search ? int(done) : 0, lockCount);
                              });
}

std::vector<qint64> FindPhantomKeyIds(TSystemType_GenericInline& type)
{
    // The window shows how far the check is at least every quarter of a second: every step looks at the clock after
    // every few thousand items, and a report is due a tenth of a second after the last, which leaves room for the
    // items between two looks on a busy machine. The bar follows the steps' shares of the time.
    QElapsedTimer clock;
    clock.start();
    qint64 nextReport = ReportAfterMs;
    const auto report = [&](TPhantomStep step, qint64 done, qint64 total) {
        if (clock.elapsed() < nextReport)
            return;
        nextReport = clock.elapsed() + ReportAfterMs;
        const int from = StepBar[step];
        type.DoProgress(static_cast<qint32>(from + std::min(done, total) * (StepBar[step + 1] - from) /
                                                       std::max<qint64>(total, 1)));
    };
    TSystemTypeHost* host = type.Host();
    const TPointers& keys = host->KeysById();
    const TPointers& locks = host->LocksById();
    const TPointers& byKey = host->LinksByKey();
    std::vector<qint64> keyIds;
    std::vector<pwshear::TCutArray> cuts;
    std::vector<std::vector<int>> links;
    keyIds.reserve(keys.size());
    cuts.reserve(keys.size());
    links.reserve(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto* key = static_cast<const RKey*>(keys[k]);
        keyIds.push_back(key->ID);
        cuts.push_back(key->Cuts.isEmpty() ? pwshear::TCutArray() : type.TextToCuts(key->Cuts));
        links.emplace_back();
        if (k % 4096 == 0)
            report(ReadKeys, qint64(k), qint64(keys.size()));
    }
    std::vector<qint64> lockIds;
    lockIds.reserve(locks.size());
    for (std::size_t l = 0; l < locks.size(); ++l) {
        lockIds.push_back(static_cast<const RLock*>(locks[l])->ID);
        if (l % 4096 == 0)
            report(ReadKeys, qint64(keys.size()), qint64(keys.size()));
    }
    for (std::size_t i = 0; i < byKey.size(); ++i) {
        const auto* link = static_cast<const RKeyLock*>(byKey[i]);
        const int k = IndexOfId(keyIds, link->KeyID);
        const int l = IndexOfId(lockIds, link->LockID);
        if (k >= 0 && l >= 0)
            links[std::size_t(k)].push_back(l);
        if (i % 4096 == 0)
            report(ReadLinks, qint64(i), qint64(byKey.size()));
    }
    // The links come by key and lock id, the locks by id: each key's locks are in order already.
    for (std::size_t k = 0; k < links.size(); ++k) {
        if (!std::is_sorted(links[k].begin(), links[k].end()))
            std::sort(links[k].begin(), links[k].end());
        if (k % 4096 == 0)
            report(ReadLinks, qint64(byKey.size()), qint64(byKey.size()));
    }
    // Every lock as it is pinned in the project: a key is judged by the pins a lock holds.
    const int chambers = std::max(type.NumberPins, 0);
    std::vector<std::uint64_t> shear;
    shear.resize(locks.size() * std::size_t(chambers));
    TShearLines lines(std::size_t(chambers), 0);
    for (std::size_t l = 0; l < locks.size(); ++l) {
        auto* lock = static_cast<RLock*>(locks[l]);
        // The generic pinning text read straight; anything else as the type reads a held pinning.
        if (!pwshear::PinningToShearLines(QStringView(lock->Pinning), lines.data(), chambers))
            lines = type.HeldShearLines(lock);
        for (int i = 0; i < chambers; ++i)
            shear[l * std::size_t(chambers) + std::size_t(i)] =
                std::size_t(i) < lines.size() ? lines[std::size_t(i)] : 0;
        lines.resize(std::size_t(chambers));
        if (l % 4096 == 0)
            report(ShearLines, qint64(l), qint64(locks.size()));
    }
    const std::vector<bool> phantoms =
        PhantomKeysByIndex(chambers, static_cast<int>(locks.size()), cuts, links, shear, report);
    std::vector<qint64> ids;
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (phantoms[k])
            ids.push_back(keyIds[k]);
    return ids;
}

bool TSystemType_GenericInline::FastPhantomSearch(std::vector<qint64>& keyIds)
{
    if (typeid(*this) != typeid(TSystemType_GenericInline))
        return false;
    keyIds = FindPhantomKeyIds(*this);
    return true;
}
