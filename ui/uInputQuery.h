#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// A one-line text question; true with value set when the user confirmed. Under the dialog seam
// (tests, offscreen) the next queued answer is taken, and none queued means cancel.
bool PwInputQuery(QWidget* parent, const QString& title, const QString& prompt, QString& value);

namespace PwInputSeam {
void SetNextInput(const QString& text);
// Forgets the queued answers.
void Reset();
} // namespace PwInputSeam
