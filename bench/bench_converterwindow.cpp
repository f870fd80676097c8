// The converter window, drawn for real: `add FOLDER` hands every file of FOLDER to
// the window at once and reports the intervals between drawn frames while the rows
// and their size estimates come in, and the time until the last estimate; `run A B`
// converts two files and reports the program's own CPU use (its ffmpeg children
// apart) and its GUI thread's while both run. Run by bench_converterwindow.sh on a
// virtual display.
#include "converter/ConverterController.h"
#include "converter/ConverterModel.h"
#include "converter/ConverterWindow.h"
#include "engine/EncoderSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Spread
{
    double median = 0, p95 = 0, max = 0;
};

Spread spreadOf(QList<double> values)
{
    if (values.isEmpty())
        return {};
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) { return values[qsizetype(q * double(values.size() - 1))]; };
    return {at(0.5), at(0.95), values.last()};
}

// Every active row has what its chosen format can say about its size.
bool estimatesIn(const ConverterModel &model)
{
    for (const ConverterModel::Item &item : model.items()) {
        const auto target = model.target(item.kind);
        if (target && item.status.isActive() && model.isEstimating(item, *target))
            return false;
    }
    return !model.sampling();
}

// Seconds of CPU of the whole process (its threads, not its children) and of the
// main thread, from the kernel's own accounts.
double processSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double mainThreadSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of each of the process's threads by name (threads of one name summed):
// which of them draws, which decodes, which waits.
std::map<QString, double> threadSeconds()
{
    std::map<QString, double> result;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QFileInfo &task :
         QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(task.filePath() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name sits in parentheses and may hold spaces; the fields after it are fixed.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        // utime and stime: fields 14 and 15 of the line, 12 and 13 after the name.
        result[QString::fromUtf8(line.mid(open + 1, close - open - 1))] += (fields.at(11).toDouble()
                                                                            + fields.at(12).toDouble())
            / tick;
    }
    return result;
}

void printThreads(const std::map<QString, double> &before, const std::map<QString, double> &after, double elapsed)
{
    QList<std::pair<double, QString>> rows;
    for (const auto &[name, seconds] : after) {
        const auto was = before.find(name);
        const double used = seconds - (was == before.end() ? 0 : was->second);
        if (used > 0)
            rows.append({used, name});
    }
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (const auto &[used, name] : rows)
        std::printf("  thread %-16s %6.2f %% of a core\n", qPrintable(name), 100 * used / elapsed);
}

int add(const QString &folder)
{
    QStringList paths;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
        paths << info.absoluteFilePath();
    ConverterModel &model = ConverterModel::shared();
    // The window first, empty, so its own first frames are not counted.
    ConverterWindow::show();
    ConverterWindow *window = ConverterWindow::current();
    if (!window)
        return 1;
    QQuickWindow *quick = window->window();
    QList<double> intervals;
    QElapsedTimer frame, since, stall;
    std::map<QString, double> threads0;
    bool counting = false;
    double worstStall = 0;
    QObject::connect(quick, &QQuickWindow::frameSwapped, qApp, [&] {
        if (counting && frame.isValid())
            intervals << double(frame.nsecsElapsed()) / 1e6;
        frame.restart();
        // Draw again at once, as an animation would: the intervals are then what a
        // frame costs while the rows come in.
        if (counting)
            quick->update();
    });
    // How late the GUI thread answers a 4 ms timer: its longest stall.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, qApp, [&] {
        if (stall.isValid())
            worstStall = std::max(worstStall, double(stall.nsecsElapsed()) / 1e6 - 4);
        stall.restart();
    });
    QTimer::singleShot(1500, qApp, [&] {
        counting = true;
        threads0 = threadSeconds();
        since.start();
        probe.start(4);
        window->controller()->add([&] {
            QList<QUrl> urls;
            for (const QString &path : std::as_const(paths))
                urls << QUrl::fromLocalFile(path);
            return urls;
        }());
        std::printf("added %d files: %d rows, %d skipped, in %.1f ms\n", int(paths.size()), int(model.items().size()),
                    model.skipped(), double(since.nsecsElapsed()) / 1e6);
        quick->update();
    });
    const auto report = [&](const char *what) {
        const Spread frames = spreadOf(intervals);
        int waiting = 0;
        for (const ConverterModel::Item &item : model.items()) {
            const auto target = model.target(item.kind);
            waiting += target && item.status.isActive() && model.isEstimating(item, *target) ? 1 : 0;
        }
        std::printf("%s after %.1f s (%d rows still estimating); %lld frames, interval median %.1f ms, p95 %.1f ms, "
                    "max %.1f ms; longest GUI stall %.1f ms\n",
                    what, double(since.nsecsElapsed()) / 1e9, waiting, qlonglong(intervals.size()), frames.median,
                    frames.p95, frames.max, worstStall);
        printThreads(threads0, threadSeconds(), double(since.nsecsElapsed()) / 1e9);
        std::fflush(stdout);
    };
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, qApp, [&] {
        if (!counting || !estimatesIn(model))
            return;
        check.stop();
        counting = false;
        report("last estimate");
        QCoreApplication::exit(0);
    });
    check.start(50);
    QTimer::singleShot(600000, qApp, [&] {
        report("stopped waiting for estimates");
        QCoreApplication::exit(1);
    });
    return QCoreApplication::exec();
}

int run(const QStringList &files, int seconds)
{
    ConverterModel &model = ConverterModel::shared();
    model.setChoice(QStringLiteral("mp4"), ConvertKind::video);
    model.setFolder(QFileInfo(files.first()).absolutePath() + QStringLiteral("/out"));
    QDir().mkpath(*model.folder());
    ConverterWindow::show(files);
    ConverterWindow *window = ConverterWindow::current();
    if (!window)
        return 1;
    int frames = 0;
    QObject::connect(window->window(), &QQuickWindow::frameSwapped, qApp, [&] { ++frames; });
    // Converting at once: sampling waits while anything converts.
    QTimer start;
    double process0 = 0, thread0 = 0;
    int frames0 = 0;
    std::map<QString, double> threads0;
    QElapsedTimer wall;
    QObject::connect(&start, &QTimer::timeout, qApp, [&] {
        if (!wall.isValid()) {
            window->controller()->convertAll();
            wall.start();
            return;
        }
        // Measured from 3 s in, once both encoders are under way.
        if (wall.elapsed() < 3000 || process0 > 0)
            return;
        if (model.running() != 2) {
            std::printf("run: %d conversions running, not 2\n", model.running());
            QCoreApplication::exit(1);
            return;
        }
        start.stop();
        process0 = processSeconds();
        thread0 = mainThreadSeconds();
        frames0 = frames;
        threads0 = threadSeconds();
        wall.restart();
        QTimer::singleShot(seconds * 1000, qApp, [&] {
            const double elapsed = double(wall.nsecsElapsed()) / 1e9;
            const bool both = model.running() == 2;
            std::printf("two conversions for %.1f s%s: process %.2f %% of a core, GUI thread %.2f %%, "
                        "%d frames drawn\n",
                        elapsed, both ? "" : " (one ended early)", 100 * (processSeconds() - process0) / elapsed,
                        100 * (mainThreadSeconds() - thread0) / elapsed, frames - frames0);
            printThreads(threads0, threadSeconds(), elapsed);
            model.cancelAll();
            QTimer::singleShot(2000, qApp, [] { QCoreApplication::exit(0); });
        });
    });
    start.start(100);
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    EncoderSet::prepare();
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("add"))
        return add(args[2]);
    if (args.size() >= 4 && args[1] == QLatin1String("run"))
        return run({args[2], args[3]}, args.size() > 4 ? args[4].toInt() : 30);
    std::fprintf(stderr, "usage: bench_converterwindow add FOLDER | run FILE FILE [SECONDS=30]\n");
    return 2;
}
