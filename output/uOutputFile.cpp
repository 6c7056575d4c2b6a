#include "output/uOutputFile.h"

#include <QSaveFile>

#include "data/uPwException.h"

void WriteFileReplacing(const QString& fileName, const std::function<void(QIODevice& file)>& write)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw TPwException(QStringLiteral("Error_CannotWriteFile"), {fileName, file.errorString()});
    try {
        write(file);
        // A buffered tail that cannot be written shows only here: commit would keep the short file.
        if (!file.flush())
            throw TPwException(QStringLiteral("Error_CannotWriteFile"), {fileName, file.errorString()});
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit())
        throw TPwException(QStringLiteral("Error_CannotWriteFile"), {fileName, file.errorString()});
}
