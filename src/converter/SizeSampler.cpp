/*
 * Estimates the output size of video conversions by encoding short slices of the source with
 * ffmpeg and scaling their sizes up to the whole duration. measureAll plans up to three slices,
 * centred at 20%, 50% and 80% of the file, and moves each start back to the keyframe before it
 * with ffprobe. measureSlice then encodes every target of a slice in one ffmpeg run, and targets
 * naming samplesFrom or picturesFrom copy another target's sample instead of encoding their own.
 * Each slice's size loses the first keyframe's excess, read from ffmpeg's -vstats output, and
 * extrapolate turns the slice sizes into a figure and a range. A target that fails on any slice
 * gets no estimate, and a stop request or a stalled process kills the running ffmpeg.
 */
#include "converter/SizeSampler.h"

#include "converter/Converting.h"
#include "engine/ChildProcess.h"
#include "engine/ConvertTypes.h"
#include "engine/FFmpeg.h"
#include "engine/LongJob.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace SizeSampler {

namespace {

double ownLength(const ConvertTarget &target)
{
    // An explicit sampleSeconds wins; otherwise intra-only targets take their own length, and the
    // rest take the short or normal slice by slowEncoder.
    if (target.sampleSeconds > 0)
        return target.sampleSeconds;
    if (target.intraOnly)
        return intraSliceSeconds;
    return target.slowEncoder ? shortSliceSeconds : sliceSeconds;
}

}  // namespace

double sliceLength(const ConvertTarget &target, double duration)
{
    const double own = ownLength(target);
    // Three slices together may cost costShare of the duration, so each gets a third of that
    // share, held between shortestShare of the target's own length and that length itself.
    return std::clamp(duration * costShare / 3, own * shortestShare, own);
}

std::optional<ConvertTarget> sampleSource(const ConvertTarget &target, const QList<ConvertTarget> &targets)
{
    // samplesFrom takes precedence over picturesFrom. Only ids in `targets` count, so a source
    // missing from the list makes the caller encode this target itself.
    const QString &from = target.samplesFrom.isEmpty() ? target.picturesFrom : target.samplesFrom;
    if (from.isEmpty())
        return std::nullopt;
    for (const ConvertTarget &t : targets) {
        if (t.id == from)
            return t;
    }
    return std::nullopt;
}

double margin(const ConvertTarget &target)
{
    // Used by extrapolate as the least relative spread of a reported range.
    if (target.intraOnly)
        return 0;
    return target.slowEncoder ? shortSliceMargin : sliceMargin;
}

QList<double> sliceStarts(double duration, double length)
{
    // When three slices would cover wholeFileShare of the file or more, the empty list makes
    // measureAll encode the whole file once. Otherwise, for duration 100 and length 10, the starts
    // are 15, 45 and 75; a start is never below 0.
    if (3 * length >= duration * wholeFileShare)
        return {};
    QList<double> starts;
    for (const double centre : {0.2, 0.5, 0.8})
        starts << std::max(0.0, duration * centre - length / 2);
    return starts;
}

namespace {

QString seconds(double value)
{
    // Fixed notation with milliseconds, as -ss and -t take it: 15 gives "15.000".
    return QString::number(value, 'f', 3);
}

double longest(const QList<ConvertTarget> &targets, double duration)
{
    // One input read serves every output, so the run lasts as long as the longest slice; an empty
    // list gives 0.
    double length = 0;
    for (const ConvertTarget &t : targets)
        length = std::max(length, sliceLength(t, duration));
    return length;
}

}  // namespace

QStringList sliceArguments(const QString &input, const QStringList &outputs, double start,
                           const QList<ConvertTarget> &targets, const std::optional<FFmpeg::Probe> &probe,
                           const ConvertOptions &options, double duration)
{
    QStringList args {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
                      QStringLiteral("-loglevel"), QStringLiteral("error")};
    // For start < 0 the whole file is read and no -ss or -t is added.
    const double length = longest(targets, duration);
    if (start >= 0) {
        // Before "-i", so ffmpeg seeks in the input instead of decoding up to the slice.
        args << QStringLiteral("-ss") << seconds(start) << QStringLiteral("-t") << seconds(length);
    }
    // Each target's own arguments are its device options, "-i", the input, then its
    // output options: the device options go once before the shared input.
    QStringList device;
    QList<QStringList> outputParts;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QStringList own = Converting::ffmpegArguments(input, outputs.at(i), targets.at(i), ConvertKind::video,
                                                            probe, options);
        // Each target's list is expected to hold "-i" followed by the input. Outputs pair with
        // targets by index.
        const qsizetype in = own.indexOf(QStringLiteral("-i"));
        // The first target's device options serve for all, since there is one shared input.
        if (device.isEmpty())
            device = own.mid(0, in);
        QStringList part;
        // A target with a shorter slice ends its own output early. With lengths 10 and 4, the run
        // gets -t 10 and the second output gets -t 4.
        if (start >= 0 && sliceLength(targets.at(i), duration) < length)
            part << QStringLiteral("-t") << seconds(sliceLength(targets.at(i), duration));
        // Skips "-i" and the input path, keeping the output options and the output path.
        outputParts << part + own.mid(in + 2);
    }
    args << device << QStringLiteral("-i") << input;
    for (const QStringList &part : std::as_const(outputParts))
        args << part;
    return args;
}

QStringList sliceArguments(const QString &input, const QString &output, double start, const ConvertTarget &target,
                           const std::optional<FFmpeg::Probe> &probe, const ConvertOptions &options, double duration)
{
    return sliceArguments(input, QStringList {output}, start, QList {target}, probe, options, duration);
}

namespace {

// The sample as it is, then the same slice of the source (the whole source for start < 0).
QStringList sampleThenSlice(const QString &sample, double start, double length)
{
    QStringList args {QStringLiteral("-hide_banner"),
                      QStringLiteral("-nostdin"),
                      QStringLiteral("-y"),
                      QStringLiteral("-loglevel"),
                      QStringLiteral("error"),
                      QStringLiteral("-i"),
                      sample};
    // These follow the sample's "-i" and precede the "-i" that callers append, so ffmpeg applies
    // them to the source input: the source is seeked to the slice while the sample is read whole.
    if (start >= 0)
        args << QStringLiteral("-ss") << seconds(start) << QStringLiteral("-t") << seconds(length);
    return args;
}

}  // namespace

QStringList rewrapArguments(const QString &sample, const QString &input, const QString &output, double start,
                            double length)
{
    QStringList args = sampleThenSlice(sample, start, length);
    // Video and any audio come from the sample (input 0), and subtitles, if any, from the source
    // slice (input 1). Everything is stream-copied, so only the container changes.
    return args << QStringLiteral("-i") << input << QStringLiteral("-map") << QStringLiteral("0:v")
                << QStringLiteral("-map") << QStringLiteral("0:a?") << QStringLiteral("-map") << QStringLiteral("1:s?")
                << QStringLiteral("-c") << QStringLiteral("copy") << output;
}

QStringList pictureArguments(const QString &sample, const QString &input, const QString &output, double start,
                             double length, const QStringList &own)
{
    QStringList args = sampleThenSlice(sample, start, length);
    // The sample's video is copied, and the sound comes from the source slice.
    args << QStringLiteral("-i") << input << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-map")
         << QStringLiteral("1:a?") << QStringLiteral("-c:v") << QStringLiteral("copy");
    const qsizetype sound = own.indexOf(QStringLiteral("-c:a"));
    if (sound >= 0)
        args << own.mid(sound, own.size() - 1 - sound);
    else
        args << QStringLiteral("-an");
    return args << output;
}

Estimate extrapolate(const QList<qint64> &sizes, double length, double duration, bool whole, double margin)
{
    // No sizes give a default Estimate.
    if (sizes.isEmpty())
        return {};
    if (whole) {
        // A whole-file run has a single entry, which is the file's size exactly.
        const qint64 total = std::accumulate(sizes.cbegin(), sizes.cend(), qint64(0));
        return {total, total, total};
    }
    const auto [least, most] = std::minmax_element(sizes.cbegin(), sizes.cend());
    const double mean = double(std::accumulate(sizes.cbegin(), sizes.cend(), qint64(0))) / double(sizes.size());
    // Sizes of 1,000,000, 1,100,000 and 1,200,000 bytes from 10 s slices of a 600 s file give a
    // mean of 1,100,000 and 66,000,000 bytes in all.
    const auto scaled = [&](double bytes) { return static_cast<qint64>(duration * bytes / length); };
    const qint64 bytes = scaled(mean);
    // Slices that agree give one figure: a range the user sees on nearly every
    // format would say nothing. Slices that disagree give theirs, at least the margin.
    if (mean <= 0 || double(*most - *least) <= agreement * mean)
        return {bytes, bytes, bytes};
    // The range always contains the figure and spans at least `margin` either side of it. In the
    // example, low is the lesser of 60,000,000 and 66,000,000 × (1 − margin), and high is the
    // greater of 72,000,000 and 66,000,000 × (1 + margin).
    const qint64 low = std::min(scaled(double(*least)), static_cast<qint64>(double(bytes) * (1 - margin)));
    const qint64 high = std::max(scaled(double(*most)), static_cast<qint64>(double(bytes) * (1 + margin)));
    return {bytes, low, high};
}

namespace {

QString temporaryOutput(const ConvertTarget &target)
{
    // A fresh UUID makes each name unique in the temporary directory, and the target's extension
    // is kept on the name.
    return QDir::temp().filePath(QStringLiteral("converter-estimate-")
                                 + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.')
                                 + target.ext);
}

// What every run of one measurement shares.
struct Sampling
{
    // The reference members bind to measureAll's arguments, so a Sampling must not outlive that
    // call.
    const QString &input;
    double duration;
    const std::optional<FFmpeg::Probe> &probe;
    const ConvertOptions &options;
    int niceness;
    const JobControl *control;
    int stallMs;
};

// How often both waiting loops check for a stop, a stall or a deadline.
constexpr int pollMs = 100;

// The processor time `pid` has used, in clock ticks; -1 when it cannot be read.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The name in brackets may hold spaces; the fields counted after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

// Runs ffmpeg to its end; whether it ended well. Killed, and false, on a stop request
// or when it used no processor time for `s.stallMs`.
bool runFFmpeg(const QStringList &arguments, const Sampling &s)
{
    // Checked first, so that a stop spawns no new process.
    if (JobControl::stopping(s.control))
        return false;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    ChildProcess::endWithUs(process, false, s.niceness);
    process.start(FFmpeg::ffmpeg(), arguments);
    if (!process.waitForStarted())
        return false;
    qint64 used = -1;
    QDeadlineTimer stall(s.stallMs);
    while (!process.waitForFinished(pollMs) && process.state() != QProcess::NotRunning) {
        // The stall timer restarts whenever the tick count changes. It also restarts on every poll
        // where the count cannot be read, so without /proc only a stop ends the run early.
        if (const qint64 now = cpuTicks(process.processId()); now < 0 || now != used) {
            used = now;
            stall.setRemainingTime(s.stallMs);
        }
        if (JobControl::stopping(s.control) || stall.hasExpired()) {
            process.kill();
            // Waits for the killed process to end before the QProcess is destroyed.
            process.waitForFinished();
            return false;
        }
    }
    // Success needs both a normal exit and exit code 0.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The temporary outputs of one slice, by target id, and its runs' frame statistics;
// removed with it.
struct SliceOutputs
{
    // Output paths keyed by target id; measureSlice also reads the encoded targets' paths here to
    // find the samples that others rewrap.
    QHash<QString, QString> paths;
    QStringList statistics;
    QString add(const ConvertTarget &target) { return paths[target.id] = temporaryOutput(target); }
    QString addStatistics()
    {
        statistics << QDir::temp().filePath(QStringLiteral("converter-estimate-")
                                            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                            + QStringLiteral(".vstats"));
        return statistics.last();
    }
    // Removes every file the slice named, whether or not its runs succeeded or even created the
    // file.
    ~SliceOutputs()
    {
        for (const QString &path : std::as_const(paths))
            QFile::remove(path);
        for (const QString &path : std::as_const(statistics))
            QFile::remove(path);
    }
};

std::optional<qint64> sizeOf(const QString &path)
{
    const QFileInfo info(path);
    // Absent when ffmpeg left no regular file at the path.
    return info.isFile() ? std::optional(info.size()) : std::nullopt;
}

// A slice's size and its first keyframe.
struct Sample
{
    qint64 size = 0;
    FirstKeyframe first;
    // What the slice tells of the whole file: a whole-file sample is the file, keyframes and all.
    qint64 told(double start, const ConvertTarget &target) const
    {
        return start < 0 ? size : sliceRate(size, first, target.keyframeInterval);
    }
};

// Encodes `targets` of one slice in one run, with each output's frame statistics.
QHash<QString, Sample> encodeOnce(const Sampling &s, double start, const QList<ConvertTarget> &targets,
                                  const QStringList &outputs, SliceOutputs &files)
{
    // Registered before the run, so the statistics file is removed even when the run fails.
    const QString statistics = files.addStatistics();
    const QStringList arguments = QStringList {QStringLiteral("-vstats_file"), statistics,
                                               QStringLiteral("-vstats_version"), QStringLiteral("2")}
        + sliceArguments(s.input, outputs, start, targets, s.probe, s.options, s.duration);
    QHash<QString, Sample> samples;
    if (!runFFmpeg(arguments, s))
        return samples;
    QFile file(statistics);
    // The keys are the "out=" output indices, which follow target order here. Unreadable
    // statistics give an empty map, and `first.value(i)` then yields a default FirstKeyframe.
    const QHash<int, FirstKeyframe> first = keyframeSurplus(file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                                        : QByteArray());
    for (qsizetype i = 0; i < targets.size(); ++i) {
        // A target whose output file is missing is left out, even after a successful run.
        if (const auto size = sizeOf(outputs.at(i)))
            samples.insert(targets.at(i).id, {*size, first.value(int(i))});
    }
    return samples;
}

// Encodes one slice into every target of `targets` in one run; samples by target id,
// missing for those that failed.
QHash<QString, Sample> encodeSlice(const Sampling &s, double start, const QList<ConvertTarget> &targets,
                                   SliceOutputs &files)
{
    QStringList outputs;
    for (const ConvertTarget &t : targets)
        outputs << files.add(t);
    QHash<QString, Sample> samples = encodeOnce(s, start, targets, outputs, files);
    // Each target is retried alone only when the combined run gave nothing at all. A run that
    // succeeded but left one output missing is not retried.
    if (samples.isEmpty() && targets.size() > 1 && !JobControl::stopping(s.control)) {
        // One target ffmpeg cannot make must not cost the others their estimate.
        for (qsizetype i = 0; i < targets.size(); ++i)
            samples.insert(encodeOnce(s, start, {targets.at(i)}, {outputs.at(i)}, files));
    }
    return samples;
}

// One slice of every target, each size less its keyframe surplus: those sharing
// another's encoders rewrap its sample (a stream copy, far cheaper than encoding),
// with that sample's picture and so its surplus, or encode their own when that fails.
QHash<QString, qint64> measureSlice(const Sampling &s, double start, const QList<ConvertTarget> &targets)
{
    QList<ConvertTarget> encoded, rewrapped;
    for (const ConvertTarget &t : targets)
        (sampleSource(t, targets) ? rewrapped : encoded) << t;
    SliceOutputs files;
    const QHash<QString, Sample> samples = encodeSlice(s, start, encoded, files);
    QHash<QString, qint64> sizes;
    for (const ConvertTarget &t : std::as_const(encoded)) {
        if (samples.contains(t.id))
            sizes.insert(t.id, samples.value(t.id).told(start, t));
    }
    for (const ConvertTarget &t : std::as_const(rewrapped)) {
        const QString base = sampleSource(t, targets)->id;
        const QString output = files.add(t);
        // `samples` and these paths hold encoded targets. A source that itself rewraps fails the
        // check below, so this target falls back to encoding.
        const QString baseOutput = files.paths.value(base);
        const QStringList arguments = t.samplesFrom.isEmpty()
            ? pictureArguments(baseOutput, s.input, output, start, sliceLength(t, s.duration),
                               Converting::ffmpegArguments(s.input, output, t, ConvertKind::video, s.probe, s.options))
            : rewrapArguments(baseOutput, s.input, output, start, sliceLength(t, s.duration));
        std::optional<Sample> sample;
        if (samples.contains(base) && runFFmpeg(arguments, s)) {
            if (const auto size = sizeOf(output))
                sample = Sample {*size, samples.value(base).first};
        }
        if (!sample)
            sample = encodeOnce(s, start, {t}, {output}, files).value(t.id);
        if (sample && sample->size > 0)
            sizes.insert(t.id, sample->told(start, t));
    }
    return sizes;
}

}  // namespace

QList<std::optional<double>> keyframesAtOrBefore(const QString &input, const QList<double> &times, int niceness,
                                                 const JobControl *control, int stallMs)
{
    // One entry per time. Every entry stays empty on a stop, a failed start, or the probe
    // outliving `stallMs`, which here is an overall deadline that is never restarted.
    QList<std::optional<double>> found(times.size());
    if (JobControl::stopping(control) || times.isEmpty())
        return found;
    // One packet read after seeking to each time: ffprobe seeks to the keyframe before it.
    QStringList intervals;
    for (const double time : times)
        intervals << seconds(time) + QStringLiteral("%+#1");
    QProcess probe;
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.setStandardErrorFile(QProcess::nullDevice());
    ChildProcess::endWithUs(probe, false, niceness);
    probe.start(FFmpeg::ffprobe(), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                    QStringLiteral("v:0"), QStringLiteral("-read_intervals"),
                                    intervals.join(QLatin1Char(',')), QStringLiteral("-show_entries"),
                                    QStringLiteral("packet=pts_time,flags"), QStringLiteral("-of"),
                                    QStringLiteral("csv=p=0"), input});
    if (!probe.waitForStarted())
        return found;
    const QDeadlineTimer limit(stallMs);
    while (!probe.waitForFinished(pollMs) && probe.state() != QProcess::NotRunning) {
        if (JobControl::stopping(control) || limit.hasExpired()) {
            probe.kill();
            probe.waitForFinished();
            return found;
        }
    }
    // Each time's keyframe is among those read, and no keyframe read lies between it
    // and the time: the latest one at or before the time is it.
    QList<double> keyframes;
    for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool number = false;
        const double at = fields.value(0).toDouble(&number);
        // With csv=p=0 each line is "pts_time,flags", and a flag string starting with 'K' marks a
        // keyframe.
        if (number && fields.value(1).startsWith('K') && at >= 0)
            keyframes << at;
    }
    for (qsizetype i = 0; i < times.size(); ++i) {
        for (const double at : std::as_const(keyframes)) {
            // The 0.001 tolerance covers the millisecond rounding of the requested times.
            if (at <= times.at(i) + 0.001 && (!found.at(i) || at > *found.at(i)))
                found[i] = at;
        }
        if (found.at(i))
            found[i] = std::ceil(*found.at(i) * 1000 - 1e-6) / 1000;
    }
    return found;
}

QHash<int, FirstKeyframe> keyframeSurplus(const QByteArray &vstats)
{
    // Each line: "out= O st= S frame= N q= Q f_size= BYTES ... type= T".
    struct Frames
    {
        QList<qint64> sizes;
        bool laterKeyframe = false;
    };
    // QMap iterates in key order, so each output's lowest stream comes first; the check below
    // relies on that.
    QMap<std::pair<int, int>, Frames> streams;
    for (const QByteArray &line : vstats.split('\n')) {
        // Joining "f_size= 123" into "f_size=123" lets every word split at its '='.
        const QList<QByteArray> words = line.simplified().replace("= ", "=").split(' ');
        QHash<QByteArray, QByteArray> field;
        for (const QByteArray &word : words) {
            if (const qsizetype eq = word.indexOf('='); eq > 0)
                field.insert(word.left(eq), word.mid(eq + 1));
        }
        bool ok = false, okOut = false, okStream = false;
        const qint64 size = field.value("f_size").toLongLong(&ok);
        const int out = field.value("out").toInt(&okOut);
        const int stream = field.value("st").toInt(&okStream);
        if (!ok || !okOut || !okStream)
            continue;
        Frames &frames = streams[{out, stream}];
        if (!frames.sizes.isEmpty() && field.value("type") == "I")
            frames.laterKeyframe = true;
        frames.sizes << size;
    }
    QHash<int, FirstKeyframe> surplus;
    for (auto it = streams.cbegin(); it != streams.cend(); ++it) {
        const int out = it.key().first;
        if (surplus.contains(out))
            continue;  // an output's first picture stream only
        const QList<qint64> &sizes = it->sizes;
        qint64 excess = 0;
        // The excess is counted only when the first frame is the sole keyframe and others follow.
        // Frame sizes of 50,000, 10,000 and 12,000 give a mean of 11,000 for the rest, an excess
        // of 39,000 and 3 frames.
        if (!it->laterKeyframe && sizes.size() > 1) {
            const double rest = double(std::accumulate(sizes.cbegin() + 1, sizes.cend(), qint64(0)))
                / double(sizes.size() - 1);
            excess = std::max<qint64>(0, sizes.first() - qint64(rest));
        }
        surplus.insert(out, {excess, int(sizes.size())});
    }
    return surplus;
}

qint64 sliceRate(qint64 size, const FirstKeyframe &first, int keyframeInterval)
{
    // The whole file has a keyframe every `keyframeInterval` frames, so the slice's share of one
    // is frames ÷ interval, capped at 1. With an excess of 39,000, 60 frames and an interval of
    // 240, a quarter is kept and 29,250 is taken off. An interval of 0 or less removes the whole
    // excess, and the result is never below 1.
    const double kept = keyframeInterval > 0 ? std::min(1.0, double(first.frames) / keyframeInterval) : 0.0;
    return std::max<qint64>(1, size - qint64(double(first.surplus) * (1 - kept)));
}

QHash<QString, std::optional<Estimate>> measureAll(const QString &input, double duration,
                                                   const QList<ConvertTarget> &targets,
                                                   const std::optional<FFmpeg::Probe> &probe,
                                                   const ConvertOptions &options, int niceness,
                                                   const JobControl *control, int stallMs)
{
    QHash<QString, std::optional<Estimate>> result;
    // Every target gets an entry, left empty unless it is measured.
    for (const ConvertTarget &t : targets)
        result.insert(t.id, std::nullopt);
    if (!FFmpeg::available() || duration <= 0 || targets.isEmpty())
        return result;
    QList<double> starts = sliceStarts(duration, longest(targets, duration));
    const bool whole = starts.isEmpty();
    // -1 stands for the whole file, which ffmpeg then reads without -ss or -t.
    if (whole)
        starts << -1;
    QHash<QString, QList<qint64>> sizes;
    QList<ConvertTarget> alive = targets;
    const Sampling sampling {input, duration, probe, options, niceness, control, stallMs};
    const QList<std::optional<double>> keyframes = whole ? QList<std::optional<double>> {std::nullopt}
                                                         : keyframesAtOrBefore(input, starts, niceness, control, stallMs);
    for (qsizetype i = 0; i < starts.size(); ++i) {
        if (alive.isEmpty())
            break;
        // When no keyframe is found, the planned start is used.
        const double start = keyframes.at(i).value_or(starts.at(i));
        const QHash<QString, qint64> got = measureSlice(sampling, start, alive);
        // A stop discards even the slices already measured.
        if (JobControl::stopping(control))
            return result;
        QList<ConvertTarget> next;
        for (const ConvertTarget &t : std::as_const(alive)) {
            if (got.contains(t.id)) {
                // A target missing from one slice is dropped for the rest, so it ends without an
                // estimate.
                sizes[t.id] << got.value(t.id);
                next << t;
            }
        }
        alive = next;
    }
    for (const ConvertTarget &t : std::as_const(alive))
        result[t.id] = extrapolate(sizes.value(t.id), sliceLength(t, duration), duration, whole, margin(t));
    return result;
}

std::optional<qint64> measure(const QString &input, double duration, const ConvertTarget &target,
                              const std::optional<FFmpeg::Probe> &probe, const ConvertOptions &options)
{
    // Uses measureAll with its remaining parameters at their defaults, and keeps only the figure.
    const auto estimate = measureAll(input, duration, {target}, probe, options).value(target.id);
    return estimate ? std::optional(estimate->bytes) : std::nullopt;
}

}  // namespace SizeSampler
