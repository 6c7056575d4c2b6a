/*
 * Places existing widgets in rows and cells. Each column is as wide as its widest control and each
 * row as tall as its tallest. The grid owns its rows and each row owns its cells. A constructor
 * links the object into its owner's vector, and a destructor unlinks it unless the owner's
 * FClearing flag shows the owner is freeing the whole vector. A caller builds rows and sets
 * alignments, then calls Arrange to move the controls and sum the sizes. FitControl or FittedSize
 * then sizes the container from those sums.
 */
#include "ui/uLayoutGrid.h"

#include <algorithm>
#include <QWidget>

#include "data/uPwException.h"
#include "ui/uFrmPwBase.h"
#include "ui/uGuiLayer.h"

namespace {

struct RSpacing
{
    int Left, Top, Right, Bottom;
};

RSpacing CellSpacing(const QWidget* control)
{
    const TBorderSpacing s = GetBorderSpacing(control);
    // Each side is the larger of its own spacing and the all-round spacing. For example, Left 0
    // with Around 2 gives 2.
    return {std::max(s.Left, s.Around), std::max(s.Top, s.Around), std::max(s.Right, s.Around),
            std::max(s.Bottom, s.Around)};
}

// Restores a clearing flag also when freeing throws.
class TFlagGuard
{
public:
    explicit TFlagGuard(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagGuard() { FFlag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
};

} // namespace

TLayoutCell::TLayoutCell(TLayoutRow* row) : FRow(row)
{
    if (!row)
        throw EPwError(QStringLiteral("[TLayoutCell.Create]ARow Required"));
    row->FCells.push_back(this);
}

TLayoutCell::~TLayoutCell()
{
    // While the row frees its cells, erasing here would change the vector being walked, so the row
    // empties it afterwards instead.
    if (!FRow->FClearing) {
        auto& cells = FRow->FCells;
        cells.erase(std::remove(cells.begin(), cells.end(), this), cells.end());
    }
}

int TLayoutCell::CellWidth() const
{
    if (!Control)
        return MinWidth;
    const RSpacing s = CellSpacing(Control);
    // The control's width plus left and right spacing, never below MinWidth. An 80-pixel control
    // with spacing 2 on each side gives 84. A cell with no control counts as MinWidth.
    return std::max(Control->width() + s.Left + s.Right, MinWidth);
}

int TLayoutCell::CellHeight() const
{
    if (!Control)
        return MinHeight;
    const RSpacing s = CellSpacing(Control);
    return std::max(Control->height() + s.Top + s.Bottom, MinHeight);
}

void TLayoutCell::Place(int x, int y, int w, int h) const
{
    if (!Control)
        return;
    const RSpacing s = CellSpacing(Control);
    // Grid coordinates start at the container's client area (below a group box's title).
    const QPoint client = ClientRect(Control->parentWidget()).topLeft();
    // Starts from the control's current client position, so an alignment value other than 0, 1 or
    // 2 leaves that axis unchanged.
    int left = Control->x() - client.x();
    int top = Control->y() - client.y();
    switch (HorzAlign) {
    case 0:
        left = x + s.Left;
        break;
    case 1:
        // Centring ignores the spacing. With x 10, w 100 and a control 80 wide, left is 10 + 50 -
        // 40 = 20.
        left = x + w / 2 - Control->width() / 2;
        break;
    case 2:
        left = x + w - s.Right - Control->width();
        break;
    default:
        break;
    }
    switch (VertAlign) {
    case 0:
        top = y + s.Top;
        break;
    case 1:
        top = y + h / 2 - Control->height() / 2;
        break;
    case 2:
        top = y + h - s.Bottom - Control->height();
        break;
    default:
        break;
    }
    // Converts back to parent coordinates. Only the position changes, never the size.
    Control->move(client.x() + left, client.y() + top);
}

TLayoutRow::TLayoutRow(TLayoutGrid* grid) : FGrid(grid)
{
    if (!grid)
        throw EPwError(QStringLiteral("[TLayoutRow.Create] AGrid is required"));
    grid->FRows.push_back(this);
}

TLayoutRow::~TLayoutRow()
{
    // The grid skips unlinking during Clear because it is walking FRows at that moment.
    if (!FGrid->FClearing) {
        auto& rows = FGrid->FRows;
        rows.erase(std::remove(rows.begin(), rows.end(), this), rows.end());
    }
    // With this row's flag set, each freed cell skips unlinking itself. Cells are freed last to
    // first, and the vector is emptied afterwards.
    TFlagGuard guard(FClearing);
    for (auto it = FCells.rbegin(); it != FCells.rend(); ++it)
        delete *it;
    FCells.clear();
}

TLayoutCell* TLayoutRow::getCell(int index)
{
    if (index < 0)
        throw EPwError(QStringLiteral("[TLayoutRow.getCell] INX < 0"));
    // A negative index throws. A larger index appends empty cells: asking for cell 3 of a one-cell
    // row leaves four cells.
    while (int(FCells.size()) <= index)
        new TLayoutCell(this);
    return FCells[size_t(index)];
}

void TLayoutRow::SetVertAlign(int alignment)
{
    for (TLayoutCell* cell : FCells)
        cell->VertAlign = alignment;
}

TLayoutGrid::~TLayoutGrid()
{
    Clear();
}

void TLayoutGrid::Clear()
{
    {
        // Rows freed while the flag is set do not unlink themselves. The guard resets the flag
        // even if a destructor throws, and the vector is emptied only after the loop.
        TFlagGuard guard(FClearing);
        for (auto it = FRows.rbegin(); it != FRows.rend(); ++it)
            delete *it;
    }
    FRows.clear();
}

TLayoutRow* TLayoutGrid::AddControls(std::initializer_list<QWidget*> controls)
{
    return AddControls(std::vector<QWidget*>(controls));
}

TLayoutRow* TLayoutGrid::AddControls(const std::vector<QWidget*>& controls)
{
    TLayoutRow* row = AddRow();
    for (QWidget* control : controls)
        (new TLayoutCell(row))->Control = control;
    return row;
}

TLayoutRow* TLayoutGrid::AddRow()
{
    return new TLayoutRow(this);
}

int TLayoutGrid::GetColCount() const
{
    int count = 0;
    // Rows may differ in length, so the column count is the length of the longest row.
    for (const TLayoutRow* row : FRows)
        count = std::max(count, row->CellCount());
    return count;
}

TLayoutRow* TLayoutGrid::getRow(int index)
{
    if (index < 0)
        throw EPwError(QStringLiteral("[TLayoutGrid.getRow] INX < 0"));
    while (int(FRows.size()) <= index)
        AddRow();
    return FRows[size_t(index)];
}

TLayoutCell* TLayoutGrid::GetCell(int column, int row)
{
    return getRow(row)->getCell(column);
}

void TLayoutGrid::SetColAlign(int alignment, int column)
{
    for (TLayoutRow* row : FRows) {
        if (column == -1) {
            for (TLayoutCell* cell : row->FCells)
                cell->HorzAlign = alignment;
        } else if (column >= 0 && column < row->CellCount()) {
            row->Cell(column)->HorzAlign = alignment;
        }
    }
}

void TLayoutGrid::SetRowAlign(int alignment, int row)
{
    if (row == -1) {
        for (TLayoutRow* r : FRows)
            r->SetVertAlign(alignment);
    } else if (row >= 0 && row < GetRowCount()) {
        FRows[size_t(row)]->SetVertAlign(alignment);
    }
}

void TLayoutGrid::Arrange()
{
    FTotalWidth = 0;
    FTotalHeight = 0;
    const int rowCount = GetRowCount();
    const int colCount = GetColCount();
    std::vector<int> heights(size_t(rowCount), 0);
    std::vector<int> widths(size_t(colCount), 0);

    for (int r = 0; r < rowCount; ++r) {
        const TLayoutRow* row = FRows[size_t(r)];
        for (int c = 0; c < row->CellCount(); ++c) {
            const TLayoutCell* cell = row->Cell(c);
            // Empty cells add nothing to the sizes. The placing loop still visits them, but Place
            // returns at once for them.
            if (!cell->Control)
                continue;
            widths[size_t(c)] = std::max(widths[size_t(c)], cell->CellWidth());
            heights[size_t(r)] = std::max(heights[size_t(r)], cell->CellHeight());
        }
    }

    int y = TopOrigin;
    for (int r = 0; r < rowCount; ++r) {
        const TLayoutRow* row = FRows[size_t(r)];
        int x = LeftOrigin;
        // Cells are placed side by side from LeftOrigin, and rows are stacked from TopOrigin. Each
        // cell gets its column's full width and its row's full height.
        for (int c = 0; c < row->CellCount(); ++c) {
            row->Cell(c)->Place(x, y, widths[size_t(c)], heights[size_t(r)]);
            x += widths[size_t(c)];
        }
        y += heights[size_t(r)];
    }

    // The totals leave out the origins, which FittedSize adds back.
    for (int w : widths)
        FTotalWidth += w;
    for (int h : heights)
        FTotalHeight += h;
}

QSize TLayoutGrid::FittedSize(const QWidget* container) const
{
    const QRect client = ClientRect(container);
    const int frameWidth = container->width() - client.width();
    const int frameHeight = container->height() - client.height();
    const int inner = GetBorderSpacing(container).InnerBorder;
    // Content plus the larger of origin and inner border, plus the inner border again, plus the
    // frame. For example, a width total of 200, LeftOrigin 5, inner border 3 and a 4-pixel frame
    // give 200 + 5 + 3 + 4 = 212.
    return {FTotalWidth + std::max(LeftOrigin, inner) + inner + frameWidth,
            FTotalHeight + std::max(TopOrigin, inner) + inner + frameHeight};
}

void TLayoutGrid::FitControl(QWidget* container, bool growOnly)
{
    const QSize fitted = FittedSize(container);
    int newWidth = fitted.width();
    int newHeight = fitted.height();
    // A form sizes its content, which scrolls when the window does not fit on the screen.
    if (auto* form = qobject_cast<TfrmPwBase*>(container)) {
        form->FitContent(QSize(newWidth, newHeight), growOnly);
        return;
    }
    // In grow-only mode, the minimum never drops below what it was and the current size never
    // shrinks. Otherwise the container gets exactly the fitted size.
    if (growOnly) {
        newWidth = std::max(newWidth, container->minimumWidth());
        newHeight = std::max(newHeight, container->minimumHeight());
    }
    container->setMinimumSize(newWidth, newHeight);
    if (growOnly)
        container->resize(std::max(container->width(), newWidth), std::max(container->height(), newHeight));
    else
        container->resize(newWidth, newHeight);
}
