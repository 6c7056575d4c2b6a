#pragma once

#include <QString>

class QWidget;

// Names a control that has no caption of its own (a grid, a list, a "..." button) for screen readers by the
// phrase's text. Qt names a grid by its accessible name alone; the name is made again whenever the translator
// translates translatedWith (the window or page the control sits on), so it follows a change of language.
void NameByPhrase(QWidget* control, const QString& phraseCode, QWidget* translatedWith);
