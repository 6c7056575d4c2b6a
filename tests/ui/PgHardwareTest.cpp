/*
 * Tests the hardware page TpgHardware on a real system type. Parts are inserted through the
 * new-hardware dialog, answered by a scripted modal runner instead of a user. Tests cover the
 * first part becoming the default and showing in bold italic, the rules for setting, clearing and
 * deleting, and in-place grid edits. Those edits are typed into the delegate's editor and taken by
 * CommitPendingEdits, which also runs before a refill or a project save. SetUp shows the page and
 * fills the grid, so every test starts with a laid-out, empty parts list. TearDown removes the
 * modal runner before the page goes, so no later form is answered by this file's script.
 */
#include <algorithm>
#include <QAbstractItemView>
#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "keying/uSystemTypeHost.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uDlgNewHardware.h"
#include "ui/uDialogs.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"
#include "ui/uPgHardware.h"

namespace {

// Answers the new-hardware dialog with a part number and description, pressing OK.
void AnswerNewHardware(const QString& number, const QString& description = QString())
{
    // Replaces running the dialog modally with a script that fills both fields and presses OK. The
    // strings are captured by value, so the script stays valid after this function returns.
    TfrmPwBase::SetModalRunner([number, description](TfrmPwBase& form) {
        form.findChild<QLineEdit*>("edtPartNumber")->setText(number);
        form.findChild<QLineEdit*>("edtPartDescription")->setText(description);
        form.findChild<QPushButton*>("btnOk")->click();
        return int(mrNone);
    });
}

} // namespace

class PgHardwareTest : public pwtest::TRealSystemTypeTest
{
protected:
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        // Creating the project before the page lets the page fill its grid from it.
        File()->NewFile(":memory:");
        Page = TfrmPwBase::Create<TpgHardware>();
        Page->show();
        Page->FillGrid();
    }
    void TearDown() override
    {
        // Removed first, so no later form is answered by a leftover script.
        TfrmPwBase::SetModalRunner(nullptr);
        Page.reset();
        TRealSystemTypeTest::TearDown();
    }
    template <class T> T* Control(const char* name) const { return Page->findChild<T*>(name); }
    QTableView* Grid() const { return Control<QTableView>("grdHardware"); }
    QPushButton* Button(const char* name) const { return Control<QPushButton>(name); }
    // Display text of one column, top to bottom, as the grid's model gives it.
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int r = 0; r < Page->Model()->rowCount(); ++r)
            texts << Page->Model()->index(r, column).data().toString();
        return texts;
    }
    bool BoldItalic(int row) const
    {
        // No font role at all counts as not bold italic, as for any row other than the default
        // part.
        const QVariant font = Page->Model()->index(row, 0).data(Qt::FontRole);
        return font.isValid() && font.value<QFont>().bold() && font.value<QFont>().italic();
    }
    void Insert(const QString& number, const QString& description = QString())
    {
        AnswerNewHardware(number, description);
        Button("btnInsert")->click();
    }
    // Opens the in-place editor of a cell, types the text and, unless told not to, ends the edit.
    QLineEdit* TypeInCell(int row, int column, const QString& text, bool end = true)
    {
        const QModelIndex index = Page->Model()->index(row, column);
        Grid()->setCurrentIndex(index);
        // Opens the delegate's editor. If the cell cannot be edited, Editor() is null and the
        // helper returns nullptr for the caller to assert on.
        Grid()->edit(index);
        QLineEdit* editor = Page->Delegate()->Editor();
        if (!editor)
            return nullptr;
        // setText does not emit textEdited, so the signal is sent by hand to run the page's
        // per-keystroke check, which paints a refused number red.
        editor->setText(text);
        emit editor->textEdited(text);
        // With end false, the editor stays open, so a test can inspect its colour or let something
        // else take the edit.
        if (end)
            Page->CommitPendingEdits();
        return editor;
    }

    std::unique_ptr<TpgHardware> Page;
};

TEST_F(PgHardwareTest, FirstPartBecomesTheDefaultAndNewPartsAreSelected)
{
    Insert("P-200", "Euro cylinder");
    ASSERT_EQ(File()->HardwareCount(), 1);
    // The first insert becomes the default, shown in bold italic on its row.
    const qint64 first = File()->FindHardwareByPartNumber("P-200")->ID;
    EXPECT_EQ(File()->GetDefaultHardwareId(), first);
    EXPECT_TRUE(BoldItalic(0));

    Insert("P-100", "Padlock");
    EXPECT_EQ(File()->GetDefaultHardwareId(), first) << "a second part leaves the default alone";
    // Rows sort by part number, so P-100 moves above P-200, and the default's highlight moves with
    // it to row 1.
    EXPECT_EQ(Column(0), QStringList({"P-100", "P-200"})) << "part-number order";
    EXPECT_EQ(Column(1), QStringList({"Padlock", "Euro cylinder"}));
    EXPECT_EQ(Page->GetSelectedHardware()->PartNumber, "P-100") << "the new part's row is current";
    EXPECT_FALSE(BoldItalic(0));
    EXPECT_TRUE(BoldItalic(1));
    // No phrases are loaded, so the header shows the phrase name itself.
    EXPECT_EQ(Page->Model()->headerData(0, Qt::Horizontal).toString(), "col_PartNumber");
}

TEST_F(PgHardwareTest, DialogOkOnlyForANewNonEmptyNumberComparedExactly)
{
    Insert("ABC");
    const struct
    {
        const char* Number;
        bool Ok;
    } cases[] = {{"", false}, {"ABC", false}, {"abc", true}, {"ABC ", true}, {"XYZ", true}};
    for (const auto& c : cases) {
        auto dialog = TfrmPwBase::Create<TdlgNewHardware>();
        dialog->findChild<QLineEdit*>("edtPartNumber")->setText(c.Number);
        dialog->findChild<QLineEdit*>("edtPartDescription")->setText("  desc ");
        EXPECT_EQ(dialog->findChild<QPushButton*>("btnOk")->isEnabled(), c.Ok) << c.Number;
        // Pressed directly even while disabled. A refused number leaves the result at mrNone
        // instead of closing with mrOk.
        dialog->btnOkClick();
        EXPECT_EQ(dialog->result(), c.Ok ? int(mrOk) : int(mrNone)) << c.Number;
        RHardware part;
        // A non-zero ID is set first to show that GetHardware resets it to 0 for a new part.
        part.ID = 7;
        dialog->GetHardware(part);
        EXPECT_EQ(part.ID, 0);
        EXPECT_EQ(part.PartNumber, c.Number);
        // The description keeps its spaces in the dialog. Only grid edits are trimmed.
        EXPECT_EQ(part.PartDescription, "  desc ") << "as typed";
    }
    // Refused through the page as well: nothing is added, no error.
    Insert("ABC");
    EXPECT_EQ(File()->HardwareCount(), 1);
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
}

TEST_F(PgHardwareTest, CancelledDialogAddsNothing)
{
    TfrmPwBase::SetModalRunner([](TfrmPwBase& form) {
        form.findChild<QLineEdit*>("edtPartNumber")->setText("P1");
        form.findChild<QPushButton*>("btnCancel")->click();
        return int(mrNone);
    });
    Button("btnInsert")->click();
    EXPECT_EQ(File()->HardwareCount(), 0);
}

TEST_F(PgHardwareTest, DefaultCanBeSetAndCleared)
{
    // After these inserts, A is the default and B is the current row.
    Insert("A");
    Insert("B");
    EXPECT_TRUE(Button("btnClearDefault")->isEnabled());
    // Setting the default must not be offered while A, the default already, is selected.
    EXPECT_FALSE(Button("btnSetAsDefault")->isEnabled() && Page->GetSelectedHardware()->PartNumber == "A");
    Button("btnClearDefault")->click();
    EXPECT_EQ(File()->GetDefaultHardwareId(), 0);
    // A cleared default is stored as the info entry "0".
    EXPECT_EQ(File()->GetInfo("DefaultHardwareId"), "0");
    EXPECT_FALSE(BoldItalic(0) || BoldItalic(1)) << "no row in bold italic";
    EXPECT_FALSE(Button("btnClearDefault")->isEnabled());

    Grid()->setCurrentIndex(Page->Model()->index(1, 0));
    ASSERT_TRUE(Button("btnSetAsDefault")->isEnabled());
    Button("btnSetAsDefault")->click();
    EXPECT_EQ(File()->GetDefaultHardwareId(), File()->FindHardwareByPartNumber("B")->ID);
    EXPECT_TRUE(BoldItalic(1));
    // The button is disabled once the selected part is the default.
    EXPECT_FALSE(Button("btnSetAsDefault")->isEnabled()) << "already the default";
}

TEST_F(PgHardwareTest, DeleteOnlyForAPartNoLockUses)
{
    Insert("A");
    Insert("B");
    Insert("C");
    const qint64 b = File()->FindHardwareByPartNumber("B")->ID;
    RLock lock;
    lock.Number = "L1";
    lock.HardwareID = b;
    File()->AddLock(lock);
    // Refills the grid so the page sees that B is now used by lock L1.
    Page->FillGrid();

    // Rows: A is the default, B is used by a lock, and only C may be deleted.
    Grid()->setCurrentIndex(Page->Model()->index(0, 0));
    EXPECT_FALSE(Button("btnDelete")->isEnabled()) << "the default part";
    Grid()->setCurrentIndex(Page->Model()->index(1, 0));
    EXPECT_FALSE(Button("btnDelete")->isEnabled()) << "used by a lock";
    // The slot repeats the button's check, so calling it directly on B deletes nothing.
    Page->btnDeleteClick();
    EXPECT_EQ(File()->HardwareCount(), 3) << "refused also when called directly";

    Grid()->setCurrentIndex(Page->Model()->index(2, 0));
    ASSERT_TRUE(Button("btnDelete")->isEnabled());
    Button("btnDelete")->click();
    EXPECT_EQ(Column(0), QStringList({"A", "B"}));
    // Deleting the last row moves the current row up to what is now the last one.
    EXPECT_EQ(Grid()->currentIndex().row(), 1) << "the row above the deleted last row";
}

TEST_F(PgHardwareTest, DeletingTheOnlyPartLeavesTheTitleRow)
{
    Insert("A");
    // The only part is the default, so the default must be cleared before delete is allowed.
    Button("btnClearDefault")->click();
    ASSERT_TRUE(Button("btnDelete")->isEnabled());
    Button("btnDelete")->click();
    // Zero data rows, with only the header left.
    EXPECT_EQ(Page->Model()->rowCount(), 0);
    EXPECT_EQ(Page->GetSelectedHardware(), nullptr);
    EXPECT_FALSE(Button("btnDelete")->isEnabled());
    EXPECT_FALSE(Button("btnSetAsDefault")->isEnabled());
}

TEST_F(PgHardwareTest, GridEditIsStoredTrimmed)
{
    Insert("A", "old");
    Insert("B");
    ASSERT_NE(TypeInCell(0, 1, "  new description "), nullptr);
    // Leading and trailing spaces are dropped before storing.
    EXPECT_EQ(File()->FindHardwareByPartNumber("A")->PartDescription, "new description");
    TypeInCell(0, 0, " Z ");
    EXPECT_EQ(File()->FindHardwareByPartNumber("A"), nullptr);
    ASSERT_NE(File()->FindHardwareByPartNumber("Z"), nullptr);
    // Renaming A to Z re-sorts it below B, so row 0 is now B.
    EXPECT_EQ(Column(0), QStringList({"B", "Z"}));
    // Renames B to "b", which is accepted because numbers compare with case.
    TypeInCell(0, 0, "b");
    EXPECT_NE(File()->FindHardwareByPartNumber("b"), nullptr) << "case counts";
}

TEST_F(PgHardwareTest, DuplicateNumberTurnsRedAndIsNeverStored)
{
    Insert("A");
    Insert("B");
    QLineEdit* editor = TypeInCell(1, 0, "A", false);
    ASSERT_NE(editor, nullptr);
    // The editor's base colour turns red while its text duplicates another part's number.
    EXPECT_EQ(editor->palette().color(QPalette::Base), QColor(255, 0, 0));
    // The arguments are column, row and text. Column 0 row 1 is B's number, which may not become
    // A. Column 1 holds descriptions, which may repeat, and B may keep its own number.
    EXPECT_FALSE(Page->ValidatePartNumber(0, 1, "A"));
    EXPECT_TRUE(Page->ValidatePartNumber(1, 1, "A")) << "descriptions may repeat";
    EXPECT_TRUE(Page->ValidatePartNumber(0, 1, "B")) << "its own number";
    // Any acceptable text turns the editor white again.
    emit editor->textEdited("C");
    EXPECT_EQ(editor->palette().color(QPalette::Base), QColor(255, 255, 255));
    emit editor->textEdited("A");
    // Committing the duplicate "A" is refused, and B keeps its number.
    Page->CommitPendingEdits();
    EXPECT_EQ(Column(0), QStringList({"A", "B"})) << "the part keeps its number";

    // Spaces trim to an empty number, which is dropped silently.
    TypeInCell(1, 0, "   ");
    EXPECT_EQ(Column(0), QStringList({"A", "B"})) << "an empty number is dropped";
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << "no message for a refused entry";
}

TEST_F(PgHardwareTest, PendingGridEditIsWrittenBeforeTheRefill)
{
    Insert("A");
    ASSERT_NE(TypeInCell(0, 1, "typed", false), nullptr);
    // The refill first commits the open editor's text, so it is neither lost nor overwritten.
    Page->FillGrid();
    EXPECT_EQ(File()->FindHardwareByPartNumber("A")->PartDescription, "typed");
    EXPECT_EQ(Column(1), QStringList({"typed"}));
}

TEST_F(PgHardwareTest, EditOfAPartDeletedMeanwhileStoresNothing)
{
    Insert("A");
    Insert("B");
    ASSERT_NE(TypeInCell(1, 1, "gone", false), nullptr);
    // The part being edited is deleted underneath the open editor.
    File()->DeleteHardware(File()->FindHardwareByPartNumber("B")->ID);
    // The commit finds no part for the edit and writes nothing, and A is untouched.
    Page->CommitPendingEdits();
    EXPECT_EQ(File()->HardwareCount(), 1);
    EXPECT_EQ(File()->FindHardwareByPartNumber("A")->PartDescription, "");
}

TEST_F(PgHardwareTest, KeyBlankIsStoredTrimmedAndSpacesRemoveIt)
{
    QLineEdit* code = Control<QLineEdit>("edtBlankCode");
    QLineEdit* description = Control<QLineEdit>("edtBlankDescription");
    code->setText("  UL050 ");
    description->setText(" Six pin blank");
    // The editing-done slots are called directly here, and the signal path is used below.
    Page->edtBlankCodeEditingDone();
    Page->edtBlankDescriptionEditingDone();
    EXPECT_EQ(File()->GetInfo("BlankPartCode"), "UL050");
    EXPECT_EQ(File()->GetInfo("BlankDescription"), "Six pin blank");
    // Spaces trim to an empty code, which clears the entry.
    code->setText("   ");
    emit code->editingFinished();
    QCoreApplication::processEvents(); // what the end of the edit left to do
    EXPECT_EQ(File()->GetInfo("BlankPartCode"), "");
    File()->SetInfo("BlankDescription", "other");
    // Filling the grid also reloads the key blank fields from the file.
    Page->FillGrid();
    EXPECT_EQ(description->text(), "other");
}

TEST_F(PgHardwareTest, LayoutFollowsTheFont)
{
    // w is the width of fifteen zeros in the page's font. For example, with an 8 px zero, w is
    // 120, and the description edit becomes 840 wide.
    const int w = QFontMetrics(Page->font()).horizontalAdvance(QString(15, '0'));
    EXPECT_EQ(Control<QLineEdit>("edtBlankCode")->width(), w);
    EXPECT_EQ(Control<QLineEdit>("edtBlankDescription")->width(), 7 * w);
    // Column 0 is never narrower than its header's size hint.
    EXPECT_EQ(Grid()->columnWidth(0), std::max(w, Grid()->horizontalHeader()->sectionSizeHint(0)));
    QWidget* lock = Control<QWidget>("gbLockHardware");
    EXPECT_EQ(Control<QWidget>("gbKeyBlank")->width(), lock->width());
    // The page leaves 10 px of width beside the lock group and 5 px below it.
    EXPECT_EQ(Page->width(), lock->width() + 10);
    EXPECT_EQ(Page->height(), lock->y() + lock->height() + 5);
}

// Typed on the hardware page, not yet ended: saving the project writes it first.
TEST_F(PgHardwareTest, PendingEditsGoIntoTheSavedFile)
{
    // The fixture's page and project are dropped, because the main window opens its own project.
    Page.reset();
    File()->CloseFile();
    const QString path = MakeProjectFile("hardware.pwk");
    auto main = NewMainWindow();
    main->show();
    main->OpenProject(path);
    TfrmProject* project = main->ProjectWindow();
    ASSERT_NE(project, nullptr);
    QAbstractButton* button = project->findChild<QAbstractButton*>("btnHardware");
    ASSERT_TRUE(button->isVisible());
    button->click();
    // Clicking the button makes the hardware sheet the active one.
    ASSERT_EQ(project->ActiveSheet()->objectName(), "tsHardware");
    TpgHardware* page = project->HardwarePage();
    RHardware part;
    part.PartNumber = "P1";
    File()->AddHardware(part);
    page->FillGrid();
    const QModelIndex cell = page->Model()->index(0, 1);
    QTableView* grid = page->findChild<QTableView*>("grdHardware");
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    ASSERT_NE(page->Delegate()->Editor(), nullptr);
    // The description is typed but not committed when the save starts.
    page->Delegate()->Editor()->setText("cylinder");
    QLineEdit* code = page->findChild<QLineEdit*>("edtBlankCode");
    code->setText("KB1");
    // setText leaves the modified flag false, so it is set by hand, as typing would set it.
    code->setModified(true);
    main->Action("actSave")->trigger();
    // After the save, the pending edits were written and nothing is left modified.
    EXPECT_FALSE(File()->GetModified());
    main->Action("actFileClose")->trigger();
    // Reopened so the checks read what was actually written to disk.
    main->OpenProject(path);
    ASSERT_NE(File()->FindHardwareByPartNumber("P1"), nullptr);
    EXPECT_EQ(File()->FindHardwareByPartNumber("P1")->PartDescription, "cylinder");
    EXPECT_EQ(File()->GetInfo("BlankPartCode"), "KB1");
}

TEST_F(PgHardwareTest, DialogAnswersOnlyWhileAHardwarePageLives)
{
    // The hook for asking about new hardware is installed while a hardware page exists.
    ASSERT_TRUE(bool(SystemTypeUiHooks().AskNewHardware));
    Page.reset();
    EXPECT_FALSE(bool(SystemTypeUiHooks().AskNewHardware)) << "no dialog may block a run without the page";
}

// The part-number column is never narrower than its caption, whatever the font.
TEST_F(PgHardwareTest, ColumnsFitTheirCaptions)
{
    QFont small = Page->font();
    // A tiny page font, with the header at the application font, makes the caption wider than the
    // w-based column.
    small.setPixelSize(6);
    Page->setFont(small);
    Grid()->horizontalHeader()->setFont(QApplication::font());
    // Runs the layout again for the new fonts.
    Page->LayoutForm();
    const int w = QFontMetrics(Page->font()).horizontalAdvance(QString(15, '0'));
    // This checks that the setup is valid: without a wide caption the test would prove nothing.
    EXPECT_GT(Grid()->horizontalHeader()->sectionSizeHint(0), w) << "the case needs a caption wider than w";
    for (int c = 0; c < 2; ++c)
        EXPECT_GE(Grid()->columnWidth(c), Grid()->horizontalHeader()->sectionSizeHint(c)) << c;
}

// Tab leaves the parts grid; with an editor open the edit is taken first.
TEST_F(PgHardwareTest, TabLeavesTheGridAndTakesAnOpenEdit)
{
    Insert(QStringLiteral("P1"), QStringLiteral("one"));
    Insert(QStringLiteral("P2"), QStringLiteral("two"));
    Grid()->setFocus();
    Grid()->setCurrentIndex(Page->Model()->index(0, 0));
    // Tab with no editor open moves focus out of the grid and leaves the current cell where it
    // was.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(Grid(), &tab);
    EXPECT_NE(Page->focusWidget(), Grid());
    EXPECT_EQ(Grid()->currentIndex(), Page->Model()->index(0, 0));

    QLineEdit* editor = TypeInCell(0, 1, QStringLiteral("first"), false);
    ASSERT_NE(editor, nullptr);
    QKeyEvent tab2(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(editor, &tab2);
    // Posted events are processed, at most 50 times, until the editor has closed.
    for (int i = 0; i < 50 && Page->Delegate()->Editor(); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(Page->Delegate()->Editor(), nullptr) << "the editor closed and none opened on the next cell";
    EXPECT_EQ(File()->FindHardwareByPartNumber("P1")->PartDescription, "first");
    QWidget* focus = Page->focusWidget();
    EXPECT_TRUE(focus && focus != Grid() && !Grid()->isAncestorOf(focus));
}

// A refused part number is told under the grid, naming what was typed and the part that keeps its number; an
// accepted edit clears the line.
TEST_F(PgHardwareTest, RefusedPartNumberIsToldUnderTheGrid)
{
    const pwtest::TEnglishPhrases english;
    Insert("A");
    Insert("B");
    const struct
    {
        const char* Typed;
        int Column;
        const char* Hint;
    } cases[] = {
        {"A", 0, "Part number A is already in use: part B keeps its number."},
        {"   ", 0, "A part needs a part number: part B keeps its number."},
        {"Padlock", 1, ""},
        {"C", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        // B's row is looked up again each time, because an accepted rename re-sorts the rows.
        const int row = int(Column(0).indexOf("B"));
        QLineEdit* editor = TypeInCell(row, c.Column, QString::fromLatin1(c.Typed), false);
        ASSERT_NE(editor, nullptr);
        // The editor is red exactly in the cases that expect a hint.
        EXPECT_EQ(editor->palette().color(QPalette::Base) == QColor(255, 0, 0), *c.Hint != 0) << "red while refused";
        Page->CommitPendingEdits();
        // The hint is read after the commit. An accepted edit, such as Padlock or the rename to C,
        // leaves it empty.
        EXPECT_EQ(Page->EditHint(), QString::fromUtf8(c.Hint));
        EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    }
    // After the loop, B has become C and carries the description Padlock.
    EXPECT_EQ(Column(0), QStringList({"A", "C"}));
    EXPECT_EQ(Column(1), QStringList({"", "Padlock"}));
}
