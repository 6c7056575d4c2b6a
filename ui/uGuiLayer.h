#pragma once

#include <exception>
#include <functional>
#include <utility>
#include <QObject>
#include <QList>
#include <QRect>
#include <QString>

class QAbstractButton;
class QAction;
class QScrollArea;
class QWidget;

// Modal results in the numbering that callers and stored answers rely on.
enum TModalResult : qint32
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
    mrClose = 11,
};

// Spacing around a control that the layout grid adds to its cell; InnerBorder is the margin a
// container keeps inside its client area.
struct TBorderSpacing
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Around = 0;
    int InnerBorder = 0;
};

TBorderSpacing GetBorderSpacing(const QWidget* control);
void SetBorderSpacing(QWidget* control, const TBorderSpacing& spacing);
// Shorthand for the common "border spacing N" (Around).
void SetBorderAround(QWidget* control, int around);
void SetInnerBorder(QWidget* container, int inner);

// The area of a container in which child controls are placed, in the container's coordinates
// (below a group box's title, inside a frame's border).
QRect ClientRect(const QWidget* container);

// Controls that size themselves to their text when it changes (labels, check boxes and radio
// buttons by default).
bool IsAutoSize(const QWidget* control);
void SetAutoSize(QWidget* control, bool on);

// Binds a button to an action: the button shows the action's texts and state and triggers it.
// A bound control is left alone by the translator, the action supplies its texts.
void BindAction(QAbstractButton* button, QAction* action);
QAction* BoundAction(const QObject* control);

// Receives the message of every exception that a guarded slot or event handler let through.
using TPwErrorHandler = std::function<void(const QString& message)>;
// An empty handler restores the default: a message box titled with the phrase "Error_Title".
void SetPwErrorHandler(TPwErrorHandler handler);
void ShowPwError(const QString& message);
// Hands the exception to the error display; a silent abort shows nothing.
void HandlePwException(const std::exception& e);

// Runs f; no exception leaves it: they go to the error display, EPwAbort is swallowed.
template <typename F> void PwGuard(F&& f) noexcept
{
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        HandlePwException(e);
    } catch (...) {
        ShowPwError(QStringLiteral("Unknown error"));
    }
}

// QObject::connect with the slot run under PwGuard.
template <typename Sender, typename Signal, typename Func>
QMetaObject::Connection PwConnect(Sender* sender, Signal signal, const QObject* context, Func func)
{
    return QObject::connect(sender, signal, context,
                            [func = std::move(func)](auto&&... args) { PwGuard([&] { func(args...); }); });
}

// Runs step once Qt has left the handler it is in: a view's commit or close of an editor, a delegate's
// setModelData, the end of an edit or a focus leaving it, any event handler. A question, warning or error box the
// step shows then runs its event loop under no widget that Qt is still working on (a nested loop there closes and
// deletes what the handler still holds). Steps run once each, in the order they were queued, under PwGuard; one
// whose context is gone by then is dropped.
void PwAfterEvent(const QObject* context, std::function<void()> step);
// Runs the steps queued so far now, for a command that must see every ended edit written first (Save, a refill of
// a list). Inside a running step it does nothing: the steps queued meanwhile follow that one.
void PwFinishAfterEventSteps();

// Runs a command once the handler that asked for it is left, as PwAfterEvent does, but outside the steps: a command
// that ends the edits still open (a close, an open, a window of its own) must see them written, which inside a step
// would wait until the step is over. The steps queued before it run first; under PwGuard, not at all once context
// is gone.
void PwAfterEventCommand(const QObject* context, std::function<void()> command);

// Runs action now, inside the handler, for what must be done before the handler returns; what it throws is shown
// after the handler (PwAfterEvent). False when it threw.
bool PwRunReportingAfterEvent(const std::function<void()>& action);

// PwConnect whose slot runs as a step after the handler that emitted the signal (PwAfterEvent); the signal's
// arguments are copied.
template <typename Sender, typename Signal, typename Func>
QMetaObject::Connection PwConnectAfter(Sender* sender, Signal signal, const QObject* context, Func func)
{
    return QObject::connect(sender, signal, context, [context, func = std::move(func)](const auto&... args) {
        PwAfterEvent(context, [func, args...] { func(args...); });
    });
}

// The text a caption shows: a label's or button's text, a group's title, else the window title; without the
// mnemonic mark.
QString CaptionText(const QWidget* w);
// For a control that has no caption label of its own: its accessible name is made by name() and made again
// whenever the translator sets the caption of one of the sources.
void NameAfterCaptions(QWidget* control, std::function<QString()> name, const QList<QWidget*>& sources);
// The accessible name is the caption's text (a group's title, a label that cannot be its buddy).
void NameAfterCaption(QWidget* control, const QWidget* caption);

// A frameless scroll area that resizes its content to the room it has (never below the content's minimum
// size), takes no focus itself and scrolls each control that gets the focus into view.
QScrollArea* NewScrollArea(QWidget* parent, const QString& name);
// The same for one row of controls: it scrolls sideways only, and is as tall as the row (and its scroll bar,
// while the row is wider than the room it has), so that a row wider than the screen never widens its window.
QScrollArea* NewRowScrollArea(QWidget* parent, const QString& name);

// Program-wide rules of the keyboard and the mouse wheel, installed once the application object exists:
// a drop-down list or spin box takes the wheel only while it has the keyboard focus (else the wheel scrolls
// the view it sits in), and a key pressed with Alt never types text. Harmless to call again.
void InstallInputGuards();

// Teaches the translator how Qt's widgets carry captions and hints. Called by the forms before
// they translate; harmless to call again.
void InstallGuiTranslation();
