#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct ConvertTarget;
struct ConvertOptions;
class JobControl;
namespace FFmpeg {
struct Probe;
}

// Measures the output size of re-encoding targets by converting short slices of the
// source with the real conversion's arguments and extrapolating. Several targets are
// measured together: one ffmpeg run per slice decodes the slice once and encodes it
// into every target's output, and a target whose encoders another one shares takes
// that one's output (or only its picture, with its own sound encoded), rewrapped into
// its own container.
namespace SizeSampler {

// Fast encoders' slices: on three varied sources 2.5 s read within about 10 % of the
// real conversion, as 5 s did, for about two thirds of the work.
inline constexpr double sliceSeconds = 2.5;
// Slow encoders (VP9, HEVC) encode less of each slice; their estimate costs what a
// fast encoder's does. A target may ask for less still: VP9 read within 10 % of real
// conversions from 1 s on three sources, at half the work; HEVC read 25 % high from
// 1 s of a still picture, so it keeps 2 s.
inline constexpr double shortSliceSeconds = 2.0;
// Intra-only encoders (ProRes) code each frame alone, so a few frames per slice tell
// their rate as well as many would.
inline constexpr double intraSliceSeconds = 0.5;
// How far either way of an estimate from slices the real size may lie: what real
// conversions of varied sources showed, rounded up. Slow encoders' shorter slices
// tell their rate less surely (HEVC read 15 % high from 2 s of a still picture).
inline constexpr double sliceMargin = 0.15;
inline constexpr double shortSliceMargin = 0.20;
// The three slices together encode at most this share of the source, so an estimate
// costs at most about that share of its conversion, with room left for what every
// estimate pays whatever its length (the keyframe lookup, ffmpeg's start, the
// rewraps); slices shorten to fit, down to `shortestShare` of their length. A source too short even for those is converted
// whole when the slices would cover half of it, otherwise sampled with the shortest.
inline constexpr double costShare = 0.12;
inline constexpr double shortestShare = 0.4;
inline constexpr double wholeFileShare = 0.5;
// A source's duration when none is known: its slices keep their full length.
inline constexpr double longSource = 1e9;
// Estimates made while the user works on run below their programs; one the user waits
// for (the command line's) runs at normal priority.
inline constexpr int backgroundNiceness = 10;
// Slices whose rates lie within this share of their mean agree: only the margin is given.
inline constexpr double agreement = 0.10;
// An ffmpeg that uses no processor time for this long waits on an input that stopped
// answering (a share gone away): it is killed and the estimate given up.
inline constexpr int stallLimitMs = 30000;

// An estimate in bytes with the range the real size may lie in; low == high == bytes
// when the whole file was converted.
struct Estimate
{
    qint64 bytes = 0;
    qint64 low = 0;
    qint64 high = 0;
    friend bool operator==(const Estimate &, const Estimate &) = default;
};

// Seconds of each slice `target` encodes in a source of `duration` seconds: its own
// length, shortened so the slices stay within the cost share, never below the shortest.
double sliceLength(const ConvertTarget &target, double duration = longSource);

// The target in `targets` whose sample (or its picture) `target` takes instead of
// encoding its own, when one is there.
std::optional<ConvertTarget> sampleSource(const ConvertTarget &target, const QList<ConvertTarget> &targets);

// The share either way of the estimate within which the real size may lie, beyond
// what the slices' own spread shows; none for intra-only targets, whose few frames
// tell their rate.
double margin(const ConvertTarget &target);

// The ffmpeg command line (without the program) putting the picture and sound of
// `sample` into `output`'s container, with the source's subtitles of the same slice
// (`start` < 0 for the whole file).
QStringList rewrapArguments(const QString &sample, const QString &input, const QString &output, double start,
                            double length);

// The ffmpeg command line (without the program) putting the picture of `sample` into
// `output` with the sound of the same slice of `input` encoded by `own`, the target's
// own arguments (what follows their first "-c:a" is its sound).
QStringList pictureArguments(const QString &sample, const QString &input, const QString &output, double start,
                             double length, const QStringList &own);

// Start times of the slices of `length` seconds: empty for a whole-file sample (the
// three would cover half the source or more), otherwise three starts centred on 20,
// 50 and 80 % of the source.
QList<double> sliceStarts(double duration, double length = sliceSeconds);

// The ffmpeg command line (without the program) of one slice; `start` < 0 for
// the whole file.
QStringList sliceArguments(const QString &input, const QString &output, double start, const ConvertTarget &target,
                           const std::optional<FFmpeg::Probe> &probe, const ConvertOptions &options,
                           double duration = longSource);

// One run for several targets: the input is read once, for the longest of their
// slices, and each output stops after its own slice length. `outputs` pairs with
// `targets`.
QStringList sliceArguments(const QString &input, const QStringList &outputs, double start,
                           const QList<ConvertTarget> &targets, const std::optional<FFmpeg::Probe> &probe,
                           const ConvertOptions &options, double duration = longSource);

// The source's keyframe at or before each of `times` (rounded up to the millisecond,
// so a seek there finds it), where measureAll starts the slices meant for them: from
// there a slice decodes nothing it does not encode, which from anywhere else costs as
// much as encoding the slice for a cheap encoder. One ffprobe run for all; absent
// where ffprobe can't say. Blocks.
QList<std::optional<double>> keyframesAtOrBefore(const QString &input, const QList<double> &times,
                                                 int niceness = backgroundNiceness,
                                                 const JobControl *control = nullptr, int stallMs = stallLimitMs);

// A slice's first picture: what it holds beyond the others, and how many pictures the
// slice has.
struct FirstKeyframe
{
    qint64 surplus = 0;
    int frames = 0;
    friend bool operator==(const FirstKeyframe &, const FirstKeyframe &) = default;
};

// Each output's first keyframe, by output index, from ffmpeg's per-frame statistics
// (`-vstats_file`, `-vstats_version 2`): a slice begins with a keyframe the whole
// conversion has only every few seconds, and for some encoders (VP9) that one frame
// weighs as much as a second of the others. Its surplus is its excess over the mean
// of the rest; none when the slice has keyframes of its own further on (short groups
// of pictures, intra-only formats), which the whole file has as often.
QHash<int, FirstKeyframe> keyframeSurplus(const QByteArray &vstats);

// What a slice of `size` bytes tells of the whole file's rate: less its first
// keyframe's surplus, but for the share of the encoder's own keyframes its pictures
// would hold (`keyframeInterval` frames apart; 0 for none after the first).
qint64 sliceRate(qint64 size, const FirstKeyframe &first, int keyframeInterval);

// Per-slice sizes (their keyframe surplus taken out) to an estimate: the whole file's
// size, or the mean rate of the slices over `duration`. Slices that agree give no
// range; otherwise it spans the slices and at least `margin` either way.
Estimate extrapolate(const QList<qint64> &sizes, double length, double duration, bool whole, double margin = 0);

// Estimates by target id, each absent when its samples failed. A target sharing
// another's encoders in another container rewraps that one's sample. Blocks while
// ffmpeg runs: call it on a worker thread. A stop requested through `control` kills
// ffmpeg within a tenth of a second; every scratch file is gone when this returns.
QHash<QString, std::optional<Estimate>> measureAll(const QString &input, double duration,
                                                   const QList<ConvertTarget> &targets,
                                                   const std::optional<FFmpeg::Probe> &probe,
                                                   const ConvertOptions &options, int niceness = backgroundNiceness,
                                                   const JobControl *control = nullptr, int stallMs = stallLimitMs);

// The estimate of one target in bytes, absent on any failure. Blocks.
std::optional<qint64> measure(const QString &input, double duration, const ConvertTarget &target,
                              const std::optional<FFmpeg::Probe> &probe, const ConvertOptions &options);

}  // namespace SizeSampler
