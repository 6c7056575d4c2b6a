#include "ui/uEntry.h"

#include <cstdio>
#include <memory>
#include <QApplication>
#include <QCoreApplication>
#include <QString>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwException.h"
#include "data/uPwFile.h"
#include "keying/uProjectWizard.h"
#include "keying/uSystemType.h"
#include "output/uImportJson.h"
#include "ui/uFrmPwMain.h"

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

void WriteLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Translator first (in the locale's language), then the update state, then Global with its project object;
// the system types with their presets, the wizards and the numbering schemes register after them.
void CreateServices()
{
    Translator = new TPwTranslate();
    Translator->SetLanguage(QString());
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

// Reverse order, each step while everything after it still exists: the update state (its thread may still use
// Global), Global with the project and the settings database, the registries, and the translator last.
void DestroyServices()
{
    delete Global;
    Global = nullptr;
    ClearSystemTypeRegistries();
    ClearProjectWizardRegistries();
    delete Translator;
    Translator = nullptr;
}

// Every key gets its cuts and every lock its pinning through the project's system type.
void CodeSystem()
{
    TSystemType* type = Global->File()->GetSystemType();
    if (!type)
        throw EPwError(QStringLiteral("The project has no system type"));
    type->GenerateBittings();
}

void SaveProjectAs(const QString& fileName)
{
    Global->File()->SaveAS(fileName);
}

// The main window, which owns every other window; the event loop runs until it has closed, and the
// window is destroyed here, before the services go. The application's title is its name "Pellwick";
// no display name is set, since the platform would append one to every window's own title.
int RunInteractive()
{
    auto mainWindow = std::make_unique<TfrmPwMain>();
    mainWindow->show();
    mainWindow->activateWindow();
    const int exitCode = QApplication::exec();
    mainWindow.reset();
    return exitCode;
}

} // namespace

QStringList CommandLineParams()
{
    return GParams;
}

void SetCommandLineParams(const QStringList& params)
{
    GParams = params;
}

bool RunAutoMode()
{
    if (GParams.size() < 2)
        throw EPwError(QStringLiteral("JSON File Name Expected as Parameter 2"));
    ImportJsonOrder(GParams[1]);
    CodeSystem();
    // "Ok" comes before the save on purpose: a failing save shows both lines.
    WriteLine(QStringLiteral("Ok"));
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

    CreateServices();
    int exitCode = 0;
    bool handled = false;
    try {
        ApplyLanguage();
        handled = ProcessCommandLine();
    } catch (const EPwError& e) {
        WriteLine(e.Message());
        exitCode = 2;
    } catch (const std::exception& e) {
        WriteLine(QString::fromUtf8(e.what()));
        exitCode = 2;
    } catch (...) {
        WriteLine(QStringLiteral("Unknown error"));
        exitCode = 2;
    }
    if (exitCode == 0 && !handled)
        exitCode = RunInteractive();
    DestroyServices();
    app.reset();
    return exitCode;
}
