#include "ui/uRecordGrid.h"

#include <algorithm>
#include <exception>
#include <QAbstractTableModel>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "ui/uEditColors.h"
#include "ui/uGuiLayer.h"

TPwFile* OpenedProject()
{
    return Global && Global->File() && Global->File()->IsOpen() ? Global->File() : nullptr;
}

TGridView::TGridView(QWidget* parent) : QTableView(parent)
{
    setTabKeyNavigation(false);
}

void TGridView::FitColumnsToCaptions()
{
    QHeaderView* header = horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        setColumnWidth(c, std::max(columnWidth(c), header->sectionSizeHint(c)));
}

void TGridView::WidenListEditor(QWidget* editor, int wanted)
{
    QWidget* area = editor->parentWidget();
    if (!area)
        return;
    const int width = std::min(std::max(editor->width(), wanted), area->width());
    editor->setGeometry(std::clamp(editor->x(), 0, area->width() - width), editor->y(), width, editor->height());
}

void TGridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (hint != QAbstractItemDelegate::EditNextItem && hint != QAbstractItemDelegate::EditPreviousItem) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    // The delegate has committed the edit; close the editor and go on to the next control
    // rather than to the next cell.
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    setFocus(Qt::TabFocusReason);
    focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
}

// Rows and cells come from the grid's Items; the model holds nothing of its own.
class TRecordGridModel : public QAbstractTableModel
{
public:
    explicit TRecordGridModel(TRecordGrid* grid) : QAbstractTableModel(grid), FGrid(grid) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(FGrid->Items.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && index.isValid())
            return FGrid->DisplayText(index.row(), index.column() + 1);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Horizontal)
            return FGrid->ColumnCaption(section + 1);
        return QString();
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (FGrid->CanEdit(index.row(), index.column() + 1))
            f |= Qt::ItemIsEditable;
        return f;
    }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }

private:
    TRecordGrid* FGrid;
};

namespace {

// Draws through the grid and lets the grid make and fill the editors; the grid takes the edit
// itself when the editor closes, so nothing is written back when the editor commits.
class TRecordGridDelegate : public QStyledItemDelegate
{
public:
    explicit TRecordGridDelegate(TRecordGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return FGrid->OpenEditor(index.row(), index.column() + 1, parent);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        FGrid->FillEditor(editor, index.row(), index.column() + 1);
    }
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        FGrid->PaintCell(painter, option.rect, index.row(), index.column() + 1);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        // A list's entries are longer than the cell: it opens as wide as they need, as far as the grid shows. An
        // edit keeps a margin and its cursor beside the text: a digit's width more than the list asks for.
        if (auto* list = qobject_cast<QComboBox*>(editor))
            TGridView::WidenListEditor(list, list->sizeHint().width() +
                                                 QFontMetrics(list->font()).horizontalAdvance(QLatin1Char('0')));
    }

private:
    TRecordGrid* FGrid;
};

// Colours written as $BBGGRR in the drawing rules.
const QColor CurrentRowLine(0x00, 0xA0, 0xA0);

} // namespace

TRecordGrid::TRecordGrid(QWidget* parent) : TGridView(parent)
{
    FModel = new TRecordGridModel(this);
    setModel(FModel);
    setItemDelegate(new TRecordGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionsMovable(true);
    verticalHeader()->setHighlightSections(false);
    PwConnect(verticalHeader(), &QHeaderView::sectionMoved, this,
              [this](int logical, int oldVisual, int newVisual) { HeaderSectionMoved(logical, oldVisual, newVisual); });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
        if (!FFitting && column >= 0 && column < 3)
            FUserSized[column] = true;
    });
}

TRecordGrid::~TRecordGrid() = default;

int TRecordGrid::RowHeight() const
{
    return QFontMetrics(font()).height() + 10;
}

void* TRecordGrid::GetSelectedRecord() const
{
    if (FSelecting)
        return FSelecting;
    const int row = CurrentRow();
    return row >= 0 && row < int(Items.size()) ? Items[std::size_t(row)] : nullptr;
}

int TRecordGrid::CurrentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TRecordGrid::SetCurrentRow(int row)
{
    const int column = currentIndex().isValid() ? currentIndex().column() : 1;
    FQuiet = true;
    if (row >= 0 && row < int(Items.size()))
        setCurrentIndex(FModel->index(row, column));
    else
        setCurrentIndex(QModelIndex());
    FQuiet = false;
    viewport()->update();
    RaiseItemSelected(CurrentRow());
}

int TRecordGrid::TopRow() const
{
    return verticalScrollBar()->value();
}

void TRecordGrid::SetTopRow(int row)
{
    verticalScrollBar()->setValue(std::max(0, row));
}

void TRecordGrid::SelectRecord(void* record)
{
    const auto found = record ? std::find(Items.begin(), Items.end(), record) : Items.end();
    FQuiet = true;
    if (found != Items.end()) {
        const QModelIndex index = FModel->index(int(found - Items.begin()), 1);
        setCurrentIndex(index);
        scrollTo(index);
    } else {
        setCurrentIndex(QModelIndex());
    }
    FQuiet = false;
    viewport()->update();
    RaiseItemSelected(CurrentRow());
}

void TRecordGrid::MeasureContents()
{
    const QFontMetrics metrics(font());
    // As Qt sizes a column to its contents: the first thousand rows tell.
    const int rows = std::min(int(Items.size()), 1000);
    for (int c = 0; c < 3; ++c) {
        int widest = 0;
        for (int row = 0; row < rows; ++row)
            widest = std::max(widest, metrics.horizontalAdvance(DisplayText(row, c + 1)));
        // The cell draws its text 5 pixels in; as much room stays on the right.
        FContentWidth[c] = widest > 0 ? widest + 10 : 0;
    }
}

int TRecordGrid::LeastColumnWidth(int column) const
{
    return std::max(FContentWidth[column], horizontalHeader()->sectionSizeHint(column));
}

int TRecordGrid::WantedColumnWidth(int column) const
{
    // The widths the list starts with: 3, 8 and 3 row heights.
    return std::max(LeastColumnWidth(column), (column == 1 ? 8 : 3) * RowHeight());
}

int TRecordGrid::PreferredWidth() const
{
    return verticalHeader()->width() + WantedColumnWidth(0) + WantedColumnWidth(1) + WantedColumnWidth(2) + 32;
}

int TRecordGrid::LeastWidth() const
{
    return verticalHeader()->width() + LeastColumnWidth(0) + horizontalHeader()->sectionSizeHint(1) + 32;
}

void TRecordGrid::FitColumns()
{
    if (!ColumnsReady)
        return;
    const QScopedValueRollback<bool> fitting(FFitting, true);
    const int room = viewport()->width();
    const auto width = [this](int column, int fitted) { return FUserSized[column] ? columnWidth(column) : fitted; };
    int number = width(0, WantedColumnWidth(0));
    int third = width(2, WantedColumnWidth(2));
    const int caption = horizontalHeader()->sectionSizeHint(1);
    // Short of room the number and the third column give up their default widths before the description
    // shrinks below its caption.
    if (room - number - third < caption) {
        number = width(0, LeastColumnWidth(0));
        third = width(2, LeastColumnWidth(2));
    }
    setColumnWidth(0, number);
    setColumnWidth(2, third);
    if (!FUserSized[1])
        setColumnWidth(1, std::clamp(room - number - third, caption, std::max(caption, WantedColumnWidth(1))));
}

void TRecordGrid::resizeEvent(QResizeEvent* event)
{
    TGridView::resizeEvent(event);
    FitColumns();
}

void TRecordGrid::SetFilter(const QString& text)
{
    // A pending edit is written before the records are listed again; an error in it is
    // reported once the list is complete.
    std::exception_ptr failed;
    try {
        CommitEdit();
    } catch (...) {
        failed = std::current_exception();
    }
    FilterText = text;
    FModel->BeginReset();
    Items.clear();
    if (OpenedProject()) {
        const TPointers& all = RecordsByOrder();
        const QString f = text.toUpper();
        if (f.isEmpty()) {
            Items = all;
        } else {
            for (void* r : all)
                if (RecordNumber(r).contains(f) || RecordDescription(r).toUpper().contains(f))
                    Items.push_back(r);
        }
    }
    FModel->EndReset();
    InitColumns();
    MeasureContents();
    FitColumns();
    viewport()->update();
    SelectRecord(Items.empty() ? nullptr : Items.front());
    if (failed)
        std::rethrow_exception(failed);
}

void TRecordGrid::InitColumns()
{
    FTitles.clear();
    for (int c = 1; c <= 3; ++c)
        FTitles << (Translator ? Translator->Translate(ColumnTitleCode(c)) : ColumnTitleCode(c));
    FModel->headerDataChanged(Qt::Horizontal, 0, 2);
    if (!ColumnsReady) {
        const QScopedValueRollback<bool> fitting(FFitting, true);
        ColumnsReady = true;
        const int h = RowHeight();
        verticalHeader()->setDefaultSectionSize(h);
        verticalHeader()->setMinimumSectionSize(h);
        verticalHeader()->setFixedWidth(h);
        horizontalHeader()->setFixedHeight(h);
        setColumnWidth(0, 3 * h);
        setColumnWidth(1, 8 * h);
        setColumnWidth(2, 3 * h);
        FitColumnsToCaptions();
    }
    FPending = nullptr;
    FPendingId = 0;
}

QString TRecordGrid::ColumnCaption(int column) const
{
    return column >= 1 && column <= FTitles.size() ? FTitles[column - 1] : QString();
}

QString TRecordGrid::DisplayText(int row, int column) const
{
    if (!OpenedProject() || row < 0 || row >= int(Items.size()))
        return QString();
    return CellText(Items[std::size_t(row)], column);
}

bool TRecordGrid::CanEdit(int row, int column) const
{
    if (!OpenedProject() || row < 0 || row >= int(Items.size()))
        return false;
    return EditingAllowed(Items[std::size_t(row)], column);
}

QColor TRecordGrid::CellColor(const void*, int) const
{
    return palette().color(QPalette::Text);
}

QWidget* TRecordGrid::CreateEditor(int, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    return edit;
}

void TRecordGrid::SetEditorValue(QWidget* editor, const void* record, int column) const
{
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setText(GetEditText(record, column));
}

QWidget* TRecordGrid::OpenEditor(int row, int column, QWidget* parent)
{
    QWidget* editor = CreateEditor(column, parent);
    FEditor = editor;
    FEditRecord = row >= 0 && row < int(Items.size()) ? Items[std::size_t(row)] : nullptr;
    FEditColumn = column;
    FAdvance = false;
    editor->installEventFilter(this);
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { EditorChanged(text); });
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (combo->lineEdit())
            combo->lineEdit()->installEventFilter(this);
        connect(combo, &QComboBox::editTextChanged, this, [this](const QString& text) { EditorChanged(text); });
    }
    return editor;
}

void TRecordGrid::FillEditor(QWidget* editor, int row, int column)
{
    if (row < 0 || row >= int(Items.size()))
        return;
    FFillingEditor = true;
    SetEditorValue(editor, Items[std::size_t(row)], column);
    FFillingEditor = false;
}

void TRecordGrid::EditorChanged(const QString& text)
{
    if (FFillingEditor || !FEditor || !FEditRecord || !OpenedProject())
        return;
    PwGuard([&] {
        const QString why = RefusalOf(FEditRecord, FEditColumn, FEditor, text);
        SetEditRefused(FEditor, !why.isEmpty());
        FEditor->setToolTip(why);
        EditTextChanged(FEditRecord, FEditColumn, text, why.isEmpty());
    });
}

namespace {

QString EditorText(QWidget* editor)
{
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        return combo->currentText();
    return QString();
}

} // namespace

bool TRecordGrid::TakeEdit()
{
    if (!FEditor || !FEditRecord || !OpenedProject())
        return true;
    const QString text = EditorText(FEditor);
    const QString why = RefusalOf(FEditRecord, FEditColumn, FEditor, text);
    if (!why.isEmpty()) {
        ShowRefusal(why + QLatin1Char(' ') + UnchangedText(FEditRecord));
        return false;
    }
    SetEditText(FEditRecord, FEditColumn, FEditor, text);
    SetPending(FEditRecord);
    ShowRefusal(QString());
    return true;
}

void TRecordGrid::ShowRefusal(const QString& why)
{
    if (OnEditRefused)
        OnEditRefused(why);
}

void TRecordGrid::SetPending(void* record)
{
    FPending = record;
    FPendingId = RecordId(record);
}

void TRecordGrid::EditingDone()
{
    void* record = FPending;
    const qint64 id = FPendingId;
    FPending = nullptr;
    FPendingId = 0;
    // A reload of the project replaces the records; a pointer into the old ones is not written.
    if (!record || !IsLive(record, id))
        return;
    try {
        WriteRecord(record);
    } catch (...) {
        // The project put the record back as stored; show that.
        viewport()->update();
        RaiseItemSelected(CurrentRow());
        throw;
    }
    // An edited text may be the longest of its column now.
    MeasureContents();
    FitColumns();
    viewport()->update();
}

void TRecordGrid::CommitEdit()
{
    if (QWidget* editor = FEditor) {
        TakeEdit();
        FEditor = nullptr;
        FEditRecord = nullptr;
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    // Edits that ended before this one are written first.
    PwFinishAfterEventSteps();
    EditingDone();
}

void TRecordGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    const bool ours = editor == FEditor;
    bool advance = ours && FAdvance;
    if (ours) {
        // Esc drops the edit: the record was never changed.
        const bool revert = hint == QAbstractItemDelegate::RevertModelCache;
        // A refused Enter keeps the cursor on the cell.
        if (!revert && !PwRunReportingAfterEvent([&] { advance = TakeEdit() && advance; }))
            advance = false;
        FEditor = nullptr;
        FEditRecord = nullptr;
        FAdvance = false;
        // The drawing may have followed the typing.
        if (revert)
            RaiseItemSelected(CurrentRow());
    }
    // The view takes the editor back before anything is written: the write may ask, warn or fail, and a box's event
    // loop under this call would let the editor's focus-out close it again and delete it under the view.
    TGridView::closeEditor(editor, hint);
    // After an edit the cursor moves down.
    if (advance && CurrentRow() >= 0 && CurrentRow() + 1 < int(Items.size()))
        setCurrentIndex(FModel->index(CurrentRow() + 1, currentIndex().column()));
    PwAfterEvent(this, [this] { EditingDone(); });
}

bool TRecordGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && FEditor &&
        (watched == FEditor || (watched && watched->parent() == FEditor))) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            FAdvance = true;
    }
    return QTableView::eventFilter(watched, event);
}

void TRecordGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    viewport()->update();
    if (!FQuiet)
        RaiseItemSelected(current.isValid() ? current.row() : -1);
}

void TRecordGrid::RaiseItemSelected(int row)
{
    if (!OnItemSelected)
        return;
    FSelecting = row >= 0 && row < int(Items.size()) ? Items[std::size_t(row)] : nullptr;
    PwGuard([this] { OnItemSelected(this); });
    FSelecting = nullptr;
}

void TRecordGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::ControlModifier && state() != QAbstractItemView::EditingState) {
        const int row = CurrentRow();
        // The move refills the list, and may report an error: both after the key's handler. It starts from the
        // cursor as it is then, which a move queued before this key has moved.
        const int step = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
        if (step != 0 && row >= 0 && row + step >= 0 && row + step < int(Items.size())) {
            PwAfterEvent(this, [this, step] { MoveRow(CurrentRow(), CurrentRow() + step); });
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void TRecordGrid::MoveRow(int from, int to)
{
    if (!OpenedProject() || from < 0 || to < 0 || from >= int(Items.size()) || to >= int(Items.size()))
        return;
    CommitEdit();
    const int top = TopRow();
    const qint32 fromOrder = RecordOrder(Items[std::size_t(from)]);
    const qint32 toOrder = RecordOrder(Items[std::size_t(to)]);
    MoveRecord(fromOrder, toOrder);
    SetFilter(FilterText);
    SetTopRow(top);
    // The moved record keeps the cursor.
    SetCurrentRow(to);
}

void TRecordGrid::HeaderSectionMoved(int, int oldVisual, int newVisual)
{
    // The header only reports the drag; the rows follow the project order, so its own mapping
    // goes back to the identity before the list is refilled.
    {
        const QSignalBlocker block(verticalHeader());
        verticalHeader()->moveSection(newVisual, oldVisual);
    }
    // The header is still inside its mouse handler: the list is refilled after it.
    PwAfterEvent(this, [this, oldVisual, newVisual] { MoveRow(oldVisual, newVisual); });
}

void TRecordGrid::PaintCell(QPainter* painter, const QRect& rect, int row, int column) const
{
    if (!OpenedProject() || row < 0 || row >= int(Items.size()))
        return;
    const void* record = Items[std::size_t(row)];
    painter->save();
    if (FillsCells())
        painter->fillRect(rect, palette().color(QPalette::Base));
    if (row == CurrentRow()) {
        painter->setPen(CurrentRowLine);
        painter->drawLine(rect.left(), rect.top(), rect.right(), rect.top());
        painter->drawLine(rect.left(), rect.bottom() - 1, rect.right(), rect.bottom() - 1);
    }
    painter->setPen(CellColor(record, column));
    painter->drawText(rect.adjusted(5, 5, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      CellText(record, column));
    painter->restore();
}
