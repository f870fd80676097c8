#include "app/StopSignals.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};
volatile sig_atomic_t stopping = 0;

void onSignal(int number, siginfo_t *info, void *)
{
    if (!stopping) {
        stopping = 1;
        const char byte = char(number);
        (void)!::write(pipeEnds[1], &byte, 1);
        return;
    }
    // GLib raises SIGTERM in this very process when the session bus goes, which a
    // logout takes down at the same moment: the clean-up under way goes on.
    if (info && info->si_pid == ::getpid())
        return;
    ::signal(number, SIG_DFL);
    ::raise(number);  // delivered as the handler returns
}

void setHandler()
{
    struct sigaction action = {};
    action.sa_sigaction = &onSignal;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const int number : handled)
        ::sigaction(number, &action, nullptr);
}

QString nameOf(int number)
{
    switch (number) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}

}  // namespace

StopSignals::StopSignals(std::function<void(const QString &)> stop)
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [stop = std::move(stop)] {
        char byte = 0;
        if (::read(pipeEnds[0], &byte, 1) != 1)
            return;
        stop(nameOf(byte));
    });
    stopping = 0;
    setHandler();
}

StopSignals::~StopSignals()
{
    if (!m_notifier)
        return;
    // The handler stays: what is left is the process ending, which a signal from
    // outside cuts short and the lost session bus's does not.
    stopping = 1;
    m_notifier.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}
