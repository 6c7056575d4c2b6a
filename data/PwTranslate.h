#pragma once

#include <QString>

// Resolves phrase codes to the texts of the current language.
class TPwTranslate
{
public:
    QString Translate(const QString& code) const { return code; }
};

// The process-wide translator; created first at start-up and freed last.
extern TPwTranslate* Translator;
