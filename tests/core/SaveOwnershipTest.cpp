// A file the program replaces (a project save, an export) keeps what those who share it rely on: the mode, the group
// and, where the process may give it, the owner of the file it replaces.

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "tests/TestUtil.h"
#include "data/uPwFile.h"
#include "output/uOutputFile.h"

namespace {

struct TOwnership
{
    uid_t Owner = 0;
    gid_t Group = 0;
    mode_t Mode = 0;
    ino_t Inode = 0;
};

TOwnership OwnershipOf(const QString& path)
{
    struct stat st = {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return {st.st_uid, st.st_gid, mode_t(st.st_mode & 07777), st.st_ino};
}

void GiveOwnership(const QString& path, uid_t owner, gid_t group, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), owner, group), 0) << path.toStdString();
    ASSERT_EQ(::chmod(name.constData(), mode), 0) << path.toStdString();
}

// A group the process may give a file other than its own: any as root, else one of its supplementary groups.
std::optional<gid_t> OtherGroup()
{
    if (::geteuid() == 0)
        return gid_t(4242);
    std::vector<gid_t> groups(std::size_t(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(std::size_t(std::max(::getgroups(int(groups.size()), groups.data()), 0)));
    for (gid_t g : groups)
        if (g != ::getegid())
            return g;
    return std::nullopt;
}

QString MakeProject(const QString& path)
{
    TPwFile f;
    f.NewFile(QStringLiteral(":memory:"));
    f.SaveAS(path);
    f.CloseFile();
    return path;
}

class SaveOwnershipTest : public pwtest::GlobalTest
{
protected:
    pwtest::TempDir Work;
};

} // namespace

// Every writer that replaces a file, on a file shared through a group and on a private one.
TEST_F(SaveOwnershipTest, ReplacedFilesKeepModeGroupAndOwner)
{
    const std::optional<gid_t> other = OtherGroup();
    if (!other)
        GTEST_SKIP() << "the process has no group but its own to give a file";
    // As root the owner is kept too; otherwise the file stays the saver's.
    const uid_t colleague = ::geteuid() == 0 ? uid_t(4243) : ::geteuid();
    const struct
    {
        const char* Name;
        std::function<void(const QString& path)> Replace;
    } writers[] = {
        {"save",
         [](const QString& path) {
             TPwFile f;
             f.OpenFile(path);
             f.SetInfo(QStringLiteral("SystemName"), QStringLiteral("Saved"));
             f.Save();
         }},
        {"save as over it",
         [](const QString& path) {
             TPwFile f;
             f.NewFile(QStringLiteral(":memory:"));
             f.SaveAS(path);
         }},
        {"export", [](const QString& path) { WriteFileReplacing(path, [](QIODevice& d) { d.write("Key,Lock\n"); }); }},
    };
    const struct
    {
        const char* Name;
        uid_t Owner;
        gid_t Group;
        mode_t Mode;
    } files[] = {
        {"shared through a group", colleague, *other, 0660},
        {"private", ::geteuid(), ::getegid(), 0600},
        {"read by all", ::geteuid(), *other, 0644},
    };
    for (const auto& w : writers) {
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(w.Name) + ", " + file.Name);
            const QString path = MakeProject(Work.File(QStringLiteral("shared.pwk")));
            GiveOwnership(path, file.Owner, file.Group, file.Mode);
            const TOwnership before = OwnershipOf(path);
            w.Replace(path);
            const TOwnership after = OwnershipOf(path);
            EXPECT_NE(after.Inode, before.Inode) << "replaced, not written in place";
            EXPECT_EQ(after.Owner, file.Owner);
            EXPECT_EQ(after.Group, file.Group);
            EXPECT_EQ(after.Mode, file.Mode);
            QFile::remove(path);
        }
    }
}

// The batch mode run by another user, who saves over a colleague's project in a shared folder: a member of the file's
// group keeps the group and the mode, and the owner becomes the saver's without an error; one who is no member saves
// too, with a group of the saver's own.
TEST_F(SaveOwnershipTest, SavingAColleaguesFileKeepsItsGroupForAMember)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run the program as other users";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv is missing";
    constexpr uid_t Saver = 4321, Colleague = 4322;
    constexpr gid_t SaverGroup = 4321, Shared = 4242;
    // The settings folder, its update server pointed at this machine, is the saver's.
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("chown"),
                          {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(Saver).arg(SaverGroup), FHome.Path()}),
        0);
    const QString folder = Work.File(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(folder));
    GiveOwnership(folder, Colleague, Shared, 0777);
    const struct
    {
        const char* Name;
        QString Groups; // the saver's groups besides its own
        mode_t Mode;
        gid_t Group; // afterwards
    } cases[] = {
        {"member", QStringLiteral("%1").arg(Shared), 0660, Shared},
        {"no member", QString(), 0666, SaverGroup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = MakeProject(folder + QStringLiteral("/office.pwk"));
        GiveOwnership(path, Colleague, Shared, c.Mode);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("HOME"), FHome.Path());
        p.setProcessEnvironment(env);
        p.start(setpriv,
                {QStringLiteral("--reuid=%1").arg(Saver), QStringLiteral("--regid=%1").arg(SaverGroup),
                 c.Groups.isEmpty() ? QStringLiteral("--clear-groups") : QStringLiteral("--groups=") + c.Groups,
                 QStringLiteral("--"), QString::fromUtf8(PW_EXECUTABLE), QStringLiteral("auto"),
                 QStringLiteral(PW_TEST_DATA_DIR "/../../examples/office.json"), path});
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
        const TOwnership after = OwnershipOf(path);
        EXPECT_EQ(after.Owner, Saver);
        EXPECT_EQ(after.Group, c.Group);
        EXPECT_EQ(after.Mode, c.Mode);
        QFile::remove(path);
    }
}
