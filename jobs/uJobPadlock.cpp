/*
 * Paints the job editor's padlock button itself. It is checkable and takes keyboard focus. It
 * fills its whole rectangle red when checked and green when not, and frames it with a shaded panel
 * that looks sunken only when checked. While focused it adds an inset style focus frame. Without a
 * layout it asks for 32 by 28 pixels, as both its size hint and its minimum.
 */
#include "jobs/uJobPadlock.h"

#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

TJobPadlock::TJobPadlock(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
}

QSize TJobPadlock::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QSize(32, 28);
}

void TJobPadlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool done = isChecked();
    painter.fillRect(rect(), done ? QColor(0xFF, 0x00, 0x00) : QColor(0x00, 0x80, 0x00));
    qDrawShadePanel(&painter, rect(), palette(), done, 2);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
