/*
 * Drives the keys and locks pages of a project window over a real project made from the example
 * office order. It checks what the user sees and what reaches the in-memory records, the SQLite
 * tables and the saved file. The fixture imports the order, codes its bittings, saves, reopens and
 * shows the keys page. Each test then acts through the grids, their in-place editors, buttons and
 * key events, and reads results back with SQL through Rows and StoredKey. Editors report refusal
 * through a "pwRefused" property while text is typed, but an edit is taken only when the grid
 * commits it through CommitEdit, Enter, Tab, a search refill or a page change. Dialogs are
 * answered by a modal runner and by TPwDialogSeam, and quantity writes are caught through
 * RecordPageHooks.
 */
#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "output/uImportJson.h"
#include "tests/core/PwFileTestUtil.h"
#include "tests/WindowFixture.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uDialogs.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"
#include "ui/uKeysGrid.h"
#include "ui/uLocksGrid.h"
#include "ui/uPgKeys.h"
#include "ui/uPgLocks.h"

namespace {

TPwFile* File()
{
    return Global->File();
}

// Rows of a query on the open project as "a|b" texts.
QStringList Rows(const QString& sql)
{
    return pwfiletest::Rows(File()->GetDatabase(), sql);
}

QString StoredKey(const QString& column, qint64 id)
{
    const QStringList rows = Rows(QStringLiteral("select %1 from keys where key_id = %2").arg(column).arg(id));
    return rows.isEmpty() ? QStringLiteral("<none>") : rows.front();
}

QStringList NumbersOf(const TRecordGrid* grid)
{
    QStringList numbers;
    // Reads display column 1, the number, of every model row, so the list follows the grid's
    // current filtered order.
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        numbers << grid->DisplayText(row, 1);
    return numbers;
}

void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    // Both press and release go straight to the target, and processEvents afterwards lets queued
    // work started by the handler, such as a deferred editor close, run before the caller checks.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
    // What the key asked for is done once its handler is left.
    QApplication::processEvents();
}

// Runs the event loop until the condition holds; the bound only ends a test that would hang.
bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer bound;
    bound.start();
    // Polls the condition and gives the event loop up to 20 ms per pass; after 20 s it returns
    // false, so the caller's check fails instead of the test hanging.
    while (!done()) {
        if (bound.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

// The example order from the batch mode's importer, coded by the real generic inline type and
// saved as a project file, then opened in a project window showing the keys page.
class PgKeysLocksTest : public pwtest::TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        // A main window made by an earlier test leaves its hooks behind.
        RecordPageHooks() = {};
        FRegistries = std::make_unique<pwtest::TKeptRegistries>();
        RegisterSystemTypes();
        InstallSystemTypeHooks();
        Path = Home.File(QStringLiteral("office.pwk"));
        // Order matters: the order is imported and coded, saved to Path, then closed and reopened,
        // so every test sees the project as loaded from the file and not as built in memory.
        ImportJsonOrder(QStringLiteral(PW_TEST_DATA_DIR "/../../examples/office.json"));
        File()->GetSystemType()->GenerateBittings();
        File()->SaveAS(Path);
        File()->CloseFile();
        File()->OpenFile(Path);
        OpenWindow();
    }
    void TearDown() override
    {
        // The project window goes before the file closes. The modal runner and the hooks are
        // cleared so no lambda that captured a finished test's locals is called by a later test.
        Project.reset();
        File()->CloseFile();
        TfrmPwBase::SetModalRunner(nullptr);
        RecordPageHooks() = {};
        FRegistries.reset();
        TWindowTest::TearDown();
    }
    void OpenWindow()
    {
        Project = TfrmPwBase::Create<TfrmProject>();
        Project->resize(1100, 700);
        Project->show();
        // The first activation shows the general page.
        QCoreApplication::processEvents();
        ShowPage("btnKeysTab");
    }
    void ShowPage(const char* button)
    {
        Project->findChild<QPushButton*>(button)->click();
        QCoreApplication::processEvents();
    }
    // Shows the keys or the locks page by its button: which one, the page and its grid.
    struct RSide
    {
        bool Keys;
        TRecordPage* Page;
        TRecordGrid* Grid;
    };
    // Returns which page, the page and its grid together, so loops over both tabs can unpack them
    // with structured bindings.
    RSide Side(const char* button)
    {
        ShowPage(button);
        if (QByteArray(button) == "btnKeysTab")
            return {true, Keys(), KGrid()};
        return {false, Locks(), LGrid()};
    }
    TpgKeys* Keys() const { return Project->KeysPage(); }
    TKeysGrid* KGrid() const { return Keys()->KeysGrid(); }
    TpgLocks* Locks() const { return Project->LocksPage(); }
    TLocksGrid* LGrid() const { return Locks()->LocksGrid(); }
    RKey* KeyNamed(const char* number) const { return File()->FindKeyByNumber(QString::fromLatin1(number)); }
    int RowOf(const TRecordGrid* grid, const QString& number) const { return int(NumbersOf(grid).indexOf(number)); }

    // Opens the in-place editor of a cell (columns 1 to 3).
    QWidget* Edit(TRecordGrid* grid, int row, int column)
    {
        // Columns here count from 1, as in DisplayText, while model columns count from 0:
        // Edit(grid, row, 3) opens model column 2, the cuts or the part. The wait covers a view
        // that opens its editor only after edit returns.
        const QModelIndex index = grid->model()->index(row, column - 1);
        grid->setCurrentIndex(index);
        grid->edit(index);
        EXPECT_TRUE(WaitFor([grid] { return grid->Editor() != nullptr; }));
        return grid->Editor();
    }
    QLineEdit* EditText(TRecordGrid* grid, int row, int column)
    {
        return qobject_cast<QLineEdit*>(Edit(grid, row, column));
    }
    // The editor carries a "pwRefused" property that is true while its current text would be
    // refused.
    static bool Refused(const QWidget* editor) { return editor->property("pwRefused").toBool(); }

    void Search(TRecordPage* page, const QString& text)
    {
        page->findChild<QLineEdit*>(QStringLiteral("edtSearch"))->setText(text);
        // Setting the text must start the page's update timer; the test then calls the timer's
        // handler itself instead of waiting for it.
        ASSERT_TRUE(page->UpdateTimer()->isActive());
        page->tmrUpdateTimer();
    }

    QString Path;
    std::unique_ptr<TfrmProject> Project;
    std::unique_ptr<pwtest::TKeptRegistries> FRegistries;
};

TEST_F(PgKeysLocksTest, ListsEveryKeyInProjectOrderWithTheFirstSelected)
{
    // The ten keys of the example order appear in their stored order, and the first row is
    // selected on opening.
    EXPECT_EQ(NumbersOf(KGrid()), QStringList({"GMK", "MK1", "MK2", "101", "102", "103", "201", "202", "203", "204"}));
    EXPECT_EQ(KGrid()->GetSelectedRecord(), KeyNamed("GMK"));
    EXPECT_EQ(Project->ActiveSheet()->objectName(), "tsKeys");
    EXPECT_TRUE(Keys()->isVisible());
    EXPECT_TRUE(Keys()->findChild<QPushButton*>("btnInsert")->isVisible());
    // Parts still to come are there but off.
    EXPECT_FALSE(Keys()->findChild<QPushButton*>("btnImportCSV")->isEnabled());
    // With no jobs in the project the job combo holds a single entry.
    EXPECT_EQ(Keys()->findChild<QComboBox*>("cbxJob")->count(), 1);
    EXPECT_FALSE(Keys()->findChild<QLineEdit*>("edtQuantity")->isVisible());
}

TEST_F(PgKeysLocksTest, SearchFindsNumbersAndDescriptionsButNotALowerCaseNumber)
{
    RKey spare;
    spare.Number = QStringLiteral("a1");
    spare.Description = QStringLiteral("Spare");
    // Each key's Order is the key count before adding, which places it at the end.
    spare.Order = qint32(File()->KeyCount());
    File()->AddKey(spare);
    RKey front;
    front.Number = QStringLiteral("A1");
    front.Order = qint32(File()->KeyCount());
    File()->AddKey(front);
    File()->FindKeyByNumber("204")->Description = QStringLiteral("Flat a1");
    Keys()->RefreshPage();

    // A search for "A1" shows as "a1". Key "A1" matches by number and "204" by its description
    // "Flat a1", while key "a1", described "Spare", does not match, so a lower-case number is not
    // found. Matches keep project order, 204 before A1, and the first match is selected.
    Search(Keys(), QStringLiteral("A1"));
    // The search shows in lower case and matches upper-case numbers and any description.
    EXPECT_EQ(Keys()->findChild<QLineEdit*>("edtSearch")->text(), "a1");
    EXPECT_EQ(NumbersOf(KGrid()), QStringList({"204", "A1"}));
    EXPECT_EQ(KGrid()->GetSelectedRecord(), KeyNamed("204"));

    Search(Keys(), QStringLiteral("office 10"));
    EXPECT_EQ(NumbersOf(KGrid()), QStringList({"101", "102", "103"}));
    Search(Keys(), QStringLiteral("nothing like it"));
    // An empty result selects nothing and disables Delete; clearing the search shows all 12 keys,
    // the 10 imported plus the two added.
    EXPECT_TRUE(NumbersOf(KGrid()).isEmpty());
    EXPECT_EQ(KGrid()->GetSelectedRecord(), nullptr);
    EXPECT_FALSE(Keys()->findChild<QPushButton*>("btnDelete")->isEnabled());
    Search(Keys(), QString());
    EXPECT_EQ(NumbersOf(KGrid()).size(), 12);
}

TEST_F(PgKeysLocksTest, InsertFollowsTheSelectedKeyOrAppendsAndSelectsTheLastNew)
{
    QString entry;
    // Each time the page runs the insert dialog, this runner fills its number field with entry,
    // presses OK itself and returns mrNone.
    TfrmPwBase::SetModalRunner([&entry](TfrmPwBase& form) {
        form.findChild<QLineEdit*>(QStringLiteral("edtNumber"))->setText(entry);
        form.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        return int(mrNone);
    });
    QPushButton* insert = Keys()->findChild<QPushButton*>("btnInsert");

    KGrid()->SetCurrentRow(RowOf(KGrid(), "MK1"));
    // "x1+1" makes two keys, X1 and X2, upper-cased and inserted right after the selected MK1; the
    // last one made, X2 at row 3, is selected.
    entry = QStringLiteral("x1+1");
    insert->click();
    EXPECT_EQ(NumbersOf(KGrid()).mid(0, 5), QStringList({"GMK", "MK1", "X1", "X2", "MK2"}));
    EXPECT_EQ(KGrid()->GetSelectedRecord(), KeyNamed("X2"));
    EXPECT_EQ(KGrid()->CurrentRow(), 3);

    // With a search on, the position is still that of the selected key in the project.
    Search(Keys(), QStringLiteral("20"));
    KGrid()->SetCurrentRow(RowOf(KGrid(), "202"));
    entry = QStringLiteral("Y5");
    insert->click();
    // Insert clears the search, so the position is checked in the full list, where Y5 lands just
    // below 202.
    EXPECT_TRUE(Keys()->findChild<QLineEdit*>("edtSearch")->text().isEmpty());
    EXPECT_EQ(KGrid()->GetSelectedRecord(), KeyNamed("Y5"));
    EXPECT_EQ(RowOf(KGrid(), "Y5"), RowOf(KGrid(), "202") + 1);

    // With no current row, the new key is appended at the end; the stored key_order then matches
    // the grid row for row.
    KGrid()->SetCurrentRow(-1);
    entry = QStringLiteral("Z9");
    insert->click();
    EXPECT_EQ(NumbersOf(KGrid()).back(), "Z9");
    EXPECT_EQ(KGrid()->GetSelectedRecord(), KeyNamed("Z9"));
    const QStringList stored = Rows(QStringLiteral("select key_number from keys order by key_order"));
    EXPECT_EQ(stored, NumbersOf(KGrid()));
}

TEST_F(PgKeysLocksTest, TypedDuplicateNumberStaysRedAndIsNotStored)
{
    RKey* key = KeyNamed("202");
    const qint64 id = key->ID;
    QLineEdit* editor = EditText(KGrid(), RowOf(KGrid(), "202"), 1);
    ASSERT_NE(editor, nullptr);
    // A duplicate number is refused at once, and the record keeps "202" throughout.
    editor->setText(QStringLiteral("MK1"));
    EXPECT_TRUE(Refused(editor));
    EXPECT_EQ(key->Number, "202");
    // A valid number is taken only when the edit ends.
    editor->setText(QStringLiteral("000"));
    EXPECT_FALSE(Refused(editor));
    EXPECT_EQ(key->Number, "202");
    editor->setText(QStringLiteral("101"));
    EXPECT_TRUE(Refused(editor));
    EXPECT_EQ(key->Number, "202");
    editor->setText(QStringLiteral("  "));
    EXPECT_TRUE(Refused(editor));
    // Its own number is accepted, lower case is stored upper-cased.
    editor->setText(QStringLiteral("202"));
    EXPECT_FALSE(Refused(editor));
    // "mk9 " is accepted while typing and becomes "MK9" on commit, trimmed and upper-cased, both
    // in memory and in the table; key 101 is untouched and still has exactly one row.
    editor->setText(QStringLiteral("mk9 "));
    EXPECT_FALSE(Refused(editor));
    KGrid()->CommitEdit();
    EXPECT_EQ(KGrid()->Editor(), nullptr);
    EXPECT_EQ(StoredKey("key_number", id), "MK9");
    EXPECT_EQ(File()->FindKeyByNumber("MK9"), key);
    EXPECT_EQ(File()->FindKeyByNumber("101")->Number, "101");
    EXPECT_EQ(Rows("select count(*) from keys where key_number = '101'"), QStringList({"1"}));
}

TEST_F(PgKeysLocksTest, TypedCutsSetTheVersionAndRefuseInvalidBittings)
{
    RKey* key = KeyNamed("101");
    RKey* other = KeyNamed("204");
    ASSERT_EQ(key->Version, 0);
    const QString coded = key->Cuts;
    const QString otherCuts = other->Cuts;
    ASSERT_NE(coded, otherCuts);
    RLock* lock = File()->FindLockByNumber("101");
    ASSERT_TRUE(File()->HasKeyLock(key->ID, lock->ID));
    const QString pinning = lock->Pinning;
    const int row = RowOf(KGrid(), "101");
    QLineEdit* editor = EditText(KGrid(), row, 3);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), coded);
    // "12" is refused as cuts for this key, and neither Cuts nor Version change.
    editor->setText(QStringLiteral("12"));
    EXPECT_TRUE(Refused(editor));
    EXPECT_EQ(key->Cuts, coded);
    EXPECT_EQ(key->Version, 0);
    // Valid cuts typed by hand: kept by coding, shown blue.
    editor->setText(otherCuts);
    EXPECT_FALSE(Refused(editor));
    EXPECT_EQ(key->Cuts, coded);
    // On commit the typed cuts are taken and Version becomes -1; both are stored together and read
    // back as "<cuts>|-1".
    KGrid()->CommitEdit();
    EXPECT_EQ(key->Cuts, otherCuts);
    EXPECT_EQ(key->Version, -1);
    EXPECT_EQ(StoredKey("key_cuts || '|' || key_version", key->ID), otherCuts + "|-1");
    // The lock the key opens was pinned for the new cuts and saved.
    EXPECT_NE(lock->Pinning, pinning);
    EXPECT_EQ(Rows(QStringLiteral("select lock_pinning from locks where lock_id = %1").arg(lock->ID)),
              QStringList({lock->Pinning}));
    // Modified is false, which shows the lock's new pinning was written as well as computed.
    EXPECT_FALSE(lock->Modified);

    editor = EditText(KGrid(), row, 3);
    // Clearing the cuts is accepted: Version goes back to 0, and key_cuts is NULL or empty, which
    // coalesce turns into "|0".
    editor->setText(QString());
    EXPECT_FALSE(Refused(editor));
    KGrid()->CommitEdit();
    EXPECT_EQ(key->Version, 0);
    EXPECT_EQ(StoredKey("coalesce(key_cuts, '') || '|' || key_version", key->ID), "|0");
}

TEST_F(PgKeysLocksTest, ReverseBittingShowsAndReadsReversedCutsButStoresThemAsTheyAre)
{
    TSystemType* type = File()->GetSystemType();
    // With reverse bitting on, cuts are shown and read back to front, so stored "1234" shows as
    // "4321". Typing the reverse of key 203's cuts stores 203's cuts unchanged, and the cell then
    // shows the typed reversed text.
    type->SetReverseBitting(true);
    RKey* key = KeyNamed("102");
    const QString stored = KeyNamed("203")->Cuts;
    QString reversed = stored;
    std::reverse(reversed.begin(), reversed.end());
    const int row = RowOf(KGrid(), "102");
    QString shown = key->Cuts;
    std::reverse(shown.begin(), shown.end());
    EXPECT_EQ(KGrid()->DisplayText(row, 3), shown);
    QLineEdit* editor = EditText(KGrid(), row, 3);
    EXPECT_EQ(editor->text(), shown);
    editor->setText(reversed);
    EXPECT_FALSE(Refused(editor));
    KGrid()->CommitEdit();
    EXPECT_EQ(key->Cuts, stored);
    EXPECT_EQ(StoredKey("key_cuts", key->ID), stored);
    EXPECT_EQ(KGrid()->DisplayText(row, 3), reversed);
}

TEST_F(PgKeysLocksTest, ReleasedKeysKeepTheirCutsAndCannotBeDeleted)
{
    // After a release, the selected key cannot be deleted, and its cuts (model column 2) are
    // read-only while its description (model column 1) stays editable.
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    Keys()->RefreshPage();
    const int row = RowOf(KGrid(), "MK2");
    KGrid()->SetCurrentRow(row);
    EXPECT_FALSE(Keys()->findChild<QPushButton*>("btnDelete")->isEnabled());
    const auto flags = KGrid()->model()->flags(KGrid()->model()->index(row, 2));
    EXPECT_FALSE(flags & Qt::ItemIsEditable);
    EXPECT_TRUE(KGrid()->model()->flags(KGrid()->model()->index(row, 1)) & Qt::ItemIsEditable);
}

// The job combo offers the quotes; a released key shows its quantity in the chosen one, and the
// choice is remembered in the project.
TEST_F(PgKeysLocksTest, QuoteJobShowsTheQuantityOfAReleasedKey)
{
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    // Two jobs with different job_status values are added, and only "Quote A" is expected after
    // the "---" entry, so job 6 is left out of the combo. Job 5 holds a quantity of 4 for MK1.
    File()->GetDatabase()->ExecSQL("insert into jobs (job_id, job_status, title) values (5, 1, 'Quote A')");
    File()->GetDatabase()->ExecSQL("insert into jobs (job_id, job_status, title) values (6, 2, 'Made')");
    const qint64 mk1 = KeyNamed("MK1")->ID;
    File()->GetDatabase()->ExecSQL(
        QStringLiteral("insert into job_keys (job_id, key_id, quantity) values (5, %1, 4)").arg(mk1));
    Keys()->RefreshPage();
    auto* jobs = Keys()->findChild<QComboBox*>("cbxJob");
    auto* quantity = Keys()->findChild<QLineEdit*>("edtQuantity");
    ASSERT_EQ(jobs->count(), 2);
    EXPECT_EQ(jobs->itemText(0), "---");
    EXPECT_EQ(jobs->itemText(1), "Quote A");
    KGrid()->SetCurrentRow(RowOf(KGrid(), "MK1"));
    // The quantity box stays hidden while "---" is chosen; choosing Quote A stores its id 5 as
    // LastJobId and shows MK1's quantity 4.
    EXPECT_FALSE(quantity->isVisible());
    jobs->setCurrentIndex(1);
    EXPECT_EQ(File()->GetInfo("LastJobId"), "5");
    EXPECT_TRUE(quantity->isVisible());
    EXPECT_EQ(quantity->text(), "4");
    // Without the job model the box only shows.
    EXPECT_TRUE(quantity->isReadOnly());
    // A refresh selects the remembered job again; pointing LastJobId at job 6, which the combo
    // does not list, falls back to "---".
    Keys()->RefreshPage();
    EXPECT_EQ(jobs->currentIndex(), 1);
    File()->SetInfo("LastJobId", "6");
    Keys()->RefreshPage();
    EXPECT_EQ(jobs->currentIndex(), 0);
}

// Issued copies list every job's stampings in natural order, coloured by the job; a typed
// quantity goes to the job model once it is there.
TEST_F(PgKeysLocksTest, IssuesAndQuantityEntryFollowTheChosenJob)
{
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    const qint64 mk1 = KeyNamed("MK1")->ID;
    for (const QString& sql : {
             QStringLiteral("insert into jobs (job_id, job_status, title) values (5, 1, 'Quote A')"),
             QStringLiteral("insert into jobs (job_id, job_status, title) values (6, 1, 'Quote B')"),
             QStringLiteral("insert into jobs (job_id, job_status, title) values (7, 3, 'Sent')"),
             QStringLiteral("insert into job_keys (job_id, key_id, quantity) values (5, %1, 2)").arg(mk1),
             QStringLiteral("insert into job_keys (job_id, key_id, quantity) values (6, %1, 1)").arg(mk1),
             QStringLiteral("insert into job_keys (job_id, key_id, quantity) values (7, %1, 1)").arg(mk1),
             QStringLiteral("insert into job_key_detail (job_id, key_id, stamping) values (5, %1, 'MK1-10')").arg(mk1),
             QStringLiteral("insert into job_key_detail (job_id, key_id, stamping) values (5, %1, 'MK1-9')").arg(mk1),
             QStringLiteral("insert into job_key_detail (job_id, key_id, stamping) values (6, %1, 'MK1-11')").arg(mk1),
             QStringLiteral("insert into job_key_detail (job_id, key_id, stamping) values (7, %1, 'MK1-1')").arg(mk1),
         })
        File()->GetDatabase()->ExecSQL(sql);
    // The hook records each quantity write instead of storing it, so the test can check the job,
    // key, quantity and commit flag sent.
    std::vector<std::tuple<qint64, qint64, qint32, bool>> stored;
    RecordPageHooks().SetKeyQuantity = [&stored](qint64 job, qint64 key, qint32 quantity, bool commit) {
        stored.emplace_back(job, key, quantity, commit);
    };
    File()->SetInfo("LastJobId", "5");
    Keys()->RefreshPage();
    KGrid()->SetCurrentRow(RowOf(KGrid(), "MK1"));
    auto* issues = Keys()->findChild<QTableWidget*>("grdIssues");
    // Stampings of every job are listed by their number part taken as a number: MK1-1, MK1-9,
    // MK1-10, MK1-11, rather than the text order MK1-1, MK1-10, MK1-11, MK1-9.
    ASSERT_EQ(issues->rowCount(), 4);
    QStringList shown;
    for (int row = 0; row < 4; ++row)
        shown << issues->item(row, 0)->text() + "/" + issues->item(row, 1)->text();
    EXPECT_EQ(shown, QStringList({"MK1-1/Sent", "MK1-9/Quote A", "MK1-10/Quote A", "MK1-11/Quote B"}));
    // Colours: the chosen job's stampings are blue, those of the other listed job grey, and job
    // 7's black. Choosing Quote B at index 2 swaps blue and grey between rows 1 and 3.
    EXPECT_EQ(issues->item(0, 0)->foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(issues->item(1, 0)->foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(issues->item(3, 0)->foreground().color(), QColor(0x80, 0x80, 0x80));
    Keys()->findChild<QComboBox*>("cbxJob")->setCurrentIndex(2);
    EXPECT_EQ(issues->item(1, 0)->foreground().color(), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(issues->item(3, 0)->foreground().color(), QColor(0, 0, 255));

    auto* quantity = Keys()->findChild<QLineEdit*>("edtQuantity");
    // With the hook set, the quantity box is editable; Return sends job 6, MK1, quantity 3 and
    // commit true, exactly once.
    EXPECT_FALSE(quantity->isReadOnly());
    EXPECT_EQ(quantity->text(), "1");
    quantity->setText(QStringLiteral("3"));
    Key(quantity, Qt::Key_Return);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], std::make_tuple(qint64(6), mk1, qint32(3), true));
}

TEST_F(PgKeysLocksTest, EditInProgressSurvivesTheSearchTimer)
{
    RKey* key = KeyNamed("MK2");
    QLineEdit* editor = EditText(KGrid(), RowOf(KGrid(), "MK2"), 2);
    editor->setText(QStringLiteral("Floor 2 master, spare"));
    // The timer refills the list while the editor is still open.
    Keys()->findChild<QLineEdit*>("edtSearch")->setText(QStringLiteral("floor"));
    Keys()->tmrUpdateTimer();
    EXPECT_EQ(KGrid()->Editor(), nullptr);
    EXPECT_EQ(NumbersOf(KGrid()), QStringList({"MK1", "MK2"}));
    EXPECT_EQ(key->Description, "Floor 2 master, spare");
    EXPECT_FALSE(key->Modified);
    EXPECT_EQ(StoredKey("key_description", key->ID), "Floor 2 master, spare");
    // A page activation does the same.
    editor = EditText(KGrid(), 0, 2);
    editor->setText(QStringLiteral("First floor"));
    // Leaving the keys page and coming back also writes the open edit, here "First floor" on MK1,
    // row 0 of the filtered list.
    ShowPage("btnGeneralTab");
    ShowPage("btnKeysTab");
    EXPECT_EQ(StoredKey("key_description", KeyNamed("MK1")->ID), "First floor");
}

TEST_F(PgKeysLocksTest, EditInProgressReachesTheSavedFile)
{
    // The fixture's window is dropped so a full main window opens the saved file. Its save action
    // must take the open edit with no message box and leave the file unmodified, and reopening
    // must show GMK's new description.
    Project.reset();
    File()->CloseFile();
    {
        auto main = NewMainWindow();
        main->OpenProject(Path);
        TpgKeys* page = main->ProjectWindow()->KeysPage();
        main->ProjectWindow()->findChild<QPushButton*>("btnKeysTab")->click();
        auto* grid = page->KeysGrid();
        // Model column 1 is the description.
        const QModelIndex index = grid->model()->index(0, 1);
        grid->setCurrentIndex(index);
        grid->edit(index);
        auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
        ASSERT_NE(editor, nullptr);
        editor->setText(QStringLiteral("Top master"));
        main->actSaveExecute();
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
        EXPECT_FALSE(File()->GetModified());
        File()->CloseFile();
    }
    File()->OpenFile(Path);
    EXPECT_EQ(File()->FindKeyByNumber("GMK")->Description, "Top master");
}

TEST_F(PgKeysLocksTest, EnterWritesTheEditAndMovesDownEscapeCancels)
{
    RKey* gmk = KeyNamed("GMK");
    QLineEdit* editor = EditText(KGrid(), 0, 2);
    const QString description = gmk->Description;
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // Typing replaces the selected text inside the editor only; the record keeps its description
    // until Return.
    Key(editor, Qt::Key_A, Qt::NoModifier, QStringLiteral("A"));
    EXPECT_EQ(editor->text(), "A");
    EXPECT_EQ(gmk->Description, description);
    Key(editor, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([this] { return KGrid()->Editor() == nullptr; }));
    // The record is written once the view has closed the editor.
    QCoreApplication::processEvents();
    EXPECT_EQ(gmk->Description, "A");
    EXPECT_EQ(StoredKey("key_description", gmk->ID), "A");
    // After Enter, the cursor moves down one row, from GMK to MK1.
    EXPECT_EQ(KGrid()->CurrentRow(), 1);

    RKey* mk1 = KeyNamed("MK1");
    editor = EditText(KGrid(), 1, 1);
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("MK7"));
    EXPECT_EQ(mk1->Number, "MK1");
    // Escape drops "MK7": the number, both lookups and the table keep MK1, and the cursor stays on
    // row 1.
    Key(editor, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([this] { return KGrid()->Editor() == nullptr; }));
    EXPECT_EQ(mk1->Number, "MK1");
    EXPECT_EQ(KGrid()->CurrentRow(), 1);
    EXPECT_EQ(File()->FindKeyByNumber("MK1"), mk1);
    EXPECT_EQ(File()->FindKeyByNumber("MK7"), nullptr);
    EXPECT_EQ(StoredKey("key_number", mk1->ID), "MK1");
}

TEST_F(PgKeysLocksTest, DeletingTheLastRowSelectsTheNewLastRow)
{
    // The last row is 9 of the 10 keys. Deleting 204, answered Yes, removes it and its key_lock
    // rows, then selects 203 at row 8 with Delete still enabled.
    const int last = int(KGrid()->Items.size()) - 1;
    KGrid()->SetCurrentRow(last);
    EXPECT_EQ(KGrid()->GetSelectedRecord(), KeyNamed("204"));
    const qint64 id = KeyNamed("204")->ID;
    TPwDialogSeam::SetNextAnswer(mrYes);
    Keys()->findChild<QPushButton*>("btnDelete")->click();
    EXPECT_EQ(File()->FindKeyById(id), nullptr);
    EXPECT_EQ(StoredKey("key_number", id), "<none>");
    EXPECT_EQ(Rows(QStringLiteral("select count(*) from key_lock where key_id = %1").arg(id)), QStringList({"0"}));
    EXPECT_EQ(KGrid()->CurrentRow(), last - 1);
    EXPECT_EQ(KGrid()->GetSelectedRecord(), KeyNamed("203"));
    EXPECT_TRUE(Keys()->findChild<QPushButton*>("btnDelete")->isEnabled());
}

TEST_F(PgKeysLocksTest, CtrlDownAndUpMoveTheKeyInTheStoredOrder)
{
    KGrid()->setFocus();
    KGrid()->SetCurrentRow(0);
    // Ctrl+Down swaps GMK with the key below, keeps GMK selected at row 1 and stores the new
    // order. Two Ctrl+Up bring it back, the second doing nothing at the top.
    Key(KGrid(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(NumbersOf(KGrid()).mid(0, 3), QStringList({"MK1", "GMK", "MK2"}));
    EXPECT_EQ(KGrid()->CurrentRow(), 1);
    EXPECT_EQ(KGrid()->GetSelectedRecord(), KeyNamed("GMK"));
    EXPECT_EQ(Rows("select key_number from keys order by key_order").mid(0, 3), QStringList({"MK1", "GMK", "MK2"}));
    Key(KGrid(), Qt::Key_Up, Qt::ControlModifier);
    Key(KGrid(), Qt::Key_Up, Qt::ControlModifier); // at the top: nothing to do
    EXPECT_EQ(Rows("select key_number from keys order by key_order").mid(0, 2), QStringList({"GMK", "MK1"}));
    // Dragging a row by the fixed column does the same.
    KGrid()->verticalHeader()->moveSection(0, 2);
    QApplication::processEvents(); // the rows follow once the header's handler is left
    EXPECT_EQ(NumbersOf(KGrid()).mid(0, 3), QStringList({"MK1", "MK2", "GMK"}));
    // After the drag the header maps each visual row to the same logical row again, so the move is
    // carried by the model's order.
    EXPECT_EQ(KGrid()->verticalHeader()->logicalIndex(0), 0);
    EXPECT_EQ(Rows("select key_number from keys order by key_order").mid(0, 3), QStringList({"MK1", "MK2", "GMK"}));
}

TEST_F(PgKeysLocksTest, LockPartComboStoresThePartAndDefaultHardwareClearsIt)
{
    ShowPage("btnLocksTab");
    ASSERT_NE(LGrid(), nullptr);
    RLock* lock = File()->FindLockByNumber("103");
    const RHardware* other = File()->FindHardwareByPartNumber("CYL-30-40");
    const RHardware* standard = File()->FindHardwareByPartNumber("CYL-30-30");
    ASSERT_TRUE(other && standard);
    // The standard part must be the project default, so that choosing the default entry can be
    // checked by showing that part's number.
    ASSERT_EQ(File()->GetDefaultHardwareId(), standard->ID);
    const QString pinning = lock->Pinning;
    const int row = RowOf(LGrid(), "103");
    auto* combo = qobject_cast<QComboBox*>(Edit(LGrid(), row, 3));
    ASSERT_NE(combo, nullptr);
    // Three entries: the default first, then the parts. Each part shows as "number - description"
    // in the list but only by its number in the cell.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), Translator->Translate("DefaultHardware"));
    EXPECT_EQ(combo->itemText(2), "CYL-30-40 - Euro profile cylinder 30/40");
    combo->setCurrentIndex(2);
    LGrid()->CommitEdit();
    EXPECT_EQ(lock->HardwareID, other->ID);
    EXPECT_EQ(Rows(QStringLiteral("select hardware_id from locks where lock_id = %1").arg(lock->ID)),
              QStringList({QString::number(other->ID)}));
    EXPECT_EQ(LGrid()->DisplayText(row, 3), "CYL-30-40");

    combo = qobject_cast<QComboBox*>(Edit(LGrid(), row, 3));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentIndex(), 2);
    // The default entry stores no part: HardwareID is 0 and hardware_id is NULL. The cell shows
    // the default part's number, and the pinning is left alone.
    combo->setCurrentIndex(0);
    LGrid()->CommitEdit();
    EXPECT_EQ(lock->HardwareID, 0);
    EXPECT_EQ(Rows(QStringLiteral("select hardware_id from locks where lock_id = %1").arg(lock->ID)),
              QStringList({"null"}));
    // The default part shows in its place; the pinning stays as it was.
    EXPECT_EQ(LGrid()->DisplayText(row, 3), "CYL-30-30");
    EXPECT_EQ(lock->Pinning, pinning);

    // Typed text that names no part is no part of its own.
    combo = qobject_cast<QComboBox*>(Edit(LGrid(), row, 3));
    ASSERT_NE(combo, nullptr);
    // Typed text equal to an entry's full text picks that part at commit, while text naming no
    // part clears the part; neither changes HardwareID before the commit.
    combo->setEditText(QStringLiteral("CYL-30-40 - Euro profile cylinder 30/40"));
    EXPECT_EQ(lock->HardwareID, 0);
    LGrid()->CommitEdit();
    EXPECT_EQ(lock->HardwareID, other->ID);
    combo = qobject_cast<QComboBox*>(Edit(LGrid(), row, 3));
    ASSERT_NE(combo, nullptr);
    combo->setEditText(QStringLiteral("no such part"));
    EXPECT_EQ(lock->HardwareID, other->ID);
    LGrid()->CommitEdit();
    EXPECT_EQ(lock->HardwareID, 0);
}

TEST_F(PgKeysLocksTest, LockNumbersAndDescriptionsFollowTheKeyRules)
{
    ShowPage("btnLocksTab");
    RLock* lock = File()->FindLockByNumber("201");
    const int row = RowOf(LGrid(), "201");
    QLineEdit* editor = EditText(LGrid(), row, 1);
    // Locks follow the key rules: a taken number is refused, "b201" is stored as "B201", and the
    // description is trimmed of its spaces.
    editor->setText(QStringLiteral("202"));
    EXPECT_TRUE(Refused(editor));
    editor->setText(QStringLiteral("b201"));
    EXPECT_FALSE(Refused(editor));
    LGrid()->CommitEdit();
    editor = EditText(LGrid(), row, 2);
    editor->setText(QStringLiteral("  Store room  "));
    LGrid()->CommitEdit();
    EXPECT_EQ(Rows(QStringLiteral("select lock_number || '|' || lock_description from locks where lock_id = %1")
                       .arg(lock->ID)),
              QStringList({"B201|Store room"}));

    // Insert and delete work on locks as on keys.
    TfrmPwBase::SetModalRunner([](TfrmPwBase& form) {
        form.findChild<QLineEdit*>(QStringLiteral("edtNumber"))->setText(QStringLiteral("301"));
        form.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        return int(mrNone);
    });
    // New lock 301 goes just below the current row and is selected. After it is deleted, the
    // cursor stays at row + 1, now on the lock that followed it.
    LGrid()->SetCurrentRow(row);
    Locks()->findChild<QPushButton*>("btnInsert")->click();
    EXPECT_EQ(LGrid()->GetSelectedRecord(), File()->FindLockByNumber("301"));
    EXPECT_EQ(RowOf(LGrid(), "301"), row + 1);
    TPwDialogSeam::SetNextAnswer(mrYes);
    Locks()->findChild<QPushButton*>("btnDelete")->click();
    EXPECT_EQ(File()->FindLockByNumber("301"), nullptr);
    EXPECT_EQ(LGrid()->CurrentRow(), row + 1);
}

// A write-back the project refuses leaves the record as the table holds it.
TEST_F(PgKeysLocksTest, RefusedUpdatePutsTheStoredRecordBack)
{
    RKey* key = KeyNamed("101");
    // A copy of the record is kept to compare against after the refused write.
    const RKey before = *key;
    key->Number = QStringLiteral("102");
    key->Description = QStringLiteral("changed");
    key->Modified = true;
    try {
        // UpdateKey with a number another key holds throws Error_KeyNumberInUse and reloads the
        // record from the table: number, description and cuts are as before, Modified is cleared,
        // and a lookup of "101" still finds the same object.
        File()->UpdateKey(*key);
        ADD_FAILURE() << "a taken number was written";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), "Error_KeyNumberInUse");
    }
    EXPECT_EQ(key->Number, before.Number);
    EXPECT_EQ(key->Description, before.Description);
    EXPECT_EQ(key->Cuts, before.Cuts);
    EXPECT_FALSE(key->Modified);
    EXPECT_EQ(File()->FindKeyByNumber("101"), key);

    RLock* lock = File()->FindLockByNumber("101");
    const QString description = lock->Description;
    // An empty lock number is refused the same way, and the lock gets its stored number and
    // description back.
    lock->Number.clear();
    lock->Description = QStringLiteral("changed");
    EXPECT_THROW(File()->UpdateLock(*lock), TPwException);
    EXPECT_EQ(lock->Number, "101");
    EXPECT_EQ(lock->Description, description);
    // A later save of changed records finds nothing to write.
    File()->SaveChangedKeys();
    EXPECT_EQ(Rows("select count(*) from keys where key_number = '102'"), QStringList({"1"}));
}

// The pages reload on activation, and translating the window again makes no second set.
TEST_F(PgKeysLocksTest, PagesReloadWhenShownAndAreMadeOnce)
{
    ShowPage("btnGeneralTab");
    // Records inserted while another page shows must appear, last in the list, once each page is
    // activated again.
    File()->InsertKeys(-1, {QStringLiteral("NEW1")});
    File()->InsertLocks(-1, {QStringLiteral("NEW2")});
    ShowPage("btnKeysTab");
    EXPECT_EQ(NumbersOf(KGrid()).back(), "NEW1");
    ShowPage("btnLocksTab");
    EXPECT_EQ(NumbersOf(LGrid()).back(), "NEW2");
    EXPECT_TRUE(Project->findChild<QPushButton*>("btnLocksTab")->isChecked());
    TpgKeys* keys = Keys();
    // Translating the window again must keep the same page objects, with exactly one of each page
    // and grid.
    Project->TranslateForm();
    EXPECT_EQ(Keys(), keys);
    EXPECT_EQ(Project->findChildren<TpgKeys*>().size(), 1);
    EXPECT_EQ(Project->findChildren<TpgLocks*>().size(), 1);
    EXPECT_EQ(Project->findChildren<TKeysGrid*>().size(), 1);
}

// What the user typed last decides: a refused final text leaves the record as it was, in memory,
// in the table and in the saved file, and the page says why.
TEST_F(PgKeysLocksTest, RefusedEndOfEditLeavesTheRecordAsItWasAndSaysWhy)
{
    const pwtest::TEnglishPhrases english;
    struct RCase
    {
        const char* Page;
        const char* Record;
        int Column;
        QStringList Typed;
        const char* Hint;
    };
    // Each case types a series of texts ending in a refused one; the earlier texts, such as "1" or
    // "10", would be accepted but never reach the cell.
    const RCase cases[] = {
        {"btnKeysTab", "102", 1, {"1", "10", "101"}, "Key number 101 already exists. Key 102 is unchanged."},
        {"btnKeysTab", "103", 1, {"1", "  "}, "A key needs a number. Key 103 is unchanged."},
        {"btnLocksTab", "202", 1, {"2", "20", "201"}, "Lock number 201 already exists. Lock 202 is unchanged."},
        {"btnKeysTab", "203", 3, {"1", "12"}, "12: no valid cuts for this key system. Key 203 is unchanged."},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.Record);
        const auto [keys, page, grid] = Side(c.Page);
        const int row = RowOf(grid, c.Record);
        const QString before = grid->DisplayText(row, c.Column);
        QLineEdit* editor = EditText(grid, row, c.Column);
        ASSERT_NE(editor, nullptr);
        for (const QString& text : c.Typed) {
            editor->setText(text);
            // While typing, the cell keeps showing its stored text.
            EXPECT_EQ(grid->DisplayText(row, c.Column), before) << "changed while typing " << text.toStdString();
        }
        EXPECT_TRUE(Refused(editor));
        // Return on a refused text closes the editor but keeps the cell, the value and the cursor
        // row, and the page's hint label says why.
        Key(editor, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([g = grid] { return g->Editor() == nullptr; }));
        EXPECT_EQ(grid->DisplayText(row, c.Column), before);
        EXPECT_EQ(grid->CurrentRow(), row) << "a refused edit keeps the cursor on its cell";
        auto* hint = page->findChild<QLabel*>(QStringLiteral("_lblEditHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), c.Hint);
        EXPECT_TRUE(hint->isVisible());
        // The next accepted edit clears it.
        editor = EditText(grid, row, 2);
        editor->setText(QStringLiteral("Checked"));
        grid->CommitEdit();
        EXPECT_TRUE(hint->text().isEmpty());
    }
    // After all cases, keys 101 to 103 and locks 201 to 204 are still stored as they were.
    EXPECT_EQ(Rows("select key_number from keys where key_number like '10%' order by 1"),
              QStringList({"101", "102", "103"}));
    EXPECT_EQ(Rows("select lock_number from locks where lock_number like '20%' order by 1"),
              QStringList({"201", "202", "203", "204"}));

    // Saving with a refused text still in the editor keeps the stored number.
    Project.reset();
    File()->CloseFile();
    {
        auto main = NewMainWindow();
        main->OpenProject(Path);
        main->ProjectWindow()->findChild<QPushButton*>("btnKeysTab")->click();
        auto* grid = main->ProjectWindow()->KeysPage()->KeysGrid();
        const int row = int(NumbersOf(grid).indexOf("102"));
        // Model column 0 is the number. "10" and then "101", a duplicate, are typed; the save must
        // keep 102 and store neither text.
        const QModelIndex index = grid->model()->index(row, 0);
        grid->setCurrentIndex(index);
        grid->edit(index);
        auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
        ASSERT_NE(editor, nullptr);
        editor->setText(QStringLiteral("10"));
        editor->setText(QStringLiteral("101"));
        main->actSaveExecute();
        File()->CloseFile();
    }
    File()->OpenFile(Path);
    EXPECT_NE(File()->FindKeyByNumber("102"), nullptr);
    EXPECT_EQ(File()->FindKeyByNumber("10"), nullptr);
}

// After Insert the keyboard is in the new row: typing edits it, a space presses nothing.
TEST_F(PgKeysLocksTest, InsertPutsTheFocusOnTheNewRecordReadyToEdit)
{
    for (const char* tab : {"btnKeysTab", "btnLocksTab"}) {
        SCOPED_TRACE(tab);
        // Runs for keys, then locks; the runner counts its calls and names new records N1, N2 and
        // so on.
        const auto [keys, page, grid] = Side(tab);
        int asked = 0;
        TfrmPwBase::SetModalRunner([&asked](TfrmPwBase& form) {
            ++asked;
            form.findChild<QLineEdit*>(QStringLiteral("edtNumber"))->setText(QStringLiteral("N%1").arg(asked));
            form.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
            return int(mrNone);
        });
        auto* insert = page->findChild<QPushButton*>("btnInsert");
        // Focus starts on the Insert button, so if focus stayed there, Space would press it again
        // and raise the count.
        insert->setFocus();
        insert->click();
        ASSERT_EQ(asked, 1);
        EXPECT_EQ(Project->focusWidget(), grid);
        const int row = RowOf(grid, "N1");
        ASSERT_GE(row, 0);
        EXPECT_EQ(grid->currentIndex().row(), row);
        QWidget* target = Project->focusWidget();
        // After Insert the grid holds focus on the new row. Typing M opens an editor, and Space
        // and E go into it, giving "M E" in the description column without a second dialog.
        Key(target, Qt::Key_M, Qt::NoModifier, QStringLiteral("M"));
        auto* editor = qobject_cast<QLineEdit*>(grid->Editor());
        ASSERT_NE(editor, nullptr);
        Key(editor, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        Key(editor, Qt::Key_E, Qt::NoModifier, QStringLiteral("E"));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(editor->text(), "M E");
        grid->CommitEdit();
        EXPECT_EQ(grid->DisplayText(row, 2), "M E");
        TfrmPwBase::SetModalRunner(nullptr);
    }
}

// Deleting asks once, naming the record and its links; No keeps everything.
TEST_F(PgKeysLocksTest, DeleteAsksFirstAndNoKeepsTheRecordAndItsLinks)
{
    const pwtest::TEnglishPhrases english;
    for (const char* tab : {"btnKeysTab", "btnLocksTab"}) {
        SCOPED_TRACE(tab);
        const auto [keys, page, grid] = Side(tab);
        const int row = RowOf(grid, "101");
        grid->SetCurrentRow(row);
        // The id comes from the page's selection, and the link count must be non-zero so the
        // message shows a real number.
        const qint64 id = page->GetSelectedRecordId();
        const QString links = keys ? QStringLiteral("select count(*) from key_lock where key_id = %1").arg(id)
                                   : QStringLiteral("select count(*) from key_lock where lock_id = %1").arg(id);
        const QString count = Rows(links).front();
        ASSERT_NE(count, "0");
        TPwDialogSeam::Reset();
        // No shows one box naming the record and its link count and removes nothing; Yes, in a
        // second box, removes the row and every link.
        TPwDialogSeam::SetNextAnswer(mrNo);
        page->findChild<QPushButton*>("btnDelete")->click();
        ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
        const QString text = TPwDialogSeam::ShownBoxes()[0].Text;
        EXPECT_EQ(
            text,
            keys ? QStringLiteral("Delete key 101 and its %1 link(s) to locks? This cannot be undone.").arg(count)
                 : QStringLiteral("Delete lock 101 and its %1 link(s) to keys? This cannot be undone.").arg(count));
        EXPECT_EQ(RowOf(grid, "101"), row);
        EXPECT_EQ(Rows(links).front(), count);
        TPwDialogSeam::SetNextAnswer(mrYes);
        page->findChild<QPushButton*>("btnDelete")->click();
        EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), 2);
        EXPECT_EQ(RowOf(grid, "101"), -1);
        EXPECT_EQ(Rows(links).front(), "0");
    }
}

// Tab and Shift+Tab leave the grid for the controls around it; an open editor is taken first.
TEST_F(PgKeysLocksTest, TabLeavesTheGridAndTakesAnOpenEdit)
{
    Project->activateWindow();
    for (const char* tab : {"btnKeysTab", "btnLocksTab"}) {
        SCOPED_TRACE(tab);
        TRecordGrid* grid = Side(tab).Grid;
        grid->setFocus();
        // Tab and Shift+Tab move focus out of the grid and leave the current cell unchanged.
        grid->SetCurrentRow(1);
        const QModelIndex current = grid->currentIndex();
        Key(grid, Qt::Key_Tab);
        EXPECT_NE(Project->focusWidget(), grid);
        EXPECT_EQ(grid->currentIndex(), current) << "Tab moved inside the grid";
        grid->setFocus();
        Key(grid, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_NE(Project->focusWidget(), grid);

        QLineEdit* editor = EditText(grid, 2, 2);
        ASSERT_NE(editor, nullptr);
        editor->setText(QStringLiteral("Tabbed"));
        // Tab in an open editor commits "Tabbed" into row 2 and leaves the grid, with no editor
        // opening on the next cell.
        Key(editor, Qt::Key_Tab);
        ASSERT_TRUE(WaitFor([grid] { return grid->Editor() == nullptr; }));
        EXPECT_EQ(grid->DisplayText(2, 2), "Tabbed");
        QCoreApplication::processEvents();
        EXPECT_EQ(grid->Editor(), nullptr) << "an editor opened on the next cell";
        QWidget* focus = Project->focusWidget();
        EXPECT_TRUE(focus && focus != grid && !grid->isAncestorOf(focus));
    }
}

// Maximised, the issues grid has the width of its columns + 32; at the design size the list comes first and the
// issues keep at least their stamping column. Nothing on the page reaches past the window's right edge.
TEST_F(PgKeysLocksTest, IssuesGridGetsItsWidthInsideTheWindow)
{
    // At 801 wide the issues grid must be at least its stamping column + 32, and at 1280 both
    // columns + 32, but never more than both + 72. Columns of 100 and 80 give 212 to 252 at 1280.
    // The grid and the page must end inside the window, and the window must not grow.
    for (const int width : {801, 1280}) {
        for (const char* tab : {"btnKeysTab", "btnLocksTab"}) {
            SCOPED_TRACE(std::to_string(width) + tab);
            Project->resize(width, 700);
            TRecordPage* page = Side(tab).Page;
            WaitFor([this, width] { return Project->width() >= width; });
            QCoreApplication::processEvents();
            auto* issues = page->findChild<QTableWidget*>("grdIssues");
            const int columns = issues->columnWidth(0) + issues->columnWidth(1);
            EXPECT_GE(issues->width(), (width > 801 ? columns : issues->columnWidth(0)) + 32);
            EXPECT_LE(issues->width(), columns + 32 + 40);
            const int right = issues->mapTo(Project.get(), QPoint(issues->width(), 0)).x();
            EXPECT_LE(right, Project->width());
            EXPECT_LE(Project->width(), width) << "the window grew past its size";
            const int pageRight = page->mapTo(Project.get(), QPoint(page->width(), 0)).x();
            EXPECT_LE(pageRight, Project->width());
        }
    }
}

// Captions and part names show whole: columns are at least as wide as their titles, and the
// part list is as wide as its longest entry.
TEST_F(PgKeysLocksTest, ColumnsFitTheirCaptionsAndThePartListItsEntries)
{
    ShowPage("btnLocksTab");
    for (TRecordGrid* grid : {static_cast<TRecordGrid*>(KGrid()), static_cast<TRecordGrid*>(LGrid())}) {
        // Minimum widths scale with the row height h as 3h, 8h and 3h, so h = 20 gives 60, 160 and
        // 60 pixels; each column must also fit its header's size hint.
        const int h = grid->RowHeight();
        const int widths[] = {3 * h, 8 * h, 3 * h};
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(grid->ColumnCaption(c + 1).toStdString());
            EXPECT_GE(grid->columnWidth(c), widths[c]);
            EXPECT_GE(grid->columnWidth(c), grid->horizontalHeader()->sectionSizeHint(c));
        }
    }
    // The part combo's list must be at least as wide as its widest entry in the list's own font.
    auto* combo = qobject_cast<QComboBox*>(Edit(LGrid(), 0, 3));
    ASSERT_NE(combo, nullptr);
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, combo->view()->fontMetrics().horizontalAdvance(combo->itemText(i)));
    EXPECT_GE(combo->view()->minimumWidth(), widest);
    LGrid()->CommitEdit();
}

// The drawing follows valid cuts as they are typed, though the key takes them only when the edit
// ends; Esc shows the key as it is again.
TEST_F(PgKeysLocksTest, DrawingFollowsTypedCutsBeforeTheyAreTaken)
{
    auto* picture = Keys()->findChild<QLabel*>("imgKey");
    RKey* key = KeyNamed("101");
    const QString coded = key->Cuts;
    const QString other = KeyNamed("204")->Cuts;
    const int row = RowOf(KGrid(), "101");
    KGrid()->SetCurrentRow(row);
    // Key 101's drawing is captured before editing, to compare after typing and after Escape.
    const QImage before = picture->pixmap().toImage();
    QLineEdit* editor = EditText(KGrid(), row, 3);
    ASSERT_NE(editor, nullptr);
    // Typing 204's valid cuts changes the drawing while key 101 keeps its own cuts; Escape
    // restores the drawing, and the cuts stay unchanged.
    editor->setText(other);
    EXPECT_EQ(key->Cuts, coded);
    EXPECT_NE(picture->pixmap().toImage(), before);
    Key(editor, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([this] { return KGrid()->Editor() == nullptr; }));
    EXPECT_EQ(key->Cuts, coded);
    EXPECT_EQ(picture->pixmap().toImage(), before);
}
