#include <set>
#include <gtest/gtest.h>

#include "keying/uSystemType_GenericIC.h"
#include "tests/RealSystemTypeFixture.h"
#include "tests/TestUtil.h"
#include "SystemTypeTestHost.h"

// Interchangeable-core systems whose keys have no common top key, coded and read back from the pinnings.
namespace {

struct RCoreCase
{
    const char* Name;
    const char* Type;
    qint64 Preset;                    // the shipped Corbin Russwin one lives in the settings database
    qint32 FirstChamber, LastChamber; // 0: as the preset has them
};

const RCoreCase Cases[] = {
    {"CorbinRusswin", "Inline_CorbinRusswinIC", -17, 0, 0},
    {"GenericWithAControlRange", "Inline_GenericIC", -1002, 2, 6},
};

// Every cut, raised by lift in the control chambers, meets a split of its chamber's stack.
bool Turns(const TBytes& cuts, const QString& pinning, const std::vector<bool>& control, int lift)
{
    const auto lines = pwtest::PinningLines(pinning);
    if (lines.size() != cuts.size())
        return false;
    for (std::size_t i = 0; i < cuts.size(); ++i)
        if (!lines[i].count(cuts[i] + (control[i] ? lift : 0)))
            return false;
    return true;
}

void PrintTo(const RCoreCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ICCores : public pwtest::TRealSystemTypeTest, public ::testing::WithParamInterface<RCoreCase>
{
protected:
    TSystemType_GenericIC* Core() const { return dynamic_cast<TSystemType_GenericIC*>(Type()); }
};

} // namespace

// Two masters of three change keys each and no key over both: the control key takes out every core, and no
// operating key opens a lock it is not linked to or lifts a core.
TEST_P(ICCores, WithoutATopKeyTheControlKeyTakesOutEveryCore)
{
    const RCoreCase& c = GetParam();
    pwtest::TSeededRandom random;
    File()->NewFile(QStringLiteral(":memory:"));
    File()->SetSystemType(QString::fromLatin1(c.Type));
    TSystemType_GenericIC* t = Core();
    ASSERT_NE(t, nullptr);
    t->ApplyPreset(c.Preset);
    if (c.FirstChamber) {
        t->SetICFirstChamber(c.FirstChamber);
        t->SetICLastChamber(c.LastChamber);
    }
    t->EnsureValidMasterKey();
    ASSERT_TRUE(t->IsValidControlKey(t->ControlCuts)) << t->ICControlCode.toStdString();
    std::vector<bool> control;
    for (qint32 i = 0; i < t->NumberPins; ++i)
        control.push_back(t->IsControlChamber(i));
    ASSERT_NE(std::count(control.begin(), control.end(), false), 0) << "chambers outside the control chambers";

    std::map<qint64, std::set<qint64>> links;
    for (int m = 0; m < 2; ++m) {
        RKey master;
        master.Number = QStringLiteral("M%1").arg(m);
        const qint64 masterId = File()->AddKey(master)->ID;
        for (int k = 0; k < 3; ++k) {
            RLock lock;
            lock.Number = QStringLiteral("L%1%2").arg(m).arg(k);
            const qint64 lockId = File()->AddLock(lock)->ID;
            RKey change;
            change.Number = QStringLiteral("C%1%2").arg(m).arg(k);
            const qint64 changeId = File()->AddKey(change)->ID;
            for (qint64 key : {masterId, changeId}) {
                File()->SetKeyLock(key, lockId, true);
                links[key].insert(lockId);
            }
        }
    }
    t->GenerateBittings();

    const int lift = t->DeepestCut + t->ICGap;
    for (const auto& lock : File()->Locks) {
        SCOPED_TRACE(lock->Number.toStdString() + " " + lock->Pinning.toStdString());
        EXPECT_TRUE(Turns(t->ControlCuts, lock->Pinning, control, lift)) << t->ICControlCode.toStdString();
        for (const auto& key : File()->Keys) {
            const TBytes cuts = t->TextToCuts(key->Cuts);
            EXPECT_EQ(Turns(cuts, lock->Pinning, control, 0), links[key->ID].count(lock->ID) == 1)
                << key->Number.toStdString() << " " << key->Cuts.toStdString();
            EXPECT_FALSE(Turns(cuts, lock->Pinning, control, lift)) << key->Number.toStdString() << " lifts it";
        }
    }
    EXPECT_EQ(t->FindPhantoms(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothTypes, ICCores, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<RCoreCase>& info) { return std::string(info.param.Name); });
