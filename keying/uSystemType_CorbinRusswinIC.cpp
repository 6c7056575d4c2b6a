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

bool TSystemType_CorbinRusswinIC::IsValidControlKey(const TBytes& cuts)
{
    if (!IsValidBitting(cuts, true))
        return false;
    if (CompareCuts(cuts, MasterCuts) == 0 || cuts.size() != MasterCuts.size())
        return false;
    const qint32 step = std::max(MinCutDiff, 1);
    qint32 differing = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const qint32 c = cuts[i];
        const qint32 m = MasterCuts[i];
        if (!IsControlChamber(qint64(i))) {
            if (c != m)
                return false;
            continue;
        }
        // The gap rule holds with relaxed rules too.
        if (c == 0 || (!RelaxedRules && (m - c) % step != 0) || c + ICGap < MinCutDiff)
            return false;
        if (c != m)
            ++differing;
    }
    if (!RelaxedRules && differing < 2)
        return false;
    return ControlLineFits(cuts);
}

QString TSystemType_CorbinRusswinIC::GetPinText(quint8 value, qint32 rowKind)
{
    if (value == NoPin)
        return QString();
    if (rowKind == 3) {
        const int offset = int(value) - 6;
        return offset >= 1 ? QStringLiteral("+") + QString::number(offset) : QString::number(offset);
    }
    if (rowKind == 4)
        return QString::number(7 - int(value));
    return TSystemType_GenericIC::GetPinText(value, rowKind);
}
