/*
 * Exposes an MprisPlayer on D-Bus through two adaptors, one for the root interface and one for the
 * player interface, both created as children of the service and exported by start. The adaptors'
 * getters and slots forward to the service, which reads from or drives the current player and,
 * with none set, reports a stopped player with no playback capabilities. The owner calls
 * setPlayer, refresh and seeked as state changes; refresh compares a fresh property snapshot with
 * the last published one and signals only the keys that differ. Opening files and quitting go to
 * the hooks, as does raising when no player is set.
 */
#include "platform/MprisService.h"

#include "core/MediaApp.h"

#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusMetaType>

#include <algorithm>
#include <cmath>

namespace {

const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString noTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// Stopped shares the return after the switch, so each enum value yields one of the three MPRIS
// status names.
QString statusName(MprisPlayer::Status status)
{
    switch (status) {
    case MprisPlayer::Status::playing:
        return QStringLiteral("Playing");
    case MprisPlayer::Status::paused:
        return QStringLiteral("Paused");
    case MprisPlayer::Status::stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

}  // namespace

// org.mpris.MediaPlayer2: the application itself.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool Fullscreen READ no)
    Q_PROPERTY(bool CanSetFullscreen READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ mimeTypes)

public:
    // Parenting to the service is what attaches the adaptor to the service's object; it lives and
    // dies with it.
    explicit MprisRootAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), m_service(service) {}

    bool yes() const { return true; }
    bool no() const { return false; }
    QString identity() const { return MediaApp::name(); }
    QString desktopEntry() const { return MediaApp::desktopEntry(); }
    QStringList schemes() const { return {QStringLiteral("file")}; }
    QStringList mimeTypes() const
    {
        return {QStringLiteral("video/mp4"),       QStringLiteral("video/x-matroska"), QStringLiteral("video/webm"),
                QStringLiteral("video/quicktime"), QStringLiteral("audio/mpeg"),       QStringLiteral("audio/flac"),
                QStringLiteral("audio/ogg"),       QStringLiteral("audio/mp4"),        QStringLiteral("image/jpeg"),
                QStringLiteral("image/png")};
    }

public slots:
    void Raise() { m_service->raise(); }
    void Quit() { m_service->quit(); }

private:
    MprisService *m_service;
};

// org.mpris.MediaPlayer2.Player: the active player.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ hasPlayer)
    Q_PROPERTY(bool CanPause READ hasPlayer)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayerAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), m_service(service) {}

    // These getters read from a freshly built playerProperties map, so a direct property Get
    // answers with the same values and defaults that refresh publishes.
    QString playbackStatus() const { return value("PlaybackStatus").toString(); }
    double rate() const { return value("Rate").toDouble(); }
    QVariantMap metadata() const { return m_service->metadata(); }
    double volume() const { return value("Volume").toDouble(); }
    qlonglong position() const { return m_service->position(); }
    double minimumRate() const { return value("MinimumRate").toDouble(); }
    double maximumRate() const { return value("MaximumRate").toDouble(); }
    bool canGoNext() const { return value("CanGoNext").toBool(); }
    bool canGoPrevious() const { return value("CanGoPrevious").toBool(); }
    // The pointer converts to bool: play and pause are offered whenever a player is set, matching
    // CanPlay and CanPause in playerProperties.
    bool hasPlayer() const { return m_service->player(); }
    bool canSeek() const { return value("CanSeek").toBool(); }
    bool canControl() const { return true; }

    // Rates outside the player's own bounds are ignored rather than clamped: with a range of 0.25
    // to 4, a request for 8 changes nothing, and a request for 0 pauses instead of setting a rate.
    void setRate(double rate)
    {
        MprisPlayer *player = m_service->player();
        if (!player)
            return;
        if (rate == 0)  // the interface's way of asking for a pause
            player->pause();
        else if (rate >= player->minimumRate() && rate <= player->maximumRate())
            player->setRate(rate);
    }

    // NaN is refused before clamping because clamping would still yield NaN; other values are
    // pinned, so 1.5 becomes 1.0 and -0.2 becomes 0.
    void setVolume(double volume)
    {
        if (MprisPlayer *player = m_service->player(); player && !std::isnan(volume))
            player->setVolume(std::clamp(volume, 0.0, 1.0));
    }

public slots:
    void Next() { act(&MprisPlayer::canGoNext, &MprisPlayer::next); }
    void Previous() { act(&MprisPlayer::canGoPrevious, &MprisPlayer::previous); }
    void Pause() { act(nullptr, &MprisPlayer::pause); }
    void Play() { act(nullptr, &MprisPlayer::play); }
    void Stop() { act(nullptr, &MprisPlayer::stop); }
    // Toggles on the player's own status: playing pauses, while paused or stopped plays.
    void PlayPause()
    {
        if (MprisPlayer *player = m_service->player())
            player->status() == MprisPlayer::Status::playing ? player->pause() : player->play();
    }
    void Seek(qlonglong offset) { m_service->seekBy(offset); }
    void SetPosition(const QDBusObjectPath &track, qlonglong position) { m_service->setPosition(track, position); }
    void OpenUri(const QString &uri) { m_service->openUri(uri); }

signals:
    void Seeked(qlonglong position);

private:
    // Looks a property up by its D-Bus name; a name missing from the map yields an invalid
    // QVariant, which converts to 0 or false.
    QVariant value(const char *name) const { return m_service->playerProperties().value(QLatin1String(name)); }

    // A null permission runs the action whenever a player is set; otherwise the player's own check
    // must pass, so Next with no next item does nothing.
    void act(bool (MprisPlayer::*allowed)() const, void (MprisPlayer::*action)())
    {
        MprisPlayer *player = m_service->player();
        if (player && (!allowed || (player->*allowed)()))
            (player->*action)();
    }

    MprisService *m_service;
};

// A connection name that was never opened gives an unconnected placeholder; start replaces it with
// the bus it registers on.
MprisService::MprisService(Hooks hooks, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_bus(QStringLiteral("none"))
{
    // The adaptors are owned as Qt children and need no other reference; registerObject with
    // ExportAdaptors finds them through the object.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

MprisService::~MprisService()
{
    // Unregisters only after a successful start, in the reverse order of registration.
    if (m_started) {
        m_bus.unregisterObject(objectPath);
        m_bus.unregisterService(QString::fromLatin1(serviceName));
    }
}

bool MprisService::start(QDBusConnection bus)
{
    // A repeated start returns true without registering again; an unconnected bus returns false.
    if (m_started || !bus.isConnected())
        return m_started;
    // The object is registered before the name is claimed, and unregistered again if the name is
    // refused. m_published is seeded so that the first refresh reports only what changed after
    // start.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    if (!bus.registerService(QString::fromLatin1(serviceName))) {
        bus.unregisterObject(objectPath);
        return false;
    }
    m_bus = bus;
    m_started = true;
    m_published = playerProperties();
    return true;
}

void MprisService::setPlayer(MprisPlayer *player)
{
    m_player = player;
    refresh();
}

QDBusObjectPath MprisService::trackPath() const
{
    if (!m_player)
        return QDBusObjectPath(noTrack);
    // Hashing the id keeps whatever characters it holds out of the object path, and equal ids
    // always give equal paths, which setPosition relies on to tell the current track from another.
    const QByteArray digest = QCryptographicHash::hash(m_player->track().id.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDBusObjectPath(QStringLiteral("/com/zentrova/media/track/t") + QString::fromLatin1(digest));
}

QVariantMap MprisService::metadata() const
{
    QVariantMap map {{QStringLiteral("mpris:trackid"), QVariant::fromValue(trackPath())}};
    // With no player, only the NoTrack id is sent.
    if (!m_player)
        return map;
    const MprisPlayer::Track track = m_player->track();
    // Empty or invalid fields are left out rather than sent blank; a length of zero or less counts
    // as unknown and is omitted.
    if (track.length > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(track.length));
    if (!track.title.isEmpty())
        map.insert(QStringLiteral("xesam:title"), track.title);
    if (!track.artists.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), track.artists);
    if (!track.album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), track.album);
    if (track.url.isValid())
        map.insert(QStringLiteral("xesam:url"), QString::fromUtf8(track.url.toEncoded()));
    if (track.art.isValid())
        map.insert(QStringLiteral("mpris:artUrl"), QString::fromUtf8(track.art.toEncoded()));
    return map;
}

QVariantMap MprisService::playerProperties() const
{
    const MprisPlayer *p = m_player;
    // With no player: Stopped, rate and volume 1.0, and every capability false.
    return {{QStringLiteral("PlaybackStatus"), statusName(p ? p->status() : MprisPlayer::Status::stopped)},
            {QStringLiteral("Rate"), p ? p->rate() : 1.0},
            {QStringLiteral("Metadata"), metadata()},
            {QStringLiteral("Volume"), p ? p->volume() : 1.0},
            {QStringLiteral("MinimumRate"), p ? p->minimumRate() : 1.0},
            {QStringLiteral("MaximumRate"), p ? p->maximumRate() : 1.0},
            {QStringLiteral("CanGoNext"), p && p->canGoNext()},
            {QStringLiteral("CanGoPrevious"), p && p->canGoPrevious()},
            {QStringLiteral("CanPlay"), p != nullptr},
            {QStringLiteral("CanPause"), p != nullptr},
            {QStringLiteral("CanSeek"), p && p->canSeek()}};
}

qint64 MprisService::position() const
{
    // A negative position from the player is reported as 0, as is the position with no player.
    return m_player ? std::max<qint64>(m_player->position(), 0) : 0;
}

void MprisService::refresh()
{
    // Before start nothing is compared or stored, so m_published keeps the snapshot taken by
    // start.
    if (!m_started)
        return;
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    // A key goes into the signal only when its value differs from the one last published: if only
    // Volume moves from 0.5 to 0.7, the signal carries just Volume 0.7.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_published.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    m_published = now;
    // No signal is sent when nothing differs.
    if (!changed.isEmpty())
        emitChanged(playerInterface, changed);
}

void MprisService::seeked(qint64 position)
{
    // Ignored before start, like refresh.
    if (!m_started)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, playerInterface, QStringLiteral("Seeked"));
    signal << qlonglong(position);
    m_bus.send(signal);
}

void MprisService::emitChanged(const QString &interface, const QVariantMap &changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // PropertiesChanged carries the interface name, the changed values and a list of invalidated
    // names, left empty here because every change is sent with its value.
    signal << interface << changed << QStringList();
    m_bus.send(signal);
}

void MprisService::seekBy(qint64 offset)
{
    if (!m_player || !m_player->canSeek())
        return;
    const qint64 length = m_player->track().length;
    // The offset is relative and the target never drops below 0: at 50 s, an offset of -80 s seeks
    // to 0. With a 60 s track, +20 s gives 70 s, past the length, so playback moves to the next
    // item if there is one and otherwise nothing happens. A length of 0 skips the end check.
    const qint64 target = std::max<qint64>(m_player->position() + offset, 0);
    // Past the end is the next item's business, as the interface says.
    if (length > 0 && target > length) {
        if (m_player->canGoNext())
            m_player->next();
        return;
    }
    m_player->seekTo(target);
}

void MprisService::setPosition(const QDBusObjectPath &track, qint64 position)
{
    // Refused silently when seeking is off, when the track id is not the current track's, or when
    // the position is negative. A position past a known length is refused too, without skipping
    // ahead.
    if (!m_player || !m_player->canSeek() || track != trackPath() || position < 0)
        return;
    const qint64 length = m_player->track().length;
    if (length > 0 && position > length)
        return;
    m_player->seekTo(position);
}

void MprisService::openUri(const QString &uri)
{
    const QUrl url(uri);
    // Only file URLs with a local path are passed on. The error reply goes only to calls that came
    // over D-Bus, since only those have a message to answer.
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::NotSupported, QStringLiteral("Only local files can be opened."));
        return;
    }
    // Without an open hook, a valid file is dropped.
    if (m_hooks.open)
        m_hooks.open(url);
}

void MprisService::quit()
{
    if (m_hooks.quit)
        m_hooks.quit();
}

void MprisService::raise()
{
    // The player's own window comes first; the hook covers the case with no player.
    if (m_player)
        m_player->raise();
    else if (m_hooks.raise)
        m_hooks.raise();
}

#include "MprisService.moc"
