#include "keying/uSystemType_GenericInline.h"

// Placeholder bodies until the drawing and counting code lands.

bool TSystemType_GenericInline::DrawKey(QPainter& canvas, RKey* key, QRect& rect)
{
    return TSystemType::DrawKey(canvas, key, rect);
}

bool TSystemType_GenericInline::DrawLock(QPainter& canvas, RLock* lock, QRect& rect)
{
    return TSystemType::DrawLock(canvas, lock, rect);
}

APinningRows TSystemType_GenericInline::GetPinningRows(RLock*)
{
    return {};
}

QString TSystemType_GenericInline::GetPinText(quint8, qint32)
{
    return {};
}

void TSystemType_GenericInline::CountKey(RJobKey*, qint32 quantity, RHardwareCounter& counter)
{
    if (quantity > 0)
        counter.KeyBlanks += quantity;
}

void TSystemType_GenericInline::CountLock(RJobLock*, qint32, RHardwareCounter&) {}
