/*
 * Copies the shared fields of a key or lock into a job entry; Modified and Version have no job
 * counterpart and are left out, and Quantity starts at 0 for the caller to set.
 */
#include "data/PwTypes.h"

void CopyKeyToJobKey(const RKey& key, RJobKey& jobKey)
{
    jobKey.ID = key.ID;
    jobKey.Number = key.Number;
    jobKey.Description = key.Description;
    jobKey.Profile = key.Profile;
    jobKey.Cuts = key.Cuts;
    jobKey.Order = key.Order;
    jobKey.Quantity = 0;
}

RJobKey CopyKeyToJobKey(const RKey& key)
{
    RJobKey jobKey;
    CopyKeyToJobKey(key, jobKey);
    return jobKey;
}

void CopyLockToJobLock(const RLock& lock, RJobLock& jobLock)
{
    jobLock.ID = lock.ID;
    jobLock.Number = lock.Number;
    jobLock.Description = lock.Description;
    jobLock.Profile = lock.Profile;
    jobLock.Pinning = lock.Pinning;
    jobLock.HardwareID = lock.HardwareID;
    jobLock.Order = lock.Order;
    jobLock.Quantity = 0;
}

RJobLock CopyLockToJobLock(const RLock& lock)
{
    RJobLock jobLock;
    CopyLockToJobLock(lock, jobLock);
    return jobLock;
}
