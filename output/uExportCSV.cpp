/*
 * Writes the program's CSV exports through TDRW_Text. Each writer names its fields from translated
 * column codes, writes the header, then sets the field values and writes one record per key or
 * lock, clearing the values after each. The key matrix takes its own path: its header rows go
 * through the writer, but each key's row is put together from ready-made cell texts and written to
 * the device directly, walking the project's linked cells in order. The matrix size bound and the
 * default file name serve the callers that save these files.
 */
#include "output/uExportCSV.h"

#include <vector>

#include <QIODevice>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "output/uDataReaderWriter.h"

namespace {

QString Phrase(const char* code)
{
    // With no translator the code itself becomes the column name.
    return Translator ? Translator->Translate(QLatin1String(code)) : QString::fromLatin1(code);
}

// Shared by both key-list overloads: key(i) gives the i-th key, so the project's display order and
// a given vector run through one loop.
template <class Key> void WriteKeyList(qsizetype count, Key&& key, QIODevice& out)
{
    TDRW_Text w(&out);
    WriteCSVHeader(w, {"colKeyNumber", "colKeyDescription", "colKeyCuts"});
    for (qsizetype i = 0; i < count; ++i) {
        const RKey& k = key(i);
        w.GetField(0)->Value = k.Number;
        w.GetField(1)->Value = k.Description;
        w.GetField(2)->Value = k.Cuts;
        // Passing true clears the three values, so nothing is left over from the previous key.
        w.WriteRecord(true);
    }
}

} // namespace

void WriteCSVHeader(TDRW_Text& w, std::initializer_list<const char*> headers)
{
    // The count is set first, so every GetField in the loop gets a field; names follow the order
    // of headers.
    w.SetFieldCount(int(headers.size()));
    int i = 0;
    for (const char* h : headers)
        w.GetField(i++)->Name = Phrase(h);
    w.WriteHeader();
}

void WriteKeysCSV(const TPwFile& project, QIODevice& out)
{
    WriteKeyList(
        project.KeyCount(), [&project](qsizetype i) -> const RKey& { return *project.GetKeyByOrder(i); }, out);
}

void WriteKeysCSV(const std::vector<RKey>& keys, QIODevice& out)
{
    WriteKeyList(
        qsizetype(keys.size()), [&keys](qsizetype i) -> const RKey& { return keys[std::size_t(i)]; }, out);
}

void WriteReleaseLocksCSV(const std::vector<RLock>& locks, QIODevice& out)
{
    TDRW_Text w(&out);
    WriteCSVHeader(w, {"colLockNumber", "colLockDescription"});
    for (const RLock& lock : locks) {
        w.GetField(0)->Value = lock.Number;
        w.GetField(1)->Value = lock.Description;
        w.WriteRecord(true);
    }
}

void WriteKeySetsCSV(const TPwFile& project, QIODevice& out)
{
    TDRW_Text w(&out);
    WriteCSVHeader(w, {"colLockNumber", "colLockDescription", "col_PartNumber"});
    for (qsizetype i = 0; i < project.LockCount(); ++i) {
        const RLock* lock = project.GetLockByOrder(i);
        w.GetField(0)->Value = lock->Number;
        w.GetField(1)->Value = lock->Description;
        // A lock without hardware leaves the part-number field unassigned, since the previous
        // row's WriteRecord(true) cleared it, so the field is written empty.
        if (const RHardware* part = project.GetLockHardware(lock))
            w.GetField(2)->Value = part->PartNumber;
        w.WriteRecord(true);
    }
}

void WriteKeyMatrixCSV(const TPwFile& project, QIODevice& out)
{
    TDRW_Text w(&out);
    const qsizetype locks = project.LockCount();
    // Two leading columns (description, number) and one per lock, all with empty names; the two
    // rows below leave the leading cells empty and carry each lock's description, then its number.
    w.SetFieldCount(int(locks + 2));
    for (qsizetype j = 0; j < locks; ++j)
        w.GetField(int(j + 2))->Value = project.GetLockByOrder(j)->Description;
    // This first WriteRecord also writes the header line, made here of empty names, so three lines
    // come before the keys.
    w.WriteRecord(true);
    for (qsizetype j = 0; j < locks; ++j)
        w.GetField(int(j + 2))->Value = project.GetLockByOrder(j)->Number;
    w.WriteRecord(true);

    // The cells are one of two fixed texts: a key's row is a run of unlinked cells broken by its linked columns.
    const QByteArray linked = w.Delimiter + w.QuoteValue(QByteArrayLiteral("X"));
    const QByteArray unlinked = w.Delimiter + w.QuoteValue(QByteArray());
    const QByteArray unlinkedRow = unlinked.repeated(locks);
    // Linked cells come as (key row, lock column) pairs and are taken in order: only pairs whose
    // row equals the current key are used for that row.
    const std::vector<std::pair<qsizetype, qsizetype>> marks = project.LinkCellsByOrder();
    auto mark = marks.cbegin();
    QByteArray line;
    for (qsizetype i = 0; i < project.KeyCount(); ++i) {
        const RKey* key = project.GetKeyByOrder(i);
        line.clear();
        line += w.QuoteValue(key->Description.toUtf8());
        line += w.Delimiter;
        line += w.QuoteValue(key->Number.toUtf8());
        qsizetype next = 0;
        for (; mark != marks.cend() && mark->first == i; ++mark) {
            // Copies the unlinked cells before the linked column: with 5 locks and a link at
            // column 2, cells 0 and 1 come from unlinkedRow, then the linked text, and next
            // becomes 3.
            line.append(unlinkedRow.constData() + next * unlinked.size(), (mark->second - next) * unlinked.size());
            line += linked;
            next = mark->second + 1;
        }
        // The rest of the row; with no links it is the whole of unlinkedRow.
        line.append(unlinkedRow.constData() + next * unlinked.size(), (locks - next) * unlinked.size());
        line += w.LineEnd;
        // A short write counts as failure, as in the writer's own records.
        if (out.write(line) != line.size())
            throw EPwError(out.errorString());
    }
}

// E.g. 10 keys and 4 locks give (10 + 3) * (3 * 4 + 7) = 247 bytes; the 3 covers the header line
// and the two lock rows.
qint64 KeyMatrixCSVLeastSize(const TPwFile& project)
{
    // Every line: two quoted values, and a comma and two quotes per lock, then CR LF.
    return (qint64(project.KeyCount()) + 3) * (3 * qint64(project.LockCount()) + 7);
}

QString ExportDefaultFileName(const QString& systemNumber, const QString& systemName)
{
    // E.g. number 12 and name Main give CleanFileName("12-Main").
    if (!systemNumber.isEmpty() && !systemName.isEmpty())
        return CleanFileName(systemNumber + QStringLiteral("-") + systemName);
    if (!systemNumber.isEmpty())
        return CleanFileName(systemNumber);
    if (!systemName.isEmpty())
        return CleanFileName(systemName);
    return Phrase("Export");
}
