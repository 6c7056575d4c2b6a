#pragma once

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

    void Layout();
    // pictureScale turns the scratch picture's pixels into printer pixels.
    void Measure(double pictureScale);
    // Draws with the top-left corner at (x, y) and returns the y below the item. An item that is taller
    // than the space down to the pager's bottom is laid out top-aligned and continues on new pages.
    qint32 Draw(qint32 x, qint32 y, TSystemType* type, TPrintPager* pager = nullptr);

    QPainter& Canvas;
    QStringList NumberLines;
    QStringList DescriptionLines;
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
    // Width of one stamping place in the rows below the item, never 0.
    qint32 StampingPitch() const;
    qint32 StampingsPerRow() const;
    qint32 DrawFlowing(qint32 x, qint32 y, qint32 lh, TPrintPager* pager);
};

// Numbers of the keys that open the lock, in display order, joined by ", "; "..." once past 80 characters.
QString KeysOfLockText(const TPwFile& file, qint64 lockId);
