#include "output/uOutputFile.h"

#include <utility>
#include <QFileDevice>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include "data/CommonUtils.h"
#include "data/uUserFile.h"
#include "data/uPwException.h"

namespace {

TFreeSpaceQuery& FreeSpaceQuery()
{
    static TFreeSpaceQuery query;
    return query;
}

qint64 FreeSpace(const QString& folder)
{
    if (FreeSpaceQuery())
        return FreeSpaceQuery()(folder);
    const QStorageInfo storage(folder);
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
}

QString DataSize(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

void SetFreeSpaceQuery(TFreeSpaceQuery query)
{
    FreeSpaceQuery() = std::move(query);
}

void WriteFileReplacing(const QString& fileName, const std::function<void(QIODevice& file)>& write, qint64 leastBytes)
{
    // A file that grows with keys times locks can outgrow any disk: say so before filling it.
    if (leastBytes > 0) {
        const QString folder = QFileInfo(fileName).absolutePath();
        const qint64 free = FreeSpace(folder);
        if (free >= 0 && free < leastBytes)
            throw TPwException(QStringLiteral("Error_NotEnoughDiskSpace"),
                               {fileName, DataSize(leastBytes), DataSize(free)});
    }
    TReplacingFile file(fileName);
    try {
        write(file.Device());
    } catch (const EPwError&) {
        // A write the device refused is said in the program's words, whatever the writer made of it.
        if (const int error = file.WriteError())
            file.Fail(error);
        throw;
    }
    file.Commit();
}

namespace {

// Pieces smaller than this are gathered before they go to the device.
constexpr qsizetype OutputPiece = 256 * 1024;

} // namespace

TBufferedOutput::TBufferedOutput(QIODevice* device) : FDevice(device)
{
    if (FDevice)
        FBuffer.reserve(OutputPiece);
}

void TBufferedOutput::Bytes(QByteArrayView bytes)
{
    if (!FDevice) {
        FBuffer += bytes;
        return;
    }
    if (FBuffer.size() + bytes.size() > OutputPiece)
        Flush();
    if (bytes.size() >= OutputPiece)
        Write(bytes);
    else
        FBuffer += bytes;
}

void TBufferedOutput::Text(QStringView text)
{
    Bytes(text.toUtf8());
}

void TBufferedOutput::Flush()
{
    if (!FDevice || FBuffer.isEmpty())
        return;
    Write(FBuffer);
    FBuffer.truncate(0); // keeps its room for the next piece
}

void TBufferedOutput::Write(QByteArrayView bytes)
{
    if (FDevice->write(bytes.data(), bytes.size()) != bytes.size()) {
        const auto* file = qobject_cast<QFileDevice*>(FDevice);
        throw TPwException(QStringLiteral("Error_CannotWriteFile"),
                           {file ? file->fileName() : QString(), FDevice->errorString()});
    }
}

QByteArray TBufferedOutput::Take()
{
    return std::exchange(FBuffer, QByteArray());
}
