/*
 * Opens a saved project file and times each step in turn: opening it, re-pinning every lock, the
 * phantom search and coding the keys again, printing each time. An exception from any step is
 * printed and recorded as a failed target, and the steps after it are skipped. RunProjectFile
 * creates the global object at its start and deletes it at its end, so each call starts from a
 * fresh one.
 */
#pragma once

// Timings on a saved project file: open, re-pin, phantom search and coding again.

#include <chrono>
#include <cstdio>
#include <exception>

#include <QString>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "bench/BenchGlobal.h"
#include "bench/BenchTargets.h"

namespace benchproject {

// Wall-clock seconds since t0, on the steady clock so that a change of the system time cannot skew
// a timing.
inline double Since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The project is never saved: only the in-memory copy is coded again.
inline void RunProjectFile(const QString& path)
{
    using Clock = std::chrono::steady_clock;
    // Global must exist before Global->File() below; it is deleted again at the end of this call.
    benchglobal::Create();
    try {
        TPwFile* file = Global->File();
        auto t0 = Clock::now();
        file->OpenFile(path);
        std::printf("project %s: %zu keys, %zu locks, %zu links; opened in %.3f s\n", qPrintable(path),
                    file->Keys.size(), file->Locks.size(), file->KeyLocks.size(), Since(t0));
        TSystemType* type = file->GetSystemType();
        t0 = Clock::now();
        type->RepinAllLocks();
        std::printf("  RepinAllLocks in %.4f s\n", Since(t0));
        t0 = Clock::now();
        const qint32 phantoms = type->FindPhantoms();
        std::printf("  FindPhantoms: %d phantom keys in %.4f s\n", phantoms, Since(t0));
        t0 = Clock::now();
        // Only the copy in memory is coded again; the file on disk is left as it was opened.
        type->GenerateBittings();
        std::printf("  coded again in %.3f s\n", Since(t0));
        file->CloseFile();
    } catch (const std::exception& e) {
        std::printf("project %s: %s\n", qPrintable(path), e.what());
        benchtargets::Targets().Holds("project " + path.toStdString() + " opened and coded", false, e.what());
    }
    // Reached after success and after a caught error alike, so a second call can create Global
    // anew.
    delete Global;
    Global = nullptr;
    ClearSystemTypeRegistries();
}

} // namespace benchproject
