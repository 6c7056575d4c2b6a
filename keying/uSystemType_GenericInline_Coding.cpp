#include "keying/uSystemType_GenericInline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iterator>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "data/PwTranslate.h"
#include "data/uPwException.h"
#include "keying/uGenericInlineCodingExtra.h"
#include "keying/uGenericInlineEngine.h"
#include "keying/uKeptShearLines.h"
#include "keying/uShearLines.h"
#include "keying/uSystemTypeHost.h"

namespace {

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A group ran out of chambers: the run starts over with the next strategy.
struct TRestartWithNextStrategy
{
};

// The run through the class's own steps, for types that change some of them.
void RunStepwise(TSystemType_GenericInline& type)
{
    for (;;) {
        try {
            type.BuildNodes();
            type.FindKeyLockRanges();
            type.BuildHierarchy();
            type.CodeAll();
            return;
        } catch (const TRestartWithNextStrategy&) {
        }
    }
}

// What a run changes in a key or a lock: its text and its changed mark.
template <typename R> struct TSavedText
{
    R* Record;
    QString Text;
    bool Modified;
};

struct TSavedTexts
{
    std::vector<TSavedText<RKey>> Keys;
    std::vector<TSavedText<RLock>> Locks;

    void Restore()
    {
        for (const auto& saved : Keys) {
            saved.Record->Cuts = saved.Text;
            saved.Record->Modified = saved.Modified;
        }
        for (const auto& saved : Locks) {
            saved.Record->Pinning = saved.Text;
            saved.Record->Modified = saved.Modified;
        }
    }
};

// Where the bar stands as a run goes on: each step takes the part of it that its time takes in a large order (a
// million keys). Saving the texts and building the engine's input come first, then the engine (its own steps and the
// search, or the class's steps), then the results are taken back, and the bittings and the pinnings are set and
// written to the project, which takes more than half of the whole; a write's rows go first, the project's lookup
// lists follow them.
constexpr qint32 BarSaved = 1;
constexpr qint32 BarEngine = 3;
constexpr qint32 BarResults = 42;
constexpr qint32 BarTaken = 48;
constexpr qint32 BarStoring = 49;
constexpr qint32 BarKeysSet = 50;
constexpr qint32 BarKeyRowsWritten = 65;
constexpr qint32 BarKeysWritten = 68;
constexpr qint32 BarLocksSet = 74;
constexpr qint32 BarLockRowsWritten = 91;

// A lock whose other keys each open every lock of the key and more (its masters): unlinking them from it is no way
// out, so a message does not offer it.
bool IsOwnDoor(TSystemTypeHost& host, const RKey& key, const RLock& lock)
{
    const std::vector<qint64> mine = LockIdsOfKey(host, key.ID);
    for (const qint64 other : KeyIdsOfLock(host, lock.ID)) {
        if (other == key.ID)
            continue;
        const std::vector<qint64> theirs = LockIdsOfKey(host, other);
        if (theirs.size() <= mine.size() || !std::includes(theirs.begin(), theirs.end(), mine.begin(), mine.end()))
            return false;
    }
    return true;
}

// Before any search of the steps' own run: the keys with a bitting (kept ones, the top's) that open a lock they are
// not linked to. Lines only grow as keys are coded, so each one stays, and every candidate of a key to be coded on
// such a lock would be refused there: the run ends at once with the way out. Otherwise the notice names them.
void FindUnlinkedOpenings(TSystemType_GenericInline& type, int top)
{
    TSystemTypeHost& host = *type.Host();
    const TPointers& locks = host.LocksById();
    TKeptShearLines* kept = type.KeptShear.get();
    std::vector<TShearLines> lines;
    if (!kept)
        for (void* p : locks) {
            const TShearLines* held = type.HeldLinesWhileCoding(static_cast<RLock*>(p));
            lines.push_back(held ? *held : type.GetShearLines(static_cast<RLock*>(p), {}, nullptr));
        }
    const auto finished = [&](int l) -> const TShearLines& {
        return kept ? kept->Finished[std::size_t(l)] : lines[std::size_t(l)];
    };
    std::vector<pwcoding::TUnlinkedOpening> openings;
    std::vector<int> opened;
    for (const RCuts& node : type.Nodes) {
        if (!node.Key || node.Key->Cuts.isEmpty())
            continue;
        const int n = static_cast<int>(&node - type.Nodes.data());
        const auto unlinked = [&](int l) {
            return kept ? !kept->Linked(n, l)
                        : !host.HasKeyLock(node.Key->ID, static_cast<const RLock*>(locks[std::size_t(l)])->ID);
        };
        opened.clear();
        if (kept)
            kept->AnyLockOpenedBy(node.Cuts, [&](int l) {
                if (unlinked(l) && type.CutsFitShearLines(node.Cuts, finished(l)))
                    opened.push_back(l);
                return false;
            });
        else
            for (int l = 0; l < static_cast<int>(locks.size()); ++l)
                if (unlinked(l) && type.CutsFitShearLines(node.Cuts, finished(l)))
                    opened.push_back(l);
        std::sort(opened.begin(), opened.end());
        for (int l : opened)
            openings.push_back({n, l});
    }
    for (const pwcoding::TUnlinkedOpening& o : openings) {
        const auto* lock = static_cast<const RLock*>(locks[std::size_t(o.Lock)]);
        // A lock that keeps its pinning lets the key in whatever its keys get: no coding can end that.
        if (type.HeldLinesWhileCoding(lock))
            continue;
        for (const qint64 id : KeyIdsOfLock(host, lock->ID))
            if (const RKey* key = host.FindKeyById(id); key && key->Cuts.isEmpty())
                throw type.UnlinkedOpeningsRefusal(std::move(openings), top);
    }
    for (const pwcoding::TUnlinkedOpening& o : openings)
        type.CodingOpeners.push_back(type.Nodes[std::size_t(o.Key)].Key->ID);
    if (type.CodingExtra)
        type.CodingExtra->UnlinkedOpenings = std::move(openings);
}

// The report of item done of total in a step that takes the bar from from to to.
qint32 BarAt(qint32 from, qint32 to, qint64 done, qint64 total)
{
    return from + static_cast<qint32>(done * (to - from) / std::max<qint64>(total, 1));
}

// A write's reports: its rows take the bar from from to rows, the end of the write (lookup lists and all) to to.
TSystemTypeHost::TRowProgress WriteBar(TSystemType_GenericInline& type, qint32 from, qint32 rows, qint32 to)
{
    return [&type, from, rows, to](qint64 done, qint64 total) {
        type.CodingProgress(done < total ? BarAt(from, rows, done, total) : to);
    };
}

} // namespace

void TSystemType_GenericInline::GenerateBittings()
{
    CodingNotice.clear();
    CodingOpeners.clear();
    AbortNotice.clear();
    // Refused before the settings are written, so that a refusal leaves the project as it was.
    CheckMasterKey();
    SaveSettings();
    Host()->SetProgressOnAbort([this] { AbortCoding(nullptr); });
    AbortRequested = false;
    LastPump = NowMs();
    // The first look at the clock only takes its reading: what came before the search is no search.
    SearchesBegun = 0;
    SearchesSeen = -1;
    Stalled = false;
    Generating = true;
    Strategy = 0;
    CodingPercent = -1;
    struct TRunEnd
    {
        TSystemType_GenericInline* Type;
        ~TRunEnd()
        {
            Type->Generating = false;
            Type->Strategy = 0;
            Type->KeptShear.reset();
            Type->FHeldLockLines.clear();
            Type->Host()->SetProgressOnAbort(nullptr);
        }
    } runEnd{this};
    FHeldLockLines.clear();
    for (qint64 id : Holds.Locks)
        if (RLock* lock = Host()->FindLockById(id))
            FHeldLockLines.emplace(id, HeldShearLines(lock));
    CodingProgress(0);

    SetCylinderOrder(GetCylinderOrder());

    std::vector<RKey*> keys(static_cast<std::size_t>(Host()->KeyCount()));
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = Host()->KeyAt(static_cast<qsizetype>(i));
    const TPointers& locks = Host()->LocksById();

    // A kept bitting must give as many cuts as the master key (one per chamber here; derived types may add
    // positions), or its children would be coded from nothing.
    for (RKey* key : keys)
        if (CodingKeeps(key) && static_cast<qint32>(TextToCuts(key->Cuts).size()) != BittingLength())
            throw TPwException(QStringLiteral("Error_KeptBittingInvalid"), {key->Number});

    if (!CodingExtra)
        CodingExtra = std::make_shared<TGenericInlineCodingExtra>();
    *CodingExtra = TGenericInlineCodingExtra();
    NoteKeptPinnings();

    // Until the results are stored, a failure or an abort puts every bitting and pinning back.
    TSavedTexts saved;
    saved.Keys.reserve(keys.size());
    for (RKey* key : keys)
        saved.Keys.push_back({key, key->Cuts, key->Modified});
    saved.Locks.reserve(locks.size());
    for (void* p : locks) {
        auto* lock = static_cast<RLock*>(p);
        saved.Locks.push_back({lock, lock->Pinning, lock->Modified});
    }
    CodingProgress(BarSaved);
    bool writing = false;
    try {
        // The plain type runs the engine; a type that changes any step goes through the steps.
        if (CodesWithEngine()) {
            const pwcoding::TCodingInput input = EngineInput(keys, locks);
            CodingProgress(BarEngine);
            pwcoding::TCodingHooks hooks;
            hooks.CheckAbort = [this] { CheckAbort(); };
            hooks.Progress = [this](int percent) { SearchProgress(percent); };
            hooks.Coding = [this, &keys](int key) {
                CodingExtra->Coding = keys[std::size_t(key)]->Number;
                ++SearchesBegun;
            };
            pwcoding::TCodingResult result;
            try {
                result = pwcoding::CodeSystem(input, hooks, CheckMode);
            } catch (const pwcoding::EAllCodesUsed& e) {
                // The engine names the window's remedies; the message offers what helps where the user is.
                throw pwcoding::EAllCodesUsed(e.Failure(), Remedies());
            } catch (const pwcoding::EUnlinkedKeyOpens& e) {
                // The engine knows the run; the type knows what each lock holds and which links were there before.
                throw UnlinkedOpeningsRefusal(e.Openings(), e.Top());
            }
            CodingExtra->Candidates = result.Candidates;
            CodingExtra->StrategyReached = result.Strategy;
            CodingProgress(BarResults);
            for (const pwcoding::TUnlinkedOpening& o : result.UnlinkedOpenings)
                CodingOpeners.push_back(input.Keys[std::size_t(o.Key)].Id);
            CodingExtra->UnlinkedOpenings = std::move(result.UnlinkedOpenings);
            BuildNodes();
            for (std::size_t i = 0; i < Nodes.size(); ++i)
                Nodes[i].Cuts = std::move(result.KeyCuts[i]);
            VirtualTMK = result.VirtualTMK;
            CodingProgress(BarTaken);
        } else {
            CodingExtra->Rules = EngineRules();
            RunStepwise(*this);
            CodingExtra->StrategyReached = Strategy;
        }
        CodingProgress(BarStoring);
        // The results go to the project in several writes: an Abort or a failure between them takes back what was
        // written, so that the project is as it was, in its database as in memory.
        writing = true;
        const std::unique_ptr<TSystemTypeHost::TUndoPoint> point = Host()->StartUndoPoint();
        StoreResults();
        if (point)
            point->Keep();
    } catch (const EPwAbort&) {
        saved.Restore();
        if (writing)
            AbortNotice = TrFormat(QStringLiteral("CodeSystem.Aborted"));
        throw;
    } catch (...) {
        saved.Restore();
        throw;
    }
    std::sort(CodingOpeners.begin(), CodingOpeners.end());
    CodingOpeners.erase(std::unique(CodingOpeners.begin(), CodingOpeners.end()), CodingOpeners.end());
    if (!CodingExtra->UnlinkedOpenings.empty())
        CodingNotice = UnlinkedOpeningsNotice(std::move(CodingExtra->UnlinkedOpenings));
}

// The engine works on indices: keys in the project's key order, locks in id order.
pwcoding::TCodingRules TSystemType_GenericInline::EngineRules()
{
    pwcoding::TCodingRules rules;
    rules.NumberPins = NumberPins;
    rules.DeepestCut = DeepestCut;
    rules.ShallowestCut = ShallowestCut;
    rules.DeepestFirstCut = DeepestFirstCut;
    rules.MinCutDiff = MinCutDiff;
    rules.MinPinSize = MinPinSize;
    rules.MaxAdjDiff = MaxAdjDiff;
    rules.MaxAlikeAdjCuts = MaxAlikeAdjCuts;
    rules.RelaxedRules = RelaxedRules;
    rules.MasterCuts = MasterCuts;
    rules.MasterKeyText = MasterKey;
    rules.RankChamber.assign(RankChamber.begin(), RankChamber.end());
    AddEngineRules(rules);
    return rules;
}

pwcoding::TCodingInput TSystemType_GenericInline::EngineInput(const std::vector<RKey*>& keys, const TPointers& locks)
{
    pwcoding::TCodingInput input;
    input.Rules = EngineRules();
    std::unordered_map<qint64, int> keyIndex;
    std::unordered_map<qint64, int> lockIndex;
    input.Keys.resize(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const RKey& key = *keys[i];
        pwcoding::TCodingKey& k = input.Keys[i];
        k.Id = key.ID;
        k.Number = key.Number;
        k.Order = key.Order;
        const qint64 version = CodingVersion(&key);
        k.Version = version == 0  ? 0
                    : version < 0 ? -1
                                  : static_cast<std::int32_t>(std::min<qint64>(version, 0x7FFFFFFF));
        if (version != 0) {
            const TBytes cuts = TextToCuts(key.Cuts);
            k.Cuts = cuts;
        }
        keyIndex.emplace(key.ID, static_cast<int>(i));
    }
    for (std::size_t l = 0; l < locks.size(); ++l)
        lockIndex.emplace(static_cast<const RLock*>(locks[l])->ID, static_cast<int>(l));
    input.LockCount = static_cast<int>(locks.size());
    for (void* p : locks)
        input.LockNumbers.push_back(static_cast<const RLock*>(p)->Number);
    if (!FHeldLockLines.empty()) {
        input.FixedLines.resize(locks.size());
        for (std::size_t l = 0; l < locks.size(); ++l)
            if (const TShearLines* held = HeldLinesWhileCoding(static_cast<const RLock*>(locks[l])))
                input.FixedLines[l].assign(held->begin(), held->end());
    }
    // Links to a key or lock that does not exist are left out.
    for (void* p : Host()->LinksByKey()) {
        const auto* link = static_cast<const RKeyLock*>(p);
        auto k = keyIndex.find(link->KeyID);
        auto l = lockIndex.find(link->LockID);
        if (k != keyIndex.end() && l != lockIndex.end())
            input.Keys[static_cast<std::size_t>(k->second)].Locks.push_back(l->second);
    }
    for (pwcoding::TCodingKey& k : input.Keys) {
        std::sort(k.Locks.begin(), k.Locks.end());
        k.Locks.erase(std::unique(k.Locks.begin(), k.Locks.end()), k.Locks.end());
    }

    return input;
}

bool TSystemType_GenericInline::CodesWithEngine() const
{
    return typeid(*this) == typeid(TSystemType_GenericInline);
}

void TSystemType_GenericInline::StoreResults()
{
    constexpr std::size_t every = 4096;
    for (std::size_t i = 0; i < Nodes.size(); ++i) {
        RCuts& node = Nodes[i];
        node.Key->Cuts = CutsToText(node.Cuts);
        node.Key->Modified = true;
        if (i % every == 0)
            CodingProgress(BarAt(BarStoring, BarKeysSet, qint64(i), qint64(Nodes.size())));
    }
    CodingProgress(BarKeysSet);
    Host()->SaveChangedKeysReporting(WriteBar(*this, BarKeysSet, BarKeyRowsWritten, BarKeysWritten));
    CodingProgress(BarKeysWritten);
    const TPointers& locks = Host()->LocksById();
    for (std::size_t l = 0; l < locks.size(); ++l) {
        auto* lock = static_cast<RLock*>(locks[l]);
        if (HeldLinesWhileCoding(lock))
            continue;
        // The kept lines are the lock's lines as its keys' texts give them: no need to read the texts again.
        const QString pinning =
            ShearLinesToPinning(KeepsShear() ? KeptShear->Finished[l] : GetShearLines(lock, {}, nullptr));
        if (lock->Version == 0 || pinning != lock->Pinning)
            lock->Modified = true;
        lock->Pinning = pinning;
        if (l % every == 0)
            CodingProgress(BarAt(BarKeysWritten, BarLocksSet, qint64(l), qint64(locks.size())));
    }
    CodingProgress(BarLocksSet);
    Host()->SaveChangedLocksReporting(WriteBar(*this, BarLocksSet, BarLockRowsWritten, 100));
    CodingProgress(100);
}

void TSystemType_GenericInline::CodingProgress(qint32 percent)
{
    if (percent == CodingPercent)
        return;
    CodingPercent = percent;
    DoProgress(percent);
    // The report let the progress window take a click on Abort: it stops the run here, whatever the run is doing.
    if (AbortRequested)
        throw EPwAbort();
}

void TSystemType_GenericInline::SearchProgress(qint32 percent)
{
    CodingProgress(BarAt(BarEngine, BarResults, percent, 100));
}

qint64 ProcessorMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

qint64 TSystemType_GenericInline::ProcessorNow() const
{
    return ProcessorClock ? ProcessorClock() : ProcessorMilliseconds();
}

void TSystemType_GenericInline::SetCodingStallLimit(qint64 milliseconds)
{
    StallLimit = milliseconds;
}

void TSystemType_GenericInline::CheckAbort()
{
    if (AbortRequested)
        throw EPwAbort();
    // Reading the clock costs more than testing a candidate: look at it every few hundred calls.
    if (++AbortChecks % 256 != 0)
        return;
    if (StallLimit >= 0) {
        // Processor time, not the wall clock: a busy machine slows the search, it does not stall it.
        const qint64 spent = ProcessorNow();
        if (SearchesBegun != SearchesSeen) {
            SearchesSeen = SearchesBegun;
            SearchSeenAt = spent;
        } else if (spent - SearchSeenAt >= StallLimit) {
            Stalled = true;
            throw EPwAbort();
        }
    }
    const qint64 now = NowMs();
    if (now - LastPump > 1000) {
        Host()->ProcessEvents();
        LastPump = now;
        if (AbortRequested)
            throw EPwAbort();
    }
}

void TSystemType_GenericInline::AbortCoding(QObject*)
{
    AbortRequested = true;
}

// The steps below work on the class's own coding state (ChamberMask, Rotating, the nodes) for the
// types that build on them; the generic run itself goes through the engine.

qint32 TSystemType_GenericInline::NextProgression(const TBytes& base, qint32 step, RCuts* node)
{
    const qint32 n = NumberPins;
    const qint32 mcd = std::max(MinCutDiff, 1);
    for (; step < n; ++step) {
        const quint8 c = ChamberAtStep(step);
        if (c >= node->Cuts.size() || c >= MasterCuts.size() || c >= ChamberMask.size())
            return n;
        const qint32 m = MasterCuts[c];
        if (ChamberMask[c] == 1) {
            qint32 v = node->Cuts[c] + mcd;
            if (v > DeepestCut)
                v = m % mcd;
            node->Cuts[c] = static_cast<quint8>(v);
            if (v != m)
                return step;
        } else
            node->Cuts[c] = c < base.size() ? base[c] : node->Cuts[c];
    }
    return n;
}

bool TSystemType_GenericInline::CheckTMKCuts(RCuts* node)
{
    qint32 progressed = 0;
    qint32 found = 0;
    for (std::size_t i = 0; i < ChamberMask.size(); ++i)
        if (ChamberMask[i] == 1) {
            ++progressed;
            if (i < node->Cuts.size() && i < MasterCuts.size() && node->Cuts[i] == MasterCuts[i])
                ++found;
        }
    return found == (Rotating ? progressed / 2 : 0);
}

bool TSystemType_GenericInline::IsUnusedCuts(RCuts* node)
{
    // Exact: every node counts with the cuts it holds now.
    if (KeepsShear())
        return !KeptShear->CutsInUse(node->Cuts);
    for (RCuts* other : NodesByCuts)
        if (other->Cuts == node->Cuts)
            return false;
    return true;
}

void TSystemType_GenericInline::DecideRotating()
{
    Rotating = false;
    TopLevel = false;
    if (ChamberMask.empty())
        return;
    TopLevel = VirtualTMK && std::find(ChamberMask.begin(), ChamberMask.end(), 2) == ChamberMask.end();
    const qint32 x = TopLevel ? 1 : 0;
    const qint32 mcd = std::max(MinCutDiff, 1);
    qint32 progressed = 0;
    double totNormal = 1.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < ChamberMask.size() && i < MasterCuts.size(); ++i)
        if (ChamberMask[i] == 1) {
            const double steps = std::ceil(double(DeepestCut - MasterCuts[i] % mcd) / mcd) + x;
            ++progressed;
            totNormal *= steps;
            sum += steps;
        }
    double totRotate = 0.0;
    if (progressed >= 2 && !TopLevel)
        totRotate = GetRotatingSequenceCount(progressed) * std::pow(sum / progressed, progressed - progressed / 2);
    Rotating = totRotate > totNormal;
}

TBytes TSystemType_GenericInline::InitChamberMask(RCuts* node)
{
    ChamberMask.assign(MasterCuts.size(), 0);
    for (std::size_t i = 0; i < ChamberMask.size(); ++i)
        if (node && i < node->Cuts.size() && node->Cuts[i] != MasterCuts[i])
            ChamberMask[i] = 2;
    DecideRotating();
    return ChamberMask;
}

bool TSystemType_GenericInline::AllocateAnotherChamber(TBytes& mask)
{
    for (qint32 k = 0; k < ProgressionLength(); ++k) {
        const quint8 c = ChamberAtStep(k);
        if (c < mask.size() && mask[c] == 0) {
            mask[c] = 1;
            DecideRotating();
            return true;
        }
    }
    return false;
}

bool TSystemType_GenericInline::AllChambersUsed(const TBytes& mask)
{
    return std::find(mask.begin(), mask.end(), quint8(0)) == mask.end();
}

void TSystemType_GenericInline::BuildNodes()
{
    const qsizetype count = Host()->KeyCount();
    KeptShear.reset();
    Nodes.assign(static_cast<std::size_t>(count), RCuts());
    NodesByLockCount.clear();
    NodesByCuts.clear();
    for (qsizetype i = 0; i < count; ++i) {
        RCuts& node = Nodes[static_cast<std::size_t>(i)];
        node.Key = Host()->KeyAt(i);
        if (CodingKeeps(node.Key))
            SetNodeCuts(&node, TextToCuts(node.Key->Cuts));
    }
    for (RCuts& node : Nodes) {
        NodesByLockCount.push_back(&node);
        NodesByCuts.push_back(&node);
    }
}

void TSystemType_GenericInline::FindKeyLockRanges()
{
    const TPointers& links = Host()->LinksByKey();
    for (RCuts& node : Nodes) {
        auto first = FirstLinkOfKey(links, node.Key->ID);
        auto last = std::upper_bound(first, links.end(), node.Key->ID,
                                     [](qint64 id, void* p) { return id < static_cast<const RKeyLock*>(p)->KeyID; });
        if (first == last) {
            node.FirstLink = 0;
            node.LastLink = -1;
            node.LockCount = 0;
        } else {
            node.FirstLink = static_cast<qint32>(first - links.begin());
            node.LastLink = static_cast<qint32>(last - links.begin()) - 1;
            node.LockCount = node.LastLink - node.FirstLink + 1;
        }
    }
    TPointers list(NodesByLockCount.begin(), NodesByLockCount.end());
    QuickSort(list, [](const void* a, const void* b) {
        const auto* x = static_cast<const RCuts*>(a);
        const auto* y = static_cast<const RCuts*>(b);
        if (x->LockCount != y->LockCount)
            return x->LockCount < y->LockCount ? -1 : 1;
        return x->Key->Order == y->Key->Order ? 0 : x->Key->Order > y->Key->Order ? -1 : 1;
    });
    for (std::size_t i = 0; i < list.size(); ++i)
        NodesByLockCount[i] = static_cast<RCuts*>(list[i]);
}

namespace {

// Lock ids of a node's link range, ascending.
std::vector<qint64> LockIdsOf(const TPointers& links, const RCuts* node)
{
    std::vector<qint64> ids;
    for (qint32 row = node->FirstLink; row <= node->LastLink; ++row)
        ids.push_back(static_cast<const RKeyLock*>(links[static_cast<std::size_t>(row)])->LockID);
    return ids;
}

} // namespace

void TSystemType_GenericInline::BuildHierarchy()
{
    const TPointers& links = Host()->LinksByKey();
    const std::size_t n = NodesByLockCount.size();
    std::vector<std::vector<qint64>> lockIds(n);
    for (std::size_t pos = 0; pos < n; ++pos)
        lockIds[pos] = LockIdsOf(links, NodesByLockCount[pos]);
    for (std::size_t pos = 0; pos < n; ++pos) {
        RCuts* a = NodesByLockCount[pos];
        if (a->LockCount == 0)
            continue;
        const std::vector<qint64>& locksA = lockIds[pos];
        // The list is sorted by lock count: candidates with as many locks never qualify.
        const auto first =
            std::upper_bound(NodesByLockCount.begin() + static_cast<std::ptrdiff_t>(pos) + 1, NodesByLockCount.end(),
                             a->LockCount, [](qint32 count, const RCuts* node) { return count < node->LockCount; });
        for (auto it = first; it != NodesByLockCount.end(); ++it) {
            RCuts* b = *it;
            const qint64 va = CodingVersion(a->Key);
            const qint64 vb = CodingVersion(b->Key);
            if (!(va == vb || va <= 0 || (vb != 0 && vb < va)))
                continue;
            const std::vector<qint64>& locksB = lockIds[static_cast<std::size_t>(it - NodesByLockCount.begin())];
            if (!std::all_of(locksA.begin(), locksA.end(),
                             [&locksB](qint64 id) { return std::binary_search(locksB.begin(), locksB.end(), id); }))
                continue;
            a->Parent = b;
            break;
        }
    }
    if (Strategy >= 1) {
        const bool deep = NumberPins >= 7;
        for (RCuts* node : NodesByLockCount)
            while (node->Parent && node->Parent->Parent && node->Parent->Parent->Parent &&
                   (!deep || node->Parent->Parent->Parent->Parent))
                node->Parent = node->Parent->Parent;
    }
    for (RCuts* node : NodesByLockCount)
        if (node->Parent)
            node->Parent->Children.push_back(node);
}

void TSystemType_GenericInline::CodeAll()
{
    for (RCuts& node : Nodes)
        if (!CodingKeeps(node.Key)) {
            SetKeyText(&node, QString());
            node.Key->Modified = true;
        }
    for (void* p : Host()->LocksById()) {
        auto* lock = static_cast<RLock*>(p);
        if (lock->Version == 0 && !HeldLinesWhileCoding(lock)) {
            lock->Pinning.clear();
            lock->Modified = true;
        }
    }
    StartKeptShear();
    VirtualTMK = false;
    std::vector<RCuts*> tops;
    for (RCuts* node : NodesByLockCount)
        if (!node->Parent)
            tops.push_back(node);
    if (tops.empty()) {
        SearchProgress(100);
        return;
    }
    RCuts* top = nullptr;
    if (tops.size() == 1)
        top = NodesByLockCount.back();
    else {
        VirtualTMKKey = RKey();
        VirtualTMKKey.Number = QStringLiteral("_TMK_");
        VirtualTMKNode = RCuts();
        VirtualTMKNode.Key = &VirtualTMKKey;
        VirtualTMKNode.Children = tops;
        top = &VirtualTMKNode;
        VirtualTMK = true;
    }
    if (top == &VirtualTMKNode || !CodingKeeps(top->Key)) {
        SetNodeCuts(top, MasterCuts);
        SetKeyText(top, CutsToText(top->Cuts));
    } else
        SetNodeCuts(top, TextToCuts(top->Key->Cuts));
    FindUnlinkedOpenings(*this,
                         top != &VirtualTMKNode && top->Key->Version == 0 ? static_cast<int>(top - Nodes.data()) : -1);
    NodeTotal = static_cast<qint32>(Nodes.size());
    NodesCoded = 0;
    SearchProgress(0);
    CodeChildren(top);
    SearchProgress(100);
}

TCutGroups TSystemType_GenericInline::GetCutGroups(RCuts* node)
{
    const TPointers& links = Host()->LinksByKey();
    std::vector<RCuts*> remaining = node->Children;
    TCutGroups groups;
    while (!remaining.empty()) {
        RCuts* a = remaining.front();
        remaining.erase(remaining.begin());
        std::vector<RCuts*> group{a};
        const std::vector<qint64> locksA = LockIdsOf(links, a);
        for (std::size_t j = 0; j < remaining.size();) {
            const std::vector<qint64> locksB = LockIdsOf(links, remaining[j]);
            std::vector<qint64> common;
            std::set_intersection(locksA.begin(), locksA.end(), locksB.begin(), locksB.end(),
                                  std::back_inserter(common));
            bool conflict = false;
            for (qint64 lockId : common) {
                for (RCuts* other : remaining)
                    if (!Host()->HasKeyLock(other->Key->ID, lockId)) {
                        conflict = true;
                        break;
                    }
                if (conflict)
                    break;
            }
            if (conflict)
                ++j;
            else {
                group.push_back(remaining[j]);
                remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(j));
            }
        }
        groups.push_back(group);
    }
    return groups;
}

qint32 TSystemType_GenericInline::FindCodeForKey(RCuts* parent, RCuts* node)
{
    RCuts candidate;
    candidate.Key = node->Key;
    candidate.Cuts = node->Cuts;
    // With kept shear lines a refused candidate is followed by the first one that differs from it where the refusal
    // lies; the re-deriving mode walks one at a time.
    const bool skips = KeepsShear() && CodingExtra;
    qint32 k = 0;
    for (bool step = true;;) {
        CheckAbort();
        if (CodingExtra)
            ++CodingExtra->Candidates;
        if (step)
            k = NextProgression(parent->Cuts, 0, &candidate);
        step = true;
        if (k >= ProgressionPositions()) {
            NoCodeFor(node);
            return -1;
        }
        if (!CheckTMKCuts(&candidate)) {
            const qint32 rank = skips ? TmkRefusalRank(&candidate) : -1;
            if (rank > 0) {
                k = SkipFromRank(parent->Cuts, rank, &candidate);
                step = false;
            }
            continue;
        }
        if (!IsValidBitting(candidate.Cuts, false)) {
            const qint32 rank = skips ? RuleRefusalRank(candidate.Cuts) : -1;
            if (rank > 0) {
                k = SkipFromRank(parent->Cuts, rank, &candidate);
                step = false;
            }
            continue;
        }
        if (!IsUnusedCuts(&candidate))
            continue;
        if (!PassesPhantomCheck(candidate.Cuts, node)) {
            if (CodingExtra && CodingExtra->RefusingLock && CodingExtra->RefusedBy[CodingExtra->RefusingLock]++ == 0) {
                const RLock* lock = CodingExtra->RefusingLock;
                CodingExtra->RefusingLocks.push_back(lock);
                if (Host()->HasKeyLock(node->Key->ID, lock->ID))
                    CodingExtra->OwnRefusals.emplace_back(lock, candidate.Cuts);
            }
            const qint32 rank = skips ? PhantomRefusalRank(parent->Cuts, candidate.Cuts) : -1;
            if (rank > 0) {
                k = SkipFromRank(parent->Cuts, rank, &candidate);
                step = false;
            }
            continue;
        }
        SetNodeCuts(node, candidate.Cuts);
        return k;
    }
}

qint32 TSystemType_GenericInline::SkipFromRank(const TBytes& base, qint32 rank, RCuts* node)
{
    // The odometer's own steps, the lowest position that has not carried yet stepped until it does: every state
    // passed over agrees with the refused one from rank upwards, and the first carry that reaches rank leaves the
    // first state that does not.
    const qint32 positions = ProgressionPositions();
    for (qint32 s = 0;;) {
        const qint32 k = NextProgression(base, s, node);
        if (k >= positions || k >= rank)
            return k;
        s = std::max(s, k);
    }
}

qint32 TSystemType_GenericInline::TmkRefusalRank(RCuts* node)
{
    // As CheckTMKCuts counts: progressed positions whose cut equals the master key's there.
    const auto equal = [&](std::size_t i) {
        return i < node->Cuts.size() && i < MasterCuts.size() && node->Cuts[i] == MasterCuts[i];
    };
    qint32 progressed = 0;
    qint32 found = 0;
    for (std::size_t i = 0; i < ChamberMask.size(); ++i)
        if (ChamberMask[i] == 1) {
            ++progressed;
            found += equal(i) ? 1 : 0;
        }
    const qint32 required = Rotating ? progressed / 2 : 0;
    if (found == required)
        return -1;
    // With too many equal, the highest required + 1 of them refuse whatever the lower positions hold; with too few,
    // the highest progressed - required + 1 of the others.
    const bool tooMany = found > required;
    qint32 deciding = tooMany ? required + 1 : progressed - required + 1;
    for (qint32 rank = ProgressionLength() - 1; rank >= 0; --rank) {
        const std::size_t i = RankChamber[std::size_t(rank)];
        if (i < ChamberMask.size() && ChamberMask[i] == 1 && equal(i) == tooMany && --deciding == 0)
            return rank;
    }
    return -1;
}

qint32 TSystemType_GenericInline::RuleRefusalRank(const TBytes& cuts)
{
    // Every type's rules include the generic ones on its leading dimple cuts: when those fail, the chambers that
    // break them decide.
    const pwcoding::TCodingRules& rules = CodingExtra->Rules;
    const int dimples = std::max(NumberPins, 0);
    std::uint32_t breaking = 0;
    if (int(cuts.size()) < dimples || rules.IsValidBitting(cuts.data(), dimples, false, &breaking) || breaking == 0)
        return -1;
    qint32 lowest = -1;
    for (int c = 0; c < dimples; ++c)
        if ((breaking >> c) & 1u) {
            const qint32 rank = std::size_t(c) < ChamberRank.size() ? ChamberRank[std::size_t(c)] : -1;
            if (rank < 0)
                return -1;
            lowest = lowest < 0 ? rank : std::min(lowest, rank);
        }
    return lowest;
}

qint32 TSystemType_GenericInline::PhantomRefusalRank(const TBytes& base, const TBytes& cuts)
{
    const int lock = CodingExtra->RefusingLockIndex;
    if (lock < 0)
        return -1;
    const TKeptShearLines& kept = *KeptShear;
    const RCuts* other = CodingExtra->RefusingNode >= 0 ? &Nodes[std::size_t(CodingExtra->RefusingNode)] : nullptr;
    // Only the dimple chambers, which every type opens by depth as the generic one does, are known to leave the
    // refusal alone: an unlinked key that fits the lock there without the candidate, or a lock whose lines hold every
    // depth that the chamber's progression reaches there. Any other position may decide.
    const TShearLines& lines = other ? kept.Folded[std::size_t(lock)] : kept.Finished[std::size_t(lock)];
    const int dimples = std::min<int>(std::max(NumberPins, 0), int(MasterCuts.size()));
    const qint32 step = std::max(MinCutDiff, 1);
    qint32 lowest = -1;
    for (qint32 p = 0; p < ProgressionPositions() && p < qint32(ChamberRank.size()); ++p) {
        bool leaves = false;
        if (p < dimples && std::size_t(p) < lines.size() && std::size_t(p) < cuts.size()) {
            if (other) {
                leaves = std::size_t(p) < other->Cuts.size() &&
                         (lines[std::size_t(p)] & pwshear::DepthBit(other->Cuts[std::size_t(p)]));
            } else if (std::size_t(p) < ChamberMask.size() && ChamberMask[std::size_t(p)] == 1) {
                const qint32 m = MasterCuts[std::size_t(p)];
                quint64 cycle = 0;
                for (qint32 d = m % step; d <= DeepestCut; d += step)
                    cycle |= pwshear::DepthBit(d);
                leaves = (cycle & pwshear::DepthBit(cuts[std::size_t(p)])) && !(cycle & ~lines[std::size_t(p)]);
            } else {
                leaves = std::size_t(p) < base.size() && cuts[std::size_t(p)] == base[std::size_t(p)];
            }
        }
        if (!leaves)
            lowest = lowest < 0 ? ChamberRank[std::size_t(p)] : std::min<qint32>(lowest, ChamberRank[std::size_t(p)]);
    }
    return lowest;
}

void TSystemType_GenericInline::ForgetRefusals()
{
    if (!CodingExtra)
        return;
    CodingExtra->RefusedBy.clear();
    CodingExtra->RefusingLocks.clear();
    CodingExtra->OwnRefusals.clear();
}

void TSystemType_GenericInline::NoCodeFor(RCuts* node)
{
    if (!CodingExtra)
        return;
    TGenericInlineCodingExtra& extra = *CodingExtra;
    extra.Failed = node;
    extra.FailedLocks = extra.RefusingLocks;
    extra.FailedOwn = extra.OwnRefusals;
    std::stable_sort(extra.FailedLocks.begin(), extra.FailedLocks.end(), [&extra](const RLock* a, const RLock* b) {
        return extra.RefusedBy[a] != extra.RefusedBy[b] ? extra.RefusedBy[a] > extra.RefusedBy[b] : a->ID < b->ID;
    });
}

void TSystemType_GenericInline::CodeChildren(RCuts* node)
{
    if (node->Children.empty())
        return;
    Brute = false;
    TCutGroups groups = GetCutGroups(node);
    ChamberMask = InitChamberMask(node);
    TBytes groupStart = node->Cuts;
    for (std::vector<RCuts*>& group : groups) {
        std::sort(group.begin(), group.end(),
                  [this](RCuts* a, RCuts* b) { return a - Nodes.data() < b - Nodes.data(); });
        TBytes start;
        for (;;) {
            if (!AllocateAnotherChamber(ChamberMask)) {
                if (!NextStrategy())
                    throw AllCodesUsedError();
                throw TRestartWithNextStrategy();
            }
            const bool allUsed = AllChambersUsed(ChamberMask);
            start = groupStart;
            for (RCuts* m : group)
                if (!CodingKeeps(m->Key)) {
                    SetNodeCuts(m, {});
                    SetKeyText(m, QString());
                } else
                    SetNodeCuts(m, TextToCuts(m->Key->Cuts));
            bool coded = true;
            // The member last coded and the cuts its search started from (the chamber mask changes only when a
            // member's search turns to brute force, which then starts from the master key).
            RCuts* previous = nullptr;
            TBytes previousStart;
            for (RCuts* c : group) {
                if (CodingKeeps(c->Key))
                    continue;
                ForgetRefusals();
                if (CodingExtra)
                    CodingExtra->Coding = c->Key->Number;
                ++SearchesBegun;
                TBytes from = Strategy == 2 ? groupStart : start;
                // A twin of the member before, searching from the same cuts, meets the candidates that one refused
                // refused again: its search goes on from that member's code.
                const bool resume = previous && previousStart == from && KeptTwins(previous, c);
                SetNodeCuts(c, resume ? previous->Cuts : from);
                qint32 k = FindCodeForKey(node, c);
                if (k < 0) {
                    if (!allUsed || Brute) {
                        coded = false;
                        break;
                    }
                    Brute = true;
                    std::fill(ChamberMask.begin(), ChamberMask.end(), quint8(1));
                    from = MasterCuts;
                    SetNodeCuts(c, from);
                    k = FindCodeForKey(node, c);
                    if (k < 0) {
                        coded = false;
                        break;
                    }
                }
                SetKeyText(c, CutsToText(c->Cuts));
                start = Brute ? MasterCuts : c->Cuts;
                previous = c;
                previousStart = std::move(from);
            }
            if (coded)
                break;
        }
        groupStart = start;
    }
    NodesCoded += static_cast<qint32>(node->Children.size());
    SearchProgress(NodesCoded * 100 / std::max(NodeTotal, 1));
    const std::vector<RCuts*> children = node->Children;
    for (RCuts* child : children)
        CodeChildren(child);
}

bool TSystemType_GenericInline::PassesPhantomCheck(const TBytes& cuts, RCuts* node)
{
    if (cuts.empty() || !node || !node->Key)
        return true;
    const RLock* refusing = nullptr;
    int index = -1;
    int fitting = -1;
    const int kept = KeptNode(node);
    if (kept >= 0) {
        index = RefusingKeptLock(cuts, kept, &fitting);
        if (index >= 0)
            refusing = static_cast<const RLock*>(Host()->LocksById()[std::size_t(index)]);
    } else {
        refusing = RefusingLock(cuts, node);
    }
    if (CodingExtra) {
        CodingExtra->RefusingLock = refusing;
        CodingExtra->RefusingLockIndex = index;
        CodingExtra->RefusingNode = fitting;
    }
    return !refusing;
}

const RLock* TSystemType_GenericInline::RefusingLock(const TBytes& cuts, RCuts* node)
{
    const TPointers& links = Host()->LinksByKey();
    for (auto it = FirstLinkOfKey(links, node->Key->ID);
         it != links.end() && static_cast<const RKeyLock*>(*it)->KeyID == node->Key->ID; ++it) {
        RLock* lock = Host()->FindLockById(static_cast<const RKeyLock*>(*it)->LockID);
        if (!lock)
            continue;
        // A lock that keeps its lines takes only a key that fits them; they stay as they are.
        if (const TShearLines* held = HeldLinesWhileCoding(lock)) {
            if (!CutsFitShearLines(cuts, *held))
                return lock;
            continue;
        }
        if (LockRefuses(lock, GetShearLines(lock, cuts, node->Key)))
            return lock;
    }
    for (void* p : Host()->LocksById()) {
        auto* lock = static_cast<RLock*>(p);
        const TShearLines* held = HeldLinesWhileCoding(lock);
        if (!Host()->HasKeyLock(node->Key->ID, lock->ID) &&
            CutsFitShearLines(cuts, held ? *held : GetShearLines(lock, {}, nullptr)))
            return lock;
    }
    return nullptr;
}

bool TSystemType_GenericInline::LockRefuses(const RLock* lock, const TShearLines& shear)
{
    if (!CheckMinPinSize(shear))
        return true;
    for (RCuts* other : NodesByCuts)
        if (other->Key && other->Cuts.size() >= shear.size() && !Host()->HasKeyLock(other->Key->ID, lock->ID) &&
            CutsFitShearLines(other->Cuts, shear))
            return true;
    return false;
}

pwcoding::EAllCodesUsed TSystemType_GenericInline::AllCodesUsedError()
{
    const RCuts* failed = CodingExtra ? CodingExtra->Failed : nullptr;
    pwcoding::TCodesUsedUp failure;
    failure.Key = failed && failed->Key ? failed->Key->Number : QStringLiteral("_TMK_");
    if (failed)
        for (const RLock* lock : CodingExtra->FailedLocks)
            if (!failed->Key || !IsOwnDoor(*Host(), *failed->Key, *lock))
                failure.Locks.push_back(lock->Number);
    if (const RKey* blocking = BlockingKey())
        failure.Blocking = blocking->Number;
    return pwcoding::EAllCodesUsed(failure, Remedies());
}

pwcoding::TRemedies TSystemType_GenericInline::Remedies()
{
    return HasRelease() ? pwcoding::TRemedies::Released : pwcoding::TRemedies::Window;
}

const RKey* TSystemType_GenericInline::BlockingKey()
{
    const RCuts* failed = CodingExtra ? CodingExtra->Failed : nullptr;
    if (!failed || !failed->Key)
        return nullptr;
    std::unordered_set<const RKey*> above;
    for (const RCuts* p = failed->Parent; p; p = p->Parent)
        above.insert(p->Key);
    std::unordered_map<const RKey*, int> blamed;
    const TPointers& byLock = Host()->LinksByLock();
    for (const auto& [lock, cuts] : CodingExtra->FailedOwn) {
        for (auto it = FirstLinkOfLock(byLock, lock->ID);
             it != byLock.end() && static_cast<const RKeyLock*>(*it)->LockID == lock->ID; ++it) {
            const RKey* key = Host()->FindKeyById(static_cast<const RKeyLock*>(*it)->KeyID);
            if (!key || key == failed->Key || !CodingKeeps(key) || key->Cuts.isEmpty())
                continue;
            if (above.count(key))
                continue;
            // Without its lines the lock would have taken the candidate: no short master pin, no unlinked key in.
            if (!LockRefuses(lock, GetShearLines(const_cast<RLock*>(lock), cuts, const_cast<RKey*>(key))))
                ++blamed[key];
        }
    }
    const RKey* best = nullptr;
    int most = 0;
    int atMost = 0;
    for (const auto& [key, count] : blamed)
        if (count > most) {
            best = key;
            most = count;
            atMost = 1;
        } else if (count == most) {
            ++atMost;
        }
    return atMost == 1 ? best : nullptr;
}

bool TSystemType_GenericInline::NextStrategy()
{
    // The caller starts the run over in a loop; a run is never re-entered from inside itself.
    if (Strategy == 2)
        return false;
    ++Strategy;
    return true;
}

void TSystemType_GenericInline::SetNodeCuts(RCuts* node, const TBytes& cuts)
{
    const int kept = KeptNode(node);
    if (kept >= 0)
        KeptShear->MoveNodeCuts(kept, node->Cuts, cuts);
    node->Cuts = cuts;
}

void TSystemType_GenericInline::SetKeyText(RCuts* node, const QString& text)
{
    node->Key->Cuts = text;
    const int kept = KeptNode(node);
    if (kept < 0)
        return;
    KeptShear->KeyCuts[std::size_t(kept)] = text.isEmpty() ? TBytes() : TextToCuts(text);
    for (int lock : KeptShear->KeyLocks[std::size_t(kept)])
        RefreshKeptLock(lock);
}

bool TSystemType_GenericInline::KeepsShear() const
{
    return KeptShear != nullptr;
}

int TSystemType_GenericInline::KeptNode(const RCuts* node) const
{
    if (!KeptShear || Nodes.empty() || node < Nodes.data() || node >= Nodes.data() + Nodes.size())
        return -1;
    return static_cast<int>(node - Nodes.data());
}

void TSystemType_GenericInline::StartKeptShear()
{
    KeptShear.reset();
    if (CheckMode != pwcoding::TCheckMode::Fast)
        return;
    const TPointers& locks = Host()->LocksById();
    const int positions = static_cast<int>(
        std::min<std::size_t>(std::size_t(std::max(DepthTestedPositions(), 0)), EmptyShearLines().size()));
    std::vector<int> maskPositions;
    for (qint32 position : MaskTestedPositions())
        if (position >= positions && std::size_t(position) < EmptyShearLines().size())
            maskPositions.push_back(position);
    auto state = std::make_shared<TKeptShearLines>(static_cast<int>(Nodes.size()), static_cast<int>(locks.size()),
                                                   positions, maskPositions);
    std::unordered_map<qint64, int> nodeOfKey;
    nodeOfKey.reserve(Nodes.size());
    for (std::size_t k = 0; k < Nodes.size(); ++k)
        nodeOfKey.emplace(Nodes[k].Key->ID, static_cast<int>(k));
    std::unordered_map<qint64, int> indexOfLock;
    indexOfLock.reserve(locks.size());
    for (std::size_t l = 0; l < locks.size(); ++l)
        indexOfLock.emplace(static_cast<const RLock*>(locks[l])->ID, static_cast<int>(l));
    // The links as GetShearLines and the phantom test walk them, as (lock, node); a link to a missing key or lock
    // is skipped as they skip it. Each key's locks follow from the locks' keys, in rising lock order.
    for (void* p : Host()->LinksByLock()) {
        const auto* link = static_cast<const RKeyLock*>(p);
        const auto l = indexOfLock.find(link->LockID);
        const auto k = nodeOfKey.find(link->KeyID);
        if (l != indexOfLock.end() && k != nodeOfKey.end())
            state->LockKeys[std::size_t(l->second)].push_back(k->second);
    }
    for (int l = 0; l < state->Locks(); ++l)
        for (int k : state->LockKeys[std::size_t(l)])
            state->KeyLocks[std::size_t(k)].push_back(l);
    state->SortLinks();
    for (std::size_t k = 0; k < Nodes.size(); ++k) {
        state->AddNodeCuts(static_cast<int>(k), Nodes[k].Cuts);
        const QString& text = Nodes[k].Key->Cuts;
        state->KeyCuts[k] = text.isEmpty() ? TBytes() : TextToCuts(text);
    }
    state->Empty = EmptyShearLines();
    KeptShear = state;
    for (int l = 0; l < state->Locks(); ++l)
        RefreshKeptLock(l);
}

void TSystemType_GenericInline::KeptFold(TShearLines& shear, int lock, int excludeNode)
{
    shear = KeptShear->Empty;
    for (int k : KeptShear->LockKeys[std::size_t(lock)]) {
        const TBytes& cuts = KeptShear->KeyCuts[std::size_t(k)];
        if (k != excludeNode && !cuts.empty())
            MergeShearLines(shear, cuts);
    }
}

void TSystemType_GenericInline::RefreshKeptLock(int lock)
{
    if (const TShearLines* held =
            HeldLinesWhileCoding(static_cast<const RLock*>(Host()->LocksById()[std::size_t(lock)]))) {
        KeptShear->Folded[std::size_t(lock)] = *held;
        KeptShear->SetLockShear(lock, *held);
        return;
    }
    TShearLines& folded = KeptShear->Folded[std::size_t(lock)];
    KeptFold(folded, lock, -1);
    TShearLines& finished = KeptShear->FinishedScratch;
    finished = folded;
    FinishShearLines(finished);
    KeptShear->SetLockShear(lock, finished);
}

bool TSystemType_GenericInline::KeptTwins(const RCuts* a, const RCuts* b)
{
    const int na = KeptNode(a);
    const int nb = KeptNode(b);
    if (na < 0 || nb < 0)
        return false;
    const TKeptShearLines& kept = *KeptShear;
    const std::vector<int>& locksA = kept.KeyLocks[std::size_t(na)];
    const std::vector<int>& locksB = kept.KeyLocks[std::size_t(nb)];
    if (locksA.size() != locksB.size())
        return false;
    std::vector<int> onlyA;
    std::vector<int> onlyB;
    std::set_difference(locksA.begin(), locksA.end(), locksB.begin(), locksB.end(), std::back_inserter(onlyA));
    std::set_difference(locksB.begin(), locksB.end(), locksA.begin(), locksA.end(), std::back_inserter(onlyB));
    if (onlyA.empty())
        return true;
    if (onlyA.size() != 1 || onlyB.size() != 1)
        return false;
    // The two locks' other keys.
    auto others = [&kept](int lock, int self) {
        std::vector<int> keys;
        for (int k : kept.LockKeys[std::size_t(lock)])
            if (k != self)
                keys.push_back(k);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
    };
    // With the same other keys (a and b have no bitting while they search) the two locks have the same lines.
    return others(onlyA.front(), na) == others(onlyB.front(), nb);
}

int TSystemType_GenericInline::RefusingKeptLock(const TBytes& cuts, int node, int* fitting)
{
    TKeptShearLines& kept = *KeptShear;
    *fitting = -1;
    TShearLines& shear = kept.Scratch;
    // The key's own locks with the candidate in place of its bitting: no unlinked key may fit them.
    for (int l : kept.KeyLocks[std::size_t(node)]) {
        // A lock that keeps its lines takes only a key that fits them; they stay as they are.
        if (HeldLinesWhileCoding(static_cast<const RLock*>(Host()->LocksById()[std::size_t(l)]))) {
            if (!CutsFitShearLines(cuts, kept.Finished[std::size_t(l)]))
                return l;
            continue;
        }
        if (kept.KeyCuts[std::size_t(node)].empty())
            shear = kept.Folded[std::size_t(l)];
        else
            KeptFold(shear, l, node);
        MergeShearLines(shear, cuts);
        FinishShearLines(shear);
        if (!CheckMinPinSize(shear))
            return l;
        const bool opened = kept.AnyNodeOnLines(shear, [&](int other) {
            const RCuts& o = Nodes[std::size_t(other)];
            if (!o.Key || o.Cuts.size() < shear.size() || kept.Linked(other, l) || !CutsFitShearLines(o.Cuts, shear))
                return false;
            *fitting = other;
            return true;
        });
        if (opened)
            return l;
    }
    // The locks the candidate itself would open.
    int opened = -1;
    kept.AnyLockOpenedBy(cuts, [&](int l) {
        if (kept.Linked(node, l) || !CutsFitShearLines(cuts, kept.Finished[std::size_t(l)]))
            return false;
        opened = l;
        return true;
    });
    return opened;
}

bool TSystemType_GenericInline::CodingKeeps(const RKey* key) const
{
    return key && (key->Version != 0 || std::binary_search(Holds.Keys.begin(), Holds.Keys.end(), key->ID));
}

qint64 TSystemType_GenericInline::CodingVersion(const RKey* key) const
{
    return key->Version == 0 && CodingKeeps(key) ? -1 : key->Version;
}

const TShearLines* TSystemType_GenericInline::HeldLinesWhileCoding(const RLock* lock) const
{
    if (!lock || FHeldLockLines.empty())
        return nullptr;
    const auto it = FHeldLockLines.find(lock->ID);
    return it == FHeldLockLines.end() ? nullptr : &it->second;
}
