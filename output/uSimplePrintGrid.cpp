/*
 * Measures and draws a table of one-line text cells on a painter, and wraps long text into lines
 * for printing. A grid owns its rows and each row owns its cells; a cell reaches the canvas and
 * the margin through its row's grid. Measure works upwards: each cell sizes its text plus margins,
 * a row takes its tallest cell, a column takes its widest cell. Draw then uses those sizes.
 * SplitWords cuts text after break characters, and WrapText and WrapToWidth rebuild lines from
 * those words against a pixel width.
 */
#include "output/uSimplePrintGrid.h"

#include <algorithm>
#include <cmath>
#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include "data/uPwException.h"

namespace {

int Round(double v)
{
    // Under the default rounding mode a half goes to the even neighbour, so 2.5 gives 2 and 3.5
    // gives 4.
    return static_cast<int>(std::nearbyint(v));
}

QColor Rgb(quint32 value)
{
    // The low three bytes are red, green and blue; for example 0x336699 gives red 0x33, green 0x66
    // and blue 0x99, and any higher byte is ignored.
    return QColor(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>(value & 0xFF));
}

// Puts the canvas font back however the block is left.
class TFontKeeper
{
public:
    explicit TFontKeeper(QPainter& canvas) : FCanvas(canvas), FFont(canvas.font()) {}
    ~TFontKeeper() { FCanvas.setFont(FFont); }
    TFontKeeper(const TFontKeeper&) = delete;
    TFontKeeper& operator=(const TFontKeeper&) = delete;

private:
    QPainter& FCanvas;
    QFont FFont;
};

bool IsBreakChar(QChar c)
{
    // Outside 7-bit ASCII a character has no single-byte form and counts as "?".
    if (c.unicode() > 0x7F)
        return true;
    switch (c.unicode()) {
    case '\t':
    case '\r':
    case ' ':
    case '!':
    case ',':
    case '-':
    case '.':
    case ':':
    case ';':
    case '?':
        return true;
    default:
        return false;
    }
}

} // namespace

void TextOutAt(QPainter& canvas, int x, int y, const QString& text)
{
    // A wrapped line keeps its hard break, which prints as nothing.
    QString shown = text;
    shown.remove(QLatin1Char('\r'));
    // drawText takes y as the baseline, so adding the ascent turns the caller's top edge into that
    // baseline.
    canvas.drawText(x, y + canvas.fontMetrics().ascent(), shown);
}

int CanvasTextWidth(QPainter& canvas, const QString& text)
{
    return canvas.fontMetrics().horizontalAdvance(text);
}

int CanvasTextHeight(QPainter& canvas, const QString& text)
{
    (void)text;
    // The height is one line of the current font whatever the text is, so a cell never grows for
    // more lines.
    return canvas.fontMetrics().height();
}

TSimplePrintCell::TSimplePrintCell(TSimplePrintRow* row) : Font(row->Grid()->Canvas().font()), FRow(row) {}

void TSimplePrintCell::Measure()
{
    QPainter& canvas = FRow->Grid()->Canvas();
    // The keeper puts the canvas font back after the text has been measured in the cell's own
    // font.
    const TFontKeeper keep(canvas);
    canvas.setFont(Font);
    TextWidth = CanvasTextWidth(canvas, Text);
    TextHeight = CanvasTextHeight(canvas, Text);
    const qint32 margin = FRow->Grid()->CellMargin;
    // With a margin of 3, a text width of 40 and MinWidth 0, Width is 46; with MinWidth 60 it is
    // 60.
    Width = std::max(2 * margin + TextWidth, MinWidth);
    Height = std::max(2 * margin + TextHeight, MinHeight);
}

TSimplePrintRow::TSimplePrintRow(TSimplePrintGrid* grid) : FGrid(grid) {}

TSimplePrintCell* TSimplePrintRow::AddCell()
{
    FCells.push_back(std::make_unique<TSimplePrintCell>(this));
    return FCells.back().get();
}

TSimplePrintCell* TSimplePrintRow::AddText(const QString& text, qint32 horzAlign, quint32 styles)
{
    TSimplePrintCell* cell = AddCell();
    cell->Text = text;
    cell->HorzAlign = horzAlign;
    // The style bits combine, so styles 5 gives a bold, underlined font.
    cell->Font.setBold(styles & fsBold);
    cell->Font.setItalic(styles & fsItalic);
    cell->Font.setUnderline(styles & fsUnderline);
    cell->Font.setStrikeOut(styles & fsStrikeOut);
    return cell;
}

TSimplePrintCell* TSimplePrintRow::getCell(qint32 index)
{
    if (index < 0)
        throw EPwError(QStringLiteral("[TSimplePrintRow.getCell] INX < 0"));
    // Asking for index 3 on a row of one cell appends three cells.
    while (CellCount() <= index)
        AddCell();
    return FCells[static_cast<std::size_t>(index)].get();
}

void TSimplePrintRow::Measure()
{
    // A row with no cells keeps MinHeight.
    Height = MinHeight;
    for (const auto& cell : FCells) {
        cell->Measure();
        Height = std::max(Height, cell->Height);
    }
}

TSimplePrintGrid::TSimplePrintGrid(QPainter& canvas) : FCanvas(canvas)
{
    // The margin is an eighth of a line: a 24-pixel line gives a margin of 3.
    CellMargin = Round(CanvasTextHeight(canvas, QStringLiteral("I")) / 8.0);
}

TSimplePrintGrid::~TSimplePrintGrid()
{
    Clear();
}

void TSimplePrintGrid::Clear()
{
    // Popping each unique_ptr destroys the row together with its cells.
    while (!FRows.empty())
        FRows.pop_back();
    TotalHeight = 0;
    TotalWidth = 0;
    ColWidths.clear();
    LineColor = 0;
}

TSimplePrintRow* TSimplePrintGrid::AddRow()
{
    FRows.push_back(std::make_unique<TSimplePrintRow>(this));
    return FRows.back().get();
}

TSimplePrintRow* TSimplePrintGrid::getRow(qint32 index)
{
    if (index < 0)
        throw EPwError(QStringLiteral("[TSimplePrintGrid.getRow] INX < 0"));
    while (RowCount() <= index)
        AddRow();
    return FRows[static_cast<std::size_t>(index)].get();
}

TSimplePrintCell* TSimplePrintGrid::GetCell(qint32 column, qint32 row)
{
    return getRow(row)->getCell(column);
}

qint32 TSimplePrintGrid::ColCount() const
{
    qint32 count = 0;
    for (const auto& row : FRows)
        count = std::max(count, row->CellCount());
    return count;
}

void TSimplePrintGrid::Measure()
{
    TotalHeight = 0;
    TotalWidth = 0;
    const qint32 columns = ColCount();
    // Widths are reset so that values from an earlier Measure do not carry over.
    ColWidths.assign(static_cast<std::size_t>(columns), 0);
    for (qint32 r = 0; r < RowCount(); ++r) {
        TSimplePrintRow* row = FRows[static_cast<std::size_t>(r)].get();
        row->Measure();
        TotalHeight += row->Height;
        // Short rows get empty cells here, so every row has a cell in each column.
        for (qint32 c = 0; c < columns; ++c) {
            auto& width = ColWidths[static_cast<std::size_t>(c)];
            width = std::max(width, GetCell(c, r)->Width);
        }
    }
    // TotalWidth is the sum of the column widths, margins included.
    for (qint32 w : ColWidths)
        TotalWidth += w;
}

void TSimplePrintGrid::Draw(qint32 x0, qint32 y0)
{
    // Draw measures only while TotalHeight is 0, so rows added after a Measure need another
    // Measure before drawing; an empty grid draws nothing.
    if (TotalHeight == 0)
        Measure();
    const TFontKeeper keepFont(FCanvas);
    const QPen oldPen = FCanvas.pen();
    const QBrush oldBrush = FCanvas.brush();
    // Declared after keepFont, so it is destroyed first and the pen and brush are restored before
    // the font.
    struct TPenKeeper
    {
        QPainter& Canvas;
        QPen Pen;
        QBrush Brush;
        ~TPenKeeper()
        {
            Canvas.setPen(Pen);
            Canvas.setBrush(Brush);
        }
    } keepPen{FCanvas, oldPen, oldBrush};
    FCanvas.setBrush(Qt::NoBrush);
    QPen linePen = oldPen;
    linePen.setColor(Rgb(LineColor));
    // The pen draws lines and text alike: lines in the grid colour, text in the colour the caller chose.
    const QColor textColour = oldPen.color();

    qint32 y = y0;
    qint32 x = x0;
    for (const auto& row : FRows) {
        const qint32 h = row->Height;
        x = x0;
        for (qint32 c = 0; c < row->CellCount(); ++c) {
            TSimplePrintCell* cell = row->getCell(c);
            // A column with no entry in ColWidths, such as one added after Measure, is drawn with
            // width 0.
            const qint32 w =
                static_cast<std::size_t>(c) < ColWidths.size() ? ColWidths[static_cast<std::size_t>(c)] : 0;
            FCanvas.setPen(linePen);
            // Each cell draws only its top and left edges; the row's right edge follows the loop,
            // and the bottom edge follows the last row.
            FCanvas.drawLine(x, y, x + w, y);
            FCanvas.drawLine(x, y, x, y + h);
            FCanvas.setFont(cell->Font);
            qint32 tx = x + CellMargin;
            if (cell->HorzAlign == 1)
                tx = x + Round(w / 2.0 - cell->TextWidth / 2.0);
            else if (cell->HorzAlign == 2)
                tx = x + w - CellMargin - cell->TextWidth;
            qint32 ty = y + CellMargin;
            if (cell->VertAlign == 1)
                ty = y + Round(h / 2.0 - cell->TextHeight / 2.0);
            else if (cell->VertAlign == 2)
                ty = y + h - CellMargin - cell->TextHeight;
            QPen textPen = oldPen;
            textPen.setColor(textColour);
            FCanvas.setPen(textPen);
            TextOutAt(FCanvas, tx, ty, cell->Text);
            x += w;
        }
        FCanvas.setPen(linePen);
        FCanvas.drawLine(x, y, x, y + h);
        y += h;
    }
    if (!FRows.empty()) {
        FCanvas.setPen(linePen);
        // The bottom edge runs from x0 to the right end of the last row.
        FCanvas.drawLine(x0, y, x, y);
    }
}

QStringList SplitWords(const QString& text)
{
    QString t = text;
    // CR LF is replaced first so that it becomes one CR rather than two.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    t.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    QStringList words;
    QString word;
    // Each character joins the word before the test, so a break character ends its own word: "ab,
    // c" gives "ab,", " " and "c".
    for (const QChar c : t) {
        word += c;
        if (IsBreakChar(c)) {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

QStringList WrapText(const QString& text, QPainter& canvas, qint32 maxWidth)
{
    QStringList lines;
    QString line;
    const QFontMetrics fm = canvas.fontMetrics();
    for (const QString& word : SplitWords(text)) {
        const QString candidate = line + word;
        // A word that does not fit starts the next line; a word wider than maxWidth is kept whole
        // on its own line.
        if (fm.horizontalAdvance(candidate) > maxWidth) {
            lines << line;
            line = word;
        } else {
            line = candidate;
        }
        // A word ending in CR closes the line, and the CR stays in it for TextOutAt to drop.
        if (!line.isEmpty() && line.back() == QLatin1Char('\r')) {
            lines << line;
            line.clear();
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QStringList WrapToWidth(const QString& text, QPainter& canvas, qint32 maxWidth, const QString& itemSeparator)
{
    const QFontMetrics fm = canvas.fontMetrics();
    // A CR is not counted in the width, so a hard break never pushes a line over.
    const auto width = [&](const QString& line) {
        QString shown = line;
        shown.remove(QLatin1Char('\r'));
        return fm.horizontalAdvance(shown);
    };
    QStringList words;
    if (itemSeparator.isEmpty()) {
        words = SplitWords(text);
    } else {
        // Items stay whole: a line breaks only after a separator, which ends the item before it.
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype next = text.indexOf(itemSeparator, at);
            const qsizetype end = next < 0 ? text.size() : next + itemSeparator.size();
            words << text.mid(at, end - at);
            at = end;
        }
    }
    QStringList lines;
    QString line;
    const auto put = [&](const QString& full) {
        // Skipping empty text means no empty line is ever added.
        if (full.isEmpty())
            return;
        if (width(full) <= maxWidth) {
            lines << full;
            return;
        }
        // A word wider than the line is broken where it reaches the edge.
        QString piece;
        for (qsizetype i = 0; i < full.size();) {
            // A character outside the basic plane stays whole.
            const qsizetype n = full[i].isHighSurrogate() && i + 1 < full.size() ? 2 : 1;
            const QString c = full.mid(i, n);
            i += n;
            // The non-empty check lets a piece hold at least one character, even one wider than
            // maxWidth.
            if (!piece.isEmpty() && width(piece + c) > maxWidth) {
                lines << piece;
                piece.clear();
            }
            piece += c;
        }
        if (!piece.isEmpty())
            lines << piece;
    };
    for (const QString& word : words) {
        const QString candidate = line + word;
        // The first word always goes in whole; if it is too wide, put breaks it later.
        if (!line.isEmpty() && width(candidate) > maxWidth) {
            put(line);
            line = word;
        } else {
            line = candidate;
        }
        if (!line.isEmpty() && line.back() == QLatin1Char('\r')) {
            put(line);
            line.clear();
        }
    }
    // The last line is flushed here; an empty text gives an empty list.
    put(line);
    return lines;
}
