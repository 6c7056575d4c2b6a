#include <gtest/gtest.h>

#include "tests/TestUtil.h"

TEST(BatchMode, KeywordAloneAsksForTheOrderFile)
{
    for (const char* keyword : {"auto", "AUTO", "Auto"}) {
        const pwtest::ProcessResult r = pwtest::RunPellwick({QString::fromLatin1(keyword)});
        EXPECT_EQ(r.ExitCode, 2) << keyword;
        EXPECT_EQ(r.StdOut, "JSON File Name Expected as Parameter 2\n") << keyword;
    }
}
