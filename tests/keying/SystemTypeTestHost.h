/*
 * Fakes the project a system type works on, keeping info rows in a map and keys, locks and links
 * in vectors the tests fill, with counters for info writes, lock saves and progress so tests can
 * check what the type asked for; two RAII helpers set up the type registries and a seeded random
 * source for a test's lifetime.
 */
#pragma once

#include <map>
#include <QStringList>

#include "data/uPwException.h"
#include "keying/uRandomSource.h"
#include "keying/uSystemType.h"
#include "keying/uSystemTypeHost.h"
#include "tests/TestUtil.h"

namespace pwtest {

// An open project held in memory: info rows, release state, presets; no keys unless a test adds them.
class TFakeSystemTypeHost : public TSystemTypeHost
{
public:
    std::map<QString, QString> Info;
    qint64 LastReleaseId = 0;
    int InfoWrites = 0;
    int LockSaves = 0;
    APresets StoredPresets;
    AKeys KeyList;
    // One vector serves both orderings of locks and both of links, so tests must add them in the
    // order the type expects, such as links sorted by key then lock.
    TPointers Keys_, Locks_, Links_, Hardware_;
    std::vector<qint32> Progress;
    // When set, reading a preset fails with this message (a settings database that cannot be read).
    QString PresetFailure;

    QString GetInfo(const QString& name) override
    {
        auto it = Info.find(name);
        return it == Info.end() ? QString() : it->second;
    }
    void SetInfo(const QString& name, const QString& value) override
    {
        // Writing the value already held is no write and is not counted; an empty value removes
        // the row, which GetInfo then reads back as empty.
        if (GetInfo(name) == value)
            return;
        ++InfoWrites;
        if (value.isEmpty())
            Info.erase(name);
        else
            Info[name] = value;
    }
    qint64 GetLastReleaseId() override { return LastReleaseId; }
    qsizetype KeyCount() override { return static_cast<qsizetype>(KeyList.size()); }
    RKey* KeyAt(qsizetype index) override { return &KeyList[static_cast<std::size_t>(index)]; }
    const TPointers& KeysById() override { return Keys_; }
    const TPointers& LocksById() override { return Locks_; }
    const TPointers& LocksByOrder() override { return Locks_; }
    const TPointers& LinksByKey() override { return Links_; }
    const TPointers& LinksByLock() override { return Links_; }
    // Always null here; a subclass that needs keys by ID overrides it.
    RKey* FindKeyById(qint64) override { return nullptr; }
    RLock* FindLockById(qint64 id) override
    {
        for (void* p : Locks_)
            if (static_cast<RLock*>(p)->ID == id)
                return static_cast<RLock*>(p);
        return nullptr;
    }
    bool HasKeyLock(qint64 keyId, qint64 lockId) override
    {
        for (void* p : Links_)
            if (static_cast<RKeyLock*>(p)->KeyID == keyId && static_cast<RKeyLock*>(p)->LockID == lockId)
                return true;
        return false;
    }
    void UpdateLock(RLock*) override {}
    void SaveChangedKeys() override {}
    void SaveChangedLocks() override { ++LockSaves; }
    qint64 GetDefaultHardwareId() override { return 0; }
    const TPointers& HardwareByPartNumber() override { return Hardware_; }
    bool AskNewHardware(RHardware&) override { return false; }
    RPreset GetPreset(qint64 id) override
    {
        // Built-ins are searched before StoredPresets, so a stored preset with a built-in's ID is
        // never returned; an unknown ID gives a default RPreset.
        if (!PresetFailure.isEmpty())
            throw EPwError(PresetFailure);
        for (const RPreset& p : BuiltInPresets())
            if (p.ID == id)
                return p;
        for (const RPreset& p : StoredPresets)
            if (p.ID == id)
                return p;
        return {};
    }
    std::vector<RIDCaption> PresetList(const QString& systemType) override
    {
        std::vector<RIDCaption> list;
        // Stored presets come first in the list, then built-ins, filtered by exact system-type
        // name.
        for (const APresets* presets : std::initializer_list<const APresets*>{&StoredPresets, &BuiltInPresets()})
            for (const RPreset& p : *presets)
                if (p.SystemType == systemType)
                    list.push_back({p.ID, p.Name});
        return list;
    }
    void SetProgressPosition(qint32 percent) override { Progress.push_back(percent); }
    void SetProgressOnAbort(std::function<void()>) override {}
    void ProcessEvents() override {}
    void ShowWarning(const QString&, const QString&) override {}

    // The settings row as a list of lines.
    QStringList SettingsRow() const
    {
        auto it = Info.find(QStringLiteral("TSystemType_GenericInline"));
        return it == Info.end() ? QStringList() : it->second.split(QLatin1Char('\n'));
    }
};

// Registries filled as at start-up for the test's lifetime; what they held before comes back after.
class TRegisteredTypes
{
public:
    TRegisteredTypes()
    {
        // FKept is constructed before this body runs, so it captures the registries before they
        // are cleared.
        ClearSystemTypeRegistries();
        RegisterSystemTypes();
    }

private:
    TKeptRegistries FKept;
};

// A seeded random source installed for the test's lifetime.
class TSeededRandom
{
public:
    // FSource is constructed before the body installs its address; the destructor uninstalls it,
    // so the instance must outlive every draw.
    explicit TSeededRandom(std::uint64_t seed = 12345) : FSource(seed) { SetRandomSource(&FSource); }
    ~TSeededRandom() { SetRandomSource(nullptr); }

private:
    TMersenneRandomSource FSource;
};

} // namespace pwtest
