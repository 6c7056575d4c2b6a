/*
 * Keeps a job's header, key and lock lines, numbered copies (stampings) and name-value settings in
 * the project's SQLite database, and computes the job's prices and times. Two kinds of operation
 * share the file's default transaction. The TPwJob object loads, edits and saves a whole job,
 * while static class operations change one job's quantities, stampings and hardware directly by
 * id. The key and lock variants share one implementation, which takes an RKind table description.
 * New stampings are kept unique per side through a per-process cache of used stampings, which is
 * cleared whenever rows may have changed or a transaction rolls back. Money is held as Currency in
 * ten-thousandths of a unit.
 */
#include "jobs/uPwJob.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>
#include <QByteArray>
#include <QRegularExpression>

#include "data/uGlobal.h"
#include "data/uMinDatabase.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "output/uImportJson.h"

namespace {

TPwFile* File()
{
    // Db dereferences this without a check, so the database helpers need a project file to exist.
    return Global ? Global->File() : nullptr;
}

TMinDatabase_Sqlite3* Db()
{
    return File()->GetDatabase();
}

// Queries here never commit on their own: the operations decide when their transaction ends.
std::unique_ptr<TMinQuery> Query(const QString& sql)
{
    std::unique_ptr<TMinQuery> q = Db()->CreateQuery();
    q->SetSQL(sql);
    return q;
}

qint64 SelectInt(const QString& sql, qint64 def = 0)
{
    // Returns the first column of the first row, or def when there is no row or the value is NULL;
    // a sum over no rows is NULL and so gives def, 0 by default.
    std::unique_ptr<TMinQuery> q = Query(sql);
    q->Open();
    qint64 result = def;
    if (q->Next() && !q->GetField(0)->IsNull)
        result = q->GetField(0)->GetAsInteger();
    q->Close();
    return result;
}

bool HasRow(const QString& sql)
{
    std::unique_ptr<TMinQuery> q = Query(sql);
    q->Open();
    const bool found = q->Next();
    q->Close();
    return found;
}

void Exec(const QString& sql, const std::function<void(TMinQuery&)>& bind = {})
{
    std::unique_ptr<TMinQuery> q = Query(sql);
    // With a binder the statement is prepared and its parameters filled before running; without
    // one the SQL text runs as it is.
    if (bind) {
        q->Prepare();
        bind(*q);
    }
    q->Execute();
    q->Close();
}

void CommitOpen()
{
    // Commits only when a transaction is open, so it can end work that may or may not have started
    // one.
    TMinTransaction* t = Db()->GetDefaultTransaction();
    if (t->InTransaction())
        t->Commit();
}

void RollbackOpen() noexcept
{
    // Errors from the rollback are swallowed so it can run in catch blocks before a rethrow
    // without replacing the exception in flight.
    try {
        TMinTransaction* t = Db()->GetDefaultTransaction();
        if (t->InTransaction())
            t->Rollback();
    } catch (...) {
    }
}

void StartOwnTransaction()
{
    // An already open transaction is joined rather than nested, so the caller's commit or rollback
    // covers this work too.
    TMinTransaction* t = Db()->GetDefaultTransaction();
    if (!t->InTransaction())
        t->StartTransaction();
}

// The project holds a JSON order that no job but exceptJob has taken. A marked job without any line took
// nothing: the previous build marked the first job shown, also an empty one.
bool OrderNotTaken(qint64 exceptJob)
{
    // No JSON order, or an empty one, means there is nothing to take.
    if (!HasRow(QStringLiteral("select 1 from info where info_name = 'JSON' and info_value <> ''")))
        return false;
    // A job counts as having taken the order only when its marker is 'True' and it has at least
    // one key or lock line.
    return !HasRow(QStringLiteral("select 1 from job_info i where i.info_name = 'JsonPrefilled' and "
                                  "i.info_value = 'True' and i.job_id <> %1 and "
                                  "(exists (select 1 from job_keys k where k.job_id = i.job_id) or "
                                  "exists (select 1 from job_locks l where l.job_id = i.job_id))")
                       .arg(exceptJob));
}

// The project's info setting without the project file's commit, so a caller's transaction stays open.
QString ProjectInfo(const QString& name)
{
    // Read through a prepared parameter within the caller's transaction; a missing setting gives
    // an empty string.
    std::unique_ptr<TMinQuery> q = Query(QStringLiteral("select info_value from info where info_name = ?"));
    q->Prepare();
    q->GetParam(0)->SetAsUTF8(name);
    q->Open();
    QString value;
    if (q->Next())
        value = q->GetField(0)->GetAsString();
    q->Close();
    return value;
}

QString GlobalInfo(const QString& name)
{
    return Global ? Global->GetInfo(name) : QString();
}

bool TextToInt(const QString& text, qint32& value)
{
    // Trims and parses base 10, leaving value untouched on failure, so ' 12 ' gives 12 while '1.5'
    // or '' fails.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok)
        value = v;
    return ok;
}

Currency PriceOrDefault(const QString& text, const QString& name)
{
    // The job's own text wins, then the global setting of the same name, then 0: an empty job
    // value with a global '2.50' gives 25000.
    Currency value = 0;
    if (TextToCurrency(text, value))
        return value;
    if (TextToCurrency(GlobalInfo(name), value))
        return value;
    return 0;
}

qint32 MinutesOrDefault(const QString& text, const QString& name)
{
    // The same fallback chain for whole minutes: job text, then global setting, then 0.
    qint32 value = 0;
    if (TextToInt(text, value))
        return value;
    if (TextToInt(GlobalInfo(name), value))
        return value;
    return 0;
}

qint32 CompareJobKeysById(const void* a, const void* b)
{
    // qsort-style -1, 0 or 1 by comparison, since the difference of two 64-bit ids may not fit the
    // qint32 result.
    const qint64 x = static_cast<const RJobKey*>(a)->ID, y = static_cast<const RJobKey*>(b)->ID;
    return x < y ? -1 : (x > y ? 1 : 0);
}
qint32 CompareJobKeysByOrder(const void* a, const void* b)
{
    const qint32 x = static_cast<const RJobKey*>(a)->Order, y = static_cast<const RJobKey*>(b)->Order;
    return x < y ? -1 : (x > y ? 1 : 0);
}
qint32 CompareJobLocksById(const void* a, const void* b)
{
    const qint64 x = static_cast<const RJobLock*>(a)->ID, y = static_cast<const RJobLock*>(b)->ID;
    return x < y ? -1 : (x > y ? 1 : 0);
}
qint32 CompareJobLocksByOrder(const void* a, const void* b)
{
    const qint32 x = static_cast<const RJobLock*>(a)->Order, y = static_cast<const RJobLock*>(b)->Order;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// What differs between the key and the lock side of the quantity and stamping operations.
struct RKind
{
    // Picks the lock-side record types and lookups where the two sides differ in code and not only
    // in table names.
    bool Locks;
    QString LineTable;   // job_keys
    QString DetailTable; // job_key_detail
    QString IdColumn;    // key_id
    QString DetailId;    // job_key_id
    // Project info setting holding the stamping mode for this side, read by StampingPrefix.
    QString StampingSetting;
};

const RKind KeyKind{false,
                    QStringLiteral("job_keys"),
                    QStringLiteral("job_key_detail"),
                    QStringLiteral("key_id"),
                    QStringLiteral("job_key_id"),
                    QStringLiteral("KeyStamping")};
const RKind LockKind{true,
                     QStringLiteral("job_locks"),
                     QStringLiteral("job_lock_detail"),
                     QStringLiteral("lock_id"),
                     QStringLiteral("job_lock_id"),
                     QStringLiteral("LockStamping")};

struct RUsedStampings
{
    // Stampings as loaded, with additions appended.
    QStringList List;
    // The same stampings as UTF-8 bytes kept sorted, so lookups and inserts can use binary search.
    std::vector<QByteArray> Sorted; // UTF-8, byte-wise order
    // False until the first lookup loads the table, and again after each clear.
    bool Loaded = false;
};

RUsedStampings& Cache(bool locks)
{
    // One cache per side for the whole process, shared by every job in the open project.
    static RUsedStampings keys, lockCache;
    return locks ? lockCache : keys;
}

QString StampingPrefix(const RKind& kind, const QString& number)
{
    // Example with system number 100 and line number A1: mode '1' gives '100-', mode '2' gives
    // 'A1-', and any other value '100-A1-'; with no system number, mode '1' gives an empty prefix
    // and the default gives 'A1-'.
    const QString mode = ProjectInfo(kind.StampingSetting);
    const QString system = ProjectInfo(QStringLiteral("SystemNumber"));
    const QString systemPart = system.isEmpty() ? QString() : system + QLatin1Char('-');
    if (mode == QLatin1String("1"))
        return systemPart;
    if (mode == QLatin1String("2"))
        return number + QLatin1Char('-');
    return systemPart + number + QLatin1Char('-');
}

AIDCaption LoadStampings(const RKind& kind, qint64 jobId, qint64 id)
{
    AIDCaption result;
    const QString where = QStringLiteral("where job_id = %1 and %2 = %3").arg(jobId).arg(kind.IdColumn).arg(id);
    // Counted first only to reserve space and to return early for a line with no copies.
    const qint64 count = SelectInt(QStringLiteral("select count(*) from %1 ").arg(kind.DetailTable) + where);
    if (count == 0)
        return result;
    result.reserve(std::size_t(count));
    std::unique_ptr<TMinQuery> q =
        Query(QStringLiteral("select %1, stamping from %2\r\n").arg(kind.DetailId, kind.DetailTable) + where +
              QStringLiteral("\r\norder by 2"));
    q->Open();
    while (q->Next())
        result.push_back({q->GetField(0)->GetAsInteger(), q->GetField(1)->GetAsString()});
    q->Close();
    // The SQL orders by text; the final order is the one TPwFile::CompareStampings gives.
    TPwJob::SortStampings(result);
    return result;
}

// A new line copies Data when given (a release's snapshot), else the project's current record.
void SetQuantity(const RKind& kind, qint64 jobId, qint64 id, qint32 quantity, bool commit,
                 const RJobKey* keyData = nullptr, const RJobLock* lockData = nullptr)
{
    TPwFile* file = File();
    // A negative quantity is treated as 0, which removes the line.
    if (quantity < 0)
        quantity = 0;
    if (jobId == 0 || !file || !file->IsOpen())
        return;
    const RKey* key = kind.Locks ? nullptr : file->FindKeyById(id);
    const RLock* lock = kind.Locks ? file->FindLockById(id) : nullptr;
    // A key or lock id unknown to the project file leaves the job untouched.
    if (!key && !lock)
        return;
    try {
        // -1 marks a missing job; only status 0 and 1 can change, and any other ends a committing
        // call's transaction and returns.
        const qint64 status = SelectInt(QStringLiteral("select job_status from jobs where job_id = %1").arg(jobId), -1);
        if (status < 0 || status > 1) {
            if (commit)
                RollbackOpen();
            return;
        }
        const QString where = QStringLiteral(" where job_id = %1 and %2 = %3").arg(jobId).arg(kind.IdColumn).arg(id);
        if (quantity == 0) {
            // Copies go before the line they belong to; the cache is cleared because their
            // stampings are free again.
            Exec(QStringLiteral("delete from ") + kind.DetailTable + where);
            Exec(QStringLiteral("delete from ") + kind.LineTable + where);
            ClearUsedStampings(kind.Locks);
        } else {
            qint64 count = SelectInt(QStringLiteral("select count(*) from ") + kind.DetailTable + where);
            // Shrinking keeps the first copies in stamping order: with five copies and quantity 3,
            // the copies at indexes 3 and 4 are deleted.
            if (quantity < count) {
                const AIDCaption copies = LoadStampings(kind, jobId, id);
                QStringList ids;
                for (std::size_t i = std::size_t(quantity); i < copies.size(); ++i)
                    ids << QString::number(copies[i].ID);
                if (!ids.isEmpty())
                    Exec(QStringLiteral("delete from %1 where %2 in (").arg(kind.DetailTable, kind.DetailId) +
                         ids.join(QLatin1Char(',')) + QLatin1Char(')'));
                ClearUsedStampings(kind.Locks);
            } else if (count < quantity) {
                // Growing numbers new copies from 1 with the line's prefix, skipping any stamping
                // this side already uses in any job: with prefix 'A1-', 'A1-1' and 'A1-3' taken
                // and two more needed, it inserts 'A1-2' and 'A1-4'.
                const QString prefix = StampingPrefix(kind, key ? key->Number : lock->Number);
                std::unique_ptr<TMinQuery> insert =
                    Query(QStringLiteral("insert into %1 (job_id,%2,stamping) values(%3,%4,:Stamping)")
                              .arg(kind.DetailTable, kind.IdColumn)
                              .arg(jobId)
                              .arg(id));
                insert->Prepare();
                for (qint64 c = 1; count < quantity; ++c) {
                    const QString candidate = prefix + QString::number(c);
                    if (FindUsedStamping(candidate, kind.Locks) >= 0)
                        continue;
                    insert->GetParamByName(QStringLiteral("Stamping"))->SetAsUTF8(candidate);
                    insert->Execute();
                    // Recorded at once so the next candidate in this loop sees it as taken.
                    AddUsedStamping(candidate, kind.Locks);
                    ++count;
                }
            }
            // Without a line for this id, a full line is written from the given data or the
            // project record; an existing line only gets the new quantity.
            if (!HasRow(QStringLiteral("select %1 from %2 where job_id=%3 and %1=%4")
                            .arg(kind.IdColumn, kind.LineTable)
                            .arg(jobId)
                            .arg(id))) {
                if (key) {
                    const RJobKey line = keyData ? *keyData : CopyKeyToJobKey(*key);
                    Exec(QStringLiteral(
                             "replace into job_keys (job_id, key_id, key_number, key_description, "
                             "key_profile, key_cuts, key_order, quantity) "
                             "values(:job_id, :key_id, :number, :description, :profile, :cuts, :ord, :quantity)"),
                         [&](TMinQuery& q) {
                             q.GetParamByName(QStringLiteral("job_id"))->SetAsInteger(qint32(jobId));
                             q.GetParamByName(QStringLiteral("key_id"))->SetAsInteger(qint32(id));
                             q.GetParamByName(QStringLiteral("number"))->SetAsUTF8(line.Number);
                             q.GetParamByName(QStringLiteral("description"))->SetAsUTF8(line.Description);
                             q.GetParamByName(QStringLiteral("profile"))->SetAsUTF8(line.Profile);
                             q.GetParamByName(QStringLiteral("cuts"))->SetAsUTF8(line.Cuts);
                             q.GetParamByName(QStringLiteral("ord"))->SetAsInteger(line.Order);
                             q.GetParamByName(QStringLiteral("quantity"))->SetAsInteger(quantity);
                         });
                } else {
                    const RJobLock line = lockData ? *lockData : CopyLockToJobLock(*lock);
                    // A line without hardware takes the project's default; when that is 0 too, the
                    // column is NULL.
                    const qint64 hardware = line.HardwareID != 0 ? line.HardwareID : file->GetDefaultHardwareId();
                    Exec(QStringLiteral("replace into job_locks (job_id, lock_id, lock_number, lock_description, "
                                        "lock_profile, lock_pinning, lock_order, quantity, hardware_id) "
                                        "values(:job_id, :lock_id, :number, :description, :profile, :pinning, :ord, "
                                        ":quantity, :hardware_id)"),
                         [&](TMinQuery& q) {
                             q.GetParamByName(QStringLiteral("job_id"))->SetAsInteger(qint32(jobId));
                             q.GetParamByName(QStringLiteral("lock_id"))->SetAsInteger(qint32(id));
                             q.GetParamByName(QStringLiteral("number"))->SetAsUTF8(line.Number);
                             q.GetParamByName(QStringLiteral("description"))->SetAsUTF8(line.Description);
                             q.GetParamByName(QStringLiteral("profile"))->SetAsUTF8(line.Profile);
                             q.GetParamByName(QStringLiteral("pinning"))->SetAsUTF8(line.Pinning);
                             q.GetParamByName(QStringLiteral("ord"))->SetAsInteger(line.Order);
                             q.GetParamByName(QStringLiteral("quantity"))->SetAsInteger(quantity);
                             if (hardware != 0)
                                 q.GetParamByName(QStringLiteral("hardware_id"))->SetAsInteger(qint32(hardware));
                             else
                                 q.GetParamByName(QStringLiteral("hardware_id"))->SetNull();
                         });
                }
            } else {
                Exec(QStringLiteral("update %1 set quantity=%2").arg(kind.LineTable).arg(quantity) + where);
            }
        }
        // Totals are recomputed inside the same transaction, so they match the lines written
        // above.
        TPwJob::StoreTotals(jobId);
        // With commit false the transaction stays open and the caller ends it, as AddKeys and
        // AddLocks do after their loops.
        if (commit) {
            CommitOpen();
            file->SetModified();
        }
    } catch (...) {
        if (commit)
            RollbackOpen();
        // The cache may hold stampings of inserts that were rolled back.
        ClearUsedStampings(kind.Locks);
        throw;
    }
}

void SetStamping(const RKind& kind, qint64 copyId, const QString& stamping)
{
    // An empty stamping is refused before anything touches the database.
    if (stamping.isEmpty())
        throw TPwException(QStringLiteral("Error_InvalidStamping"));
    // Cleared up front because the update below frees one stamping and takes another.
    ClearUsedStampings(kind.Locks);
    try {
        std::unique_ptr<TMinQuery> q =
            Query(QStringLiteral("select %1 from %2 where stamping = ?").arg(kind.DetailId, kind.DetailTable));
        q->Prepare();
        q->GetParam(0)->SetAsUTF8(stamping);
        q->Open();
        // In use means another copy on the same side holds this text; setting a copy to its own
        // stamping again passes.
        const bool used = q->Next() && q->GetField(0)->GetAsInteger() != copyId;
        q->Close();
        if (used) {
            RollbackOpen();
            throw TPwException(QStringLiteral("Error_StampingInUse"));
        }
        Exec(
            QStringLiteral("update %1 set stamping = ? where %2 = %3").arg(kind.DetailTable, kind.DetailId).arg(copyId),
            [&](TMinQuery& u) { u.GetParam(0)->SetAsUTF8(stamping); });
        CommitOpen();
    } catch (...) {
        RollbackOpen();
        throw;
    }
    File()->SetModified();
}

void DeleteInstance(const RKind& kind, qint64 copyId)
{
    std::unique_ptr<TMinQuery> q = Query(QStringLiteral("select job_id, %1 from %2 where %3 = %4")
                                             .arg(kind.IdColumn, kind.DetailTable, kind.DetailId)
                                             .arg(copyId));
    q->Open();
    // An unknown copy id ends the transaction and returns without error or change.
    if (!q->Next()) {
        q->Close();
        CommitOpen();
        return;
    }
    const qint64 jobId = q->GetField(0)->GetAsInteger();
    const qint64 id = q->GetField(1)->GetAsInteger();
    q->Close();
    try {
        ClearUsedStampings(kind.Locks);
        Exec(QStringLiteral("delete from %1 where %2 = %3").arg(kind.DetailTable, kind.DetailId).arg(copyId));
        const QString where = QStringLiteral("where job_id = %1 and %2 = %3").arg(jobId).arg(kind.IdColumn).arg(id);
        // The line's quantity is reset to the number of its remaining copies; the line is kept
        // even when that reaches 0.
        Exec(QStringLiteral("update %1 set quantity = \r\n(select count(*) from %2 ")
                 .arg(kind.LineTable, kind.DetailTable) +
             where + QStringLiteral(")\r\n") + where);
        TPwJob::StoreTotals(jobId);
        CommitOpen();
    } catch (...) {
        RollbackOpen();
        throw;
    }
    File()->SetModified();
}

} // namespace

// ---- money

QString CurrencyToText(Currency value)
{
    // Cents, rounded half to even like the program's other money roundings.
    const bool negative = value < 0;
    // Currency is in ten-thousandths of a unit. Worked values: 12345 gives 123 cents with 45 left,
    // '1.23'; 12350 rounds odd 123 up to '1.24'; 12250 keeps even 122, '1.22'; -50 rounds to 0
    // cents and prints '0.00' without a sign.
    const qint64 magnitude = negative ? -value : value;
    qint64 cents = magnitude / 100;
    const qint64 rest = magnitude % 100;
    if (rest > 50 || (rest == 50 && (cents % 2) == 1))
        ++cents;
    QString text = QString::number(cents / 100) + QLatin1Char('.') +
                   QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
    if (negative && cents != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

bool TextToCurrency(const QString& text, Currency& value)
{
    // Accepts optional blanks, an optional sign, whole digits and an optional point with decimals;
    // '.5' gives 5000, while '.', '' and '1,5' are refused.
    static const QRegularExpression form(QStringLiteral("^\\s*([+-]?)(\\d*)(?:\\.(\\d*))?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    const QString whole = m.captured(2);
    QString fraction = m.captured(3);
    if (whole.isEmpty() && fraction.isEmpty())
        return false;
    // At most 14 whole digits keeps the value times 10000 below 10^18, inside qint64.
    if (whole.size() > 14)
        return false;
    qint64 result = whole.isEmpty() ? 0 : whole.toLongLong();
    result *= 10000;
    // Decimals are padded or cut to four: '1.5' gives 10000 + 5000 = 15000.
    const QString four = (fraction + QStringLiteral("0000")).left(4);
    result += four.toLongLong();
    // Digits past the fourth decimal round half to even.
    if (fraction.size() > 4) {
        const QString beyond = fraction.mid(4);
        // Example: '1.23455' gives 12345 with exactly half beyond, odd, so 12346; '1.23445' gives
        // 12344, even, and stays; '1.234451' is above half and gives 12345.
        const bool aboveHalf =
            beyond[0] > u'5' ||
            (beyond[0] == u'5' && beyond.mid(1).contains(QRegularExpression(QStringLiteral("[1-9]"))));
        const bool exactHalf = beyond[0] == u'5' && !aboveHalf;
        if (aboveHalf || (exactHalf && (result % 2) == 1))
            ++result;
    }
    // The minus applies to the rounded magnitude, so '-0.00005' gives 0.
    value = m.captured(1) == QLatin1String("-") ? -result : result;
    return true;
}

// ---- used stampings

void ClearUsedStampings(bool locks)
{
    // Forgets the side's stampings; the next lookup reloads them from the database.
    RUsedStampings& c = Cache(locks);
    c.List.clear();
    c.Sorted.clear();
    c.Loaded = false;
}

void LoadUsedStampings(bool locks)
{
    RUsedStampings& c = Cache(locks);
    TPwFile* file = File();
    // Loads at most once between clears, and not at all without an open project, in which case
    // lookups see an empty cache.
    if (c.Loaded || !file || !file->IsOpen())
        return;
    // The project file empties the caches on every close once they have been filled.
    if (!PwFileHooks().ClearStampingCaches)
        PwFileHooks().ClearStampingCaches = [] {
            ClearUsedStampings(false);
            ClearUsedStampings(true);
        };
    const QString table = locks ? QStringLiteral("job_lock_detail") : QStringLiteral("job_key_detail");
    c.List.clear();
    c.Sorted.clear();
    // The count only sizes both containers before the read.
    const qint64 count = SelectInt(QStringLiteral("select count(*) from ") + table);
    c.List.reserve(count);
    c.Sorted.reserve(std::size_t(count));
    std::unique_ptr<TMinQuery> q =
        Query(QStringLiteral("select stamping from ") + table + QStringLiteral(" order by 1"));
    q->Open();
    while (q->Next()) {
        const QString s = q->GetField(0)->GetAsString();
        c.List << s;
        c.Sorted.push_back(s.toUtf8());
    }
    q->Close();
    // Sorted by UTF-8 bytes, which the lower_bound lookups below rely on; the SQL order by 1 need
    // not match it.
    std::sort(c.Sorted.begin(), c.Sorted.end());
    c.Loaded = true;
}

qsizetype FindUsedStamping(const QString& stamping, bool locks)
{
    LoadUsedStampings(locks);
    const RUsedStampings& c = Cache(locks);
    const QByteArray key = stamping.toUtf8();
    const auto it = std::lower_bound(c.Sorted.begin(), c.Sorted.end(), key);
    // Returns the position in the sorted byte array, or -1; the position has no meaning for List.
    if (it == c.Sorted.end() || *it != key)
        return -1;
    return qsizetype(it - c.Sorted.begin());
}

void AddUsedStamping(const QString& stamping, bool locks)
{
    // Known stampings are not added twice; the lookup also loads the cache first if needed.
    if (FindUsedStamping(stamping, locks) >= 0)
        return;
    RUsedStampings& c = Cache(locks);
    c.List << stamping;
    const QByteArray key = stamping.toUtf8();
    // Inserted at its lower bound so Sorted stays in order.
    c.Sorted.insert(std::lower_bound(c.Sorted.begin(), c.Sorted.end(), key), key);
}

// ---- the job object

void TPwJob::Clear()
{
    InfoItems.clear();
    Keys.clear();
    Locks.clear();
    // The indexes point into Keys and Locks, so they are rebuilt whenever those arrays change.
    RebuildKeyIndex();
    RebuildLockIndex();
    JobId = 0;
    // A cleared job has status 1 and no id; prices and minutes come from global settings, contacts
    // from the project info.
    JobStatus = 1;
    Title.clear();
    TheirReference.clear();
    OurReference.clear();
    TotalPrice = 0;
    TotalMinutes = 0;
    Address.clear();
    Notes.clear();
    IncludeLabour = true;
    IncludeFitting = true;
    KeyPrice = PriceOrDefault(QString(), QStringLiteral("KeyPrice"));
    LockPrice = PriceOrDefault(QString(), QStringLiteral("LockPrice"));
    LabourPrice = PriceOrDefault(QString(), QStringLiteral("LabourPrice"));
    CutMinutes = MinutesOrDefault(QString(), QStringLiteral("CutMinutes"));
    PinMinutes = MinutesOrDefault(QString(), QStringLiteral("PinMinutes"));
    FitMinutes = MinutesOrDefault(QString(), QStringLiteral("FitMinutes"));
    TPwFile* file = File();
    const bool open = file && file->IsOpen();
    ContactName = open ? ProjectInfo(QStringLiteral("ContactPerson")) : QString();
    ContactEmail = open ? ProjectInfo(QStringLiteral("CustomerEmail")) : QString();
    ContactNumber = open ? ProjectInfo(QStringLiteral("PhoneNumber")) : QString();
    // Ends the transaction the contact reads may have used.
    if (open)
        CommitOpen();
    CalcTotals();
}

void TPwJob::NewJob(const QString& title)
{
    Clear();
    Title = title;
    // Marks the job due for the JSON prefill when no other job has taken the project's order; Save
    // then inserts it, since JobId is 0 after Clear.
    if (OrderNotTaken(0))
        SetInfo(JsonPrefilledInfo, JsonPrefillDue);
    Save();
}

void TPwJob::Load(qint64 jobId)
{
    Clear();
    File()->CheckOpen();
    try {
        std::unique_ptr<TMinQuery> q = Query(QStringLiteral("select * from jobs where job_id = %1").arg(jobId));
        q->Open();
        // A missing job ends the transaction and throws with the id; the catch below then rolls
        // back and clears again.
        if (!q->Next()) {
            q->Close();
            CommitOpen();
            throw TPwException(QStringLiteral("Error_JobNotFound"), {jobId});
        }
        JobId = jobId;
        JobStatus = q->GetFieldByName(QStringLiteral("job_status"))->GetAsInteger();
        Title = q->GetFieldByName(QStringLiteral("title"))->GetAsString();
        TheirReference = q->GetFieldByName(QStringLiteral("their_reference"))->GetAsString();
        OurReference = q->GetFieldByName(QStringLiteral("our_reference"))->GetAsString();
        TotalPrice = Currency(std::nearbyint(q->GetFieldByName(QStringLiteral("total_price"))->GetAsFloat() * 10000.0));
        TotalMinutes = q->GetFieldByName(QStringLiteral("total_minutes"))->GetAsInteger();
        q->Close();

        Keys.reserve(
            std::size_t(SelectInt(QStringLiteral("select count(*) from job_keys where job_id = %1").arg(jobId))));
        // Lines are read in key_id order; the Order values go into the separate order index.
        q = Query(QStringLiteral("select * from job_keys where job_id = %1 order by key_id").arg(jobId));
        q->Open();
        while (q->Next()) {
            RJobKey k;
            k.ID = q->GetFieldByName(QStringLiteral("key_id"))->GetAsInteger();
            k.Number = q->GetFieldByName(QStringLiteral("key_number"))->GetAsString();
            k.Description = q->GetFieldByName(QStringLiteral("key_description"))->GetAsString();
            k.Profile = q->GetFieldByName(QStringLiteral("key_profile"))->GetAsString();
            k.Cuts = q->GetFieldByName(QStringLiteral("key_cuts"))->GetAsString();
            k.Order = q->GetFieldByName(QStringLiteral("key_order"))->GetAsInteger();
            k.Quantity = q->GetFieldByName(QStringLiteral("quantity"))->GetAsInteger();
            Keys.push_back(k);
        }
        q->Close();
        RebuildKeyIndex();

        Locks.reserve(
            std::size_t(SelectInt(QStringLiteral("select count(*) from job_locks where job_id = %1").arg(jobId))));
        q = Query(QStringLiteral("select * from job_locks where job_id = %1 order by lock_id").arg(jobId));
        q->Open();
        while (q->Next()) {
            RJobLock l;
            l.ID = q->GetFieldByName(QStringLiteral("lock_id"))->GetAsInteger();
            l.Number = q->GetFieldByName(QStringLiteral("lock_number"))->GetAsString();
            l.Description = q->GetFieldByName(QStringLiteral("lock_description"))->GetAsString();
            l.Profile = q->GetFieldByName(QStringLiteral("lock_profile"))->GetAsString();
            l.Pinning = q->GetFieldByName(QStringLiteral("lock_pinning"))->GetAsString();
            l.Order = q->GetFieldByName(QStringLiteral("lock_order"))->GetAsInteger();
            l.Quantity = q->GetFieldByName(QStringLiteral("quantity"))->GetAsInteger();
            l.HardwareID = q->GetFieldByName(QStringLiteral("hardware_id"))->GetAsInteger();
            Locks.push_back(l);
        }
        q->Close();
        RebuildLockIndex();

        InfoItems.reserve(
            std::size_t(SelectInt(QStringLiteral("select count(*) from job_info where job_id = %1").arg(jobId))));
        q = Query(QStringLiteral("select info_name, info_value from job_info where job_id = %1").arg(jobId));
        q->Open();
        while (q->Next())
            InfoItems.push_back({q->GetField(0)->GetAsString(), q->GetField(1)->GetAsString()});
        q->Close();
        CommitOpen();
    } catch (...) {
        RollbackOpen();
        // A failed load leaves an empty job, not a partial one.
        Clear();
        throw;
    }

    // Settings are turned into fields only after the transaction is over.
    TakeInfoFields();
    CalcTotals();
}

void TPwJob::TakeInfoFields()
{
    // Every field comes from a job setting; prices and minutes fall back to the global setting and
    // then 0, and the Exclude flags count any non-empty value as excluded.
    Address = GetInfo(QStringLiteral("Address"));
    Notes = GetInfo(QStringLiteral("Notes"));
    KeyPrice = PriceOrDefault(GetInfo(QStringLiteral("KeyPrice")), QStringLiteral("KeyPrice"));
    LockPrice = PriceOrDefault(GetInfo(QStringLiteral("LockPrice")), QStringLiteral("LockPrice"));
    LabourPrice = PriceOrDefault(GetInfo(QStringLiteral("LabourPrice")), QStringLiteral("LabourPrice"));
    CutMinutes = MinutesOrDefault(GetInfo(QStringLiteral("CutMinutes")), QStringLiteral("CutMinutes"));
    PinMinutes = MinutesOrDefault(GetInfo(QStringLiteral("PinMinutes")), QStringLiteral("PinMinutes"));
    FitMinutes = MinutesOrDefault(GetInfo(QStringLiteral("FitMinutes")), QStringLiteral("FitMinutes"));
    IncludeLabour = GetInfo(QStringLiteral("ExcludeLabour")).isEmpty();
    IncludeFitting = GetInfo(QStringLiteral("ExcludeFitting")).isEmpty();
    ContactName = GetInfo(QStringLiteral("ContactName"));
    ContactEmail = GetInfo(QStringLiteral("ContactEmail"));
    ContactNumber = GetInfo(QStringLiteral("ContactNumber"));
}

void TPwJob::StoreTotals(qint64 jobId)
{
    // Builds a throwaway job whose only key line and lock line carry the summed quantities, so
    // CalcTotals gives the same totals as a full load with these settings; the result is written
    // without committing.
    TPwJob job;
    job.JobId = jobId;
    std::unique_ptr<TMinQuery> q =
        Query(QStringLiteral("select info_name, info_value from job_info where job_id = %1").arg(jobId));
    q->Open();
    while (q->Next())
        job.InfoItems.push_back({q->GetField(0)->GetAsString(), q->GetField(1)->GetAsString()});
    q->Close();
    job.TakeInfoFields();
    RJobKey keys;
    // A job without lines sums to NULL, read as 0.
    keys.Quantity =
        qint32(SelectInt(QStringLiteral("select sum(quantity) from job_keys where job_id = %1").arg(jobId)));
    RJobLock locks;
    locks.Quantity =
        qint32(SelectInt(QStringLiteral("select sum(quantity) from job_locks where job_id = %1").arg(jobId)));
    job.Keys.push_back(keys);
    job.Locks.push_back(locks);
    job.CalcTotals();
    Exec(QStringLiteral("update jobs set total_price=:total_price, total_minutes=:total_minutes where job_id = %1")
             .arg(jobId),
         [&](TMinQuery& u) {
             u.GetParamByName(QStringLiteral("total_price"))->SetAsFloat(double(job.Totals.TotalPrice) / 10000.0);
             u.GetParamByName(QStringLiteral("total_minutes"))->SetAsInteger(job.Totals.TotalMinutes);
         });
}

void TPwJob::Save()
{
    TPwFile* file = File();
    file->CheckOpen();
    // Fields are written into InfoItems first; empty values stay in the list so the loop below
    // deletes their rows.
    SetInfo(QStringLiteral("Address"), Address);
    SetInfo(QStringLiteral("Notes"), Notes);
    SetInfo(QStringLiteral("KeyPrice"), CurrencyToText(KeyPrice));
    SetInfo(QStringLiteral("LockPrice"), CurrencyToText(LockPrice));
    SetInfo(QStringLiteral("LabourPrice"), CurrencyToText(LabourPrice));
    SetInfo(QStringLiteral("CutMinutes"), QString::number(CutMinutes));
    SetInfo(QStringLiteral("PinMinutes"), QString::number(PinMinutes));
    SetInfo(QStringLiteral("FitMinutes"), QString::number(FitMinutes));
    SetInfo(QStringLiteral("ContactName"), ContactName);
    SetInfo(QStringLiteral("ContactEmail"), ContactEmail);
    SetInfo(QStringLiteral("ContactNumber"), ContactNumber);
    SetInfo(QStringLiteral("ExcludeLabour"), IncludeLabour ? QString() : QStringLiteral("True"));
    SetInfo(QStringLiteral("ExcludeFitting"), IncludeFitting ? QString() : QStringLiteral("True"));
    CalcTotals();

    qint64 id = JobId;
    try {
        StartOwnTransaction();
        const auto bindHeader = [this](TMinQuery& q) {
            q.GetParamByName(QStringLiteral("job_status"))->SetAsInteger(JobStatus);
            q.GetParamByName(QStringLiteral("title"))->SetAsUTF8(Title);
            q.GetParamByName(QStringLiteral("their_reference"))->SetAsUTF8(TheirReference);
            q.GetParamByName(QStringLiteral("our_reference"))->SetAsUTF8(OurReference);
            q.GetParamByName(QStringLiteral("total_price"))->SetAsFloat(double(Totals.TotalPrice) / 10000.0);
            q.GetParamByName(QStringLiteral("total_minutes"))->SetAsInteger(Totals.TotalMinutes);
        };
        if (id == 0) {
            Exec(QStringLiteral(
                     "insert into jobs (job_status,title,their_reference,our_reference,total_price,total_minutes) "
                     "values(:job_status,:title,:their_reference,:our_reference,:total_price,:total_minutes)"),
                 bindHeader);
            // The new id is taken as the highest job_id carrying this title, read inside the same
            // transaction; no row means an error is thrown.
            std::unique_ptr<TMinQuery> q = Query(QStringLiteral("select max(job_id) from jobs where title = ?"));
            q->Prepare();
            q->GetParam(0)->SetAsUTF8(Title);
            q->Open();
            const bool found = q->Next() && !q->GetField(0)->IsNull;
            if (found)
                id = q->GetField(0)->GetAsInteger();
            q->Close();
            if (!found)
                throw EPwError(QStringLiteral("Failed To Insert Job"));
        } else {
            Exec(QStringLiteral(
                     "update jobs set job_status=:job_status, title=:title, their_reference=:their_reference, "
                     "our_reference=:our_reference, total_price=:total_price, total_minutes=:total_minutes "
                     "where job_id = %1")
                     .arg(id),
                 bindHeader);
        }
        for (const RNameValue& item : InfoItems) {
            // An empty value deletes the setting's row; any other value replaces it.
            if (item.Value.isEmpty())
                Exec(QStringLiteral("delete from job_info where job_id = %1 and info_name=?").arg(id),
                     [&](TMinQuery& q) { q.GetParam(0)->SetAsUTF8(item.Name); });
            else
                Exec(QStringLiteral("replace into job_info(job_id, info_name, info_value) values(?, ?, ?)"),
                     [&](TMinQuery& q) {
                         q.GetParam(0)->SetAsInteger(qint32(id));
                         q.GetParam(1)->SetAsUTF8(item.Name);
                         q.GetParam(2)->SetAsUTF8(item.Value);
                     });
        }
        CommitOpen();
    } catch (...) {
        RollbackOpen();
        throw;
    }
    // The id and stored totals change on the object only after the commit has succeeded.
    JobId = id;
    TotalPrice = Totals.TotalPrice;
    TotalMinutes = Totals.TotalMinutes;
    file->SetModified();
    file->SetInfo(QStringLiteral("LastJobId"), QString::number(JobId));
}

QString TPwJob::GetInfo(const QString& name) const
{
    for (const RNameValue& item : InfoItems)
        if (item.Name == name)
            return item.Value;
    return QString();
}

void TPwJob::SetInfo(const QString& name, const QString& value)
{
    // Names are matched exactly and the first match wins; an empty value on an existing name is
    // kept so Save deletes its row, while an empty value for a new name adds nothing.
    for (RNameValue& item : InfoItems)
        if (item.Name == name) {
            item.Value = value;
            return;
        }
    if (!value.isEmpty())
        InfoItems.push_back({name, value});
}

void TPwJob::CalcTotals()
{
    // Worked example: 3 keys at 2.50 (25000) give 75000. With labour, 5 cut minutes per key and 2
    // locks at 10 pin and 15 fit minutes give 15 + 20 + 30 = 65 minutes; at a labour price of
    // 30.00 (300000) that is 65/60 of an hour, 325000, or 32.50. Excluding labour leaves minutes
    // and labour price at 0; excluding fitting drops only the fit minutes.
    Totals = RJobTotals();
    for (const RJobKey& k : Keys)
        Totals.KeyCount += k.Quantity;
    for (const RJobLock& l : Locks)
        Totals.LockCount += l.Quantity;
    Totals.KeysPrice = Currency(Totals.KeyCount) * KeyPrice;
    Totals.LocksPrice = Currency(Totals.LockCount) * LockPrice;
    if (IncludeLabour) {
        Totals.CutMinutes = CutMinutes * Totals.KeyCount;
        Totals.PinMinutes = PinMinutes * Totals.LockCount;
        Totals.FitMinutes = IncludeFitting ? FitMinutes * Totals.LockCount : 0;
        Totals.TotalMinutes = Totals.CutMinutes + Totals.PinMinutes + Totals.FitMinutes;
        // hours holds the hour count times 10000; dividing by 10000 again after multiplying by the
        // price brings it back to Currency, rounded to the nearest unit.
        const double hours = double(Totals.TotalMinutes) / 60.0 * 10000.0;
        Totals.LabourPrice = Currency(std::nearbyint(hours * double(LabourPrice) / 10000.0));
    }
    Totals.TotalPrice = Totals.KeysPrice + Totals.LocksPrice + Totals.LabourPrice;
}

RJobKey* TPwJob::FindKey(qint64 keyId) const
{
    const qsizetype i = IndexOfKey(keyId);
    // The pointer is into Keys and stays valid only until Keys reallocates and the index is
    // rebuilt.
    return i < 0 ? nullptr : static_cast<RJobKey*>(KeyIndex[i]);
}

RJobLock* TPwJob::FindLock(qint64 lockId) const
{
    const qsizetype i = IndexOfLock(lockId);
    return i < 0 ? nullptr : static_cast<RJobLock*>(LockIndex[i]);
}

qsizetype TPwJob::IndexOfKey(qint64 keyId) const
{
    RJobKey probe;
    probe.ID = keyId;
    // Binary search on the id-sorted index with a probe line that has only its id set; -1 when
    // absent.
    return BinarySearch(KeyIndex, &probe, CompareJobKeysById);
}

qsizetype TPwJob::IndexOfLock(qint64 lockId) const
{
    RJobLock probe;
    probe.ID = lockId;
    return BinarySearch(LockIndex, &probe, CompareJobLocksById);
}

void TPwJob::RebuildKeyIndex()
{
    KeyIndex.clear();
    KeyOrderIndex.clear();
    for (RJobKey& k : Keys) {
        KeyIndex.push_back(&k);
        KeyOrderIndex.push_back(&k);
    }
    // Two views of the same lines: one sorted by id for lookups, one by Order.
    QuickSort(KeyIndex, CompareJobKeysById);
    QuickSort(KeyOrderIndex, CompareJobKeysByOrder);
}

void TPwJob::RebuildLockIndex()
{
    LockIndex.clear();
    LockOrderIndex.clear();
    for (RJobLock& l : Locks) {
        LockIndex.push_back(&l);
        LockOrderIndex.push_back(&l);
    }
    QuickSort(LockIndex, CompareJobLocksById);
    QuickSort(LockOrderIndex, CompareJobLocksByOrder);
}

void TPwJob::AddKeys(const AKeys& keys)
{
    try {
        for (const RKey& key : keys) {
            // Lines by id: an index of the lines so far (the array may grow below).
            auto it = std::find_if(Keys.begin(), Keys.end(), [&](const RJobKey& k) { return k.ID == key.ID; });
            if (it == Keys.end()) {
                // A new line copies the key as passed, and SetQuantity then writes that copy
                // instead of the project's current record.
                Keys.push_back(CopyKeyToJobKey(key));
                it = Keys.end() - 1;
            }
            // Each occurrence adds one: a key listed twice ends with quantity 2, written in two
            // steps.
            it->Quantity += 1;
            // With commit false all lines go into one transaction that is ended below; with JobId
            // 0, SetQuantity returns early and only the object changes.
            SetQuantity(KeyKind, JobId, key.ID, it->Quantity, false, &*it);
        }
        // Committed only if the calls opened a transaction, which also decides whether the file is
        // marked modified.
        if (Db()->GetDefaultTransaction()->InTransaction()) {
            CommitOpen();
            File()->SetModified();
        }
    } catch (...) {
        RollbackOpen();
        // Rebuilt on failure too, since push_back may have moved the lines the old index pointed
        // at.
        RebuildKeyIndex();
        throw;
    }
    Keys.shrink_to_fit();
    RebuildKeyIndex();
}

void TPwJob::AddLocks(const ALocks& locks)
{
    try {
        for (const RLock& lock : locks) {
            auto it = std::find_if(Locks.begin(), Locks.end(), [&](const RJobLock& l) { return l.ID == lock.ID; });
            if (it == Locks.end()) {
                Locks.push_back(CopyLockToJobLock(lock));
                it = Locks.end() - 1;
            }
            it->Quantity += 1;
            // Follows the same steps as AddKeys, passing the line as lock data.
            SetQuantity(LockKind, JobId, lock.ID, it->Quantity, false, nullptr, &*it);
        }
        if (Db()->GetDefaultTransaction()->InTransaction()) {
            CommitOpen();
            File()->SetModified();
        }
    } catch (...) {
        RollbackOpen();
        RebuildLockIndex();
        throw;
    }
    Locks.shrink_to_fit();
    RebuildLockIndex();
}

AIDCaption TPwJob::GetKeyStampings(qint64 keyId) const
{
    return LoadKeyStampings(JobId, keyId);
}

AIDCaption TPwJob::GetLockStampings(qint64 lockId) const
{
    return LoadLockStampings(JobId, lockId);
}

bool TPwJob::PrefillFromJsonOrder()
{
    TPwFile* file = File();
    // Runs only for a saved job in an open project whose prefill marker is still due.
    if (JobId == 0 || !file || !file->IsOpen() || GetInfo(JsonPrefilledInfo) != JsonPrefillDue)
        return false;
    // The first showing settles it: the job takes the order now or leaves it to a later job.
    SetInfo(JsonPrefilledInfo, QString());
    RJsonOrderForJob order;
    // When another job has taken the order, the order stays empty, nothing matches, and the job is
    // only saved with its marker cleared.
    if (OrderNotTaken(JobId))
        order = ReadJsonOrderForJob(file->GetInfoUTF8(QStringLiteral("JSON")));
    // Order numbers map to lines only when the project has that key or lock and the job already
    // has a line for it; other numbers are ignored.
    const auto keyLine = [&](const QString& number) {
        const RKey* key = file->FindKeyByNumber(number);
        return key ? FindKey(key->ID) : nullptr;
    };
    const auto lockLine = [&](const QString& number) {
        const RLock* lock = file->FindLockByNumber(number);
        return lock ? FindLock(lock->ID) : nullptr;
    };
    const bool holdsOrder =
        std::any_of(order.Keys.begin(), order.Keys.end(), [&](const auto& k) { return keyLine(k.first); }) ||
        std::any_of(order.Locks.begin(), order.Locks.end(), [&](const auto& l) { return lockLine(l.first); });
    if (!holdsOrder) {
        Save();
        return false;
    }
    if (order.HasClient) {
        ContactName = order.ContactPerson;
        ContactEmail = order.Email;
        ContactNumber = order.Phone;
        QStringList notes;
        // The order's notes and quoted price become separate paragraphs joined by blank lines.
        if (!order.Notes.trimmed().isEmpty())
            notes << order.Notes;
        if (const QString price = order.QuotedPrice.trimmed(); !price.isEmpty())
            notes << QStringLiteral("Price on Web = ") + price;
        // An order with nothing to say leaves the notes the job was made with.
        if (!notes.isEmpty())
            Notes = notes.join(QStringLiteral("\r\n\r\n"));
    }
    for (const auto& [number, quantity] : order.Keys) {
        // Order quantities of 0 or less are skipped; each other one replaces the line's quantity
        // in the object and, committed at once, in the database.
        RJobKey* line = quantity > 0 ? keyLine(number) : nullptr;
        if (line) {
            line->Quantity = quantity;
            SetKeyQuantity(JobId, line->ID, quantity, true);
        }
    }
    for (const auto& [number, quantity] : order.Locks) {
        RJobLock* line = quantity > 0 ? lockLine(number) : nullptr;
        if (line) {
            line->Quantity = quantity;
            SetLockQuantity(JobId, line->ID, quantity, true);
        }
    }
    // Marked 'True' so that OrderNotTaken treats the order as taken by this job once it has lines.
    SetInfo(JsonPrefilledInfo, QStringLiteral("True"));
    Save();
    return true;
}

// ---- class operations

void TPwJob::DeleteJob(qint64 jobId)
{
    ClearUsedStampings(false);
    ClearUsedStampings(true);
    try {
        StartOwnTransaction();
        // Copies are deleted before lines, and lines and settings before the job header, all in
        // one transaction.
        for (const char* table : {"job_key_detail", "job_lock_detail", "job_keys", "job_locks", "job_info", "jobs"})
            Exec(QStringLiteral("delete from %1 where job_id = %2").arg(QLatin1String(table)).arg(jobId));
        CommitOpen();
    } catch (...) {
        RollbackOpen();
        throw;
    }
    File()->SetModified();
}

void TPwJob::SetLockHardware(qint64 jobId, qint64 lockId, qint64 hardwareId)
{
    try {
        // A hardware id of 0 stores NULL.
        Exec(QStringLiteral("update job_locks set hardware_id = %1 where job_id=%2 and lock_id=%3")
                 .arg(hardwareId == 0 ? QStringLiteral("null") : QString::number(hardwareId))
                 .arg(jobId)
                 .arg(lockId));
        CommitOpen();
    } catch (...) {
        RollbackOpen();
        throw;
    }
    File()->SetModified();
}

void TPwJob::SetKeyQuantity(qint64 jobId, qint64 keyId, qint32 quantity, bool commit)
{
    SetQuantity(KeyKind, jobId, keyId, quantity, commit);
}

void TPwJob::SetLockQuantity(qint64 jobId, qint64 lockId, qint32 quantity, bool commit)
{
    SetQuantity(LockKind, jobId, lockId, quantity, commit);
}

AIDCaption TPwJob::LoadKeyStampings(qint64 jobId, qint64 keyId)
{
    return LoadStampings(KeyKind, jobId, keyId);
}

AIDCaption TPwJob::LoadLockStampings(qint64 jobId, qint64 lockId)
{
    return LoadStampings(LockKind, jobId, lockId);
}

void TPwJob::SetKeyStamping(qint64 jobKeyId, const QString& stamping)
{
    SetStamping(KeyKind, jobKeyId, stamping);
}

void TPwJob::SetLockStamping(qint64 jobLockId, const QString& stamping)
{
    SetStamping(LockKind, jobLockId, stamping);
}

void TPwJob::DeleteKeyInstance(qint64 jobKeyId)
{
    DeleteInstance(KeyKind, jobKeyId);
}

void TPwJob::DeleteLockInstance(qint64 jobLockId)
{
    DeleteInstance(LockKind, jobLockId);
}

void TPwJob::SortStampings(AIDCaption& stampings)
{
    // Fewer than two entries are already in order.
    if (stampings.size() < 2)
        return;
    TPointers list;
    list.reserve(stampings.size());
    for (RIDCaption& s : stampings)
        list.push_back(&s);
    // The entries are sorted as a pointer list with QuickSort and TPwFile::CompareStampings, then
    // copied back in that order.
    QuickSort(list, [](const void* a, const void* b) {
        return TPwFile::CompareStampings(static_cast<const RIDCaption*>(a)->Caption,
                                         static_cast<const RIDCaption*>(b)->Caption);
    });
    AIDCaption sorted;
    sorted.reserve(stampings.size());
    for (void* p : list)
        sorted.push_back(*static_cast<RIDCaption*>(p));
    stampings = std::move(sorted);
}
