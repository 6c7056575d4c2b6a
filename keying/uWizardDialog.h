#pragma once

#include <utility>
#include <vector>

#include "keying/uProjectWizard.h"
#include "ui/uFrmPwBase.h"

class QComboBox;
class QPushButton;

// What the wizard dialogs share: the list of numbering schemes, filled when the dialog first
// shows, with the scheme used last selected, and OK/Cancel buttons. Dialog files only.
class TfrmWizardBase : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmWizardBase(QWidget* parent = nullptr);

    // The chosen scheme; the first registered one when the list is empty.
    TNumberingSystemClass SelectedScheme() const;

protected:
    // Called by the derived constructor with its own controls.
    void SetCommonControls(QComboBox* schemes, QPushButton* ok, QPushButton* cancel);
    // OK ends the dialog with the OK result unless an override refuses.
    virtual void btnOkClick();
    // Runs once, on the first show or activation, whichever comes first.
    virtual void FirstActivation();
    void FormShow() override;
    void FormActivate() override;
    void resizeEvent(QResizeEvent* event) override;

    // Places the caption/control rows with a layout grid (captions right-aligned, rows centred) at the
    // top left and OK and Cancel in the bottom right corner; sets the form's minimum size from them.
    // heightBelowGrid: the space that the minimum height keeps below the grid besides the buttons.
    void LayoutRows(const std::vector<std::pair<QWidget*, QWidget*>>& rows, int heightBelowGrid);

    QComboBox* FSchemes = nullptr;
    QPushButton* FOk = nullptr;
    QPushButton* FCancel = nullptr;

private:
    void ActivateOnce();
    bool FActivated = false;
    bool FInLayout = false;
};
