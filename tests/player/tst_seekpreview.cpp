/*
 * Checks the seek preview strip: the order of stripTimes's sample points, building pictures from a
 * generated video after begin(), picking the nearest point on hover, the image provider, and the
 * disk cache named by cacheName. Each preview comes from make(), whose callback reads m_on, so a
 * test switches the feature by setting m_on and then calling settingsChanged(). The video is made
 * once in initTestCase. difference() compares served pictures with decoded frames, and
 * shownPoint() reads the time from the end of the source string.
 */
#include "engine/FrameDecoder.h"
#include "player/SeekPreview.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QQuickImageProvider>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <set>

#include <utime.h>

namespace {

// 20 s, a key frame every 2 s, a hue that turns with time.
QString makeVideo(const QString &path)
{
    // At 10 frames per second, a key-frame interval of 20 frames gives one every 2 s;
    // -sc_threshold 0 stops x264 from adding key frames at scene changes, so a 20 s video has
    // exactly 10 key frames.
    return TestSupport::makeMedia(path, {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=10:d=20,hue=H=t*0.7", "-c:v",
                                         "libx264", "-preset", "ultrafast", "-g", "20", "-keyint_min", "20",
                                         "-sc_threshold", "0"});
}

double difference(const QImage &a, const QImage &b)
{
    // Images of different sizes get 255, the largest possible mean channel difference, so they can
    // never pass a small-difference check.
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // The mean absolute difference per channel per pixel, from 0 for identical images to 255 for
    // black against white.
    return sum / (3.0 * x.width() * x.height());
}

// The point the shown source names (its last part).
double shownPoint(const SeekPreview &preview)
{
    // A source ending in "/6" gives 6.0; an empty source gives 0.
    return preview.source().section(QLatin1Char('/'), -1).toDouble();
}

}  // namespace

class TestSeekPreview : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_video;
    // Read through the lambda on each call, so a test changes whether previews are on by setting
    // this and then calling settingsChanged().
    bool m_on = true;

    QString cache() const { return m_dir.filePath("cache"); }
    std::unique_ptr<SeekPreview> make(const QString &folder = {})
    {
        // With no folder given, every preview shares cache(), so a later preview can read back
        // what an earlier one stored; tests that must build from scratch pass their own folder.
        return std::make_unique<SeekPreview>([this] { return m_on; }, folder.isEmpty() ? cache() : folder);
    }

private slots:
    void initTestCase()
    {
        m_video = makeVideo(m_dir.filePath("film.mp4"));
        QVERIFY(!m_video.isEmpty());
    }
    void init() { m_on = true; }

    // Every point once, spaced evenly, the coarse pass first.
    void stripTimes_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<QList<double>>("first");
        // Five points 2 s apart, 0 to 8; the first entries are listed in the order the coarse pass
        // must produce them.
        QTest::newRow("10 s") << 10.0 << 5 << 2.0 << QList<double> {0, 8, 4, 2, 6};
        QTest::newRow("a short clip") << 1.0 << 1 << 2.0 << QList<double> {0};
        // An unknown (zero) duration still yields one point, at 0.
        QTest::newRow("unknown") << 0.0 << 1 << 2.0 << QList<double> {0};
        // 400 points 18 s apart; the first entries are grid indices 0, 256, 128, 384 and 64.
        QTest::newRow("2-hour film") << 7200.0 << 400 << 18.0 << QList<double> {0, 4608, 2304, 6912, 1152};
    }
    void stripTimes()
    {
        QFETCH(double, duration);
        QFETCH(int, count);
        QFETCH(double, spacing);
        QFETCH(QList<double>, first);
        const QList<double> times = SeekPreview::stripTimes(duration);
        QCOMPARE(times.size(), count);
        QCOMPARE(times.mid(0, first.size()), first);
        // Turned into a set, the times lose duplicates and get sorted, so an equal size proves no
        // repeats, and the loop below proves they form the grid 0, spacing, 2×spacing and so on.
        const std::set<double> all(times.cbegin(), times.cend());
        QCOMPARE(int(all.size()), count);
        int i = 0;
        for (double t : all)
            QCOMPARE(t, i++ * spacing);
    }

    // Built after begin(): one picture per key frame, the nearest one shown, the
    // hovered time kept; then kept on disk and read back by the next player.
    void buildsAndShows()
    {
        auto preview = make();
        QSignalSpy ready(preview.get(), &SeekPreview::stripReady);
        preview->setItem(m_video);
        preview->hover(5.0);
        // Before begin() there is no strip, yet the hovered time is already kept.
        QCOMPARE(preview->source(), QString());  // nothing before the first frame
        QCOMPARE(preview->time(), 5.0);
        preview->begin(20.0);
        QVERIFY(preview->building());
        QVERIFY(ready.wait(30000));
        QVERIFY(!preview->building());
        // One point per key frame of the 20 s video.
        QCOMPARE(preview->points(), 10);  // key frames at 0, 2, ..., 18
        // The pictures are 256×144, which keeps the 16:9 shape of the 640×360 source.
        QCOMPARE(preview->aspect(), 256.0 / 144.0);

        preview->hover(5.2);
        QVERIFY(preview->source().startsWith("image://seekpreview/"));
        // 5.2 is 0.8 from 6 and 1.2 from 4, so 6 is shown; 4.9 picks 4 the same way; and 1000 past
        // the end picks the last point, 18.
        QCOMPARE(shownPoint(*preview), 6.0);
        preview->hover(4.9);
        QCOMPARE(shownPoint(*preview), 4.0);
        preview->hover(1000);
        QCOMPARE(shownPoint(*preview), 18.0);

        // The provider hands the picture of that key frame.
        std::unique_ptr<QQuickImageProvider> provider(SeekPreview::makeProvider());
        preview->hover(6.1);
        // The provider is asked with the source minus its scheme prefix, as the image engine would
        // ask.
        const QString id = preview->source().mid(QStringLiteral("image://seekpreview/").size());
        QSize size;
        const QImage shown = provider->requestImage(id, &size, {});
        QCOMPARE(size, QSize(256, 144));
        FrameDecoder decoder;
        QVERIFY(decoder.open(m_video));
        const auto wanted = decoder.frameAt(6.0, 256), before = decoder.frameAt(4.0, 256);
        QVERIFY(wanted && before);
        const double off = difference(shown, wanted->image);
        QVERIFY2(off < 8, qPrintable(QString::number(off)));  // kept as JPEG
        // The hue turns with time, so the frame at 4 s must differ more than three times as much
        // as the JPEG loss against the 6 s frame.
        QVERIFY(difference(shown, before->image) > 3 * off);
        preview->leave();
        QCOMPARE(preview->source(), QString());
        // An id that names no strip gives a null image.
        QVERIFY(provider->requestImage("999/1/6", &size, {}).isNull());

        // Read back: whole at once, the same points.
        const QString file = cache() + "/" + SeekPreview::cacheName(m_video);
        QVERIFY(QFile::exists(file));
        auto next = make();
        QSignalSpy nextReady(next.get(), &SeekPreview::stripReady);
        next->setItem(m_video);
        next->begin(20.0);
        // Only 5 s here against 30 s for a build: read back from disk, the strip comes in one
        // piece.
        QVERIFY(nextReady.wait(5000));
        QCOMPARE(next->points(), 10);
        next->hover(6.1);
        QCOMPARE(shownPoint(*next), 6.0);
        // The read-back picture must equal the built one exactly.
        QCOMPARE(next->picture(6.0), preview->picture(6.0));
    }

    // Keyed like the library's pictures: a changed file gets a new strip.
    void cacheNames()
    {
        const QString name = SeekPreview::cacheName(m_video);
        QVERIFY(name.endsWith("-strip.bin"));
        // The name is 24 characters followed by "-strip.bin", which is 10.
        QCOMPARE(name.size(), 24 + 10);
        const QString copy = m_dir.filePath("touched.mp4");
        QVERIFY(QFile::copy(m_video, copy));
        utimbuf times {1600000000, 1600000000};
        // Both access and modification times are set, so only the timestamp changes between the
        // two names while the content stays the same.
        utime(QFile::encodeName(copy).constData(), &times);
        const QString before = SeekPreview::cacheName(copy);
        utimbuf later {1700000000, 1700000000};
        utime(QFile::encodeName(copy).constData(), &later);
        QVERIFY(SeekPreview::cacheName(copy) != before);
    }

    // A damaged cache file is built again; a file that is no video gives nothing.
    void damagedAndNotVideo()
    {
        const QString folder = m_dir.filePath("damaged-cache");
        QDir().mkpath(folder);
        QFile junk(folder + "/" + SeekPreview::cacheName(m_video));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // Junk content under the video's cache name, so begin() finds a file that cannot be read
        // as a strip.
        junk.write("ZMS1 but not really a strip");
        junk.close();
        auto preview = make(folder);
        QSignalSpy ready(preview.get(), &SeekPreview::stripReady);
        preview->setItem(m_video);
        preview->begin(20.0);
        QVERIFY(ready.wait(30000));
        // The unreadable file did not stop the build, which produced all 10 points.
        QCOMPARE(preview->points(), 10);

        const QString words = m_dir.filePath("words.mp4");
        QFile f(words);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("no video here");
        f.close();
        auto other = make(folder);
        QSignalSpy building(other.get(), &SeekPreview::buildingChanged);
        other->setItem(words);
        other->begin(10.0);
        // A file that cannot be decoded ends the build with no points, and no cache file is
        // written for it.
        QTRY_VERIFY(!other->building());
        QCOMPARE(other->points(), 0);
        other->hover(3);
        QCOMPARE(other->source(), QString());
        QVERIFY(!QFile::exists(folder + "/" + SeekPreview::cacheName(words)));
    }

    // Off: nothing is built or shown. A new item drops the old strip, and what the
    // old build still posts is not mixed in.
    void offAndItemChange()
    {
        m_on = false;
        const QString folder = m_dir.filePath("off-cache");
        auto preview = make(folder);
        preview->setItem(m_video);
        preview->begin(20.0);
        // With the feature off, begin() does not start building, and the wait shows that nothing
        // arrives later either.
        QVERIFY(!preview->building());
        QTest::qWait(300);
        QCOMPARE(preview->points(), 0);
        QVERIFY(!QFile::exists(folder + "/" + SeekPreview::cacheName(m_video)));

        m_on = true;
        QSignalSpy enabled(preview.get(), &SeekPreview::enabledChanged);
        preview->settingsChanged();  // turned on while the item plays
        // Switching the feature on emits enabledChanged once and starts building for the item
        // already set.
        QCOMPARE(enabled.count(), 1);
        QVERIFY(preview->building());
        QTRY_VERIFY(preview->points() > 0);
        m_on = false;  // turned off mid-build: stopped, nothing kept
        preview->settingsChanged();
        // Switching off mid-build stops the build at once and drops the points gathered so far;
        // the wait proves that late results from the stopped build are not added.
        QVERIFY(!preview->building());
        QCOMPARE(preview->points(), 0);
        QTest::qWait(300);
        QCOMPARE(preview->points(), 0);
        m_on = true;
        preview->settingsChanged();
        QVERIFY(preview->building());
        QTRY_VERIFY(preview->points() > 0);
        // An empty item clears the strip and stops the build; after the 500 ms wait nothing from
        // the old build has come in, and hovering shows no picture.
        preview->setItem(QString());
        QCOMPARE(preview->points(), 0);
        QVERIFY(!preview->building());
        QTest::qWait(500);
        QCOMPARE(preview->points(), 0);
        preview->hover(4);
        QCOMPARE(preview->source(), QString());
    }
};

QTEST_MAIN(TestSeekPreview)
#include "tst_seekpreview.moc"
