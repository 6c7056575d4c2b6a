#pragma once

#include <QPointer>

#include "data/uGlobal.h"
#include "ui/uFrmPwBase.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

// The one progress display behind the global object's progress hooks: a
// borderless panel with the operation's caption, a bar from 0 to 100 and an
// Abort button shown only while an abort handler is set.
//
// A form is what it is made: a child drawn inside the main window, or a
// borderless window of its own. It never turns from one into the other, which
// would destroy its native window under Qt's own handling of the focus.
class TfrmProgress : public TfrmPwBase
{
    Q_OBJECT

public:
    enum class TKind
    {
        Child,  // a child of the parent, drawn inside it
        Window, // a frameless tool window above the parent (a dialog), or alone
    };
    explicit TfrmProgress(QWidget* parent = nullptr, TKind kind = TKind::Window);

    // The button shows, enabled, exactly while a handler is set.
    void SetOnAbort(TAbortHandler handler);
    void SetCaption(const QString& caption);
    void SetPosition(int percent);

    QLabel* CaptionLabel() const { return FLabel; }
    QProgressBar* ProgressBar() const { return FProgress; }
    QPushButton* AbortButton() const { return FAbort; }

    // Points global's progress hooks at one child of mainWindow, made on first
    // use and forgotten when it is destroyed. An operation started while a modal
    // dialog is up shows a window of its own above that dialog instead (a child
    // inside the main window would stand beneath it), made for that operation
    // and deleted when it is hidden. mainWindow may be null (the one form is then
    // a window).
    static void InstallHooks(TGlobal& global, QWidget* mainWindow);

private:
    void btnAbortClick();

    QFrame* FContent;
    QLabel* FLabel;
    QProgressBar* FProgress;
    QPushButton* FAbort;
    TAbortHandler FOnAbort;
};
