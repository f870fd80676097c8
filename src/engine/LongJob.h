#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// How a piece of long work ended.
enum class JobOutcome { done, failed, cancelled };

struct JobResult
{
    JobOutcome outcome = JobOutcome::done;
    QString message;  // why it failed; empty unless failed

    static JobResult done() { return {}; }
    static JobResult failed(const QString &message) { return {JobOutcome::failed, message}; }
    static JobResult cancelled() { return {JobOutcome::cancelled, {}}; }

    friend bool operator==(const JobResult &, const JobResult &) = default;
};

// The shape of all long work (an ffmpeg run, a batch of pictures, a document): made
// by its owner, who holds it until `finished` has been called; started once; then
// `progress` with a growing fraction in (0, 1] and `finished` exactly once, both on
// the main thread. cancel() asks it to stop; a cancelled job reports `cancelled` and
// leaves no output. A job deleted before it reported never calls back.
class LongJob : public QObject
{
    Q_OBJECT

public:
    using Progress = std::function<void(double)>;
    using Finished = std::function<void(const JobResult &)>;

    using QObject::QObject;

    // The system's launch error when the work cannot begin; then neither callback
    // is ever called.
    virtual std::optional<QString> start() = 0;
    virtual void cancel() = 0;
    virtual bool isRunning() const = 0;
    virtual bool cancelled() const = 0;
};

// What a job's worker sees of it: whether to stop, and where progress goes. One
// object is shared by the job and its worker thread; every member is safe from any
// thread. Blocking work looks at stopRequested() between its steps (pages,
// pictures, files) and undoes what it wrote when it stops.
class JobControl
{
public:
    JobControl() = default;
    explicit JobControl(std::function<void(double)> progress) : m_progress(std::move(progress)) {}

    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed); }
    void requestStop() { m_stop.store(true, std::memory_order_relaxed); }
    void report(double fraction) const
    {
        if (m_progress)
            m_progress(fraction);
    }

    // For blocking calls that take an optional control.
    static bool stopping(const JobControl *control) { return control && control->stopRequested(); }
    static void report(const JobControl *control, double fraction)
    {
        if (control)
            control->report(fraction);
    }

private:
    std::atomic<bool> m_stop {false};
    std::function<void(double)> m_progress;
};
