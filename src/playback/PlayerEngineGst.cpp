/*
 * Helpers for the GStreamer side of PlayerEngine. They provide a shared pool for teardown work and
 * turn orientation tags and GErrors into a rotation and a plain-words message. They wrap appsink
 * samples as images that keep the frame mapped, and build the video output bin (videoconvert into
 * appsink) and the audio filter bin (audioconvert, an F32 capsfilter, optional scaletempo, then
 * the audio tap). They also probe autoaudiosink once, off the main thread, so later items can ask
 * audioSinkFor for the real output it picked; that name is the only state shared across threads,
 * and a mutex guards it.
 */
#include "playback/PlayerEngineGst.h"

#include "log/Log.h"
#include "playback/AudioTapElement.h"
#include "playback/PlayerAudioEffects.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace PlayerGst {

QThreadPool &teardownPool()
{
    // Built on the first call and never deleted: at most four threads, and threads never expire
    // (timeout -1), so teardown work always finds a thread.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("PlayerTeardown"));
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(-1);
        // A plugin loaded or a pipeline stopped while the process exits can meet
        // GObject already shut down (it then re-initialises and aborts): the
        // application waits for this work, a bounded while, before it goes.
        qAddPostRoutine([] { pool->waitForDone(5000); });
        return p;
    }();
    return *pool;
}

// Matches by suffix, so "rotate-90" and "flip-rotate-90" both give 90; a null tag or any other
// text gives 0.
int rotationFromTag(const gchar *orientation)
{
    if (!orientation)
        return 0;
    const QByteArray tag(orientation);
    for (int degrees : {90, 180, 270}) {
        if (tag.endsWith("rotate-" + QByteArray::number(degrees)))
            return degrees;
    }
    return 0;
}

// Only the listed domain and code pairs get a specific sentence; a null error, another domain or
// an unlisted code falls through to the generic message.
QString plainError(const GError *error)
{
    if (error && error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        case GST_STREAM_ERROR_WRONG_TYPE:
        case GST_STREAM_ERROR_DEMUX:
        case GST_STREAM_ERROR_FORMAT:
            return PlayerEngine::tr("This file isn't in a format that can be played.");
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
            return PlayerEngine::tr("A decoder needed to play this item isn't installed.");
        case GST_STREAM_ERROR_DECODE:
            return PlayerEngine::tr("This item is damaged and couldn't be decoded.");
        default:
            break;
        }
    }
    if (error && error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_NOT_FOUND:
            return PlayerEngine::tr("This item couldn't be found.");
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_READ:
        case GST_RESOURCE_ERROR_SEEK:
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
        case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
            return PlayerEngine::tr("This item couldn't be read.");
        case GST_RESOURCE_ERROR_OPEN_WRITE:
        case GST_RESOURCE_ERROR_WRITE:
        case GST_RESOURCE_ERROR_BUSY:
            return PlayerEngine::tr("The sound or picture output couldn't be opened.");
        default:
            break;
        }
    }
    if (error && error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
        return PlayerEngine::tr("A decoder needed to play this item isn't installed.");
    return PlayerEngine::tr("This item couldn't be played.");
}

namespace {

// The frame's mapping, held for as long as an image of its pixels lives.
void unmapFrame(void *mapped)
{
    auto *frame = static_cast<GstVideoFrame *>(mapped);
    gst_video_frame_unmap(frame);
    delete frame;
}

}  // namespace

// Only the width is scaled by the pixel aspect ratio. Example: 720x576 with ratio 16/15 gives
// lround(720*16/15) = 768, so 768x576. A zero numerator or denominator leaves the stored width.
QSize displaySize(const GstVideoInfo &info)
{
    int width = GST_VIDEO_INFO_WIDTH(&info);
    if (GST_VIDEO_INFO_PAR_N(&info) > 0 && GST_VIDEO_INFO_PAR_D(&info) > 0)
        width = int(std::lround(double(width) * GST_VIDEO_INFO_PAR_N(&info) / GST_VIDEO_INFO_PAR_D(&info)));
    return {width, GST_VIDEO_INFO_HEIGHT(&info)};
}

VideoFrame toVideoFrame(GstSample *sample)
{
    GstVideoInfo info;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    // An empty frame comes back when there is no buffer, the caps can't be read, or the format
    // isn't videoFormat, so callers never get pixels in another layout.
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        || GST_VIDEO_INFO_FORMAT(&info) != videoFormat)
        return {};
    // On the heap because the mapping has to outlive this call: the image below points straight
    // into the mapped plane without copying.
    auto *mapped = new GstVideoFrame;
    if (!gst_video_frame_map(mapped, &info, buffer, GST_MAP_READ)) {
        delete mapped;
        return {};
    }
    VideoFrame frame;
    // The pixels are read as Format_RGB32 with the frame's own stride; unmapFrame runs only when
    // the last copy of this image is gone, which unmaps the buffer then.
    frame.image = QImage(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(mapped, 0)),
                         GST_VIDEO_FRAME_WIDTH(mapped), GST_VIDEO_FRAME_HEIGHT(mapped),
                         GST_VIDEO_FRAME_PLANE_STRIDE(mapped, 0), QImage::Format_RGB32, unmapFrame, mapped);
    frame.displaySize = displaySize(info);
    if (GST_BUFFER_PTS_IS_VALID(buffer))
        frame.startTime = qint64(GST_BUFFER_PTS(buffer) / 1000);
    return frame;
}

// On success this returns the bin with a ghost "sink" pad and writes the appsink to *appsink; on
// failure it drops what was made, returns null and leaves *appsink untouched.
GstElement *makeVideoOutput(GstElement **appsink)
{
    GstElement *bin = gst_bin_new("zm-video-output");
    GstElement *convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    if (!convert || !sink) {
        for (GstElement *e : {convert, sink, bin})
            dropFloating(e);
        return nullptr;
    }
    // Turning a big frame into RGB is the heaviest step left on this side of the
    // decoder: it gets a few threads.
    g_object_set(convert, "n-threads", guint(std::clamp(QThread::idealThreadCount(), 1, 4)), nullptr);
    CapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(videoFormat),
                                     nullptr));
    // The sink syncs to the clock, queues at most two frames, keeps no last sample, and sends QoS
    // upstream so late frames can be dropped before conversion.
    g_object_set(sink, "caps", caps.get(), "sync", TRUE, "max-buffers", 2u, "enable-last-sample", FALSE, "qos", TRUE,
                 nullptr);
    gst_bin_add_many(GST_BIN(bin), convert, sink, nullptr);
    gst_element_link(convert, sink);
    GstPad *pad = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    // The ghost pad holds its own reference, so the one from get_static_pad is released here.
    gst_object_unref(pad);
    *appsink = sink;
    return bin;
}

// scaletempo is only made when keepPitch is on. If any needed element is missing, every element
// made is dropped and null is returned, so the caller never gets a half-built chain.
GstElement *makeAudioFilter(const std::shared_ptr<PlayerAudioEffects> &effects, bool keepPitch)
{
    GstElement *bin = gst_bin_new("zm-audio-filter");
    GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement *caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement *tap = AudioTapElement::create(effects);
    GstElement *tempo = keepPitch ? gst_element_factory_make("scaletempo", nullptr) : nullptr;
    if (!convert || !caps || !tap || (keepPitch && !tempo)) {
        for (GstElement *e : {convert, caps, tap, tempo, bin})
            dropFloating(e);
        return nullptr;
    }
    // Native-endian interleaved 32-bit float is forced ahead of the tap, so the tap always
    // receives that one sample layout.
    CapsPtr f32(gst_caps_from_string("audio/x-raw,format=" GST_AUDIO_NE(F32) ",layout=interleaved"));
    g_object_set(caps, "caps", f32.get(), nullptr);
    gst_bin_add_many(GST_BIN(bin), convert, caps, tap, nullptr);
    if (tempo) {
        gst_bin_add(GST_BIN(bin), tempo);
        // Tempo sits before the tap, so the tap sees samples already stretched to the playing
        // speed.
        gst_element_link_many(convert, caps, tempo, tap, nullptr);
    } else {
        gst_element_link_many(convert, caps, tap, nullptr);
    }
    ElementPtr sinkPad(reinterpret_cast<GstElement *>(gst_element_get_static_pad(convert, "sink")));
    ElementPtr srcPad(reinterpret_cast<GstElement *>(gst_element_get_static_pad(tap, "src")));
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", GST_PAD(sinkPad.get())));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", GST_PAD(srcPad.get())));
    return bin;
}

namespace {

// Guards chosenAudioSink, which chooseAudioSink writes on the warm-up thread and audioSinkFor
// reads from any thread.
std::mutex audioSinkLock;
QByteArray chosenAudioSink;  // empty until the warm-up has found it

}  // namespace

// Where no sound server answers, autoaudiosink tries every kind of output in turn,
// which can take seconds; done per item that would hold up each open on the main
// thread.
void chooseAudioSink()
{
    ElementPtr owned(gst_element_factory_make("autoaudiosink", nullptr));
    GstElement *probe = owned.get();
    if (!probe)
        return;
    // Takes the floating reference, so the probe is owned here.
    gst_object_ref_sink(probe);
    QByteArray factory;
    // Going to READY makes autoaudiosink try outputs and add the one that works as its child; the
    // first child's factory name is kept.
    if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
        GOwned<GstIterator, gst_iterator_free> children(gst_bin_iterate_elements(GST_BIN(probe)));
        GValue child = G_VALUE_INIT;
        if (gst_iterator_next(children.get(), &child) == GST_ITERATOR_OK) {
            if (GstElementFactory *f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&child))))
                factory = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f));
            g_value_unset(&child);
        }
    }
    // Back to NULL whatever happened, so the output opened at READY is let go.
    gst_element_set_state(probe, GST_STATE_NULL);
    // A failed probe or a bin with no child leaves any earlier choice as it was.
    if (factory.isEmpty())
        return;
    Log::info(Log::Area::app, QStringLiteral("Player: sound goes to %1").arg(QString::fromLatin1(factory)));
    std::lock_guard guard(audioSinkLock);
    chosenAudioSink = factory;
}

// An explicit factory such as "fakesink" passes through unchanged. "autoaudiosink" becomes the
// probed factory, or stays as asked when the warm-up hasn't finished or found nothing.
QByteArray audioSinkFor(const QByteArray &asked)
{
    if (asked != "autoaudiosink")
        return asked;
    std::lock_guard guard(audioSinkLock);
    return chosenAudioSink.isEmpty() ? asked : chosenAudioSink;
}

}  // namespace PlayerGst
