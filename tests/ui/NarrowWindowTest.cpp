#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "tests/WindowFixture.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"
#include "ui/uLocksGrid.h"
#include "ui/uKeysGrid.h"
#include "ui/uPgHardware.h"
#include "ui/uPgKeys.h"
#include "ui/uPgLocks.h"

namespace {

const QString LongPart = QStringLiteral("CYL-EURO-30/45");

// The text, as a cell draws it 5 pixels in from either edge, is whole in a column of that width.
bool Fits(const QWidget* view, const QString& text, int width)
{
    return QFontMetrics(view->font()).horizontalAdvance(text) + 10 <= width;
}

// The column lies wholly inside the grid's visible area.
bool ColumnInView(const QTableView* grid, int column)
{
    const int left = grid->columnViewportPosition(column);
    return left >= 0 && left + grid->columnWidth(column) <= grid->viewport()->width();
}

} // namespace

// The main window on an 800 x 600 screen, with a project whose numbers, cuts and part numbers are longer
// than the columns' default widths.
class NarrowWindowTest : public pwtest::TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        FPhrases = std::make_unique<pwtest::TEnglishPhrases>();
        Global->SetInfo(QStringLiteral("Maximized"), QStringLiteral("no"));
        TPwFile* file = Global->File();
        file->NewFile(QStringLiteral(":memory:"));
        RHardware part;
        part.PartNumber = LongPart;
        part.PartDescription = QStringLiteral("Euro cylinder 30/45");
        const qint64 partId = file->AddHardware(part)->ID;
        file->SetDefaultHardwareId(partId);
        RLock lock;
        lock.Number = QStringLiteral("BUILDING-A-0101");
        lock.Description = QStringLiteral("Office 101 door");
        lock.HardwareID = partId;
        file->AddLock(lock);
        for (int i = 0; i < 12; ++i) {
            RKey key;
            key.Number = QStringLiteral("GMK-A-%1").arg(1000 + i);
            key.Description = QStringLiteral("Office %1").arg(i);
            key.Cuts = QStringLiteral("123456");
            key.Order = i;
            file->AddKey(key);
        }
        const QString path = Home.File("narrow.pwk");
        file->SaveAS(path);
        file->CloseFile();
        Main = NewMainWindow();
        Main->setGeometry(0, 0, 800, 600);
        Main->show();
        QApplication::setActiveWindow(Main.get());
        Main->OpenProject(path);
        Main->setGeometry(0, 0, 800, 600);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        Main.reset();
        FPhrases.reset();
        TWindowTest::TearDown();
    }
    void ShowPage(const char* button)
    {
        Main->findChild<QPushButton*>(button)->click();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TfrmPwMain> Main;
    // The captions a user reads: the phrase codes are wider and would widen the window past the screen.
    std::unique_ptr<pwtest::TEnglishPhrases> FPhrases;
};

// The keys and locks lists at 800 x 600: the number column is in view with the record selected, and the
// number and the third column fit what they show.
TEST_F(NarrowWindowTest, KeysAndLocksShowTheirNumbersWhole)
{
    const struct
    {
        const char* Button;
        std::function<TRecordGrid*()> Grid;
        QString Number;
        QString Third;
    } pages[] = {
        {"btnKeysTab", [&] { return Main->ProjectWindow()->KeysPage()->Grid(); }, QStringLiteral("GMK-A-1011"),
         QStringLiteral("123456")},
        {"btnLocksTab", [&] { return Main->ProjectWindow()->LocksPage()->Grid(); }, QStringLiteral("BUILDING-A-0101"),
         LongPart},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.Button);
        ShowPage(p.Button);
        TRecordGrid* grid = p.Grid();
        ASSERT_NE(grid, nullptr);
        ASSERT_NE(grid->GetSelectedRecord(), nullptr);
        EXPECT_TRUE(ColumnInView(grid, 0)) << "number column at " << grid->columnViewportPosition(0);
        EXPECT_TRUE(ColumnInView(grid, 2)) << "third column at " << grid->columnViewportPosition(2);
        EXPECT_TRUE(Fits(grid, p.Number, grid->columnWidth(0))) << grid->columnWidth(0);
        EXPECT_TRUE(Fits(grid, p.Third, grid->columnWidth(2))) << grid->columnWidth(2);
        // The description yields to the room left, never below its caption.
        EXPECT_GE(grid->columnWidth(1), grid->horizontalHeader()->sectionSizeHint(1));
        // A record chosen by the keyboard keeps the numbers in view.
        grid->setFocus();
        grid->SetCurrentRow(int(grid->Items.size()) - 1);
        QCoreApplication::processEvents();
        EXPECT_TRUE(ColumnInView(grid, 0));
    }
}

// The lock's part list opens with its whole text in view, the default entry's too.
TEST_F(NarrowWindowTest, PartEditorShowsItsWholeText)
{
    ShowPage("btnLocksTab");
    TRecordGrid* grid = Main->ProjectWindow()->LocksPage()->Grid();
    ASSERT_NE(grid, nullptr);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 2));
    grid->edit(grid->currentIndex());
    QCoreApplication::processEvents();
    auto* combo = qobject_cast<QComboBox*>(grid->Editor());
    ASSERT_NE(combo, nullptr);
    for (int i = 0; i < combo->count(); ++i) {
        SCOPED_TRACE(combo->itemText(i).toStdString());
        combo->setCurrentIndex(i);
        QCoreApplication::processEvents();
        // An edit keeps 2 pixels on either side of its text, and one for the cursor.
        EXPECT_LE(QFontMetrics(combo->font()).horizontalAdvance(combo->currentText()) + 5, combo->lineEdit()->width());
    }
    grid->CommitEdit();
}

// Part numbers are whole in the hardware list, the default part's in its bold italic too.
TEST_F(NarrowWindowTest, HardwarePartNumbersAreWhole)
{
    ShowPage("btnHardware");
    auto* grid = Main->ProjectWindow()->HardwarePage()->findChild<QTableView*>("grdHardware");
    ASSERT_NE(grid, nullptr);
    QFont font = grid->font();
    font.setBold(true);
    font.setItalic(true);
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(LongPart) + 10, grid->columnWidth(0));
}
