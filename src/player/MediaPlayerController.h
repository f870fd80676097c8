#pragma once

#include "media/MediaEntry.h"
#include "player/MediaPlayerModel.h"
#include "player/PlayerContext.h"
#include "player/PlayerTracks.h"
#include "player/SeekPreview.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class MediaPlayerSettings;
class PlayerAudioControls;
class PlayerAudioEffects;
class PlayerEngine;
class PlayerLoading;
class PlayerSeeking;
class PlayerStage;
class PlayerStepping;
class PlayerWindowState;

// One player window's logic, and what its views call. It holds the window's model
// and five parts with one job each, which share a PlayerContext: loading (and the
// conversion fallback), seeking and scrubbing, audio controls, stepping and the
// slideshow, and the window-facing state. It talks to its window only through
// PlayerStage, so it runs headless. Everything here runs on the main thread.
class MediaPlayerController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player registry")
    Q_PROPERTY(MediaPlayerModel *model READ model CONSTANT)
    Q_PROPERTY(PlayerTracks *tracks READ tracks CONSTANT)
    Q_PROPERTY(SeekPreview *preview READ preview CONSTANT)
    // The long skip in seconds, for views that show it.
    Q_PROPERTY(double skipLength READ longSkip NOTIFY skipLengthChanged)

public:
    using Timing = PlayerTiming;
    using Services = PlayerServices;

    // `settings` is the wiring code's; it outlives every player.
    MediaPlayerController(const QList<MediaEntry> &entries, int index, MediaPlayerSettings &settings, Services services,
                          QObject *parent = nullptr);
    ~MediaPlayerController() override;

    // The window, once built; the controller does not own it. start() applies the
    // audio settings and loads the first item.
    void setStage(PlayerStage *stage);
    PlayerStage *stage() const { return m_context.stage; }
    void start();

    // Called when the window is gone (after windowWillClose): remove from the registry.
    std::function<void()> onClose;

    MediaPlayerModel *model() const { return m_model; }
    MediaPlayerSettings &settings() const { return *m_context.settings; }
    PlayerEngine *player() const;
    PlaybackTranscoder *transcoder() const;
    std::optional<QString> streamPlaylist() const { return m_context.streamPlaylist; }
    const std::shared_ptr<PlayerAudioEffects> &audio() const;

    // The parts.
    PlayerLoading &loading() const { return *m_context.loading; }
    PlayerSeeking &seeking() const { return *m_context.seeking; }
    PlayerAudioControls &audioControls() const { return *m_context.audio; }
    PlayerStepping &stepping() const { return *m_context.stepping; }
    PlayerWindowState &windowState() const { return *m_context.window; }
    PlayerTracks *tracks() const { return m_context.tracks; }
    SeekPreview *preview() const { return m_preview; }

    // "0:00", "4:05", "1:02:03"; "0:00" when not finite.
    static QString clock(double seconds);
    // The long skip of the bar's buttons and the keys, in seconds.
    Q_INVOKABLE double longSkip() const;

    // --- item and list ---
    Q_INVOKABLE void load();
    Q_INVOKABLE void step(int by);
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void toggleSlideshow();
    Q_INVOKABLE void trashCurrent();
    Q_INVOKABLE void revealInFinder();
    // "Convert…": the file on show goes to the converter.
    Q_INVOKABLE void convertCurrent();
    Q_INVOKABLE void showControls();
    Q_INVOKABLE void showToast(const QString &text);
    Q_INVOKABLE void refocus();

    // --- window events ---
    void windowWillEnterFullScreen();
    void windowWillExitFullScreen();
    void windowWillClose();

    // --- commands on the current item ---
    static double reachable(double seconds, double duration, double available, bool *limited);
    double reachable(double seconds);
    Q_INVOKABLE void seekBy(double seconds);
    Q_INVOKABLE void seekTo(double seconds);
    Q_INVOKABLE void beginScrub();
    Q_INVOKABLE void scrub(double seconds);
    Q_INVOKABLE void endScrub();
    Q_INVOKABLE void scrollSeek(double deltaX, double deltaY, bool precise, bool inverted);
    Q_INVOKABLE void frameStep(int frames);
    Q_INVOKABLE void setVolume(float volume, bool announce);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void setRate(float rate);
    Q_INVOKABLE void stepRate(bool faster);
    Q_INVOKABLE void setKeepPitch(bool on);
    Q_INVOKABLE void setEQ(bool on);
    Q_INVOKABLE void setEQBand(int index, float gain);
    // The equalizer drag ended: the bands are stored.
    Q_INVOKABLE void commitEQ();
    Q_INVOKABLE void applyPreset(const QString &name);
    Q_INVOKABLE void rotate(int by);
    Q_INVOKABLE void setRotation(int degrees);
    Q_INVOKABLE void toggleFullScreen();
    Q_INVOKABLE void resetZoom();
    Q_INVOKABLE void zoom(double factor);
    // Called by the stage whenever its zoom changes.
    Q_INVOKABLE void zoomChanged(double zoom);
    void applyAudio();

    // For tests: scrub bookkeeping.
    bool scrubbing() const;
    bool seekInFlight() const;
    std::optional<double> pendingSeek() const;

signals:
    // The current item is ready and playing or paused (after any resume seek).
    void itemStarted();
    void skipLengthChanged();

private:
    void followPreview();

    MediaPlayerModel *m_model;
    PlayerContext m_context;
    SeekPreview *m_preview;
    bool m_previewWaits = false;  // for the first frame of the item
};
