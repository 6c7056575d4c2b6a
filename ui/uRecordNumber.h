#pragma once

#include <QString>

// A key or lock number as typed is stored trimmed and in upper case.
inline QString TypedNumber(const QString& text)
{
    return text.trimmed().toUpper();
}

enum class TNumberRefusal
{
    None,
    Empty,
    InUse
};

// Why a number (in its stored form) cannot be own's: it is empty, or another record has it. The record's own
// number is no refusal.
template <typename R, typename Find> TNumberRefusal NumberRefusalOf(const QString& number, const R* own, Find find)
{
    if (number.isEmpty())
        return TNumberRefusal::Empty;
    const R* other = find(number);
    return other && other != own ? TNumberRefusal::InUse : TNumberRefusal::None;
}
