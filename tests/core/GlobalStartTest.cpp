// First starts of real program processes on one settings folder: at the same moment, after a
// kill, and over a settings file that an interrupted start left behind.

#include <memory>
#include <vector>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include "PwFileTestUtil.h"
#include "tests/TestUtil.h"

namespace {

// The input file handed to every batch run, found relative to the test data folder.
QString Order()
{
    return QStringLiteral(PW_TEST_DATA_DIR "/../../examples/office.json");
}

// The batch mode with HOME set to home, started but not waited for.
std::unique_ptr<QProcess> StartBatch(const QString& home, const QString& target)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the display variables are dropped and HOME replaced; the rest of the test's environment
    // passes to the child unchanged.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // With HOME set to a temporary folder, the run's settings file lands at
    // home/.Pellwick/Pellwick.global, the path that SettingsFile builds.
    env.insert(QStringLiteral("HOME"), home);
    p->setProcessEnvironment(env);
    // Merged channels let Finish read error output and normal output together with one readAll.
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(QString::fromUtf8(PW_EXECUTABLE), {QStringLiteral("auto"), Order(), target});
    p->waitForStarted(30000);
    return p;
}

// Exit code and output of a batch run that was allowed to finish.
QString Finish(QProcess& p)
{
    // A two-minute limit, so a hung run fails with "still running" instead of blocking the test.
    if (!p.waitForFinished(120000))
        return QStringLiteral("still running");
    const QString out = QString::fromUtf8(p.readAll()).trimmed();
    // A crash or a non-zero exit code yields the code plus the output, so the failure message
    // shows why.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(out);
    // Success is judged by the output ending in "Ok"; any other output is returned whole so
    // EXPECT_EQ prints it.
    return out.endsWith(QStringLiteral("Ok")) ? QStringLiteral("Ok") : out;
}

QString SettingsFile(const QString& home)
{
    return home + QStringLiteral("/.Pellwick/Pellwick.global");
}

// The settings file is complete: version 7 and the seventeen shipped presets.
void ExpectCompleteSettings(const QString& home, const std::string& what)
{
    // Opens the file with the database class directly, not through the program, so the check does
    // not depend on the program's own reading.
    TMinDatabase_Sqlite3 db;
    db.DatabaseName = SettingsFile(home);
    ASSERT_NO_THROW(db.Open()) << what;
    EXPECT_EQ(pwfiletest::Rows(&db, QStringLiteral("select info_value from info where info_name = 'DatabaseVersion'")),
              QStringList{QStringLiteral("7")})
        << what;
    // Seventeen rows, one for each preset that is shipped with the program.
    EXPECT_EQ(pwfiletest::Rows(&db, QStringLiteral("select count(*) from preset")), QStringList{QStringLiteral("17")})
        << what;
}

void WriteBytes(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An empty QByteArray leaves a zero-length file, which is the "empty file" case below.
    f.write(bytes);
}

} // namespace

TEST(GlobalStart, FirstStartsAtTheSameMomentAllSucceed)
{
    // Eight rounds of eight processes each make 64 first starts, each round on a fresh home so
    // that every run races to create the same settings file.
    const int rounds = 8;
    const int together = 8;
    for (int round = 0; round < rounds; ++round) {
        const pwtest::TempDir home;
        std::vector<std::unique_ptr<QProcess>> runs;
        // All eight are started before any is waited for, so their first starts overlap.
        for (int i = 0; i < together; ++i)
            runs.push_back(StartBatch(home.Path(), home.File(QStringLiteral("out%1.pwk").arg(i))));
        // Each run writes its own output file, so the settings folder is the only thing they
        // share.
        for (int i = 0; i < together; ++i)
            EXPECT_EQ(Finish(*runs[std::size_t(i)]), QStringLiteral("Ok")) << "round " << round << ", run " << i;
        ExpectCompleteSettings(home.Path(), "round " + std::to_string(round));
        // Nothing but the settings file is left in the folder.
        EXPECT_EQ(QDir(home.Path() + QStringLiteral("/.Pellwick")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Pellwick.global")});
    }
}

TEST(GlobalStart, AStartKilledAtAnyMomentLeavesAFolderTheNextStartCanUse)
{
    const int runs = 16;
    for (int i = 0; i < runs; ++i) {
        const pwtest::TempDir home;
        {
            std::unique_ptr<QProcess> p = StartBatch(home.Path(), home.File(QStringLiteral("killed.pwk")));
            // The delay grows by 10 ms a run: run 0 is killed at once and run 15 after 150 ms,
            // hitting different moments of the first start.
            QThread::msleep(quint64(10 * i));
            p->kill();
            // Waits for the killed process to be gone, so the next start does not overlap with it.
            p->waitForFinished(30000);
        }
        std::unique_ptr<QProcess> next = StartBatch(home.Path(), home.File(QStringLiteral("next.pwk")));
        EXPECT_EQ(Finish(*next), QStringLiteral("Ok")) << "killed after " << 10 * i << " ms";
        ExpectCompleteSettings(home.Path(), "killed after " + std::to_string(10 * i) + " ms");
    }
}

TEST(GlobalStart, ALeftOverSettingsFileIsMadeAnewAndKeptAsideWhenItHoldsAnything)
{
    struct Case
    {
        const char* What;
        QByteArray Bytes; // written as the settings file (when Sql is empty)
        const char* Sql;  // or statements run on a new database file
        bool KeptAside;
    };
    // Only the zero-length file is replaced without a kept-aside copy; the other three cases hold
    // something and must survive as .damaged.
    const Case cases[] = {
        {"empty file", QByteArray(), "", false},
        {"not a database", QByteArray("these are not settings"), "", true},
        {"database without tables", QByteArray(), "create table t(x); drop table t", true},
        {"info table without rows", QByteArray(), "create table info(info_name text primary key, info_value text)",
         true},
    };
    for (const Case& c : cases) {
        const pwtest::TempDir home;
        // The folder is made by hand so that the left-over file is in place before the program's
        // first start.
        ASSERT_TRUE(QDir().mkdir(home.Path() + QStringLiteral("/.Pellwick")));
        const QString name = SettingsFile(home.Path());
        // A non-empty Sql selects the database route. "create table t(x); drop table t" splits at
        // ';' into two statements and leaves a valid database file with no tables in it.
        if (*c.Sql) {
            TMinDatabase_Sqlite3 db;
            db.DatabaseName = name;
            db.CreateDatabase();
            for (const QString& sql : QString::fromLatin1(c.Sql).split(QLatin1Char(';')))
                db.ExecSQL(sql);
        } else {
            WriteBytes(name, c.Bytes);
        }
        // A snapshot taken before the start, compared byte for byte with the .damaged copy
        // afterwards.
        const QByteArray before = pwtest::ReadAll(name);
        std::unique_ptr<QProcess> p = StartBatch(home.Path(), home.File(QStringLiteral("out.pwk")));
        EXPECT_EQ(Finish(*p), QStringLiteral("Ok")) << c.What;
        ExpectCompleteSettings(home.Path(), c.What);
        EXPECT_EQ(QFile::exists(name + QStringLiteral(".damaged")), c.KeptAside) << c.What;
        if (c.KeptAside) {
            // The kept-aside copy must hold exactly the bytes that were there before the start.
            EXPECT_EQ(pwtest::ReadAll(name + QStringLiteral(".damaged")), before) << c.What;
        }
    }
}
