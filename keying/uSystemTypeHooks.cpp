/*
 * Holds the window layer's hooks and, when the project file is part of the build, connects system
 * types to it. ConfirmCodedChange asks through the hook and takes the change when none is set.
 * TPwFileSystemTypeHost forwards each host call to the open TPwFile or to Global, falling back to
 * the built-in preset registry when Global is null. InstallSystemTypeHooks fills the project
 * file's hook table, so that the file creates, frees and re-pins its system type through these
 * functions, which do nothing or give an empty result for a null type. Without the project file
 * headers, installing does nothing.
 */
#include <exception>
#include <QCoreApplication>

#include "keying/uSystemType.h"
#include "keying/uSystemTypeHost.h"

// Built on first use; its hooks stay empty until the window layer sets them.
TSystemTypeUiHooks& SystemTypeUiHooks()
{
    static TSystemTypeUiHooks hooks;
    return hooks;
}

bool TSystemTypeHost::ConfirmCodedChange(const QString& title, const QString& text)
{
    const auto& ask = SystemTypeUiHooks().ConfirmCodedChange;
    // With no hook set (batch mode, tests), the change is taken.
    return ask ? ask(title, text) : true;
}

#if __has_include("data/uPwFile.h") && __has_include("data/uGlobal.h")

#include "data/uGlobal.h"
#include "data/uPwFile.h"

namespace {

// The system type's view of the open project and the global object.
class TPwFileSystemTypeHost : public TSystemTypeHost
{
public:
    // Holds the file without owning it; every call goes to the file it was made with.
    explicit TPwFileSystemTypeHost(TPwFile* file) : FFile(file) {}

    QString GetInfo(const QString& name) override { return FFile->GetInfo(name); }
    void SetInfo(const QString& name, const QString& value) override { FFile->SetInfo(name, value); }
    qint64 GetLastReleaseId() override { return FFile->GetLastReleaseId(); }
    qsizetype KeyCount() override { return FFile->KeyCount(); }
    // Indexes Keys directly, so index must be below KeyCount.
    RKey* KeyAt(qsizetype index) override { return FFile->Keys[static_cast<std::size_t>(index)].get(); }
    const TPointers& KeysById() override { return FFile->KeysById; }
    const TPointers& LocksById() override { return FFile->LocksById; }
    const TPointers& LocksByOrder() override { return FFile->LocksByOrder; }
    const TPointers& LinksByKey() override { return FFile->LinksByKey; }
    const TPointers& LinksByLock() override { return FFile->LinksByLock; }
    RKey* FindKeyById(qint64 id) override { return FFile->FindKeyById(id); }
    RLock* FindLockById(qint64 id) override { return FFile->FindLockById(id); }
    bool HasKeyLock(qint64 keyId, qint64 lockId) override { return FFile->HasKeyLock(keyId, lockId); }
    bool LinkExisted(qint64 keyId, qint64 lockId) override { return FFile->LinkExisted(keyId, lockId); }
    void UpdateLock(RLock* lock) override
    {
        if (lock)
            FFile->UpdateLock(*lock);
    }
    void SaveChangedKeys() override { FFile->SaveChangedKeys(); }
    void SaveChangedLocks() override { FFile->SaveChangedLocks(); }
    void SaveChangedKeysReporting(const TRowProgress& progress) override { FFile->SaveChangedKeys(progress); }
    void SaveChangedLocksReporting(const TRowProgress& progress) override { FFile->SaveChangedLocks(progress); }
    qint64 GetDefaultHardwareId() override { return FFile->GetDefaultHardwareId(); }
    const TPointers& HardwareByPartNumber() override { return FFile->HardwareByPartNumber; }
    bool AskNewHardware(RHardware& hardware) override
    {
        const auto& ask = SystemTypeUiHooks().AskNewHardware;
        // Without a hook, the request counts as cancelled.
        return ask ? ask(hardware) : false;
    }
    // Without Global, it takes the last built-in preset with that id; when none matches, a default
    // RPreset is returned.
    RPreset GetPreset(qint64 id) override
    {
        RPreset preset;
        if (Global)
            Global->GetPreset(id, preset);
        else
            for (const RPreset& p : BuiltInPresets())
                if (p.ID == id)
                    preset = p;
        return preset;
    }
    std::vector<RIDCaption> PresetList(const QString& systemType) override
    {
        if (Global)
            return Global->FillPresetList(systemType);
        // Without Global, it lists the built-in presets of that type in registration order.
        std::vector<RIDCaption> list;
        for (const RPreset& p : BuiltInPresets())
            if (p.SystemType == systemType)
                list.push_back({p.ID, p.Name});
        return list;
    }
    void SetProgressPosition(qint32 percent) override
    {
        if (Global)
            Global->SetProgressPosition(FFile, percent);
    }
    void SetProgressOnAbort(std::function<void()> handler) override
    {
        if (!Global)
            return;
        // Global's abort handler takes a QObject*, which the wrapper ignores; an empty handler
        // clears it.
        if (handler)
            Global->SetProgressOnAbort([handler](QObject*) { handler(); });
        else
            Global->SetProgressOnAbort(TAbortHandler());
    }
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    void ShowWarning(const QString& captionCode, const QString& textCode) override
    {
        const auto& show = SystemTypeUiHooks().ShowWarning;
        if (show)
            show(captionCode, textCode);
    }
    bool KeepsStoredPinning(qint64 lockId) override { return FFile->KeepsStoredPinning(lockId); }
    void FollowKeys(qint64 lockId) override { FFile->FollowKeys(lockId); }
    // The savepoint lives inside the returned object, so it lasts as long as the undo point; Keep
    // only forwards to it.
    std::unique_ptr<TUndoPoint> StartUndoPoint() override
    {
        struct TPoint : TUndoPoint
        {
            explicit TPoint(TPwFile& file) : Savepoint(file) {}
            void Keep() override { Savepoint.Keep(); }
            TPwFileSavepoint Savepoint;
        };
        return std::make_unique<TPoint>(*FFile);
    }

private:
    TPwFile* FFile;
};

} // namespace

void InstallSystemTypeHooks()
{
    TPwFileHooks& hooks = PwFileHooks();
    hooks.CreateSystemType = [](TPwFile* file, const QString& name) -> TSystemType* {
        TSystemTypeClass cls = FindSystemTypeClass(name);
        if (!cls || !file)
            return nullptr;
        // One host is made per file and handed to the type, which owns it from then on.
        auto host = std::make_unique<TPwFileSystemTypeHost>(file);
        TSystemType* type = cls->Construct(host.get());
        type->AdoptHost(std::move(host));
        // Unlike CreateSystemType, a failing AfterConstruction deletes the object directly,
        // without BeforeDestruction, and rethrows.
        try {
            type->AfterConstruction();
        } catch (...) {
            delete type; // never loaded, so nothing to save
            throw;
        }
        return type;
    };
    hooks.FreeSystemType = [](TSystemType* type) { FreeSystemType(type); };
    hooks.SystemTypeName = [](const TSystemType* type) { return type ? type->SystemTypeName() : QString(); };
    hooks.RepinAllLocks = [](TSystemType* type) {
        if (type)
            type->RepinAllLocks();
    };
    hooks.RepinKeepingStoredPinning = [](TSystemType* type) {
        std::vector<RRepinChange> changes;
        if (!type)
            return changes;
        // Each kept lock becomes a change record: its id and number, the stored pinning it holds
        // again, the pinning its keys would give, and the type's fault code.
        for (const RRepinnedLock& kept : type->RepinKeepingStoredPinning())
            changes.push_back({kept.Lock->ID, kept.Lock->Number, kept.Lock->Pinning, kept.Pinning,
                               type->StoredPinningFault(kept.Lock)});
        return changes;
    };
    hooks.PinningRefusal = [](TSystemType* type) { return type ? type->PinningRefusal() : QString(); };
    hooks.DroppedMasterKey = [](const TSystemType* type) { return type ? type->DroppedMasterKey() : QString(); };
    hooks.UpdateSettingsEnabled = [](TSystemType* type) {
        if (type)
            type->UpdateSettingsEnabled();
    };
    // Gives the global object a copy of the built-in preset list.
    TGlobal::BuiltInPresets = [] { return BuiltInPresets(); };
}

#else

// The project file is not part of this build yet.
void InstallSystemTypeHooks() {}

#endif
