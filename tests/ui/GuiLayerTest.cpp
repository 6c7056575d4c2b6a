/*
 * Exercises the GUI layer's dialog seam, its guarded slots, its steps deferred until a handler is
 * left, action binding and accessible names built from captions. While the seam is active, message
 * boxes and file dialogs take queued answers or fall back to a default without showing anything,
 * and each call is recorded for the test to inspect. Two tests turn the seam off and drive real
 * QMessageBox instances from a zero-delay timer that fires once the box's modal loop runs, and
 * TBoxFallback ends any box still open. Tests that install an error handler collect the reported
 * messages in a list.
 */
#include <memory>
#include <stdexcept>
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "data/PwTranslate.h"
#include "data/uPwException.h"
#include "tests/TestUtil.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uDialogs.h"
#include "ui/uGuiLayer.h"

namespace {

// A real message box is never left hanging: whatever is still open goes after a while.
class TBoxFallback
{
public:
    // Starts a single-shot 3-second timer. When it fires, a message box that is still the active
    // modal widget is ended with result -1, so a scripted action that missed its box cannot block
    // the run. Each loop pass declares one, and leaving the pass destroys the QTimer, which stops
    // it.
    TBoxFallback()
    {
        FTimer.setSingleShot(true);
        QObject::connect(&FTimer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->done(-1);
        });
        FTimer.start(3000);
    }

private:
    QTimer FTimer;
};

class GuiLayerTest : public ::testing::Test
{
protected:
    // Resetting before and after keeps queued answers and recorded boxes from carrying over
    // between tests.
    void SetUp() override { TPwDialogSeam::Reset(); }
    void TearDown() override
    {
        TPwDialogSeam::Reset();
        // Clearing the handler puts error reporting back to the default message box, which the
        // default-display test depends on.
        SetPwErrorHandler({});
    }
};

} // namespace

TEST_F(GuiLayerTest, MessageBoxesTakeQueuedAnswersElseTheirDefaultButton)
{
    ASSERT_TRUE(TPwDialogSeam::Active()) << "tests run offscreen, where nothing may block";
    // Only the first call consumes this answer. Later calls with nothing queued get the first
    // button of their set: Yes for Yes|No, OK for OK|Cancel, Abort for Abort|Ignore.
    TPwDialogSeam::SetNextAnswer(mrNo);
    EXPECT_EQ(PwMessageDlg(nullptr, "T1", "Save?", mtWarning, mbYes | mbNo), mrNo);
    EXPECT_EQ(PwMessageDlg(nullptr, "T2", "Save?", mtWarning, mbYes | mbNo), mrYes);
    EXPECT_EQ(PwMessageDlg(nullptr, "T3", "Gone", mtError, mbOK | mbCancel), mrOk);
    EXPECT_EQ(PwMessageDlg(nullptr, "T4", "Stop?", mtConfirmation, mbAbort | mbIgnore), mrAbort);
    // One record per call, in call order, holding the title, text, type and the answer that was
    // given.
    const auto& boxes = TPwDialogSeam::ShownBoxes();
    ASSERT_EQ(boxes.size(), 4);
    EXPECT_EQ(boxes[0].Title, "T1");
    EXPECT_EQ(boxes[0].Text, "Save?");
    EXPECT_EQ(boxes[0].Answer, mrNo);
    EXPECT_EQ(boxes[2].Type, mtError);
}

TEST_F(GuiLayerTest, FileDialogsTakeQueuedNamesAndCancelWithout)
{
    // A queued name makes Execute return true and replaces FileName. With nothing queued, or with
    // an empty name queued, Execute returns false and leaves FileName unchanged. All three calls
    // are recorded.
    TPwFileDialog dialog(TPwFileDialog::fdOpen);
    dialog.SetTitle("Open");
    dialog.FileName = "before.pwk";
    TPwDialogSeam::SetNextFileName("/tmp/a.pwk");
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "/tmp/a.pwk");
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "/tmp/a.pwk") << "a cancelled dialog keeps the name";
    TPwDialogSeam::SetNextFileName("");
    EXPECT_FALSE(dialog.Execute());
    ASSERT_EQ(TPwDialogSeam::ShownFileDialogs().size(), 3);
    EXPECT_EQ(TPwDialogSeam::ShownFileDialogs()[0].Title, "Open");
    // QtFilter reads the pipe-separated text as description/pattern pairs and joins them with
    // ";;". For example, "JSON|*.json|All|*" becomes "JSON (*.json);;All (*)".
    EXPECT_EQ(TPwFileDialog::QtFilter("Pellwick|*.pwk"), "Pellwick (*.pwk)");
    EXPECT_EQ(TPwFileDialog::QtFilter("JSON|*.json|All|*"), "JSON (*.json);;All (*)");
}

TEST_F(GuiLayerTest, GuardedSlotsReportErrorsWithTheirMessage)
{
    QStringList shown;
    SetPwErrorHandler([&](const QString& m) { shown << m; });
    QPushButton button;
    int mode = 0;
    // PwConnect catches whatever the slot throws. EPwError reports its message, EPwAbort reports
    // nothing, a std::exception reports what(), and anything else reports "Unknown error".
    PwConnect(&button, &QPushButton::clicked, &button, [&](bool) {
        switch (mode) {
        case 0:
            throw EPwError("[TMinQuery.GetParamByName] Param Not Found");
        case 1:
            throw EPwAbort();
        case 2:
            throw std::runtime_error("std");
        default:
            throw 42;
        }
    });
    // The slot captures mode by reference, so each click takes the next branch of the switch.
    for (mode = 0; mode < 4; ++mode)
        button.click();
    EXPECT_EQ(shown, (QStringList{"[TMinQuery.GetParamByName] Param Not Found", "std", "Unknown error"}));
}

// Steps queued in a handler run once it is left, each once, in their order; one queued by a running step follows
// the others; a step whose context is gone is dropped; an error a step throws is reported and the rest still run.
// Finishing the steps runs the waiting ones at once, and nothing inside a running step.
TEST_F(GuiLayerTest, StepsAfterTheHandlerRunInTheirOrderOnceTheHandlerIsLeft)
{
    QStringList shown;
    SetPwErrorHandler([&](const QString& m) { shown << m; });
    QStringList ran;
    QPushButton button;
    auto gone = std::make_unique<QObject>();
    // The PwConnectAfter slot is connected first, so its deferred call is queued before the three
    // steps the second slot queues. That places "clicked 0" ahead of them.
    PwConnectAfter(&button, &QPushButton::clicked, &button, [&](bool checked) {
        ran << QStringLiteral("clicked %1").arg(int(checked));
        // A null context does not count as gone: this step still runs. It was queued while a step
        // was running, so it goes after every step already waiting.
        PwAfterEvent(nullptr, [&] { ran << "queued by a step"; });
        // This call comes from inside a running step, so it does nothing; the next line runs
        // before any other step.
        PwFinishAfterEventSteps();
        ran << "after finishing inside a step";
    });
    PwConnect(&button, &QPushButton::clicked, &button, [&](bool) {
        PwAfterEvent(gone.get(), [&] { ran << "of a context that is gone"; });
        PwAfterEvent(&button, [] { throw EPwError("refused"); });
        PwAfterEvent(&button, [&] { ran << "after the error"; });
        // The context is destroyed after its step was queued, so that step is dropped when its
        // turn comes.
        gone.reset();
    });
    button.click();
    EXPECT_TRUE(ran.isEmpty()) << "nothing runs inside the click's handler";
    QApplication::processEvents();
    EXPECT_EQ(ran, (QStringList{"clicked 0", "after finishing inside a step", "after the error", "queued by a step"}));
    EXPECT_EQ(shown, QStringList{"refused"});

    ran.clear();
    // Called outside any step, PwFinishAfterEventSteps runs this step at once and removes it, so
    // the later event processing does not run it again.
    PwAfterEvent(&button, [&] { ran << "waiting"; });
    PwFinishAfterEventSteps();
    EXPECT_EQ(ran, QStringList{"waiting"});
    QApplication::processEvents();
    EXPECT_EQ(ran, QStringList{"waiting"}) << "run once";
}

TEST_F(GuiLayerTest, DefaultErrorDisplayIsABoxTitledWithTheErrorPhrase)
{
    pwtest::TempDir dir;
    // A translator read from a file that does not exist gives back each phrase name as it is,
    // which is why the title and text below are the names themselves.
    Translator = new TPwTranslate(dir.File("absent.lng"));
    PwGuard([] { throw TPwException("Error_Something"); });
    // The global is deleted and cleared before the assertions, because a failing ASSERT returns
    // from the test and would otherwise leave it set.
    delete Translator;
    Translator = nullptr;
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Title, "Error_Title");
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, "Error_Something");
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Buttons, int(mbOK));
}

TEST_F(GuiLayerTest, BoundButtonsFollowAndTriggerTheirAction)
{
    QWidget form;
    auto* action = new QAction("Save", &form);
    auto* button = new QPushButton(&form);
    // Binding copies the action's text and enabled state to the button and keeps following later
    // changes to them.
    BindAction(button, action);
    EXPECT_EQ(BoundAction(button), action);
    EXPECT_EQ(button->text(), "Save");
    action->setEnabled(false);
    action->setText("Store");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), "Store");
    int fired = 0;
    QObject::connect(action, &QAction::triggered, [&] { ++fired; });
    // The action is enabled again first, because a disabled button ignores click().
    action->setEnabled(true);
    button->click();
    EXPECT_EQ(fired, 1);
}

// A real message box: a button answers its own result; Esc and the window's close box answer
// Cancel, also when the box has no Cancel button (never its No).
TEST_F(GuiLayerTest, DismissedMessageBoxAnswersCancel)
{
    enum TAct
    {
        Escape,
        CloseBox,
        ClickNo,
        ClickYes,
    };
    const struct
    {
        TAct Act;
        int Buttons;
        int Expected;
    } cases[] = {
        {Escape, mbYes | mbNo, mrCancel},
        {CloseBox, mbYes | mbNo, mrCancel},
        {Escape, mbYes | mbNo | mbCancel, mrCancel},
        {ClickNo, mbYes | mbNo, mrNo},
        {ClickYes, mbYes | mbNo, mrYes},
    };
    // With the seam off, PwMessageDlg shows a real box, and the timer below answers it.
    TPwDialogSeam::SetActive(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Act));
        bool reached = false;
        // A zero-delay shot fires only once PwMessageDlg's modal loop processes events, when the
        // box is the active modal widget. If no message box is there, reached stays false and the
        // fallback ends the box.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            reached = true;
            switch (c.Act) {
            case Escape: {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // The key goes to the focused button when one exists, as a real key press would.
                QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &esc);
                break;
            }
            case CloseBox:
                box->close();
                break;
            case ClickNo:
                box->button(QMessageBox::No)->click();
                break;
            case ClickYes:
                box->button(QMessageBox::Yes)->click();
                break;
            }
        });
        // Declared after the scripted shot and destroyed at the end of each pass, so every case
        // gets its own three-second limit.
        const TBoxFallback fallback;
        EXPECT_EQ(PwMessageDlg(nullptr, "Not Saved", "Save?", mtWarning, c.Buttons), c.Expected);
        EXPECT_TRUE(reached);
    }
    TPwDialogSeam::SetActive(true);
}

// A name made from captions follows them when the translator sets them again (a language change); a mnemonic
// mark is not read out.
TEST_F(GuiLayerTest, NamesMadeFromCaptionsFollowTheirTranslation)
{
    QWidget form;
    auto* caption = new QLabel(QStringLiteral("Cylinder order"), &form);
    auto* button = new QPushButton(QStringLiteral("Random"), &form);
    auto* group = new QGroupBox(QStringLiteral("System &Type"), &form);
    auto* list = new QComboBox(group);
    // The QPointer becomes null when the label is deleted, and CaptionText then yields an empty
    // text, as the final check shows.
    const QPointer<QLabel> of(caption);
    NameAfterCaptions(button, [of, button] { return CaptionText(of) + QStringLiteral(" / ") + CaptionText(button); },
                      {caption, button});
    NameAfterCaption(list, group);
    EXPECT_EQ(button->accessibleName(), "Cylinder order / Random");
    EXPECT_EQ(list->accessibleName(), "System Type");

    // Translation is installed so that the SetCaption calls below update the names built from
    // those captions.
    InstallGuiTranslation();
    PwComponentTexts()->SetCaption(caption, TPwComponentKind::Label, QStringLiteral("Zylinderfolge"));
    PwComponentTexts()->SetCaption(button, TPwComponentKind::Windowed, QStringLiteral("Zufall"));
    PwComponentTexts()->SetCaption(group, TPwComponentKind::Windowed, QStringLiteral("Systemart"));
    EXPECT_EQ(button->accessibleName(), "Zylinderfolge / Zufall");
    EXPECT_EQ(list->accessibleName(), "Systemart");
    // A caption that is gone leaves the name as it was.
    delete caption;
    // Setting the button's caption again rebuilds its name, and the deleted label contributes
    // nothing: " / Random".
    PwComponentTexts()->SetCaption(button, TPwComponentKind::Windowed, QStringLiteral("Random"));
    EXPECT_EQ(button->accessibleName(), " / Random");
}

// A save question's buttons say what they do and carry mnemonics; Save is the one Enter presses, Discard answers
// No and Esc cancels.
TEST_F(GuiLayerTest, SaveQuestionOffersSaveDiscardAndCancel)
{
    const pwtest::TEnglishPhrases english;
    const int buttons = mbSave | mbDiscard | mbCancel;
    // With nothing queued, the default button Save answers, and a Save answer maps to mrYes.
    EXPECT_EQ(PwMessageDlg(nullptr, "Not Saved", "Save?", mtWarning, buttons, mbSave), mrYes);
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].DefaultButton, mbSave);

    TPwDialogSeam::SetActive(false);
    for (const auto& [act, expected] :
         {std::pair{QMessageBox::Discard, int(mrNo)}, std::pair{QMessageBox::Save, int(mrYes)},
          std::pair{QMessageBox::Cancel, int(mrCancel)}}) {
        QStringList texts;
        bool saveIsDefault = false;
        // An init-capture copies act, because a structured binding cannot be captured directly
        // before C++20.
        QTimer::singleShot(0, [&, act = act] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            for (QAbstractButton* b : box->buttons())
                texts << b->text();
            saveIsDefault = box->defaultButton() == box->button(QMessageBox::Save);
            box->button(act)->click();
        });
        const TBoxFallback fallback;
        EXPECT_EQ(PwMessageDlg(nullptr, "Not Saved", "Save?", mtWarning, buttons, mbSave), expected);
        EXPECT_TRUE(texts.contains("&Save")) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains("&Discard")) << texts.join('|').toStdString();
        EXPECT_TRUE(saveIsDefault);
    }
    TPwDialogSeam::SetActive(true);
}
