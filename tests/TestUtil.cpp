/*
 * Helpers for the test suite: launching the program binary in a clean environment, reading and
 * writing files, and temporary folders removed on destruction. TKeptRegistries saves the system
 * type classes, presets and file hooks and restores them when destroyed. GlobalTest builds on it,
 * pointing HOME at a temporary folder around the lifetime of a fresh global object, so tests leave
 * no trace in each other's settings.
 */
#include "TestUtil.h"

#include "data/uGlobal.h"
#include "keying/uSystemType.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

namespace pwtest {

ProcessResult RunPellwick(const QStringList& args, const QString& workDir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables the child does not inherit the test session's display or platform
    // choice.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    // Each run gets its own settings folder: tests run in parallel and must not race on creating it.
    const TempDir home;
    // The folder is removed when the function returns, which is after the child has finished or
    // been killed.
    env.insert(QStringLiteral("HOME"), home.Path());
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(QString::fromUtf8(PW_EXECUTABLE), args);
    ProcessResult r;
    // After 120 seconds the child is killed and a default-constructed result is returned, with no
    // output read.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash counts as exit code -1.
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.StdOut = QString::fromUtf8(p.readAllStandardOutput());
    r.StdErr = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& data)
{
    // Creates missing parent folders first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    const bool written =
        f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size() && f.flush();
    // A non-fatal test failure is recorded, and the caller also gets false.
    if (!written)
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return written;
}

void KeepUpdatesLocal()
{
    // Points update checks at the local machine.
    Global->SetInfo(QStringLiteral("UpdateServerHost"), QStringLiteral("127.0.0.1"));
}

TempDir::TempDir()
{
    // A UUID name keeps parallel tests from sharing a folder.
    FPath = QDir::tempPath() + "/pwtest-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(FPath);
}

TempDir::~TempDir()
{
    QDir(FPath).removeRecursively();
}

TKeptRegistries::TKeptRegistries()
    : FPresets(BuiltInPresets()), FGlobalPresets(TGlobal::BuiltInPresets), FHooks(PwFileHooks())
{
    for (qint32 i = 0; i < SystemTypeClassCount(); ++i)
        FClasses.push_back(SystemTypeClass(i));
}

TKeptRegistries::~TKeptRegistries()
{
    // Classes are registered again before the presets, in the order they were saved.
    ClearSystemTypeRegistries();
    for (TSystemTypeClass cls : FClasses)
        RegisterSystemTypeClass(cls);
    for (const RPreset& preset : FPresets)
        RegisterPresetAs(preset, preset.ID);
    TGlobal::BuiltInPresets = FGlobalPresets;
    PwFileHooks() = FHooks;
}

void GlobalTest::SetUp()
{
    // The snapshot comes before RegisterSystemTypes, so the destructor undoes that registration
    // too.
    FRegistries = std::make_unique<TKeptRegistries>();
    RegisterSystemTypes();
    FOldHome = qgetenv("HOME");
    qputenv("HOME", FHome.Path().toUtf8());
    // Called after each change of HOME, before the global object is created and after it is
    // deleted.
    ForgetHomeDir();
    Global = new TGlobal();
    // Needs Global, so it comes after its creation.
    KeepUpdatesLocal();
}

void GlobalTest::TearDown()
{
    delete Global;
    Global = nullptr;
    qputenv("HOME", FOldHome);
    ForgetHomeDir();
    FRegistries.reset();
}

// Each "/"-separated chamber becomes the set of running sums of its pins: digits count 0 to 9, "A"
// counts 10, and characters worth less than zero are skipped. For "23/1A": {2, 5} and {1, 11}. A
// zero pin repeats a height, which the set keeps only once; an empty chamber gives an empty set.
std::vector<std::set<int>> PinningLines(const QString& pinning)
{
    const auto value = [](QChar c) { return c.isDigit() ? c.digitValue() : c >= 'A' ? c.unicode() - 'A' + 10 : -1; };
    std::vector<std::set<int>> lines;
    for (const QString& chamber : pinning.split('/')) {
        std::set<int> at;
        int height = 0;
        for (QChar pin : chamber)
            if (value(pin) >= 0)
                at.insert(height += value(pin));
        lines.push_back(at);
    }
    return lines;
}

} // namespace pwtest
