/*
 * Judges a coded locking system against the generic inline type's settings and words what a change
 * of settings would lose. CodedFit takes a snapshot: whether any key has cuts, the keys at version
 * 0, the keys whose cuts still pass the rules, the settings keys, and each pinned lock's sorted
 * fault codes from PinningFaults. SettingsChangeLoss compares a snapshot from before a change with
 * one from after and builds the question and the keys and locks it names. Its set operations need
 * those id and fault lists sorted. MasterKeyRefusal, MasterRulesFault and RecutReason turn a
 * refused master key or a recut key into a translated reason.
 */
#include "keying/uSystemType_GenericInline.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <QStringList>

#include "data/PwTranslate.h"
#include "keying/uSystemTypeHost.h"

// One entry, the master key: its phrase, its text with reverse bitting applied, and whether it
// fits, which needs a non-empty key whose cuts pass the master-key rules.
std::vector<TSystemType_GenericInline::RSettingsKey> TSystemType_GenericInline::SettingsKeys()
{
    return {{QStringLiteral("SettingsChange_MasterKey"), ApplyReverseBitting(MasterKey),
             !MasterKey.isEmpty() && IsValidBitting(MasterCuts, true)}};
}

namespace {

// Kinds of PinningFaults' codes, the position or key in the low bits.
enum TPinningFault : qint64
{
    KFaultShape = 1,
    KFaultLines = 2,
    KFaultPinSize = 3,
    KFaultShutsOut = 4,
    KFaultNotTheKeys = 5
};

// The kind sits from bit 48 up and what in the low bits, so sorted codes group by kind, then by
// position or key: Fault(KFaultLines, 3) is 2 << 48 | 3. A what of 2^48 or more would reach into
// the kind.
qint64 Fault(TPinningFault kind, qint64 what)
{
    return (qint64(kind) << 48) | what;
}

// A list of names as a question gives it: the first few, the rest counted.
QString NamedList(const QStringList& names)
{
    // Ten names show the first eight and then the More phrase with 2; eight or fewer show all of
    // them.
    constexpr qsizetype listed = 8;
    QStringList shown = names.mid(0, listed);
    if (names.size() > listed)
        shown << TrFormat(QStringLiteral("CodedChange.More"), {QVariant(qlonglong(names.size() - listed))});
    return shown.join(QStringLiteral(", "));
}

} // namespace

// Sorted and without duplicates, so that SettingsChangeLoss can compare two lists with
// std::includes. A shape fault stands alone: with no lock, a pinning that does not read as shear
// lines, or the wrong chamber count, nothing else can be judged.
std::vector<qint64> TSystemType_GenericInline::PinningFaults(RLock* lock)
{
    std::vector<qint64> faults;
    TShearLines held;
    if (!lock || !PinningToShearLines(lock->Pinning, held) || held.size() != EmptyShearLines().size()) {
        faults.push_back(Fault(KFaultShape, 0));
        return faults;
    }
    // A lock that keeps its stored pinning is judged against its linked keys further down; any
    // other lock must hold exactly the pinning its keys give.
    const bool kept = Host()->KeepsStoredPinning(lock->ID);
    if (!kept && ShearLinesToPinning(GetShearLines(lock, {}, nullptr)) != lock->Pinning)
        faults.push_back(Fault(KFaultNotTheKeys, 0));
    // The lines a key can cut, finished as the settings finish every lock's lines: what the held ones must be.
    TShearLines cut = held;
    // Mask of the depths a key can reach. DeepestCut 3 gives bits 0 to 3, that is 15; -1 or below
    // gives 0; from 63 on every bit is set, since shifting by 64 is undefined.
    const quint64 cuttable = DeepestCut >= 63 ? ~quint64(0) : (quint64(1) << (std::max(DeepestCut, -1) + 1)) - 1;
    for (qint32 i = 0; i < std::min(NumberPins, DepthTestedPositions()) && std::size_t(i) < cut.size(); ++i)
        cut[std::size_t(i)] &= cuttable;
    FinishShearLines(cut);
    for (std::size_t i = 0; i < held.size(); ++i)
        if (i >= cut.size() || cut[i] != held[i])
            faults.push_back(Fault(KFaultLines, qint64(i)));
    // Each chamber goes through the minimum pin size check alone, the others zero, so the fault
    // names the chamber that breaks it.
    TShearLines one(held.size(), 0);
    for (std::size_t i = 0; i < held.size(); ++i) {
        one[i] = held[i];
        if (!CheckMinPinSize(one))
            faults.push_back(Fault(KFaultPinSize, qint64(i)));
        one[i] = 0;
    }
    if (kept) {
        const TPointers& links = Host()->LinksByLock();
        // The links run from the lock's first one while they still name this lock; each linked key
        // whose cuts no longer fit the held lines is shut out, with its id in the code.
        for (auto it = FirstLinkOfLock(links, lock->ID);
             it != links.end() && static_cast<const RKeyLock*>(*it)->LockID == lock->ID; ++it) {
            const RKey* key = Host()->FindKeyById(static_cast<const RKeyLock*>(*it)->KeyID);
            if (key && !key->Cuts.isEmpty() && !CutsFitShearLines(TextToCuts(key->Cuts), held))
                faults.push_back(Fault(KFaultShutsOut, key->ID));
        }
    }
    std::sort(faults.begin(), faults.end());
    faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
    return faults;
}

TSystemType_GenericInline::RCodedFit TSystemType_GenericInline::CodedFit()
{
    RCodedFit fit;
    for (qsizetype i = 0, n = Host()->KeyCount(); i < n; ++i) {
        const RKey* key = Host()->KeyAt(i);
        if (!key || key->Cuts.isEmpty())
            continue;
        fit.Coded = true;
        if (key->Version == 0)
            fit.Recoded.push_back(key->ID);
        if (IsValidBitting(TextToCuts(key->Cuts), false))
            fit.FittingKeys.push_back(key->ID);
    }
    if (!fit.Coded)
        return fit;
    std::sort(fit.Recoded.begin(), fit.Recoded.end());
    std::sort(fit.FittingKeys.begin(), fit.FittingKeys.end());
    fit.SettingsKeys = SettingsKeys();
    // SettingsChangeLoss looks locks up with std::lower_bound by id, which needs LocksById to
    // yield them in ascending id. Locks without a pinning are left out.
    for (void* p : Host()->LocksById()) {
        auto* lock = static_cast<RLock*>(p);
        if (!lock->Pinning.isEmpty())
            fit.Locks.push_back({lock->ID, lock->Number, PinningFaults(lock)});
    }
    return fit;
}

TSystemType_GenericInline::RSettingsLoss TSystemType_GenericInline::SettingsChangeLoss(const RCodedFit& before,
                                                                                       const RCodedFit& after)
{
    RSettingsLoss loss;
    if (!before.Coded)
        return loss;
    QStringList losses;
    // Settings keys are matched by phrase. One that showed a value and is gone or empty afterwards
    // counts as dropped, and nothing more is said of it.
    for (const RSettingsKey& was : before.SettingsKeys) {
        const auto now = std::find_if(after.SettingsKeys.begin(), after.SettingsKeys.end(),
                                      [&](const RSettingsKey& k) { return k.NamePhrase == was.NamePhrase; });
        const QString name = TrFormat(was.NamePhrase);
        // A key that breaks the rules still counts while it is kept: dropping it loses it.
        if (!was.Shown.isEmpty() && (now == after.SettingsKeys.end() || now->Shown.isEmpty())) {
            losses << TrFormat(QStringLiteral("SettingsChange_Dropped"), {name, was.Shown});
            continue;
        }
        // A coded system's keys hang on the master key, its cores on the control key: another one changes them.
        if (!was.Shown.isEmpty() && now->Shown != was.Shown) {
            // Replacing the master key while keys are at version 0 names their count, and those
            // keys become the loss's keys.
            if (was.NamePhrase == QLatin1String("SettingsChange_MasterKey") && !after.Recoded.empty()) {
                losses << TrFormat(QStringLiteral("SettingsChange_MasterReplaced"),
                                   {was.Shown, now->Shown, qint32(after.Recoded.size())});
                loss.Keys = after.Recoded;
            } else
                losses << TrFormat(QStringLiteral("SettingsChange_Replaced"), {name, was.Shown, now->Shown});
        }
        if (was.Fits && !now->Fits)
            losses << TrFormat(QStringLiteral("SettingsChange_Broken"), {name, now->Shown});
    }
    // Counted against what fitted: a change back to where the system fits breaks nothing.
    std::vector<qint64> keys;
    // Keys that fitted before and no longer fit: before {3, 5, 8} and after {5} give {3, 8}.
    std::set_difference(before.FittingKeys.begin(), before.FittingKeys.end(), after.FittingKeys.begin(),
                        after.FittingKeys.end(), std::back_inserter(keys));
    if (!keys.empty())
        losses << TrFormat(QStringLiteral("SettingsChange_Keys"), {qint32(keys.size())});
    std::vector<qint64> all;
    std::set_union(loss.Keys.begin(), loss.Keys.end(), keys.begin(), keys.end(), std::back_inserter(all));
    loss.Keys = all;
    // A lock breaks when it gains a fault; one that broke the rules already and breaks them no more is no loss.
    QStringList locks;
    for (const RLockFit& now : after.Locks) {
        const auto was = std::lower_bound(before.Locks.begin(), before.Locks.end(), now.Id,
                                          [](const RLockFit& f, qint64 id) { return f.Id < id; });
        if (was == before.Locks.end() || was->Id != now.Id ||
            std::includes(was->Faults.begin(), was->Faults.end(), now.Faults.begin(), now.Faults.end()))
            continue;
        loss.Locks.push_back(now.Id);
        locks << now.Number;
    }
    if (!locks.isEmpty())
        losses << TrFormat(QStringLiteral("SettingsChange_Locks"), {qint32(locks.size()), NamedList(locks)});
    if (!losses.isEmpty())
        loss.Question = TrFormat(QStringLiteral("SettingsChange_Question"), {losses.join(QStringLiteral("; "))});
    return loss;
}

bool TSystemType_GenericInline::FitsAsMasterKey(const QString& text)
{
    const TBytes cuts = TextToCuts(text);
    return !cuts.empty() && IsValidBitting(cuts, true);
}

// Names the first generic rule that is broken, only when a bitting is one cut per pin and the cuts
// have that count. Otherwise, or when no rule is broken, it returns the general rules phrase.
QString TSystemType_GenericInline::MasterRulesFault(const TBytes& cuts)
{
    QString why;
    if (BittingLength() == NumberPins && static_cast<qint32>(cuts.size()) == NumberPins && !cuts.empty()) {
        // The generic rules in their order; types with more to a bitting than a cut per chamber say it generally.
        if (cuts[0] > DeepestFirstCut)
            why = TrFormat(QStringLiteral("MasterKey_FirstCut"),
                           {QString(DepthToSymbol(cuts[0])), QString(DepthToSymbol(quint8(DeepestFirstCut)))});
        qint32 run = 1;
        for (std::size_t i = 1; i < cuts.size() && why.isEmpty(); ++i) {
            // run counts the equal cuts ending at i. Cuts 3, 3, 3 with MaxAlikeAdjCuts 2 reach run
            // 3 at i = 2 and stop the loop with the alike reason.
            run = cuts[i] == cuts[i - 1] ? run + 1 : 1;
            if (std::abs(cuts[i] - cuts[i - 1]) > MaxAdjDiff)
                why = TrFormat(QStringLiteral("MasterKey_Adjacent"), {MaxAdjDiff});
            else if (run > MaxAlikeAdjCuts)
                why = TrFormat(QStringLiteral("MasterKey_Alike"), {MaxAlikeAdjCuts});
        }
    }
    return why.isEmpty() ? TrFormat(QStringLiteral("MasterKey_Rules")) : why;
}

QString TSystemType_GenericInline::MasterKeyRefusal(const QString& text)
{
    const TBytes cuts = TextToCuts(text);
    QString why;
    if (cuts.empty())
        why = BittingLength() == NumberPins ? TrFormat(QStringLiteral("MasterKey_Symbols"), {CutSymbols})
                                            : TrFormat(QStringLiteral("MasterKey_NotABitting"));
    else if (static_cast<qint32>(cuts.size()) != BittingLength())
        why = TrFormat(QStringLiteral("MasterKey_CutCount"), {qint32(cuts.size()), BittingLength()});
    else
        why = MasterRulesFault(cuts);
    const QString shown = ApplyReverseBitting(text);
    return MasterKey.isEmpty()
               ? TrFormat(QStringLiteral("MasterKey_RefusedNone"), {shown, why})
               : TrFormat(QStringLiteral("MasterKey_RefusedKept"), {shown, why, ApplyReverseBitting(MasterKey)});
}

// Returns the first reason that applies, in a fixed order. The cuts break the rules, or another
// key has them, or they open a lock the key is not linked to. Otherwise, for one of the key's own
// locks, they may be shut out of a kept core, leave a pin too small, or let in an unlinked key.
// With none of these it returns the coded reason.
QString TSystemType_GenericInline::RecutReason(RKey* key, const QString& previousCuts)
{
    const TBytes cuts = TextToCuts(previousCuts);
    if (!key || cuts.empty() || !IsValidBitting(cuts, false))
        return TrFormat(QStringLiteral("RecutReason.Rules"));
    for (qsizetype i = 0, n = Host()->KeyCount(); i < n; ++i)
        if (const RKey* other = Host()->KeyAt(i); other != key && other->Cuts == previousCuts)
            return TrFormat(QStringLiteral("RecutReason.Twin"), {other->Number});
    // Judged by the pinning each lock holds, with the previous cuts in the key's place: a kept core's stored lines
    // whatever its keys, another lock's lines from its keys.
    for (void* p : Host()->LocksByOrder()) {
        auto* lock = static_cast<RLock*>(p);
        if (!Host()->HasKeyLock(key->ID, lock->ID) && CutsFitShearLines(cuts, HeldShearLines(lock)))
            return TrFormat(QStringLiteral("RecutReason.Opens"), {lock->Number});
    }
    for (RLock* lock : LocksOfKey(key)) {
        const bool kept = Host()->KeepsStoredPinning(lock->ID);
        const TShearLines shear = kept ? HeldShearLines(lock) : GetShearLines(lock, cuts, key);
        if (kept && !CutsFitShearLines(cuts, shear))
            return TrFormat(QStringLiteral("RecutReason.ShutOut"), {lock->Number});
        if (!CheckMinPinSize(shear))
            return TrFormat(QStringLiteral("RecutReason.PinSize"), {lock->Number});
        for (void* p : Host()->KeysById()) {
            auto* other = static_cast<RKey*>(p);
            if (other != key && !other->Cuts.isEmpty() && !Host()->HasKeyLock(other->ID, lock->ID) &&
                CutsFitShearLines(TextToCuts(other->Cuts), shear))
                return TrFormat(QStringLiteral("RecutReason.LetsIn"), {other->Number, lock->Number});
        }
    }
    return TrFormat(QStringLiteral("RecutReason.Coded"));
}
