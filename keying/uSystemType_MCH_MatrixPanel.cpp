/*
 * Builds and lays out the Matrix settings panel on top of the generic inline one.
 * CreateSettingsPanel lets the base class build the panel and adds a large title. It hides the
 * inherited controls this type leaves unused, refills the minimum-pin-size list and adds the
 * snake-limit list, plus the progression-order list for this class alone, then lays the panel out.
 * LayoutSettings, reached through LayoutPanel, arranges caption/control rows, places the
 * master-key column beside them and sizes group and panel under the title. The control pointers
 * are nulled when the panel is destroyed, and layout returns early while needed controls are
 * missing.
 */
#include "keying/uSystemType_MCH_Matrix.h"
#include "keying/uSystemType_MCH_MatrixPanel.h"

#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include "data/PwTranslate.h"
#include "keying/uSystemType_GenericInlinePanel.h"
#include "ui/uGuiLayer.h"
#include "ui/uLayoutGrid.h"

using GenericInlinePanel::DigitsWidth;
using GenericInlinePanel::KSpacing;

namespace MCHPanel {

QString Tr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

QLabel* Caption(QWidget* group, const char* name)
{
    // Only direct children are searched; a null group or unknown name gives null.
    return group ? group->findChild<QLabel*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly) : nullptr;
}

QComboBox* CreateList(QWidget* parent, const char* name, const QStringList& captions, const std::vector<int>& values)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setEditable(false);
    // Captions and values are paired up to the shorter list's length.
    for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(captions.size()); ++i)
        list->addItem(captions[static_cast<qsizetype>(i)], values[i]);
    return list;
}

void SetListMinWidth(QComboBox* list)
{
    // Null and empty lists are left alone; cmbProgressionOrder is null on derived types.
    if (!list || list->count() == 0)
        return;
    // The text plus two digits, and never less than the list needs to show its items beside the arrow.
    const int text = QFontMetrics(list->font()).horizontalAdvance(list->itemText(0));
    list->setMinimumWidth(std::max(text + DigitsWidth(list, 2), list->sizeHint().width()));
}

void ArrangeRows(TLayoutGrid& grid, const std::vector<GenericInlinePanel::TSettingsRow>& rows, const QWidget* fontOf)
{
    // Each list gets at least seven digits of fontOf's width, or of its own font when fontOf is
    // null, and never less than its minimum width.
    for (const auto& [caption, control] : rows) {
        if (caption) {
            SetBorderAround(caption, KSpacing);
            if (IsAutoSize(caption))
                caption->adjustSize();
        }
        GenericInlinePanel::LinkCaption(caption, control);
        if (auto* list = qobject_cast<QComboBox*>(control))
            list->resize(std::max(DigitsWidth(fontOf ? fontOf : list, 7), list->minimumWidth()),
                         list->sizeHint().height());
        grid.AddControls({caption, control});
    }
    grid.SetColAlign(2, 0);
    grid.SetRowAlign(1, -1);
    grid.Arrange();
}

int CentredTop(const QRect& on, int height)
{
    // On y 10 with height 21, a 13-high item starts at 10 + 10 - 6 = 14.
    return on.y() + on.height() / 2 - height / 2;
}

void PlaceMasterKeyColumn(TSystemType_GenericInline& t, QWidget* beside)
{
    QWidget* group = t.gbSettings;
    // All four widgets are needed; otherwise nothing moves.
    if (!group || !beside || !t.edtMasterKey || !t.btnRandomMK)
        return;
    GenericInlinePanel::SetEditTextWidth(t.edtMasterKey, 16 * DigitsWidth(t.edtMasterKey, 1));
    const QRect at = beside->geometry();
    // Without the caption the edit keeps its place, but the random button is still placed under
    // it.
    if (QLabel* caption = Caption(group, "lblMasterKeyCode")) {
        GenericInlinePanel::LinkCaption(caption, t.edtMasterKey);
        if (IsAutoSize(caption))
            caption->adjustSize();
        caption->move(at.x() + at.width() + 20, CentredTop(at, caption->height()));
        t.edtMasterKey->move(caption->x(), caption->y() + caption->height());
    }
    // Read after the move, so the button follows the edit: right edges aligned, KSpacing below.
    const QRect master = t.edtMasterKey->geometry();
    if (IsAutoSize(t.btnRandomMK))
        t.btnRandomMK->adjustSize();
    t.btnRandomMK->move(master.x() + master.width() - t.btnRandomMK->width(), master.y() + master.height() + KSpacing);
}

void ArrangeTitledPanel(TSystemType_GenericInline& t, QLabel* title)
{
    QWidget* panel = t.SettingsPanel;
    if (!panel || !t.gbSettings)
        return;
    int top = 0;
    int width = t.gbSettings->width();
    // Without a title the group starts at 0; the panel is as wide as the wider of title and group,
    // with minimum and current size both set to cover them.
    if (title) {
        title->adjustSize();
        title->move(0, -1);
        top = title->y() + title->height() + KSpacing;
        width = std::max(width, title->width());
    }
    t.gbSettings->move(0, top);
    const QSize size(width, top + t.gbSettings->height());
    panel->setMinimumSize(size);
    panel->resize(size);
}

} // namespace MCHPanel

using namespace MCHPanel;

void TSystemType_MCH_Matrix::ForgetMatrixControls()
{
    // Nulled on panel destruction, so LayoutSettings stops at its null checks instead of touching
    // deleted widgets.
    lblMCH_Matrix = nullptr;
    lblSnakeLimit = nullptr;
    cmbSnakeLimit = nullptr;
    cmbProgressionOrder = nullptr;
}

void TSystemType_MCH_Matrix::CreateSettingsPanel(QWidget* owner)
{
    TSystemType_GenericInline::CreateSettingsPanel(owner);
    QWidget* panel = SettingsPanel;
    // SaveTimer is the context object: the connection is dropped if the timer is destroyed first.
    QObject::connect(panel, &QObject::destroyed, SaveTimer, [this] { ForgetMatrixControls(); });

    lblMCH_Matrix = new QLabel(panel);
    lblMCH_Matrix->setObjectName(QStringLiteral("_lblMCH_Matrix"));
    QFont titleFont = lblMCH_Matrix->font();
    titleFont.setPointSize(18);
    lblMCH_Matrix->setFont(titleFont);
    lblMCH_Matrix->setText(Tr(LongName()));
    SetAutoSize(lblMCH_Matrix, true);

    // Inherited controls this type does not use are hidden, not deleted; absent ones are skipped.
    for (QWidget* w : std::initializer_list<QWidget*>{
             Caption(gbSettings, "lblNumberPins"), cmbNumberPins, Caption(gbSettings, "lblCutSymbols"), edtCutSymbols,
             gbPresets, cbxReverseBitting, lblPreset, Caption(gbSettings, "lblMaxAdjDiff"), cmbMaxAdjDiff,
             edtCylinderOrder, btnRandomCylinderOrder})
        if (w)
            w->hide();

    {
        // The blocker stops clear and addItem from emitting signals; SetMinPinSize then selects
        // the stored value among 2 and 3.
        const QSignalBlocker block(cmbMinPinSize);
        cmbMinPinSize->clear();
        cmbMinPinSize->addItem(QStringLiteral("2"), 2);
        cmbMinPinSize->addItem(QStringLiteral("3"), 3);
    }
    SetMinPinSize(MinPinSize);

    lblSnakeLimit = CreateLabel(gbSettings, QStringLiteral("lblSnakeLimit"));
    cmbSnakeLimit = CreateList(gbSettings, "cmbSnakeLimit",
                               {Tr(QStringLiteral("unlimited")), QStringLiteral("10"), QStringLiteral("20"),
                                QStringLiteral("30"), QStringLiteral("40")},
                               {0, 10, 20, 30, 40});
    // The stored limit is selected before the handler is connected, so that selection neither sets
    // nor saves again.
    SetSnakeLimit(SnakeLimit);
    PwConnect(cmbSnakeLimit, &QComboBox::currentIndexChanged, cmbSnakeLimit, [this](int) {
        SetSnakeLimit(GetComboValue(cmbSnakeLimit));
        RestartSaveTimer(true);
    });

    // Only this class itself offers the progression order; on derived types cmbProgressionOrder
    // stays null and its layout row is left out.
    if (IsExactMatrix()) {
        const QString dimple = Tr(QStringLiteral("Dimple"));
        const QString snake = Tr(QStringLiteral("Snake"));
        cmbProgressionOrder =
            CreateList(gbSettings, "cmbProgressionOrder",
                       {dimple + QLatin1Char('-') + snake, snake + QLatin1Char('-') + dimple}, {0, 1});
        // The handler passes the list index as the order, which equals the item data 0 or 1.
        SetProgressionOrder(ProgressionOrder);
        // Saved with the next settings save, at the latest before coding.
        PwConnect(cmbProgressionOrder, &QComboBox::currentIndexChanged, cmbProgressionOrder,
                  [this](int index) { SetProgressionOrder(index); });
    }

    // Translation comes before layout, so sizes are measured on translated texts.
    if (Translator)
        Translator->TranslateComponent(panel);
    LayoutPanel(panel);
}

void TSystemType_MCH_Matrix::LayoutPanel(QObject* sender)
{
    // Going through the virtual LayoutSettings lets a derived type's override replace this layout.
    LayoutSettings(sender);
}

void TSystemType_MCH_Matrix::LayoutSettings(QObject*)
{
    QWidget* group = gbSettings;
    // Returns while the panel or key controls are missing, such as after ForgetMatrixControls has
    // nulled them.
    if (!SettingsPanel || !group || !cmbSnakeLimit || !cmbDeepestFirstCut)
        return;
    SetListMinWidth(cmbSnakeLimit);
    SetListMinWidth(cmbProgressionOrder);
    if (btnRandomCylinderOrder && edtCutSymbols)
        btnRandomCylinderOrder->resize(edtCutSymbols->width(), btnRandomCylinderOrder->height());

    TLayoutGrid grid;
    grid.LeftOrigin = GetBorderSpacing(group).InnerBorder;
    grid.TopOrigin = GetBorderSpacing(group).InnerBorder;
    std::vector<GenericInlinePanel::TSettingsRow> rows = {{Caption(group, "lblDeepestFirstCut"), cmbDeepestFirstCut},
                                                          {Caption(group, "lblMinCutDif"), cmbMinCutDiff},
                                                          {Caption(group, "lblMinPinSize"), cmbMinPinSize},
                                                          {Caption(group, "lblMaxAlikeAdjCuts"), cmbMaxAlikeAdjCuts}};
    // The progression-order list borrows the inherited lblCylinderOrder caption; the snake limit
    // is always the last row.
    if (cmbProgressionOrder)
        rows.push_back({Caption(group, "lblCylinderOrder"), cmbProgressionOrder});
    rows.push_back({lblSnakeLimit, cmbSnakeLimit});
    // The hidden pin-count list supplies the font for list widths.
    ArrangeRows(grid, rows, cmbNumberPins);
    // Order matters: the master-key column is placed beside the arranged lists before the group is
    // fitted to its content, and the title and panel size come last.
    PlaceMasterKeyColumn(*this, cmbDeepestFirstCut);
    GenericInlinePanel::FitGroupToContent(grid, group);
    ArrangeTitledPanel(*this, lblMCH_Matrix);
}
