/*
 * Checks tables for integrity on a thread the constructor starts; Wait reads Run's results only
 * after joining, and the destructor sets FStop, which Run checks between tables and which is also
 * handed to the source.
 */
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile_Internal.h"

TIndexCheck::TIndexCheck(std::unique_ptr<TMinDatabase_Sqlite3> source, const QStringList& tables)
    : FSource(std::move(source)), FTables(tables)
{
    FSource->StopWhen(&FStop);
    FThread = std::thread([this] { Run(); });
}

TIndexCheck::~TIndexCheck()
{
    FStop = true;
    if (FThread.joinable())
        FThread.join();
}

bool TIndexCheck::Wait(QStringList& damaged)
{
    if (FThread.joinable())
        FThread.join();
    damaged = FDamaged;
    return FRanThrough;
}

void TIndexCheck::Run()
{
    try {
        for (const QString& table : FTables) {
            if (FStop)
                break;
            if (!FSource->IntegrityCheck(table).isEmpty())
                FDamaged << table;
        }
        // A stop between tables leaves FDamaged partial, so that run does not count as ran
        // through.
        FRanThrough = !FStop;
    } catch (...) {
        // Stopped, or the file could not be read through: the caller checks its own copy instead.
        FRanThrough = false;
    }
    FDone = true;
}
