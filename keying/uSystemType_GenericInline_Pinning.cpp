/*
 * Derives each lock's pinning, one shear-line mask per chamber, from the cuts of the keys linked
 * to it, stores it as text on the lock and tests keys against it. GetShearLines builds the masks
 * by starting from EmptyShearLines, merging each linked key's cuts and then calling
 * FinishShearLines. ShearLinesToPinning and PinningToShearLines convert the masks to and from the
 * stored text, and the Condor type redefines these steps for its own layout.
 */
#include "keying/uSystemType_GenericInline.h"

#include <algorithm>

#include "keying/uShearLines.h"
#include "keying/uSystemTypeHost.h"

bool TSystemType_GenericInline::KeyOpensLock(RKey* key, RLock* lock)
{
    // No key, no lock, or a key without bitting text never opens; otherwise the parsed cuts are
    // tested against the lock's stored or derived masks.
    if (!key || !lock || key->Cuts.isEmpty())
        return false;
    return CutsFitShearLines(TextToCuts(key->Cuts), HeldShearLines(lock));
}

QString TSystemType_GenericInline::DerivedPinning(RLock* lock)
{
    return lock ? ShearLinesToPinning(GetShearLines(lock, {}, nullptr)) : QString();
}

TShearLines TSystemType_GenericInline::HeldShearLines(RLock* lock)
{
    if (!lock)
        return {};
    TShearLines shear;
    // The stored pinning counts only if it parses and gives one mask per chamber; otherwise the
    // masks are derived from the lock's keys.
    if (PinningToShearLines(lock->Pinning, shear) && shear.size() == EmptyShearLines().size())
        return shear;
    return GetShearLines(lock, {}, nullptr);
}

bool TSystemType_GenericInline::PinningToShearLines(const QString& pinning, TShearLines& shear)
{
    return pwshear::PinningToShearLines(pinning, shear);
}

void TSystemType_GenericInline::UpdateLockPinning(RLock* lock, bool save)
{
    // A pinning the user kept stays until a question about it lets the lock follow its keys.
    if (!lock || Host()->KeepsStoredPinning(lock->ID))
        return;
    const QString old = lock->Pinning;
    const TShearLines shear = GetShearLines(lock, {}, nullptr);
    if (!Generating && PinWarnings && !CheckMinPinSize(shear)) {
        // One arming gives one warning, however many locks the caller re-pins.
        PinWarnings = false;
        Host()->ShowWarning(QStringLiteral("Warning"), QStringLiteral("Warning_MinPinViolation"));
    }
    lock->Pinning = ShearLinesToPinning(shear);
    // Only a real change marks the lock modified and, when save is set, writes it through the
    // host.
    if (lock->Pinning != old) {
        lock->Modified = true;
        if (save)
            Host()->UpdateLock(lock);
    }
}

bool TSystemType_GenericInline::CutsFitShearLines(const TBytes& cuts, const TShearLines& shear)
{
    return pwshear::CutsFit(cuts, shear);
}

bool TSystemType_GenericInline::CheckMinPinSize(const TShearLines& shear)
{
    return pwshear::MeetsMinPinSize(shear, MinPinSize);
}

TShearLines TSystemType_GenericInline::GetShearLines(RLock* lock, const TBytes& extraCuts, RKey* excludeKey)
{
    if (!lock)
        return {};
    TShearLines shear = EmptyShearLines();
    const TPointers& links = Host()->LinksByLock();
    // Links come in LinksByLock order from the lock's first one, and the loop stops at the first
    // link of another lock, so each lock's links must lie together there.
    for (auto it = FirstLinkOfLock(links, lock->ID); it != links.end(); ++it) {
        const auto* link = static_cast<const RKeyLock*>(*it);
        if (link->LockID != lock->ID)
            break;
        RKey* key = Host()->FindKeyById(link->KeyID);
        // Missing keys, excludeKey and keys without bitting add nothing; extraCuts join last, so
        // callers can see the pinning with one key left out or one added.
        if (!key || key == excludeKey || key->Cuts.isEmpty())
            continue;
        const TBytes cuts = TextToCuts(key->Cuts);
        if (!cuts.empty())
            MergeShearLines(shear, cuts);
    }
    if (!extraCuts.empty())
        MergeShearLines(shear, extraCuts);
    FinishShearLines(shear);
    return shear;
}

TShearLines TSystemType_GenericInline::EmptyShearLines()
{
    // Always one mask per chamber, also without a valid master key: a lock's pinning still
    // follows its keys, and an empty mask list would let every key open every lock.
    return TShearLines(static_cast<std::size_t>(std::max(NumberPins, 0)), 0);
}

void TSystemType_GenericInline::MergeShearLines(TShearLines& shear, const TBytes& cuts)
{
    pwshear::AddCuts(shear, cuts);
}

void TSystemType_GenericInline::FinishShearLines(TShearLines&) {}

QString TSystemType_GenericInline::ShearLinesToPinning(const TShearLines& shear)
{
    return pwshear::ShearLinesToPinning(shear);
}

QStringList TSystemType_GenericInline::SplitPinning(const QString& pinning)
{
    return Split(QStringLiteral("/"), pinning);
}

qint32 TSystemType_GenericInline::PinSymbolToValue(QChar symbol)
{
    return pwshear::PinSymbolToValue(symbol);
}
