/*
 * Settings panel of this system type: the inherited inline panel with its reverse-bitting box
 * hidden, and a cut-symbols handler that refuses symbols that clash.
 */
#include "keying/uSystemType_MotturaC28.h"

#include <QCheckBox>
#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>

#include "ui/uGuiLayer.h"

void TSystemType_MotturaC28::CreateSettingsPanel(QWidget* owner)
{
    TSystemType_GenericInline::CreateSettingsPanel(owner);
    if (cbxReverseBitting)
        cbxReverseBitting->hide();
}

void TSystemType_MotturaC28::MotturaCutSymbolsChange()
{
    if (!edtCutSymbols)
        return;
    // Clashing symbols are refused only while there is no release; a refused text turns the field
    // red and is not passed on.
    const bool refused = !HasRelease() && CutSymbolsClash(edtCutSymbols->text());
    QPalette palette = edtCutSymbols->palette();
    palette.setColor(QPalette::Base,
                     refused ? QColor(255, 0, 0) : edtCutSymbols->style()->standardPalette().color(QPalette::Base));
    edtCutSymbols->setPalette(palette);
    if (refused)
        return;
    CutSymbolsChange(edtCutSymbols);
}
