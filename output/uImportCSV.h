#pragma once

#include <vector>
#include <QString>
#include <QStringList>

// The comma-separated text of a key or lock list as read for the import windows: values split by RFC 4180
// (quoted commas, doubled quotes and line breaks inside quotes), CR LF or LF line ends, a leading byte
// order mark skipped, empty lines dropped. A quote opens quoting only at the start of a value; anywhere
// else it is text, as spreadsheet programs read it. Every row is padded to the widest row's column count.
struct TCsvTable
{
    QStringList Names; // the first line's values, or "1".."n" when the first line is data
    std::vector<QStringList> Rows;
    qsizetype ColumnCount() const { return Names.size(); }
};

// The text without a leading byte-order mark (U+FEFF), which some editors put in front of UTF-8 files.
QStringView WithoutByteOrderMark(QStringView text);

class TImportProgress;

// Splits the text into records; raises a plain error for a quote that is never closed. Progress (may be null)
// gets one step per CsvProgressChars characters.
std::vector<QStringList> ParseCsvText(const QString& text, TImportProgress* progress = nullptr);
constexpr qsizetype CsvProgressChars = 65536;

// Reads the whole file (ReadTextFile) and splits it; namesOnFirstLine takes the first record as column names.
// With reportProgress the splitting reports its position through the global object's progress hooks.
TCsvTable ReadCsvTable(const QString& fileName, bool namesOnFirstLine, bool reportProgress = false);

// Adds one lock per row (number in column numberColumn, description in descriptionColumn or empty when -1),
// appended at the end of the lock list. Every number is checked first, and all locks go in together or none.
void ImportCsvLocks(const TCsvTable& table, qsizetype numberColumn, qsizetype descriptionColumn);
