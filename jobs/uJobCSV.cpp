/*
 * Turns a job's key and lock lines into CSV through a text data writer. The header comes from
 * caption codes. Then each stamped copy of a line becomes one record, built by refilling the same
 * four writer fields and writing them. Rows come from the job model's per-line stamping query, so
 * a line with no copy rows gives no output.
 */
#include "jobs/uJobCSV.h"

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "jobs/uPwJob.h"
#include "output/uDataReaderWriter.h"
#include "output/uExportCSV.h"

void WriteJobKeysCSV(const TPwJob& job, QIODevice& out)
{
    TDRW_Text w(&out);
    WriteCSVHeader(w, {"colKeyNumber", "colKeyDescription", "colKeyCuts", "colStamping"});
    for (const RJobKey& line : job.Keys)
        for (const RIDCaption& copy : TPwJob::LoadKeyStampings(job.JobId, line.ID)) {
            w.GetField(0)->Value = line.Number;
            w.GetField(1)->Value = line.Description;
            w.GetField(2)->Value = line.Cuts;
            w.GetField(3)->Value = copy.Caption;
            w.WriteRecord(true);
        }
}

void WriteJobLocksCSV(const TPwJob& job, QIODevice& out)
{
    TDRW_Text w(&out);
    WriteCSVHeader(w, {"colLockNumber", "colLockDescription", "colStamping", "col_PartNumber"});
    const TPwFile* file = Global ? Global->File() : nullptr;
    for (const RJobLock& line : job.Locks) {
        // Looked up once per line, not per copy; with no project file or a hardware id of 0 the
        // part-number column stays empty.
        const RHardware* part = file && line.HardwareID != 0 ? file->FindHardwareById(line.HardwareID) : nullptr;
        for (const RIDCaption& copy : TPwJob::LoadLockStampings(job.JobId, line.ID)) {
            w.GetField(0)->Value = line.Number;
            w.GetField(1)->Value = line.Description;
            w.GetField(2)->Value = copy.Caption;
            w.GetField(3)->Value = part ? part->PartNumber : QString();
            w.WriteRecord(true);
        }
    }
}
