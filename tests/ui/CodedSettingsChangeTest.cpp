// A change of the settings panel on a coded system: what breaks what fitted (the master key, a control key, keys'
// cuts, locks' pinning) asks first with No as the default, and No puts the settings back as they were; what keeps
// it fitting goes without a question. A master key typed into its edit replaces the stored one only when valid.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QWheelEvent>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_7x7.h"
#include "keying/uSystemType_CorbinRusswinIC.h"
#include "keying/uSystemType_GenericIC.h"
#include "keying/uSystemType_GenericInline.h"
#include "keying/uSystemType_MCH_Condor.h"
#include "keying/uSystemType_MCH_Matrix.h"
#include "keying/uSystemType_MotturaC28.h"
#include "tests/keying/SystemTypeTestHost.h"
#include "tests/ui/CodedKeySystemPage.h"
#include "tests/ui/EnglishPhrases.h"
#include "tests/ui/KeyboardUtil.h"
#include "ui/uDialogs.h"
#include "ui/uGuiLayer.h"
#include "ui/uPgKeySystem.h"

namespace {

// What fits the rules of a coded system: the project's own view, through the type's rules.
struct RFit
{
    QString Master;
    bool MasterFits = false;
    QString Control;
    bool ControlFits = false;
    std::set<qint64> Keys;
    std::set<qint64> Locks; // whose pinning is the one their keys give them, within the minimum pin size
};

// Something that fitted (or was kept) before no longer does.
bool Breaks(const RFit& before, const RFit& after)
{
    if ((!before.Master.isEmpty() && after.Master.isEmpty()) || (before.MasterFits && !after.MasterFits))
        return true;
    if ((!before.Control.isEmpty() && after.Control.isEmpty()) || (before.ControlFits && !after.ControlFits))
        return true;
    return !std::includes(after.Keys.begin(), after.Keys.end(), before.Keys.begin(), before.Keys.end()) ||
           !std::includes(after.Locks.begin(), after.Locks.end(), before.Locks.begin(), before.Locks.end());
}

class CodedSettingsChangeTest : public pwtest::TCodedKeySystemPageTest
{
protected:
    TSystemType_GenericInline* T() const { return pwtest::As<TSystemType_GenericInline>(Type()); }

    RFit FitNow() const
    {
        TSystemType_GenericInline* t = T();
        RFit fit;
        fit.Master = t->MasterKey;
        fit.MasterFits = !t->MasterKey.isEmpty() && t->IsValidBitting(t->MasterCuts, true);
        if (auto* ic = dynamic_cast<TSystemType_GenericIC*>(t)) {
            fit.Control = ic->ICControlCode;
            fit.ControlFits = ic->IsValidControlKey(ic->ControlCuts);
        }
        for (qsizetype i = 0; i < File()->KeyCount(); ++i)
            if (t->IsValidBittingText(File()->GetKeyByOrder(i)->Cuts))
                fit.Keys.insert(File()->GetKeyByOrder(i)->ID);
        for (void* p : File()->LocksById) {
            auto* lock = static_cast<RLock*>(p);
            const TShearLines shear = t->GetShearLines(lock, {}, nullptr);
            if (t->ShearLinesToPinning(shear) == lock->Pinning && t->CheckMinPinSize(shear))
                fit.Locks.insert(lock->ID);
        }
        return fit;
    }
    // The settings as the type saves them, and the keys and locks as the project holds them.
    QStringList Stored() const
    {
        Type()->SaveSettings();
        QStringList out;
        for (const RNameValue& info : File()->GetInfoList())
            if (info.Name.startsWith(QLatin1String("TSystemType")))
                out << info.Name + QLatin1Char('=') + info.Value;
        for (qsizetype i = 0; i < File()->KeyCount(); ++i)
            out << File()->GetKeyByOrder(i)->Cuts;
        for (void* p : File()->LocksById)
            out << static_cast<RLock*>(p)->Pinning;
        return out;
    }
    QStringList VisibleLists() const
    {
        QStringList names;
        for (QComboBox* list : Page->findChildren<QComboBox*>())
            if (list->isVisibleTo(Page.get()) && list->isEnabled() && list->objectName() != QLatin1String("cmbPresets"))
                names << list->objectName();
        names.sort();
        return names;
    }
    static const TPwDialogSeam::RShownBox* OnlyBox()
    {
        return TPwDialogSeam::ShownBoxes().size() == 1 ? &TPwDialogSeam::ShownBoxes().front() : nullptr;
    }

    pwtest::TSeededRandom Random;
};

// Every value of every settings list of the type's panel: a question exactly when the value breaks what fitted;
// No keeps the settings, the list and the stored master key as they were, Yes takes the value.
TEST_P(CodedSettingsChangeTest, EveryListAsksExactlyWhenItsValueBreaksTheCodedSystem)
{
    const pwtest::TEnglishPhrases english;
    const std::map<QString, QStringList> lists = {
        {"Inline_Generic",
         {"cmbDeepestFirstCut", "cmbMaxAdjDiff", "cmbMaxAlikeAdjCuts", "cmbMinCutDiff", "cmbMinPinSize",
          "cmbNumberPins"}},
        {"Inline_GenericIC",
         {"cmbDeepestFirstCut", "cmbICFirstChamber", "cmbICGap", "cmbICLastChamber", "cmbICStackHeight",
          "cmbMaxAdjDiff", "cmbMaxAlikeAdjCuts", "cmbMinCutDiff", "cmbMinPinSize", "cmbNumberPins"}},
        {"Inline_CorbinRusswinIC",
         {"cmbDeepestFirstCut", "cmbMaxAdjDiff", "cmbMaxAlikeAdjCuts", "cmbMinCutDiff", "cmbMinPinSize",
          "cmbNumberPins"}},
        {"Inline_7x7",
         {"cmbDeepestFirstCut", "cmbMaxAdjDiff", "cmbMaxAlikeAdjCuts", "cmbMinCutDiff", "cmbMinPinSize",
          "cmbNumberPins"}},
        {"MCH_Matrix",
         {"cmbDeepestFirstCut", "cmbMaxAlikeAdjCuts", "cmbMinCutDiff", "cmbMinPinSize", "cmbProgressionOrder",
          "cmbSnakeLimit"}},
        {"MCH_Condor",
         {"cmbDeepestFirstCut", "cmbMaxAdjDiff", "cmbMaxAlikeAdjCuts", "cmbMinCutDiff", "cmbMinPinSize",
          "cmbOrderChoices", "cmbSnakeLimit"}},
        {"MotturaC28",
         {"cmbDeepestFirstCut", "cmbMaxAdjDiff", "cmbMaxAlikeAdjCuts", "cmbMinCutDiff", "cmbMinPinSize",
          "cmbNumberPins"}},
    };
    const QString type = GetParam()->SystemTypeName();
    ASSERT_EQ(VisibleLists(), lists.at(type));
    TSystemType_GenericInline::RSettingsMemo original;
    T()->RememberSettings(original);
    int asked = 0;
    for (const QString& name : lists.at(type)) {
        auto* list = Page->findChild<QComboBox*>(name);
        const int start = list->currentIndex();
        for (int i = 0; i < list->count(); ++i) {
            if (i == start)
                continue;
            SCOPED_TRACE((name + QLatin1Char(' ') + list->itemText(i)).toStdString());
            const QStringList stored = Stored();
            const QString master = Page->findChild<QLineEdit*>("edtMasterKey")->text();
            const RFit before = FitNow();
            TPwDialogSeam::Reset();
            TPwDialogSeam::SetNextAnswer(mrNo);
            list->setCurrentIndex(i);
            QCoreApplication::processEvents(); // the question follows the list's handler
            if (const auto* box = OnlyBox()) {
                ++asked;
                EXPECT_EQ(box->Buttons, mbYes | mbNo);
                EXPECT_EQ(box->DefaultButton, mbNo);
                EXPECT_TRUE(box->Text.startsWith("This change no longer fits the coded system: "))
                    << box->Text.toStdString();
                EXPECT_EQ(list->currentIndex(), start) << "No puts the value back";
                EXPECT_EQ(Stored(), stored);
                EXPECT_EQ(Page->findChild<QLineEdit*>("edtMasterKey")->text(), master);
                TPwDialogSeam::Reset();
                TPwDialogSeam::SetNextAnswer(mrYes);
                list->setCurrentIndex(i);
                QCoreApplication::processEvents();
                EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
                EXPECT_NE(list->currentIndex(), start) << "Yes takes it (as the type bounds it)";
                EXPECT_TRUE(Breaks(before, FitNow()));
            } else {
                EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
                EXPECT_FALSE(Breaks(before, FitNow())) << "taken without a question, yet something broke";
            }
            T()->RestoreSettings(original);
            if (list->currentIndex() != start) {
                // A list of the type's own that only orders the coding: put back by hand.
                TPwDialogSeam::Reset();
                list->setCurrentIndex(start);
                QCoreApplication::processEvents();
                EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
            }
        }
    }
    EXPECT_GT(asked, 0) << "no list of the panel ever breaks the system";
}

// The edits and buttons that change settings: a master key's first symbol taken out of the cut symbols drops it,
// a symbol added keeps everything; a random master key asks exactly when the keys no longer fit it.
TEST_P(CodedSettingsChangeTest, CutSymbolsAndRandomMasterKeyAskBeforeTheyBreakIt)
{
    const pwtest::TEnglishPhrases english;
    TSystemType_GenericInline* t = T();
    auto* symbols = Page->findChild<QLineEdit*>("edtCutSymbols");
    if (symbols && symbols->isVisibleTo(Page.get())) {
        const QString was = t->CutSymbols;
        const QString master = t->MasterKey;
        // Without the master key's first symbol it no longer reads; one more symbol breaks only what depends on
        // the deepest cut (an interchangeable core's control shear lines).
        for (const QString& text : {QString(was).remove(master.at(0)), was + QLatin1Char('Q')}) {
            SCOPED_TRACE(text.toStdString());
            const QStringList stored = Stored();
            const RFit before = FitNow();
            TSystemType_GenericInline::RSettingsMemo memo;
            t->RememberSettings(memo);
            TPwDialogSeam::Reset();
            TPwDialogSeam::SetNextAnswer(mrNo);
            symbols->setText(text);
            emit symbols->textEdited(text);
            emit symbols->editingFinished();
            QCoreApplication::processEvents(); // what the end of the edit left to do
            if (text.size() < was.size()) {
                ASSERT_NE(OnlyBox(), nullptr);
                EXPECT_TRUE(OnlyBox()->Text.contains(
                    QStringLiteral("the master key \"%1\" is dropped").arg(t->ApplyReverseBitting(master))))
                    << OnlyBox()->Text.toStdString();
            }
            if (OnlyBox()) {
                EXPECT_EQ(symbols->text(), was);
                EXPECT_EQ(Stored(), stored);
                TPwDialogSeam::SetNextAnswer(mrYes);
                symbols->setText(text);
                emit symbols->textEdited(text);
                emit symbols->editingFinished();
                QCoreApplication::processEvents(); // what the end of the edit left to do
                EXPECT_EQ(t->CutSymbols, text);
                EXPECT_TRUE(Breaks(before, FitNow()));
            } else {
                EXPECT_EQ(t->CutSymbols, text);
                EXPECT_FALSE(Breaks(before, FitNow()));
            }
            t->RestoreSettings(memo);
        }
    }
    auto* random = Page->findChild<QPushButton*>("btnRandomMK");
    ASSERT_NE(random, nullptr);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const RFit before = FitNow();
        const QStringList stored = Stored();
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(mrNo);
        TSystemType_GenericInline::RSettingsMemo memo;
        t->RememberSettings(memo);
        random->click();
        QCoreApplication::processEvents(); // the question follows the click's handler
        const bool asked = !TPwDialogSeam::ShownBoxes().isEmpty();
        if (asked) {
            EXPECT_EQ(Stored(), stored);
        } else {
            EXPECT_FALSE(Breaks(before, FitNow()));
        }
        t->RestoreSettings(memo);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, CodedSettingsChangeTest, pwtest::AllSystemTypes(), pwtest::SystemTypeCaseName);

void WheelNotch(QWidget* w)
{
    const QPointF at = QRectF(w->rect()).center();
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &wheel);
}

using CodedPinCountTest = CodedSettingsChangeTest;

// The question of a change that breaks the coded system comes once the wheel's, the key's or the popup's event is
// over, never inside it; the list and the field follow at once, the project not before the answer. A second notch
// while the question waits joins it: one box, and No puts back what the list showed before the first.
TEST_P(CodedPinCountTest, TheQuestionFollowsTheEventThatChangedTheList)
{
    const pwtest::TEnglishPhrases english;
    InstallInputGuards();
    auto* pins = Page->findChild<QComboBox*>(QStringLiteral("cmbNumberPins"));
    auto* master = Page->findChild<QLineEdit*>(QStringLiteral("edtMasterKey"));
    ASSERT_TRUE(pins && pins->isVisibleTo(Page.get()) && master);
    const auto focus = [&] {
        Page->activateWindow();
        QApplication::setActiveWindow(Page.get());
        pins->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        return pins->hasFocus();
    };
    if (!focus())
        GTEST_SKIP() << "the platform gives no keyboard focus";
    const struct
    {
        const char* Name;
        std::function<void()> Act;
        int Answer;
    } cases[] = {
        {"wheel notch", [&] { WheelNotch(pins); }, mrNo},
        {"Down key", [&] { pwtest::SendKey(pins, Qt::Key_Down); }, mrNo},
        {"popup choice",
         [&] {
             pins->showPopup();
             QAbstractItemView* popup = pins->view();
             popup->setCurrentIndex(popup->model()->index(pins->currentIndex() + 1, 0));
             pwtest::SendKey(popup, Qt::Key_Return);
         },
         mrNo},
        // Last: a Yes lets locks follow their keys, which no putting back of the settings undoes.
        {"Down key, Yes", [&] { pwtest::SendKey(pins, Qt::Key_Down); }, mrYes},
    };
    const QString row = TSystemType_GenericInline::SettingsRowName();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(focus());
        TSystemType_GenericInline::RSettingsMemo original;
        T()->RememberSettings(original);
        const int start = pins->currentIndex();
        ASSERT_LT(start + 2, pins->count());
        const QString stored = File()->GetInfo(row);
        const QString shownMaster = master->text();
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(c.Answer);

        c.Act();
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << "a box inside the event";
        EXPECT_EQ(pins->currentIndex(), start + 1);
        EXPECT_EQ(T()->NumberPins, TSystemType_GenericInline::GetComboValue(pins)) << "the field follows at once";
        ASSERT_TRUE(pins->hasFocus());
        WheelNotch(pins);
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << "a box inside the second notch";
        EXPECT_EQ(pins->currentIndex(), start + 2);
        EXPECT_FALSE(T()->IsSaveTimerActive()) << "the waiting change would be saved";
        EXPECT_EQ(File()->GetInfo(row), stored);

        QApplication::processEvents();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        const auto& box = TPwDialogSeam::ShownBoxes().front();
        EXPECT_EQ(box.DefaultButton, mbNo);
        EXPECT_TRUE(box.Text.startsWith("This change no longer fits the coded system: ")) << box.Text.toStdString();
        if (c.Answer == mrNo) {
            EXPECT_EQ(pins->currentIndex(), start) << "No puts the list back";
            EXPECT_EQ(T()->NumberPins, original.NumberPins);
            EXPECT_EQ(master->text(), shownMaster);
            EXPECT_EQ(T()->MasterKey, original.MasterKey);
        } else {
            EXPECT_EQ(pins->currentIndex(), start + 2) << "Yes keeps both notches";
            EXPECT_EQ(T()->NumberPins, TSystemType_GenericInline::GetComboValue(pins));
            EXPECT_TRUE(T()->IsSaveTimerActive());
            T()->SaveTimerTimer();
            EXPECT_TRUE(File()->GetInfo(row).contains(QStringLiteral("NumberPins=%1").arg(T()->NumberPins)));
        }
        QApplication::processEvents();
        EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), 1) << "asked again";
        if (c.Answer == mrNo) {
            EXPECT_EQ(File()->GetInfo(row), stored);
        }
    }
}

// A type freed while its question waits (the project given another type) saves the settings as they were.
TEST_P(CodedPinCountTest, AChangeWaitingForItsQuestionIsNotSavedWhenTheTypeGoes)
{
    auto* pins = Page->findChild<QComboBox*>(QStringLiteral("cmbNumberPins"));
    ASSERT_NE(pins, nullptr);
    const QString row = TSystemType_GenericInline::SettingsRowName();
    const QString stored = File()->GetInfo(row);
    TPwDialogSeam::SetNextAnswer(mrYes);
    pins->setCurrentIndex(pins->currentIndex() + 1);
    ASSERT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    const QString other = GetParam() == &TSystemType_GenericInline::ClassInfo
                              ? TSystemType_GenericIC::ClassSystemTypeName()
                              : TSystemType_GenericInline::ClassSystemTypeName();
    File()->SetSystemType(other);
    ASSERT_EQ(File()->GetSystemTypeName(), other);
    EXPECT_EQ(File()->GetInfo(row), stored);
    QApplication::processEvents();
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << "asked for a type that is gone";
}

INSTANTIATE_TEST_SUITE_P(Types, CodedPinCountTest,
                         ::testing::Values(&TSystemType_GenericInline::ClassInfo, &TSystemType_GenericIC::ClassInfo,
                                           &TSystemType_7x7::ClassInfo, &TSystemType_MotturaC28::ClassInfo),
                         pwtest::SystemTypeCaseName);

} // namespace
