#include "keying/uSystemType_GenericIC.h"

#include <algorithm>
#include <QStringList>

#include "data/PwTranslate.h"
#include "data/uPwException.h"
#include "keying/uGenericInlineEngine.h"
#include "keying/uGenericInlinePhantoms.h"
#include "keying/uRandomSource.h"
#include "keying/uShearLines.h"
#include "keying/uSystemTypeHost.h"

namespace {

TSystemType* ConstructGenericIC(TSystemTypeHost* host)
{
    return new TSystemType_GenericIC(host);
}

} // namespace

const TSystemTypeClassInfo TSystemType_GenericIC::ClassInfo = {
    &TSystemType_GenericIC::ClassSystemTypeName, &TSystemType_GenericIC::ClassShortName,
    &TSystemType_GenericIC::ClassLongName, &ConstructGenericIC};

RPreset TSystemType_GenericIC::BuiltInPreset()
{
    RPreset preset;
    preset.SystemType = ClassSystemTypeName();
    preset.Name = QStringLiteral("Generic Interchangeable Core");
    preset.Settings = QStringLiteral("NumberPins=7\r\nCutSymbols=0123456789\r\nDeepestFirstCut=9\r\nMinCutDiff=2\r\n"
                                     "MinPinSize=2\r\nMaxAdjDiff=9\r\nReverseBitting=yes\r\nMaxAlikeAdjCuts=4\r\n"
                                     "ICStackHeight=23");
    return preset;
}

TSystemType_GenericIC::TSystemType_GenericIC(TSystemTypeHost* host) : TSystemType_GenericInline(host) {}

void TSystemType_GenericIC::SetICStackHeight(qint32 value)
{
    ICStackHeight = std::clamp(value, 11, 30);
    SelectComboValue(cmbICStackHeight, ICStackHeight);
}

void TSystemType_GenericIC::SetICGap(qint32 value)
{
    // The gap list's values: each is kept as chosen, 0 too.
    ICGap = std::clamp(value, 0, 4);
    SelectComboValue(cmbICGap, ICGap);
}

void TSystemType_GenericIC::SetICFirstChamber(qint32 value)
{
    ICFirstChamber = std::clamp(value, 1, 14);
    SelectComboValue(cmbICFirstChamber, ICFirstChamber);
}

void TSystemType_GenericIC::SetICLastChamber(qint32 value)
{
    ICLastChamber = value < 3 ? NumberPins : std::min(value, 16);
    SelectComboValue(cmbICLastChamber, ICLastChamber);
}

void TSystemType_GenericIC::SetICControlCode(const QString& text)
{
    ICControlCode = text;
    ControlCuts = TextToCuts(text);
    ShowControlCode();
}

qint32 TSystemType_GenericIC::LastControlChamber() const
{
    return ICLastChamber < 3 ? NumberPins : ICLastChamber;
}

bool TSystemType_GenericIC::IsControlChamber(qint64 chamber) const
{
    return chamber >= qint64(ICFirstChamber) - 1 && chamber < qint64(LastControlChamber());
}

bool TSystemType_GenericIC::ControlLineFits(const TBytes& cuts)
{
    // Heights in 64 bits: the settings may hold anything a file or a list gave them.
    const qint64 minPin = std::max(MinPinSize, 1);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        if (!IsControlChamber(qint64(i)))
            continue;
        const qint64 control = qint64(cuts[i]) + DeepestCut + ICGap;
        // Above every operating line, the stack's top above it by a driver pin, the control pin above the
        // master key's line long enough.
        if (control <= DeepestCut || control + minPin > ICStackHeight)
            return false;
        if (i < MasterCuts.size() && control - MasterCuts[i] < minPin)
            return false;
    }
    return true;
}

std::vector<TSystemType_GenericInline::RSettingsKey> TSystemType_GenericIC::SettingsKeys()
{
    std::vector<RSettingsKey> keys = TSystemType_GenericInline::SettingsKeys();
    keys.push_back({QStringLiteral("SettingsChange_ControlKey"), ApplyReverseBitting(ICControlCode),
                    IsValidControlKey(ControlCuts)});
    return keys;
}

TSystemType_GenericIC::RControlKeyBreak TSystemType_GenericIC::MasterKeyBreak(const TBytes& cuts)
{
    if (MasterCuts.empty())
        return {QStringLiteral("ControlKey_NoMaster"), {}};
    if (cuts.size() != MasterCuts.size())
        return {QStringLiteral("MasterKey_CutCount"), {qint32(cuts.size()), qint32(MasterCuts.size())}};
    if (CompareCuts(cuts, MasterCuts) == 0)
        return {QStringLiteral("ControlKey_IsMaster"), {}};
    for (std::size_t i = 0; i < cuts.size(); ++i)
        if (!IsControlChamber(qint64(i)) && cuts[i] != MasterCuts[i])
            return {QStringLiteral("ControlKey_Outside"), {}};
    if (!IsValidBitting(cuts, true))
        return {QStringLiteral("MasterKey_Rules"), {}};
    return {};
}

TSystemType_GenericIC::RControlKeyBreak TSystemType_GenericIC::ControlKeyBreak(const TBytes& cuts)
{
    if (RControlKeyBreak broken = MasterKeyBreak(cuts); broken.Broken())
        return broken;
    if (!RelaxedRules) {
        const qint32 step = std::max(MinCutDiff, 1);
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            if (!IsControlChamber(qint64(i)))
                continue;
            if ((qint32(MasterCuts[i]) - cuts[i]) % step != 0)
                return {QStringLiteral("ControlKey_Step"), {step}};
            if (qint64(cuts[i]) + ICGap < MinCutDiff)
                return GapBreak(cuts[i]);
        }
    }
    if (!ControlLineFits(cuts))
        return {QStringLiteral("ControlKey_Line"), {}};
    return {};
}

TSystemType_GenericIC::RControlKeyBreak TSystemType_GenericIC::GapBreak(quint8 cut) const
{
    return {QStringLiteral("ControlKey_Gap"), {QString(DepthToSymbol(cut)), ICGap, MinCutDiff}};
}

QString TSystemType_GenericIC::ControlKeyFault(const QString& text)
{
    if (const QString fault = ControlKeyRulesFault(text); !fault.isEmpty())
        return fault;
    // The keys of the project keep their cuts: a control key that one of them would match is no control key.
    if (const RKey* key = KeyLiftedBy(TextToCuts(text)))
        return TrFormat(key->Cuts == text ? QStringLiteral("ControlKey_KeyHolds") : QStringLiteral("ControlKey_KeyLifts"),
                        {key->Number});
    return QString();
}

QString TSystemType_GenericIC::ControlKeyRulesFault(const QString& text)
{
    const TBytes cuts = TextToCuts(text);
    if (text.isEmpty())
        return TrFormat(QStringLiteral("ControlKey_None"));
    if (cuts.empty())
        return TrFormat(QStringLiteral("MasterKey_Symbols"), {CutSymbols});
    if (static_cast<qint32>(cuts.size()) != NumberPins)
        return TrFormat(QStringLiteral("MasterKey_CutCount"), {qint32(cuts.size()), NumberPins});
    const RControlKeyBreak broken = ControlKeyBreak(cuts);
    if (!broken.Broken())
        return QString();
    const QString why = broken.Code == QLatin1String("MasterKey_Rules") ? MasterRulesFault(cuts)
                                                                         : TrFormat(broken.Code, broken.Args);
    if (RelaxedRules)
        return why;
    // Said so when only the rules that relaxed rules lift are broken.
    RelaxedRules = true;
    const bool relaxedTakesIt = !ControlKeyBreak(cuts).Broken();
    RelaxedRules = false;
    return relaxedTakesIt ? TrFormat(QStringLiteral("ControlKey_RelaxedWouldTake"), {why}) : why;
}

void TSystemType_GenericIC::MasterKeyTaken()
{
    if (IsValidControlKey(ControlCuts))
        return;
    // A control key differs from the master key only in its control chambers: a new master key needs its own.
    const TBytes fitting = RandomControlKey();
    if (IsValidControlKey(fitting)) {
        SetICControlCode(CutsToText(fitting));
        ControlCodeChanged(nullptr);
    }
}

QString TSystemType_GenericIC::PinningRefusal()
{
    // The cores follow a control key of valid rules whatever the keys hold; those are the phantom check's.
    const QString fault = ControlKeyRulesFault(ICControlCode);
    return fault.isEmpty()
               ? QString()
               : TrFormat(QStringLiteral("RepinOnLoad.ControlKeyInvalid"), {ApplyReverseBitting(ICControlCode), fault});
}

TBytes TSystemType_GenericIC::RandomControlKey()
{
    TRandomSource& random = RandomSource();
    const auto bound = static_cast<std::uint32_t>(std::max(DeepestCut, 1));
    TBytes candidate(static_cast<std::size_t>(std::max(NumberPins, 0)), 0);
    for (qint32 attempt = 1; attempt <= 10001; ++attempt) {
        for (std::size_t i = 0; i < candidate.size(); ++i)
            if (IsControlChamber(qint64(i)))
                candidate[i] = static_cast<quint8>(random.Below(bound));
            else
                candidate[i] = i < MasterCuts.size() ? MasterCuts[i] : 0;
        if (IsValidControlKey(candidate) && !KeyLiftedBy(candidate))
            break;
    }
    return candidate;
}

void TSystemType_GenericIC::LoadSettings()
{
    TSystemType_GenericInline::LoadSettings();
    // A core has 7 chambers unless the project says otherwise; read first, so that a stored "Last" becomes
    // this count.
    const QStringList generic = SettingsLines(Host()->GetInfo(SettingsRowName()));
    SetNumberPins(SettingInt(generic, QStringLiteral("NumberPins"), 7));
    const QStringList ic = SettingsLines(Host()->GetInfo(ICSettingsRowName()));
    SetICStackHeight(SettingInt(ic, QStringLiteral("ICStackHeight"), 23));
    // The gap the cores were pinned with is read back as it was saved, also one the list does not offer (the
    // list shows it then): a gap read otherwise would move every control line.
    ICGap = SettingInt(ic, QStringLiteral("ICGap"), 1);
    FillICGapCombo();
    SetICFirstChamber(SettingInt(ic, QStringLiteral("ICFirstChamber"), 0));
    SetICLastChamber(SettingInt(ic, QStringLiteral("ICLastChamber"), 0));
    SetICControlCode(SettingValue(ic, QStringLiteral("ICControlCode")));

    // The master key again under this pin count.
    QString master = SettingValue(generic, QStringLiteral("MasterKey"));
    if (master.isEmpty())
        master = CutsToText(RandomBitting(true));
    TakeStoredMasterKey(master);
    // The order tables follow the pin count.
    SetCylinderOrder(GetCylinderOrder());
    ShowInControl(TControl::CylinderOrder);

    if (ICControlCode.isEmpty())
        SetICControlCode(CutsToText(RandomControlKey()));
}

void TSystemType_GenericIC::SaveSettings()
{
    TSystemType_GenericInline::SaveSettings();
    const QStringList lines = {QStringLiteral("ICStackHeight=") + QString::number(ICStackHeight),
                               QStringLiteral("ICGap=") + QString::number(ICGap),
                               QStringLiteral("ICFirstChamber=") + QString::number(ICFirstChamber),
                               QStringLiteral("ICLastChamber=") + QString::number(ICLastChamber),
                               QStringLiteral("ICControlCode=") + ICControlCode};
    Host()->SetInfo(ICSettingsRowName(), lines.join(QLatin1Char('\n')));
}

void TSystemType_GenericIC::SetReverseBitting(bool value)
{
    TSystemType_GenericInline::SetReverseBitting(value);
    ShowControlCode();
}

void TSystemType_GenericIC::GenerateBittings()
{
    // The control key is judged against the master key: a bad master key is the one to name.
    CheckMasterKey();
    ControlCuts = TextToCuts(ICControlCode);
    if (!IsValidControlKey(ControlCuts))
        throw TPwException(QStringLiteral("Error_InvalidControlKey"), {ApplyReverseBitting(ICControlCode)});
    // Coding keeps cuts typed by hand and released ones: a typed key that takes cores out must be mended first;
    // a released one cannot be, and is said after the run. Pending keys get new cuts, never such ones.
    const std::vector<RKey*> reserved = KeysOfReservedCuts();
    for (RKey* key : reserved)
        if (key->Version < 0)
            throw TPwException(QStringLiteral("Error_KeyHasReservedCuts"),
                               {key->Number, ApplyReverseBitting(key->Cuts), ReservedCutsReason(key->Cuts)});
    TSystemType_GenericInline::GenerateBittings();
    QStringList notices;
    if (!CodingNotice.isEmpty())
        notices << CodingNotice;
    for (RKey* key : reserved)
        if (key->Version >= 1)
            notices << ReservedKeyNotice(key);
    CodingNotice = notices.join(QStringLiteral("\n\n"));
}

void TSystemType_GenericIC::EnsureValidMasterKey()
{
    TSystemType_GenericInline::EnsureValidMasterKey();
    if (!IsValidControlKey(TextToCuts(ICControlCode)))
        RandomControlCodeClick(nullptr);
}

void TSystemType_GenericIC::ApplyPreset(qint64 id)
{
    const RPreset preset = Host()->GetPreset(id);
    if (preset.ID == 0)
        return;
    const QStringList lines = SettingsLines(preset.Settings);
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
    SetICStackHeight(SettingInt(lines, QStringLiteral("ICStackHeight"), 2 * DeepestCut + 1));
    SetICGap(SettingInt(lines, QStringLiteral("ICGap"), 1));
    FillICGapCombo();
    SetICFirstChamber(SettingInt(lines, QStringLiteral("ICFirstChamber"), 1));
    SetICLastChamber(SettingInt(lines, QStringLiteral("ICLastChamber"), 2));
    ReadControls(nullptr);
    PresetName = preset.Name;
    if (MasterKey.isEmpty())
        RandomMasterKeyClick(nullptr);
}

void TSystemType_GenericIC::GetPresetData(RPreset& preset)
{
    TSystemType_GenericInline::GetPresetData(preset);
    preset.Settings += QStringLiteral("\nICStackHeight=") + QString::number(ICStackHeight) +
                       QStringLiteral("\nICGap=") + QString::number(ICGap) + QStringLiteral("\nICFirstChamber=") +
                       QString::number(ICFirstChamber) + QStringLiteral("\nICLastChamber=") +
                       QString::number(ICLastChamber);
}

bool TSystemType_GenericIC::IsUnusedCuts(RCuts* node)
{
    if (node && !ControlCuts.empty() && node->Cuts == ControlCuts)
        return false;
    // A key that lifts every control chamber to the control line would take cores out.
    if (node) {
        pwcoding::TCodingRules rules;
        rules.LiftingCuts = LiftingCuts(static_cast<std::size_t>(std::max(NumberPins, 0)));
        if (rules.LiftsCore(node->Cuts))
            return false;
    }
    return TSystemType_GenericInline::IsUnusedCuts(node);
}

TShearLines TSystemType_GenericIC::ControlLines(std::size_t chambers) const
{
    return ControlLinesOf(ControlCuts, chambers);
}

TShearLines TSystemType_GenericIC::ControlLinesOf(const TBytes& control, std::size_t chambers) const
{
    TShearLines lines(chambers, 0);
    // The control cuts name the chambers that carry the control line; "Last" runs to the last of them.
    qint64 last = ICLastChamber == 0 ? qint64(control.size()) : qint64(LastControlChamber());
    last = std::min({last, qint64(control.size()), qint64(chambers)});
    for (qint64 c = std::max<qint64>(ICFirstChamber, 1); c <= last; ++c) {
        const auto i = static_cast<std::size_t>(c - 1);
        lines[i] =
            pwshear::DepthBit(static_cast<int>(std::clamp<qint64>(qint64(control[i]) + DeepestCut + ICGap, -1, 64))) |
            pwshear::DepthBit(static_cast<int>(std::clamp<qint64>(ICStackHeight, -1, 64)));
    }
    return lines;
}

TShearLines TSystemType_GenericIC::CoreLines(std::size_t chambers) const
{
    TShearLines lines = ControlLines(chambers);
    // Outside the control chambers the control key turns on an operating line, which a top master key would
    // give every core; without one (or with a top key cut otherwise) each core gets it here.
    for (std::size_t i = 0; i < chambers && i < ControlCuts.size(); ++i)
        if (lines[i] == 0)
            lines[i] = pwshear::DepthBit(ControlCuts[i]);
    return lines;
}

std::vector<quint64> TSystemType_GenericIC::LiftingCuts(std::size_t chambers) const
{
    return LiftingCutsOf(ControlCuts, chambers);
}

std::vector<quint64> TSystemType_GenericIC::LiftingCutsOf(const TBytes& control, std::size_t chambers) const
{
    // A cut d reaches a line at height h of the control line when d + DeepestCut + ICGap = h.
    const TShearLines lines = ControlLinesOf(control, chambers);
    std::vector<quint64> lifting(chambers, 0);
    const qint64 shift = qint64(DeepestCut) + ICGap;
    for (std::size_t i = 0; i < chambers; ++i)
        for (int h = 0; h < 64; ++h)
            if (lines[i] & pwshear::DepthBit(h))
                lifting[i] |= pwshear::DepthBit(static_cast<int>(std::clamp<qint64>(h - shift, -1, 64)));
    return lifting;
}

bool TSystemType_GenericIC::CutsTakeOut(const TBytes& cuts, const QString& pinning)
{
    const QStringList chambers = SplitPinning(pinning);
    if (cuts.empty() || ControlCuts.empty() || chambers.size() != qsizetype(cuts.size()))
        return false;
    // The heights at which each stack splits: the running sums of its pins.
    TShearLines splits;
    for (const QString& chamber : chambers) {
        quint64 mask = 0;
        int height = 0;
        for (QChar pin : chamber)
            if (const int v = PinSymbolToValue(pin); v >= 0)
                mask |= pwshear::DepthBit(height += v);
        splits.push_back(mask);
    }
    const TShearLines control = ControlLines(cuts.size());
    TBytes lifted = cuts;
    for (std::size_t i = 0; i < lifted.size(); ++i)
        if (control[i] != 0) {
            // A height below the plug or above the masks meets no split.
            const qint64 height = qint64(cuts[i]) + DeepestCut + ICGap;
            if (height < 0 || height >= 64)
                return false;
            lifted[i] = static_cast<quint8>(height);
        }
    return pwshear::CutsFit(lifted, splits);
}

bool TSystemType_GenericIC::IsValidBittingText(const QString& text)
{
    return TSystemType_GenericInline::IsValidBittingText(text) && ReservedCutsReason(text).isEmpty();
}

namespace {

// Cuts that take the cores out under a control key: its own, or cuts that lift every control chamber (lifting: the
// rules built once for that control key).
bool TakesCoresOut(const TBytes& cuts, const TBytes& control, const pwcoding::TCodingRules& lifting)
{
    return !cuts.empty() && (cuts == control || lifting.LiftsCore(cuts));
}

} // namespace

pwcoding::TCodingRules TSystemType_GenericIC::LiftingRulesOf(const TBytes& control) const
{
    pwcoding::TCodingRules rules;
    rules.LiftingCuts = LiftingCutsOf(control, control.size());
    return rules;
}

QString TSystemType_GenericIC::ReservedCutsReason(const QString& text)
{
    // Judged against a control key the cores can follow; an invalid one pins nothing and codes nothing.
    if (ControlCuts.empty() || !IsValidControlKey(ControlCuts))
        return QString();
    const TBytes cuts = TextToCuts(text);
    if (!TakesCoresOut(cuts, ControlCuts, LiftingRulesOf(ControlCuts)))
        return QString();
    return TrFormat(cuts == ControlCuts ? QStringLiteral("ReservedCuts.ControlKey") : QStringLiteral("ReservedCuts.Lifts"));
}

const RKey* TSystemType_GenericIC::KeyLiftedBy(const TBytes& control)
{
    if (control.empty())
        return nullptr;
    const pwcoding::TCodingRules lifting = LiftingRulesOf(control);
    for (qsizetype i = 0, n = Host()->KeyCount(); i < n; ++i)
        if (const RKey* key = Host()->KeyAt(i);
            !key->Cuts.isEmpty() && TakesCoresOut(TextToCuts(key->Cuts), control, lifting))
            return key;
    return nullptr;
}

std::vector<RKey*> TSystemType_GenericIC::KeysOfReservedCuts()
{
    std::vector<RKey*> keys;
    if (ControlCuts.empty() || !IsValidControlKey(ControlCuts))
        return keys;
    const pwcoding::TCodingRules lifting = LiftingRulesOf(ControlCuts);
    for (qsizetype i = 0, n = Host()->KeyCount(); i < n; ++i)
        if (RKey* key = Host()->KeyAt(i);
            !key->Cuts.isEmpty() && TakesCoresOut(TextToCuts(key->Cuts), ControlCuts, lifting))
            keys.push_back(key);
    return keys;
}

std::pair<qsizetype, qsizetype> TSystemType_GenericIC::CoresTakenOut(const TBytes& cuts)
{
    const TPointers& locks = Host()->LocksById();
    qsizetype taken = 0;
    for (void* p : locks)
        if (CutsTakeOut(cuts, static_cast<RLock*>(p)->Pinning))
            ++taken;
    return {taken, qsizetype(locks.size())};
}

QString TSystemType_GenericIC::ReservedKeyNotice(RKey* key)
{
    const auto [taken, cores] = CoresTakenOut(TextToCuts(key->Cuts));
    return TrFormat(QStringLiteral("ReservedCuts.Notice"), {key->Number, ApplyReverseBitting(key->Cuts),
                                                            ReservedCutsReason(key->Cuts), taken, cores});
}

QString TSystemType_GenericIC::StoredPinningFault(RLock* lock)
{
    if (lock && !ControlKeyTakesOut(lock->Pinning))
        return QStringLiteral("RepinReason.ControlKey");
    return TSystemType_GenericInline::StoredPinningFault(lock);
}

void TSystemType_GenericIC::FinishShearLines(TShearLines& shear)
{
    TSystemType_GenericInline::FinishShearLines(shear);
    if (shear.empty())
        return;
    const TShearLines core = CoreLines(shear.size());
    for (std::size_t i = 0; i < shear.size(); ++i)
        shear[i] |= core[i];
}

void TSystemType_GenericIC::AddEngineRules(pwcoding::TCodingRules& rules)
{
    TSystemType_GenericInline::AddEngineRules(rules);
    const TShearLines core = CoreLines(static_cast<std::size_t>(std::max(NumberPins, 0)));
    rules.ExtraLines.assign(core.begin(), core.end());
    if (!ControlCuts.empty())
        rules.ReservedCuts.push_back(ControlCuts);
    rules.LiftingCuts = LiftingCuts(static_cast<std::size_t>(std::max(NumberPins, 0)));
}

bool TSystemType_GenericIC::FastPhantomSearch(std::vector<qint64>& keyIds)
{
    // A core's lines are those its pinning holds, control lines included: the generic search is exact.
    keyIds = FindPhantomKeyIds(*this);
    // A key that takes cores out as the control key does is found whatever it opens: it is named on its own.
    QStringList notices;
    for (RKey* key : KeysOfReservedCuts()) {
        if (!std::binary_search(keyIds.begin(), keyIds.end(), key->ID))
            keyIds.insert(std::lower_bound(keyIds.begin(), keyIds.end(), key->ID), key->ID);
        notices << ReservedKeyNotice(key);
    }
    PhantomNotice = notices.join(QLatin1Char('\n'));
    return true;
}

APinningRows TSystemType_GenericIC::GetPinningRows(RLock* lock)
{
    APinningRows rows = TSystemType_GenericInline::GetPinningRows(lock);
    if (rows.empty())
        return rows;
    const std::size_t positions = rows[0].Pins.size();
    const TShearLines control = ControlLines(positions);
    const std::size_t inherited = rows.size();
    rows.push_back({3, TBytes(positions, NoPin)});
    rows.push_back({4, TBytes(positions, NoPin)});
    for (std::size_t p = 0; p < positions; ++p) {
        // The rows list the chambers as shown; the control chambers are counted in stored order.
        const std::size_t chamber = ReverseBitting ? positions - 1 - p : p;
        if (control[chamber] == 0)
            continue;
        int moved = 0;
        for (std::size_t r = inherited; r-- > 1 && moved < 2;) {
            quint8& pin = rows[r].Pins[p];
            if (pin == NoPin)
                continue;
            rows[inherited + (moved == 0 ? 1 : 0)].Pins[p] = pin;
            pin = NoPin;
            ++moved;
        }
    }
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const RPinningRow& row) {
                                  return std::all_of(row.Pins.begin(), row.Pins.end(),
                                                     [](quint8 v) { return v == NoPin; });
                              }),
               rows.end());
    return rows;
}

void TSystemType_GenericIC::CountLock(RJobLock* jobLock, qint32 quantity, RHardwareCounter& counter)
{
    if (quantity <= 0 || !jobLock)
        return;
    // Cylinder and hardware part as for any lock; the pins here.
    RJobLock withoutPins = *jobLock;
    withoutPins.Pinning.clear();
    TSystemType_GenericInline::CountLock(&withoutPins, quantity, counter);
    const QStringList chambers = SplitPinning(jobLock->Pinning);
    const TShearLines control = ControlLines(static_cast<std::size_t>(chambers.size()));
    for (qsizetype c = 0; c < chambers.size(); ++c) {
        std::vector<qint32> pins;
        for (QChar symbol : chambers[c])
            if (const qint32 v = PinSymbolToValue(symbol); v >= 0)
                pins.push_back(v);
        // A chamber with fewer than two pins has no control and driver pin to take.
        const bool core = control[static_cast<std::size_t>(c)] != 0 && pins.size() >= 2;
        for (std::size_t j = 0; j < pins.size(); ++j) {
            AIntegers* into = j == 0 ? &counter.BottomPins : &counter.MasterPins;
            if (core && j == pins.size() - 2)
                into = &counter.ControlPins;
            else if (core && j == pins.size() - 1)
                into = &counter.DriverPins;
            IncCount(*into, pins[j], quantity);
        }
    }
}
