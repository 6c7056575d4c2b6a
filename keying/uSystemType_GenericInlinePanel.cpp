/*
 * Builds the generic inline type's settings panel, keeps it laid out as fonts and captions change,
 * and carries edits from its controls into the settings. Small event filters give the edits their
 * Enter and Esc behaviour, and a watcher reruns the grid layout on resizes and layout requests.
 * Lists, buttons and finished edits go through ConfirmSettingsChange and TakeSettingsChange.
 * TakeSettingsChange snapshots CodedFit, applies the change and, if SettingsChangeLoss has a
 * question, holds saving back and asks it after the event. The answer either approves what was
 * lost or restores the settings remembered beforehand. When the panel is destroyed, ForgetControls
 * nulls every control pointer, which is why each handler first checks its control.
 */
#include "keying/uSystemType_GenericInlinePanel.h"

#include <algorithm>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include "data/PwTranslate.h"
#include "data/uPwException.h"
#include "keying/uSystemTypeHost.h"
#include "keying/uSystemType_GenericInline.h"
#include "ui/uDialogs.h"
#include "ui/uGuiLayer.h"
#include "ui/uLayoutGrid.h"

namespace {

using GenericInlinePanel::DigitsWidth;
using GenericInlinePanel::KSpacing;

// Red marks a refused value; otherwise the base colour is taken from the style's standard palette,
// not from whatever the edit carried before.
void SetRefused(QLineEdit* edit, bool refused)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base,
                     refused ? QColor(255, 0, 0) : edit->style()->standardPalette().color(QPalette::Base));
    edit->setPalette(palette);
}

// Replaces the text of an edit without firing its handlers, keeping the cursor where it can.
void ShowText(QLineEdit* edit, const QString& text)
{
    // An unchanged text is left alone, so the cursor and the edit's state are untouched.
    if (!edit || edit->text() == text)
        return;
    // Blocked so that setting the text fires no handler that would read it back as typed input.
    const QSignalBlocker block(edit);
    const int cursor = edit->cursorPosition();
    edit->setText(text);
    // The cursor is clamped to the new length: at 6 in a text that becomes 4 characters long, it
    // ends at 4.
    edit->setCursorPosition(std::min<int>(cursor, static_cast<int>(text.size())));
}

// Keeps Enter and Return inside a line edit, so that finishing an entry does not also press the
// dialog's default button.
class TEnterSwallower : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // The edit still sees the key (it ends the editing) but ignores it, which would pass it on to the parents
        // up to the dialog.
        watched->event(event);
        event->accept();
        return true;
    }
};

// Esc in an edit puts back what it stood for, as in the grids, and goes no further; without anything to put back it
// passes on. restore(false) only tells whether there is something, restore(true) puts it back.
class TEscapeRestorer : public QObject
{
public:
    // restore is called with false on the shortcut override and with true on the key press that
    // follows.
    TEscapeRestorer(QObject* parent, std::function<bool(bool)> restore) : QObject(parent), FRestore(std::move(restore))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const bool press = event->type() == QEvent::KeyPress;
        // Only the Cancel key sequence is handled, on both the override and the press; everything
        // else goes through unchanged.
        if ((!press && event->type() != QEvent::ShortcutOverride) ||
            !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel))
            return false;
        bool taken = false;
        PwGuard([&] { taken = FRestore(press); });
        if (taken)
            event->accept();
        // A shortcut override accepted only claims the key for the edit; the press that follows restores.
        return taken && press;
    }

private:
    std::function<bool(bool)> FRestore;
};

// Reruns a layout handler when any watched widget is resized, shown or asks for a layout. The
// watcher is a child of owner and so lives as long as it does.
class TLayoutWatcher : public QObject
{
public:
    TLayoutWatcher(QWidget* owner, const std::vector<QWidget*>& watched, std::function<void(QObject*)> handler)
        : QObject(owner), FHandler(std::move(handler))
    {
        for (QWidget* w : watched)
            if (w) {
                // Held through QPointer, so a watched widget that is deleted first is skipped
                // rather than touched.
                FWatched.emplace_back(w);
                w->installEventFilter(this);
            }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            // FRunning stops re-entry: the handler moves and resizes the watched widgets, and the
            // resulting Resize events come straight back to this filter.
            if (!FRunning) {
                FRunning = true;
                PwGuard([&] { FHandler(watched); });
                // The pass placed everything as it stands now: a request that its own captions and groups posted
                // on the way would only start the same pass again, and that one the next.
                for (const QPointer<QWidget>& w : FWatched)
                    if (w)
                        QCoreApplication::removePostedEvents(w, QEvent::LayoutRequest);
                FRunning = false;
            }
            break;
        default:
            break;
        }
        // Never filtered: the widgets still handle their own resize, show and layout events.
        return false;
    }

private:
    std::function<void(QObject*)> FHandler;
    std::vector<QPointer<QWidget>> FWatched;
    bool FRunning = false;
};

// Looks only among direct children by object name; without such a label the result is null, and
// callers check for it.
QLabel* Caption(QWidget* group, const char* name)
{
    return group->findChild<QLabel*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

// Controls that size themselves take their natural size before they are placed.
void NaturalSize(QWidget* control)
{
    if (control && IsAutoSize(control))
        control->adjustSize();
}

// Top that centres height on the rect: a rect at y 10, 24 high, and a height of 20 give 10 + 12 -
// 10 = 12.
int CentredTop(const QRect& on, int height)
{
    return on.y() + on.height() / 2 - height / 2;
}

} // namespace

namespace GenericInlinePanel {

void EditKeyPress(QLineEdit* edit)
{
    // The filter is a child of the edit and is deleted with it.
    edit->installEventFilter(new TEnterSwallower(edit));
}

void OnLayoutChange(QWidget* owner, const std::vector<QWidget*>& watched, std::function<void(QObject*)> handler)
{
    // The watcher owns itself through owner; RemoveLayoutChangeHandlers deletes the ones on an
    // owner.
    new TLayoutWatcher(owner, watched, std::move(handler));
}

void OnEscape(QLineEdit* edit, std::function<bool(bool)> restore)
{
    edit->installEventFilter(new TEscapeRestorer(edit, std::move(restore)));
}

void LinkCaption(QWidget* caption, QWidget* control)
{
    // The row's caption names its control for screen readers (and gives its mnemonic). Set again, a buddy takes its
    // shortcut anew and asks for a new layout.
    if (auto* label = qobject_cast<QLabel*>(caption); label && control && label->buddy() != control)
        label->setBuddy(control);
}

void NameAfterCaptionOf(QWidget* control, QWidget* caption, const QString& ownPhrase)
{
    // Several buttons read "Random": each is told apart by the caption of what it fills.
    const QPointer<QWidget> of(caption);
    const QPointer<QWidget> self(control);
    // Qt names a list by its value on this platform and reads its caption from a label: the list gets a label
    // of its own, not shown, that carries the name.
    QPointer<QLabel> listCaption;
    // The hidden caption is created only for a list with a parent, named '_' + the list's name +
    // "Caption", and is updated each time the name is computed.
    if (qobject_cast<QComboBox*>(control) && control->parentWidget()) {
        listCaption = new QLabel(control->parentWidget());
        listCaption->setObjectName(QLatin1Char('_') + control->objectName() + QStringLiteral("Caption"));
        listCaption->hide();
        listCaption->setBuddy(control);
    }
    NameAfterCaptions(
        control,
        [of, self, ownPhrase, listCaption] {
            // Without a translator the fallback text is used; for ownPhrase that fallback is
            // empty.
            const auto tr = [](const char* code, const char* fallback) {
                return Translator ? Translator->Translate(QString::fromLatin1(code)) : QString::fromLatin1(fallback);
            };
            // The second part is the control's own caption unless ownPhrase names a phrase to
            // translate. For example, caption "Master key" and own text "Random" give "Master key:
            // Random" under the "%s: %s" fallback.
            const QString own = ownPhrase.isEmpty() ? CaptionText(self) : tr(ownPhrase.toLatin1().constData(), "");
            const QString name = PascalFormat(tr("Accessible.ControlOf", "%s: %s"), {CaptionText(of), own});
            if (listCaption)
                listCaption->setText(name);
            return name;
        },
        {caption, control});
}

// Enables or disables the controls and swaps their tips. While locked, each control and each
// focusable control inside it shows the release hint as its tip and accessible description.
void LockByRelease(std::initializer_list<QWidget*> controls, bool locked)
{
    // The control's own tip (a phrase's hint) comes back once the lock goes.
    static const char* const OwnTip = "_pwOwnToolTip";
    const QString why = TrFormat(QStringLiteral("Hint.LockedByRelease"));
    const auto say = [&](QWidget* w) {
        // The property marks a control as locked. Locking it twice keeps the first saved tip
        // rather than saving the lock hint over it; unlocking restores that tip and clears the
        // property.
        const bool shown = w->property(OwnTip).isValid();
        if (locked) {
            if (!shown)
                w->setProperty(OwnTip, w->toolTip());
            w->setToolTip(why);
            w->setAccessibleDescription(why);
        } else if (shown) {
            w->setToolTip(w->property(OwnTip).toString());
            w->setProperty(OwnTip, QVariant());
            w->setAccessibleDescription(QString());
        }
    };
    for (QWidget* w : controls) {
        if (!w)
            continue;
        w->setEnabled(!locked);
        say(w);
        // A group's controls are greyed with it and say so too.
        for (QWidget* inner : w->findChildren<QWidget*>())
            if (inner->focusPolicy() != Qt::NoFocus)
                say(inner);
    }
}

int DigitsWidth(const QWidget* fontOf, int count)
{
    // Width of count zeros in fontOf's font; the layout sizes edits and lists in these units.
    return QFontMetrics(fontOf->font()).horizontalAdvance(QString(count, QLatin1Char('0')));
}

void SetEditTextWidth(QLineEdit* edit, int textWidth)
{
    // An edit's size hint is 17 widths of "x" plus its frame and text margins.
    const QSize hint = edit->sizeHint();
    // Frame is the part of the hint beyond 17 x widths, never below 0. With a hint of 150 and an x
    // 8 wide, the frame is 14, so a text width of 128 gives 142.
    const int frame = hint.width() - 17 * QFontMetrics(edit->font()).horizontalAdvance(QLatin1Char('x'));
    edit->resize(textWidth + std::max(frame, 0), hint.height());
}

void ArrangeSettingsRows(TLayoutGrid& grid, const std::vector<TSettingsRow>& rows)
{
    // Each row is a caption and its control; a row without a caption still places its control.
    // Lists are made 7 digits wide, keeping their hinted height.
    for (const auto& [caption, control] : rows) {
        if (caption) {
            SetBorderAround(caption, KSpacing);
            NaturalSize(caption);
        }
        LinkCaption(caption, control);
        if (auto* list = qobject_cast<QComboBox*>(control))
            list->resize(DigitsWidth(list, 7), list->sizeHint().height());
        grid.AddControls({caption, control});
    }
    grid.SetRowAlign(1, -1);
    grid.Arrange();
}

// Sizes the group to the grid's fitted size, grown to cover every visible direct child. The growth
// adds the inner border plus the frame that lies right of and below the client rect.
void FitGroupToContent(TLayoutGrid& grid, QWidget* group)
{
    // Sized once to its final size: a size or minimum set and then changed again would ask the panel for the next
    // layout pass, which would do the same.
    QSize size = grid.FittedSize(group);
    QRect content;
    for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            content |= child->geometry();
    if (!content.isNull()) {
        const QRect client = ClientRect(group);
        const int inner = GetBorderSpacing(group).InnerBorder;
        const int rightFrame = group->width() - (client.x() + client.width());
        const int bottomFrame = group->height() - (client.y() + client.height());
        size = size.expandedTo(QSize(content.x() + content.width() + inner + rightFrame,
                                     content.y() + content.height() + inner + bottomFrame));
    }
    group->setMinimumSize(size);
    group->resize(size);
}

void PlaceMasterKeyColumn(TSystemType_GenericInline& t, QWidget* group)
{
    // The column hangs from the pin-count list.
    const QRect pins = t.cmbNumberPins->geometry();
    // The caption sits 20 pixels right of the pin-count list, centred on it, and the edit goes
    // directly below the caption. Without the caption the edit keeps its place and the rest
    // follows it.
    if (QLabel* caption = Caption(group, "lblMasterKeyCode")) {
        LinkCaption(caption, t.edtMasterKey);
        NaturalSize(caption);
        caption->move(pins.x() + pins.width() + 20, CentredTop(pins, caption->height()));
        t.edtMasterKey->move(caption->x(), caption->y() + caption->height());
    }
    const QRect master = t.edtMasterKey->geometry();
    NaturalSize(t.btnRandomMK);
    // The random button is right-aligned under the edit, the check box goes below it, and the
    // word-wrapped preset label takes the edit's width and the height that width needs.
    t.btnRandomMK->move(master.x() + master.width() - t.btnRandomMK->width(), master.y() + master.height() + KSpacing);
    NaturalSize(t.cbxReverseBitting);
    t.cbxReverseBitting->move(master.x(), t.btnRandomMK->y() + t.btnRandomMK->height() + KSpacing);
    t.lblPreset->resize(master.width(), t.lblPreset->heightForWidth(master.width()));
    t.lblPreset->move(master.x(), t.cbxReverseBitting->y() + t.cbxReverseBitting->height() + KSpacing);
}

void SettingsGroupResize(TSystemType_GenericInline& t, QObject*)
{
    QWidget* group = t.gbSettings;
    // Returns early once any control is gone, as it is after ForgetControls.
    if (!group || !t.cmbNumberPins || !t.edtMasterKey || !t.btnRandomMK || !t.cbxReverseBitting || !t.lblPreset ||
        !t.edtCutSymbols || !t.edtCylinderOrder || !t.btnRandomCylinderOrder)
        return;
    // Edit widths in digits of the master key's (bold) font, so that the panel follows the font.
    const int digit = DigitsWidth(t.edtMasterKey, 1);
    // The master key edit has room for 16 digits and the cut symbols edit for 10; the cylinder
    // order edit keeps its own hint.
    SetEditTextWidth(t.edtMasterKey, 16 * digit);
    SetEditTextWidth(t.edtCutSymbols, 10 * digit);
    t.edtCylinderOrder->resize(t.edtCylinderOrder->sizeHint());

    TLayoutGrid grid;
    // Rows start inside the group's inner border on both axes.
    grid.LeftOrigin = GetBorderSpacing(group).InnerBorder;
    grid.TopOrigin = GetBorderSpacing(group).InnerBorder;
    ArrangeSettingsRows(grid, {{Caption(group, "lblNumberPins"), t.cmbNumberPins},
                               {Caption(group, "lblDeepestFirstCut"), t.cmbDeepestFirstCut},
                               {Caption(group, "lblMinCutDif"), t.cmbMinCutDiff},
                               {Caption(group, "lblMinPinSize"), t.cmbMinPinSize},
                               {Caption(group, "lblMaxAdjDiff"), t.cmbMaxAdjDiff},
                               {Caption(group, "lblMaxAlikeAdjCuts"), t.cmbMaxAlikeAdjCuts},
                               {Caption(group, "lblCutSymbols"), t.edtCutSymbols},
                               {Caption(group, "lblCylinderOrder"), t.edtCylinderOrder}});

    PlaceMasterKeyColumn(t, group);

    const QRect order = t.edtCylinderOrder->geometry();
    NaturalSize(t.btnRandomCylinderOrder);
    t.btnRandomCylinderOrder->move(order.x() + order.width() + KSpacing,
                                   CentredTop(order, t.btnRandomCylinderOrder->height()));

    // Runs last, after every control in the group has been placed.
    FitGroupToContent(grid, group);
}

} // namespace GenericInlinePanel

namespace {

// The panel sizes itself to its groups: the presets group on top, as wide as the panel, with its list filling
// it beside the button; the settings group below.
void ArrangePanel(TSystemType_GenericInline& t)
{
    // Returns early when the panel or any of these controls is gone.
    QWidget* panel = t.SettingsPanel;
    if (!panel || !t.gbPresets || !t.gbSettings || !t.cmbPresets || !t.btnPresets)
        return;
    NaturalSize(t.btnPresets);
    const int listHeight = t.cmbPresets->sizeHint().height();
    // A row fits the taller of the list and the button plus spacing above and below: with a list
    // 24 high, a button 28 high and spacing 4, the row is 36.
    const int rowHeight = std::max(listHeight, t.btnPresets->height()) + 2 * KSpacing;
    const QRect frame = ClientRect(t.gbPresets);
    // The group's frame is what its width and height exceed its client rect by.
    const int frameWidth = t.gbPresets->width() - frame.width();
    const int frameHeight = t.gbPresets->height() - frame.height();
    const int presetsWidth = frameWidth + DigitsWidth(t.cmbPresets, 7) + t.btnPresets->width() + 3 * KSpacing;
    // The presets group is as wide as the settings group, or wider when the list needs 7 digits
    // beside the button.
    const int width = std::max(t.gbSettings->width(), presetsWidth);

    t.gbPresets->setGeometry(0, 0, width, frameHeight + rowHeight);
    const QRect client = ClientRect(t.gbPresets);
    const QRect row(client.x(), client.y(), client.width(), rowHeight);
    t.btnPresets->move(row.x() + row.width() - KSpacing - t.btnPresets->width(),
                       CentredTop(row, t.btnPresets->height()));
    const int listLeft = row.x() + KSpacing;
    // The button is pinned to the row's right end; the list runs from one spacing inside the left
    // edge to one spacing before the button.
    t.cmbPresets->setGeometry(listLeft, CentredTop(row, listHeight), t.btnPresets->x() - KSpacing - listLeft,
                              listHeight);

    // The settings group goes below the presets group, so its width must already be final, which
    // RelayoutPanel ensures by sizing it first.
    t.gbSettings->move(0, t.gbPresets->height() + KSpacing);
    GenericInlinePanel::FitPanelToContent(panel);
}

} // namespace

namespace GenericInlinePanel {

void FitPanelToContent(QWidget* panel)
{
    // Derived types add groups of their own to the panel: it holds every visible child.
    QSize size(0, 0);
    // Each visible direct child extends the size to its right and bottom edges, measured from the
    // panel's origin.
    for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            size = size.expandedTo(QSize(child->x() + child->width(), child->y() + child->height()));
    panel->setMinimumSize(size);
    panel->resize(size);
}

void RelayoutPanel(TSystemType_GenericInline& t, QObject* sender)
{
    if (!t.SettingsPanel)
        return;
    // The settings group is sized first, because ArrangePanel takes its width.
    SettingsGroupResize(t, sender);
    ArrangePanel(t);
}

void RemoveLayoutChangeHandlers(QWidget* owner)
{
    // The list is copied before deleting, since each delete removes a child from the owner. Only
    // direct children that are layout watchers go.
    const QObjectList children = owner->children();
    for (QObject* child : children)
        if (dynamic_cast<TLayoutWatcher*>(child))
            delete child;
}

} // namespace GenericInlinePanel

using GenericInlinePanel::RelayoutPanel;

QWidget* TSystemType::GetSettingsPanel()
{
    // The base type hands back whatever panel it holds, null included.
    return SettingsPanel;
}

void TSystemType::FreeSettingsPanel()
{
    // The guard is empty when the panel went with a page already.
    delete SettingsPanel.data();
    SettingsPanel = nullptr;
}

void TSystemType::UpdateSettingsEnabled()
{
    // The base type locks its whole panel while there is a release.
    GenericInlinePanel::LockByRelease({SettingsPanel.data()}, HasRelease());
}

QWidget* TSystemType_GenericInline::GetSettingsPanel()
{
    // The panel is created lazily without an owner; after creating it, the release state is
    // applied to its controls.
    if (!SettingsPanel) {
        CreateSettingsPanel(nullptr);
        UpdateSettingsEnabled();
    }
    return SettingsPanel;
}

void TSystemType_GenericInline::ForgetControls()
{
    // Called when the panel is destroyed. Every handler and ShowInControl checks its control, so
    // after this they do nothing.
    gbPresets = nullptr;
    cmbPresets = nullptr;
    btnPresets = nullptr;
    gbSettings = nullptr;
    cmbNumberPins = nullptr;
    edtCutSymbols = nullptr;
    cmbDeepestFirstCut = nullptr;
    cmbMinCutDiff = nullptr;
    cmbMinPinSize = nullptr;
    cmbMaxAdjDiff = nullptr;
    cmbMaxAlikeAdjCuts = nullptr;
    edtMasterKey = nullptr;
    btnRandomMK = nullptr;
    cbxReverseBitting = nullptr;
    lblPreset = nullptr;
    edtCylinderOrder = nullptr;
    btnRandomCylinderOrder = nullptr;
}

void TSystemType_GenericInline::ShowInControl(TControl control)
{
    // Shows one setting in its control without firing that control's handler. A list whose values
    // do not include the setting keeps its selection.
    switch (control) {
    case TControl::NumberPins:
        SelectComboValue(cmbNumberPins, NumberPins);
        break;
    case TControl::CutSymbols:
        ShowText(edtCutSymbols, CutSymbols);
        break;
    case TControl::DeepestFirstCut:
        SelectComboValue(cmbDeepestFirstCut, DeepestFirstCut);
        break;
    case TControl::MinCutDiff:
        SelectComboValue(cmbMinCutDiff, MinCutDiff);
        break;
    case TControl::MinPinSize:
        SelectComboValue(cmbMinPinSize, MinPinSize);
        break;
    case TControl::MaxAdjDiff:
        SelectComboValue(cmbMaxAdjDiff, MaxAdjDiff);
        break;
    case TControl::MaxAlikeAdjCuts:
        SelectComboValue(cmbMaxAlikeAdjCuts, MaxAlikeAdjCuts);
        break;
    case TControl::MasterKey:
        if (edtMasterKey) {
            ShowText(edtMasterKey, ApplyReverseBitting(MasterKey));
            // A shown master key is the stored one, so the red mark goes.
            SetRefused(edtMasterKey, false);
        }
        break;
    case TControl::ReverseBitting:
        if (cbxReverseBitting) {
            const QSignalBlocker block(cbxReverseBitting);
            cbxReverseBitting->setChecked(ReverseBitting);
        }
        break;
    case TControl::PresetName:
        if (lblPreset)
            lblPreset->setText(PresetName);
        break;
    case TControl::CylinderOrder:
        ShowText(edtCylinderOrder, ApplyReverseBitting(GetCylinderOrder()));
        break;
    }
}

void TSystemType_GenericInline::UpdateSettingsEnabled()
{
    // With a release, pin count, cut symbols, deepest first cut, minimum pin size, master key and
    // presets are locked. The other lists stay usable, as ReadControlValues reads them regardless
    // of a release.
    const bool enabled = !HasRelease();
    GenericInlinePanel::LockByRelease(
        {cmbNumberPins, edtCutSymbols, cmbDeepestFirstCut, cmbMinPinSize, edtMasterKey, btnRandomMK, gbPresets},
        !enabled);
    if (!enabled && cmbPresets) {
        // The preset selection is cleared and the handler called by hand, which disables the apply
        // button.
        cmbPresets->setCurrentIndex(-1);
        PresetsComboChange(cmbPresets);
    }
}

void TSystemType_GenericInline::FillPresetList()
{
    if (!cmbPresets)
        return;
    // Refilled without firing the selection handler; each item carries its preset id and nothing
    // is selected afterwards.
    const QSignalBlocker block(cmbPresets);
    cmbPresets->clear();
    for (const RIDCaption& preset : Host()->PresetList(SystemTypeName()))
        cmbPresets->addItem(preset.Caption, QVariant::fromValue<qint64>(preset.ID));
    cmbPresets->setCurrentIndex(-1);
}

void TSystemType_GenericInline::PresetsComboChange(QObject*)
{
    // Applying needs a preset selected.
    if (btnPresets && cmbPresets)
        btnPresets->setEnabled(cmbPresets->currentIndex() >= 0);
}

void TSystemType_GenericInline::PresetsButtonClick(QObject*)
{
    // Runs through ConfirmSettingsChange from the button's click handler.
    if (cmbPresets && cmbPresets->currentIndex() >= 0)
        ApplyPreset(cmbPresets->currentData().toLongLong());
}

QLabel* TSystemType_GenericInline::CreateLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

QComboBox* TSystemType_GenericInline::CreateCombo(QWidget* parent, qint32 low, qint32 high, qint32 selected)
{
    std::vector<qint32> values;
    // Values from low to high inclusive. When high is below low, as with 0 and -1, the list is
    // empty until it is filled later.
    for (qint32 v = low; v <= high; ++v)
        values.push_back(v);
    return CreateComboFromValues(parent, values, selected);
}

QComboBox* TSystemType_GenericInline::CreateComboFromValues(QWidget* parent, const std::vector<qint32>& values,
                                                            qint32 selected)
{
    QStringList captions;
    for (qint32 v : values)
        captions << QString::number(v);
    return CreateCmb(parent, captions, values, selected);
}

QComboBox* TSystemType_GenericInline::CreateCmb(QWidget* parent, const QStringList& captions,
                                                const std::vector<qint32>& values, qint32 selected)
{
    // Each caption needs one value; a count mismatch throws before any list is made.
    if (captions.size() != static_cast<qsizetype>(values.size()))
        throw EPwError(QStringLiteral("[TSystemType_GenericInline.CreateCmb] Captions do not match Values"));
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    for (std::size_t i = 0; i < values.size(); ++i)
        list->addItem(captions[static_cast<qsizetype>(i)], values[i]);
    SelectComboValue(list, selected);
    // Any change of the index goes through ConfirmSettingsChange to ReadControls. SelectComboValue
    // and the refills block signals, so only the user's choices arrive here.
    PwConnect(list, &QComboBox::currentIndexChanged, list,
              [this, list](int) { ConfirmSettingsChange([this, list] { ReadControls(list); }); });
    return list;
}

qint32 TSystemType_GenericInline::GetComboValue(QComboBox* list)
{
    // 0 when there is no list or nothing is selected.
    if (!list || list->currentIndex() < 0)
        return 0;
    return list->currentData().toInt();
}

void TSystemType_GenericInline::SelectComboValue(QComboBox* list, qint32 value)
{
    if (!list)
        return;
    // A value not in the list leaves the selection as it is.
    const int index = list->findData(value);
    if (index < 0)
        return;
    const QSignalBlocker block(list);
    list->setCurrentIndex(index);
}

void TSystemType_GenericInline::FillDeepestFirstCutCombo()
{
    if (!cmbDeepestFirstCut)
        return;
    // Clearing the list would lose the choice, so the value is kept aside and set again through
    // the setter once the list holds one entry per cut symbol, each with its index as value.
    const qint32 remembered = DeepestFirstCut;
    {
        const QSignalBlocker block(cmbDeepestFirstCut);
        cmbDeepestFirstCut->clear();
        for (qsizetype d = 0; d < CutSymbols.size(); ++d)
            cmbDeepestFirstCut->addItem(QString(CutSymbols.at(d)), static_cast<qint32>(d));
    }
    SetDeepestFirstCut(remembered);
}

void TSystemType_GenericInline::CreateSettingsPanel(QWidget* owner)
{
    using GenericInlinePanel::EditKeyPress;

    // The panel is its type's object; SettingsPanel tracks it until it is freed or destroyed with
    // a page.
    auto* panel = new QWidget(owner);
    panel->setObjectName(QStringLiteral("_pnlSystemType_GenericInline"));
    SetBorderAround(panel, KSpacing);
    panel->move(5, 5);
    SettingsPanel = panel;
    // The page may free the panel with itself; then the controls are gone too.
    QObject::connect(panel, &QObject::destroyed, SaveTimer, [this] {
        SettingsPanel = nullptr;
        ForgetControls();
    });

    gbPresets = new QGroupBox(panel);
    gbPresets->setObjectName(QStringLiteral("gbPresets"));
    cmbPresets = new QComboBox(gbPresets);
    cmbPresets->setObjectName(QStringLiteral("cmbPresets"));
    cmbPresets->setEditable(false);
    SetBorderAround(cmbPresets, KSpacing);
    FillPresetList();
    btnPresets = new QPushButton(gbPresets);
    btnPresets->setObjectName(QStringLiteral("btnPresets"));
    SetAutoSize(btnPresets, true);
    SetBorderAround(btnPresets, KSpacing);
    btnPresets->setEnabled(false);
    PwConnect(cmbPresets, &QComboBox::currentIndexChanged, cmbPresets, [this](int) { PresetsComboChange(cmbPresets); });
    PwConnect(btnPresets, &QPushButton::clicked, btnPresets,
              [this](bool) { ConfirmSettingsChange([this] { PresetsButtonClick(btnPresets); }); });

    gbSettings = new QGroupBox(panel);
    gbSettings->setObjectName(QStringLiteral("gbSystemType_GenericInline"));
    // A starting height only; SettingsGroupResize and FitGroupToContent set the real size.
    gbSettings->resize(gbSettings->width(), 200);
    SetInnerBorder(gbSettings, KSpacing);

    CreateLabel(gbSettings, QStringLiteral("lblNumberPins"));
    // Pin counts from 2 to 16; the lists below carry their own ranges.
    cmbNumberPins = CreateCombo(gbSettings, 2, 16, NumberPins);
    cmbNumberPins->setObjectName(QStringLiteral("cmbNumberPins"));
    CreateLabel(gbSettings, QStringLiteral("lblCutSymbols"));
    edtCutSymbols = new QLineEdit(CutSymbols, gbSettings);
    edtCutSymbols->setObjectName(QStringLiteral("edtCutSymbols"));
    // Taken when the editing ends: a symbol set typed on the way is no setting.
    PwConnectAfter(edtCutSymbols, &QLineEdit::editingFinished, edtCutSymbols, [this] {
        if (edtCutSymbols && !HasRelease() && edtCutSymbols->text() != CutSymbols)
            ConfirmSettingsChange([this] { TakeTypedCutSymbols(); });
    });
    EditKeyPress(edtCutSymbols);
    GenericInlinePanel::OnEscape(edtCutSymbols, [this](bool restore) {
        if (!edtCutSymbols || edtCutSymbols->text() == CutSymbols)
            return false;
        if (restore)
            ShowInControl(TControl::CutSymbols);
        return true;
    });
    CreateLabel(gbSettings, QStringLiteral("lblDeepestFirstCut"));
    // Created empty; FillDeepestFirstCutCombo fills it from the cut symbols next.
    cmbDeepestFirstCut = CreateCombo(gbSettings, 0, -1, 0);
    cmbDeepestFirstCut->setObjectName(QStringLiteral("cmbDeepestFirstCut"));
    FillDeepestFirstCutCombo();
    CreateLabel(gbSettings, QStringLiteral("lblMinCutDif"));
    cmbMinCutDiff = CreateCombo(gbSettings, 1, 6, MinCutDiff);
    cmbMinCutDiff->setObjectName(QStringLiteral("cmbMinCutDiff"));
    CreateLabel(gbSettings, QStringLiteral("lblMinPinSize"));
    cmbMinPinSize = CreateCombo(gbSettings, 1, 6, MinPinSize);
    cmbMinPinSize->setObjectName(QStringLiteral("cmbMinPinSize"));
    CreateLabel(gbSettings, QStringLiteral("lblMaxAdjDiff"));
    cmbMaxAdjDiff = CreateCombo(gbSettings, 3, 9, MaxAdjDiff);
    cmbMaxAdjDiff->setObjectName(QStringLiteral("cmbMaxAdjDiff"));
    // Its hint comes with the translation (the phrase lblMaxAlikeAdjCuts.Hint).
    CreateLabel(gbSettings, QStringLiteral("lblMaxAlikeAdjCuts"));
    cmbMaxAlikeAdjCuts = CreateCombo(gbSettings, 1, 15, MaxAlikeAdjCuts);
    cmbMaxAlikeAdjCuts->setObjectName(QStringLiteral("cmbMaxAlikeAdjCuts"));

    QLabel* masterCaption = CreateLabel(gbSettings, QStringLiteral("lblMasterKeyCode"));
    edtMasterKey = new QLineEdit(ApplyReverseBitting(MasterKey), gbSettings);
    edtMasterKey->setObjectName(QStringLiteral("edtMasterKey"));
    QFont bold = edtMasterKey->font();
    bold.setBold(true);
    edtMasterKey->setFont(bold);
    // textEdited fires only for the user's typing, which colours the edit; taking the key waits
    // for editingFinished.
    PwConnect(edtMasterKey, &QLineEdit::textEdited, edtMasterKey, [this](const QString&) { MasterKeyTyped(); });
    PwConnectAfter(edtMasterKey, &QLineEdit::editingFinished, edtMasterKey, [this] { MasterKeyEditingDone(); });
    EditKeyPress(edtMasterKey);
    GenericInlinePanel::OnEscape(edtMasterKey, [this](bool restore) { return MasterKeyEscape(restore); });
    btnRandomMK = new QPushButton(gbSettings);
    btnRandomMK->setObjectName(QStringLiteral("btnRandomMK"));
    // The random buttons share a caption and are named after the caption of the edit they fill.
    GenericInlinePanel::NameAfterCaptionOf(btnRandomMK, masterCaption);
    SetAutoSize(btnRandomMK, true);
    PwConnect(btnRandomMK, &QPushButton::clicked, btnRandomMK,
              [this](bool) { ConfirmSettingsChange([this] { RandomMasterKeyClick(btnRandomMK); }); });
    cbxReverseBitting = new QCheckBox(gbSettings);
    cbxReverseBitting->setObjectName(QStringLiteral("cbxReverseBitting"));
    cbxReverseBitting->setChecked(ReverseBitting);
    // clicked fires only for the user, not for setChecked in ShowInControl.
    PwConnect(cbxReverseBitting, &QCheckBox::clicked, cbxReverseBitting,
              [this](bool) { ReverseBittingClick(cbxReverseBitting); });
    lblPreset = new QLabel(PresetName, gbSettings);
    lblPreset->setObjectName(QStringLiteral("_lblPreset"));
    lblPreset->setWordWrap(true);
    lblPreset->setFont(bold);
    // Its height follows its width, which the layout sets.
    SetAutoSize(lblPreset, false);

    QLabel* orderCaption = CreateLabel(gbSettings, QStringLiteral("lblCylinderOrder"));
    edtCylinderOrder = new QLineEdit(ApplyReverseBitting(GetCylinderOrder()), gbSettings);
    edtCylinderOrder->setObjectName(QStringLiteral("edtCylinderOrder"));
    PwConnectAfter(edtCylinderOrder, &QLineEdit::editingFinished, edtCylinderOrder,
                   [this] { CylinderOrderEditingDone(edtCylinderOrder); });
    EditKeyPress(edtCylinderOrder);
    btnRandomCylinderOrder = new QPushButton(gbSettings);
    btnRandomCylinderOrder->setObjectName(QStringLiteral("btnRandomCylinderOrder"));
    GenericInlinePanel::NameAfterCaptionOf(btnRandomCylinderOrder, orderCaption);
    SetAutoSize(btnRandomCylinderOrder, true);
    PwConnect(btnRandomCylinderOrder, &QPushButton::clicked, btnRandomCylinderOrder,
              [this](bool) { RandomCylinderOrderClick(btnRandomCylinderOrder); });

    // Sized and placed again whenever a size or a caption changes (a language change, the page showing it).
    GenericInlinePanel::OnLayoutChange(panel, {panel, gbPresets, gbSettings},
                                       [this](QObject* sender) { LayoutPanel(sender); });

    // The panel is polished and translated first, so that the first layout measures final fonts
    // and captions.
    panel->ensurePolished();
    InstallGuiTranslation();
    if (Translator)
        Translator->TranslateComponent(panel);
    LayoutPanel(gbSettings);
}

void TSystemType_GenericInline::LayoutPanel(QObject* sender)
{
    RelayoutPanel(*this, sender);
}

void TSystemType_GenericInline::ReadControlValues()
{
    if (!SettingsPanel)
        return;
    // Pin count and deepest first cut are locked while there is a release and are read only
    // without one.
    if (!HasRelease()) {
        SetNumberPins(GetComboValue(cmbNumberPins));
        SetDeepestFirstCut(GetComboValue(cmbDeepestFirstCut));
    }
    SetMinCutDiff(GetComboValue(cmbMinCutDiff));
    SetMinPinSize(GetComboValue(cmbMinPinSize));
    SetMaxAdjDiff(GetComboValue(cmbMaxAdjDiff));
    SetMaxAlikeAdjCuts(GetComboValue(cmbMaxAlikeAdjCuts));
}

void TSystemType_GenericInline::ReadControls(QObject* sender)
{
    // Without a panel (batch mode, imports) the model steps still run: the master key is re-checked and the
    // cylinder order adapted to the current settings.
    ReadControlValues();
    // Any change read from the controls drops the preset name.
    PresetName.clear();
    ShowInControl(TControl::PresetName);
    MasterKeyChange(sender);
    // Only a change of cut symbols refills the deepest first cut list, whose entries are those
    // symbols.
    if (sender != nullptr && sender == edtCutSymbols)
        FillDeepestFirstCutCombo();
    // The cylinder order is set again so that it follows the current settings, then shown.
    SetCylinderOrder(GetCylinderOrder());
    ShowInControl(TControl::CylinderOrder);
    RestartSaveTimer(true);
}

void TSystemType_GenericInline::TakeMasterKeyText(const QString& shownText)
{
    // The shown text has reverse bitting applied again before it is set. The edit turns red when
    // SetMasterKey refuses it, and MasterKeyTaken runs only for a key that is both taken and new.
    if (!HasRelease()) {
        const QString before = MasterKey;
        const bool ok = SetMasterKey(ApplyReverseBitting(shownText));
        if (edtMasterKey)
            SetRefused(edtMasterKey, !ok);
        if (ok && MasterKey != before)
            MasterKeyTaken();
        RestartSaveTimer(true);
    } else if (edtMasterKey) {
        ShowText(edtMasterKey, ApplyReverseBitting(CutsToText(MasterCuts)));
        SetRefused(edtMasterKey, false);
        GenericInlinePanel::LockByRelease({edtMasterKey}, true);
    }
}

void TSystemType_GenericInline::TakeTypedCutSymbols()
{
    // Passes the edit as sender, so ReadControls refills the deepest first cut list.
    CutSymbolsChange(edtCutSymbols);
}

void TSystemType_GenericInline::CutSymbolsChange(QObject* sender)
{
    if (!edtCutSymbols)
        return;
    if (!HasRelease()) {
        SetCutSymbols(edtCutSymbols->text());
        ReadControls(sender);
        // Both the deepest first cut and the deepest cut become the last symbol index, for example
        // 9 for ten symbols.
        const qint32 last = static_cast<qint32>(CutSymbols.size()) - 1;
        SetDeepestFirstCut(last);
        SetDeepestCut(last);
    } else {
        ShowText(edtCutSymbols, CutSymbols);
        GenericInlinePanel::LockByRelease({edtCutSymbols}, true);
    }
}

namespace {

// The master key as the panel shows it while it is the project's: one that a change of the settings dropped still
// stands in the edit, red, so that a change back takes it again.
QString ShownMasterKey(TSystemType_GenericInline& t)
{
    // The project's key when there is one, otherwise the entered one.
    return t.ApplyReverseBitting(t.MasterKey.isEmpty() ? t.MasterKeyEntered : t.MasterKey);
}

void ShowStoredMasterKey(TSystemType_GenericInline& t)
{
    if (!t.edtMasterKey)
        return;
    // Not modified, and red exactly when the project has no master key.
    ShowText(t.edtMasterKey, ShownMasterKey(t));
    t.edtMasterKey->setModified(false);
    SetRefused(t.edtMasterKey, t.MasterKey.isEmpty());
}

} // namespace

void TSystemType_GenericInline::MasterKeyChange(QObject*)
{
    // The project's master key, checked again under the current settings; a text still being typed is not it.
    const QString shown = ShownMasterKey(*this);
    // The edit shows the project's key before it is taken again, so any unfinished typing is
    // replaced.
    ShowText(edtMasterKey, shown);
    TakeMasterKeyText(shown);
}

QString TSystemType_GenericInline::TypedKey(const QString& shown, const std::function<bool(const QString&)>& reads)
{
    // Typed keys are upper-cased; a project whose cut symbols hold small letters takes them as typed.
    const QString upper = ApplyReverseBitting(shown.trimmed().toUpper());
    const QString typed = ApplyReverseBitting(shown.trimmed());
    // Takes the upper-cased text when it reads, the text as typed when only that reads, and the
    // upper-cased text when neither reads.
    return reads(upper) || !reads(typed) ? upper : typed;
}

QString TSystemType_GenericInline::TypedMasterKey(const QString& shown)
{
    return TypedKey(shown, [this](const QString& text) { return FitsAsMasterKey(text); });
}

void TSystemType_GenericInline::MasterKeyTyped()
{
    // Only a finished master key is taken (Enter, or leaving the edit); meanwhile red tells that it would be refused.
    if (edtMasterKey && !HasRelease())
        SetRefused(edtMasterKey, !FitsAsMasterKey(TypedMasterKey(edtMasterKey->text())));
}

void TSystemType_GenericInline::MasterKeyEditingDone()
{
    if (!edtMasterKey || HasRelease())
        return;
    edtMasterKey->setModified(false);
    const QString shown = edtMasterKey->text();
    // The text shown for the project's key changes nothing; it only sets the colour again.
    if (shown == ShownMasterKey(*this)) {
        SetRefused(edtMasterKey, MasterKey.isEmpty());
        return;
    }
    const QString text = TypedMasterKey(shown);
    // A key typed in other case or spacing that equals the stored key is only redisplayed as
    // stored.
    if (!text.isEmpty() && text == MasterKey) {
        ShowStoredMasterKey(*this);
        return;
    }
    if (FitsAsMasterKey(text)) {
        const QString taken = ApplyReverseBitting(text);
        ConfirmSettingsChange([this, taken] { TakeMasterKeyText(taken); });
        // As taken (upper-cased), or the stored one again.
        ShowStoredMasterKey(*this);
        return;
    }
    // An empty text names the key that stays; any other refused text gets the reason from
    // MasterKeyRefusal, shown in a warning box.
    const QString why =
        text.isEmpty() ? TrFormat(QStringLiteral("MasterKey_Empty"), {ShownMasterKey(*this)}) : MasterKeyRefusal(text);
    ShowStoredMasterKey(*this);
    PwMessageDlg(SettingsPanel ? SettingsPanel->window() : nullptr, TrFormat(QStringLiteral("Warning")), why, mtWarning,
                 mbOK);
}

bool TSystemType_GenericInline::MasterKeyEscape(bool restore)
{
    // False when the edit already shows the project's key, so Esc passes on.
    if (!edtMasterKey || edtMasterKey->text() == ShownMasterKey(*this))
        return false;
    if (restore)
        ShowStoredMasterKey(*this);
    return true;
}

void TSystemType_GenericInline::ConfirmSettingsChange(const std::function<void()>& change)
{
    PwRunReportingAfterEvent([&] { TakeSettingsChange(change); });
}

void TSystemType_GenericInline::TakeSettingsChange(const std::function<void()>& change)
{
    // A change inside another, or while a question waits, joins that one: the question is judged when it is asked,
    // from the settings before the first change. One made while the box is up (none should be) goes as it comes.
    if (FChangingSettings || FSettingsQuestion) {
        change();
        // While the question waits but the box is not up, saving is held back again after the
        // joined change.
        if (FSettingsQuestion && !FAskingSettings)
            RestartSaveTimer(false);
        return;
    }
    RCodedFit before = CodedFit();
    // An uncoded system cannot lose anything, so the change runs without a snapshot.
    if (!before.Coded) {
        change();
        return;
    }
    RSettingsQuestion question;
    RememberSettings(question.Memo);
    // Whether saving was under way is kept, so that dropping the change can put the timer back as
    // it was.
    question.Saving = IsSaveTimerActive();
    FChangingSettings = true;
    try {
        change();
    } catch (...) {
        FChangingSettings = false;
        throw;
    }
    FChangingSettings = false;
    if (SettingsChangeLoss(before, CodedFit()).Question.isEmpty())
        return;
    // The fields follow the change at once; nothing of it reaches the project while the user decides.
    RestartSaveTimer(false);
    question.Before = std::move(before);
    FSettingsQuestion = std::move(question);
    // The question's event loop must not run inside the list's, button's or edit's handler.
    PwAfterEvent(SaveTimer, [this] { AskSettingsQuestion(); });
}

void TSystemType_GenericInline::AskSettingsQuestion()
{
    if (!FSettingsQuestion || FAskingSettings)
        return;
    // Judged again against the current state, since joined changes may have added or undone
    // losses.
    const RSettingsLoss loss = SettingsChangeLoss(FSettingsQuestion->Before, CodedFit());
    if (loss.Question.isEmpty()) {
        // What followed put back all that the change broke.
        FSettingsQuestion.reset();
        RestartSaveTimer(true);
        return;
    }
    // The box runs its own event loop; FAskingSettings keeps a second call from asking again
    // meanwhile.
    FAskingSettings = true;
    bool keep = false;
    try {
        keep = PwConfirmDestructive(SettingsPanel ? SettingsPanel->window() : nullptr, loss.Question, mtWarning);
    } catch (...) {
        // If asking throws, the change is dropped and the settings restored before the exception
        // goes on.
        FAskingSettings = false;
        DropSettingsQuestion();
        throw;
    }
    FAskingSettings = false;
    if (!keep) {
        DropSettingsQuestion();
        return;
    }
    FSettingsQuestion.reset();
    // The user agreed to what the question named: those keys may get new cuts at the next Code System, those locks
    // follow their keys; nothing else.
    Approved.AddKeys(loss.Keys);
    for (qint64 lock : loss.Locks)
        Host()->FollowKeys(lock);
    RestartSaveTimer(true);
}

void TSystemType_GenericInline::DropSettingsQuestion()
{
    // The question is cleared before the restore, so the restore runs with no question pending;
    // saving then resumes as it stood before the change.
    if (!FSettingsQuestion)
        return;
    RSettingsQuestion question = std::move(*FSettingsQuestion);
    FSettingsQuestion.reset();
    RestoreSettings(question.Memo);
    RestartSaveTimer(question.Saving);
}

void TSystemType_GenericInline::RememberSettings(RSettingsMemo& m)
{
    // Holds everything RestoreSettings puts back, the cylinder order's ranks included.
    m.NumberPins = NumberPins;
    m.DeepestCut = DeepestCut;
    m.ShallowestCut = ShallowestCut;
    m.DeepestFirstCut = DeepestFirstCut;
    m.MinCutDiff = MinCutDiff;
    m.MinPinSize = MinPinSize;
    m.MaxAdjDiff = MaxAdjDiff;
    m.MaxAlikeAdjCuts = MaxAlikeAdjCuts;
    m.CutSymbols = CutSymbols;
    m.MasterKey = MasterKey;
    m.MasterKeyEntered = MasterKeyEntered;
    m.PresetName = PresetName;
    m.ReverseBitting = ReverseBitting;
    m.ChamberRank = ChamberRank;
    m.RankChamber = RankChamber;
}

void TSystemType_GenericInline::RestoreSettings(const RSettingsMemo& m)
{
    // Put back as they were, not through the setters' clamps and defaults.
    NumberPins = m.NumberPins;
    // Cut symbols first: the deepest first cut list is rebuilt from them before its value is
    // shown.
    if (CutSymbols != m.CutSymbols) {
        CutSymbols = m.CutSymbols;
        ShowInControl(TControl::CutSymbols);
        FillDeepestFirstCutCombo();
    }
    DeepestCut = m.DeepestCut;
    ShallowestCut = m.ShallowestCut;
    DeepestFirstCut = m.DeepestFirstCut;
    MinCutDiff = m.MinCutDiff;
    MinPinSize = m.MinPinSize;
    MaxAdjDiff = m.MaxAdjDiff;
    MaxAlikeAdjCuts = m.MaxAlikeAdjCuts;
    PresetName = m.PresetName;
    for (TControl c : {TControl::NumberPins, TControl::DeepestFirstCut, TControl::MinCutDiff, TControl::MinPinSize,
                       TControl::MaxAdjDiff, TControl::MaxAlikeAdjCuts, TControl::PresetName})
        ShowInControl(c);
    // Reverse bitting goes through its setter only when it differs.
    if (ReverseBitting != m.ReverseBitting)
        SetReverseBitting(m.ReverseBitting);
    ChamberRank = m.ChamberRank;
    RankChamber = m.RankChamber;
    ShowInControl(TControl::CylinderOrder);
    // Through the type's own taking of a master key, which may keep more than the cuts.
    if (m.MasterKey.isEmpty() || !SetMasterKey(m.MasterKey))
        AssignMasterKey(m.MasterKey);
    MasterKeyEntered = m.MasterKeyEntered;
    ShowStoredMasterKey(*this);
}

void TSystemType_GenericInline::RandomMasterKeyClick(QObject* sender)
{
    // With a release, the stored key is shown and checked again instead of being replaced.
    if (HasRelease()) {
        MasterKeyChange(sender);
        return;
    }
    // A random bitting valid as a master key, shown and then taken like a typed one.
    const QString shown = ApplyReverseBitting(CutsToText(RandomBitting(true)));
    ShowText(edtMasterKey, shown);
    TakeMasterKeyText(shown);
}

void TSystemType_GenericInline::ReverseBittingClick(QObject*)
{
    if (cbxReverseBitting)
        SetReverseBitting(cbxReverseBitting->isChecked());
    RestartSaveTimer(true);
}

void TSystemType_GenericInline::RandomCylinderOrderClick(QObject*)
{
    // New chamber ranks, shown and saved.
    SetChamberRanks(RandomCylinderOrder());
    ShowInControl(TControl::CylinderOrder);
    RestartSaveTimer(true);
}

void TSystemType_GenericInline::CylinderOrderEditingDone(QObject*)
{
    // The typed order has reverse bitting applied and is set, then shown again as the settings
    // read it.
    if (edtCylinderOrder)
        SetCylinderOrder(ApplyReverseBitting(edtCylinderOrder->text()));
    ShowInControl(TControl::CylinderOrder);
    RestartSaveTimer(true);
}
