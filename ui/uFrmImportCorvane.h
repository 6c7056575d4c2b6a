#pragma once

#include <memory>

#include "ui/uFrmPwBase.h"

class TPwFileDialog;

namespace Ui {
class frmImportCorvane;
}

// Picks a Corvane backup and makes a new project from it; closes with OK when the project is made.
class TfrmImportCorvane : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmImportCorvane(QWidget* parent = nullptr);
    ~TfrmImportCorvane() override;

    void _btnFindClick();
    void btnImportClick();

private:
    std::unique_ptr<Ui::frmImportCorvane> ui;
    TPwFileDialog* dlgOpenCorvane = nullptr;
};
