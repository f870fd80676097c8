/*
 * Tests the library's thumbnails: how cache file names, timestamps, frame positions and ffmpeg
 * arguments are derived, and how pictures are produced for videos, pictures, PDFs and songs'
 * covers. It also covers the two disk caches (the app's own folder and the freedesktop shared
 * cache), the memory bound that evicts pictures no card shows, the bounded queue of grabs and the
 * image provider's scaling. Each test makes its media in m_media, then drives one
 * LibraryThumbnails through request, requestLarge, grabFrame and leftView. It watches the signals:
 * grabBegan for any video grab, grabStarted for ffmpeg runs, frameDecoded for in-process decodes,
 * grabEnded with success, and imageChanged or largeChanged.
 */
#include "engine/FFmpeg.h"
#include "library/LibraryThumbProvider.h"
#include "library/LibraryThumbnails.h"
#include "platform/FreedesktopThumbnails.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <utime.h>

namespace {

// A test pattern of the given length at 640x360 and 10 frames a second, encoded with H.264. At
// 16:9 a 480-wide picture is 270 high and a 1280-wide one is 720. The callers treat an empty
// result as failure.
QString makeVideo(const QString &path, double seconds = 3)
{
    return TestSupport::makeMedia(path,
                                  {"-f", "lavfi", "-i", QStringLiteral("testsrc=d=%1:s=640x360:r=10").arg(seconds),
                                   "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// Sets both access and modification time through utime; its result is not checked. Cache names and
// the shared cache's Thumb::MTime depend on the modification time, so this makes a file look
// changed.
void setMtime(const QString &path, qint64 seconds)
{
    utimbuf times {time_t(seconds), time_t(seconds)};
    utime(QFile::encodeName(path).constData(), &times);
}

// A plain 1600x1000 (16:10) picture, so a small thumbnail comes out 640x400. Returns the path, or
// an empty string when saving fails.
QString makePicture(const QString &path, Qt::GlobalColor color)
{
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path) ? path : QString();
}

// Returns the argument following flag, or an empty string when flag is missing or is the last
// argument. For {"-ss", "0.00", "-i", …} and "-ss" it gives "0.00".
QString argumentAfter(const QStringList &arguments, const QString &flag)
{
    const qsizetype at = arguments.indexOf(flag);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

}  // namespace

// m_media is one temporary folder shared by all tests, so data-driven tests put the row's tag into
// file and cache-folder names to keep rows apart. m_home is the temporary home whose cache folder
// is used when no folder is given.
class TestLibraryThumbnails : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::TempHome> m_home;
    QTemporaryDir m_media;

    // The cache folder a LibraryThumbnails built without a folder argument writes to, under the
    // temporary home's cache directory.
    QString thumbs() const { return m_home->cache() + QStringLiteral("/Moxtrel/Thumbnails"); }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        // Every grab test needs ffmpeg; without it the whole run stops here.
        QVERIFY2(FFmpeg::available(), "the tests need the ffmpeg link in the build's resources");
    }
    void cleanupTestCase() { m_home.reset(); }

    void cacheNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("mtime");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("name");
        // The name depends on path, modification time and width. Widths up to the small width
        // share the name without a suffix: 320 gives the same name as 480. Wider ones get "-width"
        // appended, as with "-1280". A zero time or a non-ASCII path and fractional time still
        // give a plain hex name.
        QTest::newRow("small") << "/m/a b.mkv" << 1700000000.0 << 480 << "9df318f8b1bcbff1f3e388cc.jpg";
        QTest::newRow("large") << "/m/a b.mkv" << 1700000000.0 << 1280 << "9df318f8b1bcbff1f3e388cc-1280.jpg";
        QTest::newRow("narrower than small") << "/m/a b.mkv" << 1700000000.0 << 320 << "9df318f8b1bcbff1f3e388cc.jpg";
        QTest::newRow("no date") << "/m/a b.mkv" << 0.0 << 480 << "7ce58267991e0361c01e4b9b.jpg";
        QTest::newRow("fraction, non-ASCII") << "/m/é.mp4" << 1700000000.25 << 480 << "10acc5efe06cf285dcbe5001.jpg";
    }
    void cacheNames()
    {
        QFETCH(QString, path);
        QFETCH(double, mtime);
        QFETCH(int, width);
        QFETCH(QString, name);
        QCOMPARE(LibraryThumbnails::cacheName(path, mtime, width), name);
    }

    void timeTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // At least one decimal is always written, and the fraction is cut to seven digits:
        // 1700000000.123456789 becomes "1700000000.1234567".
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("whole") << 1700000000.0 << "1700000000.0";
        QTest::newRow("quarter") << 1700000000.25 << "1700000000.25";
        QTest::newRow("nanoseconds") << 1700000000.123456789 << "1700000000.1234567";
    }
    void timeTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(LibraryThumbnails::timeText(seconds), text);
        // The text must parse back to the very same double, so no precision that matters at this
        // magnitude is lost.
        QCOMPARE(text.toDouble(), seconds);
    }

    // Where in the video the frame is taken.
    void positions_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("at");
        QTest::addColumn<QString>("position");
        // Small pictures take 10 % of the duration capped at 120 s: 1800 × 0.1 = 180 becomes
        // 120.00, while 600 × 0.1 = 60.00 stays.
        QTest::newRow("30 min, small: capped at 120") << 1800.0 << 0.1 << "120.00";
        // Large pictures take 20 % capped at 600 s: 1800 × 0.2 = 360.00, but 7200 × 0.2 = 1440
        // becomes 600.00.
        QTest::newRow("30 min, large: 20 %") << 1800.0 << 0.2 << "360.00";
        QTest::newRow("10 min, small") << 600.0 << 0.1 << "60.00";
        QTest::newRow("10 min, large") << 600.0 << 0.2 << "120.00";
        QTest::newRow("2 h, large: capped at 600") << 7200.0 << 0.2 << "600.00";
        // A zero or NaN duration gives 0.00; 3.33 × 0.1 = 0.333 shows the two-decimal rounding to
        // "0.33".
        QTest::newRow("probe failed") << 0.0 << 0.1 << "0.00";
        QTest::newRow("NaN duration") << qQNaN() << 0.2 << "0.00";
        QTest::newRow("short clip") << 3.33 << 0.1 << "0.33";
    }
    void positions()
    {
        QFETCH(double, duration);
        QFETCH(double, at);
        QFETCH(QString, position);
        QCOMPARE(LibraryThumbnails::position(duration, at), position);
    }

    void grabArguments()
    {
        // The seek comes before -i so ffmpeg seeks in the input. One frame is written, scaled to
        // the width, with -2 keeping the height even and the aspect ratio; -q:v 3 sets the JPEG
        // quality.
        QCOMPARE(LibraryThumbnails::grabArguments("60.00", "/m/a.mkv", 480, "/c/x.jpg"),
                 (QStringList {"-ss", "60.00", "-i", "/m/a.mkv", "-frames:v", "1", "-vf", "scale=480:-2", "-q:v", "3",
                               "/c/x.jpg"}));
    }

    // A video: grabbed once, kept in both caches, found there by the next run.
    void videoSmallPicture()
    {
        // Ten seconds, so the small picture is taken at 10 × 0.1 = 1.00.
        const QString video = makeVideo(m_media.filePath("clip one.mp4"), 10);
        QVERIFY(!video.isEmpty());
        const QUrl url = QUrl::fromLocalFile(video);
        {
            LibraryThumbnails thumbnails;
            QSignalSpy grabs(&thumbnails, &LibraryThumbnails::frameDecoded);
            QSignalSpy ffmpegRuns(&thumbnails, &LibraryThumbnails::grabStarted);
            // The second request for the same URL must not start a second decode; the spies below
            // count exactly one.
            thumbnails.request(url);
            thumbnails.request(url);
            QTRY_VERIFY_WITH_TIMEOUT(thumbnails.images().contains(url), 20000);
            QCOMPARE(grabs.count(), 1);
            // The frame was decoded in process (frameDecoded carries the position at index 1), and
            // ffmpeg never ran.
            QCOMPARE(grabs.first().at(1).toString(), QStringLiteral("1.00"));
            QCOMPARE(ffmpegRuns.count(), 0);
            QCOMPARE(thumbnails.images().value(url).width(), 480);
            QCOMPARE(thumbnails.images().value(url).height(), 270);
            QVERIFY(QFile::exists(thumbs() + "/" + LibraryThumbnails::cacheName(video, 480)));
            // Shared with the file manager, once written.
            QTRY_VERIFY(QFile::exists(FreedesktopThumbnails::fileFor(video, FreedesktopThumbnails::Size::xLarge)));
            const QString pngFile = FreedesktopThumbnails::fileFor(video, FreedesktopThumbnails::Size::xLarge);
            const QImage png(pngFile);
            QCOMPARE(png.text("Thumb::URI"), QUrl::fromLocalFile(video).toString(QUrl::FullyEncoded));
            QCOMPARE(png.text("Thumb::MTime"), QString::number(QFileInfo(video).lastModified().toSecsSinceEpoch()));
            const QByteArray digest = QCryptographicHash::hash(png.text("Thumb::URI").toUtf8(),
                                                               QCryptographicHash::Md5);
            QCOMPARE(QFileInfo(pngFile).fileName(), QString::fromLatin1(digest.toHex() + ".png"));
            QCOMPARE(QFile::permissions(pngFile) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        }
        // A new instance with an empty memory: grabFrame answers synchronously from the disk
        // cache, and a later request starts no grab at all.
        LibraryThumbnails nextRun;
        QSignalSpy grabs(&nextRun, &LibraryThumbnails::grabBegan);
        QImage found;
        nextRun.grabFrame(url, 480, 0.1, [&found](const QImage &image) { found = image; });
        QCOMPARE(found.width(), 480);  // from the disk cache, at once
        nextRun.request(url);
        QTRY_VERIFY(nextRun.images().contains(url));
        QCOMPARE(grabs.count(), 0);

        // A touched file is a new picture under a new name.
        setMtime(video, 1700000000);
        LibraryThumbnails afterTouch;
        QSignalSpy touchedGrabs(&afterTouch, &LibraryThumbnails::frameDecoded);
        afterTouch.request(url);
        QTRY_VERIFY_WITH_TIMEOUT(afterTouch.images().contains(url), 20000);
        QCOMPARE(touchedGrabs.count(), 1);
        QVERIFY(QFile::exists(thumbs() + "/" + LibraryThumbnails::cacheName(video, 1700000000.0, 480)));
    }

    void videoLargePicture()
    {
        const QString video = makeVideo(m_media.filePath("banner.mp4"), 10);
        const QUrl url = QUrl::fromLocalFile(video);
        LibraryThumbnails thumbnails;
        QSignalSpy grabs(&thumbnails, &LibraryThumbnails::frameDecoded);
        // Large pictures are 1280 wide (720 high here) and taken at 10 × 0.2 = 2.00. They go to a
        // separate hash and cache name and leave the small pictures' hash empty.
        thumbnails.requestLarge(url);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnails.large().contains(url), 20000);
        QCOMPARE(thumbnails.large().value(url).width(), 1280);
        QCOMPARE(thumbnails.large().value(url).height(), 720);
        QCOMPARE(grabs.first().at(1).toString(), QStringLiteral("2.00"));
        QVERIFY(QFile::exists(thumbs() + "/" + LibraryThumbnails::cacheName(video, 1280)));
        QVERIFY(thumbnails.images().isEmpty());
    }

    // Damaged cache files in either cache are passed over and replaced.
    void damagedCachesReplaced()
    {
        // Junk is written to both caches under the exact names a lookup would try, so the request
        // must reject both files as pictures, grab again and overwrite them. The shared file is
        // written later, hence the polling.
        const QString video = makeVideo(m_media.filePath("damaged caches.mp4"));
        const QUrl url = QUrl::fromLocalFile(video);
        const QString ours = thumbs() + "/" + LibraryThumbnails::cacheName(video, 480);
        const QString shared = FreedesktopThumbnails::fileFor(video, FreedesktopThumbnails::Size::xLarge);
        QDir().mkpath(thumbs());
        QDir().mkpath(QFileInfo(shared).absolutePath());
        for (const QString &file : {ours, shared}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture at all");
        }
        LibraryThumbnails thumbnails;
        thumbnails.request(url);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnails.images().contains(url), 20000);
        QVERIFY(!QImage(ours).isNull());
        QTRY_VERIFY(!QImage(shared).isNull());
    }

    // A file that does not open in process goes to ffmpeg, which, as ffprobe cannot
    // read it either, grabs at 0.00; a failed grab is not retried.
    void failedGrab()
    {
        // A text file with a video extension: in-process decoding fails, so ffmpeg is run; with no
        // readable duration the position falls to 0.00, as in the positions rows.
        const QString bogus = m_media.filePath("words.mkv");
        QFile f(bogus);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("just some words, no video\n");
        f.close();
        const QUrl url = QUrl::fromLocalFile(bogus);
        LibraryThumbnails thumbnails;
        QSignalSpy grabs(&thumbnails, &LibraryThumbnails::grabStarted);
        QSignalSpy decoded(&thumbnails, &LibraryThumbnails::frameDecoded);
        QSignalSpy ended(&thumbnails, &LibraryThumbnails::grabEnded);
        bool called = false;
        thumbnails.grabFrame(url, 480, 0.1, [&called](const QImage &) { called = true; });
        // grabEnded reports failure in its second argument, and grabStarted carries the ffmpeg
        // argument list, read here for the -ss value.
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(ended.first().at(1).toBool(), false);
        QCOMPARE(argumentAfter(grabs.first().at(1).toStringList(), "-ss"), QStringLiteral("0.00"));
        // The same file asked again after a failure starts no new ffmpeg run; after the wait there
        // is still one run, no decoded frame, and neither callback was called.
        thumbnails.grabFrame(url, 480, 0.1, [&called](const QImage &) { called = true; });
        QTest::qWait(300);
        QCOMPARE(grabs.count(), 1);
        QCOMPARE(decoded.count(), 0);
        QVERIFY(!called);
    }

    // Pictures, PDFs and songs' covers come from the in-process renderers, never from ffmpeg.
    void picturesAndDocuments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("expected");
        // Each row names the file to make; expected says whether a picture must result.
        QTest::newRow("PNG picture") << "photo.png" << true;
        QTest::newRow("PDF") << "paper.pdf" << true;
        QTest::newRow("damaged JPEG") << "broken.jpg" << false;
        QTest::newRow("text") << "notes.txt" << false;
        QTest::newRow("song with its cover") << "cover.mp3" << true;
        QTest::newRow("song without a cover") << "plain.m4a" << false;
    }
    void picturesAndDocuments()
    {
        QFETCH(QString, name);
        QFETCH(bool, expected);
        const QString path = m_media.filePath(name);
        // Each branch makes a file of the row's kind. The song gets a 1600x1000 MJPEG image
        // attached as its cover; the m4a has audio only; the JPEG has a valid start marker
        // followed by garbage.
        if (name.endsWith(".png")) {
            QImage image(1600, 1000, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QVERIFY(image.save(path));
        } else if (name == "cover.mp3") {
            QVERIFY(!TestSupport::makeMedia(path, {"-f", "lavfi", "-i", "sine=d=1", "-f", "lavfi", "-i",
                                                   "color=darkcyan:s=1600x1000:d=1", "-map", "0", "-map", "1",
                                                   "-frames:v", "1", "-c:v", "mjpeg", "-disposition:v",
                                                   "attached_pic"})
                         .isEmpty());
        } else if (name == "plain.m4a") {
            QVERIFY(!TestSupport::makeMedia(path, {"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac"}).isEmpty());
        } else if (name.endsWith(".pdf")) {
            QPdfWriter writer(path);
            QPainter painter(&writer);
            painter.drawText(QPointF(100, 100), QStringLiteral("Page one"));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name.endsWith(".jpg") ? QByteArray("\xff\xd8\xff\xe0 garbage") : QByteArray("words"));
        }
        const QUrl url = QUrl::fromLocalFile(path);
        LibraryThumbnails thumbnails;
        QSignalSpy grabs(&thumbnails, &LibraryThumbnails::grabBegan);
        QSignalSpy changed(&thumbnails, &LibraryThumbnails::imageChanged);
        thumbnails.request(url);
        // A picture must fit inside 640x400 and touch one of its sides, and a copy must reach the
        // shared cache.
        if (expected) {
            QTRY_VERIFY(thumbnails.images().contains(url));
            const QImage image = thumbnails.images().value(url);
            QVERIFY(image.width() <= 640 && image.height() <= 400);
            QVERIFY(image.width() == 640 || image.height() == 400);
            QVERIFY(QFile::exists(FreedesktopThumbnails::fileFor(path, FreedesktopThumbnails::Size::xLarge)));
        } else {
            // The negative case waits a fixed time, then checks that nothing arrived and no change
            // was announced.
            QTest::qWait(500);
            QVERIFY(!thumbnails.images().contains(url));
            QCOMPARE(changed.count(), 0);
        }
        // None of these kinds ever starts a video grab.
        QCOMPARE(grabs.count(), 0);
    }

    // A picture the file manager already made is used as it is.
    void sharedCacheFirst()
    {
        // A 256x144 picture stored in the shared cache's large size, as if another program had
        // made it.
        const QString video = makeVideo(m_media.filePath("made elsewhere.mp4"));
        QImage made(256, 144, QImage::Format_RGB32);
        made.fill(Qt::red);
        QVERIFY(FreedesktopThumbnails::store(video, made, FreedesktopThumbnails::Size::large));
        LibraryThumbnails thumbnails;
        QSignalSpy grabs(&thumbnails, &LibraryThumbnails::grabBegan);
        // It is used as stored, neither grabbed again nor scaled to 480.
        thumbnails.request(QUrl::fromLocalFile(video));
        QTRY_VERIFY(thumbnails.images().contains(QUrl::fromLocalFile(video)));
        QCOMPARE(thumbnails.images().value(QUrl::fromLocalFile(video)).size(), QSize(256, 144));
        QCOMPARE(grabs.count(), 0);
        // Stale once the file changes.
        setMtime(video, 1600000000);
        QVERIFY(FreedesktopThumbnails::find(video, {FreedesktopThumbnails::Size::large}).isNull());
    }

    // Over the bound, the pictures used longest ago go first; a card is told when its
    // picture goes.
    void memoryBound_data()
    {
        // Index of the picture read again through picture() just before the fourth request, or -1
        // for none.
        QTest::addColumn<int>("shownAgain");  // handed to a view again before the bound is passed, -1: none
        QTest::addColumn<QList<int>>("kept");
        QTest::newRow("oldest go") << -1 << QList<int> {2, 3, 4};
        QTest::newRow("first shown again stays") << 0 << QList<int> {0, 3, 4};
        QTest::newRow("second shown again stays") << 1 << QList<int> {1, 3, 4};
    }
    void memoryBound()
    {
        QFETCH(int, shownAgain);
        QFETCH(QList<int>, kept);
        // The tag, with spaces turned to dashes, names this row's files and cache folder.
        const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        QList<QUrl> urls;
        for (int i = 0; i < 5; ++i)
            urls << QUrl::fromLocalFile(makePicture(m_media.filePath(QStringLiteral("bound %1 %2.png").arg(row).arg(i)),
                                                    Qt::GlobalColor(Qt::red + i)));
        // Its own empty cache folder, so every picture is made fresh and counted from nothing.
        LibraryThumbnails thumbnails(0, m_media.filePath("bound-cache-" + row));
        QSignalSpy changed(&thumbnails, &LibraryThumbnails::imageChanged);
        qint64 each = 0;
        for (int i = 0; i < urls.size(); ++i) {
            // Reading a picture counts as a use, so the picture read here is newer than the others
            // when the fourth arrival passes the bound.
            if (i == 3 && shownAgain >= 0)
                QVERIFY(!thumbnails.picture(urls[shownAgain], false).isNull());
            thumbnails.request(urls[i]);
            QTRY_VERIFY(thumbnails.images().contains(urls[i]));
            // Left at once, so every picture is evictable and only age decides.
            thumbnails.leftView(urls[i]);
            if (i == 0) {
                // All five thumbnails have the same size, so one picture's bytes measure each. A
                // bound of 3.5 pictures holds three. With nothing read again, the fourth arrival
                // evicts 0 and the fifth evicts 1, keeping {2, 3, 4}. If 0 was read again, 1 and 2
                // go instead.
                each = thumbnails.memoryUsed();
                QVERIFY(each > 0);
                thumbnails.setMemoryBound(each * 3 + each / 2);  // room for three
            }
            // Checked right after each arrival: eviction happens before memoryUsed can be read
            // over the bound.
            QVERIFY(thumbnails.memoryUsed() <= thumbnails.memoryBound());
        }
        QTRY_COMPARE(thumbnails.images().size(), kept.size());
        for (int i : kept)
            QVERIFY2(thumbnails.images().contains(urls[i]), qPrintable(urls[i].fileName()));
        // Three pictures remain, so exactly three pictures' bytes are in use.
        QCOMPARE(thumbnails.memoryUsed(), each * 3);
        for (int i = 0; i < urls.size(); ++i)
            QCOMPARE(thumbnails.picture(urls[i], false).isNull(), !kept.contains(i));
        // Five arrivals and two departures.
        QCOMPARE(changed.count(), 7);
    }

    // Pictures of cards in view stay even over the bound; they go once no card shows them.
    void picturesInViewStay()
    {
        QList<QUrl> urls;
        for (int i = 0; i < 3; ++i)
            urls << QUrl::fromLocalFile(
                makePicture(m_media.filePath(QStringLiteral("in view %1.png").arg(i)), Qt::GlobalColor(Qt::cyan + i)));
        // A bound of one byte: any picture is over it, so only being in view keeps a picture.
        LibraryThumbnails thumbnails(0, m_media.filePath("in-view-cache"));
        thumbnails.setMemoryBound(1);
        for (const QUrl &url : urls)
            thumbnails.request(url);
        // Each request counts as one card showing the file, so urls[0] needs two leftView calls
        // before it can go.
        thumbnails.request(urls[0]);  // a second card with the same file
        QTRY_COMPARE(thumbnails.images().size(), 3);
        QVERIFY(thumbnails.memoryUsed() > thumbnails.memoryBound());
        thumbnails.leftView(urls[0]);
        thumbnails.leftView(urls[1]);
        QTRY_VERIFY(!thumbnails.images().contains(urls[1]));
        // A short wait so a wrong eviction would have had time to happen.
        QTest::qWait(50);
        QVERIFY(thumbnails.images().contains(urls[0]));  // the other card still shows it
        QVERIFY(thumbnails.images().contains(urls[2]));
        // The memory count follows the pictures held exactly, summed from their sizeInBytes.
        QCOMPARE(thumbnails.memoryUsed(),
                 thumbnails.images().value(urls[0]).sizeInBytes() + thumbnails.images().value(urls[2]).sizeInBytes());
        thumbnails.leftView(urls[0]);
        thumbnails.leftView(urls[2]);
        QTRY_VERIFY(thumbnails.images().isEmpty());
        QCOMPARE(thumbnails.memoryUsed(), 0);
    }

    // A picture that went comes back from the disk caches when its card is in view
    // again; a new grab only when no disk copy is left.
    void evictedComeBack_data()
    {
        // Each row gives the kind of file, the size asked, which disk copies to delete before
        // asking again, and how many new grabs that must cause.
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("large");
        QTest::addColumn<bool>("dropShared");
        QTest::addColumn<bool>("dropOurs");
        QTest::addColumn<int>("newGrabs");
        QTest::newRow("video, small") << true << false << false << false << 0;
        QTest::newRow("video, small, shared copy gone") << true << false << true << false << 0;
        QTest::newRow("video, small, both copies gone") << true << false << true << true << 1;
        QTest::newRow("video, large") << true << true << false << false << 0;
        QTest::newRow("video, large, copy gone") << true << true << false << true << 1;
        QTest::newRow("picture, small") << false << false << false << false << 0;
        QTest::newRow("picture, large") << false << true << false << false << 0;
    }
    void evictedComeBack()
    {
        QFETCH(bool, video);
        QFETCH(bool, large);
        QFETCH(bool, dropShared);
        QFETCH(bool, dropOurs);
        QFETCH(int, newGrabs);
        const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        // Two-second videos or plain 1600x1000 pictures, named per row so rows share no files.
        const QString path = video ? makeVideo(m_media.filePath("back " + row + ".mp4"), 2)
                                   : makePicture(m_media.filePath("back " + row + ".png"), Qt::blue);
        QVERIFY(!path.isEmpty());
        const QUrl url = QUrl::fromLocalFile(path);
        // Its own cache folder per row, so cacheFolder() below points at this row's copies.
        LibraryThumbnails thumbnails(0, m_media.filePath("back-cache-" + row));
        // A reference, so it shows the live contents as pictures come and go.
        const QHash<QUrl, QImage> &images = large ? thumbnails.large() : thumbnails.images();
        QSignalSpy grabs(&thumbnails, &LibraryThumbnails::grabBegan);
        QSignalSpy changed(&thumbnails, large ? &LibraryThumbnails::largeChanged : &LibraryThumbnails::imageChanged);
        large ? thumbnails.requestLarge(url) : thumbnails.request(url);
        QTRY_VERIFY_WITH_TIMEOUT(images.contains(url), 20000);
        const QImage first = images.value(url);
        const int firstGrabs = int(grabs.count());
        // Only videos are grabbed; pictures come from the in-process renderer.
        QCOMPARE(firstGrabs, video ? 1 : 0);
        // Written off the main thread after the grab.
        const QString shared = FreedesktopThumbnails::fileFor(path, FreedesktopThumbnails::Size::xLarge);
        // Only for small video pictures does the test wait for the shared copy before going on.
        if (video && !large)
            QTRY_VERIFY(QFile::exists(shared));

        // Out of view and then a one-byte bound: the picture is evicted at once, giving the second
        // change after its arrival.
        thumbnails.leftView(url);
        thumbnails.setMemoryBound(1);
        QVERIFY(!images.contains(url));
        QCOMPARE(thumbnails.memoryUsed(), 0);
        QCOMPARE(changed.count(), 2);
        if (dropShared)
            QVERIFY(QFile::remove(shared));
        // Only the own copy at the size asked is removed, using the same width constants the
        // library names it with.
        if (dropOurs)
            QVERIFY(QFile::remove(thumbnails.cacheFolder() + "/"
                                  + LibraryThumbnails::cacheName(
                                      path, large ? LibraryThumbnails::largeWidth : LibraryThumbnails::smallWidth)));

        large ? thumbnails.requestLarge(url) : thumbnails.request(url);
        QTRY_VERIFY_WITH_TIMEOUT(images.contains(url), 20000);
        QCOMPARE(changed.count(), 3);
        // A new grab happens only when no disk copy is left. For a small video the own cache
        // suffices once the shared copy is gone; for a large one the own copy is the only one.
        QCOMPARE(int(grabs.count()) - firstGrabs, newGrabs);
        const QImage back = images.value(url);
        // A video comes back at the size it was grabbed at.
        if (video) {
            QCOMPARE(back.size(), first.size());
        } else {
            // The shared cache keeps pictures at its own sizes, as a next run finds them.
            QVERIFY(back.width() <= first.width());
            // Same aspect ratio and color, but possibly narrower, as read back from the shared
            // cache.
            QCOMPARE(back.width() * first.height(), back.height() * first.width());
            QCOMPARE(back.pixel(10, 10), first.pixel(10, 10));
        }
        // In view again, so it stays although over the bound.
        QTest::qWait(50);
        QVERIFY(images.contains(url));
        QVERIFY(!thumbnails.picture(url, large).isNull());
    }

    // At most maxGrabs at once, newest request first; a card out of view waits.
    void boundedQueue()
    {
        QStringList videos;
        for (int i = 0; i < 6; ++i)
            videos << makeVideo(m_media.filePath(QStringLiteral("queue %1.mp4").arg(i)), 2);
        // At most two grabs at once, with its own cache folder so every video must be grabbed.
        LibraryThumbnails thumbnails(2, m_media.filePath("queue-cache"));
        QStringList started;
        int running = 0, peak = 0;
        // Records the order in which grabs begin, by file name.
        connect(&thumbnails, &LibraryThumbnails::grabBegan, this, [&](const QUrl &url) { started << url.fileName(); });
        int done = 0;
        for (const QString &video : videos)
            thumbnails.grabFrame(QUrl::fromLocalFile(video), 480, 0.1, [&](const QImage &) { ++done; });
        // Right after the six calls, two are running and four wait.
        QCOMPARE(thumbnails.runningGrabs(), 2);
        QCOMPARE(thumbnails.queuedGrabs(), 4);
        // Leaving view takes the queued grab of video 4 out of the queue.
        thumbnails.leftView(QUrl::fromLocalFile(videos[4]));
        QCOMPARE(thumbnails.queuedGrabs(), 3);
        // The number running is sampled each time a grab ends, to check it never went over two.
        connect(&thumbnails, &LibraryThumbnails::grabEnded, this, [&] {
            running = thumbnails.runningGrabs();
            peak = std::max(peak, running);
        });
        QTRY_COMPARE_WITH_TIMEOUT(done, 5, 30000);
        QCOMPARE(thumbnails.runningGrabs(), 0);
        QVERIFY(peak <= 2);
        // The first two start in either order. The queue then runs newest first, 5, 4, 3, 2, with
        // 4 left out, giving 5, 3, 2.
        QCOMPARE(QSet<QString>(started.cbegin(), started.cbegin() + 2), (QSet<QString> {"queue 0.mp4", "queue 1.mp4"}));
        QCOMPARE(started.mid(2), (QStringList {"queue 5.mp4", "queue 3.mp4", "queue 2.mp4"}));
        // Back in view: grabbed now.
        thumbnails.request(QUrl::fromLocalFile(videos[4]));
        QTRY_COMPARE_WITH_TIMEOUT(done, 6, 20000);
        QCOMPARE(started.last(), QStringLiteral("queue 4.mp4"));
    }

    // A view gets the picture scaled down to cover the size it asks for, never up,
    // and in a format the scene graph takes without another copy.
    void providerSizes_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("handed");
        // The picture is 640x400; the size handed is the smallest that covers the asked size with
        // the aspect ratio kept, and never larger than the picture.
        QTest::newRow("no size asked") << QSize() << QSize(640, 400);
        // For 256x192 the factor is max(256/640, 192/400) = 0.48, giving 307.2 x 192, rounded to
        // 307x192.
        QTest::newRow("tile, 16:9 over 16:10") << QSize(256, 192) << QSize(307, 192);
        // For 320x128 the factor is max(0.5, 0.32) = 0.5, giving 320x200.
        QTest::newRow("tile, wider") << QSize(320, 128) << QSize(320, 200);
        QTest::newRow("as large as the picture") << QSize(640, 400) << QSize(640, 400);
        QTest::newRow("larger than the picture") << QSize(1280, 768) << QSize(640, 400);
        // A factor over 1 (704/640 = 1.1) is not applied, and an empty or invalid size hands the
        // picture as it is.
        QTest::newRow("wider only") << QSize(704, 64) << QSize(640, 400);
        QTest::newRow("empty") << QSize(0, 0) << QSize(640, 400);
    }
    void providerSizes()
    {
        QFETCH(QSize, asked);
        QFETCH(QSize, handed);
        // A file per row: the shared cache would keep a smaller copy of the first.
        const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        const QUrl url = QUrl::fromLocalFile(makePicture(m_media.filePath("provided " + row + ".png"), Qt::darkGreen));
        LibraryThumbnails thumbnails(0, m_media.filePath("provider-cache-" + row));
        thumbnails.request(url);
        QTRY_VERIFY(thumbnails.images().contains(url));
        QCOMPARE(thumbnails.images().value(url).size(), QSize(640, 400));
        LibraryThumbProvider provider(thumbnails);
        const QString id = LibraryThumbProvider::source(url, false).mid(QStringLiteral("image://librarythumb/").size());
        QSize size;
        // The size out-parameter must match the image returned.
        const QImage image = provider.requestImage(id, &size, asked);
        QCOMPARE(image.size(), handed);
        QCOMPARE(size, handed);
        QVERIFY2(image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied,
                 qPrintable(QString::number(image.format())));
        // The centre pixel checks that scaling kept the picture's color.
        QCOMPARE(image.pixel(handed.width() / 2, handed.height() / 2), QColor(Qt::darkGreen).rgb());
        // Not in memory: nothing, whatever the size.
        QVERIFY(provider
                    .requestImage(LibraryThumbProvider::source(QUrl::fromLocalFile(m_media.filePath("none.png")), false)
                                      .mid(QStringLiteral("image://librarythumb/").size()),
                                  &size, asked)
                    .isNull());
    }

    // Shut down, nothing runs on its threads any more and nothing new starts: a worker
    // left in GStreamer while the process exits can abort it.
    void shutDownStopsWork()
    {
        QList<QUrl> urls;
        for (int i = 0; i < 2; ++i)
            urls << QUrl::fromLocalFile(makeVideo(m_media.filePath(QStringLiteral("shut %1.mp4").arg(i)), 2));
        // Large pictures: one worker takes far longer over them than the requests take,
        // however loaded the machine.
        QImage large(4000, 3000, QImage::Format_RGB32);
        // Four 4000x3000 PNGs keep the single worker busy long after all the requests are made, so
        // the shutdown below surely meets work in progress.
        for (int i = 0; i < 4; ++i) {
            large.fill(Qt::GlobalColor(Qt::red + i));
            const QString path = m_media.filePath(QStringLiteral("shut %1.png").arg(i));
            QVERIFY(large.save(path, "PNG", 90));  // light compression: quick to write
            urls << QUrl::fromLocalFile(path);
        }
        // One grab at a time and its own cache folder.
        LibraryThumbnails thumbnails(1, m_media.filePath("shut-cache"));
        QSignalSpy began(&thumbnails, &LibraryThumbnails::grabBegan);
        QSignalSpy started(&thumbnails, &LibraryThumbnails::grabStarted);
        for (const QUrl &url : std::as_const(urls))
            thumbnails.request(url);
        // Right after the requests, some worker is busy.
        QVERIFY(thumbnails.busyWorkers() > 0);
        // shutDown returns only once no worker is busy and the queue is empty.
        thumbnails.shutDown();
        QVERIFY(thumbnails.isShutDown());
        QCOMPARE(thumbnails.busyWorkers(), 0);
        QCOMPARE(thumbnails.queuedGrabs(), 0);
        // Counts at shutdown; nothing may add to them afterwards.
        const qsizetype beganBefore = began.count(), startedBefore = started.count();

        // Requests after shutdown of every kind: none becomes busy work or enters requested(), and
        // the grabFrame callback fails the test if it is ever called.
        const QUrl late = QUrl::fromLocalFile(makeVideo(m_media.filePath("shut late.mp4"), 2));
        thumbnails.request(late);
        thumbnails.requestLarge(late);
        thumbnails.grabFrame(late, 480, 0.1, [](const QImage &) { QFAIL("a grab finished after shutting down"); });
        QCOMPARE(thumbnails.busyWorkers(), 0);
        QVERIFY(!thumbnails.requested().contains(late));
        // Answers of work done before the shutdown are delivered now; none starts a grab.
        QTest::qWait(300);
        QCOMPARE(began.count(), beganBefore);
        QCOMPARE(started.count(), startedBefore);
        QCOMPARE(thumbnails.busyWorkers(), 0);
    }
};

// Runs the test class with its own QApplication-level main.
QTEST_MAIN(TestLibraryThumbnails)
#include "tst_librarythumbnails.moc"
