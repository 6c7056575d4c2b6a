/*
 * Keeps the generic inline type's settings and the bitting rules built on them. Settings travel as
 * name=value lines: LoadSettings and SaveSettings move them through the host's info row, and
 * presets move them through RPreset.Settings. Every setter clamps its value and hands it to
 * ShowInControl. Bitting text maps to depths by position in CutSymbols, so SetCutSymbols must run
 * before the depth setters: it resets the depth range that they clamp to. A master key must be set
 * before any other bitting can pass IsValidBitting. Random bittings come from repeated uniform
 * draws, or else from an exact weighted draw; the cylinder order is held as two inverse rank
 * tables.
 */
#include "keying/uSystemType_GenericInline.h"

#include <algorithm>
#include <numeric>

#include "data/uPwException.h"
#include "keying/uRandomSource.h"
#include "keying/uSystemTypeHost.h"

namespace {

// Factory placed in ClassInfo, through which instances of this type are constructed.
TSystemType* ConstructGenericInline(TSystemTypeHost* host)
{
    return new TSystemType_GenericInline(host);
}

// Digits and letters of both cases, each at most once.
constexpr qint32 MaxCutSymbols = 10 + 26 + 26;

// Only ASCII digits and letters pass, so accented letters or other scripts can never be cut
// symbols.
bool IsCutSymbolChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

QString YesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// Descending chamber letters (FEDCBA for 6): the order of a project that has none stored.
QString DescendingOrder(qint32 count)
{
    QString text;
    // Example: count 3 gives "CBA"; a count of zero or less gives an empty text.
    for (qint32 i = count - 1; i >= 0; --i)
        text += QChar(u'A' + i);
    return text;
}

} // namespace

const TSystemTypeClassInfo TSystemType_GenericInline::ClassInfo = {
    &TSystemType_GenericInline::ClassSystemTypeName, &TSystemType_GenericInline::ClassShortName,
    &TSystemType_GenericInline::ClassLongName, &ConstructGenericInline};

// The settings use CR LF line ends, which SettingsLines strips. They name no DeepestCut or
// ShallowestCut, so ApplyPresetSettings falls back to the symbol count, clamped to the last
// symbol: depth 9 for ten symbols.
RPreset TSystemType_GenericInline::BuiltInPreset()
{
    RPreset preset;
    preset.SystemType = ClassSystemTypeName();
    preset.Name = QStringLiteral("Generic Inline");
    preset.Settings = QStringLiteral("NumberPins=6\r\nCutSymbols=0123456789\r\nDeepestFirstCut=7\r\nMinCutDiff=2\r\n"
                                     "MinPinSize=2\r\nMaxAdjDiff=6\r\nReverseBitting=no\r\nMaxAlikeAdjCuts=4");
    return preset;
}

TSystemType_GenericInline::TSystemType_GenericInline(TSystemTypeHost* host) : TSystemType(host) {}

TSystemType_GenericInline::~TSystemType_GenericInline()
{
    // The controls are forgotten after the panel is freed, so no later setter reaches a destroyed
    // widget through a stale pointer.
    FreeSettingsPanel();
    ForgetControls();
}

void TSystemType_GenericInline::AfterConstruction()
{
    TSystemType::AfterConstruction();
    // Settings are read only after the base construction, and the enabled state is worked out from
    // what was read.
    LoadSettings();
    UpdateSettingsEnabled();
}

void TSystemType_GenericInline::BeforeDestruction()
{
    // A change the user never answered for is not saved.
    DropSettingsQuestion();
    SaveSettings();
    TSystemType::BeforeDestruction();
}

QStringList TSystemType_GenericInline::SettingsLines(const QString& text)
{
    // Split on LF only, with a trailing CR chopped, so LF and CR LF texts read alike. An empty
    // text gives one empty line, which SettingValue skips because it has no '='.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

QString TSystemType_GenericInline::SettingValue(const QStringList& lines, const QString& name)
{
    // Names compare without case, as a string list's Values do.
    for (const QString& line : lines) {
        // A line without '=' or starting with it is skipped, and the first matching line wins over
        // later duplicates. The value is everything after the first '=', untrimmed, including any
        // further '='.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

qint32 TSystemType_GenericInline::SettingInt(const QStringList& lines, const QString& name, qint32 fallback)
{
    bool ok = false;
    // A missing name gives an empty text, which fails toInt, so the fallback is used; " 7 " reads
    // as 7 after trimming, while "seven" falls back.
    const qint32 value = SettingValue(lines, name).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

void TSystemType_GenericInline::LoadSettings()
{
    const QStringList lines = SettingsLines(Host()->GetInfo(SettingsRowName()));
    // Names match without case but the value does not, so "Yes" reads as false.
    SetReverseBitting(SettingValue(lines, QStringLiteral("ReverseBitting")) == QLatin1String("yes"));
    // The pin count comes first: the random master key's length and the default cylinder order
    // below both depend on it.
    SetNumberPins(SettingInt(lines, QStringLiteral("NumberPins"), 6));
    SetCutSymbols(SettingValue(lines, QStringLiteral("CutSymbols")));
    // Example of an old file: ShallowestCut=2 and DeepestCut=7 give the symbols "234567".
    // SetCutSymbols then resets the range to depths 0..5, which index those symbols.
    if (CutSymbols.isEmpty()) {
        // Written before cut symbols existed: depths were the decimal numbers between these two.
        // Bounded to the depths a set of cut symbols can have, whatever an old or damaged file holds.
        DeepestCut = std::clamp(SettingInt(lines, QStringLiteral("DeepestCut"), 9), 0, MaxCutSymbols - 1);
        ShallowestCut = std::clamp(SettingInt(lines, QStringLiteral("ShallowestCut"), 0), 0, MaxCutSymbols - 1);
        QString symbols;
        for (qint32 d = ShallowestCut; d <= DeepestCut; ++d)
            symbols += QString::number(d);
        SetCutSymbols(symbols);
    }
    // The combo is filled from the new symbol count before the deepest first cut is selected in
    // it.
    FillDeepestFirstCutCombo();
    SetDeepestFirstCut(SettingInt(lines, QStringLiteral("DeepestFirstCut"), 7));
    SetMinCutDiff(SettingInt(lines, QStringLiteral("MinCutDiff"), 2));
    // MinPinSize falls back to the MinCutDiff just read; MaxAdjDiff falls back to 7 here but to 5
    // in ApplyPresetSettings.
    SetMinPinSize(SettingInt(lines, QStringLiteral("MinPinSize"), MinCutDiff));
    SetMaxAdjDiff(SettingInt(lines, QStringLiteral("MaxAdjDiff"), 7));
    SetMaxAlikeAdjCuts(SettingInt(lines, QStringLiteral("MaxAlikeAdjCuts"), 2));
    PresetName = SettingValue(lines, QStringLiteral("Preset"));
    ShowInControl(TControl::PresetName);

    QString master = SettingValue(lines, QStringLiteral("MasterKey"));
    // A project with no stored master key gets a random one, drawn by RandomBitting under the
    // settings read above.
    if (master.isEmpty())
        master = CutsToText(RandomBitting(true));
    TakeStoredMasterKey(master);

    QString order = SettingValue(lines, QStringLiteral("CylinderOrder"));
    // Any text starting with "012" becomes the identity order, for example "ABCDEF" for six pins,
    // whatever follows. An empty text becomes the descending order "FEDCBA".
    if (order.startsWith(QLatin1String("012"))) {
        // Older numeric form: chamber i had rank i.
        order.clear();
        for (qint32 i = 0; i < NumberPins; ++i)
            order += QChar(u'A' + i);
    } else if (order.isEmpty())
        order = DescendingOrder(NumberPins);
    SetCylinderOrder(order);
    ShowInControl(TControl::CylinderOrder);
}

void TSystemType_GenericInline::TakeStoredMasterKey(const QString& text)
{
    // SetMasterKey clears the old key and keeps only a text that passes the rules. Failing that, a
    // text that reads as a bitting of full length is stored unchecked. Example with symbols 0-9,
    // six pins and DeepestFirstCut 7: "999999" fails the rules but is stored, while "99" is
    // dropped.
    if (!SetMasterKey(text) && CanStoreBitting(text))
        AssignMasterKey(text);
    // A derived type may take the text again under its own pin count, which makes up for an earlier drop; a
    // random key put in its place does not.
    if (MasterKey.isEmpty())
        FDroppedMasterKey = text;
    else if (text == FDroppedMasterKey)
        FDroppedMasterKey.clear();
    ShowInControl(TControl::MasterKey);
}

void TSystemType_GenericInline::SaveSettings()
{
    // An entry with an empty value is left out, such as no master key or no preset name, so
    // LoadSettings uses its fallback for it. ReverseBitting is always written, since "yes" and
    // "no" are never empty.
    const std::pair<const char*, QString> values[] = {
        {"NumberPins", QString::number(NumberPins)},
        {"CutSymbols", CutSymbols},
        {"DeepestCut", QString::number(DeepestCut)},
        {"ShallowestCut", QString::number(ShallowestCut)},
        {"DeepestFirstCut", QString::number(DeepestFirstCut)},
        {"MinCutDiff", QString::number(MinCutDiff)},
        {"MinPinSize", QString::number(MinPinSize)},
        {"MaxAdjDiff", QString::number(MaxAdjDiff)},
        {"MaxAlikeAdjCuts", QString::number(MaxAlikeAdjCuts)},
        {"MasterKey", MasterKey},
        {"CylinderOrder", GetCylinderOrder()},
        {"Preset", PresetName},
        {"ReverseBitting", YesNo(ReverseBitting)},
    };
    QStringList lines;
    for (const auto& [name, value] : values)
        if (!value.isEmpty())
            lines << QLatin1String(name) + QLatin1Char('=') + value;
    // Lines are joined with LF only; SettingsLines reads them back either way.
    Host()->SetInfo(SettingsRowName(), lines.join(QLatin1Char('\n')));
}

void TSystemType_GenericInline::SetReverseBitting(bool value)
{
    TSystemType::SetReverseBitting(value);
    // The master key and the cylinder order are shown again as well as the check box, since their
    // shown text follows the bitting direction.
    ShowInControl(TControl::ReverseBitting);
    ShowInControl(TControl::MasterKey);
    ShowInControl(TControl::CylinderOrder);
}

void TSystemType_GenericInline::SetRelaxedRules(bool value)
{
    TSystemType::SetRelaxedRules(value);
    ReadControls(nullptr);
}

void TSystemType_GenericInline::ApplyPreset(qint64 id)
{
    const RPreset preset = Host()->GetPreset(id);
    // The host answers ID 0 when it has no preset with this id; nothing changes then.
    if (preset.ID == 0)
        return;
    ApplyPresetSettings(preset);
}

void TSystemType_GenericInline::ApplyPresetSettings(const RPreset& preset)
{
    const QStringList lines = SettingsLines(preset.Settings);
    // Same order as LoadSettings: pins, then symbols, which reset the depth range, then the combo,
    // then the depths clamped to the new symbols. DeepestFirstCut falls back to the DeepestCut
    // just set.
    SetNumberPins(SettingInt(lines, QStringLiteral("NumberPins"), 6));
    SetCutSymbols(SettingValue(lines, QStringLiteral("CutSymbols")));
    FillDeepestFirstCutCombo();
    SetDeepestCut(SettingInt(lines, QStringLiteral("DeepestCut"), static_cast<qint32>(CutSymbols.size())));
    SetShallowestCut(SettingInt(lines, QStringLiteral("ShallowestCut"), 0));
    SetDeepestFirstCut(SettingInt(lines, QStringLiteral("DeepestFirstCut"), DeepestCut));
    SetMinCutDiff(SettingInt(lines, QStringLiteral("MinCutDiff"), 2));
    SetMinPinSize(SettingInt(lines, QStringLiteral("MinPinSize"), MinCutDiff));
    SetMaxAdjDiff(SettingInt(lines, QStringLiteral("MaxAdjDiff"), 5));
    SetMaxAlikeAdjCuts(SettingInt(lines, QStringLiteral("MaxAlikeAdjCuts"), 2));
    SetReverseBitting(SettingValue(lines, QStringLiteral("ReverseBitting")) == QLatin1String("yes"));
    // A preset without an order gives an empty text, which RankPositions turns into the descending
    // order.
    SetCylinderOrder(SettingValue(lines, QStringLiteral("CylinderOrder")));
    ReadControls(nullptr);
    PresetName = preset.Name;
    // The preset carries no master key. An existing key stays, and only a project without one gets
    // a random key.
    if (MasterKey.isEmpty())
        RandomMasterKeyClick(nullptr);
}

void TSystemType_GenericInline::GetPresetData(RPreset& preset)
{
    // The caller names the preset. MasterKey, CylinderOrder and Preset are left out, so a preset
    // holds rules only.
    preset.Name.clear();
    preset.SystemType = SystemTypeName();
    QStringList lines;
    lines << QStringLiteral("NumberPins=") + QString::number(NumberPins) << QStringLiteral("CutSymbols=") + CutSymbols
          << QStringLiteral("DeepestCut=") + QString::number(DeepestCut)
          << QStringLiteral("ShallowestCut=") + QString::number(ShallowestCut)
          << QStringLiteral("DeepestFirstCut=") + QString::number(DeepestFirstCut)
          << QStringLiteral("MinCutDiff=") + QString::number(MinCutDiff)
          << QStringLiteral("MinPinSize=") + QString::number(MinPinSize)
          << QStringLiteral("MaxAdjDiff=") + QString::number(MaxAdjDiff)
          << QStringLiteral("MaxAlikeAdjCuts=") + QString::number(MaxAlikeAdjCuts)
          << QStringLiteral("ReverseBitting=") + YesNo(ReverseBitting);
    preset.Settings = lines.join(QLatin1Char('\n'));
}

void TSystemType_GenericInline::SetNumberPins(qint32 value)
{
    // Example: 20 is stored as 16, and 1 as 2.
    NumberPins = std::clamp(value, 2, 16);
    ShowInControl(TControl::NumberPins);
}

void TSystemType_GenericInline::SetCutSymbols(const QString& value)
{
    // Keeps ASCII digits and letters in first-seen order without repeats, so "aA1a!1" becomes
    // "aA1". Case counts: 'a' and 'A' are different depths.
    QString kept;
    for (QChar c : value)
        if (IsCutSymbolChar(c) && !kept.contains(c))
            kept += c;
    CutSymbols = kept;
    ShowInControl(TControl::CutSymbols);
    SetShallowestCut(0);
    SetDeepestCut(static_cast<qint32>(CutSymbols.size()) - 1);
}

namespace {

// Below 0 -> 0, then not below the number of symbols -> the last symbol (-1 without symbols).
qint32 ClampDepth(qint32 value, qsizetype symbolCount)
{
    // Example with ten symbols: -3 becomes 0 and 12 becomes 9. With no symbols, every value
    // becomes -1.
    if (value < 0)
        value = 0;
    if (value >= symbolCount)
        value = static_cast<qint32>(symbolCount) - 1;
    return value;
}

} // namespace

void TSystemType_GenericInline::SetDeepestCut(qint32 value)
{
    DeepestCut = ClampDepth(value, CutSymbols.size());
}

void TSystemType_GenericInline::SetShallowestCut(qint32 value)
{
    // With no symbols the shallowest cut stays 0 while the deepest is -1, so no bitting passes the
    // range check.
    ShallowestCut = std::max(0, ClampDepth(value, CutSymbols.size()));
}

void TSystemType_GenericInline::SetDeepestFirstCut(qint32 value)
{
    // DeepestFirstCut is bounded only by the symbol count, not by ShallowestCut or DeepestCut.
    DeepestFirstCut = ClampDepth(value, CutSymbols.size());
    ShowInControl(TControl::DeepestFirstCut);
}

void TSystemType_GenericInline::SetMinCutDiff(qint32 value)
{
    MinCutDiff = std::clamp(value, 1, 6);
    ShowInControl(TControl::MinCutDiff);
}

void TSystemType_GenericInline::SetMinPinSize(qint32 value)
{
    MinPinSize = std::clamp(value, 1, 6);
    ShowInControl(TControl::MinPinSize);
}

void TSystemType_GenericInline::SetMaxAdjDiff(qint32 value)
{
    // A stored 2 reads back as 3, and 12 as 9.
    MaxAdjDiff = std::clamp(value, 3, 9);
    ShowInControl(TControl::MaxAdjDiff);
}

void TSystemType_GenericInline::SetMaxAlikeAdjCuts(qint32 value)
{
    MaxAlikeAdjCuts = std::clamp(value, 1, 15);
    ShowInControl(TControl::MaxAlikeAdjCuts);
}

void TSystemType_GenericInline::AssignMasterKey(const QString& text)
{
    // No rule check. A text holding any unknown symbol yields empty cuts, so MasterKey ends up
    // empty while MasterKeyEntered keeps the text.
    MasterKeyEntered = text;
    MasterCuts = TextToCuts(text);
    MasterKey = CutsToText(MasterCuts);
    ShowInControl(TControl::MasterKey);
}

QChar TSystemType_GenericInline::DepthToSymbol(quint8 depth) const
{
    // Depth 0 is the first symbol; with symbols "ABC", depth 3 shows as '?'.
    return depth < CutSymbols.size() ? CutSymbols.at(depth) : QChar(u'?');
}

qint32 TSystemType_GenericInline::CutSymbolToDepth(QChar symbol) const
{
    // Case-sensitive; -1 when the symbol is not among CutSymbols.
    return static_cast<qint32>(CutSymbols.indexOf(symbol, 0, Qt::CaseSensitive));
}

TBytes TSystemType_GenericInline::TextToCuts(const QString& text)
{
    TBytes cuts;
    cuts.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        const qint32 depth = CutSymbolToDepth(c);
        // One unknown symbol empties the whole result, just as an empty text would, so callers
        // cannot tell which position failed.
        if (depth < 0)
            return {};
        cuts.push_back(static_cast<quint8>(depth));
    }
    return cuts;
}

QString TSystemType_GenericInline::CutsToText(const TBytes& cuts)
{
    QString text;
    text.reserve(static_cast<qsizetype>(cuts.size()));
    for (quint8 depth : cuts)
        text += DepthToSymbol(depth);
    return text;
}

bool TSystemType_GenericInline::IsValidBitting(const TBytes& cuts, bool isMaster)
{
    // The length must equal NumberPins; an empty bitting never passes.
    if (cuts.empty() || static_cast<qint32>(cuts.size()) != NumberPins)
        return false;
    if (cuts[0] > DeepestFirstCut)
        return false;
    // A key bitting is judged against the master's cuts, so none passes while there is no master
    // key.
    if (!isMaster && MasterCuts.empty())
        return false;
    qint32 run = 0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const qint32 c = cuts[i];
        if (c > DeepestCut)
            return false;
        if (c < ShallowestCut)
            return false;
        if (!isMaster && !RelaxedRules) {
            // A master key of another length (settings changed since) keeps nothing in step.
            if (i >= MasterCuts.size() || (MasterCuts[i] - c) % MinCutDiff != 0)
                return false;
        }
        if (i > 0) {
            const qint32 p = cuts[i - 1];
            // Example with MaxAdjDiff 7: neighbours 0 and 8 fail.
            if (std::abs(p - c) > MaxAdjDiff)
                return false;
            // The run counts equal cuts in a row. Example with MaxAlikeAdjCuts 2: 3,3,3 fails at
            // the third 3, where the run reaches 3.
            run = p == c ? run + 1 : 1;
        } else
            run = 1;
        if (run > MaxAlikeAdjCuts)
            return false;
    }
    return true;
}

bool TSystemType_GenericInline::CanStoreBitting(const QString& text)
{
    const TBytes cuts = TextToCuts(text);
    // Checks only that the text reads and has BittingLength cuts; no rule is applied.
    return !cuts.empty() && static_cast<qint32>(cuts.size()) == BittingLength();
}

bool TSystemType_GenericInline::IsValidBittingText(const QString& text)
{
    return IsValidBitting(TextToCuts(text), false);
}

bool TSystemType_GenericInline::SetMasterKey(const QString& text)
{
    MasterKeyEntered = text;
    // Cleared first, so a refused text leaves no master key, and every key bitting then fails
    // until a valid master is set.
    MasterCuts.clear();
    MasterKey.clear();
    const TBytes cuts = TextToCuts(text);
    if (cuts.empty() || !IsValidBitting(cuts, true))
        return false;
    MasterCuts = cuts;
    MasterKey = CutsToText(cuts);
    return true;
}

void TSystemType_GenericInline::CheckMasterKey()
{
    // Empty MasterCuts, from no key or a refused one, fails here. The message then quotes the text
    // as it was entered.
    if (!IsValidBitting(MasterCuts, true))
        throw TPwException(QStringLiteral("Error_InvalidMasterKey"),
                           {ApplyReverseBitting(MasterKey.isEmpty() ? MasterKeyEntered : MasterKey)});
}

void TSystemType_GenericInline::EnsureValidMasterKey()
{
    // A valid master key is left as it is.
    if (!IsValidBitting(MasterCuts, true))
        RandomMasterKeyClick(nullptr);
}

TBytes TSystemType_GenericInline::RandomBitting(bool isMaster)
{
    TRandomSource& random = RandomSource();
    // Draws cover depths 0..DeepestCut, including depths below ShallowestCut, which IsValidBitting
    // rejects. The max keeps a DeepestCut of -1 from wrapping to a huge unsigned bound.
    const auto bound = static_cast<std::uint32_t>(std::max(DeepestCut + 1, 0));
    TBytes candidate(static_cast<std::size_t>(NumberPins), 0);
    // When the uniform draws and DrawValidBitting both find nothing, the last rejected candidate
    // is returned, so the result need not pass IsValidBitting.
    for (qint32 attempt = 1; attempt <= 10001; ++attempt) {
        for (quint8& depth : candidate)
            depth = static_cast<quint8>(random.Below(bound));
        if (IsValidBitting(candidate, isMaster))
            return candidate;
    }
    // Rules that few uniform draws pass (many pins, many symbols): the same distribution, drawn directly.
    if (TBytes drawn = DrawValidBitting(isMaster); !drawn.empty())
        return drawn;
    return candidate;
}

namespace {

// A number in 0 .. 1 with 53 random bits.
double UnitDraw(TRandomSource& random)
{
    // 26 plus 27 random bits, divided by 2^53, give a value in [0, 1) that never reaches 1.
    const double high = random.Below(1u << 26);
    const double low = random.Below(1u << 27);
    return (high * double(1u << 27) + low) / 9007199254740992.0;
}

} // namespace

TBytes TSystemType_GenericInline::DrawValidBitting(bool isMaster, qint32 depthStep)
{
    const qint32 n = NumberPins;
    // Nothing to draw without pins, without symbols, or, for a key bitting, without master cuts.
    if (n <= 0 || DeepestCut < 0 || (!isMaster && MasterCuts.empty()))
        return {};
    // The depths each chamber may take on its own: the depth range, the first-cut rule, the in-step rule.
    const qint32 depths = std::min(DeepestCut + 1, 64);
    const qint32 step = std::max(depthStep, 1);
    std::vector<quint64> allowed(static_cast<std::size_t>(n), 0);
    for (qint32 i = 0; i < n; ++i)
        for (qint32 d = std::max(ShallowestCut, 0); d < depths; ++d) {
            if (d % step != 0 || (i == 0 && d > DeepestFirstCut))
                continue;
            if (!isMaster && !RelaxedRules &&
                (std::size_t(i) >= MasterCuts.size() || (MasterCuts[std::size_t(i)] - d) % MinCutDiff != 0))
                continue;
            allowed[std::size_t(i)] |= quint64(1) << d;
        }
    // Neighbours: within MaxAdjDiff, runs of equal cuts up to MaxAlikeAdjCuts. ways[i][d][r]: the number of
    // ways to cut chambers i + 1 .. n - 1 after depth d in chamber i ending a run of r equal cuts.
    const qint32 runs = std::clamp(MaxAlikeAdjCuts, 1, n);
    const auto at = [&](qint32 i, qint32 d, qint32 r) {
        return (std::size_t(i) * std::size_t(depths) + std::size_t(d)) * std::size_t(runs + 1) + std::size_t(r);
    };
    std::vector<double> ways(std::size_t(n) * std::size_t(depths) * std::size_t(runs + 1), 0.0);
    // The ways to go on when chamber i takes depth c after depth d that ended a run of r. It is
    // zero when c is not allowed there, the step from d is too large, or the run grows too long.
    const auto next = [&](qint32 i, qint32 d, qint32 r, qint32 c) -> double {
        if (!(allowed[std::size_t(i)] & (quint64(1) << c)) || std::abs(c - d) > MaxAdjDiff)
            return 0.0;
        const qint32 run = c == d ? r + 1 : 1;
        return run > runs ? 0.0 : ways[at(i, c, run)];
    };
    // From the last chamber there is one way to finish whatever its depth. Whether that depth is
    // allowed is checked by next on the way in.
    for (qint32 d = 0; d < depths; ++d)
        for (qint32 r = 1; r <= runs; ++r)
            ways[at(n - 1, d, r)] = 1.0;
    // Counts are summed backward from the last chamber, in doubles because they exceed 64 bits: 62
    // depths over 16 chambers allow about 4.8e28 bittings.
    for (qint32 i = n - 2; i >= 0; --i)
        for (qint32 d = 0; d < depths; ++d)
            for (qint32 r = 1; r <= runs; ++r) {
                double sum = 0.0;
                for (qint32 c = 0; c < depths; ++c)
                    sum += next(i + 1, d, r, c);
                ways[at(i, d, r)] = sum;
            }
    // Each chamber's depth weighted by the ways to finish the bitting after it: every bitting that passes is
    // equally likely, as with uniform draws that are repeated until one passes.
    TBytes cuts;
    qint32 run = 0;
    for (qint32 i = 0; i < n; ++i) {
        std::vector<double> weight(std::size_t(depths), 0.0);
        double total = 0.0;
        for (qint32 c = 0; c < depths; ++c) {
            if (i == 0)
                weight[std::size_t(c)] = (allowed[0] & (quint64(1) << c)) ? ways[at(0, c, 1)] : 0.0;
            else
                weight[std::size_t(c)] = next(i, cuts.back(), run, c);
            total += weight[std::size_t(c)];
        }
        // A zero total means the rules allow no bitting.
        if (total <= 0.0)
            return {};
        // The target lies in [0, total) and selects the first depth whose running sum passes it.
        // Example: weights 0, 2, 1 and target 2.4 pick depth 2. Starting chosen at the last
        // positive weight also covers a target that rounding leaves at the final sum.
        const double target = UnitDraw(RandomSource()) * total;
        qint32 chosen = -1;
        double sum = 0.0;
        for (qint32 c = 0; c < depths; ++c)
            if (weight[std::size_t(c)] > 0.0) {
                chosen = c;
                sum += weight[std::size_t(c)];
                if (target < sum)
                    break;
            }
        // The run is tracked the same way IsValidBitting tracks it, so next sees the same rule.
        run = i > 0 && chosen == cuts.back() ? run + 1 : 1;
        cuts.push_back(static_cast<quint8>(chosen));
    }
    // The qualified call skips virtual dispatch, so only the generic rules are checked again here;
    // the result is empty if they refuse.
    return TSystemType_GenericInline::IsValidBitting(cuts, isMaster) ? cuts : TBytes();
}

TBytes TSystemType_GenericInline::RandomCylinderOrder()
{
    TRandomSource& random = RandomSource();
    TBytes order(static_cast<std::size_t>(NumberPins));
    std::iota(order.begin(), order.end(), quint8(0));
    for (std::size_t i = 0; i < order.size(); ++i)
        std::swap(order[i], order[random.Below(static_cast<std::uint32_t>(order.size()))]);
    return order;
}

void TSystemType_GenericInline::SetChamberRanks(const TBytes& ranks)
{
    TBytes inverse(ranks.size(), 0);
    std::vector<bool> seen(ranks.size(), false);
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        // A rank out of range or repeated leaves both tables as they were.
        if (ranks[i] >= ranks.size() || seen[ranks[i]])
            return;
        seen[ranks[i]] = true;
        // Example: ranks 2,0,1 give the inverse 1,2,0.
        inverse[ranks[i]] = static_cast<quint8>(i);
    }
    ChamberRank = ranks;
    RankChamber = inverse;
}

void TSystemType_GenericInline::SetCylinderOrder(const QString& text)
{
    // The tables get exactly NumberPins entries, whatever length the text has.
    RankPositions(text, static_cast<std::size_t>(NumberPins));
}

void TSystemType_GenericInline::RankPositions(const QString& text, std::size_t n)
{
    std::vector<qint32> values;
    // Letters A to Y are taken after upper-casing; digits, Z and other characters are dropped.
    for (QChar c : text.toUpper())
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Y'))
            values.push_back(c.unicode() - u'A');
    if (values.size() < n) {
        // The chambers not named go first, after the named ones in the progression.
        std::vector<qint32> full;
        // Example with the text "AB" and four chambers: the values become 4,3,0,1. Chambers 2 and
        // 3 get ranks 0 and 1, chamber 1 gets rank 2 and chamber 0 gets rank 3, which reads back
        // as "DCAB".
        for (std::size_t i = 0; i < n - values.size(); ++i)
            full.push_back(static_cast<qint32>(n - i));
        full.insert(full.end(), values.begin(), values.end());
        values.swap(full);
    }
    // Letters beyond the chamber count are cut off: "ABCDEFG" for six pins drops G.
    values.resize(n);
    std::vector<std::size_t> positions(n);
    std::iota(positions.begin(), positions.end(), std::size_t(0));
    // The stable sort breaks ties by chamber, so "AA" for two pins gives ranks 0 and 1.
    std::stable_sort(positions.begin(), positions.end(),
                     [&values](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    ChamberRank.assign(n, 0);
    RankChamber.assign(n, 0);
    // Both tables are filled from one sorted list, so each is the other's inverse.
    for (std::size_t rank = 0; rank < n; ++rank) {
        ChamberRank[positions[rank]] = static_cast<quint8>(rank);
        RankChamber[rank] = static_cast<quint8>(positions[rank]);
    }
}

QString TSystemType_GenericInline::GetCylinderOrder() const
{
    QString text;
    // Example: ranks 5,4,3,2,1,0 read as "FEDCBA", which RankPositions turns back into the same
    // ranks.
    for (quint8 rank : ChamberRank)
        text += QChar(u'A' + rank);
    return text;
}

quint8 TSystemType_GenericInline::ChamberAtStep(qint32 step) const
{
    // A step out of range answers chamber 0, the same as a real first chamber.
    if (step < 0 || step >= static_cast<qint32>(RankChamber.size()))
        return 0;
    return RankChamber[static_cast<std::size_t>(step)];
}
