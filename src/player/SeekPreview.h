#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QQuickImageProvider;

// Pictures above the seek bar: once an item plays, a background pass decodes a strip
// of key frames across the whole video (one thread at idle priority), and hovering
// or dragging over the bar shows the strip's picture nearest that time. A finished
// strip is kept beside the library's pictures of the same file and read back next
// time. Converted items take their strip from their source file. Main thread only.
class SeekPreview : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a player")
    // The setting in the Player tab; off: nothing is built and nothing shows.
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    // A picture to show for the hovered time: an image URL, "" while none.
    Q_PROPERTY(QString source READ source NOTIFY shownChanged)
    // The hovered time in seconds (what a click there seeks to).
    Q_PROPERTY(double time READ time NOTIFY shownChanged)
    // Width over height of the pictures; 16:9 until the first one is made.
    Q_PROPERTY(double aspect READ aspect NOTIFY pointsChanged)
    Q_PROPERTY(int points READ points NOTIFY pointsChanged)
    Q_PROPERTY(bool building READ building NOTIFY buildingChanged)

public:
    static constexpr int pictureWidth = 256;  // 128 points at scale 2
    static constexpr double minSpacing = 2.0;  // seconds
    static constexpr int maxPoints = 400;  // a picture every 18 s of a 2-hour film
    static constexpr const char *providerName = "seekpreview";

    // `cacheFolder` empty: the library's picture cache in the user's cache folder.
    explicit SeekPreview(std::function<bool()> enabled, const QString &cacheFolder = {}, QObject *parent = nullptr);
    ~SeekPreview() override;

    bool enabled() const { return m_enabled(); }
    QString source() const { return m_source; }
    double time() const { return m_time; }
    double aspect() const { return m_aspect; }
    int points() const { return int(m_points.size()); }
    bool building() const { return m_building; }
    QString cacheFolder() const { return m_cacheFolder; }

    // The item now shown: a local video file; an empty path for anything else. Drops
    // the strip of the item before.
    void setItem(const QString &path);
    // The item's first frame is on screen: the strip is read from the cache or built.
    void begin(double duration);
    // The setting may have changed.
    void settingsChanged();

    Q_INVOKABLE void hover(double seconds);
    Q_INVOKABLE void leave();

    // The picture of the point at `seconds` (its exact time), null when there is none.
    QImage picture(double seconds) const;
    // Where the strip's pictures sit in time (seconds), in the order they are made: a
    // coarse pass across the whole video first, then the gaps between.
    static QList<double> stripTimes(double duration);
    // 24 hex digits as the library's pictures of the file, then "-strip.bin".
    static QString cacheName(const QString &path);
    // The preview with this id (in its pictures' URLs), if it still exists.
    static SeekPreview *find(int id);
    // Hands the pictures to Qt Quick (image://seekpreview/...); the engine owns it.
    static QQuickImageProvider *makeProvider();

signals:
    void enabledChanged();
    void shownChanged();
    void pointsChanged();
    void buildingChanged();
    // Built or read back from the cache: the strip is whole.
    void stripReady();

private:
    using Points = std::map<double, QByteArray>;  // key frame time -> JPEG
    void build();
    void drop();
    void add(quint64 generation, double seconds, const QByteArray &jpeg, QSize size);
    void finished(quint64 generation, bool whole);
    void setBuilding(bool on);
    void show();
    static bool save(const QString &file, const Points &points);
    static std::optional<Points> load(const QString &file);

    std::function<bool()> m_enabled;
    QString m_cacheFolder;
    int m_id;
    QThreadPool m_pool;  // one thread
    std::shared_ptr<std::atomic_bool> m_cancel;
    quint64 m_generation = 0;
    QString m_path;
    double m_duration = 0;
    bool m_started = false;
    bool m_building = false;
    Points m_points;
    double m_aspect = 16.0 / 9.0;
    bool m_hovering = false;
    double m_time = 0;
    double m_shownPoint = -1;
    QString m_source;
};
