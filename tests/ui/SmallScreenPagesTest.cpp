// Every page of the project window on an 800 x 600 screen with a large font, for every system type: the window stays
// within the screen, a page that does not fit scrolls, both ways, and every control on it can be scrolled into view;
// so can every button of the window's own row.
#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <string>
#include <tuple>

#include "tests/ui/CodedKeySystemPage.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwMain.h"

namespace {

// The page buttons of the project window, in their order.
const char* const PageButtons[] = {"btnGeneralTab", "btnHardware",    "btnKeySystemTab", "btnKeyMatrixTab",
                                   "btnKeysTab",    "btnLocksTab",    "btnReleasesTab",  "btnJobsTab"};

// Scrolls the area so that as much of w as the viewport holds is shown, its top-left corner first.
void ScrollIntoView(QScrollArea& area, QWidget& w)
{
    const QRect r(w.mapTo(area.widget(), QPoint(0, 0)), w.size());
    const QSize room = area.viewport()->size();
    const auto scroll = [](QScrollBar* bar, int from, int to, int room) {
        int value = bar->value();
        if (to >= value + room)
            value = to + 1 - room;
        if (from < value)
            value = from;
        bar->setValue(value);
    };
    scroll(area.horizontalScrollBar(), r.left(), r.right(), room.width());
    scroll(area.verticalScrollBar(), r.top(), r.bottom(), room.height());
}

// A system type and how many times the normal font size the user chose.
using TSmallScreenCase = std::tuple<const TSystemTypeClassInfo*, double>;

std::string CaseName(const ::testing::TestParamInfo<TSmallScreenCase>& info)
{
    return pwtest::SystemTypeCaseName({std::get<0>(info.param), info.index}) + "_Font" +
           std::to_string(int(std::get<1>(info.param) * 100));
}

class SmallScreenPagesTest : public pwtest::TRealSystemTypeTest,
                             public ::testing::WithParamInterface<TSmallScreenCase>
{
protected:
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        FPhrases = std::make_unique<pwtest::TEnglishPhrases>();
        FOldFont = QApplication::font();
        QFont large = FOldFont;
        large.setPointSizeF(FOldFont.pointSizeF() * std::get<1>(GetParam()));
        QApplication::setFont(large);
        Global->SetInfo(QStringLiteral("Maximized"), QStringLiteral("no"));
        File()->NewFile(QStringLiteral(":memory:"));
        ASSERT_TRUE(MakeCodedSystemOf(std::get<0>(GetParam())->SystemTypeName()));
        const QString path = Home.File(QStringLiteral("small.pwk"));
        File()->SaveAS(path);
        File()->CloseFile();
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
        QApplication::setFont(FOldFont);
        FPhrases.reset();
        TRealSystemTypeTest::TearDown();
    }

    std::unique_ptr<TfrmPwMain> Main;
    QFont FOldFont;
    std::unique_ptr<pwtest::TEnglishPhrases> FPhrases;
};

TEST_P(SmallScreenPagesTest, EveryPageScrollsItsControlsIntoView)
{
    EXPECT_LE(Main->width(), 800);
    EXPECT_LE(Main->height(), 600);
    EXPECT_LE(Main->minimumSizeHint().width(), 800);
    EXPECT_LE(Main->minimumWidth(), 800);
    {
        auto* row = Main->findChild<QScrollArea*>(QStringLiteral("_sbControls"));
        ASSERT_NE(row, nullptr);
        for (QAbstractButton* b : row->widget()->findChildren<QAbstractButton*>()) {
            if (!b->isVisible())
                continue;
            ScrollIntoView(*row, *b);
            EXPECT_EQ(b->visibleRegion().boundingRect().size(), b->size().boundedTo(row->viewport()->size()))
                << b->objectName().toStdString();
        }
    }
    for (const char* button : PageButtons) {
        SCOPED_TRACE(button);
        Main->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        Wait(50);
        QWidget* sheet = Main->ProjectWindow()->ActiveSheet();
        ASSERT_NE(sheet, nullptr);
        auto* area = qobject_cast<QScrollArea*>(sheet->parentWidget()->parentWidget());
        ASSERT_NE(area, nullptr);
        QWidget* viewport = area->viewport();
        // A page larger than the room shows the scroll bar that reaches the rest of it.
        const QSize needed = sheet->minimumSizeHint();
        EXPECT_EQ(area->horizontalScrollBar()->isVisible(), needed.width() > viewport->width());
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), std::max(0, sheet->width() - viewport->width()));
        EXPECT_EQ(area->verticalScrollBar()->maximum(), std::max(0, sheet->height() - viewport->height()));
        for (QWidget* w : sheet->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus || !w->isEnabled())
                continue;
            ScrollIntoView(*area, *w);
            // A control larger than the room shows as much of it as the room holds.
            const QSize whole = w->size().boundedTo(viewport->size());
            EXPECT_EQ(w->visibleRegion().boundingRect().size(), whole)
                << w->objectName().toStdString() << " shows " << w->visibleRegion().boundingRect().width() << "x"
                << w->visibleRegion().boundingRect().height() << " of " << w->width() << "x" << w->height();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, SmallScreenPagesTest,
                         ::testing::Combine(pwtest::AllSystemTypes(), ::testing::Values(1.75, 2.0)), CaseName);

} // namespace
