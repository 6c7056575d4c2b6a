#include "keying/uSystemType_GenericInline.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <QStringList>

#include "data/PwTranslate.h"
#include "keying/uSystemTypeHost.h"

namespace {

QString Tr(const char* code, const QVariantList& args = {})
{
    const QString phrase = QString::fromLatin1(code);
    const QString text = Translator ? Translator->Translate(phrase) : QString();
    return PascalFormat(text.isEmpty() ? phrase : text, args);
}

} // namespace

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
        const QString name = Tr(was.NamePhrase.toLatin1().constData());
        // A key that breaks the rules still counts while it is kept: dropping it loses it.
        if (!was.Shown.isEmpty() && (now == after.SettingsKeys.end() || now->Shown.isEmpty()))
            losses << Tr("SettingsChange_Dropped", {name, was.Shown});
        else if (was.Fits && !now->Fits)
            losses << Tr("SettingsChange_Broken", {name, now->Shown});
    }
    // Counted against what fitted: a change back to where the system fits breaks nothing.
    const auto lost = [](const std::vector<qint64>& was, const std::vector<qint64>& now) {
        std::vector<qint64> gone;
        std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(gone));
        return qint32(gone.size());
    };
    if (const qint32 keys = lost(before.FittingKeys, after.FittingKeys))
        losses << Tr("SettingsChange_Keys", {keys});
    if (const qint32 locks = lost(before.FittingLocks, after.FittingLocks))
        losses << Tr("SettingsChange_Locks", {locks});
    return losses.isEmpty() ? QString() : Tr("SettingsChange_Question", {losses.join(QStringLiteral("; "))});
}

bool TSystemType_GenericInline::FitsAsMasterKey(const QString& text)
{
    const TBytes cuts = TextToCuts(text);
    return !cuts.empty() && IsValidBitting(cuts, true);
}

QString TSystemType_GenericInline::MasterKeyRefusal(const QString& text)
{
    const TBytes cuts = TextToCuts(text);
    QString why;
    const bool cutPerChamber = BittingLength() == NumberPins;
    if (cuts.empty())
        why = cutPerChamber ? Tr("MasterKey_Symbols", {CutSymbols}) : Tr("MasterKey_NotABitting");
    else if (static_cast<qint32>(cuts.size()) != BittingLength())
        why = Tr("MasterKey_CutCount", {qint32(cuts.size()), BittingLength()});
    else if (cutPerChamber) {
        // The generic rules in their order; types with more to a bitting than a cut per chamber say it generally.
        if (cuts[0] > DeepestFirstCut)
            why = Tr("MasterKey_FirstCut",
                     {QString(DepthToSymbol(cuts[0])), QString(DepthToSymbol(quint8(DeepestFirstCut)))});
        qint32 run = 1;
        for (std::size_t i = 1; i < cuts.size() && why.isEmpty(); ++i) {
            run = cuts[i] == cuts[i - 1] ? run + 1 : 1;
            if (std::abs(cuts[i] - cuts[i - 1]) > MaxAdjDiff)
                why = Tr("MasterKey_Adjacent", {MaxAdjDiff});
            else if (run > MaxAlikeAdjCuts)
                why = Tr("MasterKey_Alike", {MaxAlikeAdjCuts});
        }
    }
    if (why.isEmpty())
        why = Tr("MasterKey_Rules");
    const QString shown = ApplyReverseBitting(text);
    return MasterKey.isEmpty() ? Tr("MasterKey_RefusedNone", {shown, why})
                               : Tr("MasterKey_RefusedKept", {shown, why, ApplyReverseBitting(MasterKey)});
}
