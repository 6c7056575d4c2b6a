#pragma once

#include <QString>

#include "data/CommonUtils.h"

class TPwFile;

// The phrase of code in the current language; the code itself without a translator.
QString PwFileTr(const QString& code);

// The global object's change notices and progress window, when there is a global object.
void PwFileNotify(const TPwFile* sender, const QString& message);
void PwFileShowProgress(const QString& caption);
void PwFileSetProgress(const TPwFile* sender, int percent);
void PwFileHideProgress();

// The record of the sorted list that compares equal to probe, or nullptr.
template <typename R> R* FindInList(const TPointers& list, const R& probe, const TCompareFunc& compare)
{
    const qsizetype i = BinarySearch(list, &probe, compare);
    return i < 0 ? nullptr : static_cast<R*>(list[std::size_t(i)]);
}
