/*
 * Numbers European style: "M", then each path index plus one, joined by dots, so Path {0, 1} gives
 * M1.2 and the top key gives M; a lock takes its key's number.
 */
#include "keying/uNumbering_Europe.h"

namespace {

std::unique_ptr<TNumberingSystem> Make()
{
    return std::make_unique<TNumbering_Europe>();
}

} // namespace

const TNumberingSystemClassInfo TNumbering_Europe::ClassInfo = {&TNumbering_Europe::ClassName,
                                                                &TNumbering_Europe::GetName, &Make};

QString TNumbering_Europe::GetKeyNumber()
{
    QString number = QStringLiteral("M");
    for (std::size_t k = 0; k < Path.size(); ++k) {
        if (k > 0)
            number += QLatin1Char('.');
        number += QString::number(qint64(Path[k]) + 1);
    }
    return number;
}

QString TNumbering_Europe::GetLockNumber()
{
    return GetKeyNumber();
}
