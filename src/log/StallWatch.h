#pragma once

#include <QString>

#include <chrono>

// Logs every time the main thread's event loop does not answer for longer than a
// threshold, with what it was running: the innermost task the code named
// (StallWatch::Task), else the kind of object and event being handled. A watch
// thread posts a ping to the main thread every few milliseconds and times the
// answer. Off unless started; the application starts it when ZM_STALL_WATCH is
// set ("1" for 50 ms, or a threshold in ms).
namespace StallWatch {

constexpr std::chrono::milliseconds defaultThreshold {50};

// Starts when the variable asks for it; whether it runs.
bool startFromEnvironment();
// Call on the main thread, with its event loop about to run.
void start(std::chrono::milliseconds threshold = defaultThreshold);
// Logs (and prints) the longest stall and how many went over the threshold.
void stop();
bool running();

// Since the last start: the longest stall seen (reported or not) and how many
// went over the threshold.
std::chrono::milliseconds longest();
int stalls();

// What the main thread does for the life of the object; `name` is a string
// literal (it is read from the watch thread).
class Task
{
public:
    explicit Task(const char *name);
    ~Task();
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;

private:
    const char *m_outer;
};

// The log line's text for a stall, e.g. "Stall: the main thread did not answer for
// 120 ms while running opening a folder".
QString describe(std::chrono::milliseconds length, const QString &running);

}  // namespace StallWatch
