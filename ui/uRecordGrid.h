#pragma once

#include <functional>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QVariant>

#include "data/CommonUtils.h"
#include "data/PwTranslate.h"
#include "data/PwTypes.h"
#include "data/uPwFile.h"
#include "ui/uRecordNumber.h"

class TRecordGridModel;

// A table view that Tab and Shift+Tab leave for the next or previous control (arrows move inside
// it); Tab in an open editor ends the edit and then leaves as well.
class TGridView : public QTableView
{
    Q_OBJECT

public:
    explicit TGridView(QWidget* parent = nullptr);

    // Widens every column that is narrower than its caption.
    void FitColumnsToCaptions();
    // A pick list opened in a cell, whose entries are longer than the cell: as wide as wanted, moved left where the
    // cell is near the grid's right edge, never wider than the grid.
    static void WidenListEditor(QWidget* editor, int wanted);

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
};

// The common body of the keys and locks grids: a view over references to the project's records
// in project order, filtered by a search text. Row r shows Items[r]; the vertical header is the
// narrow fixed column and the horizontal header the title row. Columns are numbered 1 (number),
// 2 (description) and 3 (the kind's own value) in the calls below.
//
// An in-place edit is checked as the user types (a refused text turns the editor red) and taken
// when the edit ends: Enter, Tab, focus leaving, and before anything refills the grid. An accepted
// text changes the record; a refused one leaves the record as it was and says why through
// OnEditRefused. Esc drops the edit. The order is always: the view closes the editor, then the
// record is written, then what the write asks, warns or reports is shown, once the view has left
// its handler (a box's event loop inside it would close and delete the editor under the view);
// a No or a refused write shows the stored value again.
class TRecordGrid : public TGridView
{
    Q_OBJECT

public:
    explicit TRecordGrid(QWidget* parent = nullptr);
    ~TRecordGrid() override;

    // The records that pass the filter, in project order.
    TPointers Items;
    QString FilterText;
    // Raised when the selected record changes or its drawing does.
    std::function<void(QObject* sender)> OnItemSelected;
    // Raised when an edit ends: why it was refused, or '' when it was taken (or dropped).
    std::function<void(const QString& why)> OnEditRefused;
    bool ColumnsReady = false;

    void* GetSelectedRecord() const;
    // The record as the page draws it: the selected one, or what an open editor would make of it.
    virtual void* DrawnRecord() { return GetSelectedRecord(); }
    // Selects the record's row (description column); nullptr or a record not shown selects none.
    void SelectRecord(void* record);
    // The width the grid asks for (its columns, the row header and room for a scroll bar): the number and the third
    // column as wide as their longest text, the description too and at least its default width; and the least width
    // that still shows the number whole beside the description's caption (the third column then scrolls into view).
    int PreferredWidth() const;
    int LeastWidth() const;
    // Sizes the columns to the room the grid has: the number and the third column fit their texts, the
    // description takes what is left between its caption's width and its own; a column the user sized keeps it.
    void FitColumns();
    // Writes a pending edit, rebuilds Items from the project, selects the first item.
    void SetFilter(const QString& text);
    void InitColumns();
    // Closes an open in-place editor and writes what it changed (the grid's EditingDone), after the
    // edits that ended before it; for commands that need it written now.
    void CommitEdit();
    // The text height of "0" in the grid's font plus 10.
    int RowHeight() const;

    int CurrentRow() const;
    // -1 selects no row.
    void SetCurrentRow(int row);
    int TopRow() const;
    void SetTopRow(int row);
    // Moves the record shown in row from to the project position of the record in row to.
    void MoveRow(int from, int to);

    // The open in-place editor, nullptr when none.
    QWidget* Editor() const { return FEditor; }
    void* GetPendingRecord() const { return FPending; }

    // Used by the model and the delegate.
    QString ColumnCaption(int column) const;
    QString DisplayText(int row, int column) const;
    bool CanEdit(int row, int column) const;
    QWidget* OpenEditor(int row, int column, QWidget* parent);
    void FillEditor(QWidget* editor, int row, int column);
    void PaintCell(QPainter* painter, const QRect& rect, int row, int column) const;

protected:
    // ---- the record kind
    virtual const TPointers& RecordsByOrder() const = 0;
    virtual QString RecordNumber(const void* record) const = 0;
    virtual QString RecordDescription(const void* record) const = 0;
    virtual qint32 RecordOrder(const void* record) const = 0;
    virtual void MoveRecord(qint32 fromOrder, qint32 toOrder) = 0;
    virtual QString ColumnTitleCode(int column) const = 0;
    virtual QString CellText(const void* record, int column) const = 0;
    virtual QColor CellColor(const void* record, int column) const;
    virtual bool FillsCells() const { return false; }
    virtual bool EditingAllowed(const void* record, int column) const = 0;
    virtual QWidget* CreateEditor(int column, QWidget* parent);
    virtual QString GetEditText(const void* record, int column) const = 0;
    // Puts the record's value into the editor (a line edit unless CreateEditor made another).
    virtual void SetEditorValue(QWidget* editor, const void* record, int column) const;
    // Why the editor's text cannot be taken for the record, '' when it can.
    virtual QString RefusalOf(const void* record, int column, QWidget* editor, const QString& text) const = 0;
    // Applies an accepted text to the record when the edit ends.
    virtual void SetEditText(void* record, int column, QWidget* editor, const QString& text) = 0;
    // Told of every change of the open editor's text, after it was checked.
    virtual void EditTextChanged(void* /*record*/, int /*column*/, const QString& /*text*/, bool /*accepted*/) {}
    // The line that follows a refusal, naming the record that stays as it was.
    virtual QString UnchangedText(const void* record) const = 0;
    // Whether the record is still the project's record with that id (a reload replaces them).
    virtual bool IsLive(void* record, qint64 id) const = 0;
    virtual qint64 RecordId(const void* record) const = 0;
    // Writes the pending record to the project.
    virtual void WriteRecord(void* record) = 0;

    void SetPending(void* record);
    void RaiseItemSelected(int row);
    // Writes the pending record; an error still leaves nothing pending.
    void EditingDone();

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HeaderSectionMoved(int logical, int oldVisual, int newVisual);
    void EditorChanged(const QString& text);
    // Checks the open editor's text and, when accepted, applies it; false when refused.
    bool TakeEdit();
    void ShowRefusal(const QString& why);
    // The widths of the columns' texts (of the first rows, as Qt measures its own), read again when they change.
    void MeasureContents();
    int WantedColumnWidth(int column) const;
    int LeastColumnWidth(int column) const;

    TRecordGridModel* FModel = nullptr;
    QStringList FTitles;
    void* FPending = nullptr;
    qint64 FPendingId = 0;
    void* FSelecting = nullptr;
    QPointer<QWidget> FEditor;
    void* FEditRecord = nullptr;
    int FEditColumn = 0;
    bool FFillingEditor = false;
    bool FAdvance = false;
    bool FQuiet = false;
    int FContentWidth[3] = {};
    bool FUserSized[3] = {};
    bool FFitting = false;
};

// The project's lists and operations of one record kind.
template <typename R> struct TGridKind;

template <> struct TGridKind<RKey>
{
    static const TPointers& ByOrder(const TPwFile* f) { return f->KeysByOrder; }
    static const TKeyArray& Array(const TPwFile* f) { return f->Keys; }
    static RKey* ById(const TPwFile* f, qint64 id) { return f->FindKeyById(id); }
    static RKey* ByNumber(const TPwFile* f, const QString& n) { return f->FindKeyByNumber(n); }
    static constexpr const char* NumberExists = "KeyNumberExists";
    static constexpr const char* NumberEmpty = "KeyNumberEmpty";
    static constexpr const char* Unchanged = "KeyUnchanged";
    static void Index(TPwFile* f) { f->IndexKeys(); }
    static void Move(TPwFile* f, qsizetype from, qsizetype to) { f->MoveKey(from, to); }
};

template <> struct TGridKind<RLock>
{
    static const TPointers& ByOrder(const TPwFile* f) { return f->LocksByOrder; }
    static const TLockArray& Array(const TPwFile* f) { return f->Locks; }
    static RLock* ById(const TPwFile* f, qint64 id) { return f->FindLockById(id); }
    static RLock* ByNumber(const TPwFile* f, const QString& n) { return f->FindLockByNumber(n); }
    static constexpr const char* NumberExists = "LockNumberExists";
    static constexpr const char* NumberEmpty = "LockNumberEmpty";
    static constexpr const char* Unchanged = "LockUnchanged";
    static void Index(TPwFile* f) { f->IndexLocks(); }
    static void Move(TPwFile* f, qsizetype from, qsizetype to) { f->MoveLock(from, to); }
};

// The open project, nullptr when none is open.
TPwFile* OpenedProject();

// What the keys and locks grids share beyond the widget: field access and the number rule.
template <typename R> class TRecordGridOf : public TRecordGrid
{
public:
    using TRecordGrid::TRecordGrid;
    using K = TGridKind<R>;

    R* Item(int row) const
    {
        return row >= 0 && row < int(Items.size()) ? static_cast<R*>(Items[std::size_t(row)]) : nullptr;
    }

protected:
    const TPointers& RecordsByOrder() const override
    {
        static const TPointers none;
        return OpenedProject() ? K::ByOrder(OpenedProject()) : none;
    }
    QString RecordNumber(const void* r) const override { return static_cast<const R*>(r)->Number; }
    QString RecordDescription(const void* r) const override { return static_cast<const R*>(r)->Description; }
    qint32 RecordOrder(const void* r) const override { return static_cast<const R*>(r)->Order; }
    qint64 RecordId(const void* r) const override { return static_cast<const R*>(r)->ID; }
    void MoveRecord(qint32 fromOrder, qint32 toOrder) override { K::Move(OpenedProject(), fromOrder, toOrder); }
    bool IsLive(void* r, qint64 id) const override { return OpenedProject() && K::ById(OpenedProject(), id) == r; }
    QString UnchangedText(const void* r) const override
    {
        return TrFormat(QString::fromLatin1(K::Unchanged), {static_cast<const R*>(r)->Number});
    }

    // The number is taken trimmed and upper-cased; refused when empty or another record's number
    // (the record's own number is accepted).
    QString NumberRefusal(const R* record, const QString& text) const
    {
        const QString n = TypedNumber(text);
        switch (
            NumberRefusalOf(n, record, [](const QString& number) { return K::ByNumber(OpenedProject(), number); })) {
        case TNumberRefusal::Empty:
            return TrFormat(QString::fromLatin1(K::NumberEmpty));
        case TNumberRefusal::InUse:
            return TrFormat(QString::fromLatin1(K::NumberExists), {n});
        case TNumberRefusal::None:
            break;
        }
        return QString();
    }
    void ApplyNumber(R* record, const QString& text)
    {
        const QString n = TypedNumber(text);
        if (record->Number != n) {
            record->Number = n;
            K::Index(OpenedProject());
        }
    }
};
