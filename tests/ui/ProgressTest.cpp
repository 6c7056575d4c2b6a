#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "ui/uFrmProgress.h"

namespace {

// A global object whose hooks drive a progress window over a shown main window.
class ProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Main = std::make_unique<QWidget>();
        Main->resize(800, 600);
        Main->show();
        G = std::make_unique<TGlobal>();
        TfrmProgress::InstallHooks(*G, Main.get());
    }
    void TearDown() override
    {
        G.reset();
        Main.reset();
    }

    TfrmProgress* Form() const { return Main->findChild<TfrmProgress*>(); }

    std::unique_ptr<QWidget> Main;
    std::unique_ptr<TGlobal> G;
};

TEST_F(ProgressTest, ShowPlacesTheWindowAtTheMainWindowsCentreWithCaptionAndEmptyBar)
{
    EXPECT_EQ(Form(), nullptr) << "made on first use only";
    G->ShowProgress("Loading the project");
    TfrmProgress* form = Form();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isWindow()) << "a child of the main window";
    EXPECT_EQ(form->CaptionLabel()->text(), "Loading the project");
    EXPECT_EQ(form->ProgressBar()->value(), 0);
    EXPECT_FALSE(form->AbortButton()->isVisible());
    EXPECT_GE(form->width(), 300);
    EXPECT_EQ(form->x(), 800 / 2 - form->width() / 2);
    EXPECT_EQ(form->y(), 600 / 2 - form->height() / 2);
}

TEST_F(ProgressTest, ReportsReachTheBarAndHideLeavesNothingVisible)
{
    G->ShowProgress("Coding");
    for (int p : {1, 37, 100}) {
        G->SetProgressPosition(nullptr, p);
        EXPECT_EQ(Form()->ProgressBar()->value(), p);
    }
    Main->setEnabled(false);
    G->HideProgress();
    TfrmProgress* form = Form();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(Main->isEnabled());
    // Reused, and the next operation starts again at 0.
    G->ShowProgress("Again");
    EXPECT_EQ(Form(), form);
    EXPECT_EQ(form->ProgressBar()->value(), 0);
    EXPECT_EQ(form->CaptionLabel()->text(), "Again");
}

TEST_F(ProgressTest, AbortButtonShowsOnlyWhileAHandlerIsSet)
{
    int aborts = 0;
    QObject* sender = nullptr;
    G->ShowProgress("Coding");
    G->SetProgressOnAbort([&](QObject* s) {
        ++aborts;
        sender = s;
    });
    TfrmProgress* form = Form();
    QPushButton* abort = form->AbortButton();
    EXPECT_TRUE(abort->isVisible());
    EXPECT_TRUE(abort->isEnabled());
    abort->click();
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(sender, abort);
    EXPECT_TRUE(form->isVisible()) << "the window itself stops nothing";

    G->HideProgress();
    // The next operation has no handler: no button, and a click does nothing.
    G->ShowProgress("Phantom check");
    EXPECT_FALSE(abort->isVisible());
    abort->click();
    EXPECT_EQ(aborts, 1);

    G->SetProgressOnAbort([&](QObject*) { ++aborts; });
    G->SetProgressOnAbort(TAbortHandler());
    EXPECT_FALSE(abort->isVisible());
}

TEST_F(ProgressTest, AbortClickIsSeenWhileTheWorkReportsProgress)
{
    bool stop = false;
    G->ShowProgress("Coding");
    G->SetProgressOnAbort([&](QObject*) { stop = true; });
    QPushButton* abort = Form()->AbortButton();
    // A queued click stands for the user's: it arrives only when events are
    // processed.
    QMetaObject::invokeMethod(abort, &QPushButton::click, Qt::QueuedConnection);
    int steps = 0;
    while (!stop && steps < 100)
        G->SetProgressPosition(nullptr, ++steps);
    EXPECT_TRUE(stop);
    EXPECT_EQ(steps, 1);
    G->HideProgress();
}

TEST_F(ProgressTest, DestroyedWindowIsForgottenAndTheGlobalObjectFreesIt)
{
    G->ShowProgress("One");
    delete Form();
    EXPECT_EQ(Form(), nullptr);
    G->SetProgressPosition(nullptr, 50); // no window: nothing to move
    G->ShowProgress("Two");
    ASSERT_NE(Form(), nullptr);
    EXPECT_EQ(Form()->CaptionLabel()->text(), "Two");
    G.reset();
    EXPECT_EQ(Form(), nullptr);
}

// Counts the parent changes of the widgets it watches: a progress form never turns from a child into a window or
// back (Qt destroys the native window of a widget that does, under its own handling of the focus).
class TParentChanges : public QObject
{
public:
    void Watch(QWidget* w) { w->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::ParentAboutToChange)
            ++Count;
        return false;
    }
};

// A long task started from a modal dialog (an import, a release, a wizard) shows its progress on top of that
// dialog, not inside the main window beneath it: in a window of its own, made for the task and gone when the task
// ends, so that the next task over a dialog starts with a fresh one. The user may have clicked it meanwhile (it then
// has the focus); Abort works in it; the main window's own form is never a window.
TEST_F(ProgressTest, OverAModalDialogAWindowOfItsOwnStandsOnTopOfIt)
{
    TParentChanges changes;
    auto dialog = std::make_unique<QDialog>(Main.get());
    dialog->resize(400, 300);
    dialog->setModal(true);
    dialog->show();
    ASSERT_EQ(QApplication::activeModalWidget(), dialog.get());

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // The abort handler may come before the window or after it.
        int aborts = 0;
        const auto onAbort = [&](QObject*) { ++aborts; };
        if (run == 1)
            G->SetProgressOnAbort(onAbort);
        G->ShowProgress("Importing keys");
        TfrmProgress* form = dialog->findChild<TfrmProgress*>();
        ASSERT_NE(form, nullptr);
        changes.Watch(form);
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->isWindow()) << "a window of its own, above the dialog";
        EXPECT_EQ(form->parentWidget(), dialog.get());
        ASSERT_NE(form->windowHandle(), nullptr);
        EXPECT_EQ(form->windowHandle()->transientParent(), dialog->windowHandle());
        const QPoint offCentre = form->frameGeometry().center() - dialog->frameGeometry().center();
        EXPECT_LE(offCentre.manhattanLength(), 2) << "centred on the dialog";

        if (run == 0)
            G->SetProgressOnAbort(onAbort);
        ASSERT_TRUE(form->AbortButton()->isVisible());
        form->activateWindow();
        form->AbortButton()->setFocus();
        QApplication::processEvents();
        form->AbortButton()->click();
        EXPECT_EQ(aborts, 1);
        for (int p : {40, 100}) {
            G->SetProgressPosition(nullptr, p);
            EXPECT_EQ(form->ProgressBar()->value(), p);
        }
        const QPointer<TfrmProgress> shown(form);
        G->HideProgress();
        EXPECT_TRUE(shown.isNull()) << "made for the task, gone with it";
        EXPECT_EQ(dialog->findChild<TfrmProgress*>(), nullptr);
        QApplication::processEvents();
    }

    dialog.reset();
    G->ShowProgress("Coding");
    TfrmProgress* form = Form();
    ASSERT_NE(form, nullptr);
    changes.Watch(form);
    EXPECT_FALSE(form->isWindow());
    EXPECT_EQ(form->parentWidget(), Main.get());
    EXPECT_TRUE(form->isVisible());
    G->HideProgress();
    EXPECT_EQ(Form(), form) << "the main window keeps its own for the next task";
    EXPECT_FALSE(form->isWindow());
    EXPECT_EQ(changes.Count, 0);
}

TEST(ProgressPhrases, AbortCaptionIsTranslatedAndNoPhraseIsMissing)
{
    const QString path = QStringLiteral(PW_BINARY_DIR "/pwk.lng");
    ASSERT_TRUE(QFileInfo::exists(path));
    Translator = new TPwTranslate(path);
    Translator->SetLanguage(QStringLiteral("en-US"));
    {
        std::unique_ptr<TfrmProgress> form = TfrmPwBase::Create<TfrmProgress>();
        form->SetOnAbort([](QObject*) {});
        form->show();
        Translator->TranslateComponent(form.get());
        EXPECT_EQ(form->AbortButton()->text(), "&Abort") << "with its mnemonic";
    }
    EXPECT_TRUE(Translator->Missing().isEmpty()) << Translator->Missing().join(", ").toStdString();
    delete Translator;
    Translator = nullptr;
}

TEST(ProgressBatch, WithoutInstalledHooksNoWidgetIsMade)
{
    const auto before = QApplication::allWidgets().size();
    TGlobal g;
    g.ShowProgress("Coding");
    g.SetProgressOnAbort([](QObject*) {});
    g.SetProgressPosition(nullptr, 50);
    g.HideProgress();
    EXPECT_EQ(QApplication::allWidgets().size(), before);
}

} // namespace
