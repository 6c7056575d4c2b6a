#pragma once

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "tests/WindowFixture.h"

namespace pwtest {

// Window tests over the program's own system types (the generic inline type with its settings panel)
// in place of the plain test type.
class TRealSystemTypeTest : public TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        RegisterSystemTypes();
        InstallSystemTypeHooks();
    }
    void TearDown() override
    {
        if (Global && Global->File())
            Global->File()->CloseFile();
        TWindowTest::TearDown();
        TGlobal::BuiltInPresets = nullptr;
        ClearSystemTypeRegistries();
    }
    TPwFile* File() const { return Global->File(); }
    TSystemType* Type() const { return File()->GetSystemType(); }
    // The open file becomes a new system of the type as the program makes one: with the type's built-in preset,
    // when it has one, and a valid master key.
    void MakeNewSystemOf(const QString& systemType) const
    {
        File()->SetSystemType(systemType);
        for (const RPreset& preset : BuiltInPresets())
            if (preset.SystemType == systemType)
                Type()->ApplyPreset(preset.ID);
        Type()->EnsureValidMasterKey();
    }
};

} // namespace pwtest
