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

// What the type's GetShearLines gives for the lock, with each key's cuts read only once.
const TShearLines& TKeyFitTable::ShearOf(const RLock* lock)
{
    auto found = FShear.find(lock->ID);
    if (found != FShear.end())
        return found->second;
    TShearLines shear(static_cast<std::size_t>(std::max(FInline->NumberPins, 0)), 0);
    TSystemTypeHost* host = FInline->Host();
    const TPointers& links = host->LinksByLock();
    for (auto it = FirstLinkOfLock(links, lock->ID); it != links.end(); ++it) {
        const auto* link = static_cast<const RKeyLock*>(*it);
        if (link->LockID != lock->ID)
            break;
        const RKey* key = host->FindKeyById(link->KeyID);
        if (!key || key->Cuts.isEmpty())
            continue;
        pwshear::AddCuts(shear, CutsOf(key));
    }
    return FShear.emplace(lock->ID, std::move(shear)).first->second;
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
