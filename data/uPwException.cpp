/*
 * Fills a phrase's %-placeholders from an argument list in one pass over the format, keeping a
 * running argument index, and builds a user-facing exception's message by translating its code,
 * falling back to the code itself when there is no translator or the phrase is empty, and then
 * formatting it. A malformed specifier, a missing argument or an argument of the wrong kind raises
 * EPwError quoting the whole format.
 */
#include "data/uPwException.h"

#include "data/PwTranslate.h"

namespace {

[[noreturn]] void FormatError(const QString& format)
{
    throw EPwError(QStringLiteral("Invalid argument to format: \"%1\"").arg(format));
}

} // namespace

QString PascalFormat(const QString& format, const QVariantList& args)
{
    QString out;
    int argIndex = 0;
    const int n = format.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // A lone '%' at the very end has no type letter, so it is refused.
        if (++i >= n)
            FormatError(format);
        if (format[i] == '%') {
            out += '%';
            continue;
        }
        // %[index:][-][width][.precision]type
        int j = i;
        while (j < n && format[j].isDigit())
            ++j;
        // j > i keeps a bare ':' from counting as an index; "%2:s" sets argIndex to 2, and later
        // specifiers without an index go on from 3.
        if (j < n && format[j] == ':' && j > i) {
            argIndex = format.mid(i, j - i).toInt();
            i = j + 1;
        }
        bool left = false;
        if (i < n && format[i] == '-') {
            left = true;
            ++i;
        }
        int width = 0;
        while (i < n && format[i].isDigit())
            width = width * 10 + format[i++].digitValue();
        int precision = -1;
        if (i < n && format[i] == '.') {
            ++i;
            precision = 0;
            while (i < n && format[i].isDigit())
                precision = precision * 10 + format[i++].digitValue();
        }
        // Running out of format before the type letter, or an index past the last argument, fails;
        // surplus arguments are never checked.
        if (i >= n || argIndex >= args.size())
            FormatError(format);
        const QVariant& v = args[argIndex++];
        const QChar type = format[i].toLower();
        QString text;
        bool isInt = false;
        const qlonglong iv = v.toLongLong(&isInt);
        // toLongLong also succeeds for doubles and numeric strings, so this type test is what
        // decides whether d, u and x accept the value.
        const bool intType = v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
                             v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::ULongLong ||
                             v.typeId() == QMetaType::Short || v.typeId() == QMetaType::Long;
        switch (type.unicode()) {
        case 's':
            if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::QByteArray &&
                v.typeId() != QMetaType::QChar)
                FormatError(format);
            text = v.toString();
            if (precision >= 0)
                text = text.left(precision);
            break;
        case 'd':
        case 'u':
            if (!intType)
                FormatError(format);
            text = QString::number(iv);
            // Precision pads the digits and not the sign: -5 with "%.3d" gives "-" + "005" =
            // "-005".
            if (precision > 0 && text.size() < precision)
                text = (iv < 0 ? "-" : "") + text.mid(iv < 0 ? 1 : 0).rightJustified(precision, '0');
            break;
        case 'x':
            if (!intType)
                FormatError(format);
            // A negative value is cast to unsigned first, so -1 prints as FFFFFFFFFFFFFFFF.
            text = QString::number(static_cast<qulonglong>(iv), 16).toUpper();
            if (precision > 0)
                text = text.rightJustified(precision, '0');
            break;
        case 'f':
        case 'n': {
            bool ok = false;
            const double d = v.toDouble(&ok);
            // A numeric string would convert, yet strings are refused for f and n.
            if (!ok || v.typeId() == QMetaType::QString)
                FormatError(format);
            // Without a precision two decimals are shown; 'n' is formatted exactly like 'f', with
            // no grouping.
            text = QString::number(d, 'f', precision < 0 ? 2 : precision);
            break;
        }
        default:
            FormatError(format);
        }
        // Width pads with spaces after the precision step, on the right when '-' was given.
        if (text.size() < width)
            text = left ? text.leftJustified(width) : text.rightJustified(width);
        out += text;
    }
    return out;
}

TPwException::TPwException(const QString& code, const QVariantList& args)
    : EPwError([&] {
          QString text = Translator ? Translator->Translate(code) : code;
          if (text.isEmpty())
              text = code;
          return PascalFormat(text, args);
      }()),
      FCode(code)
{
}
