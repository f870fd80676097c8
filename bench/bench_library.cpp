// The library's speed goals.
//   bench_library scan        listFolder of 10,000 media files beside `ls -f`; newestVideos
//                             over 3,000 entries in two levels
//   bench_library thumbs FILE small picture of FILE: from our cache, and a fresh grab
//   bench_library once FILE OUT one fresh grab in a process of its own, to OUT (JPEG)
//   bench_library flood N FILE N copies of FILE coming into view at once: peak processes,
//                             peak memory and the time until every picture is shown; each
//                             card leaves the view once its picture is shown (a grid
//                             scrolled on), so the memory bound holds
// Figures and the baselines' commands: bench/README.md, bench_library.sh.
#include "engine/FFmpeg.h"
#include "engine/FrameDecoder.h"
#include "library/LibraryScan.h"
#include "library/LibraryThumbnails.h"
#include "media/MediaFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Sorts a copy and returns the element at size/2, so for an even count it is the upper of the two
// middle values (for 10 values, the sixth smallest), not their average; every caller passes a
// non-empty vector (9, 10 or 200 values).
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// CPU time of the whole process in ms, all threads together, so work done on decoder or helper
// threads is counted as well as the main thread's.
double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Creates or truncates the file to empty, then sets both its access and modification times to
// `mtime` seconds; false if either the open or utime fails.
bool touch(const QString &path, qint64 mtime)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    utimbuf times {time_t(mtime), time_t(mtime)};
    return utime(QFile::encodeName(path).constData(), &times) == 0;
}

int scan()
{
    QTemporaryDir dir;
    const QStringList extensions = MediaFile::videoExtensionList() + MediaFile::audioExtensionList();
    // Extensions cycle as i % size, so every video and audio kind appears; modification times rise
    // one second per file, so no two files share one.
    for (int i = 0; i < 10000; ++i)
        if (!touch(dir.filePath(QStringLiteral("Episode %1.%2").arg(i).arg(extensions[i % extensions.size()])),
                   1700000000 + i))
            return 1;
    std::vector<double> wall, cpu, ls;
    qsizetype listed = 0;
    // Nine runs, reported as medians; `ls -f` (no sorting) runs as its own process each time, so
    // its figure includes process start-up and its output goes to the null device.
    for (int run = 0; run < 9; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double c0 = cpuMs();
        listed = LibraryScan::listFolder(dir.path(), {}).items.size();
        cpu.push_back(cpuMs() - c0);
        wall.push_back(timer.nsecsElapsed() / 1e6);
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        timer.restart();
        process.start(QStringLiteral("ls"), {QStringLiteral("-f"), dir.path()});
        process.waitForFinished();
        ls.push_back(timer.nsecsElapsed() / 1e6);
    }
    // `ls` always holds nine values here, so the empty guard never chooses 0.
    std::printf("listFolder, 10,000 files (%lld items): median %.1f ms wall, %.1f ms CPU; ls -f: %.1f ms\n",
                static_cast<long long>(listed), median(wall), median(cpu), ls.empty() ? 0 : median(ls));

    // 3,000 entries in two levels: 30 folders of 99 videos each.
    QTemporaryDir tree;
    int made = 0;
    // `made` counts folders and files alike: 30 folders + 30 × 99 files = 3,000 entries, the
    // figure printed below.
    for (int f = 0; f < 30; ++f) {
        const QString sub = tree.filePath(QStringLiteral("Season %1").arg(f));
        QDir().mkpath(sub);
        ++made;
        for (int i = 0; i < 99; ++i, ++made)
            touch(sub + QStringLiteral("/Episode %1.mkv").arg(i), 1600000000 + made * 7 % 3000);
    }
    wall.clear();
    cpu.clear();
    qsizetype newest = 0;
    for (int run = 0; run < 9; ++run) {
        QElapsedTimer timer;
        timer.start();
        const double c0 = cpuMs();
        newest = LibraryScan::newestVideos(tree.path(), 30).size();
        cpu.push_back(cpuMs() - c0);
        wall.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("newestVideos, %d entries in two levels (%lld kept): median %.1f ms wall, %.1f ms CPU\n", made,
                static_cast<long long>(newest), median(wall), median(cpu));
    return 0;
}

int thumbs(const QString &video)
{
    QTemporaryDir cache;
    const QUrl url = QUrl::fromLocalFile(video);
    std::vector<double> fresh, cpu;
    int ffmpegRuns = 0;
    // Eleven fresh grabs, each with the cache folder wiped and a new LibraryThumbnails, so none
    // can be answered from disk; the first is split off below and reported apart from the median
    // of the other ten.
    for (int run = 0; run < 11; ++run) {
        QDir(cache.path()).removeRecursively();
        LibraryThumbnails thumbnails(0, cache.path());
        // The counter survives across all eleven instances, so the printed ffmpeg runs total every
        // grab that started.
        QObject::connect(&thumbnails, &LibraryThumbnails::grabStarted, [&ffmpegRuns] { ++ffmpegRuns; });
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = cpuMs();
        // Waited for as the application waits: in its event loop, not polling.
        QEventLoop loop;
        thumbnails.grabFrame(url, LibraryThumbnails::smallWidth, 0.1, [&loop](const QImage &) { loop.quit(); });
        loop.exec();
        fresh.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(cpuMs() - cpu0);
    }
    const double firstWall = fresh.front(), firstCpu = cpu.front();
    fresh.erase(fresh.begin());
    cpu.erase(cpu.begin());
    // A new instance over the cache the last fresh run left; its 200 lookups are timed without an
    // event loop, so each answer must arrive before grabFrame returns, otherwise `image` is still
    // null and the mode fails with 1.
    LibraryThumbnails thumbnails(0, cache.path());
    std::vector<double> cached;
    for (int run = 0; run < 200; ++run) {
        QElapsedTimer timer;
        timer.start();
        QImage image;
        thumbnails.grabFrame(url, LibraryThumbnails::smallWidth, 0.1, [&image](const QImage &i) { image = i; });
        cached.push_back(timer.nsecsElapsed() / 1e6);
        if (image.isNull())
            return 1;
    }
    std::printf("small picture of %s: from our cache median %.2f ms; fresh grab in process: first %.0f ms wall "
                "%.0f ms CPU, then median %.1f ms wall %.1f ms CPU (10 runs; ffmpeg runs: %d)\n",
                qPrintable(QFileInfo(video).fileName()), median(cached), firstWall, firstCpu, median(fresh),
                median(cpu), ffmpegRuns);
    return 0;
}

// What a process of its own costs for one picture: start-up, open, decode, scale, JPEG.
// With --steps, the CPU time of each step, over RUNS opens of the file.
int once(const QString &video, const QString &out, int runs = 0)
{
    // With `--steps` main passes 20 runs; each run builds and opens a new decoder, so open cost is
    // paid every time, and the three sums are divided by `runs` for per-picture averages.
    if (runs > 0) {
        double open = 0, frame = 0, jpeg = 0;
        for (int run = 0; run < runs; ++run) {
            double c0 = cpuMs();
            FrameDecoder decoder;
            if (!decoder.open(video))
                return 1;
            const double c1 = cpuMs();
            const auto grabbed = decoder.frameAt(
                LibraryThumbnails::position(decoder.duration(), 0.1).toDouble(), LibraryThumbnails::smallWidth);
            const double c2 = cpuMs();
            if (!grabbed || !grabbed->image.save(out, "JPEG", 90))
                return 1;
            open += c1 - c0;
            frame += c2 - c1;
            jpeg += cpuMs() - c2;
        }
        std::printf("CPU per picture, %d runs: open %.1f ms, seek + decode + scale %.1f ms, JPEG %.1f ms\n", runs,
                    open / runs, frame / runs, jpeg / runs);
        return 0;
    }
    FrameDecoder decoder;
    if (!decoder.open(video))
        return 1;
    const auto frame
        = decoder.frameAt(LibraryThumbnails::position(decoder.duration(), 0.1).toDouble(), LibraryThumbnails::smallWidth);
    // Exit code 0 only when a frame came back and was saved as a quality-90 JPEG.
    return frame && frame->image.save(out, "JPEG", 90) ? 0 : 1;
}

// Processes that are our children, and their resident memory in KiB.
QPair<int, long> children()
{
    int count = 0;
    long rss = 0;
    const QString self = QString::number(getpid());
    // Reads every /proc entry's stat: split on spaces, field 3 is the parent pid and field 23 the
    // resident size in pages, turned into KiB by the page size. Only direct children of this
    // process are counted.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = stat.readAll().split(' ');
        if (fields.size() > 23 && fields[3] == self.toLatin1()) {
            ++count;
            rss += fields[23].toLong() * (sysconf(_SC_PAGESIZE) / 1024);
        }
    }
    return {count, rss};
}

int flood(int count, const QString &video, int maxGrabs)
{
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i) {
        const QString copy = dir.filePath(QStringLiteral("video %1.mp4").arg(i));
        if (!QFile::copy(video, copy))
            return 1;
        urls.append(QUrl::fromLocalFile(copy));
    }
    LibraryThumbnails thumbnails(maxGrabs, dir.filePath(QStringLiteral("cache")));
    int shown = 0, peakChildren = 0;
    long peakChildRss = 0;
    // A change is counted only while the picture is still held; leftView is then queued for the
    // event loop's next turn rather than called inside the emission, and that release is what
    // keeps held memory under its bound.
    QObject::connect(&thumbnails, &LibraryThumbnails::imageChanged, [&](const QUrl &url) {
        if (!thumbnails.images().contains(url))
            return;  // went out of memory
        ++shown;
        QTimer::singleShot(0, &thumbnails, [&thumbnails, url] { thumbnails.leftView(url); });
    });
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const auto [n, rss] = children();
        peakChildren = std::max(peakChildren, n);
        peakChildRss = std::max(peakChildRss, rss);
    });
    sampler.start(100);
    // The main thread's longest wait between two ticks of a 10 ms timer: how long a
    // window would have stalled.
    QElapsedTimer tick;
    qint64 worstGap = 0;
    QTimer stallWatch;
    // `restart` returns the milliseconds since the previous tick; the worst gap less the timer's
    // 10 ms is printed as the stall.
    QObject::connect(&stallWatch, &QTimer::timeout, [&] {
        worstGap = std::max(worstGap, tick.restart());
    });
    QEventLoop loop;
    // Connected after the counting lambda, and same-thread connections run in connect order, so
    // `shown` already includes this change when it is compared with `count`.
    QObject::connect(&thumbnails, &LibraryThumbnails::imageChanged, &loop, [&] {
        if (shown >= count)
            loop.quit();
    });
    // A 10-minute cap: if not every picture was shown by then the loop still ends and the mode
    // returns 1.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = cpuMs();
    for (const QUrl &url : urls)
        thumbnails.request(url);
    // The stall clock starts only after every request is queued, so the request loop itself is not
    // counted as a stall.
    tick.start();
    stallWatch.start(10);
    loop.exec();
    const double seconds = timer.elapsed() / 1000.0;
    rusage self {};
    getrusage(RUSAGE_SELF, &self);
    std::printf("%d videos at once, %d grabs at a time: all %d shown after %.1f s; peak child processes %d "
                "(sampled every 100 ms), peak memory of the children together %.0f MiB, this process %.0f MiB "
                "(pictures held at the end %.1f MiB, bound %.0f MiB); CPU %.1f s; main thread's longest stall %lld ms\n",
                count, thumbnails.maxGrabs(), shown, seconds, peakChildren, peakChildRss / 1024.0,
                self.ru_maxrss / 1024.0, thumbnails.memoryUsed() / 1048576.0, thumbnails.memoryBound() / 1048576.0,
                (cpuMs() - cpu0) / 1000.0, static_cast<long long>(worstGap - 10));
    return shown == count ? 0 : 1;
}

}  // namespace

// Dispatches on the first argument; a missing MAXGRABS for flood becomes toInt of an empty string,
// which is 0.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("scan"))
        return scan();
    if (mode == QLatin1String("thumbs") && args.size() > 2)
        return thumbs(args.value(2));
    if (mode == QLatin1String("once") && args.size() > 3)
        return once(args.value(2), args.value(3), args.value(4) == QLatin1String("--steps") ? 20 : 0);
    if (mode == QLatin1String("flood") && args.size() > 3)
        return flood(args.value(2).toInt(), args.value(3), args.value(4).toInt());
    std::fprintf(stderr, "usage: bench_library scan | thumbs FILE | once FILE OUT [--steps] | flood COUNT FILE [MAXGRABS]\n");
    return 2;
}
