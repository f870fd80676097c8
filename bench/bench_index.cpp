// The library index's goals at 100,000 files.
//   bench_index TREE [COUNT]  makes TREE (when missing) with COUNT media files (default
//                             100,000) in nested folders, then measures, each on the
//                             GUI thread as the library window would see it:
//   first index   from an absent index file until the writer is idle (walk and tags),
//                 with the GUI thread's longest stall (how late a 4 ms timer fires)
//   size          the index file (its write-ahead log folded in) and bytes per file
//   keystrokes    LibrarySearch::setText to resultsChanged, typing words letter by
//                 letter; median, p95 and worst
//   relaunch      a new index over the same file: the first keystroke's answer before
//                 the writer has started, then the writer's check for changes and its stall
// Figures: bench/README.md.
#include "library/LibrarySearch.h"
#include "library/LibraryThumbnails.h"
#include "library/MediaMarks.h"
#include "library/PrivateFolderLock.h"
#include "search/MediaIndex.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const char *const words[] = {
    "holiday", "beach",  "mountain", "river",   "concert", "birthday", "wedding", "garden", "winter", "summer",
    "autumn",  "spring", "harbour",  "island",  "forest",  "desert",   "city",    "night",  "morning", "sunset",
    "family",  "school", "trip",     "journey", "party",   "festival", "lecture", "demo",   "trailer", "episode",
    "season",  "album",  "session",  "live",    "studio",  "acoustic", "remix",   "track",  "scan",    "photo",
    "portrait", "street", "market",  "castle",  "bridge",  "lake",     "valley",  "coast",  "village", "museum"};
constexpr int wordCount = int(std::size(words));

struct Template
{
    const char *extension;
    QString file;
};

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ffmpeg"), QStringList {"-hide_banner", "-loglevel", "error", "-y", "-nostdin"} + args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

// An ID3v2.3 frame: id, size, flags, then ISO-8859-1 text.
QByteArray frame(const char *id, const QByteArray &text)
{
    QByteArray body = QByteArray(1, '\0') + text;
    QByteArray out(id, 4);
    for (int shift : {24, 16, 8, 0})
        out.append(char((body.size() >> shift) & 0xff));
    return out + QByteArray(2, '\0') + body;
}

QByteArray id3(const QByteArray &title, const QByteArray &artist, const QByteArray &album)
{
    const QByteArray frames = frame("TIT2", title) + frame("TPE1", artist) + frame("TALB", album);
    QByteArray header("ID3\x03\x00\x00", 6);
    for (int shift : {21, 14, 7, 0})
        header.append(char((frames.size() >> shift) & 0x7f));  // synch-safe
    return header + frames;
}

// Templates made once by ffmpeg; most files are hard links to them (real media, a
// few bytes of disk each), a few thousand songs carry tags of their own.
bool makeTree(const QString &root, int count)
{
    const QString templates = root + QStringLiteral("/.templates");
    QDir().mkpath(templates);
    std::vector<Template> kinds {{"mp4", {}}, {"mkv", {}}, {"mp3", {}}, {"flac", {}}, {"jpg", {}}, {"png", {}}};
    const QStringList video {"-f", "lavfi", "-i", "testsrc2=d=2:s=320x240", "-f", "lavfi", "-i", "sine=d=2",
                             "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest"};
    const QStringList audio {"-f", "lavfi", "-i", "sine=d=3"};
    const QStringList picture {"-f", "lavfi", "-i", "testsrc2=s=640x480", "-frames:v", "1"};
    for (Template &t : kinds) {
        t.file = templates + QStringLiteral("/t.") + QLatin1String(t.extension);
        const QString ext = QLatin1String(t.extension);
        QStringList args = ext == "mp4" || ext == "mkv" ? video : ext == "mp3" || ext == "flac" ? audio : picture;
        if (ext == "mp3")
            args << "-id3v2_version" << "0" << "-write_xing" << "1";
        if (!ffmpeg(args << t.file))
            return false;
    }
    QFile mp3(kinds[2].file);
    if (!mp3.open(QIODevice::ReadOnly))
        return false;
    const QByteArray audioFrames = mp3.readAll();
    const int tagged = std::min(count / 25, 4000);
    for (int i = 0; i < count; ++i) {
        const int top = i % 20, middle = (i / 20) % 20;
        const QString folder = QStringLiteral("%1/%2 %3/%4 %5").arg(root, QLatin1String(words[top]))
                                   .arg(top).arg(QLatin1String(words[(middle * 7) % wordCount])).arg(middle);
        if (i < 400)
            QDir().mkpath(folder);
        const Template &t = kinds[std::size_t((i * 7 + i / 13) % int(kinds.size()))];
        const QString name = QStringLiteral("%1 %2 %3").arg(QLatin1String(words[(i / 400) % wordCount]),
                                                              QLatin1String(words[(i * 31 / 7) % wordCount]))
                                 .arg(i);
        if (i < tagged) {
            QFile song(folder + QLatin1Char('/') + name + QStringLiteral(".mp3"));
            if (!song.open(QIODevice::WriteOnly))
                return false;
            song.write(id3(QByteArray("Song ") + words[i % wordCount] + ' ' + QByteArray::number(i),
                           QByteArray("Artist ") + words[(i * 3) % wordCount], QByteArray("Album ") + words[(i / 50) % wordCount]));
            song.write(audioFrames);
            continue;
        }
        const QString target = folder + QLatin1Char('/') + name + QLatin1Char('.') + QLatin1String(t.extension);
        if (::link(QFile::encodeName(t.file).constData(), QFile::encodeName(target).constData()) != 0)
            return false;
    }
    return true;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// How late a 4 ms timer fires on the GUI thread: its longest wait beyond 4 ms.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_worst = std::max(m_worst, double(m_clock.nsecsElapsed()) / 1e6 - 4);
            m_clock.restart();
        });
        m_clock.start();
        m_timer.start(4);
    }
    double worst() const { return m_worst; }
    void reset() { m_worst = 0, m_clock.restart(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_worst = 0;
};

qint64 indexBytes(const QString &file)
{
    return QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size();
}

double threadCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Types each word letter by letter; the time from each keystroke to its results, and
// (in `searchMs`) the part of it spent searching on the searcher's thread.
std::vector<double> typeWords(MediaIndex &index, LibrarySearch &search, const QStringList &typed,
                              std::vector<double> &searchMs)
{
    const auto spent = QObject::connect(&index, &MediaIndex::found,
                                        [&searchMs](const MediaIndex::Result &r) { searchMs.push_back(r.searchMs); });
    std::vector<double> times;
    for (const QString &word : typed) {
        for (int n = 1; n <= word.size(); ++n) {
            QElapsedTimer clock;
            clock.start();
            QEventLoop loop;
            const auto done = QObject::connect(&search, &LibrarySearch::resultsChanged, &loop, &QEventLoop::quit);
            search.setText(word.left(n));
            if (search.searching())
                loop.exec();
            QObject::disconnect(done);
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (times.back() > 20)
                std::printf("  slow: \"%s\" %.1f ms (%d cards)\n", qPrintable(word.left(n)), times.back(), search.count());
        }
        search.setText(QString());
    }
    QObject::disconnect(spent);
    return times;
}

// Searches `text` until `wanted` cards answer; the time that took, or -1 after 10 s.
double shownAfter(LibrarySearch &search, const QString &text, int wanted)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        QEventLoop loop;
        const auto done = QObject::connect(&search, &LibrarySearch::resultsChanged, &loop, &QEventLoop::quit);
        search.setText(QString());
        search.setText(text);
        if (search.searching())
            loop.exec();
        QObject::disconnect(done);
        if (search.count() == wanted)
            return double(clock.elapsed());
        QEventLoop pause;
        QTimer::singleShot(20, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return -1;
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_index TREE [COUNT]\n");
        return 2;
    }
    TestSupport::TempHome home;  // the marks' preferences and the index file stay in it
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
    if (!QFileInfo::exists(root)) {
        QElapsedTimer made;
        made.start();
        if (!makeTree(root, count)) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(root));
            return 1;
        }
        std::printf("tree: %d files made in %.1f s\n", count, made.elapsed() / 1000.0);
    }
    const QString file = home.cache() + QStringLiteral("/bench-index.sqlite");
    MediaMarks &marks = MediaMarks::shared();
    const QStringList typed {"holiday", "beach 12", "artist river", "song concert", "zzz", "mountain photo", "7"};

    {
        // What the machine's load alone does to the same timer, nothing of ours running.
        StallWatch idle;
        QEventLoop wait;
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        wait.exec();
        std::printf("baseline: GUI thread's longest stall over 10 s with nothing running %.1f ms\n", idle.worst());
    }
    {
        MediaIndex index(file);
        LibrarySearch search(index, marks, PrivateFolderLock::shared(), LibraryThumbnails::shared());
        StallWatch stalls;
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = threadCpuMs();
        search.setRoots({QUrl::fromLocalFile(root)}, {});
        index.waitUntilIdle(600000);
        std::printf("first index: %.1f s (idle: %s), GUI thread's longest stall %.1f ms, its CPU time %.0f ms "
                    "(the stall timer's own included)\n",
                    clock.elapsed() / 1000.0, index.indexing() ? "no" : "yes", stalls.worst(),
                    threadCpuMs() - cpuBefore);
        std::printf("size: %.1f MB, %.0f bytes a file\n", indexBytes(file) / 1e6, double(indexBytes(file)) / count);
        stalls.reset();
        std::vector<double> searchMs;
        const auto times = typeWords(index, search, typed, searchMs);
        std::printf("keystroke to results: %zu keystrokes, median %.2f ms, p95 %.2f ms, worst %.2f ms; "
                    "GUI stall %.1f ms\n",
                    times.size(), percentile(times, 0.5), percentile(times, 0.95), percentile(times, 1.0),
                    stalls.worst());
        std::printf("  of which searching: median %.2f ms, p95 %.2f ms, worst %.2f ms\n", percentile(searchMs, 0.5),
                    percentile(searchMs, 0.95), percentile(searchMs, 1.0));
        // A file made, renamed and deleted in a watched folder: until a search shows it so.
        const QString folder = QFileInfo(QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot).value(3)
                                             .absoluteFilePath()).absoluteFilePath();
        QFile made(folder + QStringLiteral("/Quokkafresh.mkv"));
        made.open(QIODevice::WriteOnly);
        made.close();
        const double created = shownAfter(search, QStringLiteral("quokkafresh"), 1);
        QFile::rename(made.fileName(), folder + QStringLiteral("/Wombatnew.mkv"));
        const double renamed = shownAfter(search, QStringLiteral("wombatnew"), 1);
        QFile::remove(folder + QStringLiteral("/Wombatnew.mkv"));
        const double deleted = shownAfter(search, QStringLiteral("wombatnew"), 0);
        std::printf("monitors: created shown after %.0f ms, renamed %.0f ms, deleted gone after %.0f ms\n", created,
                    renamed, deleted);
    }
    {
        MediaIndex index(file);
        LibrarySearch search(index, marks, PrivateFolderLock::shared(), LibraryThumbnails::shared());
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QObject::connect(&search, &LibrarySearch::resultsChanged, &loop, &QEventLoop::quit);
        search.setText(QStringLiteral("h"));
        loop.exec();
        std::printf("relaunch: first keystroke answered in %.2f ms with %d cards, before any check\n",
                    double(clock.nsecsElapsed()) / 1e6, search.count());
        StallWatch stalls;
        clock.restart();
        search.setRoots({QUrl::fromLocalFile(root)}, {});
        index.waitUntilIdle(600000);
        std::printf("relaunch: check for changes %.1f s, GUI thread's longest stall %.1f ms\n",
                    clock.elapsed() / 1000.0, stalls.worst());
    }
    // Kept beside the tree for a look with sqlite3.
    QFile::remove(root + QStringLiteral(".sqlite"));
    QFile::copy(file, root + QStringLiteral(".sqlite"));
    return 0;
}
