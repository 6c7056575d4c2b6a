#pragma once

#include "ui/uRecordGrid.h"

// The locks of the project: number, description and hardware part. Every column is editable,
// released locks too; the part is chosen from the project's parts headed by the default part.
// Editing a lock re-pins nothing: its pinning follows the keys that open it.
class TLocksGrid : public TRecordGridOf<RLock>
{
    Q_OBJECT

public:
    explicit TLocksGrid(QWidget* parent = nullptr);

    void SelectLock(RLock* lock) { SelectRecord(lock); }
    RLock* PendingLock() const { return static_cast<RLock*>(GetPendingRecord()); }

protected:
    QString ColumnTitleCode(int column) const override;
    QString CellText(const void* record, int column) const override;
    QColor CellColor(const void* record, int column) const override;
    bool EditingAllowed(const void* record, int column) const override;
    QWidget* CreateEditor(int column, QWidget* parent) override;
    QString GetEditText(const void* record, int column) const override;
    void SetEditorValue(QWidget* editor, const void* record, int column) const override;
    QString RefusalOf(const void* record, int column, QWidget* editor, const QString& text) const override;
    void SetEditText(void* record, int column, QWidget* editor, const QString& text) override;
    void WriteRecord(void* record) override;
};
