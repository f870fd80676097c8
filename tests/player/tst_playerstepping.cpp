/*
 * Tests the player's stepping part, reached through controller->stepping(): moving between items
 * and the toast shown at either end, the slideshow on pictures, and moving the current item to the
 * Trash. Most tests build a controller with controllerFor on files made once by makeFixtures, and
 * use a FakeStage that records what the controller asked of its window. Items are started with
 * start(), then stepped. The check that waits for playback (waitStarted) comes after the
 * synchronous checks on index and toast. The last test steps through items that play through the
 * conversion path.
 */
#include "PlayerMediaFixture.h"
#include "player/PlayerStepping.h"

// The stepping part: the next and previous file, the slideshow, and the Trash.
class TestPlayerStepping : public PlayerMediaFixture
{
    Q_OBJECT

private slots:
    // makeFixtures makes the shared clips and pictures once for every test in the class; if it
    // fails, no test runs.
    void initTestCase() { QVERIFY(makeFixtures()); }
    // Dropping the temporary home removes everything made under it, the trash folders included.
    void cleanupTestCase() { m_home.reset(); }
    // Qt runs init before every test function and before every data row, so each starts from
    // freshly reset fixtures.
    void init() { resetFixtures(); }

    void stepToasts_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("by");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("message");
        // Stepping does not wrap: from index 0 by -1 the index stays 0 and only the toast tells
        // why.
        QTest::newRow("back from the first") << 0 << -1 << 0 << "First file in this folder";
        QTest::newRow("on from the last") << 2 << 1 << 2 << "Last file in this folder";
        // From 0 by 2 lands exactly on the last of three items (index 2), so no edge is passed and
        // the toast stays empty.
        QTest::newRow("two on") << 0 << 2 << 2 << "";
    }

    void stepToasts()
    {
        QFETCH(int, start);
        QFETCH(int, by);
        QFETCH(int, index);
        QFETCH(QString, message);
        FakeStage stage;
        auto controller = controllerFor({m_clips + "/clip 1.mp4", m_clips + "/clip 2.mp4", m_clips + "/clip 10.mp4"},
                                        start, &stage);
        controller->start();
        // The step comes right after start, before playback is under way; index and toast are
        // already set when it returns.
        controller->stepping().step(by);
        QCOMPARE(controller->model()->index(), index);
        QCOMPARE(controller->model()->toastText(), message);
        // The item reached must still start after the early step.
        QVERIFY(waitStarted(*controller));
    }

    void slideshowWrapsAround()
    {
        FakeStage stage;
        auto controller = controllerFor({m_pictures + "/a.png", m_pictures + "/b.png", m_pictures + "/c.png"}, 2,
                                        &stage);
        controller->start();
        // QTRY_VERIFY polls with its default timeout until the stage has recorded the picture
        // being shown.
        QTRY_VERIFY(stage.calls.contains(QStringLiteral("show picture")));
        QCOMPARE(stage.image.size(), QSize(320, 240));
        QVERIFY(!stage.content.isEmpty());  // the window took the picture's shape
        QVERIFY(!controller->model()->playing());
        controller->stepping().togglePlay();  // on a picture: the slideshow
        QVERIFY(controller->model()->slideshow());
        QCOMPARE(controller->model()->toastText(), QStringLiteral("Slideshow on"));
        // Starting on index 2, the last of three, the slideshow wraps to 0 and then goes on to 1,
        // each advance within 5 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(controller->model()->index(), 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(controller->model()->index(), 1, 5000);
        controller->stepping().toggleSlideshow();
        QCOMPARE(controller->model()->toastText(), QStringLiteral("Slideshow off"));
        const int at = controller->model()->index();
        // If the index has not moved after 600 ms, the slideshow timer no longer advances.
        QTest::qWait(600);
        QCOMPARE(controller->model()->index(), at);
        QVERIFY(m_history.notes.isEmpty());  // pictures are not history
    }

    void trash_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the only file closes") << 1 << 0 << true << "";
        // Trashing t2 of t0..t2 leaves t0 and t1, so the new last item, t1, is shown.
        QTest::newRow("the last of three shows the new last") << 3 << 2 << false << "t1.png";
        // Trashing t0 leaves t1 and t2, and the item that took its place, t1, is shown.
        QTest::newRow("the first of three shows the next") << 3 << 0 << false << "t1.png";
    }

    void trash()
    {
        QFETCH(int, count);
        QFETCH(int, at);
        QFETCH(bool, closes);
        QFETCH(QString, shown);
        // Each row gets its own folder, named after its data tag, so the file names t0.png and up
        // never meet another row's files.
        const QString folder = m_home->path() + QStringLiteral("/trash-")
            + QString::fromLatin1(QTest::currentDataTag());
        QDir().mkpath(folder);
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path = folder + QStringLiteral("/t%1.png").arg(i);
            QVERIFY(QFile::copy(m_pictures + QStringLiteral("/a.png"), path));
            paths << path;
        }
        FakeStage stage;
        auto controller = controllerFor(paths, at, &stage);
        // Like a real window closing, closing the stage tears the controller down, which is what
        // trashing the only item leads to.
        stage.onClose = [&] { controller->windowWillClose(); };
        controller->start();
        controller->stepping().trashCurrent();
        QVERIFY(!QFile::exists(paths.at(at)));
        // The Trash is the freedesktop location under the temporary home, so the moved file can be
        // found there by name.
        QVERIFY(QDir(m_home->path() + QStringLiteral("/.local/share/Trash/files"))
                    .exists(QFileInfo(paths.at(at)).fileName()));
        QCOMPARE(stage.closed, closes);
        if (!closes) {
            QCOMPARE(controller->model()->entryName(), shown);
            QCOMPARE(controller->model()->count(), count - 1);
            QCOMPARE(controller->model()->toastText(), QStringLiteral("Moved to the Trash"));
        }
    }

    void trashFailureReloads()
    {
        FakeStage stage;
        // The entry is built by hand so it names a file in a folder that doesn't exist, and moving
        // it to the Trash must fail.
        const QString gone = m_home->path() + QStringLiteral("/nowhere/missing.png");
        QList<MediaEntry> entries;
        MediaEntry entry;
        entry.url = QUrl::fromLocalFile(gone);
        entry.name = QStringLiteral("missing.png");
        entry.kind = PlayerMediaKind::image;
        entry.key = gone;
        auto controller = std::make_unique<MediaPlayerController>(QList<MediaEntry> {entry}, 0, *m_settings,
                                                                  services());
        controller->setStage(&stage);
        controller->start();
        controller->stepping().trashCurrent();
        QCOMPARE(controller->model()->toastText(), QStringLiteral("Couldn't move it to the Trash"));
        // After the failure the item is kept in the list, and the window stays open.
        QCOMPARE(controller->model()->count(), 1);
        QVERIFY(!stage.closed);
    }

    // Converted items one after another, at 2x with the equalizer and the boost on,
    // stepping on while each is just under way: every one starts and plays, and the
    // stream reader never takes the process down.
    void stepsThroughConvertedItems_data()
    {
        QTest::addColumn<float>("rate");
        QTest::newRow("at 2x") << 2.0f;
        QTest::newRow("at 1x") << 1.0f;
    }

    void stepsThroughConvertedItems()
    {
        QFETCH(float, rate);
        const QString folder = m_home->path() + QStringLiteral("/converted");
        QDir().mkpath(folder);
        QStringList paths;
        for (int i = 1; i <= 4; ++i) {
            const QString path = folder + QStringLiteral("/part %1.mkv").arg(i);
            // The files are made only if missing, so the second row reuses what the first made.
            if (!QFile::exists(path))
                QVERIFY(!TestSupport::makeMedia(path,
                                                {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:d=16", "-f",
                                                 "lavfi", "-i", "sine=sample_rate=8000:d=16", "-c:v", "libx264",
                                                 "-preset", "ultrafast", "-g", "10", "-c:a", "aac", "-shortest"})
                             .isEmpty());
            paths << path;
        }
        FakeStage stage;
        auto controller = controllerFor(paths, 0, &stage);
        // Rate, equalizer and volume are set before start, so the first item already starts with
        // them and every later one must keep them; a volume of 1.5 is above 1, the boost.
        controller->setRate(rate);
        controller->setEQ(true);
        controller->setVolume(1.5f, false);
        controller->start();
        for (int i = 0; i < paths.size(); ++i) {
            QCOMPARE(controller->model()->index(), i);
            QVERIFY2(waitStarted(*controller, 60000), qPrintable(QStringLiteral("item %1").arg(i)));
            QVERIFY(controller->streamPlaylist());  // through the conversion path
            // Each new item must carry the chosen rate over.
            QCOMPARE(controller->player()->rate(), rate);
            const double from = controller->player()->position();
            // Only a position that moves on by more than half a second shows the item plays, not
            // merely that it started.
            QTRY_VERIFY_WITH_TIMEOUT(controller->player()->position() > from + 0.5, 15000);
            QCOMPARE(controller->model()->failedText(), QString());
            // No step after the last item, so the loop ends on it.
            if (i + 1 < paths.size())
                controller->stepping().step(1);
        }
        // And back again at once, before the last one has settled.
        controller->stepping().step(-1);
        QVERIFY(waitStarted(*controller, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(controller->player()->position() > 0.5, 15000);
        controller->windowWillClose();
    }
};

// QTEST_MAIN creates the application and runs every private slot in order; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestPlayerStepping)
#include "tst_playerstepping.moc"
