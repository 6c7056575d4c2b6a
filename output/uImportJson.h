#pragma once

#include <QString>

#include "data/uPwException.h"

// An order file refused before any project was made, so an open one is untouched. Message() is the import's
// own text (what the batch mode prints); Advice() is the phrase code of what the user can do about it, to be
// formatted with AdviceArgs().
class EJsonOrderRefused : public EPwError
{
public:
    EJsonOrderRefused(const QString& message, const QString& advice, const QVariantList& adviceArgs = {})
        : EPwError(message), FAdvice(advice), FAdviceArgs(adviceArgs)
    {
    }
    const QString& Advice() const { return FAdvice; }
    const QVariantList& AdviceArgs() const { return FAdviceArgs; }

private:
    QString FAdvice;
    QVariantList FAdviceArgs;
};

// Builds a new, unsaved in-memory project from a JSON order file (preset, client details, hardware,
// keys, locks and links). Cuts and pinnings are not generated. Failures leave as exceptions: a missing file,
// text that is no JSON order and an unknown preset as EJsonOrderRefused, before the open project is closed.
void ImportJsonOrder(const QString& fileName);
