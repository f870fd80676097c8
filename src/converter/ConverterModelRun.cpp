// The converting half of ConverterModel: starting rows as jobs, two at a time, and
// recording their outcomes.
#include "converter/ConverterModel.h"

#include "converter/ConversionJob.h"
#include "converter/Converting.h"
#include "engine/FailureSentence.h"
#include "converter/OutputFile.h"
#include "core/MediaApp.h"
#include "engine/EncoderSet.h"
#include "engine/InputFile.h"
#include "log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// What a rewrap carries: the codecs MP4 was made for, which players expect in it.
// ffmpeg's muxer also takes VP9, AV1, Opus, Vorbis, FLAC and DTS, but most players
// refuse such files, so those are converted instead.
bool rewrapsIntoMP4(const FFmpeg::Probe &probe)
{
    // The sets are static, so they are built once. A video stream without a codec name is looked
    // up as an empty string and is refused. A file with no video stream passes the picture test,
    // and a file with no audio streams passes the sound test, since all_of over an empty list is
    // true.
    static const QSet<QString> video {QStringLiteral("h264"), QStringLiteral("hevc"), QStringLiteral("mpeg4")};
    static const QSet<QString> sound {QStringLiteral("aac"), QStringLiteral("mp3"),  QStringLiteral("mp2"),
                                      QStringLiteral("ac3"), QStringLiteral("eac3"), QStringLiteral("alac")};
    if (const auto picture = probe.video(); picture && !video.contains(picture->codecName.value_or(QString())))
        return false;
    const QList<FFmpeg::Stream> audio = probe.audio();
    return std::all_of(audio.cbegin(), audio.cend(),
                       [](const FFmpeg::Stream &s) { return sound.contains(s.codecName.value_or(QString())); });
}

// Any state other than done or cancelled is logged as "failed".
QString resultWord(ConverterModel::Status::State state)
{
    switch (state) {
    case ConverterModel::Status::State::done:
        return QStringLiteral("done");
    case ConverterModel::Status::State::cancelled:
        return QStringLiteral("stopped");
    default:
        return QStringLiteral("failed");
    }
}

// Turns a job's outcome into a row status. Done keeps the output path and the optional note, and
// cancelled carries nothing. Failed pairs the caller's readable message with the job's own raw
// message.
ConverterModel::Status statusOf(const JobResult &result, const QString &output, const QString &message,
                                const QString &note = {})
{
    using Status = ConverterModel::Status;
    switch (result.outcome) {
    case JobOutcome::done:
        return Status::done(output, note);
    case JobOutcome::cancelled:
        return Status::cancelled();
    case JobOutcome::failed:
        break;
    }
    return Status::failed(message, result.message);
}

}  // namespace

// combinePictures runs first so that waiting pictures bound for a combined PDF are set running as
// one batch. startNext then skips them and hands out the remaining rows one by one.
void ConverterModel::convertAll()
{
    combinePictures();
    startNext();
}

// Combines only when combining is on, the image target is PDF and at least two pictures wait. For
// example, three waiting pictures make one job, while a single waiting picture returns false and
// startNext converts it alone.
bool ConverterModel::combinePictures()
{
    const auto chosen = target(ConvertKind::image);
    if (!m_combinePDF || !chosen || chosen->output != ConvertKind::pdf)
        return false;
    QList<QUuid> ids;
    for (const Item &item : std::as_const(m_items)) {
        if (item.kind == ConvertKind::image && item.status.state == Status::State::waiting)
            ids << item.id;
    }
    if (ids.size() < 2)
        return false;
    // When no folder is chosen, the PDF goes beside the first waiting picture. outputPath adds the
    // target's extension to "Pictures" and reserves the resulting name.
    const QString dir = m_folder.value_or(QFileInfo(m_items.at(indexOf(ids.first())).path).absolutePath());
    const QString output = Converting::outputPath(QDir(dir).filePath(QStringLiteral("Pictures")), *chosen, dir, false);
    // The whole batch holds one running place, which the single decrement in finish gives back.
    setRunning(m_running + 1);
    startBatch(ids, output, *chosen);
    return true;
}

// One job for the batch; its rows share it, and the one running place.
void ConverterModel::startBatch(const QList<QUuid> &ids, const QString &output, const ConvertTarget &target)
{
    // Every row of the batch maps to the same output and, below, to the same job. This is why
    // finish gathers jobs into a set before deleting them.
    QStringList pictures;
    for (const QUuid &id : ids) {
        m_outputs.insert(id, output);
        setStatus(id, Status::running(0));
        pictures << m_items.at(indexOf(id)).path;
    }
    auto *job = ConversionJob::picturesToPDF(
        pictures, output, options(),
        [this, ids](double progress) {
            // The batch reports one fraction, and every row shows it.
            for (const QUuid &id : ids)
                setProgress(id, progress);
        },
        [this, ids, output, target](const JobResult &result) { batchEnded(ids, output, target, result); }, this);
    for (const QUuid &id : ids)
        m_jobs.insert(id, job);
    job->start();
}

// A row stopped or removed while its batch runs leaves it: the batch stops, and once
// it has taken its partial PDF away, starts again with the rows that stay.
void ConverterModel::batchEnded(const QList<QUuid> &ids, const QString &output, const ConvertTarget &target,
                                const JobResult &result)
{
    // A row leaves when it was asked to leave or is no longer in the list (indexOf is negative).
    QList<QUuid> staying, leaving;
    for (const QUuid &id : ids)
        (m_leavingBatch.contains(id) || indexOf(id) < 0 ? leaving : staying) << id;
    // The batch restarts only when the job was cancelled, some rows left and some stay, and the
    // app is not quitting. Otherwise every row ends with the same status. For example, with four
    // pictures and one removed, the cancelled job is dropped, one row reads stopped and three
    // start again.
    if (result.outcome != JobOutcome::cancelled || leaving.isEmpty() || staying.isEmpty() || m_quitting) {
        finish(ids, ConvertKind::image, target.id, output, statusOf(result, output, result.message));
        return;
    }
    // The batch keeps its running place: m_running is not lowered here, and startBatch does not
    // raise it. This step deletes the old job itself because finish is not called.
    if (LongJob *job = m_jobs.value(ids.first()))
        job->deleteLater();
    for (const QUuid &id : ids) {
        m_jobs.remove(id);
        m_outputs.remove(id);
        m_leavingBatch.remove(id);
    }
    for (const QUuid &id : std::as_const(leaving))
        setStatus(id, Status::cancelled());
    Log::info(Log::Area::app,
              QStringLiteral("Converter: %1 of %2 pictures left the combined PDF").arg(leaving.size()).arg(ids.size()));
    // The same output name is reused, and its reservation is still held because release is not
    // called on this path.
    startBatch(staying, output, target);
}

// Fills free places up to maxRunning with the first waiting rows in list order.
void ConverterModel::startNext()
{
    while (m_running < maxRunning && !m_quitting) {
        const auto next = std::find_if(m_items.begin(), m_items.end(),
                                       [](const Item &item) { return item.status.state == Status::State::waiting; });
        if (next == m_items.end())
            return;
        const auto chosen = target(next->kind);
        // A row without a chosen format fails at once without taking a place. Its state leaves
        // waiting, so the next pass finds the following row.
        if (!chosen) {
            setStatus(next->id, Status::failed(QStringLiteral("Choose a format first.")));
            continue;
        }
        start(*next, *chosen);
    }
}

// The place and the running status are taken before any check. A refusal therefore ends through
// finish, which gives the place back and starts the next row.
void ConverterModel::start(Item &item, const ConvertTarget &target)
{
    const QUuid id = item.id;
    const QString output = Converting::outputPath(item.path, target, folderPath(), target.pageFolder);
    m_outputs.insert(id, output);
    setRunning(m_running + 1);
    setStatus(id, Status::running(0));
    // The row is looked up again by id after setStatus.
    const Item &current = m_items.at(indexOf(id));
    const ConvertKind kind = current.kind;
    // A pipe or device named like a file would keep any reader waiting for good. (A
    // file gone since it was added fails in the conversion, which says so.)
    std::optional<QString> refusal;
    if (QFileInfo::exists(current.path) && !InputFile::isRegular(current.path)) {
        refusal = InputFile::notRegularMessage();
    } else if ((kind == ConvertKind::video || kind == ConvertKind::audio) && !FFmpeg::available()) {
        const QString name = MediaApp::name();
        refusal = QStringLiteral("The converter's FFmpeg is missing from ") + name + QStringLiteral(". Reinstall ")
            + name + QStringLiteral(".");
    }
    if (refusal) {
        const Status failed = Status::failed(*refusal);
        // The refusal is finished on a zero-delay timer, so finish, which calls startNext, does
        // not run inside the startNext loop that called start.
        QTimer::singleShot(0, this, [=, this] { finish({id}, kind, target.id, output, failed); });
    } else if (kind != ConvertKind::video && kind != ConvertKind::audio) {
        startInBackground(current, target, output);
    } else {
        startFFmpeg(id, target, output);
    }
}

void ConverterModel::startFFmpeg(const QUuid &id, const ConvertTarget &target, const QString &output)
{
    // runJob runs when the probe answers. An empty probe skips every check below that needs it.
    FFmpeg::probe(m_items.at(indexOf(id)).path, this,
                  [=, this](std::optional<FFmpeg::Probe> probe) { runJob(id, target, output, probe); });
}

// Runs once after probing, and once more with softwareOnly set when a hardware encoder fails.
void ConverterModel::runJob(const QUuid &id, const ConvertTarget &target, const QString &output,
                            const std::optional<FFmpeg::Probe> &probe, bool softwareOnly)
{
    const int i = indexOf(id);
    // A stop asked for while the probe ran is consumed here.
    const bool stop = m_stopRequested.remove(id);
    if (m_quitting)
        return;
    if (i < 0 || stop) {
        // A row removed during probing is finished as cancelled. Its kind is taken as video only
        // for the log line.
        finish({id}, i < 0 ? ConvertKind(ConvertKind::video) : m_items.at(i).kind, target.id, output,
               Status::cancelled());
        return;
    }
    const Item item = m_items.at(i);
    const auto fail = [&](const QString &message) {
        finish({id}, item.kind, target.id, output, Status::failed(message));
    };
    if (item.kind == ConvertKind::video && target.output == ConvertKind::audio && probe && probe->audio().isEmpty())
        return fail(QStringLiteral("This video has no sound to save."));
    if (item.kind == ConvertKind::video && probe && !probe->video())
        return fail(QStringLiteral("No picture found in this file."));
    if (target.rewrap && probe && !rewrapsIntoMP4(*probe))
        return fail(FailureSentence::rewrapRefused());

    const EncoderSet set = softwareOnly ? EncoderSet::software() : encoders();
    const QStringList args = Converting::ffmpegArguments(item.path, output, target, item.kind, probe, options(), set);
    // Only a run that uses a device encoder can fall back. The retry passes softwareOnly, so its
    // EncoderSet is software and device is false, and it cannot retry again.
    const bool device = target.deviceEncoder && set.usesDevice();
    const double duration = probe ? probe->duration() : 0;
    // A frame count is only passed for video output. Otherwise progress comes from the duration.
    const double frames = probe && target.output == ConvertKind::video ? probe->frameCount() : 0;
    const ConvertKind kind = item.kind;
    const QString source = item.path;
    const QString note = probe && kind == ConvertKind::video ? target.leftOut(*probe) : QString();
    auto *job = new FFmpeg::Job(
        args, duration, frames, [this, id](double progress) { setProgress(id, progress); },
        [=, this](const JobResult &result) {
            // A failed hardware run does not finish the row. It is converted again in the same
            // running place.
            if (device && result.outcome == JobOutcome::failed)
                return convertAgainInSoftware(id, target, output, probe, set);
            finish({id}, kind, target.id, output,
                   statusOf(result, output, describeFailure(target.id, result.message, source), note));
        },
        this);
    m_jobs.insert(id, job);
    // start returns an error when the process cannot begin. The job is unlinked before it is
    // deleted, and the row fails with that message.
    if (const auto error = job->start()) {
        m_jobs.remove(id);
        job->deleteLater();
        fail(*error);
    }
}

// A driver can pass the start-up test and still fail on a file (a size or profile it
// does not take): that file is converted again with the software encoders.
void ConverterModel::convertAgainInSoftware(const QUuid &id, const ConvertTarget &target, const QString &output,
                                            const std::optional<FFmpeg::Probe> &probe, const EncoderSet &failed)
{
    // The running place is kept for the retry, and the output name stays reserved. Only the
    // partial file is removed.
    if (LongJob *job = m_jobs.take(id))
        job->deleteLater();
    removeOutput(output);
    const EncoderSet software = EncoderSet::software();
    const int i = indexOf(id);
    Log::info(Log::Area::app,
              QStringLiteral("Converter: ") + (i < 0 ? QStringLiteral("video") : m_items.at(i).kind.id())
                  + QStringLiteral(" → ") + target.id + QStringLiteral(" failed with ") + failed.h264()
                  + QStringLiteral(", converting again with ") + software.h264());
    // The stored probe is reused, so the file is not probed again.
    runJob(id, target, output, probe, true);
}

void ConverterModel::startInBackground(const Item &item, const ConvertTarget &target, const QString &output)
{
    const QUuid id = item.id;
    const ConvertKind kind = item.kind;
    // Pictures, PDFs and documents (LibreOffice takes seconds) all run off the main thread.
    auto *job = ConversionJob::convert(
        kind, item.path, output, target, options(), [this, id](double progress) { setProgress(id, progress); },
        [=, this](const JobResult &result) {
            finish({id}, kind, target.id, output, statusOf(result, output, result.message));
        },
        this);
    m_jobs.insert(id, job);
    job->start();
}

// Progress is dropped unless the row is running. A late report after done or stopped cannot turn
// the row back to running.
void ConverterModel::setProgress(const QUuid &id, double progress)
{
    const int at = indexOf(id);
    if (at >= 0 && m_items.at(at).status.state == Status::State::running)
        setStatus(id, Status::running(progress));
}

void ConverterModel::finish(const QList<QUuid> &ids, ConvertKind kind, const QString &targetID, const QString &output,
                            const Status &status)
{
    // There is one decrement per call, whatever the number of ids, because a batch holds one
    // place.
    setRunning(m_running - 1);
    QSet<LongJob *> jobs;
    // The set deletes a batch's shared job once.
    for (const QUuid &id : ids) {
        if (LongJob *job = m_jobs.take(id))
            jobs.insert(job);
        m_outputs.remove(id);
        m_stopRequested.remove(id);
        m_leavingBatch.remove(id);
    }
    for (LongJob *job : std::as_const(jobs))
        job->deleteLater();
    // Anything but success removes what was written, including a cancelled or partial file.
    if (status.state != Status::State::done)
        removeOutput(output);
    for (const QUuid &id : ids)
        setStatus(id, status);
    Log::info(Log::Area::app,
              QStringLiteral("Converter: ") + kind.id() + QStringLiteral(" → ") + targetID + QLatin1Char(' ')
                  + resultWord(status.state));
    // The queue first: a measurement begun here would only be stopped by the next start.
    startNext();
    if (m_running == 0)
        measureNext();
    // The name's reservation is released only after startNext, so the jobs started there choose
    // other names, even where a failed output was just removed.
    Converting::release(output);
}

QString ConverterModel::describeFailure(const QString &targetID, const QString &message, const QString &source)
{
    const auto target = ConvertTarget::byID(targetID);
    // The rewrap flag lets the sentence speak of rewrapping when the target only changes the
    // container.
    return FailureSentence::of(message, source, FailureSentence::Reader::window, target && target->rewrap);
}
