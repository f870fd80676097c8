/*
 * Runs the bundled ffprobe and ffmpeg and turns their output into values the rest of the program
 * uses. probeNow starts ffprobe with JSON output and reads its stdout under a deadline, then hands
 * the bytes to Probe::decode, whose Decoder rejects the whole result when any member has the wrong
 * JSON type. probe runs the same call on a shared pool of up to four threads and posts the result
 * back through a PostGuard tied to the caller's context. Job wraps one ffmpeg QProcess: advance
 * turns the -progress records on stdout into a fraction, stderr fills a tail of the last six error
 * lines, and ended builds the JobResult. Both callbacks are queued to the event loop, progress
 * before finished, so an owner may delete the job from inside them.
 */
#include "engine/FFmpeg.h"

#include "core/MediaApp.h"
#include "engine/ChildProcess.h"
#include "engine/InputFile.h"
#include "engine/PostGuard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace FFmpeg {

namespace {

// Sixty seconds; once this passes, probeNow kills ffprobe and gives up.
constexpr qint64 probeLimitMs = 60000;

// Index 0 is the folder, 1 ffmpeg and 2 ffprobe; the paths are built from MediaApp::resources() on
// the first call and stay fixed for the rest of the run.
const QString &locations(int which)
{
    static const QString dir = MediaApp::resources() + QStringLiteral("/ffmpeg");
    static const QString tools[] = {dir, dir + QStringLiteral("/ffmpeg"), dir + QStringLiteral("/ffprobe")};
    return tools[which];
}

// Both checks are needed, because a directory can carry the executable bit and isExecutable alone
// would accept it.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

std::optional<double> number(QByteArrayView text)
{
    bool ok = false;
    const double value = QString::fromUtf8(text).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// JSON decoding: a member may be missing or null; any other wrong type fails the
// whole probe, which the `ok` flag carries out.
struct Decoder
{
    // Starts true and only ever turns false, so callers read every member first and check it once
    // at the end.
    bool ok = true;

    std::optional<QString> text(const QJsonObject &o, const char *key)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString()) {
            ok = false;
            return std::nullopt;
        }
        return v.toString();
    }

    // Accepts only JSON numbers that are whole and fit in int. For example, 1920 passes while
    // 29.97 and 3e9 clear ok; the string "1920" fails too, because isDouble is false for it.
    std::optional<int> integer(const QJsonValue &v)
    {
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        const double d = v.toDouble();
        // In range before the cast: converting a double past qint64 is undefined.
        if (!v.isDouble() || d < INT_MIN || d > INT_MAX || d != double(qint64(d))) {
            ok = false;
            return std::nullopt;
        }
        return int(d);
    }

    std::optional<int> integer(const QJsonObject &o, const char *key) { return integer(o.value(QLatin1String(key))); }

    // An object whose every value `read` accepts; one refused value fails it all.
    template <typename T, typename Read>
    std::optional<QMap<QString, T>> map(const QJsonObject &o, const char *key, Read read)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isObject()) {
            ok = false;
            return std::nullopt;
        }
        QMap<QString, T> result;
        const QJsonObject obj = v.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const std::optional<T> value = read(it.value());
            if (!value) {
                ok = false;
                return std::nullopt;
            }
            result.insert(it.key(), *value);
        }
        return result;
    }

    // Every value must be a JSON string; a number inside "tags" fails the map and, through ok, the
    // whole probe.
    std::optional<QMap<QString, QString>> textMap(const QJsonObject &o, const char *key)
    {
        return map<QString>(
            o, key, [](const QJsonValue &v) { return v.isString() ? std::optional(v.toString()) : std::nullopt; });
    }

    std::optional<QMap<QString, int>> intMap(const QJsonObject &o, const char *key)
    {
        // Goes through integer, so a fractional or out-of-range disposition flag also clears ok.
        return map<int>(o, key, [this](const QJsonValue &v) { return integer(v); });
    }

    // "index" is the only required member: when it is missing or null the stream fails, while
    // every other member may be absent and stays nullopt.
    std::optional<Stream> stream(const QJsonValue &v)
    {
        if (!v.isObject()) {
            ok = false;
            return std::nullopt;
        }
        const QJsonObject o = v.toObject();
        const auto index = integer(o, "index");
        if (!index) {
            ok = false;
            return std::nullopt;
        }
        Stream s;
        s.index = *index;
        s.codecType = text(o, "codec_type");
        s.codecName = text(o, "codec_name");
        s.width = integer(o, "width");
        s.height = integer(o, "height");
        s.channels = integer(o, "channels");
        s.sampleRate = text(o, "sample_rate");
        s.avgFrameRate = text(o, "avg_frame_rate");
        s.tags = textMap(o, "tags");
        s.disposition = intMap(o, "disposition");
        // ok is shared by all the reads above, so a wrong type in any of them rejects the stream,
        // even though that field itself came back nullopt.
        return ok ? std::optional<Stream>(s) : std::nullopt;
    }

    // An absent or null "format" is allowed and leaves Probe::format empty; only a value that is
    // not an object fails.
    std::optional<Format> format(const QJsonObject &root)
    {
        const QJsonValue v = root.value(QLatin1String("format"));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isObject()) {
            ok = false;
            return std::nullopt;
        }
        const QJsonObject o = v.toObject();
        Format f;
        f.formatName = text(o, "format_name");
        f.duration = text(o, "duration");
        f.tags = textMap(o, "tags");
        return f;
    }
};

// Splits complete lines off `partial + chunk`, keeping an unfinished last line in
// `partial` for the next chunk. Empty lines are dropped.
QList<QByteArray> takeLines(QByteArray &partial, const QByteArray &chunk)
{
    // Example: with partial "fra" and chunk "me=5\nspeed=1x\nout", this returns "frame=5" and
    // "speed=1x" and leaves "out" in partial.
    partial += chunk;
    const qsizetype end = partial.lastIndexOf('\n');
    // Until a newline arrives, everything stays buffered and nothing is returned.
    if (end < 0)
        return {};
    QList<QByteArray> lines;
    for (const QByteArray &line : partial.left(end).split('\n')) {
        if (!line.isEmpty())
            lines << line;
    }
    partial.remove(0, end + 1);
    return lines;
}

// A trailing carriage return is dropped so that CRLF lines match the others, and any line left
// empty after that is skipped.
QStringList decodeLines(const QList<QByteArray> &lines)
{
    QStringList out;
    for (const QByteArray &line : lines) {
        QString text = QString::fromUtf8(line);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

}  // namespace

QString folder()
{
    return locations(0);
}
QString ffmpeg()
{
    return locations(1);
}
QString ffprobe()
{
    return locations(2);
}

// Only ffmpeg is checked here; probe and probeNow check ffprobe for themselves.
bool available()
{
    return isExecutableFile(ffmpeg());
}

// --- Stream, Format, Probe ----------------------------------------------------------

double Stream::fps() const
{
    QList<double> numbers;
    // Example: "30000/1001" splits into 30000 and 1001 and gives about 29.97. "0/0" fails the b >
    // 0 test, and "25" yields a single number, so both give 0.
    for (const QString &piece : avgFrameRate.value_or(QString()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (const auto n = number(piece.toUtf8()))
            numbers << *n;
    }
    if (numbers.size() == 2 && numbers[1] > 0)
        return numbers[0] / numbers[1];
    return 0;
}

std::optional<QString> Stream::language() const
{
    if (tags && tags->contains(QStringLiteral("language")))
        return tags->value(QStringLiteral("language"));
    return std::nullopt;
}

std::optional<QString> Stream::title() const
{
    if (tags && tags->contains(QStringLiteral("title")))
        return tags->value(QStringLiteral("title"));
    return std::nullopt;
}

bool Stream::isAttachedPicture() const
{
    // A disposition without "attached_pic" counts as 0, so only an explicit 1 marks cover art.
    return disposition && disposition->value(QStringLiteral("attached_pic"), 0) == 1;
}

double Probe::duration() const
{
    if (!format || !format->duration)
        return 0;
    // A duration string that does not parse also gives 0.
    return number(format->duration->toUtf8()).value_or(0);
}

std::optional<Stream> Probe::video() const
{
    for (const Stream &s : streams) {
        // Cover art arrives as a video stream with attached_pic set; skipping it keeps an audio
        // file with artwork from looking like a video.
        if (s.codecType == QStringLiteral("video") && !s.isAttachedPicture())
            return s;
    }
    return std::nullopt;
}

QList<Stream> Probe::audio() const
{
    QList<Stream> out;
    for (const Stream &s : streams) {
        if (s.codecType == QStringLiteral("audio"))
            out << s;
    }
    return out;
}

QList<Stream> Probe::subtitles() const
{
    QList<Stream> out;
    for (const Stream &s : streams) {
        if (s.codecType == QStringLiteral("subtitle"))
            out << s;
    }
    return out;
}

bool Probe::hasCoverArt() const
{
    return std::any_of(streams.begin(), streams.end(), [](const Stream &s) { return s.isAttachedPicture(); });
}

double Probe::frameCount() const
{
    const auto v = video();
    // Example: 25 fps and a duration of "10.0" give 250 frames. The result is 0 when either value
    // is unknown, and a Job given 0 frames ignores "frame=" records.
    return v ? v->fps() * duration() : 0;
}

std::optional<Probe> Probe::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // A parse error, a top-level value that is not an object, or a "streams" member that is
    // missing or not an array rejects the probe outright.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue streams = root.value(QLatin1String("streams"));
    if (!streams.isArray())
        return std::nullopt;
    Decoder d;
    Probe probe;
    for (const QJsonValue &v : streams.toArray()) {
        const auto s = d.stream(v);
        // One bad stream rejects the whole probe; it is never just left out.
        if (!s)
            return std::nullopt;
        probe.streams << *s;
    }
    probe.format = d.format(root);
    // Checked after format() as well, because a bad format object only clears ok.
    if (!d.ok)
        return std::nullopt;
    return probe;
}

// --- probe ----------------------------------------------------------------------------

std::optional<Probe> probeNow(const QString &path)
{
    // Returns at once, without starting anything, when ffprobe is missing or InputFile::isRegular
    // refuses the path.
    if (!isExecutableFile(ffprobe()) || !InputFile::isRegular(path))
        return std::nullopt;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // Stderr goes to the null device, so no pipe is left unread.
    process.setStandardErrorFile(QProcess::nullDevice());
    ChildProcess::endWithUs(process);
    process.start(ffprobe(),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                   QStringLiteral("json"), QStringLiteral("-show_streams"), QStringLiteral("-show_format"), path});
    if (!process.waitForStarted())
        return std::nullopt;
    // ffprobe reads headers only, so it ends quickly; a stuck one (a pipe or a hung
    // network mount behind the path) must not leave the caller waiting forever.
    const QDeadlineTimer deadline(probeLimitMs);
    QByteArray out;
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // Each wait lasts at most one second, less near the deadline, and stdout is drained every
        // turn so a large JSON output cannot fill the pipe and stall ffprobe.
        process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        out += process.readAllStandardOutput();
    }
    // Still running at the deadline: the process is killed and reaped before the call returns, and
    // no probe is reported.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    // Picks up whatever arrived between the last wait and the exit.
    out += process.readAllStandardOutput();
    return Probe::decode(out);
}

void probe(const QString &path, QObject *context, ProbeResult done)
{
    // The guard lets go of `context` as it is destroyed, under the lock the worker
    // posts under; the connection goes with the delivered result or the context.
    const auto guard = std::make_shared<PostGuard>(context);
    // Held in a shared_ptr so the posted callback can disconnect it once the result arrives,
    // leaving no destroyed() handler on a context that outlives the probe.
    const auto ending = std::make_shared<QMetaObject::Connection>(
        QObject::connect(context, &QObject::destroyed, [guard] { guard->detach(); }));
    // The early failure below and the pool's result both go through deliver, so `done` is never
    // called directly from here.
    auto deliver = [guard, ending, done](std::optional<Probe> result) {
        guard->post([ending, done, result] {
            QObject::disconnect(*ending);
            done(result);
        });
    };
    if (!isExecutableFile(ffprobe())) {
        deliver(std::nullopt);
        return;
    }
    // Built once on the first call, which the static-local rule makes thread-safe, and parented to
    // the application object; four threads cap how many ffprobe processes run at once.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setObjectName(QStringLiteral("Moxtrel.probe"));
        p->setMaxThreadCount(4);
        return p;
    }();
    pool->start([path, deliver] { deliver(probeNow(path)); }, QThread::HighPriority);
}

// --- Job --------------------------------------------------------------------------------

QStringList Job::prefix()
{
    // "-progress pipe:1" writes the key=value records that readProgress parses; -nostats keeps the
    // running status line off stderr, which leaves stderr to the error lines collected into the
    // tail.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
            QStringLiteral("-progress"),    QStringLiteral("pipe:1"),   QStringLiteral("-nostats"),
            QStringLiteral("-loglevel"),    QStringLiteral("error")};
}

// m_process is parented to the job, so it is destroyed along with the job.
Job::Job(const QStringList &arguments, double duration, double frames, Progress progress, Finished finished,
         QObject *parent)
    : LongJob(parent), m_process(new QProcess(this)), m_duration(duration), m_frames(frames),
      m_progress(std::move(progress)), m_finished(std::move(finished))
{
    m_process->setProgram(ffmpeg());
    m_process->setArguments(prefix() + arguments);
    m_process->setStandardInputFile(QProcess::nullDevice());
    ChildProcess::endWithUs(*m_process);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &Job::readProgress);
    connect(m_process, &QProcess::readyReadStandardError, this, &Job::readErrors);
    connect(m_process, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) { ended(code, status == QProcess::CrashExit); });
}

Job::~Job()
{
    // Released before it reported: stop ffmpeg quietly, no callbacks.
    m_process->disconnect(this);
    // Waits at most three seconds. The disconnect above runs first so that the kill cannot reach
    // ended() and report a result.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

QStringList Job::arguments() const
{
    return m_process->arguments();
}

std::optional<QString> Job::start()
{
    m_process->start();
    // -1 waits with no time limit. On failure the signals are disconnected so that ended() can
    // never run, which keeps the promise that neither callback is called.
    if (!m_process->waitForStarted(-1)) {
        m_process->disconnect(this);
        return m_process->errorString();
    }
    return std::nullopt;
}

void Job::setWorkingDirectory(const QString &folder)
{
    m_process->setWorkingDirectory(folder);
}

bool Job::isRunning() const
{
    return m_process->state() == QProcess::Running;
}

void Job::cancel()
{
    // Set even when the process has already stopped, so an ended() that has not yet run reports
    // cancelled, not failed.
    m_cancelled = true;
    if (!isRunning())
        return;
    m_process->terminate();  // SIGTERM: ffmpeg closes its output properly
    // The timer's context is m_process, so the kill is dropped if the process object is destroyed
    // first.
    QTimer::singleShot(stopGraceMs, m_process, [process = m_process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

// Example: with a duration of 10 s, "out_time_us=2500000" gives 0.25; with 250 frames, "frame=100"
// gives 0.4. The largest candidate not below `last` wins. Other keys, values that don't parse
// (such as "N/A") and lengths <= 0 are ignored.
double Job::advance(double last, const QByteArray &chunk, double duration, double frames)
{
    double best = last;
    for (const QByteArray &line : chunk.split('\n')) {
        std::optional<double> candidate;
        if (line.startsWith("out_time_us=") && duration > 0) {
            if (const auto n = number(QByteArrayView(line).sliced(12)))
                candidate = *n / 1000000.0 / duration;
        } else if (line.startsWith("frame=") && frames > 0) {
            if (const auto n = number(QByteArrayView(line).sliced(6)))
                candidate = *n / frames;
        }
        if (candidate && *candidate >= best)
            best = *candidate;
    }
    // Capped at 1; when nothing moved forward, `last` comes back unchanged, so progress never goes
    // backwards.
    return best > last ? std::min(best, 1.0) : last;
}

void Job::readProgress()
{
    // Only complete lines are parsed; a record split across two reads waits in m_outPartial.
    const QList<QByteArray> lines = takeLines(m_outPartial, m_process->readAllStandardOutput());
    if (lines.isEmpty())
        return;
    const double next = advance(m_reported, lines.join('\n'), m_duration, m_frames);
    // Only a strictly larger value is posted, so repeated readings don't repeat callbacks.
    if (next > m_reported) {
        m_reported = next;
        // From the event loop, not inside QProcess's signal: the owner may react by
        // deleting the job.
        QMetaObject::invokeMethod(
            this,
            [this, next] {
                if (m_progress)
                    m_progress(next);
            },
            Qt::QueuedConnection);
    }
}

void Job::readErrors()
{
    appendErrorLines(decodeLines(takeLines(m_errPartial, m_process->readAllStandardError())));
}

void Job::appendErrorLines(const QStringList &lines)
{
    m_errorTail << lines;
    // Keeps at most six lines, oldest first, by dropping the earliest ones.
    while (m_errorTail.size() > 6)
        m_errorTail.removeFirst();
}

void Job::ended(int exitCode, bool crashed)
{
    // A second finished signal must not report twice.
    if (m_reportedEnd)
        return;
    m_reportedEnd = true;
    // Drains output still buffered at exit, so the final progress and error lines are counted.
    readProgress();
    readErrors();
    // A last error line with no newline never leaves takeLines, so it is added here.
    if (!m_errPartial.isEmpty()) {
        appendErrorLines(decodeLines({m_errPartial}));
        m_errPartial.clear();
    }
    // Stays default-constructed only when neither branch below applies: the job was not cancelled,
    // the exit code is 0 and there was no crash.
    JobResult result;
    // Cancellation is checked before the exit code, because a terminated or killed ffmpeg also
    // ends with a non-zero code or a crash.
    if (m_cancelled) {
        result = JobResult::cancelled();
    } else if (exitCode != 0 || crashed) {
        // Example: exit code 1 with a tail of error lines gives a failure made of those lines
        // joined by newlines; with an empty tail it gives "FFmpeg stopped with code 1."
        if (!m_errorTail.isEmpty())
            result = JobResult::failed(m_errorTail.join(QLatin1Char('\n')));
        else
            result = JobResult::failed(QStringLiteral("FFmpeg stopped with code %1.").arg(exitCode));
    }
    // Report from the event loop, not from inside QProcess's signal, so the owner may
    // delete the job in `finished`; a job deleted before then reports nothing.
    // Posted after any progress report, so those arrive first.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            // m_finished is moved out and m_progress cleared before the call, so neither callback
            // fires again, even if the owner deletes the job inside finished.
            Finished finished = std::move(m_finished);
            m_progress = nullptr;
            if (finished)
                finished(result);
        },
        Qt::QueuedConnection);
}

}  // namespace FFmpeg
