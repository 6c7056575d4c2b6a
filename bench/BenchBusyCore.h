#pragma once

// A machine under load, made on purpose: this process (and what it starts) keeps to one core, and a busy loop shares
// that core with it while the object lives, as `taskset -c N` and `yes >/dev/null` on the same core do.

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace benchbusy {

// The process keeps to the core it runs on now; returns that core.
inline int KeepToOneCore()
{
    const int core = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    sched_setaffinity(0, sizeof set, &set);
    return core;
}

class TBusyCore
{
public:
    // `yes >/dev/null` on the core of this process (kept to one core first), which it inherits. Spawned, not forked:
    // a fork of a large process would make it copy every page it writes after.
    TBusyCore()
    {
        KeepToOneCore();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        char program[] = "yes";
        char* args[] = {program, nullptr};
        if (posix_spawnp(&FChild, program, &actions, nullptr, args, environ) != 0)
            FChild = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TBusyCore()
    {
        if (FChild > 0) {
            kill(FChild, SIGKILL);
            waitpid(FChild, nullptr, 0);
        }
    }
    TBusyCore(const TBusyCore&) = delete;
    TBusyCore& operator=(const TBusyCore&) = delete;

    bool Running() const { return FChild > 0; }

private:
    pid_t FChild = -1;
};

} // namespace benchbusy
