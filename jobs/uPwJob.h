#pragma once

#include <QString>

#include "data/CommonUtils.h"
#include "data/PwTypes.h"

// Totals of a job, computed from its lines and prices.
struct RJobTotals
{
    qint32 KeyCount = 0;
    qint32 LockCount = 0;
    qint32 CutMinutes = 0;
    qint32 PinMinutes = 0;
    qint32 FitMinutes = 0;
    qint32 TotalMinutes = 0;
    Currency KeysPrice = 0;
    Currency LocksPrice = 0;
    Currency LabourPrice = 0;
    Currency TotalPrice = 0;
};

// One job (work order) of the open project: header, key and lock lines with quantities, info items and
// totals. Works directly on the project database; the class operations change the stored job by id, so
// load the object again after them. GUI thread only.
class TPwJob
{
public:
    ANameValue InfoItems;
    AJobKey Keys;
    AJobLock Locks;
    // Valid until the array next changes; rebuilt by the operations that change it.
    TPointers KeyIndex, LockIndex, KeyOrderIndex, LockOrderIndex;
    qint64 JobId = 0;
    qint32 JobStatus = 1;
    QString Title;
    QString TheirReference;
    QString OurReference;
    Currency TotalPrice = 0;
    qint32 TotalMinutes = 0;
    QString Address;
    QString Notes;
    Currency KeyPrice = 0;
    Currency LockPrice = 0;
    Currency LabourPrice = 0;
    qint32 CutMinutes = 0;
    qint32 PinMinutes = 0;
    qint32 FitMinutes = 0;
    bool IncludeLabour = true;
    bool IncludeFitting = true;
    QString ContactName;
    QString ContactEmail;
    QString ContactNumber;
    RJobTotals Totals;

    void Clear();
    void NewJob(const QString& title);
    // Raises "Error_JobNotFound" (leaving the object cleared) when there is no such job.
    void Load(qint64 jobId);
    // Recomputes the totals first, so the stored totals always match the lines.
    void Save();
    QString GetInfo(const QString& name) const;
    void SetInfo(const QString& name, const QString& value);
    void CalcTotals();

    RJobKey* FindKey(qint64 keyId) const;
    RJobLock* FindLock(qint64 lockId) const;
    qsizetype IndexOfKey(qint64 keyId) const;
    qsizetype IndexOfLock(qint64 lockId) const;
    void RebuildKeyIndex();
    void RebuildLockIndex();

    // One more copy of each given key (lock); a new line copies the given record, so a release's snapshot
    // gives a line of what the release issued.
    void AddKeys(const AKeys& keys);
    void AddLocks(const ALocks& locks);
    AIDCaption GetKeyStampings(qint64 keyId) const;
    AIDCaption GetLockStampings(qint64 lockId) const;

    // Fills the job from the JSON order the project was imported from: the quantities of the lines the job
    // holds, the contact and the notes. Runs once for a job that NewJob made while no job had taken the order,
    // and only fills it when it holds some of the order's keys or locks; one that holds none (an empty job)
    // leaves the order to a later job. Saves either way. True when it filled the job.
    bool PrefillFromJsonOrder();

    static void DeleteJob(qint64 jobId);
    // 0 stores no hardware.
    static void SetLockHardware(qint64 jobId, qint64 lockId, qint64 hardwareId);

    // Makes the line have exactly Quantity copies (0 or less removes it); ignored for a job that is missing
    // or not open for changes. Commit false leaves the open transaction to the caller.
    static void SetKeyQuantity(qint64 jobId, qint64 keyId, qint32 quantity, bool commit);
    static void SetLockQuantity(qint64 jobId, qint64 lockId, qint32 quantity, bool commit);
    static AIDCaption LoadKeyStampings(qint64 jobId, qint64 keyId);
    static AIDCaption LoadLockStampings(qint64 jobId, qint64 lockId);
    // Raise "Error_InvalidStamping" for an empty text, "Error_StampingInUse" for another copy's stamping.
    static void SetKeyStamping(qint64 jobKeyId, const QString& stamping);
    static void SetLockStamping(qint64 jobLockId, const QString& stamping);
    static void DeleteKeyInstance(qint64 jobKeyId);
    static void DeleteLockInstance(qint64 jobLockId);
    // Natural order: text before the trailing digits byte-wise, then the digits by value.
    static void SortStampings(AIDCaption& stampings);
    // Recomputes a stored job's totals from its stored lines and prices, in the open transaction; every
    // operation that changes a stored quantity calls it, so the job list never shows stale totals.
    static void StoreTotals(qint64 jobId);

private:
    // The fields kept in info items, from InfoItems (with the global defaults).
    void TakeInfoFields();
};

// The info item of a job's part in the JSON order's one-time fill: "True" once the job took the order, "Due"
// while a job made before any job took it waits for its first showing.
inline const QString JsonPrefilledInfo = QStringLiteral("JsonPrefilled");
inline const QString JsonPrefillDue = QStringLiteral("Due");

// Used-stamping caches (Locks false: key copies, true: lock copies), over all jobs of the open project.
void ClearUsedStampings(bool locks);
void LoadUsedStampings(bool locks);
qsizetype FindUsedStamping(const QString& stamping, bool locks);
void AddUsedStamping(const QString& stamping, bool locks);

// Money as the job info stores it: decimal text with two decimals and a point.
QString CurrencyToText(Currency value);
// Reads "12.5", "-3", ".25" (point only); false for anything else.
bool TextToCurrency(const QString& text, Currency& value);
