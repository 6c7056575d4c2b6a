#pragma once

#include <vector>
#include <QString>

class QComboBox;
class QLabel;
class QWidget;
class TSystemType_GenericInline;

// Panel pieces shared by the interchangeable-core and 7x7 panels (panel files only).
namespace ICPanel {

// Selects value in the list, first adding it with the caption when no item has it: a stored value outside the
// list's items survives a reading of the panel.
void EnsureListValue(QComboBox* list, qint32 value, const QString& caption);
// The generic group with seven rows (no cut symbols), the master-key column beside them, fitted.
void LayoutReducedGeneric(TSystemType_GenericInline& type);
// A title caption at the panel's top, in an 18-point font, its text the translation of the phrase.
QLabel* AddTitle(QWidget* panel, const QString& name, const QString& phraseCode);
// Places the visible groups one below the other under the title.
void StackBelow(QWidget* title, const std::vector<QWidget*>& groups);

} // namespace ICPanel
