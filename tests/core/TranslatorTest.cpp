/*
 * Tests TPwTranslate against a phrase database that SetUp writes from KPhrases into a temporary
 * directory. The tests cover language selection and its fallback to English, exact code lookup,
 * the Missing list, the language lists, locale detection and the global Translator used by
 * TPwException. TLocaleEnv changes the process environment for one scope, so tests that detect a
 * language construct it before calling DetectLanguage or SetLanguage("").
 */
#include <memory>
#include <optional>
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "data/PwTranslate.h"
#include "data/uPwException.h"
#include "tests/TestUtil.h"
#include "tests/core/TranslatorFixture.h"

namespace {

// Rows are code, language id and text. As the tests read them, id 1 holds the English texts and id
// 2 the German ones. A nullptr text and an empty German text are the two kinds of missing
// translation, and both fall back to English.
const std::vector<pwtest::RPhraseRow> KPhrases = {
    {"Keys", 1, "Keys"},
    {"Keys", 2, "Schlüssel"},
    {"OnlyEnglish", 1, "English only"},
    {"EmptyGerman", 1, "Fallback"},
    {"EmptyGerman", 2, ""},
    {"NullGerman", 1, "From null"},
    {"NullGerman", 2, nullptr},
    {"EmptyBoth", 1, ""},
    {"EmptyBoth", 2, ""},
    {"OnlyGerman", 2, "Nur Deutsch"},
    {"a.Caption", 1, "lower a"},
    {"B.Caption", 1, "upper B"},
    {"Error_Count", 1, "%d keys left"},
    {"Error_Count", 2, "Noch %d Schlüssel"},
};

// Sets or clears the locale variables for one test and restores them after.
class TLocaleEnv
{
public:
    TLocaleEnv(const char* lcAll, const char* lcMessages, const char* lang)
    {
        // The optional keeps an unset variable apart from one set to an empty value, so the
        // destructor can restore either state exactly.
        for (const char* name : KNames)
            FSaved.push_back(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        Set("LC_ALL", lcAll);
        Set("LC_MESSAGES", lcMessages);
        Set("LANG", lang);
    }
    ~TLocaleEnv()
    {
        // FSaved was filled in KNames order, so index i restores the same variable it saved.
        for (size_t i = 0; i < 3; ++i)
            if (FSaved[i])
                qputenv(KNames[i], *FSaved[i]);
            else
                qunsetenv(KNames[i]);
    }

private:
    static void Set(const char* name, const char* value)
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    static constexpr const char* KNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<QByteArray>> FSaved;
};

class TranslatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pwtest::WritePhraseDatabase(Dir.File("pwk.lng"), KPhrases);
        T = std::make_unique<TPwTranslate>(Dir.File("pwk.lng"));
    }

    pwtest::TempDir Dir;
    std::unique_ptr<TPwTranslate> T;
};

} // namespace

TEST_F(TranslatorTest, LanguageTextsFallBackToEnglish)
{
    T->SetLanguage("de-DE");
    EXPECT_EQ(T->LanguageCode(), "de-DE");
    EXPECT_EQ(T->LanguageName(), "Deutsch");
    const std::pair<const char*, QString> cases[] = {
        {"Keys", "Schlüssel"},       {"OnlyEnglish", "English only"},
        {"EmptyGerman", "Fallback"}, {"NullGerman", "From null"},
        {"EmptyBoth", ""},           {"OnlyGerman", "Nur Deutsch"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(T->Translate(code), text) << code;
        EXPECT_EQ(T->TranslateOptional(code), text) << code;
    }
    EXPECT_TRUE(T->Missing().isEmpty()) << "an empty text is a phrase, not a missing one";
}

TEST_F(TranslatorTest, UnknownOrUnusableLanguagesLoadEnglish)
{
    // "de-de" differs from a stored code only in letter case and still falls back, because codes
    // match exactly.
    for (const QString code : {"fr-FR", "de-de", "x'y", "en-US"}) {
        T->SetLanguage(code);
        EXPECT_EQ(T->LanguageCode(), "en-US") << code.toStdString();
        EXPECT_EQ(T->Translate("Keys"), "Keys");
        EXPECT_EQ(T->Translate("OnlyGerman"), "") << "a phrase without English text is empty";
    }
    // A language row whose id is not above 0 loads nothing and does not fall back.
    T->SetLanguage("xx-XX");
    EXPECT_EQ(T->LanguageCode(), "");
    for (const pwtest::RPhraseRow& row : KPhrases)
        EXPECT_EQ(T->TranslateOptional(row.Code), "") << row.Code;
    EXPECT_EQ(T->Translate("Keys"), "Keys");
    // Translate returns the code itself and records it as missing, while TranslateOptional returns
    // an empty string and records nothing.
    EXPECT_EQ(T->Missing(), QStringList{"Keys"});
}

TEST_F(TranslatorTest, LanguagePropertiesAndReload)
{
    T->SetLanguage("ar-SA");
    EXPECT_TRUE(T->RightToLeft());
    EXPECT_EQ(T->LanguageFont(), "Noto Naskh");
    EXPECT_EQ(T->LanguageName(), "Arabic");
    T->SetLanguage("de-AT");
    EXPECT_FALSE(T->RightToLeft());
    EXPECT_EQ(T->LanguageFont(), "");
    EXPECT_EQ(T->Translate("Keys"), "Keys") << "de-AT has no texts of its own";
    // Clear drops the loaded language entirely, so even English texts are no longer found.
    T->Clear();
    EXPECT_EQ(T->LanguageCode(), "");
    EXPECT_EQ(T->TranslateOptional("Keys"), "");
}

TEST_F(TranslatorTest, LookupsAreExactAndByteOrdered)
{
    T->SetLanguage("en-US");
    EXPECT_EQ(T->Translate("a.Caption"), "lower a");
    EXPECT_EQ(T->Translate("B.Caption"), "upper B");
    EXPECT_EQ(T->TranslateOptional("keys"), "") << "codes are case-sensitive";
    EXPECT_EQ(T->TranslateOptional("Key"), "");
    EXPECT_EQ(T->TranslateOptional("Keys "), "");
    EXPECT_EQ(T->TranslateOptional(""), "");
    // Every English phrase is there, each with its own text.
    for (const pwtest::RPhraseRow& row : KPhrases) {
        if (row.LangId == 1) {
            EXPECT_EQ(T->TranslateOptional(row.Code), QString::fromUtf8(row.Text)) << row.Code;
        }
    }
}

TEST_F(TranslatorTest, MissingCodesAreRecordedOnceInAskingOrder)
{
    T->SetLanguage("en-US");
    EXPECT_EQ(T->Translate("Nope"), "Nope");
    T->Translate("Nope");
    // "NOPE" is not added although lookups are case-sensitive, so the missing list skips a code
    // that equals a recorded one apart from letter case. TranslateOptional and codes that were
    // found are never recorded.
    T->Translate("NOPE");
    EXPECT_EQ(T->Translate("Other"), "Other");
    T->TranslateOptional("Optional");
    T->Translate("Keys");
    EXPECT_EQ(T->Missing(), (QStringList{"Nope", "Other"}));
}

TEST_F(TranslatorTest, WithoutTheDatabaseEveryCodeIsItsOwnText)
{
    // A path with no file behind it raises no error. No language loads, Translate echoes each code
    // and records it once, and DetectLanguage has nothing to match, so it gives en-US.
    TPwTranslate absent(Dir.File("none.lng"));
    absent.SetLanguage("de-DE");
    EXPECT_EQ(absent.LanguageCode(), "");
    EXPECT_EQ(absent.Translate("Keys"), "Keys");
    EXPECT_EQ(absent.Translate("Keys"), "Keys");
    EXPECT_EQ(absent.TranslateOptional("Other"), "");
    EXPECT_EQ(absent.Missing(), QStringList{"Keys"});
    EXPECT_EQ(absent.GetLanguages(), "");
    EXPECT_TRUE(absent.GetLanguageCodes().isEmpty());
    TLocaleEnv env(nullptr, nullptr, "de_DE.UTF-8");
    EXPECT_EQ(absent.DetectLanguage(), "en-US");
}

TEST_F(TranslatorTest, LanguageListsAreOrderedAndTheTextIsReadOnce)
{
    const QString expected = "ar-SA=Arabic\r\nde-AT=Deutsch (Österreich)\r\nde-DE=Deutsch\r\nen-US=English\r\n"
                             "xx-XX=Unusable";
    EXPECT_EQ(T->GetLanguages(), expected);
    EXPECT_EQ(T->GetLanguageCodes(), (QStringList{"ar-SA", "de-AT", "de-DE", "en-US", "xx-XX"}));
    {
        TMinDatabase_Sqlite3 db;
        db.DatabaseName = Dir.File("pwk.lng");
        db.Open();
        db.ExecSQL("update language set lang_name = 'Changed'");
    }
    T->SetLanguage("de-DE");
    EXPECT_EQ(T->GetLanguages(), expected);
}

TEST_F(TranslatorTest, DetectLanguageFollowsTheLocaleVariables)
{
    struct RCase
    {
        const char *LcAll, *LcMessages, *Lang;
        const char* Expected;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty variable counts as unset.
    // The first of them that is set and non-empty decides.
    const RCase cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de-AT"}, // first code beginning with "de"
        {nullptr, nullptr, "de_DE", "de-DE"},       // five characters: exact match
        {nullptr, nullptr, "en_GB.UTF-8", "en-US"},
        {nullptr, nullptr, "en_GB", "en-US"},
        {nullptr, nullptr, "ar_EG.UTF-8", "ar-SA"},
        {nullptr, nullptr, "fr_FR.UTF-8", "en-US"},
        {nullptr, nullptr, "de", "de-AT"},
        {nullptr, nullptr, "C", "en-US"},
        {nullptr, nullptr, "C.UTF-8", "en-US"},
        {"de_DE", "ar_EG", "en_US", "de-DE"},
        {"", "de_DE", "en_US", "de-DE"},
        {"", "", "de_DE", "de-DE"},
        // No locale at all: no language part, so nothing may match by prefix.
        {nullptr, nullptr, nullptr, "en-US"},
        {"", "", "", "en-US"},
    };
    // Each case's TLocaleEnv is destroyed at the end of its iteration, so the next case starts
    // from the saved environment.
    for (const RCase& c : cases) {
        TLocaleEnv env(c.LcAll, c.LcMessages, c.Lang);
        EXPECT_EQ(T->DetectLanguage(), c.Expected)
            << (c.LcAll ? c.LcAll : "-") << " " << (c.LcMessages ? c.LcMessages : "-") << " "
            << (c.Lang ? c.Lang : "-");
    }
    TLocaleEnv env(nullptr, nullptr, "de_DE");
    // An empty code makes SetLanguage detect the language from the locale, here LANG=de_DE.
    T->SetLanguage("");
    EXPECT_EQ(T->LanguageCode(), "de-DE");
}

TEST(TranslatorPath, DefaultsToThePhraseDatabaseBesideTheProgram)
{
    EXPECT_EQ(TPwTranslate().DatabasePath(), QCoreApplication::applicationDirPath() + "/pwk.lng");
}

TEST_F(TranslatorTest, ExceptionsUseTheGlobalTranslator)
{
    T->SetLanguage("de-DE");
    Translator = T.get();
    // The message is translated when the exception is built. Translator is reset before Message is
    // read, yet the German text remains, and an exception built without a translator keeps its
    // code.
    const TPwException e("Error_Count", {3});
    Translator = nullptr;
    EXPECT_EQ(e.Message(), "Noch 3 Schlüssel");
    EXPECT_EQ(TPwException("Error_Count", {3}).Message(), "Error_Count");
}
