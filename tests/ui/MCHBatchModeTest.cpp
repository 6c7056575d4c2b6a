/*
 * Runs the program in batch mode on example orders and checks the saved file through the sqlite3
 * tool. Each case swaps the preset of an example order, named by system type or by numeric id, and
 * writes the order into a temporary folder. It runs the "auto" command, then reads the file's
 * info, keys, locks and key_lock tables. Keys and lock pinnings go through the shared test
 * helpers, and every key and lock pair is checked against the links the file stores.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include "keying/uSystemType.h"
#include "tests/TestUtil.h"
#include "tests/keying/MCHTestUtil.h"

namespace {

// Path of a file in the examples folder, found relative to the test data folder fixed at build
// time.
QString Example(const char* name)
{
    return QStringLiteral(PW_TEST_DATA_DIR "/../../examples/") + QString::fromLatin1(name);
}

// An example order with another preset.
QString OrderWithPreset(const pwtest::TempDir& dir, const char* example, const QString& preset)
{
    QFile in(Example(example));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QJsonObject order = QJsonDocument::fromJson(in.readAll()).object();
    // Only PresetId changes; the rest of the example order is written back as read.
    order[QStringLiteral("PresetId")] = preset;
    QFile out(dir.File(QStringLiteral("order.json")));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(order).toJson());
    return out.fileName();
}

// Runs one statement through the sqlite3 tool, waiting up to 30 seconds. It splits the output into
// rows by line and into columns by '|', the tool's default separator. A non-zero exit is reported
// with the tool's error output.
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

// An info row holds name=value lines; returns the text after "name=", or an empty string when the
// row or the name is missing.
QString Setting(const QString& file, const QString& row, const QString& name)
{
    const auto rows = Sqlite(file, QStringLiteral("select info_value from info where info_name = '%1'").arg(row));
    if (rows.isEmpty())
        return QString();
    // A multi-line value comes back as several output lines.
    for (const QStringList& line : rows)
        if (line.value(0).startsWith(name + QLatin1Char('=')))
            return line.value(0).mid(name.size() + 1);
    return QString();
}

} // namespace

TEST(MCHBatchMode, OrdersOfBothTypesAreCodedSoEveryKeyOpensExactlyItsLocks)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "the sqlite3 command-line tool is needed to read the saved file";
    // The preset is named once by its type and once by its id.
    RegisterSystemTypes(); // as the program does at start; registering again changes nothing
    // Maps each built-in preset's system type to its id; a later preset of the same type replaces
    // an earlier one.
    std::map<QString, QString> presetIds;
    for (const RPreset& preset : BuiltInPresets())
        presetIds[preset.SystemType] = QString::number(preset.ID);
    ASSERT_TRUE(presetIds.count("MCH_Matrix") && presetIds.count("MCH_Condor"));

    struct Case
    {
        const char* Example;
        QString Preset;
        QString Type;
    };
    // Each system type is asked for once by name and once by id, across both example orders.
    const Case cases[] = {
        {"office.json", "MCH_Matrix", "MCH_Matrix"},
        {"two-wings.json", presetIds["MCH_Matrix"], "MCH_Matrix"},
        {"office.json", presetIds["MCH_Condor"], "MCH_Condor"},
        {"two-wings.json", "MCH_Condor", "MCH_Condor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Example) + " " + c.Preset.toStdString());
        pwtest::TempDir dir;
        const QString target = dir.File("out.pwk");
        const pwtest::ProcessResult r =
            pwtest::RunPellwick({"auto", OrderWithPreset(dir, c.Example, c.Preset), target}, dir.Path());
        ASSERT_EQ(r.ExitCode, 0) << r.StdOut.toStdString();
        EXPECT_EQ(r.StdOut, "Ok\n");
        EXPECT_EQ(Sqlite(target, "select info_value from info where info_name = 'SystemType'")[0][0], c.Type);
        const bool condor = c.Type == "MCH_Condor";
        const QString symbols = Setting(target, "TSystemType_GenericInline", "CutSymbols");
        // The key checks below parse cuts with these symbols.
        EXPECT_EQ(symbols, condor ? "12345" : "1234567");
        EXPECT_EQ(Setting(target, "TSystemType_GenericInline", "NumberPins"), "5");
        EXPECT_EQ(Setting(target, "TSystemType_GenericInline", "CylinderOrder"), condor ? "FEDCBAG" : "EDBACF");

        std::map<QString, mchtest::RReadKey> keys;
        std::set<QString> distinct;
        for (const QStringList& row : Sqlite(target, "select key_id, key_cuts from keys")) {
            keys[row[0]] = mchtest::ReadKey(row.value(1), symbols, condor);
            EXPECT_TRUE(keys[row[0]].Ok) << row.value(1).toStdString();
            distinct.insert(row.value(1));
        }
        // Keys are mapped by id, so equal sizes mean no two keys share the same cuts.
        EXPECT_EQ(distinct.size(), keys.size());
        std::map<QString, QString> pinnings;
        for (const QStringList& row : Sqlite(target, "select lock_id, lock_pinning from locks")) {
            pinnings[row[0]] = row.value(1);
            EXPECT_EQ(row.value(1).contains('^'), condor) << row.value(1).toStdString();
        }
        std::set<std::pair<QString, QString>> links;
        for (const QStringList& row : Sqlite(target, "select key_id, lock_id from key_lock"))
            links.insert({row[0], row[1]});
        ASSERT_FALSE(links.empty());
        // Each parsed key must open a lock's pinning exactly when the file links the two.
        for (const auto& [key, read] : keys)
            for (const auto& [lock, pinning] : pinnings)
                EXPECT_EQ(mchtest::Opens(read, pinning), links.count({key, lock}) == 1)
                    << "key " << key.toStdString() << " lock " << lock.toStdString() << " "
                    << pinning.toStdString();
    }
}
