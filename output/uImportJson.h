#pragma once

#include <cstdio>
#include <utility>
#include <vector>
#include <QByteArray>
#include <QString>
#include <QStringList>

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

// A link of the order that names a key or a lock the order does not have (numbers trimmed, as stored).
struct RSkippedLink
{
    qsizetype Index = 0; // position in "Links", from 0
    QString KeyNumber;
    QString LockNumber;
    bool KeyMissing = false;
    bool LockMissing = false;
};

// What an import left out without failing: the first links it skipped, and how many it skipped in all.
struct RJsonOrderImport
{
    static constexpr qsizetype SkippedLinksListed = 10;
    std::vector<RSkippedLink> SkippedLinks; // at most SkippedLinksListed
    qsizetype SkippedLinkCount = 0;
};

// Builds a new, unsaved in-memory project from a JSON order file (preset, client details, hardware,
// keys, locks and links). Cuts and pinnings are not generated. Failures leave as exceptions: a missing file,
// text that is no JSON order and an unknown preset as EJsonOrderRefused, before the open project is closed.
// Key and lock numbers are trimmed; a string or a number gives a member's text.
RJsonOrderImport ImportJsonOrder(const QString& fileName);

// One line per listed skipped link, then one with the number of the others; empty when none was skipped.
QStringList SkippedLinkLines(const RJsonOrderImport& import);
// Those lines, each ended by a line feed (the batch mode's report on standard error).
void WriteSkippedLinks(const RJsonOrderImport& import, std::FILE* stream);

// What the job editor takes over from a stored order: the customer's contact, the quoted price and each key's
// and lock's quantity by its number. Texts are read as the import reads them (a JSON number as its written
// text) and numbers trimmed as the import stores them; a quantity that is no whole number is 0.
struct RJsonOrderForJob
{
    bool HasClient = false;
    QString ContactPerson, Email, Phone, Notes, QuotedPrice;
    std::vector<std::pair<QString, qint32>> Keys, Locks;
};
RJsonOrderForJob ReadJsonOrderForJob(const QByteArray& json);
