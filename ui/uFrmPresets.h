#pragma once

#include <functional>
#include <memory>
#include <QString>

#include "data/PwTypes.h"
#include "ui/uFrmPwBase.h"

namespace Ui {
class frmPresets;
}

// The details text of a preset: "--- type ---" and a line for each shown setting with a value.
// translate turns a phrase code into its text; typeName is the translated long name of its type.
QString PresetDetailsText(const RPreset& preset, const QString& typeName,
                          const std::function<QString(const QString&)>& translate);

// Every built-in and stored preset; saves the open project's settings as a preset, deletes stored ones.
class TfrmPresets : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmPresets(QWidget* parent = nullptr);
    ~TfrmPresets() override;

    void InitForm() override;
    void LayoutForm() override;

    void FillList(qint64 selectId = 0);
    void lstSelectionChange();
    void btnInsertClick();
    void btnDeleteClick();

protected:
    void FormActivate() override;

private:
    qint64 SelectedId() const;
    // The translated long name of a stored system type name (the name itself when unknown).
    QString TypeLongName(const QString& systemType) const;

    std::unique_ptr<Ui::frmPresets> ui;
    std::vector<std::pair<QString, QString>> FTypeNames;
    bool FActivated = false;
};
