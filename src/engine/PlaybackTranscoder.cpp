/*
 * Converts a file the player can't open into a growing HLS playlist in a per-file scratch folder,
 * and reports once when playback can begin. The flow is start(), then the probe callback probed(),
 * which either reuses a finished folder or launches an ffmpeg job. checkReady(), fired by a poll
 * timer and a folder watcher, and jobFinished() both funnel into report(), which delivers at most
 * one result from a queued event. stop() sets m_stopped first, so any probe, timer or queued
 * callback that arrives later does nothing. The static helpers decide which extensions need
 * conversion, build ffmpeg's arguments, read playlists and prune old folders.
 */
#include "engine/PlaybackTranscoder.h"

#include "core/MediaApp.h"
#include "engine/FFmpeg.h"
#include "engine/FailureSentence.h"
#include "engine/InputFile.h"
#include "engine/LocalStreamServer.h"
#include "log/Log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <limits>
#include <mutex>

#include <sys/stat.h>

namespace {

// Fallback interval, in milliseconds, for checkReady() while ffmpeg runs; the folder watcher
// usually reacts sooner.
constexpr int pollMs = 250;
// prune() removes entries last modified more than this many seconds (one day) before its `now`.
constexpr qint64 maxAgeSeconds = 86400;

// What the bytes say the file is, whatever its name: a text, a picture, a PDF or an
// archive (office documents are zip files) named .mp4 is not a damaged video.
// Content nobody recognises may well be one.
bool recognisedAsNonMedia(const QString &path)
{
    // MatchContent judges by the bytes alone, so a renamed text file is still text.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    // An unrecognised or default type counts as possibly media, so the caller shows the "couldn't
    // read, may be damaged" message.
    if (!type.isValid() || type.isDefault())
        return false;
    // Ancestors are checked as well, so any type derived from text/plain or application/zip (such
    // as office documents) counts too.
    for (const QString &name : QStringList {type.name()} + type.allAncestors()) {
        if (name == QLatin1String("text/plain") || name.startsWith(QLatin1String("image/"))
            || name == QLatin1String("application/pdf") || name == QLatin1String("application/zip"))
            return true;
    }
    return false;
}

// Gives an empty string for a missing or unreadable file; readyToPlay() treats that as not ready,
// and probed() as no finished conversion.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// For example, "Movie.MKV" gives "mkv" and "a.tar.gz" gives "gz"; a name with no dot gives an
// empty string.
QString lowerSuffix(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

// ffmpeg expands "%" in the whole segment path but not in its temporary names, so
// a folder with "%" in it gets the pattern relative to ffmpeg's working directory,
// which is always the folder.
QString segmentPattern(const QString &folder)
{
    const QString name = QStringLiteral("seg%05d.m4s");
    // For example, "/c/x" gives "/c/x/seg%05d.m4s", while "/c/50%" gives just "seg%05d.m4s", which
    // ffmpeg resolves in its working directory.
    return folder.contains(QLatin1Char('%')) ? name : folder + QLatin1Char('/') + name;
}

}  // namespace

// --- static values ----------------------------------------------------------------

const QStringList &PlaybackTranscoder::candidates()
{
    // Built once, on first call, and shared by every caller.
    static const QStringList list {
        QStringLiteral("mkv"),  QStringLiteral("webm"), QStringLiteral("avi"),  QStringLiteral("wmv"),
        QStringLiteral("flv"),  QStringLiteral("f4v"),  QStringLiteral("ogv"),  QStringLiteral("rm"),
        QStringLiteral("rmvb"), QStringLiteral("asf"),  QStringLiteral("divx"), QStringLiteral("vob"),
        QStringLiteral("ts"),   QStringLiteral("m2ts"), QStringLiteral("mts"),  QStringLiteral("mxf"),
        QStringLiteral("opus"), QStringLiteral("ogg"),  QStringLiteral("oga"),  QStringLiteral("wma"),
        QStringLiteral("ape"),  QStringLiteral("wv"),   QStringLiteral("dsf"),  QStringLiteral("dff"),
        QStringLiteral("mka"),  QStringLiteral("dts"),  QStringLiteral("mpc"),  QStringLiteral("tta")};
    return list;
}

namespace {

// Guards only the swap and copy of `answer`; waiting on the future happens outside it.
std::mutex answerLock;
std::shared_future<QStringList> answer;  // unset: every candidate converts

}  // namespace

// Replaces any earlier answer, and every later unsupported() call sees the new future.
void PlaybackTranscoder::setUnsupported(std::shared_future<QStringList> systemAnswer)
{
    std::lock_guard guard(answerLock);
    answer = std::move(systemAnswer);
}

QStringList PlaybackTranscoder::unsupported()
{
    // The future is copied under the lock so the wait below never holds it and never blocks
    // setUnsupported().
    std::shared_future<QStringList> current;
    {
        std::lock_guard guard(answerLock);
        current = answer;
    }
    // An answer that was never set means every candidate is treated as unsupported.
    if (!current.valid())
        return candidates();
    // Waits only while the launch's warm-up is still asking the player.
    if (current.wait_for(std::chrono::milliseconds(answerWaitMs)) != std::future_status::ready)
        return candidates();
    try {
        // get() rethrows what the producer stored; a promise dropped without a value arrives as a
        // future_error.
        return current.get();
    } catch (const std::future_error &) {
        return candidates();  // the warm-up ended without an answer
    }
}

bool PlaybackTranscoder::needsConversion(const QString &path)
{
    // Only candidates can be unsupported: others never wait for the launch's answer.
    const QString ext = lowerSuffix(path);
    // unsupported() is called last because it may wait; "clip.mp4" returns false at once because
    // mp4 isn't a candidate.
    return !ext.isEmpty() && candidates().contains(ext) && unsupported().contains(ext);
}

bool PlaybackTranscoder::needsConversion(const QUrl &url)
{
    return needsConversion(url.path());
}

QString PlaybackTranscoder::cache()
{
    // Read once, so later changes to the cache location don't move the root.
    static const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Moxtrel/Playback");
    return root;
}

QString PlaybackTranscoder::timeText(double seconds)
{
    // For example, 3.25 gives "3.25" and 12 gives "12", which becomes "12.0" below.
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString PlaybackTranscoder::key(const QString &path)
{
    // If stat fails, mtime and size stay 0, so a missing file still gets a key made from its path
    // alone.
    double mtime = 0;
    qint64 size = 0;
    struct stat st
    {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        // The nanoseconds are kept, so a rewrite within the same second still changes the key
        // where the filesystem records them.
        mtime = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
        size = qint64(st.st_size);
    }
    // The hashed text looks like "2|/v/a.mkv|3.25|1000".
    const QString text = QStringLiteral("2|%1|%2|%3").arg(path, timeText(mtime), QString::number(size));
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    // The first 12 bytes of the digest become 24 hex characters.
    return QString::fromLatin1(digest.left(12).toHex());
}

PlaybackTranscoder::Plan PlaybackTranscoder::plan(const FFmpeg::Probe &probe)
{
    Plan plan;
    if (const auto video = probe.video()) {
        plan.hasVideo = true;
        // Only H.264 and HEVC are copied; any other video codec is re-encoded.
        plan.copyVideo = video->codecName == QStringLiteral("h264") || video->codecName == QStringLiteral("hevc");
        plan.hevc = video->codecName == QStringLiteral("hevc");
        // The size is left unset unless both dimensions are known and non-zero.
        if (video->width && video->height)
            plan.size = QSizeF(*video->width, *video->height);
    }
    const auto audio = probe.audio();
    if (!audio.isEmpty()) {
        plan.hasAudio = true;
        // Only the first audio stream decides, matching the "0:a:0" map in arguments(); a missing
        // codec name gives re-encoding.
        const QString codec = audio.first().codecName.value_or(QString());
        plan.copyAudio = codec == QStringLiteral("aac") || codec == QStringLiteral("ac3")
            || codec == QStringLiteral("eac3");
    }
    return plan;
}

QStringList PlaybackTranscoder::arguments(const Plan &plan, const QString &source, const QString &folder,
                                          const EncoderSet &encoders)
{
    QStringList args;
    // The encoder set's input options must precede "-i", since ffmpeg applies them to the next
    // input; they are added only when video is re-encoded.
    if (plan.hasVideo && !plan.copyVideo)
        args << encoders.inputOptions();
    args << QStringLiteral("-i") << source;
    if (plan.hasVideo) {
        // Only the first video stream is kept.
        args << QStringLiteral("-map") << QStringLiteral("0:v:0");
        if (plan.copyVideo) {
            args << QStringLiteral("-c:v") << QStringLiteral("copy");
            if (plan.hevc)
                args << QStringLiteral("-tag:v") << QStringLiteral("hvc1");
        } else {
            // Re-encoded video goes through the encoder set's filter chain, forced to yuv420p,
            // with a GOP of 120 frames.
            args << encoders.videoEncoder(EncoderSet::Codec::h264, 65) << QStringLiteral("-vf")
                 << encoders.videoFilter(QStringLiteral("format=yuv420p")) << QStringLiteral("-g")
                 << QStringLiteral("120");
        }
    }
    if (plan.hasAudio) {
        args << QStringLiteral("-map") << QStringLiteral("0:a:0");
        if (plan.copyAudio)
            args << QStringLiteral("-c:a") << QStringLiteral("copy");
        else
            args << encoders.audioEncoder(QStringLiteral("192k")) << QStringLiteral("-ac") << QStringLiteral("2");
    }
    // Subtitle and data streams are dropped; segments target 4 s; the event playlist grows until
    // ffmpeg appends #EXT-X-ENDLIST; temp_file means segments are renamed into place only once
    // written.
    args << QStringList {QStringLiteral("-sn"),
                         QStringLiteral("-dn"),
                         QStringLiteral("-f"),
                         QStringLiteral("hls"),
                         QStringLiteral("-hls_time"),
                         QStringLiteral("4"),
                         QStringLiteral("-hls_playlist_type"),
                         QStringLiteral("event"),
                         QStringLiteral("-hls_segment_type"),
                         QStringLiteral("fmp4"),
                         QStringLiteral("-hls_fmp4_init_filename"),
                         QStringLiteral("init.mp4"),
                         QStringLiteral("-hls_segment_filename"),
                         segmentPattern(folder),
                         QStringLiteral("-hls_flags"),
                         QStringLiteral("independent_segments+temp_file"),
                         folder + QStringLiteral("/index.m3u8")};
    return args;
}

bool PlaybackTranscoder::readyToPlay(const QString &playlistText)
{
    // For example, two #EXTINF lines without an end tag are not ready, while a short file that
    // ends after one segment is.
    return playlistText.count(QLatin1String("#EXTINF")) >= 3 || playlistText.contains(QLatin1String("#EXT-X-ENDLIST"));
}

double PlaybackTranscoder::available(const QString &playlist)
{
    QFile file(playlist);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromUtf8(file.readAll());
    // A complete playlist reports infinity, so the whole stream counts as available.
    if (text.contains(QLatin1String("#EXT-X-ENDLIST")))
        return std::numeric_limits<double>::infinity();
    double total = 0;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("#EXTINF:")))
            continue;
        bool ok = false;
        // For example, "#EXTINF:4.004," gives "4.004," after mid(8), then "4.004" before the
        // comma; lines that fail to parse add nothing.
        const double value = line.mid(8).section(QLatin1Char(','), 0, 0).trimmed().toDouble(&ok);
        if (ok)
            total += value;
    }
    return total;
}

QFuture<void> PlaybackTranscoder::prune(const QString &root, const QDateTime &now)
{
    // Owned by the application, whose end then waits for a prune under way.
    static QThreadPool *pool = [] {
        // The application owns the pool, so its destruction waits for a running prune; one thread
        // means prunes run one at a time.
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setObjectName(QStringLiteral("Moxtrel.prune"));
        p->setMaxThreadCount(1);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return QtConcurrent::run(pool, [root, now] {
        const QDir dir(root);
        if (!dir.exists())
            return;
        const QDateTime limit = now.addSecs(-maxAgeSeconds);
        const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                        | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            const QDateTime modified = entry.lastModified();
            // Entries whose modification time is invalid are removed too.
            if (modified.isValid() && modified >= limit)
                continue;
            // A link to a folder is removed as a link; removeRecursively() would otherwise delete
            // the contents of its target.
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    });
}

std::optional<QUrl> PlaybackTranscoder::Ready::stream() const
{
    // Empty when the shared server offers no URL for this playlist.
    return LocalStreamServer::shared().url(playlist);
}

bool PlaybackTranscoder::Ready::streamIdle(const QString &playlist)
{
    // Longer than a loopback request takes from its sending to its last byte read.
    constexpr qint64 idleMs = 150;
    // The server's quiet time is keyed by the scratch folder's name, which is the file's key.
    return LocalStreamServer::shared().quietMs(QFileInfo(playlist).dir().dirName()) >= idleMs;
}

// --- one playback -------------------------------------------------------------------

PlaybackTranscoder::PlaybackTranscoder(const EncoderSet &encoders, const QString &cache, QObject *parent)
    : QObject(parent), m_encoders(encoders), m_cache(cache)
{}

PlaybackTranscoder::PlaybackTranscoder(QObject *parent) : PlaybackTranscoder(EncoderSet::current(), cache(), parent) {}

PlaybackTranscoder::~PlaybackTranscoder()
{
    // Stopping here cancels ffmpeg and removes an unfinished folder before the members go.
    stop();
}

bool PlaybackTranscoder::isRunning() const
{
    // m_job is null before start, after the job finishes and after stop().
    return m_job && m_job->isRunning();
}

void PlaybackTranscoder::start(const QString &file, ReadyHandler ready)
{
    m_ready = std::move(ready);
    // Absolute, so ffmpeg never reads a name like "pipe:x" as a protocol.
    const QString path = QFileInfo(file).absoluteFilePath();
    // A path that doesn't exist passes through to the probe, whose failure probed() reports;
    // fifos, devices and the like are refused here.
    if (QFileInfo::exists(path) && !InputFile::isRegular(path)) {
        report(ConvertError::message(InputFile::notRegularMessage()));
        return;
    }
    FFmpeg::probe(path, this, [this, path](std::optional<FFmpeg::Probe> probe) { probed(path, probe); });
}

void PlaybackTranscoder::probed(const QString &path, const std::optional<FFmpeg::Probe> &probe)
{
    // The probe can answer after stop(); its result is then dropped.
    if (m_stopped)
        return;
    if (!probe) {
        if (recognisedAsNonMedia(path))
            report(ConvertError::message(
                QStringLiteral("This file looks damaged or isn't really a video or audio file.")));
        else
            report(ConvertError::message(MediaApp::name()
                                         + QStringLiteral(" couldn't read this file. It may be damaged.")));
        return;
    }
    m_duration = probe->duration();
    m_plan = plan(*probe);
    m_folder = m_cache + QLatin1Char('/') + key(path);
    const QString playlist = m_folder + QStringLiteral("/index.m3u8");

    // A finished conversion is reused as it is, reported as not converting since nothing runs;
    // m_complete keeps stop() from deleting it.
    if (readText(playlist).contains(QLatin1String("#EXT-X-ENDLIST"))) {
        m_complete = true;
        report(readyValue(false));
        return;
    }

    // Leftovers of an unfinished run are cleared so old segments never mix with new ones.
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);

    m_arguments = arguments(m_plan, path, m_folder, m_encoders);
    m_job = new FFmpeg::Job(
        m_arguments, m_duration, 0, nullptr, [this](const JobResult &result) { jobFinished(result); }, this);
    // mkpath may have failed; in that case the job runs without a working directory and ffmpeg
    // reports the error.
    if (QFileInfo(m_folder).isDir())
        m_job->setWorkingDirectory(m_folder);  // an unusable folder is ffmpeg's error to report
    // A job that failed to start never calls back, so it is deleted here and the error is reported
    // directly.
    if (const auto error = m_job->start()) {
        delete m_job;
        m_job = nullptr;
        report(ConvertError::message(*error));
        return;
    }
    const bool rewrapping = m_plan.copyVideo || !m_plan.hasVideo;
    Log::info(Log::Area::app,
              QStringLiteral("Player: %1 a %2 file for playback")
                  .arg(rewrapping ? QStringLiteral("rewrapping") : QStringLiteral("converting"), lowerSuffix(path)));

    m_poll = new QTimer(this);
    m_poll->setInterval(pollMs);
    connect(m_poll, &QTimer::timeout, this, &PlaybackTranscoder::checkReady);
    // ffmpeg renames each playlist update into the folder; looking at once saves up
    // to a poll period before playback starts. The poll stays as the fallback.
    m_watcher = new QFileSystemWatcher(this);
    if (QFileInfo(m_folder).isDir())
        m_watcher->addPath(m_folder);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &PlaybackTranscoder::checkReady);
    // One check at once; the poll starts only if nothing was reported yet and ffmpeg is still
    // running.
    checkReady();
    if (!m_reported && isRunning())
        m_poll->start();
}

void PlaybackTranscoder::stopChecking()
{
    if (m_poll)
        m_poll->stop();
    if (m_watcher) {
        // deleteLater(), because stopChecking() may run inside this watcher's own directoryChanged
        // signal.
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
}

PlaybackTranscoder::Ready PlaybackTranscoder::readyValue(bool converting) const
{
    return Ready {m_folder + QStringLiteral("/index.m3u8"), m_duration, m_plan.size, converting};
}

void PlaybackTranscoder::checkReady()
{
    if (m_reported || m_stopped) {
        stopChecking();
        return;
    }
    if (readyToPlay(readText(m_folder + QStringLiteral("/index.m3u8")))) {
        stopChecking();
        report(readyValue(m_plan.converting()));
        return;
    }
    // When ffmpeg has ended without a ready playlist, jobFinished() reports the result.
    if (!isRunning())
        stopChecking();  // the job's completion decides
}

void PlaybackTranscoder::jobFinished(const JobResult &result)
{
    // The job may be deleted by stop(), which the handler could trigger; let it go later.
    if (m_job) {
        m_job->deleteLater();
        m_job = nullptr;
    }
    // Set even after an earlier ready report, so stop() keeps the finished folder.
    if (result.outcome == JobOutcome::done)
        m_complete = true;
    // Once ready has been reported, a later failure is not reported again.
    if (m_reported)
        return;
    if (result.outcome == JobOutcome::done) {
        report(readyValue(m_plan.converting()));
        return;
    }
    if (const auto error = failure(result))
        report(*error);
    else
        m_reported = true;  // cancelled: nothing to say
}

std::optional<ConvertError> PlaybackTranscoder::failure(const JobResult &result)
{
    if (result.outcome != JobOutcome::failed)
        return std::nullopt;
    return ConvertError::message(FailureSentence::of(result.message, {}, FailureSentence::Reader::player));
}

void PlaybackTranscoder::report(const Result &result)
{
    // Ensures at most one result per playback, and none after stop().
    if (m_reported || m_stopped)
        return;
    m_reported = true;
    stopChecking();
    // Delivered from its own event, so the handler may stop or delete this transcoder.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            // stop() may run between queuing and delivery; the handler then never sees the result.
            if (m_stopped || !m_ready)
                return;
            // The handler is moved out first, so nothing touches `this` after it runs, even if it
            // deletes the transcoder.
            const ReadyHandler handler = std::move(m_ready);
            m_ready = nullptr;
            handler(result);
        },
        Qt::QueuedConnection);
}

void PlaybackTranscoder::stop()
{
    // Set first so a pending probe answer, timer tick or queued report finds it and does nothing.
    m_stopped = true;
    stopChecking();
    if (m_job) {
        m_job->cancel();
        delete m_job;  // a deleted job never reports
        m_job = nullptr;
    }
    // A finished folder stays as the cache for the next playback of the same file.
    if (!m_complete && !m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
    // Cleared so a second stop(), such as the destructor's, removes nothing more.
    m_folder.clear();
}
