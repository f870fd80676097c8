#pragma once

#include "engine/PlaybackTranscoder.h"
#include "media/MediaEntry.h"

#include <QObject>
#include <QSizeF>

#include <memory>
#include <optional>

struct PlayerContext;
class PlayerEngine;
class PostGuard;
class QImage;
class QTimer;

// Getting the current item on screen: a picture decoded off the main thread; a
// video or song played directly, or through the transcoder when the system player
// can't (known beforehand, or found when it fails); the cover of a song; resuming
// where the item was left; what happens at its end; and, on leaving it, the stored
// position and the history note.
class PlayerLoading : public QObject
{
    Q_OBJECT

public:
    explicit PlayerLoading(PlayerContext &context, QObject *parent = nullptr);
    ~PlayerLoading() override;

    // Leaves whatever plays and loads the model's current entry.
    void load();
    // Leaves the current item: stores its position, notes it in the history, stops
    // any conversion and releases the engine.
    void tearDown();

    PlayerEngine *player() const { return m_player.get(); }
    PlaybackTranscoder *transcoder() const { return m_transcoder.get(); }

signals:
    // The current item is ready and playing or paused (after any resume seek).
    void itemStarted();

private:
    // What the transcoder told of a converted stream.
    struct Known
    {
        double duration = 0;
        std::optional<QSizeF> size;
        bool converting = false;
        QString playlist;
    };

    bool isCurrent(const MediaEntry &entry) const;
    void loadPicture(const MediaEntry &entry);
    void pictureDecoded(quint64 generation, const QImage &image);
    void playConverted(const MediaEntry &entry);
    void transcoderDone(const MediaEntry &entry, PlaybackTranscoder *source, const PlaybackTranscoder::Result &result);
    void startPlayer(const QUrl &url, const MediaEntry &entry, bool fallback, const std::optional<Known> &known);
    void connectPlayer(PlayerEngine *player);
    void playerReady();
    void playerFailed();
    void showSongTags();
    void showArtwork();
    void publishCover(const QImage &cover);
    void resumeOrPlay();
    void waitForConversion(double position, int waited);
    void finishResume(double position);
    void playAtRate(std::optional<double> from = std::nullopt);
    void endOfItem();
    void timeReport(double seconds);
    void releasePlayer();

    PlayerContext &m_context;
    std::unique_ptr<PlayerEngine> m_player;
    std::unique_ptr<PlaybackTranscoder> m_transcoder;
    std::optional<MediaEntry> m_playing;
    bool m_fallback = false;
    bool m_ready = false;
    std::optional<Known> m_known;
    std::shared_ptr<PostGuard> m_guard;  // for the cover written off the main thread
    bool m_started = false;  // played or paused at its place: its position means something
    std::optional<double> m_heldResume;  // a stored place not reached yet, kept when leaving early
    QTimer *m_resumeTimer;
};
