// The phantom check of a whole project at 100,000 and 300,000 keys: the search through the index of keys by cuts
// (the one the program runs) against the search by lock bitsets measured in the same run, both on the same coded
// systems with some planted cross-keyed links; then the system type's FindPhantoms, with the longest time between
// two progress reports, on its own and with a busy loop sharing its core. Targets: the same phantoms, the index no
// slower (processor time), a report at least every 0.25 s in both runs.
// Arguments: "small" runs 10,000 and 30,000 keys instead.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "data/uPwException.h"
#include "keying/uGenericInlineEngine.h"
#include "keying/uGenericInlinePhantoms.h"
#include "keying/uShearLines.h"

#include "bench/BenchBusyCore.h"
#include "bench/BenchClass.h"
#include "bench/BenchOrder.h"
#include "bench/BenchTargets.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchclass::Seconds;
using benchorder::CpuSeconds;
using benchtargets::Targets;

// A project in memory that notes when each progress report comes.
class TTimedHost : public benchclass::TBenchHost
{
public:
    // Time of each call to SetProgressPosition; the position itself is ignored, and Run measures
    // the gaps between these times.
    std::vector<Clock::time_point> Reports;
    void SetProgressPosition(qint32) override { Reports.push_back(Clock::now()); }
};

// Builds the coding input as a list of keys: first a top master (Id 1) opening all masters*changes
// locks, then for each master its master key followed by one change key per lock of that master.
// Master m therefore sits at index 1 + m*(changes+1), with its change keys right after it. Each
// key's Number is its Id as text.
pwcoding::TCodingInput Order(int masters, int changes)
{
    pwcoding::TCodingInput in;
    pwcoding::TCodingRules& r = in.Rules;
    r.NumberPins = 10;
    r.DeepestCut = 9;
    r.DeepestFirstCut = 9;
    r.MinCutDiff = 2;
    r.MinPinSize = 2;
    r.MaxAdjDiff = 9;
    r.MaxAlikeAdjCuts = 9;
    r.MasterCuts = {2, 4, 6, 1, 3, 5, 2, 4, 6, 1};
    r.MasterKeyText = QStringLiteral("2461352461");
    // Reversed ranking: rank 0 goes to chamber 9 and rank 9 to chamber 0.
    for (int rank = 0; rank < r.NumberPins; ++rank)
        r.RankChamber.push_back(r.NumberPins - 1 - rank);
    in.LockCount = masters * changes;
    auto add = [&in](std::vector<int> locks) {
        pwcoding::TCodingKey k;
        k.Id = std::int64_t(in.Keys.size()) + 1;
        k.Number = QString::number(k.Id);
        k.Order = int(k.Id);
        k.Locks = std::move(locks);
        in.Keys.push_back(std::move(k));
    };
    std::vector<int> all(std::size_t(in.LockCount));
    for (int l = 0; l < in.LockCount; ++l)
        all[std::size_t(l)] = l;
    add(all);
    for (int m = 0; m < masters; ++m) {
        std::vector<int> mine;
        for (int c = 0; c < changes; ++c)
            mine.push_back(m * changes + c);
        add(mine);
        for (int l : mine)
            add({l});
    }
    return in;
}

void Run(int masters, int changes)
{
    const pwcoding::TCodingInput in = Order(masters, changes);
    const auto c0 = Clock::now();
    pwcoding::TCodingResult coded;
    try {
        coded = pwcoding::CodeSystem(in);
    } catch (const EPwError& e) {
        std::printf("coding failed: %s\n", qPrintable(e.Message()));
        Targets().Holds(std::to_string(in.Keys.size()) + " keys coded", false, e.what());
        return;
    }
    std::printf("%zu keys, %d locks (coded in %.2f s), 40 change keys also linked to a lock of another master:\n",
                in.Keys.size(), in.LockCount, Seconds(c0));
    std::vector<std::vector<int>> links;
    for (const auto& k : in.Keys)
        links.push_back(k.Locks);
    // Plants 40 cross-keyed links. Index 1 + m*(changes+1) + 1 + place is a change key of master
    // m, and it gains the lock at the same place under master (m+1)%masters. For example, with
    // i=1, 100 masters and 999 changes, m=7 and place 13, so key 7015 gains lock 8*999+13=8005.
    // Sorting keeps the changed list ascending like all the others.
    for (int i = 0; i < 40; ++i) {
        const int m = (i * 7) % masters;
        const int key = 1 + m * (changes + 1) + 1 + (i * 13) % changes;
        links[std::size_t(key)].push_back(((m + 1) % masters) * changes + (i * 13) % changes);
        std::sort(links[std::size_t(key)].begin(), links[std::size_t(key)].end());
    }

    // Processor time, not wall time, so that other load on the machine does not weigh on the
    // comparison; both searches get the same cuts and links.
    double t0 = CpuSeconds();
    const std::vector<bool> bitsets = pwshear::FindPhantomKeys(10, in.LockCount, coded.KeyCuts, links);
    const double bitsetSeconds = CpuSeconds() - t0;
    t0 = CpuSeconds();
    const std::vector<bool> indexed = FindPhantomKeysByIndex(10, in.LockCount, coded.KeyCuts, links);
    const double indexSeconds = CpuSeconds() - t0;
    const long found = long(std::count(indexed.begin(), indexed.end(), true));
    const bool same = bitsets == indexed;
    std::printf("  processor time: lock bitsets %.3f s, index of keys by cuts %.3f s (%.2fx the bitsets' time): %ld "
                "phantom keys, %s\n",
                bitsetSeconds, indexSeconds, indexSeconds / std::max(bitsetSeconds, 1e-6), found,
                same ? "the same" : "DIFFERENT");
    const std::string size = std::to_string(in.Keys.size()) + " keys";
    // The planted links must give phantoms, so an empty result fails even when both searches
    // agree.
    Targets().Holds(size + ": the index finds the bitsets' phantoms", same && found > 0,
                    same ? "no phantom found" : "other phantoms");
    // The ratio must be at most 1; the floor of 1e-6 s avoids a division by zero when the bitset
    // search is too quick to measure.
    Targets().AtMost(size + ": the index's time against the bitsets'", indexSeconds / std::max(bitsetSeconds, 1e-6),
                     1.0, "x");

    // The system type's check on the same project, with its progress reports.
    TTimedHost host;
    host.Build(masters, changes);
    // Copies the coded cuts to the host's keys by position, each cut c written as the character
    // '0'+c. The cross links are not added here, which is why this check expects no phantoms.
    for (std::size_t k = 0; k < host.KeyStore.size(); ++k) {
        QString text;
        for (std::uint8_t c : coded.KeyCuts[k])
            text += QChar('0' + c);
        host.KeyStore[k].Cuts = text;
    }
    PSystemType type = CreateSystemType(&TSystemType_GenericInline::ClassInfo, &host);
    auto* t = static_cast<TSystemType_GenericInline*>(type.get());
    t->SetNumberPins(10);
    t->SetCutSymbols(QStringLiteral("0123456789"));
    t->SetMasterKey(QStringLiteral("2461352461"));
    // Two passes over the same type: first alone, then with a busy loop competing for its core.
    for (const bool busy : {false, true}) {
        std::unique_ptr<benchbusy::TBusyCore> loop;
        if (busy) {
            loop = std::make_unique<benchbusy::TBusyCore>();
            Targets().Holds(size + ": a busy loop shares the core", loop->Running());
        }
        host.Reports.clear();
        const auto f0 = Clock::now();
        const qint32 phantoms = type->FindPhantoms();
        const double typeSeconds = Seconds(f0);
        // The loop is stopped as soon as the search ends, so it does not weigh on the next pass or
        // the next size.
        loop.reset();
        double longest = 0;
        // The gap counts from the start of the search, so a late first report is caught; time
        // after the last report is not counted. With no report at all, longest stays 0.
        Clock::time_point last = f0;
        for (const Clock::time_point& at : host.Reports) {
            longest = std::max(longest, std::chrono::duration<double>(at - last).count());
            last = at;
        }
        const char* how = busy ? "with a busy loop on its core" : "on its own";
        std::printf(
            "  FindPhantoms of the type %s: %d phantom keys (the plain system has none) in %.3f s, %zu progress "
            "reports, at most %.3f s apart (target 0.25 s)\n",
            how, phantoms, typeSeconds, host.Reports.size(), longest);
        Targets().Holds(size + ": FindPhantoms " + how + " finds none", phantoms == 0,
                        std::to_string(phantoms) + " found");
        Targets().AtMost(size + ": FindPhantoms " + how + ", longest time between two reports", longest, 0.25, "s");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Unbuffered output, so each line appears as soon as its step is done during the long runs.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const bool small = argc > 1 && QByteArray(argv[1]) == "small";
    // With 999 change keys per master, 100 masters make 1 + 100*1000 = 100,001 keys and 300
    // masters make 300,001.
    for (const int masters : small ? std::vector<int>{10, 30} : std::vector<int>{100, 300})
        Run(masters, 999);
    return Targets().Finish();
}
