// Any bytes as ffprobe's JSON: decoding and every question asked of the result
// must neither crash nor misbehave under the sanitizers.
#include "engine/FFmpeg.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto probe = FFmpeg::Probe::decode(json);
    if (!probe)
        return 0;
    volatile double sink = probe->duration() + probe->frameCount();
    sink = sink + double(probe->audio().size() + probe->subtitles().size()) + (probe->hasCoverArt() ? 1 : 0);
    if (const auto video = probe->video())
        sink = sink + video->fps();
    for (const FFmpeg::Stream &stream : probe->streams) {
        sink = sink + stream.fps() + (stream.isAttachedPicture() ? 1 : 0);
        sink = sink + double(stream.language().value_or(QString()).size() + stream.title().value_or(QString()).size());
    }
    // Decoding is a pure function of the bytes.
    if (!(FFmpeg::Probe::decode(json) == probe))
        __builtin_trap();
    return 0;
}
