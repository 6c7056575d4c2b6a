/*
 * Holds the process-wide registries of numbering schemes and project wizards, and the hook that
 * makes a wizard's new project. Both registries are function-local static vectors, so they exist
 * on first use and keep registration order. RegisterProjectWizards fills them, the index lookups
 * raise EPwError outside 0..count-1, and ClearProjectWizardRegistries empties both.
 */
#include "keying/uProjectWizard.h"

#include <algorithm>

#include "data/uPwException.h"
#include "keying/uNumbering_Europe.h"
#include "keying/uNumbering_Serial.h"
#include "keying/uNumbering_USStandard.h"
#include "keying/uWizard_2Level.h"
#include "keying/uWizard_Blank.h"
#include "keying/uWizard_Simple.h"
#include "keying/uWizard_Tree.h"

namespace {

std::vector<TNumberingSystemClass>& Schemes()
{
    static std::vector<TNumberingSystemClass> list;
    return list;
}

std::vector<TProjectWizardClass>& Wizards()
{
    static std::vector<TProjectWizardClass> list;
    return list;
}

// Skips null and any entry already present by pointer, so running RegisterProjectWizards twice
// leaves both lists as they were.
template <class T> void AppendOnce(std::vector<T>& list, T item)
{
    if (item && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

} // namespace

const TProjectWizardClassInfo TProjectWizard::ClassInfo = {&TProjectWizard::ClassName, &TProjectWizard::GetName,
                                                           &TProjectWizard::GetDescription, &TProjectWizard::Execute};

void RegisterNumberingSystem(TNumberingSystemClass cls)
{
    AppendOnce(Schemes(), cls);
}

qint32 NumberingSystemCount()
{
    return qint32(Schemes().size());
}

TNumberingSystemClass NumberingSystemClass(qint32 index)
{
    // Checks against the current size, so an index that was valid fails once
    // ClearProjectWizardRegistries has run.
    if (index < 0 || index >= NumberingSystemCount())
        throw EPwError(QStringLiteral("NumberSystems Index out of bounds ") + QString::number(index));
    return Schemes()[std::size_t(index)];
}

TNumberingSystemClass FindNumberingSystemClass(const QString& className)
{
    // Compares each registered class's ClassName, the name kept in settings; the first match wins
    // and an unregistered name gives null.
    for (TNumberingSystemClass cls : Schemes())
        if (cls->ClassName() == className)
            return cls;
    return nullptr;
}

void RegisterWizard(TProjectWizardClass cls)
{
    AppendOnce(Wizards(), cls);
}

qint32 WizardCount()
{
    return qint32(Wizards().size());
}

TProjectWizardClass WizardClass(qint32 index)
{
    if (index < 0 || index >= WizardCount())
        throw EPwError(QStringLiteral("Wizard Index out of bounds ") + QString::number(index));
    return Wizards()[std::size_t(index)];
}

void RegisterProjectWizards()
{
    // The first scheme is every wizard dialog's default choice.
    RegisterNumberingSystem(&TNumbering_USSelective::ClassInfo);
    RegisterNumberingSystem(&TNumbering_USStandard::ClassInfo);
    RegisterNumberingSystem(&TNumbering_AlphaNumeric::ClassInfo);
    RegisterNumberingSystem(&TNumbering_Serial::ClassInfo);
    RegisterNumberingSystem(&TNumbering_Europe::ClassInfo);
    RegisterWizard(&TWizard_Simple::ClassInfo);
    RegisterWizard(&TWizard_2Level::ClassInfo);
    RegisterWizard(&TWizard_Tree::ClassInfo);
    RegisterWizard(&TWizard_Blank::ClassInfo);
}

void ClearProjectWizardRegistries()
{
    Schemes().clear();
    Wizards().clear();
}

std::function<void()>& WizardProjectMaker()
{
    // One maker shared by the whole program; an empty std::function means none is set.
    static std::function<void()> maker;
    return maker;
}

void MakeWizardProject()
{
    // Tests the function first, because calling an empty std::function throws
    // std::bad_function_call.
    if (WizardProjectMaker())
        WizardProjectMaker()();
}
