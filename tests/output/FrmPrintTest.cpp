/*
 * Tests the print dialog form and the ways the main window and the release viewer reach it. Each
 * test builds the form through TfrmPwBase::Create and drives its controls by object name. A modal
 * runner replaces the modal loop and clicks Ok, so ShowModal prints without a user. TPwDialogSeam
 * records every message box shown and cancels the print dialog unless a file was queued with
 * SetNextPrintFile. It is reset before and after each test. Printed output is checked by reading
 * back the PDF that was written.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "tests/output/PrintTestUtil.h"
#include "ui/uDialogs.h"
#include "ui/uFrmPrint.h"
#include "ui/uFrmPwMain.h"
#include "jobs/uFrmRelease.h"

namespace {

// The dialog's controls by name.
struct RControls
{
    explicit RControls(QWidget* form) : Form(form) {}
    // Looks a child up by object name and type, QCheckBox unless another type is given; findChild
    // yields nullptr when no child of that name and type exists.
    template <class T = QCheckBox> T* Get(const char* name) const { return Form->findChild<T*>(name); }
    QWidget* Form;
};

class FrmPrint : public pwtest::TPrintTest
{
protected:
    void SetUp() override
    {
        pwtest::TPrintTest::SetUp();
        // Clears boxes and queued files left by earlier tests, so ShownBoxes counts only this
        // test's messages.
        TPwDialogSeam::Reset();
    }
    void TearDown() override
    {
        // Drops any modal runner a test installed, so it does not click Ok in a later test's
        // dialogs.
        TfrmPwBase::SetModalRunner({});
        TPwDialogSeam::Reset();
        pwtest::TPrintTest::TearDown();
    }
    std::unique_ptr<TfrmPrint> NewForm(const RPrintInputs& inputs)
    {
        auto form = TfrmPwBase::Create<TfrmPrint>();
        // Inputs are set before show because the first show picks the default ticks from what is
        // being printed; the first test depends on this order.
        form->Inputs = inputs;
        form->show();
        return form;
    }
};

} // namespace

TEST_F(FrmPrint, FirstShowChoosesTotalsAndNotesByWhatIsPrinted)
{
    // The release case is a project input with IsRelease set, so it differs from the project case
    // only in that flag.
    RPrintInputs release = RPrintInputs::FromProject(*File());
    release.IsRelease = true;
    // Expected first-show ticks: a project prints totals off and notes on, a release both off, a
    // job totals on and notes off.
    const struct
    {
        const char* Name;
        RPrintInputs Inputs;
        bool Totals;
        bool Notes;
    } cases[] = {
        {"project", RPrintInputs::FromProject(*File()), false, true},
        {"release", release, false, false},
        {"job", RPrintInputs::FromJob(std::make_shared<RPrintJob>()), true, false},
    };
    for (const auto& c : cases) {
        auto form = NewForm(c.Inputs);
        const RControls ui(form.get());
        EXPECT_EQ(ui.Get("cbxPrintHardwareTotals")->isChecked(), c.Totals) << c.Name;
        EXPECT_EQ(ui.Get("cbxPrintSystemNotes")->isChecked(), c.Notes) << c.Name;
        // Whatever the input, the title page starts ticked, the keying matrix unticked and
        // pnlPrinting hidden.
        EXPECT_TRUE(ui.Get("cbxPrintTitlePage")->isChecked());
        EXPECT_FALSE(ui.Get("cbxPrintKeyingMatrix")->isChecked());
        EXPECT_FALSE(ui.Get<QWidget>("pnlPrinting")->isVisible());
        // Later activations keep what the user chose.
        ui.Get("cbxPrintHardwareTotals")->setChecked(!c.Totals);
        form->hide();
        form->show();
        EXPECT_EQ(ui.Get("cbxPrintHardwareTotals")->isChecked(), !c.Totals) << c.Name;
    }
}

TEST_F(FrmPrint, BoxesEnableTheirControlsAndUnmatchedNumbersTurnRed)
{
    auto form = NewForm(RPrintInputs::FromProject(*File()));
    const RControls ui(form.get());
    // The system notes box depends on the title page box: unticking the title page disables it and
    // ticking it again enables it.
    ui.Get("cbxPrintTitlePage")->setChecked(false);
    EXPECT_FALSE(ui.Get("cbxPrintSystemNotes")->isEnabled());
    ui.Get("cbxPrintTitlePage")->setChecked(true);
    EXPECT_TRUE(ui.Get("cbxPrintSystemNotes")->isEnabled());
    // Each range box governs only its own pair of edits: without keys both key number edits are
    // disabled while the lock edits stay enabled.
    ui.Get("cbxPrintKeys")->setChecked(false);
    EXPECT_FALSE(ui.Get<QLineEdit>("edtFirstKeyNumber")->isEnabled());
    EXPECT_FALSE(ui.Get<QLineEdit>("edtLastKeyNumber")->isEnabled());
    EXPECT_TRUE(ui.Get<QLineEdit>("edtFirstLockNumber")->isEnabled());
    ui.Get("cbxPrintLocks")->setChecked(false);
    EXPECT_FALSE(ui.Get<QLineEdit>("edtLastLockNumber")->isEnabled());

    // Each case types one text into one edit; Red says whether that edit should be marked
    // unmatched, and an empty field is never marked.
    const struct
    {
        QLineEdit* Edit;
        const char* Text;
        bool Red;
    } cases[] = {
        {ui.Get<QLineEdit>("edtFirstKeyNumber"), "zz", true},  {ui.Get<QLineEdit>("edtFirstKeyNumber"), "K7", false},
        {ui.Get<QLineEdit>("edtFirstKeyNumber"), "", false},   {ui.Get<QLineEdit>("edtLastKeyNumber"), "k 7", true},
        {ui.Get<QLineEdit>("edtLastKeyNumber"), "gmk", false}, {ui.Get<QLineEdit>("edtFirstLockNumber"), "L9", true},
        {ui.Get<QLineEdit>("edtLastLockNumber"), "l3", false}, {ui.Get<QLineEdit>("edtLastLockNumber"), "GMK", true},
    };
    for (const auto& c : cases) {
        c.Edit->setText(c.Text);
        // The dynamic unmatched property and a pure red (255, 0, 0) base colour must change
        // together for every text.
        EXPECT_EQ(c.Edit->property("unmatched").toBool(), c.Red) << c.Text;
        EXPECT_EQ(c.Edit->palette().color(QPalette::Base) == QColor(255, 0, 0), c.Red) << c.Text;
    }
}

TEST_F(FrmPrint, OkPrintsAndClosesOrSaysThatNothingWasPrinted)
{
    const QString name = FDir.File("dialog.pdf");
    TPwPrinter printer;
    // Sends the printer's output to a PDF in the test folder, so its page count can be read back.
    printer.PrintToFile(name);
    // Clicking Ok inside the runner prints at once; the runner returns mrNone, yet ShowModal is
    // expected to give mrOk, so the result comes from the Ok click.
    TfrmPwBase::SetModalRunner([](TfrmPwBase& f) {
        RControls(&f).Get<QPushButton>("btnOk")->click();
        return int(mrNone);
    });

    auto form = TfrmPwBase::Create<TfrmPrint>();
    form->Printer = &printer;
    form->Inputs = RPrintInputs::FromProject(*File());
    EXPECT_EQ(form->ShowModal(), int(mrOk));
    EXPECT_GT(pwtest::ReadPdf(name).Pages, 1);
    // A successful print closes without any message box.
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());

    // Only keys and locks, and none to print: no document, a message, the dialog closes.
    QFile::remove(name);
    // The second form gets no Inputs, so it has no keys or locks; with the other three sections
    // unticked only the empty key and lock sections remain.
    form = TfrmPwBase::Create<TfrmPrint>();
    form->Printer = &printer;
    form->show();
    const RControls ui(form.get());
    for (QCheckBox* box :
         {ui.Get("cbxPrintTitlePage"), ui.Get("cbxPrintHardwareTotals"), ui.Get("cbxPrintKeyingMatrix")})
        box->setChecked(false);
    // Even when nothing is printed, Ok still closes with mrOk; no file is created and one
    // information box explains why.
    EXPECT_EQ(form->ShowModal(), int(mrOk));
    EXPECT_FALSE(QFile::exists(name));
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, "There was nothing to print: the chosen sections are empty.");
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Type, mtInformation);
}

TEST_F(FrmPrint, MainWindowPrintsThroughThePrintDialog)
{
    // The system name set here is expected in the PDF title checked below.
    File()->SetInfo("SystemName", "Quay");
    auto main = std::make_unique<TfrmPwMain>();
    main->RefreshUI();
    QAction* print = main->Action("actPrint");
    ASSERT_TRUE(print);
    ASSERT_TRUE(print->isEnabled());

    int shown = 0;
    // Counts each print window that opens and checks it gets a non-release input holding all keys
    // and locks of the open file, then clicks Ok.
    TfrmPwBase::SetModalRunner([&](TfrmPwBase& f) {
        ++shown;
        auto& form = static_cast<TfrmPrint&>(f);
        EXPECT_FALSE(form.Inputs.IsRelease);
        EXPECT_EQ(form.Inputs.Keys.size(), std::size_t(File()->KeyCount()));
        EXPECT_EQ(form.Inputs.Locks.size(), std::size_t(File()->LockCount()));
        RControls(&form).Get<QPushButton>("btnOk")->click();
        return int(mrNone);
    });
    // A cancelled print dialog shows no print window.
    print->trigger();
    EXPECT_EQ(shown, 0);

    const QString name = FDir.File("main.pdf");
    // Queuing a file makes the next print dialog accept with that output file.
    TPwDialogSeam::SetNextPrintFile(name);
    print->trigger();
    EXPECT_EQ(shown, 1);
    const pwtest::RPdfContent pdf = pwtest::ReadPdf(name);
    EXPECT_EQ(pdf.Title, "PWK-Quay");
    EXPECT_GE(pdf.Pages, 3);
    EXPECT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty());
}

// Printing to a PDF file depends on no printer of the machine: from the print dialog to the finished file
// nothing asks the print service.
TEST_F(FrmPrint, PrintingToAFileAsksNoPrintService)
{
    // Counts connections to the system print service for the whole test.
    pwtest::TPrintServiceWatch watch;
    ASSERT_TRUE(watch.Listening());
    auto main = std::make_unique<TfrmPwMain>();
    main->RefreshUI();
    TfrmPwBase::SetModalRunner([](TfrmPwBase& f) {
        RControls(&f).Get<QPushButton>("btnOk")->click();
        return int(mrNone);
    });
    const QString name = FDir.File("file.pdf");
    TPwDialogSeam::SetNextPrintFile(name);
    main->Action("actPrint")->trigger();
    EXPECT_GE(pwtest::ReadPdf(name).Pages, 3);
    // Connections made while printing to the file, expected to be zero.
    const int asked = watch.Connections();

    // The watch sees what a printer of the system asks, where the print library asks at all.
    {
        // A system printer is made only to learn whether the watch can see anything here: if even
        // this adds no connection, a zero above would prove nothing, so the test is skipped.
        TPwPrinter().SystemPrinter();
    }
    if (watch.Connections() == asked)
        GTEST_SKIP() << "the print library here asks no print service: nothing to watch";
    EXPECT_EQ(asked, 0);
}

TEST_F(FrmPrint, AFailingRunClosesTheDialogAndShowsTheError)
{
    // Unlike the Ok test, no Printer is assigned; the run is expected to close with mrOk and
    // report exactly one error box with the printer message.
    TfrmPwBase::SetModalRunner([](TfrmPwBase& f) {
        RControls(&f).Get<QPushButton>("btnOk")->click();
        return int(mrNone);
    });
    auto form = TfrmPwBase::Create<TfrmPrint>();
    form->Inputs = RPrintInputs::FromProject(*File());
    EXPECT_EQ(form->ShowModal(), int(mrOk));
    ASSERT_EQ(TPwDialogSeam::ShownBoxes().size(), 1);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Type, mtError);
    EXPECT_EQ(TPwDialogSeam::ShownBoxes()[0].Text, "The printer could not print the document");
}

// The print dialog proposes a PDF named after the project file and what is printed, beside the project, so
// that one print does not overwrite the last.
TEST_F(FrmPrint, PrintDialogProposesAFileNamedAfterTheProjectAndTheSection)
{
    const QString project = FDir.File("Office Block.pwk");
    File()->SaveAS(project);
    // Proposed files go beside the project, so the expected names start with the project's
    // absolute folder.
    const QString folder = QFileInfo(project).absolutePath() + QLatin1Char('/');
    auto main = std::make_unique<TfrmPwMain>();
    main->RefreshUI();
    main->Action("actPrint")->trigger(); // the seam cancels the print dialog
    // The print dialog stays as a child named dlgPrint after being cancelled, so its proposed
    // output file can be read.
    auto* dialog = main->findChild<TPwPrintDialog*>("dlgPrint");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Printer()->OutputFileName(), folder + "Office Block - Key System.pdf");

    // A release printed from the release viewer names the file after the release number instead of
    // the section.
    ASSERT_TRUE(File()->CreateRelease("First"));
    auto viewer = TfrmPwBase::Create<TfrmRelease>();
    viewer->ShowRelease(1);
    viewer->btnPrintClick();
    EXPECT_EQ(viewer->findChild<TPwPrintDialog*>("dlgPrint")->Printer()->OutputFileName(),
              folder + "Office Block - Release 1.pdf");

    // A project without a file takes the export's name from the system number and name, in the folder where
    // a file dialog starts, never in whatever folder the program was started from.
    File()->SaveAS(":memory:");
    File()->SetInfo("SystemNumber", "S-9");
    File()->SetInfo("SystemName", "Quay");
    TPwPrinter printer;
    ProposePrintFileName(printer, "Keys");
    EXPECT_EQ(printer.OutputFileName(), FileDialogStartFolder() + "/S-9-Quay - Keys.pdf");
}
