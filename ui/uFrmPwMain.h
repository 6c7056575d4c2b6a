#pragma once

#include <functional>
#include <memory>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QAction;
class QMenu;
class QTimer;
class TfrmProject;
class TSystemType;
class TPwFileDialog;
class TPwPrintDialog;

namespace Ui {
class frmPwMain;
}

// The application's one top-level window: the button bar, the actions and the embedded project
// window. It also shows every exception that reaches the event loop.
class TfrmPwMain : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmPwMain(QWidget* parent = nullptr);
    ~TfrmPwMain() override;

    // Replaces the embedded window (takes ownership; nullptr removes it).
    void SetContentForm(QWidget* form);
    QWidget* ContentForm() const { return FContentForm; }
    // The embedded project window, null when none.
    TfrmProject* ProjectWindow() const;

    void OpenProject(const QString& fileName);
    // May the current project be closed? Asks to save a modified one.
    bool ConfirmClose();
    void RefreshUI();
    // The project's change event: enables Save.
    void FileChanged();
    void HandleException(const QString& message);
    // Writes edits still pending in the project window (the general page's timer, an open editor).
    void CommitPendingEdits();

    // Runs on every activation; the first one opens the command-line file and applies the geometry.
    void FormActivate();
    bool FormCloseQuery();
    void FormDropFiles(const QStringList& files);

    // True while a long operation runs behind the progress window.
    bool IsBusy() const { return FBusy > 0; }

    QAction* Action(const QString& name) const;
    QTimer* RefreshTimer() const { return FRefreshTimer; }
    QTimer* BackgroundTimer() const { return FBackgroundTimer; }
    QMenu* MainMenu() const { return FMenu; }

    void actFileNewExecute();
    void actFileOpenExecute();
    void actSaveExecute();
    void actFileSaveAsExecute();
    void actFileCloseExecute();
    void actFileExitExecute();
    void actCodeSystemExecute();
    void actPhantomCheckExecute();
    void actImportJsonExecute();
    void actImportCorvaneExecute();
    void actExportCSVExecute();
    void actExportXMLExecute();
    void actExportHTMLExecute();
    void actRecreateAsExecute();
    void actPresetsExecute();
    void actPrintExecute();
    void actSetupLocksmithExecute();
    void actHelpAboutExecute();
    void actCheckUpdatesExecute();
    void actInstallUpdatesExecute();
    // Installs the downloaded archive over the program's folder (checked, staged, old program kept as _Old).
    void InstallUpdate(const QString& archive);
    // The executable InstallUpdate replaces; empty means the running one (tests point it elsewhere).
    QString InstallProgramFile;
    void tmrCheckBackgroundTimer();
    void tmrRefreshFileTimer();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The save dialog of an export, proposing the system's number and name; false when cancelled.
    bool AskExportFileName(const QString& name, const QString& extension, const QString& filter, QString& fileName);
    friend class TBusyScope;
    void CreateActions();
    void EmbedProjectWindow();
    // Before a save: a damaged project is refused in words (raised), or, where a rebuild of its indexes mends it,
    // the user is asked whether to have that done. False when the user keeps the project as it is.
    bool MendBeforeSave();
    // After a load: tells of a stored master key the opening could not take, and asks whether the locks whose
    // stored pinning re-pinning would change get the new one.
    void ReportLoad(bool opened);
    // The whole-project phantom search behind the progress window; the number of keys found.
    qint32 SearchPhantoms(TSystemType* type);
    // Runs what may close the open project and open another (a new system, an import): the project window
    // goes when the project closes, an open project afterwards gets one. closed tells run whether it did.
    void ReplaceProject(const std::function<void(const bool& closed)>& run);
    void BeginBusy();
    void EndBusy();
    void ApplyStoredGeometry();
    void StoreGeometry();
    void WriteMissingPhrases();
    void BringToFront();
    void PopupMainMenu();

    std::unique_ptr<Ui::frmPwMain> ui;
    QMenu* FMenu = nullptr;
    QMenu* FMenuImport = nullptr;
    QMenu* FMenuExport = nullptr;
    TPwFileDialog* dlgOpen = nullptr;
    TPwFileDialog* dlgSave = nullptr;
    TPwFileDialog* dlgImportJson = nullptr;
    TPwPrintDialog* dlgPrint = nullptr;
    QTimer* FBackgroundTimer = nullptr;
    QTimer* FRefreshTimer = nullptr;
    QWidget* FContentForm = nullptr;
    // Where the focus goes once a long operation has ended.
    QPointer<QWidget> FFocusAfterBusy;
    bool FActivated = false;
    // The close question is asked after the close event, which is refused meanwhile; once it lets the window go,
    // the next close event is taken without asking again.
    bool FClosePending = false;
    bool FCloseAgreed = false;
    int FBusy = 0;
    QStringList FCommandLine;
};
