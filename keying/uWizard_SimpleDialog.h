#pragma once

#include <memory>

#include "keying/uWizardDialog.h"

namespace Ui {
class frmWizard_Simple;
}

// The simple wizard's sizes: master keys and change keys per master key, and the numbering scheme.
class TfrmWizard_Simple : public TfrmWizardBase
{
    Q_OBJECT

public:
    explicit TfrmWizard_Simple(QWidget* parent = nullptr);
    ~TfrmWizard_Simple() override;

    void LayoutForm() override;

    qint32 MasterKeyCount() const;
    qint32 KeysPerMasterKey() const;
    Ui::frmWizard_Simple* Controls() const { return ui.get(); }

private:
    std::unique_ptr<Ui::frmWizard_Simple> ui;
};
