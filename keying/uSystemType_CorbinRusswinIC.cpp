/*
 * Gives the Corbin Russwin core type its class record, its own control-key check and its pin
 * captions. ControlKeyBreak first runs the shared master-key checks. Then, for each control
 * chamber, it forbids cut 0, requires steps of MinCutDiff from the master cut and applies the gap
 * rule. It needs at least two changed chambers, and the control line must fit.
 */
#include "keying/uSystemType_CorbinRusswinIC.h"

#include <algorithm>

namespace {

TSystemType* ConstructCorbinRusswinIC(TSystemTypeHost* host)
{
    return new TSystemType_CorbinRusswinIC(host);
}

} // namespace

const TSystemTypeClassInfo TSystemType_CorbinRusswinIC::ClassInfo = {
    &TSystemType_CorbinRusswinIC::ClassSystemTypeName, &TSystemType_CorbinRusswinIC::ClassShortName,
    &TSystemType_CorbinRusswinIC::ClassLongName, &ConstructCorbinRusswinIC};

TSystemType_GenericIC::RControlKeyBreak TSystemType_CorbinRusswinIC::ControlKeyBreak(const TBytes& cuts)
{
    if (RControlKeyBreak broken = MasterKeyBreak(cuts); broken.Broken())
        return broken;
    // A MinCutDiff of 0 or less is treated as a step of 1, which keeps the modulo below from
    // dividing by zero.
    const qint32 step = std::max(MinCutDiff, 1);
    qint32 differing = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        if (!IsControlChamber(qint64(i)))
            continue;
        // The cut 0 and the gap rule hold with relaxed rules too.
        if (cuts[i] == 0)
            return {QStringLiteral("ControlKey_ZeroCut"), {}};
        // E.g. MinCutDiff 2, master cut 5, control cut 2: 3 % 2 is 1, so the key breaks the step
        // rule.
        if (!RelaxedRules && (qint32(MasterCuts[i]) - cuts[i]) % step != 0)
            return {QStringLiteral("ControlKey_Step"), {step}};
        if (qint64(cuts[i]) + ICGap < MinCutDiff)
            return GapBreak(cuts[i]);
        if (cuts[i] != MasterCuts[i])
            ++differing;
    }
    if (!RelaxedRules && differing < 2)
        return {QStringLiteral("ControlKey_TwoChambers"), {}};
    if (!ControlLineFits(cuts))
        return {QStringLiteral("ControlKey_Line"), {}};
    return {};
}

QString TSystemType_CorbinRusswinIC::GetPinText(quint8 value, qint32 rowKind)
{
    if (value == NoPin)
        return QString();
    // Row kind 3 holds the control pins and row kind 4 the driver pins, moved there by the generic
    // core. A control pin of 8 shows as +2, 6 as 0 and 4 as -2.
    if (rowKind == 3) {
        const int offset = int(value) - 6;
        return offset >= 1 ? QStringLiteral("+") + QString::number(offset) : QString::number(offset);
    }
    // Driver pins show as 7 minus their value, e.g. 3 shows as 4.
    if (rowKind == 4)
        return QString::number(7 - int(value));
    return TSystemType_GenericIC::GetPinText(value, rowKind);
}
