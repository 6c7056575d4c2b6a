/*
 * Shows the open project's key matrix with two axis title strips. Below it are edits for the
 * selected key's number, description and cuts and for the selected lock's number and description.
 * A new selection fills the edits while FUpdating is set, so their change handlers ignore the
 * filling. Typing only colours a refused edit. Ending an edit queues a Take step that checks
 * against the project and either writes the record or puts the stored value back, with the reason
 * shown in the note line. Writes set FMatrixDirty, which a one-second timer turns into a matrix
 * repaint.
 */
#include "ui/uPgKeyMatrix.h"

#include <cmath>
#include <QAccessible>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "ui/uAccessibleName.h"
#include "ui/uEditColors.h"
#include "ui/uKeyMatrix.h"
#include "ui/uRecordNumber.h"
#include "ui_pgKeyMatrix.h"

namespace {

TPwFile* OpenProject()
{
    TPwFile* file = Global ? Global->File() : nullptr;
    return file && file->IsOpen() ? file : nullptr;
}

int RoundEven(double v)
{
    // Under the default rounding mode, nearbyint rounds halves to the even neighbour: 2.5 gives 2
    // and 3.5 gives 4.
    return int(std::nearbyint(v));
}

// The font colour of the cuts edit tells hand-typed (-1) from pending (0) cuts.
void SetCodingColor(QLineEdit* edit, qint64 version, bool hasKey)
{
    QPalette palette = edit->palette();
    QColor color = edit->style()->standardPalette().color(QPalette::Text);
    // Without a key, or for any other version, the style's standard text colour is used.
    if (hasKey && version == -1)
        color = BgrColor(0xFF0000);
    else if (hasKey && version == 0)
        color = BgrColor(0x008000);
    palette.setColor(QPalette::Text, color);
    edit->setPalette(palette);
}

// Sets the flag for the lifetime of the object: the page is filling its own edits.
class TUpdating
{
public:
    // The destructor restores the previous value rather than false, so nested scopes keep the flag
    // set until the outermost one ends.
    explicit TUpdating(bool& flag) : FFlag(flag), FOld(flag) { FFlag = true; }
    ~TUpdating() { FFlag = FOld; }
    TUpdating(const TUpdating&) = delete;
    TUpdating& operator=(const TUpdating&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

} // namespace

TpgKeyMatrix::TpgKeyMatrix(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::pgKeyMatrix>())
{
    ui->setupUi(this);
    ui->btnSwap->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    // Paint events of the title strips are drawn in eventFilter, and the five detail edits pass
    // their key presses through it too.
    ui->_TopTitle->installEventFilter(this);
    ui->_SideTitle->installEventFilter(this);
    for (QLineEdit* edit :
         {ui->edtKeyNumber, ui->edtKeyDescription, ui->edtCoding, ui->edtLockNumber, ui->edtLockDescription})
        edit->installEventFilter(this);
    // Both groups caption their edits "Number" and "Description": the names tell the key's from the lock's.
    NameByPhrase(ui->edtKeyNumber, QStringLiteral("Accessible.KeyNumber"), this);
    NameByPhrase(ui->edtKeyDescription, QStringLiteral("Accessible.KeyDescription"), this);
    NameByPhrase(ui->edtLockNumber, QStringLiteral("Accessible.LockNumber"), this);
    NameByPhrase(ui->edtLockDescription, QStringLiteral("Accessible.LockDescription"), this);

    PwConnect(ui->btnSwap, &QToolButton::clicked, this, [this](bool) { btnSwapClick(); });
    PwConnect(ui->btnLinkDetails, &QPushButton::toggled, this, [this](bool) { btnLinkDetailsChange(); });
    PwConnect(ui->cbxShowDescriptions, &QCheckBox::toggled, this, [this](bool) { cbxShowDescriptionsChange(); });
    // Typing only checks (red while refused); the record takes the value when the edit ends.
    PwConnect(ui->edtKeyNumber, &QLineEdit::textChanged, this, [this](const QString&) { edtKeyNumberChange(); });
    PwConnect(ui->edtLockNumber, &QLineEdit::textChanged, this, [this](const QString&) { edtLockNumberChange(); });
    PwConnect(ui->edtCoding, &QLineEdit::textChanged, this, [this](const QString&) { edtCodingChange(); });
    for (QLineEdit* edit : {ui->edtKeyNumber, ui->edtKeyDescription})
        PwConnect(edit, &QLineEdit::editingFinished, this, [this] { SaveKeyDetails(); });
    for (QLineEdit* edit : {ui->edtLockNumber, ui->edtLockDescription})
        PwConnect(edit, &QLineEdit::editingFinished, this, [this] { SaveLockDetails(); });
    PwConnect(ui->edtCoding, &QLineEdit::editingFinished, this, [this] { SaveCoding(); });

    // Repaints caused by written changes wait for this once-a-second check instead of happening at
    // every write.
    tmrUpdateMatrix = new QTimer(this);
    tmrUpdateMatrix->setObjectName(QStringLiteral("tmrUpdateMatrix"));
    tmrUpdateMatrix->setInterval(1000);
    connect(tmrUpdateMatrix, &QTimer::timeout, this, [this] { PwGuard([this] { tmrUpdateMatrixTimer(); }); });
    tmrUpdateMatrix->start();
}

TpgKeyMatrix::~TpgKeyMatrix()
{
    // The timer stops first, so no tick reaches the matrix during teardown.
    tmrUpdateMatrix->stop();
    // No title may be painted while the matrix goes.
    delete ui->_TopTitle;
    ui->_TopTitle = nullptr;
    delete ui->_SideTitle;
    ui->_SideTitle = nullptr;
}

void TpgKeyMatrix::BuildMatrix()
{
    // The matrix is created only once; later calls return at once.
    if (FMatrix)
        return;
    FMatrix = new TKeyMatrix(this);
    FMatrix->setObjectName(QStringLiteral("_KeyMatrix"));
    auto* grid = static_cast<QGridLayout*>(ui->_layMatrix);
    // The matrix sits in cell (1,1) of the grid, between the title strips.
    grid->addWidget(FMatrix, 1, 1);
    grid->setContentsMargins(0, 0, 0, 0);
    FMatrix->setContentsMargins(0, 0, 0, 0);
    // Spacing of 5 around the matrix.
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(5);
    grid->setContentsMargins(5, 0, 5, 5);
    FMatrix->UpdateSizes();
    // A new selection refills the detail edits, and the matrix's notes go to the note line.
    FMatrix->OnSelectionChanged = [this](QObject*) { UpdateMatrix(); };
    FMatrix->OnNote = [this](const QString& text) { SetNote(text); };
}

void TpgKeyMatrix::InitForm()
{
    TfrmPwBase::InitForm();
    BuildMatrix();
    UpdateMatrix();
    // The detail panel shows only while Link details is checked.
    ui->_pnlEditor->setVisible(ui->btnLinkDetails->isChecked());
    // The swap button moves into the matrix only once and becomes its corner button.
    if (ui->btnSwap->parentWidget() != FMatrix) {
        ui->btnSwap->setParent(FMatrix);
        ui->btnSwap->show();
        FMatrix->CornerButton = ui->btnSwap;
    }
    FMatrix->setAccessibleName(Translator ? Translator->Translate(QStringLiteral("pgKeyMatrix.Caption")) : QString());
    PlaceSwapButton();
    SizeTitleStrips();
}

void TpgKeyMatrix::FormActivate()
{
    ui->btnSwap->raise();
}

void TpgKeyMatrix::PlaceSwapButton()
{
    if (!FMatrix || ui->btnSwap->parentWidget() != FMatrix)
        return;
    const QRect corner = FMatrix->CellRect(0, 0);
    const QPoint origin = FMatrix->viewport()->geometry().topLeft();
    // Covers corner cell (0,0) from the viewport's origin, one pixel smaller than the cell but at
    // least 60 by 50 pixels.
    ui->btnSwap->setGeometry(origin.x(), origin.y(), std::max(60, corner.width() - 1),
                             std::max(50, corner.height() - 1));
    ui->btnSwap->raise();
}

void TpgKeyMatrix::RefreshPage()
{
    BuildMatrix();
    // The choice is a global setting stored as "yes" or "no"; any other value counts as no.
    const bool show = Global && Global->GetInfo(QStringLiteral("KeyMatrix.ShowDescriptions")) == QLatin1String("yes");
    {
        // Blocking the box's signals keeps this setChecked from running cbxShowDescriptionsChange,
        // which would write the setting back.
        const QSignalBlocker block(ui->cbxShowDescriptions);
        ui->cbxShowDescriptions->setChecked(show);
    }
    FMatrix->SetShowDescriptions(show);
    FMatrix->UpdateSizes();
    PlaceSwapButton();
    // A note on an earlier refusal is stale once the page is shown again.
    SetNote(QString());
    UpdateMatrix();
}

void TpgKeyMatrix::cbxShowDescriptionsChange()
{
    const bool show = ui->cbxShowDescriptions->isChecked();
    // The choice is applied at once and stored globally, so RefreshPage restores it next time.
    FMatrix->SetShowDescriptions(show);
    if (Global)
        Global->SetInfo(QStringLiteral("KeyMatrix.ShowDescriptions"),
                        show ? QStringLiteral("yes") : QStringLiteral("no"));
    PlaceSwapButton();
}

void TpgKeyMatrix::btnSwapClick()
{
    // Swapping changes which caption each strip shows, so the strips are resized and repainted.
    FMatrix->SetSwapKeysAndLocks(!FMatrix->SwapKeysAndLocks());
    SizeTitleStrips();
    ui->_TopTitle->update();
    ui->_SideTitle->update();
}

void TpgKeyMatrix::btnLinkDetailsChange()
{
    // Running InitForm again shows or hides the detail panel to match the button.
    InitForm();
}

void TpgKeyMatrix::UpdateMatrix()
{
    // FUpdating stays set for the whole fill, so the textChanged handlers neither check nor
    // replace what is being filled in.
    const TUpdating updating(FUpdating);
    SetEditRefused(ui->edtKeyNumber, false);
    SetEditRefused(ui->edtLockNumber, false);
    SetEditRefused(ui->edtCoding, false);
    TPwFile* file = OpenProject();
    TSystemType* type = file ? file->GetSystemType() : nullptr;
    const RKey* key = FMatrix ? FMatrix->SelectedKey() : nullptr;
    const RLock* lock = FMatrix ? FMatrix->SelectedLock() : nullptr;
    // These IDs record which key and lock the edits show. The Take steps compare against them to
    // tell whether the edits still belong to the record they are writing.
    FDetailKeyId = key ? key->ID : 0;
    FDetailLockId = lock ? lock->ID : 0;

    for (QLineEdit* edit : {ui->edtKeyNumber, ui->edtKeyDescription, ui->edtCoding})
        edit->setEnabled(key != nullptr);
    // Cuts can be typed only for keys with a Version below 1. They are shown through the system
    // type's reverse bitting when there is a type.
    ui->edtCoding->setReadOnly(!(key && key->Version < 1));
    ui->edtKeyNumber->setText(key ? key->Number : QString());
    ui->edtKeyDescription->setText(key ? key->Description : QString());
    ui->edtCoding->setText(key ? (type ? type->ApplyReverseBitting(key->Cuts) : key->Cuts) : QString());
    SetCodingColor(ui->edtCoding, key ? key->Version : 1, key != nullptr);

    for (QLineEdit* edit : {ui->edtLockNumber, ui->edtLockDescription})
        edit->setEnabled(lock != nullptr);
    ui->edtLockNumber->setText(lock ? lock->Number : QString());
    ui->edtLockDescription->setText(lock ? lock->Description : QString());
}

RKey* TpgKeyMatrix::DetailKey() const
{
    TPwFile* file = OpenProject();
    // Looks the record up by ID each time, so a record deleted since it was selected gives null.
    return file && FDetailKeyId ? file->FindKeyById(FDetailKeyId) : nullptr;
}

RLock* TpgKeyMatrix::DetailLock() const
{
    TPwFile* file = OpenProject();
    return file && FDetailLockId ? file->FindLockById(FDetailLockId) : nullptr;
}

void TpgKeyMatrix::SetNote(const QString& text)
{
    QLabel* note = ui->_lblNote;
    // The same text returns early, so a repeated refusal raises no second alert.
    if (note->text() == text)
        return;
    note->setText(text);
    note->setAccessibleName(text);
    // A reader hears the refusal where it happened, without a message box.
    if (!text.isEmpty() && QAccessible::isActive()) {
        QAccessibleEvent event(note, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

void TpgKeyMatrix::PutBack(QLineEdit* edit, const QString& stored, const QString& why)
{
    {
        // The stored value goes back in without running the change handlers. The refused colour is
        // then cleared and the reason shown.
        const TUpdating updating(FUpdating);
        edit->setText(stored);
    }
    SetEditRefused(edit, false);
    SetNote(why);
}

namespace {

// Takes the ended number and description edits into the record. Returns why the number was refused
// (empty when it was taken); changed tells whether the record has to be written.
template <typename R, typename Find>
QString TakeDetails(R& record, const QString& typedNumber, const QString& description, Find find, bool isKey,
                    bool& changed)
{
    const QString number = TypedNumber(typedNumber);
    QString why;
    // Any refusal keeps the record's number, and the phrase depends only on whether the typed
    // number is empty. An empty number quotes the stored one. A taken one quotes both: typing "K5"
    // for key "K2" while K5 is taken passes "K5" and "K2".
    if (NumberRefusalOf(number, &record, find) != TNumberRefusal::None) {
        const QString code =
            number.isEmpty()
                ? (isKey ? QStringLiteral("KeyMatrix.KeyNumberEmpty") : QStringLiteral("KeyMatrix.LockNumberEmpty"))
                : (isKey ? QStringLiteral("KeyMatrix.KeyNumberInUse") : QStringLiteral("KeyMatrix.LockNumberInUse"));
        why = number.isEmpty() ? MatrixPhrase(code, {record.Number}) : MatrixPhrase(code, {number, record.Number});
    } else if (number != record.Number) {
        record.Number = number;
        changed = true;
    }
    // The description is kept also when the number is refused.
    if (description != record.Description) {
        record.Description = description;
        changed = true;
    }
    return why;
}

} // namespace

void TpgKeyMatrix::RevertDetail(QLineEdit* edit)
{
    const RKey* key = DetailKey();
    const RLock* lock = DetailLock();
    TPwFile* file = OpenProject();
    TSystemType* type = file ? file->GetSystemType() : nullptr;
    QString stored;
    // Escape puts back what the record holds for that edit. A missing record, or an edit that is
    // not a detail edit, leaves the text as typed.
    if (edit == ui->edtKeyNumber || edit == ui->edtKeyDescription || edit == ui->edtCoding) {
        if (!key)
            return;
        stored = edit == ui->edtKeyNumber        ? key->Number
                 : edit == ui->edtKeyDescription ? key->Description
                 : type                          ? type->ApplyReverseBitting(key->Cuts)
                                                 : key->Cuts;
    } else if (edit == ui->edtLockNumber || edit == ui->edtLockDescription) {
        if (!lock)
            return;
        stored = edit == ui->edtLockNumber ? lock->Number : lock->Description;
    } else {
        return;
    }
    {
        const TUpdating updating(FUpdating);
        edit->setText(stored);
        // Clearing the modified flag marks the edit as showing the stored value again.
        edit->setModified(false);
    }
    SetEditRefused(edit, false);
    // key is non-null here, since the coding edit returns above without one; the cuts colour
    // follows its version.
    if (edit == ui->edtCoding)
        SetCodingColor(edit, key->Version, true);
}

void TpgKeyMatrix::ShowTakenNumber(QLineEdit* edit, const QString& stored, const QString& why, bool changed)
{
    // A refused number is put back with its reason. The description may still have changed, so the
    // checks below still run.
    if (!why.isEmpty())
        PutBack(edit, stored, why);
    if (!changed)
        return;
    // The note is cleared only when nothing was refused. The edit then shows the number as stored,
    // and FMatrixDirty gets the timer to repaint.
    if (why.isEmpty())
        SetNote(QString());
    {
        const TUpdating updating(FUpdating);
        edit->setText(stored);
    }
    FMatrixDirty = true;
}

void TpgKeyMatrix::SaveKeyDetails()
{
    if (FUpdating || !DetailKey())
        return;
    // The ID and texts are captured now and TakeKeyDetails is queued after the current event. The
    // step then knows which key the edit was for even if the selection moves before it runs.
    const qint64 id = FDetailKeyId;
    const QString number = ui->edtKeyNumber->text();
    const QString description = ui->edtKeyDescription->text();
    PwAfterEvent(this, [this, id, number, description] { TakeKeyDetails(id, number, description); });
}

void TpgKeyMatrix::SaveLockDetails()
{
    if (FUpdating || !DetailLock())
        return;
    const qint64 id = FDetailLockId;
    const QString number = ui->edtLockNumber->text();
    const QString description = ui->edtLockDescription->text();
    PwAfterEvent(this, [this, id, number, description] { TakeLockDetails(id, number, description); });
}

void TpgKeyMatrix::TakeKeyDetails(qint64 keyId, QString number, QString description)
{
    // While the edits still show the key, what they hold now counts: a step before this one may have put the stored
    // value back, and the focus its box took ended the same edit again.
    if (FDetailKeyId == keyId) {
        number = ui->edtKeyNumber->text();
        description = ui->edtKeyDescription->text();
    }
    TPwFile* file = OpenProject();
    RKey* key = file ? file->FindKeyById(keyId) : nullptr;
    if (!key)
        return;
    bool changed = false;
    // Numbers are looked up among the project's keys, so a number held by a lock does not refuse a
    // key.
    const QString why = TakeDetails(
        *key, number, description, [file](const QString& n) { return file->FindKeyByNumber(n); }, true, changed);
    // Once the selection has moved to another key, the edits belong to that key, so only the
    // reason is shown.
    if (FDetailKeyId == keyId)
        ShowTakenNumber(ui->edtKeyNumber, key->Number, why, changed);
    else if (!why.isEmpty())
        SetNote(why);
    FMatrixDirty = FMatrixDirty || changed;
    // Only a changed record is written to the project.
    if (changed)
        file->UpdateKey(*key);
}

void TpgKeyMatrix::TakeLockDetails(qint64 lockId, QString number, QString description)
{
    // Same order as TakeKeyDetails: while the edits still show this lock, their current texts
    // count.
    if (FDetailLockId == lockId) {
        number = ui->edtLockNumber->text();
        description = ui->edtLockDescription->text();
    }
    TPwFile* file = OpenProject();
    RLock* lock = file ? file->FindLockById(lockId) : nullptr;
    if (!lock)
        return;
    bool changed = false;
    const QString why = TakeDetails(
        *lock, number, description, [file](const QString& n) { return file->FindLockByNumber(n); }, false, changed);
    if (FDetailLockId == lockId)
        ShowTakenNumber(ui->edtLockNumber, lock->Number, why, changed);
    else if (!why.isEmpty())
        SetNote(why);
    FMatrixDirty = FMatrixDirty || changed;
    if (changed)
        file->UpdateLock(*lock);
}

void TpgKeyMatrix::edtKeyNumberChange()
{
    TPwFile* file = OpenProject();
    const RKey* key = file && !FUpdating ? DetailKey() : nullptr;
    // Only colours the edit while typing; the record does not change. Without a detail key, or
    // while filling, the colour stays as UpdateMatrix left it.
    if (key)
        SetEditRefused(ui->edtKeyNumber,
                       NumberRefusalOf(TypedNumber(ui->edtKeyNumber->text()), key, [file](const QString& n) {
                           return file->FindKeyByNumber(n);
                       }) != TNumberRefusal::None);
}

void TpgKeyMatrix::edtLockNumberChange()
{
    TPwFile* file = OpenProject();
    const RLock* lock = file && !FUpdating ? DetailLock() : nullptr;
    if (lock)
        SetEditRefused(ui->edtLockNumber,
                       NumberRefusalOf(TypedNumber(ui->edtLockNumber->text()), lock, [file](const QString& n) {
                           return file->FindLockByNumber(n);
                       }) != TNumberRefusal::None);
}

void TpgKeyMatrix::edtCodingChange()
{
    if (FUpdating)
        return;
    TPwFile* file = OpenProject();
    RKey* key = file ? DetailKey() : nullptr;
    TSystemType* type = file ? file->GetSystemType() : nullptr;
    // Without a key or a system type the edit is emptied under the filling flag, so this handler
    // does not run again.
    if (!key || !type) {
        const TUpdating updating(FUpdating);
        ui->edtCoding->clear();
        return;
    }
    // Cuts of keys with Version 1 or above are fixed: any typing is replaced at once by the stored
    // cuts.
    if (key->Version >= 1) {
        const TUpdating updating(FUpdating);
        ui->edtCoding->setText(type->ApplyReverseBitting(key->Cuts));
        return;
    }
    const QString cuts = type->ApplyReverseBitting(ui->edtCoding->text().trimmed());
    // Empty text is allowed. Non-empty text is coloured as refused when the system type rejects
    // the bitting.
    SetEditRefused(ui->edtCoding, !cuts.isEmpty() && !type->IsValidBittingText(cuts));
}

void TpgKeyMatrix::SaveCoding()
{
    if (FUpdating || !DetailKey())
        return;
    const qint64 id = FDetailKeyId;
    const QString typed = ui->edtCoding->text().trimmed();
    PwAfterEvent(this, [this, id, typed] { TakeCoding(id, typed); });
}

void TpgKeyMatrix::TakeCoding(qint64 keyId, QString typed)
{
    // While the edit still shows this key, its current text counts over the captured one.
    if (FDetailKeyId == keyId)
        typed = ui->edtCoding->text().trimmed();
    TPwFile* file = OpenProject();
    RKey* key = file ? file->FindKeyById(keyId) : nullptr;
    TSystemType* type = file ? file->GetSystemType() : nullptr;
    // Keys with Version 1 or above are skipped, as the edit was read-only for them.
    if (!key || !type || key->Version >= 1)
        return;
    // The edit shows what becomes of the key only while it still shows that key.
    QLineEdit* edit = FDetailKeyId == keyId ? ui->edtCoding : nullptr;
    const QString shown = type->ApplyReverseBitting(key->Cuts);
    const QString cuts = type->ApplyReverseBitting(typed);
    if (!cuts.isEmpty() && !type->IsValidBittingText(cuts)) {
        // The reason names reserved cuts when the system type reports any, and otherwise says the
        // bitting is invalid; both quote the typed text and the key number.
        const QString reserved = type->ReservedCutsReason(cuts);
        const QString why =
            reserved.isEmpty()
                ? MatrixPhrase(QStringLiteral("KeyMatrix.BittingInvalid"), {typed, key->Number})
                : MatrixPhrase(QStringLiteral("KeyMatrix.BittingReserved"), {typed, reserved, key->Number});
        if (edit)
            PutBack(edit, shown, why);
        else
            SetNote(why);
        return;
    }
    if (edit)
        SetEditRefused(edit, false);
    // Unchanged cuts write nothing and leave the note as it is.
    if (cuts == key->Cuts)
        return;
    SetNote(QString());
    // The new cuts are set on the key before ConfirmKeyCuts runs, and the previous cuts are passed
    // along with it.
    const QString previousCuts = key->Cuts;
    key->Cuts = cuts;
    if (!type->ConfirmKeyCuts(key, previousCuts)) {
        // No: the key stays as it was.
        if (FDetailKeyId == keyId) {
            const TUpdating updating(FUpdating);
            ui->edtCoding->setText(shown);
        }
        return;
    }
    // Empty cuts set Version 0 and typed cuts set -1, the two values that SetCodingColor tells
    // apart.
    if (cuts.isEmpty())
        key->Version = 0;
    else
        key->Version = -1;
    if (FDetailKeyId == keyId) {
        SetCodingColor(ui->edtCoding, key->Version, true);
        const TUpdating updating(FUpdating);
        ui->edtCoding->setText(type->ApplyReverseBitting(key->Cuts));
    }
    file->UpdateKey(*key);
    {
        // PinWarnings is set only while the locks of this key are repinned, and it is cleared
        // again even when repinning throws.
        type->PinWarnings = true;
        try {
            type->RepinLocksOfKey(key, true, true);
        } catch (...) {
            type->PinWarnings = false;
            throw;
        }
        type->PinWarnings = false;
    }
    // The matrix is repainted at once rather than waiting for the timer.
    FMatrix->viewport()->update();
}

void TpgKeyMatrix::tmrUpdateMatrixTimer()
{
    if (!FMatrixDirty)
        return;
    // However many writes set the flag, a tick repaints once.
    FMatrixDirty = false;
    if (FMatrix)
        FMatrix->viewport()->update();
}

QString TpgKeyMatrix::StripText(bool top) const
{
    const bool swapped = FMatrix && FMatrix->SwapKeysAndLocks();
    // Unswapped, the top strip reads "KeySets" and the side strip "Keys"; swapping exchanges them.
    const QString code = top != swapped ? QStringLiteral("KeySets") : QStringLiteral("Keys");
    return Translator ? Translator->Translate(code) : code;
}

static QFont StripFont(const QFont& base)
{
    QFont font = base;
    font.setBold(true);
    font.setPixelSize(16);
    return font;
}

void TpgKeyMatrix::SizeTitleStrips()
{
    if (!ui->_TopTitle || !ui->_SideTitle)
        return;
    // The strips name the axes for a screen reader as they do on the screen.
    ui->_TopTitle->setAccessibleName(StripText(true));
    ui->_SideTitle->setAccessibleName(StripText(false));
    const QFontMetrics fm(StripFont(font()));
    // Each strip's thickness is 1.2 times the font height: a height of 19 gives 22.8, rounded to
    // 23.
    const int size = RoundEven(1.2 * fm.height());
    ui->_TopTitle->setFixedHeight(size);
    ui->_SideTitle->setFixedWidth(size);
}

void TpgKeyMatrix::_TopTitlePaint()
{
    QPainter p(ui->_TopTitle);
    const QFont font = StripFont(this->font());
    const QFontMetrics fm(font);
    const QString text = StripText(true);
    const int w = fm.horizontalAdvance(text);
    const int h = fm.height();
    // The height is corrected here too, so a strip sized from an older font still fits the text it
    // paints.
    if (ui->_TopTitle->height() != RoundEven(1.2 * h))
        ui->_TopTitle->setFixedHeight(RoundEven(1.2 * h));
    p.setFont(font);
    p.setPen(Qt::black);
    // The text is centred both ways within the strip.
    const int x = RoundEven(ui->_TopTitle->width() / 2.0 - w / 2.0);
    const int y = RoundEven(ui->_TopTitle->height() / 2.0 - h / 2.0);
    p.drawText(x, y + fm.ascent(), text);
}

void TpgKeyMatrix::_SideTitlePaint()
{
    QPainter p(ui->_SideTitle);
    const QFont font = StripFont(this->font());
    const QFontMetrics fm(font);
    const QString text = StripText(false);
    const int w = fm.horizontalAdvance(text);
    const int h = fm.height();
    if (ui->_SideTitle->width() != RoundEven(1.2 * h))
        ui->_SideTitle->setFixedWidth(RoundEven(1.2 * h));
    p.setFont(font);
    p.setPen(Qt::black);
    // Running upwards, centred on the strip: the text's box starts at its lower left corner.
    const int x = RoundEven(ui->_SideTitle->width() / 2.0 - h / 2.0);
    const int y = RoundEven(ui->_SideTitle->height() / 2.0 + w / 2.0);
    // Rotating by -90 degrees around the translated origin makes the text run from bottom to top.
    // A 100-pixel text on a 300-pixel strip starts at y = 200.
    p.translate(x, y);
    p.rotate(-90);
    p.drawText(0, fm.ascent(), text);
}

bool TpgKeyMatrix::eventFilter(QObject* watched, QEvent* event)
{
    // The strips' paint events are drawn here and reported as handled, so the strips' own painting
    // does not run.
    if (event->type() == QEvent::Paint && watched && (watched == ui->_TopTitle || watched == ui->_SideTitle)) {
        PwRunReportingAfterEvent([&] {
            if (watched == ui->_TopTitle)
                _TopTitlePaint();
            else
                _SideTitlePaint();
        });
        return true;
    }
    // An Enter in the detail edits ends the edit and is swallowed (it would press a default button).
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        // Escape puts the edit's stored value back and is not passed on.
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
            PwRunReportingAfterEvent([&] { RevertDetail(static_cast<QLineEdit*>(watched)); });
            return true;
        }
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            PwRunReportingAfterEvent([&] {
                if (watched == ui->edtKeyNumber || watched == ui->edtKeyDescription)
                    SaveKeyDetails();
                else if (watched == ui->edtLockNumber || watched == ui->edtLockDescription)
                    SaveLockDetails();
                else if (watched == ui->edtCoding)
                    SaveCoding();
            });
            return true;
        }
    }
    return TfrmPwBase::eventFilter(watched, event);
}
