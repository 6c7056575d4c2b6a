/*
 * Adds imported rows to the open project in two steps: every check runs first, then every write
 * goes inside one TImportTransaction, so a refused or failing import leaves nothing behind.
 * TImportTransaction records the key and lock counts and each lock's pinning when it starts. If it
 * is destroyed without Commit, it undoes the savepoint and then trims memory back to those counts,
 * or reloads keys and locks when trimming cannot restore them. CheckNumbers must run before
 * LinkRows and FindRow, because it builds SortedRows, the sorted list that their binary search
 * needs. TImportProgress turns steps into percentages and reports at most once every 200 ms.
 */
#include "output/uImportKeys.h"

#include <algorithm>
#include <QSet>

#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"

namespace {

// The import's walk up the parents ends after this many, which also ends a chain that runs in a circle.
constexpr int MaxAncestors = 101;

} // namespace

// ---- the savepoint

TImportTransaction::TImportTransaction(TPwFile& file, bool bulk) : FFile(file), FSavepoint(file)
{
    // These counts and pinnings are what RestoreMemory trims back to and restores if the import is
    // abandoned; they are taken before bulk mode starts.
    FKeyCount = FFile.Keys.size();
    FLockCount = FFile.Locks.size();
    for (const auto& lock : FFile.Locks)
        FPinnings.insert(lock->ID, lock->Pinning);
    // A constructor that throws never reaches the destructor, so a failure to enter bulk mode has
    // to undo the savepoint here before it rethrows.
    try {
        if (bulk)
            FFile.SetUpdating(true);
    } catch (...) {
        Abandon();
        throw;
    }
}

TImportTransaction::~TImportTransaction()
{
    // After Commit this does nothing, because Commit sets FDone; any other end rolls the import
    // back.
    Abandon();
}

void TImportTransaction::EndBulk()
{
    FFile.SetUpdating(false);
}

// Bulk mode ends before the savepoint is kept, and FDone turns the destructor's Abandon into a
// no-op; the file is marked modified only once the rows are kept.
void TImportTransaction::Commit()
{
    FFile.SetUpdating(false);
    FSavepoint.Keep();
    FDone = true;
    FFile.SetModified();
}

void TImportTransaction::Abandon() noexcept
{
    // FDone stops a second rollback, whether after Commit or after an earlier Abandon.
    if (FDone)
        return;
    FDone = true;
    // The database is rolled back first; memory is then brought into line with it, either by
    // trimming or, failing that, by reloading from a connected database.
    FSavepoint.Undo();
    // Abandon is noexcept and is called from the destructor, so any error while leaving bulk mode
    // is swallowed.
    try {
        FFile.SetUpdating(false);
    } catch (...) {
    }
    // Trimming is the cheap path; a reload is tried only when RestoreMemory reports that trimming
    // cannot rebuild the old state.
    if (RestoreMemory())
        return;
    try {
        if (FFile.GetDatabase() && FFile.GetDatabase()->Connected())
            FFile.LoadKeysAndLocks();
    } catch (...) {
    }
}

bool TImportTransaction::RestoreMemory() noexcept
{
    try {
        if (!FFile.GetDatabase() || !FFile.GetDatabase()->Connected())
            return false;
        // Fewer records than at the start means more than appending took place, so trimming cannot
        // give back the old lists.
        if (FFile.Keys.size() < FKeyCount || FFile.Locks.size() < FLockCount)
            return false;
        // The rows are gone with the savepoint, and the modified flag is back: memory follows without a write.
        FFile.DropRecordsAfter(FKeyCount, FLockCount);
        // Every lock still in memory must have a pinning recorded at the start; one without a
        // recorded pinning makes the whole restore give up so that the caller reloads.
        for (const auto& lock : FFile.Locks) {
            const auto it = FPinnings.constFind(lock->ID);
            if (it == FPinnings.constEnd())
                return false;
            lock->Pinning = *it;
            lock->Modified = false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// ---- progress

TImportProgress::TImportProgress(const TPwFile* file, qsizetype total)
    : FFile(file), FTotal(std::max<qsizetype>(total, 1))
{
    // The clock starts at construction, so the first report comes only once 200 ms have passed.
    FClock.start();
}

void TImportProgress::Step()
{
    ++FDone;
    // Example: Execute with 4 rows has a total of 10; after both row loops FDone is 8, which
    // reports 80%. FDone is capped at the total, and 99 is the highest value reported here.
    if (FClock.elapsed() >= 200) {
        FClock.restart();
        // 100 is Done's to say, once the work has really ended.
        Report(int(std::min<qsizetype>(std::min(FDone, FTotal) * 100 / FTotal, 99)));
    }
}

void TImportProgress::Report(int percent)
{
    if (Global)
        Global->SetProgressPosition(FFile, percent);
}

// ---- the key import

int TImportKeys::CompareRowNumbers(const RImportRow* a, const RImportRow* b)
{
    // The comparison is case-sensitive, so "A1" and "a1" count as different numbers, both when
    // sorting and when checking for duplicates.
    return QString::compare(a->Number, b->Number, Qt::CaseSensitive);
}

PImportRow TImportKeys::FindRow(const QString& number) const
{
    // The probe carries only a number, so lower_bound can compare it with the same ordering that
    // CheckNumbers sorted by; SortedRows must still point into Rows unchanged since then.
    RImportRow probe;
    probe.Number = number;
    const auto it =
        std::lower_bound(SortedRows.begin(), SortedRows.end(), &probe,
                         [](const RImportRow* a, const RImportRow* b) { return CompareRowNumbers(a, b) < 0; });
    // lower_bound gives the first row not less than the number, so the number must also match
    // exactly; otherwise nullptr is returned.
    return it != SortedRows.end() && (*it)->Number == number ? *it : nullptr;
}

void TImportKeys::CheckNumbers()
{
    // SortedRows holds the addresses of Rows' elements, so it is valid only as long as Rows is
    // left unchanged after this call.
    SortedRows.clear();
    SortedRows.reserve(Rows.size());
    for (RImportRow& row : Rows)
        SortedRows.push_back(&row);
    std::stable_sort(SortedRows.begin(), SortedRows.end(),
                     [](const RImportRow* a, const RImportRow* b) { return CompareRowNumbers(a, b) < 0; });
    // After the stable sort, duplicates sit next to each other and an empty number sorts first.
    // Example: K2, K1, K2 sorts to K1, K2, K2; at i = 2 the number matches i = 1, which raises
    // Error_KeyNumberInUse naming K2.
    for (std::size_t i = 0; i < SortedRows.size(); ++i) {
        const QString& number = SortedRows[i]->Number;
        if (number.isEmpty())
            throw TPwException(QStringLiteral("Error_KeyNumberRequired"));
        if ((i > 0 && SortedRows[i - 1]->Number == number) || FFile.FindKeyByNumber(number))
            throw TPwException(QStringLiteral("Error_KeyNumberInUse"), {number});
    }
}

void TImportKeys::LinkRows()
{
    // All links are cleared first, so running LinkRows again does not add children twice.
    for (PImportRow row : SortedRows) {
        row->Parent = nullptr;
        row->Children.clear();
    }
    for (PImportRow row : SortedRows) {
        if (row->ParentNumber.isEmpty())
            continue;
        // A parent number that is not among the imported rows leaves the row without a parent; the
        // project's existing keys are never searched.
        if (PImportRow parent = FindRow(row->ParentNumber)) {
            parent->Children.push_back(row);
            row->Parent = parent;
        }
    }
}

// With no system type the answer is false, so a project without one refuses every non-empty cuts
// value.
bool TImportKeys::CanStoreCuts(TSystemType* type, const QString& cuts)
{
    // What coding can keep as typed by hand, as for cuts typed on the keys page.
    return type && type->CanStoreBitting(cuts);
}

void TImportKeys::CheckCuts() const
{
    TSystemType* type = FFile.GetSystemType();
    // Rows are checked in file order, and errors name FirstRowNumber plus the index: with
    // FirstRowNumber 2, the row at index 3 is reported as row 5.
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        const RImportRow& row = Rows[i];
        // Files hold stored order (the CSV export writes it so), never the reversed display.
        if (!row.Cuts.isEmpty() && !CanStoreCuts(type, row.Cuts))
            throw TPwException(QStringLiteral("Error_ImportUnreadableCuts"),
                               {QString::number(FirstRowNumber + qint64(i)), row.Number, row.Cuts});
        // type is used only for non-empty cuts, and those have already passed CanStoreCuts, which
        // needs a non-null type.
        if (const QString reserved = row.Cuts.isEmpty() ? QString() : type->ReservedCutsReason(row.Cuts);
            !reserved.isEmpty())
            throw TPwException(QStringLiteral("Error_ImportReservedCuts"),
                               {QString::number(FirstRowNumber + qint64(i)), row.Number, row.Cuts, reserved});
    }
}

void TImportKeys::CheckLockNumbers() const
{
    // Only rows without children receive a lock in Execute, so only their numbers are checked
    // against the project's locks; LinkRows must have run first.
    for (const RImportRow& row : Rows)
        if (row.Children.empty() && FFile.FindLockByNumber(row.Number))
            throw TPwException(QStringLiteral("Error_LockNumberInUse"), {row.Number});
}

qint64 TImportKeys::AddKey(const QString& number, const QString& description, const QString& cuts)
{
    RKey key;
    key.Number = number;
    key.Description = description;
    key.Cuts = cuts;
    // The order is the current key count, which places each new key at the end of the list.
    key.Order = static_cast<qint32>(FFile.KeyCount());
    // Cuts from a file count as typed by hand, which coding keeps.
    key.Version = cuts.isEmpty() ? 0 : -1;
    return FFile.AddKey(key)->ID;
}

qint64 TImportKeys::AddLock(const QString& number, const QString& description)
{
    RLock lock;
    lock.Number = number;
    lock.Description = description;
    // As with keys, the new lock takes the next order after the existing locks.
    lock.Order = static_cast<qint32>(FFile.LockCount());
    lock.Version = 0;
    return FFile.AddLock(lock)->ID;
}

// This path never links rows to parents and never checks lock numbers; only keys are added.
void TImportKeys::ExecuteKeysOnly()
{
    FFile.CheckOpen();
    CheckNumbers();
    CheckCuts();
    // The checks run before the transaction exists, so a refused import opens no savepoint and
    // writes nothing.
    TImportProgress progress(&FFile, qsizetype(Rows.size()));
    // An exception from any AddKey leaves this scope without Commit, so the transaction's
    // destructor rolls back every key added so far.
    TImportTransaction transaction(FFile, true);
    for (RImportRow& row : Rows) {
        row.KeyID = AddKey(row.Number, row.Description, row.Cuts);
        progress.Step();
    }
    transaction.Commit();
    progress.Done();
}

void TImportKeys::Execute()
{
    FFile.CheckOpen();
    CheckNumbers();
    LinkRows();
    CheckLockNumbers();
    CheckCuts();

    // Keys and locks, then the links of each row; re-pinning is the last stretch.
    TImportProgress progress(&FFile, qsizetype(Rows.size()) * 5 / 2);
    TImportTransaction transaction(FFile, true);
    for (RImportRow& row : Rows) {
        row.KeyID = AddKey(row.Number, row.Description, row.Cuts);
        // A LockID of 0 marks a row without its own lock; the link loops below rely on this.
        row.LockID = row.Children.empty() ? AddLock(row.Number, row.Description) : 0;
        progress.Step();
    }

    // A pair may repeat an ancestor link (or a chain may pass a key twice); each link goes in once.
    QSet<std::pair<qint64, qint64>> linked;
    // linked holds every pair written so far; both the explicit links and the ancestor walk go
    // through it, so each key-lock pair is added only once.
    const auto link = [&](qint64 keyId, qint64 lockId) {
        if (!linked.contains({keyId, lockId})) {
            linked.insert({keyId, lockId});
            FFile.AddKeyLock(keyId, lockId);
        }
    };
    // An explicit link is added only when both numbers are imported rows and the lock row has its
    // own lock; pairs that name existing project records are skipped.
    for (const RImportLink& pair : Links) {
        const PImportRow keyRow = FindRow(pair.KeyNumber);
        const PImportRow lockRow = FindRow(pair.LockNumber);
        if (keyRow && lockRow && lockRow->LockID != 0)
            link(keyRow->KeyID, lockRow->LockID);
    }
    // Each row is stepped a second time here, which takes progress to 2 of the 2.5 steps per row;
    // the last half-step is left for repinning.
    for (const RImportRow& row : Rows) {
        progress.Step();
        if (row.LockID == 0)
            continue;
        link(row.KeyID, row.LockID);
        const RImportRow* current = &row;
        // The leaf's lock goes onto every ancestor key. Example: C has parent B, and B has parent
        // A, so C's lock is linked to C, B and A. The walk stops after MaxAncestors steps or at a
        // row that is its own parent.
        for (int steps = 0; steps < MaxAncestors && current->Parent && current->Parent != current; ++steps) {
            current = current->Parent;
            link(current->KeyID, row.LockID);
        }
    }

    // Repinning runs after bulk mode ends but still inside the savepoint, so if it fails the whole
    // import is rolled back.
    FFile.RebuildIndexes(true);
    transaction.EndBulk();
    if (TSystemType* type = FFile.GetSystemType())
        type->RepinAllLocks();
    // Done reports 100 only after Commit has succeeded.
    transaction.Commit();
    progress.Done();
}
