/*
 * Shows the project's hardware parts in an editable two-column grid, together with the key blank's
 * part code and description. THardwareModel reads each row straight from the open project's
 * HardwareByPartNumber list, but it takes the row count only at Reload. THardwareDelegate opens
 * one line edit per cell and passes every keystroke to the page. The page checks the part number,
 * colours the editor, keeps the typed values in the FEditHardware copy, and writes the part only
 * after the editor's event has finished. FillGrid commits pending edits before it reloads. Each
 * button handler ends by calling InitForm, so the buttons always match the current part.
 */
#include "ui/uPgHardware.h"

#include <algorithm>
#include <utility>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QTableView>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "ui/uLayoutGrid.h"
#include "ui/uRecordGrid.h"
#include "ui_pgHardware.h"

namespace {

// Horizontal padding in pixels on each side of the cell text. Painting and column measuring both
// use it, so FitColumns adds 2 * 5 + 2 = 12 pixels to a part number's width.
constexpr int KTextInset = 5;

// Returns null when there is no global object, no file, or the file is not open; every caller
// treats null as nothing to show or change.
TPwFile* OpenProject()
{
    if (!Global || !Global->File() || !Global->File()->IsOpen())
        return nullptr;
    return Global->File();
}

// Falls back to the code itself when there is no translator, so captions and phrases still show
// some text.
QString Tr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

// Gives the editor a red base while its part number is refused and a white base otherwise. A null
// editor, meaning none is open, is ignored.
void SetEditorColour(QLineEdit* editor, bool refused)
{
    if (!editor)
        return;
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, refused ? QColor(255, 0, 0) : QColor(255, 255, 255));
    editor->setPalette(palette);
}

} // namespace

// ---- model

int THardwareModel::rowCount(const QModelIndex& parent) const
{
    // Rows come from FRows, which is fixed at the last Reload rather than taken from the live
    // list. A valid parent means a cell, and cells have no children.
    return parent.isValid() ? 0 : FRows;
}

int THardwareModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

RHardware* THardwareModel::PartAt(int row) const
{
    TPwFile* file = OpenProject();
    // Checks the row against both FRows and the live list size, so a row past the end of a list
    // that shrank since the last Reload gives null instead of an index past the end.
    if (!file || row < 0 || row >= FRows || row >= static_cast<int>(file->HardwareByPartNumber.size()))
        return nullptr;
    return static_cast<RHardware*>(file->HardwareByPartNumber[static_cast<std::size_t>(row)]);
}

QVariant THardwareModel::data(const QModelIndex& index, int role) const
{
    const RHardware* part = PartAt(index.row());
    if (!part)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Column 0 holds the part number and column 1 the description, for display and editing
        // alike.
        return index.column() == 0 ? part->PartNumber : part->PartDescription;
    case Qt::FontRole:
        // OpenProject cannot be null here, because PartAt returned a part. Only the default part
        // gets the bold italic font; other rows get no font and use the view's own.
        if (part->ID == OpenProject()->GetDefaultHardwareId()) {
            QFont font = QApplication::font();
            font.setBold(true);
            font.setItalic(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

QVariant THardwareModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the two horizontal captions come from FTitles; every other header request goes to the
    // base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 2)
        return FTitles[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags THardwareModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void THardwareModel::Reload(const QString& numberTitle, const QString& descriptionTitle)
{
    // Changing the titles and the row count inside a reset makes attached views drop their cached
    // indexes and any open editor, then read everything again. A closed project gives zero rows.
    beginResetModel();
    FTitles[0] = numberTitle;
    FTitles[1] = descriptionTitle;
    TPwFile* file = OpenProject();
    FRows = file ? static_cast<int>(file->HardwareByPartNumber.size()) : 0;
    endResetModel();
}

void THardwareModel::Repaint()
{
    // Reports the whole two-column range as changed without a reset, so the current cell and the
    // selection survive. With no rows there is no valid range, and nothing is sent.
    if (FRows > 0)
        emit dataChanged(index(0, 0), index(FRows - 1, 1));
}

// ---- delegate

THardwareDelegate::THardwareDelegate(TpgHardware* page) : QStyledItemDelegate(page), FPage(page) {}

QWidget* THardwareDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("_edtHardwareCell"));
    editor->setFrame(false);
    editor->setAutoFillBackground(true);
    const int column = index.column();
    const int row = index.row();
    TpgHardware* page = FPage;
    // textEdited, unlike textChanged, does not fire for setEditorData's setText, so loading the
    // editor is not counted as an edit. The column and row are captured when the editor is
    // created, so each keystroke is checked against that cell.
    PwConnect(editor, &QLineEdit::textEdited, editor,
              [page, column, row](const QString& text) { page->grdHardwareSetEditText(column, row, text); });
    // FEditor remembers the newest editor so that ValidatePartNumber can colour it and EndEdit can
    // close it.
    FEditor = editor;
    return editor;
}

void THardwareDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit)
        return;
    QString text;
    // Asking the page for the text also sets FEditHardware to a fresh copy of this part and
    // colours the editor. Every edit therefore starts from the stored values.
    PwGuard([&] { text = FPage->grdHardwareGetEditText(index.column(), index.row()); });
    edit->setText(text);
}

void THardwareDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit)
        return;
    // The text as it stands now, also when it was not typed key by key; the part is written once the view has closed
    // the editor, since the write may fail with an error box.
    PwRunReportingAfterEvent([&] { FPage->TakeGridEdit(index.column(), index.row(), edit->text()); });
}

QLineEdit* THardwareDelegate::Editor() const
{
    return FEditor;
}

void THardwareDelegate::EndEdit()
{
    // FEditor is cleared before the signals go out, so any call that arrives through them finds no
    // editor. commitData makes the view call setModelData, and closeEditor then removes the
    // editor.
    QLineEdit* editor = FEditor;
    FEditor = nullptr;
    if (!editor)
        return;
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void THardwareDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The style draws the background and the selection with the text removed. The text is then
    // drawn by hand, inset by KTextInset on both sides, which is the same width FitColumns
    // measures.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    painter->save();
    painter->setFont(opt.font);
    const bool selected = opt.state & QStyle::State_Selected;
    // Selected rows use the highlighted text colour, all others the normal text colour.
    painter->setPen(opt.palette.color(QPalette::Normal, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(opt.rect.adjusted(KTextInset, 0, -KTextInset, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

// ---- page

TpgHardware::TpgHardware(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::pgHardware>())
{
    ui->setupUi(this);
    FModel = new THardwareModel(this);
    FDelegate = new THardwareDelegate(this);
    ui->grdHardware->setModel(FModel);
    ui->grdHardware->setItemDelegate(FDelegate);
    ui->grdHardware->verticalHeader()->hide();
    ui->grdHardware->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ui->grdHardware->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    NameAfterCaption(ui->grdHardware, ui->gbLockHardware);

    PwConnect(ui->btnInsert, &QPushButton::clicked, this, [this](bool) { btnInsertClick(); });
    PwConnect(ui->btnDelete, &QPushButton::clicked, this, [this](bool) { btnDeleteClick(); });
    PwConnect(ui->btnSetAsDefault, &QPushButton::clicked, this, [this](bool) { btnSetAsDefaultClick(); });
    PwConnect(ui->btnClearDefault, &QPushButton::clicked, this, [this](bool) { btnClearDefaultClick(); });
    // Written after the edit's own handler, which may be a focus leaving it: a failed write shows an error box.
    PwConnectAfter(ui->edtBlankCode, &QLineEdit::editingFinished, this, [this] { edtBlankCodeEditingDone(); });
    PwConnectAfter(ui->edtBlankDescription, &QLineEdit::editingFinished, this,
                   [this] { edtBlankDescriptionEditingDone(); });
    // Moving the current cell re-enables the buttons for the new part.
    PwConnect(ui->grdHardware->selectionModel(), &QItemSelectionModel::currentChanged, this,
              [this](const QModelIndex&, const QModelIndex&) { InitForm(); });
    // The hint line stays hidden until a grid edit is refused.
    ui->_lblEditHint->hide();
}

void TpgHardware::SetEditHint(const QString& why)
{
    // An empty reason hides the line. The accessible name follows the text, so a screen reader
    // reads the same reason that is shown.
    ui->_lblEditHint->setText(why);
    ui->_lblEditHint->setAccessibleName(why);
    ui->_lblEditHint->setVisible(!why.isEmpty());
}

QString TpgHardware::EditHint() const
{
    // A hidden hint counts as no reason.
    return ui->_lblEditHint->isHidden() ? QString() : ui->_lblEditHint->text();
}

TpgHardware::~TpgHardware() = default;

void TpgHardware::FillGrid()
{
    // What is still being typed is written before the list is read again.
    CommitPendingEdits();
    // Remembers the current cell so the same position, clamped to the new row count, is current
    // again after the reload. For example, row 7 in a list that now has 5 parts becomes row 4. An
    // invalid index has column -1, which is raised to 0.
    const int row = ui->grdHardware->currentIndex().row();
    const int column = std::max(ui->grdHardware->currentIndex().column(), 0);
    FNumberTitle = Tr(QStringLiteral("col_PartNumber"));
    FDescriptionTitle = Tr(QStringLiteral("col_PartDescription"));
    if (TPwFile* file = OpenProject()) {
        // The key blank fields are read back from the project info, so they also show values
        // written elsewhere.
        ui->edtBlankCode->setText(file->GetInfo(QStringLiteral("BlankPartCode")));
        ui->edtBlankDescription->setText(file->GetInfo(QStringLiteral("BlankDescription")));
    }
    FModel->Reload(FNumberTitle, FDescriptionTitle);
    FitColumns();
    // A grid always has a current row while it has parts.
    const int rows = FModel->rowCount();
    if (rows > 0)
        ui->grdHardware->setCurrentIndex(FModel->index(std::clamp(row, 0, rows - 1), column));
    InitForm();
}

void TpgHardware::InitForm()
{
    TfrmPwBase::InitForm();
    TPwFile* file = OpenProject();
    const RHardware* part = GetSelectedHardware();
    const qint64 defaultId = file ? file->GetDefaultHardwareId() : 0;
    ui->btnInsert->setEnabled(file != nullptr);
    // A non-null part implies an open file, because PartAt needs one. Delete needs a selected part
    // that the project allows to be deleted.
    ui->btnDelete->setEnabled(part && file->CanDeleteHardware(part->ID));
    // Id 0 means there is no default, so Clear default needs some default, and Set as default
    // needs a selected part that is not already the default.
    ui->btnClearDefault->setEnabled(defaultId != 0);
    ui->btnSetAsDefault->setEnabled(part && part->ID != defaultId);
}

RHardware* TpgHardware::GetSelectedHardware() const
{
    const QModelIndex current = ui->grdHardware->currentIndex();
    return current.isValid() ? FModel->PartAt(current.row()) : nullptr;
}

void TpgHardware::SelectHardware(const RHardware* part)
{
    TPwFile* file = OpenProject();
    if (file && part) {
        const auto& list = file->HardwareByPartNumber;
        // Looks for the part's row by pointer identity in the part-number list. A part that is not
        // in the list leaves the current cell as it is.
        const auto it = std::find(list.begin(), list.end(), static_cast<const void*>(part));
        if (it != list.end())
            ui->grdHardware->setCurrentIndex(FModel->index(static_cast<int>(it - list.begin()), 0));
    }
    InitForm();
}

QString TpgHardware::PartNumberRefusal(const RHardware& part, const QString& number) const
{
    const RHardware* stored = OpenProject() ? OpenProject()->FindHardwareById(part.ID) : nullptr;
    // The reason quotes the number the project holds for the part, found by ID, so an edit copy
    // carrying a typed number still names the stored one. Renaming "A1" to a number "B2" that
    // another part holds gives the in-use phrase with "B2" and "A1".
    const QString kept = stored ? stored->PartNumber : part.PartNumber;
    if (number.isEmpty())
        return PascalFormat(Tr(QStringLiteral("Hardware.PartNumberEmpty")), {kept});
    const RHardware* holder = OpenProject()->FindHardwareByPartNumber(number);
    if (holder && holder->ID != part.ID)
        return PascalFormat(Tr(QStringLiteral("Hardware.PartNumberInUse")), {number, kept});
    return QString();
}

bool TpgHardware::ValidatePartNumber(int column, int row, const QString& text)
{
    bool valid = true;
    // Only column 0 is checked, so descriptions and rows without a part always count as valid.
    if (column == 0)
        if (const RHardware* part = FModel->PartAt(row))
            valid = PartNumberRefusal(*part, text).isEmpty();
    // The editor is coloured in both cases, which also clears the colour left by an earlier
    // refusal.
    SetEditorColour(FDelegate->Editor(), !valid);
    return valid;
}

void TpgHardware::CommitPendingEdits()
{
    // EndEdit makes the delegate queue the part's write through setModelData. The queued
    // after-event steps are then finished, so the write happens before the caller goes on.
    FDelegate->EndEdit();
    PwFinishAfterEventSteps();
    // The key blank fields are written only when they have been modified since their last write.
    if (ui->edtBlankCode->isModified())
        edtBlankCodeEditingDone();
    if (ui->edtBlankDescription->isModified())
        edtBlankDescriptionEditingDone();
}

void TpgHardware::btnInsertClick()
{
    TPwFile* file = OpenProject();
    TSystemType* type = file ? file->GetSystemType() : nullptr;
    if (!type)
        return;
    try {
        RHardware part;
        // The system type fills in the new part; false means nothing is added. The grid is
        // reloaded before the new part is selected, so its row exists.
        if (type->NewHardware(part)) {
            const RHardware* added = file->AddHardware(part);
            FillGrid();
            SelectHardware(added);
            // A project's first part becomes its default part.
            if (file->HardwareCount() == 1) {
                file->SetDefaultHardwareId(added->ID);
                FModel->Repaint();
                FitColumns();
            }
        }
    } catch (...) {
        // The buttons are updated before the exception goes on, so they match whatever was added.
        InitForm();
        throw;
    }
    InitForm();
}

void TpgHardware::btnDeleteClick()
{
    TPwFile* file = OpenProject();
    const RHardware* part = GetSelectedHardware();
    if (!file || !part || !file->CanDeleteHardware(part->ID))
        return;
    int row = ui->grdHardware->currentIndex().row();
    const int column = std::max(ui->grdHardware->currentIndex().column(), 0);
    file->DeleteHardware(part->ID);
    FillGrid();
    // Keeps the cursor on the same row number, or one row back when the deleted part was the last
    // row. Deleting row 4 of 5 leaves 4 rows, so row 3 becomes current. An empty list gives row -1
    // and no current cell.
    if (row >= FModel->rowCount())
        --row;
    if (row >= 0)
        ui->grdHardware->setCurrentIndex(FModel->index(row, column));
    InitForm();
}

void TpgHardware::btnSetAsDefaultClick()
{
    TPwFile* file = OpenProject();
    if (const RHardware* part = GetSelectedHardware(); file && part) {
        file->SetDefaultHardwareId(part->ID);
        // Repaint moves the bold italic font to the new default part, and FitColumns widens column
        // 0 when that font makes the number wider.
        FModel->Repaint();
        FitColumns();
    }
    InitForm();
}

void TpgHardware::btnClearDefaultClick()
{
    if (TPwFile* file = OpenProject()) {
        // Zero means no default part.
        file->SetDefaultHardwareId(0);
        FModel->Repaint();
        FitColumns();
    }
    InitForm();
}

void TpgHardware::edtBlankCodeEditingDone()
{
    // The modified flag is cleared first, so CommitPendingEdits does not write the same text
    // again. The stored value is trimmed.
    ui->edtBlankCode->setModified(false);
    if (TPwFile* file = OpenProject())
        file->SetInfo(QStringLiteral("BlankPartCode"), ui->edtBlankCode->text().trimmed());
}

void TpgHardware::edtBlankDescriptionEditingDone()
{
    ui->edtBlankDescription->setModified(false);
    if (TPwFile* file = OpenProject())
        file->SetInfo(QStringLiteral("BlankDescription"), ui->edtBlankDescription->text().trimmed());
}

QString TpgHardware::grdHardwareGetEditText(int column, int row)
{
    // Starts a new edit. FEditHardware is emptied first and becomes a copy of the part only when
    // the row has one, so later keystrokes for a row that no longer has a part are dropped by the
    // ID check.
    FEditHardware = RHardware();
    const RHardware* part = FModel->PartAt(row);
    if (!part)
        return QString();
    const QString text = column == 0 ? part->PartNumber : part->PartDescription;
    FEditHardware = *part;
    ValidatePartNumber(column, row, text);
    return text;
}

void TpgHardware::grdHardwareSetEditText(int column, int row, const QString& text)
{
    const QString trimmed = text.trimmed();
    // The check runs even when there is no edit copy, so the editor's colour always follows the
    // text. Only the copy changes here; the project is written later, from TakeGridEdit.
    ValidatePartNumber(column, row, trimmed);
    if (!FModel->PartAt(row) || FEditHardware.ID == 0)
        return;
    if (column == 0)
        FEditHardware.PartNumber = trimmed;
    else
        FEditHardware.PartDescription = trimmed;
}

void TpgHardware::TakeGridEdit(int column, int row, const QString& text)
{
    // The editor's final text goes through the same path as typing, so text that was set or pasted
    // also reaches the copy.
    grdHardwareSetEditText(column, row, text);
    // The next editor starts a new edit of its own; this one is written as it was taken.
    PwAfterEvent(this, [this, edited = std::exchange(FEditHardware, RHardware())] { WriteHardwareEdit(edited); });
}

void TpgHardware::WriteHardwareEdit(const RHardware& edited)
{
    TPwFile* file = OpenProject();
    // A part deleted between the end of the edit and this deferred write is skipped.
    if (!file || edited.ID == 0 || !file->FindHardwareById(edited.ID))
        return;
    // A refused number leaves the part as it was, and the line under the grid says why.
    const QString why = PartNumberRefusal(edited, edited.PartNumber);
    SetEditHint(why);
    if (!why.isEmpty())
        return;
    file->UpdateHardware(edited);
    FModel->Repaint();
    FitColumns();
}

void TpgHardware::LayoutForm()
{
    TfrmPwBase::LayoutForm();
    QTableView* grid = ui->grdHardware;
    grid->verticalHeader()->setMinimumSectionSize(1);
    // Each row is 10 pixels taller than the grid font. The minimum section size of 1 lets the
    // header accept that height.
    grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(grid->font()).height() + 10);

    // w is the width of 15 zero digits. The code edit is one w wide and the description edit
    // seven.
    const int w = QFontMetrics(font()).horizontalAdvance(QString(15, QLatin1Char('0')));
    ui->edtBlankCode->resize(w, ui->edtBlankCode->sizeHint().height());
    ui->edtBlankDescription->resize(7 * w, ui->edtBlankDescription->sizeHint().height());
    for (QWidget* caption : {static_cast<QWidget*>(ui->lblBlankCode), static_cast<QWidget*>(ui->lblBlankDescription)})
        caption->adjustSize();

    TLayoutGrid layout;
    layout.LeftOrigin = 5;
    layout.TopOrigin = 5;
    layout.AddControls({ui->lblBlankCode, ui->lblBlankDescription});
    layout.AddControls({ui->edtBlankCode, ui->edtBlankDescription});
    SetBorderAround(ui->lblBlankCode, 2);
    SetBorderAround(ui->lblBlankDescription, 2);
    SetBorderAround(ui->edtBlankCode, 2);
    SetBorderAround(ui->edtBlankDescription, 2);
    layout.Arrange();
    layout.FitControl(ui->gbKeyBlank, false);

    // Both group boxes get the widest of the key blank box, the lock box and the lock box's
    // minimum hint, so they line up. The page's size adds 5 pixels on each side.
    const int W =
        std::max({ui->gbKeyBlank->width(), ui->gbLockHardware->width(), ui->gbLockHardware->minimumSizeHint().width()});
    ui->gbKeyBlank->setGeometry(5, 5, W, ui->gbKeyBlank->height());
    const int lockTop = ui->gbKeyBlank->y() + ui->gbKeyBlank->height() + 5;
    ui->gbLockHardware->setGeometry(5, lockTop, W, ui->gbLockHardware->height());
    // Activating the layout places the grid at its new width before FitColumns reads that width.
    ui->gbLockHardware->layout()->activate();
    const QSize size(W + 10, ui->gbLockHardware->y() + ui->gbLockHardware->height() + 5);
    setMinimumSize(size);
    resize(size);

    FitColumns();
}

void TpgHardware::FitColumns()
{
    QTableView* grid = ui->grdHardware;
    const int w = QFontMetrics(font()).horizontalAdvance(QString(15, QLatin1Char('0')));
    // The widths of the layout, but never narrower than the captions, nor than a part number (the default
    // part's in its bold italic).
    QHeaderView* header = grid->horizontalHeader();
    int first = std::max(w, header->sectionSizeHint(0));
    for (int row = 0; row < FModel->rowCount(); ++row) {
        const QModelIndex index = FModel->index(row, 0);
        const QVariant partFont = FModel->data(index, Qt::FontRole);
        const QFontMetrics metrics(partFont.isValid() ? partFont.value<QFont>() : grid->font());
        // Each number is measured in its own row's font, so the bold italic default part is not
        // clipped.
        first = std::max(first, metrics.horizontalAdvance(FModel->data(index, Qt::DisplayRole).toString()) +
                                    2 * KTextInset + 2);
    }
    const int client = grid->width() - 2 * grid->frameWidth();
    grid->setColumnWidth(0, first);
    // Column 1 takes the rest of the grid's inner width less 24 pixels, but never less than 20
    // pixels or its caption. A 400-pixel client area with a 120-pixel first column gives 256.
    grid->setColumnWidth(1, std::max({client - first - 24, 20, header->sectionSizeHint(1)}));
}
