#pragma once

#include <functional>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QIODevice;

// Writes fileName through TReplacingFile: a temporary beside it, renamed over the target only once write has
// finished, so a failure or a kill leaves the old file (or none), never a partial one; a link is written through.
// A file that cannot be created or written raises "Error_CannotWriteFile" naming it and why. A file known to need at
// least leastBytes that the folder's free space cannot hold raises "Error_NotEnoughDiskSpace" before anything
// is written.
void WriteFileReplacing(const QString& fileName, const std::function<void(QIODevice& file)>& write,
                        qint64 leastBytes = 0);

// The free bytes of a folder, -1 when they cannot be told. Tests answer it in advance; an empty query
// asks the file system again.
using TFreeSpaceQuery = std::function<qint64(const QString& folder)>;
void SetFreeSpaceQuery(TFreeSpaceQuery query);

// Bytes handed to the device in pieces of bounded size as they are made, so that no large file is ever held
// whole; without a device everything is kept (for callers that want the text).
class TBufferedOutput
{
public:
    explicit TBufferedOutput(QIODevice* device = nullptr);
    void Bytes(QByteArrayView bytes);
    // As UTF-8.
    void Text(QStringView text);
    // Hands the rest to the device; a device that takes less than it is given raises "Error_CannotWriteFile".
    void Flush();
    // Without a device: everything added so far.
    QByteArray Take();

private:
    void Write(QByteArrayView bytes);

    QIODevice* FDevice;
    QByteArray FBuffer;
};
