#include <gtest/gtest.h>

#include <dlfcn.h>
#include <map>
#include <set>
#include <zlib.h>
#include <QCryptographicHash>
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
    pwtest::WriteAll(dir.File(name), text);
    return dir.File(name);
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

// Runs a program (the built one by default) with HOME set to home, no display, and extra variables.
pwtest::ProcessResult RunWith(const QStringList& args, const QString& home, const QStringList& extraEnv = {},
                          const QString& program = QStringLiteral(PW_EXECUTABLE))
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", home);
    for (const QString& pair : extraEnv)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    p.start(program, args);
    pwtest::ProcessResult r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.StdOut = QString::fromUtf8(p.readAllStandardOutput());
    r.StdErr = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray Digest(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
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

// A message that holds line breaks (here from a key number) still comes out as one line.
TEST(BatchMode, LineBreaksInAMessageBecomeSpaces)
{
    pwtest::TempDir dir;
    const QString order = WriteOrder(
        dir, "breaks.json", R"({"PresetId": "-1001", "Keys": [{"Number": "K\r\n1"}, {"Number": "K\r\n1"}]})");
    const pwtest::ProcessResult r = pwtest::RunPellwick({"auto", order}, dir.Path());
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.StdOut, "The key number K 1 is already in use\n");
}

// Without a usable SQLite library the program ends in order: one line and exit code 2 in the batch mode, a clean
// exit (its message box answered on the offscreen platform) in the window mode.
TEST(BatchMode, MissingSqliteLibraryIsReportedNotCrashed)
{
    pwtest::TempDir home;
    const QString order = Example("office.json");
    const pwtest::ProcessResult batch = RunWith({"auto", order}, home.Path(), {"PELLWICK_TEST_HIDE_SQLITE3=1"});
    EXPECT_EQ(batch.ExitCode, 2);
    EXPECT_EQ(batch.StdOut, "Failed To Open Sqlite3 Library\n");
    const pwtest::ProcessResult window =
        RunWith({}, home.Path(), {"PELLWICK_TEST_HIDE_SQLITE3=1", "QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(window.ExitCode, 1) << window.StdErr.toStdString();
    EXPECT_EQ(window.StdOut, "");

    // A library beside the program that lacks the entry points comes first and is refused whole.
    Dl_info info{};
    ASSERT_TRUE(dladdr(reinterpret_cast<const void*>(&zlibVersion), &info) && info.dli_fname);
    pwtest::TempDir program;
    ASSERT_TRUE(QFile::copy(QStringLiteral(PW_EXECUTABLE), program.File("pellwick")));
    QFile(program.File("pellwick")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::copy(QFile::decodeName(info.dli_fname), program.File("sqlite3.so")));
    const pwtest::ProcessResult fake = RunWith({"auto", order}, home.Path(), {}, program.File("pellwick"));
    EXPECT_EQ(fake.ExitCode, 2);
    EXPECT_EQ(fake.StdOut, "Missing routine \"sqlite3_free\" in library \"" + program.File("sqlite3.so") + "\"\n");
}

// Only a project is overwritten: any other file at the output path, the settings database above all, is left as
// it was, after "Ok" for the coding.
TEST(BatchMode, ExistingFileThatIsNoProjectIsNotOverwritten)
{
    pwtest::TempDir home;
    const QString order = Example("office.json");
    // A first run makes the settings database (with its presets) and a project.
    const QString project = home.File("office.pwk");
    ASSERT_EQ(RunWith({"auto", order, project}, home.Path()).ExitCode, 0);
    const QString settings = home.File(".Pellwick/Pellwick.global");
    ASSERT_TRUE(QFileInfo::exists(settings));
    const QString text = home.File("notes.txt");
    ASSERT_TRUE(pwtest::WriteAll(text, "keep me\n"));
    const QString otherDb = home.File("other.db");
    Sqlite(otherDb, "create table info (info_name text, info_value text); insert into info values ('A', 'B')");
    for (const QString& target : {settings, text, otherDb}) {
        const QByteArray before = Digest(target);
        const pwtest::ProcessResult r = RunWith({"auto", order, target}, home.Path());
        EXPECT_EQ(r.ExitCode, 2) << target.toStdString();
        const QStringList lines = r.StdOut.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << r.StdOut.toStdString();
        EXPECT_EQ(lines[0], "Ok");
        EXPECT_EQ(lines[1], "The file " + target +
                                " exists and is not a Pellwick project, so it was not overwritten. Choose another "
                                "project file name.");
        EXPECT_EQ(Digest(target), before) << target.toStdString();
    }
    EXPECT_FALSE(Sqlite(settings, "select count(*) from preset where preset_id < 0")[0][0] == "0");

    // A project at that path is replaced, as before.
    Sqlite(project, "delete from keys");
    const pwtest::ProcessResult again = RunWith({"auto", order, project}, home.Path());
    EXPECT_EQ(again.ExitCode, 0) << again.StdOut.toStdString();
    EXPECT_EQ(again.StdOut, "Ok\n");
    EXPECT_NE(Sqlite(project, "select count(*) from keys")[0][0], "0");
}

// Slips in an order that used to pass unseen: a preset id written as a JSON number codes that preset, a key number
// with blanks is the same key, and a link to a key or lock the order lacks is named on standard error (the first
// ten, then a count) while standard output and the exit code stay as they were.
TEST(BatchModeOrderSlips, NumbersBlanksAndMissingLinks)
{
    pwtest::TempDir dir;
    const QByteArray oneLock = R"("PresetId": "-1001", "Keys": [{"Number": "101"}], "Locks": [{"Number": "D1"}])";
    QByteArray manyMissing;
    QStringList manyLines;
    for (int i = 0; i < 13; ++i) {
        manyMissing += R"(, {"KeyNumber": "101", "LockNumber": "M)" + QByteArray::number(i) + "\"}";
        if (i < 10)
            manyLines << QStringLiteral(
                             R"(JSON member "Links" element %1 skipped: the order has no lock "M%2" (key "101"))")
                             .arg(i + 1)
                             .arg(i);
    }
    manyLines << "3 more links skipped";
    struct Case
    {
        const char* Name;
        QByteArray Order;
        int ExitCode;
        const char* Out;
        QStringList Err;        // the lines on standard error
        const char* SystemType; // of the saved project, or nullptr when none may be saved
        const char* Links;      // links in the saved project
    };
    const Case cases[] = {
        {"condor", R"({"PresetId": -1005, "Keys": [{"Number": 101}]})", 0, "Ok\n", {}, "MCH_Condor", "0"},
        {"blanks",
         R"({"PresetId": "-1001", "Keys": [{"Number": "101"}, {"Number": "101 "}]})",
         2,
         "The key number 101 is already in use\n",
         {},
         nullptr,
         nullptr},
        {"typo",
         "{" + oneLock + R"(, "Links": [{"KeyNumber": "101", "LockNumber": "D1"},
                                                  {"KeyNumber": "101", "LockNumber": "DI"}]})",
         0,
         "Ok\n",
         {R"(JSON member "Links" element 1 skipped: the order has no lock "DI" (key "101"))"},
         "Inline_Generic",
         "1"},
        {"many", "{" + oneLock + R"(, "Links": [{"KeyNumber": "101", "LockNumber": "D1"})" + manyMissing + "]}", 0,
         "Ok\n", manyLines, "Inline_Generic", "1"},
        {"none",
         "{" + oneLock + R"(, "Links": [{"KeyNumber": " 101", "LockNumber": "D1 "}]})",
         0,
         "Ok\n",
         {},
         "Inline_Generic",
         "1"},
    };
    for (const Case& c : cases) {
        const QString order = WriteOrder(dir, QString::fromLatin1(c.Name) + ".json", c.Order);
        const QString target = dir.File(QString::fromLatin1(c.Name) + ".pwk");
        const pwtest::ProcessResult r = pwtest::RunPellwick({"auto", order, target}, dir.Path());
        EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Name;
        EXPECT_EQ(r.StdOut, c.Out) << c.Name;
        EXPECT_EQ(r.StdErr.split('\n', Qt::SkipEmptyParts).filter(" skipped"), c.Err)
            << c.Name << ": " << r.StdErr.toStdString();
        if (!c.SystemType) {
            EXPECT_FALSE(QFileInfo::exists(target)) << c.Name;
            continue;
        }
        if (!QFileInfo::exists(target)) {
            ADD_FAILURE() << c.Name << ": no project saved";
            continue;
        }
        EXPECT_EQ(Sqlite(target, "select info_value from info where info_name = 'SystemType'").value(0).value(0),
                  c.SystemType)
            << c.Name;
        EXPECT_EQ(Sqlite(target, "select count(*) from key_lock").value(0).value(0), c.Links) << c.Name;
    }
}

// An order with more keys than its preset has bittings for cannot be coded with any master key. The batch mode,
// which draws its master keys itself, says how many it tried and what to change in the order, never to enter a
// master key or to generate one.
TEST(BatchMode, OrderBeyondItsPresetIsAdvisedOnTheOrder)
{
    pwtest::TempDir home;
    // A first run makes the settings database; a preset of two chambers of four depths goes into it.
    ASSERT_EQ(RunWith({"auto", Example("office.json")}, home.Path()).ExitCode, 0);
    const QString settings = home.File(".Pellwick/Pellwick.global");
    Sqlite(settings, "insert into preset(preset_class, preset_name, preset_data) values('Inline_Generic', 'Tiny', "
                     "'NumberPins=2\nCutSymbols=0123\nDeepestFirstCut=3\nMinCutDiff=1\nMinPinSize=1\nMaxAdjDiff=3\n"
                     "MaxAlikeAdjCuts=2')");
    const QString preset =
        Sqlite(settings, "select preset_id from preset where preset_name = 'Tiny'").value(0).value(0);
    ASSERT_FALSE(preset.isEmpty());
    QByteArray order = R"({"PresetId": ")" + preset.toUtf8() + R"(", "Keys": [{"Number": "TMK"})";
    QByteArray locks;
    QByteArray links;
    for (int i = 0; i < 20; ++i) {
        const QByteArray n = QByteArray::number(i);
        order += R"(, {"Number": "C)" + n + R"("})";
        locks += QByteArray(i ? ", " : "") + R"({"Number": "L)" + n + R"("})";
        links += QByteArray(i ? ", " : "") + R"({"KeyNumber": "C)" + n + R"(", "LockNumber": "L)" + n +
                 R"("}, {"KeyNumber": "TMK", "LockNumber": "L)" + n + R"("})";
    }
    order += R"(], "Locks": [)" + locks + R"(], "Links": [)" + links + "]}";
    const pwtest::ProcessResult r = RunWith({"auto", WriteOrder(home, "full.json", order)}, home.Path());
    EXPECT_EQ(r.ExitCode, 2);
    const QString line = r.StdOut.trimmed();
    EXPECT_EQ(r.StdOut.count('\n'), 1) << r.StdOut.toStdString();
    EXPECT_TRUE(line.startsWith("All codes are used: the batch mode coded this order with none of the master keys it "
                                "drew ("))
        << line.toStdString();
    EXPECT_TRUE(line.contains("Change the order")) << line.toStdString();
    EXPECT_FALSE(line.contains("enter one")) << line.toStdString();
    EXPECT_FALSE(line.contains("generate")) << line.toStdString();
}
