/*
 * Builds a keying order as JSON, runs the program's auto mode to write a project file from it,
 * then reads that file's tables back through the sqlite3 command-line tool. Bittings and pinnings
 * are parsed into dimple depths and mask bit sets, so every key can be checked against every lock.
 * The test expects a key to open a lock exactly when the order linked them, with side and top
 * masks taking part.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "tests/TestUtil.h"

namespace {

// Rows of a query run by the sqlite3 command-line tool, fields split at '|'.
QList<QStringList> Sqlite(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    // The wait is bounded at 30 seconds, and a non-zero exit only fails the expectation, so the
    // rows read so far are still returned; empty output gives an empty list.
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    QList<QStringList> rows;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        rows.append(line.split('|'));
    return rows;
}

// A Mottura bitting as this test reads it: digit dimples, side letters A-D, top letters W-Z.
struct TBitting
{
    std::vector<int> Dimples;
    int Side = 0;
    int Top = 0;
    bool Ok = true;
};

TBitting ReadBitting(const QString& text)
{
    TBitting b;
    for (QChar c : text) {
        // Letters become bits, A as bit 0 up to D as bit 3 and likewise W to Z, so "13024ABCDWXYZ"
        // gives Dimples {1,3,0,2,4}, Side 15 and Top 15. Any other character clears Ok but reading
        // goes on.
        if (c >= 'A' && c <= 'D')
            b.Side |= 1 << (c.unicode() - 'A');
        else if (c >= 'W' && c <= 'Z')
            b.Top |= 1 << (c.unicode() - 'W');
        else if (c.isDigit())
            b.Dimples.push_back(c.digitValue());
        else
            b.Ok = false;
    }
    return b;
}

// A lock's pinning: dimple chambers of pin lengths, "^" top pins, "^" side pins.
struct TPinning
{
    std::vector<std::set<int>> Lines;
    int Top = -1;
    int Side = -1;
};

TPinning ReadPinning(const QString& text)
{
    TPinning p;
    const QStringList parts = text.split('^');
    // Pin lengths in a chamber are summed as they come, so each shear line is a running depth:
    // chamber "12" gives lines {1,3}.
    for (const QString& chamber : parts[0].split('/')) {
        std::set<int> lines;
        int depth = 0;
        for (QChar pin : chamber)
            if (pin.isDigit()) {
                depth += pin.digitValue();
                lines.insert(depth);
            }
        p.Lines.push_back(lines);
    }
    if (parts.size() == 3) {
        p.Top = parts[1].toInt();
        p.Side = parts[2].toInt();
    }
    return p;
}

bool DimplesFit(const TBitting& key, const TPinning& lock)
{
    // Every dimple must land on one of the shear lines of its own chamber, and a key with a
    // different dimple count never fits.
    if (key.Dimples.size() != lock.Lines.size())
        return false;
    for (std::size_t i = 0; i < key.Dimples.size(); ++i)
        if (!lock.Lines[i].count(key.Dimples[i]))
            return false;
    return true;
}

bool MasksFit(const TBitting& key, const TPinning& lock)
{
    // Every mask pin the lock has must be present on the key, and extra key pins do no harm: a
    // lock Side of 5 passes a key Side of 7 but not one of 4.
    return (key.Side & lock.Side) == lock.Side && (key.Top & lock.Top) == lock.Top;
}

// Two wings under a top master key; each wing a master over four doors with a change key each, and a key
// for the two stores, one in each wing.
QByteArray Order()
{
    // Counts the checks rely on: 12 keys (top master, two wing masters, eight door keys, STORES),
    // 8 locks, and 26 links (three per door plus two for STORES).
    QJsonArray keys, locks, links;
    auto link = [&links](const QString& key, const QString& lock) {
        links.append(QJsonObject{{"KeyNumber", key}, {"LockNumber", lock}});
    };
    keys.append(QJsonObject{{"Number", "TMK"}, {"Description", "Top master"}});
    for (const char* wing : {"A", "B"}) {
        const QString master = QStringLiteral("MK-") + wing;
        keys.append(QJsonObject{{"Number", master}, {"Description", "Wing master"}});
        for (int d = 1; d <= 4; ++d) {
            const QString door = QString::fromLatin1(wing) + QString::number(d);
            locks.append(QJsonObject{{"Number", door}, {"Description", "Door"}});
            keys.append(QJsonObject{{"Number", "K-" + door}, {"Description", "Door key"}});
            link("TMK", door);
            link(master, door);
            link("K-" + door, door);
        }
    }
    keys.append(QJsonObject{{"Number", "STORES"}, {"Description", "Both stores"}});
    link("STORES", "A4");
    link("STORES", "B4");
    const QJsonObject order{{"PresetId", "MotturaC28"}, {"Keys", keys}, {"Locks", locks}, {"Links", links}};
    return QJsonDocument(order).toJson();
}

} // namespace

TEST(MotturaBatch, CodedOrderOpensExactlyTheLinkedLocksMasksIncluded)
{
    pwtest::TempDir dir;
    const QString order = dir.File("mottura.json");
    ASSERT_TRUE(pwtest::WriteAll(order, Order()));
    const QString target = dir.File("out.pwk");
    const pwtest::ProcessResult r = pwtest::RunPellwick({"auto", order, target}, dir.Path());
    ASSERT_EQ(r.ExitCode, 0) << r.StdOut.toStdString() << r.StdErr.toStdString();
    EXPECT_EQ(r.StdOut, "Ok\n");

    EXPECT_EQ(Sqlite(target, "select info_value from info where info_name = 'SystemType'")[0][0], "MotturaC28");
    std::map<QString, TBitting> keys;
    std::set<QString> distinct;
    for (const QStringList& row : Sqlite(target, "select key_id, key_cuts from keys")) {
        const TBitting b = ReadBitting(row.value(1));
        EXPECT_TRUE(b.Ok && b.Dimples.size() == 5) << row.value(1).toStdString();
        keys[row[0]] = b;
        distinct.insert(row.value(1));
    }
    ASSERT_EQ(keys.size(), 12u);
    // No two keys may share a bitting.
    EXPECT_EQ(distinct.size(), keys.size());
    std::map<QString, TPinning> locks;
    for (const QStringList& row : Sqlite(target, "select lock_id, lock_pinning from locks")) {
        locks[row[0]] = ReadPinning(row.value(1));
        EXPECT_GE(locks[row[0]].Top, 0) << row.value(1).toStdString();
    }
    ASSERT_EQ(locks.size(), 8u);
    std::set<std::pair<QString, QString>> links;
    for (const QStringList& row : Sqlite(target, "select key_id, lock_id from key_lock"))
        links.insert({row[0], row[1]});
    ASSERT_EQ(links.size(), 26u);

    int keptOutByMasks = 0;
    for (const auto& [key, bitting] : keys)
        for (const auto& [lock, pinning] : locks) {
            const bool dimples = DimplesFit(bitting, pinning);
            // Dimples and masks together must fit exactly the pairs the order linked, in both
            // directions.
            EXPECT_EQ(dimples && MasksFit(bitting, pinning), links.count({key, lock}) == 1)
                << "key " << key.toStdString() << " lock " << lock.toStdString();
            keptOutByMasks += dimples && !MasksFit(bitting, pinning);
        }
    // The masks take part: some keys fit a lock's dimples and are kept out by its side or top pins alone.
    EXPECT_GT(keptOutByMasks, 0);
}
