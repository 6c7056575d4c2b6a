#include "keying/uSystemType_GenericInline.h"

// Placeholder bodies until the pinning code lands.

bool TSystemType_GenericInline::KeyOpensLock(RKey*, RLock*)
{
    return false;
}

void TSystemType_GenericInline::UpdateLockPinning(RLock*, bool) {}

bool TSystemType_GenericInline::CutsFitShearLines(const TBytes&, const TShearLines&)
{
    return false;
}

bool TSystemType_GenericInline::CheckMinPinSize(const TShearLines&)
{
    return true;
}

TShearLines TSystemType_GenericInline::GetShearLines(RLock*, const TBytes&, RKey*)
{
    return {};
}

QString TSystemType_GenericInline::ShearLinesToPinning(const TShearLines&)
{
    return {};
}

QStringList TSystemType_GenericInline::SplitPinning(const QString& pinning)
{
    return pinning.split(QLatin1Char('/'));
}

QChar TSystemType_GenericInline::PinValueToSymbol(quint8 value)
{
    return value < 10 ? QChar(u'0' + value) : QChar(u'A' + (value - 10));
}

qint32 TSystemType_GenericInline::PinSymbolToValue(QChar)
{
    return -1;
}
