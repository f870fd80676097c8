// Stepping through many small items leaves nothing behind: the open files of the
// process stay where they stood once the first items had been shown.
#include "PlayerMediaFixture.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Threads of GStreamer's and the teardown's pools, each with its wake-up files,
// may still start after the first items; a leak of an item's pipeline (2 to 4
// files) passes this within a few steps.
constexpr int slack = 12;

int openFiles()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

}  // namespace

class TestPlayerSoak : public PlayerMediaFixture
{
    Q_OBJECT

    QStringList m_mixed;

private slots:
    void initTestCase()
    {
        QVERIFY(makeFixtures());
        const QString dir = m_home->path() + QStringLiteral("/mixed");
        QDir().mkpath(dir);
        for (int i = 0; i < 3; ++i)
            m_mixed << clip(dir + QStringLiteral("/clip %1.mp4").arg(i), 1);
        for (int i = 0; i < 2; ++i) {
            m_mixed << TestSupport::makeMedia(dir + QStringLiteral("/film %1.webm").arg(i),
                                              {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:d=1", "-f", "lavfi",
                                               "-i", "sine=d=1", "-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a",
                                               "libopus", "-shortest"});
        }
        for (int i = 0; i < 2; ++i) {
            m_mixed << TestSupport::makeMedia(dir + QStringLiteral("/picture %1.png").arg(i),
                                              {"-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1"});
        }
        QVERIFY(!m_mixed.contains(QString()));
    }
    void cleanupTestCase() { m_home.reset(); }

    // Each row steps through its own kinds of item: whatever an item holds grows
    // with the steps.
    void steppingKeepsOpenFilesFlat_data()
    {
        QTest::addColumn<QString>("kinds");  // the suffixes stepped through
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("playing");  // each item plays a moment before the next
        QTest::newRow("MP4 played directly") << "mp4" << 30 << false;
        QTest::newRow("WebM") << "webm" << 30 << false;
        QTest::newRow("PNG") << "png" << 30 << false;
        QTest::newRow("mixed, straight on") << "mp4 webm png" << 60 << false;
        QTest::newRow("mixed, each played a moment") << "mp4 webm png" << 40 << true;
    }

    void steppingKeepsOpenFilesFlat()
    {
        QFETCH(QString, kinds);
        QFETCH(int, steps);
        QFETCH(bool, playing);
        QStringList items;
        for (const QString &path : std::as_const(m_mixed)) {
            if (kinds.split(u' ').contains(QFileInfo(path).suffix()))
                items << path;
        }
        WindowsSettings::shared().set(QStringLiteral("player.endAction"), QStringLiteral("stop"));
        FakeStage stage;
        auto controller = controllerFor(items, 0, &stage);
        controller->start();
        const auto shown = [&] {
            const PlayerMediaKind kind = controller->model()->kind();
            if (kind == PlayerMediaKind::image)
                return QTest::qWaitFor([&] { return !stage.image.isNull(); }, 20000);
            return waitStarted(*controller);
        };
        int settled = -1;
        for (int step = 0; step < steps; ++step) {
            if (step == 10)
                settled = openFiles();
            stage.image = QImage();
            if (step > 0) {
                // Back to the first item after the last, so the steps go on.
                const MediaPlayerModel &model = *controller->model();
                controller->step(model.index() + 1 < model.count() ? 1 : -model.index());
            }
            QVERIFY2(shown(), qPrintable(QStringLiteral("step %1").arg(step)));
            if (playing)
                QTest::qWait(100);
        }
        // Pipelines are stopped off the main thread, and a converted stream's takes
        // about a second to stop: give the last ones their while. A leak never drains.
        QTRY_VERIFY2_WITH_TIMEOUT(
            openFiles() <= settled + slack,
            qPrintable(
                QStringLiteral("%1 open files after %2 steps, %3 after 10").arg(openFiles()).arg(steps).arg(settled)),
            60000);
        controller->windowWillClose();
    }
};

QTEST_MAIN(TestPlayerSoak)
#include "tst_playersoak.moc"
