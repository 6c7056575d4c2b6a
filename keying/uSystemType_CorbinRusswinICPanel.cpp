/*
 * Builds the Corbin Russwin settings panel on top of the generic core panel. It adds a title and
 * hides the cut symbols and presets, plus the core's stack height, gap and chamber lists with
 * their labels, then offers 5 to 7 pins. LayoutPanel places the control code label, edit and
 * random button inside the core group and sizes that group to them. It then stacks both groups
 * under the title. Layout runs again on each layout change of the panel and of the two groups.
 */
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "keying/uSystemType_CorbinRusswinIC.h"
#include "keying/uSystemType_GenericICPanel.h"
#include "keying/uSystemType_GenericInlinePanel.h"
#include "ui/uGuiLayer.h"

void TSystemType_CorbinRusswinIC::CreateSettingsPanel(QWidget* owner)
{
    TSystemType_GenericIC::CreateSettingsPanel(owner);
    QWidget* panel = SettingsPanel;
    QObject::connect(panel, &QObject::destroyed, SaveTimer, [this] { lblCorbinRusswin = nullptr; });
    lblCorbinRusswin = ICPanel::AddTitle(panel, QStringLiteral("_lblCorbinRusswin"), LongName());

    // Any of these may be null; the loop below skips null entries.
    std::vector<QWidget*> hidden{edtCutSymbols, gbPresets,         cmbICStackHeight,
                                 cmbICGap,      cmbICFirstChamber, cmbICLastChamber};
    if (QLabel* l = gbSettings->findChild<QLabel*>(QStringLiteral("lblCutSymbols")))
        hidden.push_back(l);
    for (const char* name : {"lblICStackHeight", "lblICGap", "lblICFirstChamber", "lblICLastChamber"})
        if (QLabel* l = gbInterchangeableCore->findChild<QLabel*>(QString::fromLatin1(name)))
            hidden.push_back(l);
    for (QWidget* w : hidden)
        if (w)
            w->hide();

    // Signals are held off while the list is cleared and refilled, and turned back on before the
    // stored value is ensured.
    cmbNumberPins->blockSignals(true);
    cmbNumberPins->clear();
    for (qint32 v = 5; v <= 7; ++v)
        cmbNumberPins->addItem(QString::number(v), v);
    cmbNumberPins->blockSignals(false);
    ICPanel::EnsureListValue(cmbNumberPins, NumberPins, QString::number(NumberPins));

    GenericInlinePanel::RemoveLayoutChangeHandlers(panel);
    GenericInlinePanel::OnLayoutChange(panel, {panel, gbSettings, gbInterchangeableCore},
                                       [this](QObject* sender) { LayoutPanel(sender); });
    LayoutPanel(panel);
}

void TSystemType_CorbinRusswinIC::ReadControls(QObject* sender)
{
    // A stored pin count outside 5..7 stays among the items, so that reading the list keeps it.
    if (sender != cmbNumberPins)
        ICPanel::EnsureListValue(cmbNumberPins, NumberPins, QString::number(NumberPins));
    TSystemType_GenericIC::ReadControls(sender);
}

void TSystemType_CorbinRusswinIC::LayoutPanel(QObject*)
{
    // Every widget placed here must exist; otherwise nothing is laid out.
    if (!SettingsPanel || !gbSettings || !gbInterchangeableCore || !edtICControlCode || !btnICRandomControlCode)
        return;
    ICPanel::LayoutReducedGeneric(*this);
    const int inner = GetBorderSpacing(gbInterchangeableCore).InnerBorder;
    QLabel* master = gbSettings->findChild<QLabel*>(QStringLiteral("lblMasterKeyCode"));
    QLabel* code = gbInterchangeableCore->findChild<QLabel*>(QStringLiteral("lblICControlCode"));
    if (code) {
        code->adjustSize();
        // The label lines up with the master key label in the settings group, or with the inner
        // border when that label is missing.
        code->move(master ? master->x() : inner, inner);
        // The edit takes the master key edit's size.
        edtICControlCode->resize(edtMasterKey->width(), edtMasterKey->height());
        edtICControlCode->move(code->x(), code->y() + code->height());
    }
    btnICRandomControlCode->adjustSize();
    // The button's right edge meets the edit's right edge, KSpacing below the edit.
    btnICRandomControlCode->move(edtICControlCode->x() + edtICControlCode->width() - btnICRandomControlCode->width(),
                                 edtICControlCode->y() + edtICControlCode->height() + GenericInlinePanel::KSpacing);
    // The minimum size is cleared first so that the resize below can shrink the group.
    gbInterchangeableCore->setMinimumSize(0, 0);
    // The group is as wide as the settings group and ends 30 pixels below the button.
    gbInterchangeableCore->resize(gbSettings->width(),
                                  btnICRandomControlCode->y() + btnICRandomControlCode->height() + 30);
    ICPanel::StackBelow(lblCorbinRusswin, {gbSettings, gbInterchangeableCore});
    GenericInlinePanel::FitPanelToContent(SettingsPanel);
}
