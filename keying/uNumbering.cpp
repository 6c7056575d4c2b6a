#include "keying/uNumbering.h"

#include <cstdlib>

namespace pwnumbering {

QString ZeroPadded(qint64 n, int width)
{
    return QString::number(n).rightJustified(width, QLatin1Char('0'));
}

QString Letters(qint64 n, const QString& alphabet)
{
    // Unsigned, so that the lowest 64-bit value has an absolute value too.
    quint64 value = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    const auto base = quint64(alphabet.size());
    QString result;
    do {
        result.prepend(alphabet[qsizetype(value % base)]);
        value /= base;
    } while (value != 0);
    return result;
}

} // namespace pwnumbering
