#pragma once

#include <memory>
#include <QString>

#include "output/uPrintRun.h"
#include "ui/uFrmPwBase.h"

class QLineEdit;

namespace Ui {
class frmPrint;
}

// Proposes "<project file name> - <section>.pdf" in the project's folder as the printer's PDF file (the
// export's base name when the project has no file yet), keeping a real printer the printer's choice.
void ProposePrintFileName(TPwPrinter& printer, const QString& section);

// Lets the user choose what to print of a key system, then prints it on the printer the caller chose in
// the print dialog. The caller creates it, sets Printer and Inputs, shows it modally and frees it.
class TfrmPrint : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmPrint(QWidget* parent = nullptr);
    ~TfrmPrint() override;

    void InitForm() override;
    void LayoutForm() override;
    void TranslateForm() override;

    // Not owned; the print dialog's printer.
    TPwPrinter* Printer = nullptr;
    RPrintInputs Inputs;

    // The sections and ranges the controls show.
    RPrintChoice Choice() const;
    void PrintAll();

    void cbxPrintTitlePageChange();
    void cbxPrintKeysChange();
    void cbxPrintLocksChange();
    void edtKeyNumberChange(QLineEdit* edit);
    void edtLockNumberChange(QLineEdit* edit);
    void btnOkClick();

protected:
    void FormShow() override;
    void FormActivate() override;

private:
    // The settings that depend on the inputs; made once, at the first show or activation.
    void FirstActivation();
    static void MarkUnmatched(QLineEdit* edit, bool unmatched);

    std::unique_ptr<Ui::frmPrint> ui;
    bool FActivated = false;
};
