#pragma once

#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "data/uPwFile.h"
#include "tests/TestUtil.h"

class TfrmPwMain;

namespace pwtest {

// Hooks the project file to a plain test system type named "Inline_Generic".
void InstallTestSystemTypes();

// Translator (without phrase file), Global with a settings folder of its own, the system types,
// and the dialog seam answering in advance. Tests of the main window, project window and pages.
class TWindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A saved project with the given keys (and one lock opened by all of them); returns its path.
    QString MakeProjectFile(const QString& name, const QStringList& keyNumbers = {},
                            const QString& systemName = QString());
    // A main window started with the given command line parameters (the window reads them as it is made).
    std::unique_ptr<TfrmPwMain> NewMainWindow(const QStringList& commandLine = {});
    // The next new-system dialogs choose the system type shown as typeText and press the wizard button.
    static void ChooseInNewSystemDialog(const QString& typeText, int wizardButton);
    // Runs the event loop for about ms milliseconds.
    static void Wait(int ms);

    TempDir Home;

private:
    QByteArray FOldHome;
    TPwFileHooks FOldHooks;
};

// While it lives, the program's message boxes are shown for real, as to a user: each runs its own modal event loop
// and takes the focus from the control that had it. Each is answered from that loop with the next of the answers
// (mrYes, mrNo, mrOk ...), then with its default button.
class TRealMessageBoxes
{
public:
    explicit TRealMessageBoxes(QList<int> answers = {});
    ~TRealMessageBoxes();
    TRealMessageBoxes(const TRealMessageBoxes&) = delete;
    TRealMessageBoxes& operator=(const TRealMessageBoxes&) = delete;

    // "title: text" of every box answered so far.
    QStringList Shown;
    // Called as each box is seen, before it is answered.
    std::function<void()> OnBox;

private:
    void AnswerOpenBox();

    QList<int> FAnswers;
    bool FSeamWasActive;
    QTimer FTimer;
};

// Runs the event loop until done() holds, at most about ms milliseconds; false when it did not.
bool WaitUntil(const std::function<bool()>& done, int ms = 10000);

} // namespace pwtest
