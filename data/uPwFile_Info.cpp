/*
 * Reads and writes the project's name/value settings, hardware parts and jobs in the open
 * database, and keeps in-memory copies with sorted pointer lists for binary-search lookup.
 * Hardware records are owned by Hardwares and found through HardwareById and HardwareByPartNumber,
 * which RebuildHardwareIndexes re-sorts after loads, additions, deletions and renames. In bulk
 * mode, parts added since the last rebuild are found through FBulk's hashes instead. Jobs load
 * into Jobs with an id-sorted list. Issue rows for a key or lock are read with their jobs
 * attached, then sorted by stamping, with a trailing number compared by value.
 */
#include "data/uPwFile.h"

#include <cmath>

#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile_Internal.h"

namespace {

// Folds QString::compare's result of any size to -1, 0 or 1, case-sensitive, so text and number
// comparisons share one result range.
qint32 CmpText(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Uses comparisons rather than a subtraction, so 64-bit ids far apart cannot overflow the 32-bit
// result.
qint32 CompareHardwareById(const void* A, const void* B)
{
    const qint64 a = static_cast<const RHardware*>(A)->ID;
    const qint64 b = static_cast<const RHardware*>(B)->ID;
    return a < b ? -1 : (a > b ? 1 : 0);
}

qint32 CompareHardwareByPartNumber(const void* A, const void* B)
{
    return CmpText(static_cast<const RHardware*>(A)->PartNumber, static_cast<const RHardware*>(B)->PartNumber);
}

qint32 CompareJobsById(const void* A, const void* B)
{
    const qint64 a = static_cast<const RJob*>(A)->ID;
    const qint64 b = static_cast<const RJob*>(B)->ID;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A stamping as prefix and trailing digit run; the run is kept as text without leading zeros so
// that any length compares by value.
struct RStampingParts
{
    QString Prefix;
    QString Digits;
};

// For example, "AB007" gives prefix "AB" and digits "7", "12" gives prefix "" and digits "12", and
// "AB" gives digits "".
RStampingParts SplitStamping(const QString& s)
{
    // Scans back from the end over ASCII digits only; other Unicode digits stay in the prefix.
    qsizetype start = s.size();
    while (start > 0 && s[start - 1] >= QLatin1Char('0') && s[start - 1] <= QLatin1Char('9'))
        --start;
    RStampingParts parts{s.left(start), s.mid(start)};
    qsizetype zeros = 0;
    while (zeros < parts.Digits.size() && parts.Digits[zeros] == QLatin1Char('0'))
        ++zeros;
    // An all-zero run becomes empty, so "X0" and "X" split alike and compare equal.
    parts.Digits.remove(0, zeros);
    return parts;
}

} // namespace

// ---- project settings

QString TPwFile::GetInfo(const QString& Name) const
{
    // A name with no row gives an empty string.
    return QString::fromUtf8(GetInfoUTF8(Name));
}

QByteArray TPwFile::GetInfoUTF8(const QString& Name) const
{
    CheckOpen();
    std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("select info_value from info where info_name = ?"));
    q->Prepare();
    q->GetParam(0)->SetAsUTF8(Name);
    q->Open();
    QByteArray value;
    // Only the first matching row is read; no row leaves the value empty.
    if (q->Next())
        value = q->GetField(0)->GetAsUTF8();
    Finish(q.get());
    return value;
}

// An empty value deletes the row instead of storing empty text, so reading it back still gives
// empty. Each call marks the project modified.
void TPwFile::WriteInfo(const QString& Name, bool Empty, const std::function<void(TMinParam* Value)>& Bind)
{
    std::unique_ptr<TMinQuery> q =
        NewQuery(Empty ? QStringLiteral("delete from info where info_name = :info_name")
                       : QStringLiteral("replace into info(info_name,info_value) values(:info_name,:info_value)"));
    q->Prepare();
    q->GetParamByName(QStringLiteral("info_name"))->SetAsUTF8(Name);
    if (!Empty)
        Bind(q->GetParamByName(QStringLiteral("info_value")));
    q->Execute();
    Finish(q.get());
    SetModified();
}

void TPwFile::SetInfo(const QString& Name, const QString& Value)
{
    CheckOpen();
    // The value is compared first so that an unchanged value writes nothing and does not mark the
    // project modified. SystemType is still applied either way.
    if (GetInfo(Name) != Value)
        WriteInfo(Name, Value.isEmpty(), [&](TMinParam* p) { p->SetAsUTF8(Value); });
    if (Name == QLatin1String("SystemType"))
        SetSystemType(Value);
}

void TPwFile::SetInfoUTF8(const QString& Name, const QByteArray& Value)
{
    CheckOpen();
    if (GetInfoUTF8(Name) != Value)
        WriteInfo(Name, Value.isEmpty(), [&](TMinParam* p) { p->SetAsUTF8(Value); });
    if (Name == QLatin1String("SystemType"))
        SetSystemType(QString::fromUtf8(Value));
}

ANameValue TPwFile::GetInfoList() const
{
    CheckOpen();
    ANameValue list;
    // The count only sizes the reservation; the rows come back ordered by name.
    list.reserve(std::size_t(SelectInt64(QStringLiteral("select count(*) from info"))));
    std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("select info_name, info_value from info order by 1"));
    q->Open();
    while (q->Next())
        list.push_back({q->GetField(0)->GetAsString(), q->GetField(1)->GetAsString()});
    Finish(q.get());
    return list;
}

// ---- hardware

void TPwFile::RebuildHardwareIndexes()
{
    // The lists hold every part again; in bulk mode the next id is read again too.
    if (FBulk) {
        FBulk->NewHardwareById.clear();
        FBulk->NewHardwareByPartNumber.clear();
        FBulk->Hardware.Valid = false;
    }
    HardwareById.clear();
    for (const auto& h : Hardwares)
        HardwareById.push_back(h.get());
    // Both lists start as the same pointers and are then sorted by different keys.
    HardwareByPartNumber = HardwareById;
    QuickSort(HardwareById, CompareHardwareById);
    QuickSort(HardwareByPartNumber, CompareHardwareByPartNumber);
}

void TPwFile::LoadHardware()
{
    CheckOpen();
    // The lists hold raw pointers into Hardwares, so they are emptied along with it.
    HardwareById.clear();
    HardwareByPartNumber.clear();
    Hardwares.clear();
    Hardwares.reserve(std::size_t(SelectInt64(QStringLiteral("select count(*) from hardware"))));
    std::unique_ptr<TMinQuery> q =
        NewQuery(QStringLiteral("select hardware_id, part_number, part_description from hardware"));
    q->Open();
    while (q->Next()) {
        auto h = std::make_unique<RHardware>();
        h->ID = q->GetField(0)->GetAsInteger();
        h->PartNumber = q->GetField(1)->GetAsString();
        h->PartDescription = q->GetField(2)->GetAsString();
        Hardwares.push_back(std::move(h));
    }
    Finish(q.get());
    RebuildHardwareIndexes();
    bool ok = false;
    // A missing or non-numeric setting gives 0, which the finds treat as no part.
    const qint64 id = GetInfo(QStringLiteral("DefaultHardwareId")).toLongLong(&ok);
    FDefaultHardwareId = ok ? id : 0;
}

RHardware* TPwFile::FindHardwareById(qint64 ID) const
{
    // Id 0 stands for no part and is never searched.
    if (ID == 0)
        return nullptr;
    RHardware probe;
    probe.ID = ID;
    RHardware* found = FindInList(HardwareById, probe, CompareHardwareById);
    // In bulk mode, parts added since the last rebuild are only in the hash, not in the sorted
    // list.
    if (!found && FBulk)
        found = FBulk->NewHardwareById.value(ID, nullptr);
    return found;
}

RHardware* TPwFile::FindHardwareByPartNumber(const QString& PartNumber) const
{
    RHardware probe;
    probe.PartNumber = PartNumber;
    RHardware* found = FindInList(HardwareByPartNumber, probe, CompareHardwareByPartNumber);
    if (!found && FBulk)
        found = FBulk->NewHardwareByPartNumber.value(PartNumber, nullptr);
    return found;
}

RHardware* TPwFile::AddHardware(RHardware& Hardware)
{
    // Both checks run before CheckOpen. The in-use check searches memory, including bulk
    // additions, not the table.
    if (Hardware.PartNumber.isEmpty())
        throw TPwException(QStringLiteral("ERROR_PartNumberRequired"));
    if (FindHardwareByPartNumber(Hardware.PartNumber))
        throw TPwException(QStringLiteral("ERROR_PartNumberInUse"), {Hardware.PartNumber});
    CheckOpen();
    // In bulk mode the insert binds an id it chose itself, so no read-back is needed.
    if (FUpdating)
        return AddHardwareInBulk(Hardware);
    {
        std::unique_ptr<TMinQuery> q =
            NewQuery(QStringLiteral("insert into hardware(part_number, part_description) values(?,?)"));
        q->Prepare();
        q->GetParam(0)->SetAsUTF8(Hardware.PartNumber);
        q->GetParam(1)->SetAsUTF8(Hardware.PartDescription);
        q->Execute();
        Finish(q.get());
    }
    {
        // The new id is read back by part number, which the check above keeps unique among loaded
        // parts.
        std::unique_ptr<TMinQuery> q =
            NewQuery(QStringLiteral("select hardware_id from hardware where part_number = ?"));
        q->Prepare();
        q->GetParam(0)->SetAsUTF8(Hardware.PartNumber);
        q->Open();
        const bool got = q->Next();
        if (got)
            Hardware.ID = q->GetField(0)->GetAsInteger();
        Finish(q.get());
        if (!got)
            throw TPwException(QStringLiteral("ERROR_FiledToInsertHardware"), {Hardware.PartNumber});
    }
    // The stored record is a copy; the caller's record also receives the new id.
    Hardwares.push_back(std::make_unique<RHardware>(Hardware));
    RHardware* added = Hardwares.back().get();
    RebuildHardwareIndexes();
    SetModified();
    return added;
}

// As AddHardware, but with the id given here and bound, and the lists sorted when bulk mode ends; until then
// the finds look up the new parts by hash.
RHardware* TPwFile::AddHardwareInBulk(RHardware& Hardware)
{
    TBulkState& bulk = Bulk();
    // NextId is read once and then counted up per insert. For example, a max id of 41 and a
    // sequence of 45 give 46, then 47.
    if (!bulk.Hardware.Valid) {
        bulk.Hardware.NextId = NextRowId(QStringLiteral("hardware"), QStringLiteral("hardware_id"));
        bulk.Hardware.Valid = true;
    }
    BeginBulkWrites();
    TMinQuery* q = BulkQuery(bulk.Hardware.Insert,
                             QStringLiteral("insert into hardware(hardware_id, part_number, part_description) "
                                            "values(?,?,?)"));
    const qint64 id = bulk.Hardware.NextId;
    // The id is bound as qint32, so ids beyond that range do not survive the bind.
    q->GetParam(0)->SetAsInteger(qint32(id));
    q->GetParam(1)->SetAsUTF8(Hardware.PartNumber);
    q->GetParam(2)->SetAsUTF8(Hardware.PartDescription);
    q->Execute();
    bulk.Hardware.NextId = id + 1;
    Hardware.ID = id;
    Hardwares.push_back(std::make_unique<RHardware>(Hardware));
    RHardware* added = Hardwares.back().get();
    // The new part goes into the hashes, not the sorted lists, until RebuildHardwareIndexes runs
    // at the end of bulk mode.
    bulk.NewHardwareById.insert(id, added);
    bulk.NewHardwareByPartNumber.insert(added->PartNumber, added);
    SetModified();
    return added;
}

void TPwFile::UpdateHardware(const RHardware& Hardware)
{
    if (Hardware.PartNumber.isEmpty())
        throw TPwException(QStringLiteral("ERROR_PartNumberRequired"));
    const RHardware* same = FindHardwareByPartNumber(Hardware.PartNumber);
    // A match with the same id is the record itself, so keeping its own number is allowed.
    if (same && same->ID != Hardware.ID)
        throw TPwException(QStringLiteral("ERROR_PartNumberInUse"), {Hardware.PartNumber});
    RHardware* stored = FindHardwareById(Hardware.ID);
    // An id not held in memory writes nothing and raises no error.
    if (!stored)
        return;
    CheckOpen();
    std::unique_ptr<TMinQuery> q =
        NewQuery(QStringLiteral("update hardware set part_number = ?, part_description = ? where hardware_id = %1")
                     .arg(Hardware.ID));
    q->Prepare();
    q->GetParam(0)->SetAsUTF8(Hardware.PartNumber);
    q->GetParam(1)->SetAsUTF8(Hardware.PartDescription);
    q->Execute();
    Finish(q.get());
    SetModified();
    // The id does not change, so only a new part number can move the record in the part-number
    // list; other edits leave both lists sorted.
    const bool renamed = stored->PartNumber != Hardware.PartNumber;
    *stored = Hardware;
    if (renamed)
        RebuildHardwareIndexes();
}

bool TPwFile::CanDeleteHardware(qint64 ID) const
{
    if (ID == 0 || ID == FDefaultHardwareId)
        return false;
    // Locks in memory are checked first, then both tables. The -1 default marks that no row was
    // found.
    for (const auto& l : Locks)
        if (l->HardwareID == ID)
            return false;
    CheckOpen();
    if (SelectInt64(QStringLiteral("select lock_id from rel_locks where hardware_id = %1 limit 1").arg(ID), -1) != -1)
        return false;
    if (SelectInt64(QStringLiteral("select lock_id from job_locks where hardware_id = %1 limit 1").arg(ID), -1) != -1)
        return false;
    return true;
}

void TPwFile::DeleteHardware(qint64 ID)
{
    CheckOpen();
    // This does not call CanDeleteHardware, and rows elsewhere that name the id are left as they
    // are.
    ExecSql(QStringLiteral("delete from hardware where hardware_id = %1").arg(ID));
    std::erase_if(Hardwares, [ID](const std::unique_ptr<RHardware>& h) { return h->ID == ID; });
    RebuildHardwareIndexes();
    SetModified();
}

void TPwFile::SetDefaultHardwareId(qint64 ID)
{
    if (ID == FDefaultHardwareId)
        return;
    // The id is stored as decimal text, which LoadHardware parses back.
    SetInfo(QStringLiteral("DefaultHardwareId"), QString::number(ID));
    FDefaultHardwareId = ID;
}

// ---- jobs

void TPwFile::LoadJobs()
{
    CheckOpen();
    Jobs.clear();
    JobsById.clear();
    Jobs.reserve(std::size_t(SelectInt64(QStringLiteral("select count(*) from jobs"))));
    // Columns are read by name, so the column order of the table does not matter here.
    std::unique_ptr<TMinQuery> q = NewQuery(QStringLiteral("select * from jobs order by job_id"));
    q->Open();
    while (q->Next()) {
        auto job = std::make_unique<RJob>();
        job->ID = q->GetFieldByName(QStringLiteral("job_id"))->GetAsInteger();
        job->Status = q->GetFieldByName(QStringLiteral("job_status"))->GetAsInteger();
        job->Title = q->GetFieldByName(QStringLiteral("title"))->GetAsString();
        job->TheirReference = q->GetFieldByName(QStringLiteral("their_reference"))->GetAsString();
        job->OurReference = q->GetFieldByName(QStringLiteral("our_reference"))->GetAsString();
        job->TotalPrice =
            Currency(std::nearbyint(q->GetFieldByName(QStringLiteral("total_price"))->GetAsFloat() * 10000.0));
        job->TotalMinutes = q->GetFieldByName(QStringLiteral("total_minutes"))->GetAsInteger();
        Jobs.push_back(std::move(job));
    }
    Finish(q.get());
    for (const auto& j : Jobs)
        JobsById.push_back(j.get());
    QuickSort(JobsById, CompareJobsById);
}

RJob* TPwFile::FindJobById(qint64 ID) const
{
    RJob probe;
    probe.ID = ID;
    return FindInList(JobsById, probe, CompareJobsById);
}

AIDCaption TPwFile::GetJobList(qint32 Status) const
{
    // Status 0 selects every job, with no where clause.
    const QString where = Status == 0 ? QString() : QStringLiteral(" where job_status = %1").arg(Status);
    AIDCaption list;
    const qint64 count = SelectInt64(QStringLiteral("select count(*) from jobs") + where);
    // With no matching jobs, the second query is skipped.
    if (count == 0)
        return list;
    list.reserve(std::size_t(count));
    std::unique_ptr<TMinQuery> q =
        NewQuery(QStringLiteral("select job_id, title from jobs") + where + QStringLiteral(" order by 1"));
    q->Open();
    while (q->Next())
        list.push_back({q->GetField(0)->GetAsInteger(), q->GetField(1)->GetAsString()});
    Finish(q.get());
    return list;
}

qint32 TPwFile::GetJobKeyQuantity(qint64 JobID, qint64 KeyID) const
{
    return qint32(SelectInt64(
        QStringLiteral("select quantity from job_keys\r\nwhere job_id = %1\r\nand key_id = %2").arg(JobID).arg(KeyID)));
}

qint32 TPwFile::GetJobLockQuantity(qint64 JobID, qint64 LockID) const
{
    return qint32(SelectInt64(QStringLiteral("select quantity from job_locks\r\nwhere job_id = %1\r\nand lock_id = %2")
                                  .arg(JobID)
                                  .arg(LockID)));
}

AIssues TPwFile::ReadIssues(const QString& Table, const QString& IdColumn, const QString& DetailColumn, qint64 ID) const
{
    AIssues issues;
    // Table and column names are formatted into the SQL text; GetKeyIssues and GetLockIssues pass
    // fixed names.
    issues.reserve(
        std::size_t(SelectInt64(QStringLiteral("select count(*) from %1 where %2 = %3").arg(Table, IdColumn).arg(ID))));
    std::unique_ptr<TMinQuery> q =
        NewQuery(QStringLiteral("select * from %1 where %2 = %3 order by stamping").arg(Table, IdColumn).arg(ID));
    q->Open();
    while (q->Next()) {
        RIssue issue;
        issue.DetailID = q->GetFieldByName(DetailColumn)->GetAsInteger();
        issue.JobID = q->GetFieldByName(QStringLiteral("job_id"))->GetAsInteger();
        issue.Status = q->GetFieldByName(QStringLiteral("status"))->GetAsInteger();
        issue.Stamping = q->GetFieldByName(QStringLiteral("stamping"))->GetAsString();
        // Job is null when the job id is not among the loaded jobs.
        issue.Job = FindJobById(issue.JobID);
        issues.push_back(issue);
    }
    Finish(q.get());
    // The query's order is plain text order, which puts "A10" before "A9". SortIssues reorders
    // them so that "A9" comes first.
    SortIssues(issues);
    return issues;
}

AIssues TPwFile::GetKeyIssues(qint64 KeyID) const
{
    return ReadIssues(QStringLiteral("job_key_detail"), QStringLiteral("key_id"), QStringLiteral("job_key_id"), KeyID);
}

AIssues TPwFile::GetLockIssues(qint64 LockID) const
{
    return ReadIssues(QStringLiteral("job_lock_detail"), QStringLiteral("lock_id"), QStringLiteral("job_lock_id"),
                      LockID);
}

qint32 TPwFile::CompareStampings(const QString& A, const QString& B)
{
    const RStampingParts a = SplitStamping(A);
    const RStampingParts b = SplitStamping(B);
    // Prefixes decide first, so "B1" follows "A99" whatever the numbers are.
    const qint32 c = CmpText(a.Prefix, b.Prefix);
    if (c != 0)
        return c;
    // Without leading zeros a longer run is the greater number; equal lengths compare digit by digit.
    if (a.Digits.size() != b.Digits.size())
        return a.Digits.size() < b.Digits.size() ? -1 : 1;
    return CmpText(a.Digits, b.Digits);
}

void TPwFile::SortIssues(AIssues& Issues)
{
    // With fewer than two issues there is nothing to reorder.
    if (Issues.size() < 2)
        return;
    TPointers list;
    for (RIssue& issue : Issues)
        list.push_back(&issue);
    // QuickSort works on a pointer list, so it sorts pointers to the issues rather than the issues
    // themselves.
    QuickSort(list, [](const void* a, const void* b) {
        return CompareStampings(static_cast<const RIssue*>(a)->Stamping, static_cast<const RIssue*>(b)->Stamping);
    });
    AIssues sorted;
    sorted.reserve(Issues.size());
    // The pointers point into Issues itself, so the records are copied out into a new vector
    // before it replaces Issues.
    for (void* p : list)
        sorted.push_back(*static_cast<RIssue*>(p));
    Issues = std::move(sorted);
}
