#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>

#include "data/PwTypes.h"

class QPainter;
class TPwFile;
class TSystemType;

// What an item needs of the page it is printed on when it is taller than a whole page.
class TPrintPager
{
public:
    virtual ~TPrintPager() = default;
    virtual qint32 PageBottom() const = 0;
    // Starts the next page of the section and returns the y where its content begins.
    virtual qint32 ContinueOnNewPage() = 0;
};

// One printed key or lock: picture, number, description and stampings side by side, with a count line
// and, for locks, the keys that open it. One object serves all records of a section.
class TPrnItem
{
public:
    explicit TPrnItem(QPainter& canvas);

    // The picture column is at least as wide as the picture (scaled to the printer) is expected to be.
    void Layout();
    // pictureScale turns the scratch picture's pixels into printer pixels. Every text is wrapped within its
    // column (KeysText and CountText too, so set them first); the item is as tall as they need.
    void Measure(double pictureScale);
    // Draws with the top-left corner at (x, y) and returns the y below the item. An item that is taller
    // than the space down to the pager's bottom is laid out top-aligned and continues on new pages.
    qint32 Draw(qint32 x, qint32 y, TSystemType* type, TPrintPager* pager = nullptr);

    QPainter& Canvas;
    QStringList NumberLines;
    QStringList DescriptionLines;
    QStringList CountLines;
    QStringList KeysLines; // in the small font
    qint32 PictureWidth = 0;
    qint32 NumberWidth = 0;
    qint32 DescriptionWidth = 0;
    qint32 StampingWidth = 0;
    qint32 PictureHeight = 0;
    qint32 NumberHeight = 0;
    qint32 DescriptionHeight = 0;
    qint32 StampingHeight = 0;
    QSize Picture; // size of the scratch drawing; empty when the type drew nothing
    QString Number;
    QString Description;
    QString KeysText;
    QString CountText;
    qint32 Width = 0;
    qint32 Height = 0;
    qint32 MainHeight = 0;
    AIDCaption Stampings;
    RKey* KeyData = nullptr;
    RLock* LockData = nullptr;
    bool IsKey = true;

private:
    // Wraps the texts in their columns and sets the heights from them.
    void WrapAndSize();
    // Top of the number and description lines: centred, but clear of the count lines above and the keys
    // lines below.
    qint32 TextTop(qint32 y, qint32 textHeight) const;
    QFont SmallFont() const;
    double FPictureScale = 1.0;
    qint32 FCountHeight = 0;
    qint32 FKeysHeight = 0;
    bool FShowsNotes = false;
    // Width of one stamping place in the rows below the item, never 0.
    qint32 StampingPitch() const;
    qint32 StampingsPerRow() const;
    qint32 DrawFlowing(qint32 x, qint32 y, qint32 lh, TPrintPager* pager);
};

// Numbers of all keys that open the lock, in display order, joined by ", ".
QString KeysOfLockText(const TPwFile& file, qint64 lockId);
