#include "ui/uEntry.h"

#include <cstdio>
#include <QCoreApplication>
#include <QStringList>

#include "data/uPwException.h"

namespace {
QStringList GArgs;
}

bool RunAutoMode()
{
    if (GArgs.size() < 2)
        throw EPwError(QStringLiteral("JSON File Name Expected as Parameter 2"));
    throw EPwError(QStringLiteral("JSON order import is not available"));
}

bool ProcessCommandLine()
{
    if (GArgs.isEmpty())
        return false;
    if (GArgs.first().toLower() == QLatin1String("auto"))
        return RunAutoMode();
    return false;
}

int PwMain(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        GArgs << QString::fromLocal8Bit(argv[i]);
    try {
        QCoreApplication app(argc, argv);
        if (ProcessCommandLine())
            return 0;
    } catch (const std::exception& e) {
        std::fprintf(stdout, "%s\n", e.what());
        std::fflush(stdout);
        return 2;
    }
    return 0;
}
