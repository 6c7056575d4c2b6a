/*
 * Implements the M&C Matrix: its cuts are the dimple depths followed by the snake depths. In text,
 * the snake is a two-character code placed before the dimple symbols. LoadSnakeLookup parses the
 * fixed snake table once, called from LoadSettings, and builds three lookups over it: one sorted
 * by code, one sorted by depths, and a direct array for snakes whose depths are all 0 to 2.
 * TextToCuts and CutsToText translate through these lookups. Validation, random bittings,
 * progression ranks and stored settings sit on the generic inline base. Types derived from the
 * Matrix are recognised through IsExactMatrix and take their own paths. SnakeOf and SetSnakeOf
 * find the snake by counting back past CutsAfterSnake trailing cuts.
 */
#include "keying/uSystemType_MCH_Matrix.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <QComboBox>
#include <QSignalBlocker>

#include "keying/uRandomSource.h"
#include "keying/uSystemTypeHost.h"

namespace {

TSystemType* ConstructMatrix(TSystemTypeHost* host)
{
    // The factory entry stored in ClassInfo.
    return new TSystemType_MCH_Matrix(host);
}

qint32 CompareSnakeCodes(const void* a, const void* b)
{
    // Comparators for QuickSort and BinarySearch over the untyped pointer lists. Codes compare as
    // strings.
    return static_cast<const RSnakeLookup*>(a)->Code.compare(static_cast<const RSnakeLookup*>(b)->Code);
}

qint32 CompareSnakeDepths(const void* a, const void* b)
{
    // Depths compare position by position, and the first position that differs decides the sign.
    const TSnakeDepths& x = static_cast<const RSnakeLookup*>(a)->Depths;
    const TSnakeDepths& y = static_cast<const RSnakeLookup*>(b)->Depths;
    for (std::size_t k = 0; k < x.size(); ++k)
        if (x[k] != y[k])
            return static_cast<qint32>(x[k]) - static_cast<qint32>(y[k]);
    return 0;
}

// Depths of 0..2 as a base-3 number, the first position lowest; -1 when one is deeper.
int DepthIndex(const TSnakeDepths& depths)
{
    // Reads the depths as a base-3 number with the first position lowest. Depths {1,0,2,0,0} give
    // 1 + 0 + 18 = 19, so five depths index 0 to 242.
    int index = 0;
    for (std::size_t k = depths.size(); k-- > 0;) {
        if (depths[k] > 2)
            return -1;
        index = index * 3 + depths[k];
    }
    return index;
}

// Ranks of chambers 1 to 5 and the snake for each progression order; rank 0 changes fastest.
constexpr quint8 ProgressionRanks[2][6] = {{4, 3, 1, 0, 2, 5}, {5, 4, 2, 1, 3, 0}};

} // namespace

// Ties the Matrix's names and its factory together for type registration.
const TSystemTypeClassInfo TSystemType_MCH_Matrix::ClassInfo = {
    &TSystemType_MCH_Matrix::ClassSystemTypeName, &TSystemType_MCH_Matrix::ClassShortName,
    &TSystemType_MCH_Matrix::ClassLongName, &ConstructMatrix};

RPreset TSystemType_MCH_Matrix::BuiltInPreset()
{
    RPreset preset;
    preset.SystemType = ClassSystemTypeName();
    preset.Name = QStringLiteral("M&C Holland - Matrix");
    // Settings are key=value lines separated by CR LF.
    preset.Settings = QStringLiteral("NumberPins=5\r\nCutSymbols=1234567\r\nDeepestFirstCut=7\r\nMinCutDiff=2\r\n"
                                     "MinPinSize=2\r\nMaxAdjDiff=3\r\nReverseBitting=no\r\nMaxAlikeAdjCuts=4");
    return preset;
}

const QString& TSystemType_MCH_Matrix::SnakeTableText()
{
    // Each comma-separated entry is a two-character code followed by one digit per snake depth.
    static const QString table =
        QStringLiteral("1A22113,1B23211,1C21132,1D23113,1E12321,1F32132,1G13221,1H33212,1K31122,1M11332,"
                       "2A22131,2B23213,2C21312,2D23131,2E12323,2F32312,2G13223,2H11233,2K31322,2M13132,"
                       "3A22133,3B23231,3C21332,3D23311,3E32121,3F12133,3G31221,3H13213,3K33122,3M13312,"
                       "4A22311,4B21123,4C23112,4D12213,4E32123,4F12313,4G31223,4H13231,4K11323,4M31132,"
                       "5A22313,5B21321,5C23132,5D12231,5E32321,5F12331,5G11232,5H31213,5K13123,5M31312,"
                       "6A22331,6B21323,6C23312,6D12233,6E12132,6F32113,6G13212,6H31231,6K13321,6M33112,"
                       "7A21213,7B23121,7C21133,7D32213,7E12312,7F32131,7G13232,7H11322,7K31123,8A21231,"
                       "8B23123,8C21313,8D32231,8E12332,8F32311,8G31212,8H13122,8K31321,9A21233,9B23321,"
                       "9C21331,9D12123,9E32112,9F11223,9G31232,9H13322,9K33121,AA11112,AB11113,AC11121,"
                       "AD11122,AE11123,AF11131,AG11132,AH11133,AK11211,AM11212,BA11213,BB11221,BC11222,"
                       "BD11311,BE11312,BF11313,BG11321,BH11331,BK11333,BM12111,CA12112,CB12113,CC12121,"
                       "CD12122,CE12131,CF12211,CG12212,CH12221,CK12222,CM12223,DA12232,DB12311,DC12322,"
                       "DD12333,DE13111,DF13112,DG13113,DH13121,DK13131,DM13133,EA13211,EB13222,EC11231,"
                       "ED13233,EE13311,EF13313,EG13323,EH13331,EK13332,EM13333,FA21111,FB21112,FC21113,"
                       "FD21121,FE21122,FF21131,FG21211,FH21212,FK21221,FM21222,GA21223,GB21232,GC21311,"
                       "GD21322,GE21333,GF22111,GG22112,GH22121,GK22122,GM22123,HA22211,HB22212,HC22213,"
                       "HD22221,HE22222,HF22223,HG22231,HH22232,HK22233,HM22321,KA22322,KB22323,KC22332,"
                       "KD22333,KE23111,KG23122,KK22312,KM23133,MA23212,MB23222,MC23232,MD23233,ME22132,"
                       "MF23313,MG23322,MH23323,MK23331,MM23332,PA23333,PB31112,PC31113,PD31121,PE31131,"
                       "PF31133,PG31211,PH31222,PM31233,SA31311,SB31313,SC31323,SD31331,SE31333,SF32111,"
                       "SG32122,SH32133,SK32211,SM32212,TA32221,TB32222,TC32223,TD32232,TE32233,TF32313,"
                       "TG32322,TH32323,TK32331,TM32332,UA32333,UB33111,UC33113,UE33123,UF33131,UG33132,"
                       "UH33133,UK33211,UM33213,WA33221,WB33222,WX33223,WD33231,WE33232,WF33233,WG33311,"
                       "WH33312,WK33313,WM33321,WT33322,WO33323,WY33331,WP33332,WZ33333,XA11111,XB31111,"
                       "XX23221,XO31332,XZ23223");
    return table;
}

TSystemType_MCH_Matrix::TSystemType_MCH_Matrix(TSystemTypeHost* host) : TSystemType_GenericInline(host) {}

TSystemType_MCH_Matrix::~TSystemType_MCH_Matrix()
{
    // The panel goes with the base; its controls must not be reached afterwards.
    FreeSettingsPanel();
    ForgetMatrixControls();
}

bool TSystemType_MCH_Matrix::IsExactMatrix() const
{
    return typeid(*this) == typeid(TSystemType_MCH_Matrix);
}

void TSystemType_MCH_Matrix::LoadSnakeLookup(const QString& table)
{
    // Only the first call parses; later calls keep the existing table whatever text they are
    // given.
    if (!SnakeTable.empty())
        return;
    const QStringList pieces = table.split(QLatin1Char(','));
    SnakeTable.reserve(static_cast<std::size_t>(pieces.size()));
    for (const QString& piece : pieces) {
        // Pieces shorter than seven characters are skipped, and longer ones use only their first
        // seven.
        if (piece.size() < 7)
            continue;
        RSnakeLookup entry;
        entry.Code = piece.left(2);
        for (std::size_t k = 0; k < entry.Depths.size(); ++k)
            entry.Depths[k] = static_cast<quint8>(piece.at(static_cast<qsizetype>(k) + 2).unicode() - u'1');
        SnakeTable.push_back(entry);
    }
    // Lookup lists point into the table, which is never resized again.
    SnakesByCode.clear();
    for (RSnakeLookup& entry : SnakeTable)
        SnakesByCode.push_back(&entry);
    // Both lists start as copies of the same pointers, in table order, before the two sorts below.
    SnakesByDepths = SnakesByCode;
    Candidates = SnakesByCode;
    QuickSort(SnakesByCode, CompareSnakeCodes);
    QuickSort(SnakesByDepths, CompareSnakeDepths);
    SnakesByDepthIndex.fill(nullptr);
    // Walking the depth-sorted list means the first entry in depth order wins any array slot.
    // Snakes with a depth above 2 stay only in the sorted lists.
    for (void* p : SnakesByDepths) {
        auto* entry = static_cast<RSnakeLookup*>(p);
        const int index = DepthIndex(entry->Depths);
        if (index >= 0 && !SnakesByDepthIndex[std::size_t(index)])
            SnakesByDepthIndex[std::size_t(index)] = entry;
    }
}

RSnakeLookup* TSystemType_MCH_Matrix::FindSnakeByCode(const QString& text) const
{
    RSnakeLookup key;
    // Only the first two characters of the text take part in the search; a negative result means
    // no match.
    key.Code = text.left(2);
    const qsizetype i = BinarySearch(SnakesByCode, &key, CompareSnakeCodes);
    return i < 0 ? nullptr : static_cast<RSnakeLookup*>(SnakesByCode[static_cast<std::size_t>(i)]);
}

RSnakeLookup* TSystemType_MCH_Matrix::FindSnakeByDepths(const TSnakeDepths& depths) const
{
    // Coding asks this for every candidate: snakes of the three depths are looked up directly.
    const int index = DepthIndex(depths);
    // For depths all within 0 to 2, the array answers on its own, which can be null, with no
    // binary search behind it.
    if (index >= 0)
        return SnakesByDepthIndex[std::size_t(index)];
    RSnakeLookup key;
    key.Depths = depths;
    const qsizetype i = BinarySearch(SnakesByDepths, &key, CompareSnakeDepths);
    return i < 0 ? nullptr : static_cast<RSnakeLookup*>(SnakesByDepths[static_cast<std::size_t>(i)]);
}

void TSystemType_MCH_Matrix::SplitCuts(const TBytes& cuts, TBytes& dimples, TSnakeDepths& snake)
{
    snake.fill(0);
    dimples.clear();
    // With fewer cuts than snake depths, the result is no dimples and an all-zero snake.
    if (cuts.size() < snake.size())
        return;
    const std::size_t n = cuts.size() - snake.size();
    dimples.assign(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(n));
    std::copy(cuts.begin() + static_cast<std::ptrdiff_t>(n), cuts.end(), snake.begin());
}

TBytes TSystemType_MCH_Matrix::JoinCuts(const TBytes& dimples, const TSnakeDepths& snake)
{
    TBytes cuts = dimples;
    cuts.insert(cuts.end(), snake.begin(), snake.end());
    return cuts;
}

TSnakeDepths TSystemType_MCH_Matrix::SnakeOf(const TBytes& cuts) const
{
    TSnakeDepths snake{};
    // Counts back past the trailing cuts. For the Condor with five dimples, 11 cuts give a tail of
    // 6, so the snake sits at positions 5 to 9 and the side mask at position 10.
    const std::size_t tail = snake.size() + static_cast<std::size_t>(CutsAfterSnake());
    if (cuts.size() < tail)
        return snake;
    std::copy_n(cuts.end() - static_cast<std::ptrdiff_t>(tail), snake.size(), snake.begin());
    return snake;
}

void TSystemType_MCH_Matrix::SetSnakeOf(TBytes& cuts, const TSnakeDepths& snake) const
{
    const std::size_t tail = snake.size() + static_cast<std::size_t>(CutsAfterSnake());
    // Cuts too short to hold the tail are left unchanged.
    if (cuts.size() < tail)
        return;
    std::copy(snake.begin(), snake.end(), cuts.end() - static_cast<std::ptrdiff_t>(tail));
}

TBytes TSystemType_MCH_Matrix::TextToCuts(const QString& text)
{
    // The text must start with a known snake code, and the rest must parse as dimples; if either
    // fails, the result is empty.
    const RSnakeLookup* snake = FindSnakeByCode(text);
    if (!snake)
        return {};
    const TBytes dimples = TSystemType_GenericInline::TextToCuts(text.mid(2));
    if (dimples.empty())
        return {};
    return JoinCuts(dimples, snake->Depths);
}

QString TSystemType_MCH_Matrix::CutsToText(const TBytes& cuts)
{
    TBytes dimples;
    TSnakeDepths snake;
    SplitCuts(cuts, dimples, snake);
    const RSnakeLookup* entry = FindSnakeByDepths(snake);
    // Depths with no table entry print as "!!", so the code keeps its two-character width.
    return (entry ? entry->Code : QStringLiteral("!!")) + TSystemType_GenericInline::CutsToText(dimples);
}

bool TSystemType_MCH_Matrix::IsValidBitting(const TBytes& cuts, bool isMaster)
{
    // A derived type checks its own layout and hands the dimples on.
    if (!IsExactMatrix())
        return TSystemType_GenericInline::IsValidBitting(cuts, isMaster);
    TBytes dimples;
    TSnakeDepths snake;
    // For the Matrix itself, the snake must appear in the table before the dimples are checked by
    // the generic rules.
    SplitCuts(cuts, dimples, snake);
    if (!FindSnakeByDepths(snake))
        return false;
    return TSystemType_GenericInline::IsValidBitting(dimples, isMaster);
}

std::vector<const RSnakeLookup*> TSystemType_MCH_Matrix::RandomSnakePool() const
{
    // The pool holds the snakes whose count of depth 1 lies between min(MaxAlikeAdjCuts, 4) and
    // MaxAlikeAdjCuts. At 4 that means exactly four; at 6 it means four to six.
    const qint32 hi = MaxAlikeAdjCuts;
    const qint32 lo = std::min(hi, 4);
    std::vector<const RSnakeLookup*> pool;
    for (void* p : SnakesByCode) {
        const auto* entry = static_cast<const RSnakeLookup*>(p);
        const auto middles = static_cast<qint32>(std::count(entry->Depths.begin(), entry->Depths.end(), quint8(1)));
        if (middles >= lo && middles <= hi)
            pool.push_back(entry);
    }
    return pool;
}

TBytes TSystemType_MCH_Matrix::RandomBitting(bool isMaster)
{
    TRandomSource& random = RandomSource();
    const auto bound = static_cast<std::uint32_t>(std::max(DeepestCut + 1, 0));
    const std::vector<const RSnakeLookup*> pool = RandomSnakePool();
    TBytes dimples(static_cast<std::size_t>(NumberPins), 0);
    TBytes candidate;
    // Up to 10001 uniform draws, each checked with the virtual IsValidBitting, so a derived type's
    // rules apply. An empty pool leaves the snake all zero.
    for (qint32 attempt = 1; attempt <= 10001; ++attempt) {
        for (quint8& depth : dimples)
            depth = static_cast<quint8>(random.Below(bound));
        TSnakeDepths snake{};
        if (!pool.empty())
            snake = pool[random.Below(static_cast<std::uint32_t>(pool.size()))]->Depths;
        candidate = JoinCuts(dimples, snake);
        if (IsValidBitting(candidate, isMaster))
            return candidate;
    }
    // Dimple rules that few uniform draws pass: the dimples drawn among those that pass, the snake as before.
    if (TBytes drawn = DrawValidBitting(isMaster); !drawn.empty() && !pool.empty()) {
        const TBytes cuts = JoinCuts(drawn, pool[random.Below(static_cast<std::uint32_t>(pool.size()))]->Depths);
        if (IsValidBitting(cuts, isMaster))
            return cuts;
    }
    // If every draw and the fallback fail, the last candidate tried is returned as it is.
    return candidate;
}

void TSystemType_MCH_Matrix::SetCylinderOrder(const QString&)
{
    // The order comes from the progression order alone.
}

void TSystemType_MCH_Matrix::SetSnakeLimit(qint32 value)
{
    // Rounds to the nearest multiple of 10, then clamps to 0 to 40. So 27 becomes 30 and 55
    // becomes 40, and 25 becomes 20 because ties round to even under the default mode.
    SnakeLimit = std::clamp(static_cast<qint32>(std::nearbyint(value / 10.0)) * 10, 0, 40);
    if (cmbSnakeLimit) {
        const int index = cmbSnakeLimit->findData(SnakeLimit);
        const QSignalBlocker block(cmbSnakeLimit);
        // A value missing from the list shows the first entry, and blocking signals keeps the
        // change handler from running.
        cmbSnakeLimit->setCurrentIndex(index < 0 ? 0 : index);
    }
}

void TSystemType_MCH_Matrix::SetProgressionOrder(qint32 order)
{
    // Any value other than 0 or 1 is clamped, and the matching row of six ranks is passed on.
    ProgressionOrder = std::clamp(order, 0, 1);
    const quint8* ranks = ProgressionRanks[ProgressionOrder];
    SetChamberRanks(TBytes(ranks, ranks + 6));
    if (cmbProgressionOrder) {
        const QSignalBlocker block(cmbProgressionOrder);
        cmbProgressionOrder->setCurrentIndex(ProgressionOrder);
    }
}

void TSystemType_MCH_Matrix::LoadSettings()
{
    // Must come first: TextToCuts and CutsToText find no snake code until the table is loaded.
    LoadSnakeLookup(SnakeTableText());
    TSystemType_GenericInline::LoadSettings();
    QString row = Host()->GetInfo(MatrixRowName());
    if (row.isEmpty())
        row = Host()->GetInfo(QStringLiteral("TSystemType_MCH_Condor"));
    const QStringList lines = SettingsLines(row);
    SetSnakeLimit(SettingInt(lines, QStringLiteral("SnakeLimit"), 0));
    SetProgressionOrder(SettingInt(lines, QStringLiteral("ProgressionOrder"), 0));
    if (IsExactMatrix() && NumberPins != 5) {
        // The Matrix always has five dimple chambers; the master key is judged under that count, so a stored
        // one of five dimples checked against another count is not lost.
        SetNumberPins(5);
        if (!IsValidBitting(MasterCuts, true)) {
            // The master key text is read again from the stored settings row, and a random master
            // replaces it when that text cannot be stored.
            QString master =
                SettingValue(SettingsLines(Host()->GetInfo(SettingsRowName())), QStringLiteral("MasterKey"));
            if (!CanStoreBitting(master))
                master = CutsToText(RandomBitting(true));
            TakeStoredMasterKey(master);
        }
    }
}

void TSystemType_MCH_Matrix::SaveSettings()
{
    TSystemType_GenericInline::SaveSettings();
    QStringList lines;
    lines << QStringLiteral("SnakeLimit=") + QString::number(SnakeLimit);
    // SnakeLimit is always written, but ProgressionOrder only for the Matrix itself.
    if (IsExactMatrix())
        lines << QStringLiteral("ProgressionOrder=") + QString::number(ProgressionOrder);
    Host()->SetInfo(MatrixRowName(), lines.join(QLatin1Char('\n')));
}
