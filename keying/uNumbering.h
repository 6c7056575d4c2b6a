#pragma once

#include <QString>

// Building blocks of the numbering schemes.
namespace pwnumbering {

// n in decimal, with "0" put in front up to width; a longer number stays whole.
QString ZeroPadded(qint64 n, int width);
// |n| in positional notation over the alphabet, its first letter the digit zero: 0 gives one letter,
// with A-Z 25 gives Z and 26 gives BA.
QString Letters(qint64 n, const QString& alphabet);

inline const QString AlphabetAZ = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
// Without I, L, O and Q, which read like digits.
inline const QString AlphabetSelective = QStringLiteral("ABCDEFGHJKMNPRSTUVWXYZ");

} // namespace pwnumbering
