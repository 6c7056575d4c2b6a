/*
 * Codes MCH matrix keys whose cuts hold NumberPins dimple depths followed by snake depths that are
 * matched against SnakeTable. GenerateBittings first builds Candidates, the snakes that children
 * may take, and then runs the generic coding. During that coding InitChamberMask marks the
 * positions that differ from the master, and NextProgression, NextDimple and NextSnake step the
 * progressed positions like an odometer. Shear lines, pinning rows and hardware counts treat the
 * last five entries as snake pins and the entries before them as dimple chambers.
 */
#include "keying/uSystemType_MCH_Matrix.h"

#include <algorithm>
#include <cstdlib>

#include "data/uPwException.h"
#include "keying/uShearLines.h"
#include "keying/uSystemTypeHost.h"

namespace {

// Gives -1 for a null entry or for one that is not in the list.
qsizetype IndexOfCandidate(const TPointers& candidates, const RSnakeLookup* entry)
{
    if (!entry)
        return -1;
    auto it = std::find(candidates.begin(), candidates.end(), entry);
    return it == candidates.end() ? -1 : it - candidates.begin();
}

} // namespace

// MasterSnake and CandidatesLimit record what the list was built for, so a repeat call with the
// same master and the same limit does nothing.
void TSystemType_MCH_Matrix::PrepareSnakeCandidates()
{
    RSnakeLookup* master = FindSnakeByCode(MasterKey);
    // Without a master snake there is nothing to measure against; coding then reports the master key.
    if (!master)
        return;
    // A limit changed since the list was built (also one read from the project after a load that had
    // already built it) rebuilds it too.
    if (master == MasterSnake && CandidatesLimit == SnakeLimit)
        return;
    MasterSnake = master;
    CandidatesLimit = SnakeLimit;
    TPointers kept;
    for (RSnakeLookup& entry : SnakeTable) {
        qint32 distance = 0;
        // A difference of one adds 1, a difference of two adds 10, and any other difference adds
        // nothing, so a distance of 3 can only come from three depths that are one step off.
        for (std::size_t k = 0; k < entry.Depths.size(); ++k) {
            const int diff = std::abs(int(entry.Depths[k]) - int(master->Depths[k]));
            distance += diff == 1 ? 1 : diff == 2 ? 10 : 0;
        }
        entry.Distance = distance;
        if (distance == 0 || distance == 3)
            kept.push_back(&entry);
    }
    // A limit of 0 keeps every entry. Otherwise the nearest entries survive, with the distance-0
    // entries first: 6 kept entries and a limit of 4 leave 4.
    if (SnakeLimit != 0 && SnakeLimit < static_cast<qint32>(kept.size())) {
        // Which entries of equal distance survive is decided by this sort's tie order.
        QuickSort(kept, [](const void* a, const void* b) {
            return static_cast<const RSnakeLookup*>(a)->Distance - static_cast<const RSnakeLookup*>(b)->Distance;
        });
        kept.resize(static_cast<std::size_t>(SnakeLimit));
    }
    Candidates = kept;
}

// NextSnake steps through Candidates, so the list is built before coding starts.
void TSystemType_MCH_Matrix::GenerateBittings()
{
    PrepareSnakeCandidates();
    TSystemType_GenericInline::GenerateBittings();
}

// The mask has NumberPins + 1 entries, the last one for the snake. A dimple that differs from
// MasterCuts, or a snake other than MasterSnake, is marked 2, and the rest stay 0.
TBytes TSystemType_MCH_Matrix::InitChamberMask(RCuts* node)
{
    ChamberMask.assign(static_cast<std::size_t>(NumberPins) + 1, 0);
    if (node) {
        TBytes dimples;
        TSnakeDepths snake;
        SplitCuts(node->Cuts, dimples, snake);
        for (std::size_t i = 0; i < dimples.size() && i < MasterCuts.size() && i < ChamberMask.size() - 1; ++i)
            if (dimples[i] != MasterCuts[i])
                ChamberMask[i] = 2;
        if (FindSnakeByDepths(snake) != MasterSnake)
            ChamberMask.back() = 2;
    }
    DecideRotating();
    return ChamberMask;
}

void TSystemType_MCH_Matrix::DecideRotating()
{
    TSystemType_GenericInline::DecideRotating();
    if (!IsExactMatrix() || ChamberMask.empty())
        return;
    // On an exact matrix, four or more positions marked 1 turn Rotating on.
    const std::size_t positions = std::min(ChamberMask.size(), static_cast<std::size_t>(NumberPins) + 1);
    if (std::count(ChamberMask.begin(), ChamberMask.begin() + static_cast<std::ptrdiff_t>(positions), quint8(1)) >= 4)
        Rotating = true;
}

// A chamber marked 1 deepens by MinCutDiff and wraps round past DeepestCut. It stops the
// progression at this step unless it is back at the master depth, in which case the next step
// carries.
qint32 TSystemType_MCH_Matrix::NextDimple(const TBytes& base, qint32 step, quint8 chamber, RCuts* node)
{
    if (chamber >= node->Cuts.size() || chamber >= MasterCuts.size())
        return ProgressionPositions();
    if (chamber < ChamberMask.size() && ChamberMask[chamber] == 1) {
        const qint32 mcd = std::max(MinCutDiff, 1);
        const qint32 m = MasterCuts[chamber];
        qint32 v = node->Cuts[chamber] + mcd;
        // With MinCutDiff 2, master 3 and DeepestCut 6 the cut runs 3, 5, then 7 wraps to 3 % 2 =
        // 1, and then 3 carries.
        if (v > DeepestCut)
            v = m % mcd;
        node->Cuts[chamber] = static_cast<quint8>(v);
        if (v == m)
            return NextProgression(base, step + 1, node);
        return step;
    }
    if (chamber < base.size())
        node->Cuts[chamber] = base[chamber];
    return NextProgression(base, step + 1, node);
}

// A step past NumberPins means every position has carried, and that step is returned as it is.
qint32 TSystemType_MCH_Matrix::NextProgression(const TBytes& base, qint32 step, RCuts* node)
{
    if (step > NumberPins)
        return step;
    const quint8 c = ChamberAtStep(step);
    if (c < NumberPins)
        return NextDimple(base, step, c, node);
    return NextSnake(base, step, node);
}

qint32 TSystemType_MCH_Matrix::NextSnake(const TBytes& base, qint32 step, RCuts* node)
{
    const auto position = static_cast<std::size_t>(NumberPins);
    // A snake that is not marked 1 is copied from the parent.
    if (position >= ChamberMask.size() || ChamberMask[position] != 1) {
        SetSnakeOf(node->Cuts, SnakeOf(base));
        return NextProgression(base, step + 1, node);
    }
    const RSnakeLookup* parent = FindSnakeByDepths(SnakeOf(base));
    const RSnakeLookup* current = FindSnakeByDepths(SnakeOf(node->Cuts));
    const qsizetype at = IndexOfCandidate(Candidates, current);
    // The odometer carries only when it comes round to the parent's snake: a parent outside the list
    // would let it run for ever.
    const qsizetype parentAt = IndexOfCandidate(Candidates, parent);
    if (at < 0 || parentAt < 0)
        throw EPwError(QStringLiteral("Invalid Child Snake Code"));
    const auto count = static_cast<qsizetype>(Candidates.size());
    // With Candidates A, P, B, C and parent P, the child's snake runs B, C, A. It then lands on P,
    // takes B again and carries.
    const auto* next = static_cast<const RSnakeLookup*>(Candidates[static_cast<std::size_t>((at + 1) % count)]);
    if (next == parent) {
        next = static_cast<const RSnakeLookup*>(Candidates[static_cast<std::size_t>((parentAt + 1) % count)]);
        SetSnakeOf(node->Cuts, next->Depths);
        return NextProgression(base, step + 1, node);
    }
    SetSnakeOf(node->Cuts, next->Depths);
    return step;
}

bool TSystemType_MCH_Matrix::CheckMinPinSize(const TShearLines& shear)
{
    // Snake pins have no minimum size; only the dimple chambers are tested.
    const int chambers =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(NumberPins, 0)), shear.size()));
    return pwshear::MeetsMinPinSize(shear.data(), chambers, MinPinSize);
}

TShearLines TSystemType_MCH_Matrix::EmptyShearLines()
{
    // NumberPins dimple chambers, then five snake pins.
    return TShearLines(static_cast<std::size_t>(std::max(NumberPins, 0)) + 5, 0);
}

void TSystemType_MCH_Matrix::FinishShearLines(TShearLines& shear)
{
    // A snake pin that opens at the shallow and the deep depth opens at the middle one as well.
    for (std::size_t i = shear.size() >= 5 ? shear.size() - 5 : 0; i < shear.size(); ++i)
        if (shear[i] == 5)
            shear[i] = 7;
}

// Codes 1, 2, 3, 12 and 22 give types 0 to 4, which match SnakePinType's texts 0, 1, 2, 01 and 11;
// any other nonzero code gives 5.
quint8 SnakePinTypeFromRows(qint32 code)
{
    switch (code) {
    case 0:
        return NoPin; // no key opens this position: no snake pin
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 12:
        return 3;
    case 22:
        return 4;
    default:
        return 5;
    }
}

APinningRows TSystemType_MCH_Matrix::GetPinningRows(RLock* lock)
{
    APinningRows rows = TSystemType_GenericInline::GetPinningRows(lock);
    if (rows.empty())
        return rows;
    const std::size_t n = rows[0].Pins.size();
    for (std::size_t c = n >= 5 ? n - 5 : 0; c < n; ++c) {
        // Each row with a value below 4 appends that value plus one as a digit, so values 0 then 1
        // give 12, which is type 3. All rows are then blanked and the type goes to the first row.
        qint32 code = 0;
        for (const RPinningRow& row : rows)
            if (row.Pins[c] < 4)
                code = code * 10 + row.Pins[c] + 1;
        for (RPinningRow& row : rows)
            row.Pins[c] = NoPin;
        rows[0].Pins[c] = SnakePinTypeFromRows(code);
    }
    // Rows that hold only NoPin are dropped.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const RPinningRow& row) {
                                  return std::all_of(row.Pins.begin(), row.Pins.end(),
                                                     [](quint8 v) { return v == NoPin; });
                              }),
               rows.end());
    return rows;
}

QString TSystemType_MCH_Matrix::PinChartText(quint8 value, qint32 rowKind, std::size_t position,
                                             std::size_t positions)
{
    // Snake pins, the last five positions, show their type plus one.
    if (position + 5 < positions)
        return TSystemType_GenericInline::PinChartText(value, rowKind, position, positions);
    return value == NoPin ? QString() : QString::number(value + 1);
}

// Any other text gives -1, which CountLock skips.
qint32 TSystemType_MCH_Matrix::SnakePinType(const QString& pins)
{
    if (pins == QLatin1String("0"))
        return 0;
    if (pins == QLatin1String("1"))
        return 1;
    if (pins == QLatin1String("2"))
        return 2;
    if (pins == QLatin1String("01"))
        return 3;
    if (pins == QLatin1String("11"))
        return 4;
    if (pins == QLatin1String("02") || pins == QLatin1String("011"))
        return 5;
    return -1;
}

// A lock without its own hardware falls back to the host default when the counter allows it. A
// part that is still 0 counts as NoHardware; otherwise the part's index in HardwareByPartNumber is
// counted, and nothing is counted if the part is absent.
void TSystemType_MCH_Matrix::CountLockHardware(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter)
{
    counter.LockCylinders += quantity;
    qint64 part = jobLock->HardwareID;
    if (part == 0 && counter.UseDefaultHardware)
        part = Host()->GetDefaultHardwareId();
    if (part == 0) {
        counter.NoHardware += quantity;
        return;
    }
    const TPointers& hardware = Host()->HardwareByPartNumber();
    for (std::size_t i = 0; i < hardware.size(); ++i)
        if (static_cast<const RHardware*>(hardware[i])->ID == part) {
            IncCount(counter.HardwareParts, static_cast<qsizetype>(i), quantity);
            break;
        }
}

void TSystemType_MCH_Matrix::CountLock(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter)
{
    if (quantity <= 0 || !jobLock)
        return;
    CountLockHardware(jobLock, quantity, counter);
    const QStringList chambers = SplitPinning(jobLock->Pinning);
    // The last five chambers are snake pins, so 4 of 9 chambers are dimples. With fewer than 5
    // chambers, every chamber counts as a snake pin.
    const qsizetype dimples = std::max<qsizetype>(chambers.size() - 5, 0);
    for (qsizetype i = 0; i < chambers.size(); ++i) {
        const QString& pins = chambers[i];
        if (i >= dimples) {
            const qint32 type = SnakePinType(pins);
            if (type >= 0)
                IncCount(counter.SnakePins, type, quantity);
            continue;
        }
        // The first symbol is the bottom pin, and every later symbol is a master pin.
        for (qsizetype j = 0; j < pins.size(); ++j) {
            const qint32 v = PinSymbolToValue(pins[j]);
            if (v >= 0)
                IncCount(j == 0 ? counter.BottomPins : counter.MasterPins, v, quantity);
        }
    }
}
