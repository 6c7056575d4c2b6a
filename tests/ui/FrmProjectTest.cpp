#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "tests/ui/FrmPwMainFixture.h"
#include "ui/uFrmProject.h"
#include "ui/uPgGeneral.h"

class FrmProjectTest : public pwtest::TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        Global->File()->NewFile(":memory:");
        Project = TfrmPwBase::Create<TfrmProject>();
    }
    void TearDown() override
    {
        Project.reset();
        TWindowTest::TearDown();
    }
    QPushButton* Button(const char* name) const { return Project->findChild<QPushButton*>(name); }

    std::unique_ptr<TfrmProject> Project;
};

TEST_F(FrmProjectTest, StartsOnTheGeneralPageWithOnlyItsButtonDown)
{
    EXPECT_EQ(Project->ActiveSheet()->objectName(), "tsGeneral");
    EXPECT_TRUE(Button("btnGeneralTab")->isChecked());
    for (const char* name : {"btnHardware", "btnKeySystemTab", "btnKeyMatrixTab", "btnKeysTab", "btnLocksTab",
                             "btnReleasesTab", "btnJobsTab"}) {
        ASSERT_NE(Button(name), nullptr) << name;
        EXPECT_FALSE(Button(name)->isChecked()) << name;
    }
    ASSERT_NE(Project->GeneralPage(), nullptr);
    EXPECT_EQ(Project->GeneralPage()->parentWidget()->objectName(), "tsGeneral");
}

TEST_F(FrmProjectTest, PressingTheShownPagesButtonLeavesItDown)
{
    Button("btnGeneralTab")->click();
    EXPECT_TRUE(Button("btnGeneralTab")->isChecked());
    EXPECT_EQ(Project->ActiveSheet()->objectName(), "tsGeneral");
}

TEST_F(FrmProjectTest, TranslatingAgainCreatesNoSecondPage)
{
    TpgGeneral* general = Project->GeneralPage();
    Project->TranslateForm();
    EXPECT_EQ(Project->GeneralPage(), general);
    EXPECT_EQ(Project->findChildren<TpgGeneral*>().size(), 1);
}

TEST_F(FrmProjectTest, RefreshPagesShowsWhatTheProjectHolds)
{
    Global->File()->SetInfo("CustomerName", "ACME");
    Project->RefreshPages();
    EXPECT_EQ(Project->GeneralPage()->findChild<QLineEdit*>("edtCustomerName")->text(), "ACME");
}

// An editor that writes its value when it loses the focus (as the grids' in-place editors do)
// has written it once the pending edits are committed.
TEST_F(FrmProjectTest, CommittingEndsAnOpenEditor)
{
    Project->show();
    Project->activateWindow();
    QApplication::setActiveWindow(Project.get());
    auto* editor = new QLineEdit(Project->ActiveSheet());
    bool written = false;
    QObject::connect(editor, &QLineEdit::editingFinished, [&] { written = true; });
    editor->show();
    editor->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(editor->hasFocus());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QCoreApplication::sendEvent(editor, &key);
    ASSERT_EQ(editor->text(), "x");
    Project->CommitPendingEdits();
    EXPECT_TRUE(written);
}
