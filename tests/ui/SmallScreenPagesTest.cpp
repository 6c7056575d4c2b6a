// Every page of the project window on an 800 x 600 screen with a large font, for every system type: a page that
// does not fit scrolls, both ways, and every control on it can be scrolled into view.
#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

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

class SmallScreenPagesTest : public pwtest::TRealSystemTypeTest,
                             public ::testing::WithParamInterface<const TSystemTypeClassInfo*>
{
protected:
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        FPhrases = std::make_unique<pwtest::TEnglishPhrases>();
        FOldFont = QApplication::font();
        QFont large = FOldFont;
        large.setPointSizeF(FOldFont.pointSizeF() * 1.75);
        QApplication::setFont(large);
        Global->SetInfo(QStringLiteral("Maximized"), QStringLiteral("no"));
        File()->NewFile(QStringLiteral(":memory:"));
        ASSERT_TRUE(MakeCodedSystemOf(GetParam()->SystemTypeName()));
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

INSTANTIATE_TEST_SUITE_P(Types, SmallScreenPagesTest, pwtest::AllSystemTypes(), pwtest::SystemTypeCaseName);

} // namespace
