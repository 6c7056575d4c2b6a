/*
 * Reads and writes records of named fields as delimited text lines over a QIODevice. The base
 * class holds the field list and the stream, and when no stream is given it makes, opens and owns
 * an in-memory buffer; TDRW_Text adds the line format. Writing fills each field's Value, then
 * WriteRecord emits the header once, on the first record through HeaderPending, followed by the
 * line. Reading works the other way: ReadRecord takes the header line first when field names are
 * expected, then fills the Values from the next line. Reset rewinds the stream, empties the fields
 * and arms the header again.
 */
#include "output/uDataReaderWriter.h"

#include <QBuffer>
#include <QIODevice>

#include "data/uPwException.h"

TDataReaderWriter::TDataReaderWriter(QIODevice* stream) : FStream(stream)
{
    // A null stream gets a buffer opened for both reading and writing; FStream points at it while
    // FOwnStream keeps it alive as long as the object.
    if (!FStream) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->open(QIODevice::ReadWrite);
        FStream = buffer.get();
        FOwnStream = std::move(buffer);
    }
}

TDataReaderWriter::~TDataReaderWriter()
{
    ClearValues();
}

void TDataReaderWriter::SetFieldCount(int n)
{
    // Negative counts become zero; growing adds fields with empty names and unassigned values,
    // shrinking drops the last ones.
    Fields.resize(std::size_t(std::max(0, n)));
}

RDataField* TDataReaderWriter::GetField(int index)
{
    if (index < 0 || index >= FieldCount())
        return nullptr;
    return &Fields[std::size_t(index)];
}

void TDataReaderWriter::Reset()
{
    SetFieldCount(0);
    // Only rewinds: bytes already in the stream stay there.
    FStream->seek(0);
}

void TDataReaderWriter::ClearValues()
{
    for (RDataField& f : Fields)
        f.Value = QVariant();
}

TDRW_Text::TDRW_Text(QIODevice* stream) : TDataReaderWriter(stream) {}

void TDRW_Text::Reset()
{
    TDataReaderWriter::Reset();
    // The next read or write handles the header line again, and with the record end forgotten the
    // first write compares the position with the stream size.
    HeaderPending = true;
    FRecordEnd = -1;
}

void TDRW_Text::WriteBytes(const QByteArray& bytes)
{
    // A short write counts as failure and is raised with the device's error text.
    if (FStream->write(bytes) != bytes.size())
        throw EPwError(FStream->errorString());
}

void TDRW_Text::WriteHeader()
{
    // Runs once per Reset: the flag drops even when no names line is written, so later calls do
    // nothing.
    if (!HeaderPending)
        return;
    HeaderPending = false;
    if (!FieldNamesOnFirstLine)
        return;
    QList<QByteArray> names;
    for (const RDataField& f : Fields)
        names << f.Name.toUtf8();
    WriteBytes(JoinValues(names) + LineEnd);
}

void TDRW_Text::WriteRecord(bool clearAfter)
{
    // A file's size flushes its buffer: only a position moved since the last record is checked against the end.
    if (!FStream->isSequential() && FStream->pos() != FRecordEnd && FStream->pos() < FStream->size())
        FStream->seek(FStream->size());
    // The header comes after the seek, so it also lands at the stream's end.
    WriteHeader();
    // One line buffer for every record: no list of values made and dropped per row.
    FLine.truncate(0);
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        if (i > 0)
            FLine += Delimiter;
        const QVariant& value = Fields[i].Value;
        // An unassigned value is written as an empty quoted field; every value is written as UTF-8
        // text.
        AppendQuoted(FLine, value.isValid() ? value.toString().toUtf8() : QByteArray());
    }
    FLine += LineEnd;
    WriteBytes(FLine);
    // Kept so the next record can skip the size query when nothing has moved the position.
    FRecordEnd = FStream->pos();
    if (clearAfter)
        ClearValues();
}

bool TDRW_Text::ReadHeader()
{
    if (!HeaderPending)
        return true;
    HeaderPending = false;
    const QByteArray line = ReadLine();
    // An empty first line ends reading; HeaderPending is already false, so the header is not tried
    // again.
    if (line.isEmpty())
        return false;
    const QList<QByteArray> names = SplitLine(line);
    // The header sets the field count: the names found replace all earlier fields.
    SetFieldCount(int(names.size()));
    for (int i = 0; i < names.size(); ++i)
        Fields[std::size_t(i)].Name = QString::fromUtf8(names[i]);
    return true;
}

bool TDRW_Text::ReadRecord()
{
    // With FieldNamesOnFirstLine off no header is read, and fields get their names only from the
    // record lines.
    if (HeaderPending && FieldNamesOnFirstLine && !ReadHeader())
        return false;
    const QByteArray line = ReadLine();
    if (line.isEmpty())
        return false;
    const QList<QByteArray> values = SplitLine(line);
    for (int i = 0; i < values.size(); ++i) {
        // A line longer than the header adds fields named by their index: a fourth value in a
        // three-name file makes field "3".
        if (i >= FieldCount()) {
            SetFieldCount(i + 1);
            Fields[std::size_t(i)].Name = QString::number(i);
        }
        Fields[std::size_t(i)].Value = QString::fromUtf8(values[i]);
    }
    // Fields beyond a short line become unassigned, so no value carries over from an earlier
    // record.
    for (int i = int(values.size()); i < FieldCount(); ++i)
        Fields[std::size_t(i)].Value = QVariant();
    return true;
}

QByteArray TDRW_Text::ReadLine()
{
    QByteArray line;
    // An empty line end could never match, so nothing is read.
    if (LineEnd.isEmpty())
        return line;
    bool quoted = false;
    char c = 0;
    while (FStream->getChar(&c)) {
        if (QuoteChar != '\0' && c == QuoteChar)
            quoted = !quoted;
        line += c;
        // The line ends at a complete line end outside quotes; a partial one stays in the line.
        if (!quoted && line.endsWith(LineEnd)) {
            line.chop(LineEnd.size());
            return line;
        }
    }
    // At the end of the stream the rest is returned without a line end; empty means nothing was
    // left.
    return line;
}

QList<QByteArray> TDRW_Text::SplitLine(const QByteArray& line) const
{
    QList<QByteArray> values;
    if (line.isEmpty())
        return values;
    QByteArray value;
    bool quoted = false;
    char previous = 0;
    for (const char c : line) {
        if (QuoteChar != '\0' && c == QuoteChar) {
            // A quote opening right after a closing one is a doubled quote inside the value.
            if (!quoted && previous == QuoteChar)
                value += QuoteChar;
            quoted = !quoted;
        } else if (!quoted && c == Delimiter) {
            values << value;
            value.clear();
        } else {
            value += c;
        }
        previous = c;
    }
    // A trailing empty value is not added: both a,b, and "a","b","" give two values.
    if (!value.isEmpty())
        values << value;
    return values;
}

void TDRW_Text::AppendQuoted(QByteArray& line, const QByteArray& text) const
{
    if (QuoteChar == '\0') {
        line += text;
        return;
    }
    line += QuoteChar;
    // Quotes are doubled only when the text has one: a"b becomes "a""b".
    if (!text.contains(QuoteChar)) {
        line += text;
    } else {
        for (const char c : text) {
            if (c == QuoteChar)
                line += QuoteChar;
            line += c;
        }
    }
    line += QuoteChar;
}

QByteArray TDRW_Text::QuoteValue(const QByteArray& text) const
{
    QByteArray quoted;
    AppendQuoted(quoted, text);
    return quoted;
}

QByteArray TDRW_Text::JoinValues(const QList<QByteArray>& texts) const
{
    QByteArray line;
    for (int i = 0; i < texts.size(); ++i) {
        if (i > 0)
            line += Delimiter;
        AppendQuoted(line, texts[i]);
    }
    return line;
}
