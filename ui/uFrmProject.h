#pragma once

#include <memory>
#include <vector>

#include "ui/uFrmPwBase.h"

class QAbstractButton;
class QWidget;
class TpgGeneral;
class TpgKeyMatrix;
class TpgKeys;
class TpgLocks;
class TpgHardware;
class TpgKeySystem;
class TpgJobs;
class TpgReleases;

namespace Ui {
class frmProject;
}

// The editor of the open project: a column of page buttons and the pages, each a base form on a
// sheet of a page control without tabs. Pages load themselves from the project when they show.
class TfrmProject : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmProject(QWidget* parent = nullptr);
    ~TfrmProject() override;

    void TranslateForm() override;
    void InitForm() override;

    // Reloads the pages that show project data.
    void RefreshPages();
    // Writes what the pages still hold unwritten (the general page's pending save, an open editor).
    void CommitPendingEdits();
    // True while a page holds an edit that its timer has not written yet.
    bool EditsPending() const;

    TpgGeneral* GeneralPage() const { return FGeneral; }
    TpgKeyMatrix* KeyMatrixPage() const { return FKeyMatrix; }
    TpgKeys* KeysPage() const { return FKeys; }
    TpgLocks* LocksPage() const { return FLocks; }
    TpgHardware* HardwarePage() const { return FHardware; }
    TpgKeySystem* KeySystemPage() const { return FKeySystem; }
    TpgJobs* JobsPage() const { return FJobs; }
    TpgReleases* ReleasesPage() const { return FReleases; }
    // The sheet shown now.
    QWidget* ActiveSheet() const;
    QAbstractButton* PageButton(QWidget* sheet) const;
    // Where Tab starts on the page shown: its first enabled control; nullptr when it has none.
    QWidget* FirstControlOfShownPage() const;

    void _pcChange();

signals:
    // A page took an edit that it writes later; Save can be pressed now.
    void EditPending();

protected:
    void FormActivate() override;

private:
    struct RPage
    {
        QAbstractButton* Button;
        QWidget* Sheet;
    };
    void CreatePages();
    template <class T> T* CreatePage(QWidget* sheet);
    void ButtonChange(QAbstractButton* button, bool checked);
    void CreatePageKeys();
    void ShowSheet(QWidget* sheet);
    // Shows the page of the button column at index (a key was pressed) and puts the focus into it.
    void SelectPageByKey(int index);
    void StepPage(int step);

    std::unique_ptr<Ui::frmProject> ui;
    std::vector<RPage> FPages;
    TpgGeneral* FGeneral = nullptr;
    TpgKeyMatrix* FKeyMatrix = nullptr;
    TpgKeys* FKeys = nullptr;
    TpgLocks* FLocks = nullptr;
    TpgHardware* FHardware = nullptr;
    TpgKeySystem* FKeySystem = nullptr;
    TpgJobs* FJobs = nullptr;
    TpgReleases* FReleases = nullptr;
    bool FActivated = false;
};
