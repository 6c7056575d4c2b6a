#pragma once

#include <functional>
#include <vector>
#include <QtGlobal>

#include "keying/uShearLines.h"

class TSystemType_GenericInline;

// The whole-project phantom search of the generic inline type: the ids (ascending) of the keys that open at least
// one lock they are not linked to. Gives what the key-by-key search over KeyOpensLock gives (each lock judged by the
// pinning it holds), for types whose CutsFitShearLines is the generic one over NumberPins chambers; reports progress
// through the type at least every quarter of a second.
std::vector<qint64> FindPhantomKeyIds(TSystemType_GenericInline& type);

// pwshear::FindPhantomKeys's answer found lock by lock through an index of the keys by their cuts: a lock visits only
// the keys whose cuts its shear lines accept, chamber by chamber. progress(locksDone, lockCount) is called after every
// few locks.
std::vector<bool> FindPhantomKeysByIndex(int chambers, int lockCount, const std::vector<pwshear::TCutArray>& keyCuts,
                                         const std::vector<std::vector<int>>& keyLocks,
                                         const std::function<void(int, int)>& progress = {},
                                         const pwshear::TShearMasks& linesOfEveryLock = {});
