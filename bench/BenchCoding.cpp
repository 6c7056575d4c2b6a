/*
 * Benchmarks the coding engine pwcoding::CodeSystem on generated systems, and the shear-line
 * phantom search, recording each time and check in the shared Targets. BuildSystem and BuildOrder
 * make the inputs; RunCoding and RunScaling time CodeSystem and check each result through Verify.
 * RunPhantoms times the indexed phantom search against an expected count. main runs B1, a
 * seven-pin B2 timed until it ends, and an eight-pin B2 whose result feeds the B3 phantom runs and
 * the B4 repinning. It then runs the scaling figures and the class benchmarks; the argument
 * "scale" runs the scaling alone, and any other first argument is passed on as a project path.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "data/uPwException.h"
#include "keying/uGenericInlineEngine.h"
#include "keying/uGenericInlinePhantoms.h"
#include "keying/uShearLines.h"

#include "bench/BenchClass.h"
#include "bench/BenchTargets.h"

namespace {

using benchtargets::Targets;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Depths 0-9 on every pin. The master key takes the first pins cuts of 2,4,6,1,3,5,2,4, with its
// text made of the same digits. Rank r maps to chamber pins-1-r, so with eight pins rank 0 is
// chamber 7. For more than eight pins resize pads the master with zeros, which BuildOrder then
// overwrites.
pwcoding::TCodingRules BenchRules(int pins)
{
    pwcoding::TCodingRules r;
    r.NumberPins = pins;
    r.DeepestCut = 9;
    r.ShallowestCut = 0;
    r.DeepestFirstCut = 9;
    r.MinCutDiff = 2;
    r.MinPinSize = 2;
    r.MaxAdjDiff = 6;
    r.MaxAlikeAdjCuts = 2;
    r.MasterCuts = {2, 4, 6, 1, 3, 5, 2, 4};
    r.MasterCuts.resize(std::size_t(pins));
    for (auto c : r.MasterCuts)
        r.MasterKeyText += QChar('0' + c);
    for (int rank = 0; rank < r.NumberPins; ++rank)
        r.RankChamber.push_back(r.NumberPins - 1 - rank);
    return r;
}

// A top master key, masters and change keys under each; one lock per change key.
pwcoding::TCodingInput BuildSystem(int masters, int changesPerMaster, int pins = 7)
{
    pwcoding::TCodingInput in;
    in.Rules = BenchRules(pins);
    in.LockCount = masters * changesPerMaster;
    // Key IDs and orders count from 1 in the order keys are added, while locks are 0-based
    // indices. The top master comes first with every lock, then each master ahead of its own
    // change keys: 10 masters of 100 give 1,011 keys and 1,000 locks.
    auto add = [&](std::vector<int> locks) {
        pwcoding::TCodingKey k;
        k.Id = std::int64_t(in.Keys.size()) + 1;
        k.Number = QString::number(k.Id);
        k.Order = int(in.Keys.size()) + 1;
        k.Locks = std::move(locks);
        in.Keys.push_back(std::move(k));
    };
    std::vector<int> all(in.LockCount);
    for (int l = 0; l < in.LockCount; ++l)
        all[l] = l;
    add(all);
    for (int m = 0; m < masters; ++m) {
        std::vector<int> mine;
        for (int c = 0; c < changesPerMaster; ++c)
            mine.push_back(m * changesPerMaster + c);
        add(mine);
        for (int c = 0; c < changesPerMaster; ++c)
            add({m * changesPerMaster + c});
    }
    return in;
}

// A system in the shape of a large order: a top master over masters, optionally sub-masters under each
// master, and change keys each with its own lock; ten pins with five depths in step and no adjacent limits.
pwcoding::TCodingInput BuildOrder(int masters, int subsPerMaster, int changesPerLeaf)
{
    pwcoding::TCodingInput in;
    in.Rules = BenchRules(10);
    in.Rules.MasterCuts = {2, 4, 6, 1, 3, 5, 2, 4, 6, 1};
    in.Rules.MasterKeyText = QStringLiteral("2461352461");
    in.Rules.MaxAdjDiff = 9;
    in.Rules.MaxAlikeAdjCuts = 9;
    // With subsPerMaster zero each master is a single leaf and no sub-master key is added;
    // otherwise each sub-master is a leaf.
    const int leaves = masters * std::max(1, subsPerMaster);
    in.LockCount = leaves * changesPerLeaf;
    auto add = [&](int first, int count) {
        pwcoding::TCodingKey k;
        k.Id = std::int64_t(in.Keys.size()) + 1;
        k.Number = QString::number(k.Id);
        k.Order = int(in.Keys.size()) + 1;
        for (int l = first; l < first + count; ++l)
            k.Locks.push_back(l);
        in.Keys.push_back(std::move(k));
    };
    add(0, in.LockCount);
    // lock advances only as change keys are added, so each master and sub-master key covers
    // exactly the range its change keys then take. 100 masters of 10 subs of 100 give 100,000
    // locks and 1 + 100 × (1 + 10 × 101) = 101,101 keys.
    int lock = 0;
    for (int m = 0; m < masters; ++m) {
        add(lock, std::max(1, subsPerMaster) * changesPerLeaf);
        for (int s = 0; s < std::max(1, subsPerMaster); ++s) {
            if (subsPerMaster > 0)
                add(lock, changesPerLeaf);
            for (int c = 0; c < changesPerLeaf; ++c)
                add(lock++, 1);
        }
    }
    return in;
}

// One lock list per key, in key order; both builders add locks in ascending order, so each list
// comes out sorted.
std::vector<std::vector<int>> Links(const pwcoding::TCodingInput& in)
{
    std::vector<std::vector<int>> out;
    for (const auto& k : in.Keys)
        out.push_back(k.Locks);
    return out;
}

// The run's own results: valid and distinct bittings, no phantom.
bool Verify(const pwcoding::TCodingInput& in, const pwcoding::TCodingResult& r)
{
    // Each bitting is checked against the rules, the first key as the top master. Its cut values
    // become a string so that a repeated bitting shows up as a duplicate in seen.
    std::set<std::string> seen;
    for (std::size_t k = 0; k < r.KeyCuts.size(); ++k) {
        const bool isTop = k == 0;
        if (!in.Rules.IsValidBitting(r.KeyCuts[k], isTop) ||
            !seen.insert(std::string(r.KeyCuts[k].begin(), r.KeyCuts[k].end())).second) {
            std::printf("  FAULT: key %zu has an invalid or repeated bitting\n", k);
            return false;
        }
    }
    // Then the shear-line search must flag no key at all.
    const std::vector<bool> phantoms =
        pwshear::FindPhantomKeys(in.Rules.NumberPins, in.LockCount, r.KeyCuts, Links(in));
    const auto n = std::count(phantoms.begin(), phantoms.end(), true);
    if (n) {
        std::printf("  FAULT: %ld phantom keys\n", long(n));
        return false;
    }
    return true;
}

// On success out holds the result, which main reuses for B3 and B4; on EPwError out is left as it
// was and the failure is recorded.
void RunCoding(const char* name, int masters, int changes, int pins, double target, pwcoding::TCodingResult& out)
{
    const pwcoding::TCodingInput in = BuildSystem(masters, changes, pins);
    const auto t0 = Clock::now();
    try {
        out = pwcoding::CodeSystem(in);
    } catch (const EPwError& e) {
        std::printf("%s: coding failed: %s\n", name, qPrintable(e.Message()));
        Targets().Holds(std::string(name) + " codes", false, e.what());
        return;
    }
    const double s = Seconds(t0);
    std::printf(
        "%s (engine, %d pins): %zu keys, %d locks: coded in %.3f s (target %.1f s), %lld candidates, strategy %d\n",
        name, pins, in.Keys.size(), in.LockCount, s, target, static_cast<long long>(out.Candidates), out.Strategy);
    const bool ok = Verify(in, out);
    std::printf("  results %s\n", ok ? "checked: valid, distinct, no phantoms" : "WRONG");
    Targets().Holds(std::string(name) + " results valid, distinct, without phantoms", ok, "wrong");
    Targets().AtMost(std::string(name) + " engine coding time", s, target, "s");
}

// Coding time of orders of about 10k, 30k and 100k keys (the best of three runs) and the growth exponent
// between the sizes; run it on one core (taskset -c 0) for figures that compare.
void RunScaling(double target100k)
{
    // Each shape is coded at 10, 30 and 100 masters, roughly 10k, 30k and 100k keys.
    struct TShape
    {
        const char* Name;
        int Subs;
        int Changes;
    };
    for (const TShape shape : {TShape{"masters with 1000 change keys", 0, 1000},
                               TShape{"masters with 10 sub-masters of 100 change keys", 10, 100}}) {
        std::printf("S (engine, 10 pins): %s\n", shape.Name);
        double lastSeconds = 0;
        std::size_t lastKeys = 0;
        for (const int masters : {10, 30, 100}) {
            const pwcoding::TCodingInput in = BuildOrder(masters, shape.Subs, shape.Changes);
            const std::string label = std::string("S ") + shape.Name + ", " + std::to_string(masters) + " masters";
            // The first run, as a user meets it (fresh memory), and the best of three, which other work on the
            // machine disturbs least: the growth exponent is taken from the best.
            pwcoding::TCodingResult r;
            double first = 0;
            double s = 0;
            try {
                for (int run = 0; run < 3; ++run) {
                    const auto t0 = Clock::now();
                    r = pwcoding::CodeSystem(in);
                    // s ends as the best of the three times and first as the first run's own time.
                    // r keeps the last run's result, and that is the one verified.
                    s = run == 0 ? Seconds(t0) : std::min(s, Seconds(t0));
                    if (run == 0)
                        first = s;
                }
            } catch (const EPwError& e) {
                std::printf("  %zu keys: coding failed: %s\n", in.Keys.size(), qPrintable(e.Message()));
                Targets().Holds(label + ", codes", false, e.what());
                // After a failure lastKeys and lastSeconds still hold the last coded size, so the
                // next exponent is taken against that.
                continue;
            }
            std::printf("  %3d masters, %6zu keys: coded in %.3f s (first run %.3f s), %lld candidates, strategy %d",
                        masters, in.Keys.size(), s, first, static_cast<long long>(r.Candidates), r.Strategy);
            if (lastKeys > 0 && lastSeconds > 0 && s > 0)
                std::printf(", growth exponent %.2f",
                            std::log(s / lastSeconds) / std::log(double(in.Keys.size()) / double(lastKeys)));
            if (masters == 100)
                std::printf(" (target %.1f s)", target100k);
            std::printf("\n");
            Targets().Holds(label + ", results", Verify(in, r), "wrong");
            // Only the first run at 100 masters has a time target; the best times serve the
            // exponents.
            if (masters == 100)
                Targets().AtMost(label + ", first run", first, target100k, "s");
            lastSeconds = s;
            lastKeys = in.Keys.size();
        }
    }
}

// Times the indexed search and compares the number of flagged keys with expected, with a 0.5 s
// target.
void RunPhantoms(const char* name, const pwcoding::TCodingInput& in, const std::vector<pwcoding::TCutArray>& cuts,
                 const std::vector<std::vector<int>>& links, long expected)
{
    const auto t0 = Clock::now();
    const std::vector<bool> phantoms = FindPhantomKeysByIndex(in.Rules.NumberPins, in.LockCount, cuts, links);
    const double s = Seconds(t0);
    const long n = long(std::count(phantoms.begin(), phantoms.end(), true));
    std::printf("%s: phantom search %.4f s (target 0.5 s), %ld phantom keys (expected %ld)\n", name, s, n, expected);
    Targets().Holds(std::string(name) + " finds the phantoms", n == expected,
                    std::to_string(n) + " found, " + std::to_string(expected) + " expected");
    Targets().AtMost(std::string(name) + " time", s, 0.5, "s");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // "scale" runs the scaling figures alone.
    if (argc > 1 && QByteArray(argv[1]) == "scale") {
        RunScaling(1.5);
        return Targets().Finish();
    }
    pwcoding::TCodingResult b1;
    RunCoding("B1", 10, 100, 7, 1.0, b1);
    // With 7 pins and in-step depths 0-9 the 20 masters take three chambers, which leaves at most
    // 4^4 change keys per master: the run must end with "Error_AllCodesUsed".
    {
        // The seven-pin B2 catches any TPwException and prints its code; only the time until the
        // run ends is a target.
        const pwcoding::TCodingInput in = BuildSystem(20, 250, 7);
        const auto t0 = Clock::now();
        QString error;
        try {
            pwcoding::CodeSystem(in);
        } catch (const TPwException& e) {
            error = e.Code();
        }
        const double s = Seconds(t0);
        std::printf("B2 (engine, 7 pins): %zu keys: %s after all strategies in %.3f s (target 10 s)\n", in.Keys.size(),
                    error.isEmpty() ? "coded" : qPrintable(error), s);
        Targets().AtMost("B2 (7 pins) time to run out of codes", s, 10.0, "s");
    }
    pwcoding::TCodingResult b2;
    RunCoding("B2 with 8 pins", 20, 250, 8, 10.0, b2);
    RunScaling(1.5);
    RunClassBenchmarks(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());

    // in2 is rebuilt in the same shape as the eight-pin B2, so its key indices match b2.KeyCuts. A
    // failed coding leaves b2 empty, and then B3 and B4 are skipped.
    const pwcoding::TCodingInput in2 = BuildSystem(20, 250, 8);
    if (!Targets().Holds("B2 with 8 pins coded, for B3 and B4", b2.KeyCuts.size() == in2.Keys.size(),
                         "not coded: B3 and B4 skipped"))
        return Targets().Finish();
    std::vector<std::vector<int>> links = Links(in2);
    // Links as coded: no phantom is expected.
    RunPhantoms("B3 (engine search, 8 pins)", in2, b2.KeyCuts, links, 0);
    // Planted cross-keyed links: a change key linked to a lock of another master; the pinning is
    // rebuilt with the link, so the keys of that lock's master now open the planted key's lock.
    {
        std::vector<std::vector<int>> planted = links;
        const int changesPerMaster = 250;
        // key index of change key c of master m: 1 + m * (changesPerMaster + 1) + 1 + c
        const int plantedKeys[][2] = {{0, 3}, {5, 10}, {12, 200}};
        for (const auto& p : plantedKeys) {
            // Each master's block is 251 keys after the top master. {5, 10} gives key 1 + 5 × 251
            // + 1 + 10 = 1267, linked to lock 6 × 250 + 10 = 1510, change 10 of master 6; % 20
            // wraps the last master to the first.
            const int key = 1 + p[0] * (changesPerMaster + 1) + 1 + p[1];
            const int foreignLock = ((p[0] + 1) % 20) * changesPerMaster + p[1];
            planted[key].push_back(foreignLock);
            // Kept sorted, since the binary search below needs it.
            std::sort(planted[key].begin(), planted[key].end());
        }
        // The count by plain loops over every key and lock.
        long expected = 0;
        // Each lock's shear masks gather the cuts of every key linked to it, the planted links
        // included.
        std::vector<pwshear::TShearMasks> shear(std::size_t(in2.LockCount), pwshear::TShearMasks(8, 0));
        for (std::size_t k = 0; k < planted.size(); ++k)
            for (int l : planted[k])
                pwshear::AddCuts(shear[std::size_t(l)], b2.KeyCuts[k]);
        // A key counts once, at the first unlinked lock it fits; the break keeps it from being
        // counted again.
        for (std::size_t k = 0; k < planted.size(); ++k)
            for (int l = 0; l < in2.LockCount; ++l)
                if (!std::binary_search(planted[k].begin(), planted[k].end(), l) &&
                    pwshear::CutsFit(b2.KeyCuts[k], shear[std::size_t(l)])) {
                    ++expected;
                    break;
                }
        // expected must be positive, or the planted run would show nothing.
        Targets().Holds("B3 planted links make phantoms", expected > 0, "none");
        RunPhantoms("B3 planted", in2, b2.KeyCuts, planted, expected);
    }

    // B4: the pinning of every lock from its keys' bittings, as a load does it.
    {
        // The cut texts and the lock-to-keys lists are built before the clock starts. The timed
        // loop turns each text back into cuts and builds every lock's pinning from them.
        std::vector<QString> texts(b2.KeyCuts.size());
        const QString symbols = "0123456789";
        for (std::size_t k = 0; k < texts.size(); ++k)
            for (auto c : b2.KeyCuts[k])
                texts[k] += symbols[c];
        std::vector<std::vector<int>> lockKeys(in2.LockCount);
        for (std::size_t k = 0; k < links.size(); ++k)
            for (int l : links[k])
                lockKeys[l].push_back(int(k));
        const auto t0 = Clock::now();
        QStringList pinnings;
        for (int l = 0; l < in2.LockCount; ++l) {
            pwshear::TShearMasks shear(8, 0);
            for (int k : lockKeys[l]) {
                pwshear::TCutArray cuts;
                for (QChar ch : texts[k])
                    cuts.push_back(std::uint8_t(symbols.indexOf(ch)));
                pwshear::AddCuts(shear, cuts);
            }
            pinnings << pwshear::ShearLinesToPinning(shear);
        }
        const double s = Seconds(t0);
        std::printf("B4 (plain pinning, 8 pins): re-pinned %d locks in %.4f s (target 0.1 s)\n", in2.LockCount, s);
        Targets().AtMost("B4 pinning of every lock", s, 0.1, "s");
    }
    return Targets().Finish();
}
