/*
 * Counts the project's key-lock links that point at the given key or lock by ID, then asks the
 * destructive confirmation with that item's number and the link count as the phrase's two
 * arguments. Both functions return what PwConfirmDestructive returns, so Enter answers No.
 */
#include "ui/uDeleteQuestion.h"

#include <algorithm>

#include "data/PwTranslate.h"
#include "data/uPwFile.h"
#include "ui/uDialogs.h"

bool ConfirmDeleteKey(QWidget* parent, const TPwFile& project, const RKey& key)
{
    const auto links = std::count_if(project.KeyLocks.begin(), project.KeyLocks.end(),
                                     [&key](const auto& link) { return link->KeyID == key.ID; });
    return PwConfirmDestructive(parent,
                                TrFormat(QStringLiteral("dlgConfirm_DeleteKey"), {key.Number, qlonglong(links)}));
}

bool ConfirmDeleteLock(QWidget* parent, const TPwFile& project, const RLock& lock)
{
    const auto links = std::count_if(project.KeyLocks.begin(), project.KeyLocks.end(),
                                     [&lock](const auto& link) { return link->LockID == lock.ID; });
    return PwConfirmDestructive(parent,
                                TrFormat(QStringLiteral("dlgConfirm_DeleteLock"), {lock.Number, qlonglong(links)}));
}
