#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "keying/uSystemType.h"
#include "bench/BenchTargets.h"

namespace benchglobal {

// Ten pins with five depths in step and no adjacent-cut limits: room for 999 change keys under each master.
inline constexpr char TenPinsSettings[] = "NumberPins=10\nCutSymbols=0123456789\nDeepestFirstCut=9\nMinCutDiff=2\n"
                                          "MinPinSize=2\nMaxAdjDiff=9\nMaxAlikeAdjCuts=9\nReverseBitting=no";

// The number of an argument "name=N" on the command line, or fallback when there is none.
inline int Argument(int argc, char** argv, const char* name, int fallback)
{
    const QByteArray prefix = QByteArray(name) + '=';
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith(prefix))
            return QByteArray(argv[i]).mid(prefix.size()).toInt();
    return fallback;
}

// Whether the word is one of the arguments.
inline bool Flag(int argc, char** argv, const char* word)
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == word)
            return true;
    return false;
}

// The system types and the global object over the settings folder in HOME; a benchmark's update check stays
// on this machine.
inline void Create()
{
    RegisterSystemTypes();
    Global = new TGlobal();
    Global->SetInfo(QStringLiteral("UpdateServerHost"), QStringLiteral("127.0.0.1"));
}

// The benchmark's own settings folder, in work: HOME points at it, so that a batch mode it starts finds the same
// presets. Returns the folder.
inline QString UseHomeIn(const QTemporaryDir& work)
{
    const QString home = work.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    qputenv("HOME", QFile::encodeName(home));
    return home;
}

// A generic inline preset stored in the settings database; its id.
inline qint64 StorePreset(const QString& name, const QString& settings)
{
    RPreset preset;
    preset.SystemType = QStringLiteral("Inline_Generic");
    preset.Name = name;
    preset.Settings = settings;
    if (!Global->SavePreset(preset))
        throw EPwError(QStringLiteral("cannot store the preset ") + name);
    return preset.ID;
}

// The end of a benchmark with targets: the global object and the types go, the verdict names what was missed.
inline int Finish()
{
    delete Global;
    Global = nullptr;
    ClearSystemTypeRegistries();
    return benchtargets::Targets().Finish();
}

} // namespace benchglobal
