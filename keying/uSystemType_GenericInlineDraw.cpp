/*
 * Draws a key blade with its cuts and a lock's pin stacks on a QPainter, and counts the blanks,
 * cylinders, hardware and pins a job needs. All sizes come from the canvas font's digit width and
 * line height. Lock data flows from the pinning text through GetPinningRows, which makes one row
 * per pin layer, then PinChart, which adds a label for each pin via PinChartText and GetPinText,
 * and then DrawLock. Both draw methods write the drawn bounds into rect and leave it at zero size
 * when they draw nothing. On success they reset the pen to black and the brush to white.
 */
#include "keying/uSystemType_GenericInline.h"

#include <algorithm>
#include <cmath>
#include <QBrush>
#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QPolygon>

#include "keying/uSystemTypeHost.h"

namespace {

// Drawing colours are stored as $BBGGRR values.
QColor Bgr(quint32 value)
{
    // The low byte becomes red and the high byte blue, so 0xF0A0A0 gives red 0xA0, green 0xA0 and
    // blue 0xF0.
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

int Round(double v)
{
    // nearbyint follows the current rounding mode, which by default sends ties to the even
    // integer, so 2.5 becomes 2.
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

// Text drawn with its top-left corner at (x, y), as the canvas's text output does it.
void TextOut(QPainter& canvas, const QFontMetrics& fm, int x, int y, const QString& text)
{
    // drawText places the baseline at y, so adding the ascent puts the top of the glyphs at y.
    canvas.drawText(x, y + fm.ascent(), text);
}

// The rectangle from corner (x1, y1) to corner (x2, y2), with the right and bottom edges outside it, so that
// boxes drawn side by side share no line.
void Rectangle(QPainter& canvas, int x1, int y1, int x2, int y2)
{
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    // A zero-width or zero-height box draws nothing.
    if (right - left < 1 || bottom - top < 1)
        return;
    // A QRect built from two points includes both corners, so right - 1 and bottom - 1 leave the
    // far edges outside. For example, (0,0)-(10,5) covers 10 by 5 pixels.
    canvas.drawRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

} // namespace

bool TSystemType_GenericInline::DrawKey(QPainter& canvas, RKey* key, QRect& rect)
{
    // rect is collapsed first so that a failed call still reports an empty area.
    rect.setRight(rect.left());
    rect.setBottom(rect.top());
    if (!key || key->Cuts.isEmpty())
        return false;
    const TBytes cuts = TextToCuts(ApplyReverseBitting(key->Cuts));

    const QFontMetrics fm(canvas.font(), canvas.device());
    const int W = fm.horizontalAdvance(QStringLiteral("0"));
    const int H = fm.height();
    // A type with a single cut symbol has no depth steps; one step keeps the blade drawable.
    const int depths = std::max(DeepestCut, 1);
    // u is the spacing between cut positions, a is the offset to a cut's centre, d is the pixels
    // per depth step (so full depth spans about u), and t is half the width of a cut's flat
    // bottom.
    const double u = 2.0 * W;
    const double a = u / 2;
    const double d = u / depths;
    const int t = Round(u / 4);
    // s widens a notch's mouth with depth, so a cut MaxAdjDiff steps deep opens to half-width u
    // and reaches its neighbour's centre. With W=8, DeepestCut=8 and MaxAdjDiff=2 you get u=16,
    // d=2, t=4 and s=3. A depth-2 cut is 4 px deep and its mouth gets w = 12 + 4 = 16.
    const double s = (u - t) / (std::max(MaxAdjDiff, 1) * d);

    // Columns run as one u of shoulder, one u per pin, then one u of tip. Rows run as one text
    // line, the cut zone, then half a cut zone of solid blade.
    const int x0 = rect.left();
    const int x1 = x0 + Round(u);
    const int x2 = x1 + Round(NumberPins * u);
    const int x3 = x2 + Round(u);
    const int y0 = rect.top();
    const int y1 = y0 + H;
    const int y2 = y1 + Round(depths * d);
    const int y3 = y2 + Round(depths * d / 2);
    rect.setRight(x3);
    rect.setBottom(y3);

    SetColours(canvas, Bgr(0xF0A0A0), Bgr(0xF0A0A0));
    QPolygon blade;
    // The tip points right by default; with ReverseBitting the polygon is mirrored so the tip sits
    // at the left. Cuts still start at x1 in both cases.
    if (!ReverseBitting)
        blade << QPoint(x0, y1 + 1) << QPoint(x2, y1 + 1) << QPoint(x3, y2) << QPoint(x2 + Round(u / 2), y3)
              << QPoint(x0, y3);
    else
        blade << QPoint(x0, y2) << QPoint(x1, y1 + 1) << QPoint(x3, y1 + 1) << QPoint(x3, y3)
              << QPoint(x1 - Round(u / 2), y3);
    canvas.drawPolygon(blade);

    // Notches are drawn in white over the blade, carving a trapezoid from the top edge down to the
    // cut depth.
    SetColours(canvas, Qt::white, Qt::white);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const int cx = x1 + Round(static_cast<double>(i) * u + a);
        const int cy = y1 + Round(cuts[i] * d);
        // A depth-0 cut gives w = t, so it still shows a shallow flat mark.
        const int w = Round((cy - y1) * s) + t;
        QPolygon cut;
        cut << QPoint(cx - t, cy) << QPoint(cx - w, y1) << QPoint(cx + w, y1) << QPoint(cx + t, cy);
        canvas.drawPolygon(cut);
    }

    canvas.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    // Each depth symbol is drawn in the top text line, centred over its cut.
    for (std::size_t i = 0; i < cuts.size(); ++i)
        TextOut(canvas, fm, x1 + Round(static_cast<double>(i) * u + a - W / 2), y0, QString(DepthToSymbol(cuts[i])));

    Restore(canvas);
    return true;
}

bool TSystemType_GenericInline::DrawLock(QPainter& canvas, RLock* lock, QRect& rect)
{
    // An empty chart means there is no lock or no pinning. Returning false leaves rect empty.
    const APinChart rows = PinChart(lock);
    if (rows.empty()) {
        rect.setRight(rect.left());
        rect.setBottom(rect.top());
        return false;
    }
    const QFontMetrics fm(canvas.font(), canvas.device());
    const int W = fm.horizontalAdvance(QStringLiteral("0"));
    const int H = fm.height();
    // Pin and column widths are forced odd so that xl + pw/2 is an exact centre pixel for the
    // pin's point.
    int pw = Round(1.5 * W);
    if (pw % 2 == 0)
        ++pw;
    int cw = Round(2.5 * W);
    if (cw % 2 == 0)
        ++cw;
    // The column count is taken from the first row. Other rows may be shorter, and their missing
    // pins are skipped below.
    const int n = static_cast<int>(rows[0].Pins.size());
    const int r = static_cast<int>(rows.size());

    const int depths = std::max(DeepestCut, 1);
    // maxStack is the tallest total of pin values in any column, but never less than DeepestCut.
    // It sets the height of the chamber area.
    int maxStack = DeepestCut;
    for (int c = 0; c < n; ++c) {
        int sum = 0;
        for (const RPinChartRow& row : rows)
            if (c < static_cast<int>(row.Pins.size()) && row.Pins[c] != NoPin)
                sum += row.Pins[c];
        maxStack = std::max(maxStack, sum);
    }
    // unit is the pixels per pin step. base adds about one line height so the pointed bottom pin
    // has a body even at value 0. With H=16 and DeepestCut=8, a bottom pin of 5 stands 26 px tall.
    const double unit = static_cast<double>(H) / depths;
    const double base = depths * unit;

    const int x0 = rect.left();
    const int xEnd = x0 + cw * n;
    const int y0 = rect.top();
    // yShear is the shear line. Pins stack upward from it, and the text rows, one per pin layer,
    // sit below it.
    const int yShear = y0 + Round(maxStack * unit + base);
    const int yEnd = yShear + H * r;

    for (int c = 0; c < n; ++c) {
        const int xc = x0 + cw * c;
        const int xl = xc + cw / 2 - pw / 2;
        const int xr = xl + pw;
        SetColours(canvas, Bgr(0xD0D0D0), Bgr(0xD0D0D0));
        Rectangle(canvas, xl, y0, xr, yShear);
        // Layers are stacked bottom-up, and each pin starts where the previous one ended.
        int y = yShear;
        for (int k = 0; k < r; ++k) {
            const RPinChartRow& row = rows[static_cast<std::size_t>(k)];
            // The kind selects the fill colour. The colours are set before the NoPin skip, so the
            // skip affects nothing already drawn.
            const quint32 colour = row.Kind == 2 ? 0x70E070 : row.Kind == 3 ? 0x066CEA : 0xE07070;
            SetColours(canvas, Qt::black, Bgr(colour));
            if (c >= static_cast<int>(row.Pins.size()) || row.Pins[c] == NoPin)
                continue;
            const int v = row.Pins[c];
            int top;
            // Kind 1 is the bottom pin, drawn with a point at the shear line that widens to full
            // width over a quarter line.
            if (row.Kind == 1) {
                top = y - Round(v * unit + base);
                QPolygon pin;
                pin << QPoint(xl + pw / 2, y) << QPoint(xl, Round(y - H / 4.0)) << QPoint(xl, top)
                    << QPoint(xr - 1, top) << QPoint(xr - 1, Round(y - H / 4.0)) << QPoint(xl + pw / 2, y);
                canvas.drawPolygon(pin);
            } else {
                // Other pins are clamped so that accumulated rounding cannot push them above the
                // chamber top.
                top = std::max(y - Round(v * unit), y0);
                Rectangle(canvas, xl, y, xr, top);
            }
            y = top;
            canvas.setBrush(QBrush(Qt::white, Qt::SolidPattern));
            const QString& text = row.Texts[static_cast<std::size_t>(c)];
            // Row k's label goes on text line r-1-k, so the bottom layer is listed last, matching
            // the pin order above.
            TextOut(canvas, fm, Round(xc + cw / 2 - fm.horizontalAdvance(text) / 2.0), yShear + (r - 1 - k) * H, text);
        }
    }

    // Grey rules mark the top of the kind-1 text line and the bottom of each kind-3 text line.
    canvas.setPen(QPen(Bgr(0xC0C0C0), 1, Qt::SolidLine));
    for (int k = 0; k < r; ++k) {
        const qint32 kind = rows[static_cast<std::size_t>(k)].Kind;
        if (kind == 1)
            canvas.drawLine(x0, yShear + (r - 1 - k) * H, xEnd, yShear + (r - 1 - k) * H);
        else if (kind == 3)
            canvas.drawLine(x0, yShear + (r - k) * H, xEnd, yShear + (r - k) * H);
    }

    Restore(canvas);
    rect.setRight(xEnd);
    rect.setBottom(yEnd);
    return true;
}

APinningRows TSystemType_GenericInline::GetPinningRows(RLock* lock)
{
    APinningRows rows;
    if (!lock || lock->Pinning.isEmpty())
        return rows;
    // Each chamber string lists its pins from the bottom up. The order is reversed under
    // ReverseBitting.
    QStringList chambers = SplitPinning(lock->Pinning);
    if (ReverseBitting)
        std::reverse(chambers.begin(), chambers.end());
    // The longest chamber sets the number of layers, and shorter chambers leave NoPin in their
    // upper layers.
    qsizetype depth = 0;
    for (const QString& c : chambers)
        depth = std::max(depth, c.size());
    if (depth == 0)
        return rows;
    rows.resize(static_cast<std::size_t>(depth));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Layer 0 holds the bottom pins (kind 1); every other layer is marked kind 2.
        rows[k].Kind = k == 0 ? 1 : 2;
        rows[k].Pins.assign(static_cast<std::size_t>(chambers.size()), NoPin);
    }
    for (qsizetype c = 0; c < chambers.size(); ++c)
        for (qsizetype j = 0; j < chambers[c].size(); ++j) {
            const qint32 v = PinSymbolToValue(chambers[c][j]);
            // Symbols whose value is negative or not below NoPin are stored as NoPin, so they are
            // neither drawn nor labelled.
            rows[static_cast<std::size_t>(j)].Pins[static_cast<std::size_t>(c)] =
                v < 0 || v >= NoPin ? NoPin : static_cast<quint8>(v);
        }
    return rows;
}

APinChart TSystemType_GenericInline::PinChart(RLock* lock)
{
    APinChart chart;
    for (RPinningRow& row : GetPinningRows(lock)) {
        // Pins are moved out of the temporary rows, which the range-for keeps alive until the loop
        // ends.
        RPinChartRow shown{row.Kind, std::move(row.Pins), {}};
        for (std::size_t c = 0; c < shown.Pins.size(); ++c)
            shown.Texts << PinChartText(shown.Pins[c], shown.Kind, c, shown.Pins.size());
        chart.push_back(std::move(shown));
    }
    return chart;
}

// The column index and count are ignored here; the text depends only on the value and the row
// kind.
QString TSystemType_GenericInline::PinChartText(quint8 value, qint32 rowKind, std::size_t, std::size_t)
{
    return GetPinText(value, rowKind);
}

QString TSystemType_GenericInline::GetPinText(quint8 value, qint32 rowKind)
{
    if (value == NoPin)
        return QString();
    // Bottom pins are labelled with their depth symbol, other layers with their number, and empty
    // slots with an empty string.
    if (rowKind == 1)
        return QString(DepthToSymbol(value));
    return QString::number(value);
}

void TSystemType_GenericInline::CountKey(RJobKey*, qint32 quantity, RHardwareCounter& counter)
{
    if (quantity > 0)
        counter.KeyBlanks += quantity;
}

void TSystemType_GenericInline::CountLock(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter)
{
    if (quantity <= 0 || !jobLock)
        return;
    counter.LockCylinders += quantity;
    // A lock with no hardware ID falls back to the host default only when the counter allows it.
    // If the ID is still 0, the quantity counts as having no hardware.
    qint64 part = jobLock->HardwareID;
    if (part == 0 && counter.UseDefaultHardware)
        part = Host()->GetDefaultHardwareId();
    if (part == 0)
        counter.NoHardware += quantity;
    else {
        // The part is counted at its index in the host's part-number list. An ID that is not in
        // the list adds nothing to HardwareParts.
        const TPointers& hardware = Host()->HardwareByPartNumber();
        for (std::size_t i = 0; i < hardware.size(); ++i)
            if (static_cast<const RHardware*>(hardware[i])->ID == part) {
                IncCount(counter.HardwareParts, static_cast<qsizetype>(i), quantity);
                break;
            }
    }
    for (const QString& chamber : SplitPinning(jobLock->Pinning))
        for (qsizetype j = 0; j < chamber.size(); ++j) {
            const qint32 v = PinSymbolToValue(chamber[j]);
            if (v < 0)
                continue;
            // The first symbol of each chamber counts as a bottom pin and the rest as master pins.
            // Each count is indexed by pin value, and negative values are skipped.
            IncCount(j == 0 ? counter.BottomPins : counter.MasterPins, v, quantity);
        }
}
