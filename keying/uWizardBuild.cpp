/*
 * Runs one wizard build inside a savepoint, with the project in bulk-update mode and key-lock
 * inserts batched through one prepared query. Commit keeps the savepoint and reloads the links
 * once. Otherwise the destructor undoes the savepoint and rereads keys and locks, and FDone makes
 * whichever comes first final.
 */
#include "keying/uWizardBuild.h"

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwFile.h"
#include "keying/uProjectWizard.h"

TWizardBuild::TWizardBuild(TPwFile& file) : FFile(file)
{
    FFile.CheckOpen();
    if (Global)
        Global->ShowProgress(Translator ? Translator->Translate(QStringLiteral("Progress_Building"))
                                        : QStringLiteral("Progress_Building"));
    // A throwing constructor runs no destructor, so the partial setup is undone here.
    try {
        // A savepoint of its own around everything.
        FSavepoint.emplace(FFile);
        FFile.SetUpdating(true);
    } catch (...) {
        Abandon();
        throw;
    }
    FClock.start();
}

TWizardBuild::~TWizardBuild()
{
    Abandon();
}

void TWizardBuild::Progress(qint64 done, qint64 total)
{
    const qint64 now = FClock.elapsed();
    // At most one report per 250 ms: 37 of 120 done reports 30.
    if (now - FLastReport < 250 || total <= 0)
        return;
    FLastReport = now;
    if (Global)
        Global->SetProgressPosition(&FFile, int(done * 100 / total));
}

void TWizardBuild::AddLink(qint64 keyId, qint64 lockId)
{
    // Prepared once, on the first link, and reused for every later one.
    if (!FLinkQuery) {
        FLinkQuery = FFile.GetDatabase()->CreateQuery();
        FLinkQuery->SetSQL(QStringLiteral("insert into key_lock(key_id, lock_id, key_lock_version) values(?,?,0)"));
        FLinkQuery->Prepare();
    }
    FLinkQuery->GetParam(0)->SetAsInteger(qint32(keyId));
    FLinkQuery->GetParam(1)->SetAsInteger(qint32(lockId));
    FLinkQuery->Execute();
    FLinksAdded = true;
}

void TWizardBuild::Commit()
{
    FLinkQuery.reset();
    // Links are read back only if any were written.
    if (FLinksAdded)
        FFile.LoadKeyLocks();
    FSavepoint->Keep();
    FDone = true;
    FFile.SetModified();
    FFile.SetUpdating(false);
    if (Global)
        Global->HideProgress();
}

void TWizardBuild::Abandon() noexcept
{
    if (FDone)
        return;
    FDone = true;
    FLinkQuery.reset();
    if (FSavepoint)
        FSavepoint->Undo();
    // Abandon is noexcept and runs from the destructor, so errors while leaving bulk mode or
    // reloading are swallowed.
    try {
        FFile.SetUpdating(false);
        if (FFile.GetDatabase() && FFile.GetDatabase()->Connected())
            FFile.LoadKeysAndLocks();
    } catch (...) {
    }
    if (Global)
        Global->HideProgress();
}

void StoreLastNumberingSystem(const TNumberingSystem& scheme)
{
    if (Global)
        Global->SetInfo(QStringLiteral("LastNumberingSystem"), scheme.ClassOf()->ClassName());
}

QString LastNumberingSystem()
{
    return Global ? Global->GetInfo(QStringLiteral("LastNumberingSystem")) : QString();
}
