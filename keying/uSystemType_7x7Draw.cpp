/*
 * Draws a 7x7 key face on: a grey blade with a bevelled tip, and for each cut a stack of
 * concentric discs, one per depth step, darkening inward, with the cut's symbol printed above it.
 * Every size follows the width of a "0" in the canvas font. rect is widened to the area drawn, so
 * the caller learns how much space the picture took.
 */
#include "keying/uSystemType_7x7.h"

#include <cmath>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

namespace {

// Reads a 0xBBGGRR value: the low byte is red, the high byte blue.
QColor Bgr(quint32 value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

int Round(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

bool TSystemType_7x7::DrawKey(QPainter& canvas, RKey* key, QRect& rect)
{
    // rect starts with zero size, so a false return reports nothing drawn.
    rect.setRight(rect.left());
    rect.setBottom(rect.top());
    if (!key || key->Cuts.isEmpty())
        return false;
    const TBytes cuts = TextToCuts(ApplyReverseBitting(key->Cuts));

    const QFontMetrics fm(canvas.font(), canvas.device());
    const double w = fm.horizontalAdvance(QStringLiteral("0"));
    const double pitch = 2 * w;
    // One ring per depth step.
    const double r = 0.9 * pitch / std::max<qsizetype>(CutSymbols.size(), 1);

    const int x0 = rect.left();
    const int x1 = x0 + Round(1.3 * 2 * w);
    // With w = 8 and 7 pins: pitch is 16, x1 = x0 + Round(20.8) = x0 + 21, and x2 = x1 + 112.
    const int x2 = x1 + Round(NumberPins * pitch);
    const int x3 = x2 + Round(1.3 * 2 * w);
    const int y0 = rect.top();
    const int y1 = y0 + 1;
    // Centre line of the holes, below the row of symbols.
    const int yc = Round(y1 + pitch + 1.1 * 2 * w);
    const int y3 = Round(yc + pitch);
    rect.setRight(x3 + 1);
    rect.setBottom(y3 + 1);

    // The blade with its bevelled tip at the far end (the left one when the bitting reads backwards).
    const int bevelDepth = Round((y3 - y0) / 5.0);
    const int bevelLength = Round(1.3 * pitch);
    QPolygon blade;
    if (!ReverseBitting)
        blade << QPoint(x0 - 1, y0) << QPoint(x3 - bevelLength, y0) << QPoint(x3, y0 + bevelDepth)
              << QPoint(x3, y3 - bevelDepth) << QPoint(x3 - bevelLength, y3) << QPoint(x0 - 1, y3);
    else
        blade << QPoint(x3, y0) << QPoint(x0 - 1 + bevelLength, y0) << QPoint(x0 - 1, y0 + bevelDepth)
              << QPoint(x0 - 1, y3 - bevelDepth) << QPoint(x0 - 1 + bevelLength, y3) << QPoint(x3, y3);
    canvas.setPen(QPen(Bgr(0xA0A0A0), 1, Qt::SolidLine));
    canvas.setBrush(QBrush(Bgr(0xE0E0E0), Qt::SolidPattern));
    canvas.drawPolygon(blade);

    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const int cx = x1 + Round(double(i) * pitch + pitch / 2);
        quint32 shade = 0xA0A0A0;
        // Depth k gives k discs, largest first so each smaller one paints over it. With r = 4,
        // depth 3 draws radii 12, 8 and 4 in shades 0xA0A0A0, 0x969696 and 0x8C8C8C.
        for (int k = cuts[i]; k >= 1; --k) {
            const int radius = Round(k * r);
            canvas.setPen(QPen(Bgr(shade), 1, Qt::SolidLine));
            canvas.setBrush(QBrush(Bgr(shade), Qt::SolidPattern));
            canvas.drawEllipse(QPoint(cx, yc), radius, radius);
            shade -= 0x0A0A0A;
        }
        // The centre dot takes the shade one step past the innermost disc. Depth 0 draws no disc
        // and a dot in 0xA0A0A0.
        canvas.setPen(QPen(Bgr(shade), 1, Qt::SolidLine));
        canvas.drawPoint(cx, yc);

        const QString symbol(DepthToSymbol(cuts[i]));
        canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
        canvas.setBackgroundMode(Qt::TransparentMode);
        canvas.drawText(cx - fm.horizontalAdvance(symbol) / 2, y1 + fm.ascent(), symbol);
    }

    // Leaves a white brush and a black pen on the canvas after drawing.
    canvas.setBrush(QBrush(Qt::white, Qt::SolidPattern));
    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    return true;
}
