#pragma once

#include <memory>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QPrintDialog;
class TPwPrinter;
class QWidget;

enum TMsgDlgType : qint32
{
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4,
};

// Buttons of a message box; combine with |.
enum TMsgDlgBtn : qint32
{
    mbYes = 0x001,
    mbNo = 0x002,
    mbOK = 0x004,
    mbCancel = 0x008,
    mbAbort = 0x010,
    mbRetry = 0x020,
    mbIgnore = 0x040,
    mbAll = 0x080,
    mbNoToAll = 0x100,
    mbYesToAll = 0x200,
    mbClose = 0x400,
    // The answers of a save question in the words of the act; they answer mrYes and mrNo.
    mbSave = 0x800,
    mbDiscard = 0x1000,
};

// Puts the focus on the control, when it can take it; its window is made active again when no window of the
// program is (a dialog just closed), never taken from another window that has the focus.
void GiveFocusTo(QWidget* control);

// Held while a dialog is shown: when it closes, the control that had the focus before gets it back (a window is
// not activated again by itself where no window manager does it), unless the focus went on somewhere else.
class TFocusReturn
{
public:
    TFocusReturn();
    ~TFocusReturn();
    TFocusReturn(const TFocusReturn&) = delete;
    TFocusReturn& operator=(const TFocusReturn&) = delete;

private:
    QPointer<QWidget> FControl;
};

// Shows a modal message box and returns the modal result of the pressed button (mrYes, mrOk...).
// defaultButton is the one Enter presses; 0 means Yes, else OK, else the first button. A question
// whose Yes destroys data passes mbNo or mbCancel.
int PwMessageDlg(QWidget* parent, const QString& title, const QString& text, TMsgDlgType type, int buttons,
                 int defaultButton = 0);

// A question whose Yes destroys data (text names what goes): Yes and No, Enter answers No. True for Yes.
bool PwConfirmDestructive(QWidget* parent, const QString& text, TMsgDlgType type = mtConfirmation);

// Where a file dialog starts: the open project's folder, else the default folder of the locksmith details,
// else the home folder (each only while it exists).
QString FileDialogStartFolder();

// A non-visual dialog component (named like any component; the translator sets its Title).
class TPwCommonDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ Title WRITE SetTitle)

public:
    explicit TPwCommonDialog(QObject* owner = nullptr) : QObject(owner) {}
    QString Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }

private:
    QString FTitle;
};

// Open or save dialog. Filter uses the "Name|*.ext|Name2|*" form; DefaultExt is added to a typed
// name without extension.
class TPwFileDialog : public TPwCommonDialog
{
    Q_OBJECT

public:
    enum TKind
    {
        fdOpen,
        fdSave,
    };
    explicit TPwFileDialog(TKind kind, QObject* owner = nullptr) : TPwCommonDialog(owner), Kind(kind) {}

    TKind Kind;
    QString DefaultExt;
    QString Filter;
    // Empty: the dialog starts in FileDialogStartFolder() at each Execute.
    QString InitialDir;
    // The proposed name (a bare name goes into the start folder); the chosen one after Execute.
    QString FileName;
    bool OverwritePrompt = true;

    // True with FileName set when the user chose a file.
    bool Execute(QWidget* parent = nullptr);

    // Qt's filter text for a "Name|*.ext" filter.
    static QString QtFilter(const QString& filter);
};

// The printer choice: any installed printer or print to a (PDF) file. The dialog keeps its printer, and
// with it the user's last choice, for its whole life.
class TPwPrintDialog : public TPwCommonDialog
{
    Q_OBJECT

public:
    explicit TPwPrintDialog(QObject* owner = nullptr);
    ~TPwPrintDialog() override;

    // Made on first use; it asks the print service for printers only when the dialog is shown.
    TPwPrinter* Printer();
    // True when the user accepted; the printer is then set up for the run.
    bool Execute(QWidget* parent = nullptr);
    // The platform's dialog on Printer, as Execute shows it.
    std::unique_ptr<QPrintDialog> CreateDialog(QWidget* parent = nullptr);

private:
    std::unique_ptr<TPwPrinter> FPrinter;
};

// Answers for message boxes and file dialogs given in advance, so that GUI code runs without a
// user. Active by default on the offscreen and minimal platforms, where nothing may block.
class TPwDialogSeam
{
public:
    struct RShownBox
    {
        QString Title;
        QString Text;
        TMsgDlgType Type;
        int Buttons;
        int Answer;
        int DefaultButton; // the button Enter presses (one mb... value)
    };
    struct RShownFileDialog
    {
        QString Title;
        TPwFileDialog::TKind Kind;
        QString FileName; // '' when it was cancelled
        QString Folder;   // where it started
        QString Proposed; // the name it proposed
    };

    static bool Active();
    static void SetActive(bool active);
    // The next message box answers this modal result; without a queued answer its default
    // button (as PwMessageDlg chooses it) answers.
    static void SetNextAnswer(int modalResult);
    // The next file dialog returns this name; '' (or nothing queued) cancels it.
    static void SetNextFileName(const QString& fileName);
    // The next print dialog prints to this PDF file; '' (or nothing queued) cancels it.
    static void SetNextPrintFile(const QString& fileName);
    static bool TakePrintFile(QString& fileName);
    static const QList<RShownBox>& ShownBoxes();
    static const QList<RShownFileDialog>& ShownFileDialogs();
    // Forgets queued answers and the shown log.
    static void Reset();

    static int TakeAnswer(const QString& title, const QString& text, TMsgDlgType type, int buttons,
                          int defaultButton = 0);
    // fileName comes in as the proposed name and goes out as the answer.
    static bool TakeFileName(const QString& title, TPwFileDialog::TKind kind, QString& fileName,
                             const QString& folder = QString());
};
