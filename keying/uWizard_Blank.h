#pragma once

#include "keying/uProjectWizard.h"

// Keeps the new project as the preset made it.
class TWizard_Blank
{
public:
    static QString ClassName() { return QStringLiteral("TWizard_Blank"); }
    static QString GetName() { return QStringLiteral("WizardName-Blank"); }
    static QString GetDescription() { return QStringLiteral("WizardDescription-Blank"); }
    static bool Execute()
    {
        MakeWizardProject();
        return true;
    }
    static const TProjectWizardClassInfo ClassInfo;
};
