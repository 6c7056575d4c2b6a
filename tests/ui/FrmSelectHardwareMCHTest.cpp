/*
 * Tests how MCH cylinder hardware is chosen. The free functions turn a cylinder choice into a part
 * number and a description. The dialog shows its widgets with English labels and enables OK only
 * once a choice is complete. Execute writes the choice into a hardware record, and both MCH system
 * types open this dialog from NewHardware. Dialog tests never wait for a user: TModalAnswer
 * installs a runner that sets the form's widgets by object name and clicks a button, and clears it
 * again when its scope ends.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "data/PwTranslate.h"
#include "keying/uMCHHardware.h"
#include "keying/uSystemType_MCH_Condor.h"
#include "tests/keying/SystemTypeTestHost.h"
#include "ui/uFrmSelectHardware_MCH_Matrix.h"

namespace {

// A widget that cannot be found records a failure naming it, and null is returned.
template <class T> T* Child(QWidget& form, const char* name)
{
    T* child = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Answers the dialog's modal loop for the test's lifetime.
class TModalAnswer
{
public:
    explicit TModalAnswer(TfrmPwBase::TModalRunner runner) { TfrmPwBase::SetModalRunner(std::move(runner)); }
    // Clearing the runner on destruction keeps a later dialog from being answered by this scope's
    // choices.
    ~TModalAnswer() { TfrmPwBase::SetModalRunner(nullptr); }
};

// Picks the sizes, knobs and finish in the shown dialog, then presses a button.
TfrmPwBase::TModalRunner Choose(int left, bool knobLeft, int right, bool knobRight, int finish, const char* button)
{
    // The captures are by value, so the runner stays valid after Choose has returned and is called
    // only when the dialog runs.
    return [=](TfrmPwBase& form) {
        Child<QComboBox>(form, "cmbSizeLeft")->setCurrentIndex(left);
        Child<QComboBox>(form, "cmbSizeRight")->setCurrentIndex(right);
        Child<QCheckBox>(form, "_cbxKnobLeft")->setChecked(knobLeft);
        Child<QCheckBox>(form, "_cbxKnobRight")->setChecked(knobRight);
        Child<QComboBox>(form, "cmbFinish")->setCurrentIndex(finish);
        Child<QPushButton>(form, button)->click();
        return 0; // the result the button set
    };
}

} // namespace

TEST(MCHHardware, PartNumberAndDescriptionFollowTheChoices)
{
    struct Case
    {
        RMCHCylinderChoice Choice;
        const char* Number;
        const char* Description;
    };
    // In the part number, "Kn" marks a knob whatever the choice's knob word is, and the finish
    // index picks the closing letter: 0 gives N, 1 gives B, 2 gives W. The description uses the
    // choice's own finish and knob words instead. A finish of -1 adds no letter and leaves a
    // trailing space, as in "47/52 ".
    const Case cases[] = {
        {{true, "32", false, "37", 0, "Nickel", "Knob"}, "Kn32/37N", "(Knob)32/37 Nickel"},
        {{true, "10", true, "102", 2, "Black", "Knob"}, "Kn10/Kn102W", "(Knob)10/102(Knob) Black"},
        {{false, "42", false, "42", 1, "Brass", "Knob"}, "42/42B", "42/42 Brass"},
        {{false, "57", true, "62", 1, "Messing", "Knauf"}, "57/Kn62B", "57/62(Knauf) Messing"},
        {{false, "47", false, "52", -1, "", "Knob"}, "47/52", "47/52 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MCHPartNumber(c.Choice), c.Number);
        EXPECT_EQ(MCHPartDescription(c.Choice), c.Description);
    }
    // There are 16 sizes, with "10" at index 0 and "102" at index 15.
    EXPECT_EQ(MCHCylinderSizes().size(), 16);
    EXPECT_EQ(MCHCylinderSizes().front(), "10");
    EXPECT_EQ(MCHCylinderSizes().back(), "102");
    EXPECT_EQ(MCHFinishCodes(), QStringList({"Nickel", "Brass", "Black"}));
}

class FrmSelectHardwareMCH : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The translation table comes from the build directory; without it, the label checks below
        // would have nothing to compare against.
        const QString path = QStringLiteral(PW_BINARY_DIR "/pwk.lng");
        ASSERT_TRUE(QFileInfo::exists(path));
        Translator = new TPwTranslate(path);
        Translator->SetLanguage(QStringLiteral("en-US"));
    }
    void TearDown() override
    {
        delete Translator;
        Translator = nullptr;
    }
};

TEST_F(FrmSelectHardwareMCH, OkWaitsForBothSizesWithTheFinishPreset)
{
    auto form = TfrmPwBase::Create<TfrmSelectHardware_MCH_Matrix>();
    auto* ok = Child<QPushButton>(*form, "btnOk");
    auto* left = Child<QComboBox>(*form, "cmbSizeLeft");
    auto* right = Child<QComboBox>(*form, "cmbSizeRight");
    auto* finish = Child<QComboBox>(*form, "cmbFinish");
    EXPECT_EQ(left->count(), 16);
    // Both sizes start unselected, while the finish is preset to Nickel.
    EXPECT_EQ(left->currentIndex(), -1);
    EXPECT_EQ(right->currentIndex(), -1);
    EXPECT_EQ(finish->currentText(), "Nickel");
    EXPECT_EQ(finish->count(), 3);
    EXPECT_EQ(Child<QLabel>(*form, "_lblSizeLeft")->text(), "Size");
    EXPECT_EQ(Child<QCheckBox>(*form, "_cbxKnobRight")->text(), "Knob");
    EXPECT_EQ(Child<QLabel>(*form, "lblLockFinsh")->text(), "Finish");
    EXPECT_GE(Child<QWidget>(*form, "gbLeft")->minimumWidth(), 200);
    EXPECT_FALSE(ok->isEnabled());
    left->setCurrentIndex(1);
    EXPECT_FALSE(ok->isEnabled());
    right->setCurrentIndex(2);
    EXPECT_TRUE(ok->isEnabled());
    // Clearing the finish disables OK again, so OK needs both sizes and a finish.
    finish->setCurrentIndex(-1);
    EXPECT_FALSE(ok->isEnabled());
    // Missing lists every phrase the form asked for that the table lacks; the message names them.
    EXPECT_TRUE(Translator->Missing().isEmpty()) << Translator->Missing().join(", ").toStdString();
}

TEST_F(FrmSelectHardwareMCH, OkFillsTheRecordAndCancelLeavesIt)
{
    RHardware hardware;
    hardware.ID = 42;
    hardware.PartNumber = "old";
    hardware.PartDescription = "old part";
    {
        // Cancel must leave the record's number and description exactly as they were.
        TModalAnswer answer(Choose(1, true, 2, false, 0, "btnCancel"));
        EXPECT_FALSE(TfrmSelectHardware_MCH_Matrix::Execute(hardware));
    }
    EXPECT_EQ(hardware.PartNumber, "old");
    EXPECT_EQ(hardware.PartDescription, "old part");
    {
        // Size index 1 is "32", size index 2 is "37" and finish 0 is Nickel, which gives
        // "Kn32/37N" and "(Knob)32/37 Nickel"; the ID is left alone.
        TModalAnswer answer(Choose(1, true, 2, false, 0, "btnOk"));
        EXPECT_TRUE(TfrmSelectHardware_MCH_Matrix::Execute(hardware));
    }
    EXPECT_EQ(hardware.ID, 42);
    EXPECT_EQ(hardware.PartNumber, "Kn32/37N");
    EXPECT_EQ(hardware.PartDescription, "(Knob)32/37 Nickel");
    {
        // Without sizes OK does nothing; the dialog stays open until it is cancelled.
        TModalAnswer answer(Choose(-1, true, -1, true, 2, "btnOk"));
        EXPECT_FALSE(TfrmSelectHardware_MCH_Matrix::Execute(hardware));
    }
    // The failed run keeps what the previous OK wrote.
    EXPECT_EQ(hardware.PartNumber, "Kn32/37N");
}

TEST_F(FrmSelectHardwareMCH, BothMCHTypesAskForNewHardwareWithTheSelector)
{
    pwtest::TRegisteredTypes registered;
    pwtest::TSeededRandom random;
    pwtest::TFakeSystemTypeHost host;
    for (TSystemTypeClass cls : {&TSystemType_MCH_Matrix::ClassInfo, &TSystemType_MCH_Condor::ClassInfo}) {
        PSystemType type = CreateSystemType(cls, &host);
        bool selector = false;
        TModalAnswer answer([&](TfrmPwBase& form) {
            // This records whether the form shown is this selector, so a different hardware dialog
            // fails the test.
            selector = dynamic_cast<TfrmSelectHardware_MCH_Matrix*>(&form) != nullptr;
            // Size 0 is "10" and size 15 is "102", both with knobs, and finish 2 adds W, giving
            // "Kn10/Kn102W".
            return Choose(0, true, 15, true, 2, "btnOk")(form);
        });
        RHardware hardware;
        hardware.ID = 7;
        EXPECT_TRUE(type->NewHardware(hardware));
        EXPECT_TRUE(selector);
        EXPECT_EQ(hardware.PartNumber, "Kn10/Kn102W");
        EXPECT_EQ(hardware.PartDescription, "(Knob)10/102(Knob) Black");
        EXPECT_EQ(hardware.ID, 7);
    }
}
