/*
 * Tests TLayoutGrid, which places controls in rows of cells inside a container and can size that
 * container to fit them. Each test fills rows with AddControls or with the on-demand getters. It
 * then sets cell alignment, minimum sizes and border spacing, calls Arrange, and reads positions
 * and totals back. Every test that calls FitControl calls Arrange first. Controls are children of
 * the fixture's Form or of a container the test owns, so Qt frees them with it; tests delete rows
 * and cells but never a control.
 */
#include <memory>
#include <gtest/gtest.h>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include "data/uPwException.h"
#include "ui/uGuiLayer.h"
#include "ui/uLayoutGrid.h"

namespace {

// A container holding fixed-size child controls.
class LayoutGridTest : public ::testing::Test
{
protected:
    // Makes a w x h child of parent, or of Form when parent is null; the grid only moves it, so
    // this size is what the checks compare against.
    QWidget* Control(int w, int h, QWidget* parent = nullptr)
    {
        auto* c = new QWidget(parent ? parent : &Form);
        c->resize(w, h);
        return c;
    }

    // Parent of every control made without an explicit one; it is destroyed with the fixture and
    // frees them between tests.
    QWidget Form;
};

// Runs f and returns the message of the EPwError it throws, or "(no error)" when it returns; any
// other exception passes through to the test.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EPwError& e) {
        return e.Message().toStdString();
    }
    return "(no error)";
}

// One single-control placement: control size, spacing, cell minimum, alignment codes and the
// expected top-left corner.
struct RPlaceCase
{
    const char* Name;
    int Width, Height;
    TBorderSpacing Spacing;
    int MinWidth, MinHeight;
    int HorzAlign, VertAlign;
    int ExpectedX, ExpectedY;
};

} // namespace

TEST_F(LayoutGridTest, PlacesOneControlByAlignmentSpacingAndMinimumSize)
{
    // Cell rectangles start at the origin (7, 3); cell size is control + spacing or the minimum.
    const RPlaceCase cases[] = {
        {"top left, no spacing", 20, 10, {}, 0, 0, 0, 0, 7, 3},
        {"left uses the larger of Left and Around", 20, 10, {4, 0, 0, 0, 2, 0}, 0, 0, 0, 0, 11, 5},
        {"around applies to all sides", 20, 10, {0, 0, 0, 0, 5, 0}, 0, 0, 0, 0, 12, 8},
        {"centre truncates each half", 21, 11, {}, 50, 30, 1, 1, 7 + 25 - 10, 3 + 15 - 5},
        {"right and bottom keep their spacing",
         20,
         10,
         {0, 0, 3, 4, 0, 0},
         60,
         40,
         2,
         2,
         7 + 60 - 3 - 20,
         3 + 40 - 4 - 10},
        {"spacing larger than minimum wins",
         20,
         10,
         {0, 0, 0, 0, 10, 0},
         30,
         20,
         2,
         2,
         7 + 40 - 10 - 20,
         3 + 30 - 10 - 10},
        {"unknown alignment leaves the coordinate", 20, 10, {}, 0, 0, 3, 7, 100, 200},
    };
    for (const RPlaceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget* w = Control(c.Width, c.Height);
        // Starts away from the origin so the unknown-alignment case can show that the coordinate
        // is left as it was.
        w->move(100, 200);
        SetBorderSpacing(w, c.Spacing);
        TLayoutGrid grid;
        grid.LeftOrigin = 7;
        grid.TopOrigin = 3;
        // AddControls returns the new row, whose cell 0 holds w.
        TLayoutCell* cell = grid.AddControls({w})->getCell(0);
        cell->MinWidth = c.MinWidth;
        cell->MinHeight = c.MinHeight;
        cell->HorzAlign = c.HorzAlign;
        cell->VertAlign = c.VertAlign;
        // Centre case: with a 50 x 30 minimum and a 21 x 11 control, x = 7 + 50/2 - 21/2 = 7 + 25
        // - 10 = 22, each half truncated.
        grid.Arrange();
        EXPECT_EQ(w->pos(), QPoint(c.ExpectedX, c.ExpectedY));
        EXPECT_EQ(w->size(), QSize(c.Width, c.Height)) << "the grid never resizes a control";
    }
}

// Three rows: label and edit, label and edit, then a lone label; only the labels carry a 5-pixel
// border all round.
TEST_F(LayoutGridTest, RightAlignedLabelsEndAtTheColumnEdgeAndRowsCentre)
{
    QWidget* label1 = Control(30, 10);
    QWidget* edit1 = Control(80, 20);
    QWidget* label2 = Control(55, 12);
    QWidget* edit2 = Control(60, 24);
    QWidget* label3 = Control(10, 10);
    for (QWidget* l : {label1, label2, label3})
        SetBorderAround(l, 5);

    TLayoutGrid grid;
    grid.LeftOrigin = 5;
    grid.TopOrigin = 5;
    grid.AddControls({label1, edit1});
    grid.AddControls({label2, edit2});
    grid.AddControls({label3});
    // SetColAlign takes the alignment first and the column second, so column 0 (the labels) is
    // right-aligned; SetRowAlign(1, -1) centres every row vertically.
    grid.SetColAlign(2, 0);
    grid.SetRowAlign(1, -1);
    grid.Arrange();

    // Label column: 55 + 10; rows: 20, 24, 20.
    const int columnRight = 5 + 65;
    for (QWidget* l : {label1, label2, label3})
        EXPECT_EQ(l->x() + l->width(), columnRight - 5);
    // Each edit is as high as its row (20, then 24), so centring leaves it at the row top.
    EXPECT_EQ(edit1->pos(), QPoint(columnRight, 5));
    EXPECT_EQ(edit2->pos(), QPoint(columnRight, 5 + 20));
    // Label 2 is centred in the 24-high row starting at 25: 25 + 24/2 - 12/2 = 31.
    EXPECT_EQ(label2->y(), 5 + 20 + 12 - 6);
    // Row 3 starts at 5 + 20 + 24 = 49 and is 10 + 2*5 = 20 high: 49 + 10 - 5 = 54.
    EXPECT_EQ(label3->y(), 5 + 20 + 24 + 10 - 5);
    // Totals exclude the origin: 65 for the label column plus 80, the widest edit.
    EXPECT_EQ(grid.TotalWidth(), 65 + 80);
    EXPECT_EQ(grid.TotalHeight(), 20 + 24 + 20);
    EXPECT_EQ(grid.GetColCount(), 2);
}

TEST_F(LayoutGridTest, ArrangingAgainKeepsRowsAndPositions)
{
    QWidget* a = Control(30, 10);
    QWidget* b = Control(40, 15);
    TLayoutGrid grid;
    grid.AddControls({a, b});
    grid.AddControls({b});
    grid.SetColAlign(1, -1);
    grid.Arrange();
    const QPoint pa = a->pos(), pb = b->pos();
    // b sits in both rows; a second Arrange must add no rows and move nothing.
    grid.Arrange();
    EXPECT_EQ(grid.GetRowCount(), 2);
    EXPECT_EQ(a->pos(), pa);
    EXPECT_EQ(b->pos(), pb);
}

TEST_F(LayoutGridTest, EmptyCellsKeepTheirColumnAndMissingCellsStayEmpty)
{
    QWidget* wide = Control(100, 10);
    QWidget* after = Control(20, 10);
    QWidget* third = Control(20, 10);
    QWidget* alone = Control(5, 30);
    TLayoutGrid grid;
    // nullptr makes an empty cell that still takes a column slot.
    grid.AddControls({wide, nullptr, third});
    grid.AddControls({alone});
    grid.AddControls({nullptr, nullptr, after});
    EXPECT_EQ(grid.GetColCount(), 3);
    grid.Arrange();
    // Column 1 holds no control anywhere: width 0; empty cells place nothing but advance x.
    EXPECT_EQ(third->x(), 100);
    // Columns are 100 (wide beats alone's 5), 0 and 20 wide; rows are 10, 30 and 10 high, so after
    // lands at (100 + 0, 10 + 30).
    EXPECT_EQ(after->pos(), QPoint(100, 10 + 30));
    EXPECT_EQ(grid.TotalWidth(), 100 + 0 + 20);
    EXPECT_EQ(grid.TotalHeight(), 10 + 30 + 10);
    // Arrange does not pad short rows up to the column count.
    EXPECT_EQ(grid.getRow(1)->CellCount(), 1);
}

TEST_F(LayoutGridTest, EmptyGridFitsTheContainerToMarginsAndFrame)
{
    auto* frame = new QFrame(&Form);
    // A 2-pixel plain box takes 4 pixels on each axis, on top of the inner border of 3.
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(2);
    frame->resize(300, 300);
    SetInnerBorder(frame, 3);
    TLayoutGrid grid;
    grid.LeftOrigin = 5;
    grid.TopOrigin = 1;
    grid.Arrange();
    EXPECT_EQ(grid.GetRowCount(), 0);
    EXPECT_EQ(grid.TotalWidth(), 0);
    EXPECT_EQ(grid.TotalHeight(), 0);
    grid.FitControl(frame, false);
    // Width is LeftOrigin 5 + inner border 3 + frame 4; the height expects 3 in the first term,
    // not TopOrigin 1.
    EXPECT_EQ(frame->size(), QSize(5 + 3 + 4, 3 + 3 + 4));
    // Fitting also sets the minimum size to the fitted size.
    EXPECT_EQ(frame->minimumSize(), frame->size());
}

TEST_F(LayoutGridTest, GrowOnlyNeverShrinksAndPlainFittingFollowsTheContent)
{
    struct RCase
    {
        bool GrowOnly;
        QSize Start, MinimumBefore, Expected, ExpectedMinimum;
    };
    // Content 40 x 20 at origin 5 with inner border 2: 40 + 5 + 2, 20 + 5 + 2.
    const RCase cases[] = {
        {false, {300, 200}, {0, 0}, {47, 27}, {47, 27}},  {false, {10, 10}, {100, 100}, {47, 27}, {47, 27}},
        {true, {300, 200}, {0, 0}, {300, 200}, {47, 27}}, {true, {10, 10}, {0, 0}, {47, 27}, {47, 27}},
        {true, {10, 10}, {60, 20}, {60, 27}, {60, 27}},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "grow-only " << c.GrowOnly << " start " << c.Start.width());
        QWidget container;
        // The minimum is set before the resize, so Qt raises a 10 x 10 start to it: the last case
        // starts at 60 x 20.
        container.setMinimumSize(c.MinimumBefore);
        container.resize(c.Start);
        SetInnerBorder(&container, 2);
        QWidget* w = Control(40, 20, &container);
        TLayoutGrid grid;
        grid.LeftOrigin = 5;
        grid.TopOrigin = 5;
        grid.AddControls({w});
        grid.Arrange();
        // Plain fitting sets the size to the content fit even when the old minimum was larger (100
        // x 100 drops to 47 x 27). Grow-only keeps each axis at the larger of the current size and
        // the fit, so 60 x 20 becomes 60 x 27.
        grid.FitControl(&container, c.GrowOnly);
        EXPECT_EQ(container.size(), c.Expected);
        // In grow-only mode a 300 x 200 container gets a 47 x 27 minimum, while the one with the
        // 60 x 20 old minimum gets 60 x 27.
        EXPECT_EQ(container.minimumSize(), c.ExpectedMinimum);
    }
}

TEST_F(LayoutGridTest, GroupBoxPlacesBelowItsTitle)
{
    auto* group = new QGroupBox(QStringLiteral("Settings"), &Form);
    group->resize(200, 100);
    QWidget* w = Control(20, 10, group);
    TLayoutGrid grid;
    grid.LeftOrigin = 5;
    grid.TopOrigin = 5;
    grid.AddControls({w});
    grid.Arrange();
    // Positions count from the client rectangle's top-left, not the group's, so the control clears
    // the title.
    const QRect client = ClientRect(group);
    EXPECT_EQ(w->pos(), client.topLeft() + QPoint(5, 5));
    grid.FitControl(group, false);
    // Fitting leaves the title and frame overhead as it was at 100 high.
    EXPECT_EQ(group->height() - ClientRect(group).height(), 100 - client.height());
    // Client height is the content's 10 plus TopOrigin 5, with nothing added below.
    EXPECT_EQ(ClientRect(group).height(), 10 + 5);
}

TEST_F(LayoutGridTest, AlignmentSettersTouchOnlyExistingCells)
{
    TLayoutGrid grid;
    grid.AddControls({nullptr});
    grid.AddControls({nullptr, nullptr, nullptr});
    // Row 0 has a single cell, so setting column 2 gives it none.
    grid.SetColAlign(2, 2);
    EXPECT_EQ(grid.getRow(0)->CellCount(), 1) << "no cells are created";
    // GetCell takes the column first, then the row.
    EXPECT_EQ(grid.GetCell(2, 1)->HorzAlign, 2);
    EXPECT_EQ(grid.GetCell(0, 1)->HorzAlign, 0);
    // Column -1 applies the alignment to every existing cell.
    grid.SetColAlign(1, -1);
    EXPECT_EQ(grid.GetCell(0, 0)->HorzAlign, 1);
    EXPECT_EQ(grid.GetCell(2, 1)->HorzAlign, 1);
    // Row 5 doesn't exist: nothing is set and no row is created.
    grid.SetRowAlign(2, 5);
    EXPECT_EQ(grid.GetRowCount(), 2);
    grid.SetRowAlign(2, 1);
    EXPECT_EQ(grid.GetCell(1, 1)->VertAlign, 2);
    EXPECT_EQ(grid.GetCell(0, 0)->VertAlign, 0);
    grid.SetRowAlign(1, -1);
    EXPECT_EQ(grid.GetCell(0, 0)->VertAlign, 1);
}

TEST_F(LayoutGridTest, IndexesCreateOnDemandAndNegativeOnesFail)
{
    TLayoutGrid grid;
    EXPECT_EQ(ErrorOf([&] { grid.getRow(-1); }), "[TLayoutGrid.getRow] INX < 0");
    // GetCell finds its row through getRow, so a negative row reports getRow's error.
    EXPECT_EQ(ErrorOf([&] { grid.GetCell(0, -2); }), "[TLayoutGrid.getRow] INX < 0");
    EXPECT_EQ(grid.GetRowCount(), 0);
    // getRow(2) creates the empty rows 0 to 2.
    TLayoutRow* row = grid.getRow(2);
    EXPECT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(ErrorOf([&] { row->getCell(-1); }), "[TLayoutRow.getCell] INX < 0");
    EXPECT_EQ(ErrorOf([&] { grid.GetCell(-1, 2); }), "[TLayoutRow.getCell] INX < 0");
    EXPECT_EQ(row->CellCount(), 0);
    // Cells are also created up to the index: asking for cell 3 makes 4, and the column count
    // follows the longest row.
    EXPECT_EQ(grid.GetCell(3, 2), row->getCell(3));
    EXPECT_EQ(row->CellCount(), 4);
    EXPECT_EQ(grid.GetColCount(), 4);
    // Rows and cells need an owner; a null one makes the constructor throw.
    EXPECT_EQ(ErrorOf([] { TLayoutRow r(nullptr); }), "[TLayoutRow.Create] AGrid is required");
    EXPECT_EQ(ErrorOf([] { TLayoutCell c(nullptr); }), "[TLayoutCell.Create]ARow Required");
}

TEST_F(LayoutGridTest, FreeingARowOrCellUnlinksItAndNeverTheControl)
{
    auto* label = new QLabel(&Form);
    TLayoutGrid grid;
    TLayoutRow* first = grid.AddControls({label, nullptr});
    TLayoutRow* second = grid.AddRow();
    // Deleting a cell removes it from its row; deleting a row removes it from the grid, so the
    // later row moves to index 0.
    delete first->getCell(1);
    EXPECT_EQ(first->CellCount(), 1);
    delete first;
    EXPECT_EQ(grid.GetRowCount(), 1);
    EXPECT_EQ(grid.getRow(0), second);
    grid.Clear();
    EXPECT_EQ(grid.GetRowCount(), 0);
    grid.AddControls({label});
    EXPECT_EQ(grid.GetRowCount(), 1) << "a cleared grid can be reused";
    // The label, owned by Form, survives the deleted cell, the deleted row and Clear.
    EXPECT_EQ(Form.findChildren<QLabel*>().size(), 1);
}
