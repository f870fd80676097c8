#pragma once

#include "engine/ConvertKind.h"
#include "engine/ConvertQuality.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class EncoderSet;
struct ConvertOptions;
struct ConvertRequest;
namespace FFmpeg {
struct Probe;
}

// One output format of the converter: a row of one table holding everything that
// differs between formats, so no code elsewhere asks for a format by its id.
// Immutable; equal when every field is.
struct ConvertTarget
{
    // Builds ffmpeg's options for this target (between the input and the output).
    using Builder = QStringList (*)(const ConvertRequest &);
    // An audio output's bit rate in kilobits per second, given that of 16-bit PCM of
    // the source's rate and channels.
    using AudioKilobits = double (*)(ConvertQuality quality, double pcmKilobits);

    QString id;
    QString title;
    QString detail;
    QString ext;  // the output file-name extension, without the dot
    ConvertKind output;
    Builder ffmpegOptions = nullptr;  // video and audio targets only
    AudioKilobits audioKilobits = nullptr;  // audio outputs only: their size follows from the duration
    bool deviceEncoder = false;  // uses the run's H.264/HEVC encoder, which may need a device
    bool sampled = false;  // its size is estimated by converting samples
    bool rewrap = false;  // copies the streams as they are: only H.264/HEVC + AAC/MP3/AC-3 fit
    bool pageFolder = false;  // a folder of page pictures, not one file
    bool slowEncoder = false;  // encodes several times slower than real time: sampled briefly
    bool intraOnly = false;  // every frame stands alone: a few frames tell its rate, with no keyframe surplus
    // A target encoding the same picture and sound into another container: when both are
    // measured, this one's sample is that one's, rewrapped.
    QString samplesFrom = {};
    // A target encoding the same picture with other sound: when both are measured, this
    // one's sample is that one's picture with its own sound.
    QString picturesFrom = {};
    // Seconds of each slice its size estimate encodes, where its rate reads true from
    // fewer than its pace's usual (VP9), or where its encoder is so cheap that what
    // every slice pays whatever its length (a start, a seek, decoding) weighs as much
    // as the encoding (MPEG-4 Part 2, GIF); 0 for the usual.
    double sampleSeconds = 0;
    // Frames between its encoder's own keyframes at most (x264 and x265 250, libvpx's
    // VP9 128), when that is longer than a slice: a slice's first keyframe stands for
    // its share of those. 0: the whole file has only its first.
    int keyframeInterval = 0;

    // The 35 targets, in display order.
    static const QList<ConvertTarget> &all();
    // The targets offered for an input kind; the first is the default choice.
    static QList<ConvertTarget> targets(ConvertKind kind);
    static std::optional<ConvertTarget> byID(const QString &id);

    // ffmpeg's arguments (after the runner's fixed prefix) converting `input` to
    // `output`: the encoder set's device options when this target uses it, "-i",
    // input, this target's options, output. Pure: no file access. A target without a
    // builder gives only the input and the output.
    QStringList ffmpegArguments(const QString &input, const QString &output, ConvertKind kind,
                                const std::optional<FFmpeg::Probe> &probe, const ConvertOptions &options,
                                const EncoderSet &encoders) const;

    // What this target leaves out of a video file as `probe` describes it, as a
    // sentence for the result ("Subtitles left out: ..."); empty when it keeps all.
    QString leftOut(const FFmpeg::Probe &probe) const;

    friend bool operator==(const ConvertTarget &a, const ConvertTarget &b)
    {
        return a.id == b.id && a.title == b.title && a.detail == b.detail && a.ext == b.ext
            && a.output.value() == b.output.value() && a.ffmpegOptions == b.ffmpegOptions
            && a.audioKilobits == b.audioKilobits && a.deviceEncoder == b.deviceEncoder && a.sampled == b.sampled
            && a.rewrap == b.rewrap && a.pageFolder == b.pageFolder && a.slowEncoder == b.slowEncoder
            && a.intraOnly == b.intraOnly && a.samplesFrom == b.samplesFrom && a.picturesFrom == b.picturesFrom
            && a.sampleSeconds == b.sampleSeconds && a.keyframeInterval == b.keyframeInterval;
    }
};
