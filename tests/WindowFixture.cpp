#include "tests/WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "ui/uDialogs.h"
#include "ui/uEntry.h"
#include "ui/uGuiLayer.h"
#include "keying/uSystemType.h"
#include "keying/uSystemTypeHost.h"
#include "ui/uFrmPwBase.h"
#include "ui/uFrmPwMain.h"
#include "ui/uFrmSelectWizard.h"

namespace pwtest {

namespace {

// The open project as the keying engine sees it.
class TTestHost : public TSystemTypeHost
{
public:
    // Global is read on every call, so the one host follows whichever Global the current test
    // made; it is usable only between SetUp and TearDown, while Global is not null.
    TPwFile* File() const { return Global->File(); }
    QString GetInfo(const QString& name) override { return File()->GetInfo(name); }
    void SetInfo(const QString& name, const QString& value) override { File()->SetInfo(name, value); }
    qint64 GetLastReleaseId() override { return File()->GetLastReleaseId(); }
    qsizetype KeyCount() override { return File()->KeyCount(); }
    // The index is converted to size_t and used without a bounds check; callers keep it below
    // KeyCount().
    RKey* KeyAt(qsizetype index) override { return File()->Keys[size_t(index)].get(); }
    const TPointers& KeysById() override { return File()->KeysById; }
    const TPointers& LocksById() override { return File()->LocksById; }
    const TPointers& LocksByOrder() override { return File()->LocksByOrder; }
    const TPointers& LinksByKey() override { return File()->LinksByKey; }
    const TPointers& LinksByLock() override { return File()->LinksByLock; }
    RKey* FindKeyById(qint64 id) override { return File()->FindKeyById(id); }
    RLock* FindLockById(qint64 id) override { return File()->FindLockById(id); }
    bool HasKeyLock(qint64 keyId, qint64 lockId) override { return File()->HasKeyLock(keyId, lockId); }
    void UpdateLock(RLock* lock) override { File()->UpdateLock(*lock); }
    void SaveChangedKeys() override { File()->SaveChangedKeys(); }
    void SaveChangedLocks() override { File()->SaveChangedLocks(); }
    qint64 GetDefaultHardwareId() override { return File()->GetDefaultHardwareId(); }
    const TPointers& HardwareByPartNumber() override { return File()->HardwareByPartNumber; }
    // Tests have no user to ask: new hardware is always declined, presets are empty, and warnings
    // are dropped.
    bool AskNewHardware(RHardware&) override { return false; }
    RPreset GetPreset(qint64) override { return {}; }
    std::vector<RIDCaption> PresetList(const QString&) override { return {}; }
    void SetProgressPosition(qint32 percent) override { Global->SetProgressPosition(this, percent); }
    // Global's abort handler takes the sender, so a plain handler is wrapped to ignore it; an
    // empty handler (the nullptr GenerateBittings passes) installs an empty TAbortHandler, which
    // removes the previous one.
    void SetProgressOnAbort(std::function<void()> handler) override
    {
        if (handler)
            Global->SetProgressOnAbort([handler](QObject*) { handler(); });
        else
            Global->SetProgressOnAbort(TAbortHandler());
    }
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    void ShowWarning(const QString&, const QString&) override {}
};

// A plain system type: every key gets its id as cuts, a lock is pinned with the cuts of the keys
// linked to it, and a key opens every lock pinned for its cuts. Coding reports progress once and
// stops silently when Abort was pressed.
class TTestSystemType : public TSystemType
{
public:
    using TSystemType::TSystemType;
    void LoadSettings() override {}
    // Written only by the type's deferred-save timer.
    void SaveSettings() override { Host()->SetInfo(QStringLiteral("TestTypeSettings"), QStringLiteral("saved")); }
    QString SystemTypeName() const override { return QStringLiteral("Inline_Generic"); }
    // The abort flag is installed before DoProgress(50), so an Abort pressed while that call
    // processes events sets it. The handler is removed before anything is thrown, so the lambda
    // holding a reference to the local flag does not outlive it.
    void GenerateBittings() override
    {
        bool aborted = false;
        Host()->SetProgressOnAbort([&aborted] { aborted = true; });
        DoProgress(50);
        Host()->SetProgressOnAbort(nullptr);
        if (aborted)
            throw EPwAbort();
        TPwFile* file = Global->File();
        for (auto& key : file->Keys)
            if (key->Cuts.isEmpty()) {
                // The ID is padded on the left with '1' to six characters, so ID 42 gets the cuts
                // "111142"; a longer ID is kept whole. Keys that already have cuts keep them.
                key->Cuts = QString::number(key->ID).rightJustified(6, QLatin1Char('1'));
                key->Modified = true;
            }
        file->SaveChangedKeys();
        RepinAllLocks();
        DoProgress(100);
    }
    bool IsValidBittingText(const QString&) override { return true; }
    void EnsureValidMasterKey() override {}
    bool KeyOpensLock(RKey* key, RLock* lock) override
    {
        // The cuts must equal one whole '/'-separated part of the pinning. Empty cuts never open
        // anything, even though an empty pinning splits into a single empty part.
        return !key->Cuts.isEmpty() && lock->Pinning.split(QLatin1Char('/')).contains(key->Cuts);
    }
    // The cuts of linked keys are joined in the order of File()->Keys; keys 111141 and 111142 on
    // one lock give "111141/111142". The lock is marked and written only when the pinning changes,
    // and with save false the storing is left to the caller.
    void UpdateLockPinning(RLock* lock, bool save) override
    {
        QStringList cuts;
        for (const auto& key : Global->File()->Keys)
            if (!key->Cuts.isEmpty() && Global->File()->HasKeyLock(key->ID, lock->ID))
                cuts << key->Cuts;
        const QString pinning = cuts.join(QLatin1Char('/'));
        if (pinning != lock->Pinning) {
            lock->Pinning = pinning;
            lock->Modified = true;
            if (save)
                Global->File()->UpdateLock(*lock);
        }
    }
    void ApplyPreset(qint64) override {}
    void GetPresetData(RPreset&) override {}
    void CountKey(RJobKey*, qint32, RHardwareCounter&) override {}
    void CountLock(RJobLock*, qint32, RHardwareCounter&) override {}
};

// A function-local static, made on first use and shared by every system type and test; it holds no
// state of its own.
TTestHost& TestHost()
{
    static TTestHost host;
    return host;
}

} // namespace

// The hooks are assigned into the shared PwFileHooks, replacing what was there, which is why
// TWindowTest saves the old ones first. Any name other than "Inline_Generic" yields nullptr.
// FreeSystemType deletes the object that CreateSystemType created with new.
void InstallTestSystemTypes()
{
    TPwFileHooks& hooks = PwFileHooks();
    hooks.CreateSystemType = [](TPwFile*, const QString& name) -> TSystemType* {
        if (name != QLatin1String("Inline_Generic"))
            return nullptr;
        auto* type = new TTestSystemType(&TestHost());
        type->AfterConstruction();
        return type;
    };
    hooks.FreeSystemType = [](TSystemType* type) { delete type; };
    hooks.SystemTypeName = [](const TSystemType* type) { return type->SystemTypeName(); };
    hooks.RepinAllLocks = [](TSystemType* type) { type->RepinAllLocks(); };
    hooks.UpdateSettingsEnabled = [](TSystemType*) {};
}

// HOME is switched before the Translator and Global are made, so both are made with the test's own
// folder; no-phrases.lng is never written here. The hooks are copied before the test ones are
// installed so that TearDown can restore them.
void TWindowTest::SetUp()
{
    FOldHome = qgetenv("HOME");
    qputenv("HOME", Home.Path().toUtf8());
    ForgetHomeDir();
    Translator = new TPwTranslate(Home.File("no-phrases.lng"));
    Global = new TGlobal;
    pwtest::KeepUpdatesLocal();
    FOldHooks = PwFileHooks();
    InstallTestSystemTypes();
    TPwDialogSeam::SetActive(true);
    TPwDialogSeam::Reset();
}

// Global is deleted while the test hooks are still installed, so anything it releases through them
// goes back to the hooks that made it. The old hooks and HOME come back only afterwards.
void TWindowTest::TearDown()
{
    // What the test's last edits left to do after their handlers is done in this test, not in the next one.
    PwFinishAfterEventSteps();
    TPwDialogSeam::Reset();
    delete Global;
    Global = nullptr;
    PwFileHooks() = FOldHooks;
    delete Translator;
    Translator = nullptr;
    qputenv("HOME", FOldHome);
    ForgetHomeDir();
}

// The project is built in an in-memory database, saved to the path in Home, and closed, so the
// test opens it fresh. The lock "L1" exists only when keys are given. The order comes from
// indexOf, so repeated numbers share the first index: {"A","B","A"} gives orders 0, 1, 0.
QString TWindowTest::MakeProjectFile(const QString& name, const QStringList& keyNumbers, const QString& systemName)
{
    const QString path = Home.File(name);
    TPwFile* file = Global->File();
    file->NewFile(QStringLiteral(":memory:"));
    if (!systemName.isEmpty())
        file->SetInfo(QStringLiteral("SystemName"), systemName);
    if (!keyNumbers.isEmpty()) {
        RLock lock;
        lock.Number = QStringLiteral("L1");
        // The lock's ID is taken from the stored record that AddLock returns.
        const RLock* stored = file->AddLock(lock);
        const qint64 lockId = stored->ID;
        for (const QString& number : keyNumbers) {
            RKey key;
            key.Number = number;
            key.Order = qint32(keyNumbers.indexOf(number));
            const RKey* k = file->AddKey(key);
            file->SetKeyLock(k->ID, lockId, true);
        }
    }
    file->SaveAS(path);
    file->CloseFile();
    return path;
}

// The window reads the parameters while it is constructed, so they are swapped in only around
// construction and then put back for the code that follows.
std::unique_ptr<TfrmPwMain> TWindowTest::NewMainWindow(const QStringList& commandLine)
{
    const QStringList saved = CommandLineParams();
    SetCommandLineParams(commandLine);
    auto main = std::make_unique<TfrmPwMain>();
    SetCommandLineParams(saved);
    return main;
}

void TWindowTest::ChooseInNewSystemDialog(const QString& typeText, int wizardButton)
{
    // This runner replaces the modal run of later forms. A form that is not a TfrmSelectWizard
    // makes the reference dynamic_cast throw std::bad_cast. Text that is not in the combo gives
    // index -1, which clears the selection.
    TfrmPwBase::SetModalRunner([typeText, wizardButton](TfrmPwBase& form) {
        auto& select = dynamic_cast<TfrmSelectWizard&>(form);
        QComboBox* combo = select.findChild<QComboBox*>("cmbSystemType");
        combo->setCurrentIndex(combo->findText(typeText));
        select.WizardButton(wizardButton)->click();
        return int(mrNone);
    });
}

// The seam's previous state is remembered and restored by the destructor. While this object lives,
// boxes are shown for real and polled every 20 ms.
TRealMessageBoxes::TRealMessageBoxes(QList<int> answers)
    : FAnswers(std::move(answers)), FSeamWasActive(TPwDialogSeam::Active())
{
    TPwDialogSeam::SetActive(false);
    FTimer.setInterval(20);
    // The lambda captures this; the class cannot be copied and the timer is stopped in the
    // destructor, so it never runs for a destroyed object.
    QObject::connect(&FTimer, &QTimer::timeout, [this] { AnswerOpenBox(); });
    FTimer.start();
}

TRealMessageBoxes::~TRealMessageBoxes()
{
    FTimer.stop();
    TPwDialogSeam::SetActive(FSeamWasActive);
}

// Each tick acts only on a visible QMessageBox that is the active modal widget. Since the box runs
// its own modal loop, the timer still fires inside it. The box is recorded and OnBox is called
// before the box is answered.
void TRealMessageBoxes::AnswerOpenBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    Shown << box->windowTitle() + QStringLiteral(": ") + box->text();
    if (OnBox)
        OnBox();
    // When the answers are used up, or an answer is not one of the four mapped, the box's default
    // button is clicked.
    const int answer = FAnswers.isEmpty() ? mrNone : FAnswers.takeFirst();
    const QMessageBox::StandardButton wanted = answer == mrYes  ? QMessageBox::Yes
                                               : answer == mrNo ? QMessageBox::No
                                               : answer == mrOk ? QMessageBox::Ok
                                               : answer == mrCancel ? QMessageBox::Cancel
                                                                : QMessageBox::NoButton;
    QAbstractButton* button = wanted == QMessageBox::NoButton ? box->defaultButton() : box->button(wanted);
    // A wanted button that the box lacks fails the test, and the first button is clicked instead
    // so that the modal loop still ends; a box without buttons gets no click.
    if (!button) {
        ADD_FAILURE() << "no such button on " << Shown.last().toStdString();
        button = box->buttons().value(0);
    }
    if (button)
        button->click();
}

// done is checked first, so a condition that already holds returns true without running events.
// Each round processes events for up to 20 ms, so the wait can run past ms by about one round.
bool WaitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Unlike WaitUntil, there is no condition: events are always processed for at least ms
// milliseconds.
void TWindowTest::Wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace pwtest
