#include "keying/uSystemType_GenericInline.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <QStringList>

#include "data/PwTranslate.h"
#include "keying/uSystemTypeHost.h"

std::vector<TSystemType_GenericInline::RSettingsKey> TSystemType_GenericInline::SettingsKeys()
{
    return {{QStringLiteral("SettingsChange_MasterKey"), ApplyReverseBitting(MasterKey),
             !MasterKey.isEmpty() && IsValidBitting(MasterCuts, true)}};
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
            ++fit.Recoded;
        if (IsValidBitting(TextToCuts(key->Cuts), false))
            fit.FittingKeys.push_back(key->ID);
    }
    if (!fit.Coded)
        return fit;
    std::sort(fit.FittingKeys.begin(), fit.FittingKeys.end());
    fit.SettingsKeys = SettingsKeys();
    for (void* p : Host()->LocksById()) {
        auto* lock = static_cast<RLock*>(p);
        if (lock->Pinning.isEmpty())
            continue;
        const TShearLines shear = GetShearLines(lock, {}, nullptr);
        if (ShearLinesToPinning(shear) == lock->Pinning && CheckMinPinSize(shear))
            fit.FittingLocks.push_back(lock->ID);
    }
    std::sort(fit.FittingLocks.begin(), fit.FittingLocks.end());
    return fit;
}

QString TSystemType_GenericInline::SettingsChangeLoss(const RCodedFit& before, const RCodedFit& after)
{
    if (!before.Coded)
        return QString();
    QStringList losses;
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
            if (was.NamePhrase == QLatin1String("SettingsChange_MasterKey") && after.Recoded > 0)
                losses << TrFormat(QStringLiteral("SettingsChange_MasterReplaced"),
                                   {was.Shown, now->Shown, after.Recoded});
            else
                losses << TrFormat(QStringLiteral("SettingsChange_Replaced"), {name, was.Shown, now->Shown});
        }
        if (was.Fits && !now->Fits)
            losses << TrFormat(QStringLiteral("SettingsChange_Broken"), {name, now->Shown});
    }
    // Counted against what fitted: a change back to where the system fits breaks nothing.
    const auto lost = [](const std::vector<qint64>& was, const std::vector<qint64>& now) {
        std::vector<qint64> gone;
        std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(gone));
        return qint32(gone.size());
    };
    if (const qint32 keys = lost(before.FittingKeys, after.FittingKeys))
        losses << TrFormat(QStringLiteral("SettingsChange_Keys"), {keys});
    if (const qint32 locks = lost(before.FittingLocks, after.FittingLocks))
        losses << TrFormat(QStringLiteral("SettingsChange_Locks"), {locks});
    return losses.isEmpty() ? QString()
                            : TrFormat(QStringLiteral("SettingsChange_Question"), {losses.join(QStringLiteral("; "))});
}

bool TSystemType_GenericInline::FitsAsMasterKey(const QString& text)
{
    const TBytes cuts = TextToCuts(text);
    return !cuts.empty() && IsValidBitting(cuts, true);
}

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

QString TSystemType_GenericInline::RecutReason(RKey* key, const QString& previousCuts)
{
    const TBytes cuts = TextToCuts(previousCuts);
    if (!key || cuts.empty() || !IsValidBitting(cuts, false))
        return TrFormat(QStringLiteral("RecutReason.Rules"));
    for (qsizetype i = 0, n = Host()->KeyCount(); i < n; ++i)
        if (const RKey* other = Host()->KeyAt(i); other != key && other->Cuts == previousCuts)
            return TrFormat(QStringLiteral("RecutReason.Twin"), {other->Number});
    // Judged as the run left the system, with the previous cuts in the key's place.
    for (void* p : Host()->LocksByOrder()) {
        auto* lock = static_cast<RLock*>(p);
        if (!Host()->HasKeyLock(key->ID, lock->ID) && CutsFitShearLines(cuts, GetShearLines(lock, {}, key)))
            return TrFormat(QStringLiteral("RecutReason.Opens"), {lock->Number});
    }
    for (RLock* lock : LocksOfKey(key)) {
        const TShearLines shear = GetShearLines(lock, cuts, key);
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
