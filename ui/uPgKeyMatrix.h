#pragma once

#include <memory>

#include "ui/uFrmPwBase.h"

class QTimer;
class TKeyMatrix;

namespace Ui {
class pgKeyMatrix;
}

// The keying-matrix page: the matrix under its two title strips, the swap button over its corner
// cell and a details panel for the selected key and lock. Every edit is written at once.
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
    void SaveKeyDetails();
    void SaveLockDetails();

    void btnSwapClick();
    void btnLinkDetailsChange();
    void cbxShowDescriptionsChange();
    void edtKeyNumberChange();
    void edtLockNumberChange();
    void edtCodingChange();
    void tmrUpdateMatrixTimer();

    TKeyMatrix* Matrix() const { return FMatrix; }
    QTimer* UpdateTimer() const { return tmrUpdateMatrix; }
    bool MatrixDirty() const { return FMatrixDirty; }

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

    std::unique_ptr<Ui::pgKeyMatrix> ui;
    TKeyMatrix* FMatrix = nullptr;
    QTimer* tmrUpdateMatrix = nullptr;
    bool FUpdating = false;
    bool FMatrixDirty = false;
};
