// Every reader and writer of a file the user names, over one table of what the name can be: a regular file, a link
// to one, a dangling link, a named pipe, a device, a folder, a file with an access list, a full disk, a folder the
// user may not write and a shared (sticky) folder holding a colleague's file. Readers and writers answer at once, in
// the program's words, and leave what was there as it was.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <iostream>
#include <functional>
#include <optional>
#include <thread>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>

#include "data/CommonUtils.h"
#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uExportCSV.h"
#include "output/uExportXML.h"
#include "output/uHTMLExport.h"
#include "output/uImportCorvane.h"
#include "output/uImportJson.h"
#include "output/uOutputFile.h"
#include "output/uPrintRun.h"
#include "tests/RealSystemTypeFixture.h"
#include "ui/uDialogs.h"
#include "ui/uFrmProject.h"
#include "ui/uFrmPwBase.h"
#include "ui/uFrmPwMain.h"
#include "ui/uPgKeys.h"
#include "ui/uPgLocks.h"

namespace {

constexpr uid_t Nobody = 65534;
constexpr uid_t Colleague = 4322;

enum class ETarget
{
    Regular,
    Link,
    DanglingLink,
    Fifo,
    Device,
    Folder,
    AccessList,
    TooLarge,
    FullDisk,
    NoWriteFolder,
    StickyFolder,
};

struct RTarget
{
    const char* Name;
    ETarget Kind;
    // What the refusal says besides the name (any of them); none: the read or write goes through.
    QStringList Says;
};

const std::vector<RTarget>& Targets()
{
    static const std::vector<RTarget> targets = {
        {"a regular file", ETarget::Regular, {}},
        {"a link to a file", ETarget::Link, {}},
        {"a dangling link", ETarget::DanglingLink, {"is a link to", "which does not exist"}},
        {"a named pipe", ETarget::Fifo, {"named pipe (FIFO)"}},
        {"a device", ETarget::Device, {"device"}},
        {"a folder", ETarget::Folder, {"folder"}},
        {"a file with an access list", ETarget::AccessList, {}},
        {"a file too large for a text input", ETarget::TooLarge, {"more than the 512"}},
        {"a full disk", ETarget::FullDisk, {"not enough free space", "free"}},
        {"a folder without write permission", ETarget::NoWriteFolder, {"no permission", "cannot be written to"}},
        {"a colleague's file in a shared folder", ETarget::StickyFolder, {"only the owner"}},
    };
    return targets;
}

bool IsReadTarget(ETarget t)
{
    return t != ETarget::FullDisk && t != ETarget::NoWriteFolder && t != ETarget::StickyFolder;
}

bool IsWriteTarget(ETarget t)
{
    return t != ETarget::TooLarge;
}

// Texts that mean the refusal was not put in the program's words.
const char* const RawTexts[] = {"[T", "Unknown error", "database or disk is full", "Failed to", "File Not Found",
                                "Operation not permitted", "No space left"};

bool IsLink(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t KindOf(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

QString RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// A named pipe that no reader or writer waits on for ever: after two seconds the other end is opened and closed
// again and again, so that a program that waits on it ends late rather than never.
class TPipeRelease
{
public:
    explicit TPipeRelease(const QString& path) : FPath(QFile::encodeName(path))
    {
        FThread = std::thread([this] {
            for (int i = 0; i < 40 && !FStop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            while (!FStop) {
                if (const int w = ::open(FPath.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); w >= 0)
                    ::close(w);
                if (const int r = ::open(FPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); r >= 0) {
                    char buffer[65536];
                    while (::read(r, buffer, sizeof buffer) > 0) {
                    }
                    ::close(r);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~TPipeRelease()
    {
        FStop = true;
        FThread.join();
    }

private:
    QByteArray FPath;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// The effective user is another for the object's life (root only).
class TAsUser
{
public:
    explicit TAsUser(std::optional<uid_t> uid) : FSwitched(uid.has_value())
    {
        if (FSwitched) {
            EXPECT_EQ(::setegid(Nobody), 0);
            EXPECT_EQ(::seteuid(*uid), 0);
        }
    }
    ~TAsUser()
    {
        if (FSwitched) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }
    TAsUser(const TAsUser&) = delete;
    TAsUser& operator=(const TAsUser&) = delete;

private:
    bool FSwitched;
};

class UserFilesTest : public pwtest::TRealSystemTypeTest
{
protected:
    void SetUp() override
    {
        TRealSystemTypeTest::SetUp();
        // The refusals are read as the user reads them.
        delete Translator;
        Translator = new TPwTranslate(QStringLiteral(PW_BINARY_DIR "/pwk.lng"));
        Translator->SetLanguage(QStringLiteral("en-US"));
        pwtest::KeepUpdatesLocal();
        File()->NewFile(QStringLiteral(":memory:"));
        ASSERT_TRUE(MakeCodedSystemOf(QStringLiteral("Inline_Generic")));
        Source = Home.File(QStringLiteral("source.pwk"));
        File()->SaveAS(Source);
        File()->CloseFile();
    }
    void TearDown() override
    {
        for (const QString& mount : Mounts)
            ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
        Main.reset();
        TfrmPwBase::SetModalRunner(nullptr);
        TRealSystemTypeTest::TearDown();
    }

    // Makes the target in a fresh folder of its own, holding content where it holds a file; false (with a skip
    // message) when this machine cannot make it.
    bool MakeTarget(ETarget kind, const QString& folder, const QByteArray& content, bool forReading, QString& path,
                    QString& skip)
    {
        const bool root = ::geteuid() == 0;
        QDir().mkpath(folder);
        const QString real = folder + QStringLiteral("/real.file");
        path = folder + QStringLiteral("/target.file");
        const QByteArray name = QFile::encodeName(path);
        switch (kind) {
        case ETarget::Regular:
            return pwtest::WriteAll(path, content);
        case ETarget::Link:
            return pwtest::WriteAll(real, content) && ::symlink("real.file", name.constData()) == 0;
        case ETarget::DanglingLink:
            return ::symlink("gone.file", name.constData()) == 0;
        case ETarget::Fifo:
            return ::mkfifo(name.constData(), 0600) == 0;
        case ETarget::Device:
            // Reading it never ends; writing it would lose what is written. A writer that replaced it would replace
            // the machine's own device, so the test makes a node of its own; without root only a reader gets one, a
            // link to /dev/zero.
            if (!root && !forReading) {
                skip = "only root can make a device node";
                return false;
            }
            if (!root)
                return ::symlink("/dev/zero", name.constData()) == 0;
            return ::mknod(name.constData(), S_IFCHR | 0600, forReading ? makedev(1, 5) : makedev(1, 3)) == 0;
        case ETarget::Folder:
            return QDir().mkdir(path);
        case ETarget::AccessList: {
            if (QStandardPaths::findExecutable(QStringLiteral("setfacl")).isEmpty()) {
                skip = "setfacl (acl) is not installed";
                return false;
            }
            if (!pwtest::WriteAll(path, content) || ::chmod(name.constData(), 0640) != 0)
                return false;
            RunTool(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:nobody:rw,g:users:r"), path});
            // An attribute of the user's own goes with it, where the file system keeps them.
            ::setxattr(name.constData(), UserAttribute, "kept", 4, 0);
            return HasNamedEntries(path);
        }
        case ETarget::TooLarge: {
            // A sparse file: large on paper, nothing on the disk.
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.resize(qint64(600) * 1024 * 1024);
        }
        case ETarget::FullDisk: {
            if (!root) {
                skip = "only root can mount a small disk";
                return false;
            }
            if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=512k") != 0) {
                skip = "a small disk (tmpfs) cannot be mounted here";
                return false;
            }
            Mounts << folder;
            if (!pwtest::WriteAll(path, content))
                return false;
            // What is left of the disk is filled.
            QFile filler(folder + QStringLiteral("/filler"));
            if (!filler.open(QIODevice::WriteOnly))
                return false;
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            return true;
        }
        case ETarget::NoWriteFolder:
            if (!root) {
                skip = "only root can act as a user whom the folder's mode binds";
                return false;
            }
            return pwtest::WriteAll(path, content) && ::chmod(name.constData(), 0666) == 0 &&
                   ::chmod(QFile::encodeName(folder).constData(), 0555) == 0;
        case ETarget::StickyFolder:
            if (!root) {
                skip = "only root can give a file to a colleague";
                return false;
            }
            return pwtest::WriteAll(path, content) && ::chown(name.constData(), Colleague, Colleague) == 0 &&
                   ::chmod(name.constData(), 0666) == 0 && ::chmod(QFile::encodeName(folder).constData(), 01777) == 0;
        }
        return false;
    }

    // The user who writes: a user whom the folder binds for the two folder cases.
    static std::optional<uid_t> WriterFor(ETarget kind)
    {
        if (kind == ETarget::NoWriteFolder || kind == ETarget::StickyFolder)
            return Nobody;
        return std::nullopt;
    }

    static constexpr const char* UserAttribute = "user.pellwick.note";

    // The user's attribute is there, or the file system keeps none.
    static bool HasUserAttribute(const QString& path)
    {
        char value[16] = {};
        const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), UserAttribute, value, sizeof value);
        return (n == 4 && QByteArray(value, 4) == "kept") || (n < 0 && errno == ENOTSUP);
    }

    static bool HasNamedEntries(const QString& path)
    {
        const QString acl = RunTool(QStringLiteral("getfacl"), {QStringLiteral("-cp"), path});
        return acl.contains(QStringLiteral("user:nobody:rw-")) && acl.contains(QStringLiteral("group:users:r--"));
    }

    // The batch mode as a program of its own, as root or as another user; its output, exit code and time.
    struct RBatch
    {
        pwtest::ProcessResult Result;
        qint64 Ms = 0;
    };
    RBatch RunBatch(const QString& order, const QString& target, std::optional<uid_t> uid = std::nullopt)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // The fixture's settings folder, whose update server is this machine; another user gets a copy.
        QString home = Home.Path();
        if (uid) {
            home = OtherHome.Path();
            QDir().mkpath(home + QStringLiteral("/.Pellwick"));
            QFile::remove(home + QStringLiteral("/.Pellwick/Pellwick.global"));
            QFile::copy(Home.File(QStringLiteral(".Pellwick/Pellwick.global")),
                        home + QStringLiteral("/.Pellwick/Pellwick.global"));
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"),
                                                        QStringLiteral("%1:%1").arg(*uid), home});
        }
        env.insert(QStringLiteral("HOME"), home);
        p.setProcessEnvironment(env);
        QStringList args = {QStringLiteral("auto"), order};
        if (!target.isNull())
            args << target;
        QElapsedTimer clock;
        clock.start();
        if (uid)
            p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(*uid),
                                                           QStringLiteral("--regid=%1").arg(*uid),
                                                           QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                                           QString::fromUtf8(PW_EXECUTABLE)} +
                                                   args);
        else
            p.start(QString::fromUtf8(PW_EXECUTABLE), args);
        RBatch r;
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
        }
        r.Ms = clock.elapsed();
        r.Result.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.Result.StdOut = QString::fromUtf8(p.readAllStandardOutput());
        r.Result.StdErr = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    static QString OrderText()
    {
        return QStringLiteral(R"({"PresetId": "-1001", "Keys": [{"Number": "K1"}, {"Number": "K2"}],
            "Locks": [{"Number": "L1"}], "Links": [{"KeyNumber": "K1", "LockNumber": "L1"}]})");
    }

    static void ExpectInProgramWords(const QString& message, const QString& shown, const RTarget& target)
    {
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(shown))) << message.toStdString();
        bool says = false;
        for (const QString& s : target.Says)
            says = says || message.contains(s);
        EXPECT_TRUE(says) << message.toStdString();
        for (const char* raw : RawTexts)
            EXPECT_FALSE(message.contains(QLatin1String(raw))) << message.toStdString();
    }

    QString Source;
    pwtest::TempDir Work;
    pwtest::TempDir OtherHome;
    QStringList Mounts;
    std::unique_ptr<TfrmPwMain> Main;
};

// What a writer does to the target, with the open project (for Save, the project opened from the target).
struct RWriter
{
    const char* Name;
    bool OpensTarget; // Save: only a project at the target can be saved over
    std::function<void(const QString& target)> Write;
};

} // namespace

TEST_F(UserFilesTest, EveryWriterOverEveryTarget)
{
    const QByteArray old = pwtest::ReadAll(Source);
    const auto print = [](const QString& target) {
        const RPrintInputs inputs = RPrintInputs::FromProject(*Global->File());
        TPwPrinter printer;
        printer.PrintToFile(target);
        TPrintRun run(printer, *Global->File(), inputs);
        RPrintChoice choice;
        ASSERT_TRUE(run.PrintAll(choice));
    };
    const std::vector<RWriter> writers = {
        {"Save", true,
         [](const QString&) {
             Global->File()->SetInfo(QStringLiteral("SystemName"), QStringLiteral("Saved"));
             Global->File()->Save();
         }},
        {"Save As", false,
         [](const QString& target) {
             Global->File()->SetInfo(QStringLiteral("SystemName"), QStringLiteral("Saved as"));
             Global->File()->SaveAS(target);
         }},
        {"XML export", false, [](const QString& target) { ExportSystemXML(target); }},
        {"CSV export", false,
         [](const QString& target) {
             WriteFileReplacing(target, [](QIODevice& out) { WriteKeysCSV(*Global->File(), out); });
         }},
        {"HTML export", false, [](const QString& target) { THTMLExport().SaveToFile(target); }},
        {"PDF print", false, print},
        {"batch save", false, nullptr},
    };
    const QString order = Work.File(QStringLiteral("order.json"));
    ASSERT_TRUE(pwtest::WriteAll(order, OrderText().toUtf8()));
    int n = 0;
    for (const RWriter& w : writers) {
        for (const RTarget& t : Targets()) {
            if (!IsWriteTarget(t.Kind))
                continue;
            const bool holdsFile = t.Kind == ETarget::Regular || t.Kind == ETarget::Link ||
                                   t.Kind == ETarget::AccessList || t.Kind == ETarget::FullDisk ||
                                   t.Kind == ETarget::NoWriteFolder || t.Kind == ETarget::StickyFolder;
            if (w.OpensTarget && !holdsFile)
                continue;
            SCOPED_TRACE(std::string(w.Name) + " over " + t.Name);
            const QString folder = Work.File(QStringLiteral("w%1").arg(++n));
            QString path, skip;
            if (!MakeTarget(t.Kind, folder, old, false, path, skip)) {
                if (skip.isEmpty())
                    ADD_FAILURE() << "the target cannot be made";
                else
                    std::cout << "not run here: " << w.Name << " over " << t.Name << ": " << skip.toStdString() << "\n";
                continue;
            }
            const QString real = IsLink(path) ? QFileInfo(path).symLinkTarget() : path;
            const mode_t kindBefore = KindOf(path);
            const std::optional<TPipeRelease> release =
                t.Kind == ETarget::Fifo ? std::make_optional<TPipeRelease>(path) : std::nullopt;
            QString message;
            qint64 ms = 0;
            qint64 limit = 1000;
            if (!w.Write) {
                const RBatch r = RunBatch(order, path, WriterFor(t.Kind));
                if (!t.Says.isEmpty()) {
                    EXPECT_NE(r.Result.ExitCode, 0);
                    // What cannot take a project is refused before anything is coded; a save that fails says so
                    // after the coding.
                    const bool beforeCoding = !holdsFile;
                    EXPECT_EQ(r.Result.StdOut.startsWith(QStringLiteral("Ok")), !beforeCoding)
                        << r.Result.StdOut.toStdString();
                    // A program of its own has its start too; a save after the coding has the coding.
                    ms = r.Ms;
                    limit = beforeCoding ? 5000 : 60000;
                    message = r.Result.StdOut;
                } else {
                    EXPECT_EQ(r.Result.ExitCode, 0) << r.Result.StdOut.toStdString();
                }
            } else {
                File()->OpenFile(w.OpensTarget ? path : Source);
                QElapsedTimer clock;
                clock.start();
                try {
                    const TAsUser as(WriterFor(t.Kind));
                    w.Write(path);
                } catch (const EPwError& e) {
                    message = e.Message();
                }
                ms = clock.elapsed();
                File()->CloseFile();
            }
            if (!t.Says.isEmpty()) {
                ExpectInProgramWords(message, path, t);
                // Nothing there changed: a link stays the link it was, a file keeps its bytes, and no
                // temporary is left beside it.
                EXPECT_EQ(KindOf(path), kindBefore);
                if (holdsFile) {
                    EXPECT_EQ(pwtest::ReadAll(real), old);
                }
                if (t.Kind == ETarget::DanglingLink) {
                    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/gone.file")));
                }
                EXPECT_LT(ms, limit);
            } else {
                EXPECT_TRUE(message.isEmpty()) << message.toStdString();
                const QByteArray now = pwtest::ReadAll(real);
                EXPECT_FALSE(now.isEmpty());
                EXPECT_NE(now, old);
                // Written through a link: the link stays, the file it points to is the new one.
                EXPECT_EQ(IsLink(path), t.Kind == ETarget::Link);
                if (t.Kind == ETarget::AccessList) {
                    EXPECT_TRUE(HasNamedEntries(real)) << RunTool(QStringLiteral("getfacl"), {real}).toStdString();
                    EXPECT_TRUE(HasUserAttribute(real));
                }
                // The PDF is whole, written in pieces and put together by position.
                if (QByteArray(w.Name) == "PDF print") {
                    EXPECT_TRUE(now.startsWith("%PDF-"));
                    EXPECT_TRUE(now.trimmed().endsWith("%%EOF"));
                }
            }
            QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                         QDir::NoDotAndDotDot);
            entries.removeAll(QStringLiteral("filler"));
            for (const QString& e : entries)
                EXPECT_TRUE(e == QLatin1String("target.file") || e == QLatin1String("real.file")) << e.toStdString();
        }
    }
}

// A file chosen by the window's CSV import of keys and of locks, an order, a backup and a project: each is read
// when it is a file (through a link too), and anything else is refused at once, naming it and what it is.
TEST_F(UserFilesTest, EveryReaderOverEveryTarget)
{
    const QString projectCopy = Work.File(QStringLiteral("open.pwk"));
    ASSERT_TRUE(QFile::copy(Source, projectCopy));
    Main = NewMainWindow();
    Main->show();
    Main->OpenProject(projectCopy);
    ASSERT_NE(Main->ProjectWindow(), nullptr);
    const auto importCsv = [this](bool keys) {
        return [this, keys](const QString& path) {
            TfrmProject* project = Main->ProjectWindow();
            project->findChild<QPushButton*>(keys ? "btnKeysTab" : "btnLocksTab")->click();
            QWidget* page = keys ? static_cast<QWidget*>(project->KeysPage()) : project->LocksPage();
            const qsizetype before = keys ? File()->KeyCount() : File()->LockCount();
            TfrmPwBase::SetModalRunner([keys](TfrmPwBase& form) {
                form.findChild<QComboBox*>(keys ? "cmbKeyNumber" : "cmbLockNumber")->setCurrentIndex(1);
                form.findChild<QPushButton*>("btnImport")->click();
                return int(mrNone);
            });
            TPwDialogSeam::Reset();
            TPwDialogSeam::SetNextFileName(path);
            page->findChild<QPushButton*>("btnImportCSV")->click();
            TfrmPwBase::SetModalRunner(nullptr);
            if (!TPwDialogSeam::ShownBoxes().isEmpty())
                throw EPwError(TPwDialogSeam::ShownBoxes().last().Text);
            EXPECT_EQ((keys ? File()->KeyCount() : File()->LockCount()) - before, 2);
        };
    };
    const struct
    {
        const char* Name;
        QByteArray Content;
        std::function<void(const QString& path)> Read;
        bool Window = false;
    } readers[] = {
        {"key list (window)", "Number\nA%1\nB%1\n", importCsv(true), true},
        {"lock list (window)", "Number\nA%1\nB%1\n", importCsv(false), true},
        {"order", OrderText().toUtf8(),
         [](const QString& path) {
             ImportJsonOrder(path);
             EXPECT_EQ(Global->File()->KeyCount(), 2);
         }},
        {"Corvane backup", "!System\nkey_id=1\nkey_number=K1\nkey_description=One\nkey_cuts=246135\n!Key\n",
         [](const QString& path) {
             TImportCorvane backup;
             backup.ReadFile(path);
             EXPECT_EQ(backup.Keys.size(), 1u);
         }},
        {"project", pwtest::ReadAll(Source),
         [](const QString& path) {
             TPwFile project;
             project.OpenFile(path);
             EXPECT_TRUE(project.IsOpen());
         }},
        {"order (batch mode)", OrderText().toUtf8(), nullptr},
    };
    int n = 0;
    for (const auto& r : readers) {
        // An order makes a project of its own: the window is done with.
        if (!r.Window)
            Main.reset();
        for (const RTarget& t : Targets()) {
            if (!IsReadTarget(t.Kind) || (t.Kind == ETarget::TooLarge && QByteArray(r.Name) == "project"))
                continue;
            SCOPED_TRACE(std::string(r.Name) + " from " + t.Name);
            const QString folder = Work.File(QStringLiteral("r%1").arg(++n));
            QString path, skip;
            // Each list brings numbers of its own.
            const QByteArray content = QByteArray(r.Content).replace("%1", QByteArray::number(n));
            if (!MakeTarget(t.Kind, folder, content, true, path, skip)) {
                if (skip.isEmpty())
                    ADD_FAILURE() << "the target cannot be made";
                else
                    std::cout << "not run here: " << r.Name << " from " << t.Name << ": " << skip.toStdString() << "\n";
                continue;
            }
            const std::optional<TPipeRelease> release =
                t.Kind == ETarget::Fifo ? std::make_optional<TPipeRelease>(path) : std::nullopt;
            QString message;
            QElapsedTimer clock;
            clock.start();
            if (!r.Read) {
                const RBatch b = RunBatch(path, QString());
                if (!t.Says.isEmpty()) {
                    EXPECT_EQ(b.Result.ExitCode, 2);
                    EXPECT_FALSE(b.Result.StdOut.contains(QStringLiteral("Ok"))) << b.Result.StdOut.toStdString();
                    message = b.Result.StdOut;
                } else {
                    EXPECT_EQ(b.Result.StdOut, "Ok\n");
                }
            } else {
                try {
                    r.Read(path);
                } catch (const EPwError& e) {
                    message = e.Message();
                }
            }
            const qint64 ms = clock.elapsed();
            if (t.Says.isEmpty()) {
                EXPECT_TRUE(message.isEmpty()) << message.toStdString();
                continue;
            }
            ExpectInProgramWords(message, path, t);
            // In the program itself the refusal is at once; a program of its own has its start too.
            EXPECT_LT(ms, r.Read ? 1000 : 5000);
        }
    }
}

// A pipe or a device as the batch mode's project file is refused before the order is coded, and nothing is printed
// as done; so is a missing name.
TEST_F(UserFilesTest, BatchModeRefusesATargetThatTakesNoProjectBeforeItCodes)
{
    const QString order = Work.File(QStringLiteral("order.json"));
    ASSERT_TRUE(pwtest::WriteAll(order, OrderText().toUtf8()));
    const QString fifo = Work.File(QStringLiteral("out.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const TPipeRelease release(fifo);
    for (const QString& target : {fifo, QStringLiteral("/dev/stdout"), Work.Path(), QString("")}) {
        SCOPED_TRACE(target.toStdString());
        const RBatch r = RunBatch(order, target);
        EXPECT_EQ(r.Result.ExitCode, 2);
        EXPECT_FALSE(r.Result.StdOut.contains(QStringLiteral("Ok"))) << r.Result.StdOut.toStdString();
        EXPECT_TRUE(r.Result.StdOut.contains(target.isEmpty() ? QStringLiteral("The project was not saved: ")
                                                               : target + QStringLiteral(" was not saved: ")))
            << r.Result.StdOut.toStdString();
        EXPECT_LT(r.Ms, 5000);
    }
}

// What killed prints and writes left beside their files goes with the next print into that folder: the program's
// own temporaries that no writer holds and that are older than this run, of this file and of others; a user's files
// of similar names, a colleague's, one a writer holds and one made since this run began stay.
TEST_F(UserFilesTest, APrintRemovesOnlyTheLeftoversOfKilledWrites)
{
    const QString folder = Work.File(QStringLiteral("prints"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct
    {
        const char* Name;
        bool Stale;
        bool Held;
        bool Colleague;
        bool Stays;
        const char* Content = "left over";
    } files[] = {
        {".out.pdf.AbCd12.pwtmp", true, false, false, false},
        // As earlier prints named theirs: what a killed print left goes, a user's file of such a name stays.
        {".out.pdf.Qw3rTy.pdf", true, false, false, false, "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<"},
        {".out.pdf.Em9ty0.pdf", true, false, false, false, ""},
        {".notes.pdf.backup.pdf", true, false, false, true, "%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n%%EOF\n"},
        {".report.pdf.2024v1.pdf", true, false, false, true, "my own notes"},
        {".plan.xml.ZxCv90.pwtmp", true, false, false, false},
        {".out.pdf.HeLd56.pwtmp", true, true, false, true},
        {".plan.xml.NeWw78.pwtmp", false, false, false, true},
        {".out.pdf.CoLl99.pwtmp", true, false, true, true},
        {".out.pdf.AbCd1.pwtmp", true, false, false, true},
        {".out.pdf.Ab-d12.pwtmp", true, false, false, true},
        {"out.pdf.AbCd12.pwtmp", true, false, false, true},
        {".out.pdf.AbCd12.pdf.keep", true, false, false, true},
        {".notes.txt.AbCd12.pdf", true, false, false, true},
    };
    std::vector<int> held;
    QStringList expected = {QStringLiteral("out.pdf")};
    for (const auto& f : files) {
        if (f.Colleague && ::geteuid() != 0)
            continue;
        const QString name = folder + QLatin1Char('/') + QLatin1String(f.Name);
        ASSERT_TRUE(pwtest::WriteAll(name, f.Content));
        const QByteArray path = QFile::encodeName(name);
        if (f.Colleague) {
            ASSERT_EQ(::chown(path.constData(), Colleague, Colleague), 0);
        }
        if (f.Held) {
            held.push_back(::open(path.constData(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
        }
        if (f.Stale) {
            timespec times[2];
            times[0].tv_sec = times[1].tv_sec = time_t(ProcessStartNanoseconds() / 1000000000) - 3600;
            times[0].tv_nsec = times[1].tv_nsec = 0;
            ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        }
        if (f.Stays)
            expected << QLatin1String(f.Name);
    }
    File()->OpenFile(Source);
    TPwPrinter printer;
    printer.PrintToFile(folder + QStringLiteral("/out.pdf"));
    const RPrintInputs inputs = RPrintInputs::FromProject(*File());
    TPrintRun run(printer, *File(), inputs);
    ASSERT_TRUE(run.PrintAll(RPrintChoice()));
    for (int fd : held)
        ::close(fd);
    expected.sort();
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    left.sort();
    EXPECT_EQ(left, expected);
}
