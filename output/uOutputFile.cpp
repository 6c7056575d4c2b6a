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
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit())
        throw TPwException(QStringLiteral("Error_CannotWriteFile"), {fileName, file.errorString()});
}
