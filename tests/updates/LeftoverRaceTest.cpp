// A leftover of a killed install that another process keeps swapping with a link to a user's folder while the start
// removes it, or moves what it holds back into place: whatever the timing, nothing of the user's folder goes.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "data/CommonUtils.h"
#include "output/uUpdateInstall.h"
#include "tests/TestUtil.h"
#include "tests/updates/UpdateTestFiles.h"

namespace {

using pwtest::Contents;
using pwtest::Listing;
using pwtest::WriteAll;

// Swaps two names of one folder with each other, as fast as it can, while it runs; one thread for many rounds,
// paused while a round is set up.
class TExchanger
{
public:
    TExchanger() : FThread([this] { Loop(); }) {}
    ~TExchanger()
    {
        FState = EQuit;
        FThread.join();
    }
    TExchanger(const TExchanger&) = delete;
    TExchanger& operator=(const TExchanger&) = delete;

    // Starts swapping the two names and returns once the first swap is done (or after a second without one).
    void Start(const QString& folder, const QString& a, const QString& b)
    {
        FFolder = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        FA = QFile::encodeName(a);
        FB = QFile::encodeName(b);
        const int before = FSwaps;
        FState = ERun;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (FSwaps == before && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }
    // Stops swapping; returns once no swap is under way.
    void Stop()
    {
        FState = EPause;
        while (!FPaused)
            std::this_thread::yield();
        ::close(FFolder);
    }
    int Swaps() const { return FSwaps; }

private:
    enum TState
    {
        EPause,
        ERun,
        EQuit
    };
    void Loop()
    {
        for (;;) {
            const TState state = FState;
            if (state == EQuit)
                return;
            if (state == EPause) {
                FPaused = true;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            FPaused = false;
            if (::renameat2(FFolder, FA.constData(), FFolder, FB.constData(), RENAME_EXCHANGE) == 0)
                ++FSwaps;
        }
    }

    int FFolder = -1;
    QByteArray FA, FB;
    std::atomic<TState> FState{EPause};
    std::atomic<bool> FPaused{false};
    std::atomic<int> FSwaps{0};
    std::thread FThread;
};

// Before this process started, as a folder that a killed install left.
void Backdate(const QString& name)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(ProcessStartNanoseconds() / 1000000000) - 3600;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class LeftoverRaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FOldTmp = qgetenv("TMPDIR");
        Tmp = Root.Path() + "/tmp";
        qputenv("TMPDIR", Tmp.toUtf8());
    }
    void TearDown() override { qputenv("TMPDIR", FOldTmp); }

    pwtest::TempDir Root;
    QString ProgramDir = Root.Path() + "/program";
    QString Program = ProgramDir + "/pellwick";
    QString Tmp;
    QString UsersFolder = Root.Path() + "/user's folder";

private:
    QByteArray FOldTmp;
};

} // namespace

// The start's removal of each kind of leftover, and its move back of what a folder of replaced entries holds, with
// the leftover and a link to the user's folder swapping places all the while. The user's folder keeps everything,
// in every round; what the start did with the leftover itself is not judged, since the swaps decide where it is.
TEST_F(LeftoverRaceTest, SwappingALeftoverWithALinkNeverCostsTheUserAFile)
{
    const struct
    {
        const char* Name;
        QString Folder; // where the leftover and the link sit
        QString Leftover;
        QString Journal; // the journal a killed install left, "" for none
    } cases[] = {
        {"staging folder", ProgramDir, ".pellwick-staging", ""},
        {"folder of replaced entries", ProgramDir, ".pellwick-previous", ""},
        {"earlier installer's staging folder", ProgramDir, ".pellwick-staging-Ab12Cd", ""},
        {"earlier installer's folder of replaced entries", ProgramDir, ".pellwick-previous-Xy34Zw", ""},
        {"staging folder of a journal to finish", ProgramDir, ".pellwick-staging",
         R"({"Program":"pellwick","Old":"keep","Back":false,"Steps":[["new","photo.jpg"],["new","notes"]]})"},
        {"folder of replaced entries of a journal to undo", ProgramDir, ".pellwick-previous",
         R"({"Program":"pellwick","Old":"keep","Back":true,"Steps":[["replace","photo.jpg"],["replace","notes"]]})"},
        {"unpacked update in the temporary folder", Tmp, "pellwick-update-AbCdEf", ""},
    };
    using Clock = std::chrono::steady_clock;
    TExchanger exchanger;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        int rounds = 0, swaps = 0;
        const int swapsBefore = exchanger.Swaps();
        const auto until = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < until || rounds < 30) {
            QDir(ProgramDir).removeRecursively();
            QDir(Tmp).removeRecursively();
            QDir(UsersFolder).removeRecursively();
            WriteAll(Program, "program");
            QDir().mkpath(Tmp);
            // The user's names are the ones the leftover holds, so that a move back or a swap step would take them.
            WriteAll(UsersFolder + "/photo.jpg", "user's photo");
            WriteAll(UsersFolder + "/notes/monday.txt", "user's notes");
            const QMap<QString, QByteArray> users = Contents(UsersFolder);
            const QString leftover = c.Folder + "/" + c.Leftover;
            WriteAll(leftover + "/photo.jpg", "left over");
            WriteAll(leftover + "/notes/monday.txt", "left over");
            if (!c.Journal.isEmpty())
                WriteAll(ProgramDir + "/.pellwick-install", c.Journal.toUtf8());
            const QString link = c.Folder + "/swap";
            ASSERT_TRUE(QFile::link(UsersFolder, link));
            if (c.Folder == Tmp) {
                Backdate(leftover + "/notes");
                Backdate(leftover);
                Backdate(link);
            }
            exchanger.Start(c.Folder, c.Leftover, "swap");
            CompleteUnfinishedInstall(Program);
            exchanger.Stop();
            ++rounds;
            const QMap<QString, QByteArray> now = Contents(UsersFolder);
            if (now != users) {
                ADD_FAILURE() << "round " << rounds << ": the user's folder holds\n" << Listing(now);
                break;
            }
        }
        swaps = exchanger.Swaps() - swapsBefore;
        EXPECT_GT(swaps, rounds) << "the names swapped while the start ran";
        std::printf("%s: %d rounds, %d swaps\n", c.Name, rounds, swaps);
    }
}
