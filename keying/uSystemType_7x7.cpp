/*
 * Gives the 7x7 type its class record, whose factory builds a TSystemType_7x7 on the given host.
 * It also supplies a built-in preset of seven pins cut with the six symbols 1 to 6, in forward
 * bitting order. Phantom keys are taken from the generic finder run over this type's own settings.
 */
#include "keying/uSystemType_7x7.h"

#include "keying/uGenericInlinePhantoms.h"

namespace {

TSystemType* Construct7x7(TSystemTypeHost* host)
{
    return new TSystemType_7x7(host);
}

} // namespace

const TSystemTypeClassInfo TSystemType_7x7::ClassInfo = {&TSystemType_7x7::ClassSystemTypeName,
                                                         &TSystemType_7x7::ClassShortName,
                                                         &TSystemType_7x7::ClassLongName, &Construct7x7};

RPreset TSystemType_7x7::BuiltInPreset()
{
    RPreset preset;
    preset.SystemType = ClassSystemTypeName();
    preset.Name = QStringLiteral("7x7");
    // Settings are key=value lines separated by CR LF.
    preset.Settings = QStringLiteral("NumberPins=7\r\nCutSymbols=123456\r\nDeepestFirstCut=6\r\nMinCutDiff=2\r\n"
                                     "MinPinSize=2\r\nMaxAdjDiff=6\r\nReverseBitting=no");
    return preset;
}

bool TSystemType_7x7::FastPhantomSearch(std::vector<qint64>& keyIds)
{
    // The generic shear lines: the generic search is exact.
    keyIds = FindPhantomKeyIds(*this);
    return true;
}
