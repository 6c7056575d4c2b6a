/*
 * Checks that the key matrix page reaches a screen reader through Qt's accessibility interfaces.
 * The matrix shows up as a table whose cells are named by key, lock and link state and are checked
 * when linked, with the key and lock titles as row and column headers. Each test runs on the
 * fixture's coded office project, with the real English phrases loaded so that names can be
 * compared as text. The table checks run in both layouts, keys as rows and swapped. Focus moves
 * are caught by pointing TKeyMatrix::AccessibleEventSink at a free function that records the name
 * of each focus event.
 */
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

#include "tests/ui/KeyMatrixFixture.h"

using pwtest::TKeyMatrixTest;

namespace {

// Every interface below the root, walked breadth first.
QList<QAccessibleInterface*> AccessibleTree(QAccessibleInterface* root)
{
    // The list is also the queue. The index next walks it while children are appended at its end,
    // so every interface is visited once, in breadth-first order, and null children are never
    // added.
    QList<QAccessibleInterface*> all{root};
    for (qsizetype next = 0; next < all.size(); ++next)
        for (int i = 0; all[next] && i < all[next]->childCount(); ++i)
            if (QAccessibleInterface* child = all[next]->child(i))
                all << child;
    // The root is dropped so that callers see only what lies below it. A null root stops the loop
    // at once, and the result is then an empty list.
    all.removeFirst();
    return all;
}

QString Name(QAccessibleInterface* iface)
{
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
}

// Focus events a screen reader would get, by the name of what took the focus.
QStringList FocusNames;
// Only Focus events are kept. FocusNames is global because the sink is a plain function pointer,
// and the focus test clears it before installing the sink.
void RecordFocus(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::Focus)
        FocusNames << Name(event->accessibleInterface());
}

class KeyMatrixAccessibilityTest : public TKeyMatrixTest
{
protected:
    void SetUp() override
    {
        TKeyMatrixTest::SetUp();
        // Cell names such as "key 101, lock 101: linked" come from the phrase file, so the real
        // phrases must be loaded before any text is compared.
        UseRealPhrases();
    }
    QAccessibleInterface* Table() const { return QAccessible::queryAccessibleInterface(M()); }
    // Null when the matrix interface or its table interface is missing, so tests assert on it
    // before using it.
    QAccessibleTableInterface* T() const { return Table() ? Table()->tableInterface() : nullptr; }
};

} // namespace

// The matrix used to expose no cells, titles or link state to a screen reader.
TEST_F(KeyMatrixAccessibilityTest, CellsAndTitlesAreATableWithTheLinkState)
{
    ASSERT_NE(Table(), nullptr);
    EXPECT_EQ(Table()->role(), QAccessible::Table);
    ASSERT_NE(T(), nullptr);
    // Makes sure key 101 and lock 102 are unlinked, so that the second cell read below has a known
    // state.
    File()->SetKeyLock(Key("101")->ID, Lock("102")->ID, false);
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "keys are rows");
        M()->SetSwapKeysAndLocks(swapped);
        const int keys = int(File()->KeysByOrder.size());
        const int locks = int(File()->LocksByOrder.size());
        EXPECT_EQ(T()->rowCount(), swapped ? locks : keys);
        EXPECT_EQ(T()->columnCount(), swapped ? keys : locks);
        const QPoint cell = CellOf("101", "101");
        // Table rows and columns leave out the title row and title column, so a table index is the
        // grid index minus one: grid (1,1) is table cell (0,0).
        const int row = cell.y() - 1;
        const int col = cell.x() - 1;
        EXPECT_EQ(T()->rowDescription(row), swapped ? "101" : "101");
        EXPECT_EQ(T()->columnDescription(CellOf("GMK", "203").x() - 1), swapped ? "GMK" : "203");
        EXPECT_EQ(T()->rowDescription(CellOf("MK2", "204").y() - 1), swapped ? "204" : "MK2");

        QAccessibleInterface* linked = T()->cellAt(row, col);
        ASSERT_NE(linked, nullptr);
        EXPECT_EQ(linked->role(), QAccessible::Cell);
        EXPECT_EQ(Name(linked), "key 101, lock 101: linked");
        EXPECT_TRUE(linked->state().checked);
        const QPoint other = CellOf("101", "102");
        QAccessibleInterface* unlinked = T()->cellAt(other.y() - 1, other.x() - 1);
        EXPECT_EQ(Name(unlinked), "key 101, lock 102: not linked");
        EXPECT_FALSE(unlinked->state().checked);
        // Where the cuts still open the lock, the red plus sign is told too.
        EXPECT_EQ(unlinked->text(QAccessible::Description).isEmpty(), !Type()->KeyOpensLock(Key("101"), Lock("102")));

        QAccessibleTableCellInterface* c = linked->tableCellInterface();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->rowIndex(), row);
        EXPECT_EQ(c->columnIndex(), col);
        ASSERT_EQ(c->rowHeaderCells().size(), 1);
        ASSERT_EQ(c->columnHeaderCells().size(), 1);
        EXPECT_EQ(Name(c->rowHeaderCells().first()), "101");
        EXPECT_EQ(c->rowHeaderCells().first()->role(), QAccessible::RowHeader);
        EXPECT_EQ(c->columnHeaderCells().first()->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(c->table(), Table());

        // Children: the whole grid row by row; the same cell object each time it is asked for.
        EXPECT_EQ(Table()->childCount(), M()->RowCount() * M()->ColCount());
        const int index = Table()->indexOfChild(linked);
        // Children number the whole grid, titles and corner included, as row times ColCount plus
        // column. With 8 columns, grid column 1 of row 4 is child 33.
        EXPECT_EQ(index, cell.y() * M()->ColCount() + cell.x());
        EXPECT_EQ(Table()->child(index), linked);
        EXPECT_EQ(linked->parent(), Table());
    }
    // Gone rows are no cells any more.
    EXPECT_EQ(T()->cellAt(T()->rowCount(), 0), nullptr);
}

TEST_F(KeyMatrixAccessibilityTest, TheCurrentCellIsTheFocusOnMoves)
{
    Page->activateWindow();
    QApplication::setActiveWindow(Page.get());
    M()->setFocus();
    QCoreApplication::processEvents();
    // With no keyboard focus, no focus events would arrive, so the test is skipped rather than
    // failed.
    if (!M()->hasFocus())
        GTEST_SKIP() << "the platform gives no keyboard focus";
    FocusNames.clear();
    // The sink is set back to null before the assertions, so a failed assertion cannot leave it
    // recording for later tests.
    TKeyMatrix::AccessibleEventSink = &RecordFocus;
    const QPoint cell = CellOf("101", "101");
    // Right goes from lock 101's cell to lock 102's cell. The cell.x()+1 Left presses then walk
    // back to column 0, the key's title. With cell.x() at 1, that makes three focus events: lock
    // 102, lock 101, title.
    M()->SelectCell(cell.x(), cell.y());
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(M(), &right);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    for (int i = 0; i <= cell.x(); ++i)
        QCoreApplication::sendEvent(M(), &left);
    TKeyMatrix::AccessibleEventSink = nullptr;
    ASSERT_GE(FocusNames.size(), 3);
    const QString state = Linked("101", "102") ? QStringLiteral("linked") : QStringLiteral("not linked");
    // The entry cell.x()+2 from the end is the one that the Right press produced. With cell.x() at
    // 1, it is the third from last.
    EXPECT_EQ(FocusNames[FocusNames.size() - cell.x() - 2], "key 101, lock 102: " + state);
    EXPECT_EQ(FocusNames.last(), "101") << "the key's title";
    // The table's focus child must be the current grid cell, counted in the same
    // row-times-ColCount numbering as the children.
    const QPoint now(M()->Col(), M()->Row());
    QAccessibleInterface* focused = Table()->focusChild();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(Table()->indexOfChild(focused), now.y() * M()->ColCount() + now.x());
    EXPECT_TRUE(focused->state().focused);
}

// The swap button was missing from the tree; every control of the page has a name.
TEST_F(KeyMatrixAccessibilityTest, EveryControlOfThePageHasAName)
{
    const QList<QAccessibleInterface*> all = AccessibleTree(QAccessible::queryAccessibleInterface(Page.get()));
    auto* swap = Page->findChild<QToolButton*>(QStringLiteral("btnSwap"));
    bool swapFound = false;
    bool tableFound = false;
    for (QAccessibleInterface* iface : all) {
        // The swap button is found by object identity, and its accessible name must equal its
        // visible text.
        if (iface->object() == swap) {
            swapFound = true;
            EXPECT_EQ(Name(iface), swap->text());
        }
        if (iface->object() == M())
            tableFound = true;
        // Invisible interfaces skip only the name check. The swap button and the table have
        // already been counted as found above.
        if (iface->state().invisible)
            continue;
        // Only roles that a user acts on or reads as data must carry a name. Every other role
        // passes unchecked.
        switch (iface->role()) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::EditableText:
        case QAccessible::Table:
        case QAccessible::Cell:
        case QAccessible::RowHeader:
        case QAccessible::ColumnHeader:
            EXPECT_FALSE(Name(iface).isEmpty()) << "role " << int(iface->role()) << " "
                                                << (iface->object() ? iface->object()->objectName().toStdString() : "");
            break;
        default:
            break;
        }
    }
    EXPECT_TRUE(swapFound);
    EXPECT_TRUE(tableFound);
}
