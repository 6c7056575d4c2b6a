/*
 * Implements the serial and alphanumeric schemes and the class references the wizard registry
 * lists. The serial scheme keeps running counters, so its numbers follow the order keys are asked
 * for and Reset has to run before each new system. The alphanumeric scheme takes each number from
 * Path alone.
 */
#include "keying/uNumbering_Serial.h"

#include "keying/uNumbering.h"

namespace {

template <class T> std::unique_ptr<TNumberingSystem> Make()
{
    return std::make_unique<T>();
}

} // namespace

const TNumberingSystemClassInfo TNumbering_Serial::ClassInfo = {&TNumbering_Serial::ClassName,
                                                                &TNumbering_Serial::GetName, &Make<TNumbering_Serial>};
const TNumberingSystemClassInfo TNumbering_AlphaNumeric::ClassInfo = {
    &TNumbering_AlphaNumeric::ClassName, &TNumbering_AlphaNumeric::GetName, &Make<TNumbering_AlphaNumeric>};

void TNumbering_Serial::Reset()
{
    SerialCounter = 0;
    MasterCounter = 0;
    GrandMasterCounter = 0;
}

QString TNumbering_Serial::GetKeyNumber()
{
    const auto depth = Path.size();
    if (depth == 0)
        return QStringLiteral("TMK");
    // Grand masters exist only with four levels; a master is the first level down with three
    // levels and the second with four. Under any other level count every key below the top gets a
    // serial number.
    const bool grandMaster = LevelCount == 4 && depth == 1;
    const bool master = (LevelCount == 3 && depth == 1) || (LevelCount == 4 && depth == 2);
    if (grandMaster)
        return QStringLiteral("GMK") + pwnumbering::ZeroPadded(++GrandMasterCounter, 2);
    if (master)
        return QStringLiteral("MK") + pwnumbering::ZeroPadded(++MasterCounter, 2);
    return pwnumbering::ZeroPadded(++SerialCounter, 4);
}

QString TNumbering_Serial::GetLockNumber()
{
    // Uses the counter that the preceding GetKeyNumber just raised, so change key 0007 gets lock
    // 0007 without counting again.
    return pwnumbering::ZeroPadded(SerialCounter, 4);
}

QString TNumbering_AlphaNumeric::GetKeyNumber()
{
    const auto depth = Path.size();
    if (depth == 0)
        return QStringLiteral("TMK");
    // Path {0, 4, 27} gives A, then 0005, then BB: A0005BB.
    QString number = pwnumbering::Letters(Path[0], pwnumbering::AlphabetAZ);
    if (depth >= 2)
        number += pwnumbering::ZeroPadded(qint64(Path[1]) + 1, 4);
    if (depth >= 3)
        number += pwnumbering::Letters(Path[2], pwnumbering::AlphabetAZ);
    return number;
}

QString TNumbering_AlphaNumeric::GetLockNumber()
{
    return GetKeyNumber();
}
