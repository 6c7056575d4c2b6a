#pragma once

#include <memory>
#include <QStringList>

#include "ui/uFrmPwBase.h"

namespace Ui {
class dlgEnterNumber;
}

// The numbers an entry stands for: one number, or "first+count" for the first number and count
// following ones (count 0 to 998), keeping the digit width of the first number. Anything else,
// and a run that would leave the 32-bit range, is one number as typed (trimmed, upper-cased).
QStringList ParseNumbers(const QString& text);
// text preceded by as many copies of c as it falls short of width.
QString PadLeft(const QString& text, int width, QChar c);

// Asks for the numbers of new keys or locks; refuses, while the user types, an entry of which
// some number already exists in the project.
class TdlgEnterNumber : public TfrmPwBase
{
    Q_OBJECT

public:
    enum class TMode
    {
        Keys,
        Locks
    };

    explicit TdlgEnterNumber(QWidget* parent = nullptr);
    ~TdlgEnterNumber() override;

    // The numbers entered, or an empty list when the dialog was cancelled.
    static QStringList ExecuteKeys();
    static QStringList ExecuteLocks();

    void TranslateForm() override;
    void SetMode(TMode mode) { Mode = mode; }
    const QStringList& GetNumbers() const { return Numbers; }

    void edtNumberChange();
    void btnOkClick();
    void btnCancelClick();

protected:
    void FormActivate() override;

private:
    static QStringList Execute(TMode mode);
    void ParseNumbers();

    std::unique_ptr<Ui::dlgEnterNumber> ui;
    QStringList Numbers;
    TMode Mode = TMode::Keys;
    bool Busy = false;
    bool FActivated = false;
};
