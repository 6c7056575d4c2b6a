/*
 * Draws the Matrix key and the pin-chart lock picture with QPainter, scaling both from the canvas
 * font: a digit's width sets the pitch and the line height sets the text rows. DrawKey splits the
 * parsed cuts into dimples and the five-position snake. It draws a blade with dimple cuts from the
 * top edge and the snake groove near the lower edge. DrawLock hands over to DrawMatrixLock, which
 * stacks each pin-chart row's pins in the dimple chambers and draws depth bands for the snake
 * columns. Both leave rect covering what they drew, or empty at its top-left corner when they
 * return false, and reset pen and brush after drawing.
 */
#include "keying/uSystemType_MCH_Matrix.h"
#include "keying/uSystemType_MCH_MatrixDraw.h"

#include <algorithm>
#include <QPoint>
#include <QPolygon>
#include <QRect>

using namespace MCHDraw;

bool TSystemType_MCH_Matrix::DrawKey(QPainter& canvas, RKey* key, QRect& rect)
{
    // Collapse rect to its top-left corner first, so every false return below reports an empty
    // area.
    rect.setRight(rect.left());
    rect.setBottom(rect.top());
    if (!key || key->Cuts.isEmpty())
        return false;
    // The stored text goes through ApplyReverseBitting before parsing; text that parses to no cuts
    // draws nothing.
    const TBytes cuts = TextToCuts(ApplyReverseBitting(key->Cuts));
    if (cuts.empty())
        return false;
    TBytes dimples;
    TSnakeDepths snake;
    SplitCuts(cuts, dimples, snake);

    const QFontMetrics fm(canvas.font(), canvas.device());
    const int w = fm.horizontalAdvance(QStringLiteral("0"));
    const int h = fm.height();
    // P is one position's pitch (two digit widths), d the pixels per depth step so the deepest cut
    // reaches one pitch down, c half a dimple floor's width. With a digit 8 wide and DeepestCut 4:
    // P 16, d 4, c 4.
    const int depths = std::max(DeepestCut, 1);
    const double P = 2.0 * w;
    const double d = P / depths;
    const int c = Round(P / 4);

    // Columns: a 1.5-pitch margin, one pitch per dimple, a two-pitch tip. Rows: depth symbols,
    // then the blade from y1 to y4 with its point at y3, then the snake digits under y4. With P 16
    // and 6 pins: x1 = x0 + 24, x2 = x1 + 96, x3 = x2 + 32, y3 = y1 + 19, y4 = y3 + 16.
    const int x0 = rect.left();
    const int x1 = x0 + Round(1.5 * P);
    const int x2 = x1 + Round(NumberPins * P);
    const int x3 = x2 + Round(2 * P);
    const int y0 = rect.top();
    const int y1 = y0 + h;
    const int y3 = y1 + Round(1.2 * depths * d);
    const int y4 = y3 + Round(depths * d);
    rect.setRight(x3);
    rect.setBottom(y4 + h);

    SetColours(canvas, Bgr(0xF0A0A0), Bgr(0xF0A0A0));
    QPolygon blade;
    blade << QPoint(x0, y1 + 1) << QPoint(x2 + Round(P), y1 + 1) << QPoint(x3, y3) << QPoint(x2 + Round(P), y4)
          << QPoint(x0, y4);
    canvas.drawPolygon(blade);

    SetColours(canvas, Qt::white, Qt::white);
    // A cut's top half-width grows from c with depth and reaches a whole pitch at MaxAdjDiff
    // steps, so a cut that deep opens as far as its neighbours' centres. With P 16, c 4, d 4 and
    // MaxAdjDiff 2: slope 1.5, and a depth-1 cut is 8 wide at its floor and 20 at the top.
    const double slope = (P - c) / (std::max(MaxAdjDiff, 1) * d);
    for (std::size_t i = 0; i < dimples.size(); ++i) {
        const int x = x1 + Round(static_cast<double>(i) * P + P / 2);
        const int y = y1 + Round(dimples[i] * d);
        const int half = Round((y - y1) * slope) + c;
        QPolygon cut;
        cut << QPoint(x - c, y) << QPoint(x - half, y1) << QPoint(x + half, y1) << QPoint(x + c, y);
        canvas.drawPolygon(cut);
    }

    // Each dimple's depth symbol is centred over its cut on the top row.
    for (std::size_t i = 0; i < dimples.size(); ++i) {
        const QString symbol(DepthToSymbol(dimples[i]));
        const int x = x1 + Round(static_cast<double>(i) * P + P / 2);
        TextOut(canvas, fm, Round(x - fm.horizontalAdvance(symbol) / 2.0), y0, symbol);
    }
    // The first two characters of the stored, unparsed cut text go at the top-left, over the
    // margin.
    TextOut(canvas, fm, x0, y0, key->Cuts.left(2));

    // The snake groove along the lower edge, each position flat over half a pitch.
    std::array<int, 5> xs{}, top{};
    // Position k's flat starts one pitch past x1 plus k pitches; deeper snake depths sit higher,
    // the top edge 3.2 depth steps above y4 at depth 0 and 0.8 steps higher per depth. With d 4:
    // depth 0 at y4 - 13, depth 2 at y4 - 19.
    for (int k = 0; k < 5; ++k) {
        xs[k] = x1 + Round(P) + Round(k * P);
        top[k] = y4 - Round(0.8 * (snake[k] + 4) * d);
    }
    // The groove is two depth steps thick and runs one pitch past the last position, cut back to
    // the tip column x3.
    const int band = Round(2 * d);
    const int half = Round(P / 2);
    const int end = std::min(xs[4] + Round(P), x3);
    SetColours(canvas, Bgr(0xA07070), Bgr(0xA07070));
    // Top edge left to right through each flat, bottom edge back right to left, so neighbouring
    // flats join with slopes; the ellipse rounds the groove's start.
    QPolygon groove;
    for (int k = 0; k < 5; ++k)
        groove << QPoint(xs[k], top[k]) << QPoint(xs[k] + half, top[k]);
    groove << QPoint(end, top[4]) << QPoint(end, top[4] + band);
    for (int k = 4; k >= 0; --k)
        groove << QPoint(xs[k] + half, top[k] + band) << QPoint(xs[k], top[k] + band);
    canvas.drawPolygon(groove);
    const int r = Round(P / 4);
    canvas.drawEllipse(QRect(QPoint(xs[0] - r, top[0]), QPoint(xs[0] + r, top[0] + band)));

    // Snake depths 0..2 are labelled 1..3 under the blade, centred on each flat.
    for (int k = 0; k < 5; ++k) {
        const QString depth = QString::number(snake[k] + 1);
        TextOut(canvas, fm, Round(xs[k] + half / 2.0 - fm.horizontalAdvance(depth) / 2.0), y4 + 1, depth);
    }
    Restore(canvas);
    return true;
}

bool TSystemType_MCH_Matrix::DrawLock(QPainter& canvas, RLock* lock, QRect& rect)
{
    // -1 leaves out the side-pin row.
    return DrawMatrixLock(canvas, lock, rect, 0xC0C0C0, -1);
}

bool TSystemType_MCH_Matrix::DrawMatrixLock(QPainter& canvas, RLock* lock, QRect& rect, quint32 lineColour,
                                            qint32 sidePins)
{
    const APinChart rows = PinChart(lock);
    if (rows.empty()) {
        rect.setRight(rect.left());
        rect.setBottom(rect.top());
        return false;
    }
    const QFontMetrics fm(canvas.font(), canvas.device());
    const int w = fm.horizontalAdvance(QStringLiteral("0"));
    const int h = fm.height();
    // Pin and column widths are made odd so a pin sits with equal margins in its column: a digit 8
    // wide gives pw 13 and cw 21, leaving 4 pixels each side.
    int pw = Round(1.5 * w);
    if (pw % 2 == 0)
        ++pw;
    int cw = Round(2.5 * w);
    if (cw % 2 == 0)
        ++cw;
    const int depths = std::max(DeepestCut, 1);
    const double u = static_cast<double>(h) / depths;
    // Every row is read at rows[0]'s width; the last up to five columns are the snake, the rest
    // dimple chambers.
    const int n = static_cast<int>(rows[0].Pins.size());
    const int snakeColumns = std::min(n, 5);
    const int dimpleColumns = n - snakeColumns;
    const int r = static_cast<int>(rows.size());

    // Chamber height is the largest summed column (NoPin skipped), at least DeepestCut; base adds
    // one text row for the point of a kind-1 pin. With stack 10, h 16 and DeepestCut 8: u 2, base
    // = top + 36.
    int stack = DeepestCut;
    for (int col = 0; col < dimpleColumns; ++col) {
        int sum = 0;
        for (const RPinChartRow& row : rows)
            if (row.Pins[static_cast<std::size_t>(col)] != NoPin)
                sum += row.Pins[static_cast<std::size_t>(col)];
        stack = std::max(stack, sum);
    }
    const int x0 = rect.left();
    const int top = rect.top();
    const int base = top + Round(stack * u + h);

    for (int col = 0; col < dimpleColumns; ++col) {
        const int xc = x0 + cw * col;
        const int xl = xc + cw / 2 - pw / 2;
        const int xr = xl + pw;
        SetColours(canvas, Bgr(0xD0D0D0), Bgr(0xD0D0D0));
        canvas.drawRect(QRect(QPoint(xl, top), QPoint(xr - 1, base - 1)));
        // Pins stack upwards from base in row order, each starting where the previous ended,
        // clamped at the chamber top.
        int y = base;
        for (int k = 0; k < r; ++k) {
            const RPinChartRow& row = rows[static_cast<std::size_t>(k)];
            const quint8 v = row.Pins[static_cast<std::size_t>(col)];
            if (v == NoPin)
                continue;
            const quint32 colour = row.Kind == 2 ? 0x70E070 : row.Kind == 3 ? 0x066CEA : 0xE07070;
            SetColours(canvas, Qt::black, Bgr(colour));
            int pinTop;
            // Kind-1 pins get a pointed foot and h extra length, so even a zero-length one shows;
            // other kinds are plain bars, skipped when under one pixel.
            if (row.Kind == 1) {
                pinTop = std::max(y - Round(v * u + h), top);
                QPolygon pin;
                pin << QPoint(xl + pw / 2, y) << QPoint(xl, Round(y - h / 4.0)) << QPoint(xl, pinTop)
                    << QPoint(xr - 1, pinTop) << QPoint(xr - 1, Round(y - h / 4.0));
                canvas.drawPolygon(pin);
            } else {
                pinTop = std::max(y - Round(v * u), top);
                if (y - pinTop >= 1)
                    canvas.drawRect(QRect(QPoint(xl, pinTop), QPoint(xr - 1, y - 1)));
            }
            y = pinTop;
            // Row k's text lies (r - 1 - k) rows below base, so the texts read bottom-up in the
            // order the pins stack.
            CentredTextOnWhite(canvas, fm, xc + cw / 2, base + (r - 1 - k) * h,
                               row.Texts[static_cast<std::size_t>(col)]);
        }
    }
    canvas.setPen(QPen(Bgr(lineColour), 1, Qt::SolidLine));
    // A line runs under the text rows of kind-1 and kind-3 entries, across the dimple columns
    // only.
    for (int k = 0; k < r; ++k) {
        const qint32 kind = rows[static_cast<std::size_t>(k)].Kind;
        if (kind == 1 || kind == 3)
            canvas.drawLine(x0, base + (r - k) * h, x0 + cw * dimpleColumns, base + (r - k) * h);
    }
    const int textEnd = base + r * h;

    // Snake columns: the type on top, the three depth bands, a white bar over the depths it opens.
    const int bandTop = top + Round(1.2 * h);
    // The snake depth area is 2h tall, starting 1.2 rows down below the type text; f splits it
    // into the five steps Opens counts in.
    const double f = 2.0 * h / 5;
    // A type opens from step a - 0.5 to step b + 0.5: with h 15, f is 6, and type 3 ({1, 3}) gets
    // a bar from bandTop + 3 to bandTop + 21.
    static constexpr double Opens[6][2] = {{1, 2}, {2, 3}, {3, 4}, {1, 3}, {2, 4}, {1, 4}};
    for (int s = 0; s < snakeColumns; ++s) {
        const int col = dimpleColumns + s;
        const int xc = x0 + cw * col;
        const int xl = xc + cw / 2 - pw / 2;
        // The first chart row carries the snake pin type; values above 5 draw no bar.
        const quint8 type = rows[0].Pins[static_cast<std::size_t>(col)];
        CentredTextOnWhite(canvas, fm, xc + cw / 2, top, rows[0].Texts[static_cast<std::size_t>(col)]);
        // All three bands start at bandTop with shrinking heights, so each darker one covers the
        // top of the one before, leaving three shades a third each.
        const int heights[3] = {2 * h, Round(0.6666 * 2 * h), Round(0.3333 * 2 * h)};
        const quint32 colours[3] = {0xF09090, 0xD07070, 0xB05050};
        for (int b = 0; b < 3; ++b) {
            SetColours(canvas, Bgr(colours[b]), Bgr(colours[b]));
            canvas.drawRect(QRect(xl, bandTop, pw, heights[b]));
        }
        if (type <= 5) {
            SetColours(canvas, Qt::white, Qt::white);
            const int from = bandTop + Round((Opens[type][0] - 0.5) * f);
            const int to = bandTop + Round((Opens[type][1] + 0.5) * f);
            canvas.drawRect(QRect(xl + pw / 4, from, std::max(pw / 2, 1), std::max(to - from, 1)));
        }
        // Bit s of sidePins is printed under snake column s.
        if (sidePins >= 0)
            CentredTextOnWhite(canvas, fm, xc + cw / 2, bandTop + 2 * h + 1,
                               (sidePins >> s) & 1 ? QStringLiteral("1") : QStringLiteral("0"));
    }
    int snakeEnd = bandTop + 2 * h;
    if (sidePins >= 0)
        snakeEnd += 1 + h;

    Restore(canvas);
    // rect covers all n columns and reaches whichever ends lower: the dimple texts or the snake
    // bands with their side-pin row.
    rect.setRight(x0 + cw * n);
    rect.setBottom(std::max(textEnd, snakeEnd));
    return true;
}
