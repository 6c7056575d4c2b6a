/*
 * Codes Mottura C28 keys whose cuts hold NumberPins dimple depths, then a side mask and a top mask
 * of four bits each. Bitting text writes the dimples with the cut symbols and writes the mask bits
 * as letters. Validation refuses masks above 15 and leaves the dimples to the generic rules. For
 * coding, GenerateBittings keeps the master's masks, CodeChildren derives from a parent's masks
 * the choices its children may take, and InitChamberMask marks which positions vary.
 * NextProgression then steps the dimples itself and hands the masks to NextMask. A lock's shear
 * lines OR the dimple depths of its keys and AND their masks, and the pinning text is written as
 * dimples^top^side.
 */
#include "keying/uSystemType_MotturaC28.h"

#include <algorithm>
#include <bit>
#include <numeric>

#include "keying/uRandomSource.h"
#include "keying/uShearLines.h"
#include "keying/uSystemTypeHost.h"

namespace {

// Creates the type for ClassInfo.
TSystemType* ConstructMotturaC28(TSystemTypeHost* host)
{
    return new TSystemType_MotturaC28(host);
}

// All four mask elements set.
constexpr quint8 KAllElements = 15;
// A mask position that has no choices for the children of the node being coded: never progressed.
constexpr quint8 KFixedPosition = 3;

// A sets bit 0 and D sets bit 3; W to Z do the same for the top mask.
bool IsSideLetter(char16_t u)
{
    return u >= u'A' && u <= u'D';
}

bool IsTopLetter(char16_t u)
{
    return u >= u'W' && u <= u'Z';
}

// Shear lines end with the side and the top entry; the entries before them are the dimple chambers.
std::size_t DimpleEntries(const TShearLines& shear)
{
    return shear.size() >= 2 ? shear.size() - 2 : 0;
}

// Reads past the end as fallback, so short cuts take the given default.
quint8 ByteAt(const TBytes& bytes, std::size_t index, quint8 fallback)
{
    return index < bytes.size() ? bytes[index] : fallback;
}

} // namespace

const TSystemTypeClassInfo TSystemType_MotturaC28::ClassInfo = {
    &TSystemType_MotturaC28::ClassSystemTypeName, &TSystemType_MotturaC28::ClassShortName,
    &TSystemType_MotturaC28::ClassLongName, &ConstructMotturaC28};

RPreset TSystemType_MotturaC28::BuiltInPreset()
{
    RPreset preset;
    preset.SystemType = ClassSystemTypeName();
    preset.Name = QStringLiteral("Mottura C28");
    preset.Settings = QStringLiteral("NumberPins=5\r\nCutSymbols=0123456\r\nDeepestFirstCut=7\r\nMinCutDiff=2\r\n"
                                     "MinPinSize=2\r\nMaxAdjDiff=6\r\nReverseBitting=no\r\nMaxAlikeAdjCuts=4");
    return preset;
}

TSystemType_MotturaC28::TSystemType_MotturaC28(TSystemTypeHost* host) : TSystemType_GenericInline(host) {}

// Cuts 3,1,5,0,2,9,6 give dimples 3,1,5,0,2, side 9 and top 6.
void TSystemType_MotturaC28::SplitCuts(const TBytes& cuts, TBytes& dimples, quint8& sideMask, quint8& topMask)
{
    if (cuts.size() <= 2) {
        dimples.clear();
        sideMask = 0;
        topMask = 0;
        return;
    }
    dimples.assign(cuts.begin(), cuts.end() - 2);
    sideMask = cuts[cuts.size() - 2];
    topMask = cuts[cuts.size() - 1];
}

// This is the inverse of SplitCuts whenever the dimples are not empty.
TBytes TSystemType_MotturaC28::JoinCuts(const TBytes& dimples, quint8 sideMask, quint8 topMask)
{
    TBytes cuts = dimples;
    cuts.push_back(sideMask);
    cuts.push_back(topMask);
    return cuts;
}

// True if any symbol is a letter from A to D or from W to Z.
bool TSystemType_MotturaC28::CutSymbolsClash(const QString& symbols)
{
    for (QChar c : symbols)
        if (IsSideLetter(c.unicode()) || IsTopLetter(c.unicode()))
            return true;
    return false;
}

// Mask letters may sit anywhere and may repeat. With symbols 0123456, the text 30152AD gives
// dimples 3,0,1,5,2, side 9 and top 0.
TBytes TSystemType_MotturaC28::TextToCuts(const QString& text)
{
    if (text.isEmpty())
        return {};
    TBytes dimples;
    quint8 side = 0;
    quint8 top = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Mask letters come first, so that a stored project whose cut symbols clash still reads its masks.
        if (IsSideLetter(u))
            side |= quint8(1u << (u - u'A'));
        else if (IsTopLetter(u))
            top |= quint8(1u << (u - u'W'));
        else {
            // Through the cut symbols, so that the text reads back what CutsToText wrote.
            const qint32 depth = CutSymbolToDepth(c);
            // One unreadable symbol rejects the whole text.
            if (depth < 0)
                return {};
            dimples.push_back(static_cast<quint8>(depth));
        }
    }
    return JoinCuts(dimples, side, top);
}

// Mask letters follow the dimple text in bit order, so side 9 adds AD.
QString TSystemType_MotturaC28::CutsToText(const TBytes& cuts)
{
    TBytes dimples;
    quint8 side = 0;
    quint8 top = 0;
    SplitCuts(cuts, dimples, side, top);
    QString text = TSystemType_GenericInline::CutsToText(dimples);
    for (int bit = 0; bit < 8; ++bit)
        if (side & (1u << bit))
            text += QChar(char16_t(u'A' + bit));
    for (int bit = 0; bit < 8; ++bit)
        if (top & (1u << bit))
            text += QChar(char16_t(u'W' + bit));
    return text;
}

// Element 1 is bit 0, so 6 gives 0110.
QString TSystemType_MotturaC28::MaskText(quint8 mask)
{
    QString text;
    for (int bit = 0; bit < 4; ++bit)
        text += (mask & (1u << bit)) ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

// Refuses a mask with bits above the four elements and records why in LastRefusal; the dimples
// alone go to the generic rules.
bool TSystemType_MotturaC28::IsValidBitting(const TBytes& cuts, bool isMaster)
{
    LastRefusal.clear();
    // Coding asks this for every candidate: the dimples go into a buffer that keeps its room.
    TBytes& dimples = DimplesOfLastCheck;
    quint8 side = 0;
    quint8 top = 0;
    SplitCuts(cuts, dimples, side, top);
    if (side > KAllElements) {
        LastRefusal = QStringLiteral("!Side Pins");
        return false;
    }
    if (top > KAllElements) {
        LastRefusal = QStringLiteral("!Top Pins");
        return false;
    }
    return TSystemType_GenericInline::IsValidBitting(dimples, isMaster);
}

// Makes up to 10001 uniform draws with dimples from 0 to DeepestCut. A master key gets all four
// elements in both masks, and any other key gets a mask from 0 to 15.
TBytes TSystemType_MotturaC28::RandomBitting(bool isMaster)
{
    TRandomSource& random = RandomSource();
    const auto bound = static_cast<std::uint32_t>(std::max(DeepestCut + 1, 0));
    TBytes dimples(static_cast<std::size_t>(NumberPins), 0);
    TBytes candidate;
    for (qint32 attempt = 1; attempt <= 10001; ++attempt) {
        for (quint8& depth : dimples)
            depth = static_cast<quint8>(random.Below(bound));
        const quint8 side = isMaster ? KAllElements : static_cast<quint8>(random.Below(16));
        const quint8 top = isMaster ? KAllElements : static_cast<quint8>(random.Below(16));
        candidate = JoinCuts(dimples, side, top);
        if (IsValidBitting(candidate, isMaster))
            return candidate;
    }
    // Dimple rules that few uniform draws pass: the dimples drawn among those that pass, the masks as before.
    if (TBytes drawn = DrawValidBitting(isMaster); !drawn.empty()) {
        const quint8 side = isMaster ? KAllElements : static_cast<quint8>(random.Below(16));
        const quint8 top = isMaster ? KAllElements : static_cast<quint8>(random.Below(16));
        return JoinCuts(drawn, side, top);
    }
    // If no draw passes, the last refused draw is returned.
    return candidate;
}

// InitChamberMask compares against MasterSideMask and MasterTopMask, so both are taken from
// MasterCuts before coding starts.
void TSystemType_MotturaC28::GenerateBittings()
{
    TBytes dimples;
    SplitCuts(MasterCuts, dimples, MasterSideMask, MasterTopMask);
    TSystemType_GenericInline::GenerateBittings();
}

void TSystemType_MotturaC28::SetCylinderOrder(const QString& text)
{
    // The generic ranking over the dimple chambers, the side pins and the top pins.
    RankPositions(text, static_cast<std::size_t>(std::max(NumberPins, 0) + 2));
}

// Each slot swaps with one of the first NumberPins slots (at least slot 0), so the result stays a
// permutation of 0 to NumberPins + 1.
TBytes TSystemType_MotturaC28::RandomCylinderOrder()
{
    TRandomSource& random = RandomSource();
    TBytes order(static_cast<std::size_t>(std::max(NumberPins, 0) + 2));
    std::iota(order.begin(), order.end(), quint8(0));
    const auto dimples = static_cast<std::uint32_t>(std::max(NumberPins, 1));
    for (std::size_t i = 0; i < order.size(); ++i)
        std::swap(order[i], order[random.Below(dimples)]);
    return order;
}

// A mask with two or three elements gives its single elements, four elements give their pairs, and
// fewer give none. For example, 11 (1011) gives 1, 2, 8, and 15 gives 3, 5, 6, 9, 10, 12.
TBytes TSystemType_MotturaC28::MaskChoices(quint8 mask)
{
    const int k = std::popcount(static_cast<unsigned>(mask));
    const int wanted = k == 2 || k == 3 ? 1 : k == 4 ? 2 : 0;
    TBytes choices;
    if (wanted == 0)
        return choices;
    for (unsigned c = 0; c <= KAllElements; ++c)
        if ((c & mask) == c && std::popcount(c) == wanted)
            choices.push_back(static_cast<quint8>(c));
    return choices;
}

// The mask spans MasterCuts. Dimples and masks that differ from the master are marked 2, and a
// mask missing from the node counts as the master's.
TBytes TSystemType_MotturaC28::InitChamberMask(RCuts* node)
{
    ChamberMask.assign(MasterCuts.size(), 0);
    const std::size_t side = static_cast<std::size_t>(std::max(NumberPins, 0));
    const std::size_t top = side + 1;
    if (node) {
        for (std::size_t i = 0; i < ChamberMask.size() && i < side && i < node->Cuts.size(); ++i)
            if (node->Cuts[i] != MasterCuts[i])
                ChamberMask[i] = 2;
        if (side < ChamberMask.size() && ByteAt(node->Cuts, side, MasterSideMask) != MasterSideMask)
            ChamberMask[side] = 2;
        if (top < ChamberMask.size() && ByteAt(node->Cuts, top, MasterTopMask) != MasterTopMask)
            ChamberMask[top] = 2;
    }
    // A mask without choices cannot vary: progressing it would only count as a cut kept from the master key.
    if (side < ChamberMask.size() && ChamberMask[side] == 0 && SideChoices.empty())
        ChamberMask[side] = KFixedPosition;
    if (top < ChamberMask.size() && ChamberMask[top] == 0 && TopChoices.empty())
        ChamberMask[top] = KFixedPosition;
    DecideRotating();
    return ChamberMask;
}

// The choices come from this node's masks, since this node is the parent of the children coded
// next, and InitChamberMask and NextMask read them. A null or childless node leaves the choices as
// they were.
void TSystemType_MotturaC28::CodeChildren(RCuts* node)
{
    if (!node || node->Children.empty())
        return;
    const std::size_t side = static_cast<std::size_t>(std::max(NumberPins, 0));
    SideChoices = side < node->Cuts.size() ? MaskChoices(node->Cuts[side]) : TBytes();
    TopChoices = side + 1 < node->Cuts.size() ? MaskChoices(node->Cuts[side + 1]) : TBytes();
    TSystemType_GenericInline::CodeChildren(node);
}

// Returns -1 when the mask took a new choice and the progression stops here, or step + 1 to carry.
// With parent 11 and choices 1, 2, 8, the child's mask goes 1, 2, 8, then wraps to 1 and carries.
qint32 TSystemType_MotturaC28::NextMask(const TBytes& base, qint32 step, quint8 c, RCuts* node)
{
    const quint8 parent = ByteAt(base, c, node->Cuts[c]);
    // A position that is not marked 1 keeps the parent's mask.
    if (c >= ChamberMask.size() || ChamberMask[c] != 1) {
        node->Cuts[c] = parent;
        return step + 1;
    }
    const TBytes& choices = c == static_cast<quint8>(NumberPins) ? SideChoices : TopChoices;
    if (choices.empty())
        return step + 1;
    const quint8 v = node->Cuts[c];
    qint32 j = -1;
    for (std::size_t i = 0; i < choices.size(); ++i)
        if ((choices[i] & v) == choices[i]) {
            j = static_cast<qint32>(i);
            break;
        }
    // A mask still at the parent's value takes the first choice without advancing.
    if (v != parent)
        j = (j + 1) % static_cast<qint32>(choices.size());
    if (j < 0)
        j = 0;
    node->Cuts[c] = choices[static_cast<std::size_t>(j)];
    // Past the last choice the mask starts over and the next position moves on.
    return j == 0 && v != parent ? step + 1 : -1;
}

// Returns the step where a position took a new value, or a step past NumberPins + 1 once every
// position has carried.
qint32 TSystemType_MotturaC28::NextProgression(const TBytes& base, qint32 step, RCuts* node)
{
    const qint32 last = std::max(NumberPins, 0) + 1;
    const qint32 mcd = std::max(MinCutDiff, 1);
    while (step <= last) {
        const quint8 c = ChamberAtStep(step);
        // A position outside the cuts ends the run.
        if (c >= node->Cuts.size() || c >= MasterCuts.size() || c > last)
            return last + 1;
        if (c >= NumberPins) {
            const qint32 next = NextMask(base, step, c, node);
            if (next < 0)
                return step;
            step = next;
            continue;
        }
        const qint32 m = MasterCuts[c];
        if (c < ChamberMask.size() && ChamberMask[c] == 1) {
            // With master 4, MinCutDiff 2 and DeepestCut 6 the cut runs 6, then 8 wraps to 0, then
            // 2, and then 4 carries.
            qint32 v = node->Cuts[c] + mcd;
            if (v > DeepestCut)
                v = m % mcd;
            node->Cuts[c] = static_cast<quint8>(v);
            if (v != m)
                return step;
        } else
            node->Cuts[c] = ByteAt(base, c, node->Cuts[c]);
        ++step;
    }
    return step;
}

// Masks start full so that the first merged key's masks survive the AND.
TShearLines TSystemType_MotturaC28::EmptyShearLines()
{
    const std::size_t n = static_cast<std::size_t>(std::max(NumberPins, 0));
    TShearLines shear(n + 2, 0);
    shear[n] = KAllElements;
    shear[n + 1] = KAllElements;
    return shear;
}

// Expects at least two entries, as EmptyShearLines gives; keys with side 9 and side 3 leave 15 & 9
// & 3 = 1.
void TSystemType_MotturaC28::MergeShearLines(TShearLines& shear, const TBytes& cuts)
{
    // The lock keeps only the elements that every one of its keys has.
    const std::size_t n = shear.size() - 2;
    TBytes dimples;
    quint8 side = 0;
    quint8 top = 0;
    SplitCuts(cuts, dimples, side, top);
    for (std::size_t i = 0; i < dimples.size() && i < n; ++i)
        shear[i] |= pwshear::DepthBit(dimples[i]);
    shear[n] &= side;
    shear[n + 1] &= top;
}

// The top mask comes before the side mask, so top 6 and side 9 end the text in ^6^9.
QString TSystemType_MotturaC28::ShearLinesToPinning(const TShearLines& shear)
{
    if (shear.size() < 2)
        return pwshear::ShearLinesToPinning(shear);
    const std::size_t n = DimpleEntries(shear);
    const TShearLines dimples(shear.begin(), shear.begin() + static_cast<std::ptrdiff_t>(n));
    return pwshear::ShearLinesToPinning(dimples) + QLatin1Char('^') + QString::number(shear[n + 1]) + QLatin1Char('^') +
           QString::number(shear[n]);
}

// A text without ^ has no masks, and any count other than one or three parts is refused.
bool TSystemType_MotturaC28::PinningToShearLines(const QString& pinning, TShearLines& shear)
{
    const QStringList parts = pinning.split(QLatin1Char('^'));
    if (parts.size() == 1)
        return pwshear::PinningToShearLines(pinning, shear);
    if (parts.size() != 3 || !pwshear::PinningToShearLines(parts[0], shear))
        return false;
    // Written top mask first, held side mask first.
    bool topOk = false;
    bool sideOk = false;
    const quint64 top = parts[1].toULongLong(&topOk);
    const quint64 side = parts[2].toULongLong(&sideOk);
    shear.push_back(side);
    shear.push_back(top);
    // A mask that fails to parse is still appended, as 0, but the result is false.
    return topOk && sideOk;
}

// The masks after the first ^ are not chambers.
QStringList TSystemType_MotturaC28::SplitPinning(const QString& pinning)
{
    const qsizetype caret = pinning.indexOf(QLatin1Char('^'));
    return TSystemType_GenericInline::SplitPinning(caret < 0 ? pinning : pinning.left(caret));
}

// Part 1 is the top mask and part 2 is the side mask.
void TSystemType_MotturaC28::PinningMasks(const QString& pinning, qint32& topMask, qint32& sideMask)
{
    topMask = -1;
    sideMask = -1;
    const QStringList parts = pinning.split(QLatin1Char('^'));
    bool ok = false;
    if (parts.size() > 1) {
        const qint32 v = parts[1].trimmed().toInt(&ok);
        if (ok)
            topMask = v;
    }
    if (parts.size() > 2) {
        const qint32 v = parts[2].trimmed().toInt(&ok);
        if (ok)
            sideMask = v;
    }
}

// Each dimple's depth bit must be open in its chamber, and the key must hold every element the
// lock keeps: lock side 1 fits key side 9 but not key side 8.
bool TSystemType_MotturaC28::CutsFitShearLines(const TBytes& cuts, const TShearLines& shear)
{
    if (cuts.size() < shear.size())
        return false;
    if (shear.size() < 2)
        return TSystemType_GenericInline::CutsFitShearLines(cuts, shear);
    const std::size_t n = DimpleEntries(shear);
    for (std::size_t i = 0; i < n; ++i)
        if (!(shear[i] & pwshear::DepthBit(cuts[i])))
            return false;
    TBytes dimples;
    quint8 side = 0;
    quint8 top = 0;
    SplitCuts(cuts, dimples, side, top);
    const quint64 lockSide = shear[n];
    const quint64 lockTop = shear[n + 1];
    return (side & lockSide) == lockSide && (top & lockTop) == lockTop;
}

bool TSystemType_MotturaC28::CheckMinPinSize(const TShearLines& shear)
{
    // The masks are elements, not stacked pins: neighbouring bits there are no short master pin.
    return pwshear::MeetsMinPinSize(shear.data(), static_cast<int>(DimpleEntries(shear)), MinPinSize);
}

// SidePins and TopPins get their one slot even when nothing is counted. Each set element among the
// four adds quantity to that slot, so top 6 on 3 locks adds 6.
void TSystemType_MotturaC28::CountLock(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter)
{
    TSystemType_GenericInline::CountLock(jobLock, quantity, counter);
    if (counter.SidePins.empty())
        counter.SidePins.resize(1, 0);
    if (counter.TopPins.empty())
        counter.TopPins.resize(1, 0);
    if (!jobLock || quantity <= 0)
        return;
    qint32 top = -1;
    qint32 side = -1;
    PinningMasks(jobLock->Pinning, top, side);
    for (int bit = 0; bit < 4; ++bit) {
        if (top >= 0 && (top & (1 << bit)))
            IncCount(counter.TopPins, 0, quantity);
        if (side >= 0 && (side & (1 << bit)))
            IncCount(counter.SidePins, 0, quantity);
    }
}
