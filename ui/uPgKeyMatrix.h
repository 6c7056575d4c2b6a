#pragma once

#include <memory>

#include "data/PwTypes.h"
#include "ui/uFrmPwBase.h"

class QLineEdit;
class QTimer;
class TKeyMatrix;

namespace Ui {
class pgKeyMatrix;
}

// The keying-matrix page: the matrix under its two title strips, the swap button over its corner
// cell and a details panel for the selected key and lock. A detail edit is written when it ends.
class TpgKeyMatrix : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TpgKeyMatrix(QWidget* parent = nullptr);
    ~TpgKeyMatrix() override;

    void InitForm() override;

    void RefreshPage();
    void BuildMatrix();
    void UpdateMatrix();
    // Take the edit that ended: an accepted value is written, a refused one puts the record back
    // and the note line says why. What the edits hold now is written once the edit's own handler is
    // left (a question or error box of the write must not run inside it).
    void SaveKeyDetails();
    void SaveLockDetails();
    void SaveCoding();

    void btnSwapClick();
    void btnLinkDetailsChange();
    void cbxShowDescriptionsChange();
    void edtKeyNumberChange();
    void edtLockNumberChange();
    void edtCodingChange();
    void tmrUpdateMatrixTimer();

    TKeyMatrix* Matrix() const { return FMatrix; }
    QTimer* UpdateTimer() const { return tmrUpdateMatrix; }
    // The one line under the matrix on why a change was refused; empty clears it.
    void SetNote(const QString& text);

protected:
    void FormActivate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _TopTitlePaint();
    void _SideTitlePaint();
    // Strip sizes follow the text they show.
    void SizeTitleStrips();
    // The swap button covers the matrix's corner cell.
    void PlaceSwapButton();
    QString StripText(bool top) const;
    // The key and lock the edits show (the selection may move on before an edit ends).
    RKey* DetailKey() const;
    RLock* DetailLock() const;
    // Esc in a detail edit: the edit shows the stored value again and nothing is taken.
    void RevertDetail(QLineEdit* edit);
    // Puts the stored value back into a refused edit.
    void PutBack(QLineEdit* edit, const QString& stored, const QString& why);
    // After a number edit ended: the edit shows the stored number, and the note why it was refused.
    void ShowTakenNumber(QLineEdit* edit, const QString& stored, const QString& why, bool changed);
    // The writes of the ended edits: what the edits hold while they still show the key or lock, else what was
    // typed for it when the edit ended; an edit shows the outcome only while it still shows that record.
    void TakeKeyDetails(qint64 keyId, QString number, QString description);
    void TakeLockDetails(qint64 lockId, QString number, QString description);
    void TakeCoding(qint64 keyId, QString typed);

    std::unique_ptr<Ui::pgKeyMatrix> ui;
    TKeyMatrix* FMatrix = nullptr;
    QTimer* tmrUpdateMatrix = nullptr;
    bool FUpdating = false;
    bool FMatrixDirty = false;
    qint64 FDetailKeyId = 0;
    qint64 FDetailLockId = 0;
};
