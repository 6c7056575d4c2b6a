/*
 * Tests the general project page, starting with the free StampingPreview function, which renders
 * five sample stamping lines from a system number, a stored format, the stored key numbers and a
 * letter. The fixture then builds a TpgGeneral over a fresh in-memory project and checks the path
 * from controls to the file's info entries. Typing only marks a save as pending, and the save
 * timer or FlushPendingSave writes it. Loading and reloading the page must never count as an edit,
 * and a pending change is written before a reload or a close replaces it. A final pair of tests
 * walks the accessibility tree to prove each edit is announced with the caption beside it.
 */
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include "data/uGlobal.h"
#include "data/uMinDatabase.h"
#include "data/uPwFile.h"
#include "tests/core/PwFileTestUtil.h"
#include "tests/ui/AccessibleTreeUtil.h"
#include "tests/WindowFixture.h"
#include "ui/uDialogs.h"
#include "ui/uPgGeneral.h"

TEST(PgGeneralPreview, FollowsTheStoredFormat)
{
    // One preview case: the inputs passed to StampingPreview and the expected five lines, joined
    // by '|' so each case fits on one line.
    struct RCase
    {
        const char* SystemNumber;
        const char* Format;
        QStringList Numbers;
        // Letter used for the generated numbers that follow the stored ones.
        char Letter;
        const char* Expected;
    };
    // Traced expectations: with format "" the stored keys A1 and A2 come first as 123-A1-1 and
    // 123-A2-1, and generation resumes at K2, so the list still holds five lines. Format "1"
    // ignores stored numbers and prints plain serials, prefixed only when a system number exists.
    // Format "2" drops the system number. The unknown "7" renders like the prefixed form with L0
    // first.
    const RCase cases[] = {
        {"", "0", {}, 'K', "K0-1|K1-1|K2-1|K3-1|K4-1"},
        {"123", "", {"A1", "A2"}, 'K', "123-A1-1|123-A2-1|123-K2-1|123-K3-1|123-K4-1"},
        {"123", "1", {"A1"}, 'K', "123-1|123-2|123-3|123-4|123-5"},
        {"", "1", {}, 'L', "1|2|3|4|5"},
        {"123", "2", {"A1"}, 'L', "A1-1|L1-1|L2-1|L3-1|L4-1"},
        {"123", "7", {}, 'L', "123-L0-1|123-L1-1|123-L2-1|123-L3-1|123-L4-1"},
    };
    // The '|' separators become CRLF, the line break the preview returns. A failure also prints
    // the system number and format of its case.
    for (const RCase& c : cases)
        EXPECT_EQ(StampingPreview(c.SystemNumber, c.Format, c.Numbers, QLatin1Char(c.Letter)),
                  QString::fromLatin1(c.Expected).replace('|', "\r\n"))
            << c.SystemNumber << " / " << c.Format;
}

class PgGeneralTest : public pwtest::TWindowTest
{
protected:
    // The project must exist before the page is created, because the page reads Global->File().
    void SetUp() override
    {
        TWindowTest::SetUp();
        Global->File()->NewFile(":memory:");
        Page = TfrmPwBase::Create<TpgGeneral>();
    }
    // The page is destroyed before the base teardown, so it never outlives the window test's
    // environment.
    void TearDown() override
    {
        Page.reset();
        TWindowTest::TearDown();
    }
    // Looks a child widget up by object name. A misspelt name gives nullptr, so the caller fails
    // at once instead of testing the wrong control.
    template <class T> T* Control(const char* name) const { return Page->findChild<T*>(name); }
    TPwFile* File() const { return Global->File(); }

    std::unique_ptr<TpgGeneral> Page;
};

// Object names and info names differ for some pairs, for example edtEmail writes CustomerEmail and
// memNotes writes SystemNotes.
TEST_F(PgGeneralTest, EveryControlWritesItsInfoEntry)
{
    const struct
    {
        const char* Edit;
        const char* Info;
    } edits[] = {
        {"edtSystemNumber", "SystemNumber"}, {"edtSystemName", "SystemName"},   {"edtCustomerName", "CustomerName"},
        {"edtEmail", "CustomerEmail"},       {"edtPhoneNumber", "PhoneNumber"}, {"edtContactPerson", "ContactPerson"},
    };
    Page->LoadFromProject();
    for (const auto& e : edits)
        Control<QLineEdit>(e.Edit)->setText(QStringLiteral("v-") + e.Info);
    Control<QPlainTextEdit>("memNotes")->setPlainText("line 1\nline 2");
    Control<QComboBox>("cmbKeyStamping")->setCurrentIndex(2);
    Control<QComboBox>("cmbLockStamping")->setCurrentIndex(1);
    // Edits alone only arm the save. Calling the timer slot directly writes everything without
    // waiting a second.
    ASSERT_TRUE(Page->SavePending());
    Page->tmrSaveChangesTimer();
    for (const auto& e : edits)
        EXPECT_EQ(File()->GetInfo(e.Info), QStringLiteral("v-") + e.Info);
    EXPECT_EQ(File()->GetInfo("SystemNotes"), "line 1\nline 2");
    // Combo boxes are stored as the decimal index of the chosen item, so index 2 becomes "2".
    EXPECT_EQ(File()->GetInfo("KeyStamping"), "2");
    EXPECT_EQ(File()->GetInfo("LockStamping"), "1");
    EXPECT_FALSE(Page->SavePending());
}

TEST_F(PgGeneralTest, SavesOneSecondAfterTheLastKeystroke)
{
    QLineEdit* edit = Control<QLineEdit>("edtCustomerName");
    edit->setText("A");
    // Trace: "A" at 0 ms, "AB" at 600 ms, check at 1200 ms. A timer left running from "A" would
    // have saved at 1000 ms, so an empty value proves it was restarted. At 1800 ms more than a
    // second has passed since "AB", so the value is stored.
    Wait(600);
    edit->setText("AB");
    Wait(600);
    EXPECT_EQ(File()->GetInfo("CustomerName"), "") << "typing again postpones the save";
    Wait(600);
    EXPECT_EQ(File()->GetInfo("CustomerName"), "AB");
}

// A change still waiting for its save is written as the page closes; a failure of that write is reported after the
// close, not by a box inside its handler.
TEST_F(PgGeneralTest, ASaveThatFailsAsThePageClosesIsReportedAfterTheClose)
{
    // Shown so that close() goes through the page's close handling.
    Page->show();
    Control<QLineEdit>("edtSystemName")->setText("North");
    ASSERT_TRUE(Page->SavePending());
    // Triggers on both insert and update make every write to the info table abort, so the save
    // attempted during the close must fail.
    for (const char* when : {"insert", "update"})
        File()->GetDatabase()->ExecSQL(
            QStringLiteral("create trigger refuse_%1 before %1 on info begin select raise(abort, 'refused'); end")
                .arg(QLatin1String(when)));
    // Clears the recorded message boxes, so only boxes raised by the close are counted.
    TPwDialogSeam::Reset();
    Page->close();
    // The pending flag is cleared even though the write failed.
    EXPECT_FALSE(Page->SavePending()) << "written in the close";
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << "a box inside the close's handler";
    // The error box appears only once the event loop runs after the close handler has returned.
    QCoreApplication::processEvents();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Type, mtError);
    // The aborted write left no SystemName row behind.
    EXPECT_EQ(pwfiletest::Rows(*File(), QStringLiteral("select count(*) from info where info_name = 'SystemName'")),
              QStringList{"0"});
}

TEST_F(PgGeneralTest, ClearingAFieldRemovesTheEntry)
{
    File()->SetInfo("CustomerEmail", "a@b.c");
    Page->LoadFromProject();
    EXPECT_EQ(Control<QLineEdit>("edtEmail")->text(), "a@b.c");
    Control<QLineEdit>("edtEmail")->clear();
    // Writes the cleared field now, without waiting for the timer.
    Page->FlushPendingSave();
    EXPECT_EQ(File()->GetInfo("CustomerEmail"), "");
    Page->LoadFromProject();
    EXPECT_EQ(Control<QLineEdit>("edtEmail")->text(), "");
}

TEST_F(PgGeneralTest, ReloadingDoesNotMarkTheProjectModified)
{
    File()->SetInfo("SystemName", "North");
    File()->SetInfo("KeyStamping", "1");
    File()->SetInfo("SystemNotes", "a\nb");
    // Saving under a path resets the modified flag, so any later change of it can only come from
    // the reload.
    File()->SaveAS(Home.File("reload.pwk"));
    ASSERT_FALSE(File()->GetModified());
    Page->LoadFromProject();
    EXPECT_FALSE(Page->SavePending()) << "loading is no edit";
    // With nothing pending, the timer slot must not write, and therefore must not mark the project
    // modified.
    Page->tmrSaveChangesTimer();
    EXPECT_FALSE(File()->GetModified());
    EXPECT_EQ(Control<QComboBox>("cmbKeyStamping")->currentIndex(), 1);
}

TEST_F(PgGeneralTest, UnknownStoredFormatShowsTheFirst)
{
    // Only three formats exist, so a stored "7" has no matching item.
    File()->SetInfo("LockStamping", "7");
    Page->LoadFromProject();
    QComboBox* combo = Control<QComboBox>("cmbLockStamping");
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentIndex(), 0);
    // The third item shows the lock format's sample text.
    EXPECT_EQ(combo->itemText(2), "KEY-###");
    // Falling back to the first item must not arm a save.
    EXPECT_FALSE(Page->SavePending());
}

TEST_F(PgGeneralTest, PreviewShowsStoredKeysAndCatchesUpAfterTheSave)
{
    RKey key;
    key.Number = "A1";
    File()->AddKey(key);
    File()->SetInfo("SystemNumber", "123");
    Page->LoadFromProject();
    // The key preview starts with the stored key A1 and then generates K1 to K4. The lock preview
    // has no stored locks, so it starts at L0.
    EXPECT_EQ(Control<QLabel>("_lblKeyStamping")->text(), "123-A1-1\r\n123-K1-1\r\n123-K2-1\r\n123-K3-1\r\n123-K4-1");
    EXPECT_EQ(Control<QLabel>("_lblLockStamping")->text(), "123-L0-1\r\n123-L1-1\r\n123-L2-1\r\n123-L3-1\r\n123-L4-1");
    Control<QLineEdit>("edtSystemNumber")->setText("9");
    // The preview is built from the file, not the edits, so a typed system number appears only
    // once it is saved.
    EXPECT_TRUE(Control<QLabel>("_lblKeyStamping")->text().startsWith("123-A1-1")) << "stored values until saved";
    Page->tmrSaveChangesTimer();
    EXPECT_TRUE(Control<QLabel>("_lblKeyStamping")->text().startsWith("9-A1-1"));
}

// A reload (page activation, refresh) writes a pending change first instead of overwriting it.
TEST_F(PgGeneralTest, ReloadKeepsATypedChange)
{
    Control<QLineEdit>("edtPhoneNumber")->setText("555");
    // The pending "555" is written before the page reloads. Otherwise the reload would put back
    // the empty stored value.
    Page->LoadFromProject();
    EXPECT_EQ(File()->GetInfo("PhoneNumber"), "555");
    EXPECT_EQ(Control<QLineEdit>("edtPhoneNumber")->text(), "555");
}

TEST_F(PgGeneralTest, EnterInAnEditInsertsNothing)
{
    QLineEdit* edit = Control<QLineEdit>("edtSystemName");
    edit->setText("ab");
    bool returnPressed = false;
    QObject::connect(edit, &QLineEdit::returnPressed, [&] { returnPressed = true; });
    // A Return press carrying "\r" as its text, as a real keyboard would send it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(edit, &press);
    // The press never reaches the line edit's own Return handling, and the text stays unchanged.
    EXPECT_FALSE(returnPressed);
    EXPECT_EQ(edit->text(), "ab");
}

namespace {

using pwtest::CollectAccessible;

// The controls a screen reader announces with this caption: by name, or labelled by a text label.
QList<QObject*> ControlsCaptioned(QWidget* form, const QString& caption)
{
    // Gathers the accessible interfaces under the form into all.
    QList<QAccessibleInterface*> all;
    CollectAccessible(QAccessible::queryAccessibleInterface(form), all);
    QList<QObject*> found;
    for (QAccessibleInterface* iface : all) {
        const QAccessible::Role role = iface->role();
        // Only text edits and combo boxes count as captioned controls.
        if (role != QAccessible::EditableText && role != QAccessible::ComboBox)
            continue;
        // A control counts if its accessible name equals the caption, or if any label related to
        // it is static text with that name.
        bool captioned = iface->text(QAccessible::Name) == caption;
        for (const auto& [label, relation] : iface->relations(QAccessible::Label))
            if (label->role() == QAccessible::StaticText && label->text(QAccessible::Name) == caption)
                captioned = true;
        if (captioned)
            found << iface->object();
    }
    return found;
}

} // namespace

// Each edit is found by the caption beside it (its label, or the memo's group box).
TEST_F(PgGeneralTest, EveryEditIsFoundByItsCaption)
{
    const struct
    {
        const char* Caption;
        const char* Control;
    } cases[] = {
        {"lblSystemNumber", "edtSystemNumber"}, {"lblSystemName", "edtSystemName"},
        {"lblCustomerName", "edtCustomerName"}, {"lblEmail", "edtEmail"},
        {"lblPhoneNumber", "edtPhoneNumber"},   {"lblContactPerson", "edtContactPerson"},
        {"lblKeys", "cmbKeyStamping"},          {"lblLocks", "cmbLockStamping"},
        {"gbSystemNotes", "memNotes"},
    };
    Page->LoadFromProject();
    Page->show();
    QList<QObject*> captioned;
    for (const auto& c : cases) {
        // The caption widget is found by its object name, and its visible text is what a screen
        // reader would read.
        QWidget* caption = Control<QWidget>(c.Caption);
        ASSERT_NE(caption, nullptr) << c.Caption;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(caption))
            text = label->text();
        else if (auto* group = qobject_cast<QGroupBox*>(caption))
            text = group->title();
        // An empty caption could match unnamed controls, so the case must have text.
        ASSERT_FALSE(text.isEmpty()) << c.Caption;
        const QList<QObject*> found = ControlsCaptioned(Page.get(), text);
        // Exactly one match is required, so a caption shared by two controls fails as well.
        ASSERT_EQ(found.size(), 1) << c.Caption << " names " << found.size() << " controls";
        EXPECT_EQ(found[0]->objectName(), c.Control) << c.Caption;
        captioned << found[0];
    }
    // No edit of the page is left without its caption.
    QList<QAccessibleInterface*> all;
    // Second pass: every edit or combo box on the page must have been matched by one of the
    // captions above.
    CollectAccessible(QAccessible::queryAccessibleInterface(Page.get()), all);
    for (QAccessibleInterface* iface : all) {
        if (iface->role() == QAccessible::EditableText || iface->role() == QAccessible::ComboBox) {
            EXPECT_TRUE(captioned.contains(iface->object())) << iface->object()->objectName().toStdString();
        }
    }
}
