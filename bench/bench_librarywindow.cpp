// The library window, drawn for real: `launch` times a start to the first frame of a
// home with 60 history records and three folder rows of 20 cards; `scroll` scrolls a
// folder grid of pictures to its end and reports frame intervals and resident memory.
// Run by bench_librarywindow.sh on a virtual display.
#include "core/Preferences.h"
#include "library/LibraryController.h"
#include "library/LibraryThumbnails.h"
#include "library/MediaLibraryWindow.h"
#include "library/MediaRecents.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <malloc.h>

namespace {

QElapsedTimer sinceStart;

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Where the memory is, for finding what to shrink: the process's anonymous and file
// pages, what malloc hands out and what it keeps free, and the thumbnails' own bytes.
void memoryReport(const char *when)
{
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    double anonymous = 0, file = 0;
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            if (parts[0] == "Anonymous:")
                anonymous = parts[1].toDouble() / 1024.0;
            else if (parts[0] == "Rss:")
                file = parts[1].toDouble() / 1024.0;
        }
    }
    file -= anonymous;
    // The software GL driver's code (llvmpipe and LLVM), not ours.
    QFile maps(QStringLiteral("/proc/self/smaps"));
    double driver = 0;
    bool inDriver = false;
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.isEmpty())
                continue;
            if (parts[0].contains('-') && !parts[0].endsWith(':'))
                inDriver = line.contains("/dri/") || line.contains("libLLVM") || line.contains("libgallium")
                    || line.contains("libGLX_mesa") || line.contains("libglapi");
            else if (inDriver && parts[0] == "Rss:" && parts.size() > 1)
                driver += parts[1].toDouble() / 1024.0;
        }
    }
    const struct mallinfo2 heap = mallinfo2();
    std::printf("memory %s: resident %.0f MB (anonymous %.0f, files %.0f of which GL driver code %.0f); malloc in use "
                "%.0f MB, free in its arenas %.0f MB (resident until trimmed); thumbnails %.0f MB\n",
                when, residentMegabytes(), anonymous, file, driver, double(heap.uordblks + heap.hblkhd) / 1048576.0,
                double(heap.fordblks) / 1048576.0, double(LibraryThumbnails::shared().memoryUsed()) / 1048576.0);
}

// 60 records of the folder's first videos, half of them in progress.
void storeHistory(const QStringList &files)
{
    QJsonArray all;
    for (int i = 0; i < 60 && i < files.size(); ++i) {
        MediaRecents::Record r;
        r.key = files[i];
        r.name = QFileInfo(files[i]).fileName();
        r.kind = QStringLiteral("video");
        r.origin = MediaOrigin::file(files[i]);
        r.duration = 600;
        r.seconds = i % 2 ? 300 : 600;
        r.date = QDateTime::currentDateTimeUtc().addSecs(-i * 60);
        all.append(r.toJson());
    }
    Preferences::media().setData(QLatin1String(MediaRecents::storeKey),
                                 QJsonDocument(all).toJson(QJsonDocument::Compact));
}

QStringList filesIn(const QString &folder)
{
    QStringList result;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        result << info.absoluteFilePath();
    return result;
}

int launch(const QString &root)
{
    const QStringList folders {root + "/One", root + "/Two", root + "/Three"};
    Preferences::media().set(QLatin1String(MediaLibraryModel::foldersKey), QJsonArray::fromStringList(folders));
    storeHistory(filesIn(folders[0]) + filesIn(folders[1]) + filesIn(folders[2]));
    MediaLibraryWindow::show();
    MediaLibraryWindow *window = MediaLibraryWindow::current();
    if (!window)
        return 1;
    LibraryController *controller = window->controller();
    // Drawn: the first frame after the home has its banner and every row.
    QObject::connect(window->window(), &QQuickWindow::frameSwapped, qApp, [controller] {
        static bool told = false;
        if (told || controller->shelves().size() < 5)  // Continue Watching, Recently Played, three folder rows
            return;
        told = true;
        std::printf("launch to library drawn (%lld rows): %lld ms\n", qlonglong(controller->shelves().size()),
                    sinceStart.elapsed());
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(20000, qApp, [] {
        std::printf("launch: home not complete after 20 s\n");
        QCoreApplication::exit(1);
    });
    return QCoreApplication::exec();
}

int scroll(const QString &folder)
{
    Preferences::media().set(QLatin1String(MediaLibraryModel::foldersKey), QJsonArray {folder});
    MediaLibraryWindow::show(QUrl::fromLocalFile(folder));
    MediaLibraryWindow *window = MediaLibraryWindow::current();
    if (!window)
        return 1;
    QQuickWindow *quick = window->window();
    auto *grid = quick->findChild<QQuickItem *>(QStringLiteral("grid"));
    if (!grid)
        return 1;
    QList<qint64> intervals;
    QElapsedTimer frame;
    bool scrolling = false;
    QObject::connect(quick, &QQuickWindow::frameSwapped, qApp, [&] {
        if (scrolling && frame.isValid())
            intervals.append(frame.nsecsElapsed() / 1000);
        frame.restart();
    });
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, qApp, [&] {
        if (!grid->isVisible())
            return;  // still listing
        if (!scrolling)
            memoryReport("before scrolling");
        scrolling = true;
        const double end = grid->property("contentHeight").toDouble() - grid->height();
        const double y = grid->property("contentY").toDouble();
        // A loaded machine may not reach the end in time: report the part scrolled.
        static QElapsedTimer started;
        if (!started.isValid())
            started.start();
        if (y >= end - 1 || started.elapsed() > 120000) {
            std::printf("scrolled %.0f of %.0f points in %lld ms\n", y, end, started.elapsed());
            step.stop();
            // Let the last pictures arrive before reading the memory.
            QTimer::singleShot(3000, qApp, [&] {
                std::sort(intervals.begin(), intervals.end());
                const auto at = [&](double q) {
                    return intervals.isEmpty() ? 0.0 : intervals[qsizetype(q * (intervals.size() - 1))] / 1000.0;
                };
                std::printf("scroll %d items: %lld frames, frame interval median %.1f ms, p95 %.1f ms, max %.1f ms; "
                            "resident %.0f MB after the end\n",
                            window->controller()->items()->count(), qlonglong(intervals.size()), at(0.5), at(0.95),
                            at(1.0), residentMegabytes());
                memoryReport("after the end");
                QCoreApplication::exit(0);
            });
            return;
        }
        grid->setProperty("contentY", std::min(end, y + 40));
    });
    step.start(16);
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char **argv)
{
    sinceStart.start();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_librarywindow launch ROOT | scroll FOLDER\n");
        return 2;
    }
    return args[1] == QLatin1String("launch") ? launch(args[2]) : scroll(args[2]);
}
