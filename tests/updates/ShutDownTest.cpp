// Exit with a project open while the update thread waits on a server that says nothing.

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <QFile>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "output/uUpdates.h"
#include "tests/TestUtil.h"
#include "tests/updates/UpdateTestServer.h"
#include "ui/uEntry.h"

using namespace pwtest;

namespace {

// Whether another program could take the file's lock now.
bool LockIsFree(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

class ShutDownTest : public GlobalTest
{
protected:
    void TearDown() override
    {
        delete Updates;
        Updates = nullptr;
        GlobalTest::TearDown();
    }
};

} // namespace

// The project's file is free before anything waits for the thread, and the thread's wait ends because of the
// stop: the server sees the connection closed.
TEST_F(ShutDownTest, ProjectIsClosedBeforeTheUpdateThreadIsWaitedFor)
{
    TempDir work;
    const QString project = work.File("open.pwk");
    Global->File()->NewFile(QStringLiteral(":memory:"));
    Global->File()->SaveAS(project);
    ASSERT_FALSE(LockIsFree(project));

    std::atomic<bool> freeWhenTheThreadLeft{false};
    TUpdateTestServer server([&](const QByteArray&) {
        RServerReply reply;
        reply.HoldMs = 60000;
        reply.OnPeerGone = [&] { freeWhenTheThreadLeft = LockIsFree(project); };
        return reply;
    });
    Global->SetInfo(QStringLiteral("UpdateServerPort"), QString::number(server.Port()));
    Updates = new TUpdates();
    Updates->OwnVersion = QStringLiteral("2.5.0.0");
    Updates->StartCheck();
    ASSERT_TRUE(WaitUntil([&] { return server.Requests().size() == 1; }));

    bool threadWaitingAtClose = false;
    Global->AddListener([&](const void*, const QString& message) {
        if (message == QLatin1String("Close"))
            threadWaitingAtClose = Updates && Updates->IsRunning();
    });
    CloseProjectAndStopUpdates();

    EXPECT_TRUE(threadWaitingAtClose);
    EXPECT_EQ(Updates, nullptr);
    EXPECT_TRUE(LockIsFree(project));
    EXPECT_FALSE(Global->File()->IsOpen());
    ASSERT_TRUE(WaitUntil([&] { return server.PeerGone() == 1; }));
    EXPECT_TRUE(freeWhenTheThreadLeft);
}
