#pragma once

// What the player engine's files share, inside playback only: the GStreamer
// ownership types, the pipeline, the relay from GStreamer's threads and the
// GStreamer helpers. GStreamer first: some GLib headers use the word Qt defines
// as a macro.
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "platform/GOwned.h"
#include "playback/PlayerEngine.h"
#include "playback/VideoSurface.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

class PlayerAudioEffects;
class QThreadPool;

namespace PlayerGst {

inline constexpr int reportIntervalMs = 250;
inline constexpr int loadWatchdogMs = 6000;
// A seek that has not finished by then no longer holds newer ones back.
inline constexpr int seekWatchdogMs = 4000;
inline constexpr int maxLoadRetries = 2;
inline constexpr int maxStreamRetries = 8;
inline constexpr float minRate = 0.1f;
inline constexpr float maxRate = 4.0f;
// video | audio | text | soft-volume | buffering | deinterlace. Text goes to our own
// sink and is drawn by the window, the same way as a subtitle file beside the item.
inline constexpr guint playFlags = 0x1 | 0x2 | 0x4 | 0x10 | 0x100 | 0x200;
inline constexpr int subtitleTickMs = 50;

using ElementPtr = GOwned<GstElement, gst_object_unref>;
using MessagePtr = std::shared_ptr<GstMessage>;
using CapsPtr = GOwned<GstCaps, gst_caps_unref>;
using SamplePtr = GOwned<GstSample, gst_sample_unref>;

// An element made and never handed to a bin: take its floating reference and let it go.
inline void dropFloating(GstElement *element)
{
    if (element)
        gst_object_unref(gst_object_ref_sink(element));
}

inline double toSeconds(gint64 nanoseconds)
{
    return double(nanoseconds) / GST_SECOND;
}

inline gint64 toNanoseconds(double seconds)
{
    return gint64(std::llround(std::max(seconds, 0.0) * GST_SECOND));
}

// Pipelines are stopped off the main thread (reaching NULL joins the streaming
// threads, which may be waiting on a slow source), a few at once so one slow stop
// does not hold the others' sockets and memory; warming up runs there too.
QThreadPool &teardownPool();
// 90, 180 or 270 for an image-orientation tag of that turn; 0 otherwise.
int rotationFromTag(const gchar *orientation);
// A sentence for the user about a GStreamer error.
QString plainError(const GError *error);
// What the video sink takes: QImage's 32-bit RGB, so a frame is drawn from the
// decoder's memory as it stands.
inline constexpr GstVideoFormat videoFormat =
    G_BYTE_ORDER == G_LITTLE_ENDIAN ? GST_VIDEO_FORMAT_BGRx : GST_VIDEO_FORMAT_xRGB;
// The frame's size as shown: its pixel aspect applied to the width.
QSize displaySize(const GstVideoInfo &info);
// videoconvert ! appsink taking videoFormat, as one bin; `appsink` is the bin's.
GstElement *makeVideoOutput(GstElement **appsink);
// The sample's pixels as a frame, without a copy (the image holds the buffer).
VideoFrame toVideoFrame(GstSample *sample);
// audioconvert ! F32 interleaved ! [scaletempo] ! zmaudiotap, as one bin.
GstElement *makeAudioFilter(const std::shared_ptr<PlayerAudioEffects> &effects, bool keepPitch);
// Finds the output autoaudiosink settles on, once per run (see the .cpp).
void chooseAudioSink();
// The factory to make for `asked`: autoaudiosink becomes the one found.
QByteArray audioSinkFor(const QByteArray &asked);

}  // namespace PlayerGst

// Owns one playbin3 and the elements we put into it.
struct PlayerEngine::Pipeline
{
    PlayerGst::ElementPtr playbin;
    GstElement *videoSink = nullptr;  // the appsink, owned by playbin
    GstElement *textSink = nullptr;  // owned by playbin
};

// The bridge from GStreamer's threads to the engine on the main thread. It
// outlives the engine while a pipeline still runs; detach() cuts it off.
class PlayerEngine::Relay : public std::enable_shared_from_this<PlayerEngine::Relay>
{
public:
    explicit Relay(PlayerEngine *engine) : m_engine(engine) {}

    void detach()
    {
        std::lock_guard guard(m_lock);
        m_engine = nullptr;
    }

    void post(GstMessage *message)
    {
        std::lock_guard guard(m_lock);
        if (!m_engine)
            return;
        PlayerGst::MessagePtr held(gst_message_ref(message), GRelease<gst_message_unref>());
        QMetaObject::invokeMethod(
            m_engine,
            [self = shared_from_this(), engine = m_engine, held] {
                if (engine->m_relay == self)
                    engine->handleMessage(held.get());
            },
            Qt::QueuedConnection);
    }

    // Streaming thread: keeps the newest frame; the main thread picks it up once.
    void frame(GstSample *sample)
    {
        GstSegment *segment = gst_sample_get_segment(sample);
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        double time = -1;
        if (segment && buffer && GST_BUFFER_PTS_IS_VALID(buffer)) {
            const guint64 stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            if (stream != GST_CLOCK_TIME_NONE)
                time = PlayerGst::toSeconds(gint64(stream));
        }
        VideoFrame frame = m_wantFrames.load() ? PlayerGst::toVideoFrame(sample) : VideoFrame();
        std::lock_guard guard(m_lock);
        m_frame = frame;
        m_frameTime = time;
        if (!m_engine || m_frameScheduled)
            return;
        m_frameScheduled = true;
        QMetaObject::invokeMethod(
            m_engine,
            [self = shared_from_this(), engine = m_engine] {
                if (engine->m_relay == self)
                    engine->deliverFrame();
            },
            Qt::QueuedConnection);
    }

    // Streaming thread: a subtitle cue of the file's own text stream.
    void cue(GstSample *sample)
    {
        GstSegment *segment = gst_sample_get_segment(sample);
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        if (!segment || segment->format != GST_FORMAT_TIME || !buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
            return;
        // A cue without a length stays up for a few seconds, as players do.
        const guint64 begins = GST_BUFFER_PTS(buffer);
        const guint64 ends = begins
            + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 4 * GST_SECOND);
        // A cue that began before its segment (one sought into, or a stream whose
        // segment starts at the other streams' first data) shows for what is left.
        guint64 shownFrom = 0;
        guint64 shownTo = 0;
        if (!gst_segment_clip(segment, GST_FORMAT_TIME, begins, ends, &shownFrom, &shownTo))
            return;
        const guint64 start = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, shownFrom);
        const guint64 stop = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, shownTo);
        if (start == GST_CLOCK_TIME_NONE || stop == GST_CLOCK_TIME_NONE || stop <= start)
            return;
        const double length = PlayerGst::toSeconds(gint64(stop - start));
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(map.data), qsizetype(map.size));
        gst_buffer_unmap(buffer, &map);
        std::lock_guard guard(m_lock);
        if (!m_engine)
            return;
        const double from = PlayerGst::toSeconds(gint64(start));
        QMetaObject::invokeMethod(
            m_engine,
            [self = shared_from_this(), engine = m_engine, from, length, text] {
                if (engine->m_relay == self)
                    engine->showCue(from, from + length, text);
            },
            Qt::QueuedConnection);
    }

    bool hasFrame()
    {
        std::lock_guard guard(m_lock);
        return m_frame.isValid();
    }

    VideoFrame takeFrame(double &time)
    {
        std::lock_guard guard(m_lock);
        m_frameScheduled = false;
        time = m_frameTime;
        return std::exchange(m_frame, VideoFrame());
    }

    std::atomic<bool> m_wantFrames {false};

private:
    std::mutex m_lock;
    PlayerEngine *m_engine;
    VideoFrame m_frame;
    double m_frameTime = -1;
    bool m_frameScheduled = false;
};
