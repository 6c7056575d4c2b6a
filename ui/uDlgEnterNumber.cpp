/*
 * Runs a small modal dialog in which the user types one key or lock number, or a run of numbers,
 * and returns the list. On every edit the text is expanded by the free function ParseNumbers, and
 * each number is checked against the open project; the first existing one is named, marks the
 * field as refused and disables OK. Execute sets the mode before TranslateForm so the prompt and
 * title use the mode's phrases, and FormActivate resets the field once, while Busy holds back the
 * change handler.
 */
#include "ui/uDlgEnterNumber.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "ui/uEditColors.h"
#include "ui/uGuiLayer.h"
#include "ui_dlgEnterNumber.h"

// Never truncates: text at or over width comes back as it is; PadLeft("7", 3, '0') gives "007".
QString PadLeft(const QString& text, int width, QChar c)
{
    if (text.size() >= width)
        return text;
    return QString(width - text.size(), c) + text;
}

namespace {

bool AllDigits(const QString& s)
{
    // Only ASCII digits count, and an empty string is false.
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
}

// A decimal integer as a typed number is read: optional sign, digits, 32-bit range.
bool ToInt32(const QString& s, std::int64_t& value)
{
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    if (!ok)
        return false;
    value = v;
    return true;
}

} // namespace

QStringList ParseNumbers(const QString& text)
{
    // "A+N" means A and then N more numbers, split at the first '+'. Example: "k0098+3" becomes
    // "K0098+3", prefix "K", digits "0098", width 4, giving K0098, K0099, K0100 and K0101.
    const QString t = text.trimmed().toUpper();
    const qsizetype plus = t.indexOf(u'+');
    const QString a = plus < 0 ? t : t.left(plus);
    const QString b = plus < 0 ? QString() : t.mid(plus + 1);

    std::int64_t count = 0;
    // N must lie between 0 and 998, so one run gives at most 999 numbers; no '+', a non-number
    // after it, or "-1" leave the text as typed.
    if (ToInt32(b, count) && count + 1 >= 1 && count + 1 <= 999) {
        qsizetype start = a.size();
        while (start > 0 && a[start - 1] >= u'0' && a[start - 1] <= u'9')
            --start;
        const QString prefix = a.left(start);
        QString d = a.mid(start);
        if (d.isEmpty())
            d = PadLeft(QStringLiteral("1"), int(b.size()), u'0');
        std::int64_t first = 0;
        // The whole run stays within 32 bits; a run that would wrap is taken as typed.
        if (AllDigits(d) && ToInt32(d, first) && first + count <= std::numeric_limits<std::int32_t>::max()) {
            const int width = int(d.size());
            QStringList numbers;
            numbers.reserve(int(count + 1));
            for (std::int64_t i = 0; i <= count; ++i)
                numbers << prefix + PadLeft(QString::number(first + i), width, u'0');
            return numbers;
        }
    }
    // Otherwise the one result is the trimmed, upper-cased text.
    return {t};
}

TdlgEnterNumber::TdlgEnterNumber(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::dlgEnterNumber>())
{
    ui->setupUi(this);
    // A tool window with only a title and a close button.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont font = ui->edtNumber->font();
    font.setBold(true);
    font.setPixelSize(13);
    ui->edtNumber->setFont(font);
    ui->_lblRefusal->hide();
    PwConnect(ui->edtNumber, &QLineEdit::textChanged, this, [this](const QString&) { edtNumberChange(); });
    PwConnect(ui->btnOk, &QPushButton::clicked, this, [this](bool) { btnOkClick(); });
    PwConnect(ui->btnCancel, &QPushButton::clicked, this, [this](bool) { btnCancelClick(); });
}

TdlgEnterNumber::~TdlgEnterNumber() = default;

QStringList TdlgEnterNumber::ExecuteKeys()
{
    return Execute(TMode::Keys);
}

QStringList TdlgEnterNumber::ExecuteLocks()
{
    return Execute(TMode::Locks);
}

QStringList TdlgEnterNumber::Execute(TMode mode)
{
    auto dialog = TfrmPwBase::Create<TdlgEnterNumber>();
    dialog->SetMode(mode);
    dialog->TranslateForm();
    // Any result other than mrOk, such as closing the window, returns an empty list.
    if (dialog->ShowModal() != mrOk)
        return {};
    return dialog->Numbers;
}

void TdlgEnterNumber::TranslateForm()
{
    TfrmPwBase::TranslateForm();
    const QString form = Mode == TMode::Keys ? QStringLiteral("dlgInsertKey") : QStringLiteral("dlgInsertLock");
    if (Translator) {
        ui->_lblPrompt->setText(Translator->Translate(form + QStringLiteral(".Prompt")));
        setWindowTitle(Translator->Translate(form + QStringLiteral(".Title")));
    }
    const int promptWidth = ui->_lblPrompt->sizeHint().width();
    const int buttonsWidth = ui->btnCancel->sizeHint().width() + ui->btnOk->sizeHint().width();
    // The minimum width is the larger of 1.2 times the prompt and 1.5 times both buttons: a prompt
    // of 200 and buttons of 80 and 80 give max(240, 240) = 240.
    setMinimumWidth(std::max(int(std::nearbyint(1.2 * promptWidth)), int(std::nearbyint(1.5 * buttonsWidth))));
    adjustSize();
}

void TdlgEnterNumber::FormActivate()
{
    // Runs once per dialog; Busy keeps edtNumberChange from running while the field is cleared, so
    // the empty field starts refused with OK disabled.
    if (FActivated)
        return;
    FActivated = true;
    Busy = true;
    ui->edtNumber->clear();
    SetEditRefused(ui->edtNumber, true);
    ui->btnOk->setEnabled(false);
    TranslateForm();
    Busy = false;
}

void TdlgEnterNumber::ParseNumbers()
{
    // The member shares the free function's name; the leading :: calls the free one.
    Numbers = ::ParseNumbers(ui->edtNumber->text());
}

void TdlgEnterNumber::edtNumberChange()
{
    if (Busy)
        return;
    ParseNumbers();
    bool found = false;
    QString refusal;
    // Without an open project nothing is refused; the check stops at the first number that already
    // exists.
    if (TPwFile* project = Global ? Global->File() : nullptr; project && project->IsOpen()) {
        for (const QString& n : Numbers) {
            if (Mode == TMode::Keys ? project->FindKeyByNumber(n) != nullptr
                                    : project->FindLockByNumber(n) != nullptr) {
                found = true;
                refusal = TrFormat(
                    Mode == TMode::Keys ? QStringLiteral("KeyNumberExists") : QStringLiteral("LockNumberExists"), {n});
                break;
            }
        }
    }
    // Says which number stands in the way.
    ui->_lblRefusal->setText(refusal);
    ui->_lblRefusal->setVisible(found);
    SetEditRefused(ui->edtNumber, found);
    // OK needs no clash and text that is not blank.
    ui->btnOk->setEnabled(!found && !ui->edtNumber->text().trimmed().isEmpty());
}

void TdlgEnterNumber::btnOkClick()
{
    // Only an enabled OK button closes the dialog with mrOk.
    if (ui->btnOk->isEnabled())
        SetModalResult(mrOk);
}

void TdlgEnterNumber::btnCancelClick()
{
    SetModalResult(mrCancel);
}
