// Hidden files that killed saves and killed first starts leave behind: the next open of the project
// and the next start remove the stale ones of our own naming, and nothing else.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "PwFileTestUtil.h"
#include "tests/TestUtil.h"
#include "data/CommonUtils.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"

namespace {

void WriteFile(const QString& name, const QByteArray& bytes = "left over")
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write(bytes);
}

// Last changed an hour before this process started: what a killed earlier run leaves.
void Backdate(const QString& name)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(ProcessStartNanoseconds() / 1000000000) - 3600;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << name.toStdString();
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

struct RLeftover
{
    const char* Name;
    bool Stale;  // changed before the process started
    bool Locked; // held by a live writer
    bool Stays;
};

// Makes the files of the table in folder; the locks are held as long as the returned list lives.
std::vector<std::unique_ptr<pwfiletest::THeldLock>> MakeLeftovers(const QString& folder,
                                                                  const std::vector<RLeftover>& table)
{
    std::vector<std::unique_ptr<pwfiletest::THeldLock>> locks;
    for (const RLeftover& l : table) {
        const QString name = folder + QStringLiteral("/") + QString::fromLatin1(l.Name);
        WriteFile(name);
        if (l.Stale)
            Backdate(name);
        if (l.Locked) {
            locks.push_back(std::make_unique<pwfiletest::THeldLock>(name));
            EXPECT_TRUE(locks.back()->Held());
        }
    }
    return locks;
}

void ExpectOnlyStayersLeft(const QString& folder, const std::vector<RLeftover>& table, const QStringList& others)
{
    QStringList expected = others;
    for (const RLeftover& l : table)
        if (l.Stays)
            expected << QString::fromLatin1(l.Name);
    expected.sort();
    QStringList left = Entries(folder);
    for (const QString& name : left)
        if (!expected.contains(name))
            ADD_FAILURE() << "left behind: " << name.toStdString();
    for (const QString& name : expected)
        if (!left.contains(name))
            ADD_FAILURE() << "removed: " << name.toStdString();
}

class LeftoversTest : public pwtest::GlobalTest
{
protected:
    pwtest::TempDir Work;
};

} // namespace

TEST_F(LeftoversTest, OpeningAProjectRemovesOnlyItsStaleSaveCopies)
{
    const QString project = Work.File(QStringLiteral("p.pwk"));
    {
        TPwFile f;
        f.NewFile(QStringLiteral(":memory:"));
        f.SaveAS(project);
        f.CloseFile();
    }
    const std::vector<RLeftover> table = {
        {".p.pwk.AbCd12.pwtmp", true, false, false},
        {".p.pwk.AbCd12.pwtmp-journal", true, false, false},
        {".p.pwk.OrPh34.pwtmp-journal", true, false, false}, // its copy is already gone
        {".p.pwk.HeLd56.pwtmp", true, true, true},           // a save under way in another instance
        {".p.pwk.HeLd56.pwtmp-journal", true, false, true},
        {".p.pwk.NeWw78.pwtmp", false, false, true}, // made since this process started: maybe not locked yet
        {".p.pwk.AbCd1.pwtmp", true, false, true},   // files of a user with similar names
        {".p.pwk.AbCd123.pwtmp", true, false, true},
        {".p.pwk.Ab-d12.pwtmp", true, false, true},
        {".p.pwk.AbCd12.pwtmp.keep", true, false, true},
        {"p.pwk.AbCd12.pwtmp", true, false, true},
        {".other.pwk.AbCd12.pwtmp", true, false, true},
        {".p.pwk.AbCd12.pwtmp-journal.old", true, false, true},
    };
    const auto locks = MakeLeftovers(Work.Path(), table);
    TPwFile f;
    f.OpenFile(project);
    ExpectOnlyStayersLeft(Work.Path(), table, {QStringLiteral("p.pwk")});
    EXPECT_TRUE(f.IsOpen());
}

// The project is opened through a link: the copies sit beside the file the link points to.
TEST_F(LeftoversTest, OpeningThroughALinkCleansBesideTheRealFile)
{
    pwtest::TempDir links;
    const QString project = Work.File(QStringLiteral("real.pwk"));
    {
        TPwFile f;
        f.NewFile(QStringLiteral(":memory:"));
        f.SaveAS(project);
        f.CloseFile();
    }
    const QString link = links.File(QStringLiteral("link.pwk"));
    ASSERT_TRUE(QFile::link(project, link));
    const std::vector<RLeftover> table = {
        {".real.pwk.AbCd12.pwtmp", true, false, false},
    };
    const auto locks = MakeLeftovers(Work.Path(), table);
    WriteFile(links.File(QStringLiteral(".link.pwk.AbCd12.pwtmp")));
    Backdate(links.File(QStringLiteral(".link.pwk.AbCd12.pwtmp")));
    TPwFile f;
    f.OpenFile(link);
    ExpectOnlyStayersLeft(Work.Path(), table, {QStringLiteral("real.pwk")});
    EXPECT_TRUE(QFileInfo::exists(links.File(QStringLiteral(".link.pwk.AbCd12.pwtmp"))));
}

// A first start killed while it filled the settings file left its hidden copy; the next start removes it.
TEST_F(LeftoversTest, StartRemovesOnlyStaleSettingsCopies)
{
    delete Global;
    Global = nullptr;
    pwtest::TempDir home;
    const QString folder = home.File(QStringLiteral(".Pellwick"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const std::vector<RLeftover> table = {
        {".Pellwick.global.AbCd12", true, false, false},    {".Pellwick.global.AbCd12-journal", true, false, false},
        {".Pellwick.global.HeLd34", true, true, true}, // another instance's first start, under way
        {".Pellwick.global.NeWw56", false, false, true},    {".Pellwick.global.bak", true, false, true},
        {".Pellwick.global.AbCd12.old", true, false, true}, {"Pellwick.global.AbCd12", true, false, true},
        {".Pellwick.global.damaged", true, false, true},
    };
    const auto locks = MakeLeftovers(folder, table);
    qputenv("HOME", home.Path().toUtf8());
    ForgetHomeDir();
    Global = new TGlobal();
    pwtest::KeepUpdatesLocal();
    ExpectOnlyStayersLeft(folder, table, {QStringLiteral("Pellwick.global")});
    EXPECT_EQ(Global->GetInfo(QStringLiteral("DatabaseVersion")), QStringLiteral("7"));
    delete Global;
    Global = nullptr;
    qputenv("HOME", FHome.Path().toUtf8());
    ForgetHomeDir();
    Global = new TGlobal();
}
