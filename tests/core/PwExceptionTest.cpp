/*
 * Tests PascalFormat, which fills Pascal-style placeholders (%s, %d, %x, %f, indexed %n:s, widths,
 * precision and %%) from a QVariantList. It also tests TPwException, whose Message is its code run
 * through that formatter. Each table row runs in a loop with its format streamed as the failure
 * text, so a failing row names itself. Bad formats raise EPwError, and a thrown TPwException is
 * caught through that same type.
 */
#include <gtest/gtest.h>

#include <QVariantList>

#include "data/uPwException.h"

TEST(PascalFormat, FillsEveryKindOfPlaceholder)
{
    struct Case
    {
        const char* Format;
        QVariantList Args;
        const char* Expected;
    };
    // Surplus arguments are ignored and %% is a literal percent. An indexed %0:s sets the
    // position, so a following plain %s takes the next argument: "%0:s %s" gives "a b".
    const Case cases[] = {
        {"Key %s not found", {QStringLiteral("A1")}, "Key A1 not found"},
        {"%d of %d", {3, 10}, "3 of 10"},
        {"%d", {qint64(-9000000000)}, "-9000000000"},
        {"100%%", {}, "100%"},
        {"%s%%%d", {QStringLiteral("x"), 5}, "x%5"},
        {"only %s", {QStringLiteral("one"), QStringLiteral("surplus"), 7}, "only one"},
        {"no placeholders", {1, 2}, "no placeholders"},
        {"%1:s %0:s", {QStringLiteral("a"), QStringLiteral("b")}, "b a"},
        {"%0:s %s", {QStringLiteral("a"), QStringLiteral("b")}, "a b"},
        {"[%5s][%-5s]", {QStringLiteral("ab"), QStringLiteral("cd")}, "[   ab][cd   ]"},
        {"%.3d|%x", {7, 255}, "007|FF"},
        {"%.2f", {2.5}, "2.50"},
        {"\xc3\xa4 %s", {QString::fromUtf8("\xc3\xb6")}, "\xc3\xa4 \xc3\xb6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PascalFormat(QString::fromUtf8(c.Format), c.Args), QString::fromUtf8(c.Expected)) << c.Format;
}

TEST(PascalFormat, MismatchedArgumentsRaise)
{
    struct Case
    {
        const char* Format;
        QVariantList Args;
    };
    // Each row must raise: too few arguments, text for %d or a number for %s, an index past the
    // list, a lone trailing percent, or an unknown conversion letter.
    const Case cases[] = {
        {"%s", {}},
        {"%s and %s", {QStringLiteral("one")}},
        {"%d", {QStringLiteral("text")}},
        {"%s", {5}},
        {"%2:s", {QStringLiteral("a"), QStringLiteral("b")}},
        {"50%", {}},
        {"%q", {1}},
    };
    for (const Case& c : cases)
        EXPECT_THROW(PascalFormat(QString::fromUtf8(c.Format), c.Args), EPwError) << c.Format;
}

TEST(PwException, MissingPhraseShowsTheCodeFormatted)
{
    // With no arguments the code is its own message, and what() gives the same text as a C string.
    const TPwException bare("Error_NoSuchPhrase");
    EXPECT_EQ(bare.Message(), "Error_NoSuchPhrase");
    EXPECT_EQ(bare.Code(), "Error_NoSuchPhrase");
    EXPECT_STREQ(bare.what(), "Error_NoSuchPhrase");

    const TPwException formatted("Error_Key_%s_%d", {QStringLiteral("A1"), 3});
    EXPECT_EQ(formatted.Message(), "Error_Key_A1_3");
    // Code keeps the unfilled pattern, while Message holds the filled one.
    EXPECT_EQ(formatted.Code(), "Error_Key_%s_%d");

    // Callers catch user-facing errors as plain errors.
    try {
        throw TPwException("Error_JobNotFound");
    } catch (const EPwError& e) {
        EXPECT_EQ(e.Message(), "Error_JobNotFound");
    }
}
