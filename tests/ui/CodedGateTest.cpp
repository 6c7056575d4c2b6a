// What a coded system hangs on (the master key, the control key, the keys' cuts and the locks' pinning) changes only
// with the user's say: every path of the window through which it could change, with every question answered No,
// leaves the project as it was: an older interchangeable-core project whose stored pinning the user kept when it was
// opened, and a project coded by this build.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_GenericIC.h"
#include "output/uImportKeys.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/core/PwFileTestUtil.h"
#include "tests/keying/SystemTypeTestHost.h"
#include "tests/ui/EnglishPhrases.h"
#include "tests/ui/KeyboardUtil.h"
#include "tests/ui/RealTypeMainWindow.h"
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
    Older,  // older-cores.sql, its stored pinning kept when opened
    Fresh,  // a project of FreshType (interchangeable cores unless said) coded by this build
    IcKept, // ic-kept-cores.sql, an earlier version's two trees of 30 keys, its stored pinning kept when opened
};

class CodedGateTest : public pwtest::TRealTypeMainWindowTest
{
protected:

    QString MakeOlder()
    {
        const QString path = Home.File(QStringLiteral("older-cores.pwk"));
        pwfiletest::MakeFileFromFixture(path, QStringLiteral("older-cores.sql"));
        return path;
    }
    QString MakeIcKept()
    {
        const QString path = Home.File(QStringLiteral("ic-kept-cores.pwk"));
        pwfiletest::MakeFileFromFixture(path, QStringLiteral("ic-kept-cores.sql"));
        return path;
    }
    QString MakeFresh()
    {
        File()->NewFile(QStringLiteral(":memory:"));
        EXPECT_TRUE(MakeCodedSystemOf(FreshType));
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
        const QString path = kind == TProject::Older    ? MakeOlder()
                             : kind == TProject::IcKept ? MakeIcKept()
                                                        : MakeFresh();
        Main = NewMainWindow();
        Main->resize(1100, 750);
        Main->show();
        ASSERT_NO_FATAL_FAILURE(OpenInMain(path));
    }
    void OpenInMain(const QString& path)
    {
        TPwDialogSeam::SetNextAnswer(mrNo);
        Main->OpenProject(path);
        ASSERT_TRUE(File()->IsOpen());
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), Kind == TProject::Fresh ? 0 : 1);
        TPwDialogSeam::Reset();
        QApplication::processEvents();
    }
    // The project as its file holds it, whatever was done to it since it was opened.
    void Reopen()
    {
        const QString path = File()->GetFileName();
        TPwDialogSeam::SetNextAnswer(mrNo);
        Main->actFileCloseExecute();
        ASSERT_FALSE(File()->IsOpen());
        TPwDialogSeam::Reset();
        ASSERT_NO_FATAL_FAILURE(OpenInMain(path));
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
    const char* ChangeKey() const { return Kind == TProject::Fresh ? "K12" : "AK1.2"; }
    const char* OtherKey() const { return Kind == TProject::Fresh ? "K21" : "BK1.2"; }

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
        QApplication::processEvents(); // what the click leaves to ask
    }
    TSystemType_GenericIC* IC() const { return pwtest::As<TSystemType_GenericIC>(Type()); }

    TProject Kind = TProject::Fresh;
    QString FreshType = QStringLiteral("Inline_GenericIC"); // of the Fresh project
};

struct RPath
{
    const char* Name;
    bool Older; // the path applies to the older project
    bool Fresh; // and to the freshly coded one
    std::function<void(CodedGateTest&)> Act;
    bool Released = false; // the project has a release when the path starts
    bool Asks = false;     // the path asks a question that names cores whose pinning it breaks
};

// The window's acts, public for the tables of paths.
class CodedGateActs : public CodedGateTest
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
    void PickInList(const char* name, const char* item)
    {
        ShowPage("btnKeySystemTab");
        auto* list = P()->KeySystemPage()->findChild<QComboBox*>(QString::fromLatin1(name));
        ASSERT_NE(list, nullptr);
        ASSERT_GE(list->findText(QString::fromLatin1(item)), 0) << item;
        ASSERT_NE(list->currentIndex(), list->findText(QString::fromLatin1(item)));
        list->setCurrentIndex(list->findText(QString::fromLatin1(item)));
    }
    // One step up on the fixtures; on a fresh project, whose coding is drawn, the first size up that some pin of it
    // breaks (a drawing may leave every pin longer than the next size).
    void MinimumPinSizeThatBreaks()
    {
        if (Kind != TProject::Fresh) {
            PickInList("cmbMinPinSize", "3");
            return;
        }
        ShowPage("btnKeySystemTab");
        auto* t = pwtest::As<TSystemType_GenericInline>(Type());
        auto* list = P()->KeySystemPage()->findChild<QComboBox*>(QStringLiteral("cmbMinPinSize"));
        ASSERT_NE(list, nullptr);
        const int start = list->currentIndex();
        const auto before = t->CodedFit();
        int breaking = -1;
        for (int i = start + 1; i < list->count() && breaking < 0; ++i) {
            TSystemType_GenericInline::RSettingsMemo memo;
            t->RememberSettings(memo);
            {
                const QSignalBlocker quiet(list);
                list->setCurrentIndex(i);
                t->SetMinPinSize(TSystemType_GenericInline::GetComboValue(list));
                list->setCurrentIndex(start);
            }
            if (!TSystemType_GenericInline::SettingsChangeLoss(before, t->CodedFit()).Question.isEmpty())
                breaking = i;
            t->RestoreSettings(memo);
        }
        ASSERT_GE(breaking, 0) << "no minimum pin size breaks the fresh system";
        list->setCurrentIndex(breaking);
    }
    void CutSymbols(const QString& text) { TypeSetting("edtCutSymbols", text); }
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
    // Another valid control key, as the edit shows it.
    QString OtherControlKey() const
    {
        TBytes other;
        for (int i = 0; i < 200 && (other.empty() || other == IC()->ControlCuts); ++i)
            other = IC()->RandomControlKey();
        EXPECT_NE(other, IC()->ControlCuts);
        return IC()->ApplyReverseBitting(IC()->CutsToText(other));
    }
    void ControlTypedValid() { TypeSetting("edtICControlCode", OtherControlKey()); }
    void ControlRandom() { Click("btnICRandomControlCode"); }
};

class CodedGatePaths : public CodedGateActs, public ::testing::WithParamInterface<std::tuple<RPath, TProject>>
{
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
    // Settings that break the pinning the cores hold, kept or following their keys.
    {"MinimumPinSize", true, true,
     [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).MinimumPinSizeThatBreaks(); }, false, true},
    {"StackHeight", true, true,
     [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).PickInList("cmbICStackHeight", "24"); }, false, true},
    {"Gap", true, true, [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).PickInList("cmbICGap", "12"); }, false,
     true},
    {"OneMoreCutSymbol", true, true,
     [](CodedGateTest& t) { static_cast<CodedGatePaths&>(t).CutSymbols(QStringLiteral("0123456789A")); }, false,
     true},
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
    if (path.Asks) {
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        // The question names the cores: the first of them by its number.
        const QString text = TPwDialogSeam::ShownBoxes().front().Text;
        const QString named = QStringLiteral("lock(s) no longer fits the rules or its keys (");
        ASSERT_TRUE(text.contains(named)) << text.toStdString();
        EXPECT_NE(File()->FindLockByNumber(text.mid(text.indexOf(named) + named.size()).section(QRegularExpression(
                      QStringLiteral("[,)]")), 0, 0)),
                  nullptr)
            << text.toStdString();
    }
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
        if (path.Older) {
            cases.emplace_back(path, TProject::Older);
            cases.emplace_back(path, TProject::IcKept);
        }
        if (path.Fresh)
            cases.emplace_back(path, TProject::Fresh);
    }
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(EveryPath, CodedGatePaths, ::testing::ValuesIn(PathsAndProjects()),
                         [](const ::testing::TestParamInfo<std::tuple<RPath, TProject>>& info) {
                             const TProject kind = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).Name) +
                                    (kind == TProject::Older    ? "_Older"
                                     : kind == TProject::IcKept ? "_IcKept"
                                                                : "_Fresh");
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

// Projects whose cores the user kept when they were opened.
class KeptCoresCodeSystem : public CodedGateTest, public ::testing::WithParamInterface<TProject>
{
protected:
    // A new key with a door of its own under the master of the first door (older-cores: MA, and X, which every door
    // that MA's cuts alone pin lets in; ic-kept-cores: AK1 and ATOP), not coded.
    RKey* AddKeyWithItsDoor()
    {
        RKey* key = File()->InsertKeys(-1, {QStringLiteral("NEW")});
        RLock* lock = File()->InsertLocks(-1, {QStringLiteral("NEW")});
        const QStringList openers = Kind == TProject::Older ? QStringList{"NEW", "MA", "X"}
                                                            : QStringList{"NEW", "AK1", "ATOP"};
        for (const QString& opener : openers)
            File()->SetKeyLock(File()->FindKeyByNumber(opener)->ID, lock->ID, true);
        return key;
    }
};

// Nothing new or changed: Code System changes no key and no core, asks nothing and tells nothing, and the phantom
// check agrees that no key opens a core it is not linked to.
TEST_P(KeptCoresCodeSystem, WithNothingNewOrChangedChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
    const auto before = Held();
    Main->actCodeSystemExecute();
    QApplication::processEvents();
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().empty()) << BoxTexts().join("\n").toStdString();
    EXPECT_EQ(Held(before), before);
    for (const auto& lock : File()->Locks)
        EXPECT_TRUE(File()->KeepsStoredPinning(lock->ID)) << lock->Number.toStdString();
    TPwDialogSeam::Reset();
    Main->actPhantomCheckExecute();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Phantom Check: No phantom keys were found.")});
}

// One key added with a door of its own: Code System codes it alone, every other key and every kept core stay as they
// are, and the new key opens no lock it is not linked to.
TEST_P(KeptCoresCodeSystem, ANewKeyIsCodedAloneAndOpensNoKeptCore)
{
    ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
    const auto before = Held();
    RKey* key = AddKeyWithItsDoor();
    Main->actCodeSystemExecute();
    QApplication::processEvents();
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().empty()) << BoxTexts().join("\n").toStdString();
    EXPECT_EQ(Held(before), before);
    ASSERT_FALSE(key->Cuts.isEmpty());
    EXPECT_TRUE(Type()->GetPhantomLocks(key).empty());
    EXPECT_TRUE(Type()->KeyOpensLock(key, Lock("NEW")));
    EXPECT_EQ(Type()->FindPhantoms(), 0);
    for (const auto& lock : File()->Locks)
        EXPECT_EQ(File()->KeepsStoredPinning(lock->ID), lock->Number != QLatin1String("NEW"))
            << lock->Number.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Projects, KeptCoresCodeSystem, ::testing::Values(TProject::Older, TProject::IcKept),
                         [](const ::testing::TestParamInfo<TProject>& info) {
                             return info.param == TProject::Older ? "Older" : "IcKept";
                         });

// A new key on a kept core whose pinning no code of its own fits: Code System says why the other keys cannot keep
// their cuts and names each key it would change with a reason judged by the pinning the cores hold, never one that
// holds only once they are re-pinned; Yes takes it, and the cores follow their keys from then on.
TEST_F(CodedGateTest, ANewKeyNoCodeFitsBesideTheKeptCoresSaysWhyAndYesTakesTheWiderRecut)
{
    ASSERT_NO_FATAL_FAILURE(Open(TProject::Older));
    RKey* key = File()->InsertKeys(-1, {QStringLiteral("NEW")});
    File()->SetKeyLock(key->ID, Lock("AK1.2")->ID, true);
    const QString x = Key("X")->Cuts;
    TPwDialogSeam::SetNextAnswer(mrYes);
    Main->actCodeSystemExecute();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1) << BoxTexts().join("\n").toStdString();
    const auto& box = TPwDialogSeam::ShownBoxes().front();
    EXPECT_EQ(box.Title.toStdString(), "Code System");
    EXPECT_EQ(box.DefaultButton, mbNo);
    const std::string text = box.Text.toStdString();
    EXPECT_EQ(text.rfind("The new or changed keys cannot be coded while every other coded key keeps its cuts and every "
                         "kept core its pinning: ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("Code System gave new cuts to "), std::string::npos) << text;
    EXPECT_EQ(text.find("would open lock AK1.2"), std::string::npos) << text;
    EXPECT_NE(text.find("It re-pins "), std::string::npos) << text;
    EXPECT_EQ(Key("X")->Cuts, x) << "X keeps its cuts";
    EXPECT_FALSE(key->Cuts.isEmpty());
    for (const auto& lock : File()->Locks) {
        if (!File()->KeepsStoredPinning(lock->ID)) {
            EXPECT_EQ(lock->Pinning.toStdString(), Type()->DerivedPinning(lock.get()).toStdString());
        }
    }
    EXPECT_FALSE(File()->KeepsStoredPinning(Lock("AK1.2")->ID));
    EXPECT_EQ(Type()->FindPhantoms(), 0);
}

// A control key drawn on a project with kept cores names the cores it re-pins; Yes takes exactly those out of the kept
// set, and the next Code System asks before it gives new cuts to any key, which that Yes did not name.
TEST_F(CodedGateTest, ANewControlKeyNamesTheCoresItRepinsAndCodeSystemAsksBeforeItRecutsAKey)
{
    ASSERT_NO_FATAL_FAILURE(Open(TProject::IcKept));
    std::map<QString, QString> cuts;
    for (const auto& key : File()->Keys)
        cuts[key->Number] = key->Cuts;
    const QString control = IC()->ICControlCode;
    // A draw may give the same control key again, which changes nothing and asks nothing.
    for (int i = 0; i < 20 && IC()->ICControlCode == control; ++i) {
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(mrYes);
        Click("btnICRandomControlCode");
    }
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1) << BoxTexts().join("\n").toStdString();
    ASSERT_NE(IC()->ICControlCode, control);
    // The question counts the cores and names the first of them; exactly those leave the kept set.
    const QString text = TPwDialogSeam::ShownBoxes().front().Text;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("the pinning of (\\d+) lock\\(s\\) no longer fits the rules or its keys "
                                          "\\(([^)]*)\\)"))
            .match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    int followed = 0;
    for (const auto& lock : File()->Locks)
        followed += File()->KeepsStoredPinning(lock->ID) ? 0 : 1;
    EXPECT_EQ(followed, m.captured(1).toInt());
    for (const QString& name : m.captured(2).split(QStringLiteral(", "))) {
        if (RLock* lock = File()->FindLockByNumber(name)) {
            EXPECT_FALSE(File()->KeepsStoredPinning(lock->ID)) << name.toStdString();
        }
    }
    // With most control keys the cores that follow their keys let X into a door of another tree: keeping every key is
    // then no way to code them, and Code System asks before it gives any key new cuts; no key is new or changed, so
    // neither the question nor a key's reason speaks of such keys. No (or no question) leaves every key as it was.
    TPwDialogSeam::Reset();
    TPwDialogSeam::SetNextAnswer(mrNo);
    Main->actCodeSystemExecute();
    QApplication::processEvents();
    for (const auto& box : TPwDialogSeam::ShownBoxes())
        if (box.Title == QStringLiteral("Code System")) {
            EXPECT_TRUE(box.Text.startsWith(
                QStringLiteral("The coded keys cannot all keep their cuts while every kept core keeps its pinning: ")))
                << box.Text.toStdString();
            EXPECT_FALSE(box.Text.contains(QStringLiteral("new or changed"))) << box.Text.toStdString();
        }
    for (const auto& key : File()->Keys)
        EXPECT_EQ(key->Cuts, cuts[key->Number]) << key->Number.toStdString();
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

namespace {

// What a question of the gate names, as its text says it.
struct RNamed
{
    qint32 Keys = 0;         // counted for new cuts
    bool AllRecoded = false; // the master key is replaced: every key coded anew gets new cuts
    qint32 Locks = 0;        // counted
    QStringList LockNumbers; // listed (the first of them)
    QStringList KeyNumbers;  // listed by Code System
};

qint32 Captured(const QString& text, const QString& pattern, QStringList* list = nullptr)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
    if (!m.hasMatch())
        return 0;
    if (list && m.lastCapturedIndex() >= 2)
        for (const QString& name : m.captured(2).split(QStringLiteral(", ")))
            if (!name.startsWith(QLatin1String("and ")))
                *list << name;
    return m.captured(1).toInt();
}

RNamed SettingsQuestionNames(const QString& text)
{
    RNamed named;
    named.Keys = Captured(text, QStringLiteral("the cuts of (\\d+) key\\(s\\) no longer fit the rules"));
    if (const qint32 all = Captured(text, QStringLiteral("the next Code System gives new cuts to (\\d+) key\\(s\\)"))) {
        named.AllRecoded = true;
        named.Keys = std::max(named.Keys, all);
    }
    named.Locks = Captured(
        text, QStringLiteral("the pinning of (\\d+) lock\\(s\\) no longer fits the rules or its keys \\(([^)]*)\\)"),
        &named.LockNumbers);
    return named;
}

// The lines "NUMBER: before becomes after ..." of one part of a Code System question, by their numbers.
QStringList ListedNumbers(const QString& part)
{
    QStringList numbers;
    for (const QString& line : part.split(QLatin1Char('\n')).mid(1))
        if (line.contains(QLatin1String(" becomes ")))
            numbers << line.section(QStringLiteral(": "), 0, 0);
    return numbers;
}

RNamed CodeSystemQuestionNames(const QString& text)
{
    RNamed named;
    for (const QString& part : text.split(QStringLiteral("\n\n"))) {
        if (const qint32 n = Captured(part, QStringLiteral("^Code System gave new cuts to (\\d+) coded key\\(s\\)"))) {
            named.Keys = n;
            named.KeyNumbers = ListedNumbers(part);
        }
        if (const qint32 n = Captured(part, QStringLiteral("^It re-pins (\\d+) lock\\(s\\)"))) {
            named.Locks = n;
            named.LockNumbers = ListedNumbers(part);
        }
    }
    return named;
}

class CodedGateAnswered;

// A change of the Key System page whose question the seam answers as queued.
struct RAnswered
{
    const char* Name;
    TProject Project;
    const char* Type; // of a Fresh project
    std::function<void(CodedGateAnswered&)> Act;
    // Looks for the change first (on the project as opened, then opened again as its file holds it).
    std::function<void(CodedGateAnswered&)> Find = nullptr;
};

class CodedGateAnswered : public CodedGateActs, public ::testing::WithParamInterface<std::tuple<RAnswered, bool>>
{
public:
    // A control key drawn until one differs from the stored one, which alone asks.
    void DrawControlKey(int answer)
    {
        for (int i = 0; i < 20 && TPwDialogSeam::ShownBoxes().empty(); ++i) {
            TPwDialogSeam::SetNextAnswer(answer);
            Click("btnICRandomControlCode");
        }
    }
    // The item of a settings list or the preset whose question counts the cuts of the fewest coded keys but some (the
    // first of them), or the first preset whose question counts some but not all; each tried is answered No (or put
    // back when it asks nothing).
    void FindChangeThatBreaksSomeKeys(bool presetsOnly)
    {
        ShowPage("btnKeySystemTab");
        QWidget* page = P()->KeySystemPage();
        auto* t = dynamic_cast<TSystemType_GenericInline*>(Type());
        ASSERT_NE(t, nullptr);
        std::vector<std::pair<QComboBox*, int>> candidates;
        auto* presets = page->findChild<QComboBox*>(QStringLiteral("cmbPresets"));
        ASSERT_NE(presets, nullptr);
        if (!presetsOnly)
            for (QComboBox* list : page->findChildren<QComboBox*>())
                if (list != presets && list->isEnabled() && list->isVisible())
                    for (int i = 0; i < list->count(); ++i)
                        if (i != list->currentIndex())
                            candidates.push_back({list, i});
        for (int i = 0; i < presets->count(); ++i)
            candidates.push_back({presets, i});
        qint32 fewest = qint32(File()->KeyCount());
        for (const auto& [list, item] : candidates) {
            TPwDialogSeam::Reset();
            TSystemType_GenericInline::RSettingsMemo memo;
            t->RememberSettings(memo);
            const int shown = list->currentIndex();
            TPwDialogSeam::SetNextAnswer(mrNo);
            Pick(list, item);
            if (TPwDialogSeam::ShownBoxes().empty()) {
                t->RestoreSettings(memo);
                const QSignalBlocker block(list);
                list->setCurrentIndex(shown);
                continue;
            }
            // A master or control key that no longer fits is a change of its own.
            const QString text = TPwDialogSeam::ShownBoxes().front().Text;
            const RNamed named = SettingsQuestionNames(text);
            if (named.Keys > 0 && named.Keys < fewest && !text.contains(QLatin1String("master key")) &&
                !text.contains(QLatin1String("control key"))) {
                Found = {list->objectName(), item};
                fewest = named.Keys;
                if (presetsOnly)
                    break;
            }
        }
        TPwDialogSeam::Reset();
    }
    // Selects the item; a preset is then applied.
    void Pick(QComboBox* list, int item) const
    {
        if (list->objectName() != QLatin1String("cmbPresets")) {
            list->setCurrentIndex(item);
            QApplication::processEvents(); // what the change leaves to ask
            return;
        }
        list->setCurrentIndex(-1);
        list->setCurrentIndex(item);
        auto* apply = P()->KeySystemPage()->findChild<QPushButton*>(QStringLiteral("btnPresets"));
        ASSERT_NE(apply, nullptr);
        apply->click();
        QApplication::processEvents();
    }
    void MakeFoundChange(int answer)
    {
        ASSERT_FALSE(Found.first.isEmpty());
        ShowPage("btnKeySystemTab");
        auto* list = P()->KeySystemPage()->findChild<QComboBox*>(Found.first);
        ASSERT_NE(list, nullptr);
        TPwDialogSeam::SetNextAnswer(answer);
        Pick(list, Found.second);
    }
    void Answered(int answer, const std::function<void()>& act)
    {
        TPwDialogSeam::SetNextAnswer(answer);
        act();
    }
    // Types into an edit of the key-system page as a user does, over what it shows, and ends the edit with the key.
    void TypeAndEnd(const char* edit, const QString& text, int endKey)
    {
        ShowPage("btnKeySystemTab");
        QApplication::setActiveWindow(Main.get());
        auto* line = P()->KeySystemPage()->findChild<QLineEdit*>(QString::fromLatin1(edit));
        ASSERT_NE(line, nullptr);
        line->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(line->hasFocus());
        line->selectAll();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(line, &press);
        }
        ASSERT_EQ(line->text(), text);
        TPwDialogSeam::SetNextAnswer(Answer);
        pwtest::SendKey(line, endKey);
        QApplication::processEvents();
    }

    std::pair<QString, int> Found; // list and item
    int Answer = mrNo;

protected:
    // The same master keys and bittings in every run.
    pwtest::TSeededRandom Random;
};

// A fresh project of the type, with the change found on it.
RAnswered FreshTypeRow(const char* type)
{
    return {type, TProject::Fresh, type, [](CodedGateAnswered& t) { t.MakeFoundChange(t.Answer); },
            [](CodedGateAnswered& t) { t.FindChangeThatBreaksSomeKeys(false); }};
}

const RAnswered AnsweredPaths[] = {
    {"PresetApply", TProject::Fresh, "Inline_Generic", [](CodedGateAnswered& t) { t.MakeFoundChange(t.Answer); },
     [](CodedGateAnswered& t) { t.FindChangeThatBreaksSomeKeys(true); }},
    // The same over the seven types, with the change of a settings list or the preset that breaks the fewest keys.
    FreshTypeRow("Inline_Generic"),
    FreshTypeRow("Inline_GenericIC"),
    FreshTypeRow("Inline_CorbinRusswinIC"),
    FreshTypeRow("Inline_7x7"),
    FreshTypeRow("MCH_Matrix"),
    FreshTypeRow("MCH_Condor"),
    FreshTypeRow("MotturaC28"),
    {"ControlKeyRandom", TProject::IcKept, nullptr, [](CodedGateAnswered& t) { t.DrawControlKey(t.Answer); }},
    {"ControlKeyTypedReturn", TProject::IcKept, nullptr,
     [](CodedGateAnswered& t) { t.TypeAndEnd("edtICControlCode", t.OtherControlKey(), Qt::Key_Return); }},
    {"ControlKeyTypedTab", TProject::IcKept, nullptr,
     [](CodedGateAnswered& t) { t.TypeAndEnd("edtICControlCode", t.OtherControlKey(), Qt::Key_Tab); }},
    {"MinimumPinSize", TProject::IcKept, nullptr,
     [](CodedGateAnswered& t) { t.Answered(t.Answer, [&t] { t.PickInList("cmbMinPinSize", "3"); }); }},
    {"StackHeight", TProject::IcKept, nullptr,
     [](CodedGateAnswered& t) { t.Answered(t.Answer, [&t] { t.PickInList("cmbICStackHeight", "24"); }); }},
    {"OneMoreCutSymbolReturn", TProject::IcKept, nullptr,
     [](CodedGateAnswered& t) { t.TypeAndEnd("edtCutSymbols", QStringLiteral("0123456789A"), Qt::Key_Return); }},
    {"OneMoreCutSymbolTab", TProject::IcKept, nullptr,
     [](CodedGateAnswered& t) { t.TypeAndEnd("edtCutSymbols", QStringLiteral("0123456789A"), Qt::Key_Tab); }},
};

} // namespace

// A change on the Key System page that breaks part of a coded system asks, naming what it breaks. No leaves the
// project file as it was after a Save. Yes, then Code System: Code System changes no key's cuts and no kept core's
// pinning that neither that question nor a question of its own named, and its own No leaves everything as it was.
TEST_P(CodedGateAnswered, YesThenCodeSystemChangesOnlyWhatAQuestionNamedAndNoLeavesTheFile)
{
    const auto& [path, yes] = GetParam();
    if (path.Type)
        FreshType = QString::fromLatin1(path.Type);
    ASSERT_NO_FATAL_FAILURE(Open(path.Project));
    if (path.Find) {
        ASSERT_NO_FATAL_FAILURE(path.Find(*this));
        if (Found.first.isEmpty())
            GTEST_SKIP() << "no preset and no settings list of " << Type()->SystemTypeName().toStdString()
                         << " breaks the cuts of some coded keys but not all";
        ASSERT_NO_FATAL_FAILURE(Reopen());
    }
    // The file as this build writes it (an earlier version's file is upgraded as it opens).
    Main->actSaveExecute();
    const QString fileName = File()->GetFileName();
    const QByteArray file = pwtest::ReadAll(fileName);
    const auto before = Held();
    std::map<qint64, QString> cuts, pinnings;
    std::set<qint64> valid, kept;
    for (const auto& key : File()->Keys) {
        cuts[key->ID] = key->Cuts;
        if (Type()->IsValidBittingText(key->Cuts))
            valid.insert(key->ID);
    }
    for (const auto& lock : File()->Locks) {
        pinnings[lock->ID] = lock->Pinning;
        if (File()->KeepsStoredPinning(lock->ID))
            kept.insert(lock->ID);
    }

    Answer = yes ? mrYes : mrNo;
    ASSERT_NO_FATAL_FAILURE(path.Act(*this));
    QApplication::processEvents();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1) << BoxTexts().join("\n").toStdString();
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().front().DefaultButton, mbNo);
    const QString question = TPwDialogSeam::ShownBoxes().front().Text;
    if (!yes) {
        EXPECT_EQ(Held(before), before);
        Main->actSaveExecute();
        EXPECT_TRUE(pwtest::ReadAll(fileName) == file) << "the file changed";
        return;
    }

    // What the question named: the keys whose cuts no longer fit (every key coded anew for another master key), and
    // the kept cores it lets follow their keys, no other.
    const RNamed named = SettingsQuestionNames(question);
    std::set<qint64> namedKeys, namedCores;
    for (const auto& key : File()->Keys)
        if (named.AllRecoded ? key->Version == 0 && !key->Cuts.isEmpty()
                             : valid.count(key->ID) && !Type()->IsValidBittingText(key->Cuts))
            namedKeys.insert(key->ID);
    EXPECT_EQ(qint32(namedKeys.size()), named.Keys) << question.toStdString();
    for (qint64 id : kept)
        if (!File()->KeepsStoredPinning(id))
            namedCores.insert(id);
    if (!kept.empty()) {
        EXPECT_EQ(qint32(namedCores.size()), named.Locks) << question.toStdString();
        for (const QString& number : named.LockNumbers)
            EXPECT_TRUE(namedCores.count(File()->FindLockByNumber(number)->ID)) << number.toStdString();
    }

    // Code System's own question, answered No, leaves everything as it was; answered Yes, it names what else it
    // changes.
    const auto settled = Held();
    std::map<qint64, QString> settledCuts;
    for (const auto& key : File()->Keys)
        settledCuts[key->ID] = key->Cuts;
    const auto codeQuestion = [] {
        for (const auto& box : TPwDialogSeam::ShownBoxes())
            if (box.Title == QLatin1String("Code System"))
                return box.Text;
        return QString();
    };
    // Through the action, whose failure the window shows.
    const auto codeSystem = [this](int answer) {
        TPwDialogSeam::Reset();
        TPwDialogSeam::SetNextAnswer(answer);
        Main->Action("actCodeSystem")->trigger();
        QApplication::processEvents();
        for (const auto& box : TPwDialogSeam::ShownBoxes())
            if (box.Type == mtError)
                return false;
        return true;
    };
    if (!codeSystem(mrNo)) {
        // Settings under which the system cannot be coded: the error says so and nothing changes.
        EXPECT_EQ(Held(settled), settled);
        return;
    }
    QString asked = codeQuestion();
    if (!asked.isEmpty()) {
        EXPECT_EQ(Held(settled), settled) << asked.toStdString();
        ASSERT_TRUE(codeSystem(mrYes));
        asked = codeQuestion();
        EXPECT_FALSE(asked.isEmpty());
    }
    const RNamed recut = CodeSystemQuestionNames(asked);

    // Every key: as it was, or named by the settings question, or (its cuts fitting) named or counted by Code System.
    QStringList unnamed;
    for (const auto& key : File()->Keys) {
        if (key->Cuts == cuts[key->ID] || namedKeys.count(key->ID))
            continue;
        EXPECT_TRUE(Type()->IsValidBittingText(settledCuts[key->ID])) << key->Number.toStdString();
        unnamed << key->Number;
    }
    EXPECT_EQ(qint32(unnamed.size()), recut.Keys) << unnamed.join(", ").toStdString() << "\n" << asked.toStdString();
    for (const QString& number : recut.KeyNumbers)
        EXPECT_TRUE(unnamed.contains(number)) << number.toStdString();
    // Every core kept before: as it was, or named by the settings question, or named or counted by Code System.
    QStringList repinned;
    for (qint64 id : kept) {
        RLock* lock = File()->FindLockById(id);
        if (lock->Pinning != pinnings[id] && !namedCores.count(id))
            repinned << lock->Number;
    }
    EXPECT_EQ(qint32(repinned.size()), recut.Locks) << repinned.join(", ").toStdString() << "\n" << asked.toStdString();
    for (const QString& number : recut.LockNumbers)
        EXPECT_TRUE(repinned.contains(number)) << number.toStdString();
    // What was named is done: the keys fit the rules, the cores follow their keys.
    EXPECT_TRUE(Type()->AllKeysCoded());
    for (qint64 id : namedKeys)
        EXPECT_TRUE(Type()->IsValidBittingText(File()->FindKeyById(id)->Cuts))
            << File()->FindKeyById(id)->Number.toStdString();
    for (qint64 id : namedCores)
        EXPECT_EQ(File()->FindLockById(id)->Pinning, Type()->DerivedPinning(File()->FindLockById(id)));
}

INSTANTIATE_TEST_SUITE_P(Paths, CodedGateAnswered,
                         ::testing::Combine(::testing::ValuesIn(AnsweredPaths), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<RAnswered, bool>>& info) {
                             return std::string(std::get<0>(info.param).Name) +
                                    (std::get<1>(info.param) ? "_Yes" : "_No");
                         });

namespace {

class CodedGateNothingNew : public CodedGateTest,
                            public ::testing::WithParamInterface<std::tuple<TProject, const char*>>
{
protected:
    pwtest::TSeededRandom Random;
};

} // namespace

// Code System with nothing new, changed or approved since the project was opened changes nothing: it asks nothing,
// and the project stays unmodified, its Save disabled.
TEST_P(CodedGateNothingNew, CodeSystemLeavesTheProjectUnmodified)
{
    const auto& [kind, type] = GetParam();
    FreshType = QString::fromLatin1(type);
    ASSERT_NO_FATAL_FAILURE(Open(kind));
    const QByteArray file = pwtest::ReadAll(File()->GetFileName());
    const auto before = Held();
    ASSERT_FALSE(File()->GetModified());
    ASSERT_FALSE(Main->Action("actSave")->isEnabled());
    Main->Action("actCodeSystem")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().empty()) << BoxTexts().join("\n").toStdString();
    EXPECT_EQ(Held(before), before);
    EXPECT_FALSE(File()->GetModified());
    EXPECT_FALSE(Main->Action("actSave")->isEnabled());
    EXPECT_TRUE(pwtest::ReadAll(File()->GetFileName()) == file);
}

INSTANTIATE_TEST_SUITE_P(
    Projects, CodedGateNothingNew,
    ::testing::Values(std::tuple{TProject::Older, "Inline_GenericIC"}, std::tuple{TProject::IcKept, "Inline_GenericIC"},
                      std::tuple{TProject::Fresh, "Inline_Generic"}, std::tuple{TProject::Fresh, "Inline_GenericIC"},
                      std::tuple{TProject::Fresh, "Inline_CorbinRusswinIC"}, std::tuple{TProject::Fresh, "Inline_7x7"},
                      std::tuple{TProject::Fresh, "MCH_Matrix"}, std::tuple{TProject::Fresh, "MCH_Condor"},
                      std::tuple{TProject::Fresh, "MotturaC28"}),
    [](const ::testing::TestParamInfo<std::tuple<TProject, const char*>>& info) {
        const TProject kind = std::get<0>(info.param);
        return kind == TProject::Older    ? std::string("Older")
               : kind == TProject::IcKept ? std::string("IcKept")
                                          : std::string("Fresh_") + std::get<1>(info.param);
    });

// A setting not yet saved is saved by Code System even when the coding changes nothing else: the project is then
// modified by that alone.
TEST_F(CodedGateNothingNew, CodeSystemSavesAChangedSettingThoughItChangesNothingElse)
{
    FreshType = QStringLiteral("Inline_Generic");
    ASSERT_NO_FATAL_FAILURE(Open(TProject::Fresh));
    const auto stored = [this] { return File()->GetInfo(TSystemType_GenericInline::SettingsRowName()); };
    const QString before = stored();
    auto* t = dynamic_cast<TSystemType_GenericInline*>(Type());
    t->SetMaxAlikeAdjCuts(t->MaxAlikeAdjCuts + 1);
    ASSERT_EQ(stored(), before);
    EXPECT_TRUE(Type()->CodeSystem());
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().empty()) << BoxTexts().join("\n").toStdString();
    EXPECT_NE(stored(), before);
    EXPECT_TRUE(File()->GetModified());
}
