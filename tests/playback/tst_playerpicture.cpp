// The picture the engine delivers, drawn by the window's video item through the
// real renderer, against ffmpeg's own decode of the same frame: across sizes
// (odd half heights, odd widths, wide and tall films), pixel formats (8- and
// 10-bit 4:2:0, 4:2:2, 4:4:4) and the codecs whose decoder is installed.
// Needs a display: CTest runs it under tests/support/under-xvfb.
#include "PlayerEngineFixture.h"
#include "player/StageVideo.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>

namespace {

constexpr int shownWidth = 640;  // the stage's width; its height keeps the picture's shape
constexpr int cellsAcross = 40;  // the shrunk copy compared

struct Difference
{
    double mean = 0;  // per channel, over every cell
    int worst = 0;  // the cell and channel furthest apart
    QPoint where;  // that cell
};

Difference compare(const QImage &a, const QImage &b)
{
    const QSize cells(cellsAcross, std::max(1, cellsAcross * a.height() / std::max(a.width(), 1)));
    const QImage x = a.convertToFormat(QImage::Format_RGB32)
                         .scaled(cells, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.convertToFormat(QImage::Format_RGB32)
                         .scaled(cells, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    Difference d;
    qint64 total = 0;
    for (int row = 0; row < cells.height(); ++row) {
        for (int col = 0; col < cells.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            for (int delta : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                total += std::abs(delta);
                if (std::abs(delta) > d.worst) {
                    d.worst = std::abs(delta);
                    d.where = QPoint(col, row);
                }
            }
        }
    }
    d.mean = double(total) / (3.0 * cells.width() * cells.height());
    return d;
}

bool hasGstElement(const char *name)
{
    GstElementFactory *factory = gst_element_factory_find(name);
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

}  // namespace

class TestPlayerPicture : public QObject, PlayerEngineFixture
{
    Q_OBJECT

    std::unique_ptr<QQuickWindow> m_view;
    StageVideo *m_video = nullptr;  // fills the window

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(registerRecordingSink());
        QVERIFY2(QGuiApplication::platformName() != QLatin1String("offscreen"),
                 "the offscreen platform draws no video: run under tests/support/under-xvfb");
        m_view = std::make_unique<QQuickWindow>();
        m_video = new StageVideo(m_view->contentItem());
        QObject::connect(m_view.get(), &QWindow::widthChanged, m_video, [this](int width) { m_video->setWidth(width); });
        QObject::connect(m_view.get(), &QWindow::heightChanged, m_video,
                         [this](int height) { m_video->setHeight(height); });
        m_view->resize(shownWidth, shownWidth);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanupTestCase() { m_view.reset(); }

    void pictureMatchesTheFile_data()
    {
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<QString>("decoder");  // the GStreamer element that must be there
        QTest::addColumn<QString>("pixelFormat");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("matrix");  // the colour matrix the pixels are made with, and tagged

        const QString h264 = QStringLiteral("libx264");
        const QString avc = QStringLiteral("avdec_h264");
        // 4:2:0 sizes whose chroma height is odd smeared once; the even ones beside them did not.
        for (const QSize size :
             {QSize(1280, 534), QSize(640, 270), QSize(480, 270), QSize(720, 406), QSize(1280, 720), QSize(854, 480),
              QSize(720, 404), QSize(480, 272), QSize(1920, 800), QSize(1440, 1080), QSize(642, 362)}) {
            QTest::addRow("H.264 4:2:0 %dx%d", size.width(), size.height()) << h264 << avc << "yuv420p" << size << "smpte170m";
        }
        QTest::newRow("H.264 4:2:0 1920x1080 BT.709") << h264 << avc << "yuv420p" << QSize(1920, 1080) << "bt709";
        QTest::newRow("H.264 4:2:0 10-bit 1280x534") << h264 << avc << "yuv420p10le" << QSize(1280, 534) << "smpte170m";
        QTest::newRow("H.264 4:2:2 1280x534") << h264 << avc << "yuv422p" << QSize(1280, 534) << "smpte170m";
        QTest::newRow("H.264 4:2:2 10-bit 720x406") << h264 << avc << "yuv422p10le" << QSize(720, 406) << "smpte170m";
        QTest::newRow("H.264 4:4:4 640x270") << h264 << avc << "yuv444p" << QSize(640, 270) << "smpte170m";

        const QString hevc = QStringLiteral("libx265");
        const QString hevcDec = QStringLiteral("avdec_h265");
        QTest::newRow("HEVC 4:2:0 1280x534") << hevc << hevcDec << "yuv420p" << QSize(1280, 534) << "smpte170m";
        QTest::newRow("HEVC 4:2:0 10-bit 720x406") << hevc << hevcDec << "yuv420p10le" << QSize(720, 406) << "smpte170m";
        QTest::newRow("HEVC 4:2:2 640x270") << hevc << hevcDec << "yuv422p" << QSize(640, 270) << "smpte170m";
        QTest::newRow("HEVC 4:4:4 480x270") << hevc << hevcDec << "yuv444p" << QSize(480, 270) << "smpte170m";

        const QString vp9 = QStringLiteral("libvpx-vp9");
        const QString vp9Dec = QStringLiteral("avdec_vp9");
        QTest::newRow("VP9 4:2:0 1280x534") << vp9 << vp9Dec << "yuv420p" << QSize(1280, 534) << "smpte170m";
        QTest::newRow("VP9 4:2:0 odd 481x271") << vp9 << vp9Dec << "yuv420p" << QSize(481, 271) << "smpte170m";
        QTest::newRow("VP9 4:2:0 odd width 641x360") << vp9 << vp9Dec << "yuv420p" << QSize(641, 360) << "smpte170m";
        QTest::newRow("VP9 4:2:0 10-bit 640x270") << vp9 << vp9Dec << "yuv420p10le" << QSize(640, 270) << "smpte170m";
        QTest::newRow("VP9 4:4:4 odd 481x271") << vp9 << vp9Dec << "yuv444p" << QSize(481, 271) << "smpte170m";

        QTest::newRow("AV1 4:2:0 1280x534") << "libaom-av1"
                                            << "av1dec"
                                            << "yuv420p" << QSize(1280, 534) << "smpte170m";
        QTest::newRow("AV1 4:2:0 10-bit 480x270") << "libaom-av1"
                                                  << "av1dec"
                                                  << "yuv420p10le" << QSize(480, 270) << "smpte170m";
    }

    void pictureMatchesTheFile()
    {
        QFETCH(QString, encoder);
        QFETCH(QString, decoder);
        QFETCH(QString, pixelFormat);
        QFETCH(QSize, size);
        QFETCH(QString, matrix);
        if (!hasGstElement(decoder.toLatin1().constData()))
            QSKIP(qPrintable(decoder + " is not installed"));

        const QString name =
            QStringLiteral("%1-%2-%3x%4-%5.mkv").arg(encoder, pixelFormat).arg(size.width()).arg(size.height()).arg(matrix);
        // testsrc2 makes even sizes only: an odd one is cut from the next even one.
        QStringList args {"-f",
                          "lavfi",
                          "-i",
                          QStringLiteral("testsrc2=size=%1x%2:rate=25:d=0.2")
                              .arg(size.width() + size.width() % 2)
                              .arg(size.height() + size.height() % 2),
                          "-vf",
                          QStringLiteral("crop=%1:%2:0:0:exact=1,scale=out_color_matrix=%3,format=%4")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(matrix == QLatin1String("bt709") ? "bt709" : "bt601", pixelFormat),
                          "-colorspace",
                          matrix,
                          "-color_primaries",
                          matrix,
                          "-color_trc",
                          matrix,
                          "-c:v",
                          encoder,
                          "-pix_fmt",
                          pixelFormat};
        if (encoder == QLatin1String("libx264") || encoder == QLatin1String("libx265"))
            args << "-preset"
                 << "ultrafast";
        if (encoder == QLatin1String("libaom-av1"))
            args << "-cpu-used"
                 << "8"
                 << "-row-mt"
                 << "1";
        if (encoder == QLatin1String("libvpx-vp9"))
            args << "-deadline"
                 << "realtime"
                 << "-cpu-used"
                 << "8";
        args << "-crf"
             << "18";
        const QString clip = TestSupport::makeMedia(m_dir.filePath(name), args);
        QVERIFY2(!clip.isEmpty(), qPrintable("ffmpeg could not make " + name));
        const QString expectedPath = TestSupport::makeMedia(m_dir.filePath(name + ".png"),
                                                            {"-i", clip, "-frames:v", "1", "-pix_fmt", "rgb24"});
        QVERIFY(!expectedPath.isEmpty());
        const QImage expected(expectedPath);
        QCOMPARE(expected.size(), size);

        checkDrawn(clip, expected, size);
    }

    // A phone's video stored on its side with a turn in its tags is drawn turned.
    void turnedVideoIsDrawnTurned()
    {
        const QString upright = TestSupport::makeMedia(
            m_dir.filePath(QStringLiteral("upright.mp4")),
            {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:d=0.2", "-c:v", "libx264", "-preset", "ultrafast",
             "-pix_fmt", "yuv420p", "-colorspace", "smpte170m"});
        // The tag goes on when the stream is copied.
        const QString clip = TestSupport::makeMedia(m_dir.filePath(QStringLiteral("turned.mp4")),
                                                    {"-i", upright, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
        QVERIFY(!clip.isEmpty());
        // ffmpeg turns the picture by the tag as it decodes.
        const QImage expected(TestSupport::makeMedia(m_dir.filePath(QStringLiteral("turned.png")),
                                                     {"-i", clip, "-frames:v", "1", "-pix_fmt", "rgb24"}));
        QCOMPARE(expected.size(), QSize(240, 320));
        checkDrawn(clip, expected, QSize(320, 240));
    }

private:
    // Plays `clip` into the window sized to the shape of `expected`, and compares
    // what the window shows with it; `frameSize` is the decoded frame's.
    void checkDrawn(const QString &clip, const QImage &expected, QSize frameSize)
    {
        VideoSurface *surface = m_video->surface();
        m_view->resize(shownWidth, shownWidth * expected.height() / expected.width());
        auto engine = makeEngine();
        engine->setVideoSurface(surface);
        engine->open(QUrl::fromLocalFile(clip));
        QVERIFY(waitReady(*engine));
        QTRY_VERIFY(surface->videoFrame().isValid());
        QCOMPARE(surface->videoFrame().image.size(), frameSize);
        QTRY_COMPARE(m_video->size().toSize(), m_view->size());

        const QImage shown = m_view->grabWindow();
        const Difference d = compare(shown, expected);
        const QString differs = QStringLiteral("mean %1, worst %2 at cell %3,%4 of %5 across")
                                    .arg(d.mean, 0, 'f', 1)
                                    .arg(d.worst)
                                    .arg(d.where.x())
                                    .arg(d.where.y())
                                    .arg(cellsAcross);
        // A wrong chroma layout puts the mean near 100. Within bounds: the two scalings
        // apart, and the chroma of an odd-width 4:2:0 frame placed up to a pixel
        // off (a worst cell near 50 where a colour edge crosses it).
        QVERIFY2(d.mean < 5 && d.worst < 64, qPrintable(differs));
        engine->close();
    }
};

QTEST_MAIN(TestPlayerPicture)
#include "tst_playerpicture.moc"
