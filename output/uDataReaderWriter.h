#pragma once

#include <memory>
#include <vector>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

class QIODevice;

// One field of a record: its name and its value (an invalid QVariant is "unassigned").
struct RDataField
{
    QString Name;
    QVariant Value;
};
using RDataRecord = std::vector<RDataField>;

// Records of named fields over a byte stream.
class TDataReaderWriter
{
public:
    // With no stream, the object makes and owns a memory buffer.
    explicit TDataReaderWriter(QIODevice* stream = nullptr);
    virtual ~TDataReaderWriter();
    TDataReaderWriter(const TDataReaderWriter&) = delete;
    TDataReaderWriter& operator=(const TDataReaderWriter&) = delete;

    int FieldCount() const { return int(Fields.size()); }
    void SetFieldCount(int n);
    // nullptr outside 0..FieldCount()-1.
    RDataField* GetField(int index);

    virtual void Reset();
    virtual bool ReadHeader() = 0;
    virtual bool ReadRecord() = 0;
    virtual void WriteHeader() = 0;
    virtual void WriteRecord(bool clearAfter) = 0;
    virtual void ClearValues();

    QIODevice* Stream() const { return FStream; }

protected:
    QIODevice* FStream = nullptr;
    RDataRecord Fields;

private:
    std::unique_ptr<QIODevice> FOwnStream;
};

// The program's CSV format: UTF-8 without BOM, every value quoted with inner quotes doubled,
// comma-separated, CR LF after every line, the field names on the first line.
class TDRW_Text : public TDataReaderWriter
{
public:
    explicit TDRW_Text(QIODevice* stream = nullptr);

    void Reset() override;
    bool ReadHeader() override;
    bool ReadRecord() override;
    void WriteHeader() override;
    void WriteRecord(bool clearAfter) override;

    QByteArray ReadLine();
    QList<QByteArray> SplitLine(const QByteArray& line) const;
    QByteArray QuoteValue(const QByteArray& text) const;
    QByteArray JoinValues(const QList<QByteArray>& texts) const;

    bool HeaderPending = true;
    bool FieldNamesOnFirstLine = true;
    char Delimiter = ',';
    // '\0': no quoting.
    char QuoteChar = '"';
    QByteArray LineEnd = QByteArrayLiteral("\r\n");

private:
    void WriteBytes(const QByteArray& bytes);
    // text through QuoteValue, added to line.
    void AppendQuoted(QByteArray& line, const QByteArray& text) const;

    QByteArray FLine;

    // Where the last record ended, which was the end of the stream; -1 before the first.
    qint64 FRecordEnd = -1;
};
