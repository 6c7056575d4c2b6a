#pragma once

#include <unordered_map>
#include <QtGlobal>

#include "keying/uSystemType.h"

class TSystemType_GenericInline;

// Answers "does this key open this lock" for many key-lock pairs in a row (the cells of a matrix
// window). For the plain generic inline type each lock's shear lines and each key's cuts are worked
// out once and every pair is then a few bit tests; any other type is asked pair by pair, since it may
// change what opens a lock. The answers hold while keys, links and settings stay unchanged: make a
// new table for each pass.
class TKeyFitTable
{
public:
    explicit TKeyFitTable(TSystemType* type);

    // The answer of the type's KeyOpensLock for the pair.
    bool KeyOpensLock(RKey* key, RLock* lock);

private:
    const TBytes& CutsOf(const RKey* key);
    const TShearLines& ShearOf(const RLock* lock);

    TSystemType* FType;
    TSystemType_GenericInline* FInline = nullptr;
    std::unordered_map<qint64, TBytes> FCuts;
    std::unordered_map<qint64, TShearLines> FShear;
};
