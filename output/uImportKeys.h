#pragma once

#include <memory>
#include <vector>
#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include "data/PwTypes.h"
#include "data/uPwFile.h"

class TMinTransaction;
class TPwFile;
class TSystemType;

// One import into the open project: everything it writes goes into one savepoint, optionally in bulk mode.
// Commit keeps it; an import that ends any other way (an exception) is rolled back whole and the in-memory
// keys, locks and links are put back, so the project is as it was before, in memory and in its database. The
// records that were there before stay where they are: open pages may still point at them.
class TImportTransaction
{
public:
    explicit TImportTransaction(TPwFile& file, bool bulk = false);
    ~TImportTransaction();
    TImportTransaction(const TImportTransaction&) = delete;
    TImportTransaction& operator=(const TImportTransaction&) = delete;

    // Leaves bulk mode early (the lookup lists are complete again) and stays inside the savepoint.
    void EndBulk();
    void Commit();

private:
    void Abandon() noexcept;
    // Drops the records added since the start and puts the pinnings back; false when memory must be reloaded.
    bool RestoreMemory() noexcept;

    TPwFile& FFile;
    TPwFileSavepoint FSavepoint;
    bool FDone = false;
    std::size_t FKeyCount = 0;
    std::size_t FLockCount = 0;
    QHash<qint64, QString> FPinnings;
};

// Reports an import's position through the global object's progress hooks, a few times a second at most.
class TImportProgress
{
public:
    TImportProgress(const TPwFile* file, qsizetype total);
    void Step();
    void Done() { Report(100); }

private:
    void Report(int percent);

    const TPwFile* FFile;
    qsizetype FTotal;
    qsizetype FDone = 0;
    QElapsedTimer FClock;
};

// Adds rows of keys (with their parents) to the open project and, with Execute, one lock for every key
// without children, linked to its key and the key's ancestors. Numbers and cuts are all checked before
// anything is stored, and an import goes in whole or not at all. Cuts are stored as read.
class TImportKeys
{
public:
    explicit TImportKeys(TPwFile& file) : FFile(file) {}

    std::vector<PImportRow> SortedRows;
    TImportRows Rows;
    TImportLinks Links;
    // The row number that errors give the first row (the file's line for a CSV file with a header: 2).
    qint32 FirstRowNumber = 1;

    void Execute();
    void ExecuteKeysOnly();
    qint64 AddKey(const QString& number, const QString& description, const QString& cuts);
    qint64 AddLock(const QString& number, const QString& description);
    // Raises for an empty number, a number twice in the rows, and a key number the project already has.
    void CheckNumbers();
    void LinkRows();
    // Byte-wise ordinal order of the numbers.
    static int CompareRowNumbers(const RImportRow* a, const RImportRow* b);
    // True when the type can store the bitting text as a key's cuts (its symbols, the right length).
    static bool CanStoreCuts(TSystemType* type, const QString& cuts);

private:
    // Refuses, with its row, cuts the type cannot store.
    void CheckCuts() const;
    // Raises when a leaf row's number is a lock number the project already has.
    void CheckLockNumbers() const;
    PImportRow FindRow(const QString& number) const;

    TPwFile& FFile;
};
