/*
 * Tests the key matrix and its page: the free helpers for cell colours and popup enabling, the
 * mapping from grid positions to keys and locks in both layouts, and link toggling with its
 * effects on lock pinning, releases, selection and the stored link lists. The TKeyMatrixTest
 * fixture supplies the coded office project. Tests drive the matrix through its public methods and
 * through synthetic mouse and key events. TPwDialogSeam answers message boxes and counts them.
 * Results are read back through File() and Type(). Grid positions are (column, row), with the
 * titles at 0, so cells are located with CellOf instead of fixed numbers, which keeps the checks
 * valid when the layout is swapped.
 */
#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "data/uMinDatabase_Sqlite3.h"
#include "keying/uKeyFitTable.h"
#include "ui/uDialogs.h"
#include "tests/ui/KeyMatrixFixture.h"

using pwtest::TKeyMatrixTest;

// Cells further out follow the same pattern as the first four. (7,9) gives the colour of (1,1),
// and released (10,4) gives that of released (2,2), so only whether the column and the row are odd
// or even matters.
TEST(KeyMatrixColors, BackgroundByColumnRowAndRelease)
{
    struct RCase
    {
        int Col, Row;
        bool Released;
        quint32 Expected;
    };
    const RCase cases[] = {
        {1, 1, false, 0xFFFFFF}, {2, 1, false, 0xFFFFD0}, {1, 2, false, 0xD0FFFF}, {2, 2, false, 0xD0FFD0},
        {1, 1, true, 0xCFCFCF},  {2, 1, true, 0xCFCFC0},  {1, 2, true, 0xC0CFCF},  {2, 2, true, 0xC0CFC0},
        {7, 9, false, 0xFFFFFF}, {10, 4, true, 0xC0CFC0},
    };
    for (const RCase& c : cases)
        EXPECT_EQ(MatrixCellBackground(c.Col, c.Row, c.Released), c.Expected)
            << c.Col << "," << c.Row << " released " << c.Released;
    // $BBGGRR: the low byte is red.
    EXPECT_EQ(BgrColor(0x0000FF), QColor(255, 0, 0));
    // BgrColor reverses the byte order: 0xFFFFD0 comes out with red 0xD0 and green and blue 0xFF.
    EXPECT_EQ(BgrColor(0xFFFFD0), QColor(0xD0, 0xFF, 0xFF));
}

TEST(KeyMatrixPopup, EnablingRules)
{
    // Default records stand for pending ones. Setting Version on the key and on the lock makes
    // them the released cases, and the expectations show that a key or lock with its Version set
    // is not offered for deletion.
    RKey pending, released;
    released.Version = 2;
    RLock open, locked;
    locked.Version = 1;
    struct RCase
    {
        const char* Name;
        int KeyIndex, LockIndex;
        const RKey* Key;
        const RLock* Lock;
        bool CanRevert;
        RMatrixPopupState Expected; // InsertKey, InsertLock, DeleteKey, DeleteLock, UnlockLock, RevertLock
    };
    // An index of 0 means the title line. Both at 0 is the corner, a key with lock index 0 is that
    // key's title, and a lock with key index 0 is that lock's title. When CanRevert is set on a
    // link cell, only RevertLock is offered.
    const RCase cases[] = {
        {"corner", 0, 0, nullptr, nullptr, false, {true, true, false, false, false, false}},
        {"key title", 3, 0, &pending, nullptr, false, {true, false, true, false, false, false}},
        {"released key title", 3, 0, &released, nullptr, false, {true, false, false, false, false, false}},
        {"lock title", 0, 2, nullptr, &open, false, {false, true, false, true, false, false}},
        {"released lock title", 0, 2, nullptr, &locked, false, {false, true, false, false, true, false}},
        {"link cell", 3, 2, &pending, &open, false, {false, false, false, false, false, false}},
        {"link cell of a released lock", 3, 2, &pending, &locked, false, {false, false, false, false, true, false}},
        {"revertable lock", 3, 2, &pending, &open, true, {false, false, false, false, false, true}},
    };
    for (const RCase& c : cases) {
        const RMatrixPopupState s = MatrixPopupState(c.KeyIndex, c.LockIndex, c.Key, c.Lock, c.CanRevert);
        EXPECT_EQ(s.InsertKey, c.Expected.InsertKey) << c.Name;
        EXPECT_EQ(s.InsertLock, c.Expected.InsertLock) << c.Name;
        EXPECT_EQ(s.DeleteKey, c.Expected.DeleteKey) << c.Name;
        EXPECT_EQ(s.DeleteLock, c.Expected.DeleteLock) << c.Name;
        EXPECT_EQ(s.UnlockLock, c.Expected.UnlockLock) << c.Name;
        EXPECT_EQ(s.RevertLock, c.Expected.RevertLock) << c.Name;
    }
}

TEST_F(TKeyMatrixTest, KeyAndLockAtAPositionWithAndWithoutSwap)
{
    // Orders: keys GMK 0, MK1 1, MK2 2, 101 3 ...; locks 101 0, 102 1, 103 2, 201 3 ...
    struct RCase
    {
        int Col, Row;
        const char* Key;  // "" none
        const char* Lock; // "" none
    };
    // Unswapped, the column is the lock's order plus one and the row is the key's order plus one.
    // For example, (3,4) is lock order 2 and key order 3, that is lock 103 and key 101. Column 8,
    // row 11 and negative positions lie past the grid and give neither.
    const RCase plain[] = {
        {0, 0, "", ""},        {0, 1, "GMK", ""}, {1, 0, "", "101"}, {1, 1, "GMK", "101"}, {3, 4, "101", "103"},
        {7, 10, "204", "204"}, {8, 1, "", ""},    {1, 11, "", ""},   {-1, 1, "", ""},      {2, -1, "", ""},
    };
    // Swapped, the same pairs come back with column and row exchanged: (4,3) is key 101 and lock
    // 103.
    const RCase swapped[] = {
        {0, 0, "", ""},       {0, 1, "", "101"},     {1, 0, "GMK", ""}, {1, 1, "GMK", "101"},
        {4, 3, "101", "103"}, {10, 7, "204", "204"}, {11, 1, "", ""},   {1, 8, "", ""},
    };
    auto check = [this](const RCase& c) {
        const RKey* key = M()->GetKeyAt(c.Col, c.Row);
        const RLock* lock = M()->GetLockAt(c.Col, c.Row);
        EXPECT_EQ(key ? key->Number : QString(), QString::fromLatin1(c.Key)) << c.Col << "," << c.Row;
        EXPECT_EQ(lock ? lock->Number : QString(), QString::fromLatin1(c.Lock)) << c.Col << "," << c.Row;
    };
    // Seven locks plus the title column make 8 columns. Ten keys plus the title row make 11 rows.
    EXPECT_EQ(M()->ColCount(), 8);
    EXPECT_EQ(M()->RowCount(), 11);
    for (const RCase& c : plain)
        check(c);
    M()->SetSwapKeysAndLocks(true);
    EXPECT_EQ(M()->ColCount(), 11);
    EXPECT_EQ(M()->RowCount(), 8);
    for (const RCase& c : swapped)
        check(c);
}

// The fast table gives exactly what the type's own test gives, on the coded project and after cuts were
// changed so that some cells contradict their links.
TEST_F(TKeyMatrixTest, FitTableAgreesWithTheSystemType)
{
    // Changed cuts alone, without any link change, make the opening of cells disagree with their
    // links. Cleared cuts on 203 give a key with no cuts at all.
    Key("102")->Cuts = Key("101")->Cuts; // opens lock 101 without a link
    Key("201")->Cuts = Key("202")->Cuts;
    Key("203")->Cuts.clear();
    int contradictions = 0;
    // The table is built after the cuts were changed, so it has to see the new cuts and not those
    // of the coded project.
    TKeyFitTable fit(Type());
    for (const auto& key : File()->Keys)
        for (const auto& lock : File()->Locks) {
            const bool expected = Type()->KeyOpensLock(key.get(), lock.get());
            ASSERT_EQ(fit.KeyOpensLock(key.get(), lock.get()), expected)
                << key->Number.toStdString() << "/" << lock->Number.toStdString();
            contradictions += expected != File()->HasKeyLock(key->ID, lock->ID);
        }
    // Proves that the edits really made cells where opening and linking disagree, so the
    // comparison covered those cells and not only agreeing ones.
    EXPECT_GT(contradictions, 0);
}

TEST_F(TKeyMatrixTest, ToggleLinkRepinsTheLockAndToggleBackRestores)
{
    RLock* lock = Lock("102");
    const QString pinning = lock->Pinning;
    ASSERT_FALSE(Linked("101", "102"));
    M()->ToggleLink(Key("101"), lock);
    EXPECT_TRUE(Linked("101", "102"));
    EXPECT_NE(lock->Pinning, pinning);
    EXPECT_FALSE(lock->Modified) << "written at once";
    // The stored pinning is the one the links give.
    const QString derived = lock->Pinning;
    // Recomputing the pinning from the links must leave it as it was, which shows that the toggle
    // stored the pinning the links give.
    Type()->UpdateLockPinning(lock, false);
    EXPECT_EQ(lock->Pinning, derived);
    EXPECT_TRUE(Type()->KeyOpensLock(Key("101"), lock));
    EXPECT_FALSE(Type()->PinWarnings);
    M()->ToggleLink(Key("101"), lock);
    EXPECT_FALSE(Linked("101", "102"));
    // Toggling back gives exactly the earlier pinning string, so a pair of toggles leaves the lock
    // as it was.
    EXPECT_EQ(lock->Pinning, pinning);
}

TEST_F(TKeyMatrixTest, DoubleClickEnterAndSpaceToggleTheSelectedCell)
{
    const QPoint cell = CellOf("101", "102");
    // The click only selects. The double click, Enter and Space then each toggle the same cell, so
    // the link alternates: on, off, on.
    Click(cell);
    EXPECT_EQ(M()->SelectedKey(), Key("101"));
    EXPECT_EQ(M()->SelectedLock(), Lock("102"));
    Mouse(QEvent::MouseButtonDblClick, cell);
    EXPECT_TRUE(Linked("101", "102"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(M(), &enter);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Linked("101", "102"));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(M(), &space);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Linked("101", "102"));
}

TEST_F(TKeyMatrixTest, ReleasedLockRefusesTogglesUntilUnlockedAndRevertRestoresIt)
{
    // The release gives each lock a Version of at least 1. A toggle on such a lock is refused and
    // leaves both the link and the pinning unchanged.
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    RLock* lock = Lock("102");
    ASSERT_GE(lock->Version, 1);
    const QString pinning = lock->Pinning;
    M()->ToggleLink(Key("101"), lock);
    EXPECT_FALSE(Linked("101", "102"));
    EXPECT_EQ(lock->Pinning, pinning);

    // A null key puts the cell on the lock's title, where the popup offers the lock commands.
    const QPoint title = CellOf(nullptr, lock);
    M()->PopupMenuPopup(M()->CellRect(title.x(), title.y()).center());
    EXPECT_TRUE(M()->mnuUnlockLock->isEnabled());
    EXPECT_FALSE(M()->mnuDeleteLock->isEnabled()) << "a released lock is not deleted";
    EXPECT_FALSE(M()->mnuRevertLock->isEnabled());
    // Unlocking sets Version back to 0. After that, toggles are accepted and the lock counts as
    // revertable.
    M()->mnuUnlockLock->trigger();
    EXPECT_EQ(lock->Version, 0);

    M()->ToggleLink(Key("101"), lock);
    EXPECT_TRUE(Linked("101", "102"));
    EXPECT_TRUE(M()->CanRevertLock(lock));
    M()->PopupMenuPopup(M()->CellRect(title.x(), title.y()).center());
    EXPECT_TRUE(M()->mnuRevertLock->isEnabled());
    M()->mnuRevertLock->trigger();
    // The lock is looked up again after the revert instead of being read through the earlier
    // pointer. The revert restores the released pinning, the link state and a Version of at least
    // 1.
    lock = Lock("102");
    EXPECT_FALSE(Linked("101", "102"));
    EXPECT_EQ(lock->Pinning, pinning);
    EXPECT_GE(lock->Version, 1);
}

TEST_F(TKeyMatrixTest, PopupOnALinkCellOffersNoInsertOrDelete)
{
    const QPoint cell = CellOf("101", "102");
    // On a link cell all four insert and delete entries are off. On a key title, insert and delete
    // key are on.
    M()->PopupMenuPopup(M()->CellRect(cell.x(), cell.y()).center());
    for (QAction* a : {M()->mnuInsertKey, M()->mnuInsertLock, M()->mnuDeleteKey, M()->mnuDeleteLock})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    const QPoint title = CellOf(Key("101"), nullptr);
    M()->PopupMenuPopup(M()->CellRect(title.x(), title.y()).center());
    EXPECT_TRUE(M()->mnuInsertKey->isEnabled());
    EXPECT_TRUE(M()->mnuDeleteKey->isEnabled());
    EXPECT_FALSE(M()->mnuInsertLock->isEnabled());
    // Deleting asks first, Enter keeping the key; Yes removes it with its links.
    const qint64 id = Key("101")->ID;
    M()->mnuDeleteKey->trigger();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    // No is the default button, so Enter keeps the key. With no answer set, the first box closes
    // without deleting anything.
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].DefaultButton, mbNo);
    EXPECT_NE(File()->FindKeyById(id), nullptr);
    // The popup is opened again at the key's title so that the delete action applies to that key
    // once more.
    M()->PopupMenuPopup(M()->CellRect(title.x(), title.y()).center());
    TPwDialogSeam::SetNextAnswer(mrYes);
    M()->mnuDeleteKey->trigger();
    EXPECT_EQ(File()->FindKeyById(id), nullptr);
    // Nine keys are left, plus the title row.
    EXPECT_EQ(M()->RowCount(), 10);
    // Two boxes, because the seam was not reset between the two deletes.
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), 2);
}

TEST_F(TKeyMatrixTest, InsertKeysAfterTheClickedTitleAndSelectTheLast)
{
    // The runner fills the number dialog and presses OK instead of showing it. The text "x1+1"
    // yields two keys, found below as X1 and X2.
    TfrmPwBase::SetModalRunner([](TfrmPwBase& form) {
        form.findChild<QLineEdit*>(QStringLiteral("edtNumber"))->setText(QStringLiteral("x1+1"));
        form.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        return int(mrNone);
    });
    const QPoint title = CellOf(Key("MK1"), nullptr);
    M()->PopupMenuPopup(M()->CellRect(title.x(), title.y()).center());
    M()->mnuInsertKey->trigger();
    ASSERT_NE(Key("X2"), nullptr);
    // MK1 has order 1, so the new keys take orders 2 and 3 right after it. The last one is
    // selected, on row 3+1 = 4, and the grid grows from 11 to 13 rows.
    EXPECT_EQ(Key("X1")->Order, 2);
    EXPECT_EQ(Key("X2")->Order, 3);
    EXPECT_EQ(M()->SelectedKey(), Key("X2"));
    EXPECT_EQ(M()->SelectedLock(), nullptr);
    EXPECT_EQ(M()->RowCount(), 13);
    EXPECT_EQ(M()->Row(), 4);
}

TEST_F(TKeyMatrixTest, RangeToggleOverKeysLinksAllThenUnlinksAll)
{
    // Column of lock 101, rows of keys 101 (linked), 102 and 103.
    const QPoint from = CellOf("101", "101");
    const QPoint to = CellOf("103", "101");
    // Key 101 is already linked in this column, yet the range links every cell. A second toggle
    // over the same range, with its ends reversed, unlinks every cell.
    M()->ToggleLinks(from.x(), from.y(), to.x(), to.y());
    for (const char* key : {"101", "102", "103"})
        EXPECT_TRUE(Linked(key, "101")) << key;
    RLock* lock = Lock("101");
    const QString derived = lock->Pinning;
    Type()->UpdateLockPinning(lock, false);
    EXPECT_EQ(lock->Pinning, derived) << "pinning follows the new links";
    EXPECT_FALSE(Type()->PinWarnings);
    M()->ToggleLinks(to.x(), to.y(), from.x(), from.y());
    for (const char* key : {"101", "102", "103"})
        EXPECT_FALSE(Linked(key, "101")) << key;
    // Another row and another column: nothing.
    const QPoint other = CellOf("102", "102");
    // A range whose ends differ in both column and row changes nothing, not even its end cells.
    M()->ToggleLinks(from.x(), from.y(), other.x(), other.y());
    EXPECT_FALSE(Linked("101", "101"));
    EXPECT_TRUE(Linked("102", "102"));
}

// A range toggle changes its links together, over keys and over locks: the link lists are sorted once for the range,
// not once a cell.
TEST_F(TKeyMatrixTest, RangeToggleSortsTheLinkListsOnce)
{
    // One range runs down lock 101's column over keys 101 to 103, the other along key 101's row
    // over locks 101 to 103.
    const std::pair<const char*, const char*> ranges[][2] = {{{"101", "101"}, {"103", "101"}},
                                                             {{"101", "101"}, {"101", "103"}}};
    for (const auto& range : ranges) {
        const QPoint from = CellOf(range[0].first, range[0].second);
        const QPoint to = CellOf(range[1].first, range[1].second);
        for (int pass = 0; pass < 2; ++pass) { // links the range, then unlinks it
            const qint64 sorted = File()->ListWork().Sorted;
            M()->ToggleLinks(from.x(), from.y(), to.x(), to.y());
            // The growth of the Sorted counter must stay within twice the number of links, so the
            // sorting of a whole range costs no more than that.
            EXPECT_LE(File()->ListWork().Sorted - sorted, 2 * File()->KeyLockCount()) << range[1].first << pass;
            // Pass 0 links the range and pass 1 unlinks it, so the far cell is linked only after
            // the first pass.
            EXPECT_EQ(Linked(range[1].first, range[1].second), pass == 0);
        }
    }
}

TEST_F(TKeyMatrixTest, RangeToggleSkipsKeysWithHandTypedCutsAndWorksWhenSwapped)
{
    // A Version of -1 marks key 102 as one with typed cuts, which a range toggle passes over.
    Key("102")->Version = -1;
    M()->SetSwapKeysAndLocks(true);
    // Swapped, a row holds one lock over the keys' columns.
    const QPoint from = CellOf("101", "101");
    const QPoint to = CellOf("103", "101");
    // Swapped, keys are columns, so a range over keys for one lock lies in a single row.
    ASSERT_EQ(from.y(), to.y());
    M()->ToggleLinks(from.x(), from.y(), to.x(), to.y());
    EXPECT_TRUE(Linked("101", "101"));
    EXPECT_FALSE(Linked("102", "101")) << "a key with typed cuts is left alone";
    EXPECT_TRUE(Linked("103", "101"));
}

// A released lock keeps its links and pinning in a range toggle too, along either axis.
TEST_F(TKeyMatrixTest, RangeToggleLeavesReleasedLocksAlone)
{
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    // With the keys pending again, only the locks' release can make the range skip cells.
    for (const auto& key : File()->Keys)
        key->Version = 0; // keys pending again, locks still released
    RLock* lock101 = Lock("101");
    const QString pinning101 = lock101->Pinning;
    const QPoint from = CellOf("101", "101");
    const QPoint to = CellOf("103", "101");
    M()->ToggleLinks(from.x(), from.y(), to.x(), to.y());
    EXPECT_FALSE(Linked("102", "101"));
    EXPECT_FALSE(Linked("103", "101"));
    EXPECT_EQ(lock101->Pinning, pinning101);
    EXPECT_GE(lock101->Version, 1);

    // Over locks: the released one is skipped, the unlocked one changes.
    RLock* lock102 = Lock("102");
    lock102->Version = 0;
    // The lock's new Version 0 is written to the database too, so lock 102 is unlocked both in
    // memory and in the file.
    File()->UpdateLock(*lock102);
    const QPoint a = CellOf("101", "101");
    const QPoint b = CellOf("101", "102");
    // Along key 101's row over locks 101 and 102: released lock 101 is skipped and keeps its link
    // and pinning, while the unlocked lock 102 gets linked.
    M()->ToggleLinks(a.x(), a.y(), b.x(), b.y());
    EXPECT_TRUE(Linked("101", "101"));
    EXPECT_TRUE(Linked("101", "102"));
    EXPECT_EQ(lock101->Pinning, pinning101);
    EXPECT_FALSE(Type()->PinWarnings);
}

TEST_F(TKeyMatrixTest, ShiftClickTogglesTheRangeFromTheCurrentCell)
{
    // The first click sets the current cell. The Shift click toggles the range from it to the
    // clicked cell, and the selection moves to the clicked key.
    Click(CellOf("101", "101"));
    Click(CellOf("103", "101"), Qt::ShiftModifier);
    for (const char* key : {"101", "102", "103"})
        EXPECT_TRUE(Linked(key, "101")) << key;
    EXPECT_EQ(M()->SelectedKey(), Key("103"));
}

TEST_F(TKeyMatrixTest, PinWarningsAreClearedWhenAToggleFails)
{
    // Without the locks table every write of a lock fails.
    File()->GetDatabase()->ExecSQL(QStringLiteral("drop table locks"));
    // The write throws, yet the type's pin warnings must be cleared after the exception has left
    // the toggle, both for one cell and for a range.
    EXPECT_ANY_THROW(M()->ToggleLink(Key("101"), Lock("102")));
    EXPECT_FALSE(Type()->PinWarnings);
    const QPoint from = CellOf("101", "103");
    const QPoint to = CellOf("103", "103");
    EXPECT_ANY_THROW(M()->ToggleLinks(from.x(), from.y(), to.x(), to.y()));
    EXPECT_FALSE(Type()->PinWarnings);
}

TEST_F(TKeyMatrixTest, SwappingTwiceRestoresTheLayoutAndKeepsTheSelection)
{
    const QPoint start = CellOf("102", "201");
    // Swapping exchanges the current column and row, keeps the same key and lock under the cell,
    // and stores the layout in the project's info as "yes" or "no".
    M()->SelectCell(start.x(), start.y());
    M()->SetSwapKeysAndLocks(true);
    EXPECT_EQ(Global->GetInfo("SwapKeysAndLocks"), "yes");
    EXPECT_EQ(QPoint(M()->Col(), M()->Row()), QPoint(start.y(), start.x()));
    EXPECT_EQ(M()->SelectedKey(), Key("102"));
    EXPECT_EQ(M()->GetKeyAt(M()->Col(), M()->Row()), Key("102"));
    EXPECT_EQ(M()->GetLockAt(M()->Col(), M()->Row()), Lock("201"));
    M()->SetSwapKeysAndLocks(false);
    EXPECT_EQ(Global->GetInfo("SwapKeysAndLocks"), "no");
    EXPECT_EQ(QPoint(M()->Col(), M()->Row()), start);
    EXPECT_EQ(M()->SelectedKey(), Key("102"));
    EXPECT_EQ(M()->SelectedLock(), Lock("201"));
    EXPECT_EQ(M()->ColCount(), 8);
}

TEST_F(TKeyMatrixTest, SelectionSurvivesMovesAndReloadsAndForgetsDeletedRecords)
{
    M()->SelectCell(CellOf("101", "102").x(), CellOf("101", "102").y());
    // Ctrl+Down moves key 101 from order 3 to 4, so 102 takes order 3. The selection follows the
    // key to row 5.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier);
    QCoreApplication::sendEvent(M(), &down);
    QCoreApplication::processEvents();
    EXPECT_EQ(Key("101")->Order, 4) << "Ctrl+Down moves the key one place down";
    EXPECT_EQ(File()->GetKeyByOrder(3)->Number, "102");
    EXPECT_EQ(M()->SelectedKey(), Key("101"));
    EXPECT_EQ(M()->Row(), 5);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
    // Ctrl+Left moves lock 102 from order 1 to 0, and the selection follows it to column 1.
    QCoreApplication::sendEvent(M(), &left);
    QCoreApplication::processEvents();
    EXPECT_EQ(Lock("102")->Order, 0);
    EXPECT_EQ(M()->SelectedLock(), Lock("102"));
    EXPECT_EQ(M()->Col(), 1);

    // A reload makes new records with the same ids.
    File()->LoadKeysAndLocks();
    Page->RefreshPage();
    // The selection survives the reload because it is found again by id in the new records, at the
    // same grid position.
    ASSERT_NE(M()->SelectedKey(), nullptr);
    EXPECT_EQ(M()->SelectedKey()->Number, "101");
    EXPECT_EQ(M()->SelectedLock()->Number, "102");
    EXPECT_EQ(QPoint(M()->Col(), M()->Row()), QPoint(1, 5));

    // Deleting the selected key clears only the selected key. The selected lock stays.
    File()->DeleteKey(Key("101"));
    Page->RefreshPage();
    EXPECT_EQ(M()->SelectedKey(), nullptr);
    EXPECT_EQ(M()->SelectedLock()->Number, "102");
}

TEST_F(TKeyMatrixTest, DraggingATitleMovesItsKey)
{
    const QPoint from = CellOf(Key("GMK"), nullptr);
    const QPoint to = CellOf(Key("101"), nullptr);
    // Dragging GMK's title, order 0, onto 101's title, order 3, puts GMK at order 3 and moves MK1
    // up to order 0.
    Mouse(QEvent::MouseButtonPress, from);
    Mouse(QEvent::MouseMove, to);
    Mouse(QEvent::MouseButtonRelease, to);
    EXPECT_EQ(Key("GMK")->Order, 3);
    EXPECT_EQ(Key("MK1")->Order, 0);
}

namespace {

// Scans the area row by row, right and bottom edges included, and stops at the first pixel of the
// colour.
bool HasColor(const QImage& image, const QRect& area, const QColor& color)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == color)
                return true;
    return false;
}

} // namespace

TEST_F(TKeyMatrixTest, CellsShowCrossesRedMarksAndReleasedColours)
{
    // 102 gets the cuts of 101: it opens lock 101 without a link (plus). 201 keeps too few cuts to
    // open its own lock (minus).
    const QString old102 = Key("102")->Cuts;
    const QString old201 = Key("201")->Cuts;
    Key("102")->Cuts = Key("101")->Cuts;
    // left(2) keeps only the first two characters of the cuts.
    Key("201")->Cuts = old201.left(2);
    const QImage image = Grab();
    // A pixel 3 further in than the cross margin from the cell's top-left corner lies on the cross
    // that a linked cell draws.
    const int inset = M()->CrossMarginX;
    auto area = [&](const char* key, const char* lock) {
        const QPoint c = CellOf(key, lock);
        return M()->CellRect(c.x(), c.y());
    };
    const QColor red(255, 0, 0);

    const QRect linked = area("101", "101");
    EXPECT_EQ(image.pixelColor(linked.left() + inset + 3, linked.top() + inset + 3), QColor(Qt::black));
    EXPECT_FALSE(HasColor(image, linked, red));
    EXPECT_TRUE(HasColor(image, linked,
                         BgrColor(MatrixCellBackground(CellOf("101", "101").x(), CellOf("101", "101").y(), false))));

    const QRect plus = area("102", "101");
    // (width-1)/2 takes the middle pixel, or the one left of the middle for even sizes: a width of
    // 20 gives left+9. A red pixel two to the left of the middle is on the horizontal bar and one
    // two above it is on the vertical bar, so a plus has both and a minus only the first.
    const int midX = plus.left() + (plus.width() - 1) / 2;
    const int midY = plus.top() + (plus.height() - 1) / 2;
    EXPECT_EQ(image.pixelColor(midX - 2, midY), red);
    EXPECT_EQ(image.pixelColor(midX, midY - 2), red) << "unlinked but opens: plus";

    const QRect minus = area("201", "201");
    const int minusX = minus.left() + (minus.width() - 1) / 2;
    const int minusY = minus.top() + (minus.height() - 1) / 2;
    EXPECT_EQ(image.pixelColor(minusX - 2, minusY), red);
    EXPECT_NE(image.pixelColor(minusX, minusY - 2), red) << "linked but does not open: minus only";

    const QRect empty = area("103", "101");
    EXPECT_FALSE(HasColor(image, empty, red));
    EXPECT_FALSE(HasColor(image, empty, QColor(Qt::black)));

    // The cuts are restored before the release so that it records the project as coded.
    Key("102")->Cuts = old102;
    Key("201")->Cuts = old201;
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    const QImage released = Grab();
    const QRect cell = area("101", "101");
    // After the release, the same point of the cross has the released colour instead of black, and
    // the background uses the released tint.
    EXPECT_EQ(released.pixelColor(cell.left() + inset + 3, cell.top() + inset + 3), BgrColor(0x202040));
    const QPoint c = CellOf("101", "101");
    EXPECT_TRUE(HasColor(released, cell, BgrColor(MatrixCellBackground(c.x(), c.y(), true))));

    // Unlocked, the lock's cells look pending again.
    const QPoint title = CellOf(nullptr, Lock("101"));
    M()->PopupMenuPopup(M()->CellRect(title.x(), title.y()).center());
    // Unlocking brings back the black cross and the pending background for the lock's cells.
    M()->mnuUnlockLock->trigger();
    const QImage unlocked = Grab();
    EXPECT_EQ(unlocked.pixelColor(cell.left() + inset + 3, cell.top() + inset + 3), QColor(Qt::black));
    EXPECT_TRUE(HasColor(unlocked, cell, BgrColor(MatrixCellBackground(c.x(), c.y(), false))));
}

TEST_F(TKeyMatrixTest, TitlesShowNumbersOrDescriptions)
{
    // With descriptions shown, a title gives the description, or the number in brackets when the
    // description is empty. The title cells are then five cell sizes wide, and three high with
    // numbers only. CrossMarginX is CellSize/3, rounded to the nearest integer.
    M()->SetShowDescriptions(false);
    EXPECT_EQ(M()->TitleText(Key("101"), nullptr), "101");
    M()->SetShowDescriptions(true);
    EXPECT_EQ(Global->GetInfo("ShowDescriptions"), "yes");
    EXPECT_EQ(M()->TitleText(Key("101"), nullptr), "Office 101");
    Key("101")->Description.clear();
    EXPECT_EQ(M()->TitleText(Key("101"), nullptr), "[101]");
    EXPECT_EQ(M()->CellRect(0, 0).width(), M()->CellSize * 5);
    M()->SetShowDescriptions(false);
    EXPECT_EQ(M()->CellRect(0, 0).height(), M()->CellSize * 3);
    EXPECT_EQ(M()->CrossMarginX, int(std::nearbyint(M()->CellSize / 3.0)));
}

namespace {

QString PageNote(QWidget* page)
{
    return page->findChild<QLabel*>(QStringLiteral("_lblNote"))->text();
}

void Press(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent e(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(w, &e);
    // What the key asked for is done once its handler is left.
    QCoreApplication::processEvents();
}

} // namespace

// A refused toggle used to do nothing without a word.
TEST_F(TKeyMatrixTest, RefusedToggleOfAReleasedLockSaysWhyAndHowToUnlockIt)
{
    // The real phrases are needed so that the note can be checked for the Unlock menu entry's
    // text.
    UseRealPhrases();
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    const QPoint cell = CellOf("101", "102");
    M()->SelectCell(cell.x(), cell.y());
    EXPECT_TRUE(PageNote(Page.get()).isEmpty());
    // Space on a released lock's cell is refused. Instead of a message box, the page note names
    // the lock and the way to unlock it.
    Press(M(), Qt::Key_Space);
    EXPECT_FALSE(Linked("101", "102"));
    const QString note = PageNote(Page.get());
    EXPECT_TRUE(note.contains("102")) << note.toStdString();
    EXPECT_TRUE(note.contains(M()->mnuUnlockLock->text())) << "says how to unlock: " << note.toStdString();
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    // The way the note tells works from where the refusal happened.
    Press(M(), Qt::Key_Menu);
    EXPECT_TRUE(M()->mnuUnlockLock->isEnabled());
    M()->PopupMenu->hide();

    // A range toggle along a released lock is refused the same way.
    Page->findChild<QLabel*>(QStringLiteral("_lblNote"))->clear();
    // Down lock 102's column from key 101 to key 103: the column stays the same, so this is a
    // valid range.
    M()->ToggleLinks(cell.x(), CellOf("101", "102").y(), cell.x(), CellOf("103", "102").y());
    EXPECT_TRUE(PageNote(Page.get()).contains("102"));

    const QPoint title = CellOf(nullptr, Lock("102"));
    M()->PopupMenuPopup(M()->CellRect(title.x(), title.y()).center());
    M()->mnuUnlockLock->trigger();
    M()->SelectCell(cell.x(), cell.y());
    // After unlocking, the same Space press is accepted and clears the note.
    Press(M(), Qt::Key_Space);
    EXPECT_TRUE(Linked("101", "102"));
    EXPECT_TRUE(PageNote(Page.get()).isEmpty()) << "an accepted toggle clears the note";
}

// Insert and Delete were reachable only with the mouse: the current cell never reached a title.
TEST_F(TKeyMatrixTest, KeyboardReachesTheTitlesAndOpensThePopupThere)
{
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "keys are rows");
        M()->SetSwapKeysAndLocks(swapped);
        // From the first lock's cell towards the key titles (each pass deletes its key).
        const char* number = swapped ? "103" : "102";
        const QPoint first = CellOf(number, "101");
        M()->SelectCell(first.x(), first.y());
        // One step from lock 101's cell towards the titles lands on the key's title, which selects
        // the key and no lock.
        Press(M(), swapped ? Qt::Key_Up : Qt::Key_Left);
        EXPECT_EQ(QPoint(M()->Col(), M()->Row()), CellOf(Key(number), nullptr));
        EXPECT_EQ(M()->SelectedKey(), Key(number));
        EXPECT_EQ(M()->SelectedLock(), nullptr);
        // Along the titles the keyboard stops at the first one, short of the corner.
        Press(M(), Qt::Key_PageUp);
        Press(M(), Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(QPoint(M()->Col(), M()->Row()), QPoint(1, 1));
        M()->SelectCell(first.x(), first.y());
        Press(M(), swapped ? Qt::Key_Up : Qt::Key_Left);
        // Swapped, key titles lie in row 0, so Home runs along them to column 1. Unswapped, PageUp
        // runs up the title column to row 1. Both stop short of the corner.
        Press(M(), swapped ? Qt::Key_Home : Qt::Key_PageUp);
        EXPECT_EQ(QPoint(M()->Col(), M()->Row()), swapped ? QPoint(1, 0) : QPoint(0, 1));
        M()->SelectCell(first.x(), first.y());
        Press(M(), swapped ? Qt::Key_Up : Qt::Key_Left);
        Press(M(), Qt::Key_Menu);
        EXPECT_TRUE(M()->PopupMenu->isVisible());
        EXPECT_TRUE(M()->mnuInsertKey->isEnabled());
        EXPECT_TRUE(M()->mnuDeleteKey->isEnabled());
        EXPECT_FALSE(M()->mnuInsertLock->isEnabled());
        M()->PopupMenu->hide();
        const qint64 id = Key(number)->ID;
        // Yes is preset so that the delete goes through without a real box.
        TPwDialogSeam::SetNextAnswer(mrYes);
        M()->mnuDeleteKey->trigger();
        EXPECT_EQ(File()->FindKeyById(id), nullptr);
        // Ctrl with an arrow from a key title moves no lock: the title is no lock's place.
        const auto lockOrder = [this] {
            QStringList numbers;
            for (int i = 0; i < int(File()->LocksByOrder.size()); ++i)
                numbers << File()->GetLockByOrder(i)->Number;
            return numbers;
        };
        const QStringList locks = lockOrder();
        // From a key title, Ctrl with the arrow towards the lock side must leave the lock order
        // unchanged.
        Press(M(), swapped ? Qt::Key_Down : Qt::Key_Right, Qt::ControlModifier);
        EXPECT_EQ(lockOrder(), locks);

        // Shift+F10 on a lock title.
        const QPoint lockCell = CellOf("GMK", "103");
        M()->SelectCell(lockCell.x(), lockCell.y());
        // One step from GMK's cell at lock 103 towards the titles reaches lock 103's title.
        Press(M(), swapped ? Qt::Key_Left : Qt::Key_Up);
        EXPECT_EQ(QPoint(M()->Col(), M()->Row()), CellOf(nullptr, Lock("103")));
        EXPECT_EQ(M()->SelectedLock(), Lock("103"));
        Press(M(), Qt::Key_F10, Qt::ShiftModifier);
        EXPECT_TRUE(M()->PopupMenu->isVisible());
        EXPECT_TRUE(M()->mnuInsertLock->isEnabled());
        EXPECT_TRUE(M()->mnuDeleteLock->isEnabled());
        EXPECT_FALSE(M()->mnuInsertKey->isEnabled());
        M()->PopupMenu->hide();
        // Each pass inserts a lock with its own number, because the first pass's lock remains. The
        // texts come back as S1 and N1.
        TfrmPwBase::SetModalRunner([swapped](TfrmPwBase& form) {
            form.findChild<QLineEdit*>(QStringLiteral("edtNumber"))
                ->setText(swapped ? QStringLiteral("s1") : QStringLiteral("n1"));
            form.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
            return int(mrNone);
        });
        M()->mnuInsertLock->trigger();
        RLock* added = Lock(swapped ? "S1" : "N1");
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->Order, Lock("103")->Order + 1) << "inserted after the lock of the title";
        EXPECT_EQ(M()->SelectedLock(), added);
    }
}

// Without keys and locks the corner is the only cell: the keyboard's menu still inserts.
TEST_F(TKeyMatrixTest, KeyboardMenuOfAnEmptyProjectInsertsKeysAndLocks)
{
    File()->NewFile(QStringLiteral(":memory:"));
    File()->SetSystemType(QStringLiteral("Inline_Generic"));
    // The matrix is resized to the new, empty project, whose only cell is the corner.
    M()->UpdateSizes();
    ASSERT_EQ(M()->ColCount(), 1);
    ASSERT_EQ(M()->RowCount(), 1);
    Press(M(), Qt::Key_Menu);
    EXPECT_TRUE(M()->PopupMenu->isVisible());
    EXPECT_TRUE(M()->mnuInsertKey->isEnabled());
    EXPECT_TRUE(M()->mnuInsertLock->isEnabled());
    M()->PopupMenu->hide();
    TfrmPwBase::SetModalRunner([](TfrmPwBase& form) {
        // "K1+1" gives keys K1 and K2, so the grid has the title row plus two rows, and the last
        // key is selected.
        form.findChild<QLineEdit*>(QStringLiteral("edtNumber"))->setText(QStringLiteral("K1+1"));
        form.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        return int(mrNone);
    });
    M()->mnuInsertKey->trigger();
    EXPECT_EQ(M()->RowCount(), 3);
    EXPECT_EQ(M()->SelectedKey(), Key("K2"));
    // The new key's title is current: the keyboard goes on from there.
    EXPECT_EQ(QPoint(M()->Col(), M()->Row()), CellOf(Key("K2"), nullptr));
}
