/*
 * Qt side of the GUI layer. TQtComponentTexts tells the translator what kind of thing each widget
 * or action is and which objects it owns, and it writes captions, hints and titles back; a static
 * initializer installs it in any program that links this file. Around it sit per-widget properties
 * for border spacing, auto-size and a bound action, and accessible names that follow other
 * widgets' captions through TNameFollower children. There is also a replaceable error display and
 * a queue of steps run once the current event handler has returned. Scroll areas keep the focused
 * control in view, and an application-wide event filter keeps unfocused lists and spin boxes from
 * taking wheel turns and keeps Alt+letter out of text input.
 */
#include "ui/uGuiLayer.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>

#include "data/PwTranslate.h"
#include "data/uPwException.h"
#include "ui/uDialogs.h"

// Registers TBorderSpacing with the meta-type system so it can be stored in a QVariant dynamic
// property.
Q_DECLARE_METATYPE(TBorderSpacing)

namespace {

const char* const KBorderSpacingProperty = "pwBorderSpacing";
const char* const KAutoSizeProperty = "pwAutoSize";
const char* const KActionProperty = "pwAction";

// Function-local static: built on first use and empty until SetPwErrorHandler fills it.
TPwErrorHandler& ErrorHandler()
{
    static TPwErrorHandler handler;
    return handler;
}

// The tab widget that shows this widget as one of its pages, if any.
QTabWidget* TabHost(QWidget* w)
{
    // A QTabWidget shows its pages inside an internal QStackedWidget; indexOf confirms that w
    // really is one of its pages.
    QWidget* stack = w->parentWidget();
    if (!stack || !qobject_cast<QStackedWidget*>(stack))
        return nullptr;
    auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    return tabs && tabs->indexOf(w) >= 0 ? tabs : nullptr;
}

// Keeps a control's accessible name made from the captions of others; lives as a child of each source.
class TNameFollower : public QObject
{
public:
    // Parented to the source, so a follower is deleted with it; FControl is a QPointer, so a
    // control deleted first is just skipped.
    TNameFollower(QObject* source, QWidget* control, std::shared_ptr<std::function<QString()>> name)
        : QObject(source), FControl(control), FName(std::move(name))
    {
    }
    void Refresh()
    {
        if (FControl)
            FControl->setAccessibleName((*FName)());
    }

private:
    QPointer<QWidget> FControl;
    // One name function is shared by all followers of a control, so any of its sources rebuilds
    // the same name.
    std::shared_ptr<std::function<QString()>> FName;
};

void RefreshNamesFrom(QObject* source)
{
    // Only direct children are checked: a caption change refreshes the names that follow this very
    // widget.
    for (QObject* child : source->children())
        if (auto* follower = dynamic_cast<TNameFollower*>(child))
            follower->Refresh();
}

// A popup menu is a window of its own; a submenu is an item of the menu or bar that shows it.
bool IsSubmenu(QMenu* menu)
{
    // The menu's action lists the menu itself plus every menu or menu bar it was added to, so any
    // other object marks a submenu.
    for (QObject* o : menu->menuAction()->associatedObjects())
        if (o != menu)
            return true;
    return false;
}

void AutoSizeAfterText(QWidget* w)
{
    if (!IsAutoSize(w))
        return;
    // A Qt layout owns the geometry of the widgets it manages.
    QWidget* parent = w->parentWidget();
    // The layout would undo the resize, so only widgets outside a layout are adjusted.
    if (parent && parent->layout() && parent->layout()->indexOf(w) >= 0)
        return;
    w->adjustSize();
}

bool IsQtDialog(const QObject* c)
{
    // inherits compares class names, so these dialog classes need no headers here.
    return c->inherits("QFileDialog") || c->inherits("QAbstractPrintDialog") || c->inherits("QPageSetupDialog") ||
           c->inherits("QColorDialog") || c->inherits("QFontDialog");
}

class TQtComponentTexts : public TPwComponentTexts
{
public:
    // The order of tests decides the kind: actions first, then controls holding user data, then
    // buttons bound to an action, menus and labels; any other widget is Windowed.
    TPwComponentKind Kind(QObject* c) const override
    {
        if (auto* action = qobject_cast<QAction*>(c))
            return action->isSeparator() ? TPwComponentKind::Other : TPwComponentKind::MenuItem;
        if (c->inherits("TPwCommonDialog"))
            return TPwComponentKind::CommonDialog;
        // Qt's own dialogs, shown by ours with our title, have texts of their own and no phrases.
        if (IsQtDialog(c))
            return TPwComponentKind::Other;
        auto* w = qobject_cast<QWidget*>(c);
        if (!w)
            return TPwComponentKind::Other;
        // Edit means controls whose text is the user's data rather than a caption.
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w))
            return TPwComponentKind::Edit;
        if (BoundAction(w))
            return TPwComponentKind::BoundToAction;
        if (auto* tool = qobject_cast<QToolButton*>(w); tool && tool->defaultAction())
            return TPwComponentKind::BoundToAction;
        if (auto* menu = qobject_cast<QMenu*>(w))
            return IsSubmenu(menu) ? TPwComponentKind::MenuItem : TPwComponentKind::Other;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A picture is no text label and, unlike a control, has no caption.
            if (!label->pixmap().isNull() || label->movie())
                return TPwComponentKind::Other;
            return TPwComponentKind::Label;
        }
        return TPwComponentKind::Windowed;
    }

    QList<QObject*> OwnedComponents(QObject* c) const override
    {
        QList<QObject*> out;
        // For the application root only parentless top-level widgets are listed; the others are
        // reached through their parents.
        if (c == QCoreApplication::instance()) {
            if (qobject_cast<QApplication*>(c))
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (!w->parent())
                        out << w;
            return out;
        }
        // Edits, lists and tab bars hold only Qt's own parts (viewports, scroll buttons), and so do Qt's dialogs.
        if (Kind(c) == TPwComponentKind::Edit || qobject_cast<QTabBar*>(c) || IsQtDialog(c))
            return out;
        for (QObject* child : c->children())
            out << child;
        // Actions added to a widget without a QObject parent are not among its children, so they
        // are listed here to be translated too.
        if (auto* w = qobject_cast<QWidget*>(c))
            for (QAction* a : w->actions())
                if (!a->parent())
                    out << a;
        return out;
    }

    void SetCaption(QObject* c, TPwComponentKind kind, const QString& text) override
    {
        if (auto* action = qobject_cast<QAction*>(c)) {
            action->setText(text);
            return;
        }
        auto* w = qobject_cast<QWidget*>(c);
        if (!w)
            return;
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            menu->setTitle(text);
        } else if (auto* label = qobject_cast<QLabel*>(w); label && kind == TPwComponentKind::Label) {
            // Plain text, never rich text. A caption label keeps its buddy, so the control beside it
            // keeps the caption as its accessible name and a marked letter as its mnemonic.
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->setText(text);
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            group->setTitle(text);
        } else {
            // A tab page's caption is shown on its tab, so the tab text is updated as well as the
            // page's window title.
            if (QTabWidget* tabs = TabHost(w))
                tabs->setTabText(tabs->indexOf(w), text);
            w->setWindowTitle(text);
        }
        // After any caption change, free auto-size widgets fit the new text and names that follow
        // this widget are rebuilt.
        AutoSizeAfterText(w);
        RefreshNamesFrom(w);
    }

    void SetHint(QObject* c, TPwComponentKind, const QString& hint) override
    {
        if (auto* action = qobject_cast<QAction*>(c)) {
            action->setToolTip(hint);
            action->setStatusTip(hint);
        } else if (auto* menu = qobject_cast<QMenu*>(c)) {
            menu->menuAction()->setToolTip(hint);
            menu->menuAction()->setStatusTip(hint);
        } else if (auto* w = qobject_cast<QWidget*>(c)) {
            if (QTabWidget* tabs = TabHost(w))
                tabs->setTabToolTip(tabs->indexOf(w), hint);
            w->setToolTip(hint);
        }
    }

    void SetTitle(QObject* c, const QString& title) override
    {
        // Common dialogs take the title through their own SetTitle; other widgets get it as window
        // title.
        if (auto* dialog = qobject_cast<TPwCommonDialog*>(c))
            dialog->SetTitle(title);
        else if (auto* w = qobject_cast<QWidget*>(c))
            w->setWindowTitle(title);
        RefreshNamesFrom(c);
    }

    QObject* Application() const override { return QCoreApplication::instance(); }
};

} // namespace

TBorderSpacing GetBorderSpacing(const QWidget* control)
{
    if (!control)
        return {};
    const QVariant v = control->property(KBorderSpacingProperty);
    // An unset or foreign property gives the all-default spacing.
    return v.canConvert<TBorderSpacing>() ? v.value<TBorderSpacing>() : TBorderSpacing{};
}

void SetBorderSpacing(QWidget* control, const TBorderSpacing& spacing)
{
    control->setProperty(KBorderSpacingProperty, QVariant::fromValue(spacing));
}

void SetBorderAround(QWidget* control, int around)
{
    // Read, change one field, write back, so the other spacing fields are kept.
    TBorderSpacing s = GetBorderSpacing(control);
    s.Around = around;
    SetBorderSpacing(control, s);
}

void SetInnerBorder(QWidget* container, int inner)
{
    TBorderSpacing s = GetBorderSpacing(container);
    s.InnerBorder = inner;
    SetBorderSpacing(container, s);
}

QRect ClientRect(const QWidget* container)
{
    if (!container)
        return {};
    if (container->isWindow())
        return container->rect();
    // Rebuilds the style option the group box would use, so the contents rect leaves out its
    // title, check box and frame under the current style.
    if (auto* group = qobject_cast<const QGroupBox*>(container)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.lineWidth = 1;
        option.midLineWidth = 0;
        option.textAlignment = Qt::Alignment(group->alignment());
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxContents;
        if (!group->title().isEmpty())
            option.subControls |= QStyle::SC_GroupBoxLabel;
        if (group->isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        option.features = group->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
        return group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, group);
    }
    return container->contentsRect();
}

bool IsAutoSize(const QWidget* control)
{
    // An explicit setting wins; without one, labels, check boxes and radio buttons size to their
    // text.
    const QVariant v = control->property(KAutoSizeProperty);
    if (v.isValid())
        return v.toBool();
    return qobject_cast<const QLabel*>(control) || control->inherits("QCheckBox") || control->inherits("QRadioButton");
}

void SetAutoSize(QWidget* control, bool on)
{
    control->setProperty(KAutoSizeProperty, on);
    // Switching off keeps the current size; switching on fits the text at once.
    if (on)
        AutoSizeAfterText(control);
}

void BindAction(QAbstractButton* button, QAction* action)
{
    // Stored as a QPointer, so BoundAction gives null once the action is deleted.
    button->setProperty(KActionProperty, QVariant::fromValue(QPointer<QAction>(action)));
    auto sync = [button, action] {
        button->setText(action->text());
        button->setToolTip(action->toolTip());
        button->setIcon(action->icon());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
        // A non-checkable action leaves the button's own checkable state as it is.
        if (action->isCheckable()) {
            button->setCheckable(true);
            button->setChecked(action->isChecked());
        }
    };
    sync();
    // The button is the connection's context, so syncing stops when the button is destroyed; every
    // change of the action is copied across.
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}

QAction* BoundAction(const QObject* control)
{
    const QVariant v = control->property(KActionProperty);
    return v.canConvert<QPointer<QAction>>() ? v.value<QPointer<QAction>>().data() : nullptr;
}

void SetPwErrorHandler(TPwErrorHandler handler)
{
    ErrorHandler() = std::move(handler);
}

void ShowPwError(const QString& message)
{
    // An installed handler replaces the message box entirely.
    if (ErrorHandler()) {
        ErrorHandler()(message);
        return;
    }
    const QString title = Translator ? Translator->Translate(QStringLiteral("Error_Title")) : QStringLiteral("Error");
    // A core-only application has no windows, so the message goes to standard error.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No windows to show a box in.
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(message));
        return;
    }
    PwMessageDlg(QApplication::activeWindow(), title, message, mtError, mbOK);
}

namespace {

struct RAfterEventStep
{
    // Tells a step given no context from one whose context was destroyed, since both leave Context
    // null.
    bool HasContext;
    QPointer<QObject> Context;
    std::function<void()> Step;
};

struct RAfterEventQueue
{
    std::deque<RAfterEventStep> Steps;
    // Posted means a flush is already queued; Running means a flush is under way.
    bool Posted = false;
    bool Running = false;
};

RAfterEventQueue& AfterEventQueue()
{
    static RAfterEventQueue queue;
    return queue;
}

} // namespace

void PwAfterEvent(const QObject* context, std::function<void()> step)
{
    RAfterEventQueue& queue = AfterEventQueue();
    queue.Steps.push_back({context != nullptr, const_cast<QObject*>(context), std::move(step)});
    // Without an application there is no event loop, and no handler to leave.
    if (!QCoreApplication::instance()) {
        PwFinishAfterEventSteps();
        return;
    }
    // Only one flush is queued at a time: three PwAfterEvent calls in one handler post a single
    // invocation that runs all three in order.
    if (queue.Posted)
        return;
    queue.Posted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            // Cleared first, so steps added while these run post a new flush; the loop below may
            // already have run them, leaving that flush nothing to do.
            AfterEventQueue().Posted = false;
            PwFinishAfterEventSteps();
        },
        Qt::QueuedConnection);
}

void PwFinishAfterEventSteps()
{
    RAfterEventQueue& queue = AfterEventQueue();
    // A nested call from inside a step returns at once; the outer loop picks up anything added
    // meanwhile.
    if (queue.Running)
        return;
    queue.Running = true;
    while (!queue.Steps.empty()) {
        // Taken off the queue before it runs, so the step can add new steps safely; they run after
        // it in the same loop.
        RAfterEventStep next = std::move(queue.Steps.front());
        queue.Steps.pop_front();
        // A context that is gone took what the step would work on with it.
        if (next.HasContext && next.Context.isNull())
            continue;
        PwGuard(next.Step);
    }
    queue.Running = false;
}

void PwAfterEventCommand(const QObject* context, std::function<void()> command)
{
    // With no event loop the pending steps run first and then the command, keeping the order a
    // queued call would have.
    if (!QCoreApplication::instance()) {
        PwFinishAfterEventSteps();
        PwGuard(command);
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [hasContext = context != nullptr, guard = QPointer<QObject>(const_cast<QObject*>(context)),
         command = std::move(command)] {
            // A command whose context was destroyed is dropped.
            if (hasContext && guard.isNull())
                return;
            // Pending after-event steps run before the command, so it sees their effects.
            PwFinishAfterEventSteps();
            PwGuard(command);
        },
        Qt::QueuedConnection);
}

bool PwRunReportingAfterEvent(const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (...) {
        // The exception is kept and rethrown later inside PwGuard from the after-event queue,
        // outside the caller's handler; the caller just learns it failed.
        PwAfterEvent(nullptr, [failed = std::current_exception()] { std::rethrow_exception(failed); });
        return false;
    }
}

void HandlePwException(const std::exception& e)
{
    // An abort is silent.
    if (dynamic_cast<const EPwAbort*>(&e))
        return;
    if (auto* pw = dynamic_cast<const EPwError*>(&e)) {
        ShowPwError(pw->Message());
        return;
    }
    ShowPwError(QString::fromUtf8(e.what()));
}

QString CaptionText(const QWidget* w)
{
    if (!w)
        return {};
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text();
    else if (auto* group = qobject_cast<const QGroupBox*>(w))
        text = group->title();
    else
        text = w->windowTitle();
    // A marked letter is the caption's mnemonic, not part of what is read out.
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1String("\x01"), QLatin1String("&"));
    return text.trimmed();
}

void NameAfterCaptions(QWidget* control, std::function<QString()> name, const QList<QWidget*>& sources)
{
    auto shared = std::make_shared<std::function<QString()>>(std::move(name));
    for (QWidget* source : sources)
        if (source)
            new TNameFollower(source, control, shared);
    // The name is set at once; followers only keep it current.
    control->setAccessibleName((*shared)());
}

void NameAfterCaption(QWidget* control, const QWidget* caption)
{
    // If the caption widget is destroyed, CaptionText gets null and the name becomes empty instead
    // of reading a dead widget.
    QPointer<const QWidget> from(caption);
    NameAfterCaptions(control, [from] { return CaptionText(from); }, {const_cast<QWidget*>(caption)});
}

namespace {

class TRowScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override
    {
        // The height is exactly one row of content; the width follows the content.
        return {widget() ? widget()->sizeHint().width() : 0, RowHeight()};
    }
    QSize minimumSizeHint() const override { return {0, RowHeight()}; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QScrollArea::resizeEvent(e);
        // The height follows whether the scroll bar is needed at this width.
        if (height() != RowHeight())
            updateGeometry();
    }

private:
    int RowHeight() const
    {
        if (!widget())
            return 0;
        // A bar shows when the content cannot shrink to the current width; example: content 30
        // high, bar 15 high, no frame gives 45 when too narrow and 30 otherwise.
        const bool bar = widget()->minimumSizeHint().width() > width();
        return widget()->sizeHint().height() + (bar ? horizontalScrollBar()->sizeHint().height() : 0) +
               2 * frameWidth();
    }
};

void SetUpScrollArea(QScrollArea* area, const QString& name)
{
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The area itself takes no focus, so Tab goes straight to its contents.
    area->setFocusPolicy(Qt::NoFocus);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Whatever moves the focus (Tab, a click, a mnemonic, the program), the control it lands on is shown.
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        if (now && area->widget() && area->widget()->isAncestorOf(now) && area->isVisible())
            area->ensureWidgetVisible(now, 10, 10);
    });
}

} // namespace

QScrollArea* NewScrollArea(QWidget* parent, const QString& name)
{
    auto* area = new QScrollArea(parent);
    SetUpScrollArea(area, name);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return area;
}

QScrollArea* NewRowScrollArea(QWidget* parent, const QString& name)
{
    auto* area = new TRowScrollArea(parent);
    SetUpScrollArea(area, name);
    // A row area never scrolls vertically, and its fixed vertical policy holds it at its own
    // height hint.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return area;
}

namespace {

// A list or spin box changes its value under the wheel; one that the user did not click or tab into
// must not change while the page scrolls past it.
bool TakesWheelOnlyWithFocus(const QObject* o)
{
    return qobject_cast<const QComboBox*>(o) || qobject_cast<const QAbstractSpinBox*>(o);
}

// The viewport of the nearest scroll area around w, if any.
QWidget* EnclosingViewport(const QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return p;
    return nullptr;
}

class TInputGuard : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            // Qt hands these the focus on a mere wheel turn, which would let the turn change them.
            if (auto* w = qobject_cast<QWidget*>(watched);
                w && TakesWheelOnlyWithFocus(w) && w->focusPolicy() == Qt::WheelFocus)
                w->setFocusPolicy(Qt::StrongFocus);
            return false;
        case QEvent::Wheel:
            // An unfocused list or spin box passes the turn to the scroll area around it and keeps
            // its value.
            if (auto* w = qobject_cast<QWidget*>(watched); w && TakesWheelOnlyWithFocus(w) && !w->hasFocus()) {
                PassWheelOn(w, static_cast<QWheelEvent*>(event));
                return true;
            }
            return false;
        case QEvent::KeyPress: {
            // Alt+letter is a mnemonic or nothing: never text in an edit, nor a search in a list.
            const auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers();
            // Returning true swallows an Alt+printable key press before the focused widget sees
            // it.
            return (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !key->text().isEmpty() &&
                   key->text().at(0).isPrint();
        }
        default:
            return false;
        }
    }

private:
    static void PassWheelOn(QWidget* w, QWheelEvent* wheel)
    {
        QWidget* viewport = EnclosingViewport(w);
        if (!viewport) {
            wheel->ignore();
            return;
        }
        // The position is mapped into viewport coordinates; every other field of the turn is
        // copied unchanged.
        QWheelEvent scroll(w->mapTo(viewport, wheel->position()), wheel->globalPosition(), wheel->pixelDelta(),
                           wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                           wheel->source());
        QCoreApplication::sendEvent(viewport, &scroll);
        wheel->accept();
    }
};

} // namespace

void InstallInputGuards()
{
    static QPointer<TInputGuard> guard;
    // Installed once, and only in a widget application.
    if (guard || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    guard = new TInputGuard;
    // Parented to the application, so it is deleted with it and the QPointer then reads null.
    guard->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(guard);
}

void InstallGuiTranslation()
{
    static TQtComponentTexts texts;
    // Leaves an already installed instance as it is.
    if (PwComponentTexts() != &texts)
        SetPwComponentTexts(&texts);
}

namespace {
// Any program that links the GUI layer translates its widgets without further set-up.
const bool KInstalled = (InstallGuiTranslation(), true);
} // namespace
