#include "platform/DisplayLoss.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool onMainThread()
{
    return ::syscall(SYS_gettid) == ::getpid();
}

// Xlib's handler must not return.
int onConnectionLost(Display *)
{
    if (onMainThread()) {
        std::fputs("The X server went away: ending.\n", stderr);
        std::exit(1);
    }
    // The main thread notices within milliseconds; seconds mean it waits on us.
    ::sleep(5);
    ::_exit(1);
}

}  // namespace

void DisplayLoss::endOnMainThreadOnly()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        XSetIOErrorHandler(&onConnectionLost);
}
