#pragma once

#include <memory>
#include <vector>

#include "ui/uFrmPwBase.h"

class QGroupBox;
class QPushButton;

namespace Ui {
class frmSelectWizard;
}

// File > New: a system type preset, then one of the project wizards. Choosing a wizard creates
// the new in-memory project with the preset's type and settings and runs the wizard on it.
class TfrmSelectWizard : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmSelectWizard(QWidget* parent = nullptr);
    ~TfrmSelectWizard() override;

    void TranslateForm() override;

    // Creates the dialog and shows it until a wizard kept its project (mrOk) or the user
    // cancelled (mrCancel). A wizard that was cancelled or failed leaves no project open; a
    // failure then propagates.
    static int Execute();
    // The same loop on this form.
    int Run();

    void cmbSystemTypeChange();
    // A ">>>" button's click: remembers the wizard and ends this round of the dialog.
    void WizardButtonClick(QObject* sender);

    // The wizard's group box and button at a registry index.
    QGroupBox* WizardBox(int index) const;
    QPushButton* WizardButton(int index) const;
    Ui::frmSelectWizard* Controls() const { return ui.get(); }

private:
    void FillSystemTypes();
    void CreateWizardBoxes();
    // Steps 3 to 9 of a wizard choice: true when the wizard kept the project.
    bool RunWizard(int index, qint64 presetId, const QString& presetName);

    std::unique_ptr<Ui::frmSelectWizard> ui;
    std::vector<QGroupBox*> FBoxes;
    std::vector<QPushButton*> FButtons;
    int FChosen = -1;
};
