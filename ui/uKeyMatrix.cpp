/*
 * Draws and edits the grid in which keys meet locks: the title row and column name them, and each
 * inner cell shows whether the pair is linked and whether the key's cuts really open the lock, as
 * the key fit table finds. The current cell is kept as a grid position (FCol, FRow), while the
 * selection is kept by key and lock id, so after inserts, moves, deletes and a swap of axes
 * FollowSelection can put the current cell back on it. The mouse and keyboard handlers defer their
 * changes to the project with PwAfterEvent, so the questions of the system type's lock gate are
 * asked outside Qt's handlers. Inserts, deletes, the swap and font changes go through UpdateSizes,
 * which recounts the grid and bumps the layout generation; that makes the lazily built accessible
 * cell interfaces be made again.
 */
#include "ui/uKeyMatrix.h"

#include <functional>

#include <algorithm>
#include <cmath>
#include <utility>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWindow>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uKeyFitTable.h"
#include "keying/uSystemType.h"
#include "ui/uDeleteQuestion.h"
#include "ui/uDlgEnterNumber.h"

namespace {

// Null when there is no global state, no file, or a file that is not open, so the callers below
// treat a closed project like an empty one.
TPwFile* OpenProject()
{
    TPwFile* file = Global ? Global->File() : nullptr;
    return file && file->IsOpen() ? file : nullptr;
}

// Only the exact stored text "yes" counts as on; a missing setting or any other text reads as off.
bool SettingIsYes(const QString& name)
{
    return Global && Global->GetInfo(name) == QLatin1String("yes");
}

// Stores the flag as "yes" or "no", the texts SettingIsYes reads back; without global state
// nothing is written.
void WriteSetting(const QString& name, bool value)
{
    if (Global)
        Global->SetInfo(name, value ? QStringLiteral("yes") : QStringLiteral("no"));
}

// Version 0 and negative versions each get a colour of their own; any version above zero, the
// released state that DrawCell tests, is drawn black.
QColor VersionColor(qint64 version)
{
    if (version == 0)
        return BgrColor(0x008000);
    if (version < 0)
        return BgrColor(0xFF0000);
    return Qt::black;
}

// Arms the system type's pin-size warning for one change and disarms it however the change ends.
class TPinWarnings
{
public:
    // A null type, as when no project is open, makes both the arming and the disarming do nothing.
    explicit TPinWarnings(TSystemType* type) : FType(type)
    {
        if (FType)
            FType->PinWarnings = true;
    }
    ~TPinWarnings()
    {
        if (FType)
            FType->PinWarnings = false;
    }
    TPinWarnings(const TPinWarnings&) = delete;
    TPinWarnings& operator=(const TPinWarnings&) = delete;

private:
    TSystemType* FType;
};

// Position of a record in its order list (Order is the position once the order is stored).
template <typename R> int PositionIn(const TPointers& byOrder, const R* record)
{
    // Example: a record whose Order is 4 and which sits at index 4 is found at once; if Order no
    // longer matches its place, the loop finds the record by address. A null or absent record
    // gives -1.
    if (!record)
        return -1;
    const auto n = qsizetype(byOrder.size());
    if (record->Order >= 0 && record->Order < n && byOrder[std::size_t(record->Order)] == record)
        return record->Order;
    for (qsizetype i = 0; i < n; ++i)
        if (byOrder[std::size_t(i)] == record)
            return int(i);
    return -1;
}

void InstallMatrixAccessibility();

} // namespace

// Without a translator the code itself is the text; PascalFormat runs only when arguments are
// given, so a phrase asked for without arguments comes back as translated.
QString MatrixPhrase(const QString& code, const QVariantList& args)
{
    const QString text = Translator ? Translator->Translate(code) : code;
    return args.isEmpty() ? text : PascalFormat(text, args);
}

// The lowest byte is red and the third byte blue: 0x123456 gives QColor(0x56, 0x34, 0x12).
QColor BgrColor(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Starts from white; even columns lower the low (red) byte to D0, even rows lower the high (blue)
// byte to D0, and a released lock masks every byte to at most CF. Example: column 2, row 2, not
// released: 0xFFFFD0 & 0xD0FFFF = 0xD0FFD0.
quint32 MatrixCellBackground(int col, int row, bool lockReleased)
{
    quint32 color = 0xFFFFFF;
    if (col % 2 == 0)
        color = 0xFFFFD0;
    if (row % 2 == 0)
        color &= 0xD0FFFF;
    if (lockReleased)
        color &= 0xCFCFCF;
    return color;
}

// keyIndex and lockIndex are the cell's positions along the key and lock axes, 0 being a title
// line. Keys can be inserted only from the key title line and deleted only while their version is
// below 1; locks alike from the lock title line. Unlock needs a lock of version 1 or more; revert
// is what the caller found possible.
RMatrixPopupState MatrixPopupState(int keyIndex, int lockIndex, const RKey* key, const RLock* lock, bool canRevert)
{
    RMatrixPopupState s;
    s.InsertKey = lockIndex == 0;
    s.DeleteKey = lockIndex == 0 && key && key->Version < 1;
    s.InsertLock = keyIndex == 0;
    s.DeleteLock = keyIndex == 0 && lock && lock->Version < 1;
    s.UnlockLock = lock && lock->Version >= 1;
    s.RevertLock = canRevert;
    return s;
}

TKeyMatrix::TKeyMatrix(QWidget* parent) : QAbstractScrollArea(parent)
{
    // The accessibility factory is in place before any interface for this widget is asked for;
    // strong focus lets the keyboard handlers below reach the grid.
    InstallMatrixAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    // Mouse tracking lets mouseMoveEvent set the cursor over the titles even with no button down.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FShowDescriptions = true;

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("_PopupMenu"));
    // Each entry is an action whose text and object name start as its menu name until
    // PopupMenuPopup has the translator translate the menu; PwConnect sends what the handler
    // throws to the error display.
    auto item = [this](QAction*& action, const char* name, void (TKeyMatrix::*handler)()) {
        action = new QAction(QString::fromLatin1(name), PopupMenu);
        action->setObjectName(QString::fromLatin1(name));
        PopupMenu->addAction(action);
        PwConnect(action, &QAction::triggered, this, [this, handler](bool) { (this->*handler)(); });
    };
    item(mnuInsertLock, "mnuInsertLock", &TKeyMatrix::InsertLocksClick);
    item(mnuInsertKey, "mnuInsertKey", &TKeyMatrix::InsertKeysClick);
    PopupMenu->addSeparator();
    item(mnuDeleteLock, "mnuDeleteLock", &TKeyMatrix::DeleteLockClick);
    item(mnuDeleteKey, "mnuDeleteKey", &TKeyMatrix::DeleteKeyClick);
    PopupMenu->addSeparator();
    item(mnuUnlockLock, "mnuUnlockLock", &TKeyMatrix::UnlockLockClick);
    item(mnuRevertLock, "mnuRevertLock", &TKeyMatrix::RevertLockClick);

    // The stored options replace the defaults before the first layout, so UpdateSizes already lays
    // out the grid in the saved orientation and title size.
    FSwapKeysAndLocks = SettingIsYes(QStringLiteral("SwapKeysAndLocks"));
    FShowDescriptions = SettingIsYes(QStringLiteral("ShowDescriptions"));
    // Leaves only the two insert entries enabled until a popup sets the entries for its cell.
    ResetPopup();
    UpdateSizes();
}

TKeyMatrix::~TKeyMatrix() = default;

// ---- geometry

int TKeyMatrix::KeyTotal() const
{
    const TPwFile* file = OpenProject();
    // Zero without an open project, which leaves the grid with only its corner cell.
    return file ? int(file->KeysByOrder.size()) : 0;
}

int TKeyMatrix::LockTotal() const
{
    const TPwFile* file = OpenProject();
    return file ? int(file->LocksByOrder.size()) : 0;
}

int TKeyMatrix::ColWidth(int col) const
{
    // Column 0 is the title column and row 0 the title row; every other line is one CellSize
    // square.
    return col == 0 ? FTitleColWidth : CellSize;
}

int TKeyMatrix::RowHeight(int row) const
{
    return row == 0 ? FTitleRowHeight : CellSize;
}

int TKeyMatrix::VisibleCols() const
{
    // Counts only whole cells after the title column, at least one, and a zero CellSize cannot
    // divide by zero. Example: viewport 400 wide, titles 130, CellSize 26: (400 - 130) / 26 = 10.
    return std::max(1, (viewport()->width() - FTitleColWidth) / std::max(1, CellSize));
}

int TKeyMatrix::VisibleRows() const
{
    return std::max(1, (viewport()->height() - FTitleRowHeight) / std::max(1, CellSize));
}

// Empty for cells off the grid and for cells scrolled out to the left or top; titles stay pinned
// at x or y 0. Cells past the right or bottom edge still get a rectangle, outside the viewport.
// Example: column 5, FLeftCol 3, titles 130, CellSize 26: x = 130 + 2 * 26 = 182.
QRect TKeyMatrix::CellRect(int col, int row) const
{
    if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount)
        return {};
    if ((col > 0 && col < FLeftCol) || (row > 0 && row < FTopRow))
        return {};
    const int x = col == 0 ? 0 : FTitleColWidth + (col - FLeftCol) * CellSize;
    const int y = row == 0 ? 0 : FTitleRowHeight + (row - FTopRow) * CellSize;
    return QRect(x, y, ColWidth(col), RowHeight(row));
}

QPoint TKeyMatrix::MouseToCell(const QPoint& pos) const
{
    if (pos.x() < 0 || pos.y() < 0 || CellSize <= 0)
        return {-1, -1};
    const int col = pos.x() < FTitleColWidth ? 0 : FLeftCol + (pos.x() - FTitleColWidth) / CellSize;
    const int row = pos.y() < FTitleRowHeight ? 0 : FTopRow + (pos.y() - FTitleRowHeight) / CellSize;
    if (col >= FColCount || row >= FRowCount)
        return {-1, -1};
    return {col, row};
}

// Works for inner cells and titles alike; the 1-based position KeyAxis gives for the cell maps to
// order index k - 1, and a position below 1 yields null.
RKey* TKeyMatrix::GetKeyAt(int col, int row) const
{
    if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount)
        return nullptr;
    const TPwFile* file = OpenProject();
    const int k = KeyAxis(col, row);
    if (!file || k < 1 || k > int(file->KeysByOrder.size()))
        return nullptr;
    return file->GetKeyByOrder(k - 1);
}

// The same mapping for locks, through LockAxis.
RLock* TKeyMatrix::GetLockAt(int col, int row) const
{
    if (col < 0 || row < 0 || col >= FColCount || row >= FRowCount)
        return nullptr;
    const TPwFile* file = OpenProject();
    const int l = LockAxis(col, row);
    if (!file || l < 1 || l > int(file->LocksByOrder.size()))
        return nullptr;
    return file->GetLockByOrder(l - 1);
}

// The title column and row are equally sized, five cells with descriptions and three with numbers
// only; CellSize 26 gives 130 or 78. The scroll bars follow, since the number of whole visible
// cells changes.
void TKeyMatrix::SetTitleSizes()
{
    const int size = CellSize * (FShowDescriptions ? 5 : 3);
    FTitleColWidth = size;
    FTitleRowHeight = size;
    UpdateScrollBars();
}

// CellSize follows the font: a font 16 high gives 26, and the cross margin round(26 / 3) = 9. The
// counts are taken before SetTitleSizes so its scroll bar ranges use them, and FollowSelection
// then puts the current cell on the selected key and lock at their new positions.
void TKeyMatrix::UpdateSizes()
{
    viewport()->update();
    CellSize = fontMetrics().height() + 10;
    const int margin = int(std::nearbyint(CellSize / 3.0));
    CrossMarginX = margin;
    CrossMarginY = margin;
    const int keys = KeyTotal();
    const int locks = LockTotal();
    // Rows hold keys and columns locks unless swapped; the added 1 is the title line.
    FRowCount = 1 + (FSwapKeysAndLocks ? locks : keys);
    FColCount = 1 + (FSwapKeysAndLocks ? keys : locks);
    SetTitleSizes();
    FollowSelection();
    // A new generation makes TKeyMatrixAccessible drop its cached cell interfaces on its next
    // lookup.
    ++FLayoutGeneration;
    // Screen readers are told that the table was reset only while one is active.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
}

// The bar values count cells, not pixels: value v shows first line v + 1. Example: 20 locks give
// 21 columns; with 8 visible the range is 0 to 12, and value 12 shows columns 13 to 20.
void TKeyMatrix::UpdateScrollBars()
{
    const int cols = VisibleCols();
    const int rows = VisibleRows();
    horizontalScrollBar()->setRange(0, std::max(0, FColCount - 1 - cols));
    horizontalScrollBar()->setPageStep(cols);
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, std::max(0, FRowCount - 1 - rows));
    verticalScrollBar()->setPageStep(rows);
    verticalScrollBar()->setSingleStep(1);
    FLeftCol = 1 + horizontalScrollBar()->value();
    FTopRow = 1 + verticalScrollBar()->value();
}

void TKeyMatrix::scrollContentsBy(int, int)
{
    // The pixel deltas are ignored: the first visible lines are read back from the bar values, and
    // the viewport is redrawn whole.
    FLeftCol = 1 + horizontalScrollBar()->value();
    FTopRow = 1 + verticalScrollBar()->value();
    viewport()->update();
}

void TKeyMatrix::resizeEvent(QResizeEvent* event)
{
    // A new viewport size changes how many whole cells fit, and so the bar ranges and page steps.
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TKeyMatrix::changeEvent(QEvent* event)
{
    // CellSize is taken from the font height, so a font change resizes cells and titles.
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        UpdateSizes();
}

void TKeyMatrix::ScrollIntoView(int col, int row)
{
    const int cols = VisibleCols();
    const int rows = VisibleRows();
    if (col >= 1) {
        if (col < FLeftCol)
            horizontalScrollBar()->setValue(col - 1);
        else if (col >= FLeftCol + cols)
            horizontalScrollBar()->setValue(col - cols);
    }
    if (row >= 1) {
        if (row < FTopRow)
            verticalScrollBar()->setValue(row - 1);
        else if (row >= FTopRow + rows)
            verticalScrollBar()->setValue(row - rows);
    }
    // Keeps FLeftCol and FTopRow in step with the bars whatever setValue did, which the CellRect
    // calls of the callers rely on.
    FLeftCol = 1 + horizontalScrollBar()->value();
    FTopRow = 1 + verticalScrollBar()->value();
}

// ---- options

void TKeyMatrix::SetShowDescriptions(bool value)
{
    // Only the title sizes depend on this option; the choice is stored for the next start.
    FShowDescriptions = value;
    SetTitleSizes();
    viewport()->update();
    WriteSetting(QStringLiteral("ShowDescriptions"), value);
}

// The current cell trades its column and row because the axes trade places: a key title at (0, 3)
// becomes (3, 0). UpdateSizes recounts the grid first, so ClampCurrent clamps against the new
// counts.
void TKeyMatrix::SetSwapKeysAndLocks(bool value)
{
    const int col = FCol;
    const int row = FRow;
    FSwapKeysAndLocks = value;
    UpdateSizes();
    FCol = row;
    FRow = col;
    ClampCurrent();
    // The selection is kept by id, so the selected key and lock stay selected on either layout.
    FollowSelection();
    WriteSetting(QStringLiteral("SwapKeysAndLocks"), value);
}

// ---- selection

RKey* TKeyMatrix::SelectedKey() const
{
    const TPwFile* file = OpenProject();
    // Id 0 means nothing selected; otherwise the key is looked up by id on each call, wherever it
    // has moved.
    return file && FSelectedKeyId ? file->FindKeyById(FSelectedKeyId) : nullptr;
}

RLock* TKeyMatrix::SelectedLock() const
{
    const TPwFile* file = OpenProject();
    return file && FSelectedLockId ? file->FindLockById(FSelectedLockId) : nullptr;
}

void TKeyMatrix::SetSelection(const RKey* key, const RLock* lock)
{
    // A null record clears that half of the selection, so a title cell selects only its key or
    // only its lock.
    FSelectedKeyId = key ? key->ID : 0;
    FSelectedLockId = lock ? lock->ID : 0;
    viewport()->update();
}

void TKeyMatrix::RaiseSelectionChanged()
{
    if (OnSelectionChanged)
        OnSelectionChanged(this);
}

void TKeyMatrix::FollowSelection()
{
    if (const TPwFile* file = OpenProject()) {
        const int k = PositionIn(file->KeysByOrder, SelectedKey());
        const int l = PositionIn(file->LocksByOrder, SelectedLock());
        if (k >= 0)
            (FSwapKeysAndLocks ? FCol : FRow) = k + 1;
        if (l >= 0)
            (FSwapKeysAndLocks ? FRow : FCol) = l + 1;
    }
    ClampCurrent();
    viewport()->update();
}

void TKeyMatrix::ClampCurrent()
{
    // Example: with no locks there is one column, so FCol becomes 0, and with keys present FRow
    // moves from 0 to 1.
    FCol = std::clamp(FCol, 0, FColCount - 1);
    FRow = std::clamp(FRow, 0, FRowCount - 1);
    // The corner stands for nothing; it is current only while there is no other cell.
    if (FCol == 0 && FRow == 0) {
        if (FColCount > 1)
            FCol = 1;
        else if (FRowCount > 1)
            FRow = 1;
    }
}

// The position is clamped before it is scrolled to and read for the selection, and listeners hear
// of the change only after the selection and the accessible focus are updated.
void TKeyMatrix::SelectCell(int col, int row)
{
    FCol = col;
    FRow = row;
    ClampCurrent();
    ScrollIntoView(FCol, FRow);
    SetSelection(GetKeyAt(FCol, FRow), GetLockAt(FCol, FRow));
    NotifyCurrentCell();
    RaiseSelectionChanged();
}

void TKeyMatrix::MoveCurrent(int col, int row)
{
    // Example: from the key title (0, 1), Up asks for (0, 0) and stays at (0, 1); from the lock
    // title (1, 0), Left stays at (1, 0). A grid with no cell but the corner leaves nowhere to go.
    col = std::clamp(col, 0, FColCount - 1);
    row = std::clamp(row, 0, FRowCount - 1);
    // The keyboard stops at the titles (a page up along the key titles stops at the first); the
    // corner is the swap button's.
    if (col == 0 && row == 0) {
        if (FCol == 0)
            row = std::min(1, FRowCount - 1);
        else
            col = std::min(1, FColCount - 1);
    }
    if (col == 0 && row == 0)
        return;
    SelectCell(col, row);
}

void TKeyMatrix::Note(const QString& text)
{
    if (OnNote)
        OnNote(text);
}

// ---- drawing

QString TKeyMatrix::TitleText(const RKey* key, const RLock* lock) const
{
    // Without descriptions a title shows the number; with them the description, or the number in
    // brackets when the description is empty. The key wins when both are passed.
    const QString number = key ? key->Number : lock ? lock->Number : QString();
    if (!FShowDescriptions)
        return number;
    const QString description = key ? key->Description : lock ? lock->Description : QString();
    return description.isEmpty() ? QStringLiteral("[") + number + QStringLiteral("]") : description;
}

// Paints the title line plus each scrolled-in line whose left or top edge lies inside the
// viewport, so a partly shown last line is drawn too, and only cells meeting the exposed rectangle
// are drawn. One fit table serves every cell of this paint.
void TKeyMatrix::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    const QRect area = event->rect();
    p.fillRect(area, palette().color(QPalette::Window));
    TPwFile* file = OpenProject();
    TKeyFitTable fit(file ? file->GetSystemType() : nullptr);
    const int width = viewport()->width();
    const int height = viewport()->height();
    std::vector<int> cols{0};
    for (int c = FLeftCol; c < FColCount && FTitleColWidth + (c - FLeftCol) * CellSize < width; ++c)
        cols.push_back(c);
    std::vector<int> rows{0};
    for (int r = FTopRow; r < FRowCount && FTitleRowHeight + (r - FTopRow) * CellSize < height; ++r)
        rows.push_back(r);
    for (int r : rows)
        for (int c : cols) {
            const QRect rect = CellRect(c, r);
            if (rect.intersects(area))
                DrawCell(p, c, r, rect, fit);
        }
    if (FDragging && FDrag != TDrag::None) {
        // Where the dragged title would land.
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // The marker goes on the bottom edge of the target when moving down and on its top edge
        // when moving up; a target scrolled out gets none.
        if (FDrag == TDrag::Row) {
            const QRect to = CellRect(0, FDragTo);
            if (!to.isEmpty())
                p.drawLine(0, FDragTo > FDragFrom ? to.bottom() : to.top(), width,
                           FDragTo > FDragFrom ? to.bottom() : to.top());
        } else {
            const QRect to = CellRect(FDragTo, 0);
            if (!to.isEmpty())
                p.drawLine(FDragTo > FDragFrom ? to.right() : to.left(), 0,
                           FDragTo > FDragFrom ? to.right() : to.left(), height);
        }
    }
}

// Grid lines go on the right and bottom edge of every cell, darker on titles. A title cell holds a
// key or a lock, never both, so the key is tried first.
void TKeyMatrix::DrawCell(QPainter& p, int col, int row, const QRect& rect, TKeyFitTable& fit)
{
    // The cell without its grid line on the right and at the bottom.
    const QRect cell(rect.left(), rect.top(), rect.width() - 1, rect.height() - 1);
    const bool fixed = col == 0 || row == 0;
    p.setPen(fixed ? palette().color(QPalette::Dark) : QColor(192, 192, 192));
    p.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    p.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    if (fixed) {
        p.fillRect(cell, palette().color(QPalette::Button));
        if (col == 0 && row == 0)
            return;
        RKey* key = GetKeyAt(col, row);
        RLock* lock = key ? nullptr : GetLockAt(col, row);
        if (!key && !lock)
            return;
        p.save();
        p.setClipRect(cell);
        if (col == FCol && row == FRow) {
            // The current title (reached by the keyboard) is framed in the selection colour.
            p.setPen(QPen(BgrColor(0xA0A000), 2));
            p.drawRect(cell.adjusted(1, 1, -1, -1));
        }
        // The title's colour tells its version, as VersionColor sets out.
        p.setPen(VersionColor(key ? key->Version : lock->Version));
        const QString text = TitleText(key, lock);
        // Row titles are drawn across with a 5 pixel inset; column titles are rotated to run along
        // the column's height.
        if (col == 0) {
            p.drawText(QRect(cell.left() + 5, cell.top() + 5, cell.width() - 5, cell.height() - 5),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
        } else {
            // Turned a quarter clockwise: the text runs downwards, its top towards the right edge.
            p.translate(cell.left() + cell.width() - 5, cell.top() + 5);
            p.rotate(90);
            p.drawText(QRect(0, 0, cell.height() - 5, cell.width()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       text);
        }
        p.restore();
        return;
    }

    RKey* key = GetKeyAt(col, row);
    RLock* lock = GetLockAt(col, row);
    // An inner cell needs both a key and a lock; a cell past either list stays blank.
    if (!key || !lock)
        return;
    const bool released = lock->Version > 0;
    p.fillRect(cell, BgrColor(MatrixCellBackground(col, row, released)));
    const TPwFile* file = OpenProject();
    // The cross marks a stored link, drawn inside the margins CrossMarginX and CrossMarginY that
    // UpdateSizes derives from the cell size.
    const bool linked = file && file->HasKeyLock(key->ID, lock->ID);
    const int left = cell.left() + CrossMarginX;
    const int right = cell.left() + cell.width() - CrossMarginX;
    const int top = cell.top() + CrossMarginY;
    const int bottom = cell.top() + cell.height() - CrossMarginY;
    if (linked) {
        p.setPen(QPen(released ? BgrColor(0x202040) : QColor(Qt::black), 2));
        p.drawLine(left, top, right, bottom);
        p.drawLine(left, bottom, right, top);
    }
    // A key without cuts has no fit to check. Where fit and link disagree a horizontal stroke is
    // drawn: alone it marks a linked key that does not open the lock; with the vertical stroke, as
    // a plus, a key that opens a lock it is not linked to.
    if (!key->Cuts.isEmpty()) {
        const bool opens = fit.KeyOpensLock(key, lock);
        if (opens != linked) {
            p.setPen(QPen(BgrColor(0x0000FF), 1));
            const int midY = cell.top() + cell.height() / 2;
            p.drawLine(left, midY, right, midY);
            if (opens) {
                const int midX = cell.left() + cell.width() / 2;
                p.drawLine(midX, top, midX, bottom);
            }
        }
    }
    const QColor selection = BgrColor(0xA0A000);
    p.setPen(QPen(selection, 1));
    // The selected key's line is banded along its length: with keys on rows, the top and bottom
    // edges of each cell in its row, swapped, the left and right edges. The selected lock is
    // banded the other way, so the cell where both meet is framed on all four sides.
    if (FSelectedKeyId && key->ID == FSelectedKeyId) {
        if (FSwapKeysAndLocks) {
            p.drawLine(cell.left(), cell.top(), cell.left(), cell.bottom());
            p.drawLine(cell.right() - 2, cell.top(), cell.right() - 2, cell.bottom());
        } else {
            p.drawLine(cell.left(), cell.top(), cell.right(), cell.top());
            p.drawLine(cell.left(), cell.bottom() - 2, cell.right(), cell.bottom() - 2);
        }
    }
    if (FSelectedLockId && lock->ID == FSelectedLockId) {
        if (FSwapKeysAndLocks) {
            p.drawLine(cell.left(), cell.top(), cell.right(), cell.top());
            p.drawLine(cell.left(), cell.bottom() - 2, cell.right(), cell.bottom() - 2);
        } else {
            p.drawLine(cell.left(), cell.top(), cell.left(), cell.bottom());
            p.drawLine(cell.right() - 2, cell.top(), cell.right() - 2, cell.bottom());
        }
    }
}

// ---- links

namespace {

// The links a range toggle sets and clears, made in two bulk changes rather than one change a cell.
struct TLinkChanges
{
    // Pairs of key id and lock id.
    std::vector<std::pair<qint64, qint64>> On, Off;
    void Add(qint64 keyId, qint64 lockId, bool value) { (value ? On : Off).emplace_back(keyId, lockId); }
    // Links are cleared before any are set, each list in one call to SetKeyLocks.
    void Apply(TPwFile& file) const
    {
        file.SetKeyLocks(Off, false);
        file.SetKeyLocks(On, true);
    }
};

// Changes links of these locks through the gate of the project's system type, which asks when a lock whose stored
// pinning the user kept would get another; false when the user said No and nothing changed.
bool ChangeLinks(TSystemType* type, const ALockRefs& locks, const std::function<void()>& change,
                 const std::function<void()>& undo)
{
    // Without a system type there is no gate: the change runs and counts as accepted.
    if (type)
        return type->ChangeKeptLocks(locks, change, undo);
    change();
    return true;
}

} // namespace

// A released lock (version 1 or more) is refused with a note naming it and the unlock command.
// Otherwise the link flips through the gate, with the undo step writing the old state back.
void TKeyMatrix::ToggleLink(RKey* key, RLock* lock)
{
    TPwFile* file = OpenProject();
    if (!file || !key || !lock)
        return;
    if (lock->Version >= 1) {
        Note(MatrixPhrase(QStringLiteral("KeyMatrix.LockReleased"),
                          {lock->Number, MatrixPhrase(QStringLiteral("mnuUnlockLock.Caption"))}));
        return;
    }
    Note(QString());
    TSystemType* type = file->GetSystemType();
    const bool linked = file->HasKeyLock(key->ID, lock->ID);
    const auto setLink = [file, key, lock](bool value) { file->SetKeyLock(key->ID, lock->ID, value); };
    if (!ChangeLinks(type, {lock}, [&] { setLink(!linked); }, [&] { setLink(linked); }))
        return;
    {
        // Pin-size warnings are armed only while the lock's pinning is made again, and disarmed
        // even if that throws.
        const TPinWarnings warnings(type);
        if (type)
            type->UpdateLockPinning(lock, true);
    }
    viewport()->update();
}

void TKeyMatrix::ToggleLinks(int col1, int row1, int col2, int row2)
{
    TPwFile* file = OpenProject();
    // The warnings stay armed for the whole range change, and the view is redrawn after
    // ToggleLinksInner returns.
    const TPinWarnings warnings(file ? file->GetSystemType() : nullptr);
    ToggleLinksInner(col1, row1, col2, row2);
    viewport()->update();
}

// Toggles a straight run of cells along one line from (col1, row1) to (col2, row2); a diagonal run
// does nothing. Every changed cell ends alike: linked if any unreleased member was unlinked, else
// unlinked. Example, not swapped: (3, 2) to (3, 6) runs over keys 2 to 6 against the lock of
// column 3.
void TKeyMatrix::ToggleLinksInner(int col1, int row1, int col2, int row2)
{
    TPwFile* file = OpenProject();
    if (!file || col1 < 1 || row1 < 1 || col2 < 1 || row2 < 0)
        return;
    if (col1 != col2 && row1 != row2)
        return;
    const bool sameCol = col1 == col2;
    const int first = sameCol ? std::min(row1, row2) : std::min(col1, col2);
    const int last = sameCol ? std::max(row1, row2) : std::max(col1, col2);
    // Along the key axis the range holds keys and the lock of the shared line is fixed.
    const bool overKeys = sameCol != FSwapKeysAndLocks;
    TSystemType* type = file->GetSystemType();
    const int sharedCol = col1;
    const int sharedRow = row1;
    if (overKeys) {
        RLock* fixed = sameCol ? GetLockAt(sharedCol, 1) : GetLockAt(1, sharedRow);
        if (!fixed || first < 1 || last > int(file->KeysByOrder.size()))
            return;
        // A released lock keeps its links and pinning until it is unlocked.
        if (fixed->Version >= 1) {
            Note(MatrixPhrase(QStringLiteral("KeyMatrix.LockReleased"),
                              {fixed->Number, MatrixPhrase(QStringLiteral("mnuUnlockLock.Caption"))}));
            return;
        }
        Note(QString());
        std::vector<RKey*> keys;
        for (int i = first; i <= last; ++i)
            keys.push_back(file->GetKeyByOrder(i - 1));
        // Keys with a version other than 0 neither decide nor change; only version 0 keys are
        // recorded, with their old link, for the undo.
        bool link = false;
        for (const RKey* key : keys)
            if (key->Version == 0 && !file->HasKeyLock(key->ID, fixed->ID))
                link = true;
        std::vector<std::pair<RKey*, bool>> was;
        for (RKey* key : keys)
            if (key->Version == 0)
                was.push_back({key, file->HasKeyLock(key->ID, fixed->ID)});
        // back true writes the recorded old links; false writes the common new state and marks
        // those keys modified.
        const auto setLinks = [&](bool back) {
            TLinkChanges changes;
            for (const auto& [key, linked] : was) {
                changes.Add(key->ID, fixed->ID, back ? linked : link);
                if (!back)
                    key->Modified = true;
            }
            changes.Apply(*file);
        };
        // When the gate refuses, nothing else happens: no pinning update and no save.
        if (!ChangeLinks(type, {fixed}, [&] { setLinks(false); }, [&] { setLinks(true); }))
            return;
        if (type)
            type->UpdateLockPinning(fixed, false);
        fixed->Modified = true;
    } else {
        // Along the lock axis the key of the shared line is fixed; released locks are skipped
        // without a note, and every changed lock goes to the gate and is pinned again.
        RKey* fixed = sameCol ? GetKeyAt(sharedCol, 1) : GetKeyAt(1, sharedRow);
        if (!fixed || first < 1 || last > int(file->LocksByOrder.size()))
            return;
        Note(QString());
        std::vector<RLock*> locks;
        for (int i = first; i <= last; ++i)
            locks.push_back(file->GetLockByOrder(i - 1));
        bool link = false;
        for (const RLock* lock : locks)
            if (lock->Version == 0 && !file->HasKeyLock(fixed->ID, lock->ID))
                link = true;
        // changed and was run in step: was[i] is the old link of changed[i].
        ALockRefs changed;
        std::vector<bool> was;
        for (RLock* lock : locks)
            if (lock->Version == 0) {
                changed.push_back(lock);
                was.push_back(file->HasKeyLock(fixed->ID, lock->ID));
            }
        const auto setLinks = [&](bool back) {
            TLinkChanges changes;
            for (std::size_t i = 0; i < changed.size(); ++i)
                changes.Add(fixed->ID, changed[i]->ID, back ? bool(was[i]) : link);
            changes.Apply(*file);
        };
        if (!ChangeLinks(type, changed, [&] { setLinks(false); }, [&] { setLinks(true); }))
            return;
        for (RLock* lock : changed) {
            lock->Modified = true;
            if (type)
                type->UpdateLockPinning(lock, false);
        }
    }
    // Both branches end by storing the changed locks and marking the project modified.
    file->SaveChangedLocks();
    file->SetModified();
}

// ---- popup menu

void TKeyMatrix::ResetPopup()
{
    // PopupCell returns to the corner, so each menu handler reads its cell before calling this;
    // only the insert entries stay enabled.
    PopupCell = QPoint(0, 0);
    mnuInsertKey->setEnabled(true);
    mnuInsertLock->setEnabled(true);
    for (QAction* a : {mnuDeleteKey, mnuDeleteLock, mnuUnlockLock, mnuRevertLock})
        a->setEnabled(false);
}

// Only an unreleased lock (version 0) with a stored release can be reverted; the released copy is
// read just to learn that one exists.
bool TKeyMatrix::CanRevertLock(const RLock* lock) const
{
    TPwFile* file = OpenProject();
    if (!file || !lock || lock->Version != 0)
        return false;
    RLock released;
    return file->GetReleasedLock(lock->ID, released) > 0;
}

void TKeyMatrix::PopupMenuPopup(const QPoint& pos)
{
    // A position of (0, 0) stands for the keyboard and takes the current cell. A point outside the
    // grid falls back to the corner, where only the two insert entries are enabled.
    QPoint cell = pos == QPoint(0, 0) ? QPoint(FCol, FRow) : MouseToCell(pos);
    if (cell.x() < 0 || cell.y() < 0)
        cell = QPoint(0, 0);
    PopupCell = cell;
    RKey* key = GetKeyAt(cell.x(), cell.y());
    RLock* lock = GetLockAt(cell.x(), cell.y());
    const RMatrixPopupState s =
        MatrixPopupState(KeyAxis(cell.x(), cell.y()), LockAxis(cell.x(), cell.y()), key, lock, CanRevertLock(lock));
    mnuInsertKey->setEnabled(s.InsertKey);
    mnuDeleteKey->setEnabled(s.DeleteKey);
    mnuInsertLock->setEnabled(s.InsertLock);
    mnuDeleteLock->setEnabled(s.DeleteLock);
    mnuUnlockLock->setEnabled(s.UnlockLock);
    mnuRevertLock->setEnabled(s.RevertLock);
    // The menu is no child the page's translation reaches once it is shown; it takes the present language.
    if (Translator)
        Translator->TranslateComponent(PopupMenu);
}

void TKeyMatrix::contextMenuEvent(QContextMenuEvent* event)
{
    // A menu asked for from the keyboard opens at the current cell, not at the mouse.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        PopupAtCurrentCell();
        return;
    }
    PopupMenuPopup(event->pos());
    PopupMenu->popup(event->globalPos());
}

void TKeyMatrix::PopupAtCurrentCell()
{
    // Scrolls the current cell into view first so its rectangle is not empty; if it still is, the
    // menu opens at the viewport's centre.
    ScrollIntoView(FCol, FRow);
    PopupMenuPopup(QPoint(0, 0));
    const QRect rect = CellRect(FCol, FRow);
    const QPoint at = rect.isEmpty() ? viewport()->rect().center() : rect.center();
    PopupMenu->popup(viewport()->mapToGlobal(at));
}

void TKeyMatrix::InsertKeysClick()
{
    const int position = KeyAxis(PopupCell.x(), PopupCell.y()) - 1;
    ResetPopup();
    const QStringList numbers = TdlgEnterNumber::ExecuteKeys();
    TPwFile* file = OpenProject();
    RKey* last = numbers.isEmpty() || !file ? nullptr : file->InsertKeys(position, numbers);
    const qint64 lastId = last ? last->ID : 0;
    FSelectedLockId = 0;
    FSelectedKeyId = lastId;
    UpdateSizes();
    if (!lastId)
        (FSwapKeysAndLocks ? FCol : FRow) = std::clamp(position + 1, 1, std::max(1, KeyTotal()));
    ScrollIntoView(FCol, FRow);
    RaiseSelectionChanged();
}

void TKeyMatrix::InsertLocksClick()
{
    // Mirrors InsertKeysClick along the lock axis.
    const int position = LockAxis(PopupCell.x(), PopupCell.y()) - 1;
    ResetPopup();
    const QStringList numbers = TdlgEnterNumber::ExecuteLocks();
    TPwFile* file = OpenProject();
    RLock* last = numbers.isEmpty() || !file ? nullptr : file->InsertLocks(position, numbers);
    const qint64 lastId = last ? last->ID : 0;
    FSelectedKeyId = 0;
    FSelectedLockId = lastId;
    UpdateSizes();
    if (!lastId)
        (FSwapKeysAndLocks ? FRow : FCol) = std::clamp(position + 1, 1, std::max(1, LockTotal()));
    ScrollIntoView(FCol, FRow);
    RaiseSelectionChanged();
}

void TKeyMatrix::DeleteKeyClick()
{
    // Read before ResetPopup; nothing is deleted unless the user confirms, and afterwards the
    // selection is cleared and the grid recounted.
    const int index = KeyAxis(PopupCell.x(), PopupCell.y()) - 1;
    ResetPopup();
    TPwFile* file = OpenProject();
    if (!file || index < 0 || index >= int(file->KeysByOrder.size()))
        return;
    RKey* key = file->GetKeyByOrder(index);
    if (!ConfirmDeleteKey(this, *file, *key))
        return;
    file->DeleteKey(key);
    FSelectedKeyId = 0;
    FSelectedLockId = 0;
    UpdateSizes();
    RaiseSelectionChanged();
}

void TKeyMatrix::DeleteLockClick()
{
    // Mirrors DeleteKeyClick for locks.
    const int index = LockAxis(PopupCell.x(), PopupCell.y()) - 1;
    ResetPopup();
    TPwFile* file = OpenProject();
    if (!file || index < 0 || index >= int(file->LocksByOrder.size()))
        return;
    RLock* lock = file->GetLockByOrder(index);
    if (!ConfirmDeleteLock(this, *file, *lock))
        return;
    file->DeleteLock(lock);
    FSelectedKeyId = 0;
    FSelectedLockId = 0;
    UpdateSizes();
    RaiseSelectionChanged();
}

void TKeyMatrix::UnlockLockClick()
{
    TPwFile* file = OpenProject();
    const int index = LockAxis(PopupCell.x(), PopupCell.y()) - 1;
    RLock* lock = file && index >= 0 && index < int(file->LocksByOrder.size()) ? file->GetLockByOrder(index) : nullptr;
    if (!file || !lock)
        return;
    // Version 0 opens the lock to link changes again, and the change is stored at once through
    // UpdateLock.
    lock->Version = 0;
    file->UpdateLock(*lock);
    RaiseSelectionChanged();
    viewport()->update();
}

void TKeyMatrix::RevertLockClick()
{
    TPwFile* file = OpenProject();
    const int index = LockAxis(PopupCell.x(), PopupCell.y()) - 1;
    RLock* lock = file && index >= 0 && index < int(file->LocksByOrder.size()) ? file->GetLockByOrder(index) : nullptr;
    if (!file || !lock)
        return;
    // The menu entry is enabled only when CanRevertLock found a stored release for this lock.
    file->RestoreLockFromRelease(lock->ID);
    RaiseSelectionChanged();
    viewport()->update();
}

// ---- moving keys and locks

void TKeyMatrix::ColRowMoved(bool isColumn, int fromIndex, int toIndex)
{
    TPwFile* file = OpenProject();
    if (!file || fromIndex == toIndex)
        return;
    // Rows hold keys and columns locks, unless swapped.
    if (isColumn != FSwapKeysAndLocks)
        file->MoveLock(fromIndex - 1, toIndex - 1);
    else
        file->MoveKey(fromIndex - 1, toIndex - 1);
    FollowSelection();
}

// ---- input

void TKeyMatrix::ToggleSelectedLinkLater()
{
    // Ids, not pointers, are captured: the step runs after the handler and looks both records up
    // again when it runs.
    const qint64 keyId = FSelectedKeyId;
    const qint64 lockId = FSelectedLockId;
    PwAfterEvent(this, [this, keyId, lockId] {
        if (TPwFile* file = OpenProject())
            ToggleLink(file->FindKeyById(keyId), file->FindLockById(lockId));
    });
}

void TKeyMatrix::ToggleLinksLater(int col1, int row1, int col2, int row2)
{
    // The grid positions are captured as they stand; the range is changed once the handler has
    // returned, so the gate's question may be asked.
    PwAfterEvent(this, [this, col1, row1, col2, row2] { ToggleLinks(col1, row1, col2, row2); });
}

void TKeyMatrix::MoveLater(bool isColumn, int fromIndex, int toIndex)
{
    // The move and its redraw wait until the handler that ended the drag has returned.
    PwAfterEvent(this, [this, isColumn, fromIndex, toIndex] {
        ColRowMoved(isColumn, fromIndex, toIndex);
        viewport()->update();
    });
}

void TKeyMatrix::MoveCurrentLater(bool isColumn, int step)
{
    // From where the current cell is when the move is made: a second key press may come before the first move.
    PwAfterEvent(this, [this, isColumn, step] {
        const int from = isColumn ? FCol : FRow;
        const int to = from + step;
        // Both ends must be real lines: with 6 columns, to may only be 1 to 5.
        if (from < 1 || to < 1 || to >= (isColumn ? FColCount : FRowCount))
            return;
        ColRowMoved(isColumn, from, to);
        // The current cell stays on the moved key or lock.
        MoveCurrent(FCol, FRow);
    });
}

void TKeyMatrix::mousePressEvent(QMouseEvent* event)
{
    // The current cell is kept before the press changes it, as the start of a Shift range. A press
    // on an inner cell selects it at once; a press on a title only arms a drag of that key or
    // lock.
    const QPoint previous(FCol, FRow);
    const QPoint cell = MouseToCell(event->position().toPoint());
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    ClickedCell = cell;
    FPressPos = event->position().toPoint();
    FDragging = false;
    FDrag = TDrag::None;
    if (cell.x() >= 1 && cell.y() >= 1) {
        SelectCell(cell.x(), cell.y());
        if (event->modifiers() & Qt::ShiftModifier)
            ToggleLinksLater(previous.x(), previous.y(), FCol, FRow);
    } else if (cell.x() == 0 && cell.y() >= 1) {
        FDrag = TDrag::Row;
        FDragFrom = FDragTo = cell.y();
    } else if (cell.y() == 0 && cell.x() >= 1) {
        FDrag = TDrag::Col;
        FDragFrom = FDragTo = cell.x();
    }
}

void TKeyMatrix::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QPoint cell = MouseToCell(pos);
    if (cell.x() == 0 && cell.y() >= 1)
        viewport()->setCursor(Qt::SplitVCursor);
    else if (cell.y() == 0 && cell.x() >= 1)
        viewport()->setCursor(Qt::SplitHCursor);
    else
        viewport()->unsetCursor();
    if (FDrag == TDrag::None || !(event->buttons() & Qt::LeftButton))
        return;
    // Nothing moves until the pointer has gone the platform's drag distance, so a plain click on a
    // title stays a click.
    if (!FDragging && (pos - FPressPos).manhattanLength() >= QApplication::startDragDistance())
        FDragging = true;
    if (!FDragging)
        return;
    // The target follows the pointer along the dragged axis, clamped to the first and last real
    // line. Example: y 200, titles 130, FTopRow 1, CellSize 26: row 1 + 70 / 26 = 3.
    const int y = pos.y() < FTitleRowHeight ? 1 : FTopRow + (pos.y() - FTitleRowHeight) / std::max(1, CellSize);
    const int x = pos.x() < FTitleColWidth ? 1 : FLeftCol + (pos.x() - FTitleColWidth) / std::max(1, CellSize);
    FDragTo = FDrag == TDrag::Row ? std::clamp(y, 1, std::max(1, FRowCount - 1))
                                  : std::clamp(x, 1, std::max(1, FColCount - 1));
    viewport()->update();
}

void TKeyMatrix::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const QPoint cell = MouseToCell(event->position().toPoint());
    // The drag state is cleared before acting, so the next press starts afresh; a finished drag
    // becomes a deferred move from FDragFrom to FDragTo.
    const TDrag drag = FDrag;
    const bool dragged = FDragging;
    FDrag = TDrag::None;
    FDragging = false;
    if (drag != TDrag::None && dragged) {
        MoveLater(drag == TDrag::Col, FDragFrom, FDragTo);
        viewport()->update();
        return;
    }
    // Only a release on the cell that was pressed counts as a click.
    if (cell == ClickedCell && cell.x() >= 0 && cell.y() >= 0) {
        // A clicked title becomes current, as the keyboard would make it.
        if ((cell.x() == 0) != (cell.y() == 0)) {
            FCol = cell.x();
            FRow = cell.y();
            NotifyCurrentCell();
        }
        // Selects from the cell again, which on a title picks only its key or its lock.
        SetSelection(GetKeyAt(cell.x(), cell.y()), GetLockAt(cell.x(), cell.y()));
        RaiseSelectionChanged();
    }
}

void TKeyMatrix::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Toggles the selection's link, which the first press of the double click already set to the
    // clicked cell.
    if (event->button() == Qt::LeftButton)
        ToggleSelectedLinkLater();
}

void TKeyMatrix::keyPressEvent(QKeyEvent* event)
{
    // Ctrl with an arrow moves the current key or lock itself one place, deferred; without Ctrl,
    // or where no move is possible, the arrow moves the current cell. Page keys step by a viewport
    // of rows, Home and End go to the first and last column (with Ctrl also row), and Return,
    // Enter or Space toggle the selected link.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int lastCol = FColCount - 1;
    const int lastRow = FRowCount - 1;
    const int col = FCol;
    const int row = FRow;
    switch (event->key()) {
    case Qt::Key_Left:
        if (ctrl && col > 1)
            MoveCurrentLater(true, -1);
        else
            MoveCurrent(col - 1, row);
        break;
    case Qt::Key_Right:
        // Column 0 is the titles' column, no lock's place.
        if (ctrl && col >= 1 && col < lastCol)
            MoveCurrentLater(true, 1);
        else
            MoveCurrent(col + 1, row);
        break;
    case Qt::Key_Up:
        if (ctrl && row > 1)
            MoveCurrentLater(false, -1);
        else
            MoveCurrent(col, row - 1);
        break;
    case Qt::Key_Down:
        if (ctrl && row >= 1 && row < lastRow)
            MoveCurrentLater(false, 1);
        else
            MoveCurrent(col, row + 1);
        break;
    case Qt::Key_Menu:
        PopupAtCurrentCell();
        break;
    case Qt::Key_F10:
        if (event->modifiers() & Qt::ShiftModifier)
            PopupAtCurrentCell();
        else
            QAbstractScrollArea::keyPressEvent(event);
        break;
    case Qt::Key_PageUp:
        MoveCurrent(FCol, FRow - VisibleRows());
        break;
    case Qt::Key_PageDown:
        MoveCurrent(FCol, FRow + VisibleRows());
        break;
    case Qt::Key_Home:
        MoveCurrent(1, ctrl ? 1 : FRow);
        break;
    case Qt::Key_End:
        MoveCurrent(lastCol, ctrl ? lastRow : FRow);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        ToggleSelectedLinkLater();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TKeyMatrix::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Taking the keyboard focus announces the current cell to screen readers as the focused one.
    NotifyCurrentCell();
}

// ---- accessibility

QString TKeyMatrix::CellAccessibleName(int col, int row) const
{
    // An inner cell is named by its link state with the key and lock numbers, a title by its
    // number, and the corner by nothing.
    const RKey* key = GetKeyAt(col, row);
    const RLock* lock = GetLockAt(col, row);
    if (key && lock) {
        const TPwFile* file = OpenProject();
        const bool linked = file && file->HasKeyLock(key->ID, lock->ID);
        return MatrixPhrase(linked ? QStringLiteral("KeyMatrix.CellLinked") : QStringLiteral("KeyMatrix.CellNotLinked"),
                            {key->Number, lock->Number});
    }
    return key ? key->Number : lock ? lock->Number : QString();
}

QString TKeyMatrix::CellAccessibleDescription(int col, int row) const
{
    // A title gives its description. An inner cell lists its release and any fit mismatch, joined
    // with "; ".
    RKey* key = GetKeyAt(col, row);
    RLock* lock = GetLockAt(col, row);
    if (!key || !lock)
        return key ? key->Description : lock ? lock->Description : QString();
    TPwFile* file = OpenProject();
    QStringList parts;
    if (lock->Version > 0)
        parts << MatrixPhrase(QStringLiteral("KeyMatrix.CellReleased"));
    if (file && !key->Cuts.isEmpty()) {
        // The red marks of the drawing: one cell's fit, asked only when a reader asks for it.
        TKeyFitTable fit(file->GetSystemType());
        const bool opens = fit.KeyOpensLock(key, lock);
        const bool linked = file->HasKeyLock(key->ID, lock->ID);
        if (opens && !linked)
            parts << MatrixPhrase(QStringLiteral("KeyMatrix.CellOpensUnlinked"));
        else if (!opens && linked)
            parts << MatrixPhrase(QStringLiteral("KeyMatrix.CellDoesNotOpen"));
    }
    return parts.join(QStringLiteral("; "));
}

namespace {

class TKeyMatrixAccessible;

// One cell of the matrix as a screen reader sees it; made when first asked for, never up front.
class TKeyMatrixCellAccessible : public QAccessibleInterface,
                                 public QAccessibleTableCellInterface,
                                 public QAccessibleActionInterface
{
public:
    // A QPointer to the matrix makes the cell invalid once the matrix is deleted.
    TKeyMatrixCellAccessible(TKeyMatrix* matrix, int col, int row) : FMatrix(matrix), FCol(col), FRow(row) {}

    // A cell is also invalid once the grid has shrunk below its position.
    bool isValid() const override { return FMatrix && FCol < FMatrix->ColCount() && FRow < FMatrix->RowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return FMatrix ? FMatrix->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FMatrix.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return FMatrix->CellAccessibleName(FCol, FRow);
        if (t == QAccessible::Description)
            return FMatrix->CellAccessibleDescription(FCol, FRow);
        return {};
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = FMatrix->CellRect(FCol, FRow);
        // Mapped to screen coordinates; a scrolled-out cell has no rectangle.
        return r.isEmpty() ? QRect() : QRect(FMatrix->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override
    {
        // Row 0 is tested first, so the corner would read as a column header.
        if (FRow == 0)
            return QAccessible::ColumnHeader;
        if (FCol == 0)
            return QAccessible::RowHeader;
        return QAccessible::Cell;
    }
    // A cell is selected exactly when it is current, and focused when the matrix also has the
    // focus. Link cells are checkable, checked while linked and read-only on released locks;
    // titles report a popup.
    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid()) {
            st.invalid = true;
            return st;
        }
        const bool current = FMatrix->Col() == FCol && FMatrix->Row() == FRow;
        st.invisible = FMatrix->CellRect(FCol, FRow).isEmpty();
        st.focusable = true;
        st.focused = current && FMatrix->hasFocus();
        st.selectable = true;
        st.selected = current;
        if (IsLinkCell()) {
            const TPwFile* file = OpenProject();
            const RKey* key = FMatrix->GetKeyAt(FCol, FRow);
            const RLock* lock = FMatrix->GetLockAt(FCol, FRow);
            st.checkable = true;
            st.checked = file && key && lock && file->HasKeyLock(key->ID, lock->ID);
            st.readOnly = lock && lock->Version >= 1;
        } else {
            st.hasPopup = true;
        }
        return st;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // Title cells give no table-cell interface, only their actions.
        if (t == QAccessible::TableCellInterface && IsLinkCell())
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override { return isValid() && FMatrix->Col() == FCol && FMatrix->Row() == FRow; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    // The indices leave out the title line, matching the table interface's row and column counts.
    int columnIndex() const override { return FCol - 1; }
    int rowIndex() const override { return FRow - 1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    QStringList actionNames() const override
    {
        return IsLinkCell() ? QStringList{toggleAction(), setFocusAction()}
                            : QStringList{showMenuAction(), setFocusAction()};
    }
    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        // Done once the reader's call is answered: a toggle may ask a question.
        PwAfterEvent(FMatrix, [matrix = FMatrix, col = FCol, row = FRow, toggle = name == toggleAction(),
                               menu = name == showMenuAction()] {
            // The matrix may be gone when the step runs; focus and selection move to the cell
            // before the toggle or the menu, as they would for a user.
            if (!matrix)
                return;
            matrix->setFocus();
            matrix->SelectCell(col, row);
            if (toggle)
                matrix->ToggleLink(matrix->SelectedKey(), matrix->SelectedLock());
            else if (menu)
                matrix->PopupAtCurrentCell();
        });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Only inner cells pair a key with a lock.
    bool IsLinkCell() const { return FCol > 0 && FRow > 0; }

    QPointer<TKeyMatrix> FMatrix;
    int FCol;
    int FRow;
};

// The matrix as an accessible table: rows and columns are keys and locks (the other way round when
// swapped), the titles are the headers. Its children are the grid's cells row by row, the corner
// being the swap button that covers it.
class TKeyMatrixAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit TKeyMatrixAccessible(TKeyMatrix* matrix) : QAccessibleWidget(matrix, QAccessible::Table) {}
    ~TKeyMatrixAccessible() override { DropCells(); }

    TKeyMatrix* Matrix() const { return static_cast<TKeyMatrix*>(object()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The interface of a grid cell (titles included), made on first need and kept until the layout changes.
    QAccessibleInterface* GridCell(int col, int row) const
    {
        TKeyMatrix* m = Matrix();
        if (!m || col < 0 || row < 0 || col >= m->ColCount() || row >= m->RowCount())
            return nullptr;
        // The corner answers with the corner button's own interface when there is one.
        if (col == 0 && row == 0 && m->CornerButton)
            return QAccessible::queryAccessibleInterface(m->CornerButton);
        // A new layout generation drops every cached interface, since the positions may now stand
        // for other keys and locks.
        if (FGeneration != m->LayoutGeneration()) {
            DropCells();
            FGeneration = m->LayoutGeneration();
        }
        // The row goes in the high 32 bits and the column in the low: row 3, column 5 gives
        // 0x300000005.
        const qint64 key = (qint64(row) << 32) | quint32(col);
        const auto it = FCells.constFind(key);
        if (it != FCells.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto* cell = new TKeyMatrixCellAccessible(m, col, row);
        // The registry holds the new interface; the hash keeps its id for reuse and for DropCells.
        FCells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    QString text(QAccessible::Text t) const override
    {
        // Falls back to the translated page caption while the widget has no accessible name of its
        // own.
        if (t == QAccessible::Name && Matrix() && Matrix()->accessibleName().isEmpty())
            return MatrixPhrase(QStringLiteral("pgKeyMatrix.Caption"));
        return QAccessibleWidget::text(t);
    }
    // Children include the title lines and the corner, row by row: index = row * ColCount +
    // column.
    int childCount() const override { return Matrix() ? Matrix()->RowCount() * Matrix()->ColCount() : 0; }
    QAccessibleInterface* child(int index) const override
    {
        const int cols = Matrix() ? Matrix()->ColCount() : 0;
        if (index < 0 || cols <= 0 || index >= childCount())
            return nullptr;
        // Example: with 21 columns, index 45 is column 3 of row 2.
        return GridCell(index % cols, index / cols);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        TKeyMatrix* m = Matrix();
        if (!m || !child)
            return -1;
        if (m->CornerButton && child->object() == m->CornerButton)
            return 0;
        // An id from an earlier layout is not found; the index is rebuilt from the packed key of
        // the matching cache entry.
        if (FGeneration != m->LayoutGeneration())
            return -1;
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (auto it = FCells.constBegin(); it != FCells.constEnd(); ++it)
            if (*it == id)
                return int(it.key() >> 32) * m->ColCount() + int(it.key() & 0xFFFFFFFF);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        TKeyMatrix* m = Matrix();
        if (!m)
            return nullptr;
        // Coordinates are global; the corner button is tested before the grid cells.
        if (m->CornerButton && m->CornerButton->isVisible()) {
            const QRect corner(m->CornerButton->mapToGlobal(QPoint(0, 0)), m->CornerButton->size());
            if (corner.contains(x, y))
                return QAccessible::queryAccessibleInterface(m->CornerButton);
        }
        const QPoint cell = m->MouseToCell(m->viewport()->mapFromGlobal(QPoint(x, y)));
        return GridCell(cell.x(), cell.y());
    }
    QAccessibleInterface* focusChild() const override
    {
        TKeyMatrix* m = Matrix();
        // The current cell is the focused child only while the matrix has the focus.
        return m && m->hasFocus() ? GridCell(m->Col(), m->Row()) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Table coordinates leave out the titles, so table cell (0, 0) is grid cell (1, 1).
    QAccessibleInterface* cellAt(int row, int column) const override { return GridCell(column + 1, row + 1); }
    QString columnDescription(int column) const override
    {
        // Column and row descriptions are the names of the title cells, their key or lock numbers.
        return Matrix() && column >= 0 ? Matrix()->CellAccessibleName(column + 1, 0) : QString();
    }
    QString rowDescription(int row) const override
    {
        return Matrix() && row >= 0 ? Matrix()->CellAccessibleName(0, row + 1) : QString();
    }
    int columnCount() const override { return Matrix() ? Matrix()->ColCount() - 1 : 0; }
    int rowCount() const override { return Matrix() ? Matrix()->RowCount() - 1 : 0; }
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        TKeyMatrix* m = Matrix();
        // Only an inner current cell counts as selected; whole rows and columns are never
        // selected, and requests to select them are refused.
        if (!m || m->Col() < 1 || m->Row() < 1)
            return {};
        QAccessibleInterface* cell = GridCell(m->Col(), m->Row());
        return cell ? QList<QAccessibleInterface*>{cell} : QList<QAccessibleInterface*>{};
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Any model change drops the cache.
    void modelChange(QAccessibleTableModelChangeEvent*) override { DropCells(); }

private:
    void DropCells() const
    {
        // The cache is emptied before the deletes, so it never holds the id of a deleted
        // interface.
        const QHash<qint64, QAccessible::Id> cells = std::exchange(FCells, {});
        for (const QAccessible::Id id : cells)
            QAccessible::deleteAccessibleInterface(id);
    }

    mutable QHash<qint64, QAccessible::Id> FCells;
    mutable int FGeneration = -1;
};

QList<QAccessibleInterface*> TKeyMatrixCellAccessible::columnHeaderCells() const
{
    // Reuses the table's cached title interface for this column when the parent is the matrix
    // table.
    auto* t = FMatrix ? dynamic_cast<TKeyMatrixAccessible*>(parent()) : nullptr;
    QAccessibleInterface* header = t ? t->GridCell(FCol, 0) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

QList<QAccessibleInterface*> TKeyMatrixCellAccessible::rowHeaderCells() const
{
    auto* t = FMatrix ? dynamic_cast<TKeyMatrixAccessible*>(parent()) : nullptr;
    QAccessibleInterface* header = t ? t->GridCell(0, FRow) : nullptr;
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

QAccessibleInterface* MatrixAccessibleFactory(const QString& className, QObject* object)
{
    // Builds the table interface only for TKeyMatrix objects; for any other class it returns null,
    // leaving them to Qt's other factories.
    if (className == QLatin1String("TKeyMatrix"))
        if (auto* matrix = qobject_cast<TKeyMatrix*>(object))
            return new TKeyMatrixAccessible(matrix);
    return nullptr;
}

void InstallMatrixAccessibility()
{
    // The static initializer installs the factory once per process, however many matrices are
    // built.
    static const bool installed = [] {
        QAccessible::installFactory(&MatrixAccessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

// An optional receiver of each focus event NotifyCurrentCell sends, called even while no screen
// reader is active.
std::function<void(QAccessibleEvent* event)> TKeyMatrix::AccessibleEventSink;

void TKeyMatrix::NotifyCurrentCell()
{
    // Nothing is sent unless the grid has the focus and something listens; the event names the
    // cached interface of the current grid cell, so repeated notices refer to one object per
    // layout.
    if (!hasFocus() || !(QAccessible::isActive() || AccessibleEventSink))
        return;
    auto* table = dynamic_cast<TKeyMatrixAccessible*>(QAccessible::queryAccessibleInterface(this));
    if (QAccessibleInterface* cell = table ? table->GridCell(FCol, FRow) : nullptr) {
        QAccessibleEvent event(cell, QAccessible::Focus);
        if (AccessibleEventSink)
            AccessibleEventSink(&event);
        QAccessible::updateAccessibility(&event);
    }
}
