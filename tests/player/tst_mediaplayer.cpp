/*
 * Runs the window registry over the fixture's clips; the media is built once, reset before each
 * test, and the home is dropped at the end.
 */
#include "PlayerMediaFixture.h"

// The registry of player windows: what opening a file lists, and a window's
// controller leaving it when the window closes.
class TestMediaPlayer : public PlayerMediaFixture
{
    Q_OBJECT

private slots:
    // The whole suite fails at once if any fixture media cannot be made.
    void initTestCase() { QVERIFY(makeFixtures()); }
    void cleanupTestCase() { m_home.reset(); }
    void init() { resetFixtures(); }

    void openListsSiblings()
    {
        auto player = registry();
        QSignalSpy changed(player.get(), &MediaPlayer::controllersChanged);
        // A text file is not media: no controller is made and controllersChanged does not fire.
        player->open(QUrl::fromLocalFile(m_clips + QStringLiteral("/notes.txt")));
        QVERIFY(player->controllers().isEmpty());

        // Opening clip 2 lists the three clips without notes.txt and selects index 1, which the
        // title and the "2 of 3" subtitle show.
        player->open(QUrl::fromLocalFile(m_clips + QStringLiteral("/clip 2.mp4")));
        QCOMPARE(player->controllers().size(), 1);
        QVERIFY(Log::tail(5).join(u'\n').contains(QLatin1String("Media player opened a video file")));
        MediaPlayerController *controller = player->controllers().first();
        QStringList names;
        for (const MediaEntry &entry : controller->model()->files())
            names << entry.name;
        QCOMPARE(names, (QStringList {"clip 1.mp4", "clip 2.mp4", "clip 10.mp4"}));
        QCOMPARE(controller->model()->index(), 1);
        QCOMPARE(controller->model()->position(), QStringLiteral("2 of 3"));
        QCOMPARE(m_stages.last()->title, QStringLiteral("clip 2.mp4"));
        QCOMPARE(m_stages.last()->subtitle, QStringLiteral("2 of 3"));
        QVERIFY(waitStarted(*controller));
        QVERIFY(m_stages.last()->calls.contains(QStringLiteral("show player")));

        // Closing the stage runs windowWillClose, and the controller may leave later, hence QTRY.
        // The two changes are the open and the removal, and clip 2 is noted in history once.
        m_stages.last()->closeWindow();
        QTRY_VERIFY(player->controllers().isEmpty());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(m_history.notes.size(), 1);
        QCOMPARE(m_history.notes.first().key, m_clips + QStringLiteral("/clip 2.mp4"));
    }

    void openOutsideListDoesNothing()
    {
        auto player = registry();
        const auto entry = MediaEntry::file(QUrl::fromLocalFile(m_clips + QStringLiteral("/clip 1.mp4")));
        // Index 1 is past the end of a one-entry list and -1 is before its start; neither opens a
        // window.
        player->open(QList<MediaEntry> {*entry}, 1);
        player->open(QList<MediaEntry> {*entry}, -1);
        QVERIFY(player->controllers().isEmpty());
    }
};

QTEST_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
