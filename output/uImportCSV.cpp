/*
 * Turns comma-separated text into padded rows and appends locks from them. ReadCsvTable reads the
 * file, lets ParseCsvText split it with a small state machine (quoted, valueStarted,
 * recordHasData), then pads every record to the widest one and takes the column names.
 * ImportCsvLocks works on such a table: it checks every lock number before it builds any lock,
 * then adds all of them in one import transaction.
 */
#include "output/uImportCSV.h"

#include <algorithm>
#include <optional>
#include <QSet>

#include "data/PwTypes.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "output/uImportKeys.h"

namespace {

// No key or lock list comes near this; a longer value means the file is something else.
constexpr qsizetype MaxValueLength = 65536;

// Appends an exact-size copy of the value and empties it, keeping its buffer for the next one: a large file's
// values take only what their characters need.
void TakeValue(QStringList& record, QString& value)
{
    record << QString(value.constData(), value.size());
    value.resize(0);
}

} // namespace

QStringView WithoutByteOrderMark(QStringView text)
{
    // Only one leading mark is dropped; a second U+FEFF stays as text.
    return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
}

std::vector<QStringList> ParseCsvText(const QString& input, TImportProgress* progress)
{
    const QStringView text = WithoutByteOrderMark(input);
    // A NUL character anywhere refuses the whole text before any record is built.
    if (text.contains(QChar(0)))
        throw EPwError(QStringLiteral("The CSV file holds binary data"));
    std::vector<QStringList> records;
    QStringList record;
    QString value;
    bool quoted = false;
    bool valueStarted = false;  // a quote opens quoting only before anything else of the value
    bool recordHasData = false; // an empty line is no record
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // Steps fall at 0, 65536, 131072 and so on, so a text of n characters takes n /
        // CsvProgressChars + 1 steps, the total ReadCsvTable gives the progress.
        if (progress && i % CsvProgressChars == 0)
            progress->Step();
        // The length is checked before the next character is handled, so a value fails only once
        // it holds more than MaxValueLength characters and more text follows.
        if (value.size() > MaxValueLength)
            throw EPwError(QStringLiteral("The CSV file holds a value longer than %1 characters").arg(MaxValueLength));
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote inside quotes adds one quote: "a""b" gives a"b.
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    value += c;
                    ++i;
                } else {
                    // Closing quoting leaves valueStarted set, so text after the closing quote is
                    // appended: "ab"c gives abc.
                    quoted = false;
                }
            } else {
                value += c;
            }
            continue;
        }
        // A quote after other characters of the value is plain text: a"b stays a"b.
        if (c == QLatin1Char('"') && !valueStarted) {
            quoted = true;
            valueStarted = true;
            recordHasData = true;
        } else if (c == QLatin1Char(',')) {
            TakeValue(record, value);
            valueStarted = false;
            // A trailing comma still counts as data, so "a," ends as the two values "a" and "".
            recordHasData = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF counts as one line end; a lone CR or LF also ends the record.
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            // A line that holds only "" still makes a record with one empty value.
            if (recordHasData || !value.isEmpty()) {
                TakeValue(record, value);
                records.push_back(std::move(record));
            }
            record.clear();
            value.resize(0);
            valueStarted = false;
            recordHasData = false;
        } else {
            value += c;
            valueStarted = true;
        }
    }
    if (quoted)
        throw EPwError(QStringLiteral("The CSV file ends inside a quoted value"));
    if (recordHasData || !value.isEmpty()) {
        TakeValue(record, value);
        records.push_back(std::move(record));
    }
    return records;
}

TCsvTable ReadCsvTable(const QString& fileName, bool namesOnFirstLine, bool reportProgress)
{
    std::vector<QStringList> records;
    {
        const QString text = ReadTextFile(fileName);
        std::optional<TImportProgress> progress;
        if (reportProgress)
            progress.emplace(Global ? Global->File() : nullptr, text.size() / CsvProgressChars + 1);
        records = ParseCsvText(text, progress ? &*progress : nullptr);
        if (progress)
            progress->Done();
    }
    TCsvTable table;
    qsizetype columns = 0;
    for (const QStringList& r : records)
        columns = std::max(columns, r.size());
    for (QStringList& r : records)
        while (r.size() < columns)
            r << QString();
    // The names come from the padded first record, so their count equals the column count.
    if (namesOnFirstLine && !records.empty()) {
        table.Names = records.front();
        records.erase(records.begin());
    } else {
        for (qsizetype i = 1; i <= columns; ++i)
            table.Names << QString::number(i);
    }
    table.Rows = std::move(records);
    return table;
}

void ImportCsvLocks(const TCsvTable& table, qsizetype numberColumn, qsizetype descriptionColumn)
{
    // A number column outside the table imports nothing and raises no error.
    if (numberColumn < 0 || numberColumn >= table.ColumnCount())
        return;
    TPwFile* file = Global->File();
    file->CheckOpen();
    QSet<QString> seen;
    seen.reserve(table.Rows.size());
    for (const QStringList& row : table.Rows) {
        const QString& number = row[numberColumn];
        if (number.isEmpty())
            throw TPwException(QStringLiteral("Error_LockNumberRequired"));
        // Duplicates within the file and numbers already in the project both stop the import
        // before any lock is made.
        if (seen.contains(number) || file->FindLockByNumber(number))
            throw TPwException(QStringLiteral("Error_LockNumberInUse"), {number});
        seen.insert(number);
    }
    // In bulk mode, as the key import: the rows go in many a statement and the lock lists are sorted once.
    std::vector<RLock> locks(table.Rows.size());
    const qint32 first = static_cast<qint32>(file->LockCount());
    for (std::size_t i = 0; i < locks.size(); ++i) {
        RLock& lock = locks[i];
        lock.Number = table.Rows[i][numberColumn];
        if (descriptionColumn >= 0 && descriptionColumn < table.ColumnCount())
            lock.Description = table.Rows[i][descriptionColumn];
        // Orders continue after the existing locks: with 5 locks, the rows get orders 5, 6, 7 and
        // so on.
        lock.Order = first + static_cast<qint32>(i);
        lock.Version = 0;
    }
    TImportTransaction transaction(*file, true);
    file->AddLocks(locks);
    // Commit is reached only when AddLocks returns without throwing.
    transaction.Commit();
}
