#pragma once

#include "engine/ConvertError.h"
#include "engine/ConvertKind.h"
#include "engine/ConvertOptions.h"
#include "engine/ConvertTarget.h"
#include "engine/LongJob.h"

#include <QStringList>

#include <memory>

// A picture, PDF or document conversion as a LongJob: the blocking Converting
// call runs on the converter's worker threads and looks at the job's control
// between pictures, pages and files; a LibreOffice run is killed. Once cancelled the
// job reports `cancelled` and leaves no output, even when the work had just
// finished. Main thread only, apart from the worker itself.
class ConversionJob : public LongJob
{
    Q_OBJECT

public:
    // The blocking work: writes `output` or leaves nothing, looks at the control.
    using Work = std::function<std::optional<ConvertError>(const JobControl &)>;

    ConversionJob(const QString &output, Work work, Progress progress, Finished finished, QObject *parent = nullptr);
    // Asks a running worker to stop; nothing is reported any more.
    ~ConversionJob() override;

    // One picture, PDF or document (by `kind`) converted to `target`.
    static ConversionJob *convert(ConvertKind kind, const QString &input, const QString &output,
                                  const ConvertTarget &target, const ConvertOptions &options, Progress progress,
                                  Finished finished, QObject *parent = nullptr);
    // Several pictures as the pages of one PDF.
    static ConversionJob *picturesToPDF(const QStringList &pictures, const QString &output,
                                        const ConvertOptions &options, Progress progress, Finished finished,
                                        QObject *parent = nullptr);

    std::optional<QString> start() override;
    void cancel() override;
    bool isRunning() const override { return m_running; }
    bool cancelled() const override;

    QString output() const { return m_output; }

    // Waits up to `ms` for every worker to end (stopped ones end at their next step);
    // whether they all did.
    static bool waitForWorkers(int ms);

private:
    struct Shared;

    void deliverProgress(double fraction);
    void deliverResult(JobResult result);

    QString m_output;
    Work m_work;
    Progress m_progress;
    Finished m_finished;
    std::shared_ptr<Shared> m_shared;
    bool m_running = false;
    bool m_started = false;
    bool m_existed = false;  // something stood at the output before the work
    double m_reported = 0;
};
