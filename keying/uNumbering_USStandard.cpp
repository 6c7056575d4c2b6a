/*
 * Implements US-style numbering, where the level count picks the pattern: two levels give AA, then
 * 1AA, 2AA; three give A, then AA, AB, then AB1; four give GMK, then A, AB, AB1. Letters come from
 * IndexToLetters, which the selective variant overrides with a narrower alphabet, and a lock takes
 * its key's number.
 */
#include "keying/uNumbering_USStandard.h"

#include <algorithm>

#include "keying/uNumbering.h"

namespace {

template <class T> std::unique_ptr<TNumberingSystem> Make()
{
    return std::make_unique<T>();
}

} // namespace

const TNumberingSystemClassInfo TNumbering_USStandard::ClassInfo = {
    &TNumbering_USStandard::ClassName, &TNumbering_USStandard::GetName, &Make<TNumbering_USStandard>};
const TNumberingSystemClassInfo TNumbering_USSelective::ClassInfo = {
    &TNumbering_USSelective::ClassName, &TNumbering_USSelective::GetName, &Make<TNumbering_USSelective>};

QString TNumbering_USStandard::IndexToLetters(qint32 index) const
{
    return pwnumbering::Letters(index, pwnumbering::AlphabetAZ);
}

QString TNumbering_USSelective::IndexToLetters(qint32 index) const
{
    return pwnumbering::Letters(index, pwnumbering::AlphabetSelective);
}

QString TNumbering_USStandard::GetKeyNumber()
{
    // Level counts the wizards never use number like the nearest one; deeper paths like the deepest row.
    const qint32 levels = std::clamp(LevelCount, 2, 4);
    // Depth is capped at levels - 1, so with three levels the path {1, 2, 5} is numbered like {1,
    // 2}: "A", then B, then 3 gives AB3.
    const auto depth = std::min<qsizetype>(qsizetype(Path.size()), levels - 1);
    // Reads Path directly; the cap above keeps every k used below Path.size().
    auto p = [this](int k) { return Path[std::size_t(k)]; };
    if (levels == 2)
        return depth == 0 ? QStringLiteral("AA") : QString::number(qint64(p(0)) + 1) + QStringLiteral("AA");
    if (levels == 3) {
        if (depth == 0)
            return QStringLiteral("A");
        QString number = QStringLiteral("A") + IndexToLetters(p(0));
        if (depth >= 2)
            number += QString::number(qint64(p(1)) + 1);
        return number;
    }
    if (depth == 0)
        return QStringLiteral("GMK");
    QString number = IndexToLetters(p(0));
    if (depth >= 2)
        number += IndexToLetters(p(1));
    if (depth >= 3)
        number += QString::number(qint64(p(2)) + 1);
    return number;
}

QString TNumbering_USStandard::GetLockNumber()
{
    return GetKeyNumber();
}
