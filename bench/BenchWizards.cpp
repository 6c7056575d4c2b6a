// Timings of the wizard builds on one core: build, reload and re-pin of the simple wizard's
// largest sizes, and the two-level and tree wizards with 10,000 keys.
// Pass "--limits" to build the simple wizard at 1024 x 1024 as well (over a million keys).

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uNumbering_Serial.h"
#include "keying/uNumbering_USStandard.h"
#include "keying/uProjectWizard.h"
#include "keying/uSystemType.h"
#include "keying/uWizard_2Level.h"
#include "keying/uWizard_Simple.h"
#include "keying/uWizard_Tree.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchTargets.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void Report(const char* what, double seconds, double target)
{
    TPwFile* file = Global->File();
    std::printf("%-40s %8zu keys %8zu locks %8zu links  %7.3f s", what, file->Keys.size(), file->Locks.size(),
                file->KeyLocks.size(), seconds);
    if (target > 0)
        std::printf("  (target %.0f s: %s)", target,
                    benchtargets::Targets().AtMost(std::string(what) + " time", seconds, target, "s") ? "met"
                                                                                                      : "NOT met");
    std::printf("\n");
}

void Run(const char* what, double target, const std::function<void(TPwFile&)>& build)
{
    TPwFile* file = Global->File();
    try {
        file->NewFile(QStringLiteral(":memory:"));
        const auto t0 = Clock::now();
        build(*file);
        Report(what, Seconds(t0), target);
        // The reload and re-pin alone, as every later open of the project does them.
        const auto t1 = Clock::now();
        file->LoadSystemType();
        std::printf("%-40s %7.3f s\n", "  reload + re-pin again", Seconds(t1));
        file->CloseFile();
    } catch (const std::exception& e) {
        std::printf("%s: %s\n", what, e.what());
        file->CloseFile();
        benchtargets::Targets().Holds(std::string(what) + " builds", false, e.what());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    ForgetHomeDir();
    benchglobal::Create();
    RegisterProjectWizards();
    Run("simple 64 x 1024 (build+reload+repin)", 5, [](TPwFile& file) {
        TWizard_Simple builder(file, &TNumbering_USSelective::ClassInfo);
        builder.Build(64, 1024);
    });
    Run("two-level 10,000", 2, [](TPwFile& file) {
        TNumbering_Serial scheme;
        TWizard_2Level::Build(file, 10000, scheme);
    });
    Run("tree 1 + 100 + 100 x 99 (10,001)", 2, [](TPwFile& file) {
        TWizardTree tree;
        tree.Root().SetChildCount(100);
        for (qsizetype i = 0; i < 100; ++i)
            tree.Root().Child(i)->SetChildCount(99);
        TNumbering_USStandard scheme;
        TWizard_Tree::Build(file, tree, scheme);
    });
    if (argc > 1 && std::strcmp(argv[1], "--limits") == 0)
        Run("simple 1024 x 1024 (build+reload+repin)", 0, [](TPwFile& file) {
            TWizard_Simple builder(file, &TNumbering_Serial::ClassInfo);
            builder.Build(1024, 1024);
        });

    delete Global;
    Global = nullptr;
    ClearProjectWizardRegistries();
    ClearSystemTypeRegistries();
    return benchtargets::Targets().Finish();
}
