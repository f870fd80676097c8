/*
 * Runs a conversion on a shared two-thread pool and reports back on the job's thread. start hands
 * the pool task copies of the work and output path and a shared_ptr to Shared; the task checks the
 * stop flag before and after the work and posts its result through the PostGuard, as the control's
 * progress callback does. The destructor requests a stop and detaches the guard, so later posts
 * reach nobody while the task's own copy keeps Shared alive until it ends.
 */
#include "converter/ConversionJob.h"

#include "converter/Converting.h"
#include "converter/OutputFile.h"
#include "engine/PostGuard.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>

namespace {

// Two conversions run at a time; the pool's threads carry its name.
QThreadPool &workers()
{
    // Built once and parented to the application, so Qt deletes it with the application.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setObjectName(QStringLiteral("Zentrova.convert"));
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

}  // namespace

// What the job and its worker share. The worker posts to the job through the guard,
// so a job deleted meanwhile never hears back.
struct ConversionJob::Shared
{
    // The progress callback runs on the worker and only posts; the job pointer is used only inside
    // the posted call, on the job's thread.
    explicit Shared(ConversionJob *job)
        : job(job), guard(job),
          control([this](double fraction) { post([fraction](ConversionJob *j) { j->deliverProgress(fraction); }); })
    {}

    template <typename F> void post(F deliver)
    {
        guard.post([j = job, deliver] { deliver(j); });
    }

    ConversionJob *const job;  // called only on the job's own thread
    PostGuard guard;
    JobControl control;
};

ConversionJob::ConversionJob(const QString &output, Work work, Progress progress, Finished finished, QObject *parent)
    : LongJob(parent), m_output(output), m_work(std::move(work)), m_progress(std::move(progress)),
      m_finished(std::move(finished)), m_shared(std::make_shared<Shared>(this))
{}

ConversionJob::~ConversionJob()
{
    // Stop first so the worker ends at its next step, then detach so nothing it posts reaches this
    // deleted job.
    m_shared->control.requestStop();
    m_shared->guard.detach();
}

ConversionJob *ConversionJob::convert(ConvertKind kind, const QString &input, const QString &output,
                                      const ConvertTarget &target, const ConvertOptions &options, Progress progress,
                                      Finished finished, QObject *parent)
{
    Work work = [kind, input, output, target, options](const JobControl &control) -> std::optional<ConvertError> {
        switch (kind) {
        case ConvertKind::image:
            return Converting::convertImage(input, output, target, options, &control);
        case ConvertKind::pdf:
            return Converting::convertPDF(input, output, target, options, &control);
        default:
            return Converting::convertDocument(input, output, target, &control);
        }
    };
    return new ConversionJob(output, std::move(work), std::move(progress), std::move(finished), parent);
}

ConversionJob *ConversionJob::picturesToPDF(const QStringList &pictures, const QString &output,
                                            const ConvertOptions &options, Progress progress, Finished finished,
                                            QObject *parent)
{
    Work work = [pictures, output, options](const JobControl &control) {
        return Converting::picturesToPDF(pictures, output, options, &control);
    };
    return new ConversionJob(output, std::move(work), std::move(progress), std::move(finished), parent);
}

std::optional<QString> ConversionJob::start()
{
    // A job runs at most once.
    if (m_started)
        return QStringLiteral("This conversion has already run.");
    m_started = true;
    m_running = true;
    // Whatever stands at the output before the work is not ours to remove.
    m_existed = QFileInfo::exists(m_output) || QFileInfo(m_output).isSymLink();
    // Captures are copies, so the task never touches the job itself. m_existed, set just above,
    // also checks isSymLink because exists follows links and reports false for a dangling one.
    workers().start([shared = m_shared, work = m_work, output = m_output, existed = m_existed] {
        // A stop requested before the task got a thread skips the work entirely.
        const std::optional<ConvertError> error = shared->control.stopRequested() ? std::nullopt
                                                                                  : work(shared->control);
        JobResult result = error ? JobResult::failed(error->description()) : JobResult::done();
        // A stop seen after the work turns even a success into cancelled, removing the output
        // unless something stood there before.
        if (shared->control.stopRequested()) {
            if (!existed)
                removeOutput(output);
            result = JobResult::cancelled();
        }
        shared->post([result](ConversionJob *job) { job->deliverResult(result); });
    });
    return std::nullopt;
}

bool ConversionJob::waitForWorkers(int ms)
{
    return workers().waitForDone(ms);
}

void ConversionJob::cancel()
{
    m_shared->control.requestStop();
}

bool ConversionJob::cancelled() const
{
    return m_shared->control.stopRequested();
}

void ConversionJob::deliverProgress(double fraction)
{
    // Only rising fractions while running are passed on, capped at 1: 0.4 followed by 0.3 reports
    // nothing for the 0.3.
    if (!m_running || fraction <= m_reported)
        return;
    m_reported = std::min(fraction, 1.0);
    if (m_progress)
        m_progress(m_reported);
}

void ConversionJob::deliverResult(JobResult result)
{
    // Cancelled after the worker finished but before hearing of it: still cancelled.
    if (result.outcome != JobOutcome::cancelled && cancelled()) {
        if (!m_existed)
            removeOutput(m_output);
        result = JobResult::cancelled();
    }
    m_running = false;
    m_progress = nullptr;
    // Moved out so the callback runs once and no member is touched after it.
    Finished finished = std::move(m_finished);
    if (finished)
        finished(result);  // may delete this job
}
