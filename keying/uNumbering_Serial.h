#pragma once

#include "keying/uProjectWizard.h"

// TMK, then GMK01..., MK01... and 0001... counted over the whole system in creation order.
class TNumbering_Serial : public TNumberingSystem
{
public:
    void Reset() override;
    QString GetKeyNumber() override;
    QString GetLockNumber() override;
    TNumberingSystemClass ClassOf() const override { return &ClassInfo; }

    static QString ClassName() { return QStringLiteral("TNumbering_Serial"); }
    static QString GetName() { return QStringLiteral("NumberingSystem-Serial"); }
    static const TNumberingSystemClassInfo ClassInfo;

    qint32 SerialCounter = 0;
    qint32 MasterCounter = 0;
    qint32 GrandMasterCounter = 0;
};

// TMK, then letters, letters and four digits, and letters again, whatever the level count.
class TNumbering_AlphaNumeric : public TNumberingSystem
{
public:
    QString GetKeyNumber() override;
    QString GetLockNumber() override;
    TNumberingSystemClass ClassOf() const override { return &ClassInfo; }

    static QString ClassName() { return QStringLiteral("TNumbering_AlphaNumeric"); }
    static QString GetName() { return QStringLiteral("NumberingSystem-AlphaNumeric"); }
    static const TNumberingSystemClassInfo ClassInfo;
};
