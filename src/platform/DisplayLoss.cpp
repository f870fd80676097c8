#include "platform/DisplayLoss.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

#include <cstdio>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool onMainThread()
{
    return ::syscall(SYS_gettid) == ::getpid();
}

std::vector<std::function<void()>> &lastWork()
{
    static std::vector<std::function<void()>> work;
    return work;
}

[[noreturn]] void endForLoss()
{
    std::fputs("The X server went away: ending.\n", stderr);
    for (auto work = lastWork().crbegin(); work != lastWork().crend(); ++work)
        (*work)();
    std::fflush(nullptr);
    ::_exit(1);
}

// Xlib's handler must not return.
int onConnectionLost(Display *)
{
    if (onMainThread())
        endForLoss();
    // The main thread notices within milliseconds; seconds mean it waits on us.
    ::sleep(5);
    ::_exit(1);
}

QtMessageHandler previousHandler = nullptr;

// Qt's main thread says so, then calls exit(1) itself: the process ends here first.
void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtWarningMsg && onMainThread() && message.startsWith(QLatin1String("The X11 connection broke")))
        endForLoss();
}

}  // namespace

void DisplayLoss::endOnMainThreadOnly()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    XSetIOErrorHandler(&onConnectionLost);
    previousHandler = qInstallMessageHandler(&onMessage);
}

void DisplayLoss::atLoss(std::function<void()> work)
{
    lastWork().push_back(std::move(work));
}
