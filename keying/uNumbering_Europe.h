#pragma once

#include "keying/uProjectWizard.h"

// M, M1, M1.2, M1.2.3: the one-based position at every level.
class TNumbering_Europe : public TNumberingSystem
{
public:
    QString GetKeyNumber() override;
    QString GetLockNumber() override;
    TNumberingSystemClass ClassOf() const override { return &ClassInfo; }

    static QString ClassName() { return QStringLiteral("TNumbering_Europe"); }
    static QString GetName() { return QStringLiteral("NumberingSystem-Europe"); }
    static const TNumberingSystemClassInfo ClassInfo;
};
