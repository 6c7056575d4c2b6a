#pragma once

#include <QString>
#include <QStringList>

// A double cylinder of the MCH hardware selector: the sizes of its two halves, a thumb knob on either half and a
// finish.
struct RMCHCylinderChoice
{
    bool KnobLeft = false;
    QString SizeLeft;
    bool KnobRight = false;
    QString SizeRight;
    qint32 Finish = -1;      // index in MCHFinishCodes, -1 for none
    QString FinishText;      // the finish as shown (translated)
    QString KnobCaption;     // "Knob" as shown (translated)
};

// The half sizes offered, in list order.
const QStringList& MCHCylinderSizes();
// Phrase codes of the finishes, in list order: nickel, brass, black.
const QStringList& MCHFinishCodes();
// E.g. Kn32/37N: "Kn" before a half with a knob, the finish letter N, B or W at the end (none without a finish).
QString MCHPartNumber(const RMCHCylinderChoice& choice);
// E.g. (Knob)32/37 Nickel: the knob caption in brackets on the side of its half, then the finish.
QString MCHPartDescription(const RMCHCylinderChoice& choice);
