#pragma once

#include <QString>

class TPwFile;

// The phrase of code in the current language; the code itself without a translator.
QString PwFileTr(const QString& code);

// The global object's change notices and progress window, when there is a global object.
void PwFileNotify(const TPwFile* sender, const QString& message);
void PwFileShowProgress(const QString& caption);
void PwFileSetProgress(const TPwFile* sender, int percent);
void PwFileHideProgress();
