/*
 * Builds one player window's logic. The controller fills a shared PlayerContext with the model,
 * the settings, the completed services and five parts, then hands each view or stage command to
 * the part that owns it. Its life runs constructor, setStage(), start() and windowWillClose(),
 * which tears loading down once, marks the context closed and runs onClose. The destructor deletes
 * any stage child first, then the parts in reverse order of making. It also starts the seek
 * preview strip once a local video's clock moves.
 */
#include "player/MediaPlayerController.h"

#include "core/WindowsSettings.h"
#include "engine/FFmpeg.h"
#include "playback/MediaPlayerSettings.h"
#include "playback/PlayerEngine.h"
#include "player/PlayerAudioControls.h"
#include "player/PlayerConvert.h"
#include "player/PlayerLoading.h"
#include "player/PlayerSeeking.h"
#include "player/PlayerStage.h"
#include "player/PlayerStepping.h"
#include "player/PlayerTracks.h"
#include "player/PlayerWindowState.h"
#include "player/SeekPreview.h"

#include <utility>

PlayerServices PlayerServices::standard()
{
    PlayerServices services;
    // Each engine gets the shared audio effects.
    services.makeEngine = [](std::shared_ptr<PlayerAudioEffects> effects) {
        return std::make_unique<PlayerEngine>(std::move(effects));
    };
    services.makeTranscoder = [] { return std::make_unique<PlaybackTranscoder>(); };
    services.conversionAvailable = [] { return FFmpeg::available(); };
    return services;
}

// Fills each missing factory from standard(), so a caller can override just one; with all three
// set the copy returns as is and standard() is never built.
PlayerServices PlayerServices::completed() const
{
    PlayerServices services = *this;
    if (services.makeEngine && services.makeTranscoder && services.conversionAvailable)
        return services;
    const PlayerServices standard = PlayerServices::standard();
    if (!services.makeEngine)
        services.makeEngine = standard.makeEngine;
    if (!services.makeTranscoder)
        services.makeTranscoder = standard.makeTranscoder;
    if (!services.conversionAvailable)
        services.conversionAvailable = standard.conversionAvailable;
    return services;
}

// The parts are made in the order they need each other: the window state first
// (everyone shows toasts), the audio before any engine is made.
MediaPlayerController::MediaPlayerController(const QList<MediaEntry> &entries, int index, MediaPlayerSettings &settings,
                                             Services services, QObject *parent)
    : QObject(parent), m_model(new MediaPlayerModel(this)),
      m_preview(new SeekPreview([&settings] { return settings.seekPreviews(); }, {}, this))
{
    m_context.model = m_model;
    m_context.settings = &settings;
    m_context.services = services.completed();
    // Lets any part end the window through the same once-only path the stage uses.
    m_context.close = [this] { windowWillClose(); };
    m_context.window = new PlayerWindowState(m_context, this);
    m_context.audio = new PlayerAudioControls(m_context, this);
    m_context.seeking = new PlayerSeeking(m_context, this);
    m_context.stepping = new PlayerStepping(m_context, this);
    m_context.tracks = new PlayerTracks(m_context, this);
    m_context.loading = new PlayerLoading(m_context, this);
    connect(m_context.loading, &PlayerLoading::itemStarted, this, &MediaPlayerController::itemStarted);
    // The skip buttons' symbols and tooltips follow a change made in Settings.
    connect(&settings.windows(), &WindowsSettings::revisionChanged, this, &MediaPlayerController::skipLengthChanged);
    // Runs before setFiles and setIndex, so the filesChanged and indexChanged those emit already
    // reach the preview.
    followPreview();
    m_model->setFiles(entries);
    m_model->setIndex(index);
}

// The strip is built once the item shows its first frame (its clock moves), not
// while it loads; a converted item's strip comes from its source file.
void MediaPlayerController::followPreview()
{
    const auto itemChanged = [this] {
        const std::optional<MediaEntry> entry = m_model->entry();
        // Only a local video file gets a strip; another kind, a stream or no entry clears the item
        // with an empty path.
        const bool video = entry && entry->kind == PlayerMediaKind::video && entry->url.isLocalFile();
        m_preview->setItem(video ? entry->url.toLocalFile() : QString());
    };
    connect(m_model, &MediaPlayerModel::indexChanged, m_preview, itemChanged);
    connect(m_model, &MediaPlayerModel::filesChanged, m_preview, itemChanged);
    // itemStarted arms the wait; the next currentChanged with a positive time starts the strip
    // with the model's duration, once per start.
    connect(m_context.loading, &PlayerLoading::itemStarted, this, [this] { m_previewWaits = true; });
    connect(m_model, &MediaPlayerModel::currentChanged, this, [this] {
        // A time above zero means the clock has moved, e.g. a first frame at 0.04 s; a change back
        // to 0 keeps waiting.
        if (m_previewWaits && m_model->current() > 0) {
            m_previewWaits = false;
            m_preview->begin(m_model->duration());
        }
    });
    connect(&m_context.settings->windows(), &WindowsSettings::revisionChanged, m_preview,
            &SeekPreview::settingsChanged);
}

MediaPlayerController::~MediaPlayerController()
{
    // A window made for this controller reads it, its model and its parts to its
    // end: it goes first, while they all stand.
    const QObjectList children = this->children();
    for (QObject *child : children) {
        if (dynamic_cast<PlayerStage *>(child))
            delete child;
    }
    m_context.stage = nullptr;  // gone with it: the tear-down below must not show on it
    // A window that closed already tore loading down, so it is not done twice.
    if (!m_context.closed)
        m_context.loading->tearDown();
    // Before the context they refer to goes.
    delete std::exchange(m_context.loading, nullptr);
    delete std::exchange(m_context.stepping, nullptr);
    delete std::exchange(m_context.tracks, nullptr);
    delete std::exchange(m_context.seeking, nullptr);
    delete std::exchange(m_context.audio, nullptr);
    // Window state was made first and goes last, the reverse of the constructor's order.
    delete std::exchange(m_context.window, nullptr);
}

void MediaPlayerController::setStage(PlayerStage *stage)
{
    // Not owned; cleared again on close and in the destructor, so nothing is shown on a window
    // that is gone.
    m_context.stage = stage;
}

void MediaPlayerController::start()
{
    // Audio settings are applied before load() starts the first item.
    applyAudio();
    load();
}

PlayerEngine *MediaPlayerController::player() const
{
    return m_context.loading->player();
}
PlaybackTranscoder *MediaPlayerController::transcoder() const
{
    return m_context.loading->transcoder();
}
const std::shared_ptr<PlayerAudioEffects> &MediaPlayerController::audio() const
{
    return m_context.audio->effects();
}

QString MediaPlayerController::clock(double seconds)
{
    return PlayerSeeking::clock(seconds);
}
double MediaPlayerController::longSkip() const
{
    // Read from the settings on each call, which is why skipLengthChanged follows the windows
    // settings' revision.
    return m_context.settings->longSkip();
}

void MediaPlayerController::windowWillClose()
{
    // Once only: a second call, from the stage or from a part through the context's close, returns
    // at once.
    if (m_context.closed)
        return;
    // Loading is torn down before the context is marked closed and the stage dropped; onClose then
    // lets the registry remove this controller and delete it later.
    m_context.loading->tearDown();
    m_context.window->stop();
    m_context.closed = true;
    m_context.stage = nullptr;
    if (onClose)
        onClose();
}

// --- what the views and the stage call, each handed to its part ---

void MediaPlayerController::load()
{
    m_context.loading->load();
}
void MediaPlayerController::step(int by)
{
    m_context.stepping->step(by);
}
void MediaPlayerController::togglePlay()
{
    m_context.stepping->togglePlay();
}
void MediaPlayerController::toggleSlideshow()
{
    m_context.stepping->toggleSlideshow();
}
void MediaPlayerController::trashCurrent()
{
    m_context.stepping->trashCurrent();
}
void MediaPlayerController::revealInFinder()
{
    m_context.stepping->revealInFinder();
}

void MediaPlayerController::convertCurrent()
{
    const auto entry = m_context.model->entry();
    // Only a local entry is sent; a stream from a server or no entry does nothing.
    if (entry && entry->local)
        PlayerConvert::send(entry->url);
}

void MediaPlayerController::showControls()
{
    m_context.window->showControls();
}
void MediaPlayerController::showToast(const QString &text)
{
    m_context.window->showToast(text);
}
void MediaPlayerController::refocus()
{
    m_context.window->refocus();
}
void MediaPlayerController::windowWillEnterFullScreen()
{
    m_context.window->windowWillEnterFullScreen();
}
void MediaPlayerController::windowWillExitFullScreen()
{
    m_context.window->windowWillExitFullScreen();
}
void MediaPlayerController::rotate(int by)
{
    m_context.window->rotate(by);
}
void MediaPlayerController::setRotation(int degrees)
{
    m_context.window->setRotation(degrees);
}
void MediaPlayerController::toggleFullScreen()
{
    m_context.window->toggleFullScreen();
}
void MediaPlayerController::resetZoom()
{
    m_context.window->resetZoom();
}
void MediaPlayerController::zoom(double factor)
{
    m_context.window->zoom(factor);
}
void MediaPlayerController::zoomChanged(double zoom)
{
    m_context.window->zoomChanged(zoom);
}

double MediaPlayerController::reachable(double seconds, double duration, double available, bool *limited)
{
    // The static form works on the numbers given; the member form below asks the seeking part,
    // which holds the current item's state.
    return PlayerSeeking::reachable(seconds, duration, available, limited);
}
double MediaPlayerController::reachable(double seconds)
{
    return m_context.seeking->reachable(seconds);
}
void MediaPlayerController::seekBy(double seconds)
{
    m_context.seeking->seekBy(seconds);
}
void MediaPlayerController::seekTo(double seconds)
{
    m_context.seeking->seekTo(seconds);
}
void MediaPlayerController::beginScrub()
{
    m_context.seeking->beginScrub();
}
void MediaPlayerController::scrub(double seconds)
{
    m_context.seeking->scrub(seconds);
}
void MediaPlayerController::endScrub()
{
    m_context.seeking->endScrub();
}
void MediaPlayerController::scrollSeek(double deltaX, double deltaY, bool precise, bool inverted)
{
    m_context.seeking->scrollSeek(deltaX, deltaY, precise, inverted);
}
void MediaPlayerController::frameStep(int frames)
{
    m_context.seeking->frameStep(frames);
}
bool MediaPlayerController::scrubbing() const
{
    return m_context.seeking->scrubbing();
}
bool MediaPlayerController::seekInFlight() const
{
    return m_context.seeking->seekInFlight();
}
std::optional<double> MediaPlayerController::pendingSeek() const
{
    return m_context.seeking->pendingSeek();
}

void MediaPlayerController::setVolume(float volume, bool announce)
{
    m_context.audio->setVolume(volume, announce);
}
void MediaPlayerController::toggleMute()
{
    m_context.audio->toggleMute();
}
void MediaPlayerController::setRate(float rate)
{
    m_context.audio->setRate(rate);
}
void MediaPlayerController::stepRate(bool faster)
{
    m_context.audio->stepRate(faster);
}
void MediaPlayerController::setKeepPitch(bool on)
{
    m_context.audio->setKeepPitch(on);
}
void MediaPlayerController::setEQ(bool on)
{
    m_context.audio->setEQ(on);
}
void MediaPlayerController::setEQBand(int index, float gain)
{
    m_context.audio->setEQBand(index, gain);
}
void MediaPlayerController::commitEQ()
{
    m_context.audio->commitEQ();
}
void MediaPlayerController::applyPreset(const QString &name)
{
    m_context.audio->applyPreset(name);
}
void MediaPlayerController::applyAudio()
{
    m_context.audio->apply();
}
