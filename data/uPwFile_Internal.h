#pragma once

#include <QString>

// The phrase of code in the current language; the code itself without a translator.
QString PwFileTr(const QString& code);
