#pragma once

#include <vector>
#include <QtGlobal>

class TSystemType_GenericInline;

// The whole-project phantom search of the generic inline type with lock bitsets: the ids (ascending) of the
// keys that open at least one lock they are not linked to. Gives what the key-by-key search over
// KeyOpensLock gives, for types that keep the generic shear-line rules; linesOfEveryLock: lines each lock has
// besides its keys' (one mask per chamber).
std::vector<qint64> FindPhantomKeyIds(TSystemType_GenericInline& type,
                                      const std::vector<quint64>& linesOfEveryLock = {});
