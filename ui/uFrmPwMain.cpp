#include "ui/uFrmPwMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uSystemType.h"
#include "keying/uSystemTypeHost.h"
#include "output/uExportCSV.h"
#include "output/uExportXML.h"
#include "output/uHTMLExport.h"
#include "output/uImportJson.h"
#include "output/uOutputFile.h"
#include "output/uPrintRun.h"
#include "output/uUpdateInstall.h"
#include "output/uUpdates.h"
#include "ui/uDialogs.h"
#include "ui/uEntry.h"
#include "ui/uFrmExportCSV.h"
#include "ui/uFrmImportCSV.h"
#include "ui/uFrmImportCorvane.h"
#include "ui/uFrmPresets.h"
#include "ui/uFrmPrint.h"
#include "ui/uFrmAbout.h"
#include "ui/uFrmCfgLocksmith.h"
#include "ui/uFrmCheckUpdates.h"
#include "ui/uFrmProgress.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwBase.h"
#include "ui/uFrmRecreateAs.h"
#include "ui/uFrmSelectWizard.h"
#include "ui/uGuiLayer.h"
#include "ui_frmPwMain.h"

namespace {

const QString MemoryName = QStringLiteral(":memory:");

QString Tr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

TPwFile* Project()
{
    return Global->File();
}

bool ProjectOpen()
{
    return Global && Global->File() && Global->File()->IsOpen();
}

bool SameFile(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// What the window says when an order file was not imported: the file, the import's reason and, for a file
// refused before anything changed, what to do about it.
QString JsonImportFailure(const QString& fileName, const std::exception& e)
{
    const auto* pw = dynamic_cast<const EPwError*>(&e);
    const QString why = pw ? pw->Message() : QString::fromUtf8(e.what());
    QString text = TrFormat(QStringLiteral("ImportJson.Failed"), {QDir::toNativeSeparators(fileName), why});
    if (const auto* refused = dynamic_cast<const EJsonOrderRefused*>(&e))
        text += QStringLiteral("\n\n") + TrFormat(refused->Advice(), refused->AdviceArgs());
    return text;
}

// The question after a load whose re-pinning would change stored pinnings: the locks under their reason with the
// pinning as stored and as re-pinned (shown order), and what a phantom check of the new pinning found.
QString RepinQuestion(const TSystemType& type, const std::vector<RRepinChange>& changes, qsizetype lockCount,
                      const QStringList& phantomKeys)
{
    const qsizetype maxLocks = 10;
    const qsizetype maxKeys = 5;
    const auto more = [](qsizetype n) {
        return TrFormat(QStringLiteral("RepinOnLoad.More"), {QVariant(qlonglong(n))});
    };
    QStringList parts{TrFormat(QStringLiteral("RepinOnLoad.Text"),
                               {QVariant(qlonglong(changes.size())), QVariant(qlonglong(lockCount))})};
    QStringList reasons;
    for (const RRepinChange& change : changes)
        if (!reasons.contains(change.Reason))
            reasons << change.Reason;
    qsizetype shown = 0;
    for (const QString& reason : reasons) {
        QStringList lines{Tr(reason)};
        for (const RRepinChange& change : changes)
            if (change.Reason == reason && shown < maxLocks) {
                lines << TrFormat(QStringLiteral("RepinOnLoad.Lock"),
                                  {change.Number, type.ApplyReverseBitting(change.Stored),
                                   type.ApplyReverseBitting(change.Repinned)});
                ++shown;
            }
        parts << lines.join(QLatin1Char('\n'));
    }
    if (qsizetype(changes.size()) > shown)
        parts.last() += QLatin1Char('\n') + more(qsizetype(changes.size()) - shown);
    if (phantomKeys.isEmpty()) {
        parts << Tr(QStringLiteral("RepinOnLoad.NoPhantoms"));
    } else {
        QString names = phantomKeys.mid(0, maxKeys).join(QStringLiteral(", "));
        if (phantomKeys.size() > maxKeys)
            names += QLatin1Char(' ') + more(phantomKeys.size() - maxKeys);
        parts << TrFormat(QStringLiteral("RepinOnLoad.Phantoms"), {names, QVariant(qlonglong(phantomKeys.size()))});
    }
    parts << Tr(QStringLiteral("RepinOnLoad.Question"));
    return parts.join(QStringLiteral("\n\n"));
}

bool IsInteger(const QString& text, int& value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

// Disables the button bar and the project window while a long operation runs behind the progress
// window; only the progress window's Abort button stays usable.
class TBusyScope
{
public:
    explicit TBusyScope(TfrmPwMain* form) : FForm(form) { FForm->BeginBusy(); }
    ~TBusyScope() { FForm->EndBusy(); }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TfrmPwMain* FForm;
};

TfrmPwMain::TfrmPwMain(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::frmPwMain>())
{
    ui->setupUi(this);
    // A button row wider than a small screen (a large font) scrolls sideways instead of widening the window past
    // the screen, where the page below would be cut with its scroll bar.
    QScrollArea* row = NewRowScrollArea(this, QStringLiteral("_sbControls"));
    ui->_layMain->insertWidget(ui->_layMain->indexOf(ui->_gbControls), row);
    row->setWidget(ui->_gbControls);
    InstallGuiTranslation();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = geometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    FCommandLine = CommandLineParams();

    CreateActions();

    FBackgroundTimer = new QTimer(this);
    FBackgroundTimer->setObjectName(QStringLiteral("tmrCheckBackground"));
    FBackgroundTimer->setInterval(5000);
    connect(FBackgroundTimer, &QTimer::timeout, this, [this] { PwGuard([this] { tmrCheckBackgroundTimer(); }); });
    FBackgroundTimer->start();

    FRefreshTimer = new QTimer(this);
    FRefreshTimer->setObjectName(QStringLiteral("tmrRefreshFile"));
    FRefreshTimer->setInterval(100);
    FRefreshTimer->setSingleShot(true);
    connect(FRefreshTimer, &QTimer::timeout, this, [this] { PwGuard([this] { tmrRefreshFileTimer(); }); });

    installEventFilter(this);
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
        b->installEventFilter(this);
    // Files dropped on the window open (FormDropFiles); without this Qt hands the window no drag at all.
    setAcceptDrops(true);

    SetPwErrorHandler([this](const QString& message) { HandleException(message); });
    if (Global) {
        TfrmProgress::InstallHooks(*Global, this);
        Project()->OnChange = [this](TPwFile*) { FileChanged(); };
    }
    PwFileHooks().StartRefreshTimer = [this] { FRefreshTimer->start(); };
    // What the system types ask or warn of while the window is there.
    SystemTypeUiHooks().ShowWarning = [this](const QString& caption, const QString& text) {
        PwMessageDlg(this, Tr(caption), Tr(text), mtWarning, mbOK);
    };
    SystemTypeUiHooks().ConfirmCodedChange = [this](const QString& title, const QString& text) {
        return PwMessageDlg(this, title, text, mtWarning, mbYes | mbNo, mbNo) == mrYes;
    };
    // The keys and locks pages' import buttons open the CSV import windows.
    InstallCsvImportHooks();
    // Translated at once: a desktop without a window manager never activates the window.
    if (Translator)
        Translator->TranslateComponent(this);
}

TfrmPwMain::~TfrmPwMain()
{
    PwFileHooks().StartRefreshTimer = nullptr;
    SystemTypeUiHooks().ShowWarning = nullptr;
    SystemTypeUiHooks().ConfirmCodedChange = nullptr;
    if (Global)
        Global->SetProgressHooks({});
    if (Global && Global->File())
        Global->File()->OnChange = nullptr;
    SetPwErrorHandler(nullptr);
    delete FContentForm;
    FContentForm = nullptr;
}

void TfrmPwMain::CreateActions()
{
    struct RBinding
    {
        QToolButton* Button;
        QAction* Action;
    };
    const RBinding bindings[] = {
        {ui->btnNew, ui->actFileNew},
        {ui->btnOpen, ui->actFileOpen},
        {ui->btnSave, ui->actSave},
        {ui->btnClose, ui->actFileClose},
        {ui->btnCodeSystem, ui->actCodeSystem},
        {ui->btnPhantomCheck, ui->actPhantomCheck},
        {ui->btnInstallUpdate, ui->actInstallUpdates},
        {ui->btnExit, ui->actFileExit},
    };
    for (const RBinding& b : bindings)
        BindAction(b.Button, b.Action);
    ui->btnExit->setLayoutDirection(Qt::RightToLeft); // glyph right of the text

    const struct
    {
        QAction* Action;
        void (TfrmPwMain::*Handler)();
    } handlers[] = {
        {ui->actFileNew, &TfrmPwMain::actFileNewExecute},
        {ui->actFileOpen, &TfrmPwMain::actFileOpenExecute},
        {ui->actSave, &TfrmPwMain::actSaveExecute},
        {ui->actFileSaveAs, &TfrmPwMain::actFileSaveAsExecute},
        {ui->actFileClose, &TfrmPwMain::actFileCloseExecute},
        {ui->actFileExit, &TfrmPwMain::actFileExitExecute},
        {ui->actCodeSystem, &TfrmPwMain::actCodeSystemExecute},
        {ui->actPhantomCheck, &TfrmPwMain::actPhantomCheckExecute},
        {ui->actImportJson, &TfrmPwMain::actImportJsonExecute},
        {ui->actImportCorvane, &TfrmPwMain::actImportCorvaneExecute},
        {ui->actExportCSV, &TfrmPwMain::actExportCSVExecute},
        {ui->actExportXML, &TfrmPwMain::actExportXMLExecute},
        {ui->actExportHTML, &TfrmPwMain::actExportHTMLExecute},
        {ui->actRecreateAs, &TfrmPwMain::actRecreateAsExecute},
        {ui->actPresets, &TfrmPwMain::actPresetsExecute},
        {ui->actPrint, &TfrmPwMain::actPrintExecute},
        {ui->actSetupLocksmith, &TfrmPwMain::actSetupLocksmithExecute},
        {ui->actHelpAbout, &TfrmPwMain::actHelpAboutExecute},
        {ui->actCheckUpdates, &TfrmPwMain::actCheckUpdatesExecute},
        {ui->actInstallUpdates, &TfrmPwMain::actInstallUpdatesExecute},
    };
    for (const auto& h : handlers) {
        auto handler = h.Handler;
        PwConnect(h.Action, &QAction::triggered, this, [this, handler](bool) { (this->*handler)(); });
    }
    ui->actInstallUpdates->setVisible(false);

    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("mnuMain"));
    FMenu->addAction(ui->actSave);
    FMenu->addAction(ui->actFileSaveAs);
    FMenu->addAction(ui->actRecreateAs);
    FMenuImport = FMenu->addMenu(QStringLiteral("mnuImport"));
    FMenuImport->setObjectName(QStringLiteral("mnuImport"));
    FMenuImport->menuAction()->setObjectName(QStringLiteral("mnuImport"));
    FMenuImport->addAction(ui->actImportCorvane);
    FMenuImport->addAction(ui->actImportJson);
    FMenuExport = FMenu->addMenu(QStringLiteral("mnuExport"));
    FMenuExport->setObjectName(QStringLiteral("mnuExport"));
    FMenuExport->menuAction()->setObjectName(QStringLiteral("mnuExport"));
    FMenuExport->addAction(ui->actExportCSV);
    FMenuExport->addAction(ui->actExportXML);
    FMenuExport->addAction(ui->actExportHTML);
    FMenu->addAction(ui->actPrint);
    FMenu->addSeparator();
    FMenu->addAction(ui->actPresets);
    FMenu->addAction(ui->actSetupLocksmith);
    FMenu->addAction(ui->actHelpAbout);
    FMenu->addAction(ui->actCheckUpdates);
    FMenu->addSeparator();
    FMenu->addAction(ui->actFileExit);
    PwConnect(ui->btnMenu, &QToolButton::clicked, this, [this](bool) { PopupMainMenu(); });

    dlgOpen = new TPwFileDialog(TPwFileDialog::fdOpen, this);
    dlgOpen->setObjectName(QStringLiteral("dlgOpen"));
    dlgOpen->DefaultExt = QStringLiteral(".pwk");
    dlgOpen->Filter = QStringLiteral("Pellwick|*.pwk");
    dlgSave = new TPwFileDialog(TPwFileDialog::fdSave, this);
    dlgSave->setObjectName(QStringLiteral("dlgSave"));
    dlgSave->DefaultExt = QStringLiteral(".pwk");
    dlgSave->Filter = QStringLiteral("Pellwick|*.pwk");
    dlgImportJson = new TPwFileDialog(TPwFileDialog::fdOpen, this);
    dlgImportJson->setObjectName(QStringLiteral("dlgImportJson"));
    dlgImportJson->DefaultExt = QStringLiteral(".json");
    dlgImportJson->Filter = QStringLiteral("JSON|*.json|All|*");
    dlgPrint = new TPwPrintDialog(this);
    dlgPrint->setObjectName(QStringLiteral("dlgPrint"));
}

QAction* TfrmPwMain::Action(const QString& name) const
{
    return findChild<QAction*>(name);
}

TfrmProject* TfrmPwMain::ProjectWindow() const
{
    return qobject_cast<TfrmProject*>(FContentForm);
}

void TfrmPwMain::SetContentForm(QWidget* form)
{
    if (form == FContentForm)
        return;
    if (FContentForm) {
        QWidget* old = FContentForm;
        FContentForm = nullptr;
        delete old;
    }
    if (!form)
        return;
    FContentForm = form;
    if (auto* project = qobject_cast<TfrmProject*>(form))
        // An edit typed back to the stored text leaves nothing pending: Save follows the project again.
        connect(project, &TfrmProject::EditPending, this, &TfrmPwMain::RefreshUI);
    form->setWindowFlags(Qt::Widget);
    auto* base = qobject_cast<TfrmPwBase*>(form);
    if (base)
        base->TranslateForm();
    ui->_pnlContent->layout()->addWidget(form);
    form->show();
    form->move(0, 0);
    if (base)
        base->LayoutForm();
}

void TfrmPwMain::EmbedProjectWindow()
{
    SetContentForm(TfrmPwBase::Create<TfrmProject>(this).release());
    // The keyboard user goes on in the new project, at the first control of its page; while the window is
    // disabled, once it is enabled again.
    QWidget* first = ProjectWindow() ? ProjectWindow()->FirstControlOfShownPage() : nullptr;
    if (IsBusy())
        FFocusAfterBusy = first;
    else
        GiveFocusTo(first);
}

void TfrmPwMain::BeginBusy()
{
    if (FBusy++ == 0) {
        // Disabling takes the focus away; it comes back where it was.
        QWidget* focus = QApplication::focusWidget();
        FFocusAfterBusy = focus && isAncestorOf(focus) ? focus : nullptr;
        ui->_gbControls->setEnabled(false);
        if (FContentForm)
            FContentForm->setEnabled(false);
    }
}

void TfrmPwMain::EndBusy()
{
    if (--FBusy == 0) {
        ui->_gbControls->setEnabled(true);
        if (FContentForm)
            FContentForm->setEnabled(true);
        GiveFocusTo(FFocusAfterBusy);
        FFocusAfterBusy = nullptr;
    }
}

void TfrmPwMain::OpenProject(const QString& fileName)
{
    SetContentForm(nullptr);
    {
        TBusyScope busy(this);
        Global->ShowProgress(Tr(QStringLiteral("Progress_Loading")));
        try {
            Project()->OpenFile(fileName);
            if (Project()->IsOpen())
                EmbedProjectWindow();
        } catch (...) {
            Global->HideProgress();
            RefreshUI();
            throw;
        }
        Global->HideProgress();
    }
    RefreshUI();
    ReportLoad(true);
}

void TfrmPwMain::ReportLoad(bool opened)
{
    if (!ProjectOpen())
        return;
    TPwFile* file = Project();
    TSystemType* type = file->GetSystemType();
    if (!type)
        return;
    if (const QString dropped = file->GetDroppedMasterKey(); opened && !dropped.isEmpty())
        PwMessageDlg(this, Tr(QStringLiteral("MasterKeyDropped.Title")),
                     TrFormat(QStringLiteral("MasterKeyDropped.Text"), {type->ApplyReverseBitting(dropped)}), mtWarning,
                     mbOK);
    if (const QString refusal = file->GetPinningRefusal(); !refusal.isEmpty())
        PwMessageDlg(this, Tr(QStringLiteral("RepinOnLoad.Title")), refusal, mtWarning, mbOK);
    if (file->PendingRepins().empty())
        return;
    {
        // The question tells what the new pinning would let in: the locks hold it while the check runs.
        struct TTrial
        {
            std::vector<std::pair<RLock*, QString>> Held;
            ~TTrial()
            {
                for (const auto& [lock, pinning] : Held)
                    lock->Pinning = pinning;
            }
        } trial;
        for (const RRepinChange& change : file->PendingRepins())
            if (RLock* lock = file->FindLockById(change.LockID)) {
                trial.Held.push_back({lock, lock->Pinning});
                lock->Pinning = change.Repinned;
            }
        SearchPhantoms(type);
    }
    QStringList phantomKeys;
    for (qint64 id : type->PhantomKeyIds)
        if (const RKey* key = file->FindKeyById(id))
            phantomKeys << key->Number;
    // Only Yes changes what the file holds; No, Esc and the close box keep it.
    const int answer = PwMessageDlg(this, Tr(QStringLiteral("RepinOnLoad.Title")),
                                    RepinQuestion(*type, file->PendingRepins(), file->LockCount(), phantomKeys),
                                    mtWarning, mbYes | mbNo, mbNo);
    if (answer == mrYes) {
        file->AcceptPendingRepins();
        if (TfrmProject* project = ProjectWindow())
            project->RefreshPages();
    } else {
        file->DeclinePendingRepins();
    }
    RefreshUI();
}

qint32 TfrmPwMain::SearchPhantoms(TSystemType* type)
{
    TBusyScope busy(this);
    Global->ShowProgress(Tr(QStringLiteral("Progress_PhantomCheck")));
    try {
        const qint32 n = type->FindPhantoms();
        Global->HideProgress();
        return n;
    } catch (...) {
        Global->HideProgress();
        throw;
    }
}

void TfrmPwMain::CommitPendingEdits()
{
    if (TfrmProject* project = ProjectWindow())
        project->CommitPendingEdits();
    // Settings typed into the system type's panel wait for the type's own save timer.
    if (ProjectOpen())
        if (TSystemType* type = Project()->GetSystemType(); type && type->IsSaveTimerActive())
            type->SaveTimerTimer();
}

bool TfrmPwMain::ConfirmClose()
{
    if (!ProjectOpen())
        return true;
    CommitPendingEdits();
    if (!Project()->GetModified())
        return true;
    // A damaged project that no rebuild mends can only be closed unsaved: no Save is offered that would fail.
    if (const TPwFile::RDamage damage = Project()->GetDamage(); damage && !damage.Repairable) {
        const int answer = PwMessageDlg(this, Tr(QStringLiteral("NotSaved_Title")),
                                        TrFormat(QStringLiteral("NotSavedDamaged_Text"), {damage.Message()}), mtWarning,
                                        mbDiscard | mbCancel, mbCancel);
        return answer == mrNo;
    }
    const int answer = PwMessageDlg(this, Tr(QStringLiteral("NotSaved_Title")), Tr(QStringLiteral("NotSaved_Text")),
                                    mtWarning, mbSave | mbDiscard | mbCancel, mbSave);
    // Only Discard (mrNo) drops the changes; Cancel, Esc or the close box keep the project.
    if (answer == mrNo)
        return true;
    if (answer != mrYes)
        return false;
    actSaveExecute();
    return !Project()->GetModified();
}

void TfrmPwMain::RefreshUI()
{
    const bool open = ProjectOpen();
    // An edit still waiting for its page's timer counts: Save writes it first.
    const bool modified = open && (Project()->GetModified() || (ProjectWindow() && ProjectWindow()->EditsPending()));
    TSystemType* type = open ? Project()->GetSystemType() : nullptr;
    const bool coded = type && type->AllKeysCoded();

    const struct
    {
        QAction* Action;
        bool Enabled;
    } rules[] = {
        {ui->actFileOpen, true},
        {ui->actFileClose, open},
        {ui->actFileSaveAs, open},
        {ui->actCodeSystem, open},
        {ui->actExportCSV, open},
        {ui->actExportXML, open},
        {ui->actExportHTML, open},
        {ui->actRecreateAs, open},
        {ui->actPrint, open},
        {ui->actSave, modified},
        {ui->actPhantomCheck, open && coded},
    };
    for (const auto& r : rules)
        r.Action->setEnabled(r.Enabled);

    if (!open && ProjectWindow())
        SetContentForm(nullptr);

    QString caption = Tr(QStringLiteral("frmPwMain.Caption"));
    if (open && Project()->GetFileName() != MemoryName)
        caption = QFileInfo(Project()->GetFileName()).fileName() + QStringLiteral(" - ") + caption;
    // Only the window's own title: an application display name would be appended by the platform
    // to every window's title.
    setWindowTitle(caption);
}

void TfrmPwMain::FileChanged()
{
    ui->actSave->setEnabled(true);
}

void TfrmPwMain::HandleException(const QString& message)
{
    PwMessageDlg(this, Tr(QStringLiteral("Error_Title")), message, mtError, mbOK);
}

void TfrmPwMain::BringToFront()
{
    raise();
}

void TfrmPwMain::FormActivate()
{
    // The progress reports let events through; an activation then must not refresh half-done work.
    if (IsBusy())
        return;
    Translator->TranslateComponent(this);
    int minimumWidth =
        ui->btnCodeSystem->geometry().right() + 1 + ui->btnInstallUpdate->width() + ui->btnClose->width() + 20;
    if (const QScreen* s = screen())
        minimumWidth = std::min(minimumWidth, s->availableGeometry().width());
    setMinimumWidth(minimumWidth);
    RefreshUI();
    if (!FActivated) {
        FActivated = true;
        // Opened once the activation's handler is left: opening may ask about kept pinning or report an error.
        if (FCommandLine.size() == 1)
            PwAfterEventCommand(this, [this, file = FCommandLine.first()] { OpenProject(file); });
        ApplyStoredGeometry();
    }
    BringToFront();
}

void TfrmPwMain::ApplyStoredGeometry()
{
    QPoint position = pos();
    QSize size = this->size();
    int v = 0;
    if (IsInteger(Global->GetInfo(QStringLiteral("WindowLeft")), v))
        position.setX(v);
    if (IsInteger(Global->GetInfo(QStringLiteral("WindowTop")), v))
        position.setY(v);
    if (IsInteger(Global->GetInfo(QStringLiteral("WindowWidth")), v))
        size.setWidth(v);
    if (IsInteger(Global->GetInfo(QStringLiteral("WindowHeight")), v))
        size.setHeight(v);
    move(position);
    resize(size);
    if (Global->GetInfo(QStringLiteral("Maximized")) == QLatin1String("no"))
        setWindowState(windowState() & ~Qt::WindowMaximized);
    else
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmPwMain::StoreGeometry()
{
    // One transaction: the per-write commit is off for all but the last write, whose commit
    // takes the others along.
    const bool autoCommit = Global->AutoCommit;
    Global->AutoCommit = false;
    try {
        Global->SetInfo(QStringLiteral("Maximized"),
                        (windowState() & Qt::WindowMaximized) ? QStringLiteral("yes") : QStringLiteral("no"));
        Global->SetInfo(QStringLiteral("WindowLeft"), QString::number(x()));
        Global->SetInfo(QStringLiteral("WindowTop"), QString::number(y()));
        Global->SetInfo(QStringLiteral("WindowWidth"), QString::number(width()));
        Global->AutoCommit = autoCommit;
        Global->SetInfo(QStringLiteral("WindowHeight"), QString::number(height()));
    } catch (...) {
        Global->AutoCommit = autoCommit;
        throw;
    }
}

bool TfrmPwMain::FormCloseQuery()
{
    if (IsBusy())
        return false;
    if (!ConfirmClose())
        return false;
    PwGuard([this] { StoreGeometry(); });
    return true;
}

void TfrmPwMain::closeEvent(QCloseEvent* e)
{
    if (FCloseAgreed) {
        FCloseAgreed = false;
        e->accept();
        return;
    }
    // The question (save, a pending edit's own question, an error) comes after the event: a dialog's event loop
    // inside it would run under a handler Qt is still in. The window closes again once the answer lets it go.
    e->ignore();
    if (FClosePending)
        return;
    FClosePending = true;
    PwAfterEventCommand(this, [this] {
        FClosePending = false;
        if (FormCloseQuery()) {
            FCloseAgreed = true;
            close();
        }
    });
}

void TfrmPwMain::FormDropFiles(const QStringList& files)
{
    if (files.isEmpty() || IsBusy())
        return;
    if (!ConfirmClose())
        return;
    OpenProject(files.first());
}

void TfrmPwMain::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TfrmPwMain::dropEvent(QDropEvent* e)
{
    QStringList files;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    e->acceptProposedAction();
    // The drop is answered first: what the opening asks or reports comes after the drop's handler.
    PwAfterEventCommand(this, [this, files] { FormDropFiles(files); });
}

bool TfrmPwMain::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        PwRunReportingAfterEvent([this] { FormActivate(); });
    return QWidget::event(e);
}

bool TfrmPwMain::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QWidget::eventFilter(watched, e);
}

void TfrmPwMain::PopupMainMenu()
{
    FMenu->popup(ui->btnMenu->mapToGlobal(QPoint(0, ui->btnMenu->height())));
    // Opened with its first item that can be chosen active, so that Enter chooses it.
    for (QAction* item : FMenu->actions())
        if (!item->isSeparator() && item->isVisible() && item->isEnabled()) {
            FMenu->setActiveAction(item);
            break;
        }
}

void TfrmPwMain::ReplaceProject(const std::function<void(const bool& closed)>& run)
{
    // The open project stays until what replaces it closes it; its window goes with it.
    bool closed = false;
    const int listener = Global->AddListener([this, &closed](const void*, const QString& message) {
        if (message == QLatin1String("Close")) {
            closed = true;
            SetContentForm(nullptr);
        }
    });
    try {
        // A build may run after a dialog has gone; the window stays disabled meanwhile.
        TBusyScope busy(this);
        run(closed);
    } catch (...) {
        Global->RemoveListener(listener);
        RefreshUI();
        throw;
    }
    Global->RemoveListener(listener);
    if (ProjectOpen() && !FContentForm)
        EmbedProjectWindow();
    RefreshUI();
    BringToFront();
}

void TfrmPwMain::actFileNewExecute()
{
    if (!ConfirmClose())
        return;
    ReplaceProject([](const bool&) { TfrmSelectWizard::Execute(); });
}

void TfrmPwMain::actFileOpenExecute()
{
    if (!ConfirmClose())
        return;
    // Cancelling the dialog keeps the current project as it is; OpenProject closes it.
    if (dlgOpen->Execute(this))
        OpenProject(dlgOpen->FileName);
    else
        RefreshUI();
    BringToFront();
}

bool TfrmPwMain::MendBeforeSave()
{
    const TPwFile::RDamage damage = Project()->GetDamage();
    if (!damage)
        return true;
    if (!damage.Repairable)
        throw TPwException(damage.Code, damage.Args);
    const int answer =
        PwMessageDlg(this, Tr(QStringLiteral("ProjectRepair_Title")),
                     TrFormat(QStringLiteral("ProjectRepair_Text"), damage.Args), mtWarning, mbYes | mbNo, mbNo);
    if (answer != mrYes)
        return false;
    Project()->RepairIndexes();
    return true;
}

void TfrmPwMain::actSaveExecute()
{
    if (!ProjectOpen())
        return;
    CommitPendingEdits();
    if (!MendBeforeSave()) {
        RefreshUI();
        BringToFront();
        return;
    }
    const QString name = Project()->GetFileName();
    if (!name.isEmpty() && name != MemoryName) {
        // The lock keeps other instances out, not a copy or move from outside: their file is not lost unasked.
        if (Project()->FileChangedOnDisk()) {
            const int answer =
                PwMessageDlg(this, Tr(QStringLiteral("FileChanged_Title")),
                             TrFormat(QStringLiteral("FileChanged_Text"), {name}), mtWarning, mbYes | mbNo | mbCancel);
            if (answer == mrNo)
                actFileSaveAsExecute();
            if (answer != mrYes) {
                BringToFront();
                return;
            }
        }
        Project()->Save();
        RefreshUI();
    } else {
        actFileSaveAsExecute();
    }
    BringToFront();
}

void TfrmPwMain::actFileSaveAsExecute()
{
    if (!ProjectOpen())
        return;
    CommitPendingEdits();
    if (!MendBeforeSave()) {
        RefreshUI();
        BringToFront();
        return;
    }
    const QString name = Project()->GetFileName();
    QString proposal;
    if (name == MemoryName) {
        const QString number = Project()->GetInfo(QStringLiteral("SystemNumber"));
        const QString systemName = Project()->GetInfo(QStringLiteral("SystemName"));
        if (!number.isEmpty() && !systemName.isEmpty())
            proposal = number + QStringLiteral("-") + systemName;
        else if (!number.isEmpty())
            proposal = number;
        else if (!systemName.isEmpty())
            proposal = systemName;
        else
            // A new system gets a name of its own, never one left from the project saved before.
            proposal = Tr(QStringLiteral("NewSystemFileName"));
    } else {
        proposal = QFileInfo(name).fileName();
    }
    dlgSave->FileName = CleanFileName(proposal);
    if (dlgSave->Execute(this)) {
        // The project's own file, however spelled, is saved in place.
        if (name != MemoryName && SameFile(dlgSave->FileName, name))
            Project()->Save();
        else
            Project()->SaveAS(dlgSave->FileName);
    }
    RefreshUI();
    BringToFront();
}

void TfrmPwMain::actFileCloseExecute()
{
    if (!ConfirmClose())
        return;
    SetContentForm(nullptr);
    Project()->CloseFile();
    RefreshUI();
    BringToFront();
}

void TfrmPwMain::WriteMissingPhrases()
{
    if (!Translator || Translator->Missing().isEmpty())
        return;
    // Written as every other file: a kill at Exit leaves the previous list or the whole new one.
    WriteFileReplacing(GetSettingsDir(true) + QStringLiteral("Missing.txt"), [](QIODevice& f) {
        TBufferedOutput out(&f);
        for (const QString& code : Translator->Missing())
            out.Text(code + QLatin1Char('\n'));
        out.Flush();
    });
}

void TfrmPwMain::actFileExitExecute()
{
    WriteMissingPhrases();
    close();
}

void TfrmPwMain::actCodeSystemExecute()
{
    if (!ProjectOpen())
        return;
    CommitPendingEdits();
    try {
        TBusyScope busy(this);
        Global->ShowProgress(Tr(QStringLiteral("Progress_CodingSystem")));
        try {
            if (TSystemType* type = Project()->GetSystemType())
                type->CodeSystem();
        } catch (...) {
            Global->HideProgress();
            throw;
        }
        Global->HideProgress();
    } catch (const EPwAbort&) {
        repaint();
        RefreshUI();
        // An Abort while the results were written took them back: the user hears that nothing was coded.
        if (const TSystemType* type = Project()->GetSystemType(); type && !type->AbortNotice.isEmpty())
            PwMessageDlg(this, Tr(QStringLiteral("CodeSystem.Title")), type->AbortNotice, mtInformation, mbOK);
        return;
    } catch (...) {
        repaint();
        RefreshUI();
        throw;
    }
    repaint();
    RefreshUI();
    // A coding that ends well may still leave what no bitting could end: the user hears of it over the window as
    // the coding left it.
    if (const TSystemType* type = Project()->GetSystemType(); type && !type->CodingNotice.isEmpty())
        PwMessageDlg(this, Tr(QStringLiteral("Warning")), type->CodingNotice, mtWarning, mbOK);
}

void TfrmPwMain::actPhantomCheckExecute()
{
    if (!ProjectOpen())
        return;
    TSystemType* type = Project()->GetSystemType();
    if (!type || !type->AllKeysCoded())
        return;
    const qint32 n = SearchPhantoms(type);
    if (n == 0)
        PwMessageDlg(this, Tr(QStringLiteral("NoPhantoms.Title")), Tr(QStringLiteral("NoPhantoms.Text")), mtInformation,
                     mbOK);
    else
        PwMessageDlg(this, Tr(QStringLiteral("PhantomsFound.Title")),
                     TrFormat(QStringLiteral("PhantomsFound.Text"), {QVariant(n)}) +
                         (type->PhantomNotice.isEmpty() ? QString() : QStringLiteral("\n\n") + type->PhantomNotice),
                     mtWarning, mbOK);
}

void TfrmPwMain::actImportJsonExecute()
{
    if (!ConfirmClose())
        return;
    // Esc in the file dialog, or an order refused while it is read, leaves the open project as it was.
    if (!dlgImportJson->Execute(this)) {
        RefreshUI();
        return;
    }
    const QString fileName = dlgImportJson->FileName;
    RJsonOrderImport imported;
    ReplaceProject([&fileName, &imported](const bool& closed) {
        Global->ShowProgress(Tr(QStringLiteral("Progress_ImportingOrder")));
        const auto failed = [&closed] {
            Global->HideProgress();
            // A half-built order must not stay open behind an empty window.
            if (closed && ProjectOpen())
                Project()->CloseFile();
        };
        try {
            imported = ImportJsonOrder(fileName);
        } catch (const EPwAbort&) {
            failed();
            throw;
        } catch (const std::exception& e) {
            failed();
            throw EPwError(JsonImportFailure(fileName, e));
        } catch (...) {
            failed();
            throw;
        }
        Global->HideProgress();
    });
    if (const QStringList skipped = SkippedLinkLines(imported); !skipped.isEmpty())
        PwMessageDlg(this, Tr(QStringLiteral("dlgImportJson.Title")),
                     TrFormat(QStringLiteral("ImportJson.LinksSkipped"), {QDir::toNativeSeparators(fileName)}) +
                         QStringLiteral("\n\n") + skipped.join(u'\n'),
                     mtWarning, mbOK);
}

void TfrmPwMain::actImportCorvaneExecute()
{
    if (!ConfirmClose())
        return;
    // The dialog closes the open project only once the chosen backup has been read.
    ReplaceProject([](const bool&) { TfrmPwBase::ExecuteModal<TfrmImportCorvane>(); });
}

void TfrmPwMain::actExportCSVExecute()
{
    // The files must hold what the pages show.
    CommitPendingEdits();
    TfrmPwBase::ExecuteModal<TfrmExportCSV>();
}

bool TfrmPwMain::AskExportFileName(const QString& name, const QString& extension, const QString& filter,
                                   QString& fileName)
{
    if (!ProjectOpen())
        return false;
    CommitPendingEdits();
    TPwFileDialog dialog(TPwFileDialog::fdSave, this);
    dialog.setObjectName(name);
    dialog.DefaultExt = extension;
    dialog.Filter = filter;
    if (Translator)
        Translator->TranslateOne(&dialog);
    dialog.FileName = ExportDefaultFileName(Project()->GetInfo(QStringLiteral("SystemNumber")),
                                            Project()->GetInfo(QStringLiteral("SystemName")));
    if (!dialog.Execute(this))
        return false;
    fileName = dialog.FileName;
    return true;
}

void TfrmPwMain::actExportXMLExecute()
{
    QString fileName;
    if (AskExportFileName(QStringLiteral("dlgExportXML"), QStringLiteral("xml"), QStringLiteral("XML|*.xml|All|*"),
                          fileName))
        ExportSystemXML(fileName);
}

void TfrmPwMain::actExportHTMLExecute()
{
    QString fileName;
    if (!AskExportFileName(QStringLiteral("dlgExportHTML"), QStringLiteral("html"), QStringLiteral("html|*.html|All|*"),
                           fileName))
        return;
    THTMLExport report;
    report.IncludeCodes =
        PwMessageDlg(this, Tr(QStringLiteral("dlgConfirm")), Tr(QStringLiteral("dlgConfirm_ExportCodes")),
                     mtConfirmation, mbYes | mbNo) == mrYes;
    report.SaveToFile(fileName);
}

void TfrmPwMain::actRecreateAsExecute()
{
    if (!ConfirmClose())
        return;
    SetContentForm(nullptr);
    try {
        TfrmPwBase::ExecuteModal<TfrmRecreateAs>();
    } catch (...) {
        if (ProjectOpen())
            EmbedProjectWindow();
        RefreshUI();
        throw;
    }
    if (ProjectOpen())
        EmbedProjectWindow();
    RefreshUI();
}

void TfrmPwMain::actPresetsExecute()
{
    TfrmPwBase::ExecuteModal<TfrmPresets>();
}

void TfrmPwMain::actPrintExecute()
{
    if (!ProjectOpen())
        return;
    // The printout shows what was typed last, also what still waits for its save timer.
    CommitPendingEdits();
    ProposePrintFileName(*dlgPrint->Printer(), Tr(QStringLiteral("tsKeySystem.Caption")));
    if (!dlgPrint->Execute(this))
        return;
    auto form = TfrmPwBase::Create<TfrmPrint>();
    form->Printer = dlgPrint->Printer();
    form->Inputs = RPrintInputs::FromProject(*Project());
    form->ShowModal();
}

void TfrmPwMain::actSetupLocksmithExecute()
{
    TfrmPwBase::ExecuteModal<TfrmCfgLocksmith>(this);
}

void TfrmPwMain::actHelpAboutExecute()
{
    TfrmPwBase::ExecuteModal<TfrmAbout>(this);
}

void TfrmPwMain::actCheckUpdatesExecute()
{
    TfrmPwBase::ExecuteModal<TfrmCheckUpdates>(this);
    ui->actInstallUpdates->setVisible(Updates && Updates->UpdateReady());
    BringToFront();
}

void TfrmPwMain::actInstallUpdatesExecute()
{
    if (!Updates || !Updates->UpdateReady()) {
        ui->actInstallUpdates->setVisible(false);
        return;
    }
    if (PwMessageDlg(this, Tr(QStringLiteral("InstallUpdate_Title")), Tr(QStringLiteral("InstallUpdate_Text")),
                     mtWarning, mbYes | mbNo) != mrYes)
        return;
    const QString archive = GetSettingsDir(false) + Global->GetInfo(QStringLiteral("UpdateFileName")).trimmed();
    QFile::setPermissions(archive, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    InstallUpdate(archive);
}

void TfrmPwMain::InstallUpdate(const QString& archive)
{
    RInstallOptions options;
    options.ArchivePath = archive;
    options.Signature = Global->GetInfo(QStringLiteral("UpdateSignature"));
    options.PublicKey = UpdatePublicKey();
    options.ProgramFile = InstallProgramFile.isEmpty() ? QCoreApplication::applicationFilePath() : InstallProgramFile;
    try {
        InstallUpdateArchive(options);
    } catch (...) {
        // A refused or deleted archive is no longer an update to offer.
        ui->actInstallUpdates->setVisible(Updates && Updates->UpdateReady());
        throw;
    }
    // A second install would keep the new version as the old one.
    if (Updates)
        Updates->MarkInstalled();
    ui->actInstallUpdates->setVisible(false);
    PwMessageDlg(this, Tr(QStringLiteral("InstallUpdate_Title")), Tr(QStringLiteral("InstallUpdate_Restart")),
                 mtInformation, mbOK);
}

void TfrmPwMain::tmrCheckBackgroundTimer()
{
    FBackgroundTimer->stop();
    FBackgroundTimer->setInterval(60000);
    try {
        if (Updates) {
            Updates->StartCheck();
            ui->actInstallUpdates->setVisible(Updates->UpdateReady());
        }
        if (!IsBusy())
            RefreshUI();
    } catch (...) {
        FBackgroundTimer->start();
        throw;
    }
    FBackgroundTimer->start();
}

void TfrmPwMain::tmrRefreshFileTimer()
{
    FRefreshTimer->stop();
    if (!ProjectOpen())
        return;
    Project()->LoadSystemType(true);
    // The pages still show the records from before the rollback.
    if (TfrmProject* project = ProjectWindow())
        project->RefreshPages();
    RefreshUI();
    ReportLoad(false);
}
