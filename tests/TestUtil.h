#pragma once

#include <set>
#include <vector>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace pwtest {

// Result of running the built program as a separate process.
struct ProcessResult
{
    int ExitCode = -1;
    QString StdOut;
    QString StdErr;
};

// Runs the pellwick executable with arguments, without a display and with a fresh HOME, and waits for it.
ProcessResult RunPellwick(const QStringList& args, const QString& workDir = QString());

// Points the current Global's update check at this machine: no test may reach another host.
void KeepUpdatesLocal();

// The heights at which each chamber's pin stack of a pinning text splits: the running sums of its pins, read
// here on their own (digits, then letters from 10 on) so that tests do not judge the pinning by the program's own
// reader.
std::vector<std::set<int>> PinningLines(const QString& pinning);

// The file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString& path);

// Writes data as the whole file in place (an existing file keeps its inode), making the folders it needs; a file
// that cannot be written is a failure of the test, and false.
bool WriteAll(const QString& path, const QByteArray& data);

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

// A fresh settings folder (HOME) and a new Global per test, with the system types registered once per process.
class GlobalTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir FHome;

private:
    QByteArray FOldHome;
};

} // namespace pwtest
