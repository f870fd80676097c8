#include "player/PlayerLoading.h"

#include "converter/Picture.h"
#include "core/MediaApp.h"
#include "engine/PostGuard.h"
#include "platform/RecentFiles.h"
#include "playback/MediaPlayerSettings.h"
#include "playback/PlayerEngine.h"
#include "player/MediaPlayerModel.h"
#include "player/PlayerAudioControls.h"
#include "player/PlayerContext.h"
#include "player/PlayerHistory.h"
#include "player/PlayerSeeking.h"
#include "player/PlayerStage.h"
#include "player/PlayerStepping.h"
#include "player/PlayerTracks.h"
#include "player/PlayerWindowState.h"
#include "ui/SymbolIcons.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <cmath>

namespace {

QString upperExtension(const MediaEntry &entry, const QString &none)
{
    const QString suffix = QFileInfo(entry.name).suffix();
    return suffix.isEmpty() ? none : suffix.toUpper();
}

// The bundled note symbol, for songs without a picture of their own.
QImage noteSymbol()
{
    QByteArray svg = SymbolImageProvider::tinted(QStringLiteral("music.note"), QStringLiteral("white"));
    QBuffer buffer(&svg);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(QSize(512, 512));
    return reader.read();
}

// The longest side a picture is decoded at: beyond what any screen shows.
constexpr int pictureLimit = 8192;

// Qt's readers first; what they cannot decode (HEIC, among others) through libvips,
// as the converter reads it.
QImage readPicture(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (!image.isNull())
        return image;
    if (const auto picture = Picture::scaled(path, pictureLimit, false))
        return picture->toImage();
    return {};
}

// The system's icon for the file's type, drawn large; null when the theme has none.
QImage typeIcon(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    return icon.isNull() ? QImage() : icon.pixmap(512).toImage();
}

}  // namespace

PlayerLoading::PlayerLoading(PlayerContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_guard(std::make_shared<PostGuard>(this)), m_resumeTimer(new QTimer(this))
{
    m_resumeTimer->setSingleShot(true);
    m_resumeTimer->setInterval(context.services.timing.resumePoll);
}

PlayerLoading::~PlayerLoading()
{
    m_guard->detach();
}

bool PlayerLoading::isCurrent(const MediaEntry &entry) const
{
    const auto current = m_context.model->entry();
    return !m_context.closed && current && *current == entry;
}

void PlayerLoading::load()
{
    tearDown();
    MediaPlayerModel &model = *m_context.model;
    PlayerStage *stage = m_context.stage;
    const auto entry = model.entry();
    if (!entry)
        return;
    if (entry->url.isLocalFile()) {
        // Every file shown joins the desktop's recent files, not only those handed over.
        const QString path = entry->url.toLocalFile();
        RecentFiles::add(path, QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name());
    }
    model.setKind(entry->kind);
    model.setFailed(std::nullopt);
    showSongTags();
    model.setCurrent(0);
    model.setDuration(0);
    if (stage)
        stage->resetZoom(false);
    model.setRotation(m_context.settings->rotation(entry->key));
    if (stage) {
        stage->setRotation(model.rotation(), false);
        stage->setTitle(entry->name, model.position());
    }

    if (entry->kind == PlayerMediaKind::image) {
        model.setPlaying(false);
        loadPicture(*entry);
        if (model.slideshow())
            m_context.stepping->scheduleSlide();
        m_context.window->showControls();
        return;
    }
    if (entry->local && m_context.services.conversionAvailable() && PlaybackTranscoder::needsConversion(entry->url))
        playConverted(*entry);
    else
        startPlayer(entry->url, *entry, true, std::nullopt);
    m_context.window->showControls();
}

void PlayerLoading::loadPicture(const MediaEntry &entry)
{
    const quint64 generation = m_context.generation;
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        pictureDecoded(generation, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(readPicture, entry.url.toLocalFile()));
}

void PlayerLoading::pictureDecoded(quint64 generation, const QImage &image)
{
    if (generation != m_context.generation || m_context.closed)
        return;
    if (image.isNull()) {
        if (m_context.stage)
            m_context.stage->show(QImage(), false);
        m_context.model->setFailed(QStringLiteral("This picture couldn't be opened."));
        return;
    }
    if (m_context.stage)
        m_context.stage->show(image, false);
    m_context.window->sizeWindow(image.size());
}

void PlayerLoading::playConverted(const MediaEntry &entry)
{
    m_context.model->setPreparing(
        QStringLiteral("Getting this %1 ready…").arg(upperExtension(entry, QStringLiteral("file"))));
    m_transcoder = m_context.services.makeTranscoder();
    PlaybackTranscoder *source = m_transcoder.get();
    source->start(entry.url.toLocalFile(), [this, entry, source](const PlaybackTranscoder::Result &result) {
        transcoderDone(entry, source, result);
    });
}

void PlayerLoading::transcoderDone(const MediaEntry &entry, PlaybackTranscoder *source,
                                   const PlaybackTranscoder::Result &result)
{
    if (!isCurrent(entry) || m_transcoder.get() != source)
        return;
    MediaPlayerModel &model = *m_context.model;
    model.setPreparing(std::nullopt);
    if (const auto *error = std::get_if<ConvertError>(&result)) {
        model.setFailed(error->description());
        return;
    }
    const auto &ready = std::get<PlaybackTranscoder::Ready>(result);
    const std::optional<QUrl> stream = ready.stream();
    if (!stream) {
        model.setFailed(MediaApp::name() + QStringLiteral(" couldn't start its playback stream."));
        return;
    }
    startPlayer(*stream, entry, false, Known {ready.duration, ready.size, ready.converting, ready.playlist});
    if (ready.converting)
        m_context.window->showToast(QStringLiteral("Converting as it plays"));
}

void PlayerLoading::startPlayer(const QUrl &url, const MediaEntry &entry, bool fallback,
                                const std::optional<Known> &known)
{
    const MediaPlayerModel &model = *m_context.model;
    m_player = m_context.services.makeEngine(m_context.audio->effects());
    PlayerEngine *player = m_player.get();
    m_context.engine = player;
    player->setKeepPitch(model.keepPitch());
    player->setVolume(std::min(model.volume(), 1.0f));
    player->setMuted(model.muted());
    m_playing = entry;
    m_fallback = fallback;
    m_ready = false;
    m_known = known;
    if (known) {
        m_context.model->setDuration(known->duration);
        m_context.streamPlaylist = known->playlist;
        player->setStopWhen([playlist = known->playlist] { return PlaybackTranscoder::Ready::streamIdle(playlist); });
    } else {
        m_context.streamPlaylist.reset();
    }
    connectPlayer(player);

    if (entry.kind == PlayerMediaKind::audio) {
        showArtwork();
    } else if (m_context.stage) {
        m_context.stage->show(player);
        if (known && known->size)
            m_context.window->sizeWindow(*known->size);
    }
    player->open(url);
    m_context.tracks->attach(player, entry);
}

void PlayerLoading::connectPlayer(PlayerEngine *player)
{
    connect(player, &PlayerEngine::timeReport, this, &PlayerLoading::timeReport);
    connect(player, &PlayerEngine::endOfStream, this, &PlayerLoading::endOfItem);
    connect(player, &PlayerEngine::statusChanged, this, [this](PlayerEngine::Status status) {
        if (status == PlayerEngine::Status::Ready)
            playerReady();
        else if (status == PlayerEngine::Status::Failed)
            playerFailed();
    });
    connect(player, &PlayerEngine::coverImageChanged, this, &PlayerLoading::showArtwork);
    connect(player, &PlayerEngine::tagsChanged, this, &PlayerLoading::showSongTags);
    connect(player, &PlayerEngine::naturalSizeChanged, this, [this] {
        if (m_context.model->kind() == PlayerMediaKind::video && !m_known && m_player)
            m_context.window->sizeWindow(m_player->naturalSize());
    });
}

// A song's card names it even when its file says nothing: the title falls back to
// the file's name.
void PlayerLoading::showSongTags()
{
    MediaPlayerModel &model = *m_context.model;
    const auto entry = model.entry();
    if (!entry || entry->kind != PlayerMediaKind::audio) {
        model.setSongTags({}, {}, {});
        model.setSongArt({});
        return;
    }
    PlayerEngine::Tags tags;
    if (m_player && m_playing && *m_playing == *entry)
        tags = m_player->tags();
    const QString title = tags.title.isEmpty() ? QFileInfo(entry->name).completeBaseName() : tags.title;
    model.setSongTags(title, tags.artist, tags.album);
}

void PlayerLoading::showArtwork()
{
    if (!m_context.stage || !m_player || !m_playing || m_playing->kind != PlayerMediaKind::audio)
        return;
    QImage image;
    if (m_playing->local && !m_context.streamPlaylist) {
        image = m_player->coverImage();
        m_context.model->setSongArt({});
        if (!image.isNull())
            publishCover(image);
        else
            image = typeIcon(m_playing->url.toLocalFile());
    }
    if (image.isNull())
        image = noteSymbol();
    m_context.stage->show(image, true);
}

// The cover as a file the desktop's media panels show (MPRIS's art URL), in the
// cache under the song's key, written off the main thread.
void PlayerLoading::publishCover(const QImage &cover)
{
    const QString key = m_playing->key;
    const QString path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/covers/")
        + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".png");
    QThreadPool::globalInstance()->start([this, cover, path, key, guard = m_guard] {
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !cover.save(&file, "PNG") || !file.commit())
            return;
        guard->post([this, path, key] {
            if (m_playing && m_playing->key == key)
                m_context.model->setSongArt(QUrl::fromLocalFile(path));
        });
    });
}

// The engine has decoded the first frame or sample: the item can play.
void PlayerLoading::playerReady()
{
    if (m_ready || !m_player || !m_playing || !isCurrent(*m_playing))
        return;
    // Nothing decodable in it: not playable, whatever the pipeline thinks.
    if (!m_player->hasVideo() && !m_player->hasAudio()) {
        playerFailed();
        return;
    }
    m_ready = true;
    MediaPlayerModel &model = *m_context.model;
    const double loaded = m_player->duration();
    const double seconds = std::isfinite(loaded) && loaded > 0 ? loaded : (m_known ? m_known->duration : 0);
    if (seconds > 0 && !(m_known && m_known->duration > 0))
        model.setDuration(seconds);

    const bool tapped = m_player->hasAudio();
    model.setEffectsAvailable(tapped);
    if (!tapped && model.volume() > 1) {
        model.setVolume(1);
        m_context.audio->apply();
    }
    if (model.kind() == PlayerMediaKind::video && !m_known)
        m_context.window->sizeWindow(m_player->naturalSize());
    resumeOrPlay();
}

void PlayerLoading::playerFailed()
{
    if (!m_player || !m_playing || !isCurrent(*m_playing))
        return;
    const MediaEntry entry = *m_playing;
    if (m_fallback && entry.local && m_context.services.conversionAvailable()) {
        releasePlayer();
        playConverted(entry);
        return;
    }
    m_context.model->setFailed(
        MediaApp::name()
        + QStringLiteral(" can't play this file. (%1 couldn't be read.)").arg(upperExtension(entry, QString())));
}

void PlayerLoading::resumeOrPlay()
{
    const MediaPlayerSettings &settings = *m_context.settings;
    const auto stored = settings.resumePosition(m_playing->key);
    if (settings.resume() && stored && *stored < m_context.model->duration() - 10) {
        const double position = *stored;
        const bool rewrapped = m_known && !m_known->converting;
        if (rewrapped && PlaybackTranscoder::available(m_known->playlist) < position + 4) {
            waitForConversion(position, 0);
            return;
        }
        finishResume(position);
        return;
    }
    // A converted stream may open at its newest segments: from the start, in one seek.
    playAtRate(m_known ? std::optional<double>(0) : std::nullopt);
}

// A rewrapped stream usually overtakes playback within seconds: wait for it to
// reach the resume point rather than starting over.
void PlayerLoading::waitForConversion(double position, int waited)
{
    const bool reached = PlaybackTranscoder::available(m_known->playlist) >= position + 4;
    const PlayerTiming &timing = m_context.services.timing;
    if (reached || waited >= timing.resumeWait) {
        m_context.model->setPreparing(std::nullopt);
        finishResume(position);
        return;
    }
    m_context.model->setPreparing(
        QStringLiteral("Getting ready to continue at %1…").arg(PlayerSeeking::clock(position)));
    const quint64 generation = m_context.generation;
    m_resumeTimer->disconnect();
    connect(m_resumeTimer, &QTimer::timeout, this, [this, position, waited, generation] {
        if (generation != m_context.generation || !m_player)
            return;
        waitForConversion(position, waited + m_context.services.timing.resumePoll);
    });
    m_resumeTimer->start();
}

void PlayerLoading::finishResume(double position)
{
    const QString at = PlayerSeeking::clock(position);
    if (m_known && PlaybackTranscoder::available(m_known->playlist) < position + 4) {
        m_context.window->showToast(QStringLiteral("Starting from the beginning: not converted up to %1 yet").arg(at));
        // Offered again next time, unless playback passes it or the user moves.
        m_heldResume = position;
        playAtRate(0);
    } else {
        m_context.window->showToast(QStringLiteral("Resumed at %1").arg(at));
        playAtRate(position);
    }
}

void PlayerLoading::playAtRate(std::optional<double> from)
{
    if (from)
        m_player->playFrom(*from, m_context.model->rate());
    else
        m_player->setRate(m_context.model->rate());
    m_context.model->setPlaying(true);
    m_started = true;
    emit itemStarted();
}

void PlayerLoading::timeReport(double seconds)
{
    if (!m_player || m_context.seeking->scrubbing())
        return;
    MediaPlayerModel &model = *m_context.model;
    model.setCurrent(std::isfinite(seconds) ? seconds : 0);
    const double length = m_player->duration();
    // A stream still being converted reports only its converted part; keep the source's length.
    if (std::isfinite(length) && length > 0 && !(m_known && m_known->duration > 0))
        model.setDuration(length);
    model.setPlaying(m_player->isPlaying());
}

void PlayerLoading::endOfItem()
{
    if (!m_player)
        return;
    MediaPlayerModel &model = *m_context.model;
    const QString action = m_context.settings->endAction();
    if (action == QLatin1String("repeat")) {
        m_player->playFrom(0, model.rate());
        model.setPlaying(true);
        return;
    }
    if (action != QLatin1String("stop") && model.index() + 1 < model.count()) {
        m_context.stepping->step(+1);
        return;
    }
    model.setPlaying(false);
    m_context.window->showControls();
}

void PlayerLoading::tearDown()
{
    // Before it started, an item's position is only where it would have begun: it
    // must not replace the place stored for it.
    if (m_player && m_playing && m_started) {
        double seconds = m_player->position();
        if (m_heldResume && !m_context.seeking->moved() && seconds < *m_heldResume)
            seconds = *m_heldResume;
        const double duration = m_context.model->duration();
        if (m_playing->kind == PlayerMediaKind::video && m_context.settings->resume())
            m_context.settings->saveResume(m_playing->key, seconds, duration);
        if (m_playing->kind != PlayerMediaKind::image) {
            PlayerHistory *history = m_context.services.history;
            (history ? *history : PlayerHistory::current()).note(*m_playing, seconds, duration);
        }
    }
    ++m_context.generation;
    if (m_transcoder) {
        m_transcoder->stop();
        m_transcoder.reset();
    }
    m_context.model->setPreparing(std::nullopt);
    releasePlayer();
    m_context.streamPlaylist.reset();
    m_known.reset();
    m_playing.reset();
    m_started = false;
    m_heldResume.reset();
    m_context.stepping->stopSlides();
    m_resumeTimer->stop();
    m_context.seeking->reset();
}

void PlayerLoading::releasePlayer()
{
    if (!m_player)
        return;
    if (m_context.stage && m_context.model->kind() != PlayerMediaKind::audio)
        m_context.stage->show(static_cast<PlayerEngine *>(nullptr));
    m_context.tracks->detach();
    m_player->disconnect(this);
    m_player->pause();
    m_player->close();
    // It may be inside one of its own signals right now.
    m_player.release()->deleteLater();
    m_context.engine = nullptr;
    m_ready = false;
}
