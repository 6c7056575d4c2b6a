#pragma once

#include <memory>
#include <optional>
#include <QElapsedTimer>
#include <QString>

#include "data/uPwFile.h"

class TMinQuery;
class TNumberingSystem;
class TPwFile;

// One wizard build: progress shown, the project in bulk-update mode and everything written inside
// one transaction. Commit keeps the rows; a build that ends any other way (an exception) is rolled
// back whole and the in-memory records are read again, so memory and database agree and a later
// save cannot store half a system.
class TWizardBuild
{
public:
    explicit TWizardBuild(TPwFile& file);
    ~TWizardBuild();
    TWizardBuild(const TWizardBuild&) = delete;
    TWizardBuild& operator=(const TWizardBuild&) = delete;

    TPwFile& File() const { return FFile; }
    // Reports done * 100 / total (integer division) when a quarter second has passed since the last report.
    void Progress(qint64 done, qint64 total);
    // Adds a key-lock link known to be new. The links go into the table through one prepared
    // statement and the project's link list is read once at the end: adding them one by one
    // would sort the link lists again for every link.
    void AddLink(qint64 keyId, qint64 lockId);
    // Commits, marks the project modified, leaves bulk mode and hides the progress.
    void Commit();

private:
    void Abandon() noexcept;

    TPwFile& FFile;
    std::optional<TPwFileSavepoint> FSavepoint;
    std::unique_ptr<TMinQuery> FLinkQuery;
    bool FLinksAdded = false;
    QElapsedTimer FClock;
    qint64 FLastReport = 0;
    bool FDone = false;
};

// Stores the scheme's class name in the global setting "LastNumberingSystem".
void StoreLastNumberingSystem(const TNumberingSystem& scheme);
// The class name stored there ('' without a settings database).
QString LastNumberingSystem();
