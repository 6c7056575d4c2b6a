/*
 * Tests the form base class, whose Create builds a form and then runs its translate, layout and
 * init hooks in order. TfrmHooks records each hook it overrides in GLog and counts its live
 * instances in GAlive, so a test can check both the order of calls and that every form was freed.
 * ExecuteModal shows a form and runs it through a runner that SetModalRunner can replace, so a
 * test can act while the form is shown. The fixture resets the globals before each test, and
 * afterwards it clears the static runner and error handler and checks that no form leaked.
 */
#include <memory>
#include <stdexcept>
#include <gtest/gtest.h>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QPushButton>
#include <QTimer>

#include "data/PwTranslate.h"
#include "data/uPwException.h"
#include "tests/TestUtil.h"
#include "ui/uFrmPwBase.h"
#include "ui/uLayoutGrid.h"

namespace {

// Hook names in call order; tests clear it after Create so they check only the calls that follow.
QStringList GLog;
bool GFailInit = false;
// Raised in the TfrmHooks constructor and lowered in its destructor; zero at teardown means every
// form was freed, even when an exception ended the test.
int GAlive = 0;

class TfrmHooks : public TfrmPwBase
{
public:
    explicit TfrmHooks(QWidget* parent = nullptr) : TfrmPwBase(parent)
    {
        ++GAlive;
        setObjectName(QStringLiteral("frmHooks"));
        Button = new QPushButton(QStringLiteral("design"), this);
        Button->setObjectName(QStringLiteral("btnOK"));
        GLog << "construct";
    }
    ~TfrmHooks() override { --GAlive; }

    void TranslateForm() override
    {
        GLog << "translate";
        TfrmPwBase::TranslateForm();
    }
    void InitForm() override
    {
        // Logs the caption as InitForm sees it; the test expects "btnOK.Caption" here, not
        // "design", so translation has already run by init.
        GLog << "init:" + Button->text();
        // Lets a test make init fail, to check that Create and ExecuteModal free the half-built
        // form.
        if (GFailInit)
            throw TPwException(QStringLiteral("Error_InitFailed"));
    }
    void LayoutForm() override { GLog << "layout"; }
    void FormShow() override { GLog << "show"; }
    void FormActivate() override { GLog << "activate"; }

    QPushButton* Button;
};

class BaseFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GLog.clear();
        GFailInit = false;
        GAlive = 0;
        // The language file is never written; with it absent, the tests expect captions to read as
        // the object name followed by ".Caption".
        Translator = new TPwTranslate(Dir.File("absent.lng"));
    }
    void TearDown() override
    {
        // The runner and error handler are static, so they are reset here; otherwise a later test
        // would run with this test's lambdas.
        TfrmPwBase::SetModalRunner({});
        SetPwErrorHandler({});
        delete Translator;
        Translator = nullptr;
        EXPECT_EQ(GAlive, 0) << "a form leaked";
    }

    pwtest::TempDir Dir;
};

// Sends the activation event straight to the widget, so the hook runs at once without waiting for
// the platform.
void Activate(QWidget* w)
{
    QEvent e(QEvent::WindowActivate);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST_F(BaseFormTest, CreateTranslatesAndLaysOutBeforeInit)
{
    auto form = TfrmPwBase::Create<TfrmHooks>();
    // Translation and layout come before InitForm, and the window title is translated as well.
    EXPECT_EQ(GLog, (QStringList{"construct", "translate", "layout", "init:btnOK.Caption"}));
    EXPECT_EQ(form->windowTitle(), "frmHooks.Caption");
}

TEST_F(BaseFormTest, ShowRunsTheHandlerThenLayoutAndActivationTheReverse)
{
    auto form = TfrmPwBase::Create<TfrmHooks>();
    GLog.clear();
    form->show();
    Activate(form.get());
    Activate(form.get());
    // Showing logs the show hook and then two layouts; each activation logs a layout and then the
    // activate hook.
    EXPECT_EQ(GLog, (QStringList{"show", "layout", "layout", "activate", "layout", "activate"}));
}

TEST_F(BaseFormTest, RealActivationReachesTheHook)
{
    auto form = TfrmPwBase::Create<TfrmHooks>();
    GLog.clear();
    form->show();
    form->activateWindow();
    // Real activation arrives through the platform's event queue, so events are pumped for up to
    // 20 rounds until the hook fires.
    for (int i = 0; i < 20 && !GLog.contains("activate"); ++i)
        QApplication::processEvents();
    // Only the first four entries are compared, because the platform may deliver more activations
    // of its own.
    EXPECT_EQ(GLog.mid(0, 4), (QStringList{"show", "layout", "layout", "activate"}));
}

TEST_F(BaseFormTest, FailingInitFreesTheFormAndPropagates)
{
    GFailInit = true;
    try {
        TfrmPwBase::Create<TfrmHooks>();
        FAIL() << "no exception";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), "Error_InitFailed");
    }
    EXPECT_EQ(GAlive, 0);
    GLog.clear();
    // ExecuteModal passes the same exception on, and the form is freed before it would be shown.
    EXPECT_THROW(TfrmPwBase::ExecuteModal<TfrmHooks>(), TPwException);
    EXPECT_EQ(GAlive, 0);
    EXPECT_FALSE(GLog.contains("show")) << "a form that failed to init is never shown";
}

TEST_F(BaseFormTest, ExecuteModalReturnsTheModalResultAndFreesTheForm)
{
    struct RCase
    {
        const char* Name;
        std::function<int(TfrmPwBase&)> Runner;
        int Expected;
    };
    // A result the form sets on itself (accept gives mrOk, reject gives mrCancel, SetModalResult
    // its value) wins over the mrNone the runner returns.
    const RCase cases[] = {
        {"runner answers", [](TfrmPwBase&) { return int(mrYes); }, mrYes},
        {"form accepts",
         [](TfrmPwBase& f) {
             f.accept();
             return int(mrNone);
         },
         mrOk},
        {"form rejects",
         [](TfrmPwBase& f) {
             f.reject();
             return int(mrNone);
         },
         mrCancel},
        {"button sets a result",
         [](TfrmPwBase& f) {
             f.SetModalResult(mrNo);
             return int(mrNone);
         },
         mrNo},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.Name);
        bool alive = false;
        // Checks during the run that exactly one form exists and is visible; after ExecuteModal
        // returns, GAlive must be zero.
        TfrmPwBase::SetModalRunner([&](TfrmPwBase& f) {
            alive = GAlive == 1 && f.isVisible();
            return c.Runner(f);
        });
        EXPECT_EQ(TfrmPwBase::ExecuteModal<TfrmHooks>(), c.Expected);
        EXPECT_TRUE(alive);
        EXPECT_EQ(GAlive, 0);
    }
    // The real modal loop, closed from inside it.
    TfrmPwBase::SetModalRunner({});
    // A zero-delay timer fires inside the modal loop that ExecuteModal starts; setting mrNo on the
    // active modal form ends that loop.
    QTimer::singleShot(0, [] {
        if (auto* f = qobject_cast<TfrmPwBase*>(QApplication::activeModalWidget()))
            f->SetModalResult(mrNo);
    });
    EXPECT_EQ(TfrmPwBase::ExecuteModal<TfrmHooks>(), mrNo);
    EXPECT_EQ(GAlive, 0);

    // An exception thrown while the form is shown leaves ExecuteModal, and the form is still
    // freed.
    TfrmPwBase::SetModalRunner([](TfrmPwBase&) -> int { throw std::runtime_error("while shown"); });
    EXPECT_THROW(TfrmPwBase::ExecuteModal<TfrmHooks>(), std::runtime_error);
    EXPECT_EQ(GAlive, 0);
}

TEST_F(BaseFormTest, EmbeddedFormIsTranslatedAgainFillsItsHostAndLeavesWithIt)
{
    auto host = std::make_unique<QWidget>();
    host->resize(300, 200);
    host->show();
    // Released because EmbedIn makes the host its parent; resetting the host then deletes the
    // form, which GAlive confirms.
    TfrmHooks* form = TfrmPwBase::Create<TfrmHooks>().release();
    GLog.clear();
    form->EmbedIn(host.get());
    // Embedding translates and lays the form out again before showing it.
    EXPECT_EQ(GLog, (QStringList{"translate", "layout", "show", "layout", "layout"}));
    EXPECT_FALSE(form->isWindow());
    // The embedded form fills the host at its origin and follows the host when it is resized.
    EXPECT_EQ(form->geometry(), QRect(0, 0, 300, 200));
    host->resize(400, 250);
    EXPECT_EQ(form->size(), QSize(400, 250));
    host.reset();
    EXPECT_EQ(GAlive, 0);
}

// What the show and activation handlers throw is shown once their event is over: a box inside the event would run
// its event loop inside it.
TEST_F(BaseFormTest, HandlerExceptionsGoToTheErrorDisplayAfterTheEventAndAbortsVanish)
{
    QStringList shown;
    SetPwErrorHandler([&](const QString& m) { shown << m; });

    struct TfrmThrows : TfrmHooks
    {
        int Mode = 0;
        void Fail() const
        {
            if (Mode == 0)
                throw TPwException(QStringLiteral("Error_Shown"));
            if (Mode == 1)
                throw EPwAbort();
            throw std::runtime_error("plain");
        }
        void FormShow() override { Fail(); }
        void FormActivate() override { Fail(); }
    };
    // Expected message per mode: the TPwException code, nothing for EPwAbort, and the
    // runtime_error text.
    const QString expected[] = {QStringLiteral("Error_Shown"), QString(), QStringLiteral("plain")};
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        shown.clear();
        auto form = TfrmPwBase::Create<TfrmThrows>();
        form->Mode = mode;
        form->show();
        Activate(form.get());
        // While the events run, nothing may have reached the handler yet.
        EXPECT_TRUE(shown.isEmpty()) << "shown inside the event";
        // A report queued while the events run follows in the next round.
        QApplication::processEvents();
        form.reset();
        QApplication::processEvents();
        // The show and the activation, and the platform's own activation where it gives one.
        if (expected[mode].isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('|')).toStdString();
        } else {
            // At least the show and the explicit activation each report once, and every entry must
            // be the same message.
            EXPECT_GE(shown.size(), 2);
            EXPECT_EQ(shown.count(expected[mode]), shown.size());
        }
    }
}

// A dialog closes on Esc, reject and done; the same form embedded as a page stays shown, and the
// Esc goes on to the window that holds it.
TEST_F(BaseFormTest, EmbeddedFormNeverClosesItself)
{
    struct THost : QWidget
    {
        int Escapes = 0;
        void keyPressEvent(QKeyEvent* e) override
        {
            if (e->key() == Qt::Key_Escape)
                ++Escapes;
        }
    };
    const std::function<void(TfrmPwBase&)> closers[] = {
        [](TfrmPwBase& f) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Esc goes to the button inside the form, as a key press with focus on a control
            // would.
            QApplication::sendEvent(f.findChild<QPushButton*>(), &esc);
        },
        [](TfrmPwBase& f) { f.reject(); },
        [](TfrmPwBase& f) { f.accept(); },
        [](TfrmPwBase& f) { f.done(mrOk); },
        [](TfrmPwBase& f) { f.SetModalResult(mrCancel); },
        [](TfrmPwBase& f) { f.close(); },
    };
    for (std::size_t i = 0; i < std::size(closers); ++i) {
        SCOPED_TRACE(i);
        {
            auto dialog = TfrmPwBase::Create<TfrmHooks>();
            dialog->show();
            closers[i](*dialog);
            // Used as a window, every closer hides the form.
            EXPECT_FALSE(dialog->isVisible()) << "a window closes";
        }
        THost host;
        host.resize(300, 200);
        host.show();
        // The stack host owns the page after EmbedIn and deletes it at the end of each iteration.
        TfrmHooks* page = TfrmPwBase::Create<TfrmHooks>().release();
        page->EmbedIn(&host);
        closers[i](*page);
        EXPECT_TRUE(page->isVisible());
        EXPECT_FALSE(page->isHidden());
        if (i == 0) {
            // Only the Esc closer sends a key; it must reach the host once instead of closing the
            // page.
            EXPECT_EQ(host.Escapes, 1) << "the host sees the Esc";
        }
    }
}

namespace {

// A dialog of many rows, taller than any screen: placed by a Qt layout or, as most forms are, by a layout
// grid that fits the form to them.
class TfrmTall : public TfrmPwBase
{
public:
    // Eighty edits; with a Qt layout they go into the column here, otherwise LayoutForm places
    // them on the grid.
    explicit TfrmTall(bool gridLayout) : FGrid(gridLayout)
    {
        setObjectName(QStringLiteral("frmTall"));
        QVBoxLayout* column = FGrid ? nullptr : new QVBoxLayout(this);
        for (int i = 0; i < 80; ++i) {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(QStringLiteral("edtRow%1").arg(i));
            if (column)
                column->addWidget(edit);
        }
    }
    void LayoutForm() override
    {
        if (!FGrid)
            return;
        TLayoutGrid grid;
        grid.LeftOrigin = 5;
        grid.TopOrigin = 5;
        for (int i = 0; i < 80; ++i)
            grid.AddControls({findChild<QLineEdit*>(QStringLiteral("edtRow%1").arg(i))});
        grid.Arrange();
        // Sizes the form to fit the arranged grid, which makes it taller than the screen.
        grid.FitControl(this, false);
    }

private:
    bool FGrid;
};

} // namespace

// A dialog larger than the screen stays on it and scrolls its content; Tab to a control out of view brings it
// into view; the controls are still found by name on the form.
TEST_F(BaseFormTest, DialogLargerThanTheScreenScrollsAndFollowsTheFocus)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (bool gridLayout : {false, true}) {
        SCOPED_TRACE(gridLayout ? "layout grid" : "Qt layout");
        bool ran = false;
        TfrmPwBase::SetModalRunner([&](TfrmPwBase& form) {
            ran = true;
            QApplication::setActiveWindow(&form);
            QCoreApplication::processEvents();
            EXPECT_LE(form.height(), screen.height());
            EXPECT_LE(form.width(), screen.width());
            auto* last = form.findChild<QLineEdit*>(QStringLiteral("edtRow79"));
            EXPECT_NE(last, nullptr) << "found by name through the scrolled content";
            // The scrolled content is expected three parents up: content widget, viewport, then
            // the scroll area itself.
            auto* area =
                last ? qobject_cast<QScrollArea*>(last->parentWidget()->parentWidget()->parentWidget()) : nullptr;
            EXPECT_NE(area, nullptr);
            if (!area)
                return int(mrCancel);
            EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
            EXPECT_EQ(area->focusPolicy(), Qt::NoFocus) << "Tab goes from control to control, never to the frame";
            // Qt shows the text cursor of an edit, at its start: the edit's left end is in view.
            const auto inView = [&](QWidget* w) {
                const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
                return area->viewport()->rect().contains(r.topLeft()) &&
                       area->viewport()->rect().contains(QPoint(r.left() + 2, r.center().y()));
            };
            // The last of the 80 rows starts below the visible part, so the Tab must scroll it in.
            EXPECT_FALSE(inView(last));
            auto* before = form.findChild<QLineEdit*>(QStringLiteral("edtRow78"));
            before->setFocus();
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(before, &tab);
            EXPECT_TRUE(last->hasFocus());
            EXPECT_TRUE(inView(last));
            // Back to the top by the focus alone, as a click or a mnemonic would move it.
            form.findChild<QLineEdit*>(QStringLiteral("edtRow0"))->setFocus();
            QCoreApplication::processEvents();
            EXPECT_TRUE(inView(form.findChild<QLineEdit*>(QStringLiteral("edtRow0"))));
            return int(mrOk);
        });
        // The argument is passed on to the TfrmTall constructor; both layouts must end in the
        // runner's mrOk.
        EXPECT_EQ(TfrmPwBase::ExecuteModal<TfrmTall>(gridLayout), int(mrOk));
        EXPECT_TRUE(ran);
    }
}

// A dialog that fits, and a form shown as a window of its own (a page), keep their controls where they were.
TEST_F(BaseFormTest, FormsThatNeedNoScrollingKeepTheirControls)
{
    TfrmPwBase::SetModalRunner([](TfrmPwBase& form) {
        // A form that fits keeps its controls as direct children and gets no scroll area.
        EXPECT_EQ(static_cast<TfrmHooks&>(form).Button->parentWidget(), &form);
        EXPECT_EQ(form.findChild<QScrollArea*>(), nullptr);
        return int(mrOk);
    });
    EXPECT_EQ(TfrmPwBase::ExecuteModal<TfrmHooks>(), int(mrOk));
    // A tall form shown as a page, not run as a dialog, is left unscrolled with its edits directly
    // on it.
    auto page = TfrmPwBase::Create<TfrmTall>(false);
    page->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->findChild<QScrollArea*>(), nullptr);
    EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("edtRow0"))->parentWidget(), page.get());
}
