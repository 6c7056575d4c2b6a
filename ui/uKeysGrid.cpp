/*
 * Shows and edits the project's keys. Columns 1 and 2 hold the number and description, and every
 * other column holds the cuts. Cuts pass through the system type's reverse bitting both when shown
 * and when typed, and RefusalOf checks them. SetEditText stores them and keeps the key's earlier
 * cuts and version in FCutsBefore. WriteRecord consumes that snapshot: it asks for confirmation,
 * writes the key and re-pins its locks. While the cuts editor is open, EditTextChanged keeps a
 * copy of the key with the typed cuts, and DrawnRecord returns that copy instead of the selected
 * key.
 */
#include "ui/uKeysGrid.h"

#include <utility>
#include <QHeaderView>
#include <QScopedValueRollback>

#include "data/PwTranslate.h"
#include "keying/uSystemType.h"

namespace {

TSystemType* SystemType()
{
    // Null when no project is open, so every caller below checks for a missing system type.
    return OpenedProject() ? OpenedProject()->GetSystemType() : nullptr;
}

// Stored cuts as the user sees them, and typed ones as they are stored.
QString DisplayCuts(const QString& cuts)
{
    TSystemType* type = SystemType();
    return type ? type->ApplyReverseBitting(cuts) : cuts;
}

// Warnings of the re-pinning go to the user only while an edit is written.
struct TPinWarningsScope
{
    // PinWarnings is on for as long as the scope lives. The destructor turns it off on every exit,
    // a thrown exception included. A null type makes both steps do nothing.
    explicit TPinWarningsScope(TSystemType* type) : Type(type)
    {
        if (Type)
            Type->PinWarnings = true;
    }
    ~TPinWarningsScope()
    {
        if (Type)
            Type->PinWarnings = false;
    }
    TSystemType* Type;
};

} // namespace

TKeysGrid::TKeysGrid(QWidget* parent) : TRecordGridOf<RKey>(parent)
{
    setObjectName(QStringLiteral("grdKeys"));
    // The fixed column, by which rows are dragged, shows the vertical-split cursor.
    verticalHeader()->setCursor(Qt::SplitVCursor);
}

QString TKeysGrid::ColumnTitleCode(int column) const
{
    switch (column) {
    case 1:
        return QStringLiteral("colKeyNumber");
    case 2:
        return QStringLiteral("colKeyDescription");
    default:
        return QStringLiteral("colKeyCuts");
    }
}

QString TKeysGrid::CellText(const void* record, int column) const
{
    const auto* key = static_cast<const RKey*>(record);
    switch (column) {
    case 1:
        return key->Number;
    case 2:
        return key->Description;
    default:
        return DisplayCuts(key->Cuts);
    }
}

// The cuts colour follows Version. -1 (cuts typed in this grid) draws blue, 0 (cuts cleared) draws
// green, and any other value draws black, as do all other columns.
QColor TKeysGrid::CellColor(const void* record, int column) const
{
    if (column == 3) {
        const qint64 version = static_cast<const RKey*>(record)->Version;
        if (version == -1)
            return QColor(0, 0, 255);
        if (version == 0)
            return QColor(0, 128, 0);
    }
    return QColor(0, 0, 0);
}

bool TKeysGrid::EditingAllowed(const void* record, int column) const
{
    // Only the cuts column can be locked, and only once Version is 1 or more. A Version of -1 or 0
    // keeps it editable.
    return column != 3 || static_cast<const RKey*>(record)->Version < 1;
}

QString TKeysGrid::GetEditText(const void* record, int column) const
{
    return CellText(record, column);
}

QString TKeysGrid::RefusalOf(const void* record, int column, QWidget*, const QString& text) const
{
    const auto* key = static_cast<const RKey*>(record);
    if (column == 1)
        return NumberRefusal(key, text);
    if (column == 3) {
        TSystemType* type = SystemType();
        // The typed text is checked in stored form. Reserved cuts are reported before invalid
        // ones, and empty cuts are never refused. With no system type, any non-empty cuts are
        // refused as invalid.
        const QString cuts = DisplayCuts(text.trimmed());
        if (!cuts.isEmpty() && type)
            if (const QString reserved = type->ReservedCutsReason(cuts); !reserved.isEmpty())
                return TrFormat(QStringLiteral("KeyCutsReserved"), {text.trimmed(), reserved});
        if (!cuts.isEmpty() && (!type || !type->IsValidBittingText(cuts)))
            return TrFormat(QStringLiteral("KeyCutsInvalid"), {text.trimmed()});
    }
    return QString();
}

void TKeysGrid::SetEditText(void* record, int column, QWidget*, const QString& text)
{
    // InEdit makes a nested call return without effect. The rollback guard sets it back to false
    // on every exit.
    if (InEdit || !OpenedProject())
        return;
    const QScopedValueRollback<bool> guard(InEdit, true);
    auto* key = static_cast<RKey*>(record);
    if (column == 1) {
        ApplyNumber(key, text);
    } else if (column == 2) {
        key->Description = text;
    } else {
        const QString cuts = DisplayCuts(text.trimmed());
        if (cuts != key->Cuts) {
            // Only the first change to a record's cuts is recorded, so later edits before the
            // write still keep the cuts the key started with. A change to another record replaces
            // the snapshot.
            if (!FCutsBefore || FCutsBefore->Record != record)
                FCutsBefore = RCutsBefore{record, key->Cuts, key->Version};
            // Typed cuts mark the key -1 and cleared cuts mark it 0. CellColor and EditingAllowed
            // read these values.
            key->Version = cuts.isEmpty() ? 0 : -1;
            key->Cuts = cuts;
            RaiseItemSelected(CurrentRow());
        }
    }
    key->Modified = true;
}

void TKeysGrid::WriteRecord(void* record)
{
    auto* key = static_cast<RKey*>(record);
    std::optional<RCutsBefore> before;
    // std::exchange hands over the snapshot and empties FCutsBefore, so only one write uses it. A
    // snapshot taken for another record is left in place.
    if (FCutsBefore && FCutsBefore->Record == record)
        before = std::exchange(FCutsBefore, std::nullopt);
    TSystemType* type = SystemType();
    // Confirmation is asked for only when this record's cuts changed and a system type exists.
    if (type && before && !type->ConfirmKeyCuts(key, before->Cuts)) {
        // No: the key stays as it was, and nothing is written.
        key->Version = before->Version;
        key->Modified = false;
        RaiseItemSelected(CurrentRow());
        return;
    }
    OpenedProject()->UpdateKey(*key);
    // Only new cuts re-pin: the locks the key opens are pinned for it again, released ones too (those whose pinning
    // changes become pending).
    if (!type || !before)
        return;
    const TPinWarningsScope warnings(type);
    type->RepinLocksOfKey(key, true, true);
}

void TKeysGrid::EditTextChanged(void* record, int column, const QString& text, bool accepted)
{
    if (column != 3)
        return;
    if (accepted) {
        // The preview is a copy of the key holding the typed cuts in stored form. It is tied to
        // this record and to the editor that is open.
        FPreview = *static_cast<const RKey*>(record);
        FPreview->Cuts = DisplayCuts(text.trimmed());
        FPreviewOf = record;
        FPreviewEditor = Editor();
    }
    // A refused text leaves the last valid one drawn.
    RaiseItemSelected(CurrentRow());
}

void* TKeysGrid::DrawnRecord()
{
    void* selected = GetSelectedRecord();
    // The preview is returned only while an editor is open, that editor made the preview, and the
    // previewed record is still selected.
    if (FPreview && Editor() && Editor() == FPreviewEditor && selected == FPreviewOf)
        return &*FPreview;
    return selected;
}
