// The control key of an interchangeable core: no key gets its cuts by any path that gives a key cuts, a project that
// holds such a key hears of it at Code System and in the phantom check, a refused control key names the rule it
// breaks, and the gap the list offers is the gap saved and read back.
#include <functional>
#include <optional>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uSystemType_CorbinRusswinIC.h"
#include "keying/uSystemType_GenericIC.h"
#include "output/uImportCorvane.h"
#include "output/uImportKeys.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/ui/KeyboardUtil.h"
#include "tests/ui/EnglishPhrases.h"
#include "tests/ui/RealTypeMainWindow.h"
#include "ui/uDialogs.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"
#include "ui/uGuiLayer.h"
#include "ui/uKeyMatrix.h"
#include "ui/uKeysGrid.h"
#include "ui/uPgKeyMatrix.h"
#include "ui/uPgKeys.h"
#include "CodingTestHost.h"
#include "SystemTypeTestHost.h"

namespace {

const char* const TakesEveryCore = "they are the control key's cuts, and a key cut so takes every core out";

// Runs the event loop until the condition holds; the bound only ends a test that would hang.
bool Within20s(const std::function<bool()>& done)
{
    QElapsedTimer bound;
    bound.start();
    while (!done() && bound.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// An interchangeable-core tree (GM over M1, M2 over K11 ... K22, a lock per change key) saved and opened in a main
// window; nothing is asked on the way.
class TCoreWindow : public pwtest::TRealTypeMainWindowTest
{
protected:
    void Open(const QString& type, bool coded)
    {
        English.emplace();
        File()->NewFile(QStringLiteral(":memory:"));
        if (coded)
            ASSERT_TRUE(MakeCodedSystemOf(type));
        else
            MakeSystemTreeOf(type);
        Path = Home.File(QStringLiteral("core.pwk"));
        File()->SaveAS(Path);
        File()->CloseFile();
        Main = NewMainWindow();
        Main->resize(1100, 750);
        Main->show();
        Main->OpenProject(Path);
        ASSERT_TRUE(File()->IsOpen());
        ASSERT_TRUE(TPwDialogSeam::ShownBoxes().empty());
        QApplication::processEvents();
    }
    TSystemType_GenericIC* IC() const { return dynamic_cast<TSystemType_GenericIC*>(Type()); }
    TfrmProject* P() const { return Main->ProjectWindow(); }
    RKey* Key(const char* number) const { return File()->FindKeyByNumber(QString::fromLatin1(number)); }
    void ShowPage(const char* button) const
    {
        P()->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        QApplication::processEvents();
    }
    QString Shown(const QString& stored) const { return Type()->ApplyReverseBitting(stored); }
    QStringList Boxes() const
    {
        QStringList texts;
        for (const auto& box : TPwDialogSeam::ShownBoxes())
            texts << box.Text;
        return texts;
    }

    pwtest::TSeededRandom Random;
    QString Path;
};

// What a path made of cuts given to key K11 (or to a new key NEW): whether the key has them now, and what the
// window said.
struct RTaken
{
    bool Taken = false;
    QString Said;
};

class ICControlKeyPaths;

struct RPath
{
    const char* Name;
    std::function<RTaken(ICControlKeyPaths&, const QString& stored)> Give;
    // What the path says of the control key's cuts, from the shown and the stored text.
    std::function<QString(const QString& shown, const QString& stored)> Refusal;
};

struct RPathType
{
    const char* Name;
    const char* Type;
};

class ICControlKeyPaths : public TCoreWindow, public ::testing::WithParamInterface<std::tuple<RPath, RPathType>>
{
public:
    // The grid's own editor of K11's cuts, ended by the key.
    RTaken KeysPage(const QString& stored, int endKey)
    {
        ShowPage("btnKeysTab");
        TKeysGrid* grid = P()->KeysPage()->KeysGrid();
        int row = -1;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->DisplayText(r, 1) == QLatin1String("K11"))
                row = r;
        EXPECT_GE(row, 0);
        const QModelIndex index = grid->model()->index(row, 2);
        grid->setFocus();
        grid->setCurrentIndex(index);
        grid->edit(index);
        EXPECT_TRUE(Within20s([grid] { return grid->Editor() != nullptr; }));
        auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
        if (!editor)
            return {};
        editor->setText(Shown(stored));
        // Refused while typed: red, and the reason is the editor's tooltip.
        const bool red = editor->property("pwRefused").toBool();
        const QString tip = editor->toolTip();
        pwtest::SendKey(editor, endKey);
        EXPECT_TRUE(Within20s([grid] { return grid->Editor() == nullptr; }));
        auto* hint = P()->KeysPage()->findChild<QLabel*>(QStringLiteral("_lblEditHint"));
        RTaken taken{Key("K11")->Cuts == stored, hint && hint->isVisible() ? hint->text() : QString()};
        if (!taken.Said.isEmpty()) {
            // The whole reason is on the page, not cut off at its edge.
            QApplication::processEvents();
            const QRect need = QFontMetrics(hint->font())
                                   .boundingRect(QRect(0, 0, hint->width(), 10000),
                                                 int(hint->alignment()) | (hint->wordWrap() ? Qt::TextWordWrap : 0),
                                                 taken.Said);
            EXPECT_LE(need.width(), hint->contentsRect().width());
            EXPECT_LE(need.height(), hint->contentsRect().height());
        }
        EXPECT_EQ(red, !taken.Taken);
        EXPECT_EQ(tip.isEmpty(), taken.Taken);
        if (!tip.isEmpty()) {
            EXPECT_TRUE(taken.Said.startsWith(tip)) << tip.toStdString();
        }
        return taken;
    }
    RTaken Matrix(const QString& stored)
    {
        ShowPage("btnKeyMatrixTab");
        TKeyMatrix* m = P()->KeyMatrixPage()->Matrix();
        const int k = Key("K11")->Order + 1;
        const int l = File()->FindLockByNumber(QStringLiteral("K11"))->Order + 1;
        if (m->SwapKeysAndLocks())
            m->SelectCell(k, l);
        else
            m->SelectCell(l, k);
        auto* line = P()->KeyMatrixPage()->findChild<QLineEdit*>(QStringLiteral("edtCoding"));
        line->setFocus();
        line->selectAll();
        line->insert(Shown(stored));
        const bool red = line->property("pwRefused").toBool();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(line, &enter);
        // The edit is taken once the key's handler has ended.
        QCoreApplication::processEvents();
        PwFinishAfterEventSteps();
        RTaken taken{Key("K11")->Cuts == stored,
                     P()->KeyMatrixPage()->findChild<QLabel*>(QStringLiteral("_lblNote"))->text()};
        EXPECT_EQ(red, !taken.Taken);
        return taken;
    }
    RTaken Csv(const QString& stored)
    {
        TImportKeys import(*File());
        RImportRow row;
        row.Number = QStringLiteral("NEW");
        row.Cuts = stored;
        import.Rows.push_back(row);
        RTaken taken;
        try {
            import.Execute();
        } catch (const TPwException& e) {
            taken.Said = e.Message();
        }
        const RKey* key = File()->FindKeyByNumber(QStringLiteral("NEW"));
        taken.Taken = key && key->Cuts == stored;
        EXPECT_EQ(bool(key), taken.Taken) << "a refused import adds nothing";
        return taken;
    }
};

const RPath Paths[] = {
    {"KeysPageReturn", [](ICControlKeyPaths& t, const QString& s) { return t.KeysPage(s, Qt::Key_Return); },
     [](const QString& shown, const QString&) {
         return shown + QStringLiteral(": no key can have these cuts: ") + TakesEveryCore +
                QStringLiteral(". Key K11 is unchanged.");
     }},
    {"KeysPageTab", [](ICControlKeyPaths& t, const QString& s) { return t.KeysPage(s, Qt::Key_Tab); },
     [](const QString& shown, const QString&) {
         return shown + QStringLiteral(": no key can have these cuts: ") + TakesEveryCore +
                QStringLiteral(". Key K11 is unchanged.");
     }},
    {"MatrixCuts", [](ICControlKeyPaths& t, const QString& s) { return t.Matrix(s); },
     [](const QString& shown, const QString&) {
         return QStringLiteral("\"") + shown + QStringLiteral("\" is no bitting a key can have: ") + TakesEveryCore +
                QStringLiteral(". Key K11 keeps its cuts.");
     }},
    {"CsvImport", [](ICControlKeyPaths& t, const QString& s) { return t.Csv(s); },
     [](const QString&, const QString& stored) {
         return QStringLiteral("Row 1: key NEW has the cuts \"") + stored +
                QStringLiteral("\", which no key can have: ") + TakesEveryCore +
                QStringLiteral(". Nothing was imported.");
     }},
};

void PrintTo(const RPath& path, std::ostream* os)
{
    *os << path.Name;
}

void PrintTo(const RPathType& type, std::ostream* os)
{
    *os << type.Name;
}

const RPathType PathTypes[] = {
    {"GenericIC", "Inline_GenericIC"},
    {"CorbinRusswinIC", "Inline_CorbinRusswinIC"},
};

} // namespace

// The control key's cuts are refused with the reason, and the project keeps K11 as it was; other valid cuts (the
// master key's, which a key may have) are taken by the same path.
TEST_P(ICControlKeyPaths, TheControlKeysCutsAreRefusedAndOtherCutsTaken)
{
    const auto& [path, type] = GetParam();
    Open(QString::fromLatin1(type.Type), false);
    ASSERT_NE(IC(), nullptr);
    ASSERT_TRUE(IC()->IsValidControlKey(IC()->ControlCuts));
    const QString control = IC()->ICControlCode;
    const QString before = Key("K11")->Cuts;

    const RTaken refused = path.Give(*this, control);
    EXPECT_FALSE(refused.Taken);
    EXPECT_EQ(refused.Said.toStdString(), path.Refusal(Shown(control), control).toStdString());
    EXPECT_EQ(Key("K11")->Cuts, before);
    EXPECT_TRUE(Boxes().isEmpty()) << "a refused entry shows no message box";

    const QString other = IC()->MasterKey;
    ASSERT_TRUE(Type()->IsValidBittingText(other));
    const RTaken taken = path.Give(*this, other);
    EXPECT_TRUE(taken.Taken) << taken.Said.toStdString();
    EXPECT_TRUE(taken.Said.isEmpty()) << taken.Said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(PathsAndTypes, ICControlKeyPaths,
                         ::testing::Combine(::testing::ValuesIn(Paths), ::testing::ValuesIn(PathTypes)),
                         [](const ::testing::TestParamInfo<std::tuple<RPath, RPathType>>& info) {
                             return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
                         });

namespace {

class ICReservedKeys : public TCoreWindow, public ::testing::WithParamInterface<RPathType>
{
protected:
    // K11 gets the control key's cuts behind the editors' back, as a file of an earlier build could hold them.
    void GiveK11TheControlKey(qint64 version)
    {
        RKey* key = Key("K11");
        key->Cuts = IC()->ICControlCode;
        key->Version = version;
        File()->UpdateKey(*key);
        Type()->RepinLocksOfKey(key, true, true);
    }
    QString Notice() const
    {
        return QStringLiteral("Key K11 has the cuts \"%1\", which no key can have: %2. It takes out 4 of the 4 cores.")
            .arg(Shown(IC()->ICControlCode), QLatin1String(TakesEveryCore));
    }
};

} // namespace

// Coding refuses a typed key with the control key's cuts before it changes anything; a released one, which cannot be
// mended, is named after the run; the phantom check names it in both cases.
TEST_P(ICReservedKeys, CodeSystemAndThePhantomCheckSayWhichKeyTakesTheCoresOut)
{
    Open(QString::fromLatin1(GetParam().Type), true);
    GiveK11TheControlKey(-1);
    const QString control = IC()->ICControlCode;

    Main->actPhantomCheckExecute();
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes()[0].endsWith(QStringLiteral(" keys open locks they are not meant to open.\n\n") + Notice()))
        << Boxes()[0].toStdString();
    const std::vector<qint64>& found = Type()->PhantomKeyIds;
    EXPECT_NE(std::find(found.begin(), found.end(), Key("K11")->ID), found.end());
    TPwDialogSeam::Reset();

    std::map<qint64, QString> cuts;
    for (const auto& key : File()->Keys)
        cuts[key->ID] = key->Cuts;
    try {
        Main->actCodeSystemExecute();
        ADD_FAILURE() << "coded";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Message().toStdString(),
                  QStringLiteral("Key K11 has the cuts \"%1\", which no key can have: %2. Type other cuts for it, or "
                                 "choose another control key, then code the system again. Nothing was changed.")
                      .arg(Shown(control), QLatin1String(TakesEveryCore))
                      .toStdString());
    }
    for (const auto& key : File()->Keys)
        EXPECT_EQ(key->Cuts, cuts[key->ID]) << key->Number.toStdString();

    // Released, it stays what it is: the coding ends and says so.
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("As cut")));
    File()->InsertKeys(-1, {QStringLiteral("K13")});
    TPwDialogSeam::Reset();
    TPwDialogSeam::SetNextAnswer(mrYes);
    Main->actCodeSystemExecute();
    ASSERT_FALSE(Boxes().isEmpty());
    EXPECT_TRUE(Boxes().back().endsWith(Notice())) << Boxes().back().toStdString();
    EXPECT_FALSE(Key("K13")->Cuts.isEmpty());
    EXPECT_NE(Key("K13")->Cuts, control);
}

// A pending key (coded by the program, then given the control key's cuts) is coded anew, never with them.
TEST_P(ICReservedKeys, APendingKeyWithTheControlKeysCutsIsCodedAnew)
{
    Open(QString::fromLatin1(GetParam().Type), true);
    GiveK11TheControlKey(0);
    TPwDialogSeam::SetNextAnswer(mrYes);
    Main->actCodeSystemExecute();
    EXPECT_FALSE(Key("K11")->Cuts.isEmpty());
    EXPECT_NE(Key("K11")->Cuts, IC()->ICControlCode);
    EXPECT_EQ(Type()->FindPhantoms(), 0);
    EXPECT_TRUE(Type()->PhantomNotice.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Types, ICReservedKeys, ::testing::ValuesIn(PathTypes),
                         [](const ::testing::TestParamInfo<RPathType>& info) { return std::string(info.param.Name); });

namespace {

class ICCorvaneControlKey : public pwtest::TRealSystemTypeTest
{
};

} // namespace

// A backup whose key has the backup's own control key is refused as a whole; with the master key's cuts it is
// taken.
TEST_F(ICCorvaneControlKey, AKeyWithTheControlKeysCutsRefusesTheBackup)
{
    const pwtest::TEnglishPhrases english;
    for (const char* cuts : {"335246", "135246"}) {
        SCOPED_TRACE(cuts);
        const QString name = Home.File(QStringLiteral("core%1.Corvane").arg(QLatin1String(cuts)));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("sys_name=Core\nsys_class=SFICByChamber\nkey_config={\"Cuts\": 6, \"Symbols\": "
                           "\"0123456789\"}\nperm_config={\"TMK\": \"135246\", \"ControlKey\": \"335246\"}\n!System\n"
                           "key_id=1\nkey_number=K1\nkey_description=One\nkey_cuts=") +
                cuts + "\n!Key\n");
        f.close();
        const bool control = QByteArray(cuts) == "335246";
        QString message;
        try {
            ImportCorvaneBackup(name);
        } catch (const TPwException& e) {
            message = e.Message();
        }
        if (control) {
            EXPECT_EQ(message.toStdString(), std::string("Row 1: key K1 has the cuts \"335246\", which no key can "
                                                         "have: ") +
                                                 TakesEveryCore + ". Nothing was imported.");
            EXPECT_FALSE(File()->IsOpen());
        } else {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            ASSERT_NE(File()->FindKeyByNumber(QStringLiteral("K1")), nullptr);
            auto* ic = dynamic_cast<TSystemType_GenericIC*>(Type());
            ASSERT_NE(ic, nullptr);
            EXPECT_TRUE(ic->IsValidControlKey(ic->ControlCuts)) << "the backup's control key is a valid one";
        }
    }
}

// A backup's sleeve is the height of its control line above the control cut: the gap is the sleeve less the deepest
// cut, the lowest gap 0 too, and a sleeve beyond any gap the list offers gives the nearest one.
TEST_F(ICCorvaneControlKey, TheSleeveGivesTheGapOfTheSameControlLine)
{
    const struct
    {
        const char* Sleeve;
        qint32 Gap;
    } cases[] = {{"9", 0}, {"10", 1}, {"13", 4}, {"25", 4}, {"-2147483648", 0}, {"2147483647", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sleeve);
        const QString name = Home.File(QStringLiteral("sleeve.Corvane"));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("sys_class=SFICByChamber\nkey_config={\"Cuts\": 6, \"Symbols\": \"0123456789\", "
                           "\"Sleeve\": ") +
                c.Sleeve + "}\nperm_config={\"TMK\": \"135246\"}\n!System\n");
        f.close();
        ImportCorvaneBackup(name);
        auto* ic = dynamic_cast<TSystemType_GenericIC*>(Type());
        ASSERT_NE(ic, nullptr);
        EXPECT_EQ(ic->ICGap, c.Gap);
    }
}

namespace {

TBytes Digits(const char* digits)
{
    TBytes cuts;
    for (const char* p = digits; *p; ++p)
        cuts.push_back(static_cast<quint8>(*p - '0'));
    return cuts;
}

// The rules of a small core: the settings that the cases below vary, the rest as the built-in preset has them.
struct RCore
{
    const char* Master;
    const char* Symbols = "0123456789";
    qint32 MinCutDiff = 2;
    qint32 MinPinSize = 2;
    qint32 StackHeight = 23;
    qint32 FirstChamber = 1;
    qint32 LastChamber = 0;
};

TSystemType_GenericIC* SetCore(const PSystemType& type, const RCore& c)
{
    auto* t = static_cast<TSystemType_GenericIC*>(type.get());
    const QString symbols = QString::fromLatin1(c.Symbols);
    t->SetNumberPins(qint32(qstrlen(c.Master)));
    t->SetCutSymbols(symbols);
    t->SetDeepestFirstCut(qint32(symbols.size()) - 1);
    t->SetMinCutDiff(c.MinCutDiff);
    t->SetMinPinSize(c.MinPinSize);
    t->SetMaxAdjDiff(qint32(symbols.size()) - 1);
    t->SetMaxAlikeAdjCuts(t->NumberPins > 3 ? 4 : 3);
    EXPECT_TRUE(t->SetMasterKey(QString::fromLatin1(c.Master)));
    t->SetICStackHeight(c.StackHeight);
    t->SetICGap(1);
    t->SetICFirstChamber(c.FirstChamber);
    t->SetICLastChamber(c.LastChamber);
    return t;
}

struct RFaultCase
{
    const char* Name;
    bool Corbin;
    const char* Typed; // stored order
    qint32 FirstChamber, StackHeight, MinCutDiff;
    bool Relaxed;
    const char* Fault;
};

// Master key 3573283, symbols 0-9, gap 1, minimum pin size 2.
const RFaultCase FaultCases[] = {
    {"StepGeneric", false, "4153487", 1, 23, 2, false,
     "its control cuts are not in step with the master key (a multiple of 2 apart) (with relaxed rules it would be "
     "taken)"},
    {"GapGeneric", false, "3573083", 1, 23, 2, false,
     "its control cut 0 plus the gap 1 is less than the minimum cut difference 2 (with relaxed rules it would be "
     "taken)"},
    {"GapRelaxedGenericIsTaken", false, "3573083", 1, 23, 2, true, ""},
    {"LineAboveTheStack", false, "5153487", 1, 15, 2, false,
     "its control line does not fit the core: it must lie above the deepest cut and leave a driver pin of at least the "
     "minimum pin size below the stack height"},
    {"LineAboveTheStackRelaxed", false, "5153487", 1, 15, 2, true,
     "its control line does not fit the core: it must lie above the deepest cut and leave a driver pin of at least the "
     "minimum pin size below the stack height"},
    {"Outside", false, "5573283", 3, 23, 2, false, "it differs from the master key outside the control chambers"},
    {"IsTheMasterKey", false, "3573283", 1, 23, 2, false, "it is the master key"},
    {"AlikeCuts", false, "3333383", 1, 23, 2, false, "more than 4 alike cuts stand side by side"},
    {"CutCount", false, "357328", 1, 23, 2, false, "it has 6 cuts where a key of this system has 7"},
    {"ValidGeneric", false, "5153487", 1, 23, 2, false, ""},
    {"ZeroCutCorbin", true, "3573083", 1, 23, 2, false, "it has a control cut of 0, which these cores do not take"},
    {"ZeroCutCorbinRelaxed", true, "3573083", 1, 23, 2, true,
     "it has a control cut of 0, which these cores do not take"},
    {"OneChamberCorbin", true, "3553283", 1, 23, 2, false,
     "it differs from the master key in fewer than 2 control chambers (with relaxed rules it would be taken)"},
    {"StepCorbin", true, "4153487", 1, 23, 2, false,
     "its control cuts are not in step with the master key (a multiple of 2 apart) (with relaxed rules it would be "
     "taken)"},
    {"GapCorbinRelaxed", true, "3573183", 1, 23, 3, true,
     "its control cut 1 plus the gap 1 is less than the minimum cut difference 3"},
    {"ValidCorbin", true, "5153487", 1, 23, 2, false, ""},
};

void PrintTo(const RFaultCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ICControlKeyFaults : public ::testing::TestWithParam<RFaultCase>
{
};

} // namespace

TEST_P(ICControlKeyFaults, NameTheRuleThatFails)
{
    const RFaultCase& c = GetParam();
    const pwtest::TEnglishPhrases english;
    codingtest::TProjectHost host;
    pwtest::TSeededRandom random;
    PSystemType type = CreateSystemType(
        c.Corbin ? &TSystemType_CorbinRusswinIC::ClassInfo : &TSystemType_GenericIC::ClassInfo, &host);
    RCore core{"3573283"};
    core.MinCutDiff = c.MinCutDiff;
    core.StackHeight = c.StackHeight;
    core.FirstChamber = c.FirstChamber;
    TSystemType_GenericIC* t = SetCore(type, core);
    t->RelaxedRules = c.Relaxed;
    const QString typed = QString::fromLatin1(c.Typed);
    EXPECT_EQ(t->ControlKeyFault(typed).toStdString(), c.Fault);
    EXPECT_EQ(t->IsValidControlKey(t->TextToCuts(typed)), *c.Fault == 0);
    EXPECT_EQ(t->RelaxedRules, c.Relaxed) << "the rules are put back after the look";
}

INSTANTIATE_TEST_SUITE_P(Cases, ICControlKeyFaults, ::testing::ValuesIn(FaultCases),
                         [](const ::testing::TestParamInfo<RFaultCase>& info) { return std::string(info.param.Name); });

// A control key that a key of the project has, or would lift the pins of, is refused by name, and a drawn one
// avoids it. Symbols 0-5 and master key 555 leave the control cuts 1 and 3 in each chamber: eight control keys.
TEST(ICControlKeyAndTheKeys, ADrawnOrTypedControlKeyIsNoKeysBitting)
{
    const pwtest::TEnglishPhrases english;
    for (const TSystemTypeClassInfo* cls : {&TSystemType_GenericIC::ClassInfo, &TSystemType_CorbinRusswinIC::ClassInfo}) {
        codingtest::TProjectHost host;
        pwtest::TSeededRandom random;
        PSystemType type = CreateSystemType(cls, &host);
        RCore core{"555", "012345"};
        core.MinPinSize = 1;
        core.StackHeight = 14;
        TSystemType_GenericIC* t = SetCore(type, core);
        ASSERT_TRUE(t->IsValidControlKey(Digits("131")));
        host.AddKey(QStringLiteral("131"), -1);
        host.AddKey(QStringLiteral("333"), -1);
        for (int i = 0; i < 60; ++i) {
            const QString drawn = t->CutsToText(t->RandomControlKey());
            ASSERT_TRUE(t->IsValidControlKey(t->TextToCuts(drawn))) << drawn.toStdString();
            ASSERT_NE(drawn, QStringLiteral("131"));
            ASSERT_NE(drawn, QStringLiteral("333"));
        }
        EXPECT_EQ(t->ControlKeyFault(QStringLiteral("131")).toStdString(),
                  "key K0 has these cuts, and would take every core out");
        EXPECT_EQ(t->ControlKeyFault(QStringLiteral("113")), QString());
    }
}

// With the control chambers 2 to 4 a key whose cuts there are the control key's lifts every control stack; the rules
// refuse it with its own reason, and a key that differs there is a key like any other.
TEST(ICControlKeyAndTheKeys, CutsThatLiftEveryControlChamberAreNoKeysCuts)
{
    const pwtest::TEnglishPhrases english;
    codingtest::TProjectHost host;
    pwtest::TSeededRandom random;
    PSystemType type = CreateSystemType(&TSystemType_GenericIC::ClassInfo, &host);
    RCore core{"35732"};
    core.FirstChamber = 2;
    core.LastChamber = 4;
    TSystemType_GenericIC* t = SetCore(type, core);
    t->SetICControlCode(QStringLiteral("31512"));
    ASSERT_TRUE(t->IsValidControlKey(t->ControlCuts));
    const struct
    {
        const char* Cuts;
        const char* Reason;
    } cases[] = {
        {"31512", TakesEveryCore},
        {"51514", "in the control chambers they lift the pins as the control key does, and a key cut so takes cores "
                  "out"},
        {"51534", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cuts);
        EXPECT_EQ(t->ReservedCutsReason(QString::fromLatin1(c.Cuts)).toStdString(), c.Reason);
        EXPECT_EQ(t->IsValidBittingText(QString::fromLatin1(c.Cuts)), *c.Reason == 0);
    }
}

namespace {

struct RGapCase
{
    const char* Name;
    const char* Type;
    bool ThroughTheList; // picked in the list; else set as a preset or another program gives it
};

const RGapCase GapCases[] = {
    {"GenericList", "Inline_GenericIC", true},
    {"CorbinRusswinStored", "Inline_CorbinRusswinIC", false},
};

void PrintTo(const RGapCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ICGapRoundTrip : public TCoreWindow, public ::testing::WithParamInterface<RGapCase>
{
protected:
    // The heights, above the plug, at which the stack of a chamber splits: the running sums of its pins.
    static std::vector<int> Splits(const QString& chamber)
    {
        std::vector<int> splits;
        int height = 0;
        for (QChar pin : chamber)
            splits.push_back(height += TSystemType_GenericInline::PinSymbolToValue(pin));
        return splits;
    }
};

} // namespace

// Every gap the list offers, picked, coded, saved and opened again, is the same gap, shown as the same item, with no
// question at opening; each label is the height of the control line above the control cut in the pinning.
TEST_P(ICGapRoundTrip, EveryGapIsReadBackAsSavedWithNoQuestion)
{
    const RGapCase& c = GetParam();
    for (qint32 gap : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(gap);
        Main.reset();
        English.reset();
        TPwDialogSeam::Reset();
        Open(QString::fromLatin1(c.Type), false);
        ASSERT_NE(IC(), nullptr);
        ShowPage("btnKeySystemTab");
        QComboBox* list = IC()->cmbICGap;
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->isHidden(), !c.ThroughTheList);
        const int item = list->findData(gap);
        ASSERT_GE(item, 0);
        const QString label = list->itemText(item);
        if (c.ThroughTheList) {
            list->setCurrentIndex(item);
        } else {
            IC()->SetICGap(gap);
            // A reading of the panel leaves the gap as it is.
            IC()->ReadControls(IC()->cmbMinCutDiff);
        }
        ASSERT_EQ(IC()->ICGap, gap);
        IC()->EnsureValidMasterKey();
        TPwDialogSeam::SetNextAnswer(mrYes);
        Main->actCodeSystemExecute();
        ASSERT_TRUE(Type()->AllKeysCoded());
        Main->actSaveExecute();
        ASSERT_FALSE(File()->GetModified());
        Main.reset();
        File()->CloseFile();
        TPwDialogSeam::Reset();

        Main = NewMainWindow();
        Main->OpenProject(Path);
        ASSERT_TRUE(File()->IsOpen());
        EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
        EXPECT_TRUE(File()->PendingRepins().empty());
        EXPECT_EQ(IC()->ICGap, gap);
        EXPECT_TRUE(File()->GetInfo(QStringLiteral("TSystemType_GenericIC"))
                        .contains(QStringLiteral("ICGap=%1").arg(gap)));
        ShowPage("btnKeySystemTab");
        EXPECT_EQ(IC()->cmbICGap->currentText(), label);
        EXPECT_EQ(IC()->cmbICGap->currentData().toInt(), gap);
        // The control line lies label steps above the control cut in every control chamber of every core.
        for (const auto& lock : File()->Locks) {
            const QStringList chambers = IC()->SplitPinning(lock->Pinning);
            ASSERT_EQ(chambers.size(), IC()->ControlCuts.size());
            for (qsizetype i = 0; i < chambers.size(); ++i) {
                if (!IC()->IsControlChamber(i))
                    continue;
                const std::vector<int> splits = Splits(chambers[i]);
                ASSERT_GE(splits.size(), 2u) << lock->Pinning.toStdString();
                EXPECT_EQ(splits[splits.size() - 2] - IC()->ControlCuts[std::size_t(i)], label.toInt())
                    << lock->Pinning.toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, ICGapRoundTrip, ::testing::ValuesIn(GapCases),
                         [](const ::testing::TestParamInfo<RGapCase>& info) { return std::string(info.param.Name); });

// A gap the list does not offer, as a file of another program or build may hold it, is kept as it was saved: the
// list shows it among its items, a reading of the panel keeps it, and the cores pinned with it open with no question.
TEST_F(ICGapRoundTrip, AGapOutsideTheListIsKeptAndShown)
{
    Open(QStringLiteral("Inline_GenericIC"), false);
    IC()->ICGap = 6;
    IC()->FillICGapCombo();
    IC()->EnsureValidMasterKey();
    TPwDialogSeam::SetNextAnswer(mrYes);
    Main->actCodeSystemExecute();
    ASSERT_TRUE(Type()->AllKeysCoded());
    Main->actSaveExecute();
    Main.reset();
    File()->CloseFile();
    TPwDialogSeam::Reset();

    Main = NewMainWindow();
    Main->OpenProject(Path);
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(u'\n').toStdString();
    EXPECT_EQ(IC()->ICGap, 6);
    ShowPage("btnKeySystemTab");
    QStringList items;
    for (int i = 0; i < IC()->cmbICGap->count(); ++i)
        items << IC()->cmbICGap->itemText(i);
    EXPECT_EQ(items, (QStringList{"9", "10", "11", "12", "13", "15"}));
    EXPECT_EQ(IC()->cmbICGap->currentText(), QStringLiteral("15"));
    IC()->ReadControls(IC()->cmbMinCutDiff);
    EXPECT_EQ(IC()->ICGap, 6);
}
