/*
 * Opens a video with libavformat, picks its best video stream and a software decoder for it, and
 * grabs one scaled, upright RGB picture near a requested time; it also reads a file's attached
 * cover picture and its container tags without decoding anything. open builds an AvVideo that owns
 * the demuxer, decoder, packet, frame and scaler through unique_ptr deleters, frameAt seeks,
 * decodes and scales through it, and close deletes it. The caller's cancel flag reaches libav
 * through the interrupt callback, so a blocking open or read gives up once it is set. Logging is
 * silenced once, before any file is opened.
 */
#include "codecs/VideoCodec.h"

#include <QFile>
#include <QTransform>

#include <cmath>
#include <mutex>
#include <span>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace {

// Packets read after a seek before giving up on finding a key frame there.
constexpr int keySearchLimit = 2000;

// The libav free functions take the address of the pointer and null it, so each deleter hands over
// the address of its by-value copy.
struct FormatClose
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecFree
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFree
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFree
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct ScalerFree
{
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};

// A damaged file's complaints would go to the program's stderr.
void quietLogs()
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

// libavformat polls this during blocking opens and reads; nonzero aborts them. A null opaque, from
// open called without a flag, never interrupts.
int interrupted(void *opaque)
{
    const auto *cancel = static_cast<const std::atomic_bool *>(opaque);
    return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

// Picks the swscale YUV matrix for the frame. Unmarked or unlisted spaces are guessed by height: a
// 1080-row frame gets BT.709, a 480-row one BT.601.
int swsColorspace(AVColorSpace space, int height)
{
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG:
        return SWS_CS_ITU601;
    default:
        return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;  // what players assume unmarked
    }
}

// Never a wrapper around a graphics card's or a board's decoder: pictures of many
// files side by side would queue on it, and it may not be there at all.
const AVCodec *softwareDecoder(AVCodecID id)
{
    void *it = nullptr;
    // The first decoder in registration order for this id that is neither hardware nor
    // experimental is taken.
    while (const AVCodec *codec = av_codec_iterate(&it)) {
        if (codec->id != id || !av_codec_is_decoder(codec)
            || (codec->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_EXPERIMENTAL)))
            continue;
        const QByteArray wrapper(codec->wrapper_name ? codec->wrapper_name : "");
        // Native decoders have no wrapper name; among wrapped ones only names beginning with "lib"
        // are accepted.
        if (wrapper.isEmpty() || wrapper.startsWith("lib"))
            return codec;
    }
    return nullptr;
}

QString tag(const AVDictionary *first, const AVDictionary *second, const char *name)
{
    // The container's dictionary is tried before the audio stream's; a blank value falls through
    // to the next, and the result is cut to 200 characters.
    for (const AVDictionary *dict : {first, second})
        if (const AVDictionaryEntry *entry = av_dict_get(dict, name, nullptr, 0))
            if (const QString value = QString::fromUtf8(entry->value).trimmed(); !value.isEmpty())
                return value.left(200);
    return {};
}

// Only the container's header: demuxers that need more (find_stream_info) give no
// duration here rather than cost a decode.
void readContainer(const QString &path, CodecCalls::Tags &tags)
{
    AVFormatContext *context = nullptr;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "probesize", "65536", 0);
    const int opened = avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, &options);
    // Frees whatever options avformat_open_input did not consume.
    av_dict_free(&options);
    if (opened < 0)
        return;
    // The container's duration is in AV_TIME_BASE units, each stream's in its own time base:
    // 450000 ticks at 1/90000 give 5 s. The longest of all counts.
    double longest = context->duration > 0 ? double(context->duration) / AV_TIME_BASE : 0;
    const AVDictionary *streamTags = nullptr;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        if (stream->duration > 0)
            longest = std::max(longest, double(stream->duration) * av_q2d(stream->time_base));
        const AVCodecParameters *codec = stream->codecpar;
        // The first real video stream with known dimensions sets the size; cover art, stored as an
        // attached-picture video stream, is skipped.
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && !tags.size.isValid() && codec->width > 0 && codec->height > 0)
            tags.size = QSize(codec->width, codec->height);
        // The first audio stream's tags are the fallback when the container lacks one.
        if (codec->codec_type == AVMEDIA_TYPE_AUDIO && !streamTags)
            streamTags = stream->metadata;
    }
    if (longest > 0)
        tags.duration = longest;
    tags.title = tag(context->metadata, streamTags, "title");
    tags.artist = tag(context->metadata, streamTags, "artist");
    tags.album = tag(context->metadata, streamTags, "album");
    avformat_close_input(&context);
}

}  // namespace

// All state for one open video. Members are destroyed in reverse order, so the scaler, frame,
// packet and decoder go before the format context, which owns the streams that `stream` points
// into.
struct AvVideo
{
    const std::atomic_bool *cancel = nullptr;
    std::unique_ptr<AVFormatContext, FormatClose> format;
    std::unique_ptr<AVCodecContext, CodecFree> codec;
    std::unique_ptr<AVPacket, PacketFree> packet {av_packet_alloc()};
    std::unique_ptr<AVFrame, FrameFree> frame {av_frame_alloc()};
    std::unique_ptr<SwsContext, ScalerFree> scaler;
    AVStream *stream = nullptr;
    int rotation = 0;  // clockwise degrees to show the picture upright
    bool fresh = true;  // nothing read since the open: no seek needed for the start

    bool seek(double seconds);
    AVFrame *decodeKeyFrame(bool anyFrame);
    QImage scale(const AVFrame *frame, int width);
};

bool AvVideo::seek(double seconds)
{
    // Right after open, reading already starts at the beginning, so a seek to 0 or earlier is
    // skipped; exchange clears `fresh` either way, so every later call seeks.
    if (std::exchange(fresh, false) && seconds <= 0)
        return true;
    // Seconds become stream ticks, offset by the stream's start: 10 s at a 1/1000 time base with
    // start 500 gives 10500.
    int64_t target = int64_t(seconds / av_q2d(stream->time_base));
    if (stream->start_time != AV_NOPTS_VALUE)
        target += stream->start_time;
    // BACKWARD lands on the key frame at or before the target; failing that, ANY allows a non-key
    // position.
    if (av_seek_frame(format.get(), stream->index, target, AVSEEK_FLAG_BACKWARD) >= 0)
        return true;
    return av_seek_frame(format.get(), stream->index, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
}

// One key frame is sent, then the decoder is drained: a decoder holding frames for
// reordering gives it up at once, and nothing after it is decoded.
AVFrame *AvVideo::decodeKeyFrame(bool anyFrame)
{
    // Drops frames the decoder still holds from before the seek.
    avcodec_flush_buffers(codec.get());
    for (int read = 0; read < keySearchLimit; ++read) {
        if (av_read_frame(format.get(), packet.get()) < 0)
            break;
        // Packets of other streams and, unless any frame will do, non-key packets are read past
        // without decoding.
        const bool wanted = packet->stream_index == stream->index && (anyFrame || (packet->flags & AV_PKT_FLAG_KEY));
        const int sent = wanted ? avcodec_send_packet(codec.get(), packet.get()) : 0;
        // The decoder keeps its own reference to what it was sent, so the packet is reused at
        // once.
        av_packet_unref(packet.get());
        if (!wanted || sent < 0)
            continue;
        if (avcodec_receive_frame(codec.get(), frame.get()) == 0)
            return frame.get();
        if (anyFrame)
            continue;  // a frame needing the ones after it to come out
        avcodec_send_packet(codec.get(), nullptr);
        if (avcodec_receive_frame(codec.get(), frame.get()) == 0)
            return frame.get();
        // A drained decoder accepts no packets until flushed, so this readies it for the next key
        // packet.
        avcodec_flush_buffers(codec.get());
    }
    // When any frame will do and reading stopped, the decoder is drained for whatever it still
    // holds.
    if (!anyFrame)
        return nullptr;
    avcodec_send_packet(codec.get(), nullptr);
    return avcodec_receive_frame(codec.get(), frame.get()) == 0 ? frame.get() : nullptr;
}

QImage AvVideo::scale(const AVFrame *source, int width)
{
    if (source->width <= 0 || source->height <= 0 || width <= 0)
        return {};
    const bool turned = rotation == 90 || rotation == 270;
    double aspect = double(source->width) / source->height;
    if (source->sample_aspect_ratio.num > 0 && source->sample_aspect_ratio.den > 0)
        aspect *= av_q2d(source->sample_aspect_ratio);
    if (turned)
        aspect = 1 / aspect;
    // Height follows the displayed aspect, including the sample aspect ratio, rounded to an even
    // number of at least 2. A 1920x1080 square-pixel frame at width 320 gives 180; turned 90
    // degrees, the aspect is inverted and height becomes 568.
    const int height = std::max(2, int(std::lround(width / aspect / 2)) * 2);
    const int outWidth = turned ? height : width, outHeight = turned ? width : height;
    // The cached context is reused when nothing changed, or freed and replaced, so ownership is
    // released into the call and taken back.
    scaler.reset(sws_getCachedContext(scaler.release(), source->width, source->height, AVPixelFormat(source->format),
                                      outWidth, outHeight, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    const bool full = source->color_range == AVCOL_RANGE_JPEG;
    // Source range comes from the frame (full for JPEG range, limited otherwise); output is
    // full-range RGB, with brightness 0 and contrast and saturation at 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(swsColorspace(source->colorspace, source->height)),
                             full ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    QImage image(outWidth, outHeight, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // RGB32 is one packed plane, written straight into the QImage's rows.
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), source->data, source->linesize, 0, source->height, planes, strides) <= 0)
        return {};
    // Scaling is done to the turned dimensions, then the picture is rotated upright.
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation));
    return image;
}

namespace {

// False when the file has no video that decodes in software.
bool openVideo(AvVideo &video, const QString &path)
{
    // Allocated here rather than by avformat_open_input so the interrupt callback is in place
    // before the open reads anything.
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw)
        return false;
    // The opaque slot is untyped and not const; interrupted only reads through it.
    raw->interrupt_callback = {interrupted, const_cast<std::atomic_bool *>(video.cancel)};
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return false;  // the context is freed on failure
    video.format.reset(raw);
    int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Containers with full headers (MP4, Matroska) need no analysis; the rest decode a little.
    const bool complete = index >= 0 && raw->streams[index]->codecpar->width > 0
        && raw->streams[index]->codecpar->format != AV_PIX_FMT_NONE;
    if (!complete) {
        // Stream analysis is capped at two seconds of media.
        raw->max_analyze_duration = 2 * AV_TIME_BASE;
        if (avformat_find_stream_info(raw, nullptr) < 0)
            return false;
        index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    }
    if (index < 0 || (raw->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return false;  // a song's cover is no frame of a video
    AVStream *stream = raw->streams[index];
    const AVCodec *decoder = softwareDecoder(stream->codecpar->codec_id);
    if (!decoder)
        return false;
    std::unique_ptr<AVCodecContext, CodecFree> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return false;
    // One picture at a time: threads would only delay the first frame; the pool runs grabs side by side.
    codec->thread_count = 1;
    // Gives the decoder the time base of the packet timestamps it receives.
    codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return false;
    // Other streams are dropped at the demuxer, so av_read_frame returns no packets for them.
    for (AVStream *other : std::span(raw->streams, raw->nb_streams))
        if (other != stream)
            other->discard = AVDISCARD_ALL;
    video.rotation = 0;
    if (const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        // The matrix gives counterclockwise degrees, negated to clockwise, then rounded to quarter
        // turns in 0 to 270: 270 counterclockwise becomes -270, -3 quarter turns, then 90.
        const double degrees = -av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
        if (std::isfinite(degrees))
            video.rotation = ((int(std::lround(degrees / 90)) % 4) + 4) % 4 * 90;
    }
    video.stream = stream;
    video.codec = std::move(codec);
    video.fresh = true;
    return true;
}

}  // namespace

namespace VideoCodec {

// The caller owns the result until close; on failure the unique_ptr frees whatever was opened and
// null is returned.
AvVideo *open(const QString &path, const std::atomic_bool *cancel)
{
    quietLogs();
    auto video = std::make_unique<AvVideo>();
    video->cancel = cancel;
    return openVideo(*video, path) ? video.release() : nullptr;
}

void close(AvVideo *video)
{
    delete video;
}

// Container duration first, then the stream's; 0 when neither is known.
double duration(const AvVideo *video)
{
    if (video->format->duration > 0)
        return double(video->format->duration) / AV_TIME_BASE;
    if (video->stream->duration > 0)
        return video->stream->duration * av_q2d(video->stream->time_base);
    return 0;
}

std::optional<CodecCalls::Frame> frameAt(AvVideo *video, double seconds, int width)
{
    // Tried in turn: the key frame at or before `seconds`, the first key frame from the start,
    // then any frame from the start.
    AVFrame *frame = video->seek(std::max(0.0, seconds)) ? video->decodeKeyFrame(false) : nullptr;
    if (!frame && seconds > 0 && video->seek(0))
        frame = video->decodeKeyFrame(false);  // no index nor key flags here: the first frame
    if (!frame) {
        video->seek(0);
        frame = video->decodeKeyFrame(true);
    }
    if (!frame)
        return std::nullopt;
    CodecCalls::Frame result;
    result.image = video->scale(frame, width);
    // Timestamp made relative to the stream's start and clamped at 0; when unknown, `seconds`
    // keeps its default.
    int64_t pts = frame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE) {
        if (video->stream->start_time != AV_NOPTS_VALUE)
            pts -= video->stream->start_time;
        result.seconds = std::max(0.0, pts * av_q2d(video->stream->time_base));
    }
    // The scaled QImage owns its own pixels, so the frame's buffers are released here for the next
    // grab.
    av_frame_unref(frame);
    if (result.image.isNull())
        return std::nullopt;
    return result;
}

QImage cover(const QString &path)
{
    quietLogs();
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return {};
    const std::unique_ptr<AVFormatContext, FormatClose> format(raw);
    // Attached pictures are read during the open, so no packet is read here; the first one Qt can
    // decode wins.
    for (AVStream *stream : std::span(raw->streams, raw->nb_streams)) {
        const AVPacket &picture = stream->attached_pic;
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || picture.size <= 0)
            continue;
        QImage image = QImage::fromData(picture.data, picture.size);
        if (!image.isNull())
            return image;
    }
    return {};
}

CodecCalls::Tags tags(const QString &path)
{
    quietLogs();
    CodecCalls::Tags tags;
    readContainer(path, tags);
    return tags;
}

}  // namespace VideoCodec
