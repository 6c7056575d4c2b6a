#pragma once

#include <vector>
#include <QString>
#include <QStringList>

#include "keying/uSystemType_GenericInlinePanel.h"

class QComboBox;
class QLabel;
class QRect;
class QWidget;
class TLayoutGrid;
class TSystemType_GenericInline;

// Panel pieces shared by the MCH types' settings panels (panel files only).
namespace MCHPanel {

// The translation of a phrase code; the code itself without a translator.
QString Tr(const QString& code);
QLabel* Caption(QWidget* group, const char* name);
// A drop-down list of captions with the values as item data; no handler.
QComboBox* CreateList(QWidget* parent, const char* name, const QStringList& captions, const std::vector<int>& values);
// At least as wide as its first item's text plus two digits, and as its items need.
void SetListMinWidth(QComboBox* list);
// (caption, control) rows: captions right-aligned with border spacing, lists as wide as seven digits of fontOf
// (or their minimum width), rows centred; then arranged.
void ArrangeRows(TLayoutGrid& grid, const std::vector<GenericInlinePanel::TSettingsRow>& rows, const QWidget* fontOf);
int CentredTop(const QRect& on, int height);
// The master-key caption 20 pixels right of beside, the edit below it, the random button below the edit.
void PlaceMasterKeyColumn(TSystemType_GenericInline& type, QWidget* beside);
// The title on top of the panel, the settings group below it, the panel sized to both.
void ArrangeTitledPanel(TSystemType_GenericInline& type, QLabel* title);

} // namespace MCHPanel
