/*
 * Builds the two-level system: a top key, then for each change key a key and a lock linked to
 * both. Every row goes through one TWizardBuild, which is committed at the end, and the scheme is
 * then stored as the last one used.
 */
#include "keying/uWizard_2Level.h"

#include "data/PwTypes.h"
#include "data/uPwFile.h"
#include "keying/uWizardBuild.h"

const TProjectWizardClassInfo TWizard_2Level::ClassInfo = {&TWizard_2Level::ClassName, &TWizard_2Level::GetName,
                                                           &TWizard_2Level::GetDescription, &TWizard_2Level::Execute};

void TWizard_2Level::Build(TPwFile& file, qint32 changeKeys, TNumberingSystem& scheme)
{
    TWizardBuild build(file);
    scheme.Path.clear();
    scheme.Reset();
    scheme.LevelCount = 2;

    RKey key;
    key.Number = scheme.GetKeyNumber();
    key.Order = qint32(file.KeyCount());
    const qint64 top = file.AddKey(key)->ID;
    // The top key is numbered at the empty path and change key i at path {i}, which its lock
    // shares.
    scheme.Path = {0};
    for (qint32 i = 0; i < changeKeys; ++i) {
        scheme.Path[0] = i;
        key = RKey();
        key.Number = scheme.GetKeyNumber();
        key.Order = qint32(file.KeyCount());
        const qint64 change = file.AddKey(key)->ID;
        RLock lock;
        lock.Number = scheme.GetLockNumber();
        lock.Order = qint32(file.LockCount());
        const qint64 lockId = file.AddLock(lock)->ID;
        build.AddLink(top, lockId);
        build.AddLink(change, lockId);
        build.Progress(i, changeKeys);
    }
    build.Commit();
    StoreLastNumberingSystem(scheme);
}
