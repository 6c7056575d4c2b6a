#pragma once

#include <memory>
#include <optional>

#include "tests/RealSystemTypeFixture.h"
#include "tests/ui/EnglishPhrases.h"
#include "ui/uDialogs.h"
#include "ui/uFrmPwMain.h"

namespace pwtest {

// Tests over the program's own system types in its main window, read in English: the window and the phrases go
// before the registries they were made over, and no answer waits for the next test.
class TRealTypeMainWindowTest : public TRealSystemTypeTest
{
protected:
    void TearDown() override
    {
        Main.reset();
        English.reset();
        TPwDialogSeam::Reset();
        TRealSystemTypeTest::TearDown();
    }

    std::optional<TEnglishPhrases> English;
    std::unique_ptr<TfrmPwMain> Main;
};

} // namespace pwtest
