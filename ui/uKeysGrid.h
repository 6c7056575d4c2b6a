#pragma once

#include <optional>

#include "ui/uRecordGrid.h"

// The keys of the project: number, description and cuts (shown and typed in display form, stored
// unreversed). Cuts can be typed only while the key is unreleased; hand-typed cuts are kept by
// coding. Writing an edited key re-pins the locks it opens.
class TKeysGrid : public TRecordGridOf<RKey>
{
    Q_OBJECT

public:
    explicit TKeysGrid(QWidget* parent = nullptr);

    void SelectKey(RKey* key) { SelectRecord(key); }
    RKey* PendingKey() const { return static_cast<RKey*>(GetPendingRecord()); }
    void* DrawnRecord() override;

protected:
    QString ColumnTitleCode(int column) const override;
    QString CellText(const void* record, int column) const override;
    QColor CellColor(const void* record, int column) const override;
    bool FillsCells() const override { return true; }
    bool EditingAllowed(const void* record, int column) const override;
    QString GetEditText(const void* record, int column) const override;
    QString RefusalOf(const void* record, int column, QWidget* editor, const QString& text) const override;
    void SetEditText(void* record, int column, QWidget* editor, const QString& text) override;
    void WriteRecord(void* record) override;
    void EditTextChanged(void* record, int column, const QString& text, bool accepted) override;

private:
    bool InEdit = false;
    // The key with the valid cuts typed so far, drawn while that editor is open.
    std::optional<RKey> FPreview;
    const void* FPreviewOf = nullptr;
    const QWidget* FPreviewEditor = nullptr;
    // The cuts and release mark of the key whose cuts the edit changed, until the key is written.
    struct RCutsBefore
    {
        const void* Record = nullptr;
        QString Cuts;
        qint64 Version = 0;
    };
    std::optional<RCutsBefore> FCutsBefore;
};
