/*
 * Declares the two-level wizard dialog, which owns its generated controls and reads the typed
 * change key count.
 */
#pragma once

#include <memory>

#include "keying/uWizardDialog.h"

namespace Ui {
class frmWizard_2Level;
}

// The two-level wizard's change key count and numbering scheme.
class TfrmWizard_2Level : public TfrmWizardBase
{
    Q_OBJECT

public:
    explicit TfrmWizard_2Level(QWidget* parent = nullptr);
    ~TfrmWizard_2Level() override;

    void LayoutForm() override;

    qint32 ChangeKeyCount() const;
    Ui::frmWizard_2Level* Controls() const { return ui.get(); }

private:
    std::unique_ptr<Ui::frmWizard_2Level> ui;
};
