/*
 * Runs the pw_mklng tool as a separate process on tab-separated phrase sources written into a
 * temporary directory. It then either loads the language file it wrote with TPwTranslate, or
 * checks the tool's exit code and error text. Source and Build share the fixture's TempDir, so
 * every source and the output file live in one directory for the length of one test.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "data/PwTranslate.h"
#include "tests/TestUtil.h"

namespace {

struct RRun
{
    int ExitCode;
    QString Errors;
};

class PhraseBuildTest : public ::testing::Test
{
protected:
    QString Source(const QString& name, const QByteArray& text)
    {
        QFile f(Dir.File(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    }

    RRun Build(const QStringList& sources)
    {
        QProcess p;
        p.start(QStringLiteral(PW_BINARY_DIR "/pw_mklng"), QStringList{Output()} + sources);
        EXPECT_TRUE(p.waitForFinished(30000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
    }

    QString Output() const { return Dir.File("out.lng"); }

    pwtest::TempDir Dir;
};

} // namespace

TEST_F(PhraseBuildTest, BuildsLanguagesAndTextsFromSeveralSources)
{
    const QString a = Source("a.tsv", "# comment\n\nLanguageName\ten-US\tEnglish\r\nKeys\ten-US\tKeys\n"
                                      "Multi\ten-US\tLine one\\nLine two\\tTab \\\\ \\x\n");
    // The German row's bytes are read as UTF-8. A text may be empty, and everything after the
    // second tab, tabs included, is the text.
    const QString b = Source("b.tsv", "Keys\tde-DE\tSchl\xc3\xbcssel\nLanguageName\tde-DE\tDeutsch\n"
                                      "Empty\ten-US\t\nWithTab\ten-US\ta\tb\n");
    const RRun run = Build({a, b});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();

    TPwTranslate t(Output());
    EXPECT_EQ(t.GetLanguages(), "de-DE=Deutsch\r\nen-US=English");
    t.SetLanguage("de-DE");
    EXPECT_EQ(t.Translate("Keys"), "Schlüssel");
    EXPECT_EQ(t.Translate("Multi"), "Line one\nLine two\tTab \\ \\x");
    EXPECT_EQ(t.Translate("Empty"), "");
    EXPECT_EQ(t.Translate("WithTab"), "a\tb");
    EXPECT_TRUE(t.Missing().isEmpty());
}

TEST_F(PhraseBuildTest, FaultySourcesFailWithTheirPlace)
{
    struct RCase
    {
        const char* Name;
        QByteArray Second;
        const char* Message;
    };
    const RCase cases[] = {
        {"duplicate", "x\ten-US\tone\nKeys\ten-US\tagain\n",
         "second.tsv:2: duplicate phrase \"Keys\" for en-US (first defined at first.tsv:1)"},
        {"two fields", "Keys\tde-DE\n", "second.tsv:1: expected code<TAB>language<TAB>text"},
        {"blank code", " \ten-US\tx\n", "second.tsv:1: invalid phrase code \" \""},
        {"no language", "Other\t\tx\n", "second.tsv:1: invalid language \"\""},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The output is removed first, so its absence after a failed build shows that no partial
        // file was left behind.
        QFile::remove(Output());
        const QString first = Source("first.tsv", "Keys\ten-US\tKeys\n");
        const QString second = Source("second.tsv", c.Second);
        const RRun run = Build({first, second});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_TRUE(run.Errors.contains(QString::fromUtf8(c.Message))) << run.Errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Output()));
    }
}
