#include "data/uVersionInfo.h"

#include <QLocale>
#include <QStringList>

namespace {

const QString KNoBuildInformation = QStringLiteral("No build information available");

} // namespace

QString FileVersionFromText(const QString& version)
{
    const QStringList parts = version.trimmed().split(QLatin1Char('.'));
    if (version.trimmed().isEmpty() || parts.size() > 4)
        return KNoBuildInformation;
    int numbers[4] = {0, 0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const int n = parts[i].toInt(&ok);
        // Each number is 16 bits wide in a version resource.
        if (!ok || n < 0 || n > 65535)
            return KNoBuildInformation;
        numbers[i] = n;
    }
    return QStringLiteral("%1.%2.%3.%4").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3]);
}

QString GetFileVersion()
{
#ifdef PW_VERSION
    return FileVersionFromText(QStringLiteral(PW_VERSION));
#else
    return KNoBuildInformation;
#endif
}

QDate BuildDate()
{
    // "Mmm dd yyyy" with a space in place of a leading zero.
    return QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
}
