#include "playback/PlayerEngineGst.h"

#include "log/Log.h"
#include "playback/AudioTapElement.h"
#include "playback/PlayerAudioEffects.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cstring>

namespace PlayerGst {

QThreadPool &teardownPool()
{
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

// Copies `rows` rows of `bytes` each, never past the `room` bytes of the target.
void copyRows(const uchar *from, int fromStride, uchar *to, int toStride, int rows, int bytes, qsizetype room)
{
    rows = std::min<qsizetype>(rows, room / std::max(toStride, 1));
    for (int row = 0; row < rows; ++row)
        std::memcpy(to + qsizetype(row) * toStride, from + qsizetype(row) * fromStride, size_t(bytes));
}

// Planar 4:2:0 chroma into one interleaved plane.
void interleaveChroma(const GstVideoFrame &source, uchar *to, int toStride, qsizetype room)
{
    const int width = GST_VIDEO_FRAME_COMP_WIDTH(&source, 1);
    int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&source, 1);
    rows = int(std::min<qsizetype>(rows, room / std::max(toStride, 1)));
    const auto *u = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&source, 1));
    const auto *v = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&source, 2));
    const int uStride = GST_VIDEO_FRAME_PLANE_STRIDE(&source, 1);
    const int vStride = GST_VIDEO_FRAME_PLANE_STRIDE(&source, 2);
    for (int row = 0; row < rows; ++row) {
        const uchar *uRow = u + qsizetype(row) * uStride;
        const uchar *vRow = v + qsizetype(row) * vStride;
        uchar *out = to + qsizetype(row) * toStride;
        for (int x = 0; x < width; ++x) {
            out[2 * x] = uRow[x];
            out[2 * x + 1] = vRow[x];
        }
    }
}

}  // namespace

QVideoFrame toVideoFrame(GstSample *sample, int rotation)
{
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
        return {};
    const GstVideoFormat given = GST_VIDEO_INFO_FORMAT(&info);
    // 4:2:0 always goes as NV12: for a planar frame whose chroma height is odd
    // (1280x534, 640x270) Qt 6.4 lays the chroma planes out with a stride its
    // renderer does not read, and the colour smears in diagonal bands.
    QVideoFrameFormat::PixelFormat format;
    switch (given) {
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_NV12:
        format = QVideoFrameFormat::Format_NV12;
        break;
    case GST_VIDEO_FORMAT_RGBA:
        format = QVideoFrameFormat::Format_RGBA8888;
        break;
    default:
        return {};
    }
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstVideoFrame source;
    if (!buffer || !gst_video_frame_map(&source, &info, buffer, GST_MAP_READ))
        return {};

    const QSize size(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
    QVideoFrame frame {QVideoFrameFormat(size, format)};
    if (frame.map(QVideoFrame::WriteOnly)) {
        for (int plane = 0; plane < frame.planeCount(); ++plane) {
            uchar *to = frame.bits(plane);
            const int toStride = frame.bytesPerLine(plane);
            const qsizetype room = frame.mappedBytes(plane);
            if (plane == 1 && given == GST_VIDEO_FORMAT_I420) {
                interleaveChroma(source, to, toStride, room);
                continue;
            }
            const auto *from = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&source, plane));
            const int fromStride = GST_VIDEO_FRAME_PLANE_STRIDE(&source, plane);
            const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&source, plane == 0 ? 0 : 1);
            copyRows(from, fromStride, to, toStride, rows, std::min(fromStride, toStride), room);
        }
        frame.unmap();
    }
    gst_video_frame_unmap(&source);

    if (GST_BUFFER_PTS_IS_VALID(buffer))
        frame.setStartTime(GST_BUFFER_PTS(buffer) / 1000);
    switch (rotation) {
    case 90:
        frame.setRotationAngle(QVideoFrame::Rotation90);
        break;
    case 180:
        frame.setRotationAngle(QVideoFrame::Rotation180);
        break;
    case 270:
        frame.setRotationAngle(QVideoFrame::Rotation270);
        break;
    default:
        break;
    }
    return frame;
}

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
    CapsPtr f32(gst_caps_from_string("audio/x-raw,format=" GST_AUDIO_NE(F32) ",layout=interleaved"));
    g_object_set(caps, "caps", f32.get(), nullptr);
    gst_bin_add_many(GST_BIN(bin), convert, caps, tap, nullptr);
    if (tempo) {
        gst_bin_add(GST_BIN(bin), tempo);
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
    gst_object_ref_sink(probe);
    QByteArray factory;
    if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
        GOwned<GstIterator, gst_iterator_free> children(gst_bin_iterate_elements(GST_BIN(probe)));
        GValue child = G_VALUE_INIT;
        if (gst_iterator_next(children.get(), &child) == GST_ITERATOR_OK) {
            if (GstElementFactory *f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&child))))
                factory = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f));
            g_value_unset(&child);
        }
    }
    gst_element_set_state(probe, GST_STATE_NULL);
    if (factory.isEmpty())
        return;
    Log::info(Log::Area::app, QStringLiteral("Player: sound goes to %1").arg(QString::fromLatin1(factory)));
    std::lock_guard guard(audioSinkLock);
    chosenAudioSink = factory;
}

QByteArray audioSinkFor(const QByteArray &asked)
{
    if (asked != "autoaudiosink")
        return asked;
    std::lock_guard guard(audioSinkLock);
    return chosenAudioSink.isEmpty() ? asked : chosenAudioSink;
}

}  // namespace PlayerGst
