#pragma once

#include <cmath>
#include <QBrush>
#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

// Small drawing helpers of the MCH types' key and lock drawings (draw files only).
namespace MCHDraw {

// Drawing colours are stored as $BBGGRR values.
inline QColor Bgr(quint32 value)
{
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

inline int Round(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

inline void SetColours(QPainter& canvas, const QColor& pen, const QColor& brush)
{
    canvas.setPen(QPen(pen, 1, Qt::SolidLine));
    canvas.setBrush(QBrush(brush, Qt::SolidPattern));
}

inline void Restore(QPainter& canvas)
{
    canvas.setBrush(QBrush(Qt::white, Qt::SolidPattern));
    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
}

// Text with its top-left corner at (x, y).
inline void TextOut(QPainter& canvas, const QFontMetrics& fm, int x, int y, const QString& text)
{
    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    canvas.drawText(x, y + fm.ascent(), text);
}

// Text on a white background, centred on x.
inline void CentredTextOnWhite(QPainter& canvas, const QFontMetrics& fm, int x, int y, const QString& text)
{
    if (text.isEmpty())
        return;
    const int width = fm.horizontalAdvance(text);
    const int left = Round(x - width / 2.0);
    canvas.fillRect(left, y, width, fm.height(), Qt::white);
    TextOut(canvas, fm, left, y, text);
}

} // namespace MCHDraw
