#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QThreadPool>
#include <QUrl>

#include <functional>

namespace FFmpeg {
class Job;
}

// The pictures of the library's cards, small ones for posters and tiles and large
// ones for the home banner. The shared thumbnail cache and in-process renderers come
// first; videos without a picture get a frame grabbed by ffmpeg, kept as JPEG under
// $XDG_CACHE_HOME/Moxtrel/Thumbnails across runs. At most as many grabs run as there
// are cores, newest request first; a queued grab whose card left the view waits until
// it is asked for again. Each picture is asked for once per run. Main thread only.
class LibraryThumbnails : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const QImage &)>;

    static constexpr QSize smallBox {640, 400};  // 320 x 200 points at scale 2
    static constexpr QSize largeBox {2560, 1440};  // 1280 x 720 points at scale 2
    static constexpr int smallWidth = 480;
    static constexpr int largeWidth = 1280;

    // `maxGrabs` <= 0: one per core. `cacheFolder` empty: the user's cache folder.
    explicit LibraryThumbnails(int maxGrabs = 0, const QString &cacheFolder = {}, QObject *parent = nullptr);
    ~LibraryThumbnails() override;
    static LibraryThumbnails &shared();

    const QHash<QUrl, QImage> &images() const { return m_images; }
    const QHash<QUrl, QImage> &large() const { return m_large; }
    const QSet<QUrl> &requested() const { return m_requested; }
    const QSet<QUrl> &requestedLarge() const { return m_requestedLarge; }

    void request(const QUrl &url);
    void requestLarge(const QUrl &url);
    // `at` is the position as a fraction of the duration. `done` is called only with a
    // picture: at once from the disk cache, or when a grab succeeds.
    void grabFrame(const QUrl &url, int width, double at, Done done);
    // The card went out of view: its queued grabs wait until it is asked for again.
    void leftView(const QUrl &url);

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
    // A grab's ffmpeg run started (tests and benchmarks count them).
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
    void pump();
    void start(Grab grab);
    void launch(const QString &key, double duration);
    void finish(const QString &key, const QString &file, bool success);

    int m_maxGrabs;
    QString m_cacheFolder;
    QThreadPool m_pool;
    QHash<QUrl, QImage> m_images;
    QHash<QUrl, QImage> m_large;
    QSet<QUrl> m_requested;
    QSet<QUrl> m_requestedLarge;
    QSet<QUrl> m_outOfView;
    QList<Grab> m_queue;  // newest last
    QHash<QString, Grab> m_dropped;  // left the view while queued
    QHash<QString, Grab> m_running;
    QHash<QString, FFmpeg::Job *> m_jobs;
    QSet<QString> m_failed;  // never retried in this run
};
