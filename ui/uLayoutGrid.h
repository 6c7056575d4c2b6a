#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

class QSize;
class QWidget;
class TLayoutGrid;
class TLayoutRow;

// One place of the grid; holds a control it does not own (or none).
class TLayoutCell
{
public:
    // Appends itself to row.
    explicit TLayoutCell(TLayoutRow* row);
    // Unlinks itself from its row unless the row is clearing; never frees its control.
    ~TLayoutCell();
    TLayoutCell(const TLayoutCell&) = delete;
    TLayoutCell& operator=(const TLayoutCell&) = delete;

    TLayoutRow* Row() const { return FRow; }
    int CellWidth() const;
    int CellHeight() const;
    // Moves the control inside the rectangle; its size is never changed.
    void Place(int x, int y, int w, int h) const;

    int HorzAlign = 0; // 0 left, 1 centre, 2 right
    int VertAlign = 0; // 0 top, 1 centre, 2 bottom
    int MinWidth = 0;
    int MinHeight = 0;
    QWidget* Control = nullptr;

private:
    TLayoutRow* FRow;
};

class TLayoutRow
{
public:
    // Appends itself to grid.
    explicit TLayoutRow(TLayoutGrid* grid);
    // Unlinks itself from its grid unless the grid is clearing; frees its cells.
    ~TLayoutRow();
    TLayoutRow(const TLayoutRow&) = delete;
    TLayoutRow& operator=(const TLayoutRow&) = delete;

    TLayoutGrid* Grid() const { return FGrid; }
    // Appends cells until index exists.
    TLayoutCell* getCell(int index);
    int CellCount() const { return int(FCells.size()); }
    TLayoutCell* Cell(int index) const { return FCells[std::size_t(index)]; }
    void SetVertAlign(int alignment);

private:
    friend class TLayoutCell;
    friend class TLayoutGrid;
    TLayoutGrid* FGrid;
    std::vector<TLayoutCell*> FCells;
    bool FClearing = false;
};

// Places existing controls of a container in rows and columns by their current sizes, then
// sizes the container to fit. Built afresh by each LayoutForm call.
class TLayoutGrid
{
public:
    TLayoutGrid() = default;
    ~TLayoutGrid();
    TLayoutGrid(const TLayoutGrid&) = delete;
    TLayoutGrid& operator=(const TLayoutGrid&) = delete;

    void Clear();
    // One row with a cell per control, left to right; nullptr leaves its cell empty.
    TLayoutRow* AddControls(std::initializer_list<QWidget*> controls);
    TLayoutRow* AddControls(const std::vector<QWidget*>& controls);
    TLayoutRow* AddRow();
    int GetRowCount() const { return int(FRows.size()); }
    int GetColCount() const;
    // Appends rows until index exists.
    TLayoutRow* getRow(int index);
    TLayoutCell* GetCell(int column, int row);
    // Column or row -1: all.
    void SetColAlign(int alignment, int column);
    void SetRowAlign(int alignment, int row);
    void Arrange();
    void FitControl(QWidget* container, bool growOnly);
    // The size FitControl gives the container without grow-only, changing nothing.
    QSize FittedSize(const QWidget* container) const;

    int TotalWidth() const { return FTotalWidth; }
    int TotalHeight() const { return FTotalHeight; }

    int LeftOrigin = 0;
    int TopOrigin = 0;

private:
    friend class TLayoutRow;
    bool FClearing = false;
    std::vector<TLayoutRow*> FRows;
    int FTotalHeight = 0;
    int FTotalWidth = 0;
};
