/*
 * Tests the player's window-facing part: rotation, zoom, full screen, the toast, hiding the
 * controls while playing, and the first window size. Each test slot gets a fresh PlayerParts built
 * on the fixture's settings. It calls its window part and then checks the model, the fake stage's
 * call log, the settings and the stored preferences. The later tests instead build a full
 * controller over a local FakeStage, start a real item and wait until it plays before checking.
 */
#include "PlayerMediaFixture.h"
#include "PlayerParts.h"
#include "player/PlayerWindowState.h"

#include <QJsonObject>

// The window-facing part: rotation and zoom, full screen, the toast, the controls
// hiding while an item plays, and the window's first size.
class TestPlayerWindowState : public PlayerMediaFixture
{
    Q_OBJECT

private:
    // Rebuilt in init() and dropped in cleanup(), so no rotation, toast or call log carries over
    // from one data row to the next.
    std::unique_ptr<PlayerParts> m_parts;

private slots:
    void initTestCase() { QVERIFY(makeFixtures()); }
    void cleanupTestCase() { m_home.reset(); }

    void init()
    {
        resetFixtures();
        // The fixtures are reset first so that the new parts read clean settings, not those
        // written by the previous row.
        m_parts = std::make_unique<PlayerParts>(*m_settings);
    }

    void cleanup() { m_parts.reset(); }

    void rotation_data()
    {
        // Each entry is one rotate() call, applied in order, so the expected rotation is their sum
        // brought into 0..359.
        QTest::addColumn<QList<int>>("turns");  // rotate(by:) calls
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QString>("message");
        QTest::newRow("left from 0") << QList<int> {-90} << 270 << "Rotated 270°";
        QTest::newRow("right") << QList<int> {90} << 90 << "Rotated 90°";
        // Four right turns come back to 0, which reports "Original orientation" rather than
        // "Rotated 0°".
        QTest::newRow("right four times") << QList<int> {90, 90, 90, 90} << 0 << "Original orientation";
        QTest::newRow("half turn twice") << QList<int> {180, 180} << 0 << "Original orientation";
        // -450 + 720 = 270, so a turn of more than a full circle to the left still ends on 270.
        QTest::newRow("far negative") << QList<int> {-450} << 270 << "Rotated 270°";
    }

    void rotation()
    {
        QFETCH(QList<int>, turns);
        QFETCH(int, rotation);
        QFETCH(QString, message);
        for (int by : turns)
            m_parts->window->rotate(by);
        QCOMPARE(m_parts->model.rotation(), rotation);
        QCOMPARE(m_parts->model.toastText(), message);
        // The stage gets the normalised angle, not the raw sum of the turns, and the change is
        // animated.
        QCOMPARE(m_parts->stage.calls.last(), QStringLiteral("setRotation %1 animated").arg(rotation));
        QCOMPARE(m_settings->rotation(QStringLiteral("/videos/a.mp4")), rotation);
        const auto stored = Preferences::media().object(QStringLiteral("fx.player.rotation")).value_or(QJsonObject());
        // A rotation of 0 leaves no entry for the file in the stored object; any other angle keeps
        // one under the file's path.
        QCOMPARE(stored.contains(QStringLiteral("/videos/a.mp4")), rotation != 0);
    }

    void zoomAndFullScreen()
    {
        m_parts->window->zoom(1.25);
        m_parts->window->resetZoom();
        m_parts->window->toggleFullScreen();
        // Only the last three stage calls are compared, because earlier calls may come from
        // setting up the parts.
        QCOMPARE(m_parts->stage.calls.mid(m_parts->stage.calls.size() - 3),
                 (QStringList {"zoomBy 1.25", "resetZoom animated", "fullScreen on"}));
        QSignalSpy spy((&m_parts->model), &MediaPlayerModel::zoomChanged);
        m_parts->window->zoomChanged(2);
        // The second report of the same zoom must not emit zoomChanged again, so the spy counts
        // one.
        m_parts->window->zoomChanged(2);
        QCOMPARE(m_parts->model.zoom(), 2.0);
        QCOMPARE(spy.count(), 1);
        QVERIFY(m_parts->model.controlsVisible());
    }

    void toastClearsItself()
    {
        m_parts->window->showToast(QStringLiteral("Hello"));
        QCOMPARE(m_parts->model.toastText(), QStringLiteral("Hello"));
        // The toast is never cleared by the test; the polling waits up to 5 s for it to go by
        // itself.
        QTRY_VERIFY_WITH_TIMEOUT(!m_parts->model.toast(), 5000);
    }

    void controlsHideWhilePlaying_data()
    {
        QTest::addColumn<bool>("overControls");
        QTest::addColumn<bool>("adjustOpen");
        QTest::addColumn<bool>("hidden");
        // The controls hide only when the pointer is off the bar and the adjust panel is closed;
        // either one keeps them shown.
        QTest::newRow("idle pointer hides") << false << false << true;
        QTest::newRow("pointer over the bar") << true << false << false;
        QTest::newRow("panel open") << false << true << false;
    }

    void controlsHideWhilePlaying()
    {
        QFETCH(bool, overControls);
        QFETCH(bool, adjustOpen);
        QFETCH(bool, hidden);
        FakeStage stage;
        stage.overControls = overControls;
        auto controller = controllerFor({m_long}, 0, &stage);
        controller->model()->setShowAdjust(adjustOpen);
        controller->start();
        QVERIFY(waitStarted(*controller));
        controller->windowState().showControls();
        QVERIFY(controller->model()->controlsVisible());
        // The hide delay must run out within these 600 ms for the idle row to pass.
        QTest::qWait(600);
        QCOMPARE(!controller->model()->controlsVisible(), hidden);
    }

    void windowSizedToVideo()
    {
        FakeStage stage;
        auto controller = controllerFor({m_clips + "/clip 1.mp4"}, 0, &stage);
        controller->start();
        QVERIFY(waitStarted(*controller));
        // 160x120 in a 1920x1080 area: scaled up to fit 0.78 of the height less 28.
        const double scale = std::min((1080 * 0.78 - 28) / 120, 1920 * 0.72 / 160);
        // Worked: (842.4 - 28) / 120 = 6.787 beats 1382.4 / 160 = 8.64, so 160×120 becomes
        // 1086×814; the width never goes below 1056.
        QCOMPARE(stage.content, QSize(int(std::lround(std::max(160 * scale, 1056.0))), int(std::lround(120 * scale))));
    }
};

QTEST_MAIN(TestPlayerWindowState)
#include "tst_playerwindowstate.moc"
