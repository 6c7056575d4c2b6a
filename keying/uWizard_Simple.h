#pragma once

#include <memory>

#include "keying/uProjectWizard.h"

class TMinQuery;
class TPwFile;

// Three levels: the top master key, N master keys and M change keys under each, one lock per
// change key. The rows go straight into the empty project's tables through three prepared
// statements, and the project is reloaded from its database at the end.
class TWizard_Simple
{
public:
    static QString ClassName() { return QStringLiteral("TWizard_Simple"); }
    static QString GetName() { return QStringLiteral("WizardName-Simple"); }
    static QString GetDescription() { return QStringLiteral("WizardDescription-Simple"); }
    // Asks for the sizes and the scheme, then builds (defined with the dialog).
    static bool Execute();
    static const TProjectWizardClassInfo ClassInfo;

    static constexpr qint32 MaxCount = 1024;

    // A builder for one build into file with a new scheme of that class.
    TWizard_Simple(TPwFile& file, TNumberingSystemClass scheme);
    ~TWizard_Simple();
    TWizard_Simple(const TWizard_Simple&) = delete;
    TWizard_Simple& operator=(const TWizard_Simple&) = delete;

    // masterKeys master keys with keysPerMaster change keys each; all or nothing.
    void Build(qint32 masterKeys, qint32 keysPerMaster);

private:
    qint64 AddKey(const QString& number);
    qint64 AddLock(const QString& number);
    void AddLink(qint64 keyId, qint64 lockId);
    void FreeStatements() noexcept;

    TPwFile& FFile;
    std::unique_ptr<TNumberingSystem> FScheme;
    std::unique_ptr<TMinQuery> FKeyQuery;
    std::unique_ptr<TMinQuery> FLockQuery;
    std::unique_ptr<TMinQuery> FLinkQuery;
    qint32 FKeyCounter = 0;
    qint32 FLockCounter = 0;
};
