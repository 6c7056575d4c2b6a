/*
 * Tests the key matrix page, on the matrix fixture's project of keys and locks. Selecting a cell
 * fills the detail edits. Helpers type into them one key event at a time, and Finish ends an edit
 * with Enter. The page takes a value only when an edit ends. Until then, a refused text only marks
 * the edit with the pwRefused property, and ending a refused edit puts the stored value back with
 * a note line naming the record. Later tests cover cuts with re-pinning, reversed bitting and
 * released keys, the swap button, the description option, the project window's tab, and Esc
 * restoring stored values through to the saved file.
 */
#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include "data/uMinDatabase_Sqlite3.h"
#include "tests/core/PwFileTestUtil.h"
#include "tests/ui/KeyMatrixFixture.h"
#include "ui/uDialogs.h"
#include "ui/uFrmProject.h"

using pwtest::TKeyMatrixTest;

namespace {

class PgKeyMatrixTest : public TKeyMatrixTest
{
protected:
    QLineEdit* Edit(const char* name) const { return Page->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    // The page sets this dynamic property on an edit while its text is refused. An unset property
    // reads as false.
    bool Refused(const char* name) const { return Edit(name)->property("pwRefused").toBool(); }
    void Select(const char* key, const char* lock)
    {
        const QPoint cell = CellOf(key, lock);
        M()->SelectCell(cell.x(), cell.y());
    }
    // Types the text over the edit's whole text, one key at a time, without ending the edit.
    void TypeIn(const char* name, const QString& text)
    {
        QLineEdit* edit = Edit(name);
        // Selecting everything first makes the typed text replace the old text.
        edit->selectAll();
        // Nothing to type, so Delete clears the selection instead.
        if (text.isEmpty()) {
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QCoreApplication::sendEvent(edit, &del);
        }
        for (const QChar c : text) {
            // A key press with text inserts that text, so the edit sees real typing and not
            // setText.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(edit, &press);
        }
    }
    // Ends the edit with the Enter key.
    void Finish(const char* name)
    {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(Edit(name), &enter);
        // The edit is taken once the key's handler is left.
        QCoreApplication::processEvents();
    }
    // Types the text and ends the edit.
    void Enter(const char* name, const QString& text)
    {
        TypeIn(name, text);
        Finish(name);
    }
    QString Note() const { return Page->findChild<QLabel*>(QStringLiteral("_lblNote"))->text(); }
    // How often the matrix is painted while run runs and the events it posted are handled.
    int Paints(const std::function<void()>& run) const
    {
        // Events from earlier steps are handled first, so their paints are not counted.
        QCoreApplication::processEvents();
        TPaintCount count;
        M()->viewport()->installEventFilter(&count);
        run();
        QCoreApplication::processEvents();
        M()->viewport()->removeEventFilter(&count);
        return count.Paints;
    }

private:
    struct TPaintCount : QObject
    {
        // Only counts paint events. Returning false lets each paint reach the viewport as usual.
        bool eventFilter(QObject*, QEvent* event) override
        {
            Paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
        int Paints = 0;
    };
};

} // namespace

TEST_F(PgKeyMatrixTest, DetailsFollowTheSelection)
{
    Select("101", "102");
    EXPECT_EQ(Edit("edtKeyNumber")->text(), "101");
    EXPECT_EQ(Edit("edtKeyDescription")->text(), "Office 101");
    EXPECT_EQ(Edit("edtCoding")->text(), Key("101")->Cuts);
    EXPECT_FALSE(Edit("edtCoding")->isReadOnly());
    EXPECT_EQ(Edit("edtLockNumber")->text(), "102");
    // A key title selects a key only.
    Click(CellOf(Key("MK1"), nullptr));
    EXPECT_EQ(Edit("edtKeyNumber")->text(), "MK1");
    EXPECT_FALSE(Edit("edtLockNumber")->isEnabled());
    EXPECT_TRUE(Edit("edtLockNumber")->text().isEmpty());
}

TEST_F(PgKeyMatrixTest, RefusedNumberTurnsRedButItsDescriptionIsStored)
{
    Select("101", "102");
    RKey* key = Key("101");
    Enter("edtKeyDescription", "Corner office");
    EXPECT_EQ(key->Description, "Corner office");
    // 102 is another key's number, so the text is refused, and nothing is stored while typing.
    TypeIn("edtKeyNumber", "102");
    EXPECT_TRUE(Refused("edtKeyNumber"));
    EXPECT_EQ(key->Number, "101");
    Finish("edtKeyNumber");
    EXPECT_EQ(key->Number, "101");
    Enter("edtKeyDescription", "Corner office 2");
    EXPECT_EQ(key->Description, "Corner office 2") << "stored although the number was refused";
    TypeIn("edtKeyNumber", "  ");
    EXPECT_TRUE(Refused("edtKeyNumber"));
    // The number is trimmed and upper-cased on entry, so " x101 " becomes X101.
    TypeIn("edtKeyNumber", " x101 ");
    EXPECT_FALSE(Refused("edtKeyNumber"));
    Finish("edtKeyNumber");
    EXPECT_EQ(key->Number, "X101");
    EXPECT_EQ(File()->FindKeyByNumber("X101"), key);

    // 101 is another lock's number.
    TypeIn("edtLockNumber", "101");
    EXPECT_TRUE(Refused("edtLockNumber"));
    Finish("edtLockNumber");
    EXPECT_EQ(Lock("102")->Number, "102");
    Enter("edtLockDescription", "Archive");
    EXPECT_EQ(Lock("102")->Description, "Archive");
    // Upper-cased to 102A, and the lock keeps its description under the new number.
    Enter("edtLockNumber", "102a");
    EXPECT_EQ(Lock("102A")->Description, "Archive");

    // The timer repaints the changed titles once.
    EXPECT_GE(Paints([&] { Page->tmrUpdateMatrixTimer(); }), 1);
    // Nothing changed since the last run, so the second run paints nothing, and the timer keeps
    // running at one second.
    EXPECT_EQ(Paints([&] { Page->tmrUpdateMatrixTimer(); }), 0);
    EXPECT_TRUE(Page->UpdateTimer()->isActive());
    EXPECT_EQ(Page->UpdateTimer()->interval(), 1000);
}

// Each keystroke used to be stored: typing 101 over key 102 stored 10 before the duplicate turned red.
TEST_F(PgKeyMatrixTest, DetailEditsAreTakenWhenTheyEndAndARefusedOnePutsTheRecordBack)
{
    UseRealPhrases();
    struct RCase
    {
        const char* Edit;
        const char* Typed;
        bool Accepted;
    };
    const RCase cases[] = {
        {"edtKeyNumber", "101", false},  {"edtKeyNumber", "", false},  {"edtKeyNumber", "105", true},
        {"edtLockNumber", "101", false}, {"edtLockNumber", "", false}, {"edtLockNumber", "109", true},
        {"edtCoding", "12", false},      {"edtCoding", "", true},
    };
    // Cases that are not accepted duplicate another record, leave a number empty, or give cuts
    // that are refused. Empty cuts are accepted.
    for (const RCase& c : cases) {
        SCOPED_TRACE(std::string(c.Edit) + " <- '" + c.Typed + "'");
        Select("102", "102");
        RKey* key = Key("102");
        RLock* lock = Lock("102");
        ASSERT_NE(key, nullptr);
        ASSERT_NE(lock, nullptr);
        // Every edit except the lock number belongs to the key.
        const bool onKey = QByteArray(c.Edit) != "edtLockNumber";
        const auto stored = [&] {
            return QByteArray(c.Edit) == "edtCoding" ? key->Cuts : onKey ? key->Number : lock->Number;
        };
        const QString before = stored();
        const qint64 keyVersion = key->Version;
        const QString typed = QString::fromLatin1(c.Typed);
        QString sofar;
        // Types each prefix in turn. For "105" these are "1", "10" and "105", and none may be
        // stored even when valid.
        for (const QChar ch : typed) {
            sofar += ch;
            TypeIn(c.Edit, sofar);
            EXPECT_EQ(stored(), before) << "nothing is stored while typing " << sofar.toStdString();
        }
        // For an empty case the loop never runs, and this is where Delete clears the text.
        TypeIn(c.Edit, typed);
        EXPECT_EQ(Refused(c.Edit), !c.Accepted) << "red while the text is refused";
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(key->Version, keyVersion);
        Finish(c.Edit);
        if (c.Accepted) {
            EXPECT_EQ(stored(), typed);
            EXPECT_TRUE(Note().isEmpty()) << Note().toStdString();
            // Put the project back for the next case.
            Enter(c.Edit, before);
            EXPECT_EQ(stored(), before);
            continue;
        }
        EXPECT_EQ(stored(), before) << "a refused value leaves the record unchanged";
        EXPECT_EQ(key->Version, keyVersion);
        EXPECT_EQ(Edit(c.Edit)->text(), before) << "the edit shows the stored value again";
        EXPECT_FALSE(Refused(c.Edit));
        // One line says why, naming the record that kept its value.
        EXPECT_FALSE(Note().isEmpty());
        // The note names the record by the number it kept.
        EXPECT_TRUE(Note().contains(onKey ? key->Number : lock->Number)) << Note().toStdString();
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    }
}

TEST_F(PgKeyMatrixTest, AnEditEndsWhenFocusLeavesIt)
{
    Page->activateWindow();
    QApplication::setActiveWindow(Page.get());
    Select("102", "102");
    QLineEdit* edit = Edit("edtKeyNumber");
    edit->setFocus();
    QCoreApplication::processEvents();
    // Focus behaviour can't be tested without keyboard focus, so the test is skipped there.
    if (!edit->hasFocus())
        GTEST_SKIP() << "the platform gives no keyboard focus";
    TypeIn("edtKeyNumber", "777");
    EXPECT_EQ(Key("102")->Number, "102");
    Edit("edtKeyDescription")->setFocus();
    QCoreApplication::processEvents();
    // Moving focus away ended the edit, so key 102 is now 777 and is still the selected key.
    EXPECT_EQ(Key("777"), File()->FindKeyById(M()->SelectedKey()->ID));
    // A refused number is put back when the focus goes to the matrix.
    Edit("edtKeyNumber")->setFocus();
    TypeIn("edtKeyNumber", "101");
    M()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(Edit("edtKeyNumber")->text(), "777");
    EXPECT_NE(Key("777"), nullptr);
    EXPECT_FALSE(Note().isEmpty());
}

TEST_F(PgKeyMatrixTest, TypedCutsAreTrimmedCheckedAndForceARepin)
{
    Select("101", "101");
    RKey* key = Key("101");
    const QString cuts = key->Cuts;
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    // Resetting the key's version makes it pending again while its lock stays released.
    key->Version = 0; // the key is pending again, its lock stays released
    Page->UpdateMatrix();
    RLock* lock = Lock("101");
    // The lock must be released for the re-pin check below to mean anything.
    ASSERT_GE(lock->Version, 1);

    TypeIn("edtCoding", "12");
    EXPECT_TRUE(Refused("edtCoding"));
    Finish("edtCoding");
    EXPECT_EQ(key->Cuts, cuts);

    // The GMK's cuts are valid and differ from the key's own.
    const QString typed = Key("GMK")->Cuts;
    // The padding is trimmed before the cuts are checked and stored.
    Enter("edtCoding", QStringLiteral("  ") + typed + QStringLiteral(" "));
    EXPECT_FALSE(Refused("edtCoding"));
    EXPECT_EQ(key->Cuts, typed);
    EXPECT_EQ(key->Version, -1);
    EXPECT_EQ(Edit("edtCoding")->palette().color(QPalette::Text), BgrColor(0xFF0000));
    EXPECT_EQ(lock->Version, 0) << "a released lock of the key is re-pinned and pending";
    const QString pinning = lock->Pinning;
    // Recomputing the pinning gives the same result, so the typed cuts already re-pinned the lock,
    // with no warnings.
    Type()->UpdateLockPinning(lock, false);
    EXPECT_EQ(lock->Pinning, pinning);
    EXPECT_FALSE(Type()->PinWarnings);

    // Clearing the cuts is accepted and makes the key pending with empty cuts.
    Enter("edtCoding", "");
    EXPECT_EQ(key->Version, 0);
    EXPECT_TRUE(key->Cuts.isEmpty());
}

TEST_F(PgKeyMatrixTest, CutsAreShownAndReadReversed)
{
    Type()->ReverseBitting = true;
    Select("101", "101");
    RKey* key = Key("101");
    QString reversed = key->Cuts;
    std::reverse(reversed.begin(), reversed.end());
    // With reversed bitting, the edit shows the stored cuts back to front.
    EXPECT_EQ(Edit("edtCoding")->text(), reversed);
    QString typed = Key("102")->Cuts;
    std::reverse(typed.begin(), typed.end());
    // Typed text is reversed too, so entering 102's reversed cuts stores them in stored order.
    Enter("edtCoding", typed);
    EXPECT_EQ(key->Cuts, Key("102")->Cuts);
}

TEST_F(PgKeyMatrixTest, ReleasedKeyCutsCannotBeTyped)
{
    ASSERT_TRUE(File()->CreateRelease(QStringLiteral("first")));
    Select("101", "101");
    const QString cuts = Key("101")->Cuts;
    EXPECT_TRUE(Edit("edtCoding")->isReadOnly());
    // The edit is read-only, so the cuts stay as they were.
    Enter("edtCoding", Key("102")->Cuts);
    EXPECT_EQ(Key("101")->Cuts, cuts);
    EXPECT_EQ(Edit("edtCoding")->text(), cuts);
}

TEST_F(PgKeyMatrixTest, SwapButtonCoversTheCornerAndSwaps)
{
    auto* swap = Page->findChild<QToolButton*>(QStringLiteral("btnSwap"));
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(swap->parentWidget(), M());
    EXPECT_GE(swap->width(), 60);
    EXPECT_GE(swap->height(), 50);
    // The button's area covers the matrix's top-left corner, checked 2 px inside the viewport.
    EXPECT_TRUE(swap->geometry().contains(M()->viewport()->geometry().topLeft() + QPoint(2, 2)));
    swap->click();
    EXPECT_TRUE(M()->SwapKeysAndLocks());
    swap->click();
    EXPECT_FALSE(M()->SwapKeysAndLocks());
}

TEST_F(PgKeyMatrixTest, DescriptionOptionIsRememberedAndDetailsHide)
{
    auto* box = Page->findChild<QCheckBox*>(QStringLiteral("cbxShowDescriptions"));
    box->setChecked(true);
    // The option is kept in the global info as "yes" or "no".
    EXPECT_EQ(Global->GetInfo("KeyMatrix.ShowDescriptions"), "yes");
    EXPECT_TRUE(M()->ShowDescriptions());
    box->setChecked(false);
    EXPECT_EQ(Global->GetInfo("KeyMatrix.ShowDescriptions"), "no");
    Global->SetInfo("KeyMatrix.ShowDescriptions", "yes");
    // Refreshing reads the stored option back into the checkbox and the matrix.
    Page->RefreshPage();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(M()->ShowDescriptions());

    auto* details = Page->findChild<QPushButton*>(QStringLiteral("btnLinkDetails"));
    QWidget* editor = Page->findChild<QWidget*>(QStringLiteral("_pnlEditor"));
    EXPECT_TRUE(details->isChecked());
    EXPECT_TRUE(editor->isVisible());
    // Unchecking the details button hides the editor panel.
    details->click();
    EXPECT_FALSE(editor->isVisible());
}

TEST_F(PgKeyMatrixTest, ProjectWindowShowsTheMatrixPageAndRefreshesItOnActivation)
{
    Page.reset();
    auto project = TfrmPwBase::Create<TfrmProject>();
    auto* button = project->findChild<QPushButton*>(QStringLiteral("btnKeyMatrixTab"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isHidden());
    TpgKeyMatrix* page = project->KeyMatrixPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget()->objectName(), "tsKeyMatrix");
    RLock lock;
    lock.Number = QStringLiteral("301");
    File()->AddLock(lock);
    // Activating the tab refreshes the matrix, so it includes lock 301 added just before.
    button->click();
    EXPECT_EQ(project->ActiveSheet()->objectName(), "tsKeyMatrix");
    EXPECT_EQ(page->Matrix()->ColCount(), 9);
}

// Esc puts the stored value back, as in the keys and locks grids: moving on to another cell afterwards takes
// nothing, and the saved file keeps the key and the lock as they were.
TEST_F(PgKeyMatrixTest, EscPutsTheStoredValueBack)
{
    const QString path = Home.File("esc.pwk");
    // Saving first clears the modified flag, so any change the Esc presses let through would show.
    File()->SaveAS(path);
    const struct
    {
        const char* Edit;
        const char* Typed;
    } cases[] = {
        {"edtKeyNumber", "M03-099"}, {"edtKeyDescription", "Cellar"}, {"edtCoding", "111111"},
        {"edtLockNumber", "L-9"},    {"edtLockDescription", "Gate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Edit);
        Select("101", "102");
        QLineEdit* edit = Edit(c.Edit);
        const QString stored = edit->text();
        TypeIn(c.Edit, QString::fromLatin1(c.Typed));
        ASSERT_EQ(edit->text(), c.Typed);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &esc);
        EXPECT_EQ(edit->text(), stored);
        EXPECT_FALSE(Refused(c.Edit));
        // The edit ends as the focus leaves it for another cell.
        emit edit->editingFinished();
        QCoreApplication::processEvents(); // what the end of the edit left to do
        Select("102", "101");
    }
    EXPECT_EQ(Key("101")->Description, "Office 101");
    EXPECT_NE(Lock("102"), nullptr);
    EXPECT_EQ(File()->FindKeyByNumber("M03-099"), nullptr);
    EXPECT_FALSE(File()->GetModified());
    File()->Save();
    // A separate connection reads the saved file, checking the disk and not the in-memory records.
    TMinDatabase_Sqlite3 saved;
    saved.DatabaseName = path;
    saved.Open();
    // Rows joins a row's columns with '|', so this checks both description and cuts.
    EXPECT_EQ(pwfiletest::Rows(&saved, "select key_description, key_cuts from keys where key_number = '101'"),
              QStringList({"Office 101|" + Key("101")->Cuts}));
    EXPECT_EQ(pwfiletest::Rows(&saved, "select count(*) from keys where key_number = 'M03-099'"), QStringList({"0"}));
    EXPECT_EQ(pwfiletest::Rows(&saved, "select lock_description from locks where lock_number = '102'"),
              QStringList({Lock("102")->Description}));
    saved.Close();
}
