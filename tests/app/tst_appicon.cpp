#include "app/AppIcon.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QWindow>

// The icon every window carries: the PNGs built into the executable.
class TestAppIcon : public QObject
{
    Q_OBJECT

private slots:
    void embeddedSizes_data();
    void embeddedSizes();
    void windowsGetIt();
};

void TestAppIcon::embeddedSizes_data()
{
    QTest::addColumn<int>("size");
    for (const int size : AppIcon::embeddedSizes())
        QTest::addRow("%dx%d", size, size) << size;
}

// Each size is its own rendering, not a scaled neighbour: a missing PNG would make
// QIcon scale another one, so the sizes it reports are checked too.
void TestAppIcon::embeddedSizes()
{
    QFETCH(int, size);
    const QIcon icon = AppIcon::embedded();
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    // Transparent corners around an opaque tile.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
}

void TestAppIcon::windowsGetIt()
{
    QVERIFY(AppIcon::embeddedSizes().contains(16) && AppIcon::embeddedSizes().contains(256));
    QVERIFY(QGuiApplication::windowIcon().isNull());
    QGuiApplication::setWindowIcon(AppIcon::forWindows());
    QWindow window;
    QVERIFY(!window.icon().isNull());
    QVERIFY(!window.icon().pixmap(QSize(48, 48)).isNull());
}

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
