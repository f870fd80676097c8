/*
 * Checks LibraryThumbnails when the FFmpeg tools cannot be found, with the resources variable
 * pointing at an empty temporary folder so FFmpeg::available() is false. A real video made with
 * the ffmpeg on the PATH must still decode in process at both sizes. A broken file with an entry
 * in the shared freedesktop cache gets that cached image, and a broken file without one gets
 * nothing. Signal spies count decoded frames, grab starts and grab ends to show that no external
 * tool ran.
 */
#include "engine/FFmpeg.h"
#include "library/LibraryThumbnails.h"
#include "platform/FreedesktopThumbnails.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Without the FFmpeg tools: videos are decoded in process, and what does not decode
// gets only what the shared cache holds.
class TestThumbnailsWithoutFFmpeg : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::TempHome> m_home;
    QTemporaryDir m_resources;  // holds no ffmpeg folder
    QTemporaryDir m_media;

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        // Set before FFmpeg::available() is asked, and checked at once so the case never runs with
        // the tools present.
        qputenv("ZENTROVA_MEDIA_RESOURCES", QFile::encodeName(m_resources.path()));
        QVERIFY(!FFmpeg::available());
    }
    void cleanupTestCase() { m_home.reset(); }

    void videos()
    {
        // Made by the ffmpeg on the PATH; the program's own link is missing.
        const QString real = TestSupport::makeMedia(
            m_media.filePath("real.mp4"),
            {"-f", "lavfi", "-i", "testsrc=d=2:s=320x240:r=10", "-c:v", "libx264", "-preset", "ultrafast"});
        QVERIFY(!real.isEmpty());
        const QString seen = m_media.filePath("seen.mkv"), unseen = m_media.filePath("unseen.mkv");
        // One byte each, which no decoder can read, so only the cache can give seen.mkv an image.
        for (const QString &path : {seen, unseen}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QImage made(512, 288, QImage::Format_RGB32);
        made.fill(Qt::blue);
        // Only seen.mkv gets a cached 512-wide image; unseen.mkv has none.
        QVERIFY(FreedesktopThumbnails::store(seen, made, FreedesktopThumbnails::Size::xLarge));

        LibraryThumbnails thumbnails;
        QSignalSpy decoded(&thumbnails, &LibraryThumbnails::frameDecoded);
        QSignalSpy ffmpegRuns(&thumbnails, &LibraryThumbnails::grabStarted);
        QSignalSpy ended(&thumbnails, &LibraryThumbnails::grabEnded);
        const QUrl realUrl = QUrl::fromLocalFile(real), seenUrl = QUrl::fromLocalFile(seen),
                   unseenUrl = QUrl::fromLocalFile(unseen);
        thumbnails.request(realUrl);
        thumbnails.requestLarge(realUrl);
        thumbnails.request(seenUrl);
        thumbnails.request(unseenUrl);
        thumbnails.requestLarge(unseenUrl);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnails.images().contains(realUrl) && thumbnails.large().contains(realUrl), 20000);
        // The 320x240 source keeps its 4:3 shape at both sizes, 480x360 and 1280x960.
        QCOMPARE(thumbnails.images().value(realUrl).size(), QSize(480, 360));
        QCOMPARE(thumbnails.large().value(realUrl).size(), QSize(1280, 960));
        QTRY_VERIFY(thumbnails.images().contains(seenUrl));
        QCOMPARE(thumbnails.images().value(seenUrl).width(), 512);
        QTRY_COMPARE(ended.count(), 4);  // two of the real video, two of the unseen
        // Only the real video's two requests decode; the cached image counts as no decode.
        QCOMPARE(decoded.count(), 2);
        QVERIFY(!thumbnails.images().contains(unseenUrl));
        QVERIFY(!thumbnails.large().contains(unseenUrl));
        QCOMPARE(ffmpegRuns.count(), 0);
        bool called = false;
        thumbnails.grabFrame(unseenUrl, 480, 0.1, [&called](const QImage &) { called = true; });
        // No callback may arrive within 100 ms for the undecodable file.
        QTest::qWait(100);
        QVERIFY(!called);
    }
};

QTEST_MAIN(TestThumbnailsWithoutFFmpeg)
#include "tst_thumbnailswithoutffmpeg.moc"
