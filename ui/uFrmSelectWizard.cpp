/*
 * Dialog for starting a new project: the user picks a system type preset, then presses the ">>>"
 * button of one of the registered project wizards. TranslateForm refills the preset list and
 * builds one group box per wizard on its first call, only retitling them later. The boxes are
 * enabled only while a real preset is selected. Run shows the dialog in a loop: a button click
 * records the wizard index in FChosen and ends the modal round. RunWizard then installs a project
 * maker in WizardProjectMaker for the wizard to use, and a wizard that was cancelled brings the
 * selection dialog back.
 */
#include "ui/uFrmSelectWizard.h"

#include <algorithm>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uProjectWizard.h"
#include "keying/uSystemType.h"
#include "ui_frmSelectWizard.h"

namespace {

QString Tr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

// Dynamic property on each ">>>" button holding its wizard's registry index, read back into
// FChosen on click.
const char* const KWizardIndexProperty = "pwWizardIndex";

} // namespace

TfrmSelectWizard::TfrmSelectWizard(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmSelectWizard>())
{
    ui->setupUi(this);
    NameAfterCaption(ui->cmbSystemType, ui->gbSystemType);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    PwConnect(ui->btnCancel, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrCancel); });
    PwConnect(ui->cmbSystemType, &QComboBox::currentIndexChanged, this, [this](int) { cmbSystemTypeChange(); });
}

TfrmSelectWizard::~TfrmSelectWizard() = default;

void TfrmSelectWizard::TranslateForm()
{
    TfrmPwBase::TranslateForm();
    FillSystemTypes();
    CreateWizardBoxes();
    cmbSystemTypeChange();
}

void TfrmSelectWizard::FillSystemTypes()
{
    // Blocks currentIndexChanged while refilling, so clearing and re-adding do not run
    // cmbSystemTypeChange on a half-built list; TranslateForm calls it once afterwards.
    const QSignalBlocker block(ui->cmbSystemType);
    ui->cmbSystemType->clear();
    // Item 0 is a prompt with ID 0, never a preset; every test for a chosen preset checks for an
    // index above 0.
    ui->cmbSystemType->addItem(Tr(QStringLiteral("SelectASystemType")), QVariant::fromValue(qint64(0)));
    if (!Global)
        return;
    for (const RIDCaption& preset : Global->FillPresetList(QString()))
        ui->cmbSystemType->addItem(preset.Caption, QVariant::fromValue(preset.ID));
    const int last = ui->cmbSystemType->findText(Global->GetInfo(QStringLiteral("LastSystemType")), Qt::MatchExactly);
    // Reselects the last used preset by its caption; findText gives -1 when no item matches, and
    // that, like a match on the prompt, falls back to index 0.
    ui->cmbSystemType->setCurrentIndex(last > 0 ? last : 0);
}

void TfrmSelectWizard::CreateWizardBoxes()
{
    auto* items = qobject_cast<QVBoxLayout*>(ui->_pnlItems->layout());
    for (qint32 i = 0; i < WizardCount(); ++i) {
        TProjectWizardClass wizard = WizardClass(i);
        // Boxes are built once; on a later call index i already has its box, so only the texts
        // change and no second button or connection is added.
        if (std::size_t(i) < FBoxes.size()) {
            // Translated again: only the texts change.
            FBoxes[std::size_t(i)]->setTitle(Tr(wizard->GetName()));
            FBoxes[std::size_t(i)]->findChild<QLabel*>()->setText(Tr(wizard->GetDescription()));
            continue;
        }
        auto* box = new QGroupBox(Tr(wizard->GetName()), ui->_pnlItems);
        box->setFixedWidth(550);
        auto* row = new QHBoxLayout(box);
        row->setSpacing(5);
        auto* label = new QLabel(Tr(wizard->GetDescription()), box);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        row->addWidget(label, 1);
        auto* panel = new QWidget(box);
        auto* panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(2, 2, 2, 2);
        auto* button = new QPushButton(QStringLiteral(">>>"), panel);
        // WizardButtonClick reads this index back, so it must match the position used by
        // WizardClass.
        button->setProperty(KWizardIndexProperty, i);
        button->setAccessibleName(Tr(wizard->GetName()));
        panelLayout->addWidget(button);
        row->addWidget(panel, 0, Qt::AlignRight | Qt::AlignVCenter);
        items->addWidget(box);
        PwConnect(button, &QPushButton::clicked, this, [this, button](bool) { WizardButtonClick(button); });
        FBoxes.push_back(box);
        FButtons.push_back(button);
    }
}

QGroupBox* TfrmSelectWizard::WizardBox(int index) const
{
    return index >= 0 && std::size_t(index) < FBoxes.size() ? FBoxes[std::size_t(index)] : nullptr;
}

QPushButton* TfrmSelectWizard::WizardButton(int index) const
{
    return index >= 0 && std::size_t(index) < FButtons.size() ? FButtons[std::size_t(index)] : nullptr;
}

void TfrmSelectWizard::cmbSystemTypeChange()
{
    // With the prompt selected every wizard box is disabled, as are the buttons inside them.
    const bool chosen = ui->cmbSystemType->currentIndex() > 0;
    for (QGroupBox* box : FBoxes)
        box->setEnabled(chosen);
}

void TfrmSelectWizard::WizardButtonClick(QObject* sender)
{
    auto* button = qobject_cast<QPushButton*>(sender);
    // Ignores any sender that is not one of this form's own wizard buttons.
    if (!button || std::find(FButtons.begin(), FButtons.end(), button) == FButtons.end())
        return;
    // A wizard needs a preset: with the prompt selected the click does nothing and the dialog
    // stays open.
    if (ui->cmbSystemType->currentIndex() <= 0)
        return;
    FChosen = button->property(KWizardIndexProperty).toInt();
    // Hiding a dialog ends its modal loop; the wizard runs once the loop has returned.
    SetModalResult(mrOk);
}

int TfrmSelectWizard::Execute()
{
    auto form = TfrmPwBase::Create<TfrmSelectWizard>();
    return form->Run();
}

int TfrmSelectWizard::Run()
{
    for (;;) {
        // Reset each round, so closing the dialog any other way than by a wizard button (Cancel,
        // the window's close box) reads as cancel.
        FChosen = -1;
        ShowModal();
        if (FChosen < 0)
            return mrCancel;
        const int index = ui->cmbSystemType->currentIndex();
        // A cancelled wizard returns false here, and the loop shows the dialog again with the same
        // preset still selected.
        if (RunWizard(FChosen, ui->cmbSystemType->itemData(index).toLongLong(), ui->cmbSystemType->itemText(index)))
            return mrOk;
    }
}

bool TfrmSelectWizard::RunWizard(int index, qint64 presetId, const QString& presetName)
{
    TProjectWizardClass wizard = WizardClass(index);
    TPwFile* file = Global->File();
    RPreset preset;
    Global->GetPreset(presetId, preset);
    // An ID of 0 after the lookup counts as no preset: the error is raised before the open project
    // is touched.
    if (preset.ID == 0)
        throw EPwError(QStringLiteral("Invalid Preset"));
    // Stored before the wizard runs, so the next FillSystemTypes preselects this preset even if
    // the wizard is cancelled.
    Global->SetInfo(QStringLiteral("LastSystemType"), presetName);
    // The open project goes only once the wizard's own dialog is accepted: a cancelled wizard keeps it.
    bool made = false;
    // The maker closes the open project, opens a new in-memory one with the preset's system type
    // and settings and makes sure it has a valid master key; made records that it ran.
    WizardProjectMaker() = [&] {
        made = true;
        file->CloseFile();
        file->NewFile(QStringLiteral(":memory:"));
        file->SetSystemType(preset.SystemType);
        TSystemType* type = file->GetSystemType();
        if (!type)
            throw TPwException(QStringLiteral("ERROR_UnknownSystemType"), {preset.SystemType});
        type->ApplyPreset(preset.ID);
        type->EnsureValidMasterKey();
    };
    bool kept = false;
    try {
        kept = wizard->Execute();
    } catch (...) {
        // Cleared before rethrowing, because the maker captures this function's locals by
        // reference and must not be called once they are gone.
        WizardProjectMaker() = nullptr;
        // A new system whose wizard failed is not left open half-built.
        if (made)
            file->CloseFile();
        throw;
    }
    // Cleared on the normal path for the same reason: the captured locals end with this call.
    WizardProjectMaker() = nullptr;
    if (!kept) {
        if (made)
            file->CloseFile();
        return false;
    }
    // Reached only when the wizard kept its project.
    if (TSystemType* type = file->GetSystemType())
        type->UpdateSettingsEnabled();
    return true;
}
