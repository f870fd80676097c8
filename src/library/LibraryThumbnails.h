#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>

namespace FFmpeg {
class Job;
}

// The pictures of the library's cards, small ones for posters and tiles and large
// ones for the home banner. The shared thumbnail cache and in-process renderers come
// first; videos without a picture get a key frame decoded in process (ffmpeg only for
// what that cannot decode), kept as JPEG under $XDG_CACHE_HOME/Moxtrel/Thumbnails
// across runs. At most as many grabs run as there
// are cores, newest request first; a queued grab whose card left the view waits until
// it is asked for again. Pictures live in memory under a byte bound, least recently
// used first out, except those of cards in view; one asked for again after it went
// is read back from the disk caches, not grabbed again. Main thread only.
class LibraryThumbnails : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const QImage &)>;

    static constexpr QSize smallBox {640, 400};  // 320 x 200 points at scale 2
    static constexpr QSize largeBox {2560, 1440};  // 1280 x 720 points at scale 2
    static constexpr int smallWidth = 480;
    static constexpr int largeWidth = 1280;
    // About 50 small pictures besides those of cards in view, which always stay:
    // scrolling back a few rows finds them in memory; the rest come back cheaply
    // from disk.
    static constexpr qint64 defaultMemoryBound = 32 * 1024 * 1024;
    // After pictures went, once none has gone for this long, freed memory is handed
    // back to the system (the allocator keeps it otherwise).
    static constexpr int releaseDelayMs = 1000;

    // `maxGrabs` <= 0: one per core. `cacheFolder` empty: the user's cache folder.
    explicit LibraryThumbnails(int maxGrabs = 0, const QString &cacheFolder = {}, QObject *parent = nullptr);
    ~LibraryThumbnails() override;
    static LibraryThumbnails &shared();

    const QHash<QUrl, QImage> &images() const { return m_images; }
    const QHash<QUrl, QImage> &large() const { return m_large; }
    const QSet<QUrl> &requested() const { return m_requested; }
    const QSet<QUrl> &requestedLarge() const { return m_requestedLarge; }
    // The picture to hand to a view (null while not in memory); counts as a use.
    QImage picture(const QUrl &url, bool large);

    qint64 memoryBound() const { return m_bound; }
    void setMemoryBound(qint64 bytes);
    qint64 memoryUsed() const { return m_bytes; }

    void request(const QUrl &url);
    void requestLarge(const QUrl &url);
    // `at` is the position as a fraction of the duration. `done` is called only with a
    // picture: at once from the disk cache, or when a grab succeeds. Grabs run even
    // without the ffmpeg tool, which is only their fallback.
    void grabFrame(const QUrl &url, int width, double at, Done done);
    // A card showing `url` went out of view (one call per request): once no card shows
    // it, its queued grabs wait until it is asked for again and its pictures may go.
    void leftView(const QUrl &url);

    // Drops what waits, cancels grabs and waits for the pictures being made; nothing
    // starts afterwards. The shared one does this as the application object goes.
    void shutDown();
    bool isShutDown() const { return m_shutDown; }
    // Pictures being made or read back on the worker threads.
    int busyWorkers() const { return m_pool.activeThreadCount(); }

    int maxGrabs() const { return m_maxGrabs; }
    int runningGrabs() const { return int(m_running.size()); }
    int queuedGrabs() const { return int(m_queue.size()); }
    QString cacheFolder() const { return m_cacheFolder; }

    // --- the grab's fixed rules, exposed for tests ---
    // 24 hex digits of SHA-256("path|mtime"), "-width" above 480, ".jpg".
    static QString cacheName(const QString &path, int width);
    static QString cacheName(const QString &path, double mtime, int width);
    // Seconds since 1970 in the shortest form that reads back, always with a fraction.
    static QString timeText(double seconds);
    // duration x at, at least 0, at most 600 s (at > 0.1) or 120 s, two decimals.
    static QString position(double duration, double at);
    static QStringList grabArguments(const QString &position, const QString &path, int width, const QString &output);

signals:
    void imageChanged(const QUrl &url);
    void largeChanged(const QUrl &url);
    // A grab took a free slot (its probe starts), in the order slots are given.
    void grabBegan(const QUrl &url);
    // A grab decoded its frame in process at `position` (seconds, two decimals).
    void frameDecoded(const QUrl &url, const QString &position);
    // A grab fell back to an ffmpeg run (tests and benchmarks count them).
    void grabStarted(const QUrl &url, const QStringList &arguments);
    void grabEnded(const QUrl &url, bool success);

private:
    struct Grab
    {
        QUrl url;
        int width = 0;
        double at = 0;
        QList<Done> done;
    };
    static QString grabKey(const QUrl &url, int width);

    void askSystem(const QUrl &url, QSize box, bool large);
    void systemAnswered(const QUrl &url, const QImage &image, bool large);
    void store(const QUrl &url, const QImage &image, bool large);
    void revive(const QUrl &url);
    void enterView(const QUrl &url);
    void touch(const QUrl &url, bool large);
    void remake(const QUrl &url, bool large);
    void remade(const QUrl &url, const QImage &image, bool large);
    void scheduleTrim();
    void trim();
    void pump();
    void start(Grab grab);
    void fallBack(const QString &key);
    void launch(const QString &key, double duration);
    void finish(const QString &key, const QString &file, bool success);
    void deliver(const QString &key, const QImage &image);

    int m_maxGrabs;
    QString m_cacheFolder;
    QThreadPool m_pool;
    std::atomic_bool m_cancel {false};  // decodes under way stop reading
    bool m_folderMade = false;
    QHash<QUrl, QImage> m_images;
    QHash<QUrl, QImage> m_large;
    QSet<QUrl> m_requested;
    QSet<QUrl> m_requestedLarge;
    QSet<QUrl> m_made;  // were in memory once: can be read back from disk
    QSet<QUrl> m_madeLarge;
    QSet<QUrl> m_remaking;
    QSet<QUrl> m_remakingLarge;
    QHash<QUrl, quint64> m_used;  // last use on m_clock
    QHash<QUrl, quint64> m_usedLarge;
    quint64 m_clock = 0;
    qint64 m_bytes = 0;
    qint64 m_bound = defaultMemoryBound;
    bool m_trimQueued = false;
    bool m_shutDown = false;
    QTimer m_release;
    QHash<QUrl, int> m_views;  // cards showing the URL now: their pictures stay
    QSet<QUrl> m_outOfView;
    QList<Grab> m_queue;  // newest last
    QHash<QString, Grab> m_dropped;  // left the view while queued
    QHash<QString, Grab> m_running;
    QHash<QString, FFmpeg::Job *> m_jobs;
    QSet<QString> m_failed;  // never retried in this run
};
