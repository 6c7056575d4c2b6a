#include "keying/uSystemType_GenericInline.h"

#include <algorithm>
#include <unordered_map>

#include "keying/uGenericInlineCodingExtra.h"
#include "keying/uSystemTypeHost.h"

pwcoding::TKeepOutWays TSystemType_GenericInline::WaysToKeepOut(const TBytes& cuts,
                                                                const std::vector<pwcoding::TLockKey>& others)
{
    const TShearLines empty = EmptyShearLines();
    TShearLines bare = empty;
    FinishShearLines(bare);
    // A position's lines from its keys' depths there, as the type finishes a lock's lines (a snake's middle line, an
    // interchangeable core's control lines).
    TShearLines work;
    const auto lines = [&](std::size_t position, quint64 depths) {
        work = empty;
        work[position] |= depths;
        FinishShearLines(work);
        return work[position];
    };
    pwcoding::TKeepOutWays ways;
    const std::size_t depthTested =
        std::min({std::size_t(std::max(DepthTestedPositions(), 0)), cuts.size(), empty.size()});
    for (std::size_t p = 0; p < depthTested; ++p)
        pwcoding::AddDepthWays(ways, others, p, cuts[p], lines);
    for (qint32 position : MaskTestedPositions()) {
        const auto p = std::size_t(position);
        if (position >= 0 && p < cuts.size() && p < bare.size())
            pwcoding::AddMaskWays(ways, others, p, cuts[p], bare[p]);
    }
    return ways;
}

void TSystemType_GenericInline::NoteKeptPinnings()
{
    const TPointers& locks = Host()->LocksById();
    for (std::size_t l = 0; l < locks.size(); ++l) {
        auto* lock = static_cast<RLock*>(locks[l]);
        if (Host()->KeepsStoredPinning(lock->ID))
            CodingExtra->KeptLocks[int(l)] = {HeldShearLines(lock), DerivedPinning(lock)};
    }
}

namespace {

// What the message of keys opening locks they are not linked to reads of the project: keys by their place in the
// project's key array, locks by their place in LocksById. cutsOf gives a key's bitting as the run holds it (empty:
// none yet).
class TOpeningsReader
{
public:
    TOpeningsReader(TSystemType_GenericInline& type, std::function<TBytes(int)> cutsOf)
        : Type(type), Host(*type.Host()), CutsOf(std::move(cutsOf))
    {
        for (qsizetype i = 0, n = Host.KeyCount(); i < n; ++i)
            KeyIndex.emplace(Host.KeyAt(i)->ID, int(i));
    }

    RKey* Key(int k) { return Host.KeyAt(k); }
    RLock* Lock(int l) { return static_cast<RLock*>(Host.LocksById()[std::size_t(l)]); }

    const TBytes& Cuts(int k)
    {
        auto it = Parsed.find(k);
        if (it == Parsed.end())
            it = Parsed.emplace(k, CutsOf(k)).first;
        return it->second;
    }

    // The lock's keys by their place, as its links run.
    std::vector<int> LockKeys(int l)
    {
        std::vector<int> keys;
        for (const qint64 id : KeyIdsOfLock(Host, Lock(l)->ID))
            if (auto k = KeyIndex.find(id); k != KeyIndex.end())
                keys.push_back(k->second);
        return keys;
    }

    bool ToCode(int l)
    {
        const std::vector<int> keys = LockKeys(l);
        return std::any_of(keys.begin(), keys.end(), [this](int k) { return Cuts(k).empty(); });
    }

    pwcoding::TOpeningsSource Source(bool refusal)
    {
        pwcoding::TOpeningsSource source;
        source.KeyName = [this](int k) { return Key(k)->Number; };
        source.LockName = [this](int l) { return Lock(l)->Number; };
        source.KeyOrder = [this](int k) { return std::int64_t(Key(k)->Order); };
        source.LockOrder = [this](int l) { return std::int64_t(Lock(l)->Order); };
        source.KeyLinks = [this](int k) { return std::int64_t(LockIdsOfKey(Host, Key(k)->ID).size()); };
        source.Ways = [this](int key, int lock) {
            std::vector<pwcoding::TLockKey> others;
            for (int k : LockKeys(lock))
                if (k != key && !Cuts(k).empty())
                    others.push_back({k, &Cuts(k)});
            return Type.WaysToKeepOut(Cuts(key), others);
        };
        source.LinkExisted = [this](int key, int lock) { return Host.LinkExisted(Key(key)->ID, Lock(lock)->ID); };
        if (refusal)
            source.ToCode = [this](int l) { return ToCode(l); };
        return source;
    }

private:
    TSystemType_GenericInline& Type;
    TSystemTypeHost& Host;
    std::function<TBytes(int)> CutsOf;
    std::unordered_map<qint64, int> KeyIndex;
    std::unordered_map<int, TBytes> Parsed;
};

} // namespace

pwcoding::EUnlinkedKeyOpens
TSystemType_GenericInline::UnlinkedOpeningsRefusal(std::vector<pwcoding::TUnlinkedOpening> openings, int top)
{
    // Only keys that keep their bitting have one before the search, and the top, which takes the master key's.
    TOpeningsReader reader(*this, [this, top](int k) {
        const RKey* key = Host()->KeyAt(k);
        if (k == top && key->Version == 0)
            return MasterCuts;
        return key->Version == 0 || key->Cuts.isEmpty() ? TBytes() : TextToCuts(key->Cuts);
    });
    // A kept lock with no key to be coded keeps what it holds.
    const auto& kept = CodingExtra->KeptLocks;
    std::erase_if(openings, [&](const pwcoding::TUnlinkedOpening& o) {
        const auto it = kept.find(o.Lock);
        return it != kept.end() && !reader.ToCode(o.Lock) && !CutsFitShearLines(reader.Cuts(o.Key), it->second.Held);
    });
    const pwcoding::TOpeningsSource source = reader.Source(true);
    return pwcoding::UnlinkedOpeningsRefusal(pwcoding::GroupOpenings(openings, source), source, openings, top);
}

QString TSystemType_GenericInline::UnlinkedOpeningsNotice(std::vector<pwcoding::TUnlinkedOpening> openings)
{
    TOpeningsReader reader(*this, [this](int k) {
        const RKey* key = Host()->KeyAt(k);
        return key->Cuts.isEmpty() ? TBytes() : TextToCuts(key->Cuts);
    });
    // A kept lock whose keys give it what they gave it before the run keeps what it holds (Code System puts it back).
    const auto& kept = CodingExtra->KeptLocks;
    std::erase_if(openings, [&](const pwcoding::TUnlinkedOpening& o) {
        const auto it = kept.find(o.Lock);
        return it != kept.end() && reader.Lock(o.Lock)->Pinning == it->second.Derived &&
               !CutsFitShearLines(reader.Cuts(o.Key), it->second.Held);
    });
    const pwcoding::TOpeningsSource source = reader.Source(false);
    return pwcoding::UnlinkedOpeningsNotice(pwcoding::GroupOpenings(openings, source), source);
}
