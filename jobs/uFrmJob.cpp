/*
 * Edits one job in a modal form: its contact details, the keys and locks it holds with their
 * quantities and per-copy stampings, the hardware each lock uses, and a running count of blanks,
 * parts and pins. The grids use TJobGridModel, whose functions read straight from Job, so after
 * any change a model is reset instead of updated, and grid edits are handled after the view
 * commits. Text fields restart a one-second single-shot timer whose expiry writes every detail
 * field back and saves the job; FlushAutosave runs that save early before reloads, prints, closing
 * and destruction. Quantity, part and stamping edits go to the database through TPwJob at once,
 * and a zero quantity or an emptied stamping deletes only after a confirmation.
 */
#include "jobs/uFrmJob.h"

#include <algorithm>
#include <QAbstractTableModel>
#include <QComboBox>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwFile.h"
#include "jobs/uJobCSV.h"
#include "jobs/uJobPadlock.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uOutputFile.h"
#include "output/uPrintRun.h"
#include "ui/uDialogs.h"
#include "jobs/uFrmLookup.h"
#include "ui/uFrmExportCSV.h"
#include "ui/uFrmPrint.h"
#include "ui/uGuiLayer.h"
#include "ui/uRecordGrid.h"
#include "ui_frmJob.h"

namespace {

// Without a translator every code shows as given; a code with a blank falls back to itself when
// TranslateOptional finds nothing.
QString Tr(const QString& code)
{
    // Codes with blanks ("Key Blanks") are no phrase codes: they show as their own English text.
    if (code.contains(QLatin1Char(' '))) {
        const QString text = Translator ? Translator->TranslateOptional(code) : QString();
        return text.isEmpty() ? code : text;
    }
    return Translator ? Translator->Translate(code) : code;
}

// Null before the global object exists; every caller tests it.
TPwFile* File()
{
    return Global ? Global->File() : nullptr;
}

// The padlock, drawn open (shackle lifted) or closed.
QPixmap PadlockPixmap(bool open)
{
    // A 24x24 transparent picture. Closed, both shackle legs reach y 12, inside the body whose top
    // is at 11; open, the whole shackle is lifted 5 pixels and the right leg stops at y 1, well
    // above the body.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2.5));
    QPainterPath shackle;
    const qreal lift = open ? 5 : 0;
    shackle.moveTo(7, 12 - lift * 0);
    shackle.lineTo(7, 8 - lift);
    shackle.arcTo(7, 3 - lift, 10, 10, 180, -180);
    shackle.lineTo(17, open ? 6 - lift : 12);
    p.drawPath(shackle);
    p.setBrush(QColor(0xC0, 0x90, 0x20));
    p.drawRoundedRect(QRectF(4, 11, 16, 11), 2, 2);
    return pixmap;
}

// Widens each column to its caption and its widest text; the stretched column takes what room is left, so
// the columns after it stay in view on a narrow window.
void FitColumns(QTableView* grid, int stretched)
{
    // A column's width is the larger of its header hint and its widest text plus 16 pixels (5 on
    // each side and 6 more): text 80 pixels wide gives 96.
    QHeaderView* header = grid->horizontalHeader();
    const QFontMetrics metrics(grid->font());
    QAbstractItemModel* model = grid->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        int widest = header->sectionSizeHint(c);
        for (int r = 0; r < model->rowCount(); ++r)
            widest = std::max(widest, metrics.horizontalAdvance(model->index(r, c).data().toString()) + 2 * 5 + 6);
        // The stretched column gets no fixed width; the others stay resizable by the user.
        header->setSectionResizeMode(c, c == stretched ? QHeaderView::Stretch : QHeaderView::Interactive);
        if (c != stretched)
            grid->setColumnWidth(c, widest);
    }
    // The header's minimum section drops to six digit widths when that is smaller, so the user can
    // narrow a column further.
    header->setMinimumSectionSize(std::min(header->minimumSectionSize(), metrics.horizontalAdvance(u'0') * 6));
}

} // namespace

void ProposeCSVFile(TPwFileDialog& Dialog, const char* Section)
{
    // The proposal joins the project's export file name for the translated 'Export' with the
    // translated section code.
    Dialog.FileName =
        SectionFileName(Global->GetExportFileName(Tr(QStringLiteral("Export"))), Tr(QString::fromLatin1(Section)));
    // Empty: the dialog starts where every file dialog of the project starts.
    Dialog.InitialDir.clear();
}

// Returns empty for an accepted quantity, else a translated reason. Quantity is set even when
// refused (0 when toInt fails): ' 7 ' gives 7 and no reason, blanks give the empty reason, '-1' or
// '7x' give the not-a-quantity reason with the trimmed text.
QString JobQuantityRefusal(const QString& Text, qint32& Quantity)
{
    const QString typed = Text.trimmed();
    bool ok = false;
    Quantity = typed.toInt(&ok);
    if (typed.isEmpty())
        return TrFormat(QStringLiteral("Error_QuantityEmpty"));
    if (!ok || Quantity < 0)
        return TrFormat(QStringLiteral("Error_NotAQuantity"), {typed});
    return QString();
}

// A table model answering through functions, so each grid of the editor is a few lines.
class TJobGridModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The column count comes from Captions, so a model without captions shows no columns.
    QStringList Captions;
    // Any function left unset gives a default: no rows, no text, no editing, edits ignored, left
    // alignment.
    std::function<int()> Rows;
    std::function<QString(int row, int column)> Text;
    // What an editor starts with, when it is not the shown text.
    std::function<QString(int row, int column)> EditText;
    std::function<bool(int row, int column)> Editable;
    std::function<void(int row, int column, const QString& text)> Edited;
    std::function<Qt::Alignment(int column)> Align;

    // A flat table: a valid parent has no rows, and no Rows function means zero rows.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() || !Rows ? 0 : Rows(); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(Captions.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        // EditRole takes EditText first when it is set, so an editor can start from a different
        // text than the cell shows.
        if (role == Qt::EditRole && EditText)
            return EditText(index.row(), index.column());
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && Text)
            return Text(index.row(), index.column());
        // Every cell is centred vertically; Align only chooses the horizontal part.
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue((Align ? Align(index.column()) : Qt::AlignLeft) | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < Captions.size())
            return Captions[section];
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Every cell is enabled and selectable; Editable decides per cell whether an editor may
        // open.
        if (index.isValid() && Editable && Editable(index.row(), index.column()))
            f |= Qt::ItemIsEditable;
        return f;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole || !index.isValid() || !Edited)
            return false;
        const int row = index.row(), column = index.column();
        const QString text = value.toString();
        // After the view's commit: the edit may reload the grid, which must not happen under the closing editor, and
        // may be refused with an error box.
        PwAfterEvent(this, [this, row, column, text] { Edited(row, column, text); });
        return true;
    }
    // An empty reset makes the views ask again for every row and cell, since the data lives in
    // Job, not in the model.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
};

// The part-number column picks from the project's hardware.
class TPartDelegate : public QStyledItemDelegate
{
public:
    // The form is not owned; the delegate lives under the locks grid, which the form holds.
    TPartDelegate(TfrmJob* form, QObject* parent) : QStyledItemDelegate(parent), FForm(form) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Only column 2, the part, gets a combo; every other column gets the default editor.
        if (index.column() != 2)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new QComboBox(parent);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The list is asked of the form each time an editor opens, so it follows the form's latest
        // pick list.
        box->addItems(FForm->PartPickList());
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // The combo starts at the entry matching the edit text, or at the first entry when
            // none matches.
            const int i = box->findText(index.data(Qt::EditRole).toString());
            box->setCurrentIndex(std::max(i, 0));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    // The pick list shows whole part numbers and descriptions, wider than the cell when it must be.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        if (qobject_cast<QComboBox*>(editor))
            TGridView::WidenListEditor(editor, editor->sizeHint().width());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // The chosen entry's text goes back as the edit, which LockPartEdited maps to an id by
            // its place in FPartTexts.
            model->setData(index, box->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TfrmJob* FForm;
};

TfrmJob::TfrmJob(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmJob>())
{
    ui->setupUi(this);
    setMinimumSize(300, 200);
    // The job is cleared before any model or signal can read it.
    Job.Clear();

    tmrChanged = new QTimer(this);
    tmrChanged->setObjectName(QStringLiteral("tmrChanged"));
    // Each change restarts the single-shot timer, so typing is saved once it pauses for a second.
    tmrChanged->setInterval(1000);
    tmrChanged->setSingleShot(true);
    // The save runs under PwGuard, since it starts from the event loop and not from a user action.
    connect(tmrChanged, &QTimer::timeout, this, [this] { PwGuard([this] { tmrChangedTimer(); }); });

    dlgSave = new TPwFileDialog(TPwFileDialog::fdSave, this);
    dlgSave->setObjectName(QStringLiteral("dlgSave"));
    dlgSave->DefaultExt = QStringLiteral("csv");
    // Pairs of caption and pattern, separated by '|'.
    dlgSave->Filter = QStringLiteral("CSV|*.csv|All|*");
    dlgPrint = new TPwPrintDialog(this);
    dlgPrint->setObjectName(QStringLiteral("dlgPrint"));

    ui->imgOpen->setPixmap(PadlockPixmap(true));
    ui->imgClosed->setPixmap(PadlockPixmap(false));
    // A click on a picture is a click on the padlock.
    ui->imgOpen->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui->imgClosed->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A click on an open job runs imgOpenClick and on a closed one imgClosedClick; each sets a
    // different job status.
    PwConnect(ui->_pnlLockJob, &QAbstractButton::clicked, this, [this](bool) {
        if (IsOpenForChanges())
            imgOpenClick();
        else
            imgClosedClick();
    });
    // Pictures from the start, so the translator gives them no caption.
    QPixmap blank(1, 1);
    blank.fill(Qt::white);
    ui->imgKey->setPixmap(blank);
    ui->imgPins->setPixmap(blank);
    QFont bold = ui->_lblPartNumber->font();
    bold.setBold(true);
    ui->_lblPartNumber->setFont(bold);

    // Every detail field goes through SomethingChanged, which Updating silences while RefreshAll
    // fills them.
    for (QLineEdit* e : {ui->edtJobTitle, ui->edtContactName, ui->edtContactEmail, ui->edtContactNumber,
                         ui->edtTheirReference, ui->edtOurReference})
        PwConnect(e, &QLineEdit::textChanged, this, [this](const QString&) { SomethingChanged(); });
    for (QPlainTextEdit* m : {ui->memAddress, ui->memNotes})
        PwConnect(m, &QPlainTextEdit::textChanged, this, [this] { SomethingChanged(); });
    // Close ends with OK; done then saves any pending typed change.
    PwConnect(ui->btnClose, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrOk); });
    PwConnect(ui->btnAddKey, &QPushButton::clicked, this, [this](bool) { btnAddKeyClick(); });
    PwConnect(ui->btnAddLock, &QPushButton::clicked, this, [this](bool) { btnAddLockClick(); });
    PwConnect(ui->btnPrint, &QPushButton::clicked, this, [this](bool) { btnPrintClick(); });
    PwConnect(ui->btnCSVExport, &QPushButton::clicked, this, [this](bool) { btnCSVExportClick(); });
    PwConnect(ui->_pc, &QTabWidget::currentChanged, this, [this](int) { PageChange(); });

    const auto centred = [](int) { return Qt::Alignment(Qt::AlignHCenter); };
    FKeysModel = new TJobGridModel(this);
    // Grid row n is the n-th entry of KeyOrderIndex, the same index KeyAt reads.
    FKeysModel->Rows = [this] { return int(Job.KeyOrderIndex.size()); };
    FKeysModel->Text = [this](int row, int column) {
        const RJobKey* k = KeyAt(row);
        if (!k)
            return QString();
        switch (column) {
        case 0:
            return k->Number;
        case 1:
            return k->Description;
        case 2: {
            const TSystemType* type = File() ? File()->GetSystemType() : nullptr;
            // Cuts show through the system type's reverse bitting when a project is open, else as
            // stored.
            return type ? type->ApplyReverseBitting(k->Cuts) : k->Cuts;
        }
        default:
            return QString::number(k->Quantity);
        }
    };
    FKeysModel->Align = [](int column) { return Qt::Alignment(column >= 2 ? Qt::AlignHCenter : Qt::AlignLeft); };
    // Only the quantity column edits, and only while the job is open for changes.
    FKeysModel->Editable = [this](int, int column) { return column == 3 && IsOpenForChanges(); };
    FKeysModel->Edited = [this](int row, int, const QString& text) { KeyQuantityEdited(row, text); };
    ui->grdKeys->setModel(FKeysModel);

    FLocksModel = new TJobGridModel(this);
    FLocksModel->Rows = [this] { return int(Job.LockOrderIndex.size()); };
    FLocksModel->Text = [this](int row, int column) {
        const RJobLock* l = LockAt(row);
        if (!l)
            return QString();
        switch (column) {
        case 0:
            return l->Number;
        case 1:
            return l->Description;
        case 2: {
            // A HardwareID of 0, or an id the project cannot find, shows no part.
            const RHardware* part = l->HardwareID && File() ? File()->FindHardwareById(l->HardwareID) : nullptr;
            return part ? part->PartNumber : QString();
        }
        default:
            return QString::number(l->Quantity);
        }
    };
    // The part combo starts from the pick-list text for the lock's hardware id ('number -
    // description'), not from the part number shown; an id missing from the list gives empty text.
    FLocksModel->EditText = [this](int row, int column) {
        const RJobLock* l = LockAt(row);
        if (column != 2 || !l)
            return FLocksModel->Text(row, column);
        const auto i = std::find(FPartIds.begin(), FPartIds.end(), l->HardwareID);
        return i == FPartIds.end() ? QString() : FPartTexts[qsizetype(i - FPartIds.begin())];
    };
    FLocksModel->Align = [](int column) { return Qt::Alignment(column == 3 ? Qt::AlignHCenter : Qt::AlignLeft); };
    // The part column edits even on a closed job; quantities only while it is open.
    FLocksModel->Editable = [this](int, int column) { return column == 2 || (column == 3 && IsOpenForChanges()); };
    FLocksModel->Edited = [this](int row, int column, const QString& text) {
        if (column == 2)
            LockPartEdited(row, text);
        else
            LockQuantityEdited(row, text);
    };
    ui->grdLocks->setModel(FLocksModel);
    // Parented to the grid, so the grid owns and deletes the delegate.
    ui->grdLocks->setItemDelegate(new TPartDelegate(this, ui->grdLocks));

    FKeyCopiesModel = new TJobGridModel(this);
    FKeyCopiesModel->Rows = [this] { return int(FKeyCopies.size()); };
    // A single column: each copy's stamping caption, from the list ShowKeyCopies last loaded.
    FKeyCopiesModel->Text = [this](int row, int) {
        return row < int(FKeyCopies.size()) ? FKeyCopies[std::size_t(row)].Caption : QString();
    };
    FKeyCopiesModel->Align = centred;
    FKeyCopiesModel->Editable = [this](int, int) { return IsOpenForChanges(); };
    FKeyCopiesModel->Edited = [this](int row, int, const QString& text) { KeyStampingEdited(row, text); };
    ui->grdKeyInstances->setModel(FKeyCopiesModel);

    FLockCopiesModel = new TJobGridModel(this);
    FLockCopiesModel->Rows = [this] { return int(FLockCopies.size()); };
    FLockCopiesModel->Text = [this](int row, int) {
        return row < int(FLockCopies.size()) ? FLockCopies[std::size_t(row)].Caption : QString();
    };
    FLockCopiesModel->Align = centred;
    FLockCopiesModel->Editable = [this](int, int) { return IsOpenForChanges(); };
    FLockCopiesModel->Edited = [this](int row, int, const QString& text) { LockStampingEdited(row, text); };
    ui->grdLockInstances->setModel(FLockCopiesModel);

    // Plain items, cleared and rebuilt in full by RefreshHardwareTotals.
    FHardwareModel = new QStandardItemModel(this);
    ui->grdHardware->setModel(FHardwareModel);
    ui->grdHardware->horizontalHeader()->hide();
    ui->grdHardware->verticalHeader()->hide();

    for (QTableView* grid : {ui->grdKeys, ui->grdLocks, ui->grdKeyInstances, ui->grdLockInstances})
        grid->verticalHeader()->hide();
    for (QLabel* refusal : {ui->_lblKeysRefusal, ui->_lblLocksRefusal})
        refusal->hide();
    NameAfterCaption(ui->grdKeys, ui->tsJobKeys);
    NameAfterCaption(ui->grdLocks, ui->tsJobLocks);
    NameAfterCaption(ui->grdHardware, ui->lblHardwareTotals);
    for (const auto& copies :
         {std::pair{ui->grdKeyInstances, ui->tsJobKeys}, std::pair{ui->grdLockInstances, ui->tsJobLocks}}) {
        QWidget* tab = copies.second;
        // The name is given as a function of the tab's caption, not as a fixed text.
        NameAfterCaptions(copies.first, [tab] { return TrFormat(QStringLiteral("JobCopies"), {CaptionText(tab)}); },
                          {tab});
    }
    // Moving the current row redraws the picture and loads that line's copies.
    PwConnect(ui->grdKeys->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
              [this](const QModelIndex&, const QModelIndex&) { KeySelected(); });
    PwConnect(ui->grdLocks->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
              [this](const QModelIndex&, const QModelIndex&) { LockSelected(); });
    ui->_pc->setCurrentWidget(ui->tsJobDetails);
}

TfrmJob::~TfrmJob()
{
    // Pending typed changes are saved before the form goes, inside PwGuard because an exception
    // must not leave a destructor.
    PwGuard([this] { FlushAutosave(); });
    // The models read the job, which goes before the grids that would still ask them.
    for (QAbstractItemView* grid :
         {static_cast<QAbstractItemView*>(ui->grdKeys), static_cast<QAbstractItemView*>(ui->grdLocks),
          static_cast<QAbstractItemView*>(ui->grdKeyInstances), static_cast<QAbstractItemView*>(ui->grdLockInstances)})
        grid->setModel(nullptr);
}

int TfrmJob::ExecuteJob(qint64 JobId, const std::function<void(TfrmJob& form)>& Prepare)
{
    // The job is loaded before Prepare, so Prepare sees it and can adjust the form before it is
    // shown; the modal result is returned.
    auto form = TfrmPwBase::Create<TfrmJob>();
    form->Job.Load(JobId);
    if (Prepare)
        Prepare(*form);
    return form->ShowModal();
}

void TfrmJob::TranslateForm()
{
    TfrmPwBase::TranslateForm();
    // The tooltip is set after the base translation, from its own phrase code.
    ui->_pnlLockJob->setToolTip(Tr(QStringLiteral("pnlLockJob.Hint")));
}

void TfrmJob::InitForm()
{
    // Every control state follows IsOpenForChanges: which picture shows, the padlock's checked
    // state (checked means done) and the add buttons; CSV export needs the keys or locks page
    // instead.
    const bool open = IsOpenForChanges();
    ui->imgOpen->setVisible(open);
    ui->imgClosed->setVisible(!open);
    ui->_pnlLockJob->setChecked(!open);
    ui->_pnlLockJob->setAccessibleName(Tr(open ? QStringLiteral("JobOpenForChanges") : QStringLiteral("JobDone")));
    ui->btnAddKey->setEnabled(open);
    ui->btnAddLock->setEnabled(open);
    ui->btnCSVExport->setEnabled(ui->_pc->currentWidget() == ui->tsJobKeys ||
                                 ui->_pc->currentWidget() == ui->tsJobLocks);
}

void TfrmJob::FormShow()
{
    // The setup runs on the first show only.
    if (FShown)
        return;
    FShown = true;
    ui->_pc->setCurrentWidget(ui->tsJobDetails);
    // The prefill runs before RefreshAll, so the fields show it.
    Job.PrefillFromJsonOrder();
    RefreshAll();
    PageChange();
}

RJobKey* TfrmJob::KeyAt(int Row) const
{
    // Null for a row out of range, including the -1 of a grid without a current index.
    return Row >= 0 && Row < int(Job.KeyOrderIndex.size()) ? static_cast<RJobKey*>(Job.KeyOrderIndex[std::size_t(Row)])
                                                           : nullptr;
}

RJobLock* TfrmJob::LockAt(int Row) const
{
    return Row >= 0 && Row < int(Job.LockOrderIndex.size())
               ? static_cast<RJobLock*>(Job.LockOrderIndex[std::size_t(Row)])
               : nullptr;
}

void TfrmJob::RefreshAll()
{
    // Updating stays set for the whole refresh, so filling the fields does not count as typing and
    // restart the autosave timer.
    Updating = true;
    // Captions, row heights and widths are set on the first refresh only. FCaptions keeps the
    // translated texts in this fixed order, and the models pick them by index: 0, 1, 2 and 5 for
    // keys, 3, 4, 7 and 5 for locks, 6 for copies.
    if (FCaptions.isEmpty()) {
        for (const char* c : {"colKeyNumber", "colKeyDescription", "colKeyCuts", "colLockNumber", "colLockDescription",
                              "colQuantity", "colStamping", "col_PartNumber"})
            FCaptions << Tr(QString::fromLatin1(c));
        FKeysModel->Captions = {FCaptions[0], FCaptions[1], FCaptions[2], FCaptions[5]};
        FLocksModel->Captions = {FCaptions[3], FCaptions[4], FCaptions[7], FCaptions[5]};
        FKeyCopiesModel->Captions = {FCaptions[6]};
        FLockCopiesModel->Captions = {FCaptions[6]};
        // Rows are the font height plus 10, and default columns three rows wide: a 16-pixel font
        // gives 26-pixel rows and 78-pixel columns.
        const int rowHeight = QFontMetrics(font()).height() + 10;
        for (QTableView* grid : {ui->grdKeys, ui->grdLocks}) {
            grid->verticalHeader()->setDefaultSectionSize(rowHeight);
            grid->horizontalHeader()->setDefaultSectionSize(3 * rowHeight);
        }
        // Twenty digit widths, never under 60: a 7-pixel digit gives 140, and the grid at most
        // 172.
        const int copiesWidth = std::max(60, 20 * QFontMetrics(font()).horizontalAdvance(u'0'));
        for (QTableView* grid : {ui->grdKeyInstances, ui->grdLockInstances}) {
            grid->verticalHeader()->setDefaultSectionSize(rowHeight);
            grid->horizontalHeader()->setDefaultSectionSize(copiesWidth);
            // The copies need no more room than their column; the lines beside them take the rest.
            grid->setMaximumWidth(copiesWidth + 32);
        }
        // The first pane of each splitter takes all the growth.
        for (QSplitter* splitter : {ui->_Splitter1, ui->_Splitter2}) {
            splitter->setStretchFactor(0, 1);
            splitter->setStretchFactor(1, 0);
        }
    }
    ui->edtJobTitle->setText(Job.Title);
    ui->memAddress->setPlainText(Job.Address);
    ui->memNotes->setPlainText(Job.Notes);
    ui->edtContactName->setText(Job.ContactName);
    ui->edtContactEmail->setText(Job.ContactEmail);
    ui->edtContactNumber->setText(Job.ContactNumber);
    ui->edtTheirReference->setText(Job.TheirReference);
    ui->edtOurReference->setText(Job.OurReference);

    // The current rows are saved before the reset and set again clamped to the new count, so a
    // shorter list keeps the selection on its last row; a grid without a current row starts at row
    // 0.
    const int keyRow = std::max(0, ui->grdKeys->currentIndex().row());
    const int lockRow = std::max(0, ui->grdLocks->currentIndex().row());
    FKeysModel->Reset();
    FitColumns(ui->grdKeys, 1);
    if (!Job.KeyOrderIndex.empty())
        ui->grdKeys->setCurrentIndex(FKeysModel->index(std::min(keyRow, FKeysModel->rowCount() - 1), 0));
    // Runs on an empty list too, so the picture and the copies are cleared.
    KeySelected();
    FLocksModel->Reset();
    FitColumns(ui->grdLocks, 1);
    if (!Job.LockOrderIndex.empty())
        ui->grdLocks->setCurrentIndex(FLocksModel->index(std::min(lockRow, FLocksModel->rowCount() - 1), 0));
    LockSelected();

    // Entry 0 is the translated no-hardware text with id 0; FPartTexts and FPartIds stay parallel,
    // so LockPartEdited maps a text to the id at the same position.
    FPartTexts = {Tr(QStringLiteral("NoHardware"))};
    FPartIds = {0};
    if (TPwFile* file = File())
        for (const auto& h : file->Hardwares) {
            FPartTexts << h->PartNumber + QStringLiteral(" - ") + h->PartDescription;
            FPartIds.push_back(h->ID);
        }
    RefreshHardwareTotals();
    InitForm();
    Updating = false;
}

void TfrmJob::KeySelected()
{
    const RJobKey* line = KeyAt(ui->grdKeys->currentIndex().row());
    TSystemType* type = File() ? File()->GetSystemType() : nullptr;
    // Cleared first, so a missing line, a missing type or a failed drawing leaves an empty
    // picture.
    ui->imgKey->setPixmap(QPixmap(1, 1));
    if (line && type) {
        QImage image(600, 400, QImage::Format_RGB32);
        image.fill(Qt::white);
        // The job line is copied into an RKey, the form DrawKey takes.
        RKey key;
        key.ID = line->ID;
        key.Number = line->Number;
        key.Description = line->Description;
        key.Profile = line->Profile;
        key.Cuts = line->Cuts;
        key.Order = line->Order;
        // DrawKey gets a 600x400 canvas; rect is read after the call, and the image is cut to it,
        // clipped to the canvas.
        QRect rect(0, 0, 600, 400);
        bool drawn = false;
        {
            // The painter lives in its own block, so it has ended before the image is copied.
            QPainter painter(&image);
            drawn = type->DrawKey(painter, &key, rect);
        }
        if (drawn && rect.isValid())
            ui->imgKey->setPixmap(QPixmap::fromImage(image.copy(rect.intersected(image.rect()))));
    }
    // Id 0 for no line clears the copies.
    ShowKeyCopies(line ? line->ID : 0);
}

void TfrmJob::LockSelected()
{
    const RJobLock* line = LockAt(ui->grdLocks->currentIndex().row());
    TSystemType* type = File() ? File()->GetSystemType() : nullptr;
    ui->imgPins->setPixmap(QPixmap(1, 1));
    ui->_lblPartNumber->clear();
    ui->_lblPartDescription->clear();
    if (line && type) {
        // A portrait 400x600 canvas, cut to the rect DrawLock leaves.
        QImage image(400, 600, QImage::Format_RGB32);
        image.fill(Qt::white);
        RLock lock;
        lock.ID = line->ID;
        lock.Number = line->Number;
        lock.Description = line->Description;
        lock.Profile = line->Profile;
        lock.Pinning = line->Pinning;
        lock.HardwareID = line->HardwareID;
        lock.Order = line->Order;
        QRect rect(0, 0, 400, 600);
        bool drawn = false;
        {
            QPainter painter(&image);
            drawn = type->DrawLock(painter, &lock, rect);
        }
        if (drawn && rect.isValid())
            ui->imgPins->setPixmap(QPixmap::fromImage(image.copy(rect.intersected(image.rect()))));
    }
    // The part labels fill only for a lock whose hardware the project has.
    if (line && line->HardwareID && File())
        if (const RHardware* part = File()->FindHardwareById(line->HardwareID)) {
            ui->_lblPartNumber->setText(part->PartNumber);
            ui->_lblPartDescription->setText(part->PartDescription);
        }
    ShowLockCopies(line ? line->ID : 0);
}

void TfrmJob::ShowKeyCopies(qint64 KeyId)
{
    // Remembers whose copies are shown, for the stamping edits that reload them.
    FCopiesKeyId = KeyId;
    // Id 0 shows an empty list.
    FKeyCopies = KeyId ? Job.GetKeyStampings(KeyId) : AIDCaption();
    FKeyCopiesModel->Reset();
}

void TfrmJob::ShowLockCopies(qint64 LockId)
{
    FCopiesLockId = LockId;
    FLockCopies = LockId ? Job.GetLockStampings(LockId) : AIDCaption();
    FLockCopiesModel->Reset();
}

// Returns true only when a new quantity was stored, and LineQuantity then matches it. The refusal
// label is set on every call, so an accepted value clears an earlier refusal.
bool TfrmJob::StoreQuantity(bool Locks, qint64 Id, const QString& Number, qint32& LineQuantity, const QString& Text)
{
    QLabel* refusal = Locks ? ui->_lblLocksRefusal : ui->_lblKeysRefusal;
    qint32 quantity = 0;
    const QString why = JobQuantityRefusal(Text, quantity);
    // A refused quantity keeps the line as it is and says why under the grid.
    refusal->setText(why);
    refusal->setVisible(!why.isEmpty());
    // Typing the same quantity again stores nothing.
    if (!why.isEmpty() || quantity == LineQuantity)
        return false;
    // Zero removes the line with every copy and its stamping: not without asking, and not on Enter.
    if (quantity == 0 &&
        !PwConfirmDestructive(this, TrFormat(QStringLiteral("dlgConfirm_DeleteJobLine"), {Number, LineQuantity})))
        return false;
    // Reached only for an accepted, different quantity, with zero confirmed.
    LineQuantity = quantity;
    if (Locks)
        TPwJob::SetLockQuantity(Job.JobId, Id, quantity, true);
    else
        TPwJob::SetKeyQuantity(Job.JobId, Id, quantity, true);
    return true;
}

void TfrmJob::KeyQuantityEdited(int Row, const QString& Text)
{
    RJobKey* line = KeyAt(Row);
    if (!line || !IsOpenForChanges())
        return;
    // A stored zero deletes the line, so the whole job is reloaded instead of one row being
    // refreshed.
    if (StoreQuantity(false, line->ID, line->Number, line->Quantity, Text) && line->Quantity == 0) {
        ReloadJob();
        return;
    }
    // Otherwise the grid, its current row, the line's copies and the totals are refreshed in
    // place.
    FKeysModel->Reset();
    ui->grdKeys->setCurrentIndex(FKeysModel->index(Row, 0));
    ShowKeyCopies(line->ID);
    RefreshHardwareTotals();
}

void TfrmJob::LockQuantityEdited(int Row, const QString& Text)
{
    RJobLock* line = LockAt(Row);
    if (!line || !IsOpenForChanges())
        return;
    if (StoreQuantity(true, line->ID, line->Number, line->Quantity, Text) && line->Quantity == 0) {
        ReloadJob();
        return;
    }
    FLocksModel->Reset();
    ui->grdLocks->setCurrentIndex(FLocksModel->index(Row, 0));
    ShowLockCopies(line->ID);
    RefreshHardwareTotals();
}

void TfrmJob::LockPartEdited(int Row, const QString& Text)
{
    RJobLock* line = LockAt(Row);
    // The combo text is looked up in the pick list; a text not found there is ignored.
    const qsizetype i = FPartTexts.indexOf(Text);
    if (!line || i < 0)
        return;
    // Stored in the line and in the database at once; unlike the quantities, there is no
    // open-for-changes check.
    line->HardwareID = FPartIds[std::size_t(i)];
    TPwJob::SetLockHardware(Job.JobId, line->ID, line->HardwareID);
    FLocksModel->Reset();
    ui->grdLocks->setCurrentIndex(FLocksModel->index(Row, 0));
    LockSelected();
    RefreshHardwareTotals();
}

void TfrmJob::KeyStampingEdited(int Row, const QString& Text)
{
    CopyStampingEdited(
        FKeyCopies, FKeyCopiesModel, Row, Text,
        [this](qint64 copyId) {
            // After the delete the line's quantity is read back from the database, then the copies
            // and the keys grid are refreshed.
            TPwJob::DeleteKeyInstance(copyId);
            if (RJobKey* line = Job.FindKey(FCopiesKeyId))
                line->Quantity = File()->GetJobKeyQuantity(Job.JobId, line->ID);
            ShowKeyCopies(FCopiesKeyId);
            FKeysModel->Reset();
        },
        &TPwJob::SetKeyStamping);
}

void TfrmJob::LockStampingEdited(int Row, const QString& Text)
{
    CopyStampingEdited(
        FLockCopies, FLockCopiesModel, Row, Text,
        [this](qint64 copyId) {
            // The lock side of the same steps: delete, read back the quantity, refresh the copies
            // and the grid.
            TPwJob::DeleteLockInstance(copyId);
            if (RJobLock* line = Job.FindLock(FCopiesLockId))
                line->Quantity = File()->GetJobLockQuantity(Job.JobId, line->ID);
            ShowLockCopies(FCopiesLockId);
            FLocksModel->Reset();
        },
        &TPwJob::SetLockStamping);
}

// Shared by both copies grids; deleteCopy and setStamping carry the key or lock side.
void TfrmJob::CopyStampingEdited(AIDCaption& copies, TJobGridModel* model, int Row, const QString& Text,
                                 const std::function<void(qint64)>& deleteCopy,
                                 void (*setStamping)(qint64, const QString&))
{
    if (Row < 0 || Row >= int(copies.size()) || !IsOpenForChanges())
        return;
    const RIDCaption copy = copies[std::size_t(Row)];
    // An unchanged text stores nothing.
    if (Text == copy.Caption)
        return;
    // An emptied stamping deletes its copy, once the user says so.
    if (Text.isEmpty()) {
        // Declining keeps the copy; the view still shows its old caption, since the list was not
        // changed.
        if (!PwConfirmDestructive(this, TrFormat(QStringLiteral("dlgConfirm_DeleteJobCopy"), {copy.Caption})))
            return;
        deleteCopy(copy.ID);
        RefreshHardwareTotals();
        return;
    }
    // Any other text is stored and the list patched in place instead of read again.
    setStamping(copy.ID, Text);
    copies[std::size_t(Row)].Caption = Text;
    model->Reset();
}

// Rebuilds the totals from scratch: the system type counts each key and lock line with its
// quantity into one counter, then rows list blanks, cylinders without hardware, each part used,
// and each pin kind under a bold heading.
void TfrmJob::RefreshHardwareTotals()
{
    QStandardItemModel* grid = FHardwareModel;
    grid->clear();
    grid->setColumnCount(3);
    TPwFile* file = File();
    TSystemType* type = file ? file->GetSystemType() : nullptr;
    RHardwareCounter counter;
    if (type) {
        for (const RJobKey& k : Job.Keys) {
            // Each line is copied because CountKey takes a non-const pointer; the job's lines are
            // not touched.
            RJobKey copy = k;
            type->CountKey(&copy, copy.Quantity, counter);
        }
        for (const RJobLock& l : Job.Locks) {
            RJobLock copy = l;
            type->CountLock(&copy, copy.Quantity, counter);
        }
    }
    QFont bold = ui->grdHardware->font();
    bold.setBold(true);
    // A row is a count, an 'x' and a text; a row without a count is a heading, with no 'x' and
    // bold text. No cell can be edited.
    const auto row = [&](const QString& count, const QString& text) {
        auto* c0 = new QStandardItem(count);
        c0->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* c1 = new QStandardItem(count.isEmpty() ? QString() : QStringLiteral("x"));
        c1->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        auto* c2 = new QStandardItem(text);
        if (count.isEmpty())
            c2->setFont(bold);
        for (QStandardItem* cell : {c0, c1, c2})
            cell->setEditable(false);
        grid->appendRow({c0, c1, c2});
    };
    // The blanks row is always shown, even at 0; the cylinders row only above 0.
    row(QString::number(counter.KeyBlanks), Tr(QStringLiteral("Key Blanks")));
    if (counter.NoHardware > 0)
        row(QString::number(counter.NoHardware), Tr(QStringLiteral("Lock Cylinders")));
    if (file)
        for (std::size_t i = 0; i < counter.HardwareParts.size() && i < file->HardwareByPartNumber.size(); ++i) {
            if (counter.HardwareParts[i] <= 0)
                continue;
            const auto* part = static_cast<const RHardware*>(file->HardwareByPartNumber[i]);
            row(QString::number(counter.HardwareParts[i]),
                part->PartNumber + QStringLiteral(" - ") + part->PartDescription);
        }
    const QString pin = Tr(QStringLiteral("pin")) + QLatin1Char(' ');
    const QString size = Tr(QStringLiteral("size")) + QLatin1Char(' ');
    // Null when the type is not an inline type; the bottom-pin labels then use plain numbers.
    const auto* generic = dynamic_cast<const TSystemType_GenericInline*>(type);
    const bool corbinRusswin = type && type->SystemTypeName() == QLatin1String("Inline_CorbinRusswinIC");
    const struct
    {
        const AIntegers& Counts;
        const char* Heading;
        std::function<QString(qint32)> Label;
    } kinds[] = {
        {counter.BottomPins, "Bottom Pins",
         [&](qint32 i) {
             // Inline types show a bottom pin by the type's depth symbol, others by its number.
             return pin + (generic ? QString(generic->DepthToSymbol(static_cast<quint8>(i))) : QString::number(i));
         }},
        {counter.MasterPins, "Master Pins", [&](qint32 i) { return size + QString::number(i); }},
        {counter.ControlPins, "Control Pins",
         [&](qint32 i) {
             if (!corbinRusswin)
                 return size + QString::number(i);
             // On that one named type, control pins count from 6: index 4 shows 'pin -2', 6 'pin
             // 0', 8 'pin +2'.
             return i <= 6 ? pin + QString::number(i - 6) : pin + QStringLiteral("+") + QString::number(i - 6);
         }},
        {counter.DriverPins, "Driver Pins",
         [&](qint32 i) { return size + QString::number(corbinRusswin ? 7 - i : i); }},
        {counter.SnakePins, "Snake Pins", [&](qint32 i) { return pin + QString::number(i + 1); }},
        {counter.SidePins, "Side Pins", [&](qint32 i) { return pin + QString::number(i + 1); }},
        {counter.TopPins, "Top Pins", [&](qint32 i) { return pin + QString::number(i + 1); }},
    };
    // A kind with an empty list gets no heading; one holding only zeros still gets its heading
    // with no rows under it.
    for (const auto& kind : kinds) {
        if (kind.Counts.empty())
            continue;
        row(QString(), Tr(QString::fromLatin1(kind.Heading)) + QLatin1Char(':'));
        for (std::size_t i = 0; i < kind.Counts.size(); ++i)
            if (kind.Counts[i] > 0)
                row(QString::number(kind.Counts[i]), kind.Label(qint32(i)));
    }
    // Each column is as wide as its widest text in bold, plus one digit and 8 pixels; every cell
    // is measured in bold, so plain cells have room to spare.
    const int zero = QFontMetrics(bold).horizontalAdvance(u'0');
    for (int c = 0; c < 3; ++c) {
        int widest = 0;
        for (int r = 0; r < grid->rowCount(); ++r)
            widest = std::max(widest, QFontMetrics(bold).horizontalAdvance(grid->item(r, c)->text()));
        ui->grdHardware->setColumnWidth(c, widest + zero + 8);
    }
}

void TfrmJob::SomethingChanged()
{
    // Filling the fields in RefreshAll is no change to save.
    if (Updating)
        return;
    // Stop then start restarts the full second from now.
    tmrChanged->stop();
    tmrChanged->start();
    // The control states follow the change at once, not after the save.
    InitForm();
}

void TfrmJob::tmrChangedTimer()
{
    tmrChanged->stop();
    // All eight fields are written back together, not only the one that changed, then saved in one
    // call.
    Job.Title = ui->edtJobTitle->text();
    Job.Address = ui->memAddress->toPlainText();
    Job.Notes = ui->memNotes->toPlainText();
    Job.ContactName = ui->edtContactName->text();
    Job.ContactEmail = ui->edtContactEmail->text();
    Job.ContactNumber = ui->edtContactNumber->text();
    Job.TheirReference = ui->edtTheirReference->text();
    Job.OurReference = ui->edtOurReference->text();
    Job.Save();
}

void TfrmJob::FlushAutosave()
{
    // Saves now only while a save is waiting and the project is still open.
    if (tmrChanged->isActive() && File() && File()->IsOpen())
        tmrChangedTimer();
}

void TfrmJob::done(int result)
{
    // The pending save runs before the base class closes the form.
    PwGuard([this] { FlushAutosave(); });
    TfrmPwBase::done(result);
}

void TfrmJob::imgOpenClick()
{
    // SomethingChanged schedules the save of the new status, and RefreshAll redraws the controls
    // for it.
    Job.JobStatus = 4;
    SomethingChanged();
    RefreshAll();
}

void TfrmJob::imgClosedClick()
{
    Job.JobStatus = 1;
    SomethingChanged();
    RefreshAll();
}

void TfrmJob::PageChange()
{
    ui->_lblPartNumber->clear();
    ui->_lblPartDescription->clear();
    // The totals are rebuilt whenever the details page comes up.
    if (ui->_pc->currentWidget() == ui->tsJobDetails)
        RefreshHardwareTotals();
    InitForm();
}

void TfrmJob::ReloadJob()
{
    // Pending typed changes are saved first; otherwise Load would replace them with the stored
    // job.
    FlushAutosave();
    Job.Load(Job.JobId);
    RefreshAll();
}

void TfrmJob::AddFromLookup(bool Locks)
{
    auto lookup = TfrmPwBase::Create<TfrmLookup>(this);
    lookup->ShowLocks = Locks;
    if (lookup->ShowModal() != mrOk)
        return;
    // Only ids not in the job, or at a quantity below 1, get quantity 1; lines already there keep
    // theirs.
    for (qint64 id : lookup->SelectedIds) {
        if (Locks) {
            const RJobLock* line = Job.FindLock(id);
            if (!line || line->Quantity < 1)
                TPwJob::SetLockQuantity(Job.JobId, id, 1, false);
        } else {
            const RJobKey* line = Job.FindKey(id);
            if (!line || line->Quantity < 1)
                TPwJob::SetKeyQuantity(Job.JobId, id, 1, false);
        }
    }
    // If the quantity calls left the default transaction open, it is committed here and the
    // project marked modified.
    TMinTransaction* t = File()->GetDatabase()->GetDefaultTransaction();
    if (t->InTransaction()) {
        t->Commit();
        File()->SetModified();
    }
    // Reloaded so the grids show the added lines, then the page of the added kind is shown.
    ReloadJob();
    ui->_pc->setCurrentWidget(Locks ? ui->tsJobLocks : ui->tsJobKeys);
}

void TfrmJob::btnAddKeyClick()
{
    AddFromLookup(false);
}

void TfrmJob::btnAddLockClick()
{
    AddFromLookup(true);
}

void TfrmJob::btnPrintClick()
{
    // The print name is proposed from the translated form caption and the job title.
    ProposePrintFileName(*dlgPrint->Printer(), Tr(QStringLiteral("frmJob.Caption")) + QLatin1Char(' ') + Job.Title);
    if (!dlgPrint->Execute(this))
        return;
    // Pending typed changes are saved first, so the print uses the latest details.
    FlushAutosave();
    auto job = std::make_shared<RPrintJob>();
    job->Title = Job.Title;
    job->ContactName = Job.ContactName;
    job->ContactEmail = Job.ContactEmail;
    job->ContactNumber = Job.ContactNumber;
    job->TheirReference = Job.TheirReference;
    job->OurReference = Job.OurReference;
    job->Address = Job.Address;
    job->Notes = Job.Notes;
    // The lines are copied into the print job; stampings are read only when the print asks for
    // them, by the job id captured by value, so the functions do not depend on this form.
    job->Keys = Job.Keys;
    job->Locks = Job.Locks;
    const qint64 id = Job.JobId;
    job->KeyStampings = [id](qint64 keyId) { return TPwJob::LoadKeyStampings(id, keyId); };
    job->LockStampings = [id](qint64 lockId) { return TPwJob::LoadLockStampings(id, lockId); };
    auto form = TfrmPwBase::Create<TfrmPrint>(this);
    form->Printer = dlgPrint->Printer();
    form->Inputs = RPrintInputs::FromJob(job);
    form->ShowModal();
}

void TfrmJob::btnCSVExportClick()
{
    // Exports the keys or the locks, after the page that is shown; any other page does nothing.
    const bool keys = ui->_pc->currentWidget() == ui->tsJobKeys;
    if (!keys && ui->_pc->currentWidget() != ui->tsJobLocks)
        return;
    ProposeCSVFile(*dlgSave, keys ? "Keys" : "KeySets");
    if (!dlgSave->Execute(this))
        return;
    WriteFileReplacing(dlgSave->FileName, [&](QIODevice& out) {
        if (keys)
            WriteJobKeysCSV(Job, out);
        else
            WriteJobLocksCSV(Job, out);
    });
}
