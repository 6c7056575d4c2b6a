#pragma once

#include <memory>

#include "ui/uFrmPwBase.h"

namespace Ui {
class frmAbout;
}

// The borderless box with the program's version, build date and build platform over a picture.
class TfrmAbout : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* parent = nullptr);
    ~TfrmAbout() override;

    void TranslateForm() override;
    void LayoutForm() override;

    // "x86_64 - Linux": the running machine's processor and system.
    static QString BuildTarget();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::unique_ptr<Ui::frmAbout> ui;
};
