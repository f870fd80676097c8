/*
 * Prints one timing line per mark name to standard error, measured from the process's exec moment.
 * The start time is worked out once, on the first mark that is enabled. A mutex-guarded set of
 * names keeps later marks with the same name silent.
 */
#include "log/LaunchTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include <pthread.h>
#include <unistd.h>

namespace LaunchTrace {

namespace {

long long nowNs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The process's exec on the monotonic clock: as given, else from its start time
// since boot (field 22 of /proc/self/stat, in clock ticks).
long long startNs()
{
    if (const char *given = std::getenv("ZM_LAUNCH_T0_NS"))
        return std::atoll(given);
    const long long monotonic = nowNs(CLOCK_MONOTONIC), boot = nowNs(CLOCK_BOOTTIME);
    char text[1024] = {};
    if (FILE *stat = std::fopen("/proc/self/stat", "r")) {
        const size_t n = std::fread(text, 1, sizeof text - 1, stat);
        text[n] = '\0';
        std::fclose(stat);
    }
    const char *field = std::strrchr(text, ')');
    unsigned long long ticks = 0;
    // field + 2 skips the ") " after the command name; the last ')' is used because the name may
    // itself contain one. The format then skips the state and eighteen numeric fields, and reads
    // the start time.
    if (field && std::sscanf(field + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                             &ticks) == 1)
        return monotonic - (boot - (long long)(ticks * 1000000000ULL / sysconf(_SC_CLK_TCK)));
    return monotonic;
}

}  // namespace

bool on()
{
    static const bool enabled = std::getenv("ZM_LAUNCH_TRACE") != nullptr;
    return enabled;
}

void mark(const char *name)
{
    if (!on())
        return;
    static const long long start = startNs();
    static std::mutex mutex;
    static std::set<const char *> seen;
    const long long now = nowNs(CLOCK_MONOTONIC);
    const std::lock_guard lock(mutex);
    // seen holds the pointers, so two marks count as one name only when they pass the same
    // literal's address.
    if (!seen.insert(name).second)
        return;
    char thread[32] = "?";
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    std::fprintf(stderr, "launch-trace %.1f %s %s (cpu: thread %.1f, process %.1f)\n", (now - start) / 1e6, thread, name,
                 nowNs(CLOCK_THREAD_CPUTIME_ID) / 1e6, nowNs(CLOCK_PROCESS_CPUTIME_ID) / 1e6);
    std::fflush(stderr);
}

}  // namespace LaunchTrace
