#pragma once

#include <memory>
#include <QElapsedTimer>
#include <QString>

class TMinTransaction;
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
    // Commits, marks the project modified, leaves bulk mode and hides the progress.
    void Commit();

private:
    void Abandon() noexcept;

    TPwFile& FFile;
    std::unique_ptr<TMinTransaction> FTransaction;
    QElapsedTimer FClock;
    qint64 FLastReport = 0;
    bool FDone = false;
};

// Stores the scheme's class name in the global setting "LastNumberingSystem".
void StoreLastNumberingSystem(const TNumberingSystem& scheme);
// The class name stored there ('' without a settings database).
QString LastNumberingSystem();
