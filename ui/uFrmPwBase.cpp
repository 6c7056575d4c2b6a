#include "ui/uFrmPwBase.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QShowEvent>
#include <QTextEdit>

#include "data/PwTranslate.h"
#include "ui/uDialogs.h"

namespace {

TfrmPwBase::TModalRunner& ModalRunner()
{
    static TfrmPwBase::TModalRunner runner;
    return runner;
}

} // namespace

TfrmPwBase::TfrmPwBase(QWidget* parent) : QDialog(parent)
{
    InstallGuiTranslation();
    resize(200, 200);
}

TfrmPwBase::~TfrmPwBase()
{
    if (FHost)
        FHost->removeEventFilter(this);
}

void TfrmPwBase::CreateHooks()
{
    // Tab moves on from a memo as from every other control, so a keyboard user is never trapped.
    for (QPlainTextEdit* memo : findChildren<QPlainTextEdit*>())
        memo->setTabChangesFocus(true);
    for (QTextEdit* memo : findChildren<QTextEdit*>())
        memo->setTabChangesFocus(true);
    TranslateForm();
    InitForm();
}

void TfrmPwBase::TranslateForm()
{
    if (Translator)
        Translator->TranslateComponent(this);
    LayoutForm();
}

void TfrmPwBase::SetModalRunner(TModalRunner runner)
{
    ModalRunner() = std::move(runner);
}

int TfrmPwBase::ShowModal()
{
    setResult(mrNone);
    const TFocusReturn focus;
    // Only a dialog scrolls as a whole; a page shown on its own keeps the size it asks for.
    FModalWindow = true;
    ScrollWhenTooLarge();
    if (ModalRunner()) {
        setModal(true);
        show();
        QApplication::processEvents();
        const int answer = ModalRunner()(*this);
        const int r = answer != mrNone ? answer : result();
        hide();
        PwFinishAfterEventSteps();
        return r;
    }
    const int r = exec();
    // What the window's last edits left to write after their handlers is written before the caller frees it.
    PwFinishAfterEventSteps();
    return r;
}

void TfrmPwBase::done(int result)
{
    if (!isWindow())
        return;
    QDialog::done(result);
}

void TfrmPwBase::keyPressEvent(QKeyEvent* event)
{
    // Esc belongs to the window the page sits in, never closes the page.
    if (!isWindow() && event->matches(QKeySequence::Cancel)) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmPwBase::EmbedIn(QWidget* host)
{
    setWindowFlags(Qt::Widget);
    TranslateForm();
    setParent(host, Qt::Widget);
    show();
    move(0, 0);
    if (FHost)
        FHost->removeEventFilter(this);
    FHost = host;
    host->installEventFilter(this);
    setGeometry(ClientRect(host));
    LayoutForm();
}

void TfrmPwBase::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    PwRunReportingAfterEvent([this] {
        FormShow();
        RunLayoutForm();
    });
}

bool TfrmPwBase::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && isWindow()) {
        PwRunReportingAfterEvent([this] {
            RunLayoutForm();
            FormActivate();
        });
    }
    return QDialog::event(event);
}

void TfrmPwBase::RunLayoutForm()
{
    LayoutForm();
    if (FModalWindow && isWindow() && isVisible())
        ScrollWhenTooLarge();
}

QWidget* TfrmPwBase::ContentWidget() const
{
    return FScroll ? FScroll->widget() : const_cast<TfrmPwBase*>(this);
}

QSize TfrmPwBase::ScreenRoom() const
{
    QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!on)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The frame of a window not yet shown is not known: leave room for a usual one.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(16, 40);
    return on->availableGeometry().size() - frame;
}

void TfrmPwBase::FitContent(const QSize& size, bool growOnly)
{
    QWidget* content = ContentWidget();
    const QSize fitted = growOnly ? size.expandedTo(content->minimumSize()) : size;
    if (!FScroll) {
        setMinimumSize(fitted);
        resize(growOnly ? this->size().expandedTo(fitted) : fitted);
        if (FModalWindow && isWindow() && isVisible())
            ScrollWhenTooLarge();
        return;
    }
    content->setMinimumSize(fitted);
    KeepContentWhole(fitted);
    const QSize chrome = this->size() - FScroll->viewport()->size();
    resize((fitted + chrome).boundedTo(ScreenRoom()).expandedTo(growOnly ? this->size() : QSize(0, 0)));
}

void TfrmPwBase::KeepContentWhole(const QSize& wanted)
{
    // An explicit minimum size overrides the layout's: it must never be smaller than what the layout needs
    // or than the controls placed by hand, else they are cut off instead of scrolled to.
    QWidget* content = ContentWidget();
    QSize least = wanted.expandedTo(content->minimumSize());
    if (QLayout* own = content->layout()) {
        own->activate();
        least = least.expandedTo(own->totalMinimumSize());
    } else {
        const QRect placed = content->childrenRect();
        least = least.expandedTo(QSize(placed.x() + placed.width(), placed.y() + placed.height()));
    }
    content->setMinimumSize(least);
}

void TfrmPwBase::ScrollWhenTooLarge()
{
    if (!FScrollsContent || !FModalWindow || !isWindow())
        return;
    const QSize room = ScreenRoom();
    if (FScroll) {
        // A form that set its own minimum size again hands it to its content.
        const QSize wanted = minimumSize();
        if (wanted.width() > room.width() || wanted.height() > room.height()) {
            KeepContentWhole(wanted);
            setMinimumSize(wanted.boundedTo(room));
        }
        if (width() > room.width() || height() > room.height())
            resize(size().boundedTo(room));
        return;
    }
    if (QLayout* own = layout())
        own->activate();
    QSize wanted = size().expandedTo(minimumSize());
    if (QLayout* own = layout())
        wanted = wanted.expandedTo(own->totalMinimumSize());
    if (wanted.width() <= room.width() && wanted.height() <= room.height())
        return;

    const QSize minimum = minimumSize();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("_pnlScrolledContent"));
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (QLayout* own = layout())
        content->setLayout(own); // takes the layout with the controls it places
    for (QWidget* child : children) {
        if (child->parentWidget() != this || child->isWindow())
            continue;
        const bool hidden = child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
        const QRect at = child->geometry();
        child->setParent(content);
        child->setGeometry(at);
        if (!hidden)
            child->show();
    }
    KeepContentWhole(minimum);
    content->resize(wanted);

    FScroll = NewScrollArea(this, QStringLiteral("_scrForm"));
    FScroll->setWidget(content);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(FScroll);
    setMinimumSize(minimum.boundedTo(room));
    resize(wanted.boundedTo(room));
    if (isVisible())
        FScroll->show();
}

bool TfrmPwBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FHost && event->type() == QEvent::Resize)
        setGeometry(ClientRect(FHost));
    return QDialog::eventFilter(watched, event);
}
