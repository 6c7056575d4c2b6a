// A key is judged by the pinning each lock holds in the project, which may differ from what its keys give it (a pinning
// kept from an older build, a lock pinned by hand): the phantom check, the key-by-key test and the matrix's table
// agree on it for every system type.
#include <random>
#include <set>

#include "data/uPwFile.h"
#include "keying/uKeyFitTable.h"
#include "keying/uShearLines.h"
#include "keying/uSystemType_GenericInline.h"
#include "tests/RealSystemTypeFixture.h"

namespace {

const char* const Types[] = {"Inline_Generic", "Inline_GenericIC", "Inline_CorbinRusswinIC", "MCH_Matrix", "Inline_7x7",
                             "MCH_Condor",     "MotturaC28"};

// Entries at the end of a type's shear lines that are masks of elements, not lines at depths.
std::size_t MaskEntries(const QString& type)
{
    return type == QLatin1String("MCH_Condor") ? 1 : type == QLatin1String("MotturaC28") ? 2 : 0;
}

class HeldPinning : public pwtest::TRealSystemTypeTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        File()->NewFile(QStringLiteral(":memory:"));
    }
    TSystemType_GenericInline* T() const { return pwtest::As<TSystemType_GenericInline>(Type()); }
    void Code()
    {
        ASSERT_TRUE(MakeCodedSystemOf(QString::fromLatin1(GetParam())));
        ASSERT_EQ(Type()->FindPhantoms(), 0);
    }
    std::set<QString> Phantoms()
    {
        Type()->FindPhantoms();
        std::set<QString> numbers;
        for (qint64 id : Type()->PhantomKeyIds)
            numbers.insert(File()->FindKeyById(id)->Number);
        return numbers;
    }
};

} // namespace

// What a type writes as a pinning it reads back as the same lines; a text that is no pinning is refused.
TEST_P(HeldPinning, EveryTypeReadsBackThePinningItWrites)
{
    MakeNewSystemOf(QString::fromLatin1(GetParam()));
    const std::size_t masks = MaskEntries(QString::fromLatin1(GetParam()));
    std::mt19937_64 random(20261216);
    for (int round = 0; round < 200; ++round) {
        TShearLines lines = T()->EmptyShearLines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i] = i + masks >= lines.size() ? random() % 32 : (random() & random() & 0x3FFFFF);
        const QString pinning = T()->ShearLinesToPinning(lines);
        TShearLines read;
        ASSERT_TRUE(T()->PinningToShearLines(pinning, read)) << pinning.toStdString();
        EXPECT_EQ(read, lines) << pinning.toStdString();
    }
    TShearLines read;
    for (const char* text : {"", "/", "1/:/2", "12/", "1^x"})
        EXPECT_FALSE(T()->PinningToShearLines(QString::fromLatin1(text), read) &&
                     read.size() == T()->EmptyShearLines().size())
            << text;
}

// A lock that holds one more line than its keys give it lets in the key that fits that line, and only the pinning it
// holds says so; another lock that holds less than its keys give it lets that key in no more.
TEST_P(HeldPinning, ThePhantomCheckJudgesThePinningEachLockHolds)
{
    ASSERT_NO_FATAL_FAILURE(Code());
    RLock* k11 = File()->FindLockByNumber(QStringLiteral("K11"));
    RKey* k12 = File()->FindKeyByNumber(QStringLiteral("K12"));
    // Pinned as if K12 were linked to it too.
    k11->Pinning = T()->ShearLinesToPinning(T()->GetShearLines(k11, T()->TextToCuts(k12->Cuts), nullptr));
    File()->UpdateLock(*k11);
    ASSERT_NE(k11->Pinning, T()->DerivedPinning(k11)) << "its keys give it less";

    EXPECT_TRUE(Type()->KeyOpensLock(k12, k11));
    TKeyFitTable table(Type());
    EXPECT_TRUE(table.KeyOpensLock(k12, k11));
    EXPECT_EQ(Phantoms(), std::set<QString>{QStringLiteral("K12")});
    // Re-pinned from its keys, the lock lets it in no more.
    k11->Pinning = T()->DerivedPinning(k11);
    File()->UpdateLock(*k11);
    EXPECT_FALSE(Type()->KeyOpensLock(k12, k11));
    EXPECT_TRUE(Phantoms().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryType, HeldPinning, ::testing::ValuesIn(Types),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
