#pragma once

#include <initializer_list>

#include <functional>
#include <utility>
#include <vector>
#include <QString>

class QLineEdit;
class QObject;
class QWidget;
class TLayoutGrid;
class TSystemType_GenericInline;

// Panel building of the generic inline settings panel that the derived types' panels share. Panel files only:
// everything here works on widgets.
namespace GenericInlinePanel {

// One row of a settings group: its caption and its control.
using TSettingsRow = std::pair<QWidget*, QWidget*>;

// Border spacing of the captions, inner border of the groups and the gap between placed controls.
constexpr int KSpacing = 5;

// EditKeyPress: a typed carriage return is discarded, so that Enter never reaches the page's dialog (its default
// button); the edit still finishes its editing.
void EditKeyPress(QLineEdit* edit);

// Runs handler(sender) whenever one of the watched widgets is resized or shown or a child of it asks for a new
// layout (a caption got another text). Neither the handler's own resizing nor the layout requests that it raises
// call it again: one pass per change. The watcher belongs to owner and ends with it.
void OnLayoutChange(QWidget* owner, const std::vector<QWidget*>& watched, std::function<void(QObject*)> handler);

// Esc in the edit calls restore(true) to put back what it stands for and goes no further; restore(false) only asks
// whether there is something to put back (without, Esc passes on).
void OnEscape(QLineEdit* edit, std::function<bool(bool)> restore);

// Width of count characters "0" in the font of fontOf.
int DigitsWidth(const QWidget* fontOf, int count);
// Enables the controls, or disables them because the project has a release: then each says why, and what the
// user can do instead, in its tool tip and accessible description. Every release-locked setting goes through here.
void LockByRelease(std::initializer_list<QWidget*> controls, bool locked);
// A caption label becomes the buddy of the control in its row.
void LinkCaption(QWidget* caption, QWidget* control);
// A control without a caption label of its own (a button, a second list) is named by the caption of the
// control it serves and its own caption, or the phrase ownPhrase.
void NameAfterCaptionOf(QWidget* control, QWidget* caption, const QString& ownPhrase = QString());
// Makes the edit wide enough to show textWidth pixels of text inside its frame; its height is its natural one.
void SetEditTextWidth(QLineEdit* edit, int textWidth);

// Lays out (caption, control) rows with the grid from its origin: every caption at its natural size with border
// spacing 5, every drop-down list the width of "0000000" in its font, rows centred vertically; then arranges.
void ArrangeSettingsRows(TLayoutGrid& grid, const std::vector<TSettingsRow>& rows);
// Fits the group to the arranged grid, then grows it over the controls placed beside the grid, so that the group
// holds every visible control with its inner border to the right and bottom.
void FitGroupToContent(TLayoutGrid& grid, QWidget* group);

// The master-key column beside the arranged settings rows: its caption and edit hanging from the pin-count list,
// the random button, the reverse-bitting box and the preset caption below.
void PlaceMasterKeyColumn(TSystemType_GenericInline& t, QWidget* group);
// The settings group's OnResize: edit widths, the eight rows of the grid, the master-key column beside the grid,
// the cylinder-order button, then the group fitted to all of it.
void SettingsGroupResize(TSystemType_GenericInline& type, QObject* sender);
// The whole generic panel's layout: the settings group, the presets group above it, the panel fitted.
void RelayoutPanel(TSystemType_GenericInline& type, QObject* sender);
// Sizes the panel to hold every visible child.
void FitPanelToContent(QWidget* panel);
// Ends the handlers that OnLayoutChange gave to owner (a derived panel that lays itself out).
void RemoveLayoutChangeHandlers(QWidget* owner);

} // namespace GenericInlinePanel
