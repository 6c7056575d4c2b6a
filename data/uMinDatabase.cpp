/*
 * Base layer of a small database wrapper: a value holder that converts between integer, float,
 * date-time, text, blob and UTF-8 on read, plus the lists that tie queries and transactions to
 * their database. Each query and transaction adds itself to its database's list when built and
 * removes itself when destroyed, so the database can free whatever remains by deleting from the
 * back until the lists are empty. A query with no transaction of its own uses the database's
 * default one, which is made on first use. Date-times are doubles: whole days since DayZero, with
 * the time of day as the fraction.
 */
#include "data/uMinDatabase.h"

#include <algorithm>
#include <cmath>
#include <QDate>
#include <QDateTime>
#include <QStringList>

#include "data/uPwException.h"

namespace {

// Day 0 of the double date-time, so day 2 is two days later and 2.5 is noon of that day.
const QDate DayZero(1899, 12, 30);

// Folds only ASCII a-z to upper case; any other letter must match exactly, and strings of
// different length never match.
bool SameNameAZ(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= 'a' && x <= 'z')
            x -= 'a' - 'A';
        if (y >= 'a' && y <= 'z')
            y -= 'a' - 'A';
        if (x != y)
            return false;
    }
    return true;
}

// A decimal integer with an optional sign and nothing else.
bool ReadInt(const QString& text, int& value)
{
    bool ok = false;
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // Every character must be a digit, except a sign in first place; toInt still fails on
    // overflow, so too large a number returns false.
    for (qsizetype i = 0; i < t.size(); ++i)
        if (!t[i].isDigit() && !(i == 0 && (t[i] == '-' || t[i] == '+')))
            return false;
    value = t.toInt(&ok, 10);
    return ok;
}

// The time parts of ParseDateTimeText pass 100 as fallback, so a missing or unreadable part
// exceeds every limit and is refused.
int IntOr(const QString& text, int fallback)
{
    int v = 0;
    return ReadInt(text, v) ? v : fallback;
}

// Text that is not a plain decimal integer reads as 0.
qint32 BytesToInt(const QByteArray& bytes)
{
    int v = 0;
    return ReadInt(QString::fromUtf8(bytes), v) ? v : 0;
}

// Unreadable text reads as 0.
double BytesToFloat(const QByteArray& bytes)
{
    bool ok = false;
    const double v = bytes.trimmed().toDouble(&ok);
    return ok ? v : 0;
}

// ParseDateTimeText zeroes its output first, so text it cannot read gives 0.
double BytesToDateTime(const QByteArray& bytes)
{
    double v = 0;
    ParseDateTimeText(QString::fromUtf8(bytes), v);
    return v;
}

QString DateTimeText(double value)
{
    return DecodeMinDateTime(value).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Compares upper-case names only, which is why ParseDateTimeText upper-cases its tokens; an
// unknown name gives 0, which the caller refuses.
int MonthFromName(const QString& name)
{
    static const char* const names[12][2] = {
        {"JAN", "JANUARY"},   {"FEB", "FEBRUARY"}, {"MAR", "MARCH"},    {"APR", "APRIL"},
        {"MAY", "MAY"},       {"JUN", "JUNE"},     {"JUL", "JULY"},     {"AUG", "AUGUST"},
        {"SEP", "SEPTEMBER"}, {"OCT", "OCTOBER"},  {"NOV", "NOVEMBER"}, {"DEC", "DECEMBER"},
    };
    for (int m = 0; m < 12; ++m)
        if (name == QLatin1String(names[m][0]) || name == QLatin1String(names[m][1]))
            return m + 1;
    return 0;
}

} // namespace

// ---- TMinData

QString TMinData::GetAsString() const
{
    // A null value reads as empty text whatever its kind.
    if (IsNull)
        return QString();
    switch (DataKind) {
    case mdkInteger:
        return QString::number(IntValue);
    case mdkFloat:
        // Up to 15 significant digits in the shorter of plain or exponent form.
        return QString::number(FloatValue, 'g', 15);
    case mdkString:
    case mdkBlob:
        return QString::fromUtf8(StrValue);
    case mdkDateTime:
        // Shown in UTC through DecodeMinDateTime, so 2.5 reads as two days after DayZero at
        // 12:00:00.
        return DateTimeText(FloatValue);
    case mdkUTF8:
        return QString::fromUtf8(UTF8Value);
    default:
        return QString();
    }
}

QByteArray TMinData::GetAsUTF8() const
{
    if (IsNull)
        return QByteArray();
    switch (DataKind) {
    case mdkString: // the system code page is UTF-8
    case mdkBlob:
        return StrValue;
    case mdkUTF8:
        return UTF8Value;
    default:
        // Numbers and date-times go through their text form, then UTF-8.
        return GetAsString().toUtf8();
    }
}

qint32 TMinData::GetAsInteger() const
{
    if (IsNull)
        return 0;
    switch (DataKind) {
    case mdkInteger:
        return IntValue;
    case mdkFloat:
    case mdkDateTime: {
        // Truncates toward zero, so -1.7 gives -1; a result outside the qint32 range, or NaN,
        // fails the range test and gives 0.
        const double t = std::trunc(FloatValue);
        if (!(t >= -2147483648.0 && t <= 2147483647.0))
            return 0;
        return qint32(t);
    }
    case mdkString:
    case mdkBlob:
        return BytesToInt(StrValue);
    case mdkUTF8:
        return BytesToInt(UTF8Value);
    default:
        return 0;
    }
}

// Numbers pass through; only text is read differently for a float and a date-time.
double TMinData::GetAsDouble(double (*fromText)(const QByteArray&)) const
{
    // Null reads as 0 for both floats and date-times.
    if (IsNull)
        return 0;
    switch (DataKind) {
    case mdkInteger:
        return IntValue;
    case mdkFloat:
    case mdkDateTime:
        return FloatValue;
    case mdkString:
    case mdkBlob:
        return fromText(StrValue);
    case mdkUTF8:
        return fromText(UTF8Value);
    default:
        return 0;
    }
}

double TMinData::GetAsFloat() const
{
    return GetAsDouble(BytesToFloat);
}

double TMinData::GetAsDateTime() const
{
    return GetAsDouble(BytesToDateTime);
}

void TMinData::SetAsString(const QString& value)
{
    SetAsString(value.toUtf8());
}

void TMinData::SetAsString(const QByteArray& bytes)
{
    // Each setter clears the byte buffers of the other kinds, so only the active kind keeps data.
    StrValue = bytes;
    UTF8Value.clear();
    DataKind = mdkString;
    IsNull = false;
}

void TMinData::SetAsUTF8(const QByteArray& utf8)
{
    UTF8Value = utf8;
    StrValue.clear();
    DataKind = mdkUTF8;
    IsNull = false;
}

void TMinData::SetAsUTF8(const QString& value)
{
    SetAsUTF8(value.toUtf8());
}

void TMinData::SetAsInteger(qint32 value)
{
    IntValue = value;
    StrValue.clear();
    UTF8Value.clear();
    DataKind = mdkInteger;
    IsNull = false;
}

void TMinData::SetAsFloat(double value)
{
    FloatValue = value;
    StrValue.clear();
    UTF8Value.clear();
    DataKind = mdkFloat;
    IsNull = false;
}

void TMinData::SetAsDateTime(double value)
{
    FloatValue = value;
    StrValue.clear();
    UTF8Value.clear();
    DataKind = mdkDateTime;
    IsNull = false;
}

// DataKind is kept; the getters check IsNull first and return their empty value.
void TMinData::SetNull()
{
    StrValue.clear();
    UTF8Value.clear();
    IsNull = true;
}

// ---- TMinDatabase

TMinDatabase::TMinDatabase(void* existingHandle) : OwnsConnection(existingHandle == nullptr) {}

TMinDatabase::~TMinDatabase()
{
    // The descendant has closed the connection; it cannot be reached from here any more.
    FreeQueries();
    // Queries go first, so the transaction destructors find no queries whose pointer they would
    // need to reset.
    FreeTransactions();
}

TMinTransaction* TMinDatabase::GetDefaultTransaction()
{
    if (!FDefaultTransaction)
        FDefaultTransaction = CreateTransaction().release(); // registered, freed with the connection
    return FDefaultTransaction;
}

void TMinDatabase::FreeQueries()
{
    // Each query's destructor erases it from FQueries, so the list shrinks until the loop ends.
    while (!FQueries.empty())
        delete FQueries.back(); // unregisters itself
}

void TMinDatabase::FreeTransactions()
{
    while (!FTransactions.empty())
        delete FTransactions.back();
}

void TMinDatabase::ExecSQL(const QString& sql)
{
    // The query has no transaction of its own here, so the commit applies to the database's
    // default transaction, which every query without one shares.
    std::unique_ptr<TMinQuery> q = CreateQuery();
    q->SetSQL(sql);
    q->Execute();
    q->GetTransaction()->Commit();
    q->Close();
}

// ---- TMinQuery

TMinQuery::TMinQuery(TMinDatabase* database) : FDatabase(database)
{
    // Refused before registering, so a failed construction leaves nothing in any list.
    if (!database)
        throw EPwError(QStringLiteral("[TMinQuery.Create] Invalid Database Object"));
    FDatabase->FQueries.push_back(this);
}

TMinQuery::~TMinQuery()
{
    auto& list = FDatabase->FQueries;
    // Erases every entry of this query from the database's list.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    FFields.clear();
    FParams.clear();
}

void TMinQuery::ClearFields()
{
    while (!FFields.empty())
        FFields.pop_back();
}

void TMinQuery::ClearParams()
{
    while (!FParams.empty())
        FParams.pop_back();
}

TMinTransaction* TMinQuery::GetTransaction()
{
    // Falls back to the database's default transaction, creating it on first use.
    return FTransaction ? FTransaction : FDatabase->GetDefaultTransaction();
}

void TMinQuery::SetTransaction(TMinTransaction* transaction)
{
    FTransaction = transaction;
}

void TMinQuery::SetSQL(const QString& sql)
{
    // Changing the statement closes a query that is active or prepared, so stale fields and state
    // do not carry over.
    if (Active() || Prepared())
        Close();
    FSQL = sql;
}

TMinField* TMinQuery::GetField(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw EPwError(QStringLiteral("[TMinQuery.GetField] Index Out Of Range %1").arg(index));
    return FFields[index].get();
}

TMinParam* TMinQuery::GetParam(int index) const
{
    if (index < 0 || index >= ParamCount())
        throw EPwError(QStringLiteral("[TMinQuery.GetParam] Index Out Of Range %1").arg(index));
    return FParams[index].get();
}

TMinField* TMinQuery::FindField(const QString& name) const
{
    // The first field whose name matches without regard to ASCII case wins when names repeat.
    for (const auto& f : FFields)
        if (SameNameAZ(f->Name, name))
            return f.get();
    return nullptr;
}

TMinParam* TMinQuery::FindParam(const QString& name) const
{
    for (const auto& p : FParams)
        if (SameNameAZ(p->Name, name))
            return p.get();
    return nullptr;
}

TMinField* TMinQuery::GetFieldByName(const QString& name) const
{
    TMinField* f = FindField(name);
    if (!f)
        throw EPwError(QStringLiteral("[TMinQuery.GetFieldByName]Field Not Fount \"%1\"").arg(name));
    return f;
}

TMinParam* TMinQuery::GetParamByName(const QString& name) const
{
    TMinParam* p = FindParam(name);
    if (!p)
        throw EPwError(QStringLiteral("[TMinQuery.GetParamByName] Param Not Found"));
    return p;
}

// ---- TMinTransaction

TMinTransaction::TMinTransaction(TMinDatabase* database) : FDatabase(database)
{
    if (!database)
        throw EPwError(QStringLiteral("[TMinTransaction.Create] Invalid Database Object"));
    FDatabase->FTransactions.push_back(this);
}

TMinTransaction::~TMinTransaction()
{
    // Nothing may keep pointing at a freed transaction.
    for (TMinQuery* q : FDatabase->FQueries)
        if (q->FTransaction == this)
            q->FTransaction = nullptr;
    // Clearing it makes the next GetDefaultTransaction create a new default.
    if (FDatabase->FDefaultTransaction == this)
        FDatabase->FDefaultTransaction = nullptr;
    auto& list = FDatabase->FTransactions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// ---- date-time text

bool EncodeMinDateTime(int year, int month, int day, int hour, int minute, int second, int msec, double& value)
{
    // Zeroed first, so every failure leaves 0 in value.
    value = 0;
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1 || year > 9999)
        return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // Milliseconds of the day as a fraction of a day: 12:00:00.000 gives 43200000 / 86400000 =
    // 0.5.
    const double time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / 86400000.0;
    // Whole days from DayZero plus that fraction; noon two days later gives 2.5.
    value = double(DayZero.daysTo(date)) + time;
    return true;
}

QDateTime DecodeMinDateTime(double value)
{
    // Floor rather than truncation keeps the fraction non-negative: -0.25 gives day -1 with
    // fraction 0.75, that is 18:00 on the day before DayZero.
    double days = std::floor(value);
    qint64 ms = std::llround((value - days) * 86400000.0);
    // Rounding a fraction just below 1 can reach a whole day; it then moves to 00:00 of the next
    // day.
    if (ms >= 86400000) {
        days += 1;
        ms -= 86400000;
    }
    // UTC: a local time zone would turn times inside a daylight-saving gap invalid.
    return QDateTime(DayZero.addDays(qint64(days)), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
}

bool ParseDateTimeText(const QString& text, double& value)
{
    value = 0;
    if (text.isEmpty())
        return false;

    QStringList tokens;
    QString current;
    for (const QChar c : text) {
        // Space, comma, dash, dot, slash and colon all split tokens; repeated separators give no
        // empty tokens.
        if (c == ' ' || c == ',' || c == '-' || c == '.' || c == '/' || c == ':') {
            if (!current.isEmpty())
                tokens << current.toUpper();
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        tokens << current.toUpper();
    if (tokens.size() < 3)
        return false;

    int year = 0;
    int yearIndex = -1;
    // The year is the first four-digit token among the first three.
    for (int i = 0; i < 3; ++i) {
        if (tokens[i].size() == 4 && ReadInt(tokens[i], year)) {
            yearIndex = i;
            break;
        }
    }
    // The middle token is always the month, so only year-first (yyyy mm dd) or year-last (dd mm
    // yyyy) orders are read.
    if (yearIndex < 0 || yearIndex == 1)
        return false;

    // The day is the token on the other side of the month from the year.
    const int day = IntOr(tokens[yearIndex == 0 ? 2 : 0], 0);
    if (day < 1 || day > 31)
        return false;
    int month = 0;
    // A month is a number or an English name, short or full.
    if (!ReadInt(tokens[1], month))
        month = MonthFromName(tokens[1]);
    if (month < 1 || month > 12)
        return false;

    int hour = 0, minute = 0, second = 0, msec = 0;
    if (tokens.size() > 3) {
        bool pm = false, am = false;
        // The first time token holding PM or AM sets the flag and loses those two letters, so
        // "3PM" becomes "3".
        for (int i = 3; i < tokens.size(); ++i) {
            qsizetype at = tokens[i].indexOf(QLatin1String("PM"));
            if (at >= 0) {
                pm = true;
            } else {
                at = tokens[i].indexOf(QLatin1String("AM"));
                am = at >= 0;
            }
            if (at >= 0) {
                tokens[i].remove(at, 2);
                break;
            }
        }
        // A 12-hour time converts here: 3 PM becomes 15, 12 PM stays 12, 12 AM becomes 0.
        hour = IntOr(tokens[3], 100);
        if (pm && hour != 12)
            hour += 12;
        if (am && hour == 12)
            hour = 0;
        if (hour > 23)
            return false;
        if (tokens.size() > 4) {
            minute = IntOr(tokens[4], 100);
            if (minute > 59)
                return false;
        }
        if (tokens.size() > 5) {
            second = IntOr(tokens[5], 100);
            if (second > 59)
                return false;
        }
        if (tokens.size() > 6) {
            bool ok = false;
            // The seventh token is read as digits after a decimal point: "5" gives 0.5 and so 500
            // ms, "123" gives 123 ms; unreadable text counts as 0.
            double fraction = (QStringLiteral("0.") + tokens[6]).toDouble(&ok);
            if (!ok)
                fraction = 0;
            if (fraction >= 1)
                return false;
            msec = int(std::nearbyint(fraction * 1000));
        }
    }
    double result = 0;
    // The last checks happen here, such as a day that does not exist in its month, or a year
    // outside 1..9999.
    if (!EncodeMinDateTime(year, month, day, hour, minute, second, msec, result))
        return false;
    value = result;
    return true;
}
