#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "keying/uSystemType.h"
#include "bench/BenchTargets.h"

namespace benchglobal {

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
