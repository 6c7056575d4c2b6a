#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <QString>
#include <QStringList>

#include "data/CommonUtils.h"

class TPwFile;
class TMinDatabase_Sqlite3;

// The check of some tables' indexes against their rows on a connection of its own, on a thread of its own, so
// that the open does not wait for it. The connection is only used by that thread until it ends, and goes with this
// object on the thread that made it.
class TIndexCheck
{
public:
    TIndexCheck(std::unique_ptr<TMinDatabase_Sqlite3> source, const QStringList& tables);
    // Stops a check that still runs (the engine gives up within microseconds) and waits for it.
    ~TIndexCheck();
    TIndexCheck(const TIndexCheck&) = delete;
    TIndexCheck& operator=(const TIndexCheck&) = delete;

    bool Done() const { return FDone; }
    // Waits for the end. True when the check ran through: damaged then holds the tables whose indexes do not hold
    // exactly their rows, in the order given.
    bool Wait(QStringList& damaged);

private:
    void Run();

    std::unique_ptr<TMinDatabase_Sqlite3> FSource;
    const QStringList FTables;
    QStringList FDamaged;
    bool FRanThrough = false;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{false};
    std::thread FThread;
};

// The phrase of code in the current language; the code itself without a translator.
QString PwFileTr(const QString& code);

// The global object's change notices and progress window, when there is a global object.
void PwFileNotify(const TPwFile* sender, const QString& message);
void PwFileShowProgress(const QString& caption);
void PwFileSetProgress(const TPwFile* sender, int percent);
void PwFileHideProgress();

// The record of the sorted list that compares equal to probe, or nullptr.
template <typename R> R* FindInList(const TPointers& list, const R& probe, const TCompareFunc& compare)
{
    const qsizetype i = BinarySearch(list, &probe, compare);
    return i < 0 ? nullptr : static_cast<R*>(list[std::size_t(i)]);
}
