/*
 * Builds the 7x7 settings panel on top of the generic inline one. It adds a title, hides the cut
 * symbols and presets, and limits the minimum pin size list to 2 and 3. The panel is laid out
 * again whenever the panel or its settings group reports a layout change.
 */
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include "keying/uSystemType_7x7.h"
#include "keying/uSystemType_GenericICPanel.h"
#include "keying/uSystemType_GenericInlinePanel.h"

namespace {

QString MinPinCaption(qint32 value)
{
    return QStringLiteral("#") + QString::number(value);
}

} // namespace

void TSystemType_7x7::CreateSettingsPanel(QWidget* owner)
{
    TSystemType_GenericInline::CreateSettingsPanel(owner);
    QWidget* panel = SettingsPanel;
    // SaveTimer is the connection's context object. Clearing the pointer keeps a destroyed label
    // from being used later.
    QObject::connect(panel, &QObject::destroyed, SaveTimer, [this] { lbl7x7 = nullptr; });
    lbl7x7 = ICPanel::AddTitle(panel, QStringLiteral("_lbl7x7"), LongName());
    if (QLabel* l = gbSettings->findChild<QLabel*>(QStringLiteral("lblCutSymbols")))
        l->hide();
    edtCutSymbols->hide();
    gbPresets->hide();

    {
        // The blocker stops the list from emitting signals while it is cleared and refilled.
        const QSignalBlocker block(cmbMinPinSize);
        cmbMinPinSize->clear();
        for (qint32 v : {2, 3})
            cmbMinPinSize->addItem(MinPinCaption(v), v);
    }
    ICPanel::EnsureListValue(cmbMinPinSize, MinPinSize, MinPinCaption(MinPinSize));

    // The base panel's handlers are removed, so that a layout change runs this type's LayoutPanel.
    GenericInlinePanel::RemoveLayoutChangeHandlers(panel);
    GenericInlinePanel::OnLayoutChange(panel, {panel, gbSettings}, [this](QObject* sender) { LayoutPanel(sender); });
    LayoutPanel(panel);
}

void TSystemType_7x7::ReadControls(QObject* sender)
{
    // A stored minimum pin size other than 2 and 3 stays among the items, so that reading the list keeps it.
    if (sender != cmbMinPinSize)
        ICPanel::EnsureListValue(cmbMinPinSize, MinPinSize, MinPinCaption(MinPinSize));
    TSystemType_GenericInline::ReadControls(sender);
}

void TSystemType_7x7::LayoutPanel(QObject*)
{
    // Layout can be asked for before the panel exists or after it is gone; it then does nothing.
    if (!SettingsPanel || !gbSettings)
        return;
    ICPanel::LayoutReducedGeneric(*this);
    ICPanel::StackBelow(lbl7x7, {gbSettings});
    GenericInlinePanel::FitPanelToContent(SettingsPanel);
}
