#pragma once

#include <memory>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"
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
        FRegistries = std::make_unique<TKeptRegistries>();
        RegisterSystemTypes();
        InstallSystemTypeHooks();
    }
    void TearDown() override
    {
        if (Global && Global->File())
            Global->File()->CloseFile();
        // The registries and hooks as the test found them, then the window fixture's own.
        FRegistries.reset();
        TWindowTest::TearDown();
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
    // MakeNewSystemOf with a master key GM over two masters M1, M2 over two keys each (K11 ... K22) and one lock
    // per key, not coded.
    void MakeSystemTreeOf(const QString& systemType) const
    {
        MakeNewSystemOf(systemType);
        File()->InsertKeys(-1, {"GM", "M1", "M2", "K11", "K12", "K21", "K22"});
        File()->InsertLocks(-1, {"K11", "K12", "K21", "K22"});
        for (const char* key : {"K11", "K12", "K21", "K22"}) {
            const qint64 lock = File()->FindLockByNumber(QLatin1String(key))->ID;
            for (const QString& opener : {QString::fromLatin1(key), QStringLiteral("M") + key[1], QStringLiteral("GM")})
                File()->SetKeyLock(File()->FindKeyByNumber(opener)->ID, lock, true);
        }
    }
    // MakeSystemTreeOf, coded; false when a key was left without cuts.
    bool MakeCodedSystemOf(const QString& systemType) const
    {
        MakeSystemTreeOf(systemType);
        Type()->GenerateBittings();
        return Type()->AllKeysCoded();
    }

private:
    std::unique_ptr<TKeptRegistries> FRegistries;
};

// Another valid master key of the type with one cut moved by a step (stored order); the master key itself when none
// is.
inline QString OneCutOtherMasterKey(TSystemType_GenericInline& t)
{
    for (std::size_t i = t.MasterCuts.size(); i-- > 0;)
        for (int step : {-2, 2}) {
            TBytes cuts = t.MasterCuts;
            if (cuts[i] + step < 0)
                continue;
            cuts[i] = quint8(cuts[i] + step);
            if (t.FitsAsMasterKey(t.CutsToText(cuts)))
                return t.CutsToText(cuts);
        }
    return t.MasterKey;
}

} // namespace pwtest
