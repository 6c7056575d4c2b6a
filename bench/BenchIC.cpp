// Timing program for the interchangeable-core types: coding and the phantom search on generated systems.
#include <cstdio>

#include <QCoreApplication>

#include "data/uPwException.h"
#include "bench/BenchClass.h"
#include "keying/uGenericInlineEngine.h"
#include "keying/uSystemType_CorbinRusswinIC.h"
#include "keying/uSystemType_GenericIC.h"

namespace {

using benchtargets::Targets;

using benchclass::Clock;
using benchclass::Seconds;
using benchclass::TBenchHost;

// Builds a type of the given class over the host and sets its coding rules. The master key is cut
// to the pin count: "24613524".left(7) gives "2461352", while 8 pins keep all eight digits. The
// control code is a random control key turned to text, so each run codes against a different one.
PSystemType MakeCore(TBenchHost& host, const TSystemTypeClassInfo* cls, int pins)
{
    PSystemType type = CreateSystemType(cls, &host);
    auto* t = static_cast<TSystemType_GenericIC*>(type.get());
    t->SetNumberPins(pins);
    t->SetCutSymbols(QStringLiteral("0123456789"));
    t->SetDeepestFirstCut(9);
    t->SetMinCutDiff(2);
    t->SetMinPinSize(2);
    t->SetMaxAdjDiff(6);
    t->SetMaxAlikeAdjCuts(2);
    t->SetCylinderOrder(QString());
    t->SetMasterKey(QStringLiteral("24613524").left(pins));
    t->SetICStackHeight(23);
    t->SetICGap(1);
    t->SetICFirstChamber(1);
    t->SetICLastChamber(0);
    t->SetICControlCode(t->CutsToText(t->RandomControlKey()));
    return type;
}

// No key has the control bitting or lifts every control chamber to the control line.
bool NoKeyLiftsACore(TBenchHost& host, TSystemType_GenericIC& t)
{
    // The lifting cuts are taken for every pin of the type, so each stored key's cuts are checked
    // whole.
    pwcoding::TCodingRules rules;
    rules.LiftingCuts = t.LiftingCuts(std::size_t(t.NumberPins));
    for (const RKey& key : host.KeyStore)
        if (key.Cuts == t.ICControlCode || rules.LiftsCore(t.TextToCuts(key.Cuts)))
            return false;
    return true;
}

void RunCore(const char* name, const TSystemTypeClassInfo* cls, int masters, int changes, int pins, double target)
{
    // The host holds the keys and locks before the type is made, since the type is created over
    // that host and codes into its stores.
    TBenchHost host;
    host.Build(masters, changes);
    PSystemType type = MakeCore(host, cls, pins);
    auto* t = static_cast<TSystemType_GenericIC*>(type.get());
    std::printf("%s: control key %s\n", name, qPrintable(t->ICControlCode));
    const auto t0 = Clock::now();
    // A coding failure records a missed target and returns at once, so neither the checks nor the
    // phantom search run on a half-coded system.
    try {
        t->GenerateBittings();
    } catch (const EPwError& e) {
        std::printf("%s: %s after %.3f s\n", name, qPrintable(e.Message()), Seconds(t0));
        Targets().Holds(std::string(name) + " codes", false, e.what());
        return;
    }
    const double s = Seconds(t0);
    std::printf("%s: %zu keys, %zu locks coded and stored in %.3f s (target %.1f s)\n", name, host.KeyStore.size(),
                host.LockStore.size(), s, target);
    // The `&&` means the lifted-core check runs only when the host's own check passes.
    const bool checked = benchclass::VerifyHost(host, *t) && NoKeyLiftsACore(host, *t);
    std::printf("  results %s\n", checked ? "checked: valid, distinct, no phantoms, no key lifts a core" : "WRONG");

    // The phantom search is timed apart from the coding, against its own 0.5 s target.
    const auto p0 = Clock::now();
    const qint32 phantoms = t->FindPhantoms();
    const double ps = Seconds(p0);
    std::printf("  FindPhantoms over %zu keys: %d phantoms in %.4f s (target 0.5 s)\n", host.KeyStore.size(), phantoms,
                ps);
    Targets().Holds(std::string(name) + " FindPhantoms finds none", phantoms == 0, std::to_string(phantoms) + " found");
    Targets().AtMost(std::string(name) + " FindPhantoms", ps, 0.5, "s");
    Targets().Holds(std::string(name) + " results checked", checked, "wrong");
    Targets().AtMost(std::string(name) + " coding time", s, target, "s");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // 10 masters of 100 change keys each, 7 pins, within 2 s.
    RunCore("IC 10 x 100, 7 pins", &TSystemType_GenericIC::ClassInfo, 10, 100, 7, 2.0);
    RunCore("Corbin Russwin 10 x 100, 7 pins", &TSystemType_CorbinRusswinIC::ClassInfo, 10, 100, 7, 2.0);
    // 5,000 change keys need 8 pins under these rules (7 give too few codes, as for the generic type).
    RunCore("IC 20 x 250, 8 pins", &TSystemType_GenericIC::ClassInfo, 20, 250, 8, 10.0);
    // The verdict of all recorded targets is the process's exit status.
    return Targets().Finish();
}
