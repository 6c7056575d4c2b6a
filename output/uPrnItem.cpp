#include "output/uPrnItem.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPen>

#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "output/uSimplePrintGrid.h"

namespace {

int Round(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

const QColor CountColour(0x40, 0x40, 0x40);
const QColor RuleColour(0x70, 0x70, 0x70);

void SetPenColour(QPainter& canvas, const QColor& colour)
{
    QPen pen = canvas.pen();
    pen.setColor(colour);
    canvas.setPen(pen);
}

void SetBold(QPainter& canvas, bool bold)
{
    QFont font = canvas.font();
    font.setBold(bold);
    canvas.setFont(font);
}

} // namespace

TPrnItem::TPrnItem(QPainter& canvas) : Canvas(canvas) {}

void TPrnItem::Layout()
{
    PictureWidth = Round(Width / 4.0);
    NumberWidth = Round(Width / 6.0);
    StampingWidth = 0;
    for (const RIDCaption& s : Stampings)
        StampingWidth = std::max(StampingWidth, CanvasTextWidth(Canvas, s.Caption));
    DescriptionWidth = Width - PictureWidth - NumberWidth - StampingWidth;
}

qint32 TPrnItem::StampingPitch() const
{
    return std::max(1, Round(1.2 * StampingWidth));
}

qint32 TPrnItem::StampingsPerRow() const
{
    // A caption wider than the item still gets a row of its own.
    return std::max(1, Width / StampingPitch());
}

void TPrnItem::Measure(double pictureScale)
{
    const qint32 lh = std::max(1, CanvasTextHeight(Canvas, QStringLiteral("0")));
    Layout();
    NumberLines = WrapText(Number, Canvas, NumberWidth);
    DescriptionLines = WrapText(Description, Canvas, DescriptionWidth);
    PictureHeight = Picture.isEmpty() ? 0 : Round(Picture.height() * pictureScale);
    NumberHeight = lh * static_cast<qint32>(NumberLines.size());
    DescriptionHeight = lh * static_cast<qint32>(DescriptionLines.size());
    MainHeight = std::max({PictureHeight, NumberHeight, DescriptionHeight});
    if (!CountText.isEmpty())
        MainHeight += lh;
    Height = MainHeight;
    StampingHeight = 0;
    const qint32 n = static_cast<qint32>(Stampings.size());
    if (n >= 1) {
        const qint32 beside = MainHeight / lh;
        const qint32 extra = n - beside;
        if (extra > 0) {
            StampingHeight = (extra / StampingsPerRow()) * lh + 2 * lh;
            Height = MainHeight + StampingHeight;
        }
    }
    Height += lh / 2;
    MainHeight += lh / 2;
}

qint32 TPrnItem::Draw(qint32 x, qint32 y, TSystemType* type, TPrintPager* pager)
{
    const qint32 lh0 = CanvasTextHeight(Canvas, QStringLiteral("0"));
    if (type) {
        QRect rect(QPoint(x, y + Round(0.3 * lh0)), QSize(0, 0));
        const bool drew = IsKey ? type->DrawKey(Canvas, KeyData, rect) : type->DrawLock(Canvas, LockData, rect);
        if (drew)
            PictureWidth = std::max(PictureWidth, rect.right() - rect.left());
    }
    const qint32 lh = std::max(1, lh0);
    if (pager && y + Height > pager->PageBottom())
        return DrawFlowing(x, y, lh, pager);

    const qint32 mid = MainHeight / 2;
    const QFont bodyFont = Canvas.font();
    SetBold(Canvas, true);
    const qint32 blh = std::max(1, CanvasTextHeight(Canvas, QStringLiteral("0")));
    qint32 ly = y + mid - NumberHeight / 2;
    for (const QString& line : NumberLines) {
        TextOutAt(Canvas, x + PictureWidth + blh, ly, line);
        ly += blh;
    }
    ly = y + mid - DescriptionHeight / 2;
    for (const QString& line : DescriptionLines) {
        TextOutAt(Canvas, x + PictureWidth + NumberWidth + blh, ly, line);
        ly += blh;
    }
    Canvas.setFont(bodyFont);

    const qint32 q = Round(lh / 4.0);
    if (!CountText.isEmpty() && MainHeight > 3 * lh) {
        const QPen pen = Canvas.pen();
        SetPenColour(Canvas, CountColour);
        Canvas.save();
        Canvas.setClipRect(QRect(QPoint(x + PictureWidth + lh, y + q),
                                 QPoint(x + PictureWidth + NumberWidth + DescriptionWidth - 1, y + q + lh - 1)));
        TextOutAt(Canvas, x + PictureWidth + lh, y + q, CountText);
        Canvas.restore();
        Canvas.setPen(pen);
    }
    if (!KeysText.isEmpty() && MainHeight > 3 * lh) {
        QFont small = bodyFont;
        small.setPointSizeF(std::nearbyint(0.8 * bodyFont.pointSizeF()));
        Canvas.setFont(small);
        const QStringList lines = WrapText(KeysText, Canvas, Width - PictureWidth - 2 * lh);
        if (!lines.isEmpty() && !lines.first().isEmpty()) {
            const QPen pen = Canvas.pen();
            SetPenColour(Canvas, CountColour);
            TextOutAt(Canvas, x + PictureWidth + lh,
                      y + MainHeight - CanvasTextHeight(Canvas, QStringLiteral("0")) - lh / 2, KeysText);
            Canvas.setPen(pen);
        }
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
            const qint32 start = std::max(0, Width - k * c + Round(0.2 * StampingWidth));
            qint32 offset = 0;
            for (qint32 i = beside; i < n; ++i) {
                TextOutAt(Canvas, x + start + offset, sy, Stampings[static_cast<std::size_t>(i)].Caption);
                offset += c;
                if (offset + c > Width) {
                    offset = 0;
                    sy += lh;
                }
            }
        }
    }

    const QPen pen = Canvas.pen();
    SetPenColour(Canvas, RuleColour);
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
    if (!CountText.isEmpty()) {
        SetPenColour(Canvas, CountColour);
        Canvas.save();
        Canvas.setClipRect(QRect(QPoint(x + PictureWidth + lh, y + q),
                                 QPoint(x + PictureWidth + NumberWidth + DescriptionWidth - 1, y + q + lh - 1)));
        TextOutAt(Canvas, x + PictureWidth + lh, y + q, CountText);
        Canvas.restore();
        Canvas.setPen(pen);
        ly = y + q + lh;
    }
    auto nextLine = [&] {
        if (ly + lh > pager->PageBottom())
            ly = pager->ContinueOnNewPage();
    };

    const QFont bodyFont = Canvas.font();
    const qint32 n = static_cast<qint32>(Stampings.size());
    const qint32 rows = static_cast<qint32>(std::max(NumberLines.size(), DescriptionLines.size()));
    const qint32 beside = std::min(n, rows);
    for (qint32 i = 0; i < rows; ++i) {
        nextLine();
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
    if (!KeysText.isEmpty()) {
        nextLine();
        QFont small = bodyFont;
        small.setPointSizeF(std::nearbyint(0.8 * bodyFont.pointSizeF()));
        Canvas.setFont(small);
        SetPenColour(Canvas, CountColour);
        TextOutAt(Canvas, x + PictureWidth + lh, ly, KeysText);
        Canvas.setPen(pen);
        Canvas.setFont(bodyFont);
        ly += lh;
    }
    const qint32 c = StampingPitch();
    const qint32 perRow = StampingsPerRow();
    for (qint32 i = beside; i < n; i += perRow) {
        nextLine();
        const qint32 k = std::min(n - i, perRow);
        const qint32 start = std::max(0, Width - k * c + Round(0.2 * StampingWidth));
        for (qint32 j = 0; j < k; ++j)
            TextOutAt(Canvas, x + start + j * c, ly, Stampings[static_cast<std::size_t>(i + j)].Caption);
        ly += lh;
    }
    return ly + lh / 2;
}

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
        if (text.size() > 80) {
            text += QStringLiteral("...");
            break;
        }
    }
    return text;
}
