/*
 * Shows and edits the project's locks. Columns 1 and 2 hold the number and description, and every
 * other column holds the hardware part. Column 3 edits the part in an editable combo filled from
 * PartEntries. GetEditText and SetEditorValue pick the entry whose ID matches the lock's
 * HardwareID, and SetEditText maps the chosen text back to an ID by exact match. Entries are
 * rebuilt on every call, so the combo lists the project's parts as they are when the editor opens.
 */
#include "ui/uLocksGrid.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>

#include "data/PwTranslate.h"

namespace {

struct RPartEntry
{
    QString Text;
    qint64 ID = 0;
};

// The default part (id 0) first, then the project's parts in part-number order.
std::vector<RPartEntry> PartEntries()
{
    std::vector<RPartEntry> entries;
    const QString code = QStringLiteral("DefaultHardware");
    // Without a translator, the code itself is used as the text.
    entries.push_back({Translator ? Translator->Translate(code) : code, 0});
    if (TPwFile* file = OpenedProject())
        for (void* p : file->HardwareByPartNumber) {
            const auto* part = static_cast<const RHardware*>(p);
            entries.push_back({part->PartNumber + QStringLiteral(" - ") + part->PartDescription, part->ID});
        }
    return entries;
}

} // namespace

TLocksGrid::TLocksGrid(QWidget* parent) : TRecordGridOf<RLock>(parent)
{
    setObjectName(QStringLiteral("grdLocks"));
}

QString TLocksGrid::ColumnTitleCode(int column) const
{
    switch (column) {
    case 1:
        return QStringLiteral("colLockNumber");
    case 2:
        return QStringLiteral("colLockDescription");
    default:
        return QStringLiteral("col_PartNumber");
    }
}

QString TLocksGrid::CellText(const void* record, int column) const
{
    const auto* lock = static_cast<const RLock*>(record);
    switch (column) {
    case 1:
        return lock->Number;
    case 2:
        return lock->Description;
    default: {
        const RHardware* part = OpenedProject() ? OpenedProject()->GetLockHardware(lock) : nullptr;
        // Empty when no project is open or no part is returned for the lock.
        return part ? part->PartNumber : QString();
    }
    }
}

QColor TLocksGrid::CellColor(const void* record, int column) const
{
    // A lock on the default part shows that part in grey.
    if (column == 3 && static_cast<const RLock*>(record)->HardwareID == 0)
        return palette().color(QPalette::Disabled, QPalette::Text);
    return palette().color(QPalette::Text);
}

bool TLocksGrid::EditingAllowed(const void*, int) const
{
    return true;
}

QWidget* TLocksGrid::CreateEditor(int column, QWidget* parent)
{
    // Only column 3 gets the combo; other columns keep the base editor.
    if (column != 3)
        return TRecordGridOf<RLock>::CreateEditor(column, parent);
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    // NoInsert keeps typed text out of the list, so the list holds only project parts.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setFrame(false);
    // Its size follows its entries: the grid opens it as wide as they are where it has the room.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const RPartEntry& e : PartEntries())
        combo->addItem(e.Text, e.ID);
    // The column is narrow; the list opens as wide as its longest entry.
    QAbstractItemView* list = combo->view();
    // As wide as the widest entry, plus both frames and room for a scroll bar.
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                          list->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    return combo;
}

QString TLocksGrid::GetEditText(const void* record, int column) const
{
    const auto* lock = static_cast<const RLock*>(record);
    if (column != 3)
        return CellText(record, column);
    // The text of the entry whose ID matches the lock's part. An ID with no entry gives empty
    // text.
    for (const RPartEntry& e : PartEntries())
        if (e.ID == lock->HardwareID)
            return e.Text;
    return QString();
}

void TLocksGrid::SetEditorValue(QWidget* editor, const void* record, int column) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) {
        TRecordGridOf<RLock>::SetEditorValue(editor, record, column);
        return;
    }
    const int index = combo->findData(static_cast<const RLock*>(record)->HardwareID);
    combo->setCurrentIndex(index);
    // With no matching entry, nothing is selected and the edit text is blanked, so no other part's
    // name shows.
    if (index < 0)
        combo->setEditText(QString());
}

QString TLocksGrid::RefusalOf(const void* record, int column, QWidget*, const QString& text) const
{
    return column == 1 ? NumberRefusal(static_cast<const RLock*>(record), text) : QString();
}

void TLocksGrid::SetEditText(void* record, int column, QWidget* editor, const QString& text)
{
    auto* lock = static_cast<RLock*>(record);
    if (column == 1) {
        ApplyNumber(lock, text);
    } else if (column == 2) {
        // The description is stored trimmed.
        lock->Description = text.trimmed();
    } else {
        // Typed text that names no entry is no part of its own.
        auto* combo = qobject_cast<QComboBox*>(editor);
        const int index = combo ? combo->findText(text, Qt::MatchExactly) : -1;
        // The text must equal an entry exactly. Any other text, or a missing combo, gives index -1
        // and sets HardwareID 0.
        lock->HardwareID = index >= 0 ? combo->itemData(index).toLongLong() : 0;
    }
    lock->Modified = true;
}

void TLocksGrid::WriteRecord(void* record)
{
    // The lock is written as edited, with no confirmation step.
    OpenedProject()->UpdateLock(*static_cast<RLock*>(record));
}
