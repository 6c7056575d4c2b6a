// The key system page of a coded project, for every system type: the settings panel lays itself out once per real
// change of its size or content, and not at all while nothing changes.
#include <algorithm>
#include <functional>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>

#include "tests/ui/CodedKeySystemPage.h"

namespace {

// What reaches the panel and its groups from the event loop: each layout request delivered there starts a layout
// pass of its own (they are posted, never sent from inside a pass); resizes count as they come.
class TLayoutEvents : public QObject
{
public:
    explicit TLayoutEvents(QWidget* panel)
    {
        panel->installEventFilter(this);
        for (QGroupBox* group : panel->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
            group->installEventFilter(this);
    }
    void Reset() { Requests = Resizes = 0; }

    int Requests = 0;
    int Resizes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++Requests;
        else if (event->type() == QEvent::Resize)
            ++Resizes;
        return false;
    }
};

// The visible controls lie inside their parents, the panel is as large as its visible groups, and the relaxed
// rules follow below it.
void ExpectFitted(TpgKeySystem& page)
{
    QWidget* panel = page.Panel();
    QRect groups;
    for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            groups |= child->geometry();
    EXPECT_EQ(panel->size(), QSize(groups.x() + groups.width(), groups.y() + groups.height()));
    for (QGroupBox* group : panel->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        for (QWidget* w : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisible()) {
                EXPECT_TRUE(group->rect().contains(w->geometry()))
                    << w->objectName().toStdString() << " outside " << group->objectName().toStdString();
            }
        }
    }
    const QWidget* relax = page.findChild<QWidget*>(QStringLiteral("_pnlRelax"));
    EXPECT_EQ(relax->y(), panel->y() + panel->height() + 5);
    EXPECT_EQ(relax->width(), std::max(panel->width(), 200));
}

class KeySystemPanelLayoutTest : public pwtest::TCodedKeySystemPageTest
{
protected:
    void SetUp() override
    {
        TCodedKeySystemPageTest::SetUp();
        ASSERT_NE(Page->Panel(), nullptr);
        Events = std::make_unique<TLayoutEvents>(Page->Panel());
        // Showing lays out; what that asked for is done within a moment.
        Wait(200);
        Events->Reset();
    }
    void TearDown() override
    {
        Events.reset();
        TCodedKeySystemPageTest::TearDown();
    }
    template <class T> T* Control(const char* name) const { return Page->findChild<T*>(QString::fromLatin1(name)); }

    std::unique_ptr<TLayoutEvents> Events;
};

TEST_P(KeySystemPanelLayoutTest, IdlePageLaysOutNothing)
{
    const QSize shown = Page->Panel()->size();
    Wait(1000);
    EXPECT_EQ(Events->Requests, 0) << "layout passes while nothing changed";
    EXPECT_EQ(Events->Resizes, 0);
    EXPECT_EQ(Page->Panel()->size(), shown);
    ExpectFitted(*Page);
}

// Each change is followed by at most one pass started from the event loop (a resize lays out as it happens), the
// panel fits what it shows afterwards, and then the page idles again.
TEST_P(KeySystemPanelLayoutTest, EachRealChangeLaysOutOnce)
{
    struct RChange
    {
        const char* Name;
        std::function<bool()> Make; // false: the type has nothing to change there
        int Requests;               // the passes that the change asks for
        std::function<void(QSize before, QSize after)> Check;
    };
    const auto grows = [](QSize before, QSize after) {
        EXPECT_GT(after.width(), before.width());
        EXPECT_GE(after.height(), before.height());
    };
    const RChange changes[] = {
        {"the panel resized from outside",
         [&] {
             Page->Panel()->resize(Page->Panel()->size() + QSize(40, 30));
             return true;
         },
         0, [](QSize before, QSize after) { EXPECT_EQ(after, before) << "fitted to its content again"; }},
        {"a caption got a longer text",
         [&] {
             auto* caption = Control<QLabel>("lblMinCutDif");
             caption->setText(caption->text() + QStringLiteral(" between two depths that follow each other"));
             return true;
         },
         1, grows},
        {"a larger font",
         [&] {
             QFont font = Page->Panel()->font();
             font.setPointSize(font.pointSize() * 3 / 2);
             Page->Panel()->setFont(font);
             return true;
         },
         1, grows},
        {"another pin count",
         [&] {
             auto* pins = Control<QComboBox>("cmbNumberPins");
             if (!pins || !pins->isVisible())
                 return false;
             TPwDialogSeam::SetNextAnswer(mrYes); // the coded keys no longer fit: keep the change
             pins->setCurrentIndex(pins->currentIndex() > 0 ? 0 : 1);
             return true;
         },
         1, nullptr},
    };
    for (const RChange& change : changes) {
        SCOPED_TRACE(change.Name);
        const QSize before = Page->Panel()->size();
        Events->Reset();
        if (!change.Make())
            continue;
        Wait(250);
        EXPECT_LE(Events->Requests, change.Requests);
        if (change.Check)
            change.Check(before, Page->Panel()->size());
        ExpectFitted(*Page);
        Events->Reset();
        Wait(250);
        EXPECT_EQ(Events->Requests, 0) << "layout passes after the change was laid out";
        EXPECT_EQ(Events->Resizes, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, KeySystemPanelLayoutTest, pwtest::AllSystemTypes(), pwtest::SystemTypeCaseName);

} // namespace
