/*
 * Checks word splitting, text wrapping and the simple print grid against a QPainter on an 800x200
 * image with a fixed-pitch font at 20 pixels, so text widths grow evenly with character count. The
 * expected lines are built from Width() of sample strings rather than from fixed pixel counts. The
 * grid tests follow a row through AddRow, AddText, Measure and Draw, and check how GetCell grows
 * the grid and how negative indexes raise EPwError.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "data/uPwException.h"
#include "output/uSimplePrintGrid.h"

namespace {

// As the cases show, CR is the hard break that the splitters output for "\r\n", "\n" and "\r"
// alike.
const QString CR = QStringLiteral("\r");

TEST(SplitWords, BreaksAfterTheBreakCharactersAndNonAscii)
{
    struct RCase
    {
        QString Text;
        QStringList Words;
    };
    // A word ends after a blank, a tab, one of ! , - . : ; ? or a non-ASCII character, so "Straße"
    // splits after the ß, while / and parentheses do not break. Each lone blank and each extra CR
    // becomes a word of its own.
    const RCase cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a b", {"a ", "b"}},
        {"a\tb", {"a\t", "b"}},
        {"x!y,z-w.v:u;t?s", {"x!", "y,", "z-", "w.", "v:", "u;", "t?", "s"}},
        {"end.", {"end."}},
        {"  ", {" ", " "}},
        {"a\r\nb", {"a" + CR, "b"}},
        {"a\nb", {"a" + CR, "b"}},
        {"a\r\rb", {"a" + CR, CR, "b"}},
        {QString::fromUtf8("Straße 5"), {QString::fromUtf8("Straß"), "e ", "5"}},
        {QString::fromUtf8("é"), {QString::fromUtf8("é")}},
        {"a/b(c)", {"a/b(c)"}},
    };
    for (const RCase& c : cases)
        EXPECT_EQ(SplitWords(c.Text), c.Words) << c.Text.toStdString();
}

class PrintCanvas : public ::testing::Test
{
protected:
    PrintCanvas() : FImage(800, 200, QImage::Format_RGB32), FCanvas(&FImage)
    {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(20);
        FCanvas.setFont(font);
    }
    int Width(const QString& text) { return CanvasTextWidth(FCanvas, text); }

    QImage FImage;
    QPainter FCanvas;
};

TEST_F(PrintCanvas, LinesKeepTheirBreaksAndWideWordsStandAlone)
{
    // The limit is exactly the width of "aaa bbb", so the second case shows that a line may fill
    // the width exactly.
    const int ab = Width("aaa bbb");
    struct RCase
    {
        QString Text;
        int Width;
        QStringList Lines;
    };
    const RCase cases[] = {
        {"", 100, {}},
        {"aaa bbb", ab, {"aaa bbb"}},
        {"aaa bbb ccc", ab, {"aaa ", "bbb ccc"}}, // "aaa bbb " with its blank is wider than the limit
        {"a" + CR + CR + "b", 500, {"a" + CR, CR, "b"}},
        // The first word alone is too wide: an empty line first, then the word on a line of its own.
        {"wwwwwwwwww x", Width("www"), {"", "wwwwwwwwww ", "x"}},
        // A word moved to a new line that ends with a hard break ends that line at once.
        {"aaa bbb" + CR + "c", Width("aaa b"), {"aaa ", "bbb" + CR, "c"}},
    };
    for (const RCase& c : cases)
        EXPECT_EQ(WrapText(c.Text, FCanvas, c.Width), c.Lines) << c.Text.toStdString();
}

TEST_F(PrintCanvas, LineFeedsWrapLikeCarriageReturns)
{
    const QString text = "first line\nsecond, longer line of words\r\nthird";
    const QString cr = "first line\rsecond, longer line of words\rthird";
    // The three widths wrap inside the first line, wrap inside the second line, and do not wrap at
    // all. Any difference between the two inputs would show that "\n" is handled apart from "\r".
    for (int w : {Width("first"), Width("second, longer"), 1000})
        EXPECT_EQ(WrapText(text, FCanvas, w), WrapText(cr, FCanvas, w)) << w;
    // At width 1000 only the two hard breaks split the text, which gives three lines.
    EXPECT_EQ(WrapText(text, FCanvas, 1000).size(), 3);
}

TEST_F(PrintCanvas, GridMeasuresColumnsOverAllRowsAndPadsShortRows)
{
    TSimplePrintGrid grid(FCanvas);
    EXPECT_EQ(grid.CellMargin, qRound(CanvasTextHeight(FCanvas, "I") / 8.0));
    // Measuring and drawing an empty grid must give zero totals and must not fail.
    grid.Measure();
    EXPECT_EQ(grid.TotalWidth, 0);
    EXPECT_EQ(grid.TotalHeight, 0);
    grid.Draw(0, 0);

    TSimplePrintRow* r0 = grid.AddRow();
    r0->AddText("12", 2);
    r0->AddText("x", 1);
    r0->AddText("a long text", 0, fsBold);
    TSimplePrintRow* r1 = grid.AddRow();
    r1->AddText("12345", 2);
    // The column count comes from the widest row, and Measure then pads r1 out to that count.
    EXPECT_EQ(grid.ColCount(), 3);
    grid.Measure();
    EXPECT_EQ(r1->CellCount(), 3);
    const int m = grid.CellMargin;
    ASSERT_EQ(grid.ColWidths.size(), 3u);
    // Column 0 is as wide as its widest text over all rows, here "12345" from r1 rather than "12"
    // from r0, plus a margin on each side.
    EXPECT_EQ(grid.ColWidths[0], Width("12345") + 2 * m);
    EXPECT_TRUE(r0->getCell(2)->Font.bold());
    EXPECT_EQ(grid.TotalWidth, grid.ColWidths[0] + grid.ColWidths[1] + grid.ColWidths[2]);
    EXPECT_EQ(grid.TotalHeight, r0->Height + r1->Height);
    EXPECT_GT(grid.TotalHeight, 0);
    grid.LineColor = 0xFFFFFF;
    const QFont before = FCanvas.font();
    grid.Draw(10, 10);
    // Draw must give the canvas back with the font it had before, even after drawing a bold cell.
    EXPECT_EQ(FCanvas.font(), before);
    grid.Clear();
    // Clear resets LineColor to 0 as well as removing the rows.
    EXPECT_EQ(grid.LineColor, 0u);
    EXPECT_EQ(grid.RowCount(), 0);
}

TEST_F(PrintCanvas, NegativeIndexesRaiseAndAppendNothing)
{
    TSimplePrintGrid grid(FCanvas);
    const struct
    {
        std::function<void()> Call;
        const char* Message;
    } cases[] = {
        {[&] { grid.getRow(-1); }, "[TSimplePrintGrid.getRow] INX < 0"},
        {[&] { grid.GetCell(-1, 0); }, "[TSimplePrintRow.getCell] INX < 0"},
    };
    for (const auto& c : cases) {
        try {
            c.Call();
            ADD_FAILURE() << c.Message;
        } catch (const EPwError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    EXPECT_EQ(grid.RowCount(), 1); // GetCell made row 0 before the cell index failed
    EXPECT_EQ(grid.getRow(0)->CellCount(), 0);
    // GetCell grows the grid to fit its index, here rows up to index 3 (four rows) and that row's
    // cells up to index 2 (three cells).
    grid.GetCell(2, 3);
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.getRow(3)->CellCount(), 3);
}

} // namespace

namespace {

// WrapToWidth keeps every line within the width, breaking only a word that alone is wider, and a list's items
// only where one is wider than the line.
TEST_F(PrintCanvas, WrapToWidthKeepsEveryLineWithinTheWidth)
{
    const int w = Width("0000000000"); // ten digits of the fixed-pitch font
    struct RCase
    {
        QString Text;
        QString Separator;
        QStringList Lines;
    };
    // Without a separator, lines fill with SplitWords words, so "M1.12, M1.1" breaks after the
    // second "." (3+3+1+3 = 10 characters). With ", " whole items move to the next line, and only
    // an item wider than the line, like "LONGNUMBER123, ", is cut at ten characters.
    const RCase cases[] = {
        {"", "", {}},
        {"aaa bbb", "", {"aaa bbb"}},
        {"aaaaaaaaaaaaaaaaaaaaaaaaa", "", {"aaaaaaaaaa", "aaaaaaaaaa", "aaaaa"}},
        {"ab aaaaaaaaaaaa", "", {"ab ", "aaaaaaaaaa", "aa"}},
        {"a" + CR + CR + "b", "", {"a" + CR, CR, "b"}},
        {"M1.1, M1.12, M1.123", ", ", {"M1.1, ", "M1.12, ", "M1.123"}},
        {"M1.12, M1.1", "", {"M1.12, M1.", "1"}},
        {"K1, K2, K3", ", ", {"K1, K2, K3"}},
        {"LONGNUMBER123, K2", ", ", {"LONGNUMBER", "123, ", "K2"}},
    };
    for (const RCase& c : cases) {
        const QStringList lines = WrapToWidth(c.Text, FCanvas, w, c.Separator);
        EXPECT_EQ(lines, c.Lines) << c.Text.toStdString();
        // Joining the lines must give back the text, so wrapping only inserts breaks and never
        // drops blanks or CRs.
        EXPECT_EQ(lines.join(QString()), c.Text) << "nothing lost";
        for (const QString& line : lines) {
            QString shown = line;
            // CR is removed before measuring, so the check covers only the characters that are
            // drawn.
            shown.remove(QLatin1Char('\r'));
            EXPECT_LE(Width(shown), w) << line.toStdString();
        }
    }
}

} // namespace
