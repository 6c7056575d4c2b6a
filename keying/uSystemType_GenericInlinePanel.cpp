#include "keying/uSystemType_GenericInline.h"

#include <exception>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtDebug>

#include "data/PwTranslate.h"
#include "data/uPwException.h"
#include "keying/uSystemTypeHost.h"

namespace {

// Handlers run inside the event loop, which no exception may cross.
template <typename F> void Guarded(F&& handler)
{
    try {
        handler();
    } catch (const EPwAbort&) {
    } catch (const std::exception& e) {
        qWarning() << "Settings panel:" << e.what();
    }
}

QString Tr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

// Caption by component name; names starting with "_" keep their own text.
template <typename W> void TranslateCaption(W* widget)
{
    const QString name = widget->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('_')))
        return;
    widget->setText(Tr(name + QStringLiteral(".Caption")));
}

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
    if (!edit || edit->text() == text)
        return;
    const QSignalBlocker block(edit);
    const int cursor = edit->cursorPosition();
    edit->setText(text);
    edit->setCursorPosition(std::min<int>(cursor, static_cast<int>(text.size())));
}

} // namespace

void TSystemType::FreeSettingsPanel()
{
    delete SettingsPanel;
    SettingsPanel = nullptr;
}

void TSystemType::UpdateSettingsEnabled()
{
    if (SettingsPanel)
        SettingsPanel->setEnabled(!HasRelease());
}

void TSystemType_GenericInline::ForgetControls()
{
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
    const bool enabled = !HasRelease();
    for (QWidget* w : std::initializer_list<QWidget*>{cmbNumberPins, edtCutSymbols, cmbDeepestFirstCut, cmbMinPinSize,
                                                      edtMasterKey, btnRandomMK, gbPresets})
        if (w)
            w->setEnabled(enabled);
    if (!enabled && cmbPresets) {
        cmbPresets->setCurrentIndex(-1);
        PresetsComboChange(cmbPresets);
    }
}

void TSystemType_GenericInline::FillPresetList()
{
    if (!cmbPresets)
        return;
    const QSignalBlocker block(cmbPresets);
    cmbPresets->clear();
    for (const RIDCaption& preset : Host()->PresetList(SystemTypeName()))
        cmbPresets->addItem(preset.Caption, QVariant::fromValue<qint64>(preset.ID));
    cmbPresets->setCurrentIndex(-1);
}

void TSystemType_GenericInline::PresetsComboChange(QObject*)
{
    if (btnPresets && cmbPresets)
        btnPresets->setEnabled(cmbPresets->currentIndex() >= 0);
}

void TSystemType_GenericInline::PresetsButtonClick(QObject*)
{
    if (cmbPresets && cmbPresets->currentIndex() >= 0)
        ApplyPreset(cmbPresets->currentData().toLongLong());
}

QLabel* TSystemType_GenericInline::CreateLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    TranslateCaption(label);
    return label;
}

QComboBox* TSystemType_GenericInline::CreateCombo(QWidget* parent, qint32 low, qint32 high, qint32 selected)
{
    std::vector<qint32> values;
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
    if (captions.size() != static_cast<qsizetype>(values.size()))
        throw EPwError(QStringLiteral("[TSystemType_GenericInline.CreateCmb] Captions do not match Values"));
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    for (std::size_t i = 0; i < values.size(); ++i)
        list->addItem(captions[static_cast<qsizetype>(i)], values[i]);
    SelectComboValue(list, selected);
    QObject::connect(list, &QComboBox::currentIndexChanged, list,
                     [this, list] { Guarded([&] { ReadControls(list); }); });
    return list;
}

qint32 TSystemType_GenericInline::GetComboValue(QComboBox* list)
{
    if (!list || list->currentIndex() < 0)
        return 0;
    return list->currentData().toInt();
}

void TSystemType_GenericInline::SelectComboValue(QComboBox* list, qint32 value)
{
    if (!list)
        return;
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
    auto* panel = new QWidget(owner);
    panel->setObjectName(QStringLiteral("_pnlSystemType_GenericInline"));
    SettingsPanel = panel;
    // The page may free the panel with itself; then the controls are gone too.
    QObject::connect(panel, &QObject::destroyed, SaveTimer, [this] {
        SettingsPanel = nullptr;
        ForgetControls();
    });
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(5, 5, 5, 5);
    panelLayout->setSizeConstraint(QLayout::SetMinimumSize);

    gbPresets = new QGroupBox(panel);
    gbPresets->setObjectName(QStringLiteral("gbPresets"));
    gbPresets->setTitle(Tr(QStringLiteral("gbPresets.Caption")));
    auto* presetsLayout = new QHBoxLayout(gbPresets);
    presetsLayout->setContentsMargins(5, 5, 5, 5);
    cmbPresets = new QComboBox(gbPresets);
    cmbPresets->setObjectName(QStringLiteral("cmbPresets"));
    cmbPresets->setEditable(false);
    FillPresetList();
    QObject::connect(cmbPresets, &QComboBox::currentIndexChanged, cmbPresets,
                     [this] { Guarded([&] { PresetsComboChange(cmbPresets); }); });
    btnPresets = new QPushButton(gbPresets);
    btnPresets->setObjectName(QStringLiteral("btnPresets"));
    TranslateCaption(btnPresets);
    btnPresets->setEnabled(false);
    QObject::connect(btnPresets, &QPushButton::clicked, btnPresets,
                     [this] { Guarded([&] { PresetsButtonClick(btnPresets); }); });
    presetsLayout->addWidget(cmbPresets, 1);
    presetsLayout->addWidget(btnPresets);

    gbSettings = new QGroupBox(panel);
    gbSettings->setObjectName(QStringLiteral("gbSystemType_GenericInline"));
    gbSettings->setTitle(Tr(QStringLiteral("gbSystemType_GenericInline.Caption")));
    gbSettings->setMinimumHeight(200);

    QLabel* lblNumberPins = CreateLabel(gbSettings, QStringLiteral("lblNumberPins"));
    cmbNumberPins = CreateCombo(gbSettings, 2, 16, NumberPins);
    cmbNumberPins->setObjectName(QStringLiteral("cmbNumberPins"));
    QLabel* lblCutSymbols = CreateLabel(gbSettings, QStringLiteral("lblCutSymbols"));
    edtCutSymbols = new QLineEdit(CutSymbols, gbSettings);
    edtCutSymbols->setObjectName(QStringLiteral("edtCutSymbols"));
    QObject::connect(edtCutSymbols, &QLineEdit::textEdited, edtCutSymbols,
                     [this] { Guarded([&] { CutSymbolsChange(edtCutSymbols); }); });
    QLabel* lblDeepestFirstCut = CreateLabel(gbSettings, QStringLiteral("lblDeepestFirstCut"));
    cmbDeepestFirstCut = CreateCombo(gbSettings, 0, -1, 0);
    cmbDeepestFirstCut->setObjectName(QStringLiteral("cmbDeepestFirstCut"));
    FillDeepestFirstCutCombo();
    QLabel* lblMinCutDif = CreateLabel(gbSettings, QStringLiteral("lblMinCutDif"));
    cmbMinCutDiff = CreateCombo(gbSettings, 1, 6, MinCutDiff);
    cmbMinCutDiff->setObjectName(QStringLiteral("cmbMinCutDiff"));
    QLabel* lblMinPinSize = CreateLabel(gbSettings, QStringLiteral("lblMinPinSize"));
    cmbMinPinSize = CreateCombo(gbSettings, 1, 6, MinPinSize);
    cmbMinPinSize->setObjectName(QStringLiteral("cmbMinPinSize"));
    QLabel* lblMaxAdjDiff = CreateLabel(gbSettings, QStringLiteral("lblMaxAdjDiff"));
    cmbMaxAdjDiff = CreateCombo(gbSettings, 3, 9, MaxAdjDiff);
    cmbMaxAdjDiff->setObjectName(QStringLiteral("cmbMaxAdjDiff"));
    QLabel* lblMaxAlikeAdjCuts = CreateLabel(gbSettings, QStringLiteral("lblMaxAlikeAdjCuts"));
    lblMaxAlikeAdjCuts->setToolTip(Tr(QStringLiteral("lblMaxAlikeAdjCuts.Hint")));
    cmbMaxAlikeAdjCuts = CreateCombo(gbSettings, 1, 15, MaxAlikeAdjCuts);
    cmbMaxAlikeAdjCuts->setObjectName(QStringLiteral("cmbMaxAlikeAdjCuts"));

    QLabel* lblMasterKeyCode = CreateLabel(gbSettings, QStringLiteral("lblMasterKeyCode"));
    edtMasterKey = new QLineEdit(ApplyReverseBitting(MasterKey), gbSettings);
    edtMasterKey->setObjectName(QStringLiteral("edtMasterKey"));
    QFont bold = edtMasterKey->font();
    bold.setBold(true);
    edtMasterKey->setFont(bold);
    QObject::connect(edtMasterKey, &QLineEdit::textEdited, edtMasterKey,
                     [this] { Guarded([&] { MasterKeyChange(edtMasterKey); }); });
    btnRandomMK = new QPushButton(gbSettings);
    btnRandomMK->setObjectName(QStringLiteral("btnRandomMK"));
    TranslateCaption(btnRandomMK);
    QObject::connect(btnRandomMK, &QPushButton::clicked, btnRandomMK,
                     [this] { Guarded([&] { RandomMasterKeyClick(btnRandomMK); }); });
    cbxReverseBitting = new QCheckBox(gbSettings);
    cbxReverseBitting->setObjectName(QStringLiteral("cbxReverseBitting"));
    TranslateCaption(cbxReverseBitting);
    cbxReverseBitting->setChecked(ReverseBitting);
    QObject::connect(cbxReverseBitting, &QCheckBox::clicked, cbxReverseBitting,
                     [this] { Guarded([&] { ReverseBittingClick(cbxReverseBitting); }); });
    lblPreset = new QLabel(PresetName, gbSettings);
    lblPreset->setObjectName(QStringLiteral("_lblPreset"));
    lblPreset->setWordWrap(true);
    lblPreset->setFont(bold);

    QLabel* lblCylinderOrder = CreateLabel(gbSettings, QStringLiteral("lblCylinderOrder"));
    edtCylinderOrder = new QLineEdit(ApplyReverseBitting(GetCylinderOrder()), gbSettings);
    edtCylinderOrder->setObjectName(QStringLiteral("edtCylinderOrder"));
    QObject::connect(edtCylinderOrder, &QLineEdit::editingFinished, edtCylinderOrder,
                     [this] { Guarded([&] { CylinderOrderEditingDone(edtCylinderOrder); }); });
    btnRandomCylinderOrder = new QPushButton(gbSettings);
    btnRandomCylinderOrder->setObjectName(QStringLiteral("btnRandomCylinderOrder"));
    TranslateCaption(btnRandomCylinderOrder);
    QObject::connect(btnRandomCylinderOrder, &QPushButton::clicked, btnRandomCylinderOrder,
                     [this] { Guarded([&] { RandomCylinderOrderClick(btnRandomCylinderOrder); }); });

    // Widths in digits of the edit's own font, so the layout follows the font.
    const int digit = QFontMetrics(edtMasterKey->font()).horizontalAdvance(QLatin1Char('0'));
    edtMasterKey->setMinimumWidth(16 * digit);
    edtCutSymbols->setMinimumWidth(10 * QFontMetrics(edtCutSymbols->font()).horizontalAdvance(QLatin1Char('0')));
    lblPreset->setMaximumWidth(16 * digit + 8);

    auto* grid = new QGridLayout(gbSettings);
    grid->setContentsMargins(5, 5, 5, 5);
    const std::pair<QLabel*, QWidget*> rows[] = {
        {lblNumberPins, cmbNumberPins}, {lblDeepestFirstCut, cmbDeepestFirstCut},
        {lblMinCutDif, cmbMinCutDiff},  {lblMinPinSize, cmbMinPinSize},
        {lblMaxAdjDiff, cmbMaxAdjDiff}, {lblMaxAlikeAdjCuts, cmbMaxAlikeAdjCuts},
        {lblCutSymbols, edtCutSymbols}, {lblCylinderOrder, edtCylinderOrder}};
    int row = 0;
    for (const auto& [caption, control] : rows) {
        grid->addWidget(caption, row, 0);
        grid->addWidget(control, row, 1);
        if (auto* list = qobject_cast<QComboBox*>(control))
            list->setMinimumWidth(QFontMetrics(list->font()).horizontalAdvance(QStringLiteral("0000000")));
        ++row;
    }
    grid->addWidget(btnRandomCylinderOrder, row - 1, 2);
    auto* masterColumn = new QVBoxLayout();
    masterColumn->setContentsMargins(20, 0, 0, 0);
    masterColumn->addWidget(lblMasterKeyCode);
    masterColumn->addWidget(edtMasterKey);
    masterColumn->addWidget(btnRandomMK, 0, Qt::AlignRight);
    masterColumn->addWidget(cbxReverseBitting);
    masterColumn->addSpacing(5);
    masterColumn->addWidget(lblPreset);
    masterColumn->addStretch(1);
    grid->addLayout(masterColumn, 0, 3, row - 1, 1);

    panelLayout->addWidget(gbPresets);
    panelLayout->addWidget(gbSettings);
    panel->adjustSize();
}

void TSystemType_GenericInline::ReadControlValues()
{
    if (!SettingsPanel)
        return;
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
    PresetName.clear();
    ShowInControl(TControl::PresetName);
    MasterKeyChange(sender);
    if (sender != nullptr && sender == edtCutSymbols)
        FillDeepestFirstCutCombo();
    SetCylinderOrder(GetCylinderOrder());
    ShowInControl(TControl::CylinderOrder);
    RestartSaveTimer(true);
}

void TSystemType_GenericInline::TakeMasterKeyText(const QString& shownText)
{
    if (!HasRelease()) {
        // Symbols are case-sensitive: the text is taken as typed.
        const bool ok = SetMasterKey(ApplyReverseBitting(shownText));
        if (edtMasterKey)
            SetRefused(edtMasterKey, !ok);
        RestartSaveTimer(true);
    } else if (edtMasterKey) {
        ShowText(edtMasterKey, ApplyReverseBitting(CutsToText(MasterCuts)));
        SetRefused(edtMasterKey, false);
        edtMasterKey->setEnabled(false);
    }
}

void TSystemType_GenericInline::CutSymbolsChange(QObject* sender)
{
    if (!edtCutSymbols)
        return;
    if (!HasRelease()) {
        SetCutSymbols(edtCutSymbols->text());
        ReadControls(sender);
        const qint32 last = static_cast<qint32>(CutSymbols.size()) - 1;
        SetDeepestFirstCut(last);
        SetDeepestCut(last);
    } else {
        ShowText(edtCutSymbols, CutSymbols);
        edtCutSymbols->setEnabled(false);
    }
}

void TSystemType_GenericInline::MasterKeyChange(QObject*)
{
    TakeMasterKeyText(edtMasterKey ? edtMasterKey->text() : ApplyReverseBitting(MasterKey));
}

void TSystemType_GenericInline::RandomMasterKeyClick(QObject* sender)
{
    if (HasRelease()) {
        MasterKeyChange(sender);
        return;
    }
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
    SetChamberRanks(RandomCylinderOrder());
    ShowInControl(TControl::CylinderOrder);
    RestartSaveTimer(true);
}

void TSystemType_GenericInline::CylinderOrderEditingDone(QObject*)
{
    if (edtCylinderOrder)
        SetCylinderOrder(ApplyReverseBitting(edtCylinderOrder->text()));
    ShowInControl(TControl::CylinderOrder);
    RestartSaveTimer(true);
}
