#include "engine/FFmpeg.h"
#include "library/LibraryThumbnails.h"
#include "platform/FreedesktopThumbnails.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Without the FFmpeg tools: videos get only what the shared cache holds.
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
        qputenv("ZENTROVA_MEDIA_RESOURCES", QFile::encodeName(m_resources.path()));
        QVERIFY(!FFmpeg::available());
    }
    void cleanupTestCase() { m_home.reset(); }

    void videos()
    {
        // Any bytes will do: nothing here decodes the video.
        const QString seen = m_media.filePath("seen.mkv"), unseen = m_media.filePath("unseen.mkv");
        for (const QString &path : {seen, unseen}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QImage made(1024, 576, QImage::Format_RGB32);
        made.fill(Qt::blue);
        QVERIFY(FreedesktopThumbnails::store(seen, made, FreedesktopThumbnails::Size::xxLarge));

        LibraryThumbnails thumbnails;
        QSignalSpy grabs(&thumbnails, &LibraryThumbnails::grabBegan);
        thumbnails.requestLarge(QUrl::fromLocalFile(seen));  // asks the system, as no frame can be grabbed
        thumbnails.requestLarge(QUrl::fromLocalFile(unseen));
        thumbnails.request(QUrl::fromLocalFile(unseen));
        QTRY_VERIFY(thumbnails.large().contains(QUrl::fromLocalFile(seen)));
        QCOMPARE(thumbnails.large().value(QUrl::fromLocalFile(seen)).width(), 1024);
        QTest::qWait(300);
        QVERIFY(!thumbnails.large().contains(QUrl::fromLocalFile(unseen)));
        QVERIFY(thumbnails.images().isEmpty());
        QCOMPARE(grabs.count(), 0);
        bool called = false;
        thumbnails.grabFrame(QUrl::fromLocalFile(unseen), 480, 0.1, [&called](const QImage &) { called = true; });
        QTest::qWait(100);
        QVERIFY(!called);
    }
};

QTEST_MAIN(TestThumbnailsWithoutFFmpeg)
#include "tst_thumbnailswithoutffmpeg.moc"
