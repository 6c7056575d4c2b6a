#include "keying/uGenericInlinePhantoms.h"

#include <algorithm>
#include <typeinfo>
#include <unordered_map>

#include "keying/uShearLines.h"
#include "keying/uSystemTypeHost.h"
#include "keying/uSystemType_GenericInline.h"

std::vector<qint64> FindPhantomKeyIds(TSystemType_GenericInline& type, const std::vector<quint64>& linesOfEveryLock)
{
    TSystemTypeHost* host = type.Host();
    const TPointers& keys = host->KeysById();
    const TPointers& locks = host->LocksById();
    std::unordered_map<qint64, int> keyIndex;
    std::unordered_map<qint64, int> lockIndex;
    std::vector<pwshear::TCutArray> cuts(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto* key = static_cast<const RKey*>(keys[k]);
        keyIndex.emplace(key->ID, static_cast<int>(k));
        if (!key->Cuts.isEmpty())
            cuts[k] = type.TextToCuts(key->Cuts);
    }
    for (std::size_t l = 0; l < locks.size(); ++l)
        lockIndex.emplace(static_cast<const RLock*>(locks[l])->ID, static_cast<int>(l));
    std::vector<std::vector<int>> links(keys.size());
    for (void* p : host->LinksByKey()) {
        const auto* link = static_cast<const RKeyLock*>(p);
        auto k = keyIndex.find(link->KeyID);
        auto l = lockIndex.find(link->LockID);
        if (k != keyIndex.end() && l != lockIndex.end())
            links[static_cast<std::size_t>(k->second)].push_back(l->second);
    }
    for (auto& l : links)
        std::sort(l.begin(), l.end());
    const std::vector<bool> phantoms =
        pwshear::FindPhantomKeys(type.NumberPins, static_cast<int>(locks.size()), cuts, links, linesOfEveryLock);
    std::vector<qint64> ids;
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (phantoms[k])
            ids.push_back(static_cast<const RKey*>(keys[k])->ID);
    return ids;
}

bool TSystemType_GenericInline::FastPhantomSearch(std::vector<qint64>& keyIds)
{
    if (typeid(*this) != typeid(TSystemType_GenericInline))
        return false;
    keyIds = FindPhantomKeyIds(*this);
    return true;
}
