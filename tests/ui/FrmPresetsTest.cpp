/*
 * Tests the preset details text, the presets dialog and the recreate-as step. PresetDetailsText is
 * checked as a pure function with a stub translator. The dialog tests run on a global fixture
 * whose SetUp resets the dialog and input seams, so the boxes, answers and typed names queued in
 * one test do not carry into the next; TearDown clears the modal runner. Where a dialog needs a
 * project, tests open an in-memory one, click buttons by object name, and check stored presets
 * through Global and project data through SQL counts.
 */
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"
#include "tests/TestUtil.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uDialogs.h"
#include "ui/uFrmPresets.h"
#include "ui/uFrmRecreateAs.h"
#include "ui/uInputQuery.h"

TEST(PresetDetails, ShownSettingsInOrder)
{
    // Maps "Last" to "Last one" and returns every other code as it is, so the output shows which
    // values went through translation.
    auto tr = [](const QString& code) { return code == QLatin1String("Last") ? QStringLiteral("Last one") : code; };
    const struct
    {
        const char* Settings;
        const char* Expected;
    } cases[] = {
        {"", "--- T ---\r\n"},
        {"MinCutDiff=2\nNumberPins=6\nMasterKey=123456\nCutSymbols=", "--- T ---\r\nlblNumberPins.Caption: 6\r\n"
                                                                       "lblMinCutDif.Caption: 2\r\n"},
        {"ICLastChamber=2\r\nICGap=1\r\nReverseBitting=yes",
         "--- T ---\r\ncbxReverseBitting.Caption: yes\r\nlblICGap.Caption: 1\r\nlblICLastChamber.Caption: Last one\r\n"},
        {"ICLastChamber=5\rnonsense\r=x", "--- T ---\r\nlblICLastChamber.Caption: 5\r\n"},
    };
    // An empty setting gives only the "--- T ---" header. Known keys come out in a fixed order,
    // whatever order they were stored in, and MasterKey and CutSymbols are not shown. Lines may
    // end in \n, \r\n or \r. A line with no "=", or with an empty key, is dropped. Every output
    // line ends in \r\n.
    for (const auto& c : cases) {
        RPreset preset;
        preset.Settings = QString::fromLatin1(c.Settings);
        EXPECT_EQ(PresetDetailsText(preset, QStringLiteral("T"), tr), QString::fromLatin1(c.Expected)) << c.Settings;
    }
}

namespace {

class PresetDialogsTest : public pwtest::GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        TPwDialogSeam::Reset();
        PwInputSeam::Reset();
    }
    void TearDown() override
    {
        TfrmPwBase::SetModalRunner(nullptr);
        GlobalTest::TearDown();
    }
    TPwFile* File() const { return Global->File(); }

    // Finds the row whose UserRole data equals the preset id, or returns -1 when none has it.
    static int RowOf(QListWidget* list, qint64 id)
    {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toLongLong() == id)
                return i;
        return -1;
    }
};

} // namespace

TEST_F(PresetDialogsTest, PresetsDialogEnablingSaveAndDelete)
{
    auto form = TfrmPwBase::Create<TfrmPresets>();
    auto* list = form->findChild<QListWidget*>(QStringLiteral("lst"));
    auto* insert = form->findChild<QPushButton*>(QStringLiteral("btnInsert"));
    auto* remove = form->findChild<QPushButton*>(QStringLiteral("btnDelete"));
    auto* data = form->findChild<QLabel*>(QStringLiteral("_lblData"));
    ASSERT_GT(list->count(), 0);
    EXPECT_FALSE(insert->isEnabled()); // no project open

    // The preset with id -1001 is listed, and Delete stays disabled while it is selected.
    list->setCurrentRow(RowOf(list, -1001));
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(data->text().startsWith(QStringLiteral("--- ")));
    // Its details text starts with the "--- " header and includes a setting of 6.
    EXPECT_TRUE(data->text().contains(QStringLiteral(": 6\r\n"))) << data->text().toStdString();

    File()->NewFile(QStringLiteral(":memory:"));
    // InitForm runs again so that Insert is enabled once a project is open.
    form->InitForm();
    EXPECT_TRUE(insert->isEnabled());
    // A name with quotes is stored as it was typed.
    const QString name = QStringLiteral("Mine'); drop table preset; --");
    PwInputSeam::SetNextInput(name);
    insert->click();
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(), name);
    // A stored preset gets a positive id. The negative id above belongs to a preset the dialog
    // lists without storing it.
    const qint64 id = list->currentItem()->data(Qt::UserRole).toLongLong();
    EXPECT_GT(id, 0);
    EXPECT_TRUE(remove->isEnabled());
    RPreset stored;
    Global->GetPreset(id, stored);
    EXPECT_EQ(stored.Name, name);

    // A cancelled name question stores nothing.
    const int count = list->count();
    // No input is queued this time, so the name question gets no answer and nothing is added.
    insert->click();
    EXPECT_EQ(list->count(), count);

    remove->click();
    EXPECT_EQ(RowOf(list, id), -1);
    // GetPreset leaves ID at 0 when no preset has that id.
    Global->GetPreset(id, stored);
    EXPECT_EQ(stored.ID, 0);
}

TEST_F(PresetDialogsTest, RecreateAsStripsCodingButKeepsTheSystem)
{
    pwtest::TempDir dir;
    const QString path = dir.File(QStringLiteral("source.pwk"));
    File()->NewFile(QStringLiteral(":memory:"));
    File()->SetInfo(QStringLiteral("SystemName"), QStringLiteral("Hall"));
    File()->InsertKeys(-1, {QStringLiteral("K1"), QStringLiteral("K2")});
    File()->InsertLocks(-1, {QStringLiteral("L1")});
    RHardware part{0, QStringLiteral("P1"), QStringLiteral("Cylinder")};
    File()->AddHardware(part);
    // Each key is linked to the first lock, so the link count kept after recreating is not zero.
    for (const auto& key : File()->Keys)
        File()->SetKeyLock(key->ID, File()->Locks.front()->ID, true);
    // A master key that the new preset's rules refuse (adjacent cuts 7 apart): it must be replaced.
    auto* type = dynamic_cast<TSystemType_GenericInline*>(File()->GetSystemType());
    ASSERT_NE(type, nullptr);
    ASSERT_TRUE(type->SetMasterKey(QStringLiteral("070707")));
    File()->GetSystemType()->GenerateBittings();
    // A release and a job row give RecreateAs data it must drop.
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    File()->GetDatabase()->ExecSQL(QStringLiteral("insert into jobs(title) values('Job')"));
    File()->SaveAS(path);
    // Hashes the saved file, to show later that recreating never writes to the source on disk.
    const auto hash = [&path] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    };
    const QByteArray before = hash();
    const qsizetype links = File()->KeyLockCount();
    const QString oldPinning = File()->Locks.front()->Pinning;
    ASSERT_FALSE(oldPinning.isEmpty());

    // No preset chosen: refused before anything changes.
    EXPECT_THROW(TfrmRecreateAs::RecreateAs(0), EPwError);
    EXPECT_EQ(File()->GetFileName(), path);
    EXPECT_FALSE(File()->Keys.front()->Cuts.isEmpty());

    TfrmRecreateAs::RecreateAs(-1001);
    // The system type is fetched again after the recreate.
    type = dynamic_cast<TSystemType_GenericInline*>(File()->GetSystemType());
    ASSERT_NE(type, nullptr);
    // The new master key must pass the new preset's own bitting rules.
    EXPECT_TRUE(type->IsValidBitting(type->MasterCuts, true)) << type->MasterKey.toStdString();
    EXPECT_EQ(File()->GetFileName(), QStringLiteral(":memory:"));
    // Runs one count query and returns its first field.
    auto count = [this](const char* sql) {
        std::unique_ptr<TMinQuery> q = File()->GetDatabase()->CreateQuery();
        q->SetSQL(QLatin1String(sql));
        q->Open();
        q->Next();
        const qint64 n = q->GetField(0)->GetAsInteger();
        q->Close();
        return n;
    };
    // Jobs, releases, key cuts and the version columns are all cleared, while links, hardware and
    // the system name stay.
    EXPECT_EQ(count("select count(*) from jobs"), 0);
    EXPECT_EQ(count("select count(*) from releases"), 0);
    EXPECT_EQ(count("select count(*) from rel_keys"), 0);
    EXPECT_EQ(count("select count(*) from keys where key_cuts is not null or key_version <> 0"), 0);
    // Re-pinning on load derives the pinning of keys without cuts: the old pinning is gone.
    EXPECT_NE(File()->Locks.front()->Pinning, oldPinning);
    EXPECT_EQ(count("select count(*) from locks where lock_version <> 0"), 0);
    EXPECT_EQ(count("select count(*) from key_lock where key_lock_version <> 0"), 0);
    EXPECT_EQ(File()->KeyLockCount(), links);
    EXPECT_EQ(File()->HardwareCount(), 1);
    EXPECT_EQ(File()->GetInfo(QStringLiteral("SystemName")), QStringLiteral("Hall"));
    EXPECT_EQ(hash(), before);

    // The next release snapshots every link, so rolling back to it keeps them all.
    File()->GetSystemType()->GenerateBittings();
    // rel_key_lock must hold one row for each key-lock link after a new release.
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("again")));
    EXPECT_EQ(count("select count(*) from rel_key_lock"), links);
}

// The list starts on the project's own preset (not on the prompt, nor on the type chosen last for a new
// system); the prompt item disables OK.
TEST_F(PresetDialogsTest, RecreateAsOkNeedsAPreset)
{
    File()->NewFile(QStringLiteral(":memory:"));
    // LastSystemType is set to Arrow, which the list must not start on.
    Global->SetInfo(QStringLiteral("LastSystemType"), QStringLiteral("Arrow"));
    TfrmPwBase::SetModalRunner([](TfrmPwBase& form) {
        auto* combo = form.findChild<QComboBox*>(QStringLiteral("cmbSystemType"));
        auto* ok = form.findChild<QPushButton*>(QStringLiteral("btnOk"));
        EXPECT_EQ(combo->currentData().toLongLong(), -1001);
        EXPECT_TRUE(ok->isEnabled());
        // Index 0 is the prompt item, and it disables OK. Index 1 enables it again.
        combo->setCurrentIndex(0);
        EXPECT_FALSE(ok->isEnabled());
        combo->setCurrentIndex(1);
        EXPECT_TRUE(ok->isEnabled());
        form.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        return int(mrNone);
    });
    // Clicking Cancel ends the dialog with mrCancel.
    EXPECT_EQ(TfrmPwBase::ExecuteModal<TfrmRecreateAs>(), int(mrCancel));
}

// A new preset never takes the name of another one unasked: a shipped or built-in name is refused with the
// reason, a stored one is replaced only after a Yes (Enter answers No).
TEST_F(PresetDialogsTest, SavedPresetNameIsRefusedOrReplacesOnlyAfterAYes)
{
    // English phrases are loaded, so the box texts contain the preset names.
    const pwtest::TEnglishPhrases english;
    File()->NewFile(QStringLiteral(":memory:"));
    RPreset mine;
    mine.Name = QStringLiteral("Site A");
    mine.SystemType = QStringLiteral("Inline_Generic");
    mine.Settings = QStringLiteral("NumberPins=5");
    ASSERT_TRUE(Global->SavePreset(mine));
    auto form = TfrmPwBase::Create<TfrmPresets>();
    auto* insert = form->findChild<QPushButton*>(QStringLiteral("btnInsert"));
    // Collects stored presets whose name matches without regard to case.
    const auto named = [](const QString& name) {
        QList<RPreset> out;
        for (const RPreset& p : Global->GetPresets(QString()))
            if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
                out << p;
        return out;
    };
    const struct
    {
        const char* Typed;
        int Answer; // to the replace question; 0: none queued
        const char* Name;
        int Buttons; // OK: refused; Yes and No: asked
        bool Replaced;
    } cases[] = {
        {"Generic Inline", 0, "Generic Inline", mbOK, false}, // built in
        {" arrow ", 0, "Arrow", mbOK, false},                 // shipped, other case and spaces
        {"site a", 0, "Site A", mbYes | mbNo, false},         // Enter on the question keeps it
        {"Site A ", mrYes, "Site A", mbYes | mbNo, true},
    };
    // " arrow " is trimmed and matched without regard to case against a shipped name, so it is
    // refused with a single OK button. A stored name instead asks Yes or No.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        TPwDialogSeam::Reset();
        const QList<RPreset> before = named(QLatin1String(c.Name));
        ASSERT_EQ(before.size(), 1);
        if (c.Answer)
            TPwDialogSeam::SetNextAnswer(c.Answer);
        PwInputSeam::SetNextInput(QString::fromLatin1(c.Typed));
        insert->click();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Buttons, c.Buttons);
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes()[0].Text.contains(QLatin1String(c.Name)));
        // The trimmed typed name is looked up, so variants in case and spacing must still leave a
        // single preset.
        const QList<RPreset> after = named(QString::fromLatin1(c.Typed).trimmed());
        ASSERT_EQ(after.size(), 1) << "one preset of that name";
        // A replaced preset gets a new id. A kept one keeps its old id.
        EXPECT_EQ(after[0].ID != before[0].ID, c.Replaced);
        if (c.Replaced) {
            // The replacement stores the open project's settings, not the "NumberPins=5" of the
            // preset it replaces.
            EXPECT_NE(after[0].Settings, mine.Settings) << "the open project's settings";
        }
    }
    // After the loop, the recorded box is the last case's question, whose default button must be
    // No.
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].DefaultButton, mbNo);
    // A new name is stored without a question.
    TPwDialogSeam::Reset();
    PwInputSeam::SetNextInput(QStringLiteral("Site B"));
    insert->click();
    // A name no other preset has is stored without any box.
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    EXPECT_EQ(named(QStringLiteral("Site B")).size(), 1);
}
