#include "ui/uEntry.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <memory>
#include <optional>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "data/uUserFile.h"
#include "keying/uGenericInlineCodingExtra.h"
#include "keying/uGenericInlineEngine.h"
#include "keying/uProjectWizard.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uImportJson.h"
#include "output/uUpdateInstall.h"
#include "output/uUpdates.h"
#include "ui/uDialogs.h"
#include "ui/uFrmPwMain.h"
#include "ui/uGuiLayer.h"
#include "jobs/uPgJobs.h"

namespace {

QStringList GParams;

// Only ASCII letters are folded, so the keyword never depends on the locale.
QString AsciiLower(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return r;
}

bool IsBatchKeyword(const QString& param)
{
    return AsciiLower(param) == QLatin1String("auto");
}

void WriteLine(const QString& line, std::FILE* stream = stdout)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// The message of any exception the entry routine catches.
QString MessageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EPwError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Translator first (in the locale's language), then the update state, then Global with its project object;
// the system types with their presets, the wizards and the numbering schemes register after them.
void CreateServices()
{
    Translator = new TPwTranslate();
    Translator->SetLanguage(QString());
    Updates = new TUpdates();
    Global = new TGlobal();
    RegisterSystemTypes();
    RegisterProjectWizards();
}

// The stored "Language" setting goes to the translator; an empty value keeps the translator's own choice.
void ApplyLanguage()
{
    const QString language = Global->GetInfo(QStringLiteral("Language"));
    if (!language.isEmpty())
        Translator->SetLanguage(language);
}

// Reverse order, each step while everything after it still exists: the open project, then the update state (its
// thread may still use Global), Global with the settings database, the registries, and the translator last.
void DestroyServices()
{
    CloseProjectAndStopUpdates();
    delete Global;
    Global = nullptr;
    ClearSystemTypeRegistries();
    ClearProjectWizardRegistries();
    delete Translator;
    Translator = nullptr;
}

// The batch mode stops a coding only when it gets nowhere: one key's search that has gone on for 10 s of the
// process's processor time. An order whose search moves on from key to key is never stopped, however large or however
// busy the machine.
qint64 GStallLimitMs = 10000;
std::function<qint64()> GProcessorClock;

// A coding that finds no codes for one master key often finds them for another; the batch mode's master key (and
// an interchangeable core's control key) is its own random choice, so it draws fresh ones before it reports the
// failure: up to 20, while the retries have used less than 10 s of processor time. A retry that runs is bounded only
// as the first attempt is.
constexpr int MasterKeyRetries = 20;
constexpr qint64 RetryBudgetMs = 10000;

// A random master key not tried before, when a few draws find one, with a control key that fits it.
void DrawFreshMasterKey(TSystemType_GenericInline& type, const QSet<QString>& tried)
{
    for (int draw = 0; draw < 100; ++draw) {
        type.RandomMasterKeyClick(nullptr);
        if (!tried.contains(type.MasterKey))
            break;
    }
    type.EnsureValidMasterKey();
}

// Every key gets its cuts and every lock its pinning through the project's system type. When every attempt
// fails, the user hears of the first: the retries' keys were never theirs; what they hear is what they can change in
// the order. A first attempt that stalls names the key it was searching a bitting for.
void CodeSystem()
{
    TSystemType* type = Global->File()->GetSystemType();
    if (!type)
        throw EPwError(QStringLiteral("The project has no system type"));
    auto* generic = dynamic_cast<TSystemType_GenericInline*>(type);
    if (!generic) {
        type->GenerateBittings();
        return;
    }
    struct TNoBoundAfter
    {
        TSystemType_GenericInline* Type;
        ~TNoBoundAfter()
        {
            Type->SetCodingStallLimit(-1);
            Type->ProcessorClock = nullptr;
        }
    } noBoundAfter{generic};
    generic->SetCodingStallLimit(GStallLimitMs);
    generic->ProcessorClock = GProcessorClock;
    std::optional<pwcoding::TCodesUsedUp> first;
    QSet<QString> tried;
    qint64 retriesFrom = 0;
    for (int retry = 0;; ++retry) {
        tried.insert(generic->MasterKey);
        try {
            generic->GenerateBittings();
            return;
        } catch (const pwcoding::EAllCodesUsed& e) {
            if (!first) {
                first = e.Failure();
                retriesFrom = generic->ProcessorNow();
            }
        } catch (...) {
            if (!first && generic->CodingStalled())
                throw TPwException(
                    QStringLiteral("Error_CodingStalled"),
                    {GStallLimitMs / 1000, generic->CodingExtra ? generic->CodingExtra->Coding : QString()});
            if (!first)
                throw;
            break;
        }
        if (retry >= MasterKeyRetries || generic->ProcessorNow() - retriesFrom >= RetryBudgetMs)
            break;
        DrawFreshMasterKey(*generic, tried);
    }
    throw pwcoding::EAllCodesUsed(*first, pwcoding::TRemedies::Batch, int(tried.size()));
}

// An SQLite file whose info table holds the schema version; read only once it is known to be a regular file, so that
// a pipe or a device is never waited on.
bool IsPellwickProject(const QString& fileName)
{
    const ROpenedFile opened = OpenWithoutWaiting(fileName, O_RDONLY);
    if (!opened.Regular)
        return false;
    char header[16] = {};
    const bool sqlite = ::read(opened.Fd, header, sizeof header) == ssize_t(sizeof header) &&
                        std::memcmp(header, "SQLite format 3", 16) == 0;
    ::close(opened.Fd);
    if (!sqlite)
        return false;
    try {
        TMinDatabase_Sqlite3 database;
        database.AutoTransaction = false;
        database.DatabaseName = fileName;
        database.Open();
        std::unique_ptr<TMinQuery> query = database.CreateQuery();
        query->SetSQL(QStringLiteral("select info_value from info where info_name = 'FileVersion'"));
        query->Open();
        const bool found = query->Next();
        query->Close();
        return found;
    } catch (const EPwError&) {
        return false;
    }
}

// The batch mode's project file, judged before anything is coded: a new name or a regular file. A pipe, a device or
// a folder there would hang the save or take no project, so the run ends with the reason and nothing is printed as
// done.
void CheckBatchTarget(const QString& fileName)
{
    const RUserFile target = InspectUserFile(fileName);
    if (target.Kind == EUserFileKind::Regular || (target.Kind == EUserFileKind::Missing && !fileName.isEmpty()))
        return;
    if (fileName.isEmpty())
        throw TPwException(QStringLiteral("Error_NoProjectFileName"));
    throw WriteRefusal(fileName, KindReason(target));
}

// An existing file is replaced only when it is a project: anything else there (the settings database, a
// document) would be lost. Judged again at the save: the coding may have taken a while.
void SaveProjectAs(const QString& fileName)
{
    CheckBatchTarget(fileName);
    if (InspectUserFile(fileName).Kind == EUserFileKind::Regular && !IsPellwickProject(fileName))
        throw TPwException(QStringLiteral("Error_NotAProjectFile"), {fileName});
    Global->File()->SaveAS(fileName);
}

// What the entry routine tells about a failure before the window exists: one line on standard output in the
// batch mode, a message box otherwise.
void ReportFailure(const QString& message, bool batch)
{
    if (batch)
        WriteLine(BatchLine(message));
    else
        ShowStartFailure(message);
}

// The main window, which owns every other window; the event loop runs until it has closed, and the
// window is destroyed here, before the services go. The application's title is its name "Pellwick";
// no display name is set, since the platform would append one to every window's own title.
int RunInteractive()
{
    // The keys and locks pages reach the job model and the job editor through these.
    TpgJobs::InstallRecordPageHooks();
    InstallInputGuards();
    auto mainWindow = std::make_unique<TfrmPwMain>();
    mainWindow->show();
    mainWindow->activateWindow();
    const int exitCode = QApplication::exec();
    mainWindow.reset();
    return exitCode;
}

} // namespace

void CloseProjectAndStopUpdates()
{
    // Nothing waits while the project's file is still locked: another program may take it at once.
    try {
        if (Global && Global->File())
            Global->File()->CloseFile();
    } catch (...) {
        // The program is ending: freeing Global drops what is left of the project.
    }
    delete Updates;
    Updates = nullptr;
}

QString BatchLine(const QString& message)
{
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    return message.trimmed().replace(breaks, QStringLiteral(" "));
}

void ShowStartFailure(const QString& message)
{
    PwMessageDlg(nullptr, QStringLiteral("Pellwick"), message, mtError, mbOK);
}

QStringList CommandLineParams()
{
    return GParams;
}

void SetCommandLineParams(const QStringList& params)
{
    GParams = params;
}

void SetBatchStallLimit(qint64 milliseconds)
{
    GStallLimitMs = milliseconds;
}

void SetBatchProcessorClock(std::function<qint64()> clock)
{
    GProcessorClock = std::move(clock);
}

bool RunAutoMode()
{
    if (GParams.size() < 2)
        throw EPwError(QStringLiteral("JSON File Name Expected as Parameter 2"));
    if (GParams.size() > 2)
        CheckBatchTarget(GParams[2]);
    // Skipped links go to standard error, so that standard output stays the one line scripts read.
    WriteSkippedLinks(ImportJsonOrder(GParams[1]), stderr);
    CodeSystem();
    // "Ok" comes before the save on purpose: a failing save shows both lines.
    WriteLine(QStringLiteral("Ok"));
    // What the coding leaves to know goes to standard error: standard output stays the line scripts read, and the
    // order is coded as well as it can be.
    if (const TSystemType* type = Global->File()->GetSystemType(); type && !type->CodingNotice.isEmpty())
        WriteLine(BatchLine(type->CodingNotice), stderr);
    if (GParams.size() > 2)
        SaveProjectAs(GParams[2]);
    return true;
}

bool ProcessCommandLine()
{
    if (GParams.isEmpty())
        return false;
    if (IsBatchKeyword(GParams.first()))
        return RunAutoMode();
    return false;
}

int PwMain(int argc, char** argv)
{
    // The kind of application object is chosen from the raw arguments before any exists:
    // the batch mode must run without a display, so it never creates a GUI application.
    const bool batch = argc > 1 && IsBatchKeyword(QString::fromLocal8Bit(argv[1]));
    std::unique_ptr<QCoreApplication> app;
    if (batch)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pellwick"));
    // Taken after the application object so that Qt's own options are not mistaken for a project file.
    GParams = QCoreApplication::arguments().mid(1);
    // An update install that a kill stopped leaves the program folder mixed until it is finished.
    CompleteUnfinishedInstall(QCoreApplication::applicationFilePath());

    int exitCode = 0;
    bool handled = false;
    try {
        // Fails without a usable SQLite library, for one.
        CreateServices();
    } catch (...) {
        ReportFailure(MessageOf(std::current_exception()), batch);
        exitCode = batch ? 2 : 1;
        handled = true;
    }
    if (!handled) {
        try {
            ApplyLanguage();
            handled = ProcessCommandLine();
        } catch (...) {
            WriteLine(BatchLine(MessageOf(std::current_exception())));
            exitCode = 2;
        }
    }
    if (exitCode == 0 && !handled)
        exitCode = RunInteractive();
    DestroyServices();
    app.reset();
    return exitCode;
}
