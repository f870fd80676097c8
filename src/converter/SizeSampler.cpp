#include "converter/SizeSampler.h"

#include "converter/ConverterEngine.h"
#include "engine/ChildProcess.h"
#include "engine/ConvertTypes.h"
#include "engine/FFmpeg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <algorithm>
#include <numeric>

namespace SizeSampler {

double sliceLength(const ConvertTarget &target)
{
    return target.slowEncoder ? shortSliceSeconds : sliceSeconds;
}

QList<double> sliceStarts(double duration, double length)
{
    if (duration <= wholeFileUpTo)
        return {};
    QList<double> starts;
    for (const double centre : {0.2, 0.5, 0.8})
        starts << std::max(0.0, duration * centre - length / 2);
    return starts;
}

namespace {

QString seconds(double value)
{
    return QString::number(value, 'f', 3);
}

double longest(const QList<ConvertTarget> &targets)
{
    double length = 0;
    for (const ConvertTarget &t : targets)
        length = std::max(length, sliceLength(t));
    return length;
}

}  // namespace

QStringList sliceArguments(const QString &input, const QStringList &outputs, double start,
                           const QList<ConvertTarget> &targets, const std::optional<FFmpeg::Probe> &probe,
                           const ConvertOptions &options)
{
    QStringList args {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
                      QStringLiteral("-loglevel"), QStringLiteral("error")};
    const double length = longest(targets);
    if (start >= 0) {
        // Before "-i", so ffmpeg seeks in the input instead of decoding up to the slice.
        args << QStringLiteral("-ss") << seconds(start) << QStringLiteral("-t") << seconds(length);
    }
    // Each target's own arguments are its device options, "-i", the input, then its
    // output options: the device options go once before the shared input.
    QStringList device;
    QList<QStringList> outputParts;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QStringList own = ConverterEngine::ffmpegArguments(input, outputs.at(i), targets.at(i),
                                                                 ConvertKind::video, probe, options);
        const qsizetype in = own.indexOf(QStringLiteral("-i"));
        if (device.isEmpty())
            device = own.mid(0, in);
        QStringList part;
        if (start >= 0 && sliceLength(targets.at(i)) < length)
            part << QStringLiteral("-t") << seconds(sliceLength(targets.at(i)));
        outputParts << part + own.mid(in + 2);
    }
    args << device << QStringLiteral("-i") << input;
    for (const QStringList &part : std::as_const(outputParts))
        args << part;
    return args;
}

QStringList sliceArguments(const QString &input, const QString &output, double start, const ConvertTarget &target,
                           const std::optional<FFmpeg::Probe> &probe, const ConvertOptions &options)
{
    return sliceArguments(input, QStringList {output}, start, QList {target}, probe, options);
}

Estimate extrapolate(const QList<qint64> &sizes, double length, double duration, bool whole)
{
    if (sizes.isEmpty())
        return {};
    if (whole) {
        const qint64 total = std::accumulate(sizes.cbegin(), sizes.cend(), qint64(0));
        return {total, total, total};
    }
    const auto [least, most] = std::minmax_element(sizes.cbegin(), sizes.cend());
    const double mean = double(std::accumulate(sizes.cbegin(), sizes.cend(), qint64(0))) / double(sizes.size());
    const auto scaled = [&](double bytes) {
        return static_cast<qint64>(duration * bytes / length * keyframeCorrection);
    };
    const qint64 bytes = scaled(mean);
    if (mean <= 0 || double(*most - *least) <= agreement * mean)
        return {bytes, bytes, bytes};
    return {bytes, scaled(double(*least)), scaled(double(*most))};
}

namespace {

QString temporaryOutput(const ConvertTarget &target)
{
    return QDir::temp().filePath(QStringLiteral("converter-estimate-")
                                 + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.')
                                 + target.ext);
}

// Runs one slice for `targets` in the background priority class; the size of each
// output, all absent when ffmpeg failed. The outputs are removed either way.
QList<std::optional<qint64>> runSlice(const QString &input, double start, const QList<ConvertTarget> &targets,
                                      const std::optional<FFmpeg::Probe> &probe, const ConvertOptions &options)
{
    QStringList outputs;
    for (const ConvertTarget &t : targets)
        outputs << temporaryOutput(t);
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    ChildProcess::endWithUs(process, false, 10);
    process.start(FFmpeg::ffmpeg(), sliceArguments(input, outputs, start, targets, probe, options));
    const bool ran = process.waitForStarted() && process.waitForFinished(-1)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    QList<std::optional<qint64>> sizes;
    for (const QString &output : std::as_const(outputs)) {
        const QFileInfo info(output);
        sizes << (ran && info.isFile() ? std::optional(info.size()) : std::nullopt);
        QFile::remove(output);
    }
    return sizes;
}

}  // namespace

QHash<QString, std::optional<Estimate>> measureAll(const QString &input, double duration,
                                                   const QList<ConvertTarget> &targets,
                                                   const std::optional<FFmpeg::Probe> &probe,
                                                   const ConvertOptions &options)
{
    QHash<QString, std::optional<Estimate>> result;
    for (const ConvertTarget &t : targets)
        result.insert(t.id, std::nullopt);
    if (!FFmpeg::available() || duration <= 0 || targets.isEmpty())
        return result;
    QList<double> starts = sliceStarts(duration, longest(targets));
    const bool whole = starts.isEmpty();
    if (whole)
        starts << -1;
    QHash<QString, QList<qint64>> sizes;
    QList<ConvertTarget> alive = targets;
    for (const double start : std::as_const(starts)) {
        QList<std::optional<qint64>> got = runSlice(input, start, alive, probe, options);
        // One target ffmpeg cannot make must not cost the others their estimate.
        if (alive.size() > 1 && std::none_of(got.cbegin(), got.cend(), [](const auto &s) { return s.has_value(); })) {
            for (qsizetype i = 0; i < alive.size(); ++i)
                got[i] = runSlice(input, start, {alive.at(i)}, probe, options).first();
        }
        QList<ConvertTarget> next;
        for (qsizetype i = 0; i < alive.size(); ++i) {
            if (got.at(i)) {
                sizes[alive.at(i).id] << *got.at(i);
                next << alive.at(i);
            }
        }
        alive = next;
    }
    for (const ConvertTarget &t : std::as_const(alive))
        result[t.id] = extrapolate(sizes.value(t.id), sliceLength(t), duration, whole);
    return result;
}

std::optional<qint64> measure(const QString &input, double duration, const ConvertTarget &target,
                              const std::optional<FFmpeg::Probe> &probe, const ConvertOptions &options)
{
    const auto estimate = measureAll(input, duration, {target}, probe, options).value(target.id);
    return estimate ? std::optional(estimate->bytes) : std::nullopt;
}

}  // namespace SizeSampler
