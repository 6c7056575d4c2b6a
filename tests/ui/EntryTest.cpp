#include <gtest/gtest.h>

#include <QFileInfo>

#include "data/uPwException.h"
#include "tests/TestUtil.h"
#include "ui/uEntry.h"

TEST(BatchMode, KeywordAloneAsksForTheOrderFile)
{
    for (const char* keyword : {"auto", "AUTO", "Auto"}) {
        const pwtest::ProcessResult r = pwtest::RunPellwick({QString::fromLatin1(keyword)});
        EXPECT_EQ(r.ExitCode, 2) << keyword;
        EXPECT_EQ(r.StdOut, "JSON File Name Expected as Parameter 2\n") << keyword;
    }
}

TEST(BatchMode, FailedRunPrintsOneLineAndWritesNoProject)
{
    // No display is available to the process: the batch mode must not need one.
    pwtest::TempDir dir;
    const QString output = dir.File("out.pwk");
    const pwtest::ProcessResult r =
        pwtest::RunPellwick({"aUtO", dir.File("no-such-order.json"), output, "ignored"}, dir.Path());
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.StdOut.count('\n'), 1) << r.StdOut.toStdString();
    EXPECT_TRUE(r.StdOut.endsWith('\n'));
    EXPECT_FALSE(r.StdOut.startsWith("Ok")) << r.StdOut.toStdString();
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST(CommandLine, OnlyTheKeywordSelectsTheBatchMode)
{
    const QStringList saved = CommandLineParams();
    const QList<QStringList> interactive = {
        {}, {"project.pwk"}, {"project.pwk", "auto"}, {"automatic", "order.json"}, {"-auto"}, {"auto.pwk"},
    };
    for (const QStringList& params : interactive) {
        SetCommandLineParams(params);
        EXPECT_FALSE(ProcessCommandLine()) << params.join(' ').toStdString();
    }
    for (const char* keyword : {"auto", "AUTO", "aUto"}) {
        SetCommandLineParams({QString::fromLatin1(keyword)});
        try {
            ProcessCommandLine();
            ADD_FAILURE() << keyword << " did not raise";
        } catch (const EPwError& e) {
            EXPECT_EQ(e.Message(), "JSON File Name Expected as Parameter 2") << keyword;
        }
    }
    SetCommandLineParams(saved);
}
