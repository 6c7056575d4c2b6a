/*
 * Paints a refused edit's base red, restores the style's standard base otherwise, and records the
 * state as pwRefused.
 */
#include "ui/uEditColors.h"

#include <QPalette>
#include <QStyle>
#include <QWidget>

void SetEditRefused(QWidget* edit, bool refused)
{
    if (!edit)
        return;
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base,
                     refused ? QColor(255, 0, 0) : edit->style()->standardPalette().color(QPalette::Base));
    edit->setPalette(palette);
    edit->setProperty("pwRefused", refused);
}
