/*
 * Holds one player window's shown state as properties that emit their change signal only when the
 * value really changes, most of them through assign(). The file list and index together give the
 * current entry, its name, whether it is local and the "n of m" position. The failure and
 * preparing texts together give the card, which is recomputed whenever either of them changes.
 */
#include "player/MediaPlayerModel.h"

MediaPlayerModel::MediaPlayerModel(QObject *parent) : QObject(parent)
{
    // The card has no setter: it follows these two signals, so setting either text updates it.
    connect(this, &MediaPlayerModel::preparingChanged, this, &MediaPlayerModel::updateCard);
    connect(this, &MediaPlayerModel::failedChanged, this, &MediaPlayerModel::updateCard);
}

MediaPlayerModel::Kind MediaPlayerModel::shownKind() const
{
    switch (m_kind) {
    case PlayerMediaKind::video:
        return Kind::Video;
    case PlayerMediaKind::audio:
        return Kind::Audio;
    case PlayerMediaKind::image:
        return Kind::Image;
    }
    // Reached only for a value outside the three kinds, which is then shown as video.
    return Kind::Video;
}

MediaPlayerModel::Card MediaPlayerModel::card() const
{
    // A failure wins over preparing: both texts set gives Failure, only preparing gives Preparing,
    // neither gives None.
    if (!failedText().isEmpty())
        return Card::Failure;
    return preparingText().isEmpty() ? Card::None : Card::Preparing;
}

void MediaPlayerModel::updateCard()
{
    const Card now = card();
    if (now == m_card)
        return;
    m_card = now;
    emit cardChanged();
}

// Shared by the simple setters: it compares with ==, so QString, optional and list values emit
// only on a real change, and a field and its signal are paired by the caller.
template <typename T> void MediaPlayerModel::assign(T &field, const T &value, void (MediaPlayerModel::*notify)())
{
    if (field == value)
        return;
    field = value;
    emit(this->*notify)();
}

std::optional<MediaEntry> MediaPlayerModel::entry() const
{
    // An index outside the list, a negative one included, gives no entry rather than reading out
    // of range.
    if (m_index < 0 || m_index >= m_files.size())
        return std::nullopt;
    return m_files.at(m_index);
}

QString MediaPlayerModel::position() const
{
    // A single file or an empty list shows no position; index 2 of 5 files reads "3 of 5".
    if (m_files.size() < 2)
        return {};
    return QStringLiteral("%1 of %2").arg(m_index + 1).arg(m_files.size());
}

QString MediaPlayerModel::entryName() const
{
    const auto current = entry();
    return current ? current->name : QString();
}

bool MediaPlayerModel::entryLocal() const
{
    const auto current = entry();
    return current && current->local;
}

void MediaPlayerModel::setFiles(const QList<MediaEntry> &files)
{
    if (m_files == files)
        return;
    m_files = files;
    // The position depends on both count and index, so setFiles and setIndex each emit
    // positionChanged too.
    emit filesChanged();
    emit positionChanged();
}

void MediaPlayerModel::setIndex(int index)
{
    if (m_index == index)
        return;
    m_index = index;
    emit indexChanged();
    emit positionChanged();
}

void MediaPlayerModel::setKind(PlayerMediaKind kind)
{
    assign(m_kind, kind, &MediaPlayerModel::kindChanged);
}
void MediaPlayerModel::setPlaying(bool playing)
{
    assign(m_playing, playing, &MediaPlayerModel::playingChanged);
}
void MediaPlayerModel::setCurrent(double seconds)
{
    assign(m_current, seconds, &MediaPlayerModel::currentChanged);
}
void MediaPlayerModel::setDuration(double seconds)
{
    assign(m_duration, seconds, &MediaPlayerModel::durationChanged);
}
void MediaPlayerModel::setVolume(float volume)
{
    assign(m_volume, volume, &MediaPlayerModel::volumeChanged);
}
void MediaPlayerModel::setMuted(bool muted)
{
    assign(m_muted, muted, &MediaPlayerModel::mutedChanged);
}
void MediaPlayerModel::setRate(float rate)
{
    assign(m_rate, rate, &MediaPlayerModel::rateChanged);
}
void MediaPlayerModel::setZoom(double zoom)
{
    assign(m_zoom, zoom, &MediaPlayerModel::zoomChanged);
}
void MediaPlayerModel::setControlsVisible(bool visible)
{
    assign(m_controlsVisible, visible, &MediaPlayerModel::controlsVisibleChanged);
}
void MediaPlayerModel::setFullScreen(bool on)
{
    assign(m_fullScreen, on, &MediaPlayerModel::fullScreenChanged);
}
void MediaPlayerModel::setSlideshow(bool on)
{
    assign(m_slideshow, on, &MediaPlayerModel::slideshowChanged);
}
void MediaPlayerModel::setToast(const std::optional<QString> &text)
{
    assign(m_toast, text, &MediaPlayerModel::toastChanged);
}
void MediaPlayerModel::setFailed(const std::optional<QString> &text)
{
    assign(m_failed, text, &MediaPlayerModel::failedChanged);
}
void MediaPlayerModel::setPreparing(const std::optional<QString> &text)
{
    assign(m_preparing, text, &MediaPlayerModel::preparingChanged);
}
void MediaPlayerModel::setRotation(int degrees)
{
    assign(m_rotation, degrees, &MediaPlayerModel::rotationChanged);
}
void MediaPlayerModel::setShowAdjust(bool open)
{
    assign(m_showAdjust, open, &MediaPlayerModel::showAdjustChanged);
}
void MediaPlayerModel::setEqOn(bool on)
{
    assign(m_eqOn, on, &MediaPlayerModel::eqOnChanged);
}
void MediaPlayerModel::setEqBands(const QList<float> &bands)
{
    assign(m_eqBands, bands, &MediaPlayerModel::eqBandsChanged);
}
void MediaPlayerModel::setEqPreset(const QString &name)
{
    assign(m_eqPreset, name, &MediaPlayerModel::eqPresetChanged);
}
void MediaPlayerModel::setKeepPitch(bool on)
{
    assign(m_keepPitch, on, &MediaPlayerModel::keepPitchChanged);
}
void MediaPlayerModel::setEffectsAvailable(bool available)
{
    assign(m_effectsAvailable, available, &MediaPlayerModel::effectsAvailableChanged);
}
void MediaPlayerModel::setSongTags(const QString &title, const QString &artist, const QString &album)
{
    // The three tags change as one: any difference emits a single songTagsChanged, and none is
    // emitted when all three match.
    if (title == m_songTitle && artist == m_songArtist && album == m_songAlbum)
        return;
    m_songTitle = title;
    m_songArtist = artist;
    m_songAlbum = album;
    emit songTagsChanged();
}

void MediaPlayerModel::setSongArt(const QUrl &art)
{
    if (art == m_songArt)
        return;
    // Art shares songTagsChanged with the text tags, so a view that follows the tags also sees new
    // art.
    m_songArt = art;
    emit songTagsChanged();
}
