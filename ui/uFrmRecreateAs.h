#pragma once

#include <memory>

#include "ui/uFrmPwBase.h"

namespace Ui {
class frmRecreateAs;
}

// Drops jobs, releases, cuts and pinnings of the open project and gives it another system type or
// preset, keeping keys, locks, links, hardware and details; the result is an unsaved project.
class TfrmRecreateAs : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmRecreateAs(QWidget* parent = nullptr);
    ~TfrmRecreateAs() override;

    void TranslateForm() override;
    void LayoutForm() override;

    void cmbSystemTypeChange();
    void btnOkClick();

    // The work of OK for a preset id; raises "Invalid Preset" before touching the project.
    static void RecreateAs(qint64 presetId);
    // The preset the list starts on: the project's own (its type, and its preset when it still has one).
    static qint64 OwnPresetId();
    // The question OK asks: what recreating as that preset removes from the open project.
    static QString LossText(const QString& presetName);

private:
    std::unique_ptr<Ui::frmRecreateAs> ui;
};
