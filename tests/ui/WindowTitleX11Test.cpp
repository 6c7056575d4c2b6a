// The titles the X server holds for the program's windows: what a window manager, a task bar or a
// screen reader shows. Runs under a private Xvfb; skips when Xvfb or xprop is missing.

#include <functional>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "tests/TestUtil.h"
#include "tests/WindowFixture.h"
#include "ui/uDialogs.h"
#include "ui/uFrmPwMain.h"
#include "ui/uGuiLayer.h"

namespace {

// Looks the program up on PATH, giving an empty string when it is not installed;
// PW_REQUIRE_X_TOOLS relies on that empty result to skip.
QString Tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Copies the current environment and points it at the given display through Qt's xcb platform. It
// removes WAYLAND_DISPLAY so only the X display named here is advertised, and sets LC_ALL to
// C.UTF-8 so output is UTF-8, the encoding the callers decode with.
QProcessEnvironment XEnvironment(const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Runs an X tool on the display (the process's own one when empty).
QString RunTool(const char* tool, const QStringList& args, const QString& display = QString())
{
    // With no display given, the process inherits this process's own environment and therefore its
    // DISPLAY.
    QProcess p;
    if (!display.isEmpty())
        p.setProcessEnvironment(XEnvironment(display));
    p.start(Tool(tool), args);
    // A tool that runs past ten seconds is killed and reaped; the empty result then gives XTitles
    // an empty list.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The window's name in its EWMH and its ICCCM property, as xprop prints them.
QStringList XTitles(WId window, const QString& display = QString())
{
    // -notype drops xprop's type tag, so each line reads NAME = "value", the form the pattern
    // below expects.
    const QString out = RunTool("xprop",
                                {QStringLiteral("-id"), QString::number(window), QStringLiteral("-notype"),
                                 QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_NAME")},
                                display);
    QStringList titles;
    // Static so it is compiled once, and multiline so ^ and $ match at each line; capture 2 is the
    // quoted text, so _NET_WM_NAME = "out.pwk - X" yields out.pwk - X.
    static const QRegularExpression line(QStringLiteral("^(_NET_WM_NAME|WM_NAME) = \"(.*)\"$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();)
        titles << it.next().captured(2);
    return titles;
}

std::string Joined(const QStringList& titles)
{
    // A single std::string makes a failed EXPECT_EQ print both sides readably; {"A", "B"} becomes
    // "A | B".
    return titles.join(QStringLiteral(" | ")).toStdString();
}

// Polls until the server shows the title (Qt sends it with the next flush) or two seconds pass.
QStringList WaitForXTitles(WId window, const QString& expected)
{
    QElapsedTimer t;
    t.start();
    QStringList titles;
    do {
        // Lets Qt run its pending work, which includes sending a changed title to the server,
        // before xprop reads it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        titles = XTitles(window);
        // Stops only when both properties hold the expected text; a window with one property
        // missing or stale keeps polling.
        if (titles == QStringList{expected, expected})
            break;
        QThread::msleep(50);
    } while (t.elapsed() < 2000);
    // On timeout the last read is returned, so the failure message shows what the server actually
    // held.
    return titles;
}

// A private X server on a display number it picks itself; stopped with the object.
class TXvfb
{
public:
    bool Start()
    {
        // -displayfd 1 has Xvfb choose a free display number and write it on its standard output,
        // ending with a newline.
        FProcess.setProgram(Tool("Xvfb"));
        FProcess.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        FProcess.start();
        if (!FProcess.waitForStarted(10000))
            return false;
        QByteArray number;
        QElapsedTimer t;
        t.start();
        // Reads until the newline arrives, ten seconds pass or Xvfb exits, whichever comes first.
        while (!number.contains('\n') && t.elapsed() < 10000 && FProcess.state() == QProcess::Running)
            if (FProcess.waitForReadyRead(500))
                number += FProcess.readAllStandardOutput();
        number = number.trimmed();
        // Nothing was written, so Xvfb either died or never reported a display; Display stays
        // empty.
        if (number.isEmpty())
            return false;
        // Output "99\n" trimmed to "99" gives the display ":99".
        Display = QStringLiteral(":") + QString::fromLatin1(number);
        return true;
    }
    ~TXvfb()
    {
        // Start failed before the server ran, so there is nothing to stop.
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.terminate();
        // A polite terminate first, then a kill after five seconds, so no server outlives the
        // test.
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }

    // Empty until Start succeeds; it is passed to XEnvironment for everything that must reach this
    // server.
    QString Display;

private:
    QProcess FProcess;
};

// Expands to a bare if statement, so it must stand as a statement of its own; GTEST_SKIP returns
// from the test body.
#define PW_REQUIRE_X_TOOLS()                                                                                           \
    if (Tool("Xvfb").isEmpty() || Tool("xprop").isEmpty() || Tool("xwininfo").isEmpty())                               \
    GTEST_SKIP() << "Xvfb, xprop or xwininfo is not installed (apt-get install xvfb x11-utils)"

// The test below is disabled, so a normal run never executes it; only the child process started by
// WindowTitleX11.MainWindowAndDialogs runs it.
class X11TitleChild : public pwtest::TWindowTest
{
};

} // namespace

// Run by WindowTitleX11.MainWindowAndDialogs in a child process on the xcb platform.
TEST_F(X11TitleChild, DISABLED_TitlesAsTheServerHoldsThem)
{
    // Fails outright on any other platform, where xprop could not see the windows.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const QString office = MakeProjectFile("office.pwk", {"K1"});
    const QString clinic = MakeProjectFile("clinic.pwk", {"K1"});
    const QString caption = Translator->Translate(QStringLiteral("frmPwMain.Caption"));
    auto main = NewMainWindow();
    main->show();
    // Up to 100 rounds of Wait(20) until the window is exposed, so a native X window exists before
    // its properties are read.
    for (int i = 0; i < 100 && !(main->windowHandle() && main->windowHandle()->isExposed()); ++i)
        Wait(20);
    // The steps run in order and build on each other: close follows the office project, save-as
    // renames the clinic project to out.pwk, and the unsaved import leaves the caption alone.
    const struct
    {
        const char* Step;
        std::function<void()> Run;
        QString Title;
    } steps[] = {
        {"start", [&] { main->RefreshUI(); }, caption},
        {"open office", [&] { main->OpenProject(office); }, "office.pwk - " + caption},
        {"close", [&] { main->Action("actFileClose")->trigger(); }, caption},
        {"open clinic", [&] { main->OpenProject(clinic); }, "clinic.pwk - " + caption},
        {"save as out",
         [&] {
             // Hands the file name to the dialog seam, so the save-as action runs without a file
             // dialog showing.
             TPwDialogSeam::SetNextFileName(Home.File("out.pwk"));
             main->Action("actFileSaveAs")->trigger();
         },
         "out.pwk - " + caption},
        {"import unsaved order",
         [&] {
             TPwDialogSeam::SetNextFileName(PW_TEST_DATA_DIR "/mainwindow/order.json");
             main->Action("actImportJson")->trigger();
         },
         caption},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Step);
        s.Run();
        // Any box the seam recorded means the step failed, so the run stops here instead of
        // comparing titles; the message shows the first box's text.
        ASSERT_TRUE(TPwDialogSeam::ShownBoxes().isEmpty()) << TPwDialogSeam::ShownBoxes()[0].Text.toStdString();
        EXPECT_EQ(main->windowTitle().toStdString(), s.Title.toStdString());
        // Compares the widget's own title, then both X properties as the server holds them.
        EXPECT_EQ(Joined(WaitForXTitles(main->winId(), s.Title)), Joined({s.Title, s.Title}));
    }

    // A real message box carries its own title only.
    TPwDialogSeam::SetActive(false);
    // The seam was switched off just above, so PwMessageDlg shows a real QMessageBox with a native
    // window.
    const QString boxTitle = Translator->Translate(QStringLiteral("NotSaved_Title"));
    QStringList shown;
    // Reschedules itself every 20 ms until the modal box is exposed, then reads its titles and
    // clicks No; it names itself through the local answer, which lives to the end of the test.
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) {
            QTimer::singleShot(20, answer);
            return;
        }
        shown = WaitForXTitles(box->winId(), boxTitle);
        box->button(QMessageBox::No)->click();
    };
    // Fires from inside the modal loop that PwMessageDlg enters below.
    QTimer::singleShot(0, answer);
    EXPECT_EQ(PwMessageDlg(main.get(), boxTitle, QStringLiteral("Save?"), mtWarning, mbYes | mbNo), mrNo);
    // The seam goes back on before the test ends.
    TPwDialogSeam::SetActive(true);
    EXPECT_EQ(Joined(shown), Joined({boxTitle, boxTitle}));
}

// The program started here finds a settings folder whose update check stays on this machine.
class WindowTitleX11 : public pwtest::GlobalTest
{
};

TEST_F(WindowTitleX11, MainWindowAndDialogs)
{
    PW_REQUIRE_X_TOOLS();
    TXvfb x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    QProcess child;
    QProcessEnvironment env = XEnvironment(x.Display);
    // The desktop bus library keeps a buffer to the end; the sanitizer build must not count it as ours.
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // The child shows its windows on the private server, and this test's own display is left
    // alone.
    child.setProcessEnvironment(env);
    // Standard error is merged in, so a Qt plugin error and gtest's summary both land in out.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=X11TitleChild.DISABLED_TitlesAsTheServerHoldsThem")});
    // Three minutes at most; a hung child is killed and reaped before its output is read.
    const bool finished = child.waitForFinished(180000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QString out = QString::fromUtf8(child.readAll());
    // A child that cannot load xcb says so here; the test skips rather than fails.
    if (out.contains(QStringLiteral("Could not load the Qt platform plugin")))
        GTEST_SKIP() << "Qt's xcb platform plugin cannot run here: " << out.toStdString();
    EXPECT_TRUE(finished);
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // Checks gtest's own summary, because a filter that matched nothing would still exit with 0.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

// The program itself: a file on the command line that is no project gives an error box titled
// with the error caption alone, over the main window titled with its caption.
TEST_F(WindowTitleX11, ProgramErrorBox)
{
    PW_REQUIRE_X_TOOLS();
    TXvfb x;
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
    // The fixture's temporary home, used below as the program's HOME.
    const pwtest::TempDir& home = FHome;
    // Confirms the update check in these settings points at the local host before the real program
    // starts with them.
    ASSERT_EQ(Global->GetInfo(QStringLiteral("UpdateServerHost")), QStringLiteral("127.0.0.1"));
    QFile notes(home.File("notes.pwk"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("no project\n");
    notes.close();

    QProcessEnvironment env = XEnvironment(x.Display);
    // The program reads its settings from the fixture's folder instead of the user's own.
    env.insert(QStringLiteral("HOME"), home.Path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QString::fromUtf8(PW_EXECUTABLE), {notes.fileName()});
    ASSERT_TRUE(program.waitForStarted(10000));

    // Top-level windows by the names xwininfo lists.
    static const QRegularExpression entry(QStringLiteral("^\\s*(0x[0-9a-f]+) \"([^\"]*)\": \\(\"pellwick\""),
                                          QRegularExpression::MultilineOption);
    // Filled from xwininfo lines of the form 0x1a00004 "Name": ("instance" ...), keeping only
    // windows of the program's own instance; keyed by name, so two windows with one name count
    // once.
    QMap<QString, WId> windows;
    QElapsedTimer t;
    t.start();
    // Rebuilt every 100 ms until two differently named top-level windows appear or 30 seconds
    // pass.
    while (t.elapsed() < 30000 && windows.size() < 2) {
        QThread::msleep(100);
        windows.clear();
        const QString tree = RunTool("xwininfo", {QStringLiteral("-root"), QStringLiteral("-children")}, x.Display);
        for (auto it = entry.globalMatch(tree); it.hasNext();) {
            const auto m = it.next();
            // The id is parsed as hex, the base xwininfo prints it in.
            windows.insert(m.captured(2), WId(m.captured(1).toULongLong(nullptr, 16)));
        }
    }
    QStringList titles;
    for (WId id : windows)
        titles << XTitles(id, x.Display);
    // Titles are read first; the program is killed only afterwards, since it would otherwise stay
    // open on its error box.
    program.kill();
    program.waitForFinished();
    // Sorting drops the order the windows were listed in; two windows with two properties each
    // give four entries.
    titles.sort();
    EXPECT_EQ(Joined(titles), "Error | Error | Pellwick | Pellwick");
}
