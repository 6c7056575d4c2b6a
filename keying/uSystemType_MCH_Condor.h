#pragma once

#include <QString>

#include "keying/uSystemType_MCH_Matrix.h"

class QLineEdit;

// M&C Holland Condor: the Matrix's dimples and snake plus five side pins, each cut or not. Cuts: NumberPins
// dimple depths, the five snake depths, then the side mask (bit k: side pin k + 1). Progression runs over
// NumberPins + 2 positions: the dimples, the snake (NumberPins) and the side pins (NumberPins + 1), in a free
// cylinder order.
class TSystemType_MCH_Condor : public TSystemType_MCH_Matrix
{
public:
    explicit TSystemType_MCH_Condor(TSystemTypeHost* host);
    ~TSystemType_MCH_Condor() override;

    static QString ClassSystemTypeName() { return QStringLiteral("MCH_Condor"); }
    static QString ClassShortName() { return QStringLiteral("TSystemType_MCH_Condor.ShortName"); }
    static QString ClassLongName() { return QStringLiteral("TSystemType_MCH_Condor.LongName"); }
    static const TSystemTypeClassInfo ClassInfo;
    static RPreset BuiltInPreset();
    // The named cylinder orders in stored form; entry 0 matches no order and stands for "Custom".
    static const QString& NamedOrder(qint32 value);
    static constexpr qint32 NamedOrderCount = 7;

    QString SystemTypeName() const override { return ClassSystemTypeName(); }
    QString ShortName() const override { return ClassShortName(); }
    QString LongName() const override { return ClassLongName(); }
    void GenerateBittings() override;
    void SetProgressionOrder(qint32 order) override;
    void SetCylinderOrder(const QString& text) override;
    TBytes RandomCylinderOrder() override;
    qint32 NextProgression(const TBytes& base, qint32 step, RCuts* node) override;
    bool CheckTMKCuts(RCuts* node) override;
    qint32 TmkRefusalRank(RCuts* node) override;
    TBytes InitChamberMask(RCuts* node) override;
    void CodeChildren(RCuts* node) override;
    bool IsValidBitting(const TBytes& cuts, bool isMaster) override;
    TBytes TextToCuts(const QString& text) override;
    QString CutsToText(const TBytes& cuts) override;
    TBytes RandomBitting(bool isMaster) override;
    bool SetMasterKey(const QString& text) override;
    TShearLines EmptyShearLines() override;
    void MergeShearLines(TShearLines& shear, const TBytes& cuts) override;
    void FinishShearLines(TShearLines& shear) override;
    std::vector<qint32> MaskTestedPositions() const override { return {std::max(NumberPins, 0) + 5}; }
    QString ShearLinesToPinning(const TShearLines& shear) override;
    bool PinningToShearLines(const QString& pinning, TShearLines& shear) override;
    QStringList SplitPinning(const QString& pinning) override;
    bool CutsFitShearLines(const TBytes& cuts, const TShearLines& shear) override;
    void CountLock(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter) override;
    bool DrawKey(QPainter& canvas, RKey* key, QRect& rect) override;
    bool DrawLock(QPainter& canvas, RLock* lock, QRect& rect) override;
    void CreateSettingsPanel(QWidget* owner) override;
    void LayoutSettings(QObject* sender) override;
    qint32 ProgressionPositions() const override { return NumberPins + 2; }
    qint32 BittingLength() const override { return NumberPins + 6; }

    // Fewer than six cuts: no dimples, snake 0s, side mask 0.
    static void SplitCuts(const TBytes& cuts, TBytes& dimples, TSnakeDepths& snake, quint8& sideMask);
    static TBytes JoinCuts(const TSnakeDepths& snake, const TBytes& dimples, quint8 sideMask);
    // The snake repeats no depth more often in a row than MaxAlikeAdjCuts allows.
    bool SnakeRepeatsFit(const TSnakeDepths& snake) const;
    // Side masks the children of a key with these cuts may take.
    static TBytes SidePinChoices(const TBytes& parentCuts);
    qint32 NextSidePins(const TBytes& base, qint32 step, RCuts* node);
    // The order shown and typed: the snake's letter first.
    QString OrderToDisplay(const QString& order) const;
    QString DisplayToOrder(const QString& shown) const;

    // Panel handlers.
    void CylinderOrderChanged(bool fromChoices);
    void OrderChoiceChanged();
    void RandomOrderClick();
    void SyncOrderChoice();

    quint8 MasterSideMask = 0;
    TBytes SidePinChoicesOfNode;
    TBytes DimplesOfLastCheck; // IsValidBitting's working copy
    QLineEdit* edtCondorOrder = nullptr;
    QComboBox* cmbOrderChoices = nullptr;

protected:
    qsizetype CutsAfterSnake() const override { return 1; }
};
