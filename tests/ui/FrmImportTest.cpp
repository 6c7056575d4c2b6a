/*
 * Tests the CSV key and lock import windows and the Corvane backup import, on a fixture with a
 * real system type. Each CSV test opens a project and creates an import form with FileName set. It
 * then calls LoadPreview to fill the column combos and the grid, picks columns by combo index and
 * clicks btnImport. Results are read back from File() and from the message boxes that the dialog
 * seam records. Main window tests depend on two pieces of global state: the record page hooks that
 * the window installs and the static modal runner. TearDown clears both, and the progress tests
 * install and remove TProgressHooks on Global.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType_GenericInline.h"
#include "tests/RealSystemTypeFixture.h"
#include "ui/uDialogs.h"
#include "ui/uFrmImportCSV.h"
#include "ui/uFrmImportCSVLocks.h"
#include "ui/uFrmImportCorvane.h"
#include "ui/uFrmProgress.h"
#include "ui/uFrmPwMain.h"
#include "ui/uPgKeys.h"

namespace {

// Adjacent literals join into one path that ends in a slash, so file names are appended directly.
const QString DataDir = QStringLiteral(PW_TEST_DATA_DIR "/imports/");

class FrmImportTest : public pwtest::TRealSystemTypeTest
{
protected:
    void TearDown() override
    {
        TfrmPwBase::SetModalRunner(nullptr);
        // The main window installs the import hooks in this global, and resetting it keeps a
        // destroyed window's hooks away from later tests.
        RecordPageHooks() = {};
        TRealSystemTypeTest::TearDown();
    }

    // Collects item texts in order, so a whole combo can be compared in one expectation.
    static QStringList Items(const QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
};

} // namespace

TEST_F(FrmImportTest, KeyWindowPreviewsMapsColumnsAndImports)
{
    File()->NewFile(QStringLiteral(":memory:"));
    auto form = TfrmPwBase::Create<TfrmImportCSV>();
    form->FileName = DataDir + "tree.csv";
    form->LoadPreview();
    auto* number = form->findChild<QComboBox*>("cmbKeyNumber");
    auto* parent = form->findChild<QComboBox*>("cmbParent");
    auto* names = form->findChild<QCheckBox*>("cbxFieldNamesOnFirstLine");
    auto* import = form->findChild<QPushButton*>("btnImport");
    auto* grid = form->findChild<QTableView*>("grd");
    // Index 0, "---", means no column. Indices 1 to 3 follow the header names of tree.csv in file
    // order.
    EXPECT_EQ(Items(number), QStringList({"---", "Number", "Description", "Parent"}));
    EXPECT_EQ(grid->model()->rowCount(), 4);
    // Import stays disabled until columns are mapped. It is enabled once Number and Parent are
    // chosen.
    EXPECT_FALSE(import->isEnabled());
    number->setCurrentIndex(1);
    parent->setCurrentIndex(3);
    EXPECT_TRUE(import->isEnabled());

    // Without names the header is a data row, the columns are numbered and the choices keep their places.
    names->setChecked(false);
    // With the header line read as data, the grid gains one row (4 to 5) and the columns are
    // renumbered 1 to 3. Parent stays on index 3.
    EXPECT_EQ(Items(parent), QStringList({"---", "1", "2", "3"}));
    EXPECT_EQ(parent->currentIndex(), 3);
    EXPECT_EQ(grid->model()->rowCount(), 5);
    names->setChecked(true);

    // Description is mapped to column 2, which gives "Door 1" on key A1 below.
    form->findChild<QComboBox*>("cmbDescription")->setCurrentIndex(2);
    import->click();
    EXPECT_EQ(form->result(), mrOk);
    EXPECT_EQ(File()->KeyCount(), 4);
    EXPECT_EQ(File()->LockCount(), 2);
    EXPECT_EQ(File()->FindKeyByNumber("A1")->Description, "Door 1");
}

TEST_F(FrmImportTest, RefusedKeyImportShowsOneErrorAndKeepsTheWindowOpen)
{
    File()->NewFile(QStringLiteral(":memory:"));
    pwtest::TempDir dir;
    QFile f(dir.File("bad.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Row B's cuts "19" are shorter than the six-cut master key set below, and the import reports
    // them as unreadable.
    f.write("Number,Cuts\nA,135246\nB,19\n");
    auto* type = dynamic_cast<TSystemType_GenericInline*>(Type());
    ASSERT_NE(type, nullptr);
    ASSERT_TRUE(type->SetMasterKey(QStringLiteral("135246")));
    // Closing flushes the written rows before LoadPreview reads the file.
    f.close();
    auto form = TfrmPwBase::Create<TfrmImportCSV>();
    form->FileName = f.fileName();
    form->LoadPreview();
    form->findChild<QComboBox*>("cmbKeyNumber")->setCurrentIndex(1);
    form->findChild<QComboBox*>("cmbCuts")->setCurrentIndex(2);
    // Boxes from setup are cleared, so only those shown by the import are counted.
    TPwDialogSeam::Reset();
    form->findChild<QPushButton*>("btnImport")->click();
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    // The window tests' translator has no phrases: the code stands for the message (its text is tested with it).
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, "Error_ImportUnreadableCuts");
    // The refusal covers the whole file, so even the readable row A is not stored.
    EXPECT_EQ(File()->KeyCount(), 0);
    EXPECT_NE(form->result(), mrOk);
}

TEST_F(FrmImportTest, LockWindowImportsNumberAndDescription)
{
    File()->NewFile(QStringLiteral(":memory:"));
    auto form = TfrmPwBase::Create<TfrmImportCSVLocks>();
    form->FileName = DataDir + "tree.csv";
    form->LoadPreview();
    auto* import = form->findChild<QPushButton*>("btnImport");
    EXPECT_FALSE(import->isEnabled());
    form->findChild<QComboBox*>("cmbLockNumber")->setCurrentIndex(1);
    form->findChild<QComboBox*>("cmbDescription")->setCurrentIndex(2);
    import->click();
    EXPECT_EQ(form->result(), mrOk);
    ASSERT_EQ(File()->LockCount(), 4);
    EXPECT_EQ(File()->FindLockByNumber("A2")->Description, "Door 2");
}

TEST_F(FrmImportTest, MainWindowInstallsThePageHooksAndImportsACorvaneBackup)
{
    RecordPageHooks() = {};
    auto main = NewMainWindow();
    // Constructing the main window fills both CSV hooks.
    EXPECT_TRUE(bool(RecordPageHooks().ImportKeysCSV));
    EXPECT_TRUE(bool(RecordPageHooks().ImportLocksCSV));

    // Any form other than the Corvane import is cancelled. The Corvane form gets the backup path
    // and a click on Import, and the runner then returns mrNone.
    TfrmPwBase::SetModalRunner([](TfrmPwBase& form) {
        auto* corvane = dynamic_cast<TfrmImportCorvane*>(&form);
        if (!corvane)
            return int(mrCancel);
        form.findChild<QLineEdit*>("edtFileName")->setText(DataDir + "small.Corvane");
        form.findChild<QPushButton*>("btnImport")->click();
        return int(mrNone);
    });
    TPwDialogSeam::Reset();
    main->Action("actImportCorvane")->trigger();
    // The small backup must import without a single warning or error box.
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
    ASSERT_TRUE(File()->IsOpen());
    EXPECT_EQ(File()->GetInfo("SystemName"), "North Wing");
    EXPECT_EQ(File()->KeyCount(), 4);
}

// A long key list shows the progress window while it is read and while it goes in: the reports reach it, and
// it is hidden at the end of each. The preview shows every row without a copy of its own.
TEST_F(FrmImportTest, LargeKeyImportShowsItsProgress)
{
    auto main = NewMainWindow();
    File()->NewFile(QStringLiteral(":memory:"));
    pwtest::TempDir dir;
    QFile f(dir.File("large.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One GM row plus K1 to K19999 gives 20000 data rows under the header.
    const int rows = 20000;
    QByteArray text = "Number,Description,Parent\nGM,Grand master,\n";
    for (int i = 1; i < rows; ++i)
        text += "K" + QByteArray::number(i) + ",Door " + QByteArray::number(i) + ",GM\n";
    f.write(text);
    f.close();

    QList<int> positions;
    QStringList shown;
    int hidden = 0;
    TProgressHooks hooks;
    // The hooks record each caption, each percentage and each hide, in order.
    hooks.Show = [&](const QString& caption) { shown << caption; };
    hooks.SetPosition = [&](int percent) { positions << percent; };
    hooks.Hide = [&] { ++hidden; };
    Global->SetProgressHooks(hooks);

    auto form = TfrmPwBase::Create<TfrmImportCSV>();
    form->FileName = f.fileName();
    form->LoadPreview();
    auto* grid = form->findChild<QTableView*>("grd");
    // The preview holds every row. The last index, 19999, is "Door 19999", and the header names
    // are kept.
    EXPECT_EQ(grid->model()->rowCount(), rows);
    EXPECT_EQ(grid->model()->index(rows - 1, 1).data().toString(), QStringLiteral("Door %1").arg(rows - 1));
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), "Parent");
    form->findChild<QComboBox*>("cmbKeyNumber")->setCurrentIndex(1);
    form->findChild<QComboBox*>("cmbParent")->setCurrentIndex(3);
    form->findChild<QPushButton*>("btnImport")->click();
    // The hooks are removed before the checks, so an early failed assertion cannot leave them
    // installed.
    Global->SetProgressHooks(TProgressHooks());

    EXPECT_EQ(form->result(), mrOk);
    EXPECT_EQ(File()->KeyCount(), rows);
    // Reading the file, then the import.
    EXPECT_EQ(shown, QStringList({"Progress_ReadingFile", "Progress_ImportingKeys"}));
    EXPECT_EQ(hidden, 2);
    ASSERT_GE(positions.size(), 2);
    // Exactly two 100s, one at the end of each phase, and the last report is 100.
    EXPECT_EQ(positions.count(100), 2);
    EXPECT_EQ(positions.last(), 100);
}

// The main window's progress window is the one that shows a key import, and a refused import hides it again.
TEST_F(FrmImportTest, KeyImportUsesTheMainWindowsProgressWindow)
{
    auto main = NewMainWindow();
    File()->NewFile(QStringLiteral(":memory:"));
    // The first file imports A and B. The second repeats A and is refused with one box, so the key
    // count stays at 2.
    for (const char* csv : {"Number\nA\nB\n", "Number\nA\nA\n"}) {
        pwtest::TempDir dir;
        QFile f(dir.File("keys.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(csv);
        f.close();
        auto form = TfrmPwBase::Create<TfrmImportCSV>();
        form->FileName = f.fileName();
        form->LoadPreview();
        form->findChild<QComboBox*>("cmbKeyNumber")->setCurrentIndex(1);
        TPwDialogSeam::Reset();
        form->findChild<QPushButton*>("btnImport")->click();
        // The progress window is a child of the main window, and the check runs after both an
        // accepted and a refused import.
        TfrmProgress* progress = main->findChild<TfrmProgress*>();
        ASSERT_NE(progress, nullptr) << csv;
        EXPECT_EQ(progress->CaptionLabel()->text(), "Progress_ImportingKeys");
        EXPECT_FALSE(progress->isVisible()) << csv;
    }
    EXPECT_EQ(File()->KeyCount(), 2);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
}

// A backup whose master key breaks its own settings comes in whole, and the user is told after the import.
TEST_F(FrmImportTest, CorvaneWarningsAreShownAfterTheImport)
{
    auto main = NewMainWindow();
    pwtest::TempDir dir;
    QFile f(dir.File("b.Corvane"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The backup holds one system section and one key section. Its master key breaks the rules of
    // its own key_config.
    f.write("key_config={\"Cuts\": 6, \"MACS\": 4}\nperm_config={\"TMK\": \"191919\"}\n!System\nkey_id=1\n"
            "key_number=K1\nkey_description=One\nkey_cuts=246135\n!Key\n");
    f.close();
    TfrmPwBase::SetModalRunner([&](TfrmPwBase& form) {
        if (!dynamic_cast<TfrmImportCorvane*>(&form))
            return int(mrCancel);
        form.findChild<QLineEdit*>("edtFileName")->setText(f.fileName());
        form.findChild<QPushButton*>("btnImport")->click();
        return int(mrNone);
    });
    TPwDialogSeam::Reset();
    main->Action("actImportCorvane")->trigger();
    // Exactly one box, a warning with the code as its text, comes after the key has been stored.
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, "Corvane_TMKBreaksRules");
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Type, mtWarning);
    ASSERT_TRUE(File()->IsOpen());
    EXPECT_EQ(File()->KeyCount(), 1);
}
