#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "keying/uGenericInlineEngine.h"
#include "keying/uShearLines.h"

namespace enginetest {

// Rules of a small system: symbols 0..deepest, master key given as digits.
inline pwcoding::TCodingRules MakeRules(const std::string& master, int deepest = 5, int minCutDiff = 2, int maxAdj = 5,
                                        int maxAlike = 3, int minPinSize = 1)
{
    pwcoding::TCodingRules r;
    r.NumberPins = int(master.size());
    r.DeepestCut = deepest;
    r.DeepestFirstCut = deepest;
    r.MinCutDiff = minCutDiff;
    r.MinPinSize = minPinSize;
    r.MaxAdjDiff = maxAdj;
    r.MaxAlikeAdjCuts = maxAlike;
    for (char c : master)
        r.MasterCuts.push_back(std::uint8_t(c - '0'));
    r.MasterKeyText = QString::fromStdString(master);
    // Descending order: the last chamber changes first.
    for (int rank = 0; rank < r.NumberPins; ++rank)
        r.RankChamber.push_back(r.NumberPins - 1 - rank);
    return r;
}

inline pwcoding::TCutArray Digits(const std::string& s)
{
    pwcoding::TCutArray c;
    for (char ch : s)
        c.push_back(std::uint8_t(ch - '0'));
    return c;
}

inline std::string Text(const pwcoding::TCutArray& cuts)
{
    std::string s;
    for (auto c : cuts)
        s += char(c < 10 ? '0' + c : 'A' + c - 10);
    return s;
}

// Reads a pinning text back into the depths of each chamber's shear lines, independently of the
// code that wrote it: bottom pin, then the running sum of the master pins.
inline std::vector<std::set<int>> ParsePinning(const QString& pinning)
{
    std::vector<std::set<int>> chambers;
    for (const QString& part : pinning.split('/')) {
        std::set<int> lines;
        if (part != "!") {
            int depth = 0;
            for (QChar ch : part) {
                const int v = ch.isDigit() ? ch.digitValue() : ch.unicode() - 'A' + 10;
                depth += v;
                lines.insert(depth);
            }
        }
        chambers.push_back(lines);
    }
    return chambers;
}

// Every key opens exactly its linked locks and all bittings are distinct; returns '' or the fault.
inline QString CheckSystem(const std::vector<pwcoding::TCutArray>& cuts, const std::vector<std::vector<int>>& keyLocks,
                           const QStringList& pinnings)
{
    std::set<pwcoding::TCutArray> seen;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        if (cuts[k].empty())
            return QString("key %1 has no bitting").arg(k);
        if (!seen.insert(cuts[k]).second)
            return QString("key %1 repeats bitting %2").arg(k).arg(QString::fromStdString(Text(cuts[k])));
    }
    for (int l = 0; l < int(pinnings.size()); ++l) {
        const auto lines = ParsePinning(pinnings[l]);
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            bool opens = lines.size() <= cuts[k].size();
            for (std::size_t i = 0; opens && i < lines.size(); ++i)
                opens = lines[i].count(cuts[k][i]) > 0;
            bool linked = false;
            for (int x : keyLocks[k])
                linked = linked || x == l;
            if (opens != linked)
                return QString("key %1 %2 lock %3 (%4)")
                    .arg(k)
                    .arg(opens ? "opens unlinked" : "does not open linked")
                    .arg(l)
                    .arg(pinnings[l]);
        }
    }
    return QString();
}

inline QStringList Pinnings(const pwcoding::TCodingResult& r)
{
    QStringList out;
    for (const auto& s : r.LockShear)
        out << pwshear::ShearLinesToPinning(s);
    return out;
}

} // namespace enginetest
