#include "player/SeekPreview.h"

#include "engine/FrameDecoder.h"
#include "engine/InputFile.h"
#include "engine/ThumbnailKey.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <QQuickImageProvider>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <set>

namespace {

constexpr quint32 magic = 0x5a4d5331;  // "ZMS1"

// Maps each preview's id to it, so an image URL can reach the preview without carrying a pointer.
QHash<int, QPointer<SeekPreview>> &registry()
{
    static QHash<int, QPointer<SeekPreview>> previews;
    return previews;
}

QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(75);
    // Quality 75. A failed write returns an empty array rather than partial bytes.
    return writer.write(image) ? bytes : QByteArray();
}

class Provider : public QQuickImageProvider
{
public:
    Provider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    // "ID/GENERATION/SECONDS"; called on the main thread (the view loads synchronously).
    QImage requestImage(const QString &id, QSize *size, const QSize &) override
    {
        // The generation part is not read here; it only makes the URL differ between builds of the
        // same time.
        const QStringList parts = id.split(QLatin1Char('/'));
        SeekPreview *preview = parts.size() == 3 ? SeekPreview::find(parts[0].toInt()) : nullptr;
        // An unknown id, or a time that is not exactly a stored point, gives a null image.
        const QImage image = preview ? preview->picture(parts[2].toDouble()) : QImage();
        if (size)
            *size = image.size();
        return image;
    }
};

}  // namespace

QQuickImageProvider *SeekPreview::makeProvider()
{
    return new Provider;
}

// An empty cacheFolder falls back to a folder under the user's generic cache location.
SeekPreview::SeekPreview(std::function<bool()> enabled, const QString &cacheFolder, QObject *parent)
    : QObject(parent), m_enabled(std::move(enabled)),
      m_cacheFolder(cacheFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                            + QStringLiteral("/Moxtrel/Thumbnails")
                                          : cacheFolder)
{
    // Ids start at 1 and rise by one per instance, so no live id is shared.
    static int lastId = 0;
    m_id = ++lastId;
    registry().insert(m_id, this);
    m_pool.setObjectName(QStringLiteral("Zentrova.seekstrip"));
    // One thread, so builds run one after another and never overlap.
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::IdlePriority);  // SCHED_IDLE: only the time nothing else wants
}

SeekPreview::~SeekPreview()
{
    registry().remove(m_id);
    // Cancels first, so the wait below ends at the worker's next check instead of after the whole
    // strip.
    if (m_cancel)
        *m_cancel = true;
    // The worker holds a raw pointer to this object, so it must be finished before the object
    // goes.
    m_pool.waitForDone();
}

SeekPreview *SeekPreview::find(int id)
{
    return registry().value(id);
}

QList<double> SeekPreview::stripTimes(double duration)
{
    // A zero, negative or NaN duration yields a single point at 0.
    if (!(duration > 0))
        return {0.0};
    const double spacing = std::max(minSpacing, duration / maxPoints);
    const int count = std::max(1, int(std::ceil(duration / spacing)));
    int stride = 1;
    // The stride starts at the largest power of two below count: count 5 gives 4, count 1 gives 1.
    while (stride * 2 < count)
        stride *= 2;
    QList<double> times;
    std::vector<bool> taken(size_t(count), false);
    // Coarse to fine: with count 5, times come out as 0, 4, 2, 1, 3 spacings. The first pictures
    // therefore already cover the whole length.
    for (; stride >= 1; stride /= 2) {
        for (int i = 0; i < count; i += stride) {
            if (!taken[size_t(i)])
                times.append(i * spacing);
            taken[size_t(i)] = true;
        }
    }
    return times;
}

QString SeekPreview::cacheName(const QString &path)
{
    return ThumbnailKey::of(path) + QStringLiteral("-strip.bin");
}

void SeekPreview::setItem(const QString &path)
{
    // The same path keeps the current strip and any build under way.
    if (path == m_path)
        return;
    m_path = path;
    m_duration = 0;
    drop();
}

// Stops a build under way; what it still posts is not taken.
void SeekPreview::drop()
{
    // The flag is shared with the worker, which checks it between frames; resetting this pointer
    // does not free it.
    if (m_cancel)
        *m_cancel = true;
    m_cancel.reset();
    // Raising the generation makes add and finished ignore anything the old build still posts.
    ++m_generation;
    m_started = false;
    m_points.clear();
    m_shownPoint = -1;
    setBuilding(false);
    emit pointsChanged();
    show();
}

void SeekPreview::begin(double duration)
{
    // A duration of zero or less keeps the one already known.
    if (duration > 0)
        m_duration = duration;
    // At most one build per item until drop; it needs a path and the feature turned on.
    if (m_started || m_path.isEmpty() || !enabled())
        return;
    m_started = true;
    build();
}

void SeekPreview::settingsChanged()
{
    emit enabledChanged();
    if (!enabled()) {
        drop();
        return;
    }
    begin(m_duration);  // turned on while an item plays
}

void SeekPreview::build()
{
    m_cancel = std::make_shared<std::atomic_bool>(false);
    setBuilding(true);
    // The worker gets copies of these values, so it never reads members from its own thread.
    const QString path = m_path, file = m_cacheFolder + QLatin1Char('/') + cacheName(m_path);
    const QList<double> times = stripTimes(m_duration);
    const quint64 generation = m_generation;
    // The destructor waits for this, and Qt drops what is posted to a deleted object.
    SeekPreview *self = this;
    (void)QtConcurrent::run(&m_pool, [self, path, file, times, generation, cancel = m_cancel] {
        const auto post = [self](auto call) { QMetaObject::invokeMethod(self, call, Qt::QueuedConnection); };
        // For a cached strip, each picture is decoded only to learn its size before being posted.
        if (const auto cached = load(file)) {
            for (const auto &[seconds, bytes] : *cached) {
                const QImage image = QImage::fromData(bytes, "JPEG");
                post([self, generation, seconds, bytes, size = image.size()] {
                    self->add(generation, seconds, bytes, size);
                });
            }
            post([self, generation] { self->finished(generation, true); });
            return;
        }
        FrameDecoder decoder(cancel.get());
        Points made;
        // A file that refuses to seek (an FTP share's) would be read whole a second
        // time, beside the copy the player plays it from: it goes without.
        if (!InputFile::refusesSeeking(path) && decoder.open(path)) {
            for (double at : times) {
                if (*cancel)
                    break;
                const auto frame = decoder.frameAt(at, pictureWidth);
                // Points are keyed by the frame's actual time, which can differ from the time
                // asked for.
                if (!frame || made.count(frame->seconds))
                    continue;  // several points share a key frame in a long group of pictures
                const QByteArray bytes = jpeg(frame->image);
                made.emplace(frame->seconds, bytes);
                post([self, generation, seconds = frame->seconds, bytes, size = frame->image.size()] {
                    self->add(generation, seconds, bytes, size);
                });
            }
        }
        // Whole only when not cancelled and at least one picture was made. Only a whole strip is
        // saved, so a cut-short build is redone next time.
        const bool whole = !*cancel && !made.empty();
        if (whole && QDir().mkpath(QFileInfo(file).absolutePath()))
            save(file, made);
        post([self, generation, whole] { self->finished(generation, whole); });
    });
}

void SeekPreview::add(quint64 generation, double seconds, const QByteArray &jpeg, QSize size)
{
    if (generation != m_generation)
        return;
    m_points.insert_or_assign(seconds, jpeg);
    // The aspect ratio follows the most recent picture that has a size.
    if (!size.isEmpty())
        m_aspect = double(size.width()) / size.height();
    emit pointsChanged();
    // While hovering, the choice of point is redone as nearer pictures arrive.
    if (m_hovering)
        show();
}

void SeekPreview::finished(quint64 generation, bool whole)
{
    if (generation != m_generation)
        return;
    setBuilding(false);
    if (whole)
        emit stripReady();
}

void SeekPreview::setBuilding(bool on)
{
    if (m_building == on)
        return;
    m_building = on;
    emit buildingChanged();
}

void SeekPreview::hover(double seconds)
{
    m_hovering = true;
    m_time = std::max(0.0, seconds);
    show();
}

void SeekPreview::leave()
{
    m_hovering = false;
    show();
}

void SeekPreview::show()
{
    double point = -1;
    if (m_hovering && enabled() && !m_points.empty()) {
        // Example: points 0, 10, 20 and time 14 give after = 20. 14 - 10 = 4 is at most 20 - 14 =
        // 6, so 10 is shown. A tie goes to the earlier point.
        auto after = m_points.lower_bound(m_time);
        if (after == m_points.end())
            point = std::prev(after)->first;
        else if (after == m_points.begin())
            point = after->first;
        else
            point = m_time - std::prev(after)->first <= after->first - m_time ? std::prev(after)->first : after->first;
    }
    // The source is rebuilt only when the point changes, but shownChanged is emitted on every
    // call; -1 means nothing shown and an empty source.
    if (point != m_shownPoint) {
        m_shownPoint = point;
        m_source = point < 0 ? QString()
                             : QStringLiteral("image://%1/%2/%3/%4")
                                   .arg(QLatin1String(providerName))
                                   .arg(m_id)
                                   .arg(m_generation)
                                   .arg(QString::number(point, 'g', 17));
    }
    emit shownChanged();
}

QImage SeekPreview::picture(double seconds) const
{
    const auto it = m_points.find(seconds);
    return it == m_points.end() ? QImage() : QImage::fromData(it->second, "JPEG");
}

bool SeekPreview::save(const QString &file, const Points &points)
{
    // QSaveFile writes aside and replaces the file only on commit, so a failed write leaves no
    // half-written strip.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QDataStream stream(&out);
    // Layout: header and count, then each point's time and JPEG bytes in time order.
    stream << magic << quint32(points.size());
    for (const auto &[seconds, bytes] : points)
        stream << seconds << bytes;
    return stream.status() == QDataStream::Ok && out.commit();
}

std::optional<SeekPreview::Points> SeekPreview::load(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    QDataStream stream(&in);
    quint32 header = 0, count = 0;
    stream >> header >> count;
    // The count must be between 1 and twice maxPoints, so a damaged header cannot start a huge
    // loop.
    if (header != magic || count == 0 || count > quint32(maxPoints) * 2)
        return std::nullopt;
    Points points;
    for (quint32 i = 0; i < count; ++i) {
        double seconds = 0;
        QByteArray bytes;
        stream >> seconds >> bytes;
        // Any read failure or empty picture rejects the whole file.
        if (stream.status() != QDataStream::Ok || bytes.isEmpty())
            return std::nullopt;  // damaged: built again
        points.emplace(seconds, bytes);
    }
    return points;
}
