/*
 * Connects the desktop media-control service to whichever player window should answer it. Each
 * controller the MediaPlayer reports is hooked once, so that starting an item or beginning to play
 * makes that window active through follow. follow swaps the set of model connections, resets the
 * position baseline and registers this object with the service. The getters read the active
 * window's model, and the actions go through its controller; they do nothing when no window is
 * active or the action isn't possible. positionReported compares each position change with where
 * steady play would be and announces only jumps.
 */
#include "player/PlayerMpris.h"

#include "platform/MprisService.h"
#include "playback/MediaPlayerSettings.h"
#include "player/MediaPlayer.h"
#include "player/MediaPlayerController.h"
#include "player/MediaPlayerModel.h"

#include <cmath>

namespace {

// The service speaks in microseconds; model seconds are multiplied by this on the way out and
// divided by it on the way in.
constexpr double microseconds = 1e6;
// A report further than this from where steady playing would be is a jump.
constexpr double jumpSeconds = 1.5;

}  // namespace

PlayerMpris::PlayerMpris(MediaPlayer &player, MprisService &service, std::function<void()> raise, QObject *parent)
    : QObject(parent), m_player(player), m_service(service), m_raise(std::move(raise))
{
    connect(&m_player, &MediaPlayer::controllersChanged, this, &PlayerMpris::controllersChanged);
    // Run once here so that windows already open are hooked and one of them becomes active.
    controllersChanged();
}

PlayerMpris::~PlayerMpris()
{
    // Clears the service only if it still points here, so another registered player is left alone.
    if (m_service.player() == this)
        m_service.setPlayer(nullptr);
}

void PlayerMpris::controllersChanged()
{
    const QList<MediaPlayerController *> open = m_player.controllers();
    for (MediaPlayerController *controller : open) {
        // m_hooked keeps a controller from getting its connections twice when the list changes
        // again; the destroyed handler removes it, so a new object at a reused address is hooked
        // afresh.
        if (m_hooked.contains(controller))
            continue;
        m_hooked.insert(controller);
        connect(controller, &QObject::destroyed, this, [this, controller] { m_hooked.remove(controller); });
        // A window that starts an item or begins playing becomes the one the keys drive.
        connect(controller, &MediaPlayerController::itemStarted, this, [this, controller] { follow(controller); });
        connect(controller->model(), &MediaPlayerModel::playingChanged, this, [this, controller] {
            if (controller->model()->playing())
                follow(controller);
        });
    }
    // The active window is replaced only when none is set or it has closed; the last listed one
    // takes over, or none, which empties the service.
    if (!m_active || !open.contains(m_active.data()))
        follow(open.isEmpty() ? nullptr : open.last());
}

void PlayerMpris::follow(MediaPlayerController *controller)
{
    // Nothing changes for the same non-null controller, or for null when the service is already
    // empty; null with this still registered goes on so the service gets cleared.
    if (controller == m_active && (controller || !m_service.player()))
        return;
    // Drops the previous window's model connections so its changes no longer refresh the service.
    for (const QMetaObject::Connection &c : std::as_const(m_watching))
        disconnect(c);
    m_watching.clear();
    m_active = controller;
    if (!controller) {
        m_service.setPlayer(nullptr);
        return;
    }
    const MediaPlayerModel *model = controller->model();
    for (auto changed :
         {&MediaPlayerModel::playingChanged, &MediaPlayerModel::durationChanged, &MediaPlayerModel::volumeChanged,
          &MediaPlayerModel::rateChanged, &MediaPlayerModel::indexChanged, &MediaPlayerModel::filesChanged,
          &MediaPlayerModel::songTagsChanged})
        m_watching << connect(model, changed, this, [this] { m_service.refresh(); });
    m_watching << connect(model, &MediaPlayerModel::currentChanged, this, &PlayerMpris::positionReported);
    // New baseline for jump detection; otherwise the first report would be measured against
    // another window's position.
    m_lastPosition = model->current();
    m_sinceLast.start();
    m_service.setPlayer(this);
}

// Clients follow a steady advance by themselves; only a jump is announced.
void PlayerMpris::positionReported()
{
    const MediaPlayerModel *model = m_active->model();
    const double now = model->current();
    // Example: last 10 s, playing at rate 2, 500 ms elapsed gives 11 s expected; a report of 11.2
    // s passes quietly, 13 s is announced. While paused the expectation stays at the last
    // position.
    const double expected = m_lastPosition + (model->playing() ? m_sinceLast.elapsed() / 1000.0 * model->rate() : 0);
    if (std::abs(now - expected) > jumpSeconds)
        m_service.seeked(qint64(now * microseconds));
    m_lastPosition = now;
    m_sinceLast.restart();
}

MprisPlayer::Status PlayerMpris::status() const
{
    if (!m_active)
        return Status::stopped;
    return m_active->model()->playing() ? Status::playing : Status::paused;
}

MprisPlayer::Track PlayerMpris::track() const
{
    Track track;
    if (!m_active)
        return track;
    const MediaPlayerModel *model = m_active->model();
    if (const std::optional<MediaEntry> entry = model->entry()) {
        track.id = entry->key;
        track.title = entry->name;
        track.url = entry->url;
    }
    // A song goes by what its tags say, as its cover card shows it.
    if (!model->songTitle().isEmpty())
        track.title = model->songTitle();
    if (!model->songArtist().isEmpty())
        track.artists = {model->songArtist()};
    track.album = model->songAlbum();
    track.art = model->songArt();
    // An unknown or negative duration is reported as zero length.
    track.length = qint64(std::max(model->duration(), 0.0) * microseconds);
    return track;
}

qint64 PlayerMpris::position() const
{
    return m_active ? qint64(m_active->model()->current() * microseconds) : 0;
}

double PlayerMpris::volume() const
{
    return m_active ? m_active->model()->volume() : 1.0;
}

double PlayerMpris::rate() const
{
    return m_active ? m_active->model()->rate() : 1.0;
}

double PlayerMpris::minimumRate() const
{
    return MediaPlayerSettings::rates().first();
}

double PlayerMpris::maximumRate() const
{
    return MediaPlayerSettings::rates().last();
}

bool PlayerMpris::canGoNext() const
{
    return m_active && m_active->model()->index() + 1 < m_active->model()->count();
}

bool PlayerMpris::canGoPrevious() const
{
    return m_active && m_active->model()->index() > 0;
}

bool PlayerMpris::canSeek() const
{
    return m_active && m_active->model()->duration() > 0;
}

void PlayerMpris::play()
{
    if (m_active && !m_active->model()->playing())
        m_active->togglePlay();
}

void PlayerMpris::pause()
{
    if (m_active && m_active->model()->playing())
        m_active->togglePlay();
}

// The window stays open, so status reads paused afterwards, not stopped; the rewind happens only
// when the duration is known.
void PlayerMpris::stop()
{
    pause();
    if (canSeek())
        m_active->seekTo(0);
}

void PlayerMpris::next()
{
    if (canGoNext())
        m_active->step(1);
}

void PlayerMpris::previous()
{
    if (canGoPrevious())
        m_active->step(-1);
}

void PlayerMpris::seekTo(qint64 position)
{
    if (canSeek())
        m_active->seekTo(double(position) / microseconds);
}

void PlayerMpris::setVolume(double volume)
{
    if (m_active)
        m_active->setVolume(float(volume), true);
}

void PlayerMpris::setRate(double rate)
{
    if (m_active)
        m_active->setRate(float(rate));
}

void PlayerMpris::raise()
{
    if (m_raise)
        m_raise();
}
