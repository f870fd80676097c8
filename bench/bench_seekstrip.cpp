// The seek bar's strip and its pictures.
//   bench_seekstrip FILE [DURATION]  builds FILE's strip from nothing (its own cache
//   folder), printing wall and CPU time of the build, the points made, the file's
//   size; then reads it back from the cache; then times hovering: from hover() to
//   the shown picture in hand (what the view asks the provider for), 200 random
//   times, median and worst. Made by bench_seekstrip.sh (a 2-hour 1080p film).
#include "player/SeekPreview.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickImageProvider>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_seekstrip FILE [DURATION]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const double duration = argc > 2 ? std::atof(argv[2]) : 7200;
    QTemporaryDir cache;
    for (const char *pass : {"built", "read back"}) {
        SeekPreview preview([] { return true; }, cache.path());
        QSignalSpy ready(&preview, &SeekPreview::stripReady);
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = processCpuMs();
        preview.setItem(file);
        preview.begin(duration);
        if (!ready.wait(600000))
            return 1;
        std::printf("strip %s: %d points in %.1f s wall, %.1f s CPU; cache file %.1f KiB\n", pass, preview.points(),
                    timer.elapsed() / 1000.0, (processCpuMs() - cpu0) / 1000.0,
                    QFileInfo(cache.path() + "/" + SeekPreview::cacheName(file)).size() / 1024.0);
        if (std::string(pass) == "built")
            continue;
        std::unique_ptr<QQuickImageProvider> provider(SeekPreview::makeProvider());
        std::vector<double> hover;
        for (int i = 0; i < 200; ++i) {
            const double at = QRandomGenerator::global()->bounded(duration);
            timer.restart();
            preview.hover(at);
            QSize size;
            const QImage image = provider->requestImage(preview.source().section('/', 3), &size, {});
            hover.push_back(timer.nsecsElapsed() / 1e6);
            if (image.isNull())
                return 1;
        }
        std::sort(hover.begin(), hover.end());
        std::printf("hover to picture: median %.2f ms, worst %.2f ms (200 hovers)\n", hover[hover.size() / 2],
                    hover.back());
    }
    return 0;
}
