#pragma once

#include <memory>

#include "ui/uFrmPwBase.h"

namespace Ui {
class frmCfgLocksmith;
}

// The locksmith's own details and preferences (language, default folder), kept in the global
// settings. OK stores them (an empty value removes its setting); Abort stores nothing.
class TfrmCfgLocksmith : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmCfgLocksmith(QWidget* parent = nullptr);
    ~TfrmCfgLocksmith() override;

    void LayoutForm() override;

    void Load();
    void Save();
    void btnOkClick();
    void btnAbortClick();
    void btnDefaultPathClick();

    // The language code of a list item "code:name" (the whole text without ":").
    static QString ItemLanguageCode(const QString& item);

protected:
    void FormShow() override;

private:
    std::unique_ptr<Ui::frmCfgLocksmith> ui;
    bool FLoaded = false;
    // The language item shown after loading; the language is stored only when the user chose another.
    int FLoadedLanguage = -1;
};
