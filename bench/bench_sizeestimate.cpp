// Accuracy and cost of the sampled size estimate.
//   bench_sizeestimate [SECONDS=600] [SIZE=1920x1080] [TARGETS=mp4,webm] [SOURCE]
// for each target, SizeSampler's estimate and its time beside the real conversion's;
//   bench_sizeestimate --every-format [SECONDS=40] [SIZE=1280x720] [SOURCE]
// every sampled video format of one file: the former way (each format on its own, three
// 5 s slices, one ffmpeg run per slice and format) against the grouped runs the model
// makes now (fast encoders together, then the slow ones on 2 s slices), each beside
// the real conversions.
//   bench_sizeestimate --sweep SOURCE [TARGETS] [LENGTHS=5,2.5,1.5,1]
// each target's real conversion beside its estimate from three slices of each length.
//   bench_sizeestimate --cost [SHORT=12] [LONG=60] [SIZE=960x540] [TARGETS=every sampled]
// each sampled format's estimate alone (as the model makes it, normal priority) beside
// its conversion, on a short and a long source: CPU and wall time, and the error.
#include "bench_source.h"
#include "converter/Converting.h"
#include "converter/SizeSampler.h"
#include "engine/ConvertTypes.h"
#include "engine/FFmpeg.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Both output streams are discarded and the wait has no time limit. The call counts as a success
// only when the process finished and its exit code is 0.
bool runFFmpeg(const QStringList &args)
{
    QProcess ffmpeg;
    ffmpeg.setStandardOutputFile(QProcess::nullDevice());
    ffmpeg.setStandardErrorFile(QProcess::nullDevice());
    ffmpeg.start(FFmpeg::ffmpeg(), args);
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitCode() == 0;
}

// The estimate as it was made before formats were grouped: one target, three 5 s
// slices, each its own ffmpeg run.
std::optional<qint64> formerEstimate(const QString &source, const FFmpeg::Probe &probe, const ConvertTarget &target,
                                     const QString &dir)
{
    const double duration = probe.duration();
    // The start of each 5 s slice. An empty list leaves the loop without any runs, and the
    // function then returns no value.
    const QList<double> starts = SizeSampler::sliceStarts(duration, 5.0);
    qint64 total = 0;
    // Every slice writes the same file name. Its size is read and the file removed before the next
    // slice overwrites it.
    const QString out = QDir(dir).filePath(QStringLiteral("slice.") + target.ext);
    for (const double start : starts) {
        QStringList args {"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-ss", QString::number(start, 'f', 3),
                          "-t",           "5.000"};
        args += Converting::ffmpegArguments(source, out, target, ConvertKind::video, probe, {});
        if (!runFFmpeg(args))
            return std::nullopt;
        total += QFileInfo(out).size();
        QFile::remove(out);
    }
    if (starts.isEmpty())
        return std::nullopt;
    // Then, every slice's rate was lowered by a fixed 12 % for its extra keyframe.
    return qint64(duration * double(total) / (starts.size() * 5.0) * 0.88);
}

// The first keyframe of the first output of the run that wrote `statistics`.
SizeSampler::FirstKeyframe firstOf(const QString &statistics)
{
    QFile file(statistics);
    // An unreadable statistics file, or one without keyframes, gives a default FirstKeyframe.
    // value(0) on an empty list returns the default.
    const auto first = file.open(QIODevice::ReadOnly) ? SizeSampler::keyframeSurplus(file.readAll()).value(0)
                                                      : SizeSampler::FirstKeyframe {};
    // The file is removed in every case, so the next slice's run starts from a fresh statistics
    // file.
    file.remove();
    return first;
}

double childCpuSeconds()
{
    rusage usage {};
    // RUSAGE_CHILDREN counts only children that have ended and been waited for. A run therefore
    // shows up only after waitForFinished has returned. For example, user 1 s 500,000 µs plus
    // system 0 s 250,000 µs gives 1.75 s.
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Where the estimating time goes: each sampled format's slices on their own (unless
// the third argument is "together"), wall and CPU time, then the runs SizeSampler
// makes for all of them together, as `convert --estimate` does (normal priority),
// once without sharing samples or pictures (unless the fourth argument is "now").
int perTarget(const QStringList &a)
{
    // a[1] is the mode flag, so the source path is the second argument after it.
    const QString source = a.value(2);
    const auto probe = FFmpeg::probeNow(source);
    if (!probe)
        return 1;
    QTemporaryDir dir;
    QList<ConvertTarget> all;
    // Only the video targets whose size has to be sampled take part.
    for (const ConvertTarget &t : ConvertTarget::targets(ConvertKind::video)) {
        if (Converting::needsSample(t))
            all << t;
    }
    const bool alone = a.value(3) != QLatin1String("together");
    // With "together", the loop walks an empty list, so the per-format pass is skipped and only
    // the grouped runs are timed.
    for (const ConvertTarget &t : alone ? all : QList<ConvertTarget> {}) {
        const QString out = dir.filePath(QStringLiteral("slice.") + t.ext);
        QElapsedTimer timer;
        timer.start();
        const double cpu = childCpuSeconds();
        // The result of each slice's run is ignored here. Only the time and CPU spent are
        // reported.
        for (const double start : SizeSampler::sliceStarts(probe->duration(), SizeSampler::sliceLength(t)))
            runFFmpeg(SizeSampler::sliceArguments(source, out, start, t, probe, {}));
        std::printf("%-11s %5.1f s of source: %6.2f s wall, %6.2f s CPU\n", qPrintable(t.id),
                    3 * SizeSampler::sliceLength(t), timer.elapsed() / 1000.0, childCpuSeconds() - cpu);
        std::fflush(stdout);
        // With BENCH_ARGS set, the argument list of a slice starting at 0 s is printed for
        // inspection.
        if (qEnvironmentVariableIsSet("BENCH_ARGS"))
            std::printf("  %s\n", qPrintable(SizeSampler::sliceArguments(source, out, 0, t, probe, {}).join(' ')));
    }
    // As the model groups them: the fast encoders' run, then the slow ones'. "before"
    // clears what lets targets share a sample or sample few frames.
    for (const bool before : {true, false}) {
        // "now" as the fourth argument skips the "before" pass and keeps only the current
        // grouping.
        if (before && a.value(4) == QLatin1String("now"))
            continue;
        QList<ConvertTarget> fast, slow;
        // Each target is copied, so clearing its sharing fields leaves `all` untouched for the
        // next pass and for the report below.
        for (ConvertTarget t : std::as_const(all)) {
            if (before) {
                t.samplesFrom.clear();
                t.picturesFrom.clear();
                t.intraOnly = false;
            }
            (t.slowEncoder ? slow : fast) << t;
        }
        QElapsedTimer timer;
        timer.start();
        const double cpu = childCpuSeconds();
        // The fast group runs first and the slow group after it. insert merges the slow group's
        // estimates into the same hash, keyed by target id.
        auto estimates = SizeSampler::measureAll(source, probe->duration(), fast, probe, {}, 0);
        estimates.insert(SizeSampler::measureAll(source, probe->duration(), slow, probe, {}, 0));
        std::printf("together, %s: %6.2f s wall, %6.2f s CPU\n", before ? "before" : "now", timer.elapsed() / 1000.0,
                    childCpuSeconds() - cpu);
        for (const ConvertTarget &t : std::as_const(all)) {
            // A target with no estimate is printed with -1 for its size and its range.
            const auto e = estimates.value(t.id);
            std::printf("  %-11s %lld B (%lld..%lld)\n", qPrintable(t.id), (long long)(e ? e->bytes : -1),
                        (long long)(e ? e->low : -1), (long long)(e ? e->high : -1));
        }
        std::fflush(stdout);
    }
    return 0;
}

// The slice `args` reads, made `length` seconds long: the first "-t" is the input's.
QStringList withLength(QStringList args, double length)
{
    // For example, a length of 2.5 replaces the value after "-t" with "2.500".
    args[args.indexOf(QStringLiteral("-t")) + 1] = QString::number(length, 'f', 3);
    return args;
}

// What each slice length would give: for each target its real conversion (size, CPU),
// then for each length its three slices encoded alone, the estimate's error against
// the real size, the slices' spread, and their CPU time. "avi<part2" is AVI's estimate
// taken from the MPEG-4 Part 2 slices' picture with AVI's own sound.
int sweep(const QStringList &a)
{
    const QString source = a.value(2);
    const auto probe = FFmpeg::probeNow(source);
    if (!probe)
        return 1;
    // The comma-separated list of target ids, with the default used when no third argument is
    // given.
    const QStringList ids = a.value(3, QStringLiteral("mp4,mp4-part2,avi,gif,mp4-hevc,webm")).split(QLatin1Char(','));
    QList<double> lengths;
    for (const QString &l : a.value(4, QStringLiteral("5,2.5,1.5,1")).split(QLatin1Char(',')))
        lengths << l.toDouble();
    QTemporaryDir dir;
    const double duration = probe->duration();
    QHash<QString, double> real;
    for (const QString &id : ids) {
        const ConvertTarget t = *ConvertTarget::byID(id);
        const QString full = dir.filePath(QStringLiteral("full.") + t.ext);
        double cpu = childCpuSeconds();
        // Each target is first converted in full. The size is kept in `real` as the reference for
        // every slice length that follows.
        runFFmpeg(FFmpeg::Job::prefix() + Converting::ffmpegArguments(source, full, t, ConvertKind::video, probe, {}));
        real.insert(id, double(QFileInfo(full).size()));
        std::printf("%-11s real %11.0f B, %6.2f s CPU\n", qPrintable(id), real.value(id), childCpuSeconds() - cpu);
        QFile::remove(full);
        for (const double length : std::as_const(lengths)) {
            QList<qint64> sizes, aviSizes;
            cpu = childCpuSeconds();
            double aviCpu = 0;
            for (const double start : SizeSampler::sliceStarts(duration, length)) {
                const QString out = dir.filePath(QStringLiteral("slice.") + t.ext);
                const QString statistics = dir.filePath(QStringLiteral("slice.vstats"));
                // "-vstats_file" with version 2 writes per-frame statistics. firstOf reads the
                // first keyframe from them, and sliceRate uses it with the target's keyframe
                // interval.
                runFFmpeg(QStringList {"-vstats_file", statistics, "-vstats_version", "2"}
                          + withLength(SizeSampler::sliceArguments(source, out, start, t, probe, {}), length));
                const SizeSampler::FirstKeyframe first = firstOf(statistics);
                sizes << SizeSampler::sliceRate(QFileInfo(out).size(), first, t.keyframeInterval);
                if (id == QLatin1String("mp4-part2")) {
                    const double before = childCpuSeconds();
                    const QString avi = dir.filePath(QStringLiteral("slice.avi"));
                    // The slice's video is copied under the xvid tag. The sound is taken from the
                    // source at the same start and length and encoded as 192k MP3. "1:a?" lets a
                    // source without sound still succeed.
                    runFFmpeg({"-hide_banner",
                               "-nostdin",
                               "-y",
                               "-loglevel",
                               "error",
                               "-i",
                               out,
                               "-ss",
                               QString::number(start, 'f', 3),
                               "-t",
                               QString::number(length, 'f', 3),
                               "-i",
                               source,
                               "-map",
                               "0:v",
                               "-map",
                               "1:a?",
                               "-c:v",
                               "copy",
                               "-vtag",
                               "xvid",
                               "-c:a",
                               "libmp3lame",
                               "-b:a",
                               "192k",
                               avi});
                    // The keyframe interval passed is 0 for the AVI repackaging, unlike the
                    // target's own interval used above.
                    aviSizes << SizeSampler::sliceRate(QFileInfo(avi).size(), first, 0);
                    // The AVI runs' CPU is summed on its own and subtracted from `spent`, so the
                    // target's line counts only its own slices.
                    aviCpu += childCpuSeconds() - before;
                    QFile::remove(avi);
                }
                QFile::remove(out);
            }
            const double spent = childCpuSeconds() - cpu - aviCpu;
            const auto report = [&](const char *name, const QList<qint64> &got, double against, double seconds) {
                const auto e = SizeSampler::extrapolate(got, length, duration, false);
                const auto [least, most] = std::minmax_element(got.cbegin(), got.cend());
                // Each slice's spread is its value scaled by duration / length against the real
                // size. For example, 250,000 B from a 2.5 s slice of a 60 s source gives 6,000,000
                // B, which is +20 % against 5,000,000 B.
                std::printf("  %-10s %4.1f s slices: %+6.1f %% (slices %+6.1f .. %+6.1f %%), %6.2f s CPU\n", name,
                            length, (double(e.bytes) / against - 1) * 100,
                            (duration * double(*least) / length / against - 1) * 100,
                            (duration * double(*most) / length / against - 1) * 100,
                            seconds);
            };
            report(qPrintable(id), sizes, real.value(id), spent);
            // The AVI-from-Part-2 line is printed only when AVI's real size is already in `real`,
            // that is, when "avi" came earlier in the id list.
            if (!aviSizes.isEmpty() && real.contains(QStringLiteral("avi")))
                report("avi<part2", aviSizes, real.value(QStringLiteral("avi")), aviCpu);
            std::fflush(stdout);
        }
    }
    return 0;
}

int everyFormat(const QStringList &a)
{
    // Defaults: a 40 s source at 1280x720, used only when a source has to be generated.
    const int seconds = a.value(2, QStringLiteral("40")).toInt();
    const QString size = a.value(3, QStringLiteral("1280x720"));
    QTemporaryDir dir;
    QString source = a.value(4);
    // A missing source path generates the file in the temporary folder. A path that does not exist
    // is generated at that path.
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        if (source.isEmpty())
            source = dir.filePath(QStringLiteral("source.mkv"));
        if (!makeBenchSource(source, seconds, size))
            return 1;
    }
    const auto probe = FFmpeg::probeNow(source);
    if (!probe)
        return 1;
    QList<ConvertTarget> fast, slow;
    for (const ConvertTarget &t : ConvertTarget::targets(ConvertKind::video)) {
        if (Converting::needsSample(t))
            (t.slowEncoder ? slow : fast) << t;
    }
    QElapsedTimer timer;
    timer.start();
    QHash<QString, std::optional<qint64>> former;
    // The former way runs every target one after another. The loop is timed as a whole to compare
    // with the grouped runs.
    for (const ConvertTarget &t : fast + slow)
        former.insert(t.id, formerEstimate(source, *probe, t, dir.path()));
    const double formerSeconds = timer.elapsed() / 1000.0;
    timer.restart();
    // Fast encoders run together first, then the slow ones. Both are timed together as the current
    // cost.
    QHash<QString, std::optional<SizeSampler::Estimate>> now = SizeSampler::measureAll(source, probe->duration(), fast,
                                                                                       probe, {});
    now.insert(SizeSampler::measureAll(source, probe->duration(), slow, probe, {}));
    const double nowSeconds = timer.elapsed() / 1000.0;

    double slowest = 0;
    QString slowestID;
    for (const ConvertTarget &t : fast + slow) {
        const QString output = dir.filePath(QStringLiteral("full.") + t.ext);
        timer.restart();
        // The real conversions are timed one by one. The slowest one is kept as the yardstick for
        // the grouped estimate's time.
        runFFmpeg(FFmpeg::Job::prefix()
                  + Converting::ffmpegArguments(source, output, t, ConvertKind::video, probe, {}));
        const double fullSeconds = timer.elapsed() / 1000.0;
        if (fullSeconds > slowest) {
            slowest = fullSeconds;
            slowestID = t.id;
        }
        const double real = double(QFileInfo(output).size());
        const auto estimate = now.value(t.id);
        // A missing estimate counts as 0 B and is printed as -100 %.
        std::printf("%-11s real %11.0f B in %6.1f s; former %+6.1f %%; now %+6.1f %% (range %+6.1f .. %+6.1f %%)\n",
                    qPrintable(t.id), real, fullSeconds, (double(former.value(t.id).value_or(0)) / real - 1) * 100,
                    (double(estimate ? estimate->bytes : 0) / real - 1) * 100,
                    (double(estimate ? estimate->low : 0) / real - 1) * 100,
                    (double(estimate ? estimate->high : 0) / real - 1) * 100);
        QFile::remove(output);
    }
    // The grouped estimate's time as a share of the slowest single conversion. For example, 6 s
    // against 30 s prints 20 %.
    std::printf("every format: former %.1f s, now %.1f s; slowest conversion (%s) %.1f s: now %.0f %% of it "
                "(goal at most 25 %%)\n",
                formerSeconds, nowSeconds, qPrintable(slowestID), slowest, nowSeconds / slowest * 100);
    return 0;
}

struct Cost
{
    // Wall-clock seconds.
    double wall = 0;
    // CPU seconds of child processes that ended during the work.
    double cpu = 0;
};

// Runs the work and returns its wall and child CPU time. Only children that finished inside the
// work are counted.
template <typename F> Cost timed(F work)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = childCpuSeconds();
    work();
    return {timer.elapsed() / 1000.0, childCpuSeconds() - cpu};
}

// Goals: on a source long enough to sample, an estimate costs at most 15 % of its
// conversion; on any source, never more than the conversion.
int cost(const QStringList &a)
{
    // The two source lengths, short first, each generated and measured in turn.
    const QList<int> lengths {a.value(2, QStringLiteral("12")).toInt(), a.value(3, QStringLiteral("60")).toInt()};
    const QString size = a.value(4, QStringLiteral("960x540"));
    const QStringList ids = a.value(5, QStringLiteral("mp4,mp4-hevc,mp4-part2,mov-prores,mkv,webm,avi,gif"))
                                .split(QLatin1Char(','));
    QTemporaryDir dir;
    for (const int seconds : lengths) {
        const QString source = dir.filePath(QStringLiteral("source-%1.mkv").arg(seconds));
        if (!makeBenchSource(source, seconds, size))
            return 1;
        const auto probe = FFmpeg::probeNow(source);
        if (!probe)
            return 1;
        // The first line of /proc/loadavg is printed beside each source, so a loaded machine can
        // be told apart in the results. It is left empty if the file can't be read.
        QFile load(QStringLiteral("/proc/loadavg"));
        const QByteArray loadNow = load.open(QIODevice::ReadOnly) ? load.readLine().trimmed() : QByteArray();
        std::printf("%d s %s source (load %s)\n", seconds, qPrintable(size), loadNow.constData());
        double worst = 0;
        for (const QString &id : ids) {
            const ConvertTarget target = *ConvertTarget::byID(id);
            std::optional<SizeSampler::Estimate> estimate;
            const Cost measuring = timed([&] {
                // Each target is estimated alone, as a list of one. The result is looked up by the
                // target's id, which gives no value when there is none.
                estimate = SizeSampler::measureAll(source, probe->duration(), {target}, probe, {}, 0).value(id);
            });
            const QString output = dir.filePath(QStringLiteral("full.") + target.ext);
            const Cost converting = timed([&] {
                runFFmpeg(FFmpeg::Job::prefix()
                          + Converting::ffmpegArguments(source, output, target, ConvertKind::video, probe, {}));
            });
            const qint64 real = QFileInfo(output).size();
            QFile::remove(output);
            // The estimate's CPU as a share of the conversion's. For example, 1.2 s against 10 s
            // gives 12 %. `worst` keeps the largest share for this source.
            const double share = measuring.cpu / converting.cpu * 100;
            worst = std::max(worst, share);
            const double length = SizeSampler::sliceLength(target, probe->duration());
            // No slice starts for this length means the estimate encoded the whole file. It is
            // then printed as "whole file" instead of "3 x L s".
            const bool whole = SizeSampler::sliceStarts(probe->duration(), length).isEmpty();
            std::printf(
                "  %-10s %s: estimate %s B (%+.1f %%) in %.1f s CPU, %.1f s wall; conversion %lld B in "
                "%.1f s CPU, %.1f s wall: %.1f %% of its CPU, %.1f %% of its wall time\n",
                qPrintable(id), whole ? "whole file" : qPrintable(QStringLiteral("3 x %1 s").arg(length, 0, 'f', 2)),
                estimate ? qPrintable(QString::number(estimate->bytes)) : "none",
                estimate ? (double(estimate->bytes) / double(real) - 1) * 100 : 0.0, measuring.cpu, measuring.wall,
                (long long)real, converting.cpu, converting.wall, share, measuring.wall / converting.wall * 100);
            std::fflush(stdout);
        }
        std::printf("  most: %.1f %% of a conversion's CPU time\n", worst);
    }
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The resource folder defaults to ../resources beside the binary, but only when the variable
    // is not already set.
    if (!qEnvironmentVariableIsSet("ZENTROVA_MEDIA_RESOURCES"))
        qputenv("ZENTROVA_MEDIA_RESOURCES", (app.applicationDirPath() + QStringLiteral("/../resources")).toUtf8());
    const QStringList a = app.arguments();
    // The first argument chooses a mode. Anything else is read as the source's seconds for the
    // default comparison.
    if (a.value(1) == QLatin1String("--every-format"))
        return everyFormat(a);
    if (a.value(1) == QLatin1String("--per-target"))
        return perTarget(a);
    if (a.value(1) == QLatin1String("--sweep"))
        return sweep(a);
    if (a.value(1) == QLatin1String("--cost"))
        return cost(a);
    // Default mode: a 600 s 1920x1080 source and the mp4 and webm targets, unless arguments give
    // others.
    const int seconds = a.value(1, QStringLiteral("600")).toInt();
    const QString size = a.value(2, QStringLiteral("1920x1080"));
    const QStringList targets = a.value(3, QStringLiteral("mp4,webm")).split(QLatin1Char(','));
    QTemporaryDir dir;
    QString source = a.value(4);
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        if (source.isEmpty())
            source = dir.filePath(QStringLiteral("source.mkv"));
        if (!makeBenchSource(source, seconds, size))
            return 1;
    }
    const auto probe = FFmpeg::probeNow(source);
    if (!probe)
        return 1;
    for (const QString &id : targets) {
        const ConvertTarget target = *ConvertTarget::byID(id);
        QElapsedTimer timer;
        timer.start();
        // Each target is estimated on its own. The time is measured around this call only.
        const auto estimate = SizeSampler::measure(source, probe->duration(), target, probe, {});
        const double estimateSeconds = timer.elapsed() / 1000.0;
        const QString output = dir.filePath(QStringLiteral("full.") + target.ext);
        timer.restart();
        runFFmpeg(FFmpeg::Job::prefix()
                  + Converting::ffmpegArguments(source, output, target, ConvertKind::video, probe, {}));
        const double fullSeconds = timer.elapsed() / 1000.0;
        const qint64 real = QFileInfo(output).size();
        // A missing estimate prints -1 B and an error of -100 %.
        std::printf("%s: estimate %lld B in %.1f s; real %lld B in %.1f s; error %+.1f %% (goal within 25 %%); "
                    "time %.1f %% of the conversion (goal under 15 %%)\n",
                    qPrintable(id), (long long)estimate.value_or(-1), estimateSeconds, (long long)real, fullSeconds,
                    (double(estimate.value_or(0)) / double(real) - 1) * 100, estimateSeconds / fullSeconds * 100);
        QFile::remove(output);
    }
    return 0;
}
