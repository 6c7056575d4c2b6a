/*
 * Drives the wizard picker dialog and the simple and tree wizards it starts, without ever blocking
 * on a modal loop. WizardDialogTest installs a modal runner, so each dialog the code would show is
 * handed to the next scripted step. A step works the dialog's widgets, found by object name, and
 * returns what the runner should give back. The tests then read the result from the open project
 * in Global->File() and the stored settings in Global->GetInfo. TreeDialogTest keeps one tree
 * wizard shown for each test and edits it directly, with no runner in between.
 */
#include <functional>
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uProjectWizard.h"
#include "keying/uWizard_SimpleDialog.h"
#include "keying/uWizard_TreeDialog.h"
#include "tests/WindowFixture.h"
#include "ui/uDialogs.h"
#include "ui/uFrmPwMain.h"
#include "ui/uFrmSelectWizard.h"

namespace {

template <class T> T* Child(const QObject* form, const char* name)
{
    // Returns null when no child has that object name, after recording a non-fatal failure that
    // names it.
    T* child = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Positions passed to WizardButton and Choose to pick one wizard of the dialog.
enum TWizardIndex
{
    wiSimple = 0,
    wi2Level = 1,
    wiTree = 2,
    wiBlank = 3,
};

class WizardDialogTest : public pwtest::TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        // Runs before any form is created, so WizardCount and WizardClass have their entries.
        RegisterProjectWizards();
    }
    void TearDown() override
    {
        // An empty runner replaces the one that captures this fixture, so it cannot be called
        // after the fixture is gone.
        TfrmPwBase::SetModalRunner({});
        TWindowTest::TearDown();
    }

    // Each shown dialog gets the next step; a missing step cancels.
    void RunSteps(std::vector<std::function<int(TfrmPwBase&)>> steps)
    {
        FSteps = std::move(steps);
        FShown.clear();
        // Records each form's object name, then picks the step whose index is the number of forms
        // shown so far minus one; the third dialog gets FSteps[2], and any dialog past the list
        // gets mrCancel.
        TfrmPwBase::SetModalRunner([this](TfrmPwBase& form) {
            FShown << form.objectName();
            const std::size_t step = std::size_t(FShown.size() - 1);
            return step < FSteps.size() ? FSteps[step](form) : int(mrCancel);
        });
    }

    // Selects the preset by its name and clicks the wizard's ">>>" button.
    static std::function<int(TfrmPwBase&)> Choose(const QString& preset, int wizard)
    {
        // The preset is captured by value, so the step stays valid after Choose returns.
        return [preset, wizard](TfrmPwBase& form) {
            auto& select = dynamic_cast<TfrmSelectWizard&>(form);
            QComboBox* combo = Child<QComboBox>(&select, "cmbSystemType");
            combo->setCurrentIndex(combo->findText(preset));
            select.WizardButton(wizard)->click();
            return int(mrNone);
        };
    }

    // Whether a project is open right now, read from the global project file.
    static bool ProjectOpen() { return Global->File()->IsOpen(); }

    // The scripted answers, in the order dialogs are expected to appear.
    std::vector<std::function<int(TfrmPwBase&)>> FSteps;
    // Object names of the dialogs shown, in order; tests compare it to prove which dialogs
    // appeared.
    QStringList FShown;
};

TEST_F(WizardDialogTest, WizardsAreEnabledOnlyWithARealPresetChosen)
{
    auto form = TfrmPwBase::Create<TfrmSelectWizard>();
    QComboBox* combo = Child<QComboBox>(form.get(), "cmbSystemType");
    ASSERT_GT(combo->count(), 1);
    EXPECT_EQ(combo->itemText(0), "SelectASystemType");
    EXPECT_EQ(combo->currentIndex(), 0);
    // Asserted before the loop, which reads every box up to the last one.
    ASSERT_EQ(form->WizardBox(WizardCount() - 1) != nullptr, true);
    for (int i = 0; i < WizardCount(); ++i) {
        EXPECT_EQ(form->WizardBox(i)->title(), WizardClass(i)->GetName());
        EXPECT_EQ(form->WizardButton(i)->text(), ">>>");
        EXPECT_FALSE(form->WizardButton(i)->isEnabled());
    }
    // Choosing a real preset enables every wizard's button; going back to the placeholder disables
    // them all again.
    combo->setCurrentIndex(combo->findText("Arrow"));
    for (int i = 0; i < WizardCount(); ++i)
        EXPECT_TRUE(form->WizardButton(i)->isEnabled());
    combo->setCurrentIndex(0);
    for (int i = 0; i < WizardCount(); ++i)
        EXPECT_FALSE(form->WizardButton(i)->isEnabled());
    // A click that reaches the handler all the same starts nothing.
    RunSteps({[](TfrmPwBase& f) {
        dynamic_cast<TfrmSelectWizard&>(f).WizardButtonClick(dynamic_cast<TfrmSelectWizard&>(f).WizardButton(wiBlank));
        return int(mrNone);
    }});
    // The step calls the click handler directly and returns mrNone; the dialog still ends as
    // cancelled and no project opens.
    EXPECT_EQ(form->Run(), mrCancel);
    EXPECT_FALSE(ProjectOpen());
    EXPECT_EQ(form->width(), 570);
}

TEST_F(WizardDialogTest, ThePresetUsedLastIsPreselectedWhileItExists)
{
    // A stored name that still exists is preselected; a deleted or empty one falls back to the
    // placeholder, and the blank wizard is enabled only for a real preset.
    const std::pair<const char*, const char*> cases[] = {
        {"Falcon", "Falcon"},
        {"A preset that was deleted", "SelectASystemType"},
        {"", "SelectASystemType"},
    };
    for (const auto& [stored, shown] : cases) {
        Global->SetInfo("LastSystemType", stored);
        auto form = TfrmPwBase::Create<TfrmSelectWizard>();
        EXPECT_EQ(Child<QComboBox>(form.get(), "cmbSystemType")->currentText(), shown) << stored;
        EXPECT_EQ(form->WizardButton(wiBlank)->isEnabled(), QString(shown) != "SelectASystemType");
    }
}

TEST_F(WizardDialogTest, ACancelledWizardReturnsToTheDialogWithNoProject)
{
    // Picker, simple wizard cancelled, then the picker shown again and cancelled too, so a
    // cancelled wizard leads back to the picker.
    RunSteps({Choose("Arrow", wiSimple), [](TfrmPwBase&) { return int(mrCancel); },
              [](TfrmPwBase&) { return int(mrCancel); }});
    EXPECT_EQ(TfrmSelectWizard::Execute(), mrCancel);
    EXPECT_EQ(FShown, QStringList({"frmSelectWizard", "frmWizard_Simple", "frmSelectWizard"}));
    EXPECT_FALSE(ProjectOpen());
    // The preset is remembered even though nothing was built.
    EXPECT_EQ(Global->GetInfo("LastSystemType"), "Arrow");
}

TEST_F(WizardDialogTest, BlankWizardOpensAnEmptyUnnamedProjectInTheMainWindow)
{
    auto main = NewMainWindow();
    RunSteps({Choose("Arrow", wiBlank)});
    main->actFileNewExecute();
    // The blank wizard shows no dialog of its own, so only the picker appears.
    EXPECT_EQ(FShown, QStringList({"frmSelectWizard"}));
    ASSERT_TRUE(ProjectOpen());
    EXPECT_EQ(Global->File()->KeyCount(), 0);
    EXPECT_EQ(Global->File()->GetFileName(), ":memory:");
    EXPECT_EQ(Global->File()->GetSystemTypeName(), "Inline_Generic");
    EXPECT_NE(main->ProjectWindow(), nullptr);
    // No file name yet, so the title is the caption alone.
    EXPECT_EQ(main->windowTitle(), "frmPwMain.Caption");
    EXPECT_TRUE(main->Action("actFileNew")->isEnabled());
}

TEST_F(WizardDialogTest, SimpleWizardBuildsWithTheChosenSizesAndRemembersTheScheme)
{
    auto main = NewMainWindow();
    auto sizes = [](TfrmPwBase& f) {
        auto& form = dynamic_cast<TfrmWizard_Simple&>(f);
        // Defaults first, then two master keys of three keys each with serial numbering.
        EXPECT_EQ(Child<QSpinBox>(&form, "edtMKCount")->value(), 3);
        EXPECT_EQ(Child<QSpinBox>(&form, "edtKeyPerMK")->value(), 64);
        EXPECT_EQ(Child<QSpinBox>(&form, "edtMKCount")->maximum(), 1024);
        QComboBox* schemes = Child<QComboBox>(&form, "cmbNumberSystem");
        EXPECT_EQ(schemes->count(), 5);
        EXPECT_EQ(schemes->currentData().toString(), "TNumbering_USSelective");
        Child<QSpinBox>(&form, "edtMKCount")->setValue(2);
        Child<QSpinBox>(&form, "edtKeyPerMK")->setValue(3);
        schemes->setCurrentIndex(schemes->findData("TNumbering_Serial"));
        Child<QPushButton>(&form, "btnOk")->click();
        return int(mrNone);
    };
    RunSteps({Choose("Arrow", wiSimple), sizes});
    main->actFileNewExecute();
    ASSERT_TRUE(ProjectOpen());
    // Six keys under two master keys make 6 locks; the nine keys include one more key at order 0,
    // because order 1 already holds MK01.
    EXPECT_EQ(Global->File()->KeyCount(), 9);
    EXPECT_EQ(Global->File()->LockCount(), 6);
    EXPECT_EQ(Global->File()->GetKeyByOrder(1)->Number, "MK01");
    EXPECT_EQ(Global->GetInfo("LastNumberingSystem"), "TNumbering_Serial");
    EXPECT_NE(main->ProjectWindow(), nullptr);

    auto form = TfrmPwBase::Create<TfrmWizard_Simple>();
    form->show();
    // A new form preselects the numbering scheme saved by the run above.
    EXPECT_EQ(Child<QComboBox>(form.get(), "cmbNumberSystem")->currentData().toString(), "TNumbering_Serial");
    EXPECT_EQ(Child<QSpinBox>(form.get(), "edtMKCount")->accessibleName(), "lblMKCount.Caption");
    // The Ok button's bottom edge lies inside the form's height.
    EXPECT_LE(Child<QPushButton>(form.get(), "btnOk")->geometry().bottom(), form->height());
}

TEST_F(WizardDialogTest, AFailedNewSystemIsClosedAndTheErrorShown)
{
    // A preset whose system type is not known, saved so that it shows in the picker.
    RPreset stray;
    stray.SystemType = "NoSuchType";
    stray.Name = "Stray preset";
    stray.Settings = "NumberPins=6";
    ASSERT_TRUE(Global->SavePreset(stray));
    auto main = NewMainWindow();
    RunSteps({Choose("Stray preset", wiBlank)});
    QAction* newAction = main->Action("actFileNew");
    newAction->trigger();
    // The failed system is closed again: no project and no project window are left, and exactly
    // one error box mentions the unknown type.
    EXPECT_FALSE(ProjectOpen());
    EXPECT_EQ(main->ProjectWindow(), nullptr);
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes()[0].Text.contains("UnknownSystemType"));
}

class TreeDialogTest : public WizardDialogTest
{
protected:
    void SetUp() override
    {
        WizardDialogTest::SetUp();
        // Shown before each test, so visibility checks such as isVisibleTo hold as on screen.
        Form = TfrmPwBase::Create<TfrmWizard_Tree>();
        Form->show();
    }
    void TearDown() override
    {
        // The form is destroyed before the base tear-down runs.
        Form.reset();
        WizardDialogTest::TearDown();
    }
    QTreeWidgetItem* Root() const { return Child<QTreeWidget>(Form.get(), "tv")->topLevelItem(0); }
    void Select(QTreeWidgetItem* item) { Child<QTreeWidget>(Form.get(), "tv")->setCurrentItem(item); }
    // Schemes are found by the class name kept in each item's data, not by the text shown.
    void UseScheme(const char* className)
    {
        Child<QComboBox>(Form.get(), "cmbNumberSystem")
            ->setCurrentIndex(
                Child<QComboBox>(Form.get(), "cmbNumberSystem")->findData(QString::fromLatin1(className)));
    }

    std::unique_ptr<TfrmWizard_Tree> Form;
};

TEST_F(TreeDialogTest, ChildCountEditingFollowsTheRules)
{
    ASSERT_EQ(Child<QTreeWidget>(Form.get(), "tv")->topLevelItemCount(), 1);
    EXPECT_TRUE(Root()->isSelected());
    EXPECT_EQ(Root()->text(0), "AA");
    EXPECT_EQ(Child<QLineEdit>(Form.get(), "edtChildCount")->text(), "0");
    EXPECT_FALSE(Child<QPushButton>(Form.get(), "btnOk")->isEnabled());
    EXPECT_FALSE(Child<QAction>(Form.get(), "actDeleteChild")->isEnabled());
    EXPECT_GE(Form->width(), 500);
    EXPECT_EQ(Child<QLineEdit>(Form.get(), "edtChildCount")->accessibleName(), "lblChildCount.Caption");
    // Enter while typing a count must not build the system.
    EXPECT_FALSE(Child<QPushButton>(Form.get(), "btnOk")->isDefault());
    EXPECT_FALSE(Child<QPushButton>(Form.get(), "btnOk")->autoDefault());

    // Non-digits are filtered out of the count at once, so "3a" becomes 3 and three children are
    // made, the third named 3AA.
    Child<QLineEdit>(Form.get(), "edtChildCount")->setText("3a");
    EXPECT_EQ(Child<QLineEdit>(Form.get(), "edtChildCount")->text(), "3");
    ASSERT_EQ(Root()->childCount(), 3);
    EXPECT_EQ(Root()->text(0), "AA (3)");
    EXPECT_EQ(Root()->child(2)->text(0), "3AA");
    EXPECT_TRUE(Child<QPushButton>(Form.get(), "btnOk")->isEnabled());
    EXPECT_TRUE(Child<QAction>(Form.get(), "actDeleteChild")->isEnabled());

    // Too long to be a number at all: clamped, never an error.
    Child<QLineEdit>(Form.get(), "edtChildCount")->setText("123456789012345678901234567890");
    // Thirty digits clamp to the largest count, 1000, with the cursor left at the end, position 4;
    // the tree model matches the widget.
    EXPECT_EQ(Child<QLineEdit>(Form.get(), "edtChildCount")->text(), "1000");
    EXPECT_EQ(Child<QLineEdit>(Form.get(), "edtChildCount")->cursorPosition(), 4);
    EXPECT_EQ(Root()->childCount(), 1000);
    EXPECT_EQ(Form->Tree().Root().ChildCount(), 1000);

    // Fewer children: the first ones go, the remaining items keep their nodes.
    TWizardTreeNode* kept = TfrmWizard_Tree::NodeOf(Root()->child(998));
    Child<QLineEdit>(Form.get(), "edtChildCount")->setText("2");
    ASSERT_EQ(Root()->childCount(), 2);
    EXPECT_EQ(TfrmWizard_Tree::NodeOf(Root()->child(0)), kept);
    EXPECT_EQ(Root()->child(0)->text(0), "1AA");

    // Add takes the count from 2 to 3, and two deletes bring it down to 1, with the kept node
    // still first.
    Child<QAction>(Form.get(), "actAddChild")->trigger();
    EXPECT_EQ(Child<QLineEdit>(Form.get(), "edtChildCount")->text(), "3");
    Child<QAction>(Form.get(), "actDeleteChild")->trigger();
    Child<QAction>(Form.get(), "actDeleteChild")->trigger();
    EXPECT_EQ(Child<QLineEdit>(Form.get(), "edtChildCount")->text(), "1");
    EXPECT_EQ(TfrmWizard_Tree::NodeOf(Root()->child(0)), kept);
}

TEST_F(TreeDialogTest, DepthLimitAndSchemeChange)
{
    Child<QAction>(Form.get(), "actAddChild")->trigger();
    Select(Root()->child(0));
    Child<QAction>(Form.get(), "actAddChild")->trigger();
    Select(Root()->child(0)->child(0));
    Child<QAction>(Form.get(), "actAddChild")->trigger();
    QTreeWidgetItem* deepest = Root()->child(0)->child(0)->child(0);
    // Root, then three levels under it; at the deepest level no more children may be added and the
    // count field is blank.
    EXPECT_EQ(deepest->text(0), "AA1");
    Select(deepest);
    EXPECT_FALSE(Child<QAction>(Form.get(), "actAddChild")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(Form.get(), "edtChildCount")->isEnabled());
    EXPECT_EQ(Child<QLineEdit>(Form.get(), "edtChildCount")->text(), "");

    // Changing the scheme renumbers the whole tree, so AA1 becomes M1.1.1.
    UseScheme("TNumbering_Europe");
    EXPECT_EQ(Root()->text(0), "M (1)");
    EXPECT_EQ(deepest->text(0), "M1.1.1");
}

TEST_F(TreeDialogTest, RepeatedNumbersAreMarkedAndRefuseOk)
{
    UseScheme("TNumbering_USStandard");
    Child<QLineEdit>(Form.get(), "edtChildCount")->setText("27");
    Select(Root()->child(1));
    Child<QAction>(Form.get(), "actAddChild")->trigger();
    EXPECT_TRUE(Child<QPushButton>(Form.get(), "btnOk")->isEnabled());
    Select(Root()->child(1)->child(0));
    Child<QAction>(Form.get(), "actAddChild")->trigger();
    // Four levels now: the 27th key under the top and the first key under the second are both BA.
    EXPECT_EQ(Root()->child(26)->text(0), "BA");
    EXPECT_EQ(Root()->child(1)->child(0)->text(0), "BA (1)");
    EXPECT_EQ(Root()->child(26)->foreground(0).color(), QColor(Qt::red));
    EXPECT_NE(Root()->child(25)->foreground(0).color(), QColor(Qt::red));
    EXPECT_FALSE(Child<QPushButton>(Form.get(), "btnOk")->isEnabled());
    EXPECT_TRUE(Child<QLabel>(Form.get(), "_lblRepeats")->isVisibleTo(Form.get()));
    // No steps, so any dialog the click might open is cancelled; the click itself builds nothing
    // and the result stays 0.
    RunSteps({});
    Child<QPushButton>(Form.get(), "btnOk")->click();
    EXPECT_EQ(Form->result(), 0);

    // Serial numbers never repeat, so every mark clears and Ok is enabled again.
    UseScheme("TNumbering_Serial");
    EXPECT_TRUE(Child<QPushButton>(Form.get(), "btnOk")->isEnabled());
    EXPECT_NE(Root()->child(26)->foreground(0).color(), QColor(Qt::red));
    EXPECT_FALSE(Child<QLabel>(Form.get(), "_lblRepeats")->isVisibleTo(Form.get()));
}

TEST_F(WizardDialogTest, TreeWizardBuildsThePreviewedNumbers)
{
    auto draw = [](TfrmPwBase& f) {
        auto& form = dynamic_cast<TfrmWizard_Tree&>(f);
        // Two children under the root, then Ok builds from the preview.
        Child<QLineEdit>(&form, "edtChildCount")->setText("2");
        Child<QPushButton>(&form, "btnOk")->click();
        return int(mrNone);
    };
    RunSteps({Choose("Arrow", wiTree), draw});
    EXPECT_EQ(TfrmSelectWizard::Execute(), mrOk);
    ASSERT_TRUE(ProjectOpen());
    QStringList numbers;
    for (qsizetype i = 0; i < Global->File()->KeyCount(); ++i)
        numbers << Global->File()->GetKeyByOrder(i)->Number;
    // Keys come out in preview order, and each of the two leaves gets a lock.
    EXPECT_EQ(numbers, QStringList({"AA", "1AA", "2AA"}));
    EXPECT_EQ(Global->File()->LockCount(), 2);
}

} // namespace
