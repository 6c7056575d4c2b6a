/*
 * Tests the random bittings of the generic inline type and of types that share its settings. The
 * fixture creates a type for a class and stores one preset with ID 500 built from a settings text.
 * It then applies that preset, so each test works under rules it chose. The first test checks that
 * tight presets still produce valid master keys and keys. The second checks that DrawValidBitting
 * hits every accepted bitting about equally often, repeats under a fixed seed, and returns nothing
 * when no bitting is accepted.
 */
#include <map>
#include <set>
#include <gtest/gtest.h>

#include "keying/uSystemType_GenericInline.h"
#include "keying/uSystemType_MCH_Condor.h"
#include "keying/uSystemType_MCH_Matrix.h"
#include "keying/uSystemType_MotturaC28.h"
#include "SystemTypeTestHost.h"

namespace {

// Name is used only in SCOPED_TRACE. Settings holds Key=Value rows separated by '\n'.
struct RTightPreset
{
    const char* Name;
    const TSystemTypeClassInfo* Class;
    const char* Settings;
};

// Rules that whole bittings drawn uniformly almost never meet, though many bittings do: every neighbour within 3
// and none equal, and a shallow first cut.
const RTightPreset TightPresets[] = {
    {"generic, 16 pins of 36 symbols", &TSystemType_GenericInline::ClassInfo,
     "NumberPins=16\nCutSymbols=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\nDeepestFirstCut=3\nMinCutDiff=1\n"
     "MaxAdjDiff=3\nMaxAlikeAdjCuts=1"},
    {"Matrix, 16 dimples", &TSystemType_MCH_Matrix::ClassInfo,
     "NumberPins=16\nCutSymbols=1234567\nDeepestFirstCut=0\nMinCutDiff=1\nMaxAdjDiff=3\nMaxAlikeAdjCuts=1"},
    {"Condor, 16 dimples", &TSystemType_MCH_Condor::ClassInfo,
     "NumberPins=16\nCutSymbols=12345\nDeepestFirstCut=0\nMinCutDiff=2\nMaxAdjDiff=3\nMaxAlikeAdjCuts=1"},
    {"Mottura, 16 dimples", &TSystemType_MotturaC28::ClassInfo,
     "NumberPins=16\nCutSymbols=0123456789\nDeepestFirstCut=0\nMinCutDiff=1\nMaxAdjDiff=3\nMaxAlikeAdjCuts=1"},
};

class RandomMasterKey : public ::testing::Test
{
protected:
    // Make replaces Type on every call and makes the new preset the host's only stored preset
    // before ApplyPreset(500) reads it.
    TSystemType_GenericInline* Make(const TSystemTypeClassInfo* cls, const QString& settings)
    {
        Type = CreateSystemType(cls, &Host);
        auto* t = static_cast<TSystemType_GenericInline*>(Type.get());
        RPreset preset;
        preset.ID = 500;
        preset.SystemType = t->SystemTypeName();
        preset.Settings = settings;
        Host.StoredPresets = {preset};
        t->ApplyPreset(500);
        return t;
    }

    pwtest::TRegisteredTypes Registered;
    pwtest::TSeededRandom Random;
    pwtest::TFakeSystemTypeHost Host;
    PSystemType Type;
};

} // namespace

// Every preset whose rules allow a master key gets one, and then keys in step with it.
TEST_F(RandomMasterKey, TightRulesStillGetAValidMasterKeyAndKeys)
{
    for (const RTightPreset& p : TightPresets) {
        SCOPED_TRACE(p.Name);
        TSystemType_GenericInline* t = Make(p.Class, QString::fromLatin1(p.Settings));
        ASSERT_EQ(t->NumberPins, 16);
        // Each round draws a master key, checks it as a master and installs it, then checks a key
        // drawn against that master.
        for (int i = 0; i < 5; ++i) {
            const TBytes master = t->RandomBitting(true);
            ASSERT_TRUE(t->IsValidBitting(master, true)) << t->CutsToText(master).toStdString();
            ASSERT_TRUE(t->SetMasterKey(t->CutsToText(master)));
            const TBytes key = t->RandomBitting(false);
            EXPECT_TRUE(t->IsValidBitting(key, false)) << t->CutsToText(key).toStdString();
        }
        // Clearing the master key and calling EnsureValidMasterKey must leave a master that passes
        // the master check.
        t->SetMasterKey(QString());
        t->EnsureValidMasterKey();
        EXPECT_TRUE(t->IsValidBitting(t->MasterCuts, true)) << "the preset's random master key";
    }
}

// The draw chamber by chamber gives every bitting the rules accept, each as often as the others, as repeated
// uniform draws would; from the one random source, so that a seed repeats it.
TEST_F(RandomMasterKey, ChamberByChamberDrawsAreUniformOverTheAcceptedBittings)
{
    TSystemType_GenericInline* t =
        Make(&TSystemType_GenericInline::ClassInfo, "NumberPins=3\nCutSymbols=0123\nDeepestFirstCut=2\nMinCutDiff=1\n"
                                                    "MaxAdjDiff=3\nMaxAlikeAdjCuts=1");
    struct Case
    {
        bool IsMaster;
        qint32 MinCutDiff;
    };
    for (const Case& c : {Case{true, 1}, Case{false, 2}}) {
        SCOPED_TRACE(c.IsMaster ? "master" : "key in step with 010");
        t->SetMinCutDiff(c.MinCutDiff);
        ASSERT_TRUE(t->SetMasterKey(QStringLiteral("010")));
        // Bittings by their texts.
        std::set<std::string> accepted;
        for (quint8 a = 0; a < 4; ++a)
            for (quint8 b = 0; b < 4; ++b)
                for (quint8 d = 0; d < 4; ++d)
                    if (t->IsValidBitting({a, b, d}, c.IsMaster))
                        accepted.insert(t->CutsToText({a, b, d}).toStdString());
        // The master count of 27 matches three first cuts, 0 to 2, times three unequal choices for
        // each following cut. With master "010" and MinCutDiff 2, the test expects 8 keys.
        ASSERT_EQ(accepted.size(), c.IsMaster ? 3u * 3u * 3u : 2u * 2u * 2u);
        // Each accepted bitting is expected about 300 times, strictly between 200 and 400.
        constexpr int each = 300;
        std::map<std::string, int> seen;
        for (std::size_t i = 0; i < accepted.size() * each; ++i)
            ++seen[t->CutsToText(t->DrawValidBitting(c.IsMaster)).toStdString()];
        EXPECT_EQ(seen.size(), accepted.size());
        for (const auto& [text, count] : seen) {
            EXPECT_EQ(accepted.count(text), 1u) << text;
            EXPECT_GT(count, each * 2 / 3) << text;
            EXPECT_LT(count, each * 4 / 3) << text;
        }
    }

    QStringList draws[2];
    for (QStringList& run : draws) {
        TMersenneRandomSource seeded(99);
        // The source is reset to nullptr after each run, so no later draw uses the local seeded
        // object after it goes out of scope.
        SetRandomSource(&seeded);
        for (int i = 0; i < 10; ++i)
            run << t->CutsToText(t->DrawValidBitting(true));
        SetRandomSource(nullptr);
    }
    EXPECT_EQ(draws[0].join(' ').toStdString(), draws[1].join(' ').toStdString());

    // Rules that accept nothing give nothing.
    t->SetMasterKey(QString());
    EXPECT_TRUE(t->DrawValidBitting(false).empty());
}
