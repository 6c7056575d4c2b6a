#include <gtest/gtest.h>

#include <map>
#include <set>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "tests/TestUtil.h"

namespace {

QString Example(const char* name)
{
    return QStringLiteral(PW_TEST_DATA_DIR "/../../examples/") + QString::fromLatin1(name);
}

QString WriteOrder(const pwtest::TempDir& dir, const QString& name, const QByteArray& text)
{
    QFile f(dir.File(name));
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return f.fileName();
}

// Rows of a query run by the sqlite3 command-line tool, fields split at '|'.
QList<QStringList> Sqlite(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    QList<QStringList> rows;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        rows.append(line.split('|'));
    return rows;
}

// Independent of the program: a key opens a lock when each cut lands on a shear line, the lines of a
// chamber being the running sums of its pin lengths (digit symbols).
bool Opens(const QString& cuts, const QString& pinning)
{
    const QStringList chambers = pinning.split('/');
    if (chambers.size() != cuts.size())
        return false;
    for (int i = 0; i < cuts.size(); ++i) {
        std::set<int> lines;
        int depth = 0;
        for (QChar pin : chambers[i]) {
            if (!pin.isDigit())
                return false;
            depth += pin.digitValue();
            lines.insert(depth);
        }
        if (!lines.count(cuts[i].digitValue()))
            return false;
    }
    return true;
}

} // namespace

TEST(BatchMode, FailuresPrintOneLineAndExitTwo)
{
    pwtest::TempDir dir;
    struct Case
    {
        QStringList Args;
        QString Out;
    };
    const QString badPreset = WriteOrder(dir, "bad.json", R"({"PresetId": "No_Such_Type"})");
    const QString dupKeys =
        WriteOrder(dir, "dup.json", R"({"PresetId": "-1001", "Keys": [{"Number": "K1"}, {"Number": "K1"}]})");
    const QString notJson = WriteOrder(dir, "broken.json", "{\"Keys\": [");
    const Case cases[] = {
        {{"auto"}, "JSON File Name Expected as Parameter 2\n"},
        {{"Auto", dir.File("none.json")}, "JSON file not found\n"},
        {{"auto", badPreset, dir.File("x.pwk")}, "Unknown Preset ID\n"},
        {{"AUTO", dupKeys, dir.File("x.pwk")}, "The key number K1 is already in use\n"},
    };
    for (const Case& c : cases) {
        const pwtest::ProcessResult r = pwtest::RunPellwick(c.Args, dir.Path());
        EXPECT_EQ(r.ExitCode, 2) << c.Args.join(' ').toStdString();
        EXPECT_EQ(r.StdOut, c.Out) << c.Args.join(' ').toStdString();
    }
    const pwtest::ProcessResult r = pwtest::RunPellwick({"auto", notJson}, dir.Path());
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.StdOut.count('\n'), 1);
    EXPECT_FALSE(r.StdOut.startsWith("Ok"));
    EXPECT_FALSE(QFileInfo::exists(dir.File("x.pwk")));
}

TEST(BatchMode, OrderWithoutProjectPathCodesAndWritesNothing)
{
    pwtest::TempDir dir;
    const pwtest::ProcessResult r = pwtest::RunPellwick({"auto", Example("office.json")}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.StdOut, "Ok\n");
    EXPECT_TRUE(QDir(dir.Path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST(BatchMode, SaveIntoMissingFolderPrintsOkThenTheError)
{
    pwtest::TempDir dir;
    const QString target = dir.File("missing/out.pwk");
    const pwtest::ProcessResult r = pwtest::RunPellwick({"auto", Example("office.json"), target}, dir.Path());
    EXPECT_EQ(r.ExitCode, 2);
    const QStringList lines = r.StdOut.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.StdOut.toStdString();
    EXPECT_EQ(lines[0], "Ok");
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(BatchMode, SavedProjectsOpenExactlyTheirLinkedLocks)
{
    for (const char* example : {"office.json", "two-wings.json"}) {
        pwtest::TempDir dir;
        const QString target = dir.File("out.pwk");
        const pwtest::ProcessResult r = pwtest::RunPellwick({"auto", Example(example), target}, dir.Path());
        ASSERT_EQ(r.ExitCode, 0) << example << r.StdOut.toStdString();
        EXPECT_EQ(r.StdOut, "Ok\n");

        std::map<QString, QString> cuts, pinnings;
        std::set<QString> distinct;
        for (const QStringList& row : Sqlite(target, "select key_id, key_cuts from keys")) {
            cuts[row[0]] = row.value(1);
            EXPECT_FALSE(row.value(1).isEmpty()) << example;
            distinct.insert(row.value(1));
        }
        EXPECT_EQ(distinct.size(), cuts.size()) << example;
        for (const QStringList& row : Sqlite(target, "select lock_id, lock_pinning from locks")) {
            pinnings[row[0]] = row.value(1);
            EXPECT_FALSE(row.value(1).isEmpty()) << example;
        }
        std::set<std::pair<QString, QString>> links;
        for (const QStringList& row : Sqlite(target, "select key_id, lock_id from key_lock"))
            links.insert({row[0], row[1]});
        ASSERT_FALSE(links.empty());
        for (const auto& [key, keyCuts] : cuts)
            for (const auto& [lock, pinning] : pinnings)
                EXPECT_EQ(Opens(keyCuts, pinning), links.count({key, lock}) == 1)
                    << example << " key " << key.toStdString() << " " << keyCuts.toStdString() << " lock "
                    << lock.toStdString() << " " << pinning.toStdString();

        EXPECT_EQ(Sqlite(target, "select count(*) from hardware")[0][0], "2");
        EXPECT_FALSE(Sqlite(target, "select info_value from info where info_name = 'JSON'").isEmpty());
        EXPECT_EQ(Sqlite(target, "select info_value from info where info_name = 'SystemType'")[0][0],
                  "Inline_Generic");
    }
}
