/*
 * Sets up, once per process, what every fuzz target needs before it reaches the program: a
 * headless application, a private temporary folder used as HOME, the registered system types and
 * the global object. FuzzWriteFile then places each input's bytes in that folder under a fixed
 * name, so a target can hand the program a real path. FuzzInit has to run first, because the path
 * is built from the folder it makes.
 */
#include "fuzz/FuzzCommon.h"

#include <cstdlib>
#include <QApplication>
#include <QDir>
#include <QFile>

#include "data/uGlobal.h"
#include "keying/uSystemType.h"

namespace {
// Set once by FuzzInit and read by FuzzWriteFile to build every input's path.
QString HomeDir;
}

void FuzzInit()
{
    // A function-local static runs the setup lambda only on the first call, though every input
    // calls FuzzInit; its value exists only to trigger that run.
    static const bool done = [] {
        // Set before the application is built, since the platform plugin is chosen when it starts;
        // offscreen lets widgets run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication keeps referring to argc and argv for its whole life.
        static int argc = 1;
        static char arg0[] = "pellwick_fuzz";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
        // mkdtemp replaces the six X's in place and creates the folder; a failure aborts the run,
        // since no later step could work without it.
        char pattern[] = "/tmp/pwfuzz-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        HomeDir = QString::fromLocal8Bit(pattern);
        qputenv("HOME", pattern);
        ForgetHomeDir();
        RegisterSystemTypes();
        Global = new TGlobal();
        return true;
    }();
    (void)done;
}

QString FuzzWriteFile(const char* name, const uint8_t* data, size_t size)
{
    // The same name on each call, so each input overwrites the last, and Truncate drops the tail
    // of a longer earlier one.
    const QString fileName = HomeDir + QLatin1Char('/') + QLatin1String(name);
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return fileName;
}
