#include "keying/uSystemType.h"

#include <algorithm>
#include <utility>
#include <QSet>
#include <QStringList>

#include "data/PwTranslate.h"
#include "data/uPwException.h"
#include "keying/uSystemTypeHost.h"

namespace {

// A question names this many keys or locks and counts the rest; one that lists keys and locks fewer of each, so that
// it still fits a small screen.
constexpr qsizetype KListed = 10;
constexpr qsizetype KListedEach = 8;

QString More(qsizetype n)
{
    return TrFormat(QStringLiteral("CodedChange.More"), {QVariant(qlonglong(n))});
}

// What a run may change of a key or a lock, to put back.
struct RKeyMemo
{
    RKey* Key;
    QString Cuts;
    qint64 Version;
    bool Modified;
};

struct RLockMemo
{
    RLock* Lock;
    QString Pinning;
    qint64 Version;
    bool Modified;
};

} // namespace

bool TCodedApproval::CoversKey(qint64 id) const
{
    return std::binary_search(Keys.begin(), Keys.end(), id);
}

void TCodedApproval::AddKeys(const std::vector<qint64>& ids)
{
    Keys.insert(Keys.end(), ids.begin(), ids.end());
    std::sort(Keys.begin(), Keys.end());
    Keys.erase(std::unique(Keys.begin(), Keys.end()), Keys.end());
}

ALockRefs TSystemType::LocksOfKey(const RKey* key)
{
    ALockRefs locks;
    if (!key)
        return locks;
    const TPointers& links = FHost->LinksByKey();
    for (auto it = FirstLinkOfKey(links, key->ID); it != links.end() && static_cast<const RKeyLock*>(*it)->KeyID == key->ID; ++it)
        if (RLock* lock = FHost->FindLockById(static_cast<const RKeyLock*>(*it)->LockID))
            locks.push_back(lock);
    return locks;
}

QString TSystemType::RecutReason(RKey*, const QString&)
{
    return TrFormat(QStringLiteral("RecutReason.Coded"));
}

namespace {

// The lines of a question about locks whose kept pinning would change: each as stored and as it would be.
QStringList KeptLockLines(const TSystemType& type, const std::vector<RRepinnedLock>& locks, qsizetype listed)
{
    QStringList lines;
    for (std::size_t i = 0; i < locks.size() && qsizetype(i) < listed; ++i)
        lines << TrFormat(QStringLiteral("CodedChange.Lock"),
                          {locks[i].Lock->Number, type.ApplyReverseBitting(locks[i].Lock->Pinning),
                           type.ApplyReverseBitting(locks[i].Pinning)});
    if (qsizetype(locks.size()) > listed)
        lines << More(qsizetype(locks.size()) - listed);
    return lines;
}

} // namespace

bool TSystemType::ChangeKeptLocks(const ALockRefs& locks, const std::function<void()>& change,
                                  const std::function<void()>& undo)
{
    std::vector<std::pair<RLock*, QString>> kept;
    for (RLock* lock : locks)
        if (lock && FHost->KeepsStoredPinning(lock->ID))
            kept.push_back({lock, DerivedPinning(lock)});
    if (kept.empty()) {
        change();
        return true;
    }
    std::unique_ptr<TSystemTypeHost::TUndoPoint> point = FHost->StartUndoPoint();
    change();
    std::vector<RRepinnedLock> concerned;
    for (const auto& [lock, before] : kept) {
        const QString after = DerivedPinning(lock);
        if (after != before && after != lock->Pinning)
            concerned.push_back({lock, after});
    }
    if (!concerned.empty()) {
        QStringList parts{TrFormat(QStringLiteral("KeptPinning.Text"), {QVariant(qlonglong(concerned.size()))})};
        parts << KeptLockLines(*this, concerned, KListed).join(QLatin1Char('\n'));
        parts << TrFormat(QStringLiteral("KeptPinning.Question"));
        if (!FHost->ConfirmCodedChange(TrFormat(QStringLiteral("KeptPinning.Title")),
                                       parts.join(QStringLiteral("\n\n")))) {
            undo();
            return false; // the point takes back what the change and the undo wrote
        }
        for (const RRepinnedLock& c : concerned)
            FHost->FollowKeys(c.Lock->ID);
    }
    if (point)
        point->Keep();
    return true;
}

bool TSystemType::ConfirmKeyCuts(RKey* key, const QString& previousCuts)
{
    if (!key || key->Cuts == previousCuts)
        return true;
    const QString cuts = key->Cuts;
    key->Cuts = previousCuts;
    return ChangeKeptLocks(
        LocksOfKey(key), [key, cuts] { key->Cuts = cuts; }, [key, previousCuts] { key->Cuts = previousCuts; });
}

bool TSystemType::CodeSystem()
{
    bool coded = false;
    for (qsizetype i = 0, n = FHost->KeyCount(); i < n && !coded; ++i)
        coded = !FHost->KeyAt(i)->Cuts.isEmpty();
    const TPointers locks = FHost->LocksById();
    // Each kept lock by its place in locks, with what its keys gave it before the run.
    std::vector<std::pair<std::size_t, QString>> kept;
    for (std::size_t l = 0; l < locks.size(); ++l)
        if (auto* lock = static_cast<RLock*>(locks[l]); FHost->KeepsStoredPinning(lock->ID))
            kept.push_back({l, DerivedPinning(lock)});
    // Nothing coded and nothing kept: nothing a question could name.
    if (!coded && kept.empty()) {
        GenerateBittings();
        Approved.Spend();
        return true;
    }

    std::vector<RKeyMemo> keyMemos;
    keyMemos.reserve(std::size_t(FHost->KeyCount()));
    for (qsizetype i = 0, n = FHost->KeyCount(); i < n; ++i) {
        RKey* key = FHost->KeyAt(i);
        keyMemos.push_back({key, key->Cuts, key->Version, key->Modified});
    }
    std::vector<RLockMemo> lockMemos;
    lockMemos.reserve(locks.size());
    for (void* p : locks) {
        auto* lock = static_cast<RLock*>(p);
        lockMemos.push_back({lock, lock->Pinning, lock->Version, lock->Modified});
    }
    // The settings the run is coded under are saved whatever it does, ahead of what it may take back.
    SaveSettings();
    std::unique_ptr<TSystemTypeHost::TUndoPoint> point = FHost->StartUndoPoint();
    const auto putBackRecords = [&keyMemos, &lockMemos] {
        for (const RKeyMemo& m : keyMemos) {
            m.Key->Cuts = m.Cuts;
            m.Key->Version = m.Version;
            m.Key->Modified = m.Modified;
        }
        for (const RLockMemo& m : lockMemos) {
            m.Lock->Pinning = m.Pinning;
            m.Lock->Version = m.Version;
            m.Lock->Modified = m.Modified;
        }
    };
    // First the narrow run: every coded key whose cuts can stay keeps them, as if typed by hand, and every kept core
    // its pinning, which the keys coded must fit; only keys without cuts, keys whose cuts cannot stay and keys a Yes
    // approved get new cuts. Only when that cannot be done does the run code every pending key, and the question
    // says why.
    RCodingHolds holds;
    QSet<QString> heldCuts;
    for (const RKeyMemo& m : keyMemos)
        if (m.Version == 0 && !m.Cuts.isEmpty() && !Approved.CoversKey(m.Key->ID) && IsValidBittingText(m.Cuts) &&
            !heldCuts.contains(m.Cuts)) {
            holds.Keys.push_back(m.Key->ID);
            heldCuts.insert(m.Cuts);
        }
    for (const auto& [place, before] : kept)
        holds.Locks.push_back(lockMemos[place].Lock->ID);
    std::sort(holds.Keys.begin(), holds.Keys.end());
    std::sort(holds.Locks.begin(), holds.Locks.end());
    // Whether the run has keys to code at all: without them a failed narrow run is the kept keys' and cores' own.
    const bool keysToCode = std::any_of(keyMemos.begin(), keyMemos.end(), [&holds](const RKeyMemo& m) {
        return m.Version == 0 && !std::binary_search(holds.Keys.begin(), holds.Keys.end(), m.Key->ID);
    });
    QString narrowFault;
    bool coding = true;
    if (!holds.Keys.empty() || !holds.Locks.empty()) {
        std::unique_ptr<TSystemTypeHost::TUndoPoint> narrow = FHost->StartUndoPoint();
        struct THoldsEnd
        {
            TSystemType* Type;
            ~THoldsEnd() { Type->Holds = RCodingHolds(); }
        } holdsEnd{this};
        Holds = holds;
        try {
            GenerateBittings();
            // A key left as it was that opens a lock it is not linked to was changed (its links): the narrow run is
            // no way to code it.
            for (qint64 id : CodingOpeners)
                if (std::binary_search(holds.Keys.begin(), holds.Keys.end(), id))
                    narrowFault = TrFormat(QStringLiteral("CodeSystem.NarrowOpens"), {FHost->FindKeyById(id)->Number});
            coding = !narrowFault.isEmpty();
        } catch (const TPwException& e) {
            narrowFault = e.Message();
        } catch (...) {
            // An abort: as a failed run, what it wrote of the settings stays.
            if (narrow)
                narrow->Keep();
            if (point)
                point->Keep();
            throw;
        }
        if (coding) {
            narrow.reset(); // takes back what the narrow run wrote
            putBackRecords();
        } else if (narrow)
            narrow->Keep();
    }
    if (coding)
        try {
            GenerateBittings();
        } catch (...) {
            // A failed run puts its texts back itself; what it wrote of the settings stays, as before.
            if (point)
                point->Keep();
            throw;
        }

    // A kept lock that the run does not concern keeps what it holds.
    std::vector<RRepinnedLock> concerned;
    bool putBack = false;
    for (const auto& [place, before] : kept) {
        RLock* lock = lockMemos[place].Lock;
        const QString held = lockMemos[place].Pinning;
        if (lock->Pinning == held)
            continue;
        if (lock->Pinning != before) {
            concerned.push_back({lock, lock->Pinning});
            lock->Pinning = held; // shown as stored in the question
        } else {
            lock->Pinning = held;
            lock->Modified = true;
            putBack = true;
        }
    }
    std::vector<RKeyMemo*> recut;
    for (RKeyMemo& m : keyMemos)
        if (!m.Cuts.isEmpty() && m.Key->Cuts != m.Cuts && IsValidBittingText(m.Cuts) && !Approved.CoversKey(m.Key->ID))
            recut.push_back(&m);

    bool keep = true;
    if (!recut.empty() || !concerned.empty()) {
        QStringList parts;
        if (!narrowFault.isEmpty())
            parts << TrFormat(keysToCode ? QStringLiteral("CodeSystem.Narrow") : QStringLiteral("CodeSystem.NarrowKept"),
                              {narrowFault});
        if (!recut.empty()) {
            // Why each previous bitting was not kept is a question about the system as it was, under the current
            // rules: every key holds its previous cuts and every lock its previous pinning while the reasons are
            // looked for.
            const auto swapCuts = [&keyMemos, &lockMemos] {
                for (RKeyMemo& m : keyMemos)
                    std::swap(m.Key->Cuts, m.Cuts);
                for (RLockMemo& m : lockMemos)
                    std::swap(m.Lock->Pinning, m.Pinning);
            };
            QStringList reasons;
            swapCuts();
            try {
                // Where the narrow run failed, a key with no fault of its own is coded anew for the others' sake.
                const QString anew = TrFormat(QStringLiteral("RecutReason.Coded"));
                for (std::size_t i = 0; i < recut.size() && qsizetype(i) < KListedEach; ++i) {
                    const QString why = RecutReason(recut[i]->Key, recut[i]->Key->Cuts);
                    reasons << (why == anew && !narrowFault.isEmpty() && keysToCode
                                    ? TrFormat(QStringLiteral("RecutReason.Widened"))
                                    : why);
                }
            } catch (...) {
                swapCuts();
                throw;
            }
            swapCuts();
            QStringList lines{TrFormat(QStringLiteral("CodeSystem.Recut"), {QVariant(qlonglong(recut.size()))})};
            for (qsizetype i = 0; i < reasons.size(); ++i) {
                RKey* key = recut[std::size_t(i)]->Key;
                lines << TrFormat(QStringLiteral("CodeSystem.RecutKey"),
                                  {key->Number, ApplyReverseBitting(recut[std::size_t(i)]->Cuts),
                                   ApplyReverseBitting(key->Cuts), reasons[i]});
            }
            if (qsizetype(recut.size()) > KListedEach)
                lines << More(qsizetype(recut.size()) - KListedEach);
            parts << lines.join(QLatin1Char('\n'));
        }
        if (!concerned.empty())
            parts << (QStringList{
                          TrFormat(QStringLiteral("CodeSystem.Kept"), {QVariant(qlonglong(concerned.size()))})} +
                      KeptLockLines(*this, concerned, KListedEach))
                         .join(QLatin1Char('\n'));
        parts << TrFormat(QStringLiteral("CodeSystem.Question"));
        keep =
            FHost->ConfirmCodedChange(TrFormat(QStringLiteral("CodeSystem.Title")), parts.join(QStringLiteral("\n\n")));
    }
    if (!keep) {
        putBackRecords();
        // The run is taken back, and what it would have left to know with it.
        CodingNotice.clear();
        return false; // the point takes back what the run wrote
    }
    const bool changed =
        putBack || !concerned.empty() ||
        std::any_of(keyMemos.begin(), keyMemos.end(),
                    [](const RKeyMemo& m) { return m.Key->Cuts != m.Cuts || m.Key->Version != m.Version; }) ||
        std::any_of(lockMemos.begin(), lockMemos.end(),
                    [](const RLockMemo& m) { return m.Lock->Pinning != m.Pinning || m.Lock->Version != m.Version; });
    if (!changed) {
        // The run wrote again what the records held: nothing to save, and the point takes back the project's mark.
        putBackRecords();
        Approved.Spend();
        return true;
    }
    for (const RRepinnedLock& c : concerned) {
        c.Lock->Pinning = c.Pinning;
        c.Lock->Modified = true;
        FHost->FollowKeys(c.Lock->ID);
    }
    if (putBack || !concerned.empty())
        FHost->SaveChangedLocks();
    if (point)
        point->Keep();
    Approved.Spend();
    return true;
}
