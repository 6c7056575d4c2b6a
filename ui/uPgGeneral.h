#pragma once

#include <memory>
#include <utility>
#include <vector>
#include <QStringList>

#include "ui/uFrmPwBase.h"

class QComboBox;
class QTimer;

namespace Ui {
class pgGeneral;
}

// Five preview lines of the stamping format (stored value of "KeyStamping" or "LockStamping"):
// numbers are the first key (lock) numbers in project order, letter "K" or "L" stands in for
// missing ones. Joined by CR LF.
QString StampingPreview(const QString& systemNumber, const QString& format, const QStringList& numbers, QChar letter);

// The project's descriptive details and stamping formats. Every edit is written to the project
// one second after the last keystroke.
class TpgGeneral : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TpgGeneral(QWidget* parent = nullptr);
    ~TpgGeneral() override;

    void LayoutForm() override;

    void LoadFromProject();
    void LoadStampings();
    static void SetStampingFormat(QComboBox* combo, const QString& storedValue);
    void UpdateStampingPreview();
    void SaveToProject();
    // Writes a pending change at once (the save timer's work, when it is running).
    void FlushPendingSave();
    bool SavePending() const;

    void edtSystemNumberChange();
    void edtSystemNameChange();
    void memNotesChange();
    void tmrSaveChangesTimer();

    QTimer* SaveTimer() const { return tmrSaveChanges; }

signals:
    // An edit was taken (the save timer writes it) or typed back to the stored value (nothing is pending).
    void EditPending();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void RestartTimer();
    // The edits' texts by the info entries they write, and the stamping lists by theirs.
    std::vector<std::pair<QString, QString>> TextValues() const;
    std::vector<std::pair<QString, QComboBox*>> StampingCombos() const;
    // True when a control shows something else than the project holds.
    bool DiffersFromProject() const;

    std::unique_ptr<Ui::pgGeneral> ui;
    QTimer* tmrSaveChanges = nullptr;
    // Set while the controls are filled from the project, so that loading starts no save.
    bool FLoading = false;
};
