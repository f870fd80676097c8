// A zoomed picture shows its own pixels: the stage scales the picture item, so a
// picture five times larger than its place shows every pixel at 5x, not a
// window-sized copy blown up; and shrunk, it shows their average, not a shimmer of
// the few it happens to sample. Drawn by the real renderer (under Xvfb): CTest runs
// it once with OpenGL and once with Qt Quick's software renderer.
#include "player/StageImage.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>

namespace {

// Columns of one pixel, black and white by turns.
QImage stripes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    return image;
}

// How much the window's middle row changes from one pixel to the next, on average:
// stripes one or two screen pixels wide change at nearly every step; a window-sized
// copy blown up five times changes only at the edges of its blocks.
double detail(const QImage &grab)
{
    const int y = grab.height() / 2;
    const int from = grab.width() / 4, to = grab.width() * 3 / 4;
    double sum = 0;
    for (int x = from; x < to; ++x)
        sum += std::abs(qGray(grab.pixel(x + 1, y)) - qGray(grab.pixel(x, y)));
    return sum / (to - from);
}

}  // namespace

class TestStageImage : public QObject
{
    Q_OBJECT

private slots:
    void zoomedPictureShowsItsPixels_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("least");  // the detail it must show
        QTest::addColumn<double>("most");  // and may show
        // 2000 stripes fitted into 400 points: at 5x each is one screen pixel (a step
        // of 255 at every pixel), at 10x two (filtered: 0 and 127 by turns). The
        // window-sized copy showed 51 and 23. At 1x five stripes fall in each pixel:
        // an even grey; the software renderer drawing from the whole picture showed
        // black and white by turns (255).
        QTest::newRow("1:1") << 5.0 << 200.0 << 255.0;
        QTest::newRow("2:1") << 10.0 << 50.0 << 255.0;
        QTest::newRow("shrunk 5 times") << 1.0 << 0.0 << 12.0;
    }

    void zoomedPictureShowsItsPixels()
    {
        QFETCH(double, zoom);
        QFETCH(double, least);
        QFETCH(double, most);
        QQuickWindow window;
        window.resize(400, 300);
        auto *picture = new StageImage(window.contentItem());
        picture->setSize(QSizeF(400, 300));
        picture->setImage(stripes(2000, 1500));
        picture->setTransformOrigin(QQuickItem::Center);
        picture->setScale(zoom);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage grab = window.grabWindow();
        QVERIFY(!grab.isNull());
        const double seen = detail(grab);
        QVERIFY2(seen >= least && seen <= most, qPrintable(QStringLiteral("detail %1").arg(seen)));
    }
};

QTEST_MAIN(TestStageImage)
#include "tst_stageimage.moc"
