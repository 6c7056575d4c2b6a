/*
 * Implements the Condor key type, whose bitting is a byte run of dimple depths, then the snake's
 * depths, then one byte whose low five bits are the side pins. SplitCuts and JoinCuts take that
 * run apart and rebuild it for the text form, the checks, random bittings and progression.
 * Progression walks NumberPins + 2 chambers (the dimples, the snake and the side pins) in the rank
 * the cylinder order sets, and the side-pin chamber draws from the choices CodeChildren prepares
 * per node. Lock pinnings carry one extra side-pin mask, written after a caret.
 */
#include "keying/uSystemType_MCH_Condor.h"

#include <algorithm>
#include <bit>
#include <QLineEdit>

#include "keying/uRandomSource.h"
#include "keying/uShearLines.h"
#include "keying/uSystemTypeHost.h"

namespace {

TSystemType* ConstructCondor(TSystemTypeHost* host)
{
    return new TSystemType_MCH_Condor(host);
}

// An empty run has no side pins; any other run keeps its side-pin mask in its last byte.
quint8 SideMaskOf(const TBytes& cuts)
{
    return cuts.empty() ? 0 : cuts.back();
}

} // namespace

const TSystemTypeClassInfo TSystemType_MCH_Condor::ClassInfo = {
    &TSystemType_MCH_Condor::ClassSystemTypeName, &TSystemType_MCH_Condor::ClassShortName,
    &TSystemType_MCH_Condor::ClassLongName, &ConstructCondor};

RPreset TSystemType_MCH_Condor::BuiltInPreset()
{
    RPreset preset;
    preset.SystemType = ClassSystemTypeName();
    preset.Name = QStringLiteral("M&C Holland - Condor");
    preset.Settings = QStringLiteral("NumberPins=5\r\nCutSymbols=12345\r\nDeepestFirstCut=7\r\nMinCutDiff=2\r\n"
                                     "MinPinSize=2\r\nMaxAdjDiff=7\r\nReverseBitting=no\r\nMaxAlikeAdjCuts=4\r\n"
                                     "CylinderOrder=FEDCBAG");
    return preset;
}

const QString& TSystemType_MCH_Condor::NamedOrder(qint32 value)
{
    // Entry 2 in the seven-letter form its order is stored in, so that it is recognised again.
    static const QString orders[NamedOrderCount] = {
        QStringLiteral("~~~~~~~"), QStringLiteral("FEDCBAG"), QStringLiteral("GFEDCAB"), QStringLiteral("EDCBAGF"),
        QStringLiteral("EDCBAFG"), QStringLiteral("GFEDCBA"), QStringLiteral("FEDCBGA")};
    return orders[std::clamp(value, 0, NamedOrderCount - 1)];
}

TSystemType_MCH_Condor::TSystemType_MCH_Condor(TSystemTypeHost* host) : TSystemType_MCH_Matrix(host) {}

TSystemType_MCH_Condor::~TSystemType_MCH_Condor()
{
    FreeSettingsPanel();
    edtCondorOrder = nullptr;
    cmbOrderChoices = nullptr;
}

// The last byte is the side mask, the snake.size() bytes before it are the snake, and anything
// earlier is dimples. A run shorter than snake.size() + 1 splits into no dimples, a zero snake and
// no side pins.
void TSystemType_MCH_Condor::SplitCuts(const TBytes& cuts, TBytes& dimples, TSnakeDepths& snake, quint8& sideMask)
{
    dimples.clear();
    snake.fill(0);
    sideMask = 0;
    if (cuts.size() < snake.size() + 1)
        return;
    const std::size_t n = cuts.size() - snake.size() - 1;
    dimples.assign(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(n));
    std::copy_n(cuts.begin() + static_cast<std::ptrdiff_t>(n), snake.size(), snake.begin());
    sideMask = cuts.back();
}

TBytes TSystemType_MCH_Condor::JoinCuts(const TSnakeDepths& snake, const TBytes& dimples, quint8 sideMask)
{
    TBytes cuts = dimples;
    cuts.insert(cuts.end(), snake.begin(), snake.end());
    cuts.push_back(sideMask);
    return cuts;
}

TBytes TSystemType_MCH_Condor::TextToCuts(const QString& text)
{
    const RSnakeLookup* snake = FindSnakeByCode(text);
    if (!snake)
        return {};
    TBytes dimples;
    quint8 side = 0;
    // After the first two characters, digits 1 to 5 are dimple depths 0 to 4 and letters A to E
    // set side bits 0 to 4, in any order; a rest of "13AC" gives dimples {0, 2} and side mask 1 |
    // 4 = 5. Any other character, lowercase included, makes the whole text invalid.
    for (QChar c : text.mid(2)) {
        const char16_t u = c.unicode();
        if (u >= u'1' && u <= u'5')
            dimples.push_back(static_cast<quint8>(u - u'1'));
        else if (u >= u'A' && u <= u'E')
            side = static_cast<quint8>(side | (1u << (u - u'A')));
        else
            return {};
    }
    return JoinCuts(snake->Depths, dimples, side);
}

QString TSystemType_MCH_Condor::CutsToText(const TBytes& cuts)
{
    TBytes dimples;
    TSnakeDepths snake;
    quint8 side = 0;
    SplitCuts(cuts, dimples, snake, side);
    const RSnakeLookup* entry = FindSnakeByDepths(snake);
    // An unknown snake is written as "!!". Side letters follow all dimples in bit order, so a rest
    // of "1C3A" is written back as "13AC".
    QString text = entry ? entry->Code : QStringLiteral("!!");
    for (quint8 depth : dimples)
        text += DepthToSymbol(depth);
    for (int bit = 0; bit < 8; ++bit)
        if (side & (1u << bit))
            text += QChar(u'A' + bit);
    return text;
}

bool TSystemType_MCH_Condor::IsValidBitting(const TBytes& cuts, bool isMaster)
{
    // Coding asks this for every candidate: the dimples go into a buffer that keeps its room.
    TBytes& dimples = DimplesOfLastCheck;
    TSnakeDepths snake;
    quint8 side = 0;
    SplitCuts(cuts, dimples, snake, side);
    if (!FindSnakeByDepths(snake))
        return false; // "!Snake Code"
    if (side > 31)
        return false; // "!Side Pins"
    if (!SnakeRepeatsFit(snake))
        return false; // "!Max Alike on Snake"
    return TSystemType_MCH_Matrix::IsValidBitting(dimples, isMaster);
}

// Counts equal neighbours in a row, so a run of k equal depths reaches k - 1 repeats. With
// MaxAlikeAdjCuts 4, five equal depths pass and six fail.
bool TSystemType_MCH_Condor::SnakeRepeatsFit(const TSnakeDepths& snake) const
{
    qint32 repeats = 0;
    for (std::size_t k = 1; k < snake.size(); ++k) {
        repeats = snake[k] == snake[k - 1] ? repeats + 1 : 0;
        if (repeats > MaxAlikeAdjCuts)
            return false;
    }
    return true;
}

TBytes TSystemType_MCH_Condor::RandomBitting(bool isMaster)
{
    TRandomSource& random = RandomSource();
    // Each dimple is twice a draw from Below(h + 1), so every depth is even; for example,
    // DeepestCut 7 gives h = 3.
    const auto h = static_cast<std::uint32_t>(std::max(DeepestCut / 2, 0));
    const std::vector<const RSnakeLookup*> pool = RandomSnakePool();
    TBytes dimples(static_cast<std::size_t>(NumberPins), 0);
    TBytes candidate;
    for (qint32 attempt = 1; attempt <= 10001; ++attempt) {
        for (quint8& depth : dimples)
            depth = static_cast<quint8>(2 * random.Below(h + 1));
        TSnakeDepths snake{};
        if (!pool.empty())
            snake = pool[random.Below(static_cast<std::uint32_t>(pool.size()))]->Depths;
        // A master key always gets all five side pins; other keys draw their mask.
        const auto side = static_cast<quint8>(isMaster ? 31 : random.Below(32));
        candidate = JoinCuts(snake, dimples, side);
        if (IsValidBitting(candidate, isMaster))
            return candidate;
    }
    // Rules that few uniform draws pass: even dimples drawn among those that pass, a snake among the pool's that
    // pass, the side pins as before.
    std::vector<const RSnakeLookup*> fitting;
    for (const RSnakeLookup* entry : pool)
        if (SnakeRepeatsFit(entry->Depths))
            fitting.push_back(entry);
    if (TBytes drawn = DrawValidBitting(isMaster, 2); !drawn.empty() && !fitting.empty()) {
        const TSnakeDepths& snake = fitting[random.Below(static_cast<std::uint32_t>(fitting.size()))]->Depths;
        const auto side = static_cast<quint8>(isMaster ? 31 : random.Below(32));
        return JoinCuts(snake, drawn, side);
    }
    // If the fallback finds no dimples or no fitting snake, the last uniform candidate is returned
    // even though IsValidBitting refused it.
    return candidate;
}

bool TSystemType_MCH_Condor::SetMasterKey(const QString& text)
{
    if (!TSystemType_GenericInline::SetMasterKey(text))
        return false;
    PrepareSnakeCandidates();
    return true;
}

void TSystemType_MCH_Condor::GenerateBittings()
{
    // MasterSideMask is read before progression because InitChamberMask compares each node's side
    // pins to it.
    MasterSideMask = SideMaskOf(MasterCuts);
    PrepareSnakeCandidates();
    TSystemType_MCH_Matrix::GenerateBittings();
}

void TSystemType_MCH_Condor::SetProgressionOrder(qint32)
{
    // The cylinder order decides.
}

// The snake chamber's letter, at index NumberPins, is shown first: with NumberPins 5, "FEDCBAG"
// shows as "AFEDCBG". The text is first padded with spaces or cut to NumberPins + 2.
QString TSystemType_MCH_Condor::OrderToDisplay(const QString& order) const
{
    const qsizetype n = NumberPins + 2;
    QString text = order.leftJustified(n, QLatin1Char(' '), true);
    const QChar snake = text.at(NumberPins);
    text.remove(NumberPins, 1);
    return snake + text;
}

QString TSystemType_MCH_Condor::DisplayToOrder(const QString& shown) const
{
    const qsizetype n = NumberPins + 2;
    QString text = shown.leftJustified(n, QLatin1Char(' '), true);
    const QChar snake = text.at(0);
    text.remove(0, 1);
    text.insert(NumberPins, snake);
    return text;
}

void TSystemType_MCH_Condor::SetCylinderOrder(const QString& text)
{
    const auto n = static_cast<std::size_t>(NumberPins) + 2;
    std::vector<qint32> values;
    // Letters A to Y, in either case, become values 0 to 24; any other character is skipped.
    for (QChar c : text.toUpper())
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Y'))
            values.push_back(c.unicode() - u'A');
    if (values.size() < n) {
        // The positions not named change last, the first latest.
        std::vector<qint32> full;
        // With n = 7 and text "AB", the values 7, 6, 5, 4, 3 go first, giving {7, 6, 5, 4, 3, 0,
        // 1}. Letters beyond n are cut by the resize.
        for (std::size_t i = 0; i < n - values.size(); ++i)
            full.push_back(static_cast<qint32>(n - i));
        full.insert(full.end(), values.begin(), values.end());
        values.swap(full);
    }
    values.resize(n);
    struct TPlace
    {
        std::size_t Position;
        qint32 Value;
    };
    std::vector<TPlace> places(n);
    TPointers sorted;
    for (std::size_t i = 0; i < n; ++i) {
        places[i] = {i, values[i]};
        sorted.push_back(&places[i]);
    }
    QuickSort(sorted, [](const void* a, const void* b) {
        return static_cast<const TPlace*>(a)->Value - static_cast<const TPlace*>(b)->Value;
    });
    // Positions are ranked by value. For example, "FEDCBAG" gives values {5, 4, 3, 2, 1, 0, 6}, so
    // position 5, the snake chamber, gets rank 0 and position 0 gets rank 5. ChamberRank and
    // RankChamber are inverse maps.
    ChamberRank.assign(n, 0);
    RankChamber.assign(n, 0);
    for (std::size_t rank = 0; rank < n; ++rank) {
        const std::size_t position = static_cast<const TPlace*>(sorted[rank])->Position;
        ChamberRank[position] = static_cast<quint8>(rank);
        RankChamber[rank] = static_cast<quint8>(position);
    }
    if (edtCondorOrder) {
        const QString shown = OrderToDisplay(GetCylinderOrder());
        if (edtCondorOrder->text() != shown)
            edtCondorOrder->setText(shown);
    }
}

TBytes TSystemType_MCH_Condor::RandomCylinderOrder()
{
    TRandomSource& random = RandomSource();
    TBytes order(static_cast<std::size_t>(NumberPins) + 2);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<quint8>(i);
    const auto bound = static_cast<std::uint32_t>(std::max(NumberPins, 1));
    for (std::size_t i = 0; i < order.size(); ++i)
        std::swap(order[i], order[random.Below(bound)]);
    return order;
}

TBytes TSystemType_MCH_Condor::InitChamberMask(RCuts* node)
{
    // Rotating constant is decided when chambers are allocated, not here.
    ChamberMask.assign(static_cast<std::size_t>(NumberPins) + 2, 0);
    if (!node)
        return ChamberMask;
    TBytes dimples;
    TSnakeDepths snake;
    quint8 side = 0;
    SplitCuts(node->Cuts, dimples, snake, side);
    // A chamber is marked 2 where the node differs from the master: each dimple against the
    // master's byte at the same index, the snake by its table entry, and the side pins by the
    // whole mask.
    for (std::size_t i = 0; i < dimples.size() && i < MasterCuts.size() && i < static_cast<std::size_t>(NumberPins);
         ++i)
        if (dimples[i] != MasterCuts[i])
            ChamberMask[i] = 2;
    if (FindSnakeByDepths(snake) != MasterSnake)
        ChamberMask[static_cast<std::size_t>(NumberPins)] = 2;
    if (side != MasterSideMask)
        ChamberMask[static_cast<std::size_t>(NumberPins) + 1] = 2;
    return ChamberMask;
}

TBytes TSystemType_MCH_Condor::SidePinChoices(const TBytes& parentCuts)
{
    const quint8 parent = SideMaskOf(parentCuts);
    const int pins = std::popcount(static_cast<unsigned>(parent & 31));
    // Two or three parent pins let a child keep one of them, four or five let it keep two, and
    // fewer give no choices. Parent 5 (A and C) gives {1, 4}; parent 31 gives the ten two-pin
    // masks in ascending order.
    const int wanted = pins == 2 || pins == 3 ? 1 : pins >= 4 ? 2 : 0;
    TBytes choices;
    if (wanted == 0)
        return choices;
    for (unsigned m = 0; m < 32; ++m)
        if ((m & parent) == m && std::popcount(m) == wanted)
            choices.push_back(static_cast<quint8>(m));
    return choices;
}

void TSystemType_MCH_Condor::CodeChildren(RCuts* node)
{
    if (node && !node->Children.empty())
        SidePinChoicesOfNode = SidePinChoices(node->Cuts);
    TSystemType_MCH_Matrix::CodeChildren(node);
}

qint32 TSystemType_MCH_Condor::NextProgression(const TBytes& base, qint32 step, RCuts* node)
{
    // Steps past the last chamber are returned unchanged; otherwise ChamberAtStep decides whether
    // this step moves a dimple, the snake or the side pins.
    if (step > NumberPins + 1)
        return step;
    const quint8 c = ChamberAtStep(step);
    if (c < NumberPins)
        return NextDimple(base, step, c, node);
    if (c == NumberPins + 1)
        return NextSidePins(base, step, node);
    return NextSnake(base, step, node);
}

qint32 TSystemType_MCH_Condor::NextSidePins(const TBytes& base, qint32 step, RCuts* node)
{
    if (node->Cuts.empty())
        return ProgressionPositions();
    const auto position = static_cast<std::size_t>(NumberPins) + 1;
    const quint8 parent = SideMaskOf(base);
    quint8& side = node->Cuts.back();
    // A side chamber not marked 1 takes the parent's side pins and passes on to the next step.
    if (position >= ChamberMask.size() || ChamberMask[position] != 1) {
        side = parent;
        return NextProgression(base, step + 1, node);
    }
    if (SidePinChoicesOfNode.empty())
        return NextProgression(base, step + 1, node);
    const auto count = static_cast<qsizetype>(SidePinChoicesOfNode.size());
    const quint8 current = side;
    qsizetype j = -1;
    for (qsizetype i = 0; i < count; ++i) {
        const quint8 m = SidePinChoicesOfNode[static_cast<std::size_t>(i)];
        if ((m & current) == m) {
            j = i;
            break;
        }
    }
    const bool changed = current != parent;
    // The chamber moves like an odometer digit. With choices {1, 4} under parent 5, the visit
    // while the side still equals the parent sets 1, the next visit moves to 4, and the one after
    // wraps back to 1 and carries into the next step.
    if (changed)
        j = (j + 1) % count;
    j = std::max<qsizetype>(j, 0);
    side = SidePinChoicesOfNode[static_cast<std::size_t>(j)];
    if (j == 0 && changed)
        return NextProgression(base, step + 1, node);
    return step;
}

bool TSystemType_MCH_Condor::CheckTMKCuts(RCuts* node)
{
    // Read in place, as SplitCuts lays the cuts out: this runs for every candidate.
    const TBytes& cuts = node->Cuts;
    const TBytes& master = MasterCuts;
    const std::size_t snakeSize = TSnakeDepths().size();
    // Too few cuts split into no dimples, a snake of zeros and no side pins.
    const bool whole = cuts.size() >= snakeSize + 1;
    const bool masterWhole = master.size() >= snakeSize + 1;
    const std::size_t dimples = whole ? cuts.size() - snakeSize - 1 : 0;
    const std::size_t masterDimples = masterWhole ? master.size() - snakeSize - 1 : 0;
    const auto n = static_cast<std::size_t>(NumberPins);
    qint32 progressed = 0;
    qint32 kept = 0;
    for (std::size_t i = 0; i < n && i < ChamberMask.size(); ++i)
        if (ChamberMask[i] == 1) {
            ++progressed;
            if (i < dimples && i < masterDimples && cuts[i] == master[i])
                ++kept;
        }
    // Among progressed dimples, a rotating system needs exactly half, rounded down, to keep the
    // master's depth, and other systems need none; with 5 progressed and Rotating set, exactly 2
    // must match.
    if (kept != (Rotating ? progressed / 2 : 0))
        return false; // "Wrong TMK cuts found"
    const auto sameSnake = [&] {
        for (std::size_t k = 0; k < snakeSize; ++k)
            if ((whole ? cuts[dimples + k] : 0) != (masterWhole ? master[masterDimples + k] : 0))
                return false;
        return true;
    };
    const quint8 side = whole ? cuts.back() : 0;
    const quint8 masterSide = masterWhole ? master.back() : 0;
    // A progressed snake or side chamber must differ from the master, and a short run compares as
    // a zero snake with no side pins.
    if (n < ChamberMask.size() && ChamberMask[n] == 1 && sameSnake())
        return false;
    if (n + 1 < ChamberMask.size() && ChamberMask[n + 1] == 1 && side == masterSide)
        return false;
    return true;
}

qint32 TSystemType_MCH_Condor::TmkRefusalRank(RCuts*)
{
    // The rule weighs dimples, snake and side pins apart: no skip is known.
    return -1;
}

TShearLines TSystemType_MCH_Condor::EmptyShearLines()
{
    // NumberPins + 5 chamber masks start empty, followed by one side mask with all five pins, 31,
    // because merging keys can only take side pins away.
    const auto n = static_cast<std::size_t>(std::max(NumberPins, 0)) + 5;
    TShearLines shear(n + 1, 0);
    shear[n] = 31;
    return shear;
}

void TSystemType_MCH_Condor::MergeShearLines(TShearLines& shear, const TBytes& cuts)
{
    // The lock keeps only the side pins that every one of its keys has.
    const std::size_t n = shear.size() - 1;
    // Each chamber gains the bit of every key's depth there, dimples and snake depths alike.
    for (std::size_t i = 0; i < cuts.size() - 1 && i < n; ++i)
        shear[i] |= pwshear::DepthBit(cuts[i]);
    shear[n] &= cuts.back();
}

void TSystemType_MCH_Condor::FinishShearLines(TShearLines& shear)
{
    const std::size_t n = shear.size() - 1;
    // Over the last five chamber masks before the side mask, a mask of 5 (bits 0 and 2) becomes 7,
    // which adds the bit between them.
    for (std::size_t i = n >= 5 ? n - 5 : 0; i < n; ++i)
        if (shear[i] == 5)
            shear[i] = 7;
}

QString TSystemType_MCH_Condor::ShearLinesToPinning(const TShearLines& shear)
{
    if (shear.empty())
        return QString();
    const TShearLines chambers(shear.begin(), shear.end() - 1);
    // The chamber masks go out through pwshear, and the side mask follows as a caret and its
    // decimal value, such as ^5.
    return pwshear::ShearLinesToPinning(chambers) + QLatin1Char('^') + QString::number(shear.back());
}

bool TSystemType_MCH_Condor::PinningToShearLines(const QString& pinning, TShearLines& shear)
{
    const qsizetype caret = pinning.indexOf(QLatin1Char('^'));
    // Text without a caret, or with chamber masks that don't parse, fails; an unreadable side
    // number still appends 0 but returns false.
    if (caret < 0 || !pwshear::PinningToShearLines(pinning.left(caret), shear))
        return false;
    bool ok = false;
    const quint64 sidePins = pinning.mid(caret + 1).toULongLong(&ok);
    shear.push_back(sidePins);
    return ok;
}

QStringList TSystemType_MCH_Condor::SplitPinning(const QString& pinning)
{
    const qsizetype caret = pinning.indexOf(QLatin1Char('^'));
    return TSystemType_MCH_Matrix::SplitPinning(caret < 0 ? pinning : pinning.left(caret));
}

bool TSystemType_MCH_Condor::CutsFitShearLines(const TBytes& cuts, const TShearLines& shear)
{
    if (shear.empty())
        return true;
    if (cuts.size() < shear.size())
        return false;
    const std::size_t last = shear.size() - 1;
    for (std::size_t i = 0; i < last; ++i)
        if (!(shear[i] & pwshear::DepthBit(cuts[i])))
            return false;
    // Every side pin the lock holds must be in the key's mask: lock 5 fits key 7, but not key 4,
    // since 5 & ~4 leaves 1.
    return (shear[last] & ~quint64(cuts[last])) == 0;
}

void TSystemType_MCH_Condor::CountLock(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter)
{
    if (quantity <= 0 || !jobLock)
        return;
    TSystemType_MCH_Matrix::CountLock(jobLock, quantity, counter);
    if (counter.SidePins.empty())
        counter.SidePins.resize(1, 0);
    const qsizetype caret = jobLock->Pinning.indexOf(QLatin1Char('^'));
    // Side pins are counted from the number after the caret, so quantity 3 with "^5" adds 3 × 2 =
    // 6, and a pinning with no caret adds none.
    const unsigned mask = caret < 0 ? 0 : jobLock->Pinning.mid(caret + 1).toUInt();
    counter.SidePins[0] += quantity * std::popcount(mask);
}
