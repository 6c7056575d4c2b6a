#pragma once

#include <cstdio>

#include <QString>

#include "data/uGlobal.h"
#include "keying/uSystemType.h"

namespace benchglobal {

// The system types and the global object over the settings folder in HOME; a benchmark's update check stays
// on this machine.
inline void Create()
{
    RegisterSystemTypes();
    Global = new TGlobal();
    Global->SetInfo(QStringLiteral("UpdateServerHost"), QStringLiteral("127.0.0.1"));
}

// The end of a benchmark with targets: the global object and the types go, the verdict is printed.
inline int Finish(bool ok)
{
    delete Global;
    Global = nullptr;
    ClearSystemTypeRegistries();
    std::printf("%s\n", ok ? "ALL OK" : "SOME TARGET MISSED");
    return ok ? 0 : 1;
}

} // namespace benchglobal
