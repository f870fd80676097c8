/*
 * Predicts output byte sizes without converting where a target allows. A rewrap keeps the source
 * size. An audio output with an audioKilobits rule gets duration times bitrate. Every other case
 * gives none. needsSample reports whether the target is measured by a sample instead.
 */
#include "converter/Converting.h"

#include "engine/ConvertTypes.h"
#include "engine/FFmpeg.h"

#include <algorithm>

namespace Converting {

namespace {

// 16-bit PCM of the stream's rate and channels, in kilobits per second.
double pcmKilobits(const FFmpeg::Stream &stream)
{
    // Missing channels count as 2, and zero or negative counts as 1. A missing or unparsable rate
    // counts as 44100. For example, stereo at 44100 gives 2 × 44100 × 16 / 1000 = 1411.2 kbps.
    const int channels = std::max(1, stream.channels.value_or(2));
    bool ok = false;
    const double parsed = stream.sampleRate.value_or(QString()).toDouble(&ok);
    const double rate = ok ? parsed : 44100.0;
    return channels * rate * 16 / 1000;
}

}  // namespace

bool needsSample(const ConvertTarget &target)
{
    return target.sampled;
}

std::optional<qint64> calculatedSize(const ConvertTarget &target, const std::optional<FFmpeg::Probe> &probe,
                                     qint64 sourceSize, const ConvertOptions &options)
{
    if (target.rewrap)
        return sourceSize;
    // Only audio outputs with a bitrate rule, a probe and a positive duration can be calculated.
    if (target.output != ConvertKind::audio || !target.audioKilobits || !probe || probe->duration() <= 0)
        return std::nullopt;
    const QList<FFmpeg::Stream> audio = probe->audio();
    if (audio.isEmpty())
        return std::nullopt;
    const double kilobits = target.audioKilobits(options.quality, pcmKilobits(audio.first()));
    // Kilobits × 1000 gives bits per second, and × 0.125 turns bits into bytes. For example, 60 s
    // at 128 kbps gives 960000 bytes.
    return static_cast<qint64>(probe->duration() * kilobits * 1000 * 0.125);
}

}  // namespace Converting
