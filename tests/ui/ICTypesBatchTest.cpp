/*
 * Codes a small order in batch mode for each interchangeable-core and 7x7 type and checks the
 * result on its own terms. For every type, CheckCoded writes the order, runs the program with
 * "auto" under a throwaway HOME, then reads the saved file through the sqlite3 tool. A key must
 * open exactly the locks it is linked to. For core types, the control code must also lift every
 * core while no ordinary key does. The last type needs a preset inserted into the global settings
 * file that the earlier runs created in the shared HOME.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "tests/TestUtil.h"

// Batch-mode coding of the interchangeable-core and 7x7 types, checked from the saved file with the sqlite3 tool
// and a reading of the pinning that does not use the program.
namespace {

// Output is split into rows on newlines and into columns on '|', sqlite3's default list separator.
// A stored value that contains newlines therefore comes back as several rows, which the info
// reader in ReadSystem joins again.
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

// Runs the program with the given settings folder, so that a preset stored there is found.
pwtest::ProcessResult Run(const QStringList& args, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing the display variables makes the program run without a window system. If the run
    // exceeds two minutes, the process is killed and an empty result is returned.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert(QStringLiteral("HOME"), home);
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(PW_EXECUTABLE), args);
    pwtest::ProcessResult r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.ExitCode = p.exitCode();
    r.StdOut = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

// A top master key, two masters, three change keys under each, one lock per change key.
QByteArray Order(const QString& presetId)
{
    // The order has nine keys and six locks. Each lock is linked to its change key, its master and
    // TMK, which makes 18 links. So K11 opens only L11, MK1 opens L11 to L13, and TMK opens all
    // six.
    QStringList keys{"{\"Number\": \"TMK\"}"}, locks, links;
    for (int m = 1; m <= 2; ++m) {
        keys << QStringLiteral("{\"Number\": \"MK%1\"}").arg(m);
        for (int c = 1; c <= 3; ++c) {
            const QString n = QStringLiteral("%1%2").arg(m).arg(c);
            keys << QStringLiteral("{\"Number\": \"K%1\"}").arg(n);
            locks << QStringLiteral("{\"Number\": \"L%1\"}").arg(n);
            for (const QString& key : {QStringLiteral("K") + n, QStringLiteral("MK%1").arg(m), QStringLiteral("TMK")})
                links << QStringLiteral("{\"KeyNumber\": \"%1\", \"LockNumber\": \"L%2\"}").arg(key, n);
        }
    }
    return QStringLiteral("{\"PresetId\": \"%1\", \"Keys\": [%2], \"Locks\": [%3], \"Links\": [%4]}")
        .arg(presetId, keys.join(','), locks.join(','), links.join(','))
        .toUtf8();
}

// Returns the trimmed text after "name=" on the first matching line, so "ICGap=2" gives "2". A
// missing name gives an empty string, which toInt reads as 0.
QString Setting(const QString& row, const QString& name)
{
    for (const QString& line : row.split('\n'))
        if (line.startsWith(name + '='))
            return line.mid(name.size() + 1).trimmed();
    return QString();
}

struct RSystem
{
    std::map<QString, QString> Cuts;     // key id -> bitting
    std::map<QString, QString> Pinnings; // lock id -> pinning
    // Each entry is a (key id, lock id) pair taken from key_lock.
    std::set<std::pair<QString, QString>> Links;
    QString Symbols;
    QString Generic, Core;
};

RSystem ReadSystem(const QString& file)
{
    RSystem s;
    for (const QStringList& row : Sqlite(file, "select key_id, key_cuts from keys"))
        s.Cuts[row[0]] = row.value(1);
    for (const QStringList& row : Sqlite(file, "select lock_id, lock_pinning from locks"))
        s.Pinnings[row[0]] = row.value(1);
    for (const QStringList& row : Sqlite(file, "select key_id, lock_id from key_lock"))
        s.Links.insert({row[0], row[1]});
    // The rows come back split on '|' and on newlines, so they are joined again into one
    // multi-line settings text for Setting to read.
    auto info = [&file](const char* name) {
        const QList<QStringList> rows =
            Sqlite(file, QStringLiteral("select info_value from info where info_name = '%1'").arg(name));
        QStringList lines;
        for (const QStringList& r : rows)
            lines << r.join('|');
        return lines.join('\n');
    };
    s.Generic = info("TSystemType_GenericInline");
    s.Core = info("TSystemType_GenericIC");
    s.Symbols = Setting(s.Generic, "CutSymbols");
    return s;
}

// The key opens the lock with every cut on a line, each cut raised by lift(chamber) (0 on the operating line).
bool Opens(const RSystem& s, const QString& cuts, const QString& pinning, const std::function<int(int)>& lift)
{
    // A cut's depth is its symbol's index in Symbols. Chamber i passes if that chamber's line set
    // holds depth plus lift(i), so with lift 0 a cut '3' in "0123456789" needs 3 there.
    const auto lines = pwtest::PinningLines(pinning);
    if (int(lines.size()) != cuts.size())
        return false;
    for (int i = 0; i < cuts.size(); ++i)
        if (!lines[std::size_t(i)].count(int(s.Symbols.indexOf(cuts[i])) + lift(i)))
            return false;
    return true;
}

void CheckCoded(const char* type, const QString& presetId, const QString& home, bool core)
{
    pwtest::TempDir dir;
    const QString orderFile = dir.File("order.json");
    QFile f(orderFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Order(presetId));
    f.close();
    const QString target = dir.File("out.pwk");
    const pwtest::ProcessResult r = Run({"auto", orderFile, target}, home);
    ASSERT_EQ(r.ExitCode, 0) << type << " " << r.StdOut.toStdString();
    EXPECT_EQ(r.StdOut, "Ok\n");
    EXPECT_EQ(Sqlite(target, "select info_value from info where info_name = 'SystemType'")[0][0], type);

    const RSystem s = ReadSystem(target);
    ASSERT_EQ(s.Cuts.size(), 9u);
    ASSERT_EQ(s.Pinnings.size(), 6u);
    // Checks every key against every lock: a key must open a lock exactly when the pair is linked.
    for (const auto& [key, cuts] : s.Cuts)
        for (const auto& [lock, pinning] : s.Pinnings)
            EXPECT_EQ(Opens(s, cuts, pinning, [](int) { return 0; }), s.Links.count({key, lock}) == 1)
                << type << " key " << cuts.toStdString() << " lock " << pinning.toStdString();
    if (!core)
        return;

    const QString control = Setting(s.Core, "ICControlCode");
    ASSERT_FALSE(control.isEmpty()) << s.Core.toStdString();
    // The index of the last cut symbol, for example 9 for the ten symbols "0123456789".
    const int deepest = int(s.Symbols.size()) - 1;
    const int gap = Setting(s.Core, "ICGap").toInt();
    const int first = Setting(s.Core, "ICFirstChamber").toInt();
    int last = Setting(s.Core, "ICLastChamber").toInt();
    // A value below 3, which includes a missing setting read as 0, means the lift covers every
    // chamber of the control code.
    if (last < 3)
        last = control.size();
    // Chambers are counted from 0 here but the settings count from 1. With ICFirstChamber=2 and
    // ICLastChamber=5, chambers 1 to 4 are raised by deepest + gap, which is 9 when ICGap is
    // absent.
    auto controlLift = [&](int chamber) { return chamber + 1 >= first && chamber + 1 <= last ? deepest + gap : 0; };
    for (const auto& [lock, pinning] : s.Pinnings)
        EXPECT_TRUE(Opens(s, control, pinning, controlLift))
            << type << " control " << control.toStdString() << " lock " << pinning.toStdString();
    for (const auto& [key, cuts] : s.Cuts) {
        // No ordinary key may equal the control code, and none may open any lock with the control
        // lift applied.
        EXPECT_NE(cuts, control) << type;
        for (const auto& [lock, pinning] : s.Pinnings)
            EXPECT_FALSE(Opens(s, cuts, pinning, controlLift))
                << type << " key " << cuts.toStdString() << " lifts the core of " << pinning.toStdString();
    }
}

} // namespace

TEST(ICTypesBatch, EveryTypeCodesFromAnOrder)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "the sqlite3 tool is not installed";
    // One HOME serves all three runs, so the global settings file written by the earlier runs
    // exists for the stored preset.
    pwtest::TempDir home;
    CheckCoded("Inline_GenericIC", QStringLiteral("-1002"), home.Path(), true);
    CheckCoded("Inline_7x7", QStringLiteral("Inline_7x7"), home.Path(), false);

    // Corbin Russwin cores come without a built-in preset: a stored one of the user's.
    const QString global = home.File(".Pellwick/Pellwick.global");
    ASSERT_TRUE(QFile::exists(global));
    Sqlite(global, "insert into preset(preset_id, preset_class, preset_name, preset_data) values(500, "
                   "'Inline_CorbinRusswinIC', 'Core', 'NumberPins=6\nCutSymbols=0123456789\nDeepestFirstCut=9\n"
                   "MinCutDiff=2\nMinPinSize=2\nMaxAdjDiff=9\nMaxAlikeAdjCuts=4\nICStackHeight=23\nICFirstChamber=2\n"
                   "ICLastChamber=5')");
    CheckCoded("Inline_CorbinRusswinIC", QStringLiteral("500"), home.Path(), true);
}
