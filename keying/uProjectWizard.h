#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <QString>

class TNumberingSystem;

// Class reference of a numbering scheme: its class operations and its constructor.
struct TNumberingSystemClassInfo
{
    // The class name, as stored in the global setting "LastNumberingSystem".
    QString (*ClassName)();
    // Phrase code of the display name; the caller translates it.
    QString (*GetName)();
    std::unique_ptr<TNumberingSystem> (*Create)();
};
using TNumberingSystemClass = const TNumberingSystemClassInfo*;

// Turns a key's position in the master-key hierarchy into its number.
class TNumberingSystem
{
public:
    virtual ~TNumberingSystem() = default;

    // Restarts the running counters (the serial scheme's); nothing in the base.
    virtual void Reset() {}
    // The number of the key at Path in a system of LevelCount levels.
    virtual QString GetKeyNumber() = 0;
    // The number of the lock of the change key at Path, asked right after that key's number.
    virtual QString GetLockNumber() = 0;
    virtual TNumberingSystemClass ClassOf() const = 0;

    qint32 LevelCount = 0;
    // Element k: index of the key among the children of its ancestor at level k; empty for the top key.
    std::vector<qint32> Path;
};

// Class reference of a project wizard; a wizard keeps no state between runs.
struct TProjectWizardClassInfo
{
    QString (*ClassName)();
    // Phrase codes of its title and description.
    QString (*GetName)();
    QString (*GetDescription)();
    // Asks what to build, then makes the new, empty project (MakeWizardProject) and builds it; true keeps it.
    bool (*Execute)();
};
using TProjectWizardClass = const TProjectWizardClassInfo*;

// The base behaviour of a wizard: no name, no description, builds nothing.
struct TProjectWizard
{
    static QString ClassName() { return QStringLiteral("TProjectWizard"); }
    static QString GetName() { return QStringLiteral("WizardName-Unknown"); }
    static QString GetDescription() { return QStringLiteral("WizardDescription-None"); }
    static bool Execute() { return false; }
    static const TProjectWizardClassInfo ClassInfo;
};

// Set by the caller of a wizard: replaces the open project by the new, empty one. A wizard runs it once its own
// dialog is accepted, so a cancelled wizard leaves the open project as it was.
std::function<void()>& WizardProjectMaker();
// Runs the maker when one is set; without one the wizard builds into the project that is open.
void MakeWizardProject();

// Registries in registration order; a class already listed is not added again.
void RegisterNumberingSystem(TNumberingSystemClass cls);
qint32 NumberingSystemCount();
// Raises "NumberSystems Index out of bounds <index>".
TNumberingSystemClass NumberingSystemClass(qint32 index);
// The registered scheme of that class name; null when none.
TNumberingSystemClass FindNumberingSystemClass(const QString& className);

void RegisterWizard(TProjectWizardClass cls);
qint32 WizardCount();
// Raises "Wizard Index out of bounds <index>".
TProjectWizardClass WizardClass(qint32 index);

// Registers the numbering schemes (US selective, US standard, alphanumeric, serial, European) and
// the wizards (simple, two-level, tree, blank), in that order.
void RegisterProjectWizards();
// Empties both registries (program end, tests).
void ClearProjectWizardRegistries();
