/*
 * Tests the player's text helpers and the control bar's placement without a screen:
 * QTEST_GUILESS_MAIN, and a Preferences file in a temporary home. PlayerViewText is checked over
 * table rows, one value per row. ControlBarPlacement takes the root and bar sizes in place and
 * gives x and bottom. dragBy moves the bar by the translation since the drag began and signals
 * placeChanged. endDrag stores the place as fractions under ControlBarPlacement::key, which a
 * placement made later reads back and scales to its window; reset forgets it.
 */
#include "core/Preferences.h"
#include "player/ControlBarPlacement.h"
#include "player/PlayerViewText.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

// The bar's stored place and the views' texts, without a screen.
class TestPlayerWindowParts : public QObject
{
    Q_OBJECT

private slots:
    void rateTexts_data();
    void rateTexts();
    void volumeTexts_data();
    void volumeTexts();
    void bandValue_data();
    void bandValue();
    void barStoredAndRestored();
    void barClampedAfterShrink();
    void barResetForgetsThePlace();
    void unreadableStoredPlace_data();
    void unreadableStoredPlace();
};

void TestPlayerWindowParts::rateTexts_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("menuItem");
    QTest::addColumn<QString>("chip");
    // Below 1× the menu item adds "(slow motion)"; at 1× the menu item and chip read "Normal"
    // while the label stays "1×".
    QTest::newRow("half") << 0.5 << "0.5×"
                          << "0.5× (slow motion)"
                          << "0.5×";
    QTest::newRow("normal") << 1.0 << "1×"
                            << "Normal"
                            << "Normal";
    QTest::newRow("double") << 2.0 << "2×"
                            << "2×"
                            << "2×";
    QTest::newRow("one and a half") << 1.5 << "1.5×"
                                    << "1.5×"
                                    << "1.5×";
    QTest::newRow("tenth") << 0.1 << "0.1×"
                           << "0.1× (slow motion)"
                           << "0.1×";
}

void TestPlayerWindowParts::rateTexts()
{
    QFETCH(double, rate);
    QFETCH(QString, label);
    QFETCH(QString, menuItem);
    QFETCH(QString, chip);
    QCOMPARE(PlayerViewText::rateLabel(rate), label);
    QCOMPARE(PlayerViewText::rateMenuItem(rate), menuItem);
    QCOMPARE(PlayerViewText::rateChip(rate), chip);
}

void TestPlayerWindowParts::volumeTexts_data()
{
    QTest::addColumn<double>("volume");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("full") << 1.0 << false << "Volume 100 %"
                          << "100 %"
                          << "speaker.wave.2.fill";
    QTest::newRow("boosted") << 1.5 << false << "Volume 150 %"
                             << "150 % boost"
                             << "speaker.wave.3.fill";
    // 1.0005 is close enough to 1 to show no boost; 1.5 shows "150 % boost" and a louder symbol.
    QTest::newRow("within the boost tolerance") << 1.0005 << false << "Volume 100 %"
                                                << "100 %"
                                                << "speaker.wave.2.fill";
    // Muted, or at volume 0, the symbol is the slashed speaker, while the texts still give the
    // volume.
    QTest::newRow("muted") << 0.8 << true << "Volume 80 %"
                           << "80 %"
                           << "speaker.slash.fill";
    QTest::newRow("silent") << 0.0 << false << "Volume 0 %"
                            << "0 %"
                            << "speaker.slash.fill";
}

void TestPlayerWindowParts::volumeTexts()
{
    QFETCH(double, volume);
    QFETCH(bool, muted);
    QFETCH(QString, help);
    QFETCH(QString, value);
    QFETCH(QString, symbol);
    QCOMPARE(PlayerViewText::volumeHelp(volume), help);
    QCOMPARE(PlayerViewText::volumeValue(volume), value);
    QCOMPARE(PlayerViewText::muteSymbol(muted, volume), symbol);
}

void TestPlayerWindowParts::bandValue_data()
{
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("gain");
    // Height 96: the middle is 48, travel 42.
    QTest::newRow("middle") << 48.0 << 0.0;
    QTest::newRow("top of travel") << 6.0 << 12.0;
    QTest::newRow("above the top") << -20.0 << 12.0;
    QTest::newRow("bottom of travel") << 90.0 << -12.0;
    QTest::newRow("half way up") << 27.0 << 6.0;
}

void TestPlayerWindowParts::bandValue()
{
    QFETCH(double, y);
    QFETCH(double, gain);
    QCOMPARE(PlayerViewText::bandValue(y, 96), gain);
}

void TestPlayerWindowParts::barStoredAndRestored()
{
    TestSupport::TempHome home;
    Preferences prefs(home.config() + QStringLiteral("/prefs.json"));
    const QSizeF root(1000, 800), bar(500, 40);
    ControlBarPlacement first(prefs);
    // With nothing stored, the bar starts at x 0 and bottom -16.
    first.place(root, bar, false);
    QCOMPARE(first.x(), 0.0);
    QCOMPARE(first.bottom(), -16.0);

    QSignalSpy moved(&first, &ControlBarPlacement::placeChanged);
    // The second call gives the whole translation since the drag began, so the result is 150 and
    // -16 − 300 = -316, not the sum of both calls.
    first.dragBy(100, -200);
    first.dragBy(150, -300);  // translations since the drag began, not steps
    QCOMPARE(moved.count(), 2);
    first.place(root, bar, false);  // a layout pass during the drag changes nothing
    QCOMPARE(first.x(), 150.0);
    QCOMPARE(first.bottom(), -316.0);
    first.endDrag();
    // Stored as fractions of the root: 150 / 1000 = 0.15 across and 300 / 800 = 0.375 up.
    QCOMPARE(prefs.array(ControlBarPlacement::key), QJsonArray({0.15, 0.375}));

    // The next window opens with the bar where it was left, scaled to its size.
    ControlBarPlacement next(prefs);
    // Read back in a root 2000 wide: 0.15 × 2000 = 300, and bottom -16 − 0.375 × 800 = -316.
    next.place(QSizeF(2000, 800), bar, false);
    QCOMPARE(next.x(), 300.0);
    QCOMPARE(next.bottom(), -316.0);
    QSignalSpy unchanged(&next, &ControlBarPlacement::placeChanged);
    next.place(QSizeF(2000, 800), bar, false);
    // Placing again with the same sizes does not signal.
    QCOMPARE(unchanged.count(), 0);
}

void TestPlayerWindowParts::barClampedAfterShrink()
{
    TestSupport::TempHome home;
    Preferences prefs(home.config() + QStringLiteral("/prefs.json"));
    ControlBarPlacement bar(prefs);
    bar.place(QSizeF(1200, 800), QSizeF(500, 40), false);
    // The drag is clamped to the largest place that fits, giving x 272 and bottom -726 in a
    // 1200×800 root.
    bar.dragBy(5000, -5000);  // into the top right corner
    bar.endDrag();
    QCOMPARE(bar.x(), 272.0);
    QCOMPARE(bar.bottom(), -726.0);
    // After the shrink the place is clamped again to fit the smaller root.
    bar.place(QSizeF(600, 300), QSizeF(500, 40), false);
    QCOMPARE(bar.x(), 10.0);
    QCOMPARE(bar.bottom(), -226.0);
}

void TestPlayerWindowParts::barResetForgetsThePlace()
{
    TestSupport::TempHome home;
    Preferences prefs(home.config() + QStringLiteral("/prefs.json"));
    ControlBarPlacement bar(prefs);
    bar.place(QSizeF(1000, 800), QSizeF(500, 40), false);
    bar.dragBy(-60, -100);
    bar.endDrag();
    QVERIFY(prefs.array(ControlBarPlacement::key).has_value());
    // reset removes the stored key and puts the bar back at x 0 and bottom -16.
    bar.reset();
    QVERIFY(!prefs.array(ControlBarPlacement::key).has_value());
    QCOMPARE(bar.x(), 0.0);
    QCOMPARE(bar.bottom(), -16.0);
}

void TestPlayerWindowParts::unreadableStoredPlace_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("bottom");
    QTest::newRow("not an array") << QJsonValue(QStringLiteral("left")) << 0.0 << -16.0;
    QTest::newRow("strings") << QJsonValue(QJsonArray({QStringLiteral("a"), 1})) << 0.0 << -16.0;
    // A one-number array is read for x only: 0.1 × 1000 = 100, and bottom stays -16. A value that
    // is not an array, or an array of strings, gives the unmoved place.
    QTest::newRow("one number") << QJsonValue(QJsonArray({0.1})) << 100.0 << -16.0;
}

void TestPlayerWindowParts::unreadableStoredPlace()
{
    QFETCH(QJsonValue, stored);
    QFETCH(double, x);
    QFETCH(double, bottom);
    TestSupport::TempHome home;
    Preferences prefs(home.config() + QStringLiteral("/prefs.json"));
    prefs.set(ControlBarPlacement::key, stored);
    ControlBarPlacement bar(prefs);
    bar.place(QSizeF(1000, 800), QSizeF(500, 40), false);
    QCOMPARE(bar.x(), x);
    QCOMPARE(bar.bottom(), bottom);
}

QTEST_GUILESS_MAIN(TestPlayerWindowParts)
#include "tst_playerwindowparts.moc"
