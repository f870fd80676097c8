// Open to first decoded video frame: PlayerEngine::open() of a local 1080p H.264
// MP4 until the first frame reaches the video surface (and until Ready), wall time.
// The first open of the process (plugins loading) is reported apart from the
// following warm opens. bench_firstframe.sh runs gst-play-1.0 beside it.
//
//   bench_firstframe FILE.mp4 [RUNS] [--warm-up]
//   bench_firstframe FILE [RUNS] --converted   (through the playback transcoder, as
//                                               the player opens a file it converts)
//   bench_firstframe FILE --play SECONDS   (process CPU time while it plays)
#include "engine/PlaybackTranscoder.h"
#include "playback/PlayerAudioEffects.h"
#include "playback/PlayerEngine.h"
#include "playback/VideoSurface.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

struct Times
{
    double frame = -1;
    double ready = -1;
    double converting = -1;  // transcoder start to its playlist being playable
};

// Times from `clock`, which the caller may have started earlier.
Times openUrl(const QUrl &url, QElapsedTimer &clock)
{
    VideoSurface sink;
    PlayerEngine engine(std::make_shared<PlayerAudioEffects>());
    engine.setAudioSinkFactory("fakesink");
    engine.setVideoSurface(&sink);
    Times times;
    QEventLoop loop;
    QObject::connect(&sink, &VideoSurface::videoFrameChanged, &loop, [&] {
        if (times.frame < 0)
            times.frame = clock.nsecsElapsed() / 1e6;
        if (times.ready >= 0)
            loop.quit();
    });
    QObject::connect(&engine, &PlayerEngine::statusChanged, &loop, [&](PlayerEngine::Status status) {
        if (status == PlayerEngine::Status::Ready && times.ready < 0)
            times.ready = clock.nsecsElapsed() / 1e6;
        if (status == PlayerEngine::Status::Failed)
            loop.quit();
        if (times.frame >= 0 && times.ready >= 0)
            loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    engine.open(url);
    loop.exec();
    if (times.frame < 0)
        std::fprintf(stderr, "no frame: %s\n", qPrintable(engine.errorString()));
    return times;
}

Times openOnce(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    return openUrl(QUrl::fromLocalFile(path), clock);
}

// The player's way with a file it converts: the transcoder makes a playlist, then the
// engine opens it through the loopback stream server. Each run starts with no finished
// conversion of the file, which the transcoder would otherwise reuse.
Times openConverted(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    PlaybackTranscoder transcoder;
    std::optional<QUrl> stream;
    QEventLoop wait;
    transcoder.start(path, [&](const PlaybackTranscoder::Result &result) {
        if (const auto *ready = std::get_if<PlaybackTranscoder::Ready>(&result))
            stream = ready->stream();
        else
            std::fprintf(stderr, "transcoder: %s\n", qPrintable(std::get<ConvertError>(result).description()));
        wait.quit();
    });
    QTimer::singleShot(60000, &wait, &QEventLoop::quit);
    wait.exec();
    const double converting = clock.nsecsElapsed() / 1e6;
    Times times;
    if (stream)
        times = openUrl(*stream, clock);
    else
        std::fprintf(stderr, "the transcoder gave no stream\n");
    times.converting = converting;
    transcoder.stop();
    // An empty path would be the working folder.
    if (!transcoder.folder().isEmpty())
        QDir(transcoder.folder()).removeRecursively();
    return times;
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Plays the file for `seconds` of its time with frames going to a video surface, as the
// window's would; the process CPU time from open to then.
int playFor(const QString &path, double seconds)
{
    VideoSurface sink;
    PlayerEngine engine(std::make_shared<PlayerAudioEffects>());
    engine.setAudioSinkFactory("fakesink");
    engine.setVideoSurface(&sink);
    QEventLoop loop;
    int frames = 0;
    QObject::connect(&sink, &VideoSurface::videoFrameChanged, &loop, [&] { ++frames; });
    QObject::connect(&engine, &PlayerEngine::statusChanged, &loop, [&](PlayerEngine::Status status) {
        if (status == PlayerEngine::Status::Ready)
            engine.setRate(1);
        if (status == PlayerEngine::Status::Failed)
            loop.quit();
    });
    QObject::connect(&engine, &PlayerEngine::timeReport, &loop, [&](double at) {
        if (at >= seconds)
            loop.quit();
    });
    QObject::connect(&engine, &PlayerEngine::endOfStream, &loop, &QEventLoop::quit);
    const double before = cpuSeconds();
    engine.open(QUrl::fromLocalFile(path));
    loop.exec();
    std::printf("PlayerEngine, %.1f s played, %d frames: process CPU %.2f s\n", engine.position(), frames,
                cpuSeconds() - before);
    return engine.status() == PlayerEngine::Status::Ready ? 0 : 1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

int convertedRuns(const QString &path, int runs)
{
    if (openConverted(path).frame < 0)
        return 1;
    std::vector<double> frames, readies, converting;
    for (int i = 0; i < runs; ++i) {
        const Times t = openConverted(path);
        if (t.frame < 0)
            return 1;
        frames.push_back(t.frame);
        readies.push_back(t.ready);
        converting.push_back(t.converting);
    }
    std::printf("PlayerEngine through the playback transcoder, %d opens after a first (median): first frame %.1f ms "
                "(min %.1f, max %.1f), ready %.1f ms, of which the transcoder's start %.1f ms\n",
                runs, median(frames), *std::min_element(frames.begin(), frames.end()),
                *std::max_element(frames.begin(), frames.end()), median(readies), median(converting));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_firstframe FILE.mp4 [RUNS]\n");
        return 2;
    }
    if (const qsizetype play = args.indexOf(QStringLiteral("--play")); play > 0 && play + 1 < args.size())
        return playFor(args.at(1), args.at(play + 1).toDouble());
    const int runs = args.size() > 2 && !args.at(2).startsWith(QLatin1String("--")) ? args.at(2).toInt() : 10;
    const bool warm = args.contains(QStringLiteral("--warm-up"));
    if (args.contains(QStringLiteral("--converted"))) {
        // The transcoder's scratch root is fixed on first use: a fresh one, gone at the end.
        QTemporaryDir cache;
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
        return convertedRuns(args.at(1), runs);
    }
    if (warm) {
        // As the application does at start-up, long before the first item.
        std::promise<void> loaded;
        PlayerEngine::warmUp([&] { loaded.set_value(); });
        loaded.get_future().wait();
    }
    const Times first = openOnce(args.at(1));
    if (first.frame < 0) {
        std::fprintf(stderr, "no frame arrived\n");
        return 1;
    }
    std::vector<double> frames, readies;
    for (int i = 0; i < runs; ++i) {
        const Times t = openOnce(args.at(1));
        frames.push_back(t.frame);
        readies.push_back(t.ready);
    }
    std::printf("PlayerEngine, first open in the process%s: first frame %.1f ms, ready %.1f ms\n",
                warm ? " after PlayerEngine::warmUp()" : "", first.frame, first.ready);
    std::printf("PlayerEngine, %d warm opens (median): first frame %.1f ms, ready %.1f ms (min %.1f, max %.1f)\n", runs,
                median(frames), median(readies), *std::min_element(frames.begin(), frames.end()),
                *std::max_element(frames.begin(), frames.end()));
    return 0;
}
