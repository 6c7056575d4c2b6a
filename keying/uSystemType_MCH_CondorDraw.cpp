/*
 * Draws a Condor key and lock. DrawKey turns the key text back into cuts with TextToCuts and
 * splits them with SplitCuts. It then draws a blade outline, nested circles for the dimples, a
 * stepped groove for the snake and paired notches for each cut side pin, with three text rows
 * underneath. Every size comes from the width and height of a digit in the canvas font. DrawLock
 * reads the side value that follows a caret in the pinning and passes it to the shared matrix lock
 * drawing. Both methods report the area they cover through rect.
 */
#include "keying/uSystemType_MCH_Condor.h"
#include "keying/uSystemType_MCH_MatrixDraw.h"

#include <algorithm>
#include <QPoint>
#include <QPolygon>
#include <QRect>

#include "data/PwTranslate.h"

using namespace MCHDraw;

namespace {

QString Tr(const char* code)
{
    const QString c = QString::fromLatin1(code);
    return Translator ? Translator->Translate(c) : c;
}

} // namespace

bool TSystemType_MCH_Condor::DrawKey(QPainter& canvas, RKey* key, QRect& rect)
{
    // The rect shrinks to its top-left corner first, so a false return leaves the caller an empty
    // area.
    rect.setRight(rect.left());
    rect.setBottom(rect.top());
    if (!key || key->Cuts.isEmpty())
        return false;
    // Text that TextToCuts rejects comes back as empty cuts, and nothing is drawn.
    const TBytes cuts = TextToCuts(key->Cuts);
    if (cuts.empty())
        return false;
    TBytes dimples;
    TSnakeDepths snake;
    quint8 side = 0;
    SplitCuts(cuts, dimples, snake, side);

    const QFontMetrics fm(canvas.font(), canvas.device());
    const int w = fm.horizontalAdvance(QStringLiteral("0"));
    const int h = fm.height();
    // P is one chamber pitch of two digit widths. For w = 8, P = 16, x1 = x0 + 24 and x2 = x1 +
    // 80, and the tip ends at x2 + Round(19.2).
    const double P = 2.0 * w;
    const int x0 = rect.left();
    const int x1 = x0 + Round(1.5 * P);
    const int x2 = x1 + Round(5 * P);
    const int x3 = x2 + Round(1.2 * 2 * w);
    const int y1 = rect.top() + 1;
    const int y2 = y1 + 2 * h;
    // b is the blade height, two text lines, and the groove and notch depths are fractions of it.
    // The rect's bottom leaves three lines below for the text.
    const int b = y2 - y1;
    rect.setRight(x3);
    rect.setBottom(y2 + 3 * h);

    SetColours(canvas, Bgr(0xA0A0A0), Bgr(0xE0E0E0));
    QPolygon blade;
    blade << QPoint(x0, y1) << QPoint(x3 - Round(1.5 * w), y1) << QPoint(x3 - 1, y1 + Round(0.12 * b))
          << QPoint(x3 - 1, y2 - Round(0.12 * b)) << QPoint(x3 - Round(1.5 * w), y2) << QPoint(x0, y2);
    canvas.drawPolygon(blade);

    // A dimple of depth t is t + 1 nested circles, each one darker.
    const int yc = y2 - Round(b / 3.0);
    // The ring step shrinks as the symbol count grows, so the deepest dimple stays inside its
    // pitch. With 7 symbols and w = 8, r is about 0.91, and depth 6 gives an outer radius of
    // Round(8.2), half of P.
    const double r = 0.4 * 2 * w / std::max<qsizetype>(CutSymbols.size(), 1);
    for (std::size_t i = 0; i < dimples.size(); ++i) {
        // w / 2 is an integer division, done before the conversion to double.
        const int xc = x1 + Round((w / 2) + static_cast<double>(i) * P);
        quint32 colour = 0xA0A0A0;
        // The rings are drawn largest first, so each smaller, darker ring lands on top and stays
        // visible.
        for (int k = dimples[i]; k >= 0; --k) {
            const int radius = Round((k + 3) * r);
            SetColours(canvas, Bgr(colour), Bgr(colour));
            canvas.drawEllipse(QPoint(xc, yc), radius, radius);
            colour = colour >= 0x0A0A0A ? colour - 0x0A0A0A : 0;
        }
    }

    SetColours(canvas, Bgr(0xA07070), Bgr(0xA07070));
    QPolygon groove;
    // The groove starts at the tip's upper corner and runs back along the top edge to just before
    // the first dimple. It then adds a flat of two points for each snake position, and drawPolygon
    // closes the shape.
    groove << QPoint(x3 - 1, y1 + Round(0.4 * b)) << QPoint(x3 - 1, y1 + Round(0.12 * b))
           << QPoint(x3 - Round(1.5 * w), y1) << QPoint(x1 - w, y1);
    for (int k = 0; k < 5; ++k) {
        const int xk = x1 + Round(k * P + P);
        // Depth d drops its flat (d + 2) steps of Round(0.1 * b). With b = 32 the step is 3, so
        // depth 2 sits 12 below y1.
        const int yk = y1 + (snake[static_cast<std::size_t>(k)] + 2) * Round(0.1 * b);
        groove << QPoint(xk - Round(0.2 * P), yk) << QPoint(xk + Round(0.2 * P), yk);
    }
    canvas.drawPolygon(groove);

    SetColours(canvas, Qt::white, Qt::white);
    const int s = Round(0.2 * P);
    for (int k = 0; k < 5; ++k) {
        // Only the set bits of the side mask get notches, mirrored on the top and bottom edges at
        // x1 + (k + 0.5) pitches.
        if (!(side & (1u << k)))
            continue;
        const int x = x1 + Round((k + 1) * P - P / 2);
        QPolygon upper, lower;
        upper << QPoint(x - 2 * s, y1 - 1) << QPoint(x - s, y1 + Round(0.1 * b)) << QPoint(x + s, y1 + Round(0.1 * b))
              << QPoint(x + 2 * s, y1 - 1);
        lower << QPoint(x - 2 * s, y2 + 1) << QPoint(x - s, y2 - Round(0.1 * b)) << QPoint(x + s, y2 - Round(0.1 * b))
              << QPoint(x + 2 * s, y2 + 1);
        canvas.drawPolygon(upper);
        canvas.drawPolygon(lower);
    }

    // Side pins are shown as 0 or 1, first pin first, so mask 5 reads "10100". Snake depths are
    // shown one-based.
    QString sideText, snakeText;
    for (int k = 0; k < 5; ++k) {
        sideText += side & (1u << k) ? QLatin1Char('1') : QLatin1Char('0');
        snakeText += QString::number(snake[static_cast<std::size_t>(k)] + 1);
    }
    const QString labels[3] = {Tr("Dimple_Cuts") + QStringLiteral(": "), Tr("Side_Cuts") + QStringLiteral(": "),
                               Tr("Snake_Cuts") + QStringLiteral(": ")};
    // The dimple row is taken straight from the key text after the two-character snake code, not
    // rebuilt from the parsed cuts.
    const QString values[3] = {key->Cuts.mid(2, NumberPins), sideText, snakeText};
    int column = 0;
    for (const QString& label : labels)
        column = std::max(column, fm.horizontalAdvance(label));
    for (int line = 0; line < 3; ++line) {
        const int y = y2 + 1 + line * h;
        TextOut(canvas, fm, x0 + column - fm.horizontalAdvance(labels[line]), y, labels[line]);
        TextOut(canvas, fm, x0 + column, y, values[line]);
        rect.setRight(std::max(rect.right(), x0 + column + fm.horizontalAdvance(values[line])));
    }
    Restore(canvas);
    return true;
}

bool TSystemType_MCH_Condor::DrawLock(QPainter& canvas, RLock* lock, QRect& rect)
{
    qint32 side = 0;
    if (lock) {
        // The side value is the integer after the first caret; with no lock, no caret or no number
        // it stays 0.
        const qsizetype caret = lock->Pinning.indexOf(QLatin1Char('^'));
        if (caret >= 0)
            side = lock->Pinning.mid(caret + 1).toInt();
    }
    return DrawMatrixLock(canvas, lock, rect, 0x808080, side);
}
