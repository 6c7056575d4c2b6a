#pragma once

#include <memory>

#include "ui/uFrmPwBase.h"

class QTimer;
class TUpdates;

namespace Ui {
class frmCheckUpdates;
}

// Forces an update check and shows how it goes: checking, downloading, ready, up to date or failed.
class TfrmCheckUpdates : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmCheckUpdates(QWidget* parent = nullptr);
    ~TfrmCheckUpdates() override;

    // The status line and progress bar from the update state (the timer calls it every second).
    void ShowStatus();
    QString StatusText() const;
    int Progress() const;
    QTimer* Timer() const { return tmr; }

protected:
    void FormShow() override;

private:
    std::unique_ptr<Ui::frmCheckUpdates> ui;
    QTimer* tmr = nullptr;
};
