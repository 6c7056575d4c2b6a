/*
 * Builds the three-level system by writing rows straight through three prepared insert statements
 * for keys, locks and key-lock links. Build prepares them, then adds the top key, each master key,
 * and each change key with its lock linked to the change key, its master and the top key. Ids come
 * from the object's own counters starting at 1. The statements are freed before the TWizardBuild
 * commits or unwinds, and the file's system type is loaded afterwards.
 */
#include "keying/uWizard_Simple.h"

#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwFile.h"
#include "keying/uWizardBuild.h"

const TProjectWizardClassInfo TWizard_Simple::ClassInfo = {&TWizard_Simple::ClassName, &TWizard_Simple::GetName,
                                                           &TWizard_Simple::GetDescription, &TWizard_Simple::Execute};

TWizard_Simple::TWizard_Simple(TPwFile& file, TNumberingSystemClass scheme) : FFile(file), FScheme(scheme->Create())
{
    FFile.CheckOpen();
}

TWizard_Simple::~TWizard_Simple() = default;

// The id is the counter after the increment and the order is the counter before it, so the first
// key gets id 1 and order 0.
qint64 TWizard_Simple::AddKey(const QString& number)
{
    ++FKeyCounter;
    FKeyQuery->GetParam(0)->SetAsInteger(FKeyCounter);
    FKeyQuery->GetParam(1)->SetAsUTF8(number);
    FKeyQuery->GetParam(2)->SetAsInteger(FKeyCounter - 1);
    FKeyQuery->Execute();
    return FKeyCounter;
}

// Follows the same scheme as AddKey, with its own counter.
qint64 TWizard_Simple::AddLock(const QString& number)
{
    ++FLockCounter;
    FLockQuery->GetParam(0)->SetAsInteger(FLockCounter);
    FLockQuery->GetParam(1)->SetAsUTF8(number);
    FLockQuery->GetParam(2)->SetAsInteger(FLockCounter - 1);
    FLockQuery->Execute();
    return FLockCounter;
}

void TWizard_Simple::AddLink(qint64 keyId, qint64 lockId)
{
    FLinkQuery->GetParam(0)->SetAsInteger(qint32(keyId));
    FLinkQuery->GetParam(1)->SetAsInteger(qint32(lockId));
    FLinkQuery->Execute();
}

// Runs from the catch block as well as before Commit, so it must not throw.
void TWizard_Simple::FreeStatements() noexcept
{
    FKeyQuery.reset();
    FLockQuery.reset();
    FLinkQuery.reset();
}

void TWizard_Simple::Build(qint32 masterKeys, qint32 keysPerMaster)
{
    const qint32 n = masterKeys;
    const qint32 m = keysPerMaster;
    {
        TWizardBuild build(FFile);
        try {
            auto prepare = [this](const QString& sql) {
                std::unique_ptr<TMinQuery> q = FFile.GetDatabase()->CreateQuery();
                q->SetSQL(sql);
                q->Prepare();
                return q;
            };
            FKeyQuery = prepare(
                QStringLiteral("insert into keys (key_id, key_number, key_order, key_version) values(?,?,?,0)"));
            FLockQuery = prepare(
                QStringLiteral("insert into locks(lock_id, lock_number, lock_order, lock_version) values(?,?,?,0)"));
            FLinkQuery =
                prepare(QStringLiteral("insert into key_lock(key_id, lock_id, key_lock_version) values(?,?,0)"));

            FKeyCounter = 0;
            FLockCounter = 0;
            // The progress total is n master keys plus n*m change keys, widened to 64 bits first:
            // n=4 and m=10 give 44.
            const qint64 total = qint64(n) * m + n;
            qint64 done = 0;
            // Three levels: the empty path for the top key, {i} for master i and {i, j} for change
            // key j under it.
            FScheme->LevelCount = 3;
            FScheme->Path.clear();
            const qint64 top = AddKey(FScheme->GetKeyNumber());
            std::vector<qint64> masters;
            // A negative n reserves nothing, and both loops then run zero times.
            masters.reserve(std::size_t(std::max(n, 0)));
            FScheme->Path = {0};
            for (qint32 i = 0; i < n; ++i) {
                FScheme->Path[0] = i;
                masters.push_back(AddKey(FScheme->GetKeyNumber()));
                ++done;
            }
            FScheme->Path = {0, 0};
            for (qint32 i = 0; i < n; ++i) {
                for (qint32 j = 0; j < m; ++j) {
                    FScheme->Path[0] = i;
                    FScheme->Path[1] = j;
                    const qint64 key = AddKey(FScheme->GetKeyNumber());
                    const qint64 lock = AddLock(FScheme->GetLockNumber());
                    AddLink(key, lock);
                    AddLink(masters[std::size_t(i)], lock);
                    AddLink(top, lock);
                    ++done;
                    build.Progress(done, total);
                }
            }
        } catch (...) {
            // On failure the statements are freed as well, before the exception leaves the build's
            // scope.
            FreeStatements();
            throw;
        }
        // The statements go before the savepoint is released or rolled back.
        FreeStatements();
        build.Commit();
    }
    // Runs only after the build block has closed, so the committed rows are what the file reads.
    FFile.LoadSystemType();
    StoreLastNumberingSystem(*FScheme);
}
