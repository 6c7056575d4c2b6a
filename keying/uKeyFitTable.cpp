#include "keying/uKeyFitTable.h"

#include <algorithm>
#include <typeinfo>

#include "keying/uShearLines.h"
#include "keying/uSystemTypeHost.h"
#include "keying/uSystemType_GenericInline.h"

TKeyFitTable::TKeyFitTable(TSystemType* type) : FType(type)
{
    // Only the class itself: a derived type may add rules of its own to what opens a lock.
    if (type && typeid(*type) == typeid(TSystemType_GenericInline))
        FInline = static_cast<TSystemType_GenericInline*>(type);
}

const TBytes& TKeyFitTable::CutsOf(const RKey* key)
{
    auto it = FCuts.find(key->ID);
    if (it == FCuts.end())
        it = FCuts.emplace(key->ID, FInline->TextToCuts(key->Cuts)).first;
    return it->second;
}

// The lines the lock holds, read once.
const TShearLines& TKeyFitTable::ShearOf(const RLock* lock)
{
    auto found = FShear.find(lock->ID);
    if (found != FShear.end())
        return found->second;
    return FShear.emplace(lock->ID, FInline->HeldShearLines(const_cast<RLock*>(lock))).first->second;
}

bool TKeyFitTable::KeyOpensLock(RKey* key, RLock* lock)
{
    if (!FType || !key || !lock)
        return false;
    if (!FInline)
        return FType->KeyOpensLock(key, lock);
    if (key->Cuts.isEmpty())
        return false;
    return pwshear::CutsFit(CutsOf(key), ShearOf(lock));
}
