/*
 * Tests for the interchangeable-core system types: which control keys each type accepts, how
 * control cuts turn into lifting masks, shear lines, pin rows, pin counts and pin text, how coding
 * avoids the control key, and how settings, presets, panel lists and the 7x7 key drawing behave.
 * Each test builds a type through CreateSystemType on a host (a coding-capable TProjectHost or the
 * fake settings host) and drives it through its public setters before checking results. SetCore
 * gives most tests one shared seven-chamber core, TCoreLock pins one fixed four-chamber lock, and
 * BuildSystem lays out a master-key hierarchy for the coding tests. The engine and the stepwise
 * coding path are run on the same input and must agree.
 */
#include <set>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uGenericInlineEngine.h"
#include "keying/uSystemType_7x7.h"
#include "keying/uSystemType_CorbinRusswinIC.h"
#include "keying/uSystemType_GenericIC.h"
#include "CodingTestHost.h"
#include "SystemTypeTestHost.h"

using codingtest::TProjectHost;

namespace {

// Unchecked downcast: the caller must know that the created type's class is T or derives from it,
// since static_cast does no runtime check.
template <typename T> T* As(const PSystemType& type)
{
    return static_cast<T*>(type.get());
}

// Turns a digit string into cut values by subtracting '0', so "3573283" gives {3,5,7,3,2,8,3};
// only the digits 0-9 map to their own values.
TBytes Cuts(const char* digits)
{
    TBytes cuts;
    for (const char* p = digits; *p; ++p)
        cuts.push_back(static_cast<quint8>(*p - '0'));
    return cuts;
}

// Symbols 0-9, the core settings of the built-in preset, master key 3573283, control range 1..7.
void SetCore(TSystemType_GenericIC& t, const QString& master = QStringLiteral("3573283"))
{
    // The pin count follows the master string's length, so SetMasterKey below gets a key of
    // matching size (7 for the default).
    t.SetNumberPins(qint32(master.size()));
    t.SetCutSymbols(QStringLiteral("0123456789"));
    t.SetDeepestFirstCut(9);
    t.SetMinCutDiff(2);
    t.SetMinPinSize(2);
    t.SetMaxAdjDiff(9);
    t.SetMaxAlikeAdjCuts(4);
    t.SetCylinderOrder(QString());
    // A fatal assertion inside a void helper returns from SetCore only; the calling test goes on
    // with a half-set core.
    ASSERT_TRUE(t.SetMasterKey(master));
    t.SetICStackHeight(23);
    t.SetICGap(1);
    t.SetICFirstChamber(1);
    // Last chamber 0 stands for "up to the last pin": the settings test reads a saved 0 back as 7
    // on a seven-pin core, and the panel lists it as "Last".
    t.SetICLastChamber(0);
}

// One row of the control-key table, with the expected verdict for the generic type and for Corbin
// Russwin kept apart, because the two types disagree on some keys.
struct RControlCase
{
    const char* Name;
    const char* Cuts;
    qint32 FirstChamber;
    qint32 StackHeight;
    bool Relaxed;
    bool GenericValid;
    bool CorbinValid;
};

TEST(ICControlKey, CaseTableForBothTypes)
{
    // Worked heights with gap 1 and deepest cut 9: the control line sits at control cut + 9 + 1,
    // so "5153487" on a stack of 15 puts its cut 8 at 18, above the stack. "1133221" reaches only
    // 13 and leaves a driver of 2. "1153221" on 16 reaches 15 and leaves a driver of 1, below the
    // minimum pin of 2. "4153487" differs from the master by 1 in the first chamber, against a
    // minimum cut difference of 2.
    const RControlCase cases[] = {
        {"in step everywhere", "5153487", 1, 23, false, true, true},
        {"equal to the master key", "3573283", 1, 23, false, false, false},
        {"one chamber short", "515348", 1, 23, false, false, false},
        {"one chamber long", "51534870", 1, 23, false, false, false},
        {"out of step", "4153487", 1, 23, false, false, false},
        {"out of step, relaxed", "4153487", 1, 23, true, true, true},
        {"cut 0 below the gap", "3573083", 1, 23, false, false, false},
        {"cut 0, relaxed", "3573083", 1, 23, true, true, false},
        {"one control chamber differs", "3553283", 1, 23, false, true, false},
        {"one control chamber differs, relaxed", "3553283", 1, 23, true, true, true},
        {"differs before the first control chamber", "5573283", 3, 23, false, false, false},
        {"differs only from the first control chamber on", "3551283", 3, 23, false, true, true},
        {"control line above the stack", "5153487", 1, 15, false, false, false},
        {"control line above the stack, relaxed", "5153487", 1, 15, true, false, false},
        {"shallow control key fits a low stack", "1133221", 1, 15, false, true, true},
        {"driver one short of the minimum pin", "1153221", 1, 16, false, false, false},
    };
    TProjectHost host;
    pwtest::TSeededRandom random;
    for (const TSystemTypeClassInfo* cls :
         {&TSystemType_GenericIC::ClassInfo, &TSystemType_CorbinRusswinIC::ClassInfo}) {
        // The same table runs on both types; Corbin Russwin is read through the generic interface
        // here.
        PSystemType type = CreateSystemType(cls, &host);
        auto* t = As<TSystemType_GenericIC>(type);
        SetCore(*t);
        const bool corbin = cls == &TSystemType_CorbinRusswinIC::ClassInfo;
        for (const RControlCase& c : cases) {
            // Every case sets its first chamber, stack height and relaxed flag, because the one
            // type object is reused across cases and would otherwise keep the previous case's
            // values.
            t->SetICFirstChamber(c.FirstChamber);
            t->SetICStackHeight(c.StackHeight);
            t->RelaxedRules = c.Relaxed;
            // The message names the type and the case, since one EXPECT line covers 32 checks.
            EXPECT_EQ(t->IsValidControlKey(Cuts(c.Cuts)), corbin ? c.CorbinValid : c.GenericValid)
                << (corbin ? "Corbin Russwin: " : "generic: ") << c.Name;
        }
    }
}

TEST(ICControlKey, RandomControlKeysAreValidAndKeepTheMasterOutsideTheRange)
{
    TProjectHost host;
    pwtest::TSeededRandom random;
    for (const TSystemTypeClassInfo* cls :
         {&TSystemType_GenericIC::ClassInfo, &TSystemType_CorbinRusswinIC::ClassInfo}) {
        PSystemType type = CreateSystemType(cls, &host);
        auto* t = As<TSystemType_GenericIC>(type);
        SetCore(*t);
        // Control chambers 2..5 leave chambers 1, 6 and 7 (indices 0, 5 and 6) to the master key,
        // which the loop below checks on every draw.
        t->SetICFirstChamber(2);
        t->SetICLastChamber(5);
        // Twenty draws are checked, not one.
        for (int i = 0; i < 20; ++i) {
            const TBytes key = t->RandomControlKey();
            ASSERT_EQ(key.size(), 7u);
            EXPECT_TRUE(t->IsValidControlKey(key));
            for (std::size_t c : {0u, 5u, 6u})
                EXPECT_EQ(key[c], t->MasterCuts[c]);
            // Each drawn cut stays below 9, the deepest symbol of this core.
            for (quint8 cut : key)
                EXPECT_LT(cut, 9);
        }
    }
}

TEST(ICControlKey, LiftingCutsReachTheControlLineOrTheTopOfALowStack)
{
    TProjectHost host;
    pwtest::TSeededRandom random;
    PSystemType type = CreateSystemType(&TSystemType_GenericIC::ClassInfo, &host);
    auto* t = As<TSystemType_GenericIC>(type);
    SetCore(*t);
    t->SetICFirstChamber(2);
    // A stack of 19 is low enough that a deep cut lifts the stack's top instead of meeting the
    // control line.
    t->SetICStackHeight(19);
    t->SetICControlCode(QStringLiteral("3133221"));
    ASSERT_TRUE(t->IsValidControlKey(t->ControlCuts));
    // One mask per chamber, where bit n means key cut n lifts the core in that chamber: the
    // chamber's control cut, or a cut that brings the stack's top to the shear line.
    const std::vector<quint64> lifting = t->LiftingCuts(7);
    ASSERT_EQ(lifting.size(), 7u);
    // Chamber 1 lies before the first control chamber, so its mask is 0; the '5' in the first
    // LiftsCore call shows that a zero mask puts no demand on a chamber.
    EXPECT_EQ(lifting[0], 0u);
    // Cut 9 lifts the top of a stack of 19 to the control line 10 above the plug.
    EXPECT_EQ(lifting[1], quint64(1) << 1 | quint64(1) << 9);
    // The last chamber's control cut is 1, as in chamber 2, so it gets the same two bits.
    EXPECT_EQ(lifting[6], quint64(1) << 1 | quint64(1) << 9);
    pwcoding::TCodingRules rules;
    rules.LiftingCuts = lifting;
    EXPECT_TRUE(rules.LiftsCore(Cuts("5999999")));
    EXPECT_TRUE(rules.LiftsCore(Cuts("3133221")));
    // The final cut 3 is neither 1 nor 9 in the last chamber's mask, so this key does not lift the
    // core.
    EXPECT_FALSE(rules.LiftsCore(Cuts("3133223")));
}

// "zzy" gives cuts 61, 61 and 60, and "zyy" puts control lines near 61 + 61 + 1, so heights beyond
// a 64-bit mask must be refused rather than shifted out of range.
TEST(ICControlKey, HeightsBeyondTheMasksAreRefusedNotShifted)
{
    // 62 symbols: a control line can lie far above bit 63.
    TProjectHost host;
    pwtest::TSeededRandom random;
    PSystemType type = CreateSystemType(&TSystemType_GenericIC::ClassInfo, &host);
    auto* t = As<TSystemType_GenericIC>(type);
    t->SetNumberPins(3);
    t->SetCutSymbols(QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    t->SetMinCutDiff(1);
    t->SetMaxAdjDiff(9);
    t->SetDeepestFirstCut(61);
    ASSERT_TRUE(t->SetMasterKey(QStringLiteral("zzy")));
    t->SetICControlCode(QStringLiteral("zyy"));
    // The control key is refused outright, not accepted with truncated lines.
    EXPECT_FALSE(t->IsValidControlKey(t->ControlCuts));
    RLock& lock = host.AddLock();
    // With no line that fits, each chamber keeps only the top of the default stack of 23, as bit
    // 23.
    const TShearLines shear = t->GetShearLines(&lock, {}, nullptr);
    ASSERT_EQ(shear.size(), 3u);
    // Control lines at 61+61+1 do not fit: only the top of the stack remains.
    for (quint64 mask : shear)
        EXPECT_EQ(mask, quint64(1) << 23);
    host.AddKey();
    host.Link(0, 0);
    // Coding must throw before it writes anything; ADD_FAILURE marks the run as failed when no
    // exception is thrown.
    try {
        t->GenerateBittings();
        ADD_FAILURE() << "no error";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), QStringLiteral("Error_InvalidControlKey"));
    }
    // The linked key still has no cuts, so the throw came before any key was coded.
    EXPECT_TRUE(host.KeyStore[0].Cuts.isEmpty());
}

TEST(ICCoding, InvalidControlKeyStopsCodingBeforeAnythingChanges)
{
    TProjectHost host;
    pwtest::TSeededRandom random;
    PSystemType type = CreateSystemType(&TSystemType_GenericIC::ClassInfo, &host);
    auto* t = As<TSystemType_GenericIC>(type);
    SetCore(*t);
    host.AddKey(QStringLiteral("1111111"), 0);
    host.AddLock(QStringLiteral("1/1/1/1/1/1/1"));
    host.Link(0, 0);
    // A control code equal to the master key, which the case table marks invalid for both types.
    t->SetICControlCode(QStringLiteral("3573283"));
    try {
        t->GenerateBittings();
        ADD_FAILURE() << "no error";
    } catch (const TPwException& e) {
        EXPECT_EQ(e.Code(), QStringLiteral("Error_InvalidControlKey"));
        // Either form of message is accepted: one that names the refused code, or one that carries
        // the error code.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("3573283")) || e.Message().contains(e.Code()));
    }
    // Key cuts and lock pinning keep their earlier values, showing the check runs before any store
    // changes.
    EXPECT_EQ(host.KeyStore[0].Cuts, QStringLiteral("1111111"));
    EXPECT_EQ(host.LockStore[0].Pinning, QStringLiteral("1/1/1/1/1/1/1"));
}

// Four chambers, the first three control chambers, keys 2222 and 4224 on one lock, control key 3332 (in the
// fourth chamber a cut the lock has already).
struct TCoreLock
{
    TProjectHost Host;
    PSystemType Type;
    TSystemType_GenericIC* T = nullptr;

    TCoreLock()
    {
        Type = CreateSystemType(&TSystemType_GenericIC::ClassInfo, &Host);
        T = As<TSystemType_GenericIC>(Type);
        T->SetNumberPins(4);
        T->SetCutSymbols(QStringLiteral("0123456789"));
        T->SetICStackHeight(23);
        T->SetICGap(1);
        T->SetICFirstChamber(1);
        T->SetICLastChamber(3);
        T->SetICControlCode(QStringLiteral("3332"));
        Host.AddKey(QStringLiteral("2222"), -1);
        Host.AddKey(QStringLiteral("4224"), -1);
        Host.AddLock();
        Host.Link(0, 0);
        Host.Link(1, 0);
        // Pins the lock at once so each test starts from the stored pinning.
        T->UpdateLockPinning(&Host.LockStore[0], false);
    }
};

TEST(ICPinning, ControlChambersGetControlAndDriverPins)
{
    TCoreLock core;
    // Chamber 1: lines 2, 4, 13 (3 + 9 + 1) and 23: bottom 2, master 2, control 9, driver 10.
    EXPECT_EQ(core.Host.LockStore[0].Pinning, QStringLiteral("229A/2BA/2BA/22"));

    // Rows come by kind (1 bottom, 2 master, 3 control, 4 driver), with NoPin where a chamber has
    // no pin of that kind, such as the master row in chambers 2 and 3.
    const APinningRows rows = core.T->GetPinningRows(&core.Host.LockStore[0]);
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::pair<qint32, TBytes>> expected = {
        {1, {2, 2, 2, 2}}, {2, {2, NoPin, NoPin, 2}}, {3, {9, 11, 11, NoPin}}, {4, {10, 10, 10, NoPin}}};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].Kind, expected[r].first) << r;
        EXPECT_EQ(rows[r].Pins, expected[r].second) << r;
    }

    // Shown last chamber first, the same pins move: the control chambers are the stored ones.
    core.T->SetReverseBitting(true);
    const APinningRows reversed = core.T->GetPinningRows(&core.Host.LockStore[0]);
    ASSERT_EQ(reversed.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        TBytes pins = rows[r].Pins;
        std::reverse(pins.begin(), pins.end());
        EXPECT_EQ(reversed[r].Kind, rows[r].Kind);
        EXPECT_EQ(reversed[r].Pins, pins) << r;
    }
}

// Outside the control chambers every core has a line at the control key's cut; a key that fits another key's lock
// only through those lines is a phantom, and the whole-project search finds it as the key-by-key one does.
TEST(ICPinning, LinesOutsideTheControlChambersOpenForThePhantomSearch)
{
    TProjectHost host;
    pwtest::TSeededRandom random;
    PSystemType type = CreateSystemType(&TSystemType_GenericIC::ClassInfo, &host);
    auto* t = As<TSystemType_GenericIC>(type);
    // A four-pin core with master 4444; control chambers 2..3 with control cuts 6 and 2.
    SetCore(*t, QStringLiteral("4444"));
    t->SetICFirstChamber(2);
    t->SetICLastChamber(3);
    t->SetICControlCode(QStringLiteral("4624"));
    ASSERT_TRUE(t->IsValidControlKey(t->ControlCuts));
    // Key 4224 sits only on lock 0 but is checked for opening lock 1, the lock of 2222.
    RKey& crossing = host.AddKey(QStringLiteral("4224"), -1);
    host.AddKey(QStringLiteral("2222"), -1);
    host.AddLock();
    host.AddLock();
    host.Link(0, 0);
    host.Link(1, 1);
    t->RepinAllLocks();
    // Lines 2 and 4 in the first and last chamber, 2, the control line and the stack's top in the others.
    EXPECT_EQ(host.LockStore[1].Pinning, QStringLiteral("22/2E7/2AB/22"));

    ASSERT_EQ(t->GetPhantomLocks(&crossing).size(), 1u);
    EXPECT_EQ(t->GetPhantomLocks(&crossing)[0], &host.LockStore[1]);
    // The whole-project search must report the same single phantom as the per-key query above.
    EXPECT_EQ(t->FindPhantoms(), 1);
    EXPECT_EQ(t->PhantomKeyIds, std::vector<qint64>{crossing.ID});
}

TEST(ICPinning, CountLockTakesTheLastTwoPinsOfControlChambers)
{
    TCoreLock core;
    RJobLock job;
    job.Pinning = QStringLiteral("229A/2BA/2BA/22");
    RHardwareCounter counter;
    // Two cylinders, then a call with a count of 0 that must add no pins.
    core.T->CountLock(&job, 2, counter);
    core.T->CountLock(&job, 0, counter);
    EXPECT_EQ(counter.LockCylinders, 2);
    EXPECT_EQ(counter.NoHardware, 2);
    // Counts are indexed by pin size: eight bottom pins of size 2 (four chambers times two
    // cylinders), and master pins of size 2 only from chambers 1 and 4.
    EXPECT_EQ(counter.BottomPins, (AIntegers{0, 0, 8}));
    EXPECT_EQ(counter.MasterPins, (AIntegers{0, 0, 4}));
    // Control chambers end in a control pin and a driver pin: 9 once and 11 twice per cylinder
    // give {9:2, 11:4}, and the three 10s give six drivers.
    EXPECT_EQ(counter.ControlPins, (AIntegers{0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 4}));
    EXPECT_EQ(counter.DriverPins, (AIntegers{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6}));

    // A control chamber without lines, or with one pin, has no control or driver pin; nothing is read past it.
    RJobLock sparse;
    // '!' is a chamber without lines, '5' a chamber of one pin, "2BA" a full control chamber;
    // counted for one cylinder.
    sparse.Pinning = QStringLiteral("!/5/2BA");
    RHardwareCounter few;
    core.T->CountLock(&sparse, 1, few);
    // Only the single '5' and the first pin of "2BA" count as bottom pins, at sizes 5 and 2.
    EXPECT_EQ(few.BottomPins, (AIntegers{0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(few.ControlPins, (AIntegers{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(few.DriverPins, (AIntegers{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(ICPinning, CorbinRusswinWritesControlAndDriverPinsAsOffsets)
{
    TProjectHost host;
    pwtest::TSeededRandom random;
    PSystemType cr = CreateSystemType(&TSystemType_CorbinRusswinIC::ClassInfo, &host);
    PSystemType ic = CreateSystemType(&TSystemType_GenericIC::ClassInfo, &host);
    struct RCase
    {
        quint8 Value;
        qint32 Kind;
        const char* Corbin;
        const char* Generic;
    };
    // Corbin Russwin writes control pins (kind 3) as an offset from 6 with a sign, so 8 becomes
    // "+2" and 4 becomes "-2". Driver pins (kind 4) fit 7 minus the value, so 3 becomes "4" and 9
    // becomes "-2". NoPin gives an empty text, and kinds 1 and 2 print the plain value; the
    // generic type prints plain values throughout.
    const RCase cases[] = {{NoPin, 3, "", ""}, {NoPin, 4, "", ""}, {8, 3, "+2", "8"}, {7, 3, "+1", "7"},
                           {6, 3, "0", "6"},   {4, 3, "-2", "4"},  {3, 4, "4", "3"},  {9, 4, "-2", "9"},
                           {7, 4, "0", "7"},   {3, 1, "3", "3"},   {3, 2, "3", "3"}};
    for (const RCase& c : cases) {
        EXPECT_EQ(As<TSystemType_GenericIC>(cr)->GetPinText(c.Value, c.Kind), QString::fromLatin1(c.Corbin))
            << int(c.Value) << " kind " << c.Kind;
        EXPECT_EQ(As<TSystemType_GenericIC>(ic)->GetPinText(c.Value, c.Kind), QString::fromLatin1(c.Generic))
            << int(c.Value) << " kind " << c.Kind;
    }
}

// The same type coded step by step through its own virtual operations.
class TStepwiseIC : public TSystemType_GenericIC
{
public:
    using TSystemType_GenericIC::TSystemType_GenericIC;

protected:
    // Returning false sends coding through the type's own virtual steps instead of the engine,
    // giving a second path to compare with the first.
    bool CodesWithEngine() const override { return false; }
};

TSystemType* ConstructStepwise(TSystemTypeHost* host)
{
    return new TStepwiseIC(host);
}
// Reuses the generic IC names with the stepwise constructor, so CreateSystemType builds the
// subclass under the generic type's identity.
const TSystemTypeClassInfo StepwiseInfo = {&TSystemType_GenericIC::ClassSystemTypeName,
                                           &TSystemType_GenericIC::ClassShortName,
                                           &TSystemType_GenericIC::ClassLongName, &ConstructStepwise};

// A top master key, masters over groups of change keys, one lock per change key.
void BuildSystem(TProjectHost& host, int masters, int changes)
{
    // Key 0 is the top master and keys 1..masters the group masters. Each change key then gets its
    // own lock, linked to itself, its group master (1 + m) and the top master.
    host.AddKey();
    for (int m = 0; m < masters; ++m)
        host.AddKey();
    for (int m = 0; m < masters; ++m)
        for (int c = 0; c < changes; ++c) {
            host.AddKey();
            host.AddLock();
            const int lock = int(host.LockStore.size()) - 1;
            host.Link(int(host.KeyStore.size()) - 1, lock);
            host.Link(1 + m, lock);
            host.Link(0, lock);
        }
}

TEST(ICCoding, EngineAgreesWithTheStepwiseRunAndNoKeyGetsTheControlKey)
{
    // Key cuts from the engine run (0) and the stepwise run (1), compared at the end.
    std::vector<QString> results[2];
    for (int run = 0; run < 2; ++run) {
        TProjectHost host;
        pwtest::TSeededRandom random;
        // 1 + 3 + 18 = 22 keys and 18 locks.
        BuildSystem(host, 3, 6);
        PSystemType type = CreateSystemType(run == 0 ? &TSystemType_GenericIC::ClassInfo : &StepwiseInfo, &host);
        auto* t = As<TSystemType_GenericIC>(type);
        SetCore(*t);
        // A control key that a change key of the progression would take: it differs from the master in the
        // last-progressed chambers only.
        t->SetICFirstChamber(1);
        t->SetICLastChamber(0);
        // Differs from the master 3573283 only in the last chamber (8 becomes 5).
        t->SetICControlCode(QStringLiteral("3573285"));
        ASSERT_TRUE(t->IsValidControlKey(t->ControlCuts));
        // Raised after the validity check, so every pin of the coded locks must be at least 3.
        t->SetMinPinSize(3);
        t->GenerateBittings();

        std::set<QString> seen;
        for (RKey& key : host.KeyStore) {
            EXPECT_FALSE(key.Cuts.isEmpty());
            EXPECT_NE(key.Cuts, t->ICControlCode);
            // insert returns false on a duplicate, so every key must get different cuts.
            EXPECT_TRUE(seen.insert(key.Cuts).second) << key.Cuts.toStdString();
            results[run].push_back(key.Cuts);
            for (RLock& lock : host.LockStore)
                EXPECT_EQ(t->KeyOpensLock(&key, &lock), host.HasKeyLock(key.ID, lock.ID));
        }
        for (RLock& lock : host.LockStore) {
            const TShearLines shear = t->GetShearLines(&lock, {}, nullptr);
            EXPECT_TRUE(t->CheckMinPinSize(shear)) << lock.Pinning.toStdString();
            // Stored pinning must match what the shear lines rebuild, so pinning and shear lines
            // agree.
            EXPECT_EQ(lock.Pinning, t->ShearLinesToPinning(shear));
            // Every chamber ends with a control pin and a driver pin up to the stack's height.
            for (const QString& chamber : t->SplitPinning(lock.Pinning)) {
                int height = 0;
                for (QChar pin : chamber)
                    height += TSystemType_GenericInline::PinSymbolToValue(pin);
                // With a stack of 23, the pins of every chamber add up to the full height.
                EXPECT_EQ(height, 23) << lock.Pinning.toStdString();
                // The driver pin on top must meet the minimum pin size of 3 set above.
                EXPECT_GE(TSystemType_GenericInline::PinSymbolToValue(chamber.back()), 3);
            }
        }
        EXPECT_EQ(t->FindPhantoms(), 0);
    }
    // Both paths must hand out identical cuts in the same key order.
    EXPECT_EQ(results[0], results[1]);
}

TEST(ICCoding, NoChangeKeyLiftsTheControlChambersOfAPartialCore)
{
    // Control chambers 2..5; the control key differs from the master key in chambers 4 and 5, which the
    // progression changes among the first: keys with the control cuts in 2..5 would come early.
    for (const TSystemTypeClassInfo* cls : {&TSystemType_GenericIC::ClassInfo, &StepwiseInfo}) {
        TProjectHost host;
        pwtest::TSeededRandom random;
        // Forty change keys under one master, enough for the progression to reach the changed
        // chambers.
        BuildSystem(host, 1, 40);
        PSystemType type = CreateSystemType(cls, &host);
        auto* t = As<TSystemType_GenericIC>(type);
        SetCore(*t);
        t->SetICFirstChamber(2);
        t->SetICLastChamber(5);
        t->SetICControlCode(QStringLiteral("3575483"));
        ASSERT_TRUE(t->IsValidControlKey(t->ControlCuts));
        t->GenerateBittings();
        for (const RKey& key : host.KeyStore) {
            ASSERT_EQ(key.Cuts.size(), 7);
            // mid(1, 4) takes chambers 2..5, which in the control code are "5754".
            EXPECT_NE(key.Cuts.mid(1, 4), QStringLiteral("5754")) << key.Cuts.toStdString();
        }
    }
}

TEST(ICEngine, ExtraLinesAndReservedCutsAgreeInBothModes)
{
    pwcoding::TCodingInput in;
    pwcoding::TCodingRules& r = in.Rules;
    r.NumberPins = 5;
    r.DeepestCut = 7;
    r.DeepestFirstCut = 7;
    r.MinCutDiff = 2;
    r.MinPinSize = 2;
    r.MaxAdjDiff = 7;
    r.MaxAlikeAdjCuts = 3;
    r.MasterCuts = {3, 5, 2, 4, 6};
    // Chambers 1 and 2 carry fixed lines at 8 and 20, as control chambers would.
    r.RankChamber = {4, 3, 2, 1, 0};
    // Control lines at 8 in the first chambers cut short the pins of deep cuts.
    r.ExtraLines = {quint64(1) << 8 | quint64(1) << 20, quint64(1) << 8 | quint64(1) << 20, 0, 0, 0};
    // Cuts no key may take, as a control key's cuts are kept from the change keys.
    r.ReservedCuts = {{3, 5, 2, 4, 0}};
    in.LockCount = 8;
    pwcoding::TCodingKey top;
    top.Id = 1;
    for (int l = 0; l < 8; ++l)
        top.Locks.push_back(l);
    in.Keys.push_back(top);
    for (int l = 0; l < 8; ++l) {
        pwcoding::TCodingKey k;
        k.Id = l + 2;
        k.Order = l + 2;
        k.Locks = {l};
        in.Keys.push_back(k);
    }
    // The same input coded in both check modes must give the same cuts and shear lines.
    const pwcoding::TCodingResult fast = pwcoding::CodeSystem(in, {}, pwcoding::TCheckMode::Fast);
    const pwcoding::TCodingResult plain = pwcoding::CodeSystem(in, {}, pwcoding::TCheckMode::Straightforward);
    EXPECT_EQ(fast.KeyCuts, plain.KeyCuts);
    EXPECT_EQ(fast.LockShear, plain.LockShear);
    for (const auto& cuts : fast.KeyCuts) {
        EXPECT_NE(cuts, r.ReservedCuts[0]);
        // A cut of 7 would leave a control pin shorter than 2 below the line at 8.
        EXPECT_LT(cuts[0], 7);
        EXPECT_LT(cuts[1], 7);
    }
    for (const auto& shear : fast.LockShear)
        EXPECT_EQ(shear[0] & (quint64(1) << 20), quint64(1) << 20);
}

// Types here are built on the fake host, whose stored Info strings each type reads when created,
// as the later tests show.
class ICSettings : public ::testing::Test
{
protected:
    pwtest::TRegisteredTypes Registered;
    pwtest::TSeededRandom Random;
    pwtest::TFakeSystemTypeHost Host;

    PSystemType Load(const TSystemTypeClassInfo* cls) { return CreateSystemType(cls, &Host); }
};

TEST_F(ICSettings, RegistryOrderAndPresetIds)
{
    const QStringList names = {"Inline_Generic",    "Inline_GenericIC", "Inline_CorbinRusswinIC", "MCH_Matrix",
                               "Inline_7x7",        "MCH_Condor",       "MotturaC28"};
    // Seven registered types, in this order.
    ASSERT_EQ(SystemTypeClassCount(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(SystemTypeClass(i)->SystemTypeName(), names[i]);
    std::map<QString, qint64> ids;
    for (const RPreset& p : BuiltInPresets())
        ids[p.SystemType] = p.ID;
    EXPECT_EQ(ids[QStringLiteral("Inline_Generic")], -1001);
    EXPECT_EQ(ids[QStringLiteral("Inline_GenericIC")], -1002);
    EXPECT_EQ(ids[QStringLiteral("Inline_7x7")], -1004);
    // The Corbin Russwin type has no built-in preset.
    EXPECT_EQ(ids.count(QStringLiteral("Inline_CorbinRusswinIC")), 0u);
    // A type registered later without an id of its own takes the next free one.
    RPreset other;
    other.SystemType = QStringLiteral("Other");
    // The built-in presets end at -1006 in this registry, so the next free id is -1007.
    EXPECT_EQ(RegisterPreset(other), -1007);
    RPreset clash;
    clash.SystemType = QStringLiteral("Clash");
    // -1004 is taken and -1007 went to "Other" above, so the clash gets -1008.
    EXPECT_EQ(RegisterPresetAs(clash, -1004), -1008);
}

TEST_F(ICSettings, NewProjectDefaultsAndTheBuiltInPreset)
{
    PSystemType type = Load(&TSystemType_GenericIC::ClassInfo);
    auto* t = As<TSystemType_GenericIC>(type);
    EXPECT_EQ(t->NumberPins, 7);
    EXPECT_EQ(t->ICStackHeight, 23);
    EXPECT_EQ(t->ICGap, 1);
    EXPECT_EQ(t->ICFirstChamber, 1);
    EXPECT_EQ(t->ICLastChamber, 7);
    EXPECT_EQ(t->GetCylinderOrder().size(), 7);
    EXPECT_FALSE(t->ICControlCode.isEmpty());

    t->ApplyPreset(-1002);
    // Run after the preset so the master key fits the preset's settings before it is checked
    // below.
    t->EnsureValidMasterKey();
    EXPECT_EQ(t->NumberPins, 7);
    EXPECT_EQ(t->CutSymbols, QStringLiteral("0123456789"));
    EXPECT_EQ(t->ICStackHeight, 23);
    EXPECT_EQ(t->ICGap, 1);
    EXPECT_EQ(t->ICFirstChamber, 1);
    EXPECT_EQ(t->ICLastChamber, 7);
    EXPECT_TRUE(t->ReverseBitting);
    EXPECT_EQ(t->PresetName, QStringLiteral("Generic Interchangeable Core"));
    EXPECT_TRUE(t->IsValidBitting(t->MasterCuts, true));
    EXPECT_TRUE(t->IsValidControlKey(t->ControlCuts));

    RPreset data;
    t->GetPresetData(data);
    EXPECT_EQ(data.SystemType, QStringLiteral("Inline_GenericIC"));
    // The IC settings come last in the preset text, in this order.
    EXPECT_TRUE(data.Settings.endsWith(QStringLiteral("ICStackHeight=23\nICGap=1\nICFirstChamber=1\nICLastChamber=7")))
        << data.Settings.toStdString();
}

TEST_F(ICSettings, SaveAndLoadBackWithClampsAndLast)
{
    {
        PSystemType type = Load(&TSystemType_GenericIC::ClassInfo);
        auto* t = As<TSystemType_GenericIC>(type);
        SetCore(*t);
        // 40 is saved as 30, as the stored string below shows.
        t->SetICStackHeight(40);
        // Set directly because the setter might refuse 0.
        t->ICGap = 0; // the panel's lowest item
        t->SetICFirstChamber(2);
        // Set directly to the "Last" value.
        t->ICLastChamber = 0;
        t->SetICControlCode(QStringLiteral("3153487"));
        // The inner scope then ends the type before the settings are loaded again.
        t->SaveSettings();
    }
    EXPECT_EQ(Host.GetInfo(QStringLiteral("TSystemType_GenericIC")),
              QStringLiteral("ICStackHeight=30\nICGap=0\nICFirstChamber=2\nICLastChamber=0\nICControlCode=3153487"));
    PSystemType type = Load(&TSystemType_GenericIC::ClassInfo);
    auto* t = As<TSystemType_GenericIC>(type);
    EXPECT_EQ(t->ICStackHeight, 30);
    // The lowest gap reads back as saved: the cores were pinned with it.
    EXPECT_EQ(t->ICGap, 0);
    EXPECT_EQ(t->ICFirstChamber, 2);
    // A stored 0 reads back as the pin count, 7.
    EXPECT_EQ(t->ICLastChamber, 7);
    EXPECT_EQ(t->ICControlCode, QStringLiteral("3153487"));
    EXPECT_EQ(t->ControlCuts, Cuts("3153487"));
    // The master key was saved with the generic inline settings and comes back too.
    EXPECT_EQ(t->MasterKey, QStringLiteral("3573283"));
}

TEST_F(ICSettings, StoredProjectWithFewerPinsReadsNothingPastItsTables)
{
    // Three pins stored, a control code of two symbols, a last chamber beyond the pins.
    Host.Info[QStringLiteral("TSystemType_GenericInline")] =
        QStringLiteral("NumberPins=3\nCutSymbols=0123456789\nMasterKey=246\nCylinderOrder=AB");
    // A two-symbol control code and last chamber 9 on a three-pin core.
    Host.Info[QStringLiteral("TSystemType_GenericIC")] = QStringLiteral("ICLastChamber=9\nICControlCode=44");
    PSystemType type = Load(&TSystemType_CorbinRusswinIC::ClassInfo);
    auto* t = As<TSystemType_GenericIC>(type);
    EXPECT_EQ(t->NumberPins, 3);
    EXPECT_EQ(t->ICLastChamber, 9);
    // A control code shorter than the pin count is refused.
    EXPECT_FALSE(t->IsValidControlKey(t->ControlCuts));
    RLock lock;
    lock.ID = 1;
    const TShearLines shear = t->GetShearLines(&lock, {}, nullptr);
    // One mask per stored pin, not one per control chamber up to 9.
    EXPECT_EQ(shear.size(), 3u);
    EXPECT_NE(shear[1], 0u);
    EXPECT_EQ(shear[2], 0u);
    // Must not read past the three-pin tables; its result is not checked.
    t->RandomControlKey();
    RJobLock job;
    job.Pinning = QStringLiteral("2/2/2/2/2/2/2/2/2/2");
    RHardwareCounter counter;
    t->CountLock(&job, 1, counter);
    // Ten one-pin chambers each count a bottom pin of size 2.
    EXPECT_EQ(counter.BottomPins[2], 10);
}

TEST_F(ICSettings, CorbinRusswinPinListKeepsAStoredCountOutsideItsItems)
{
    Host.Info[QStringLiteral("TSystemType_GenericInline")] = QStringLiteral("NumberPins=8\nCutSymbols=0123456789");
    PSystemType type = Load(&TSystemType_CorbinRusswinIC::ClassInfo);
    auto* t = As<TSystemType_CorbinRusswinIC>(type);
    ASSERT_NE(t->GetSettingsPanel(), nullptr);
    QStringList items;
    for (int i = 0; i < t->cmbNumberPins->count(); ++i)
        items << t->cmbNumberPins->itemText(i);
    // The list offers 5..8 only; stored counts outside it must survive.
    EXPECT_EQ(items, (QStringList{"5", "6", "7", "8"}));
    // Reading the panel while another control changes must not replace the stored 8.
    t->ReadControls(t->cmbMinCutDiff);
    EXPECT_EQ(t->NumberPins, 8);
    t->SetNumberPins(12);
    t->ReadControls(nullptr);
    // 12 is not an item, yet ReadControls(nullptr) keeps it.
    EXPECT_EQ(t->NumberPins, 12);
    // Choosing an item writes the pin count at once, with no separate read.
    t->cmbNumberPins->setCurrentIndex(t->cmbNumberPins->findData(6));
    EXPECT_EQ(t->NumberPins, 6);
    EXPECT_TRUE(t->gbPresets->isHidden());
    EXPECT_TRUE(t->edtCutSymbols->isHidden());
    EXPECT_TRUE(t->cmbICStackHeight->isHidden());
    EXPECT_FALSE(t->edtICControlCode->isHidden());
}

TEST_F(ICSettings, SevenBySevenMinPinListKeepsAStoredValueThroughSaveAndReopen)
{
    Host.Info[QStringLiteral("TSystemType_GenericInline")] =
        QStringLiteral("NumberPins=7\nCutSymbols=123456\nMinCutDiff=2\nMinPinSize=4");
    {
        PSystemType type = Load(&TSystemType_7x7::ClassInfo);
        auto* t = As<TSystemType_7x7>(type);
        ASSERT_NE(t->GetSettingsPanel(), nullptr);
        QStringList items;
        for (int i = 0; i < t->cmbMinPinSize->count(); ++i)
            items << t->cmbMinPinSize->itemText(i);
        // Minimum pin sizes are listed with a '#' prefix; item data holds the number, as
        // findData(2) below uses.
        EXPECT_EQ(items, (QStringList{"#2", "#3", "#4"}));
        // Reading while another control changes must keep the stored 4.
        t->ReadControls(t->cmbMaxAdjDiff);
        EXPECT_EQ(t->MinPinSize, 4);
    }
    PSystemType type = Load(&TSystemType_7x7::ClassInfo);
    auto* t = As<TSystemType_7x7>(type);
    EXPECT_EQ(t->MinPinSize, 4);
    ASSERT_NE(t->GetSettingsPanel(), nullptr);
    t->cmbMinPinSize->setCurrentIndex(t->cmbMinPinSize->findData(2));
    EXPECT_EQ(t->MinPinSize, 2);
    EXPECT_TRUE(t->gbPresets->isHidden());

    // The 7x7 preset sets six symbols, so the deepest cut is 5 (0-based) and bitting is not
    // reversed.
    t->ApplyPreset(-1004);
    EXPECT_EQ(t->NumberPins, 7);
    EXPECT_EQ(t->CutSymbols, QStringLiteral("123456"));
    EXPECT_EQ(t->DeepestCut, 5);
    EXPECT_EQ(t->DeepestFirstCut, 5);
    EXPECT_FALSE(t->ReverseBitting);
}

TEST(SevenBySeven, KeyDrawingExtentsAndTip)
{
    TProjectHost host;
    pwtest::TSeededRandom random;
    PSystemType type = CreateSystemType(&TSystemType_7x7::ClassInfo, &host);
    auto* t = As<TSystemType_7x7>(type);
    t->SetNumberPins(7);
    t->SetCutSymbols(QStringLiteral("123456"));
    RKey key;
    key.Cuts = QStringLiteral("1654321");
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QFontMetrics fm(painter.font(), painter.device());
    const int w = fm.horizontalAdvance(QStringLiteral("0"));
    // std::nearbyint with the default rounding mode rounds halves to even.
    auto round = [](double v) { return int(std::nearbyint(v)); };
    // Expected extents are derived from w, the width of "0". Example with w = 7: x1 = 10 + 18 =
    // 28, x3 = 28 + 98 + 18 = 144, yc = round(50.4) = 50 and y3 = 64, so the rect ends at right
    // 145 and bottom 65.
    const int x1 = 10 + round(2.6 * w);
    const int x3 = x1 + round(7 * 2.0 * w) + round(2.6 * w);
    const int yc = round(20 + 1 + 2.0 * w + 2.2 * w);
    const int y3 = round(yc + 2.0 * w);

    QRect rect(10, 20, 0, 0);
    // DrawKey grows the given rect from its top-left corner to the drawing's extent.
    ASSERT_TRUE(t->DrawKey(painter, &key, rect));
    EXPECT_EQ(rect.left(), 10);
    EXPECT_EQ(rect.top(), 20);
    EXPECT_EQ(rect.right(), x3 + 1);
    EXPECT_EQ(rect.bottom(), y3 + 1);

    QRect none(5, 5, 10, 10);
    RKey empty;
    // A key without cuts draws nothing, returns false, and leaves right and bottom at 5.
    EXPECT_FALSE(t->DrawKey(painter, &empty, none));
    EXPECT_EQ(none.right(), 5);
    EXPECT_EQ(none.bottom(), 5);
    EXPECT_FALSE(t->DrawKey(painter, nullptr, none));
    painter.end();

    // Depth 0 (symbol 1) draws only the centre pixel; depth 5 rings in the second dimple.
    const int pitch = 2 * w;
    const int c0 = x1 + round(pitch / 2.0);
    const int c1 = x1 + round(pitch + pitch / 2.0);
    // Two pixels right of centre, the first dimple (cut '1', depth 0) shows the blade colour,
    // while cut '6' rings there.
    EXPECT_EQ(image.pixelColor(c0 + 2, yc), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_NE(image.pixelColor(c1 + 2, yc), QColor(0xE0, 0xE0, 0xE0));
    // The tip is cut at the right end: its top corner is background.
    EXPECT_EQ(image.pixelColor(x3 - 1, 21), QColor(Qt::white));
    EXPECT_NE(image.pixelColor(11, 21), QColor(Qt::white));

    QImage mirrored(400, 200, QImage::Format_RGB32);
    mirrored.fill(Qt::white);
    QPainter p2(&mirrored);
    t->SetReverseBitting(true);
    QRect r2(10, 20, 0, 0);
    t->DrawKey(p2, &key, r2);
    p2.end();
    // With reversed bitting the tip moves to the left end, so the corners swap.
    EXPECT_EQ(mirrored.pixelColor(10, 21), QColor(Qt::white));
    EXPECT_NE(mirrored.pixelColor(x3 - 2, 21), QColor(Qt::white));
}

} // namespace
