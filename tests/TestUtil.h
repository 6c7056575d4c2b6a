#pragma once

#include <QString>
#include <QStringList>

namespace pwtest {

// Result of running the built program as a separate process.
struct ProcessResult
{
    int ExitCode = -1;
    QString StdOut;
    QString StdErr;
};

// Runs the pellwick executable with arguments, without a display, and waits for it.
ProcessResult RunPellwick(const QStringList& args, const QString& workDir = QString());

// A fresh folder removed when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    QString Path() const { return FPath; }
    QString File(const QString& name) const { return FPath + "/" + name; }

private:
    QString FPath;
};

} // namespace pwtest
