/*
 * Builds a Mottura C28 system type for tests through the system type registry on the given host.
 * It then sets fixed pin, cut and adjacency rules and applies the caller's cylinder order and
 * master key.
 */
#pragma once

#include <QString>

#include "keying/uSystemType_MotturaC28.h"

namespace motturatest {

// A Mottura C28 type with the settings of its built-in preset.
inline PSystemType MakeMottura(TSystemTypeHost& host, const QString& master = QStringLiteral("13024ABCDWXYZ"),
                               const QString& cylinderOrder = QString())
{
    PSystemType type = CreateSystemType(&TSystemType_MotturaC28::ClassInfo, &host);
    auto* t = static_cast<TSystemType_MotturaC28*>(type.get());
    t->SetNumberPins(5);
    t->SetCutSymbols(QStringLiteral("0123456"));
    t->SetDeepestFirstCut(6);
    t->SetMinCutDiff(2);
    t->SetMinPinSize(2);
    t->SetMaxAdjDiff(6);
    t->SetMaxAlikeAdjCuts(4);
    t->SetCylinderOrder(cylinderOrder);
    t->SetMasterKey(master);
    return type;
}

} // namespace motturatest
