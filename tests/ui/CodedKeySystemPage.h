/*
 * Provides a gtest fixture, parameterized by a system type's class info, that opens an in-memory
 * project, makes a coded system of that type, and builds, refreshes and shows the key system page
 * on it. Teardown runs in reverse: the page first, then the recorded dialogs, then the base
 * fixture. AllSystemTypes and SystemTypeCaseName feed INSTANTIATE_TEST_SUITE_P with the seven
 * types and case names.
 */
#pragma once

#include <memory>
#include <string>
#include <QApplication>
#include <gtest/gtest.h>

#include "keying/uSystemType_7x7.h"
#include "keying/uSystemType_CorbinRusswinIC.h"
#include "keying/uSystemType_GenericIC.h"
#include "keying/uSystemType_GenericInline.h"
#include "keying/uSystemType_MCH_Condor.h"
#include "keying/uSystemType_MCH_Matrix.h"
#include "keying/uSystemType_MotturaC28.h"
#include "tests/RealSystemTypeFixture.h"
#include "ui/uDialogs.h"
#include "ui/uPgKeySystem.h"

namespace pwtest {

// The key system page on a coded system (MakeCodedSystemOf) of the parameter's type.
class TCodedKeySystemPageTest : public TRealSystemTypeTest,
                                public ::testing::WithParamInterface<const TSystemTypeClassInfo*>
{
protected:
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        File()->NewFile(QStringLiteral(":memory:"));
        // ASSERT_TRUE returns from SetUp on failure, so Page stays null and no page is built.
        ASSERT_TRUE(MakeCodedSystemOf(GetParam()->SystemTypeName()));
        Page = TfrmPwBase::Create<TpgKeySystem>();
        Page->RefreshPage();
        Page->show();
        // Handles the shown page's pending events before any test acts on it.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        Page.reset();
        TPwDialogSeam::Reset();
        TRealSystemTypeTest::TearDown();
    }

    std::unique_ptr<TpgKeySystem> Page;
};

// The seven system types, cases named by the type.
inline auto AllSystemTypes()
{
    return ::testing::Values(&TSystemType_GenericInline::ClassInfo, &TSystemType_GenericIC::ClassInfo,
                             &TSystemType_CorbinRusswinIC::ClassInfo, &TSystemType_7x7::ClassInfo,
                             &TSystemType_MCH_Matrix::ClassInfo, &TSystemType_MCH_Condor::ClassInfo,
                             &TSystemType_MotturaC28::ClassInfo);
}
inline std::string SystemTypeCaseName(const ::testing::TestParamInfo<const TSystemTypeClassInfo*>& info)
{
    // Each case is named by its type name.
    return info.param->SystemTypeName().toStdString();
}

} // namespace pwtest
