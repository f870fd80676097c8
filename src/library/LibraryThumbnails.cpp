/*
 * Makes the small and large pictures of library cards, keeps them in memory under a byte bound,
 * and evicts them. A small picture is asked of the system thumbnailer first. A video it can't
 * answer, and every large video picture, comes from a JPEG in the cache folder or from a frame
 * grab: decoding in process, then an ffmpeg job as fallback. Grabs wait in m_queue, run at most
 * m_maxGrabs at a time in m_running, and are parked in m_dropped while their card is out of view.
 * Later callers for the same grab join its done list. Pool work reports back through then(this,
 * …), so all shared state changes on this object's thread.
 */
#include "library/LibraryThumbnails.h"

#include "engine/FFmpeg.h"
#include "engine/FrameDecoder.h"
#include "engine/LongJob.h"
#include "engine/ThumbnailKey.h"
#include "library/MediaDuration.h"
#include "library/SystemThumbnails.h"
#include "media/MediaFile.h"
#include "platform/FreedesktopThumbnails.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The picture in a cache file, or null when it is missing or damaged.
QImage readImage(const QString &file)
{
    QImageReader reader(file);
    return reader.read();
}

bool isVideo(const QUrl &url)
{
    return MediaFile::kind(url) == PlayerMediaKind::video;
}

// Pictures are made in the workers' malloc arenas and freed from here; glibc gives
// back only the top of an arena, so after a long scroll tens of megabytes stayed.
void releaseFreedMemory()
{
#ifdef __GLIBC__
    // Argument 0 keeps no padding: glibc returns as much freed memory to the system as it can.
    malloc_trim(0);
#endif
}

struct Decoded
{
    QString position;  // empty when the file did not open
    QImage image;
};

// Quality 90 is what ffmpeg's "-q:v 3" gives, so both paths keep alike files.
void writeJpeg(const QImage &image, const QString &file)
{
    // QSaveFile writes to a temporary file, and only commit replaces the target, so a failed write
    // never leaves a partial JPEG for readImage to find later.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return;
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(90);
    if (writer.write(image))
        out.commit();
}

// Runs on a pool thread. The position is made once as two-decimal text and read back, so the frame
// that is sought matches the position that frameDecoded reports.
Decoded decode(const QString &path, int width, double at, const QString &file, const std::atomic_bool *cancel)
{
    FrameDecoder decoder(cancel);
    if (!decoder.open(path))
        return {};
    Decoded result {LibraryThumbnails::position(decoder.duration(), at), {}};
    // A file that opens but gives no frame returns a set position with a null image, which start
    // treats as a failed grab.
    if (const auto frame = decoder.frameAt(result.position.toDouble(), width)) {
        result.image = frame->image;
        writeJpeg(result.image, file);
    }
    return result;
}

}  // namespace

// A maxGrabs of 0 or less means one grab per ideal thread, at least one; an empty cacheFolder
// means the user's generic cache location.
LibraryThumbnails::LibraryThumbnails(int maxGrabs, const QString &cacheFolder, QObject *parent)
    : QObject(parent), m_maxGrabs(maxGrabs > 0 ? maxGrabs : std::max(1, QThread::idealThreadCount())),
      m_cacheFolder(cacheFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                            + QStringLiteral("/Moxtrel/Thumbnails")
                                          : cacheFolder)
{
    m_pool.setObjectName(QStringLiteral("Moxtrel.thumbnails"));
    m_pool.setMaxThreadCount(m_maxGrabs);
    // Single-shot, and restarted by every eviction in trim, so memory is released once
    // releaseDelayMs passes with no eviction.
    m_release.setSingleShot(true);
    m_release.setInterval(releaseDelayMs);
    connect(&m_release, &QTimer::timeout, this, releaseFreedMemory);
}

LibraryThumbnails::~LibraryThumbnails()
{
    shutDown();
}

// A worker still in GStreamer when the process exits may load a plugin after the
// loader has finalised GObject, which then initialises again and aborts.
void LibraryThumbnails::shutDown()
{
    // m_shutDown turns later requests, grabs and launches into no-ops. Running decoders see
    // m_cancel through the pointer start gave them. Queued and unstarted pool tasks are thrown
    // away before waitForDone blocks for the rest, and ffmpeg jobs are cancelled last.
    m_shutDown = true;
    m_cancel = true;
    m_queue.clear();
    m_dropped.clear();
    m_pool.clear();
    m_pool.waitForDone();
    for (FFmpeg::Job *job : std::as_const(m_jobs))
        job->cancel();
}

LibraryThumbnails &LibraryThumbnails::shared()
{
    // Made on the first call and never deleted. The post routine runs while QCoreApplication is
    // destroyed and stops the workers before exit.
    static LibraryThumbnails *instance = [] {
        auto *made = new LibraryThumbnails();  // lives for the process: image providers keep it
        qAddPostRoutine([] { shared().shutDown(); });
        return made;
    }();
    return *instance;
}

QString LibraryThumbnails::timeText(double seconds)
{
    return ThumbnailKey::timeText(seconds);
}

// The small width keeps the bare key ("<key>.jpg"); a larger width such as 640 gives
// "<key>-640.jpg".
QString LibraryThumbnails::cacheName(const QString &path, double mtime, int width)
{
    QString name = ThumbnailKey::of(path, mtime);
    if (width > smallWidth)
        name += QStringLiteral("-%1").arg(width);
    return name + QStringLiteral(".jpg");
}

QString LibraryThumbnails::cacheName(const QString &path, int width)
{
    return cacheName(path, ThumbnailKey::modified(path), width);
}

QString LibraryThumbnails::position(double duration, double at)
{
    // Duration 3600 s at 0.2 gives 720, capped to "600.00". At 0.1 the cap is 120, so 360 becomes
    // "120.00". A zero, negative or NaN product gives "0.00".
    const double cap = at > 0.1 ? 600.0 : 120.0;
    double seconds = duration * at;
    if (!(seconds > 0))
        seconds = 0;  // also a duration that is not a number
    return QString::number(std::min(seconds, cap), 'f', 2);
}

QStringList LibraryThumbnails::grabArguments(const QString &position, const QString &path, int width,
                                             const QString &output)
{
    // -ss before -i seeks the input, -frames:v 1 writes one frame, scale=W:-2 keeps the aspect
    // ratio with an even height, and -q:v 3 sets the JPEG quality.
    return {QStringLiteral("-ss"),
            position,
            QStringLiteral("-i"),
            path,
            QStringLiteral("-frames:v"),
            QStringLiteral("1"),
            QStringLiteral("-vf"),
            QStringLiteral("scale=%1:-2").arg(width),
            QStringLiteral("-q:v"),
            QStringLiteral("3"),
            output};
}

QString LibraryThumbnails::grabKey(const QUrl &url, int width)
{
    // Width and URL together, so the small and large grabs of one file run and fail apart.
    return QString::number(width) + QLatin1Char('|') + url.toString();
}

void LibraryThumbnails::request(const QUrl &url)
{
    if (m_shutDown)
        return;
    // Counted before any early return, so every request needs a matching leftView to let the
    // picture be evicted again.
    enterView(url);
    if (m_images.contains(url)) {
        touch(url, false);
        return;
    }
    if (m_made.contains(url)) {
        remake(url, false);
        return;
    }
    if (m_requested.contains(url)) {
        revive(url);
        return;
    }
    m_requested.insert(url);
    askSystem(url, smallBox, false);
}

void LibraryThumbnails::requestLarge(const QUrl &url)
{
    if (m_shutDown)
        return;
    enterView(url);
    if (m_large.contains(url)) {
        touch(url, true);
        return;
    }
    if (m_madeLarge.contains(url)) {
        remake(url, true);
        return;
    }
    if (m_requestedLarge.contains(url)) {
        revive(url);
        return;
    }
    m_requestedLarge.insert(url);
    // Large video pictures skip the system thumbnailer and grab at 0.2 of the duration, where
    // small grabs use 0.1.
    if (isVideo(url)) {
        grabFrame(url, largeWidth, 0.2, [this, url](const QImage &image) { store(url, image, true); });
        return;
    }
    askSystem(url, largeBox, true);
}

QImage LibraryThumbnails::picture(const QUrl &url, bool large)
{
    // Null when not in memory. Reading a picture counts as a use, so one still being drawn stays
    // among the newest.
    const QImage image = (large ? m_large : m_images).value(url);
    if (!image.isNull())
        touch(url, large);
    return image;
}

void LibraryThumbnails::setMemoryBound(qint64 bytes)
{
    // Trims at once, so a lower bound takes effect now.
    m_bound = bytes;
    trim();
}

void LibraryThumbnails::enterView(const QUrl &url)
{
    // A count, because several delegates can show the same card. Being in view also stops the
    // URL's grabs from being parked.
    ++m_views[url];
    m_outOfView.remove(url);
}

// m_clock only grows, so a larger stamp means a later use; trim evicts the smallest stamp first.
void LibraryThumbnails::touch(const QUrl &url, bool large)
{
    (large ? m_usedLarge : m_used).insert(url, ++m_clock);
}

// Only pictures that were in memory come here, so a disk copy normally exists.
void LibraryThumbnails::remake(const QUrl &url, bool large)
{
    QSet<QUrl> &remaking = large ? m_remakingLarge : m_remaking;
    // A remake already under way for this size is not started twice.
    if (remaking.contains(url))
        return;
    remaking.insert(url);
    const QString path = url.toLocalFile();
    const bool grabbed = isVideo(url);
    // The name comes from the file's current modification time, so a file changed since its first
    // grab finds no cached copy.
    const QString file = m_cacheFolder + QLatin1Char('/') + cacheName(path, large ? largeWidth : smallWidth);
    const QSize box = large ? largeBox : smallBox;
    // The same order as the first time, so the same picture comes back.
    QtConcurrent::run(&m_pool, [path, file, box, large, grabbed] {
        // Large video pictures were grabbed, so only their cached JPEG can bring them back. Others
        // ask the system again, and a small video falls back to its grabbed JPEG.
        if (large && grabbed)
            return readImage(file);
        const QImage image = SystemThumbnails::make(path, box);
        return image.isNull() && grabbed ? readImage(file) : image;
    }).then(this, [this, url, large](const QImage &image) { remade(url, image, large); });
}

void LibraryThumbnails::remade(const QUrl &url, const QImage &image, bool large)
{
    (large ? m_remakingLarge : m_remaking).remove(url);
    // A picture found again is stored as usual; a null one starts over through the first-time
    // path.
    if (!image.isNull()) {
        store(url, image, large);
        return;
    }
    // The disk copies went (a cleared cache): make it as the first time.
    if (!large)
        systemAnswered(url, image, false);
    else if (isVideo(url))
        grabFrame(url, largeWidth, 0.2, [this, url](const QImage &frame) { store(url, frame, true); });
}

void LibraryThumbnails::askSystem(const QUrl &url, QSize box, bool large)
{
    const QString path = url.toLocalFile();
    // Runs on a pool thread; the answer is handled on this object's thread.
    QtConcurrent::run(&m_pool, [path, box] {
        return SystemThumbnails::make(path, box);
    }).then(this, [this, url, large](const QImage &image) { systemAnswered(url, image, large); });
}

void LibraryThumbnails::systemAnswered(const QUrl &url, const QImage &image, bool large)
{
    if (!image.isNull()) {
        store(url, image, large);
        return;
    }
    if (large || !isVideo(url))
        return;  // the card keeps its symbol
    // A small video frame is grabbed at 0.1 of the duration. Once stored, the same frame is
    // written to the freedesktop cache in its x-large size.
    grabFrame(url, smallWidth, 0.1, [this, url](const QImage &frame) {
        store(url, frame, false);
        // Shared with the file manager, written off the main thread.
        const QString path = url.toLocalFile();
        (void)QtConcurrent::run(
            &m_pool, [path, frame] { FreedesktopThumbnails::store(path, frame, FreedesktopThumbnails::Size::xLarge); });
    });
}

void LibraryThumbnails::store(const QUrl &url, const QImage &image, bool large)
{
    // A replaced picture's bytes are subtracted first, so m_bytes stays the sum of both maps.
    // Marking it made lets a later request after eviction remake it instead of asking anew.
    QHash<QUrl, QImage> &images = large ? m_large : m_images;
    if (const auto old = images.constFind(url); old != images.cend())
        m_bytes -= old->sizeInBytes();
    images.insert(url, image);
    m_bytes += image.sizeInBytes();
    (large ? m_madeLarge : m_made).insert(url);
    touch(url, large);
    if (large)
        emit largeChanged(url);
    else
        emit imageChanged(url);
    trim();
}

void LibraryThumbnails::scheduleTrim()
{
    // At most one trim waits in the event queue, however many cards leave view before it runs.
    if (m_trimQueued)
        return;
    m_trimQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_trimQueued = false;
            trim();
        },
        Qt::QueuedConnection);
}

// Pictures of cards in view never go: the memory may pass the bound while a view
// shows more than it holds, and comes back under it as they leave.
void LibraryThumbnails::trim()
{
    // Each pass scans both use maps for the smallest stamp whose URL is not in view, and evicts
    // it. Stamps 4 (small) and 2 (large) evict the large one first. The pass returns when only
    // pictures in view remain.
    while (m_bytes > m_bound) {
        std::optional<std::pair<QUrl, bool>> oldest;
        quint64 oldestUse = 0;
        for (bool large : {false, true}) {
            const QHash<QUrl, quint64> &used = large ? m_usedLarge : m_used;
            for (auto it = used.cbegin(); it != used.cend(); ++it) {
                // The in-view check is by URL, so it protects both sizes. On equal stamps the
                // first one found is kept.
                if (m_views.contains(it.key()) || (oldest && it.value() >= oldestUse))
                    continue;
                oldest = std::pair(it.key(), large);
                oldestUse = it.value();
            }
        }
        if (!oldest)
            return;
        const auto [url, large] = *oldest;
        // Only the picture and its use stamp go; the made set keeps the URL, so request will
        // remake it.
        m_bytes -= (large ? m_large : m_images).take(url).sizeInBytes();
        (large ? m_usedLarge : m_used).remove(url);
        if (large)
            emit largeChanged(url);
        else
            emit imageChanged(url);
        // Restarted on each eviction, so memory is released only once the evictions stop.
        m_release.start();
    }
}

void LibraryThumbnails::leftView(const QUrl &url)
{
    // Only the last view leaving takes the URL out of view: a count of 2 just drops to 1.
    if (auto views = m_views.find(url); views != m_views.end() && *views > 1) {
        --*views;
        return;
    }
    m_views.remove(url);
    m_outOfView.insert(url);
    // Walks backwards so takeAt never shifts an index still to visit. Queued grabs of either width
    // are parked with their callbacks.
    for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
        if (m_queue[i].url == url) {
            Grab grab = m_queue.takeAt(i);
            m_dropped.insert(grabKey(grab.url, grab.width), std::move(grab));
        }
    }
    // Not now: views call this while tearing a card down.
    scheduleTrim();
}

void LibraryThumbnails::revive(const QUrl &url)
{
    // A width with nothing parked gives a default Grab whose done list is empty, and it is
    // ignored. Revived grabs go to the back of the queue, where pump takes them first.
    bool revived = false;
    for (int width : {smallWidth, largeWidth}) {
        if (auto grab = m_dropped.take(grabKey(url, width)); !grab.done.isEmpty()) {
            m_queue.append(std::move(grab));
            revived = true;
        }
    }
    if (revived)
        pump();
}

void LibraryThumbnails::grabFrame(const QUrl &url, int width, double at, Done done)
{
    if (m_shutDown)
        return;
    if (!m_folderMade)  // once: this runs per request, on the main thread
        m_folderMade = QDir().mkpath(m_cacheFolder);  // a failure shows as a failed grab
    const QString path = url.toLocalFile();
    const QString file = m_cacheFolder + QLatin1Char('/') + cacheName(path, width);
    // A cached JPEG answers at once on this thread, with no queue or pool.
    const QImage cached = readImage(file);
    if (!cached.isNull()) {
        done(cached);
        return;
    }
    const QString key = grabKey(url, width);
    // A failed grab is not tried again while this object lives, and this caller's done is never
    // called.
    if (m_failed.contains(key))
        return;
    // One grab per picture: later callers wait for the same run.
    if (m_running.contains(key)) {
        m_running[key].done.append(std::move(done));
        return;
    }
    // A parked grab gains the callback, and goes back in the queue only if its card is in view
    // again.
    if (m_dropped.contains(key)) {
        m_dropped[key].done.append(std::move(done));
        if (!m_outOfView.contains(url))
            revive(url);
        return;
    }
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (m_queue[i].width == width && m_queue[i].url == url) {  // no key strings: this runs per request
            Grab grab = m_queue.takeAt(i);
            grab.done.append(std::move(done));
            m_queue.append(std::move(grab));  // asked again: newest now
            pump();
            return;
        }
    }
    Grab grab {url, width, at, {std::move(done)}};
    // A new grab for a card already out of view is parked at once.
    if (m_outOfView.contains(url))
        m_dropped.insert(key, std::move(grab));
    else
        m_queue.append(std::move(grab));
    pump();
}

void LibraryThumbnails::pump()
{
    // Taken from the back, so the most recently asked grab starts first: the card just scrolled to
    // goes before those asked earlier.
    while (!m_shutDown && m_running.size() < m_maxGrabs && !m_queue.isEmpty())
        start(m_queue.takeLast());
}

void LibraryThumbnails::start(Grab grab)
{
    // Copies what the worker needs before the grab moves into m_running, whose entry keeps
    // collecting callbacks while the decode runs.
    const QString key = grabKey(grab.url, grab.width);
    const QString path = grab.url.toLocalFile();
    const QUrl url = grab.url;
    const QString file = m_cacheFolder + QLatin1Char('/') + cacheName(path, grab.width);
    const int width = grab.width;
    const double at = grab.at;
    m_running.insert(key, std::move(grab));
    emit grabBegan(url);
    QtConcurrent::run(&m_pool, [path, width, at, file, cancel = &m_cancel] {
        return decode(path, width, at, file, cancel);
    }).then(this, [this, key, url](const Decoded &decoded) {
        if (!decoded.position.isEmpty())
            emit frameDecoded(url, decoded.position);
        // A null frame goes on to ffmpeg only when ffmpeg is available and no shutdown has begun;
        // otherwise deliver takes it as it is.
        if (decoded.image.isNull() && !m_shutDown && FFmpeg::available())
            fallBack(key);
        else
            deliver(key, decoded.image);
    });
}

void LibraryThumbnails::fallBack(const QString &key)
{
    // The duration is found first, because the ffmpeg grab seeks to a position worked out from it.
    const QString path = m_running.value(key).url.toLocalFile();
    // The duration in process first; ffprobe only where GStreamer cannot tell.
    QtConcurrent::run(&m_pool, [path] {
        return MediaDuration::discover(path);
    }).then(this, [this, key, path](std::optional<double> duration) {
        if (duration) {
            launch(key, *duration);
            return;
        }
        FFmpeg::probe(path, this, [this, key](std::optional<FFmpeg::Probe> probe) {
            launch(key, probe ? probe->duration() : 0);  // a failed probe grabs at 0.00
        });
    });
}

void LibraryThumbnails::launch(const QString &key, double duration)
{
    // After shutdown, or with no running entry for the key, nothing is launched.
    const auto it = m_running.constFind(key);
    if (m_shutDown || it == m_running.cend())
        return;
    const QString path = it->url.toLocalFile();
    const QString file = m_cacheFolder + QLatin1Char('/') + cacheName(path, it->width);
    const QStringList arguments = grabArguments(position(duration, it->at), path, it->width, file);
    auto *job = new FFmpeg::Job(
        arguments, 0, 0, [](double) {},
        [this, key, file](const JobResult &result) { finish(key, file, result.outcome == JobOutcome::done); }, this);
    m_jobs.insert(key, job);
    emit grabStarted(it->url, job->arguments());
    if (job->start())
        finish(key, file, false);
}

void LibraryThumbnails::finish(const QString &key, const QString &file, bool success)
{
    // Freed with deleteLater, because finish can run from inside the job's own result callback.
    if (FFmpeg::Job *job = m_jobs.take(key))
        job->deleteLater();
    deliver(key, success ? readImage(file) : QImage());
}

void LibraryThumbnails::deliver(const QString &key, const QImage &image)
{
    // Takes the running entry and records a null image as a failure. It emits grabEnded, calls
    // every waiting callback only on success, then lets pump fill the freed slot.
    Grab grab = m_running.take(key);
    if (image.isNull())
        m_failed.insert(key);
    emit grabEnded(grab.url, !image.isNull());
    if (!image.isNull())
        for (const Done &done : std::as_const(grab.done))
            done(image);
    pump();
}
