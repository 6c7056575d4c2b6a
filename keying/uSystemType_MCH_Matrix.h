#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <vector>
#include <QString>

#include "keying/uSystemTypeHost.h"
#include "keying/uSystemType_GenericInline.h"

class QLabel;

// Depths of the five snake positions, each 0 (shallow), 1 (middle) or 2 (deep).
using TSnakeDepths = std::array<quint8, 5>;

// One entry of the snake-code table.
struct RSnakeLookup
{
    QString Code;
    TSnakeDepths Depths{};
    qint32 Distance = 0; // to the master key's snake, from the last candidate preparation
};

// M&C Holland Matrix dimple key: generic inline dimple cuts plus a snake of five positions named by a
// two-character snake code. Cuts: NumberPins dimple depths, then the five snake depths. Progression runs
// over NumberPins + 1 positions, the snake being position NumberPins.
class TSystemType_MCH_Matrix : public TSystemType_GenericInline
{
public:
    explicit TSystemType_MCH_Matrix(TSystemTypeHost* host);
    ~TSystemType_MCH_Matrix() override;

    static QString ClassSystemTypeName() { return QStringLiteral("MCH_Matrix"); }
    static QString ClassShortName() { return QStringLiteral("TSystemType_MCH_Matrix.ShortName"); }
    static QString ClassLongName() { return QStringLiteral("TSystemType_MCH_Matrix.LongName"); }
    static const TSystemTypeClassInfo ClassInfo;
    static RPreset BuiltInPreset();
    // Info row of this type's own settings.
    static QString MatrixRowName() { return QStringLiteral("TSystemType_MCH_Matrix"); }
    // The 243 snakes as "code + five depth digits 1..3", comma-separated, in table order.
    static const QString& SnakeTableText();

    // Overrides.
    void LoadSettings() override;
    void SaveSettings() override;
    QString SystemTypeName() const override { return ClassSystemTypeName(); }
    QString ShortName() const override { return ClassShortName(); }
    QString LongName() const override { return ClassLongName(); }
    void GenerateBittings() override;
    bool DrawKey(QPainter& canvas, RKey* key, QRect& rect) override;
    bool DrawLock(QPainter& canvas, RLock* lock, QRect& rect) override;
    void CountLock(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter) override;
    bool NewHardware(RHardware& hardware) override;
    void CreateSettingsPanel(QWidget* owner) override;
    void SetCylinderOrder(const QString& text) override;
    qint32 NextProgression(const TBytes& base, qint32 step, RCuts* node) override;
    bool CheckMinPinSize(const TShearLines& shear) override;
    void DecideRotating() override;
    TBytes InitChamberMask(RCuts* node) override;
    bool IsValidBitting(const TBytes& cuts, bool isMaster) override;
    TBytes TextToCuts(const QString& text) override;
    QString CutsToText(const TBytes& cuts) override;
    TBytes RandomBitting(bool isMaster) override;
    TShearLines EmptyShearLines() override;
    void FinishShearLines(TShearLines& shear) override;
    // The snake positions open by depth as the dimples do.
    qint32 DepthTestedPositions() const override { return std::max(NumberPins, 0) + 5; }
    APinningRows GetPinningRows(RLock* lock) override;
    // The five snake positions at the end show their snake pin type, counted from 1.
    QString PinChartText(quint8 value, qint32 rowKind, std::size_t position, std::size_t positions) override;
    qint32 ProgressionPositions() const override { return NumberPins + 1; }
    qint32 BittingLength() const override { return NumberPins + 5; }
    void LayoutPanel(QObject* sender) override;

    // New virtual operations.
    virtual void SetProgressionOrder(qint32 order);
    virtual void LoadSnakeLookup(const QString& table);
    virtual void LayoutSettings(QObject* sender);

    void SetSnakeLimit(qint32 value);
    RSnakeLookup* FindSnakeByCode(const QString& text) const;
    RSnakeLookup* FindSnakeByDepths(const TSnakeDepths& depths) const;
    // The last five cuts are the snake, the rest the dimples; fewer than five cuts: no dimples, snake 0s.
    static void SplitCuts(const TBytes& cuts, TBytes& dimples, TSnakeDepths& snake);
    static TBytes JoinCuts(const TBytes& dimples, const TSnakeDepths& snake);
    // The snakes coding may use for the master key's snake; runs before each coding run.
    void PrepareSnakeCandidates();
    // The snake step of the progression odometer.
    qint32 NextSnake(const TBytes& base, qint32 step, RCuts* node);

    // The snakes a random bitting chooses from: by-code order, middle-depth count in range.
    std::vector<const RSnakeLookup*> RandomSnakePool() const;
    // Pin type of a snake position from its pinning text; -1 when it is not a snake pin.
    static qint32 SnakePinType(const QString& pins);

    qint32 SnakeLimit = 0;
    qint32 ProgressionOrder = 0;
    std::vector<RSnakeLookup> SnakeTable; // filled once, never resized afterwards
    TPointers SnakesByCode;
    TPointers SnakesByDepths;
    // The first entry of SnakesByDepths for depths 0..2 read as a base-3 number; null where there is none.
    std::array<RSnakeLookup*, 243> SnakesByDepthIndex{};
    RSnakeLookup* MasterSnake = nullptr;
    TPointers Candidates; // RSnakeLookup*
    // The limit the candidate list was built with (-1: built with none, i.e. the initial whole table).
    qint32 CandidatesLimit = -1;

    QLabel* lblMCH_Matrix = nullptr;
    QLabel* lblSnakeLimit = nullptr;
    QComboBox* cmbSnakeLimit = nullptr;
    QComboBox* cmbProgressionOrder = nullptr;

protected:
    // True for this class itself, not for a derived one.
    bool IsExactMatrix() const;
    // Cuts that follow the snake in a bitting (the Condor's side mask).
    virtual qsizetype CutsAfterSnake() const { return 0; }
    // The snake depths of a bitting on this type's layout; zeros when it is too short.
    TSnakeDepths SnakeOf(const TBytes& cuts) const;
    void SetSnakeOf(TBytes& cuts, const TSnakeDepths& snake) const;
    // The generic odometer step of one dimple chamber.
    qint32 NextDimple(const TBytes& base, qint32 step, quint8 chamber, RCuts* node);
    // The hardware-part totals shared by the MCH types' counting.
    void CountLockHardware(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter);
    // Lock drawing of the MCH types; sidePins >= 0 adds the Condor's side-pin row under the snake columns.
    bool DrawMatrixLock(QPainter& canvas, RLock* lock, QRect& rect, quint32 lineColour, qint32 sidePins);
    void ForgetMatrixControls();
};

// The row-by-row snake pin type of a pinning column (codes of the rows' entries + 1): 0..5, 255 none.
quint8 SnakePinTypeFromRows(qint32 code);
