#pragma once

#include <memory>
#include <vector>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QPainter;
class TSimplePrintGrid;
class TSimplePrintRow;

// Text of one line at a top-left point, as the print run places all its texts.
void TextOutAt(QPainter& canvas, int x, int y, const QString& text);
int CanvasTextWidth(QPainter& canvas, const QString& text);
int CanvasTextHeight(QPainter& canvas, const QString& text);

// One text cell; sizes are canvas pixels, margins included in Width and Height.
class TSimplePrintCell
{
public:
    explicit TSimplePrintCell(TSimplePrintRow* row);
    TSimplePrintCell(const TSimplePrintCell&) = delete;
    TSimplePrintCell& operator=(const TSimplePrintCell&) = delete;

    void Measure();
    TSimplePrintRow* Row() const { return FRow; }

    QString Text;
    qint32 VertAlign = 0; // 0 top, 1 centre, 2 bottom
    qint32 HorzAlign = 0; // 0 left, 1 centre, 2 right
    QFont Font;           // the canvas font when the cell was made
    qint32 MinWidth = 0;
    qint32 MinHeight = 0;
    qint32 Width = 0;
    qint32 Height = 0;
    qint32 TextWidth = 0;
    qint32 TextHeight = 0;

private:
    TSimplePrintRow* FRow;
};

enum TPrintFontStyle : quint32
{
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
    fsStrikeOut = 8,
};

class TSimplePrintRow
{
public:
    explicit TSimplePrintRow(TSimplePrintGrid* grid);
    TSimplePrintRow(const TSimplePrintRow&) = delete;
    TSimplePrintRow& operator=(const TSimplePrintRow&) = delete;

    TSimplePrintCell* AddCell();
    // A new cell with this text, alignment and style of its own font; vertical alignment stays top.
    TSimplePrintCell* AddText(const QString& text, qint32 horzAlign, quint32 styles = 0);
    // Appends cells until index exists; a negative index raises.
    TSimplePrintCell* getCell(qint32 index);
    qint32 CellCount() const { return static_cast<qint32>(FCells.size()); }
    void Measure();
    TSimplePrintGrid* Grid() const { return FGrid; }

    qint32 Height = 0;
    qint32 MinHeight = 0;

private:
    TSimplePrintGrid* FGrid;
    std::vector<std::unique_ptr<TSimplePrintCell>> FCells;
};

// A table of one-line text cells measured and drawn on one canvas (the printer's).
class TSimplePrintGrid
{
public:
    explicit TSimplePrintGrid(QPainter& canvas);
    ~TSimplePrintGrid();
    TSimplePrintGrid(const TSimplePrintGrid&) = delete;
    TSimplePrintGrid& operator=(const TSimplePrintGrid&) = delete;

    void Clear();
    TSimplePrintRow* AddRow();
    // Appends rows until index exists; a negative index raises.
    TSimplePrintRow* getRow(qint32 index);
    TSimplePrintCell* GetCell(qint32 column, qint32 row);
    qint32 RowCount() const { return static_cast<qint32>(FRows.size()); }
    qint32 ColCount() const;
    void Measure();
    void Draw(qint32 x0, qint32 y0);
    QPainter& Canvas() const { return FCanvas; }

    qint32 CellMargin = 0;
    qint32 TotalHeight = 0;
    qint32 TotalWidth = 0;
    std::vector<qint32> ColWidths;
    quint32 LineColor = 0; // RGB

private:
    QPainter& FCanvas;
    std::vector<std::unique_ptr<TSimplePrintRow>> FRows;
};

// Words of a text: each ends after a break character (TAB, CR, space, ! , - . : ; ? or any non-ASCII character);
// LF and CR LF become CR first.
QStringList SplitWords(const QString& text);
// Lines no wider than maxWidth in the canvas's current font (a single wider word stands alone); a CR ends a line.
// Lines keep their break characters.
QStringList WrapText(const QString& text, QPainter& canvas, qint32 maxWidth);
// WrapText for paper: a word wider than maxWidth is broken where it reaches maxWidth, so that no line is wider
// (a line holds at least one character), and no empty line stands for it. With an item separator, the words
// are the items of a list (each with the separator after it), so that no item is broken where it fits on a
// line. Every long text the print draws goes through here.
QStringList WrapToWidth(const QString& text, QPainter& canvas, qint32 maxWidth,
                        const QString& itemSeparator = QString());
