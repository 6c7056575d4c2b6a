#include "ui/uFrmProgress.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

TfrmProgress::TfrmProgress(QWidget* parent, TKind kind) : TfrmPwBase(parent)
{
    setObjectName(QStringLiteral("frmProgress"));
    // Set once, before there is a native window, and never again.
    if (kind == TKind::Child) {
        setWindowFlags(Qt::Widget);
    } else {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        // The dialog below keeps the keyboard; a click still reaches Abort.
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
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

// What the installed hooks share: the main window, its progress child, and the window of the operation that runs
// over a dialog.
struct RProgressState
{
    QPointer<QWidget> MainWindow;
    QPointer<TfrmProgress> Form;
    QPointer<TfrmProgress> OverDialog;
    // The form the running operation shows, and its abort handler (set before or after the form is shown).
    QPointer<TfrmProgress> Shown;
    TAbortHandler Abort;
    bool HasMainWindow = false;

    TfrmProgress* GetProgressForm()
    {
        if (!Form) {
            // The main window owns it; a destroyed form is forgotten by the QPointer.
            const auto kind = MainWindow ? TfrmProgress::TKind::Child : TfrmProgress::TKind::Window;
            Form = TfrmPwBase::Create<TfrmProgress>(MainWindow.data(), kind).release();
        }
        return Form;
    }
    // The form of the operation that starts now: over a modal dialog a new window above it, else the main window's.
    TfrmProgress* FormFor(QWidget* modal)
    {
        if (OverDialog && (OverDialog->parentWidget() != modal || !modal))
            DropOverDialog();
        if (!modal)
            return GetProgressForm();
        if (!OverDialog)
            OverDialog = TfrmPwBase::Create<TfrmProgress>(modal, TfrmProgress::TKind::Window).release();
        return OverDialog;
    }
    void DropOverDialog()
    {
        if (TfrmProgress* form = OverDialog) {
            OverDialog = nullptr;
            form->hide();
            delete form;
        }
    }
    // What an abort handler or a report reaches: the form shown, else the main window's.
    TfrmProgress* Current() { return Shown ? Shown.data() : GetProgressForm(); }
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
        // Drawn inside the main window, the progress would stand beneath a modal dialog that started the task.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == state->MainWindow || qobject_cast<TfrmProgress*>(modal))
            modal = nullptr;
        TfrmProgress* form = state->FormFor(modal);
        if (state->Shown && state->Shown != form)
            state->Shown->hide();
        state->Shown = form;
        form->SetOnAbort(state->Abort);
        form->SetCaption(caption);
        form->SetPosition(0);
        form->adjustSize();
        if (modal) {
            const QRect over = modal->frameGeometry();
            form->move(over.x() + over.width() / 2 - form->width() / 2,
                       over.y() + over.height() / 2 - form->height() / 2);
        } else if (QWidget* main = state->MainWindow) {
            form->move(main->width() / 2 - form->width() / 2, main->height() / 2 - form->height() / 2);
        }
        form->show();
        form->raise();
        form->repaint();
    };
    hooks.SetPosition = [state](int percent) {
        if (TfrmProgress* form = state->Shown ? state->Shown.data() : state->Form.data()) {
            form->SetPosition(percent);
            form->repaint();
        }
        QApplication::processEvents();
    };
    hooks.SetOnAbort = [state](const TAbortHandler& handler) {
        if (state->HasMainWindow && !state->MainWindow)
            return;
        state->Abort = handler;
        if (!handler && !state->Shown && !state->Form)
            return; // nothing to clear on a window that does not exist
        state->Current()->SetOnAbort(handler);
    };
    hooks.Hide = [state] {
        state->Abort = TAbortHandler();
        if (TfrmProgress* form = state->Shown ? state->Shown.data() : state->Form.data()) {
            form->SetOnAbort(TAbortHandler());
            form->hide();
        }
        state->Shown = nullptr;
        // The window over a dialog was made for this operation.
        state->DropOverDialog();
        if (QWidget* main = state->MainWindow)
            main->setEnabled(true);
        QApplication::processEvents();
    };
    hooks.Free = [state] {
        state->DropOverDialog();
        delete state->Form.data();
    };
    global.SetProgressHooks(std::move(hooks));
}
