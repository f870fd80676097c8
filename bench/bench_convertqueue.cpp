// Wall time of one conversion through ConverterModel against plain ffmpeg run with
// the same arguments, alternating, several rounds; prints medians and the overhead.
//   bench_convertqueue [SECONDS=60] [SIZE=1920x1080] [TARGET=mp4] [ROUNDS=3]
#include "bench_source.h"
#include "converter/ConverterModel.h"
#include "converter/Converting.h"
#include "core/Preferences.h"
#include "engine/ConvertTypes.h"
#include "engine/FFmpeg.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// The list is taken by value and sorted, giving 0 when empty and the upper middle for an even
// count.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// Wall time of one ffmpeg run, including process start. Its stdout is discarded, and a nonzero
// exit aborts the whole benchmark via qFatal.
double plainRun(const QStringList &args)
{
    QElapsedTimer timer;
    timer.start();
    QProcess ffmpeg;
    ffmpeg.setStandardOutputFile(QProcess::nullDevice());
    ffmpeg.start(FFmpeg::ffmpeg(), args);
    // -1 waits with no time limit.
    ffmpeg.waitForFinished(-1);
    if (ffmpeg.exitCode() != 0)
        qFatal("plain ffmpeg failed");
    return timer.elapsed() / 1000.0;
}

double queueRun(const QString &source, const QString &target, QString *output)
{
    // Each run gets fresh preferences in its own temporary folder, so no stored choices carry over
    // between rounds.
    QTemporaryDir prefsDir;
    Preferences prefs(prefsDir.filePath(QStringLiteral("p.json")));
    ConverterModel model(prefs);
    model.setChoice(target, ConvertKind::video);
    model.add({source});
    QEventLoop loop;
    // The connection is made before convertAll, so the drop of running() to 0 that ends the loop
    // cannot be missed.
    QObject::connect(&model, &ConverterModel::runningChanged, &loop, [&] {
        if (model.running() == 0)
            loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    model.convertAll();
    loop.exec();
    const double seconds = timer.elapsed() / 1000.0;
    // Only one file was added, so the first item is the conversion just run; anything but done
    // aborts with its message.
    const ConverterModel::Item item = model.items().first();
    if (item.status.state != ConverterModel::Status::State::done)
        qFatal("queue conversion failed: %s", qPrintable(item.status.message));
    *output = item.status.output;
    return seconds;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The resources path is set relative to the binary only when the environment does not already
    // give one.
    if (!qEnvironmentVariableIsSet("ZENTROVA_MEDIA_RESOURCES"))
        qputenv("ZENTROVA_MEDIA_RESOURCES", (app.applicationDirPath() + QStringLiteral("/../resources")).toUtf8());
    const QStringList a = app.arguments();
    // value() supplies the default when an argument is missing, so a bare run is 60 s, 1920x1080,
    // mp4, 3 rounds.
    const int seconds = a.value(1, QStringLiteral("60")).toInt();
    const QString size = a.value(2, QStringLiteral("1920x1080"));
    const QString targetID = a.value(3, QStringLiteral("mp4"));
    const int rounds = a.value(4, QStringLiteral("3")).toInt();

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.mkv"));
    std::printf("making a %d s %s H.264/AAC source...\n", seconds, qPrintable(size));
    if (!makeBenchSource(source, seconds, size))
        return 1;
    const auto probe = FFmpeg::probeNow(source);
    const ConvertTarget target = *ConvertTarget::byID(targetID);
    const QString plainOut = dir.filePath(QStringLiteral("plain.") + target.ext);
    const QStringList plainArgs = FFmpeg::Job::prefix()
        + Converting::ffmpegArguments(source, plainOut, target, ConvertKind::video, probe, {});

    QList<double> plain, queue;
    // Plain and queued runs alternate within each round, so slow periods on the machine tend to
    // fall on both.
    for (int round = 1; round <= rounds; ++round) {
        plain << plainRun(plainArgs);
        // Outputs are deleted after each run so every round writes new files on the same free
        // space.
        QFile::remove(plainOut);
        QString output;
        queue << queueRun(source, targetID, &output);
        QFile::remove(output);
        std::printf("round %d: plain ffmpeg %.2f s, queue %.2f s\n", round, plain.last(), queue.last());
    }
    const double p = median(plain), q = median(queue);
    std::printf("%s, %d s %s: median plain %.2f s, queue %.2f s, overhead %+.2f %% (goal < 2 %%)\n",
                qPrintable(targetID), seconds, qPrintable(size), p, q, (q / p - 1) * 100);
    return 0;
}
