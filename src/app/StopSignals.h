#pragma once

#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

// SIGTERM (what a logout sends), SIGINT (Ctrl+C) and SIGHUP (the terminal gone) turned
// into a call on the main thread, so work in progress ends cleanly instead of with the
// process. The handler only writes to a pipe; `stop` runs from the event loop with the
// signal's name. After the first signal each one has its default action again, so a
// second one ends the process at once. One object at a time.
class StopSignals
{
public:
    explicit StopSignals(std::function<void(const QString &signalName)> stop);
    ~StopSignals();

    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
