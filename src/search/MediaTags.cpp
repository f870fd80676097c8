#include "search/MediaTags.h"

#include <QFile>
#include <QImageReader>

#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace {

QString tag(const AVDictionary *first, const AVDictionary *second, const char *name)
{
    for (const AVDictionary *dict : {first, second})
        if (const AVDictionaryEntry *entry = av_dict_get(dict, name, nullptr, 0))
            if (const QString value = QString::fromUtf8(entry->value).trimmed(); !value.isEmpty())
                return value.left(200);
    return {};
}

// Only the container's header: demuxers that need more (find_stream_info) give no
// duration here rather than cost a decode.
void readContainer(const QString &path, MediaTags &tags)
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
    AVFormatContext *context = nullptr;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "probesize", "65536", 0);
    const int opened = avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return;
    double longest = context->duration > 0 ? double(context->duration) / AV_TIME_BASE : 0;
    const AVDictionary *streamTags = nullptr;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        if (stream->duration > 0)
            longest = std::max(longest, double(stream->duration) * av_q2d(stream->time_base));
        const AVCodecParameters *codec = stream->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && !tags.size.isValid() && codec->width > 0 && codec->height > 0)
            tags.size = QSize(codec->width, codec->height);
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

MediaTags MediaTags::read(const QString &path, PlayerMediaKind kind)
{
    MediaTags tags;
    if (kind == PlayerMediaKind::image) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        tags.size = reader.size();
        return tags;
    }
    readContainer(path, tags);
    return tags;
}
