#pragma once

#include "keying/uProjectWizard.h"

class TPwFile;

// Two levels: the top master key and N change keys, one lock per change key.
class TWizard_2Level
{
public:
    static QString ClassName() { return QStringLiteral("TWizard_2Level"); }
    static QString GetName() { return QStringLiteral("WizardName-2Level"); }
    static QString GetDescription() { return QStringLiteral("WizardDescription-2Level"); }
    // Asks for the count and the scheme, then builds (defined with the dialog).
    static bool Execute();
    static const TProjectWizardClassInfo ClassInfo;

    static constexpr qint32 MaxCount = 10000;

    // Adds the keys, locks and links numbered by scheme; all or nothing.
    static void Build(TPwFile& file, qint32 changeKeys, TNumberingSystem& scheme);
};
