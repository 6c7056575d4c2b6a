/*
 * Shows message boxes, file dialogs and the print dialog, and maps the program's mb/mr button
 * values onto Qt's. Every entry point first asks TPwDialogSeam::Active: in seam mode no widget is
 * shown, and answers are taken in order from queues filled beforehand, while message boxes and
 * file dialogs are logged for later checks. Otherwise a TFocusReturn is held across the modal loop
 * so the focus goes back to where it was. DefaultButton is shared by both paths, so the logged
 * Enter button matches the one the real box would use.
 */
#include "ui/uDialogs.h"

#include <optional>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QQueue>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uPrintRun.h"
#include "ui/uAccessibleName.h"
#include "ui/uGuiLayer.h"

namespace {

// Process-wide state behind every TPwDialogSeam call: an empty Active means it is decided from the
// platform, each queue is consumed first-in first-out, and the two lists log every shown box and
// file dialog until Reset.
struct RSeamState
{
    std::optional<bool> Active;
    QQueue<int> Answers;
    QQueue<QString> FileNames;
    QQueue<QString> PrintFiles;
    QList<TPwDialogSeam::RShownBox> Boxes;
    QList<TPwDialogSeam::RShownFileDialog> FileDialogs;
};

RSeamState& Seam()
{
    static RSeamState state;
    return state;
}

struct RButtonMap
{
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Qt;
    int Result;
};

// The order matters: DefaultButton's fallback and the order of buttons in PwMessageDlg both walk
// this table. mbAll and mbYesToAll share QMessageBox::YesToAll, and mbSave and mbDiscard answer
// mrYes and mrNo.
constexpr RButtonMap KButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::YesToAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbClose, QMessageBox::Close, mrClose},
    {mbSave, QMessageBox::Save, mrYes},
    {mbDiscard, QMessageBox::Discard, mrNo},
};

// Qt's own words for these carry no mnemonic; the program's phrases do.
const char* CaptionPhrase(int button)
{
    switch (button) {
    case mbSave:
        return "MsgDlg_Save";
    case mbDiscard:
        return "MsgDlg_Discard";
    default:
        return nullptr;
    }
}

// The button Enter presses: the caller's choice when it is one of the buttons, else Yes, else OK, else the
// first one.
int DefaultButton(int buttons, int defaultButton)
{
    // Example: buttons mbNo|mbCancel with defaultButton 0 has neither Yes nor OK, so the first
    // table entry present, mbNo, is chosen; buttons 0 gives mbOK.
    if (defaultButton && (buttons & defaultButton))
        return defaultButton;
    if (buttons & mbYes)
        return mbYes;
    if (buttons & mbOK)
        return mbOK;
    for (const RButtonMap& b : KButtons)
        if (buttons & b.Button)
            return b.Button;
    return mbOK;
}

// Any value that is not exactly one table button, such as a combination, answers mrOk.
int ResultOf(int button)
{
    for (const RButtonMap& b : KButtons)
        if (b.Button == button)
            return b.Result;
    return mrOk;
}

// Escape and the window's close box dismiss a message box without choosing any of its buttons.
class TDismissFilter : public QObject
{
public:
    explicit TDismissFilter(QMessageBox* box) : FBox(box) {}
    bool Dismissed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Events on other objects, and any event after a button was clicked, pass on to Qt's own
        // handling.
        if (watched != FBox || FBox->clickedButton())
            return false;
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
            Dismissed = true;
            FBox->done(QDialog::Rejected);
            return true;
        }
        if (event->type() == QEvent::Close) {
            Dismissed = true;
            FBox->done(QDialog::Rejected);
            // The close event is accepted and consumed after done(Rejected), so Qt's handling
            // never picks a button for it.
            event->accept();
            return true;
        }
        return false;
    }

private:
    QMessageBox* FBox;
};

} // namespace

bool TPwDialogSeam::Active()
{
    // A value set by SetActive overrides the platform check from then on; Reset does not clear it.
    if (Seam().Active)
        return *Seam().Active;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") || platform.isEmpty();
}

void TPwDialogSeam::SetActive(bool active)
{
    Seam().Active = active;
}

void TPwDialogSeam::SetNextAnswer(int modalResult)
{
    Seam().Answers.enqueue(modalResult);
}

void TPwDialogSeam::SetNextFileName(const QString& fileName)
{
    Seam().FileNames.enqueue(fileName);
}

const QList<TPwDialogSeam::RShownBox>& TPwDialogSeam::ShownBoxes()
{
    return Seam().Boxes;
}

const QList<TPwDialogSeam::RShownFileDialog>& TPwDialogSeam::ShownFileDialogs()
{
    return Seam().FileDialogs;
}

void TPwDialogSeam::Reset()
{
    Seam().Answers.clear();
    Seam().FileNames.clear();
    Seam().PrintFiles.clear();
    Seam().Boxes.clear();
    Seam().FileDialogs.clear();
}

int TPwDialogSeam::TakeAnswer(const QString& title, const QString& text, TMsgDlgType type, int buttons,
                              int defaultButton)
{
    const int button = DefaultButton(buttons, defaultButton);
    // A queued answer wins; otherwise the Enter button's result answers, so mbYes|mbNo with
    // default mbNo and an empty queue gives mrNo.
    const int answer = Seam().Answers.isEmpty() ? ResultOf(button) : Seam().Answers.dequeue();
    Seam().Boxes.append({title, text, type, buttons, answer, button});
    return answer;
}

bool TPwDialogSeam::TakeFileName(const QString& title, TPwFileDialog::TKind kind, QString& fileName,
                                 const QString& folder)
{
    const QString proposed = fileName;
    // An empty queue and a queued empty name both cancel; the name passed in is logged as Proposed
    // before fileName is overwritten.
    fileName = Seam().FileNames.isEmpty() ? QString() : Seam().FileNames.dequeue();
    Seam().FileDialogs.append({title, kind, fileName, folder, proposed});
    return !fileName.isEmpty();
}

void TPwDialogSeam::SetNextPrintFile(const QString& fileName)
{
    Seam().PrintFiles.enqueue(fileName);
}

bool TPwDialogSeam::TakePrintFile(QString& fileName)
{
    // Unlike the other dialogs, print files are not logged.
    fileName = Seam().PrintFiles.isEmpty() ? QString() : Seam().PrintFiles.dequeue();
    return !fileName.isEmpty();
}

void GiveFocusTo(QWidget* control)
{
    // A null, hidden or disabled control is left alone; its window is activated only when no
    // window is active or the active one is hidden.
    if (!control || !control->isVisible() || !control->isEnabled())
        return;
    if (QWidget* active = QApplication::activeWindow(); !active || !active->isVisible())
        control->activateWindow();
    control->setFocus(Qt::OtherFocusReason);
}

// FControl is a QPointer, so a control destroyed while the dialog runs becomes null, and
// GiveFocusTo then returns without doing anything.
TFocusReturn::TFocusReturn() : FControl(QApplication::focusWidget()) {}

TFocusReturn::~TFocusReturn()
{
    // When the focus already sits on a visible widget, it is left where it is.
    if (QWidget* now = QApplication::focusWidget(); now && now->isVisible())
        return;
    GiveFocusTo(FControl);
}

TPwPrintDialog::TPwPrintDialog(QObject* owner) : TPwCommonDialog(owner) {}

TPwPrintDialog::~TPwPrintDialog() = default;

TPwPrinter* TPwPrintDialog::Printer()
{
    // Kept until the dialog is destroyed, so each Execute shows the printer set up by the one
    // before.
    if (!FPrinter)
        FPrinter = std::make_unique<TPwPrinter>();
    return FPrinter.get();
}

bool TPwPrintDialog::Execute(QWidget* parent)
{
    // In seam mode, a queued file makes the printer print to that file and counts as accepted; no
    // queued file cancels.
    if (TPwDialogSeam::Active()) {
        QString name;
        if (!TPwDialogSeam::TakePrintFile(name))
            return false;
        Printer()->PrintToFile(name);
        return true;
    }
    const TFocusReturn focus;
    // The dialog is a temporary destroyed right after exec returns, while focus is still held.
    return CreateDialog(parent)->exec() == QDialog::Accepted;
}

std::unique_ptr<QPrintDialog> TPwPrintDialog::CreateDialog(QWidget* parent)
{
    auto dialog = std::make_unique<QPrintDialog>(Printer()->SystemPrinter(), parent);
    if (!Title().isEmpty())
        dialog->setWindowTitle(Title());
    dialog->setOption(QAbstractPrintDialog::PrintToFile, true);
    // The platform dialog's button beside the output file shows only "...".
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == QLatin1String("...") && button->accessibleName().isEmpty())
            NameByPhrase(button, QStringLiteral("Accessible.BrowsePrintFile"), dialog.get());
    return dialog;
}

int PwMessageDlg(QWidget* parent, const QString& title, const QString& text, TMsgDlgType type, int buttons,
                 int defaultButton)
{
    if (TPwDialogSeam::Active())
        return TPwDialogSeam::TakeAnswer(title, text, type, buttons, defaultButton);

    const TFocusReturn focus;
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (type) {
    case mtWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case mtError:
        box.setIcon(QMessageBox::Critical);
        break;
    case mtInformation:
        box.setIcon(QMessageBox::Information);
        break;
    case mtConfirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case mtCustom:
        break;
    }
    // Results are matched by button pointer, not by standard button, because mbAll and mbYesToAll
    // would both be YesToAll in Qt.
    QList<std::pair<QAbstractButton*, int>> results;
    const int enterButton = DefaultButton(buttons, defaultButton);
    for (const RButtonMap& b : KButtons) {
        if (!(buttons & b.Button))
            continue;
        // mbAll has no Qt button of its own; give it a plain one.
        QPushButton* button =
            b.Button == mbAll ? box.addButton(QObject::tr("All"), QMessageBox::AcceptRole) : box.addButton(b.Qt);
        // Only Save and Discard get phrase captions, and only while a Translator exists; every
        // other button keeps Qt's text.
        if (const char* phrase = CaptionPhrase(b.Button); phrase && Translator)
            button->setText(Translator->Translate(QLatin1String(phrase)));
        if (b.Button == enterButton)
            box.setDefaultButton(button);
        results.append({button, b.Result});
    }
    // When no known bit is set, a lone OK button is added and answers mrOk.
    if (results.isEmpty())
        results.append({box.addButton(QMessageBox::Ok), mrOk});
    // Qt lets Escape and the close box press a No or a lone button; here they press none.
    TDismissFilter dismiss(&box);
    box.installEventFilter(&dismiss);
    box.exec();
    // Escape or the close box answers mrCancel even when the box has no Cancel button.
    if (dismiss.Dismissed)
        return mrCancel;
    for (const auto& [button, result] : results)
        if (box.clickedButton() == button)
            return result;
    // Also mrCancel when the clicked button matches none of the results.
    return mrCancel;
}

bool PwConfirmDestructive(QWidget* parent, const QString& text, TMsgDlgType type)
{
    // The title is the dlgConfirm phrase, and mbNo as default makes Enter answer No.
    return PwMessageDlg(parent, TrFormat(QStringLiteral("dlgConfirm")), text, type, mbYes | mbNo, mbNo) == mrYes;
}

QString FileDialogStartFolder()
{
    const auto existing = [](const QString& folder) { return !folder.isEmpty() && QDir(folder).exists(); };
    if (TPwFile* project = Global ? Global->File() : nullptr; project && project->IsOpen()) {
        const QString name = project->GetFileName();
        // The project's folder counts only for an open project with a real path; an empty name and
        // ":memory:" are skipped.
        if (!name.isEmpty() && name != QLatin1String(":memory:")) {
            const QString folder = QFileInfo(name).absolutePath();
            if (existing(folder))
                return folder;
        }
    }
    if (Global) {
        // The DefaultPath detail is trimmed, and a relative folder is returned as an absolute path
        // resolved by QDir.
        const QString folder = Global->GetInfo(QStringLiteral("DefaultPath")).trimmed();
        if (existing(folder))
            return QDir(folder).absolutePath();
    }
    return QDir::homePath();
}

QString TPwFileDialog::QtFilter(const QString& filter)
{
    // Parts are read in pairs; an odd last part is ignored. Example: "Projects|*.pwk;*.bak|All|*"
    // becomes "Projects (*.pwk *.bak);;All (*)".
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
    return out.join(QStringLiteral(";;"));
}

bool TPwFileDialog::Execute(QWidget* parent)
{
    // The folder is worked out before the seam check, so the seam log records where the dialog
    // would have started.
    const QString folder = InitialDir.isEmpty() ? FileDialogStartFolder() : InitialDir;
    if (TPwDialogSeam::Active()) {
        QString name = FileName;
        if (!TPwDialogSeam::TakeFileName(Title(), Kind, name, folder))
            return false;
        // A cancelled seam answer leaves FileName as it was.
        FileName = name;
        return true;
    }

    const TFocusReturn focus;
    QFileDialog dialog(parent, Title(), folder, QtFilter(Filter));
    dialog.setAcceptMode(Kind == fdSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A save dialog accepts any name; an open dialog accepts only an existing file.
    dialog.setFileMode(Kind == fdSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (Kind == fdSave && !OverwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // ".pwk" and ".*.json" both name the extension after the last dot.
    const QString ext = DefaultExt.mid(DefaultExt.lastIndexOf('.') + 1);
    if (!ext.isEmpty() && ext != QLatin1String("*"))
        dialog.setDefaultSuffix(ext);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    // Rejecting or selecting nothing leaves FileName as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().first();
    return true;
}
