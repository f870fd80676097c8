#pragma once

#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

// SIGTERM (what a logout sends), SIGINT (Ctrl+C) and SIGHUP (the terminal gone) turned
// into a call on the main thread, so work in progress ends cleanly instead of with the
// process. The handler only writes to a pipe; `stop` runs from the event loop with the
// signal's name. After the first signal a second one from outside ends the process at
// once; one the process raised itself (GLib, when the session bus goes) is ignored.
// So it stays once the object is gone. One object at a time.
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
