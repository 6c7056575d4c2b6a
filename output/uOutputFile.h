#pragma once

#include <functional>
#include <QString>

class QIODevice;

// Writes fileName through a temporary file in its folder, flushed and renamed over the target only
// once write has finished: a failure or a kill leaves the old file (or none), never a partial one.
// A file that cannot be created or written raises "Error_CannotWriteFile" naming it.
void WriteFileReplacing(const QString& fileName, const std::function<void(QIODevice& file)>& write);
