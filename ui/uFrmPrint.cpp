/*
 * Runs the print dialog in which the user picks what of a key system to print, and proposes a PDF
 * file name for the printer. The constructor wires each check box and number edit to its handler.
 * FirstActivation presets the check boxes from Inputs once, on the first show or activation.
 * Choice reads the controls into an RPrintChoice. PrintAll hands that choice to a TPrintRun on
 * Printer, then closes the dialog with mrOk whether printing succeeded, failed or had nothing to
 * do.
 */
#include "ui/uFrmPrint.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "ui/uDialogs.h"
#include "ui/uFrmExportCSV.h"
#include "ui/uLayoutGrid.h"
#include "ui_frmPrint.h"

namespace {

// Without a translator the phrase code itself is returned, so the dialog still shows text.
QString Tr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

} // namespace

void ProposePrintFileName(TPwPrinter& printer, const QString& section)
{
    // Without a global object or an open project the printer keeps whatever file name it already
    // has.
    TPwFile* project = Global ? Global->File() : nullptr;
    if (!project || !project->IsOpen())
        return;
    const QString fileName = project->GetFileName();
    // A project with no file name, or named ":memory:", takes the export's default name; otherwise
    // completeBaseName keeps every dot but the last, so "Site.A.db" gives "Site.A".
    const QString base = fileName.isEmpty() || fileName == QLatin1String(":memory:")
                             ? TfrmExportCSV::DefaultFileName()
                             : QFileInfo(fileName).completeBaseName();
    // A bare name would land in whatever folder the program was started from.
    const QString name =
        FileDialogStartFolder() + QLatin1Char('/') + SectionFileName(base, section) + QStringLiteral(".pdf");
    printer.SetOutputFileName(name);
}

TfrmPrint::TfrmPrint(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmPrint>())
{
    ui->setupUi(this);
    // The "printing" panel stays hidden until PrintAll shows it over the controls.
    ui->pnlPrinting->hide();
    ui->btnOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    ui->btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    for (QWidget* control : findChildren<QWidget*>())
        SetBorderAround(control, 4);
    PwConnect(ui->cbxPrintTitlePage, &QCheckBox::toggled, this, [this](bool) { cbxPrintTitlePageChange(); });
    PwConnect(ui->cbxPrintKeys, &QCheckBox::toggled, this, [this](bool) { cbxPrintKeysChange(); });
    PwConnect(ui->cbxPrintLocks, &QCheckBox::toggled, this, [this](bool) { cbxPrintLocksChange(); });
    // Each lambda captures its own edit, so one handler serves both the first and the last number
    // edit and marks only the edit that changed.
    for (QLineEdit* edit : {ui->edtFirstKeyNumber, ui->edtLastKeyNumber})
        PwConnect(edit, &QLineEdit::textChanged, this, [this, edit](const QString&) { edtKeyNumberChange(edit); });
    for (QLineEdit* edit : {ui->edtFirstLockNumber, ui->edtLastLockNumber})
        PwConnect(edit, &QLineEdit::textChanged, this, [this, edit](const QString&) { edtLockNumberChange(edit); });
    PwConnect(ui->btnOk, &QPushButton::clicked, this, [this](bool) { btnOkClick(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

TfrmPrint::~TfrmPrint() = default;

void TfrmPrint::InitForm()
{
    // The system notes box can be used only while the title page box is checked; this runs again
    // whenever the title page box toggles.
    ui->cbxPrintSystemNotes->setEnabled(ui->cbxPrintTitlePage->isChecked());
}

void TfrmPrint::TranslateForm()
{
    // The edits are named after the base translation has run, so they take the translated
    // captions.
    TfrmPwBase::TranslateForm();
    // The edits are named by the captions above them.
    ui->edtFirstKeyNumber->setAccessibleName(ui->lblFirstKeyNumber->text());
    ui->edtLastKeyNumber->setAccessibleName(ui->lblLastKeyNumber->text());
    ui->edtFirstLockNumber->setAccessibleName(ui->lblFirstLockNumber->text());
    ui->edtLastLockNumber->setAccessibleName(ui->lblLastLockNumber->text());
}

void TfrmPrint::LayoutForm()
{
    TLayoutGrid grid;
    grid.AddControls({ui->cbxPrintTitlePage});
    grid.AddControls({ui->cbxPrintSystemNotes});
    grid.AddControls({ui->cbxPrintKeys});
    // Each caption row comes just above its row of edits, so a caption and its edit share a
    // column.
    grid.AddControls({ui->lblFirstKeyNumber, ui->lblLastKeyNumber});
    grid.AddControls({ui->edtFirstKeyNumber, ui->edtLastKeyNumber});
    grid.AddControls({ui->cbxPrintLocks});
    grid.AddControls({ui->lblFirstLockNumber, ui->lblLastLockNumber});
    grid.AddControls({ui->edtFirstLockNumber, ui->edtLastLockNumber});
    grid.AddControls({ui->cbxPrintHardwareTotals});
    grid.AddControls({ui->cbxPrintKeyingMatrix});
    TLayoutRow* buttons = grid.AddControls({ui->btnCancel, ui->btnOk});
    // The second cell of the button row holds OK and gets HorzAlign 2.
    buttons->getCell(1)->HorzAlign = 2;
    grid.LeftOrigin = 0;
    grid.TopOrigin = 0;
    grid.Arrange();
    grid.FitControl(this, false);
}

void TfrmPrint::FormShow()
{
    FirstActivation();
}

void TfrmPrint::FormActivate()
{
    FirstActivation();
}

void TfrmPrint::FirstActivation()
{
    // FormShow and FormActivate both call this; the flag lets only the first call preset the
    // boxes, so later activations keep what the user changed.
    if (FActivated)
        return;
    FActivated = true;
    // Hardware totals start checked only when a job is given; system notes start checked only when
    // there is neither a job nor a release.
    ui->cbxPrintHardwareTotals->setChecked(Inputs.Job != nullptr);
    ui->cbxPrintSystemNotes->setChecked(!Inputs.Job && !Inputs.IsRelease);
    // The system notes box was just set, so its enabled state is brought back in line with the
    // title page box.
    InitForm();
}

void TfrmPrint::cbxPrintTitlePageChange()
{
    InitForm();
}

void TfrmPrint::cbxPrintKeysChange()
{
    ui->edtFirstKeyNumber->setEnabled(ui->cbxPrintKeys->isChecked());
    ui->edtLastKeyNumber->setEnabled(ui->cbxPrintKeys->isChecked());
}

void TfrmPrint::cbxPrintLocksChange()
{
    ui->edtFirstLockNumber->setEnabled(ui->cbxPrintLocks->isChecked());
    ui->edtLastLockNumber->setEnabled(ui->cbxPrintLocks->isChecked());
}

void TfrmPrint::MarkUnmatched(QLineEdit* edit, bool unmatched)
{
    QPalette palette = edit->palette();
    // An unmatched edit gets a red background; a matched one returns to the application palette's
    // base colour for that widget.
    palette.setColor(QPalette::Base,
                     unmatched ? QColor(0xFF, 0, 0) : QApplication::palette(edit).color(QPalette::Base));
    edit->setPalette(palette);
    // The state is also stored as the dynamic property "unmatched", where other code can read it.
    edit->setProperty("unmatched", unmatched);
}

void TfrmPrint::edtKeyNumberChange(QLineEdit* edit)
{
    // An empty edit is never marked; a non-empty text is marked when FindNumberIndex returns a
    // negative index for it among Inputs.Keys.
    MarkUnmatched(edit, !edit->text().isEmpty() && FindNumberIndex(Inputs.Keys, edit->text()) < 0);
}

void TfrmPrint::edtLockNumberChange(QLineEdit* edit)
{
    MarkUnmatched(edit, !edit->text().isEmpty() && FindNumberIndex(Inputs.Locks, edit->text()) < 0);
}

RPrintChoice TfrmPrint::Choice() const
{
    RPrintChoice choice;
    choice.TitlePage = ui->cbxPrintTitlePage->isChecked();
    choice.SystemNotes = ui->cbxPrintSystemNotes->isChecked();
    choice.Keys = ui->cbxPrintKeys->isChecked();
    choice.Locks = ui->cbxPrintLocks->isChecked();
    choice.HardwareTotals = ui->cbxPrintHardwareTotals->isChecked();
    choice.KeyingMatrix = ui->cbxPrintKeyingMatrix->isChecked();
    // The range texts are read even while their edits are disabled.
    choice.FirstKey = ui->edtFirstKeyNumber->text();
    choice.LastKey = ui->edtLastKeyNumber->text();
    choice.FirstLock = ui->edtFirstLockNumber->text();
    choice.LastLock = ui->edtLastLockNumber->text();
    return choice;
}

void TfrmPrint::btnOkClick()
{
    PrintAll();
}

void TfrmPrint::PrintAll()
{
    const RPrintChoice choice = Choice();
    bool printed = false;
    // When nothing is chosen nothing is printed, printed stays false and the user sees the
    // "nothing to print" message.
    if (!choice.Nothing()) {
        // The panel spans the form less 5 pixels on each side and is centred vertically: a form
        // 400 high with a panel 60 high places it at y = 170.
        ui->pnlPrinting->setGeometry(5, height() / 2 - ui->pnlPrinting->height() / 2, width() - 10,
                                     ui->pnlPrinting->height());
        ui->pnlPrinting->raise();
        ui->pnlPrinting->show();
        ui->btnOk->setEnabled(false);
        ui->btnCancel->setEnabled(false);
        // Repainting and processing events lets the panel and the disabled buttons appear before
        // the print run keeps the event loop busy.
        repaint();
        QApplication::processEvents();
        try {
            if (!Printer)
                throw TPwException(QStringLiteral("Error_PrinterNotReady"));
            TPrintRun run(*Printer, *Global->File(), Inputs);
            printed = run.PrintAll(choice);
        } catch (...) {
            SetModalResult(mrOk);
            throw;
        }
    }
    SetModalResult(mrOk);
    // This message also appears when the run reports that it printed nothing.
    if (!printed)
        PwMessageDlg(this, Tr(QStringLiteral("Print.NothingToPrint.Title")), Tr(QStringLiteral("Print.NothingToPrint")),
                     mtInformation, mbOK);
}
