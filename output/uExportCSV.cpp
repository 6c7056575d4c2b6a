#include "output/uExportCSV.h"

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uDataReaderWriter.h"

namespace {

QString Phrase(const char* code)
{
    return Translator ? Translator->Translate(QLatin1String(code)) : QString::fromLatin1(code);
}

void NameFields(TDRW_Text& w, std::initializer_list<const char*> headers)
{
    w.SetFieldCount(int(headers.size()));
    int i = 0;
    for (const char* h : headers)
        w.GetField(i++)->Name = Phrase(h);
    w.WriteHeader();
}

} // namespace

void WriteKeysCSV(const TPwFile& project, QIODevice& out)
{
    TDRW_Text w(&out);
    NameFields(w, {"colKeyNumber", "colKeyDescription", "colKeyCuts"});
    for (qsizetype i = 0; i < project.KeyCount(); ++i) {
        const RKey* key = project.GetKeyByOrder(i);
        w.GetField(0)->Value = key->Number;
        w.GetField(1)->Value = key->Description;
        w.GetField(2)->Value = key->Cuts;
        w.WriteRecord(true);
    }
}

void WriteKeySetsCSV(const TPwFile& project, QIODevice& out)
{
    TDRW_Text w(&out);
    NameFields(w, {"colLockNumber", "colLockDescription", "col_PartNumber"});
    for (qsizetype i = 0; i < project.LockCount(); ++i) {
        const RLock* lock = project.GetLockByOrder(i);
        w.GetField(0)->Value = lock->Number;
        w.GetField(1)->Value = lock->Description;
        if (const RHardware* part = project.GetLockHardware(lock))
            w.GetField(2)->Value = part->PartNumber;
        w.WriteRecord(true);
    }
}

void WriteKeyMatrixCSV(const TPwFile& project, QIODevice& out)
{
    TDRW_Text w(&out);
    const qsizetype locks = project.LockCount();
    w.SetFieldCount(int(locks + 2));
    for (qsizetype j = 0; j < locks; ++j)
        w.GetField(int(j + 2))->Value = project.GetLockByOrder(j)->Description;
    w.WriteRecord(true);
    for (qsizetype j = 0; j < locks; ++j)
        w.GetField(int(j + 2))->Value = project.GetLockByOrder(j)->Number;
    w.WriteRecord(true);
    for (qsizetype i = 0; i < project.KeyCount(); ++i) {
        const RKey* key = project.GetKeyByOrder(i);
        w.GetField(0)->Value = key->Description;
        w.GetField(1)->Value = key->Number;
        for (qsizetype j = 0; j < locks; ++j)
            if (project.HasKeyLock(key->ID, project.GetLockByOrder(j)->ID))
                w.GetField(int(j + 2))->Value = QStringLiteral("X");
        w.WriteRecord(true);
    }
}

QString ExportDefaultFileName(const QString& systemNumber, const QString& systemName)
{
    if (!systemNumber.isEmpty() && !systemName.isEmpty())
        return CleanFileName(systemNumber + QStringLiteral("-") + systemName);
    if (!systemNumber.isEmpty())
        return CleanFileName(systemNumber);
    if (!systemName.isEmpty())
        return CleanFileName(systemName);
    return Phrase("Export");
}
