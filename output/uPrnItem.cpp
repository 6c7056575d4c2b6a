/*
 * Lays out and paints one key or lock entry of a print as a row: picture, bold number, bold
 * description and a right-hand column of stamping captions, with an optional grey count text and a
 * small-font keys text. Measure splits Width into columns and wraps every text with the painter's
 * current font, which fixes Height. Draw then paints at a given top, widening the picture column
 * and rewrapping when the drawn picture is wider, and hands over to DrawFlowing when a pager
 * reports that the item would pass the page bottom. All sizes come from line heights read off the
 * shared painter, so the font set on it when Measure and Draw run decides them. KeysOfLockText
 * builds the comma-joined key numbers linked to a lock.
 */
#include "output/uPrnItem.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPen>

#include "data/PwTranslate.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "output/uSimplePrintGrid.h"

namespace {

// Rounds in the current floating-point rounding mode, which by default goes to nearest with ties
// to even: 300.5 gives 300, 301.5 gives 302.
int Round(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

const QColor CountColour(0x40, 0x40, 0x40);
const QColor RuleColour(0x70, 0x70, 0x70);

// Changes only the pen's colour and keeps its width and style; callers save the pen first and set
// it back afterwards.
void SetPenColour(QPainter& canvas, const QColor& colour)
{
    QPen pen = canvas.pen();
    pen.setColor(colour);
    canvas.setPen(pen);
}

// Changes only the weight of the painter's current font, so its family and size carry over.
void SetBold(QPainter& canvas, bool bold)
{
    QFont font = canvas.font();
    font.setBold(bold);
    canvas.setFont(font);
}

} // namespace

// Only a reference to the painter is held, so the painter must outlive the item.
TPrnItem::TPrnItem(QPainter& canvas) : Canvas(canvas) {}

// Example: Width 1200, no picture and a widest caption of 150 give picture 300, number 200,
// stampings 150 and description 550. A scaled picture wider than a quarter of the width takes its
// own width from the description.
void TPrnItem::Layout()
{
    PictureWidth = Round(Width / 4.0);
    if (!Picture.isEmpty())
        PictureWidth = std::max(PictureWidth, Round(Picture.width() * FPictureScale));
    NumberWidth = Round(Width / 6.0);
    StampingWidth = 0;
    for (const RIDCaption& s : Stampings)
        StampingWidth = std::max(StampingWidth, CanvasTextWidth(Canvas, s.Caption));
    DescriptionWidth = Width - PictureWidth - NumberWidth - StampingWidth;
}

// The spacing of captions in the rows under the item is 1.2 times the widest caption: 150 gives
// 180. With no stampings it falls back to 1, which keeps the divisions below from dividing by
// zero.
qint32 TPrnItem::StampingPitch() const
{
    return std::max(1, Round(1.2 * StampingWidth));
}

// Example: Width 1200 and pitch 180 give 6 captions to a row.
qint32 TPrnItem::StampingsPerRow() const
{
    // A caption wider than the item still gets a row of its own.
    return std::max(1, Width / StampingPitch());
}

// Scales the point size by 0.8 and rounds it to whole points: 10 pt becomes 8 pt.
QFont TPrnItem::SmallFont() const
{
    QFont small = Canvas.font();
    small.setPointSizeF(std::nearbyint(0.8 * small.pointSizeF()));
    return small;
}

// Must run before Draw, which paints the widths and wrapped lines computed here.
void TPrnItem::Measure(double pictureScale)
{
    FPictureScale = pictureScale;
    Layout();
    WrapAndSize();
}

// Each column is wrapped one line height narrower than its width, which leaves a gap before the
// next column.
void TPrnItem::WrapAndSize()
{
    const QFont bodyFont = Canvas.font();
    const qint32 lh = std::max(1, CanvasTextHeight(Canvas, QStringLiteral("0")));
    // Number and description print bold: they are wrapped in the bold font, each clear of the column after it.
    SetBold(Canvas, true);
    NumberLines = WrapToWidth(Number, Canvas, std::max(1, NumberWidth - lh));
    DescriptionLines =
        WrapToWidth(Description, Canvas, std::max(1, DescriptionWidth - lh - (StampingWidth > 0 ? lh : 0)));
    Canvas.setFont(bodyFont);
    CountLines = WrapToWidth(CountText, Canvas, std::max(1, NumberWidth + DescriptionWidth - lh));
    Canvas.setFont(SmallFont());
    // A key's number is never split between lines.
    KeysLines = WrapToWidth(KeysText, Canvas, std::max(1, Width - PictureWidth - 2 * lh), QStringLiteral(", "));
    const qint32 slh = std::max(1, CanvasTextHeight(Canvas, QStringLiteral("0")));
    Canvas.setFont(bodyFont);

    PictureHeight = Picture.isEmpty() ? 0 : Round(Picture.height() * FPictureScale);
    NumberHeight = lh * static_cast<qint32>(NumberLines.size());
    DescriptionHeight = lh * static_cast<qint32>(DescriptionLines.size());
    FCountHeight = lh * static_cast<qint32>(CountLines.size());
    const qint32 texts = std::max(NumberHeight, DescriptionHeight);
    // The main part is as tall as the taller of the picture and the text columns, plus the count
    // lines above them.
    qint32 main = std::max(PictureHeight, texts) + FCountHeight;
    // A small item shows neither the count nor the keys.
    FShowsNotes = main + lh / 2 > 3 * lh;
    FKeysHeight = FShowsNotes ? slh * static_cast<qint32>(KeysLines.size()) : 0;
    if (FShowsNotes && FKeysHeight > 0)
        main = std::max(main, Round(lh / 4.0) + FCountHeight + texts + FKeysHeight);
    MainHeight = main;
    Height = MainHeight;
    StampingHeight = 0;
    const qint32 n = static_cast<qint32>(Stampings.size());
    if (n >= 1) {
        // The captions beside the main part take one line each; only the rest go into rows below.
        // Example with lh 20: MainHeight 100 and 10 captions leave 5 extra, which with 6 to a row
        // gives 0 * 20 + 40 = 40 more height.
        const qint32 beside = MainHeight / lh;
        const qint32 extra = n - beside;
        if (extra > 0) {
            StampingHeight = (extra / StampingsPerRow()) * lh + 2 * lh;
            Height = MainHeight + StampingHeight;
        }
    }
    // Half a line of padding goes under the item, and it is counted in MainHeight as well.
    Height += lh / 2;
    MainHeight += lh / 2;
}

// Centres a text block in the main part. With notes shown, the block stays above the keys text and
// below the count lines. Example: MainHeight 110 and a text of 40 give an offset of 35.
qint32 TPrnItem::TextTop(qint32 y, qint32 textHeight) const
{
    const qint32 lh = std::max(1, CanvasTextHeight(Canvas, QStringLiteral("0")));
    qint32 top = MainHeight / 2 - textHeight / 2;
    if (FShowsNotes) {
        top = std::min(top, MainHeight - lh / 2 - FKeysHeight - textHeight);
        if (!CountLines.isEmpty())
            top = std::max(top, Round(lh / 4.0) + FCountHeight);
    }
    return y + top;
}

qint32 TPrnItem::Draw(qint32 x, qint32 y, TSystemType* type, TPrintPager* pager)
{
    const qint32 lh0 = CanvasTextHeight(Canvas, QStringLiteral("0"));
    // The rect passed in has only its top-left corner set, and the type's draw method gives it its
    // painted extent. The picture is painted before the page-bottom check, so it is also drawn
    // when the item flows.
    if (type) {
        QRect rect(QPoint(x, y + Round(0.3 * lh0)), QSize(0, 0));
        const bool drew = IsKey ? type->DrawKey(Canvas, KeyData, rect) : type->DrawLock(Canvas, LockData, rect);
        // A picture wider than its column pushes the texts right: they wrap anew in the room left.
        if (drew && rect.right() - rect.left() > PictureWidth) {
            PictureWidth = rect.right() - rect.left();
            DescriptionWidth = Width - PictureWidth - NumberWidth - StampingWidth;
            WrapAndSize();
        }
    }
    const qint32 lh = std::max(1, lh0);
    // Without a pager the item is painted whole, even past the page bottom.
    if (pager && y + Height > pager->PageBottom())
        return DrawFlowing(x, y, lh, pager);

    const QFont bodyFont = Canvas.font();
    SetBold(Canvas, true);
    // The bold font can be taller than the body font, so the bold lines step by their own height.
    const qint32 blh = std::max(1, CanvasTextHeight(Canvas, QStringLiteral("0")));
    qint32 ly = TextTop(y, NumberHeight);
    for (const QString& line : NumberLines) {
        TextOutAt(Canvas, x + PictureWidth + blh, ly, line);
        ly += blh;
    }
    ly = TextTop(y, DescriptionHeight);
    for (const QString& line : DescriptionLines) {
        TextOutAt(Canvas, x + PictureWidth + NumberWidth + blh, ly, line);
        ly += blh;
    }
    Canvas.setFont(bodyFont);

    const qint32 q = Round(lh / 4.0);
    if (FShowsNotes && !CountLines.isEmpty()) {
        const QPen pen = Canvas.pen();
        SetPenColour(Canvas, CountColour);
        for (qsizetype i = 0; i < CountLines.size(); ++i)
            TextOutAt(Canvas, x + PictureWidth + lh, y + q + static_cast<qint32>(i) * lh, CountLines[i]);
        Canvas.setPen(pen);
    }
    if (FShowsNotes && !KeysLines.isEmpty()) {
        Canvas.setFont(SmallFont());
        const qint32 slh = std::max(1, CanvasTextHeight(Canvas, QStringLiteral("0")));
        const QPen pen = Canvas.pen();
        SetPenColour(Canvas, CountColour);
        // The keys text sits at the foot of the main part, above the half-line padding.
        qint32 ky = y + MainHeight - lh / 2 - FKeysHeight;
        for (const QString& line : KeysLines) {
            TextOutAt(Canvas, x + PictureWidth + lh, ky, line);
            ky += slh;
        }
        Canvas.setPen(pen);
        Canvas.setFont(bodyFont);
    }

    const qint32 n = static_cast<qint32>(Stampings.size());
    if (n > 0) {
        const qint32 beside = std::min(n, MainHeight / lh);
        qint32 sy = y + lh / 2;
        // A caption wider than the item starts at the item's left edge, not left of the page.
        const qint32 sx = x + std::max(0, Width - StampingWidth);
        for (qint32 i = 0; i < beside; ++i) {
            TextOutAt(Canvas, sx, sy, Stampings[static_cast<std::size_t>(i)].Caption);
            sy += lh;
        }
        const qint32 remaining = n - beside;
        if (remaining > 0) {
            const qint32 c = StampingPitch();
            const qint32 k = std::min(remaining, StampingsPerRow());
            // The rows of leftover captions are right-aligned. Example: Width 1200, StampingWidth
            // 150, pitch 180 and 6 captions give a start of 1200 - 1080 + 30 = 150.
            const qint32 start = std::max(0, Width - k * c + Round(0.2 * StampingWidth));
            qint32 offset = 0;
            for (qint32 i = beside; i < n; ++i) {
                TextOutAt(Canvas, x + start + offset, sy, Stampings[static_cast<std::size_t>(i)].Caption);
                offset += c;
                // A row is closed once the next caption would pass the right edge of the item.
                if (offset + c > Width) {
                    offset = 0;
                    sy += lh;
                }
            }
        }
    }

    const QPen pen = Canvas.pen();
    SetPenColour(Canvas, RuleColour);
    // The rule is drawn across the top of the item, a quarter line down.
    Canvas.drawLine(x, y + q, x + Width, y + q);
    Canvas.setPen(pen);
    return y + Height;
}

qint32 TPrnItem::DrawFlowing(qint32 x, qint32 y, qint32 lh, TPrintPager* pager)
{
    // Taller than a page: the columns run top-aligned in shared lines, so a page break between two lines
    // splits every column at the same place.
    const qint32 q = Round(lh / 4.0);
    const QPen pen = Canvas.pen();
    SetPenColour(Canvas, RuleColour);
    Canvas.drawLine(x, y + q, x + Width, y + q);
    Canvas.setPen(pen);
    qint32 ly = y + lh / 2;
    // Once the number is printed, a page the item runs on to starts with it again: keys at the top of a page must
    // not read as another lock's.
    bool named = false;
    // Moves to a new page when a line of the given height would pass the page bottom. Once the
    // rows are printed, it repeats the number in bold and in the pen the item started with.
    const auto nextLine = [&](qint32 height) {
        if (ly + height <= pager->PageBottom())
            return;
        ly = pager->ContinueOnNewPage();
        if (!named || Number.isEmpty())
            return;
        const QFont font = Canvas.font();
        const QPen current = Canvas.pen();
        Canvas.setPen(pen);
        SetBold(Canvas, true);
        const qint32 blh = std::max(1, CanvasTextHeight(Canvas, QStringLiteral("0")));
        for (const QString& line : WrapToWidth(TrFormat(QStringLiteral("Print.Continued"), {Number}), Canvas,
                                               std::max(1, Width - PictureWidth - 2 * lh))) {
            TextOutAt(Canvas, x + PictureWidth + lh, ly, line);
            ly += blh;
        }
        Canvas.setFont(font);
        Canvas.setPen(current);
    };
    if (!CountLines.isEmpty()) {
        // The count starts a quarter line down, like in Draw, and the rows follow it directly.
        ly = y + q;
        SetPenColour(Canvas, CountColour);
        for (const QString& line : CountLines) {
            nextLine(lh);
            TextOutAt(Canvas, x + PictureWidth + lh, ly, line);
            ly += lh;
        }
        Canvas.setPen(pen);
    }

    const QFont bodyFont = Canvas.font();
    const qint32 n = static_cast<qint32>(Stampings.size());
    const qint32 rows = static_cast<qint32>(std::max(NumberLines.size(), DescriptionLines.size()));
    // Only as many captions go beside as there are rows of number and description; the rest go
    // into rows below.
    const qint32 beside = std::min(n, rows);
    for (qint32 i = 0; i < rows; ++i) {
        nextLine(lh);
        SetBold(Canvas, true);
        if (i < NumberLines.size())
            TextOutAt(Canvas, x + PictureWidth + lh, ly, NumberLines[i]);
        if (i < DescriptionLines.size())
            TextOutAt(Canvas, x + PictureWidth + NumberWidth + lh, ly, DescriptionLines[i]);
        Canvas.setFont(bodyFont);
        if (i < beside)
            TextOutAt(Canvas, x + std::max(0, Width - StampingWidth), ly,
                      Stampings[static_cast<std::size_t>(i)].Caption);
        ly += lh;
    }
    named = true;
    if (!KeysLines.isEmpty()) {
        Canvas.setFont(SmallFont());
        const qint32 slh = std::max(1, CanvasTextHeight(Canvas, QStringLiteral("0")));
        SetPenColour(Canvas, CountColour);
        for (const QString& line : KeysLines) {
            nextLine(slh);
            TextOutAt(Canvas, x + PictureWidth + lh, ly, line);
            ly += slh;
        }
        Canvas.setPen(pen);
        Canvas.setFont(bodyFont);
    }
    const qint32 c = StampingPitch();
    const qint32 perRow = StampingsPerRow();
    for (qint32 i = beside; i < n; i += perRow) {
        nextLine(lh);
        const qint32 k = std::min(n - i, perRow);
        const qint32 start = std::max(0, Width - k * c + Round(0.2 * StampingWidth));
        for (qint32 j = 0; j < k; ++j)
            TextOutAt(Canvas, x + start + j * c, ly, Stampings[static_cast<std::size_t>(i + j)].Caption);
        ly += lh;
    }
    // Returns the top for the next item, half a line below the last line, which can be on a later
    // page.
    return ly + lh / 2;
}

// Collects the keys of the lock's links, skips links whose key is not found, and orders the keys
// by Order, with ties keeping link order. Example: K2 with Order 2 and K1 with Order 1 give "K1,
// K2". A lock with no links gives an empty text.
QString KeysOfLockText(const TPwFile& file, qint64 lockId)
{
    RKeyLock probe;
    probe.LockID = lockId;
    qsizetype first = -1;
    qsizetype last = -1;
    std::vector<const RKey*> keys;
    if (FindRange(file.LinksByLock, &probe, TPwFile::CompareLinksByLock, first, last))
        for (qsizetype i = first; i <= last; ++i) {
            const auto* link = static_cast<const RKeyLock*>(file.LinksByLock[static_cast<std::size_t>(i)]);
            if (const RKey* key = file.FindKeyById(link->KeyID))
                keys.push_back(key);
        }
    std::stable_sort(keys.begin(), keys.end(), [](const RKey* a, const RKey* b) { return a->Order < b->Order; });
    QString text;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i == 0) {
            text = keys[i]->Number;
            continue;
        }
        text += QStringLiteral(", ") + keys[i]->Number;
    }
    return text;
}
