#pragma once

#include <QString>

#include "keying/uSystemType_GenericInline.h"

// The Mottura C28 dimple key: the generic dimple chambers, then two masks of four elements each, the side pins
// (letters A-D in the bitting text) and the top pins (letters W-Z). The cuts hold NumberPins dimple depths, then
// the side mask, then the top mask; coding progresses NumberPins + 2 positions.
class TSystemType_MotturaC28 : public TSystemType_GenericInline
{
public:
    explicit TSystemType_MotturaC28(TSystemTypeHost* host);

    static QString ClassSystemTypeName() { return QStringLiteral("MotturaC28"); }
    // Dimples and both masks.
    qint32 BittingLength() const override { return NumberPins + 2; }
    static QString ClassShortName() { return QStringLiteral("TSystemType_MotturaC28.ShortName"); }
    static QString ClassLongName() { return QStringLiteral("TSystemType_MotturaC28.LongName"); }
    static const TSystemTypeClassInfo ClassInfo;
    static RPreset BuiltInPreset();

    QString SystemTypeName() const override { return ClassSystemTypeName(); }
    QString ShortName() const override { return ClassShortName(); }
    QString LongName() const override { return ClassLongName(); }
    void GenerateBittings() override;
    bool DrawKey(QPainter& canvas, RKey* key, QRect& rect) override;
    bool DrawLock(QPainter& canvas, RLock* lock, QRect& rect) override;
    void CountLock(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter) override;

    void CreateSettingsPanel(QWidget* owner) override;
    void SetCylinderOrder(const QString& text) override;
    qint32 NextProgression(const TBytes& base, qint32 step, RCuts* node) override;
    bool CutsFitShearLines(const TBytes& cuts, const TShearLines& shear) override;
    bool CheckMinPinSize(const TShearLines& shear) override;
    TBytes InitChamberMask(RCuts* node) override;
    void CodeChildren(RCuts* node) override;
    bool IsValidBitting(const TBytes& cuts, bool isMaster) override;
    TBytes TextToCuts(const QString& text) override;
    QString CutsToText(const TBytes& cuts) override;
    TBytes RandomBitting(bool isMaster) override;
    TBytes RandomCylinderOrder() override;
    TShearLines EmptyShearLines() override;
    void MergeShearLines(TShearLines& shear, const TBytes& cuts) override;
    // The masks follow the dimples: every bitting of a run is as long as the master key's.
    std::vector<qint32> MaskTestedPositions() const override
    {
        return {std::max(NumberPins, 0), std::max(NumberPins, 0) + 1};
    }
    QString ShearLinesToPinning(const TShearLines& shear) override;
    bool PinningToShearLines(const QString& pinning, TShearLines& shear) override;
    QStringList SplitPinning(const QString& pinning) override;

    // Cuts of two bytes or fewer give no dimples and both masks 0.
    static void SplitCuts(const TBytes& cuts, TBytes& dimples, quint8& sideMask, quint8& topMask);
    static TBytes JoinCuts(const TBytes& dimples, quint8 sideMask, quint8 topMask);
    // The masks a child may take below a parent's mask m (fewer elements, in increasing order).
    static TBytes MaskChoices(quint8 mask);
    // The side and top step of the progression at position c (NumberPins: side, NumberPins + 1: top).
    qint32 NextMask(const TBytes& base, qint32 step, quint8 c, RCuts* node);
    // Four characters, "1" for a set element, element 1 first (9 gives 1001).
    static QString MaskText(quint8 mask);
    // The top and side masks written after the "^" of a pinning text; -1 for a number that is not there.
    static void PinningMasks(const QString& pinning, qint32& topMask, qint32& sideMask);
    // Cut symbols that the bitting text would read as mask letters.
    static bool CutSymbolsClash(const QString& symbols);

    // Why the last IsValidBitting refused a mask ("!Side Pins", "!Top Pins"), empty otherwise.
    QString LastRefusal;

    TBytes SideChoices;
    TBytes TopChoices;
    quint8 MasterSideMask = 0;
    quint8 MasterTopMask = 0;
    TBytes DimplesOfLastCheck; // IsValidBitting's working copy

    // Cut symbols are checked against the mask letters before the generic handler takes them.
    void TakeTypedCutSymbols() override { MotturaCutSymbolsChange(); }

private:
    void MotturaCutSymbolsChange();
};
