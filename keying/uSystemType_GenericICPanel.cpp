/*
 * Builds and maintains the interchangeable-core group of the settings panel. The group holds the
 * stack, gap and chamber lists and the control-key edit, and sits below the generic settings
 * group. CreateSettingsPanel creates and wires these controls and replaces the generic layout
 * handling with one pass that lays out the generic rows, then the core group, then stacks the
 * group under the generic one. ReadControls copies the lists into the IC fields and clamps the
 * chamber range. The control-key edit marks a typed key red as it changes, takes or refuses it
 * when editing ends, and restores it on Esc. All IC control pointers are cleared when the panel is
 * destroyed, so every handler checks them for null.
 */
#include "keying/uSystemType_GenericICPanel.h"

#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QSignalBlocker>

#include "data/PwTranslate.h"
#include "keying/uSystemType_GenericIC.h"
#include "keying/uSystemType_GenericInlinePanel.h"
#include "ui/uDialogs.h"
#include "ui/uEditColors.h"
#include "ui/uGuiLayer.h"
#include "ui/uLayoutGrid.h"

namespace {

using GenericInlinePanel::DigitsWidth;
using GenericInlinePanel::KSpacing;

// Looks up a label by object name among the group's direct children only; null when the group is
// null or holds no such label.
QLabel* Caption(QWidget* group, const char* name)
{
    return group ? group->findChild<QLabel*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly) : nullptr;
}

// Only controls marked auto-size are shrunk or grown to their size hint; the others keep the size
// they have.
void NaturalSize(QWidget* control)
{
    if (control && IsAutoSize(control))
        control->adjustSize();
}

// Top edge that centres a widget of this height on the rect, with integer halves: a rect at y 10
// and 24 high with a 20-high widget gives 10 + 12 - 10 = 12.
int CentredTop(const QRect& on, int height)
{
    return on.y() + on.height() / 2 - height / 2;
}

// Without a translator the code itself is shown.
QString Phrase(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

} // namespace

namespace ICPanel {

// Adds a missing value, assuming the items are already in ascending value order: with items 0 to 4
// and value 7 it goes in at index 5, with value -1 at index 0. Signals are blocked only for the
// insert, so adding an item fires no selection handler; the value is then selected whether it was
// added or already present.
void EnsureListValue(QComboBox* list, qint32 value, const QString& caption)
{
    if (!list)
        return;
    if (list->findData(value) < 0) {
        // Keep the items in value order, the stored value among them.
        int at = 0;
        while (at < list->count() && list->itemData(at).toInt() < value)
            ++at;
        const QSignalBlocker block(list);
        list->insertItem(at, caption, value);
    }
    TSystemType_GenericInline::SelectComboValue(list, value);
}

// Lays out a reduced set of generic rows and does nothing unless the listed controls exist. The
// master-key edit is sized for 16 digits and the cut-symbol edit for 10. The random-order button
// takes the cut-symbol edit's width and sits right of the order edit, centred on it.
void LayoutReducedGeneric(TSystemType_GenericInline& t)
{
    QWidget* group = t.gbSettings;
    if (!group || !t.cmbNumberPins || !t.edtMasterKey || !t.btnRandomMK || !t.cbxReverseBitting || !t.lblPreset ||
        !t.edtCutSymbols || !t.edtCylinderOrder || !t.btnRandomCylinderOrder)
        return;
    const int digit = DigitsWidth(t.edtMasterKey, 1);
    GenericInlinePanel::SetEditTextWidth(t.edtMasterKey, 16 * digit);
    GenericInlinePanel::SetEditTextWidth(t.edtCutSymbols, 10 * DigitsWidth(t.edtCutSymbols, 1));
    t.edtCylinderOrder->resize(t.edtCylinderOrder->sizeHint());
    NaturalSize(t.btnRandomCylinderOrder);
    t.btnRandomCylinderOrder->resize(t.edtCutSymbols->width(), t.btnRandomCylinderOrder->height());

    TLayoutGrid grid;
    grid.LeftOrigin = GetBorderSpacing(group).InnerBorder;
    grid.TopOrigin = GetBorderSpacing(group).InnerBorder;
    GenericInlinePanel::ArrangeSettingsRows(grid, {{Caption(group, "lblNumberPins"), t.cmbNumberPins},
                                                   {Caption(group, "lblDeepestFirstCut"), t.cmbDeepestFirstCut},
                                                   {Caption(group, "lblMinCutDif"), t.cmbMinCutDiff},
                                                   {Caption(group, "lblMinPinSize"), t.cmbMinPinSize},
                                                   {Caption(group, "lblMaxAdjDiff"), t.cmbMaxAdjDiff},
                                                   {Caption(group, "lblMaxAlikeAdjCuts"), t.cmbMaxAlikeAdjCuts},
                                                   {Caption(group, "lblCylinderOrder"), t.edtCylinderOrder}});

    GenericInlinePanel::PlaceMasterKeyColumn(t, group);
    const QRect order = t.edtCylinderOrder->geometry();
    t.btnRandomCylinderOrder->move(order.x() + order.width() + KSpacing,
                                   CentredTop(order, t.btnRandomCylinderOrder->height()));
    GenericInlinePanel::FitGroupToContent(grid, group);
}

// An 18-point auto-sized title at the panel's top left, named so it can be found again.
QLabel* AddTitle(QWidget* panel, const QString& name, const QString& phraseCode)
{
    auto* title = new QLabel(Phrase(phraseCode), panel);
    title->setObjectName(name);
    QFont font = title->font();
    font.setPointSize(18);
    title->setFont(font);
    SetAutoSize(title, true);
    title->adjustSize();
    title->move(0, 0);
    return title;
}

// Visible groups are stacked at x 0 from just below the title, each KSpacing below the previous
// one; hidden or null groups are skipped and leave no gap.
void StackBelow(QWidget* title, const std::vector<QWidget*>& groups)
{
    int top = title ? title->y() + title->height() + KSpacing : 0;
    for (QWidget* group : groups)
        if (group && !group->isHidden()) {
            group->move(0, top);
            top = group->y() + group->height() + KSpacing;
        }
}

} // namespace ICPanel

// Runs when the panel is destroyed, so that later setters and handlers see null and leave the
// deleted widgets alone.
void TSystemType_GenericIC::ForgetICControls()
{
    gbInterchangeableCore = nullptr;
    cmbICStackHeight = nullptr;
    cmbICGap = nullptr;
    cmbICFirstChamber = nullptr;
    cmbICLastChamber = nullptr;
    edtICControlCode = nullptr;
    btnICRandomControlCode = nullptr;
}

// The edit shows the display order, not the stored one. It is written only when it differs, with
// signals blocked, so showing the stored key is not taken as a change.
void TSystemType_GenericIC::ShowControlCode()
{
    if (!edtICControlCode)
        return;
    const QString text = ApplyReverseBitting(ICControlCode);
    if (edtICControlCode->text() != text) {
        const QSignalBlocker block(edtICControlCode);
        edtICControlCode->setText(text);
    }
}

// The IC controls are locked or unlocked together while HasRelease() holds, after the generic
// controls.
void TSystemType_GenericIC::UpdateSettingsEnabled()
{
    TSystemType_GenericInline::UpdateSettingsEnabled();
    GenericInlinePanel::LockByRelease({cmbICStackHeight, cmbICGap, cmbICFirstChamber, cmbICLastChamber,
                                       edtICControlCode, btnICRandomControlCode},
                                      HasRelease());
}

// Example: with DeepestCut 9 and gap 1 the caption reads 10; the sum is taken in 64 bits.
QString TSystemType_GenericIC::GapCaption(qint32 gap) const
{
    // Where the control line lies: this many steps above the control key's cut.
    return QString::number(qint64(DeepestCut) + gap);
}

// Rebuilt from scratch because the captions depend on DeepestCut. Signals are blocked so that
// clearing the list does not fire a read of an empty selection.
void TSystemType_GenericIC::FillICGapCombo()
{
    if (!cmbICGap)
        return;
    const QSignalBlocker block(cmbICGap);
    cmbICGap->clear();
    for (qint32 gap = 0; gap <= 4; ++gap)
        cmbICGap->addItem(GapCaption(gap), gap);
    // A stored gap outside the list stays among the items, so that a reading of the panel keeps it.
    ICPanel::EnsureListValue(cmbICGap, ICGap, GapCaption(ICGap));
}

// A new random key is stored only without a release; the display is refreshed either way.
void TSystemType_GenericIC::RandomControlCodeClick(QObject* sender)
{
    if (!HasRelease())
        SetICControlCode(CutsToText(RandomControlKey()));
    ControlCodeChanged(sender);
}

// Without a release the stored key is shown, marked red if it breaks the rules, and a save is
// scheduled. With a release the stored key is shown unmarked and the edit stays locked.
void TSystemType_GenericIC::ControlCodeChanged(QObject*)
{
    if (!HasRelease()) {
        // Checked again under the current settings and master key.
        ShowStoredControlKey();
        if (edtICControlCode)
            edtICControlCode->update();
        RestartSaveTimer(true);
    } else if (edtICControlCode) {
        ShowControlCode();
        SetEditRefused(edtICControlCode, false);
        GenericInlinePanel::LockByRelease({edtICControlCode}, true);
    }
}

namespace {

// The control key a typed text (display order) stands for, in stored order.
QString TypedControlKey(TSystemType_GenericIC& t, const QString& shown)
{
    // Only a text that yields at least one cut is accepted as a typed key.
    return t.TypedKey(shown, [&t](const QString& text) { return !t.TextToCuts(text).empty(); });
}

} // namespace

// The red mark is judged on ControlCuts, not on the text in the edit.
void TSystemType_GenericIC::ShowStoredControlKey()
{
    ShowControlCode();
    SetEditRefused(edtICControlCode, !IsValidControlKey(ControlCuts));
}

// Live feedback only: the typed key is marked red when ControlKeyFault finds a fault, and nothing
// is stored.
void TSystemType_GenericIC::ControlKeyTyped()
{
    if (edtICControlCode && !HasRelease())
        SetEditRefused(edtICControlCode, !ControlKeyFault(TypedControlKey(*this, edtICControlCode->text())).isEmpty());
}

// Nothing happens while the edit still shows the stored key in display order.
void TSystemType_GenericIC::ControlKeyEditingDone()
{
    if (!edtICControlCode || HasRelease())
        return;
    const QString shown = edtICControlCode->text();
    const QString stored = ApplyReverseBitting(ICControlCode);
    if (shown == stored)
        return;
    const QString text = TypedControlKey(*this, shown);
    const QString fault = ControlKeyFault(text);
    // A valid key different from the stored one is stored only through ConfirmSettingsChange. A
    // text that stands for the stored key just gets shown again in its stored form.
    if (fault.isEmpty()) {
        if (text != ICControlCode)
            ConfirmSettingsChange([this, text] {
                SetICControlCode(text);
                ControlCodeChanged(edtICControlCode);
            });
        ShowStoredControlKey();
        return;
    }
    // The stored key is put back before the warning, so the refused text does not stay in the
    // edit. An empty entry gets its own message; otherwise the message names the typed key in
    // display order, the fault and the stored key.
    ShowStoredControlKey();
    const QString why =
        text.isEmpty() ? TrFormat(QStringLiteral("ControlKey_Empty"), {stored})
                       : TrFormat(QStringLiteral("ControlKey_Refused"), {ApplyReverseBitting(text), fault, stored});
    PwMessageDlg(SettingsPanel ? SettingsPanel->window() : nullptr, TrFormat(QStringLiteral("Warning")), why, mtWarning,
                 mbOK);
}

// Returns true only when the edit shows something other than the stored key, so Esc is consumed
// here; false lets Esc go on to other handlers.
bool TSystemType_GenericIC::ControlKeyEscape(bool restore)
{
    if (!edtICControlCode || edtICControlCode->text() == ApplyReverseBitting(ICControlCode))
        return false;
    if (restore)
        ShowStoredControlKey();
    return true;
}

// The order stack height, gap, first chamber, last chamber must match what RestoreSettings reads.
void TSystemType_GenericIC::RememberSettings(RSettingsMemo& memo)
{
    TSystemType_GenericInline::RememberSettings(memo);
    memo.Numbers = {ICStackHeight, ICGap, ICFirstChamber, ICLastChamber};
    memo.Text = ICControlCode;
}

void TSystemType_GenericIC::RestoreSettings(const RSettingsMemo& memo)
{
    TSystemType_GenericInline::RestoreSettings(memo);
    // A memo without exactly four numbers leaves the IC fields as they are.
    if (memo.Numbers.size() == 4) {
        // As they were: a gap of 0 and the "Last" chamber do not survive the setters.
        ICStackHeight = memo.Numbers[0];
        ICGap = memo.Numbers[1];
        ICFirstChamber = memo.Numbers[2];
        ICLastChamber = memo.Numbers[3];
    }
    // The gap list is refilled so that a restored gap outside 0 to 4 appears as an item before the
    // lists select the restored values.
    FillICGapCombo();
    for (auto [list, value] :
         {std::pair{cmbICStackHeight, ICStackHeight}, std::pair{cmbICGap, ICGap},
          std::pair{cmbICFirstChamber, ICFirstChamber}, std::pair{cmbICLastChamber, ICLastChamber}})
        SelectComboValue(list, value);
    // The red mark is set after SetICControlCode, and it tests ControlCuts.
    SetICControlCode(memo.Text);
    SetEditRefused(edtICControlCode, !IsValidControlKey(ControlCuts));
}

void TSystemType_GenericIC::ReadControls(QObject* sender)
{
    TSystemType_GenericInline::ReadControls(sender);
    if (!HasRelease() && SettingsPanel) {
        // A list without a selection keeps the stored value.
        for (auto [list, field] :
             {std::pair{cmbICStackHeight, &ICStackHeight}, std::pair{cmbICGap, &ICGap},
              std::pair{cmbICFirstChamber, &ICFirstChamber}, std::pair{cmbICLastChamber, &ICLastChamber}})
            if (list && list->currentIndex() >= 0)
                *field = GetComboValue(list);
    }
    // These clamps run even with a release. Example with NumberPins 6, first 5 and last 4: first
    // becomes 4, then last (4 < 5) becomes 5, which is within 6. A last chamber of 0 ("Last") is
    // left alone by the lower bound.
    if (ICFirstChamber > NumberPins - 2)
        SetICFirstChamber(NumberPins - 2);
    if (ICLastChamber != 0 && ICLastChamber < ICFirstChamber + 1)
        SetICLastChamber(ICFirstChamber + 1);
    if (ICLastChamber > NumberPins)
        SetICLastChamber(NumberPins);
    // The gap captions depend on the settings just read, so a change from the cut-symbol edit
    // refills the gap list.
    if (sender != nullptr && sender == edtCutSymbols)
        FillICGapCombo();
    ControlCodeChanged(sender);
}

// Lays out the four lists as rows, places the control-key caption and edit beside them and the
// random button under the edit, then fits the group. Nothing is done unless every IC control
// exists.
void TSystemType_GenericIC::LayoutICControls(QObject*)
{
    QWidget* group = gbInterchangeableCore;
    if (!group || !cmbICStackHeight || !cmbICGap || !cmbICFirstChamber || !cmbICLastChamber || !edtICControlCode ||
        !btnICRandomControlCode)
        return;
    GenericInlinePanel::SetEditTextWidth(edtICControlCode, 16 * DigitsWidth(edtICControlCode, 1));
    TLayoutGrid grid;
    grid.LeftOrigin = GetBorderSpacing(group).InnerBorder;
    grid.TopOrigin = GetBorderSpacing(group).InnerBorder;
    grid.SetColAlign(2, 0);
    GenericInlinePanel::ArrangeSettingsRows(grid, {{Caption(group, "lblICStackHeight"), cmbICStackHeight},
                                                   {Caption(group, "lblICGap"), cmbICGap},
                                                   {Caption(group, "lblICFirstChamber"), cmbICFirstChamber},
                                                   {Caption(group, "lblICLastChamber"), cmbICLastChamber}});
    // "Last" needs more room than a number.
    const int lastWidth = QFontMetrics(cmbICLastChamber->font())
                              .horizontalAdvance(Phrase(QStringLiteral("Last")) + QStringLiteral("00000"));
    // The grid is arranged again only when the last-chamber list had to widen, so the other rows
    // follow its new width.
    if (lastWidth > cmbICLastChamber->width()) {
        cmbICLastChamber->resize(lastWidth, cmbICLastChamber->height());
        grid.Arrange();
    }
    const QRect stack = cmbICStackHeight->geometry();
    // The caption goes 20 pixels right of the wider of the stack and last-chamber lists, centred
    // on the stack row, with the edit directly beneath it.
    if (QLabel* caption = Caption(group, "lblICControlCode")) {
        NaturalSize(caption);
        caption->move(stack.x() + std::max(stack.width(), cmbICLastChamber->width()) + 20,
                      CentredTop(stack, caption->height()));
        edtICControlCode->move(caption->x(), caption->y() + caption->height());
    }
    const QRect edit = edtICControlCode->geometry();
    NaturalSize(btnICRandomControlCode);
    // The button's right edge lines up with the edit's right edge.
    btnICRandomControlCode->move(edit.x() + edit.width() - btnICRandomControlCode->width(),
                                 edit.y() + edit.height() + KSpacing);
    GenericInlinePanel::FitGroupToContent(grid, group);
}

void TSystemType_GenericIC::ArrangeICGroup()
{
    // Needs the panel and both groups; otherwise the group keeps its place.
    if (!SettingsPanel || !gbSettings || !gbInterchangeableCore)
        return;
    gbInterchangeableCore->move(0, gbSettings->y() + gbSettings->height() + KSpacing);
    GenericInlinePanel::FitPanelToContent(SettingsPanel);
}

// Adds the core group to the generic panel and wires its controls. The destroyed handler uses
// SaveTimer as context, so it runs only while SaveTimer still exists.
void TSystemType_GenericIC::CreateSettingsPanel(QWidget* owner)
{
    TSystemType_GenericInline::CreateSettingsPanel(owner);
    SetNumberPins(NumberPins);
    QWidget* panel = SettingsPanel;
    QObject::connect(panel, &QObject::destroyed, SaveTimer, [this] { ForgetICControls(); });

    auto* group = new QGroupBox(panel);
    group->setObjectName(QStringLiteral("gbInterchangeableCore"));
    SetInnerBorder(group, KSpacing);
    gbInterchangeableCore = group;

    CreateLabel(group, QStringLiteral("lblICStackHeight"));
    cmbICStackHeight = CreateCombo(group, 11, 30, ICStackHeight);
    cmbICStackHeight->setObjectName(QStringLiteral("cmbICStackHeight"));
    CreateLabel(group, QStringLiteral("lblICGap"));
    // Created empty-ranged here; FillICGapCombo supplies the items and their captions.
    cmbICGap = CreateCombo(group, 0, -1, 0);
    cmbICGap->setObjectName(QStringLiteral("cmbICGap"));
    FillICGapCombo();
    CreateLabel(group, QStringLiteral("lblICFirstChamber"));
    cmbICFirstChamber = CreateCombo(group, 1, 14, ICFirstChamber);
    cmbICFirstChamber->setObjectName(QStringLiteral("cmbICFirstChamber"));
    CreateLabel(group, QStringLiteral("lblICLastChamber"));
    // The value 0 is shown as the translated "Last"; the other items run from 3 to 16.
    std::vector<qint32> values{0};
    QStringList captions{Phrase(QStringLiteral("Last"))};
    for (qint32 v = 3; v <= 16; ++v) {
        values.push_back(v);
        captions << QString::number(v);
    }
    cmbICLastChamber = CreateCmb(group, captions, values, ICLastChamber);
    cmbICLastChamber->setObjectName(QStringLiteral("cmbICLastChamber"));

    auto* code = CreateLabel(group, QStringLiteral("lblICControlCode"));
    SetBorderAround(code, KSpacing);
    // Shows the stored key in display order, in the master-key edit's font when that edit exists.
    edtICControlCode = new QLineEdit(ApplyReverseBitting(ICControlCode), group);
    edtICControlCode->setObjectName(QStringLiteral("edtICControlCode"));
    if (edtMasterKey)
        edtICControlCode->setFont(edtMasterKey->font());
    code->setBuddy(edtICControlCode);
    PwConnect(edtICControlCode, &QLineEdit::textEdited, edtICControlCode,
              [this](const QString&) { ControlKeyTyped(); });
    PwConnectAfter(edtICControlCode, &QLineEdit::editingFinished, edtICControlCode,
                   [this] { ControlKeyEditingDone(); });
    GenericInlinePanel::EditKeyPress(edtICControlCode);
    GenericInlinePanel::OnEscape(edtICControlCode, [this](bool restore) { return ControlKeyEscape(restore); });
    btnICRandomControlCode = new QPushButton(group);
    btnICRandomControlCode->setObjectName(QStringLiteral("btnICRandomControlCode"));
    GenericInlinePanel::NameAfterCaptionOf(btnICRandomControlCode, code);
    SetAutoSize(btnICRandomControlCode, true);
    // A random key is drawn only after ConfirmSettingsChange lets the change through.
    PwConnect(btnICRandomControlCode, &QPushButton::clicked, btnICRandomControlCode,
              [this](bool) { ConfirmSettingsChange([this] { RandomControlCodeClick(btnICRandomControlCode); }); });

    for (auto [name, list] :
         {std::pair{"lblICStackHeight", cmbICStackHeight}, std::pair{"lblICGap", cmbICGap},
          std::pair{"lblICFirstChamber", cmbICFirstChamber}, std::pair{"lblICLastChamber", cmbICLastChamber}})
        if (QLabel* label = Caption(group, name))
            label->setBuddy(list);

    if (Translator)
        Translator->TranslateComponent(group);
    // Building the panel shows the stored control key; it changes nothing that needs saving.
    SetEditRefused(edtICControlCode, !IsValidControlKey(ControlCuts));
    // One pass for the whole panel in place of the generic one, which would place the groups first without the core.
    GenericInlinePanel::RemoveLayoutChangeHandlers(panel);
    // The one handler relays out the generic part, then the core controls, then moves the group
    // under the generic group; that order matters because ArrangeICGroup reads gbSettings' final
    // height.
    GenericInlinePanel::OnLayoutChange(panel, {panel, gbPresets, gbSettings, group}, [this](QObject* sender) {
        GenericInlinePanel::RelayoutPanel(*this, sender);
        LayoutICControls(sender);
        ArrangeICGroup();
    });
    // The same three steps run once now, so the new panel is laid out before any layout change
    // arrives.
    GenericInlinePanel::RelayoutPanel(*this, group);
    LayoutICControls(group);
    ArrangeICGroup();
}
