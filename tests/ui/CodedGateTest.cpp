// What a coded system hangs on (the master key, the control key, the keys' cuts and the locks' pinning) changes only
// with the user's say: every path of the window through which it could change, with every question answered No,
// leaves the project as it was: an older interchangeable-core project whose stored pinning the user kept when it was
// opened, and a project coded by this build.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_GenericIC.h"
#include "output/uImportKeys.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/core/PwFileTestUtil.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uDialogs.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"
#include "ui/uKeyMatrix.h"
#include "ui/uKeysGrid.h"
#include "ui/uPgKeyMatrix.h"
#include "ui/uPgKeys.h"
#include "ui/uPgKeySystem.h"

namespace {

enum class TProject
{
    Older, // older-cores.sql, its stored pinning kept when opened
    Fresh  // an interchangeable-core project coded by this build
};

class CodedGateTest : public pwtest::TRealSystemTypeTest
{
protected:
    void TearDown() override
    {
        Main.reset();
        English.reset();
        TPwDialogSeam::Reset();
        TRealSystemTypeTest::TearDown();
    }

    QString MakeOlder()
    {
        const QString path = Home.File(QStringLiteral("older-cores.pwk"));
        pwfiletest::MakeFileFromFixture(path, QStringLiteral("older-cores.sql"));
        return path;
    }
    QString MakeFresh()
    {
        File()->NewFile(QStringLiteral(":memory:"));
        EXPECT_TRUE(MakeCodedSystemOf(QStringLiteral("Inline_GenericIC")));
        const QString path = Home.File(QStringLiteral("fresh.pwk"));
        File()->SaveAS(path);
        File()->CloseFile();
        return path;
    }
    // Opens the project in a main window; the question after opening an older project is answered No.
    void Open(TProject kind)
    {
        Kind = kind;
        // After the fixture's own translator.
        English.emplace();
        const QString path = kind == TProject::Older ? MakeOlder() : MakeFresh();
        Main = NewMainWindow();
        Main->resize(1100, 750);
        Main->show();
        TPwDialogSeam::SetNextAnswer(mrNo);
        Main->OpenProject(path);
        ASSERT_TRUE(File()->IsOpen());
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), kind == TProject::Older ? 1 : 0);
        TPwDialogSeam::Reset();
        QApplication::processEvents();
    }

    // The type's saved settings and every key's cuts and lock's pinning by id, in the project's database and in
    // memory; a record added since is left out.
    std::map<std::string, std::string> Held(const std::map<std::string, std::string>& of = {}) const
    {
        Type()->SaveSettings();
        std::map<std::string, std::string> held;
        const auto add = [&](const QString& name, const QString& value) {
            if (of.empty() || of.count(name.toStdString()))
                held[name.toStdString()] = value.toStdString();
        };
        for (const QString& row : pwfiletest::Rows(
                 *File(), QStringLiteral("select info_name || '|' || info_value from info where info_name like "
                                         "'TSystemType%'")))
            add(row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1));
        for (const QString& row :
             pwfiletest::Rows(*File(), QStringLiteral("select 'key ' || key_id || '|' || coalesce(key_cuts, '') || "
                                                      "' v' || coalesce(key_version, 0) from keys")))
            add(row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1));
        for (const QString& row : pwfiletest::Rows(*File(), QStringLiteral("select 'lock ' || lock_id || '|' || "
                                                                           "coalesce(lock_pinning, '') || ' v' || "
                                                                           "coalesce(lock_version, 0) from locks")))
            add(row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1));
        for (const auto& key : File()->Keys)
            add(QStringLiteral("memory key %1").arg(key->ID), key->Cuts + QStringLiteral(" v%1").arg(key->Version));
        for (const auto& lock : File()->Locks)
            add(QStringLiteral("memory lock %1").arg(lock->ID),
                lock->Pinning + QStringLiteral(" v%1").arg(lock->Version));
        return Versions ? held : WithoutVersions(held);
    }
    static std::map<std::string, std::string> WithoutVersions(std::map<std::string, std::string> held)
    {
        for (auto& [name, value] : held)
            if (name.rfind("TSystemType", 0) != 0)
                value = value.substr(0, value.rfind(" v"));
        return held;
    }
    // Whether Held compares the release marks (a roll-back makes the rows pending again, as it must).
    bool Versions = true;

    TfrmProject* P() const { return Main->ProjectWindow(); }
    void ShowPage(const char* button) const
    {
        P()->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        QApplication::processEvents();
    }
    RKey* Key(const char* number) const { return File()->FindKeyByNumber(QString::fromLatin1(number)); }
    RLock* Lock(const char* number) const { return File()->FindLockByNumber(QString::fromLatin1(number)); }
    // The key and lock names of the case's project: a change key and its lock, and another change key.
    const char* ChangeKey() const { return Kind == TProject::Older ? "AK1.2" : "K12"; }
    const char* OtherKey() const { return Kind == TProject::Older ? "BK1.2" : "K21"; }

    // Types into a cell of the keys page and ends the edit.
    void EditKeyCell(const char* number, int column, const QString& text) const
    {
        ShowPage("btnKeysTab");
        TKeysGrid* grid = P()->KeysPage()->KeysGrid();
        int row = -1;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->DisplayText(r, 1) == QLatin1String(number))
                row = r;
        ASSERT_GE(row, 0);
        const QModelIndex index = grid->model()->index(row, column - 1);
        grid->setCurrentIndex(index);
        grid->edit(index);
        auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        grid->CommitEdit();
    }
    // Types into an edit of the keying matrix page's details of the key's own cell and presses Enter.
    void EditMatrixDetail(const char* edit, const char* number, const QString& text) const
    {
        ShowPage("btnKeyMatrixTab");
        TKeyMatrix* m = P()->KeyMatrixPage()->Matrix();
        const int k = Key(number)->Order + 1;
        const int l = Lock(number)->Order + 1;
        if (m->SwapKeysAndLocks())
            m->SelectCell(k, l);
        else
            m->SelectCell(l, k);
        auto* line = P()->KeyMatrixPage()->findChild<QLineEdit*>(QString::fromLatin1(edit));
        ASSERT_NE(line, nullptr);
        line->setFocus();
        line->selectAll();
        line->insert(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(line, &enter);
        // The edit is written once the key's handler is left.
        QApplication::processEvents();
    }
    // Types into an edit of the key-system page and leaves it (another page).
    void TypeSetting(const char* edit, const QString& text) const
    {
        ShowPage("btnKeySystemTab");
        auto* line = P()->KeySystemPage()->findChild<QLineEdit*>(QString::fromLatin1(edit));
        ASSERT_NE(line, nullptr);
        line->setText(text);
        emit line->textEdited(text);
        emit line->editingFinished();
        QApplication::processEvents();
    }
    void Click(const char* button) const
    {
        ShowPage("btnKeySystemTab");
        auto* b = P()->KeySystemPage()->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr);
        b->click();
    }
    TSystemType_GenericIC* IC() const { return pwtest::As<TSystemType_GenericIC>(Type()); }

    std::optional<pwtest::TEnglishPhrases> English;
    std::unique_ptr<TfrmPwMain> Main;
    TProject Kind = TProject::Fresh;
};

struct RPath
{
    const char* Name;
    bool Older; // the path applies to the older project
    bool Fresh; // and to the freshly coded one
    std::function<void(CodedGateTest&)> Act;
    bool Released = false; // the project has a release when the path starts
};

// Friend-free access to the fixture's helpers from the table.
class CodedGatePaths : public CodedGateTest, public ::testing::WithParamInterface<std::tuple<RPath, TProject>>
{
public:
    void KeyDescription() { EditKeyCell(ChangeKey(), 2, QStringLiteral("Edited")); }
    void KeyNumber() { EditKeyCell(ChangeKey(), 1, QStringLiteral("NEW-NUMBER")); }
    void KeyCuts() { EditKeyCell(ChangeKey(), 3, Type()->ApplyReverseBitting(Key(OtherKey())->Cuts)); }
    void MatrixDescription() { EditMatrixDetail("edtKeyDescription", ChangeKey(), QStringLiteral("Edited")); }
    void MatrixCoding()
    {
        EditMatrixDetail("edtCoding", ChangeKey(), Type()->ApplyReverseBitting(Key(OtherKey())->Cuts));
    }
    void MatrixLink()
    {
        ShowPage("btnKeyMatrixTab");
        P()->KeyMatrixPage()->Matrix()->ToggleLink(Key(OtherKey()), Lock(ChangeKey()));
    }
    void ImportCsv()
    {
        TImportKeys import(*File());
        RImportRow row;
        row.Number = QStringLiteral("NEW");
        row.Description = QStringLiteral("Unrelated");
        import.Rows.push_back(row);
        import.Execute();
    }
    void CodeSystem() { Main->actCodeSystemExecute(); }
    void RollBack()
    {
        Versions = false;
        ASSERT_TRUE(File()->RollBackToRelease(1));
        Wait(300);
    }
    void SettingsList()
    {
        ShowPage("btnKeySystemTab");
        auto* list = P()->KeySystemPage()->findChild<QComboBox*>(QStringLiteral("cmbNumberPins"));
        list->setCurrentIndex(list->currentIndex() + 1);
    }
    void MasterTyped()
    {
        auto* t = pwtest::As<TSystemType_GenericInline>(Type());
        const QString other = pwtest::OneCutOtherMasterKey(*t);
        ASSERT_NE(other, t->MasterKey);
        TypeSetting("edtMasterKey", t->ApplyReverseBitting(other));
    }
    void MasterRandom() { Click("btnRandomMK"); }
    void ControlTypedInvalid()
    {
        TypeSetting("edtICControlCode", QLatin1Char('1') + IC()->ApplyReverseBitting(IC()->ICControlCode));
    }
    void ControlTypedValid()
    {
        TBytes other;
        for (int i = 0; i < 200 && (other.empty() || other == IC()->ControlCuts); ++i)
            other = IC()->RandomControlKey();
        ASSERT_NE(other, IC()->ControlCuts);
        TypeSetting("edtICControlCode", IC()->ApplyReverseBitting(IC()->CutsToText(other)));
    }
    void ControlRandom() { Click("btnICRandomControlCode"); }
};

const RPath Paths[] = {
    {"KeyDescriptionOnTheKeysPage", true, true,
     [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).KeyDescription(); }},
    {"KeyNumberOnTheKeysPage", true, true, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).KeyNumber(); }},
    {"KeyCutsOnTheKeysPage", true, false, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).KeyCuts(); }},
    {"KeyDescriptionInTheMatrix", true, true,
     [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).MatrixDescription(); }},
    {"KeyCutsInTheMatrix", true, false, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).MatrixCoding(); }},
    {"LinkInTheMatrix", true, false, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).MatrixLink(); }},
    {"CsvImportOfAnUnrelatedKey", true, true, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).ImportCsv(); }},
    {"CodeSystem", true, true, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).CodeSystem(); }},
    {"KeyDescriptionOfAReleasedSystem", true, true,
     [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).KeyDescription(); }, true},
    {"CodeSystemOfAReleasedSystem", true, true, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).CodeSystem(); },
     true},
    {"RollBack", true, true, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).RollBack(); }, true},
    {"SettingsList", true, true, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).SettingsList(); }},
    {"MasterKeyTyped", true, true, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).MasterTyped(); }},
    {"MasterKeyRandom", true, true, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).MasterRandom(); }},
    {"ControlKeyTypedInvalid", true, true,
     [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).ControlTypedInvalid(); }},
    {"ControlKeyTypedValid", true, true, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).ControlTypedValid(); }},
    {"ControlKeyRandom", true, true, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).ControlRandom(); }},
};

} // namespace

// Every question answered No: what the system hangs on is as it was, in memory and in the project, and it is still
// so after a save.
TEST_P(CodedGatePaths, NoLeavesWhatTheSystemHangsOnAsItWas)
{
    const auto& [path, kind] = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(kind));
    if (path.Released) {
        ASSERT_TRUE(File()->CreateRelease(QStringLiteral("As installed")));
    }
    const auto before = Held();
    path.Act(*this);
    QApplication::processEvents();
    const auto expected = Versions ? before : WithoutVersions(before);
    EXPECT_EQ(Held(before), expected);
    for (const auto& box : TPwDialogSeam::ShownBoxes())
        EXPECT_NE(box.Type, mtError) << box.Text.toStdString();
    Main->actSaveExecute();
    EXPECT_EQ(Held(before), expected);
}

namespace {

// Each path with the projects it applies to (on a project without kept pinning, new cuts and links are the user's
// deliberate change).
std::vector<std::tuple<RPath, TProject>> PathsAndProjects()
{
    std::vector<std::tuple<RPath, TProject>> cases;
    for (const RPath& path : Paths) {
        if (path.Older)
            cases.emplace_back(path, TProject::Older);
        if (path.Fresh)
            cases.emplace_back(path, TProject::Fresh);
    }
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(EveryPath, CodedGatePaths, ::testing::ValuesIn(PathsAndProjects()),
                         [](const ::testing::TestParamInfo<std::tuple<RPath, TProject>>& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) == TProject::Older ? "_Older" : "_Fresh");
                         });

namespace {

QStringList BoxTexts()
{
    QStringList texts;
    for (const auto& box : TPwDialogSeam::ShownBoxes())
        texts << box.Title + QStringLiteral(": ") + box.Text;
    return texts;
}

} // namespace

// Code System on the older project, whose cores the user kept: it says which coded keys it gave new cuts and why, and
// which kept cores it would re-pin; Yes takes all of it, and the cores follow their keys from then on.
TEST_F(CodedGateTest, CodeSystemOfAnOlderProjectSaysWhatItChangesAndWhyAndYesTakesIt)
{
    ASSERT_NO_FATAL_FAILURE(Open(TProject::Older));
    const QString x = Key("X")->Cuts;
    const QString ak12 = Key("AK1.2")->Cuts;
    TPwDialogSeam::SetNextAnswer(mrYes);
    Main->actCodeSystemExecute();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1) << BoxTexts().join("\n").toStdString();
    const auto& box = TPwDialogSeam::ShownBoxes().front();
    EXPECT_EQ(box.Title.toStdString(), "Code System");
    EXPECT_EQ(box.DefaultButton, mbNo);
    const std::string text = box.Text.toStdString();
    EXPECT_NE(text.find("Code System gave new cuts to 8 coded key(s) whose cuts were valid"), std::string::npos)
        << text;
    EXPECT_NE(text.find("AK1.2: " + Type()->ApplyReverseBitting(ak12).toStdString() + " becomes " +
                        Type()->ApplyReverseBitting(Key("AK1.2")->Cuts).toStdString() +
                        " (with its cuts, key X would open lock AK1.2)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("It re-pins 6 lock(s) whose stored pinning was kept"), std::string::npos) << text;
    EXPECT_EQ(Key("X")->Cuts, x) << "X keeps its cuts";
    for (const auto& lock : File()->Locks) {
        EXPECT_FALSE(File()->KeepsStoredPinning(lock->ID));
        EXPECT_EQ(lock->Pinning, Type()->DerivedPinning(lock.get()));
    }
    // Nothing is left to change: the next run asks nothing, and no key opens a lock it is not linked to.
    TPwDialogSeam::Reset();
    Main->actCodeSystemExecute();
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().empty()) << BoxTexts().join("\n").toStdString();
    EXPECT_EQ(Type()->FindPhantoms(), 0);
}

// New cuts typed for a key of a kept core: the question names the core with its stored and its new pinning; Yes
// re-pins that core only, the other kept cores keep what they hold.
TEST_F(CodedGateTest, CutsTypedForAKeyOfAKeptCoreAskNamingTheCoreAndYesRepinsIt)
{
    ASSERT_NO_FATAL_FAILURE(Open(TProject::Older));
    std::map<QString, QString> stored;
    for (const auto& lock : File()->Locks)
        stored[lock->Number] = lock->Pinning;
    TPwDialogSeam::SetNextAnswer(mrYes);
    EditKeyCell("AK1.2", 3, Type()->ApplyReverseBitting(Key("BK1.2")->Cuts));
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1) << BoxTexts().join("\n").toStdString();
    const auto& box = TPwDialogSeam::ShownBoxes().front();
    EXPECT_EQ(box.Title.toStdString(), "Kept Pinning");
    RLock* ak12 = Lock("AK1.2");
    EXPECT_NE(box.Text.indexOf(
                  QStringLiteral("AK1.2: %1 becomes %2")
                      .arg(Type()->ApplyReverseBitting(stored["AK1.2"]), Type()->ApplyReverseBitting(ak12->Pinning))),
              -1)
        << box.Text.toStdString();
    EXPECT_EQ(Key("AK1.2")->Cuts, Key("BK1.2")->Cuts);
    EXPECT_EQ(ak12->Pinning, Type()->DerivedPinning(ak12));
    EXPECT_FALSE(File()->KeepsStoredPinning(ak12->ID));
    for (const auto& lock : File()->Locks)
        if (lock.get() != ak12) {
            EXPECT_EQ(lock->Pinning, stored[lock->Number]) << lock->Number.toStdString();
            EXPECT_TRUE(File()->KeepsStoredPinning(lock->ID));
        }
}

// The phantom check judges the pinning the cores hold: the cross key X fits no kept core it is not linked to.
TEST_F(CodedGateTest, PhantomCheckOfAnOlderProjectJudgesThePinningItsCoresHold)
{
    ASSERT_NO_FATAL_FAILURE(Open(TProject::Older));
    Main->actPhantomCheckExecute();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Phantom Check: No phantom keys were found.")});
}

// A project whose control key breaks the rules: opening offers no re-pinning for it, says the control key is the cause,
// and every core keeps what it holds.
TEST_F(CodedGateTest, OpeningWithAnInvalidControlKeyNamesItAndOffersNoRepinning)
{
    English.emplace();
    const QString path = MakeFresh();
    File()->OpenFile(path);
    const QString row = File()->GetInfo(TSystemType_GenericIC::ICSettingsRowName());
    const QString code = IC()->ICControlCode;
    QString bad = row;
    bad.replace(QStringLiteral("ICControlCode=") + code, QStringLiteral("ICControlCode=1") + code);
    ASSERT_NE(bad, row);
    File()->SetInfo(TSystemType_GenericIC::ICSettingsRowName(), bad);
    File()->Save();
    std::map<QString, QString> stored;
    for (const auto& lock : File()->Locks)
        stored[lock->Number] = lock->Pinning;
    File()->CloseFile();

    Main = NewMainWindow();
    Main->OpenProject(path);
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1) << BoxTexts().join("\n").toStdString();
    const auto& box = TPwDialogSeam::ShownBoxes().front();
    EXPECT_EQ(box.Buttons, mbOK);
    EXPECT_EQ(box.Text.toStdString(),
              "The control key \"" + IC()->ApplyReverseBitting(QLatin1Char('1') + code).toStdString() +
                  "\" that this project holds is not valid: it has 8 cuts where a key of this system has 7. The "
                  "cores keep the pinning the file holds, since no pinning can follow a control key that is not "
                  "valid. Enter a valid control key on the Key System page (or draw one) before you code the "
                  "system.");
    for (const auto& lock : File()->Locks) {
        EXPECT_EQ(lock->Pinning, stored[lock->Number]);
        EXPECT_TRUE(File()->KeepsStoredPinning(lock->ID));
    }
    EXPECT_FALSE(File()->GetModified());
}
