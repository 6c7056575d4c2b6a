/*
 * Tests for drawing keys and locks and for counting their hardware. Drawing happens on a white
 * 600×400 image with a 14-pixel font. Expected extents are derived from that font's digit width W
 * and line height H, so the tests hold for any font the platform picks. Empty or null input must
 * return false and collapse the rectangle. A single cut symbol must not blow the extents up.
 * Pinning rows, pin texts and key and lock counters are checked against hand-worked values.
 */
#include "tests/keying/CodingTestHost.h"

#include <cmath>
#include <gtest/gtest.h>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

using namespace codingtest;

namespace {

// std::nearbyint uses the current rounding mode, round-half-to-even by default, so 2.5 gives 2.
int Round(double v)
{
    return int(std::nearbyint(v));
}

struct TCanvas
{
    // Filled white so that a later pixel check can tell drawn ink from background.
    QImage Image{600, 400, QImage::Format_ARGB32};
    QPainter Painter;
    int W = 0;
    int H = 0;
    TCanvas()
    {
        Image.fill(Qt::white);
        Painter.begin(&Image);
        QFont font = Painter.font();
        font.setPixelSize(14);
        Painter.setFont(font);
        // Metrics are taken against the image, the painter's device, so W and H match what DrawKey
        // measures.
        const QFontMetrics fm(Painter.font(), &Image);
        W = fm.horizontalAdvance(QStringLiteral("0"));
        H = fm.height();
    }
};

} // namespace

TEST(DrawGenericInline, KeyExtentFollowsTheFont)
{
    TProjectHost host;
    RKey& key = host.AddKey(QStringLiteral("230"));
    PSystemType type = MakeType(host, QStringLiteral("234"));
    TCanvas canvas;
    QRect rect(10, 20, 0, 0);
    ASSERT_TRUE(type->DrawKey(canvas.Painter, &key, rect));
    // u is two digit widths. A three-cut key spans u + 3u + u. With W = 8: u = 16, right =
    // 10+16+48+16 = 90, and bottom adds H, u and u/2.
    const double u = 2.0 * canvas.W;
    EXPECT_EQ(rect.left(), 10);
    EXPECT_EQ(rect.right(), 10 + Round(u) + Round(3 * u) + Round(u));
    EXPECT_EQ(rect.bottom(), 20 + canvas.H + Round(u) + Round(u / 2));
    // The blade is drawn below the symbol row; a cut of depth 0 leaves the blade's top edge.
    EXPECT_NE(canvas.Image.pixelColor(10 + Round(u) / 2, 20 + canvas.H + 3), QColor(Qt::white));

    // A key with no cuts draws nothing. Its rect's right and bottom are pulled back to the left
    // and top coordinates.
    RKey& blank = host.AddKey();
    QRect empty(5, 6, 50, 50);
    EXPECT_FALSE(type->DrawKey(canvas.Painter, &blank, empty));
    EXPECT_EQ(empty.right(), 5);
    EXPECT_EQ(empty.bottom(), 6);
    EXPECT_FALSE(type->DrawKey(canvas.Painter, nullptr, empty));
}

TEST(DrawGenericInline, LockExtentFollowsThePinStacks)
{
    TProjectHost host;
    RLock& lock = host.AddLock(QStringLiteral("2/3/04/!"));
    PSystemType type = MakeType(host, QStringLiteral("234"));
    TCanvas canvas;
    QRect rect(0, 0, 0, 0);
    ASSERT_TRUE(type->DrawLock(canvas.Painter, &lock, rect));
    // The column width is rounded to an odd number, for example W = 8 gives 20 and then 21. The
    // lock's expected width is four such columns.
    int cw = Round(2.5 * canvas.W);
    if (cw % 2 == 0)
        ++cw;
    const double unit = double(canvas.H) / 5; // deepest cut 5; the largest stack is 5 as well
    EXPECT_EQ(rect.right(), cw * 4);
    EXPECT_EQ(rect.bottom(), Round(5 * unit + 5 * unit) + canvas.H * 2);

    RLock& none = host.AddLock();
    QRect empty(3, 4, 9, 9);
    EXPECT_FALSE(type->DrawLock(canvas.Painter, &none, empty));
    EXPECT_EQ(empty.right(), 3);
    EXPECT_EQ(empty.bottom(), 4);
}

TEST(DrawGenericInline, SingleCutSymbolDrawsWithoutDividingByZero)
{
    TProjectHost host;
    RKey& key = host.AddKey(QStringLiteral("000"));
    RLock& lock = host.AddLock(QStringLiteral("0/0/0"));
    PSystemType type = MakeType(host, QStringLiteral("234"));
    // A single symbol makes DeepestCut 0. Both extents must still come out finite, between H or 0
    // and the canvas height.
    Generic(type)->SetCutSymbols(QStringLiteral("0"));
    ASSERT_EQ(Generic(type)->DeepestCut, 0);
    TCanvas canvas;
    QRect k(0, 0, 0, 0);
    ASSERT_TRUE(type->DrawKey(canvas.Painter, &key, k));
    EXPECT_GT(k.bottom(), canvas.H);
    EXPECT_LT(k.bottom(), 400);
    QRect l(0, 0, 0, 0);
    ASSERT_TRUE(type->DrawLock(canvas.Painter, &lock, l));
    EXPECT_GT(l.bottom(), 0);
    EXPECT_LT(l.bottom(), 400);
}

TEST(DrawGenericInline, PinningRowsAndPinTexts)
{
    TProjectHost host;
    RLock& lock = host.AddLock(QStringLiteral("2/!/04"));
    PSystemType type = MakeType(host, QStringLiteral("234"));
    TSystemType_GenericInline* t = Generic(type);
    // "2/!/04" gives two rows: kind 1 holds 2 and 0, kind 2 holds 4 in the last chamber, and "!"
    // is NoPin in both. Reverse bitting flips the chamber order.
    APinningRows rows = t->GetPinningRows(&lock);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Kind, 1);
    EXPECT_EQ(rows[1].Kind, 2);
    EXPECT_EQ(rows[0].Pins, (TBytes{2, NoPin, 0}));
    EXPECT_EQ(rows[1].Pins, (TBytes{NoPin, NoPin, 4}));
    type->SetReverseBitting(true);
    rows = t->GetPinningRows(&lock);
    EXPECT_EQ(rows[0].Pins, (TBytes{0, NoPin, 2}));
    EXPECT_TRUE(t->GetPinningRows(nullptr).empty());

    t->SetCutSymbols(QStringLiteral("ABCDEF"));
    // Kind 1 texts use the cut symbol (3 gives "D"), kind 2 texts the plain number. NoPin gives an
    // empty text.
    EXPECT_EQ(t->GetPinText(NoPin, 1), QString());
    EXPECT_EQ(t->GetPinText(3, 1), QStringLiteral("D"));
    EXPECT_EQ(t->GetPinText(3, 2), QStringLiteral("3"));
}

TEST(DrawGenericInline, HardwareCounting)
{
    TProjectHost host;
    host.HardwareStore.push_back({7, QStringLiteral("B-200"), QString()});
    host.HardwareStore.push_back({9, QStringLiteral("A-100"), QString()});
    host.DefaultHardwareId = 7;
    PSystemType type = MakeType(host, QStringLiteral("234"));

    RJobKey jobKey;
    RHardwareCounter keys;
    // Quantities 3, 0 and -2 add only 3 blanks, so zero and negative counts add nothing.
    type->CountKey(&jobKey, 3, keys);
    type->CountKey(&jobKey, 0, keys);
    type->CountKey(&jobKey, -2, keys);
    EXPECT_EQ(keys.KeyBlanks, 3);

    const struct
    {
        qint64 Hardware;
        bool UseDefault;
        qint32 Quantity;
        std::vector<qint32> Parts;
        qint32 NoHardware;
    } cases[] = {
        {9, false, 2, {2}, 0},   // A-100 sorts first
        {0, true, 2, {0, 2}, 0}, // the default part, B-200
        {0, false, 2, {}, 2},    // no part at all
        {5, false, 2, {}, 0},    // a part that does not exist changes no hardware total
        {9, false, 0, {}, 0},    // nothing for no copies
    };
    // Each case starts a fresh counter. HardwareParts is indexed by position in part-number order:
    // A-100 at 0 gives {2}, default B-200 at 1 gives {0, 2}.
    for (const auto& c : cases) {
        RJobLock jobLock;
        jobLock.HardwareID = c.Hardware;
        jobLock.Pinning = QStringLiteral("2/!/04");
        RHardwareCounter counter;
        counter.UseDefaultHardware = c.UseDefault;
        type->CountLock(&jobLock, c.Quantity, counter);
        EXPECT_EQ(counter.HardwareParts, c.Parts);
        EXPECT_EQ(counter.NoHardware, c.NoHardware);
        if (c.Quantity > 0) {
            EXPECT_EQ(counter.LockCylinders, c.Quantity);
            // Counts are indexed by pin size: bottom pins 2 and 0 land at indexes 2 and 0, and the
            // master pin 4 lands at index 4.
            EXPECT_EQ(counter.BottomPins, (AIntegers{c.Quantity, 0, c.Quantity}));
            EXPECT_EQ(counter.MasterPins, (AIntegers{0, 0, 0, 0, c.Quantity}));
        } else {
            EXPECT_EQ(counter.LockCylinders, 0);
            EXPECT_TRUE(counter.BottomPins.empty());
        }
    }
}
