/*
 * Draws Mottura C28 keys and locks onto a QPainter. DrawKey paints a blade with its dimples as
 * shaded rings, the side pins as notches on both edges and the top pins as rounded marks, then
 * adds labelled text of the cuts. DrawLock adds the two mask lines below the generic lock drawing.
 * Both take rect's top-left corner and set its right and bottom to the extent drawn.
 */
#include "keying/uSystemType_MotturaC28.h"

#include <algorithm>
#include <cmath>
#include <QBrush>
#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QPolygon>

#include "data/PwTranslate.h"

namespace {

// Drawing colours are stored as $BBGGRR values.
QColor Bgr(quint32 value)
{
    // The low byte goes to red and the high byte to blue.
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

// Rounds with the current rounding mode, which is to nearest by default.
int Round(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

void SetColours(QPainter& canvas, const QColor& pen, const QColor& brush)
{
    canvas.setPen(QPen(pen, 1, Qt::SolidLine));
    canvas.setBrush(QBrush(brush, Qt::SolidPattern));
}

void Restore(QPainter& canvas)
{
    canvas.setBrush(QBrush(Qt::white, Qt::SolidPattern));
    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
}

// y is the top of the line, while drawText wants the baseline.
void TextOut(QPainter& canvas, const QFontMetrics& fm, int x, int y, const QString& text)
{
    canvas.drawText(x, y + fm.ascent(), text);
}

// A missing or empty translation falls back to the code itself.
QString Label(const char* code)
{
    // These codes hold spaces, which the phrase sources cannot hold: the code is its own English text.
    const QString c = QLatin1String(code);
    const QString text = Translator ? Translator->TranslateOptional(c) : QString();
    return (text.isEmpty() ? c : text) + QStringLiteral(": ");
}

// Labels right-aligned on one column, each followed by its value; returns the right end of the widest line.
int LabelledLines(QPainter& canvas, const QFontMetrics& fm, int x, int y, bool rightAligned,
                  const std::vector<std::pair<QString, QString>>& lines)
{
    // Labels share one column as wide as the widest label; rightAligned false left-aligns them.
    int labelWidth = 0;
    for (const auto& line : lines)
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(line.first));
    int right = x + labelWidth;
    for (const auto& [label, value] : lines) {
        const int lx = rightAligned ? x + labelWidth - fm.horizontalAdvance(label) : x;
        TextOut(canvas, fm, lx, y, label);
        TextOut(canvas, fm, x + labelWidth, y, value);
        right = std::max(right, x + labelWidth + fm.horizontalAdvance(value));
        y += fm.height();
    }
    return right;
}

} // namespace

// A null key, or one without cuts, draws nothing and leaves rect empty at its top-left corner.
bool TSystemType_MotturaC28::DrawKey(QPainter& canvas, RKey* key, QRect& rect)
{
    rect.setRight(rect.left());
    rect.setBottom(rect.top());
    if (!key || key->Cuts.isEmpty())
        return true;
    TBytes dimples;
    quint8 side = 0;
    quint8 top = 0;
    SplitCuts(TextToCuts(key->Cuts), dimples, side, top);

    const QFontMetrics fm(canvas.font(), canvas.device());
    const int w = fm.horizontalAdvance(QStringLiteral("0"));
    const int h = fm.height();
    // P is the chamber pitch of two digit widths, and the blade holds at least five chambers past
    // a shoulder of 1.5P.
    const double P = 2.0 * w;
    const int m = std::max(NumberPins, 5);
    const int x0 = rect.left();
    const int x1 = x0 + Round(1.5 * P);
    const int x2 = x1 + Round(m * P);
    const int x3 = x2 + Round(1.2 * 2 * w);
    const int y1 = rect.top() + 1;
    const int y2 = y1 + 2 * h;
    const int b = y2 - y1;
    rect.setRight(x3);
    // The blade is two lines high, with three text lines below it.
    rect.setBottom(y2 + 3 * h);

    SetColours(canvas, Bgr(0xA0A0A0), Bgr(0xE0E0E0));
    QPolygon blade;
    // The tip tapers over 1.5 digit widths and is cut in by 12% of the blade height.
    blade << QPoint(x0, y1) << QPoint(x3 - Round(1.5 * w), y1) << QPoint(x3 - 1, y1 + Round(0.12 * b))
          << QPoint(x3 - 1, y2 - Round(0.12 * b)) << QPoint(x3 - Round(1.5 * w), y2) << QPoint(x0, y2);
    canvas.drawPolygon(blade);

    // Each dimple as rings that darken towards its bottom; the blade has room for m chambers.
    const double r = 0.7 * 2 * w / std::max<qsizetype>(CutSymbols.size(), 1);
    const int yd = y2 - Round(b / 4.0);
    // Rings go from the widest, of radius (depth + 1) * r, down to r. With seven cut symbols r is
    // 0.2 digit widths, so depth 6 gives a radius of 1.4.
    for (std::size_t i = 0; i < dimples.size() && i < static_cast<std::size_t>(m); ++i) {
        const int cx = x1 + Round((w / 2) + static_cast<double>(i) * P);
        quint32 colour = 0xA0A0A0;
        for (int k = dimples[i]; k >= 0; --k) {
            const int radius = Round((k + 1) * r);
            SetColours(canvas, Bgr(colour), Bgr(colour));
            canvas.drawEllipse(QPoint(cx, yd), radius, radius);
            // Each inner ring is 0x0A darker per channel, stopping at 0.
            colour = colour >= 0x0A0A0A ? colour - 0x0A0A0A : 0;
        }
    }

    SetColours(canvas, Qt::white, Qt::white);
    // A white strip under the blade clears the text area.
    canvas.drawRect(QRect(QPoint(x0, y2 + 1), QPoint(x3 - 1, y2 + h - 1)));

    // Notches are 0.2P wide at the bottom and 10% of the blade deep, and element k sits (k + 1)
    // pitches past the shoulder.
    const int sn = Round(0.2 * P);
    const int tn = Round(0.1 * b);
    SetColours(canvas, Qt::white, Bgr(0x4040FF));
    for (int k = 0; k < 4; ++k) {
        if (!(side & (1u << k)))
            continue;
        const int x = x1 + Round((k + 1) * P - sn / 2.0);
        QPolygon upper;
        upper << QPoint(x - 2 * sn, y1 + 1) << QPoint(x - sn, y1 + tn) << QPoint(x + sn, y1 + tn)
              << QPoint(x + 2 * sn, y1 + 1);
        canvas.drawPolygon(upper);
        QPolygon lower;
        lower << QPoint(x - 2 * sn, y2) << QPoint(x - sn, y2 - tn) << QPoint(x + sn, y2 - tn) << QPoint(x + 2 * sn, y2);
        canvas.drawPolygon(lower);
    }

    const int st = Round(0.3 * P);
    const int tt = Round(0.2 * P);
    const int yq = y1 + Round(b / 4.0);
    // Top pins are rounded marks on the upper quarter line of the blade.
    SetColours(canvas, Qt::black, Bgr(0xA0A0A0));
    for (int k = 0; k < 4; ++k) {
        if (!(top & (1u << k)))
            continue;
        const int x = x1 + Round((k + 1) * P - st / 2.0);
        canvas.drawRoundedRect(QRect(QPoint(x - st, yq - tt), QPoint(x + st - 1, yq + tt - 1)), tt / 2.0, tt / 2.0);
    }

    Restore(canvas);
    // The dimple line shows the first NumberPins characters of the stored text, which is where
    // CutsToText puts the dimples.
    const int right = LabelledLines(canvas, fm, x0, y2 + 1, true,
                                    {{Label("Dimple Cuts"), key->Cuts.left(NumberPins)},
                                     {Label("Side Cuts"), MaskText(side)},
                                     {Label("Top Cuts"), MaskText(top)}});
    rect.setRight(std::max(rect.right(), right));
    return true;
}

// A failed generic drawing is passed on, and masks missing from the pinning show as 0000.
bool TSystemType_MotturaC28::DrawLock(QPainter& canvas, RLock* lock, QRect& rect)
{
    if (!TSystemType_GenericInline::DrawLock(canvas, lock, rect))
        return false;
    qint32 top = -1;
    qint32 side = -1;
    PinningMasks(lock->Pinning, top, side);
    const QFontMetrics fm(canvas.font(), canvas.device());
    // The mask lines start at the bottom that the generic drawing left.
    const int y = rect.bottom();
    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    const int right =
        LabelledLines(canvas, fm, rect.left(), y, false,
                      {{Label("Top Pins"), MaskText(static_cast<quint8>(std::max(top, 0)))},
                       {Label("Side Pins"), MaskText(static_cast<quint8>(std::max(side, 0)))}});
    const int labels = std::max(fm.horizontalAdvance(Label("Top Pins")), fm.horizontalAdvance(Label("Side Pins")));
    rect.setBottom(y + 2 * fm.height());
    // The width covers the widest label plus four digits, even if the lines drew narrower.
    rect.setRight(std::max({rect.right(), right, rect.left() + labels + fm.horizontalAdvance(QStringLiteral("0000"))}));
    return true;
}
