/*
 * Declares the locks page on the shared record page: it overrides each pure virtual hook of
 * TRecordPage and owns its generated form.
 */
#pragma once

#include <memory>

#include "ui/uPgKeys.h"

class TLocksGrid;

namespace Ui {
class pgLocks;
}

// The locks of the project, the twin of the keys page: the drawing shows the lock's pinning, the
// grid's third column is the lock's hardware part.
class TpgLocks : public TRecordPage
{
    Q_OBJECT

public:
    explicit TpgLocks(QWidget* parent = nullptr);
    // Defaulted in the source file, where Ui::pgLocks is complete, as the unique_ptr's deleter
    // needs.
    ~TpgLocks() override;

    TLocksGrid* LocksGrid() const;
    // Names for the locks side over the shared selection methods.
    void LockSelected() { RecordSelected(); }
    qint64 GetSelectedLockId() const { return GetSelectedRecordId(); }

protected:
    TRecordGrid* NewGrid(QWidget* parent) override;
    QStringList AskNumbers() override;
    qsizetype RecordCount() const override;
    void* InsertRecords(qsizetype Position, const QStringList& Numbers) override;
    void DeleteRecord(void* record) override;
    qint64 RecordId(const void* record) const override;
    qint64 RecordVersion(const void* record) const override;
    qint32 RecordOrder(const void* record) const override;
    bool ConfirmDelete(void* record) override;
    // Portrait, 400 wide by 600 high: the keys page's 600 by 400 turned.
    QSize BitmapSize() const override { return {400, 600}; }
    void DrawRecord(QPainter& canvas, void* record, QRect& rect) override;
    qint32 JobQuantity(qint64 JobID, qint64 ID) const override;
    std::function<void(qint64, qint64, qint32, bool)> QuantitySetter() const override;
    AIssues ReadIssues(qint64 ID) const override;
    std::function<void(const QString&)> CsvImporter() const override;

private:
    std::unique_ptr<Ui::pgLocks> ui;
};
