#pragma once

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "data/PwTypes.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"

// 1 in a build under AddressSanitizer (gcc and clang tell it in their own ways), else 0.
#if defined(__SANITIZE_ADDRESS__)
#define PW_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PW_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef PW_ADDRESS_SANITIZER
#define PW_ADDRESS_SANITIZER 0
#endif

namespace pwtest {

// The object as a T. Another kind (or none) fails the test here, by an exception the test reports, rather than
// letting it call through a null pointer.
template <typename T, typename S> T* As(S* object)
{
    T* cast = dynamic_cast<T*>(object);
    if (!cast)
        throw std::logic_error(std::string("the object is no ") + typeid(T).name());
    return cast;
}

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

// What the registries of system types and built-in presets, the global object's view of those presets and the
// project file's hooks hold when it is made; put back when it goes. A test that registers or clears them keeps one,
// so that no test finds what another left behind, in whatever order they run in one process.
class TKeptRegistries
{
public:
    TKeptRegistries();
    ~TKeptRegistries();
    TKeptRegistries(const TKeptRegistries&) = delete;
    TKeptRegistries& operator=(const TKeptRegistries&) = delete;

private:
    std::vector<TSystemTypeClass> FClasses;
    APresets FPresets;
    std::function<APresets()> FGlobalPresets;
    TPwFileHooks FHooks;
};

// A fresh settings folder (HOME) and a new Global per test, with the system types registered for the test.
class GlobalTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir FHome;

private:
    QByteArray FOldHome;
    std::unique_ptr<TKeptRegistries> FRegistries;
};

} // namespace pwtest
