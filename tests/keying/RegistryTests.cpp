/*
 * Tests the process-wide registries of system type classes and built-in presets. These cover
 * registration order, repeated registration, name lookup, index errors, preset ID numbering,
 * start-up registration and creation by name. The fixture clears both registries before each test,
 * and FKept brings back their earlier contents afterwards, so the tests do not affect one another.
 * The stub classes have a name, empty short and long names, and a constructor that returns null.
 */
#include <gtest/gtest.h>

#include "data/uPwException.h"
#include "keying/uSystemType_GenericInline.h"
#include "SystemTypeTestHost.h"

namespace {

QString TypeA()
{
    return QStringLiteral("TypeA");
}
QString TypeB()
{
    return QStringLiteral("TypeB");
}
QString NoName()
{
    return QString();
}
TSystemType* NoConstruct(TSystemTypeHost*)
{
    return nullptr;
}

// The fields are, in order, the system type name, short name and long name functions, then the
// constructor. ClassAAgain is a separate object with the same name as ClassA.
const TSystemTypeClassInfo ClassA = {&TypeA, &NoName, &NoName, &NoConstruct};
const TSystemTypeClassInfo ClassB = {&TypeB, &NoName, &NoName, &NoConstruct};
const TSystemTypeClassInfo ClassAAgain = {&TypeA, &NoName, &NoName, &NoConstruct};

class RegistryTest : public ::testing::Test
{
protected:
    // Clearing first makes indexes start at 0 and preset IDs at -1001.
    void SetUp() override { ClearSystemTypeRegistries(); }

private:
    // What the registries held before comes back after the test.
    pwtest::TKeptRegistries FKept;
};

TEST_F(RegistryTest, ClassesKeepRegistrationOrderAndReRegistrationReturnsTheIndex)
{
    EXPECT_EQ(RegisterSystemTypeClass(&ClassA), 0);
    EXPECT_EQ(RegisterSystemTypeClass(&ClassB), 1);
    // Registering the same pointer again returns its first index and adds nothing, so the count
    // stays 2.
    EXPECT_EQ(RegisterSystemTypeClass(&ClassA), 0);
    EXPECT_EQ(SystemTypeClassCount(), 2);
    EXPECT_EQ(SystemTypeClass(0), &ClassA);
    EXPECT_EQ(SystemTypeClass(1), &ClassB);
}

TEST_F(RegistryTest, LookupByNameTakesTheFirstClassWithThatName)
{
    RegisterSystemTypeClass(&ClassA);
    RegisterSystemTypeClass(&ClassAAgain);
    // Lookup compares names exactly, so "typea" finds nothing. An empty name matches no class.
    EXPECT_EQ(FindSystemTypeClass(QStringLiteral("TypeA")), &ClassA);
    EXPECT_EQ(FindSystemTypeClass(QStringLiteral("typea")), nullptr);
    EXPECT_EQ(FindSystemTypeClass(QString()), nullptr);
}

TEST_F(RegistryTest, OutOfBoundsIndexNamesTheIndex)
{
    RegisterSystemTypeClass(&ClassA);
    // With one class registered, any index outside 0 to 0 throws EPwError, and its message names
    // the index.
    const std::pair<qint32, const char*> cases[] = {
        {1, "SystemTypeClass index out of bounds 1"},
        {-1, "SystemTypeClass index out of bounds -1"},
        {1000, "SystemTypeClass index out of bounds 1000"},
    };
    for (const auto& [index, message] : cases) {
        try {
            SystemTypeClass(index);
            ADD_FAILURE() << "no error for index " << index;
        } catch (const EPwError& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(message));
        }
    }
}

TEST_F(RegistryTest, PresetIdsCountDownFromMinus1001AndIgnoreThePassedId)
{
    RPreset first;
    first.ID = 42;
    first.SystemType = QStringLiteral("TypeA");
    RPreset second;
    second.ID = 0;
    second.SystemType = QStringLiteral("TypeB");
    EXPECT_EQ(RegisterPreset(first), -1001);
    EXPECT_EQ(RegisterPreset(second), -1002);
    RPreset againA = first;
    againA.Name = QStringLiteral("other");
    // A second preset for an already registered type returns that type's existing ID. It neither
    // adds an entry nor replaces the first, whose Name stays empty.
    EXPECT_EQ(RegisterPreset(againA), -1001);
    ASSERT_EQ(BuiltInPresets().size(), 2u);
    EXPECT_TRUE(BuiltInPresets()[0].Name.isEmpty());
    RPreset lowerCase;
    lowerCase.SystemType = QStringLiteral("typea"); // exact comparison: another type
    EXPECT_EQ(RegisterPreset(lowerCase), -1003);
}

TEST_F(RegistryTest, StartUpRegistersTheGenericInlineTypeFirstWithItsPreset)
{
    // Start-up registration puts Inline_Generic at class index 0 and its preset first with ID
    // -1001. A second call adds neither classes nor presets.
    RegisterSystemTypes();
    ASSERT_GE(SystemTypeClassCount(), 1);
    EXPECT_EQ(SystemTypeClass(0)->SystemTypeName(), QStringLiteral("Inline_Generic"));
    ASSERT_FALSE(BuiltInPresets().empty());
    const RPreset& preset = BuiltInPresets()[0];
    EXPECT_EQ(preset.ID, -1001);
    EXPECT_EQ(preset.SystemType, QStringLiteral("Inline_Generic"));
    EXPECT_EQ(preset.Name, QStringLiteral("Generic Inline"));
    EXPECT_EQ(preset.Settings, QStringLiteral("NumberPins=6\r\nCutSymbols=0123456789\r\nDeepestFirstCut=7\r\n"
                                              "MinCutDiff=2\r\nMinPinSize=2\r\nMaxAdjDiff=6\r\nReverseBitting=no\r\n"
                                              "MaxAlikeAdjCuts=4"));
    // Running start-up twice changes nothing.
    const std::size_t presets = BuiltInPresets().size();
    const qint32 classes = SystemTypeClassCount();
    RegisterSystemTypes();
    EXPECT_EQ(BuiltInPresets().size(), presets);
    EXPECT_EQ(SystemTypeClassCount(), classes);
}

TEST_F(RegistryTest, CreatingByNameGivesALoadedObjectOrNothing)
{
    RegisterSystemTypes();
    pwtest::TFakeSystemTypeHost host;
    pwtest::TSeededRandom random;
    PSystemType type = CreateSystemTypeByName(QStringLiteral("Inline_Generic"), &host);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->SystemTypeName(), QStringLiteral("Inline_Generic"));
    EXPECT_EQ(type->ShortName(), QStringLiteral("TSystemType_GenericInline.ShortName"));
    EXPECT_EQ(type->LongName(), QStringLiteral("TSystemType_GenericInline.LongName"));
    auto* generic = dynamic_cast<TSystemType_GenericInline*>(type.get());
    ASSERT_NE(generic, nullptr);
    // NumberPins 6 matches the preset's settings.
    EXPECT_EQ(generic->NumberPins, 6); // settings loaded after construction
    // An unknown name gives an empty result rather than an exception.
    EXPECT_FALSE(CreateSystemTypeByName(QStringLiteral("No_Such_Type"), &host));
}

TEST_F(RegistryTest, BaseNamesAreThoseOfTheBaseClass)
{
    EXPECT_EQ(TSystemType::ClassSystemTypeName(), QString());
    EXPECT_EQ(TSystemType::ClassShortName(), QStringLiteral("TSystemType.ShortName"));
    EXPECT_EQ(TSystemType::ClassLongName(), QStringLiteral("TSystemType.LongName"));
}

} // namespace
