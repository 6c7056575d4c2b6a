#include "ui/uFrmProgress.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

TfrmProgress::TfrmProgress(QWidget* parent) : TfrmPwBase(parent)
{
    setObjectName(QStringLiteral("frmProgress"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setMinimumWidth(300);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    FContent = new QFrame(this);
    FContent->setObjectName(QStringLiteral("_pnlContent"));
    FContent->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FContent->setMinimumWidth(350);
    outer->addWidget(FContent);

    auto* inner = new QVBoxLayout(FContent);
    inner->setContentsMargins(10, 10, 10, 10);
    inner->setSpacing(10);

    FLabel = new QLabel(FContent);
    FLabel->setObjectName(QStringLiteral("_lbl"));
    FLabel->setAlignment(Qt::AlignCenter);
    inner->addWidget(FLabel);

    FProgress = new QProgressBar(FContent);
    FProgress->setObjectName(QStringLiteral("Progress"));
    FProgress->setRange(0, 100);
    FProgress->setValue(0);
    FProgress->setTextVisible(false);
    inner->addWidget(FProgress);

    FAbort = new QPushButton(FContent);
    FAbort->setObjectName(QStringLiteral("btnAbort"));
    FAbort->setText(QStringLiteral("btnAbort.Caption"));
    FAbort->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    FAbort->setVisible(false);
    inner->addWidget(FAbort, 0, Qt::AlignHCenter);
    connect(FAbort, &QPushButton::clicked, this, [this] { PwGuard([this] { btnAbortClick(); }); });
}

void TfrmProgress::SetOnAbort(TAbortHandler handler)
{
    FOnAbort = std::move(handler);
    FAbort->setVisible(bool(FOnAbort));
    FAbort->setEnabled(bool(FOnAbort));
    adjustSize();
}

void TfrmProgress::SetCaption(const QString& caption)
{
    FLabel->setText(caption);
    adjustSize();
}

void TfrmProgress::SetPosition(int percent)
{
    FProgress->setValue(qBound(0, percent, 100));
}

void TfrmProgress::btnAbortClick()
{
    // A copy: the handler may clear itself.
    if (TAbortHandler handler = FOnAbort)
        handler(FAbort);
}

namespace {

// What the installed hooks share: the main window and the one progress window.
struct RProgressState
{
    QPointer<QWidget> MainWindow;
    QPointer<TfrmProgress> Form;
    bool HasMainWindow = false;

    TfrmProgress* GetProgressForm()
    {
        if (!Form) {
            // The main window owns it; a destroyed window is forgotten by the
            // QPointer.
            Form = TfrmPwBase::Create<TfrmProgress>(MainWindow.data()).release();
        }
        return Form;
    }
};

} // namespace

void TfrmProgress::InstallHooks(TGlobal& global, QWidget* mainWindow)
{
    auto state = std::make_shared<RProgressState>();
    state->MainWindow = mainWindow;
    state->HasMainWindow = mainWindow != nullptr;

    TProgressHooks hooks;
    hooks.Show = [state](const QString& caption) {
        if (state->HasMainWindow && !state->MainWindow)
            return; // the main window is gone: the program is shutting down
        TfrmProgress* form = state->GetProgressForm();
        form->SetCaption(caption);
        form->SetPosition(0);
        // Drawn inside the main window, the progress would stand beneath a modal dialog that started the task:
        // over one it is a window of its own on top of that dialog, and a child of it, so Abort stays usable.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != state->MainWindow && modal != form) {
            if (form->parentWidget() != modal || !form->isWindow())
                form->setParent(modal, Qt::Dialog | Qt::FramelessWindowHint);
            form->adjustSize();
            const QRect over = modal->frameGeometry();
            form->move(over.x() + over.width() / 2 - form->width() / 2,
                       over.y() + over.height() / 2 - form->height() / 2);
        } else if (QWidget* main = state->MainWindow) {
            if (form->parentWidget() != main || form->isWindow())
                form->setParent(main, Qt::Widget);
            form->adjustSize();
            form->move(main->width() / 2 - form->width() / 2, main->height() / 2 - form->height() / 2);
        }
        form->show();
        form->raise();
        form->repaint();
    };
    hooks.SetPosition = [state](int percent) {
        if (TfrmProgress* form = state->Form) {
            form->SetPosition(percent);
            form->repaint();
        }
        QApplication::processEvents();
    };
    hooks.SetOnAbort = [state](const TAbortHandler& handler) {
        if (state->HasMainWindow && !state->MainWindow)
            return;
        if (!handler && !state->Form)
            return; // nothing to clear on a window that does not exist
        state->GetProgressForm()->SetOnAbort(handler);
    };
    hooks.Hide = [state] {
        if (TfrmProgress* form = state->Form) {
            form->SetOnAbort(TAbortHandler());
            form->hide();
            // Back to the main window, so that a dialog it stood over does not take it along when it goes.
            if (QWidget* main = state->MainWindow; main && form->parentWidget() != main)
                form->setParent(main, Qt::Widget);
        }
        if (QWidget* main = state->MainWindow)
            main->setEnabled(true);
        QApplication::processEvents();
    };
    hooks.Free = [state] { delete state->Form.data(); };
    global.SetProgressHooks(std::move(hooks));
}
