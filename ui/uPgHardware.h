#pragma once

#include <memory>
#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>

#include "data/PwTypes.h"
#include "ui/uDlgNewHardware.h"
#include "ui/uFrmPwBase.h"

class QLineEdit;
class TpgHardware;

namespace Ui {
class pgHardware;
}

// The project's hardware parts in part-number order, one row each; the default part in bold italic.
// The row count changes only with Reload, so that a view never sees the list change under it.
class THardwareModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void Reload(const QString& numberTitle, const QString& descriptionTitle);
    // Every cell shows again what the list holds (a changed part, another default).
    void Repaint();
    // The part shown in that row; null beyond the list.
    RHardware* PartAt(int row) const;

private:
    int FRows = 0;
    QString FTitles[2];
};

// In-place editor of the grid: the page checks the text as it is typed and stores it when the edit ends.
class THardwareDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit THardwareDelegate(TpgHardware* page);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QLineEdit* Editor() const;
    // Writes and closes an open editor.
    void EndEdit();

private:
    TpgHardware* FPage;
    mutable QPointer<QLineEdit> FEditor;
};

// The key blank (part code and description) and the lock hardware parts with the default part.
class TpgHardware : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TpgHardware(QWidget* parent = nullptr);
    ~TpgHardware() override;

    void InitForm() override;
    void LayoutForm() override;

    void FillGrid();
    RHardware* GetSelectedHardware() const;
    void SelectHardware(const RHardware* part);
    // Rows are the model's (0 = first part). False only for a part number another part has; colours the
    // editor.
    bool ValidatePartNumber(int column, int row, const QString& text);
    // Ends an open grid editor and writes the key blank fields, so that nothing typed is lost.
    void CommitPendingEdits();

    void btnInsertClick();
    void btnDeleteClick();
    void btnSetAsDefaultClick();
    void btnClearDefaultClick();
    void edtBlankCodeEditingDone();
    void edtBlankDescriptionEditingDone();
    QString grdHardwareGetEditText(int column, int row);
    void grdHardwareSetEditText(int column, int row, const QString& text);
    // The delegate's commit: takes the editor's text into the part being edited, which is written once
    // the view has closed the editor (or at once by CommitPendingEdits).
    void TakeGridEdit(int column, int row, const QString& text);

    // Why the last grid edit was refused, shown under the grid; empty when it was taken.
    QString EditHint() const;

    THardwareModel* Model() const { return FModel; }
    THardwareDelegate* Delegate() const { return FDelegate; }
    const RHardware& EditHardware() const { return FEditHardware; }

private:
    // Column widths of the layout, widened to the captions and to the longest part number.
    void FitColumns();
    // Writes an ended grid edit of a part; a refused number leaves the part as it was.
    void WriteHardwareEdit(const RHardware& edited);
    // Why part may not take that number: it is empty, or another part has it; empty when it may.
    QString PartNumberRefusal(const RHardware& part, const QString& number) const;
    void SetEditHint(const QString& why);

    std::unique_ptr<Ui::pgHardware> ui;
    // The page is where new parts are asked for; the dialog answers while it lives.
    TNewHardwareDialogHook FNewHardwareHook;
    THardwareModel* FModel = nullptr;
    THardwareDelegate* FDelegate = nullptr;
    QString FNumberTitle;
    QString FDescriptionTitle;
    RHardware FEditHardware;
};
