#include "ui/uFrmPwBase.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTextEdit>

#include "data/PwTranslate.h"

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
    if (ModalRunner()) {
        setModal(true);
        show();
        QApplication::processEvents();
        const int answer = ModalRunner()(*this);
        const int r = answer != mrNone ? answer : result();
        hide();
        return r;
    }
    return exec();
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
    PwGuard([this] {
        FormShow();
        LayoutForm();
    });
}

bool TfrmPwBase::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && isWindow()) {
        PwGuard([this] {
            LayoutForm();
            FormActivate();
        });
    }
    return QDialog::event(event);
}

bool TfrmPwBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FHost && event->type() == QEvent::Resize)
        setGeometry(ClientRect(FHost));
    return QDialog::eventFilter(watched, event);
}
