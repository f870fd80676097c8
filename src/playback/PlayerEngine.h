#pragma once

#include "playback/SubtitleFile.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class PlayerAudioEffects;
class QTimer;
class SpooledSource;
class VideoSurface;

// The system player of one player window, over GStreamer playbin3. It plays one
// item at a time: a local file or an HTTP(S) URL, HLS playlists included (over
// HTTP only: GStreamer 1.22's HLS reader does not fetch file:// segments).
// Every call and every signal is on the main thread; nothing here waits on the
// pipeline. Audio runs through the window's PlayerAudioEffects (boost and
// equalizer) on every item that has audio.
//
// Typical use: open(url); wait for status Ready (or Failed); setRate(1) plays;
// setRate(0) pauses. Seek completions come back through their callback.
class PlayerEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url NOTIFY urlChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY statusChanged)
    Q_PROPERTY(bool playing READ isPlaying NOTIFY rateChanged)
    Q_PROPERTY(float rate READ rate WRITE setRate NOTIFY rateChanged)
    Q_PROPERTY(bool keepPitch READ keepPitch WRITE setKeepPitch NOTIFY keepPitchChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ isMuted WRITE setMuted NOTIFY mutedChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QSize naturalSize READ naturalSize NOTIFY naturalSizeChanged)
    Q_PROPERTY(int videoRotation READ videoRotation NOTIFY naturalSizeChanged)
    Q_PROPERTY(bool hasAudio READ hasAudio NOTIFY tracksChanged)
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY tracksChanged)
    Q_PROPERTY(QImage coverImage READ coverImage NOTIFY coverImageChanged)
    Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY subtitleTextChanged)

public:
    enum class Status {
        Idle,  // nothing open
        Loading,  // opened, not yet able to play
        Ready,  // the first frame/sample is decoded: the item can play ("playable")
        Failed,  // the item cannot be played; errorString says why
    };
    Q_ENUM(Status)

    // An audio or subtitle track as the file (or the subtitle file) names it.
    struct Track
    {
        QString language;  // a code as tagged ("en", "fra"); may be empty
        QString title;  // may be empty
        bool operator==(const Track &) const = default;
    };

    // `finished` is false when the seek was replaced by a newer one, or the item
    // was closed before the seek completed.
    using SeekDone = std::function<void(bool finished)>;

    explicit PlayerEngine(std::shared_ptr<PlayerAudioEffects> effects, QObject *parent = nullptr);
    ~PlayerEngine() override;

    // Loads GStreamer and the plugins playback needs on a background thread, so
    // the first item opened later does not pay for it. Call once at start-up;
    // returns at once. `done`, when given, is called on that thread afterwards.
    static void warmUp(std::function<void()> done = {});

    // The audio output element, by GStreamer factory name; "autoaudiosink" unless set,
    // which after warmUp() stands for the output it settled on. Tests use "fakesink".
    // Takes effect at the next open().
    void setAudioSinkFactory(const QByteArray &factory);

    // Starts loading `url` paused at its start, replacing any current item.
    void open(const QUrl &url);
    // What stopping a pipeline of this engine waits for, muted, off the main thread
    // and at most `stopWaitMs`: GStreamer 1.22's HLS reader, stopped while one of
    // its downloads is under way, never frees its two loops (nor their wake-up files).
    static constexpr int stopWaitMs = 2000;
    void setStopWhen(std::function<bool()> ready) { m_stopWhen = std::move(ready); }
    // Releases the current item; status becomes Idle.
    void close();

    QUrl url() const { return m_url; }
    Status status() const { return m_status; }
    bool isReady() const { return m_status == Status::Ready; }
    // A plain-words reason when status is Failed, otherwise empty.
    QString errorString() const { return m_error; }

    // Rate 0 pauses; a rate above 0 plays at that speed (clamped to 0.1...4).
    // Setting a rate while Loading applies it once ready; without an item, or on a
    // failed one, it is ignored. After the end, playing starts over from the start.
    float rate() const { return m_rate; }
    void setRate(float rate);
    bool isPlaying() const { return m_rate > 0.f; }
    void pause() { setRate(0.f); }
    // Plays at `rate` from `seconds` through one exact seek that carries the rate.
    // A seek followed at once by a rate change is two flushing seeks, and GStreamer
    // 1.22's HLS reader (adaptivedemux2) can abort the process when a segment
    // download completes between them.
    void playFrom(double seconds, float rate);

    // On: speed changes keep the pitch (scaletempo). Off: pitch follows speed.
    // Switching on the current item keeps its position and rate.
    bool keepPitch() const { return m_keepPitch; }
    void setKeepPitch(bool on);

    // 0...1, the player's own volume; boost above 1 is PlayerAudioEffects' gain.
    float volume() const { return m_volume; }
    void setVolume(float volume);
    bool isMuted() const { return m_muted; }
    void setMuted(bool muted);

    // Seconds; the item's current time (0 when unknown).
    double position() const;
    // Seconds; 0 until known. A growing HLS playlist reports its growing length.
    double duration() const { return m_duration; }
    // Seconds; how far the item lets itself be sought, when it says: a growing HLS
    // playlist stops short of its newest segments, and a seek past that point is
    // refused or stalls. None before the first preroll or when the item says nothing.
    std::optional<double> seekableEnd() const;

    // Seeks to `seconds`. Zero tolerances seek exactly; any tolerance makes it a
    // fast seek to a keyframe (for MP4, the one at or before `seconds`). `done`
    // runs on the main thread, from the event loop, never inside this call.
    void seek(double seconds, double toleranceBefore = 0, double toleranceAfter = 0, SeekDone done = {});
    // Pauses, then moves by `frames` video frames (negative goes back).
    void stepFrames(int frames);

    // Pixel size of the video as shown (pixel shape and rotation tag applied);
    // empty without video or until known.
    QSize naturalSize() const { return m_naturalSize; }
    // Clockwise degrees (0, 90, 180, 270) from the stream's rotation tag. Frames
    // handed to the video sink carry it as their rotation angle.
    int videoRotation() const { return m_rotation; }

    // Known once Ready.
    bool hasAudio() const { return m_hasAudio; }
    bool hasVideo() const { return m_hasVideo; }

    // The picture embedded in a song's tags, null when there is none.
    QImage coverImage() const { return m_cover; }

    // The item's own words about itself; empty fields where it says nothing.
    struct Tags
    {
        QString title;
        QString artist;
        QString album;
        bool operator==(const Tags &) const = default;
    };
    const Tags &tags() const { return m_tags; }
    // --- tracks, known once Ready; each list in the file's order ---
    QList<Track> audioTracks() const;
    // The index in audioTracks() playing; -1 without audio.
    int audioTrack() const { return m_audioIndex; }
    // Out of range is ignored. Kept over a reload of the same item.
    void selectAudioTrack(int index);
    // The file's own text streams, then the external files given.
    QList<Track> subtitleTracks() const;
    // The index in subtitleTracks() shown; -1 when off.
    int subtitleTrack() const { return m_textIndex; }
    // -1 turns subtitles off; any other index out of range is ignored.
    void selectSubtitleTrack(int index);
    using ExternalSubtitles = QList<std::pair<Track, QList<SubtitleCue>>>;
    // Reads the subtitle files beside a local item (SubtitleFile::besides); those
    // refused are left out. Blocking file reads: call it off the main thread.
    static ExternalSubtitles readSubtitlesBeside(const QString &mediaPath);
    // Subtitle files read beside the item; given after open(), dropped by the next.
    void setExternalSubtitles(const ExternalSubtitles &subtitles);
    // The subtitle text due now, plain text; empty when none.
    QString subtitleText() const { return m_subtitleText; }

    // Where decoded video frames go; may be null. Not owned.
    void setVideoSurface(VideoSurface *surface);
    VideoSurface *videoSurface() const;
    // Hands the newest decoded frame to the surface now, if one waits: the window calls
    // it before each frame it draws, so that frame already holds the picture.
    void deliverPendingFrame();

    // The window's audio effects, shared with the audio taps.
    const std::shared_ptr<PlayerAudioEffects> &audioEffects() const { return m_effects; }

    // Opaque outside PlayerEngine.cpp: the GStreamer side and its bridge to this object.
    struct Pipeline;
    class Relay;

signals:
    void urlChanged();
    void statusChanged(PlayerEngine::Status status);
    void rateChanged();
    void keepPitchChanged();
    void volumeChanged();
    void mutedChanged();
    void durationChanged();
    void naturalSizeChanged();
    void tracksChanged();
    void coverImageChanged();
    void tagsChanged();
    // The lists of audioTracks() or subtitleTracks() changed.
    void trackListChanged();
    // audioTrack() or subtitleTrack() changed.
    void trackSelectionChanged();
    void subtitleTextChanged();
    // Every 0.25 s while an item is Ready, with the current time in seconds.
    void timeReport(double seconds);
    // The item played to its end; the engine is paused (rate 0) at the end.
    void endOfStream();
    // The item failed (status is Failed); `message` equals errorString().
    void errorOccurred(const QString &message);

private:
    friend class Relay;

    bool buildPipeline();
    void dropPipeline();
    void reload();
    void handleMessage(void *message);  // a GstMessage*, on the main thread
    void handleAsyncDone();
    void handleEndOfStream();
    void handleError(void *message);
    bool retryStream(bool refused);
    bool startPreroll();  // false when the state change failed at once
    void reloadStuckItem();
    void handleTags(void *message);
    void readTextTags(const void *list);
    void handleStreams(void *message);
    void handleCollection(void *message);
    void refreshTrackTags();
    void sendSelection();
    void noteSelected(const QList<QByteArray> &ids);
    void chooseText();
    void showCue(double start, double end, const QString &text);
    void updateSubtitle();
    void readVideoCaps();
    void deliverFrame();
    void report();
    void updateDuration();
    void startSeek(double seconds, bool exact, float rate);
    void sendQueuedSeek();
    void finishSeeks(bool finished);
    void applyRate();
    void setStatus(Status status);
    void fail(const QString &message);
    void resetItemState();

    std::shared_ptr<PlayerAudioEffects> m_effects;
    std::unique_ptr<Pipeline> m_pipeline;
    std::shared_ptr<Relay> m_relay;
    QPointer<VideoSurface> m_surface;
    QTimer *m_timer = nullptr;
    QTimer *m_loadWatchdog = nullptr;  // a first preroll that never comes
    QTimer *m_seekWatchdog = nullptr;  // a seek in flight that never finishes
    QByteArray m_audioSinkFactory = QByteArrayLiteral("autoaudiosink");

    QUrl m_url;
    std::function<bool()> m_stopWhen;
    Status m_status = Status::Idle;
    QString m_error;
    float m_rate = 0.f;
    float m_appliedRate = 0.f;
    bool m_keepPitch = true;
    float m_volume = 1.f;
    bool m_muted = false;
    double m_duration = 0;
    QSize m_naturalSize;
    int m_rotation = 0;
    bool m_hasAudio = false;
    bool m_hasVideo = false;
    QImage m_cover;
    Tags m_tags;
    // A stream of the file as GStreamer names it, for selecting it.
    struct Stream
    {
        QByteArray id;
        Track track;
        std::shared_ptr<void> stream;  // its GstStream, whose tags may come later
    };
    QByteArray m_videoStream;
    std::vector<Stream> m_audioStreams;
    std::vector<Stream> m_textStreams;
    ExternalSubtitles m_external;
    std::optional<int> m_wantedAudio;  // asked for; applied on every new collection
    std::optional<int> m_wantedText;
    int m_audioIndex = -1;
    int m_textIndex = -1;
    int m_streamText = -1;  // the file's text stream GStreamer shows, -1 for none
    QList<QByteArray> m_selected;  // stream ids, as GStreamer last reported them
    QHash<QByteArray, QList<SubtitleCue>> m_seenCues;  // by stream id, sorted by start
    QString m_subtitleText;
    QTimer *m_subtitleTimer = nullptr;
    bool m_prerolled = false;  // the current pipeline reached PAUSED once
    bool m_atEnd = false;
    double m_lastFrameTime = -1;  // seconds, stream time of the newest frame
    double m_frameDuration = 0;  // seconds, from the video caps
    std::vector<SeekDone> m_seekWaiters;
    std::optional<double> m_seekTarget;  // where the newest seek goes
    struct QueuedSeek
    {
        double at;
        bool exact;
        float rate;
    };
    bool m_seekInFlight = false;  // sent to GStreamer, its ASYNC_DONE not yet seen
    std::optional<QueuedSeek> m_queuedSeek;  // waits for the seek in flight
    std::optional<std::pair<double, bool>> m_deferredSeek;  // asked before ready: at, exact
    std::optional<double> m_reloadPosition;  // rebuilding the pipeline at
    int m_streamRetries = 0;  // reopenings of a stream the reader failed on
    int m_refusedRetries = 0;  // reopenings of a stream the server refused
    int m_loadRetries = 0;  // rebuilds of a stuck first preroll
    // A file that can't seek is read through a copy; bytes copied when the watchdog last looked.
    std::shared_ptr<SpooledSource> m_spool;
    qint64 m_spoolSeen = 0;
};
