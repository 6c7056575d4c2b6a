/*
 * Checks the key numbering schemes and the registries of schemes and project wizards. Each
 * numbering case sets a scheme's level count and key path through KeyNumber, then compares the key
 * number and, where checked, the lock number the scheme reports from that same state. The registry
 * fixture rebuilds both registries around each test, so order, names, re-registration and
 * out-of-range errors are checked from a known start.
 */
#include <memory>
#include <ostream>
#include <set>
#include <limits>
#include <tuple>
#include <vector>
#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uNumbering.h"
#include "keying/uNumbering_Europe.h"
#include "keying/uNumbering_Serial.h"
#include "keying/uNumbering_USStandard.h"
#include "keying/uProjectWizard.h"

namespace {

// Schemes are reused across cases, so both fields the number depends on are set on every call; a
// GetLockNumber call made right after reads this same state.
QString KeyNumber(TNumberingSystem& scheme, qint32 levels, std::vector<qint32> path)
{
    scheme.LevelCount = levels;
    scheme.Path = std::move(path);
    return scheme.GetKeyNumber();
}

TEST(NumberingLetters, PositionalWithTheFirstLetterAsZero)
{
    // A counts as zero: 26 = 1*26 + 0 gives BA, and 701 = 1*676 + 0*26 + 25 gives BAZ. -26 reads
    // like 26.
    const std::pair<qint64, const char*> az[] = {
        {0, "A"}, {25, "Z"}, {26, "BA"}, {27, "BB"}, {676, "BAA"}, {-26, "BA"}, {701, "BAZ"},
    };
    for (const auto& [n, text] : az)
        EXPECT_EQ(pwnumbering::Letters(n, pwnumbering::AlphabetAZ), QString::fromLatin1(text)) << n;
    // The selective alphabet has 22 letters: 25 = 1*22 + 3, 26 = 1*22 + 4, 676 = 1*484 + 8*22 + 16.
    const std::pair<qint64, const char*> selective[] = {
        {0, "A"}, {21, "Z"}, {22, "BA"}, {25, "BD"}, {26, "BE"}, {483, "ZZ"}, {484, "BAA"}, {676, "BJU"},
    };
    for (const auto& [n, text] : selective)
        EXPECT_EQ(pwnumbering::Letters(n, pwnumbering::AlphabetSelective), QString::fromLatin1(text)) << n;
    // The lowest qint64 has no positive counterpart, and its magnitude 2^63 needs 14 base-26
    // digits.
    EXPECT_EQ(pwnumbering::Letters(std::numeric_limits<qint64>::min(), pwnumbering::AlphabetAZ).size(), 14);
}

TEST(NumberingLetters, ZeroPaddingKeepsLongerNumbersWhole)
{
    EXPECT_EQ(pwnumbering::ZeroPadded(7, 2), "07");
    EXPECT_EQ(pwnumbering::ZeroPadded(123, 2), "123");
    EXPECT_EQ(pwnumbering::ZeroPadded(0, 4), "0000");
    EXPECT_EQ(pwnumbering::ZeroPadded(10000, 4), "10000");
}

struct RUSCase
{
    qint32 Levels;
    std::vector<qint32> Path;
    const char* Standard;
    const char* Selective;
};

TEST(NumberingUS, TableByLevelCount)
{
    const RUSCase cases[] = {
        {2, {}, "AA", "AA"},
        {2, {0}, "1AA", "1AA"},
        {2, {9999}, "10000AA", "10000AA"},
        {2, {1, 5}, "2AA", "2AA"},
        {3, {}, "A", "A"},
        {3, {0}, "AA", "AA"},
        {3, {1}, "AB", "AB"},
        {3, {8}, "AI", "AJ"},
        {3, {26}, "ABA", "ABE"},
        {3, {0, 0}, "AA1", "AA1"},
        {3, {2, 63}, "AC64", "AC64"},
        {3, {2, 63, 4}, "AC64", "AC64"},
        {4, {}, "GMK", "GMK"},
        {4, {0}, "A", "A"},
        {4, {22}, "W", "BA"},
        {4, {0, 0}, "AA", "AA"},
        {4, {0, 1}, "AB", "AB"},
        {4, {0, 0, 0}, "AA1", "AA1"},
        {4, {1, 2, 9}, "BC10", "BC10"},
    };
    TNumbering_USStandard standard;
    TNumbering_USSelective selective;
    for (const RUSCase& c : cases) {
        EXPECT_EQ(KeyNumber(standard, c.Levels, c.Path), QString::fromLatin1(c.Standard)) << c.Levels;
        EXPECT_EQ(standard.GetLockNumber(), QString::fromLatin1(c.Standard));
        EXPECT_EQ(KeyNumber(selective, c.Levels, c.Path), QString::fromLatin1(c.Selective)) << c.Levels;
    }
}

TEST(NumberingUS, SelectiveNeverUsesLettersThatReadLikeDigits)
{
    TNumbering_USSelective selective;
    // First indexes up to 1999 pass 22*22 = 484, so three-letter groups are also searched for the
    // skipped letters.
    for (qint32 i = 0; i < 2000; ++i)
        for (qint32 levels : {3, 4}) {
            const QString number = KeyNumber(selective, levels, {i, i % 50});
            for (QChar c : QStringLiteral("ILOQ"))
                ASSERT_FALSE(number.contains(c)) << number.toStdString();
        }
}

TEST(NumberingUS, FourLevelsCanRepeatANumber)
{
    // Why the tree wizard checks its numbers: the 27th grand master key and the first master key under
    // the second one are both BA.
    TNumbering_USStandard standard;
    // 26 alone is BA, and the second grand master (B) followed by the first master (A) spells BA
    // as well.
    EXPECT_EQ(KeyNumber(standard, 4, {26}), KeyNumber(standard, 4, {1, 0}));
}

TEST(NumberingSerial, CountersRunOverTheWholeSystemAndReset)
{
    TNumbering_Serial serial;
    struct RStep
    {
        std::vector<qint32> Path;
        const char* Key;
        const char* Lock; // '' when no lock is asked for
    };
    const RStep three[] = {
        {{}, "TMK", ""},          {{0}, "MK01", ""},        {{1}, "MK02", ""},
        {{0, 0}, "0001", "0001"}, {{0, 1}, "0002", "0002"}, {{1, 0}, "0003", "0003"},
    };
    // The second round only matches if Reset sets every counter back.
    for (int round = 0; round < 2; ++round) {
        serial.Reset();
        for (const RStep& s : three) {
            EXPECT_EQ(KeyNumber(serial, 3, s.Path), QString::fromLatin1(s.Key)) << round;
            if (*s.Lock) {
                EXPECT_EQ(serial.GetLockNumber(), QString::fromLatin1(s.Lock));
            }
        }
    }
    serial.Reset();
    EXPECT_EQ(KeyNumber(serial, 4, {0}), "GMK01");
    EXPECT_EQ(KeyNumber(serial, 4, {0, 0}), "MK01");
    EXPECT_EQ(KeyNumber(serial, 4, {0, 0, 0}), "0001");
    EXPECT_EQ(KeyNumber(serial, 4, {1}), "GMK02");
    // After GMK02 the lock number still reads 0001, the last change key's number.
    EXPECT_EQ(serial.GetLockNumber(), "0001");

    serial.Reset();
    QString last;
    // Two levels number the keys 1 to 10000, and the last one must keep all five digits.
    for (qint32 i = 0; i < 10000; ++i)
        last = KeyNumber(serial, 2, {i});
    EXPECT_EQ(last, "10000");
    EXPECT_EQ(serial.GetLockNumber(), "10000");
}

TEST(NumberingOthers, AlphaNumericAndEuropeIgnoreTheLevelCount)
{
    TNumbering_AlphaNumeric alpha;
    TNumbering_Europe europe;
    // AlphaNumeric writes the first index as letters, the second plus one padded to four digits,
    // and a third as letters again. Europe writes M and joins each index plus one with dots. Every
    // row must hold at 2, 3 and 4 levels.
    const std::tuple<std::vector<qint32>, const char*, const char*> cases[] = {
        {{}, "TMK", "M"},
        {{0}, "A", "M1"},
        {{26}, "BA", "M27"},
        {{0, 0}, "A0001", "M1.1"},
        {{1, 9999}, "B10000", "M2.10000"},
        {{0, 1, 2}, "A0002C", "M1.2.3"},
    };
    for (qint32 levels : {2, 3, 4})
        for (const auto& [path, a, e] : cases) {
            EXPECT_EQ(KeyNumber(alpha, levels, path), QString::fromLatin1(a));
            EXPECT_EQ(alpha.GetLockNumber(), QString::fromLatin1(a));
            EXPECT_EQ(KeyNumber(europe, levels, path), QString::fromLatin1(e));
            EXPECT_EQ(europe.GetLockNumber(), QString::fromLatin1(e));
        }
}

class SchemeRegistryTest : public ::testing::Test
{
protected:
    // Clearing before registering leaves each built-in entry registered once, whatever an earlier
    // test did; TearDown restores the same state for later tests.
    void SetUp() override
    {
        ClearProjectWizardRegistries();
        RegisterProjectWizards();
    }
    void TearDown() override
    {
        ClearProjectWizardRegistries();
        RegisterProjectWizards();
    }
};

TEST_F(SchemeRegistryTest, OrderNamesAndBounds)
{
    const char* const classes[] = {"TNumbering_USSelective", "TNumbering_USStandard", "TNumbering_AlphaNumeric",
                                   "TNumbering_Serial", "TNumbering_Europe"};
    const char* const names[] = {"NumberingSystem-USSelective", "NumberingSystem-USStandard",
                                 "NumberingSystem-AlphaNumeric", "NumberingSystem-Serial", "NumberingSystem-Europe"};
    ASSERT_EQ(NumberingSystemCount(), 5);
    for (int i = 0; i < 5; ++i) {
        TNumberingSystemClass cls = NumberingSystemClass(i);
        EXPECT_EQ(cls->ClassName(), classes[i]);
        EXPECT_EQ(cls->GetName(), names[i]);
        // Create must build an object whose class is the entry itself, and lookup by class name
        // must return that same entry.
        EXPECT_EQ(cls->Create()->ClassOf(), cls);
        EXPECT_EQ(FindNumberingSystemClass(classes[i]), cls);
    }
    // A second registration must not add duplicates.
    RegisterProjectWizards();
    EXPECT_EQ(NumberingSystemCount(), 5);
    // The indexes just outside 0 to 4 on each side must throw EPwError naming the index; reaching
    // ADD_FAILURE means nothing was thrown.
    for (int index : {-1, 5}) {
        try {
            NumberingSystemClass(index);
            ADD_FAILURE() << index;
        } catch (const EPwError& e) {
            EXPECT_EQ(e.Message(), "NumberSystems Index out of bounds " + QString::number(index));
        }
    }

    const char* const wizards[] = {"WizardName-Simple", "WizardName-2Level", "WizardName-Tree", "WizardName-Blank"};
    ASSERT_EQ(WizardCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(WizardClass(i)->GetName(), wizards[i]);
    // The blank wizard runs successfully, while the base class entry fails and reports the
    // fallback name and description keys.
    EXPECT_TRUE(WizardClass(3)->Execute());
    EXPECT_FALSE(TProjectWizard::ClassInfo.Execute());
    EXPECT_EQ(TProjectWizard::ClassInfo.GetName(), "WizardName-Unknown");
    EXPECT_EQ(TProjectWizard::ClassInfo.GetDescription(), "WizardDescription-None");
    for (int index : {-1, 4}) {
        try {
            WizardClass(index);
            ADD_FAILURE() << index;
        } catch (const EPwError& e) {
            EXPECT_EQ(e.Message(), "Wizard Index out of bounds " + QString::number(index));
        }
    }
}

} // namespace
