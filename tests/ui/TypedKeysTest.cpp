// The master key and an interchangeable core's control key typed into the key-system page: taken only when the user
// has finished (Enter, or leaving the edit), upper-cased, never a shorter valid text passed on the way; refused with
// the reason when left, coded or not; a change of a coded system's master key, typed, drawn or from a preset, asks
// first; a new master key brings a fitting control key along.
#include <functional>
#include <optional>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_GenericIC.h"
#include "keying/uSystemType_GenericInline.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uDialogs.h"
#include "ui/uPgKeySystem.h"

namespace {

class TTypedKeysTest : public pwtest::TRealSystemTypeTest
{
protected:
    void TearDown() override
    {
        Page.reset();
        English.reset();
        TPwDialogSeam::Reset();
        TRealSystemTypeTest::TearDown();
    }
    // A new system of the type on the key-system page (MakeSystemTreeOf), coded when coded is set.
    void Make(const QString& type, bool coded)
    {
        English.emplace();
        File()->NewFile(QStringLiteral(":memory:"));
        if (coded)
            ASSERT_TRUE(MakeCodedSystemOf(type));
        else
            MakeSystemTreeOf(type);
        Page = TfrmPwBase::Create<TpgKeySystem>();
        Page->RefreshPage();
        Page->show();
        QApplication::processEvents();
        TPwDialogSeam::Reset();
    }
    TSystemType_GenericInline* T() const { return pwtest::As<TSystemType_GenericInline>(Type()); }
    TSystemType_GenericIC* IC() const { return pwtest::As<TSystemType_GenericIC>(Type()); }
    QLineEdit* Edit(const char* name) const { return Page->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    // Types the text key by key over the edit's whole text; what was typed so far is seen after each key.
    void TypeIn(QLineEdit* edit, const QString& text, const std::function<void()>& onTheWay = {}) const
    {
        edit->setFocus();
        edit->selectAll();
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(edit, &del);
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
            if (onTheWay)
                onTheWay();
        }
    }
    static void Press(QLineEdit* edit, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(edit, &release);
    }
    static void Finish(QLineEdit* edit)
    {
        emit edit->editingFinished();
        QCoreApplication::processEvents(); // what the end of the edit left to do
    }
    static QStringList Boxes()
    {
        QStringList texts;
        for (const auto& box : TPwDialogSeam::ShownBoxes())
            texts << box.Text;
        return texts;
    }
    QString Shown(const QString& stored) const { return T()->ApplyReverseBitting(stored); }

    std::optional<pwtest::TEnglishPhrases> English;
    std::unique_ptr<TpgKeySystem> Page;
};

struct RMasterCase
{
    const char* Name;
    const char* Type;
    bool Coded;
    // The typed text (display order) from the stored master key (stored order).
    std::function<QString(TSystemType_GenericInline&)> Typed;
    // What the one box says ("" for none), and the master key afterwards with No to any question.
    std::function<QString(TSystemType_GenericInline&, const QString& before, const QString& typed)> Box;
    std::function<QString(TSystemType_GenericInline&, const QString& before, const QString& typed)> After;
};

// The text of a master key with the letters that follow its cuts left out (Mottura C28's side and top pins, MCH
// Condor's side pins).
QString WithoutTrailingLetters(const QString& master, qsizetype keep)
{
    QString text = master;
    while (text.size() > keep && text.back().isLetter())
        text.chop(1);
    return text;
}

QString Kept(TSystemType_GenericInline&, const QString& before, const QString&)
{
    return before;
}

QString NoBox(TSystemType_GenericInline&, const QString&, const QString&)
{
    return QString();
}

QString Replaced(TSystemType_GenericInline& t, const QString& before, const QString& typed)
{
    return QStringLiteral("This change no longer fits the coded system: the master key \"%1\" is replaced by \"%2\", "
                          "and the next Code System gives new cuts to 7 key(s)")
        .arg(t.ApplyReverseBitting(before), typed.toUpper());
}

class TypedMasterKey : public TTypedKeysTest, public ::testing::WithParamInterface<RMasterCase>
{
};

const RMasterCase MasterCases[] = {
    {"MotturaRetypedInLowerCase", "MotturaC28", true,
     [](TSystemType_GenericInline& t) { return t.ApplyReverseBitting(t.MasterKey).toLower(); }, NoBox, Kept},
    {"MotturaDimplesOnlyAsks", "MotturaC28", true,
     [](TSystemType_GenericInline& t) { return t.ApplyReverseBitting(t.MasterKey.left(t.NumberPins)); }, Replaced,
     Kept},
    {"CondorWithoutItsSidePinsAsks", "MCH_Condor", true,
     [](TSystemType_GenericInline& t) {
         return t.ApplyReverseBitting(WithoutTrailingLetters(t.MasterKey, 2 + t.NumberPins));
     },
     Replaced, Kept},
    {"CondorInLowerCaseIsTakenUpperCased", "MCH_Condor", false,
     [](TSystemType_GenericInline& t) { return t.ApplyReverseBitting(t.CutsToText(t.RandomBitting(true))).toLower(); },
     NoBox,
     [](TSystemType_GenericInline& t, const QString&, const QString& typed) {
         return t.ApplyReverseBitting(typed.toUpper());
     }},
    {"OneCutTooManyIsRefusedWhenLeft", "Inline_Generic", false,
     [](TSystemType_GenericInline& t) { return t.ApplyReverseBitting(t.MasterKey) + QLatin1Char('1'); },
     [](TSystemType_GenericInline& t, const QString& before, const QString& typed) {
         return QStringLiteral("The master key \"%1\" is not taken: it has %2 cuts where a key of this system has "
                               "%3. The master key stays \"%4\".")
             .arg(typed)
             .arg(t.NumberPins + 1)
             .arg(t.NumberPins)
             .arg(t.ApplyReverseBitting(before));
     },
     Kept},
    {"AnEmptiedEditSaysAMasterKeyIsNeeded", "Inline_Generic", true,
     [](TSystemType_GenericInline&) { return QString(); },
     [](TSystemType_GenericInline& t, const QString& before, const QString&) {
         return QStringLiteral("A master key is needed: the system's keys are coded from it, so the edit cannot be "
                               "left empty. The master key stays \"%1\".")
             .arg(t.ApplyReverseBitting(before));
     },
     Kept},
    {"OneCutChangedOnACodedSystemAsks", "Inline_Generic", true,
     [](TSystemType_GenericInline& t) { return t.ApplyReverseBitting(pwtest::OneCutOtherMasterKey(t)); }, Replaced,
     Kept},
};

} // namespace

// Typed key by key, nothing is taken on the way; when the editing ends the text is taken, refused with its reason, or
// asked about, and No leaves the stored master key.
TEST_P(TypedMasterKey, IsTakenWhenFinishedOrRefusedWithItsReason)
{
    const RMasterCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Make(QString::fromLatin1(c.Type), c.Coded));
    const QString before = T()->MasterKey;
    ASSERT_FALSE(before.isEmpty());
    const QString typed = c.Typed(*T());
    QLineEdit* edit = Edit("edtMasterKey");
    TypeIn(edit, typed, [&] { ASSERT_EQ(T()->MasterKey, before) << "taken on the way"; });
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    TPwDialogSeam::SetNextAnswer(mrNo);
    Finish(edit);
    const QString box = c.Box(*T(), before, typed);
    if (box.isEmpty()) {
        EXPECT_EQ(Boxes(), QStringList());
    } else {
        ASSERT_EQ(Boxes().size(), 1);
        EXPECT_TRUE(Boxes().front().startsWith(box)) << Boxes().front().toStdString() << "\n" << box.toStdString();
    }
    EXPECT_EQ(T()->MasterKey, c.After(*T(), before, typed));
    EXPECT_EQ(edit->text(), Shown(T()->MasterKey));
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedMasterKey, ::testing::ValuesIn(MasterCases),
                         [](const ::testing::TestParamInfo<RMasterCase>& info) {
                             return std::string(info.param.Name);
                         });

// Yes to the question takes exactly the typed master key.
TEST_F(TTypedKeysTest, YesTakesTheTypedMasterKeyOfACodedSystem)
{
    ASSERT_NO_FATAL_FAILURE(Make(QStringLiteral("MotturaC28"), true));
    const QString dimples = T()->MasterKey.left(T()->NumberPins);
    TPwDialogSeam::SetNextAnswer(mrYes);
    TypeIn(Edit("edtMasterKey"), Shown(dimples));
    Finish(Edit("edtMasterKey"));
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(T()->MasterKey, dimples);
}

namespace {

struct RControlCase
{
    const char* Name;
    const char* Type;
    std::function<QString(TSystemType_GenericIC&)> Typed; // display order
    const char* Reason;                                   // null: the type's own reason for that text
};

class TypedControlKey : public TTypedKeysTest, public ::testing::WithParamInterface<RControlCase>
{
};

const RControlCase ControlCases[] = {
    {"OneDigitMore", "Inline_GenericIC",
     [](TSystemType_GenericIC& t) { return QLatin1Char('1') + t.ApplyReverseBitting(t.ICControlCode); },
     "it has 8 cuts where a key of this system has 7"},
    {"OnesOverACorbinControlKey", "Inline_CorbinRusswinIC",
     [](TSystemType_GenericIC& t) { return QString(t.NumberPins, QLatin1Char('1')); }, nullptr},
};

} // namespace

// A control key that breaks the rules is never taken: Esc puts the stored one back, leaving the edit says why, and the
// project keeps its control key.
TEST_P(TypedControlKey, ThatBreaksTheRulesIsRefusedWhenLeftAndEscPutsTheStoredOneBack)
{
    const RControlCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Make(QString::fromLatin1(c.Type), true));
    const QString stored = IC()->ICControlCode;
    const QString typed = c.Typed(*IC());
    QLineEdit* edit = Edit("edtICControlCode");
    TypeIn(edit, typed, [&] { ASSERT_EQ(IC()->ICControlCode, stored) << "taken on the way"; });
    EXPECT_TRUE(edit->property("pwRefused").toBool());
    Press(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), Shown(stored));
    EXPECT_FALSE(edit->property("pwRefused").toBool());

    TypeIn(edit, typed);
    Finish(edit);
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("The control key \"%1\" is not taken: %2. The control key stays "
                                                  "\"%3\".")
                                       .arg(typed,
                                            c.Reason ? QString::fromLatin1(c.Reason)
                                                     : IC()->ControlKeyFault(IC()->ApplyReverseBitting(typed)),
                                            Shown(stored))});
    EXPECT_EQ(IC()->ICControlCode, stored);
    EXPECT_EQ(edit->text(), Shown(stored));
    Type()->SaveSettings();
    EXPECT_TRUE(File()
                    ->GetInfo(TSystemType_GenericIC::ICSettingsRowName())
                    .contains(QStringLiteral("ICControlCode=") + stored));
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedControlKey, ::testing::ValuesIn(ControlCases),
                         [](const ::testing::TestParamInfo<RControlCase>& info) {
                             return std::string(info.param.Name);
                         });

// A valid control key typed over the stored one of a coded system asks, and No keeps the stored one.
TEST_F(TTypedKeysTest, AValidControlKeyTypedOverACodedOneAsks)
{
    ASSERT_NO_FATAL_FAILURE(Make(QStringLiteral("Inline_GenericIC"), true));
    const QString stored = IC()->ICControlCode;
    TBytes other;
    for (int i = 0; i < 200 && (other.empty() || other == IC()->ControlCuts); ++i)
        other = IC()->RandomControlKey();
    const QString typed = Shown(IC()->CutsToText(other));
    TPwDialogSeam::SetNextAnswer(mrNo);
    TypeIn(Edit("edtICControlCode"), typed);
    Finish(Edit("edtICControlCode"));
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes().front().contains(
        QStringLiteral("the control key \"%1\" is replaced by \"%2\"").arg(Shown(stored), typed)))
        << Boxes().front().toStdString();
    EXPECT_EQ(IC()->ICControlCode, stored);
    EXPECT_EQ(Edit("edtICControlCode")->text(), Shown(stored));
}

// MCH Condor's random master key asks on a coded system as the other types' does; No keeps the master key.
TEST_F(TTypedKeysTest, ARandomMasterKeyOfACodedCondorAsks)
{
    ASSERT_NO_FATAL_FAILURE(Make(QStringLiteral("MCH_Condor"), true));
    const QString before = T()->MasterKey;
    for (int i = 0; i < 5; ++i) {
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(mrNo);
        Page->findChild<QPushButton*>(QStringLiteral("btnRandomMK"))->click();
        QCoreApplication::processEvents(); // the question follows the click's handler
        ASSERT_EQ(Boxes().size(), 1);
        EXPECT_TRUE(
            Boxes().front().contains(QStringLiteral("the master key \"%1\" is replaced by").arg(Shown(before))));
        EXPECT_EQ(T()->MasterKey, before);
    }
}

// A new master key leaves the control key unfit when they differ outside the control chambers: on a system without
// coded keys a fitting one comes with it, so Code System codes at the first press; on a coded one the question says
// that the control key is replaced too.
TEST_F(TTypedKeysTest, ANewMasterKeyBringsAFittingControlKey)
{
    ASSERT_NO_FATAL_FAILURE(Make(QStringLiteral("Inline_CorbinRusswinIC"), false));
    auto* random = Page->findChild<QPushButton*>(QStringLiteral("btnRandomMK"));
    for (int i = 0; i < 20; ++i) {
        random->click();
        ASSERT_TRUE(IC()->IsValidControlKey(IC()->ControlCuts)) << IC()->ICControlCode.toStdString();
        EXPECT_EQ(Edit("edtICControlCode")->text(), Shown(IC()->ICControlCode));
    }
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    EXPECT_NO_THROW(Type()->GenerateBittings());
    ASSERT_TRUE(Type()->AllKeysCoded());

    const QString master = T()->MasterKey;
    const QString control = IC()->ICControlCode;
    bool replaced = false;
    for (int i = 0; i < 20 && !replaced; ++i) {
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(mrNo);
        random->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(Boxes().size(), 1);
        replaced =
            Boxes().front().contains(QStringLiteral("the control key \"%1\" is replaced by").arg(Shown(control)));
        EXPECT_EQ(T()->MasterKey, master);
        EXPECT_EQ(IC()->ICControlCode, control);
    }
    EXPECT_TRUE(replaced) << "no new master key left the control key unfit";
    TPwDialogSeam::Reset();
    TPwDialogSeam::SetNextAnswer(mrYes);
    random->click();
    QCoreApplication::processEvents();
    EXPECT_NE(T()->MasterKey, master);
    EXPECT_TRUE(IC()->IsValidControlKey(IC()->ControlCuts));
}
