/*
 * Builds the Condor's settings panel on top of the Matrix panel. It shows the generic adjacency
 * and order controls, hides the generic order edit and puts in its place an edit that shows the
 * order in display form. It adds a combo of named orders and moves the random-order button onto
 * the Condor's own handler. Typing in the edit runs CylinderOrderChanged, which stores the order
 * through SetCylinderOrder, rewrites the edit with what was kept, syncs the combo and restarts the
 * save timer. Picking from the combo writes the edit first, then takes the same path. When the
 * panel is destroyed, the two Condor control pointers that every handler checks are cleared.
 */
#include "keying/uSystemType_MCH_Condor.h"

#include <algorithm>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include "data/PwTranslate.h"
#include "keying/uSystemType_MCH_MatrixPanel.h"
#include "ui/uGuiLayer.h"
#include "ui/uLayoutGrid.h"

using namespace MCHPanel;
using GenericInlinePanel::DigitsWidth;
using GenericInlinePanel::KSpacing;

namespace {

// The three parts of each named order's caption, in the order they change.
const char* const OrderWords[TSystemType_MCH_Condor::NamedOrderCount][3] = {
    {"Custom", nullptr, nullptr},     {"Snake", "Dimple", "Side_Pins"}, {"Snake", "Side_Pins", "Dimple"},
    {"Dimple", "Side_Pins", "Snake"}, {"Dimple", "Snake", "Side_Pins"}, {"Side_Pins", "Snake", "Dimple"},
    {"Side_Pins", "Dimple", "Snake"}};

// Joins the translated words of a named order with hyphens. Value 1 gives Snake-Dimple-Side_Pins
// before translation, and entry 0 gives Custom alone.
QString OrderCaption(qint32 value)
{
    QStringList words;
    for (const char* word : OrderWords[value])
        if (word)
            words << Tr(QString::fromLatin1(word));
    return words.join(QLatin1Char('-'));
}

} // namespace

void TSystemType_MCH_Condor::CreateSettingsPanel(QWidget* owner)
{
    TSystemType_MCH_Matrix::CreateSettingsPanel(owner);
    // With SaveTimer as the context, the lambda runs only while that timer lives. Clearing the
    // pointers makes LayoutSettings and the handlers return early instead of touching deleted
    // widgets.
    QObject::connect(SettingsPanel, &QObject::destroyed, SaveTimer, [this] {
        edtCondorOrder = nullptr;
        cmbOrderChoices = nullptr;
    });
    // These controls are made visible explicitly. A caption that Caption cannot find comes back
    // null and is skipped.
    for (QWidget* w : std::initializer_list<QWidget*>{Caption(gbSettings, "lblMaxAdjDiff"), cmbMaxAdjDiff,
                                                      btnRandomCylinderOrder, Caption(gbSettings, "lblCylinderOrder")})
        if (w)
            w->show();
    // The generic edit is hidden because the Condor edit shows the order in display form, with the
    // snake's letter first.
    edtCylinderOrder->hide();

    edtCondorOrder = new QLineEdit(OrderToDisplay(GetCylinderOrder()), gbSettings);
    edtCondorOrder->setObjectName(QStringLiteral("edtCondorOrder"));
    PwConnectAfter(edtCondorOrder, &QLineEdit::editingFinished, edtCondorOrder,
                   [this] { CylinderOrderChanged(false); });
    GenericInlinePanel::EditKeyPress(edtCondorOrder);

    QStringList captions;
    std::vector<int> values;
    // Each combo value equals its named-order index, so GetComboValue can be passed straight to
    // NamedOrder.
    for (qint32 v = 0; v < NamedOrderCount; ++v) {
        captions << OrderCaption(v);
        values.push_back(v);
    }
    cmbOrderChoices = CreateList(gbSettings, "cmbOrderChoices", captions, values);
    GenericInlinePanel::NameAfterCaptionOf(cmbOrderChoices, Caption(gbSettings, "lblCylinderOrder"),
                                           QStringLiteral("Accessible.NamedOrders"));
    PwConnect(cmbOrderChoices, &QComboBox::currentIndexChanged, cmbOrderChoices, [this](int) { OrderChoiceChanged(); });

    // The button takes the Condor's own handler in place of the generic one.
    QObject::disconnect(btnRandomCylinderOrder, &QPushButton::clicked, nullptr, nullptr);
    PwConnect(btnRandomCylinderOrder, &QPushButton::clicked, btnRandomCylinderOrder,
              [this](bool) { RandomOrderClick(); });

    // Selects the combo entry that matches the starting text, or Custom, before the panel is laid
    // out.
    SyncOrderChoice();
    if (Translator)
        Translator->TranslateComponent(SettingsPanel);
    LayoutPanel(SettingsPanel);
}

void TSystemType_MCH_Condor::LayoutSettings(QObject*)
{
    QWidget* group = gbSettings;
    // Layout can be asked for before the Condor controls exist or after they are cleared; a
    // missing control skips the whole pass.
    if (!SettingsPanel || !group || !cmbSnakeLimit || !edtCondorOrder || !cmbOrderChoices || !btnRandomCylinderOrder)
        return;
    SetListMinWidth(cmbSnakeLimit);
    GenericInlinePanel::SetEditTextWidth(edtCondorOrder, DigitsWidth(edtCondorOrder, 9));
    // The combo is as wide as the caption of item 0 plus two digits, but never narrower than its
    // size hint.
    const int choicesWidth = QFontMetrics(cmbOrderChoices->font()).horizontalAdvance(cmbOrderChoices->itemText(0)) +
                             DigitsWidth(cmbOrderChoices, 2);
    cmbOrderChoices->resize(std::max(choicesWidth, cmbOrderChoices->sizeHint().width()),
                            cmbOrderChoices->sizeHint().height());

    TLayoutGrid grid;
    grid.LeftOrigin = GetBorderSpacing(group).InnerBorder;
    grid.TopOrigin = GetBorderSpacing(group).InnerBorder;
    ArrangeRows(grid,
                {{Caption(group, "lblDeepestFirstCut"), cmbDeepestFirstCut},
                 {Caption(group, "lblMinCutDif"), cmbMinCutDiff},
                 {Caption(group, "lblMinPinSize"), cmbMinPinSize},
                 {Caption(group, "lblMaxAdjDiff"), cmbMaxAdjDiff},
                 {Caption(group, "lblMaxAlikeAdjCuts"), cmbMaxAlikeAdjCuts},
                 {Caption(group, "lblCylinderOrder"), edtCondorOrder},
                 {lblSnakeLimit, cmbSnakeLimit}},
                cmbNumberPins);

    const QRect order = edtCondorOrder->geometry();
    // The combo and the button sit to the right of the control before them, KSpacing apart, each
    // centred vertically on that control.
    cmbOrderChoices->move(order.x() + order.width() + KSpacing, CentredTop(order, cmbOrderChoices->height()));
    const QRect choices = cmbOrderChoices->geometry();
    btnRandomCylinderOrder->adjustSize();
    btnRandomCylinderOrder->move(choices.x() + choices.width() + KSpacing,
                                 CentredTop(choices, btnRandomCylinderOrder->height()));
    PlaceMasterKeyColumn(*this, cmbDeepestFirstCut);
    GenericInlinePanel::FitGroupToContent(grid, group);
    ArrangeTitledPanel(*this, lblMCH_Matrix);
}

void TSystemType_MCH_Condor::CylinderOrderChanged(bool fromChoices)
{
    if (!edtCondorOrder)
        return;
    // A round trip from display form to stored form and back: the edit is rewritten from the order
    // SetCylinderOrder actually kept, so it never shows text that was not accepted.
    SetCylinderOrder(DisplayToOrder(edtCondorOrder->text()));
    const QString shown = OrderToDisplay(GetCylinderOrder());
    if (edtCondorOrder->text() != shown)
        edtCondorOrder->setText(shown);
    // The combo sync is skipped when the change came from the combo, which already shows the
    // choice.
    if (!fromChoices)
        SyncOrderChoice();
    RestartSaveTimer(true);
}

void TSystemType_MCH_Condor::OrderChoiceChanged()
{
    const qint32 value = GetComboValue(cmbOrderChoices);
    // Custom (0) and values out of range leave the edit as it is.
    if (value < 1 || value >= NamedOrderCount || !edtCondorOrder)
        return;
    edtCondorOrder->setText(OrderToDisplay(NamedOrder(value)));
    CylinderOrderChanged(true);
}

void TSystemType_MCH_Condor::RandomOrderClick()
{
    // The generic handler makes the random order. The edit is then refilled from the stored order
    // and sent down the same path, so the combo follows it.
    RandomCylinderOrderClick(btnRandomCylinderOrder);
    if (edtCondorOrder)
        edtCondorOrder->setText(OrderToDisplay(GetCylinderOrder()));
    CylinderOrderChanged(false);
    RestartSaveTimer(true);
}

void TSystemType_MCH_Condor::SyncOrderChoice()
{
    if (!cmbOrderChoices || !edtCondorOrder)
        return;
    const QString order = DisplayToOrder(edtCondorOrder->text());
    qint32 found = 0;
    // A text that matches no named order leaves 0, Custom.
    for (qint32 v = 1; v < NamedOrderCount; ++v)
        if (NamedOrder(v) == order)
            found = v;
    // Signals are blocked, so selecting from code does not fire OrderChoiceChanged and rewrite the
    // edit.
    const QSignalBlocker block(cmbOrderChoices);
    SelectComboValue(cmbOrderChoices, found);
}
