#pragma once

// Marks on a launch's way to its first picture, to see where the time goes. Off
// unless ZM_LAUNCH_TRACE is set; then the first mark of each name prints
// "launch-trace <ms since exec> <thread> <name> (cpu: thread <ms>, process <ms>)" to
// standard error: the CPU times the calling thread and the process have used, which
// a loaded machine sways less than the wall clock. The exec
// moment is ZM_LAUNCH_T0_NS (CLOCK_MONOTONIC, given by the bench that starts the
// program), else the process's start time (in 10 ms steps). Any thread may mark.
namespace LaunchTrace {

bool on();
// `name` is a string literal.
void mark(const char *name);

}  // namespace LaunchTrace
