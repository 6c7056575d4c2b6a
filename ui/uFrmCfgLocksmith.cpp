/*
 * Edits the locksmith's language, default folder, company details and two addresses, all kept as
 * named Global info values. FormShow loads the values and translates the form only on its first
 * showing, so showing it again keeps unsaved edits. OK saves every value and closes with mrOk;
 * Abort closes with mrAbort and saves nothing. The translator lists languages as "code=name"
 * lines, which appear as "code:name", and only the code before the colon is stored. LayoutForm
 * sizes the labels, arranges two label-and-field grids into their group boxes and sets a minimum
 * height of at least 400.
 */
#include "ui/uFrmCfgLocksmith.h"

#include <algorithm>
#include <utility>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "ui/uAccessibleName.h"
#include "ui/uDialogs.h"
#include "ui/uLayoutGrid.h"
#include "ui_frmCfgLocksmith.h"

TfrmCfgLocksmith::TfrmCfgLocksmith(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmCfgLocksmith>())
{
    ui->setupUi(this);
    // The folder edit sits in a panel with its chooser, so its caption cannot be its label buddy.
    NameAfterCaption(ui->edtDefaultPath, ui->lblDefaultPath);
    NameByPhrase(ui->_btnDefaultPath, QStringLiteral("Accessible.BrowseDefaultFolder"), this);
    ui->cbxLanguage->setEditable(false);
    PwConnect(ui->btnOk, &QPushButton::clicked, this, [this](bool) { btnOkClick(); });
    PwConnect(ui->btnAbort, &QPushButton::clicked, this, [this](bool) { btnAbortClick(); });
    PwConnect(ui->_btnDefaultPath, &QToolButton::clicked, this, [this](bool) { btnDefaultPathClick(); });
}

TfrmCfgLocksmith::~TfrmCfgLocksmith() = default;

namespace {

// The edits and their global settings, in the order they are stored.
std::vector<std::pair<QLineEdit*, QString>> LineSettings(Ui::frmCfgLocksmith& ui)
{
    // Load and Save both walk these pairs, so adding a pair here both loads and saves that edit.
    return {{ui.edtDefaultPath, QStringLiteral("DefaultPath")},
            {ui.edtCompanyName, QStringLiteral("CompanyName")},
            {ui.edtPhoneNumber, QStringLiteral("Phone")},
            {ui.edtSalesTaxNumber, QStringLiteral("SalesTaxNumber")},
            {ui.edtEmail, QStringLiteral("Email")},
            {ui.edtWebPageUrl, QStringLiteral("Url")}};
}

std::vector<std::pair<QPlainTextEdit*, QString>> MemoSettings(Ui::frmCfgLocksmith& ui)
{
    return {{ui.memPostalAddress, QStringLiteral("Locksmith.Postal")},
            {ui.memPhysicalAddress, QStringLiteral("Locksmith.Physical")}};
}

} // namespace

QString TfrmCfgLocksmith::ItemLanguageCode(const QString& item)
{
    // Everything before the first colon, e.g. "de:Deutsch" gives "de"; an item without a colon is
    // taken whole.
    const qsizetype colon = item.indexOf(QLatin1Char(':'));
    return colon < 0 ? item : item.left(colon);
}

void TfrmCfgLocksmith::FormShow()
{
    if (FLoaded)
        return;
    FLoaded = true;
    Load();
    TranslateForm();
}

void TfrmCfgLocksmith::Load()
{
    ui->cbxLanguage->clear();
    if (Translator)
        for (QString line : Translator->GetLanguages().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Only the first '=' becomes ':', so ItemLanguageCode later cuts there, e.g.
            // "fr=Français" shows as "fr:Français".
            if (eq >= 0)
                line[eq] = QLatin1Char(':');
            ui->cbxLanguage->addItem(line);
        }
    if (!Global)
        return;
    QString current = Global->GetInfo(QStringLiteral("Language"));
    if (current.isEmpty() && Translator)
        current = Translator->LanguageCode();
    // The code must match whole: "pt" is not "pt-BR".
    int selected = -1;
    // When several items match, the last one wins; with no match the index stays -1, which leaves
    // the box with no selection.
    for (int i = 0; i < ui->cbxLanguage->count(); ++i)
        if (ItemLanguageCode(ui->cbxLanguage->itemText(i)) == current)
            selected = i;
    ui->cbxLanguage->setCurrentIndex(selected);
    // Remembered so that Save writes the language only when the user picked a different item.
    FLoadedLanguage = selected;

    for (const auto& [edit, name] : LineSettings(*ui))
        edit->setText(Global->GetInfo(name));
    for (const auto& [memo, name] : MemoSettings(*ui))
        memo->setPlainText(Global->GetInfo(name));
}

void TfrmCfgLocksmith::Save()
{
    if (!Global)
        return;
    const int language = ui->cbxLanguage->currentIndex();
    // An unchanged or empty selection leaves the stored language and the translator untouched.
    if (language >= 0 && language != FLoadedLanguage) {
        const QString code = ItemLanguageCode(ui->cbxLanguage->itemText(language));
        Global->SetInfo(QStringLiteral("Language"), code);
        FLoadedLanguage = language;
        if (Translator)
            Translator->SetLanguage(code);
    }
    for (const auto& [edit, name] : LineSettings(*ui))
        Global->SetInfo(name, edit->text());
    for (const auto& [memo, name] : MemoSettings(*ui))
        Global->SetInfo(name, memo->toPlainText());
}

void TfrmCfgLocksmith::btnOkClick()
{
    Save();
    SetModalResult(mrOk);
}

void TfrmCfgLocksmith::btnAbortClick()
{
    SetModalResult(mrAbort);
}

void TfrmCfgLocksmith::btnDefaultPathClick()
{
    const QString title = Translator ? Translator->Translate(QStringLiteral("lblDefaultPath.Caption")) : QString();
    QString folder = ui->edtDefaultPath->text();
    // Under the dialog seam the folder comes from the seam instead of a real dialog, and the edit
    // changes only when the seam supplies one.
    if (TPwDialogSeam::Active()) {
        if (TPwDialogSeam::TakeFileName(title, TPwFileDialog::fdOpen, folder))
            ui->edtDefaultPath->setText(folder);
        return;
    }
    // A cancelled dialog returns an empty string, which leaves the edit as it was.
    folder = QFileDialog::getExistingDirectory(this, title, folder);
    if (!folder.isEmpty())
        ui->edtDefaultPath->setText(folder);
}

void TfrmCfgLocksmith::LayoutForm()
{
    TfrmPwBase::LayoutForm();
    for (QWidget* w : findChildren<QLabel*>())
        w->adjustSize();
    ui->_pnlDefaultPath->adjustSize();
    // The combo box is made as wide as the folder panel, but never narrower than its own minimum
    // width.
    ui->cbxLanguage->resize(std::max(ui->cbxLanguage->minimumWidth(), ui->_pnlDefaultPath->width()),
                            ui->cbxLanguage->sizeHint().height());

    TLayoutGrid grid;
    grid.LeftOrigin = 5;
    grid.TopOrigin = 5;
    auto fit = [&grid](QWidget* box, bool growOnly) {
        grid.SetColAlign(2, 0);
        grid.SetRowAlign(1, -1);
        grid.Arrange();
        grid.FitControl(box, growOnly);
    };
    for (QWidget* w : {static_cast<QWidget*>(ui->lblLanguage), static_cast<QWidget*>(ui->cbxLanguage),
                       static_cast<QWidget*>(ui->lblDefaultPath), static_cast<QWidget*>(ui->_pnlDefaultPath),
                       static_cast<QWidget*>(ui->lblCompanyName), static_cast<QWidget*>(ui->edtCompanyName),
                       static_cast<QWidget*>(ui->lblPhoneNumber), static_cast<QWidget*>(ui->edtPhoneNumber),
                       static_cast<QWidget*>(ui->lblSalesTaxNumber), static_cast<QWidget*>(ui->edtSalesTaxNumber),
                       static_cast<QWidget*>(ui->lblEmail), static_cast<QWidget*>(ui->edtEmail),
                       static_cast<QWidget*>(ui->lblWebPageUrl), static_cast<QWidget*>(ui->edtWebPageUrl),
                       static_cast<QWidget*>(ui->lblPostalAddress), static_cast<QWidget*>(ui->memPostalAddress),
                       static_cast<QWidget*>(ui->lblPhysicalAddress), static_cast<QWidget*>(ui->memPhysicalAddress)})
        SetBorderAround(w, 2);
    grid.AddControls({ui->lblLanguage, ui->cbxLanguage});
    grid.AddControls({ui->lblDefaultPath, ui->_pnlDefaultPath});
    fit(ui->gbPreferences, false);
    // Its fitted size becomes its minimum, so the form's layout cannot shrink it below the
    // arranged controls.
    ui->gbPreferences->setMinimumSize(ui->gbPreferences->size());
    grid.Clear();

    grid.AddControls({ui->lblCompanyName, ui->edtCompanyName});
    grid.AddControls({ui->lblPhoneNumber, ui->edtPhoneNumber});
    grid.AddControls({ui->lblSalesTaxNumber, ui->edtSalesTaxNumber});
    grid.AddControls({ui->lblEmail, ui->edtEmail});
    grid.AddControls({ui->lblWebPageUrl, ui->edtWebPageUrl});
    fit(ui->gbLocksmithDetails, false);
    // The address rows start 5 pixels below the detail rows, inside the same group box.
    const int addressesTop = grid.TopOrigin + grid.TotalHeight() + 5;
    grid.Clear();
    grid.TopOrigin = addressesTop;
    grid.AddControls({ui->lblPostalAddress, nullptr, ui->lblPhysicalAddress});
    grid.AddControls({ui->memPostalAddress, nullptr, ui->memPhysicalAddress});
    grid.Arrange();
    // Passed true so that this second fit only enlarges the box around the address rows and keeps
    // the first fit's extent.
    grid.FitControl(ui->gbLocksmithDetails, true);
    ui->gbLocksmithDetails->setMinimumSize(ui->gbLocksmithDetails->size());

    // The layout is activated first so that the group box's position and the control panel's size
    // hint are current.
    layout()->activate();
    const int height =
        ui->gbLocksmithDetails->y() + ui->gbLocksmithDetails->height() + ui->_pnlControl->sizeHint().height() + 8;
    // E.g. a details box ending at y 330 with a 40-pixel control panel gives 378, which is raised
    // to the floor of 400.
    setMinimumHeight(std::max(height, 400));
    if (Translator)
        Translator->TranslateComponent(ui->gbPreferences);
}
