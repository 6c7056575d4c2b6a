/*
 * Tests how the generic inline type loads, clamps, saves and applies presets for its settings.
 * Then it drives the settings panel offscreen and, with the program's captions, checks its layout.
 * Load builds a new type from the host's info rows, so a test stores its row with StoreRow before
 * loading. Resetting Type destroys the type, which writes its settings back to the host. The panel
 * fixtures find widgets by object name and drive edits by emitting the line edits' signals, then
 * processing events so the end of each edit completes.
 */
#include <functional>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "data/PwTranslate.h"
#include "data/uPwException.h"
#include "keying/uSystemType_GenericInline.h"
#include "ui/uGuiLayer.h"
#include "SystemTypeTestHost.h"

namespace {

class GenericInlineSettings : public ::testing::Test
{
protected:
    // Creates the type from the host's current info rows.
    TSystemType_GenericInline* Load()
    {
        Type = CreateSystemType(&TSystemType_GenericInline::ClassInfo, &Host);
        return static_cast<TSystemType_GenericInline*>(Type.get());
    }
    // The row is kept under the type's class name; only a later Load reads it.
    void StoreRow(const QString& text) { Host.Info[QStringLiteral("TSystemType_GenericInline")] = text; }

    pwtest::TRegisteredTypes Registered;
    pwtest::TSeededRandom Random;
    pwtest::TFakeSystemTypeHost Host;
    // Resetting Type destroys the type, and DestroyingTheTypeSavesItsSettings shows that this
    // saves its settings.
    PSystemType Type;
};

TEST_F(GenericInlineSettings, EmptyProjectTakesTheDefaults)
{
    TSystemType_GenericInline* t = Load();
    EXPECT_EQ(t->NumberPins, 6);
    EXPECT_EQ(t->CutSymbols, QStringLiteral("0123456789"));
    EXPECT_EQ(t->DeepestCut, 9);
    EXPECT_EQ(t->ShallowestCut, 0);
    EXPECT_EQ(t->DeepestFirstCut, 7);
    EXPECT_EQ(t->MinCutDiff, 2);
    EXPECT_EQ(t->MinPinSize, 2);
    EXPECT_EQ(t->MaxAdjDiff, 7);
    EXPECT_EQ(t->MaxAlikeAdjCuts, 2);
    EXPECT_FALSE(t->ReverseBitting);
    EXPECT_FALSE(t->RelaxedRules);
    EXPECT_TRUE(t->PresetName.isEmpty());
    // The default order is descending, the last chamber first; with six pins that is FEDCBA.
    EXPECT_EQ(t->GetCylinderOrder(), QStringLiteral("FEDCBA"));
    EXPECT_EQ(t->MasterKey.size(), 6);
    // An empty project still gets a master key, and that key passes the master rules.
    EXPECT_TRUE(t->IsValidBitting(t->MasterCuts, true));
    EXPECT_EQ(t->SettingsPanel, nullptr); // built on first need only
}

// Each row is loaded into a fresh type and checked. The first case is an old row without symbols:
// depths 2 to 9 become the symbols 23456789. The depths are then re-based, so shallowest is 0 and
// deepest is 7. NumberPins 5 with DeepestCut 6 gives symbols 0123456 and the order EDCBA.
TEST_F(GenericInlineSettings, StoredValuesLoadAndBadOnesTakeDefaults)
{
    struct LoadCase
    {
        const char* Row;
        std::function<void(TSystemType_GenericInline*)> Check;
    };
    // CylinderOrder digits 0 to 5 read as A to F. Without a MinPinSize line, MinPinSize takes
    // MinCutDiff, and a stored value wins over it. Unreadable numbers keep their defaults.
    // Out-of-range ones are clamped: 40 pins to 16, alike 0 to 1, first cut 12 to 9.
    // ReverseBitting is on only for the lower-case "yes".
    const LoadCase cases[] = {
        {"DeepestCut=9\nShallowestCut=2",
         [](auto* t) {
             EXPECT_EQ(t->CutSymbols, QStringLiteral("23456789"));
             EXPECT_EQ(t->ShallowestCut, 0);
             EXPECT_EQ(t->DeepestCut, 7);
         }},
        {"NumberPins=5\r\nDeepestCut=6\r\n",
         [](auto* t) {
             EXPECT_EQ(t->CutSymbols, QStringLiteral("0123456"));
             EXPECT_EQ(t->NumberPins, 5);
             EXPECT_EQ(t->GetCylinderOrder(), QStringLiteral("EDCBA"));
         }},
        {"CylinderOrder=012345", [](auto* t) { EXPECT_EQ(t->GetCylinderOrder(), QStringLiteral("ABCDEF")); }},
        {"CylinderOrder=BADCFE", [](auto* t) { EXPECT_EQ(t->GetCylinderOrder(), QStringLiteral("BADCFE")); }},
        {"MinCutDiff=3", [](auto* t) { EXPECT_EQ(t->MinPinSize, 3); }},
        {"MinCutDiff=3\nMinPinSize=1", [](auto* t) { EXPECT_EQ(t->MinPinSize, 1); }},
        {"NumberPins=abc\nMaxAdjDiff=\nMinCutDiff=2x",
         [](auto* t) {
             EXPECT_EQ(t->NumberPins, 6);
             EXPECT_EQ(t->MaxAdjDiff, 7);
             EXPECT_EQ(t->MinCutDiff, 2);
         }},
        {"NumberPins=40\nMaxAlikeAdjCuts=0\nDeepestFirstCut=12",
         [](auto* t) {
             EXPECT_EQ(t->NumberPins, 16);
             EXPECT_EQ(t->MaxAlikeAdjCuts, 1);
             EXPECT_EQ(t->DeepestFirstCut, 9);
         }},
        // A stored master key that breaks the rules is kept, so that a save does not lose it; coding refuses it.
        {"MasterKey=999999",
         [](auto* t) {
             EXPECT_EQ(t->MasterKey, QStringLiteral("999999"));
             EXPECT_FALSE(t->IsValidBitting(t->MasterCuts, true));
         }},
        // One that cannot be a bitting of this type at all is dropped.
        {"MasterKey=99999X",
         [](auto* t) {
             EXPECT_TRUE(t->MasterKey.isEmpty());
             EXPECT_TRUE(t->MasterCuts.empty());
         }},
        {"MasterKey=12345",
         [](auto* t) {
             EXPECT_TRUE(t->MasterKey.isEmpty());
             EXPECT_TRUE(t->MasterCuts.empty());
         }},
        {"ReverseBitting=yes\nPreset=Mine",
         [](auto* t) {
             EXPECT_TRUE(t->ReverseBitting);
             EXPECT_EQ(t->PresetName, QStringLiteral("Mine"));
         }},
        {"ReverseBitting=YES", [](auto* t) { EXPECT_FALSE(t->ReverseBitting); }},
        {"CuwWpmhdpu=1f2B9g\nTrhQdgHcse=6\nTmsjqiVst=u2Nt4j",
         [](auto* t) {
             EXPECT_EQ(t->CutSymbols, QStringLiteral("0a1A2b"));
             EXPECT_EQ(t->MasterKey, QStringLiteral("a0Ab1a"));
         }},
    };
    // The cases share one fixture, so each starts by storing its own row over the last one.
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.Row);
        StoreRow(QString::fromLatin1(c.Row));
        c.Check(Load());
        // Destroying the type saves its settings to the host; the next StoreRow replaces that row.
        Type.reset();
    }
}

TEST_F(GenericInlineSettings, OldProjectDepthsAreBoundedWhateverTheFileHolds)
{
    // Rows without cut symbols: the depths were decimal numbers; huge ones once made a symbol string
    // of that length (or never ended).
    const struct
    {
        const char* Row;
        const char* Symbols;
    } cases[] = {
        {"DeepestCut=2147483647", "0123456789"},
        {"DeepestCut=100000000\nShallowestCut=3", "3456789102"},
        {"ShallowestCut=5\nDeepestCut=20", "5678910234"},
        {"ShallowestCut=-2147483648\nDeepestCut=3", "0123"},
        {"ShallowestCut=2147483647\nDeepestCut=2147483647", "61"},
        {"DeepestCut=-2147483648", "0"},
    };
    // In every case here the symbol text is bounded, and loading re-bases shallowest to 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row);
        StoreRow(QString::fromLatin1(c.Row));
        TSystemType_GenericInline* t = Load();
        EXPECT_EQ(t->CutSymbols, QString::fromLatin1(c.Symbols));
        EXPECT_EQ(t->ShallowestCut, 0);
        // The deepest cut is the index of the last kept symbol.
        EXPECT_EQ(t->DeepestCut, qstrlen(c.Symbols) - 1);
        Type.reset();
    }
}

// RelaxedRules is read from its own host info entry, not from the type's row. A change is written
// back there as "yes" or "no".
TEST_F(GenericInlineSettings, RelaxedRulesIsAProjectSettingOfItsOwn)
{
    Host.Info[QStringLiteral("RelaxedRules")] = QStringLiteral("yes");
    TSystemType_GenericInline* t = Load();
    EXPECT_TRUE(t->RelaxedRules);
    t->SetRelaxedRules(false);
    EXPECT_EQ(Host.GetInfo(QStringLiteral("RelaxedRules")), QStringLiteral("no"));
}

// Member pointers to each setter and its field let one table drive every setter and read back the
// result. The limits seen are: pins 2 to 16, depths and first cut 0 to 9 with ten symbols,
// MinCutDiff and MinPinSize 1 to 6, MACS 3 to 9, alike cuts 1 to 15.
TEST_F(GenericInlineSettings, SettersClamp)
{
    TSystemType_GenericInline* t = Load();
    using Setter = void (TSystemType_GenericInline::*)(qint32);
    struct ClampCase
    {
        const char* Name;
        Setter Set;
        qint32 TSystemType_GenericInline::*Field;
        qint32 Value;
        qint32 Expected;
    };
    using G = TSystemType_GenericInline;
    const ClampCase cases[] = {
        {"pins low", &G::SetNumberPins, &G::NumberPins, 1, 2},
        {"pins high", &G::SetNumberPins, &G::NumberPins, 17, 16},
        {"pins in range", &G::SetNumberPins, &G::NumberPins, 9, 9},
        {"deepest high", &G::SetDeepestCut, &G::DeepestCut, 10, 9},
        {"deepest low", &G::SetDeepestCut, &G::DeepestCut, -3, 0},
        {"shallowest high", &G::SetShallowestCut, &G::ShallowestCut, 99, 9},
        {"first cut high", &G::SetDeepestFirstCut, &G::DeepestFirstCut, 10, 9},
        {"first cut low", &G::SetDeepestFirstCut, &G::DeepestFirstCut, -1, 0},
        {"step low", &G::SetMinCutDiff, &G::MinCutDiff, 0, 1},
        {"step high", &G::SetMinCutDiff, &G::MinCutDiff, 7, 6},
        {"pin size low", &G::SetMinPinSize, &G::MinPinSize, 0, 1},
        {"pin size high", &G::SetMinPinSize, &G::MinPinSize, 9, 6},
        {"MACS low", &G::SetMaxAdjDiff, &G::MaxAdjDiff, 2, 3},
        {"MACS high", &G::SetMaxAdjDiff, &G::MaxAdjDiff, 10, 9},
        {"alike low", &G::SetMaxAlikeAdjCuts, &G::MaxAlikeAdjCuts, 0, 1},
        {"alike high", &G::SetMaxAlikeAdjCuts, &G::MaxAlikeAdjCuts, 16, 15},
    };
    for (const ClampCase& c : cases) {
        (t->*c.Set)(c.Value);
        EXPECT_EQ(t->*c.Field, c.Expected) << c.Name;
    }
}

TEST_F(GenericInlineSettings, CutSymbolsKeepEachLetterOrDigitOnceWithCase)
{
    TSystemType_GenericInline* t = Load();
    const std::pair<const char*, const char*> cases[] = {
        {"0a1A2b2", "0a1A2b"}, {"0-1 2.3", "0123"}, {"zZzZ", "zZ"}, {"", ""}, {"9876", "9876"}};
    for (const auto& [input, kept] : cases) {
        // Deepest 0 and shallowest 1 are set first, so the checks show that SetCutSymbols resets
        // both. Deepest becomes the last symbol's index, which is -1 for an empty text, and
        // shallowest becomes 0.
        t->SetDeepestCut(0);
        t->SetShallowestCut(1);
        t->SetCutSymbols(QString::fromLatin1(input));
        EXPECT_EQ(t->CutSymbols, QString::fromLatin1(kept));
        EXPECT_EQ(t->DeepestCut, static_cast<qint32>(qstrlen(kept)) - 1) << input;
        EXPECT_EQ(t->ShallowestCut, 0) << input;
    }
    // é and ß are letters, but not ASCII ones, so they are dropped.
    t->SetCutSymbols(QString::fromUtf8("0é1ß2")); // only ASCII letters and digits
    EXPECT_EQ(t->CutSymbols, QStringLiteral("012"));
}

TEST_F(GenericInlineSettings, BuiltInPresetApplies)
{
    TSystemType_GenericInline* t = Load();
    // Changing pins and reversal first shows that the preset overwrites both.
    t->SetNumberPins(9);
    t->SetReverseBitting(true);
    t->ApplyPreset(-1001);
    t->EnsureValidMasterKey();
    EXPECT_EQ(t->NumberPins, 6);
    EXPECT_EQ(t->CutSymbols, QStringLiteral("0123456789"));
    EXPECT_EQ(t->DeepestCut, 9);
    EXPECT_EQ(t->DeepestFirstCut, 7);
    EXPECT_EQ(t->MinCutDiff, 2);
    EXPECT_EQ(t->MinPinSize, 2);
    EXPECT_EQ(t->MaxAdjDiff, 6);
    EXPECT_EQ(t->MaxAlikeAdjCuts, 4);
    EXPECT_FALSE(t->ReverseBitting);
    EXPECT_EQ(t->GetCylinderOrder(), QStringLiteral("FEDCBA"));
    EXPECT_EQ(t->PresetName, QStringLiteral("Generic Inline"));
    EXPECT_EQ(t->MasterKey.size(), 6);
    EXPECT_TRUE(t->IsValidBitting(t->MasterCuts, true));
}

TEST_F(GenericInlineSettings, PresetDefaultsAndClampsAndUnknownIds)
{
    // The host serves these stored presets. ID 7 brings twelve symbols and its own order; ID 8
    // brings out-of-range values.
    RPreset stored;
    stored.ID = 7;
    stored.SystemType = QStringLiteral("Inline_Generic");
    stored.Name = QStringLiteral("Twelve");
    stored.Settings = QStringLiteral("NumberPins=5\nCutSymbols=0123456789AB\nCylinderOrder=ABCDE");
    RPreset clamped = stored;
    clamped.ID = 8;
    clamped.Settings = QStringLiteral("CutSymbols=012345\nDeepestCut=50\nMaxAdjDiff=1\nReverseBitting=yes");
    Host.StoredPresets = {stored, clamped};
    TSystemType_GenericInline* t = Load();

    // Preset 7 leaves MaxAdjDiff and MaxAlikeAdjCuts out, and they come out as 5 and 2.
    t->ApplyPreset(7);
    EXPECT_EQ(t->NumberPins, 5);
    EXPECT_EQ(t->DeepestCut, 11);      // no DeepestCut line: the last symbol
    EXPECT_EQ(t->DeepestFirstCut, 11); // defaults to DeepestCut
    EXPECT_EQ(t->MaxAdjDiff, 5);
    EXPECT_EQ(t->MaxAlikeAdjCuts, 2);
    EXPECT_EQ(t->GetCylinderOrder(), QStringLiteral("ABCDE"));
    EXPECT_EQ(t->PresetName, QStringLiteral("Twelve"));
    // The master key was checked again under the new settings.
    EXPECT_EQ(t->MasterKey.size(), 5);
    EXPECT_TRUE(t->IsValidBitting(t->MasterCuts, true));

    // Preset 8 has no NumberPins line, so pins return to six. DeepestCut 50 is clamped to 5, the
    // last of six symbols, and MaxAdjDiff 1 rises to 3. The order falls back to the descending
    // default.
    t->ApplyPreset(8);
    EXPECT_EQ(t->NumberPins, 6);
    EXPECT_EQ(t->DeepestCut, 5);
    EXPECT_EQ(t->MaxAdjDiff, 3);
    EXPECT_TRUE(t->ReverseBitting);
    EXPECT_EQ(t->GetCylinderOrder(), QStringLiteral("FEDCBA"));

    const QString masterBefore = t->MasterKey;
    // Unknown ID 12345 and ID 0 change nothing, not even the master key.
    t->ApplyPreset(12345);
    t->ApplyPreset(0);
    EXPECT_EQ(t->PresetName, QStringLiteral("Twelve"));
    EXPECT_EQ(t->DeepestCut, 5);
    EXPECT_EQ(t->MasterKey, masterBefore);
}

// GetPresetData keeps the ID, clears the name and sets SystemType and Settings. Settings lists the
// rule values in a fixed order; master key, cylinder order and preset name are left out.
TEST_F(GenericInlineSettings, PresetDataListsTheSettingsWithoutMasterKeyOrOrder)
{
    TSystemType_GenericInline* t = Load();
    t->ApplyPreset(-1001);
    RPreset data;
    data.ID = 99;
    data.Name = QStringLiteral("old");
    t->GetPresetData(data);
    EXPECT_EQ(data.ID, 99);
    EXPECT_TRUE(data.Name.isEmpty());
    EXPECT_EQ(data.SystemType, QStringLiteral("Inline_Generic"));
    EXPECT_EQ(data.Settings, QStringLiteral("NumberPins=6\nCutSymbols=0123456789\nDeepestCut=9\nShallowestCut=0\n"
                                            "DeepestFirstCut=7\nMinCutDiff=2\nMinPinSize=2\nMaxAdjDiff=6\n"
                                            "MaxAlikeAdjCuts=4\nReverseBitting=no"));
}

TEST_F(GenericInlineSettings, SaveWritesTheRowInOrderAndLoadsBack)
{
    TSystemType_GenericInline* t = Load();
    // Eight symbols make DeepestCut 7 in the saved row, although no setter sets it directly.
    t->SetCutSymbols(QStringLiteral("0a1A2b3B"));
    t->SetNumberPins(5);
    t->SetDeepestFirstCut(6);
    t->SetMinCutDiff(1);
    t->SetMinPinSize(3);
    t->SetMaxAdjDiff(4);
    t->SetMaxAlikeAdjCuts(3);
    // With symbols 0a1A2b3B, aA0a1 is the depths 1 3 0 1 2. It passes as master under MinCutDiff 1
    // and first cut 6.
    ASSERT_TRUE(t->SetMasterKey(QStringLiteral("aA0a1")));
    t->SetCylinderOrder(QStringLiteral("CAEBD"));
    t->PresetName = QStringLiteral("Mine");
    t->SetReverseBitting(true);
    t->SaveSettings();
    // Save writes one line per setting in a fixed order, and that is the order checked here.
    EXPECT_EQ(Host.SettingsRow(),
              QStringList({"NumberPins=5", "CutSymbols=0a1A2b3B", "DeepestCut=7", "ShallowestCut=0",
                           "DeepestFirstCut=6", "MinCutDiff=1", "MinPinSize=3", "MaxAdjDiff=4", "MaxAlikeAdjCuts=3",
                           "MasterKey=aA0a1", "CylinderOrder=CAEBD", "Preset=Mine", "ReverseBitting=yes"}));

    // InfoWrites counts writes to the host, so a second save of unchanged settings must leave it
    // as it was.
    const int writes = Host.InfoWrites;
    t->SaveSettings();
    EXPECT_EQ(Host.InfoWrites, writes); // unchanged settings are no change

    Type.reset();
    TSystemType_GenericInline* again = Load();
    EXPECT_EQ(again->NumberPins, 5);
    EXPECT_EQ(again->CutSymbols, QStringLiteral("0a1A2b3B"));
    EXPECT_EQ(again->DeepestFirstCut, 6);
    EXPECT_EQ(again->MinCutDiff, 1);
    EXPECT_EQ(again->MinPinSize, 3);
    EXPECT_EQ(again->MaxAdjDiff, 4);
    EXPECT_EQ(again->MaxAlikeAdjCuts, 3);
    EXPECT_EQ(again->MasterKey, QStringLiteral("aA0a1"));
    EXPECT_EQ(again->GetCylinderOrder(), QStringLiteral("CAEBD"));
    EXPECT_EQ(again->PresetName, QStringLiteral("Mine"));
    EXPECT_TRUE(again->ReverseBitting);
}

TEST_F(GenericInlineSettings, EmptyValuesAreLeftOutOfTheRow)
{
    // 99999X cannot be a bitting, so the load drops the key. Save then writes no line for the
    // empty key or the empty preset name.
    StoreRow(QStringLiteral("MasterKey=99999X"));
    TSystemType_GenericInline* t = Load();
    t->SaveSettings();
    for (const QString& line : Host.SettingsRow()) {
        EXPECT_FALSE(line.startsWith(QLatin1String("MasterKey=")));
        EXPECT_FALSE(line.startsWith(QLatin1String("Preset=")));
    }
}

TEST_F(GenericInlineSettings, DestroyingTheTypeSavesItsSettings)
{
    TSystemType_GenericInline* t = Load();
    t->SetNumberPins(8);
    // No explicit save: destroying the type alone writes the new pin count.
    Type.reset();
    EXPECT_TRUE(Host.SettingsRow().contains(QStringLiteral("NumberPins=8")));
}

// The panel (offscreen).
class GenericInlinePanel : public GenericInlineSettings
{
protected:
    template <typename W> W* Find(const char* name)
    {
        // A widget that is not found records a failure, and the caller still receives nullptr.
        W* w = Panel->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Build()
    {
        Generic = Load();
        Panel = Generic->GetSettingsPanel();
        ASSERT_NE(Panel, nullptr);
    }
    TSystemType_GenericInline* Generic = nullptr;
    QWidget* Panel = nullptr;
};

// With reversal on, master 13579 shows as 97531 and the default order EDCBA shows as ABCDE. The
// first-cut list has one entry per symbol, ten here. The preset list holds one entry, and its
// button stays disabled while nothing is selected.
TEST_F(GenericInlinePanel, ShowsTheSettingsAndIsBuiltOnce)
{
    StoreRow(QStringLiteral("NumberPins=5\nMinCutDiff=3\nMasterKey=13579\nReverseBitting=yes\nPreset=P1"));
    Build();
    EXPECT_EQ(Generic->GetSettingsPanel(), Panel);
    EXPECT_EQ(TSystemType_GenericInline::GetComboValue(Find<QComboBox>("cmbNumberPins")), 5);
    EXPECT_EQ(TSystemType_GenericInline::GetComboValue(Find<QComboBox>("cmbMinCutDiff")), 3);
    EXPECT_EQ(Find<QComboBox>("cmbDeepestFirstCut")->count(), 10);
    EXPECT_EQ(Find<QLineEdit>("edtMasterKey")->text(), QStringLiteral("97531"));     // shown reversed
    EXPECT_EQ(Find<QLineEdit>("edtCylinderOrder")->text(), QStringLiteral("ABCDE")); // EDCBA reversed
    EXPECT_TRUE(Find<QCheckBox>("cbxReverseBitting")->isChecked());
    EXPECT_EQ(Find<QLabel>("_lblPreset")->text(), QStringLiteral("P1"));
    EXPECT_EQ(Find<QComboBox>("cmbPresets")->count(), 1);
    EXPECT_FALSE(Find<QPushButton>("btnPresets")->isEnabled());
}

TEST_F(GenericInlinePanel, AReleaseLocksOnlyTheSettingsThatChangeBittings)
{
    // A nonzero LastReleaseId locks the controls that change bittings. These are pins, symbols,
    // first cut, pin size, master key and presets; the other rules stay open.
    Host.LastReleaseId = 1;
    Build();
    for (const char* locked : {"cmbNumberPins", "edtCutSymbols", "cmbDeepestFirstCut", "cmbMinPinSize", "edtMasterKey",
                               "btnRandomMK", "gbPresets"})
        EXPECT_FALSE(Find<QWidget>(locked)->isEnabled()) << locked;
    for (const char* open : {"cmbMinCutDiff", "cmbMaxAdjDiff", "cmbMaxAlikeAdjCuts", "cbxReverseBitting",
                             "edtCylinderOrder", "btnRandomCylinderOrder"})
        EXPECT_TRUE(Find<QWidget>(open)->isEnabled()) << open;

    // A locked list showing another value does not change the setting.
    auto* pins = Find<QComboBox>("cmbNumberPins");
    // The locked pin list still moves when set from code, but NumberPins stays 6. The open MACS
    // list does change MaxAdjDiff.
    pins->setCurrentIndex(pins->findData(9));
    EXPECT_EQ(Generic->NumberPins, 6);
    auto* adj = Find<QComboBox>("cmbMaxAdjDiff");
    adj->setCurrentIndex(adj->findData(4));
    EXPECT_EQ(Generic->MaxAdjDiff, 4);
    const QString master = Generic->MasterKey;
    // The random master key handler changes nothing while the key is locked.
    Generic->RandomMasterKeyClick(nullptr);
    EXPECT_EQ(Generic->MasterKey, master);

    // A rollback that leaves no release opens them again.
    Host.LastReleaseId = 0;
    // UpdateSettingsEnabled reads LastReleaseId again and enables the locked controls.
    Generic->UpdateSettingsEnabled();
    EXPECT_TRUE(pins->isEnabled());
    EXPECT_TRUE(Find<QWidget>("gbPresets")->isEnabled());
}

TEST_F(GenericInlinePanel, ListChangesReachTheFieldsAndStartTheDeferredSave)
{
    Build();
    Generic->PresetName = QStringLiteral("P");
    auto* pins = Find<QComboBox>("cmbNumberPins");
    // Changing the pin count clears the preset name and stretches the cylinder order to eight
    // chambers. It also starts the deferred save and drops the six-cut master key.
    pins->setCurrentIndex(pins->findData(8));
    EXPECT_EQ(Generic->NumberPins, 8);
    EXPECT_TRUE(Generic->PresetName.isEmpty());
    EXPECT_EQ(Generic->GetCylinderOrder().size(), 8);
    EXPECT_TRUE(Generic->IsSaveTimerActive());
    EXPECT_TRUE(Generic->MasterKey.isEmpty()); // the 6-cut key no longer fits
    // A red base colour marks the master key edit while it holds no valid key.
    EXPECT_EQ(Find<QLineEdit>("edtMasterKey")->palette().color(QPalette::Base), QColor(255, 0, 0));
    // Calling the handler directly stands in for the timer firing: it stops the timer and saves
    // the row.
    Generic->SaveTimerTimer();
    EXPECT_FALSE(Generic->IsSaveTimerActive());
    EXPECT_TRUE(Host.SettingsRow().contains(QStringLiteral("NumberPins=8")));
}

TEST_F(GenericInlinePanel, TypedMasterKeysAndSymbolsKeepTheirCase)
{
    Build();
    auto* symbols = Find<QLineEdit>("edtCutSymbols");
    // setText emits no textEdited, so the test emits textEdited and editingFinished itself, as
    // typing would.
    symbols->setText(QStringLiteral("0a1A2b"));
    emit symbols->textEdited(symbols->text());
    emit symbols->editingFinished();
    QCoreApplication::processEvents(); // what the end of the edit left to do
    EXPECT_EQ(Generic->CutSymbols, QStringLiteral("0a1A2b"));
    // Six symbols give depths 0 to 5, so the first-cut limit follows to 5 and its list offers six
    // entries.
    EXPECT_EQ(Generic->DeepestFirstCut, 5);
    EXPECT_EQ(Find<QComboBox>("cmbDeepestFirstCut")->count(), 6);
    // MinCutDiff 1 and six pins are needed for a0Ab1a to pass as master.
    Generic->SetMinCutDiff(1);
    Generic->SetNumberPins(6);

    // Typed keys are upper-cased, but symbols of small letters are taken as typed: only so is this a master key.
    auto* master = Find<QLineEdit>("edtMasterKey");
    master->setText(QStringLiteral("a0Ab1a"));
    emit master->textEdited(master->text());
    emit master->editingFinished();
    QCoreApplication::processEvents(); // what the end of the edit left to do
    EXPECT_EQ(Generic->MasterKey, QStringLiteral("a0Ab1a"));
    EXPECT_NE(master->palette().color(QPalette::Base), QColor(255, 0, 0));

    // A typed text that is no master key waits red; when the editing ends it is refused and the stored master key
    // stays.
    master->setText(QStringLiteral("A0aB1A"));
    emit master->textEdited(master->text());
    EXPECT_EQ(Generic->MasterKey, QStringLiteral("a0Ab1a"));
    EXPECT_EQ(master->palette().color(QPalette::Base), QColor(255, 0, 0));
    emit master->editingFinished();
    QCoreApplication::processEvents(); // what the end of the edit left to do
    EXPECT_EQ(Generic->MasterKey, QStringLiteral("a0Ab1a"));
    EXPECT_EQ(master->text(), QStringLiteral("a0Ab1a"));
}

TEST_F(GenericInlinePanel, ReversedEditsAreTakenInStoredOrder)
{
    StoreRow(QStringLiteral("ReverseBitting=yes\nMaxAlikeAdjCuts=4"));
    Build();
    auto* master = Find<QLineEdit>("edtMasterKey");
    // With reversal on, the edit shows keys reversed, so the typed 531642 is stored as 246135.
    master->setText(QStringLiteral("531642"));
    emit master->textEdited(master->text());
    emit master->editingFinished();
    QCoreApplication::processEvents(); // what the end of the edit left to do
    EXPECT_EQ(Generic->MasterKey, QStringLiteral("246135"));

    auto* order = Find<QLineEdit>("edtCylinderOrder");
    // Only the end of the edit is signalled; the text is read then.
    order->setText(QStringLiteral("ab"));
    emit order->editingFinished();
    QCoreApplication::processEvents(); // what the end of the edit left to do
    // "ba" in stored order: the four leading chambers go last.
    EXPECT_EQ(Generic->GetCylinderOrder(), QStringLiteral("FEDCBA").left(4) + QStringLiteral("BA"));
    // The stored order FEDCBA is shown reversed, as ABCDEF.
    EXPECT_EQ(order->text(), QStringLiteral("ABCDEF"));

    auto* reverse = Find<QCheckBox>("cbxReverseBitting");
    // Clicking the box turns reversal off, and the master key is then shown in stored order.
    reverse->click();
    EXPECT_FALSE(Generic->ReverseBitting);
    EXPECT_EQ(master->text(), QStringLiteral("246135"));
}

TEST_F(GenericInlinePanel, PresetButtonAppliesTheSelectedPreset)
{
    Build();
    Generic->SetNumberPins(9);
    auto* presets = Find<QComboBox>("cmbPresets");
    auto* button = Find<QPushButton>("btnPresets");
    // Index 0 is the built-in preset. Selecting it enables the button, and the click applies it
    // and updates the MACS list.
    presets->setCurrentIndex(0);
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(Generic->NumberPins, 6);
    EXPECT_EQ(Generic->MaxAdjDiff, 6);
    EXPECT_EQ(TSystemType_GenericInline::GetComboValue(Find<QComboBox>("cmbMaxAdjDiff")), 6);
    EXPECT_EQ(Generic->PresetName, QStringLiteral("Generic Inline"));
}

// What a change of the panel throws is shown once the click's handler is over, not inside it.
TEST_F(GenericInlinePanel, AFailedPresetIsReportedAfterTheClick)
{
    Build();
    QStringList shown;
    // The handler only collects messages, so the test can tell when one is shown.
    SetPwErrorHandler([&](const QString& message) { shown << message; });
    // Setting PresetFailure makes applying a preset fail with this message.
    Host.PresetFailure = QStringLiteral("The settings database cannot be read");
    Find<QComboBox>("cmbPresets")->setCurrentIndex(0);
    Find<QPushButton>("btnPresets")->click();
    // The error must not be shown while the click is still running; it arrives once the event loop
    // runs.
    EXPECT_TRUE(shown.isEmpty()) << "shown inside the click";
    QApplication::processEvents();
    EXPECT_EQ(shown, QStringList{Host.PresetFailure});
    // Resets the handler installed above.
    SetPwErrorHandler(nullptr);
}

TEST_F(GenericInlinePanel, CreateCmbRefusesMismatchedLists)
{
    Build();
    try {
        // One caption for two values is refused with EPwError.
        Generic->CreateCmb(Panel, {QStringLiteral("a")}, {1, 2}, 1);
        ADD_FAILURE();
    } catch (const EPwError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("[TSystemType_GenericInline.CreateCmb] Captions do not match Values"));
    }
}

TEST_F(GenericInlinePanel, APanelFreedByItsPageLeavesNoDanglingControls)
{
    Build();
    // Deleting the panel from outside clears the type's panel and control pointers. A setter then
    // has no control to update, and asking again builds a new panel.
    delete Panel;
    EXPECT_EQ(Generic->SettingsPanel, nullptr);
    EXPECT_EQ(Generic->edtMasterKey, nullptr);
    Generic->SetNumberPins(7); // no control to show it in
    EXPECT_NE(Generic->GetSettingsPanel(), nullptr);
}

TEST_F(GenericInlinePanel, EnterEndsTheEditButGoesNoFurther)
{
    Build();
    // Whatever reaches the parents would reach the page's dialog and its default button.
    struct TKeySpy : QObject
    {
        int Keys = 0;
        // Counts key presses that reach a watched object and passes every event on.
        bool eventFilter(QObject*, QEvent* event) override
        {
            Keys += event->type() == QEvent::KeyPress;
            return false;
        }
    } spy;
    Panel->installEventFilter(&spy);
    Find<QGroupBox>("gbSystemType_GenericInline")->installEventFilter(&spy);

    auto* order = Find<QLineEdit>("edtCylinderOrder");
    // A lower-case order is typed; Enter must take it and show it normalised.
    order->setText(QStringLiteral("acebdf"));
    for (const char* name : {"edtCylinderOrder", "edtCutSymbols", "edtMasterKey"}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            // Return and Enter are each sent to all three line edits, and none of them may pass
            // the key on to the group or the panel.
            QKeyEvent enter(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(Find<QLineEdit>(name), &enter);
            QApplication::processEvents(); // what the end of the edit left to do
        }
    }
    EXPECT_EQ(spy.Keys, 0);
    // The order was taken and shown normalised.
    EXPECT_EQ(Generic->GetCylinderOrder(), QStringLiteral("ACEBDF"));
    EXPECT_EQ(order->text(), QStringLiteral("ACEBDF"));

    // An ordinary key press must not reach the parents either.
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    QApplication::sendEvent(Find<QLineEdit>("edtCutSymbols"), &digit);
    EXPECT_EQ(spy.Keys, 0); // typing is the edit's own business either way
}

// The panel laid out with the program's captions.
class GenericInlinePanelLayout : public GenericInlinePanel
{
protected:
    // Loads the real captions, so the layout is measured with the widths the program shows.
    void SetUp() override
    {
        const QString path = QStringLiteral(PW_BINARY_DIR "/pwk.lng");
        ASSERT_TRUE(QFileInfo::exists(path)) << "the build makes " << path.toStdString();
        Translator = new TPwTranslate(path);
        Translator->SetLanguage(QStringLiteral("en-US"));
    }
    void TearDown() override
    {
        Type.reset();
        delete Translator;
        Translator = nullptr;
    }

    // The eight rows top to bottom, each caption left of its control on one line; no two controls of the group
    // overlap; the group holds them all, and the panel both groups.
    void ExpectLaidOut()
    {
        auto* group = Find<QGroupBox>("gbSystemType_GenericInline");
        const std::pair<const char*, const char*> rows[] = {
            {"lblNumberPins", "cmbNumberPins"}, {"lblDeepestFirstCut", "cmbDeepestFirstCut"},
            {"lblMinCutDif", "cmbMinCutDiff"},  {"lblMinPinSize", "cmbMinPinSize"},
            {"lblMaxAdjDiff", "cmbMaxAdjDiff"}, {"lblMaxAlikeAdjCuts", "cmbMaxAlikeAdjCuts"},
            {"lblCutSymbols", "edtCutSymbols"}, {"lblCylinderOrder", "edtCylinderOrder"}};
        // Null rectangles mark the first row, which has no row above it to compare with.
        QRect aboveCaption, aboveControl;
        for (const auto& [captionName, controlName] : rows) {
            SCOPED_TRACE(captionName);
            auto* caption = Find<QLabel>(captionName);
            auto* control = Find<QWidget>(controlName);
            ASSERT_EQ(caption->parentWidget(), group);
            ASSERT_EQ(control->parentWidget(), group);
            const QRect c = caption->geometry();
            const QRect k = control->geometry();
            // The caption ends left of its control, its vertical centre lies within the control's
            // height, and it is not narrower than its size hint.
            EXPECT_LT(c.right(), k.left());
            EXPECT_GE(c.center().y(), k.top());
            EXPECT_LE(c.center().y(), k.bottom());
            EXPECT_GE(c.width(), caption->sizeHint().width()) << "caption cut off";
            if (!aboveCaption.isNull()) {
                // Both the caption and the control must start below those of the row above.
                EXPECT_GT(c.top(), aboveCaption.bottom());
                EXPECT_GT(k.top(), aboveControl.bottom());
            }
            aboveCaption = c;
            aboveControl = k;
        }

        // Only direct children of the group are compared, and each must lie inside
        // ClientRect(group).
        const QList<QWidget*> children = group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        const QRect client = ClientRect(group);
        for (qsizetype i = 0; i < children.size(); ++i) {
            const QWidget* a = children[i];
            EXPECT_TRUE(client.contains(a->geometry())) << a->objectName().toStdString();
            // Buttons must also be at least as wide as their size hint.
            if (auto* button = qobject_cast<const QAbstractButton*>(a)) {
                EXPECT_GE(button->width(), button->sizeHint().width()) << a->objectName().toStdString();
            }
            // Each pair of children is tested once for overlap.
            for (qsizetype j = i + 1; j < children.size(); ++j)
                EXPECT_FALSE(a->geometry().intersects(children[j]->geometry()))
                    << a->objectName().toStdString() << " overlaps " << children[j]->objectName().toStdString();
        }
        auto* presets = Find<QGroupBox>("gbPresets");
        EXPECT_TRUE(Panel->rect().contains(presets->geometry()));
        EXPECT_TRUE(Panel->rect().contains(group->geometry()));
        // The presets group must stand above the settings group.
        EXPECT_LT(presets->geometry().bottom(), group->geometry().top());

        // A master key of 16 cuts shows whole.
        auto* master = Find<QLineEdit>("edtMasterKey");
        // The master key edit must be wide enough for sixteen '0' characters.
        EXPECT_GE(master->width(), QFontMetrics(master->font()).horizontalAdvance(QString(16, QLatin1Char('0'))));
    }
};

TEST_F(GenericInlinePanelLayout, RowsStandInOrderWithoutOverlap)
{
    // Three rows: the defaults, sixteen pins reversed with a preset, and sixteen symbols with two
    // pins.
    const char* const rows[] = {"", "NumberPins=16\nReverseBitting=yes\nPreset=Generic Inline",
                                "CutSymbols=0123456789ABCDEF\nNumberPins=2\nPreset=A"};
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        StoreRow(QString::fromLatin1(row));
        Build();
        ExpectLaidOut();
        Type.reset();
    }
}

TEST_F(GenericInlinePanelLayout, ACaptionThatGrowsMovesTheControlsAlong)
{
    Build();
    // The panel is shown and events processed, so it is laid out before the first measure.
    Panel->show();
    QApplication::processEvents();
    auto* caption = Find<QLabel>("lblMinPinSize");
    const int listLeft = Find<QWidget>("cmbNumberPins")->x();
    // As a language change sets it.
    caption->setText(caption->text().repeated(4));
    QApplication::processEvents();
    ExpectLaidOut();
    // Widening one caption moves the pin list to the right, so the lists of the other rows shift
    // along with it.
    EXPECT_GT(Find<QWidget>("cmbNumberPins")->x(), listLeft);
    Panel->hide();
}

} // namespace
