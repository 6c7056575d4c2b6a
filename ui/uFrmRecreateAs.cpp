#include "ui/uFrmRecreateAs.h"

#include <QComboBox>
#include <QPushButton>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"
#include "ui/uDialogs.h"
#include "ui/uGuiLayer.h"
#include "ui_frmRecreateAs.h"

TfrmRecreateAs::TfrmRecreateAs(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmRecreateAs>())
{
    ui->setupUi(this);
    NameAfterCaption(ui->cmbSystemType, ui->gbSystemType);
    PwConnect(ui->cmbSystemType, &QComboBox::currentIndexChanged, this, [this](int) { cmbSystemTypeChange(); });
    PwConnect(ui->btnOk, &QPushButton::clicked, this, [this](bool) { btnOkClick(); });
    PwConnect(ui->btnCancel, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrCancel); });
}

TfrmRecreateAs::~TfrmRecreateAs() = default;

void TfrmRecreateAs::TranslateForm()
{
    TfrmPwBase::TranslateForm();
    const QSignalBlocker block(ui->cmbSystemType);
    ui->cmbSystemType->clear();
    ui->cmbSystemType->addItem(Translator ? Translator->Translate(QStringLiteral("SelectASystemType"))
                                          : QStringLiteral("SelectASystemType"),
                               QVariant::fromValue<qint64>(0));
    for (const RIDCaption& p : Global->FillPresetList(QString()))
        ui->cmbSystemType->addItem(p.Caption, QVariant::fromValue<qint64>(p.ID));
    const int own = ui->cmbSystemType->findData(QVariant::fromValue<qint64>(OwnPresetId()));
    ui->cmbSystemType->setCurrentIndex(own > 0 ? own : 0);
    cmbSystemTypeChange();
}

qint64 TfrmRecreateAs::OwnPresetId()
{
    // The type of the project itself, not the one last chosen for a new system: an unchanged choice must not
    // turn the project into another kind of lock system.
    TPwFile* project = Global->File();
    TSystemType* type = project && project->IsOpen() ? project->GetSystemType() : nullptr;
    if (!type)
        return 0;
    const auto* generic = dynamic_cast<const TSystemType_GenericInline*>(type);
    const QString presetName = generic ? generic->PresetName : QString();
    const AIDCaption presets = Global->FillPresetList(type->SystemTypeName());
    for (const RIDCaption& p : presets)
        if (!presetName.isEmpty() && p.Caption == presetName)
            return p.ID;
    // Settings of no preset (changed since, or never one): the type's own preset.
    if (TGlobal::BuiltInPresets)
        for (const RPreset& p : TGlobal::BuiltInPresets())
            if (p.SystemType == type->SystemTypeName())
                return p.ID;
    return presets.empty() ? 0 : presets.front().ID;
}

QString TfrmRecreateAs::LossText(const QString& presetName)
{
    TPwFile* project = Global->File();
    const auto countRows = [project](const char* table) {
        std::unique_ptr<TMinQuery> q = project->GetDatabase()->CreateQuery();
        q->SetSQL(QStringLiteral("select count(*) from ") + QLatin1String(table));
        q->Open();
        const qint64 n = q->Next() ? q->GetField(0)->GetAsInteger() : 0;
        q->Close();
        return n;
    };
    qlonglong cut = 0;
    for (const auto& key : project->Keys)
        cut += key->Cuts.isEmpty() ? 0 : 1;
    qlonglong pinned = 0;
    for (const auto& lock : project->Locks)
        pinned += lock->Pinning.isEmpty() ? 0 : 1;
    return TrFormat(QStringLiteral("RecreateAs_Confirm"),
                    {presetName, cut, pinned, qlonglong(countRows("jobs")), qlonglong(countRows("releases"))});
}

void TfrmRecreateAs::LayoutForm()
{
    TfrmPwBase::LayoutForm();
    adjustSize();
}

void TfrmRecreateAs::cmbSystemTypeChange()
{
    // The prompt item names no preset: OK would only strip the project.
    ui->btnOk->setEnabled(ui->cmbSystemType->currentIndex() > 0);
}

void TfrmRecreateAs::btnOkClick()
{
    const qint64 id = ui->cmbSystemType->currentData().toLongLong();
    // Nothing goes on one Enter: the question names what goes, and its Enter answers No.
    if (id != 0 && !PwConfirmDestructive(this, LossText(ui->cmbSystemType->currentText())))
        return;
    RecreateAs(id);
    SetModalResult(mrOk);
}

void TfrmRecreateAs::RecreateAs(qint64 presetId)
{
    RPreset preset;
    if (presetId != 0)
        Global->GetPreset(presetId, preset);
    if (preset.ID == 0 || !FindSystemTypeClass(preset.SystemType))
        throw EPwError(QStringLiteral("Invalid Preset"));

    TPwFile* project = Global->File();
    project->SaveAS(QStringLiteral(":memory:"));
    {
        TMinDatabase_Sqlite3* db = project->GetDatabase();
        std::unique_ptr<TMinTransaction> transaction = db->CreateTransaction();
        transaction->StartTransaction();
        static const char* const statements[] = {
            "Delete from job_info",
            "delete from job_key_detail",
            "delete from job_lock_detail",
            "delete from job_keys",
            "delete from job_locks",
            "delete from jobs",
            "delete from rel_key_lock",
            "delete from rel_locks",
            "delete from rel_keys",
            "delete from releases",
            "update keys set key_profile = null, key_cuts = null, key_version=0",
            "update locks set lock_profile = null, lock_pinning = null, lock_version=0",
            // Links become pending too, so that the next release snapshots every one of them.
            "update key_lock set key_lock_version = 0",
        };
        for (const char* sql : statements) {
            std::unique_ptr<TMinQuery> q = db->CreateQuery();
            q->SetTransaction(transaction.get());
            q->SetSQL(QLatin1String(sql));
            q->Execute();
            q->Close();
        }
        transaction->Commit();
    }
    // Memory follows the stripped database before the new type is set up: with the releases still
    // counted, the type would keep a master key that breaks the preset's rules.
    project->LoadKeysAndLocks();
    project->SetSystemType(preset.SystemType);
    if (TSystemType* type = project->GetSystemType()) {
        type->ApplyPreset(preset.ID);
        type->EnsureValidMasterKey();
        // The reload reads the settings row: the new settings must be in it, not behind the save timer.
        type->SaveSettings();
    }
    project->LoadSystemType();
}
