#pragma once

#include <array>
#include <cstdint>
#include <vector>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "data/CommonUtils.h"

// Money held as an integer scaled by 10000 (four decimals), as the job tables store it.
using Currency = qint64;

// One key of the system.
struct RKey
{
    qint64 ID = 0;
    QString Number;
    QString Description;
    QString Profile;
    QString Cuts;
    qint32 Order = 0;
    bool Modified = false;
    qint64 Version = 0;
};

// One lock (cylinder).
struct RLock
{
    qint64 ID = 0;
    QString Number;
    QString Description;
    QString Profile;
    QString Pinning;
    qint64 HardwareID = 0; // 0: no hardware part of its own
    qint32 Order = 0;
    bool Modified = false;
    qint64 Version = 0;
};

// One link: this key opens this lock.
struct RKeyLock
{
    qint64 KeyID = 0;
    qint64 LockID = 0;
    qint64 Version = 0;
};

struct RHardware
{
    qint64 ID = 0;
    QString PartNumber;
    QString PartDescription;
};

struct RPreset
{
    qint64 ID = 0;
    QString SystemType; // class name of the system type
    QString Name;
    QString Settings; // name=value lines
};

struct RJob
{
    qint64 ID = 0;
    qint32 Status = 0; // index into JobStatusCodes
    QString Title;
    QString TheirReference;
    QString OurReference;
    Currency TotalPrice = 0;
    qint32 TotalMinutes = 0;
};

struct RJobKey
{
    qint64 ID = 0;
    QString Number;
    QString Description;
    QString Profile;
    QString Cuts;
    qint32 Order = 0;
    qint32 Quantity = 0;
};

struct RJobLock
{
    qint64 ID = 0;
    QString Number;
    QString Description;
    QString Profile;
    QString Pinning;
    qint64 HardwareID = 0;
    qint32 Order = 0;
    qint32 Quantity = 0;
};

struct RIDCaption
{
    qint64 ID = 0;
    QString Caption;
};

// One issued copy of a key or lock in some job.
struct RIssue
{
    qint64 DetailID = 0;
    qint64 JobID = 0;
    qint32 Status = 0;
    QString Stamping;
    RJob* Job = nullptr; // not owned; the project's job list entry, null when not found
};

struct RNameValue
{
    QString Name;
    QString Value;
};

// No pin in a chamber of a pinning row.
inline constexpr quint8 NoPin = 255;

// One row of a lock's pinning table: Kind 1 bottom pins, 2 master or top pins, 3 and 4 control-chamber rows.
struct RPinningRow
{
    qint32 Kind = 0;
    TBytes Pins; // one entry per chamber, NoPin for none
};

// A pinning row with the text shown for each of its pins (empty for none).
struct RPinChartRow
{
    qint32 Kind = 0;
    TBytes Pins;
    QStringList Texts;
};
using APinChart = std::vector<RPinChartRow>;

struct RImportRow;
using PImportRow = RImportRow*;

// One key row handed to the key import; Parent, Children, KeyID and LockID are set by the import.
struct RImportRow
{
    QString Number;
    QString Description;
    QString ParentNumber; // '' for a top row
    QString Cuts;         // '' when none is given
    PImportRow Parent = nullptr;
    std::vector<PImportRow> Children;
    qint64 KeyID = 0;
    qint64 LockID = 0;
};

struct RImportLink
{
    QString KeyNumber;
    QString LockNumber;
};

using AIntegers = std::vector<qint32>;

// Adds count at index, growing the array with zeros as needed.
inline void IncCount(AIntegers& counts, qsizetype index, qint32 count = 1)
{
    if (index < 0)
        return;
    if (static_cast<std::size_t>(index) >= counts.size())
        counts.resize(static_cast<std::size_t>(index) + 1, 0);
    counts[static_cast<std::size_t>(index)] += count;
}

// Hardware totals of a job or a print run; pin arrays are indexed by pin size.
struct RHardwareCounter
{
    qint32 KeyBlanks = 0;
    qint32 LockCylinders = 0; // all lock copies
    AIntegers BottomPins;
    AIntegers MasterPins;
    AIntegers ControlPins;
    AIntegers DriverPins;
    AIntegers SnakePins;
    AIntegers SidePins;
    AIntegers TopPins;
    bool UseDefaultHardware = false;
    AIntegers HardwareParts; // indexed by position in the hardware list sorted by part number
    qint32 NoHardware = 0;
};

using AKeys = std::vector<RKey>;
using ALocks = std::vector<RLock>;
using AKeyLocks = std::vector<RKeyLock>;
using AHardwares = std::vector<RHardware>;
using APresets = std::vector<RPreset>;
using AJobs = std::vector<RJob>;
using AJobKey = std::vector<RJobKey>;
using AJobLock = std::vector<RJobLock>;
using AIDCaption = std::vector<RIDCaption>;
using AIssues = std::vector<RIssue>;
using ANameValue = std::vector<RNameValue>;
using APinningRows = std::vector<RPinningRow>;
// Rows are linked by pointer once the import runs: do not grow the array after that.
using TImportRows = std::vector<RImportRow>;
using TImportLinks = std::vector<RImportLink>;

// Phrase codes of the job states, indexed by RJob::Status. New jobs start at status 1.
inline constexpr std::array<const char*, 5> JobStatusCodes = {
    "JobStatus_Unknown", "JobStatus_Quote", "JobStatus_Production", "JobStatus_Delivery", "JobStatus_Done"};

// Copies the key's fields into a job key; Quantity becomes 0.
void CopyKeyToJobKey(const RKey& key, RJobKey& jobKey);
RJobKey CopyKeyToJobKey(const RKey& key);

// Copies the lock's fields into a job lock; Quantity becomes 0.
void CopyLockToJobLock(const RLock& lock, RJobLock& jobLock);
RJobLock CopyLockToJobLock(const RLock& lock);
