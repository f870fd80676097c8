/*
 * Exercises the library scanner on real files in temporary folders: listing one folder (order,
 * what is skipped, the fields of each item, the error text for a folder that can't be read) and
 * gathering the newest videos two levels deep, with a result limit, an entry bound, a cancel flag
 * and symbolic-link loops. The helper touch builds each fixture with chosen content and time, and
 * names and relativeNames reduce scan results to strings that QCOMPARE can check against expected
 * lists.
 */
#include "library/LibraryScan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

namespace {

// Creates any missing parent folders, writes the content, then sets both access and modification
// time when a positive time is given; with 0 the file keeps the time of writing. A file that can't
// be opened aborts the run rather than leaving a test to pass on a missing fixture.
void touch(const QString &path, qint64 secondsSince1970 = 0, const QByteArray &content = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
    file.close();
    if (secondsSince1970 > 0) {
        utimbuf times {time_t(secondsSince1970), time_t(secondsSince1970)};
        utime(QFile::encodeName(path).constData(), &times);
    }
}

QStringList names(const QList<LibraryScan::Item> &items)
{
    QStringList list;
    for (const auto &item : items)
        list << item.name;
    return list;
}

// Cuts the root and its separator from each local path, so with root "/t" the file "/t/Show/a.mp4"
// becomes "Show/a.mp4"; each URL must lie inside root.
QStringList relativeNames(const QList<LibraryScan::Video> &videos, const QString &root)
{
    QStringList list;
    for (const LibraryScan::Video &video : videos)
        list << video.url.toLocalFile().mid(root.size() + 1);
    return list;
}

}  // namespace

class TestLibraryScan : public QObject
{
    Q_OBJECT

private slots:
    // Which entries a listing shows and in what order.
    void listingOrder_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("folders first, natural order")
            << QStringList {"B", "a"} << QStringList {"Episode 10.mkv", "Episode 2.mkv"}
            << QStringList {"a", "B", "Episode 2.mkv", "Episode 10.mkv"};
        QTest::newRow("hidden entries skipped")
            << QStringList {".cache", "Show"} << QStringList {".secret.mkv", "clip.mp4"}
            << QStringList {"Show", "clip.mp4"};
        QTest::newRow("no playable kind skipped")
            << QStringList {} << QStringList {"notes.txt", "song.MP3", "cover.jpg", "data.bin"}
            << QStringList {"cover.jpg", "song.MP3"};
        QTest::newRow("case does not split the order")
            << QStringList {} << QStringList {"b.mkv", "A.mkv", "c.mkv"} << QStringList {"A.mkv", "b.mkv", "c.mkv"};
        QTest::newRow("empty folder") << QStringList {} << QStringList {} << QStringList {};
    }
    void listingOrder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        for (const QString &f : folders)
            QVERIFY(QDir(dir.path()).mkdir(f));
        for (const QString &f : files)
            touch(dir.filePath(f), 0, f.endsWith(".jpg") ? QByteArray("\xff\xd8\xff\xe0", 4) : QByteArray("x"));
        // The empty second argument is the prefix for item paths; itemFields passes "Sub" and gets
        // paths such as "Sub/Deeper".
        const auto listing = LibraryScan::listFolder(dir.path(), {});
        QVERIFY(!listing.error);
        QCOMPARE(names(listing.items), expected);
    }

    void itemFields()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Sub/Deeper"));
        touch(dir.filePath("Sub/film.mkv"), 0, QByteArray(1234, 'x'));
        touch(dir.filePath("Sub/clip.mp4"), 0, QByteArray(10, 'x'));
        // Link points at Deeper, so the expected order puts both folders ahead of the files, each
        // group sorted by name.
        QVERIFY(QFile::link(dir.filePath("Sub/Deeper"), dir.filePath("Sub/Link")));
        const auto listing = LibraryScan::listFolder(dir.filePath("Sub"), QStringLiteral("Sub"));
        QCOMPARE(names(listing.items), (QStringList {"Deeper", "Link", "clip.mp4", "film.mkv"}));
        const auto &folder = listing.items[0];
        QVERIFY(folder.isFolder);
        QCOMPARE(folder.path, QStringLiteral("Sub/Deeper"));
        QCOMPARE(folder.kind, std::nullopt);
        // A folder reports no kind and size 0, while files report their byte count (1234 here).
        QCOMPARE(folder.size, 0);
        QVERIFY(listing.items[1].isFolder);  // a link to a folder is a folder
        const auto &mkv = listing.items[3];
        QCOMPARE(mkv.kind, std::optional<PlayerMediaKind>(PlayerMediaKind::video));
        QCOMPARE(mkv.size, 1234);
        QCOMPARE(mkv.url, std::optional<QUrl>(QUrl::fromLocalFile(dir.filePath("Sub/film.mkv"))));
        QVERIFY(mkv.needsConversion);
        QVERIFY(!listing.items[2].needsConversion);
    }

    void unreadableFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // Each message is the same fixed sentence followed by the system's reason for the failure.
        QTest::newRow("missing") << "missing"
                                 << "This folder couldn't be opened. No such file or directory.";
        QTest::newRow("a file") << "file.mkv"
                                << "This folder couldn't be opened. Not a directory.";
    }
    void unreadableFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QTemporaryDir dir;
        touch(dir.filePath("file.mkv"));
        const auto listing = LibraryScan::listFolder(dir.filePath(path), {});
        QCOMPARE(listing.error, std::optional<QString>(message));
        QVERIFY(listing.items.isEmpty());
    }

    // Newest first, two levels, at most `limit`.
    void newestVideos()
    {
        QTemporaryDir dir;
        const qint64 base = 1700000000;
        // Forty files v00 to v39 with times base+0 to base+39; the two-digit padding keeps the
        // names distinct and ordered. Traced: grandchild.mp4 (base+900) comes first because
        // deep.mkv sits at level 3, photo.jpg is no video and both hidden entries are skipped;
        // then v39 down to v11 fills the remaining 29 slots, giving 30.
        for (int i = 0; i < 40; ++i)
            touch(dir.filePath(QStringLiteral("v%1.mkv").arg(i, 2, 10, QLatin1Char('0'))), base + i);
        touch(dir.filePath("Show/S1/deep.mkv"), base + 1000);  // level 3: never
        touch(dir.filePath("Show/grandchild.mp4"), base + 900);  // level 2
        touch(dir.filePath("photo.jpg"), base + 2000);
        touch(dir.filePath(".hidden.mkv"), base + 3000);
        touch(dir.filePath(".Hidden/x.mkv"), base + 3000);
        const QStringList got = relativeNames(LibraryScan::newestVideos(dir.path(), 30), dir.path());
        QCOMPARE(got.size(), 30);
        QCOMPARE(got.first(), QStringLiteral("Show/grandchild.mp4"));
        QCOMPARE(got.at(1), QStringLiteral("v39.mkv"));
        QCOMPARE(got.last(), QStringLiteral("v11.mkv"));
        QVERIFY(!got.contains("Show/S1/deep.mkv"));
    }

    // The scan hands back the dates it read, so cards need not read them again, and
    // whether a file's content could be a video; a cancelled scan stops with what it
    // has; existence is checked in one go.
    void datesCancellingAndExistence()
    {
        QTemporaryDir dir;
        // Both files carry a .mkv name, but playable is judged from their content, and
        // newest-first order puts new.mkv (500 seconds later) ahead of old.mkv.
        touch(dir.filePath("old.mkv"), 1700000000, QByteArray("\x1a\x45\xdf\xa3\x01\x00", 6));
        touch(dir.filePath("new.mkv"), 1700000500, "Just some notes, named like a film.\n");
        const auto videos = LibraryScan::newestVideos(dir.path(), 30);
        QCOMPARE(videos.size(), 2);
        QVERIFY(!videos.first().playable);  // text is no video, whatever its name
        QVERIFY(videos.last().playable);
        QCOMPARE(videos.first().modified, QDateTime::fromSecsSinceEpoch(1700000500, Qt::UTC));
        QCOMPARE(videos.last().modified, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        // A flag already set before the call yields an empty result; cleared, the same call with
        // the same entry bound finds both files.
        std::atomic_bool cancelled {true};
        QCOMPARE(LibraryScan::newestVideos(dir.path(), 30, 3000, &cancelled).size(), 0);
        cancelled = false;
        QCOMPARE(LibraryScan::newestVideos(dir.path(), 30, 3000, &cancelled).size(), 2);
        // Only the paths that exist come back, as a set, so gone.mkv is absent and order does not
        // matter.
        const QSet<QString> found =
            LibraryScan::existing({dir.filePath("old.mkv"), dir.filePath("gone.mkv"), dir.filePath("new.mkv")});
        QCOMPARE(found, (QSet<QString> {dir.filePath("old.mkv"), dir.filePath("new.mkv")}));
    }

    void entryBoundAndLinkLoops()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("A/B"));
        // A/loop leads back to the root and A/B/up back to A; the scan still ends with exactly two
        // videos instead of following the loops.
        QVERIFY(QFile::link(dir.path(), dir.filePath("A/loop")));
        QVERIFY(QFile::link(dir.filePath("A"), dir.filePath("A/B/up")));
        touch(dir.filePath("A/one.mkv"), 1700000000);
        QVERIFY(QFile::link(dir.filePath("A/one.mkv"), dir.filePath("A/alias.mkv")));
        const QStringList got = relativeNames(LibraryScan::newestVideos(dir.path(), 30), dir.path());
        QCOMPARE(got.size(), 2);
        QVERIFY(got.contains("A/one.mkv"));
        // One entry read: only the first of the folder's children is looked at.
        QTemporaryDir small;
        touch(small.filePath("a.mkv"));
        touch(small.filePath("b.mkv"));
        // With an entry bound of 1 only one of the two files is read, so one video comes back.
        QCOMPARE(LibraryScan::newestVideos(small.path(), 30, 1).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLibraryScan)
#include "tst_libraryscan.moc"
