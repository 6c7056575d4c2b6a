#include "jobs/uJobCSV.h"

#include <initializer_list>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "jobs/uPwJob.h"
#include "output/uDataReaderWriter.h"

namespace {

void NameFields(TDRW_Text& w, std::initializer_list<const char*> headers)
{
    w.SetFieldCount(int(headers.size()));
    int i = 0;
    for (const char* h : headers)
        w.GetField(i++)->Name = Translator ? Translator->Translate(QString::fromLatin1(h)) : QString::fromLatin1(h);
    w.WriteHeader();
}

} // namespace

void WriteJobKeysCSV(const TPwJob& job, QIODevice& out)
{
    TDRW_Text w(&out);
    NameFields(w, {"colKeyNumber", "colKeyDescription", "colKeyCuts", "colStamping"});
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
    NameFields(w, {"colLockNumber", "colLockDescription", "colStamping", "col_PartNumber"});
    const TPwFile* file = Global ? Global->File() : nullptr;
    for (const RJobLock& line : job.Locks) {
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
