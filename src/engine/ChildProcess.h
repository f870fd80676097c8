#pragma once

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace ChildProcess {

// No child of ours outlives us, however we end (a crash, SIGKILL): the kernel kills
// it when the thread that started it ends, so start it from a thread that lives as
// long as the child should (the main thread, or a worker that waits for it). With
// `ownGroup` it leads a process group of its own, for killing it with whatever it
// starts in turn; a `niceness` above 0 lowers its priority.
inline void endWithUs(QProcess &process, bool ownGroup = false, int niceness = 0)
{
    const pid_t us = ::getpid();
    process.setChildProcessModifier([us, ownGroup, niceness] {
        if (ownGroup)
            ::setsid();
        if (niceness > 0)
            (void)::nice(niceness);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != us)
            ::_exit(127);  // we were gone before the request took hold
    });
}

}  // namespace ChildProcess
