/*
 * Builds the MCH double-cylinder option lists and the part number and description of an
 * RMCHCylinderChoice; the two lists are function-local statics, built on the first call and shared
 * by every caller.
 */
#include "keying/uMCHHardware.h"

const QStringList& MCHCylinderSizes()
{
    static const QStringList sizes = {"10", "32", "37", "42", "47", "52", "57", "62",
                                      "67", "72", "77", "82", "87", "92", "97", "102"};
    return sizes;
}

const QStringList& MCHFinishCodes()
{
    static const QStringList codes = {"Nickel", "Brass", "Black"};
    return codes;
}

QString MCHPartNumber(const RMCHCylinderChoice& choice)
{
    // These letters follow the order of MCHFinishCodes, and a Finish outside 0..2 adds none, so
    // knob left, sizes 32 and 37, Finish -1 gives Kn32/37.
    static const char* const letters[] = {"N", "B", "W"};
    const QString knob = QStringLiteral("Kn");
    QString number = (choice.KnobLeft ? knob : QString()) + choice.SizeLeft + QLatin1Char('/') +
                     (choice.KnobRight ? knob : QString()) + choice.SizeRight;
    if (choice.Finish >= 0 && choice.Finish < 3)
        number += QLatin1String(letters[choice.Finish]);
    return number;
}

QString MCHPartDescription(const RMCHCylinderChoice& choice)
{
    const QString knob = QLatin1Char('(') + choice.KnobCaption + QLatin1Char(')');
    return (choice.KnobLeft ? knob : QString()) + choice.SizeLeft + QLatin1Char('/') + choice.SizeRight +
           (choice.KnobRight ? knob : QString()) + QLatin1Char(' ') + choice.FinishText;
}
