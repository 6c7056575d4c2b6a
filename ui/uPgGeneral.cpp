/*
 * Edits the project's general information: system and customer fields, notes, and the key and lock
 * stamping formats with a preview of each. Each user change restarts a one-second timer, whose
 * timeout writes every field through SaveToProject and refreshes the preview. FlushPendingSave
 * runs that write at once when a reload or close comes first. FLoading is set while the page fills
 * its own controls, so those changes neither start the timer nor emit EditPending. LayoutForm
 * sizes the three group boxes with a TLayoutGrid and stretches the notes down to the stamping box.
 */
#include "ui/uPgGeneral.h"

#include <utility>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "ui/uGuiLayer.h"
#include "ui/uLayoutGrid.h"
#include "ui_pgGeneral.h"

namespace {

// The combo entries, in the order of the stored index values 0, 1 and 2.
const QString StampingFormats = QStringLiteral("SYS-KEY-###,SYS-###,KEY-###");

TPwFile* Project()
{
    return Global->File();
}

bool ProjectOpen()
{
    // Global may be null here, whereas Project() reads Global without checking.
    return Global && Global->File() && Global->File()->IsOpen();
}

int StampingIndex(const QString& storedValue)
{
    // Stored formats are index strings. Anything else, the empty string included, selects entry 0.
    if (storedValue == QLatin1String("1"))
        return 1;
    if (storedValue == QLatin1String("2"))
        return 2;
    return 0;
}

} // namespace

QString StampingPreview(const QString& systemNumber, const QString& format, const QStringList& numbers, QChar letter)
{
    // Format 2 uses no system prefix, and neither does an empty system number.
    const QString prefix =
        !systemNumber.isEmpty() && format != QLatin1String("2") ? systemNumber + QStringLiteral("-") : QString();
    QStringList lines;
    // Builds five sample lines. Format 1 numbers them 1 to 5. Other formats use the numbers given,
    // fill the rest with the letter and the index, and end each line with -1. For example, system
    // 100, format 0, numbers A1 and A2 and letter K give 100-A1-1, 100-A2-1, 100-K2-1, 100-K3-1
    // and 100-K4-1.
    for (int p = 0; p < 5; ++p) {
        if (format == QLatin1String("1"))
            lines << prefix + QString::number(p + 1);
        else
            lines << prefix + (p < numbers.size() ? numbers[p] : QString(letter) + QString::number(p)) +
                         QStringLiteral("-1");
    }
    return lines.join(QStringLiteral("\r\n"));
}

TpgGeneral::TpgGeneral(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::pgGeneral>())
{
    ui->setupUi(this);
    tmrSaveChanges = new QTimer(this);
    tmrSaveChanges->setObjectName(QStringLiteral("tmrSaveChanges"));
    // The timer repeats, but its handler stops it first, so each start gives one write one second
    // after the last change.
    tmrSaveChanges->setInterval(1000);
    tmrSaveChanges->setSingleShot(false);
    connect(tmrSaveChanges, &QTimer::timeout, this, [this] { PwGuard([this] { tmrSaveChangesTimer(); }); });

    PwConnect(ui->edtSystemNumber, &QLineEdit::textChanged, this, [this](const QString&) { edtSystemNumberChange(); });
    for (QLineEdit* edit :
         {ui->edtSystemName, ui->edtCustomerName, ui->edtEmail, ui->edtPhoneNumber, ui->edtContactPerson})
        PwConnect(edit, &QLineEdit::textChanged, this, [this](const QString&) { edtSystemNameChange(); });
    for (QComboBox* combo : {ui->cmbKeyStamping, ui->cmbLockStamping})
        PwConnect(combo, &QComboBox::currentIndexChanged, this, [this](int) { edtSystemNameChange(); });
    PwConnect(ui->memNotes, &QPlainTextEdit::textChanged, this, [this] { memNotesChange(); });
    // Every line edit is filtered, so eventFilter sees its Return and Enter keys.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->installEventFilter(this);
    const QList<QWidget*> gridControls = {
        ui->lblSystemNumber,  ui->edtSystemNumber,  ui->lblSystemName,    ui->edtSystemName,  ui->lblCustomerName,
        ui->edtCustomerName,  ui->lblEmail,         ui->edtEmail,         ui->lblPhoneNumber, ui->edtPhoneNumber,
        ui->lblContactPerson, ui->edtContactPerson, ui->lblKeys,          ui->lblLocks,       ui->cmbKeyStamping,
        ui->cmbLockStamping,  ui->_lblKeyStamping,  ui->_lblLockStamping,
    };
    for (QWidget* control : gridControls)
        SetBorderAround(control, 2);
    // Filling the combos emits currentIndexChanged, and FLoading stops that from counting as an
    // edit.
    FLoading = true;
    SetStampingFormat(ui->cmbKeyStamping, QString());
    SetStampingFormat(ui->cmbLockStamping, QString());
    FLoading = false;
}

TpgGeneral::~TpgGeneral() = default;

void TpgGeneral::RestartTimer()
{
    if (FLoading)
        return;
    // Stopping and starting again restarts the full second, so continued typing keeps postponing
    // the write. With no project open the timer still starts, but its handler writes nothing.
    tmrSaveChanges->stop();
    // Typed back to what the project holds (an undo, a deleted character), nothing is left to write.
    if (!ProjectOpen() || DiffersFromProject())
        tmrSaveChanges->start();
    // Emitted for every user change, even one that leaves nothing to save.
    emit EditPending();
}

void TpgGeneral::LoadFromProject()
{
    // A change typed just before the reload is written first, not overwritten.
    FlushPendingSave();
    if (!ProjectOpen())
        return;
    // FLoading spans every setText, so the reload does not count as an edit. The catch clears the
    // flag before rethrowing.
    FLoading = true;
    try {
        ui->edtCustomerName->setText(Project()->GetInfo(QStringLiteral("CustomerName")));
        ui->edtEmail->setText(Project()->GetInfo(QStringLiteral("CustomerEmail")));
        ui->edtPhoneNumber->setText(Project()->GetInfo(QStringLiteral("PhoneNumber")));
        ui->edtContactPerson->setText(Project()->GetInfo(QStringLiteral("ContactPerson")));
        ui->edtSystemNumber->setText(Project()->GetInfo(QStringLiteral("SystemNumber")));
        ui->edtSystemName->setText(Project()->GetInfo(QStringLiteral("SystemName")));
        ui->memNotes->setPlainText(Project()->GetInfo(QStringLiteral("SystemNotes")));
        LoadStampings();
    } catch (...) {
        FLoading = false;
        throw;
    }
    FLoading = false;
    LayoutForm();
}

void TpgGeneral::LoadStampings()
{
    // Saves and restores FLoading rather than clearing it, so the flag stays set when
    // LoadFromProject calls this.
    const bool loading = FLoading;
    FLoading = true;
    SetStampingFormat(ui->cmbKeyStamping, Project()->GetInfo(QStringLiteral("KeyStamping")));
    SetStampingFormat(ui->cmbLockStamping, Project()->GetInfo(QStringLiteral("LockStamping")));
    FLoading = loading;
    UpdateStampingPreview();
}

void TpgGeneral::SetStampingFormat(QComboBox* combo, const QString& storedValue)
{
    combo->clear();
    combo->addItems(StampingFormats.split(QLatin1Char(',')));
    // Refills the entries each time, then selects the stored index.
    combo->setCurrentIndex(StampingIndex(storedValue));
}

void TpgGeneral::UpdateStampingPreview()
{
    if (!ProjectOpen())
        return;
    TPwFile* file = Project();
    const QString systemNumber = file->GetInfo(QStringLiteral("SystemNumber"));
    QStringList keys;
    // Takes at most the first five keys and locks by order. If there are fewer, StampingPreview
    // fills the remaining lines with the letter.
    for (qsizetype i = 0; i < 5 && i < file->KeyCount(); ++i)
        keys << file->GetKeyByOrder(i)->Number;
    QStringList locks;
    for (qsizetype i = 0; i < 5 && i < file->LockCount(); ++i)
        locks << file->GetLockByOrder(i)->Number;
    ui->_lblKeyStamping->setText(
        StampingPreview(systemNumber, file->GetInfo(QStringLiteral("KeyStamping")), keys, QLatin1Char('K')));
    ui->_lblLockStamping->setText(
        StampingPreview(systemNumber, file->GetInfo(QStringLiteral("LockStamping")), locks, QLatin1Char('L')));
    // Resizes the labels to their new text, so the next layout measures them correctly.
    ui->_lblKeyStamping->adjustSize();
    ui->_lblLockStamping->adjustSize();
}

std::vector<std::pair<QString, QString>> TpgGeneral::TextValues() const
{
    return {{QStringLiteral("SystemNumber"), ui->edtSystemNumber->text()},
            {QStringLiteral("SystemName"), ui->edtSystemName->text()},
            {QStringLiteral("CustomerName"), ui->edtCustomerName->text()},
            {QStringLiteral("CustomerEmail"), ui->edtEmail->text()},
            {QStringLiteral("PhoneNumber"), ui->edtPhoneNumber->text()},
            {QStringLiteral("ContactPerson"), ui->edtContactPerson->text()}};
}

std::vector<std::pair<QString, QComboBox*>> TpgGeneral::StampingCombos() const
{
    return {{QStringLiteral("KeyStamping"), ui->cmbKeyStamping}, {QStringLiteral("LockStamping"), ui->cmbLockStamping}};
}

void TpgGeneral::SaveToProject()
{
    TPwFile* file = Project();
    // Text fields are written every time, whether or not they changed.
    for (const auto& [name, value] : TextValues())
        file->SetInfo(name, value);
    // A stored value that already selects the chosen format (an absent one selects format 0) is kept.
    for (const auto& [name, combo] : StampingCombos())
        if (StampingIndex(file->GetInfo(name)) != combo->currentIndex())
            file->SetInfo(name, QString::number(combo->currentIndex()));
    file->SetInfo(QStringLiteral("SystemNotes"), ui->memNotes->toPlainText());
}

bool TpgGeneral::DiffersFromProject() const
{
    TPwFile* file = Project();
    for (const auto& [name, value] : TextValues())
        if (file->GetInfo(name) != value)
            return true;
    for (const auto& [name, combo] : StampingCombos())
        if (StampingIndex(file->GetInfo(name)) != combo->currentIndex())
            return true;
    // Any difference in a text field, a stamping index or the notes counts as a difference.
    return file->GetInfo(QStringLiteral("SystemNotes")) != ui->memNotes->toPlainText();
}

bool TpgGeneral::SavePending() const
{
    // A running timer is the only record of unsaved edits.
    return tmrSaveChanges->isActive();
}

void TpgGeneral::FlushPendingSave()
{
    if (SavePending())
        tmrSaveChangesTimer();
}

void TpgGeneral::edtSystemNumberChange()
{
    RestartTimer();
    // The preview follows the stored values; the combos keep what the user chose.
    if (!FLoading && ProjectOpen())
        UpdateStampingPreview();
}

void TpgGeneral::edtSystemNameChange()
{
    RestartTimer();
}

void TpgGeneral::memNotesChange()
{
    RestartTimer();
}

void TpgGeneral::tmrSaveChangesTimer()
{
    // Stopped first, so a flush followed by a tick cannot write twice.
    tmrSaveChanges->stop();
    if (!ProjectOpen())
        return;
    SaveToProject();
    // The preview is rebuilt from the values just written.
    UpdateStampingPreview();
}

void TpgGeneral::closeEvent(QCloseEvent* e)
{
    // Written now, before the page goes; a failure is reported after the close.
    PwRunReportingAfterEvent([this] { FlushPendingSave(); });
    TfrmPwBase::closeEvent(e);
}

bool TpgGeneral::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Returning true consumes Return and Enter, so they never reach the line edit.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return TfrmPwBase::eventFilter(watched, e);
}

void TpgGeneral::LayoutForm()
{
    TfrmPwBase::LayoutForm();
    TLayoutGrid grid;
    // Each box is arranged, fitted exactly and fixed at that size. The grid is then cleared, so
    // the next box starts with no rows.
    auto fit = [&grid](QWidget* box) {
        grid.Arrange();
        grid.FitControl(box, false);
        box->setFixedSize(box->minimumSize());
        grid.Clear();
    };
    grid.LeftOrigin = 5;
    grid.TopOrigin = 5;

    grid.AddControls({ui->lblSystemNumber, ui->edtSystemNumber});
    grid.AddControls({ui->lblSystemName, ui->edtSystemName});
    // Right-aligns column 0 (the labels) and centres every row vertically.
    grid.SetColAlign(2, 0);
    grid.SetRowAlign(1, -1);
    fit(ui->gbSystemDetails);

    grid.AddControls({ui->lblCustomerName, ui->edtCustomerName});
    grid.AddControls({ui->lblEmail, ui->edtEmail});
    grid.AddControls({ui->lblPhoneNumber, ui->edtPhoneNumber});
    grid.AddControls({ui->lblContactPerson, ui->edtContactPerson});
    grid.SetColAlign(2, 0);
    grid.SetRowAlign(1, -1);
    fit(ui->gbCustomerInformation);

    grid.AddControls({ui->lblKeys, ui->lblLocks});
    grid.AddControls({ui->cmbKeyStamping, ui->cmbLockStamping});
    grid.AddControls({ui->_lblKeyStamping, ui->_lblLockStamping});
    // Centres the heading row and the combo row; the preview row keeps the default top alignment.
    grid.SetRowAlign(1, 0);
    grid.SetRowAlign(1, 1);
    fit(ui->gbStamping);

    // Activating the panel layout updates widget positions before the notes' height is measured.
    ui->_pnlLeft->layout()->activate();
    const int notesHeight = ui->gbStamping->y() - ui->memNotes->y();
    // The notes fill the space down to the top of the stamping box, when that space is positive.
    if (notesHeight > 0)
        ui->memNotes->setFixedHeight(notesHeight);
}
