#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <QByteArray>
#include <QDateTime>
#include <QString>

class TMinDatabase;
class TMinQuery;
class TMinTransaction;

// Kinds of value a TMinData holds.
enum TMinDataKind : qint32
{
    mdkNone = 0,
    mdkInteger = 1,
    mdkFloat = 2,
    mdkString = 3,
    mdkDateTime = 4,
    mdkBlob = 5,
    mdkUTF8 = 6,
};

// A typed value: a result column or a statement parameter. Date-times are day counts from
// 1899-12-30 with the time of day as fraction.
class TMinData
{
public:
    virtual ~TMinData() = default;

    QByteArray StrValue;  // kinds 3 and 5: bytes in the system code page (UTF-8 here) or raw blob bytes
    QByteArray UTF8Value; // kind 6
    qint32 IntValue = 0;
    double FloatValue = 0;
    qint32 DataKind = mdkNone;
    bool IsNull = true;
    QString Name;

    QString GetAsString() const;
    QByteArray GetAsUTF8() const;
    qint32 GetAsInteger() const;
    double GetAsFloat() const;
    double GetAsDateTime() const;

    void SetAsString(const QString& value);
    void SetAsString(const QByteArray& bytes); // raw bytes, kept as they are
    void SetAsUTF8(const QByteArray& utf8);
    void SetAsUTF8(const QString& value);
    void SetAsInteger(qint32 value);
    void SetAsFloat(double value);
    void SetAsDateTime(double value);
    void SetNull();
    void SetDataKind(qint32 kind) { DataKind = kind; }

private:
    double GetAsDouble(double (*fromText)(const QByteArray&)) const;
};

class TMinField : public TMinData
{
};

class TMinParam : public TMinData
{
};

// Called during a database copy; setting the flag asks the copy to stop.
using TMinProgressEvent = std::function<void(TMinDatabase* sender, bool& abort)>;

// A connection. Queries and transactions made on it register themselves; whatever is still
// registered when the connection goes is freed with it, so free queries and transactions before
// their connection.
class TMinDatabase
{
public:
    explicit TMinDatabase(void* existingHandle = nullptr);
    virtual ~TMinDatabase();
    TMinDatabase(const TMinDatabase&) = delete;
    TMinDatabase& operator=(const TMinDatabase&) = delete;

    QString DatabaseName; // file name, or ":memory:"; set before Open or CreateDatabase
    bool OwnsConnection;  // made without an existing handle (the SQLite class closes an adopted one too)

    virtual TMinTransaction* GetDefaultTransaction();
    virtual void FreeQueries();
    virtual void FreeTransactions();
    virtual std::unique_ptr<TMinTransaction> CreateTransaction() = 0;
    virtual std::unique_ptr<TMinQuery> CreateQuery() = 0;
    virtual bool Connected() const = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void CreateDatabase() = 0;
    // Both return false when the progress callback stopped the copy.
    virtual bool CopyToFile(const QString& fileName, const TMinProgressEvent& progress = {}) = 0;
    virtual bool CopyFromFile(const QString& fileName, const TMinProgressEvent& progress = {}) = 0;

    // Runs one statement that returns no rows and commits the query's transaction.
    void ExecSQL(const QString& sql);

    const std::vector<TMinQuery*>& Queries() const { return FQueries; }
    const std::vector<TMinTransaction*>& Transactions() const { return FTransactions; }

private:
    friend class TMinQuery;
    friend class TMinTransaction;
    std::vector<TMinQuery*> FQueries;
    std::vector<TMinTransaction*> FTransactions;
    TMinTransaction* FDefaultTransaction = nullptr;
};

// A statement and its current result row.
class TMinQuery
{
public:
    explicit TMinQuery(TMinDatabase* database);
    virtual ~TMinQuery();
    TMinQuery(const TMinQuery&) = delete;
    TMinQuery& operator=(const TMinQuery&) = delete;

    TMinDatabase* Database() const { return FDatabase; }

    virtual void ClearFields();
    virtual void ClearParams();
    virtual TMinTransaction* GetTransaction();
    virtual void SetTransaction(TMinTransaction* transaction);
    virtual void SetSQL(const QString& sql);
    virtual bool Active() const = 0;
    virtual bool Prepared() const = 0;
    virtual void Prepare() = 0;
    virtual void Execute() = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Next() = 0;

    // 0-based positions.
    TMinField* GetField(int index) const;
    TMinParam* GetParam(int index) const;
    int FieldCount() const { return int(FFields.size()); }
    int ParamCount() const { return int(FParams.size()); }
    // Names compare without regard to the case of A-Z; nullptr when absent.
    TMinField* FindField(const QString& name) const;
    TMinParam* FindParam(const QString& name) const;
    TMinField* GetFieldByName(const QString& name) const;
    TMinParam* GetParamByName(const QString& name) const;

protected:
    std::vector<std::unique_ptr<TMinField>> FFields;
    std::vector<std::unique_ptr<TMinParam>> FParams;
    TMinDatabase* FDatabase;
    TMinTransaction* FTransaction = nullptr;
    QString FSQL;

private:
    friend class TMinTransaction;
};

// A transaction on a connection; destroying it rolls back what is still open.
class TMinTransaction
{
public:
    explicit TMinTransaction(TMinDatabase* database);
    virtual ~TMinTransaction();
    TMinTransaction(const TMinTransaction&) = delete;
    TMinTransaction& operator=(const TMinTransaction&) = delete;

    TMinDatabase* Database() const { return FDatabase; }

    virtual bool InTransaction() const = 0;
    virtual void StartTransaction() = 0;
    virtual void Rollback() = 0;
    virtual void Commit() = 0;

protected:
    TMinDatabase* FDatabase;
};

// Reads the date-time texts that date columns hold ("2016-03-05 14:07:09", "05/03/2016",
// "5 MAR 2016 2:07PM"). value is 0 whenever the result is false.
bool ParseDateTimeText(const QString& text, double& value);

// Day count from 1899-12-30 for a date and time; false when the date or time does not exist.
bool EncodeMinDateTime(int year, int month, int day, int hour, int minute, int second, int msec, double& value);
// The date and time (to the millisecond) of a day count from 1899-12-30.
QDateTime DecodeMinDateTime(double value);
