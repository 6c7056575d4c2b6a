#pragma once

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

} // namespace benchglobal
