#pragma once

#include "keying/uProjectWizard.h"

// Letters for master keys and digits for change keys, by the system's level count.
class TNumbering_USStandard : public TNumberingSystem
{
public:
    QString GetKeyNumber() override;
    QString GetLockNumber() override;
    TNumberingSystemClass ClassOf() const override { return &ClassInfo; }
    // The letter form of an index.
    virtual QString IndexToLetters(qint32 index) const;

    static QString ClassName() { return QStringLiteral("TNumbering_USStandard"); }
    static QString GetName() { return QStringLiteral("NumberingSystem-USStandard"); }
    static const TNumberingSystemClassInfo ClassInfo;
};

// As the US standard scheme, with letters that cannot be read as digits.
class TNumbering_USSelective : public TNumbering_USStandard
{
public:
    TNumberingSystemClass ClassOf() const override { return &ClassInfo; }
    QString IndexToLetters(qint32 index) const override;

    static QString ClassName() { return QStringLiteral("TNumbering_USSelective"); }
    static QString GetName() { return QStringLiteral("NumberingSystem-USSelective"); }
    static const TNumberingSystemClassInfo ClassInfo;
};
