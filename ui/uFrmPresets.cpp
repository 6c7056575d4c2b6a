/*
 * Lists the stored presets and shows the settings of the selected one. It also saves the open
 * project's system settings as a new preset and deletes user presets. FillList rebuilds the list
 * from Global, with each item holding its preset ID in Qt::UserRole, and caches the system type
 * names for the details text. lstSelectionChange then redraws the details and both button states.
 * Presets with IDs below 1 are shipped ones: they can be shown, but they cannot be deleted or
 * replaced.
 */
#include "ui/uFrmPresets.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "ui/uDialogs.h"
#include "ui/uGuiLayer.h"
#include "ui/uInputQuery.h"
#include "ui_frmPresets.h"

namespace {

QString Tr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

bool ProjectOpen()
{
    // A preset can only be taken from an open project, so Insert is enabled only then.
    return Global && Global->File() && Global->File()->IsOpen();
}

} // namespace

// Settings are read as name=value lines with any line ending. Only the listed settings appear, in
// table order, each under its translated caption, and empty ones are left out. For example,
// "NumberPins=6\nX=1" gives the heading line and then the pins caption with ": 6"; X is ignored.
QString PresetDetailsText(const RPreset& preset, const QString& typeName,
                          const std::function<QString(const QString&)>& translate)
{
    static const struct
    {
        const char* Setting;
        const char* Caption;
    } shown[] = {
        {"NumberPins", "lblNumberPins.Caption"},           {"CutSymbols", "lblCutSymbols.Caption"},
        {"DeepestFirstCut", "lblDeepestFirstCut.Caption"}, {"MinCutDiff", "lblMinCutDif.Caption"},
        {"MinPinSize", "lblMinPinSize.Caption"},           {"MaxAdjDiff", "lblMaxAdjDiff.Caption"},
        {"MaxAlikeAdjCuts", "lblMaxAlikeAdjCuts.Caption"}, {"ReverseBitting", "cbxReverseBitting.Caption"},
        {"ICStackHeight", "lblICStackHeight.Caption"},     {"ICGap", "lblICGap.Caption"},
        {"ICFirstChamber", "lblICFirstChamber.Caption"},   {"ICLastChamber", "lblICLastChamber.Caption"},
    };
    std::vector<std::pair<QString, QString>> values;
    for (const QString& line : preset.Settings.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        const qsizetype eq = line.indexOf(u'=');
        // eq > 0 skips lines without "=" and lines starting with it, which would have an empty
        // name.
        if (eq > 0)
            values.emplace_back(line.left(eq), line.mid(eq + 1));
    }
    // A name given twice yields its first value.
    auto value = [&values](const QString& name) {
        for (const auto& [n, v] : values)
            if (n == name)
                return v;
        return QString();
    };
    QString text = QStringLiteral("--- ") + typeName + QStringLiteral(" ---\r\n");
    for (const auto& s : shown) {
        QString v = value(QLatin1String(s.Setting));
        if (v.isEmpty())
            continue;
        // The value 2 of ICLastChamber is shown as the translated phrase "Last" instead of the
        // number.
        if (qstrcmp(s.Setting, "ICLastChamber") == 0 && v == QLatin1String("2"))
            v = translate(QStringLiteral("Last"));
        text += translate(QLatin1String(s.Caption)) + QStringLiteral(": ") + v + QStringLiteral("\r\n");
    }
    return text;
}

TfrmPresets::TfrmPresets(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmPresets>())
{
    ui->setupUi(this);
    NameAfterCaption(ui->lst, this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    PwConnect(ui->lst, &QListWidget::currentRowChanged, this, [this](int) { lstSelectionChange(); });
    PwConnect(ui->btnInsert, &QPushButton::clicked, this, [this](bool) { btnInsertClick(); });
    PwConnect(ui->btnDelete, &QPushButton::clicked, this, [this](bool) { btnDeleteClick(); });
    PwConnect(ui->btnClose, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrClose); });
}

TfrmPresets::~TfrmPresets() = default;

void TfrmPresets::InitForm()
{
    ui->btnInsert->setEnabled(ProjectOpen());
    // Delete is enabled only for a selected user preset.
    ui->btnDelete->setEnabled(SelectedId() > 0);
    // The list fills on first activation; a form that never activates (offscreen) fills now.
    if (!FActivated)
        FormActivate();
}

void TfrmPresets::LayoutForm()
{
    TfrmPwBase::LayoutForm();
    adjustSize();
}

void TfrmPresets::FormActivate()
{
    if (FActivated)
        return;
    FActivated = true;
    FillList();
}

qint64 TfrmPresets::SelectedId() const
{
    const QListWidgetItem* item = ui->lst->currentItem();
    // 0 stands for no selection.
    return item ? item->data(Qt::UserRole).toLongLong() : 0;
}

void TfrmPresets::FillList(qint64 selectId)
{
    {
        // The blocker keeps currentRowChanged quiet while the list is rebuilt, so
        // lstSelectionChange runs once, after the block, with the final row.
        const QSignalBlocker block(ui->lst);
        ui->lst->clear();
        for (const RIDCaption& p : Global->FillPresetList(QString())) {
            auto* item = new QListWidgetItem(p.Caption, ui->lst);
            item->setData(Qt::UserRole, QVariant::fromValue<qint64>(p.ID));
        }
        FTypeNames.clear();
        // The long names are translated again on each fill, so TypeLongName uses the current
        // translator.
        for (qint32 i = 0; i < SystemTypeClassCount(); ++i) {
            TSystemTypeClass cls = SystemTypeClass(i);
            FTypeNames.emplace_back(cls->SystemTypeName(), Tr(cls->LongName()));
        }
        // The first row is chosen unless selectId matches an item; an empty list gets -1, meaning
        // no row. For example, FillList(42) selects the item holding ID 42.
        int row = ui->lst->count() > 0 ? 0 : -1;
        for (int i = 0; i < ui->lst->count(); ++i)
            if (selectId != 0 && ui->lst->item(i)->data(Qt::UserRole).toLongLong() == selectId)
                row = i;
        ui->lst->setCurrentRow(row);
    }
    lstSelectionChange();
}

void TfrmPresets::lstSelectionChange()
{
    ui->_lblData->clear();
    if (const qint64 id = SelectedId(); id != 0) {
        RPreset preset;
        Global->GetPreset(id, preset);
        // If GetPreset leaves the ID at 0, the details stay blank.
        if (preset.ID != 0) {
            ui->_lblData->setText(PresetDetailsText(preset, TypeLongName(preset.SystemType), Tr));
        }
    }
    ui->btnInsert->setEnabled(ProjectOpen());
    ui->btnDelete->setEnabled(SelectedId() > 0);
}

void TfrmPresets::btnInsertClick()
{
    // A project without a system type has no preset data to take.
    if (!ProjectOpen() || !Global->File()->GetSystemType())
        return;
    QString name;
    if (!PwInputQuery(this, Tr(QStringLiteral("SavePreset_Title")), Tr(QStringLiteral("SavePreset_Prompt")), name))
        return;
    name = name.trimmed();
    if (name.isEmpty())
        return;
    // Two presets of one name could not be told apart in any list; a shipped one is never replaced.
    RPreset same;
    // Names match after trimming and ignoring case. Among several matches a shipped one wins, so
    // the built-in warning takes priority. For example, shipped "Standard" with ID -3 and user
    // "standard " with ID 7 select -3.
    for (const RPreset& p : Global->GetPresets(QString()))
        if (p.Name.trimmed().compare(name, Qt::CaseInsensitive) == 0 && (same.ID == 0 || p.ID < 1))
            same = p;
    if (same.ID != 0 && same.ID < 1) {
        PwMessageDlg(this, Tr(QStringLiteral("SavePreset_Title")),
                     PascalFormat(Tr(QStringLiteral("SavePreset_NameBuiltIn")), {same.Name}), mtWarning, mbOK);
        return;
    }
    // Replacing a user preset needs confirmation, naming the preset and its system type.
    if (same.ID != 0 && !PwConfirmDestructive(this, PascalFormat(Tr(QStringLiteral("SavePreset_Replace")),
                                                                 {same.Name, TypeLongName(same.SystemType)})))
        return;
    RPreset preset;
    Global->File()->GetSystemType()->GetPresetData(preset);
    preset.Name = name;
    if (!Global->SavePreset(preset))
        throw EPwError(QStringLiteral("Failed to insert preset"));
    // The old one goes only once the new one is stored.
    if (same.ID != 0)
        Global->DeletePreset(same.ID);
    FillList(preset.ID);
}

QString TfrmPresets::TypeLongName(const QString& systemType) const
{
    // An unknown type code is shown as the code itself.
    for (const auto& [name, longName] : FTypeNames)
        if (name == systemType)
            return longName;
    return systemType;
}

void TfrmPresets::btnDeleteClick()
{
    const qint64 id = SelectedId();
    // Shipped presets (ID below 1) and no selection (0) are ignored.
    if (id < 1)
        return;
    Global->DeletePreset(id);
    // With no ID given, the refilled list selects its first row.
    FillList();
}
