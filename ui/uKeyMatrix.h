#pragma once

#include <functional>
#include <QAbstractScrollArea>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QVariantList>
#include <QtGlobal>

#include "data/PwTypes.h"

class QAccessibleEvent;
class QAction;
class QMenu;
class QPainter;
class TKeyFitTable;
class TPwFile;
class TSystemType;

// Colours are written as $BBGGRR values, as the drawing rules give them.
QColor BgrColor(quint32 bgr);
// Background of a link cell by its grid column and row and whether its lock is released.
quint32 MatrixCellBackground(int col, int row, bool lockReleased);

// Which popup items a cell offers (the enabling rules of the matrix's popup menu).
struct RMatrixPopupState
{
    bool InsertKey = false;
    bool InsertLock = false;
    bool DeleteKey = false;
    bool DeleteLock = false;
    bool UnlockLock = false;
    bool RevertLock = false;
};
// keyIndex and lockIndex: the cell's index on the key and on the lock axis (0 = title); key and lock
// may be null; canRevert is the answer for the lock.
RMatrixPopupState MatrixPopupState(int keyIndex, int lockIndex, const RKey* key, const RLock* lock, bool canRevert);

// The translated phrase with its %s arguments filled in.
QString MatrixPhrase(const QString& code, const QVariantList& args = {});

// The keying matrix: one row per key and one column per lock (the other way round when swapped),
// a cross where the key is meant to open the lock, red marks where the cuts say otherwise. It keeps
// no cells: everything is drawn from the open project. Row 0 and column 0 are the title cells.
class TKeyMatrix : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TKeyMatrix(QWidget* parent = nullptr);
    ~TKeyMatrix() override;

    // Grid geometry.
    int ColCount() const { return FColCount; }
    int RowCount() const { return FRowCount; }
    int Col() const { return FCol; }
    int Row() const { return FRow; }
    int ColWidth(int col) const;
    int RowHeight(int row) const;
    int LeftCol() const { return FLeftCol; }
    int TopRow() const { return FTopRow; }
    // The cell's area in the viewport (including its grid line); empty when the cell is scrolled away.
    QRect CellRect(int col, int row) const;
    // The cell at a viewport point; (-1, -1) outside the cells.
    QPoint MouseToCell(const QPoint& pos) const;
    // Makes the cell current, scrolls it into view and selects its key and lock. A title cell can be
    // current too (it selects its key or its lock only), so that the keyboard reaches the title's menu.
    void SelectCell(int col, int row);

    RKey* GetKeyAt(int col, int row) const;
    RLock* GetLockAt(int col, int row) const;
    // Index of a cell on the key axis and on the lock axis.
    int KeyAxis(int col, int row) const { return FSwapKeysAndLocks ? col : row; }
    int LockAxis(int col, int row) const { return FSwapKeysAndLocks ? row : col; }

    void UpdateSizes();
    void SetTitleSizes();
    bool ShowDescriptions() const { return FShowDescriptions; }
    void SetShowDescriptions(bool value);
    bool SwapKeysAndLocks() const { return FSwapKeysAndLocks; }
    void SetSwapKeysAndLocks(bool value);

    void ToggleLink(RKey* key, RLock* lock);
    void ToggleLinks(int col1, int row1, int col2, int row2);

    void ResetPopup();
    // Sets PopupCell from a viewport point and enables the items for it.
    void PopupMenuPopup(const QPoint& pos);
    bool CanRevertLock(const RLock* lock) const;
    void InsertKeysClick();
    void InsertLocksClick();
    void DeleteKeyClick();
    void DeleteLockClick();
    void UnlockLockClick();
    void RevertLockClick();

    // The selection is kept by id: a key or lock that is gone is not selected.
    RKey* SelectedKey() const;
    RLock* SelectedLock() const;
    void SetSelection(const RKey* key, const RLock* lock);

    // Title text of a key or lock as the titles show it.
    QString TitleText(const RKey* key, const RLock* lock) const;
    // What a screen reader tells of a cell: its name and the marks drawn in it.
    QString CellAccessibleName(int col, int row) const;
    QString CellAccessibleDescription(int col, int row) const;
    // Changes whenever cells may stand for other keys and locks (counts, swap): the accessible
    // cells are made again then.
    int LayoutGeneration() const { return FLayoutGeneration; }
    // The button that covers the corner cell stands for that cell in the accessible table.
    QWidget* CornerButton = nullptr;
    // Also gets the accessibility events of the matrix (tests: platforms without a reader drop them).
    static std::function<void(QAccessibleEvent* event)> AccessibleEventSink;
    // Opens the popup menu on the current cell (the keyboard's way to it).
    void PopupAtCurrentCell();

    int CellSize = 0;
    int CrossMarginX = 0;
    int CrossMarginY = 0;
    QPoint ClickedCell{-1, -1};
    QPoint PopupCell{0, 0};
    std::function<void(QObject* sender)> OnSelectionChanged;
    // One line on why a change was refused and what allows it; an empty text clears it.
    std::function<void(const QString& note)> OnNote;

    QMenu* PopupMenu = nullptr;
    QAction* mnuInsertLock = nullptr;
    QAction* mnuInsertKey = nullptr;
    QAction* mnuDeleteLock = nullptr;
    QAction* mnuDeleteKey = nullptr;
    QAction* mnuUnlockLock = nullptr;
    QAction* mnuRevertLock = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void DrawCell(QPainter& p, int col, int row, const QRect& rect, TKeyFitTable& fit);
    void ColRowMoved(bool isColumn, int fromIndex, int toIndex);
    // Moves the current cell (keyboard), keeping it inside the scrollable cells.
    void MoveCurrent(int col, int row);
    void ScrollIntoView(int col, int row);
    void UpdateScrollBars();
    // Puts the current cell on the selected key and lock, wherever they went.
    void FollowSelection();
    void RaiseSelectionChanged();
    void Note(const QString& text);
    // Tells a screen reader which cell is current.
    void NotifyCurrentCell();
    void ClampCurrent();
    int VisibleCols() const;
    int VisibleRows() const;
    int KeyTotal() const;
    int LockTotal() const;
    void ToggleLinksInner(int col1, int row1, int col2, int row2);
    // What the keyboard, the mouse or a screen reader asks for, done once its handler is left: a toggle may ask about
    // a kept pinning or warn of a short pin, and any change may fail with an error box.
    void ToggleSelectedLinkLater();
    void ToggleLinksLater(int col1, int row1, int col2, int row2);
    void MoveLater(bool isColumn, int fromIndex, int toIndex);
    // Moves the current column or row one place (step -1 or 1), the current cell with it.
    void MoveCurrentLater(bool isColumn, int step);

    int FColCount = 1;
    int FRowCount = 1;
    int FCol = 1;
    int FRow = 1;
    int FLeftCol = 1;
    int FTopRow = 1;
    int FTitleColWidth = 0;
    int FTitleRowHeight = 0;
    bool FShowDescriptions = true;
    bool FSwapKeysAndLocks = false;
    qint64 FSelectedKeyId = 0;
    qint64 FSelectedLockId = 0;
    // Dragging a title cell to move its row (key or lock) or column.
    enum class TDrag
    {
        None,
        Row,
        Col
    } FDrag = TDrag::None;
    int FDragFrom = 0;
    int FDragTo = 0;
    QPoint FPressPos;
    bool FDragging = false;
    int FLayoutGeneration = 0;
};
