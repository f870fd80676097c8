/*
 * Starts a private dbus-daemon, publishes a player's MPRIS service on it and drives that service
 * from outside with the playerctl command. It checks that pause, seek, skip and metadata queries
 * reach the player, and that a song's embedded cover is offered as a readable file. initTestCase
 * starts the bus once and keeps its address. Each test opens its own named connection, starts an
 * MprisService on it and ties a PlayerMpris to the player registry, then closes its windows and
 * drops that connection name at the end.
 */
#include "PlayerMediaFixture.h"
#include "platform/MprisService.h"
#include "player/PlayerMpris.h"

#include <QDBusConnection>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTimer>

// The desktop's media controls end to end: a real player playing a real clip of a
// folder, published on a private session bus, driven by playerctl.
class TestPlayerMpris : public PlayerMediaFixture
{
    Q_OBJECT

    QTemporaryDir m_busDir;  // its socket, not in /tmp
    QProcess m_bus;
    QString m_address;

    // playerctl against our service; the service answers from this thread's loop
    // while the client waits.
    int client(const QStringList &args, QString *output = nullptr)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the bus variable is overridden, so playerctl talks to the private bus started in
        // initTestCase instead of the desktop's own.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("playerctl"), QStringList {QStringLiteral("--player=zentrova_media")} + args);
        // A nested loop rather than waitForFinished: blocking here would stop this thread from
        // answering the D-Bus calls playerctl is waiting on, and both would stall until the
        // timeout.
        QEventLoop loop;
        connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        // Caps the wait at ten seconds; a hung playerctl is still running afterwards, and the
        // return below reports it as -1.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        // Skipped when playerctl never started, so a failed start does not sit through the whole
        // timeout.
        if (process.state() != QProcess::NotRunning)
            loop.exec();
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        // -1 means the client outlived the timeout; otherwise this is playerctl's exit code, which
        // the tests expect to be 0.
        return process.state() == QProcess::NotRunning ? process.exitCode() : -1;
    }

private slots:
    void initTestCase()
    {
        // Skips the whole class, since every case drives the service through this tool.
        if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
            QSKIP("playerctl is not installed (scripts/setup installs it)");
        QVERIFY(makeFixtures());
        // --nofork keeps the daemon as this child so cleanupTestCase can kill it,
        // --print-address=1 writes the address to stdout for the lines below, and unix:dir= puts
        // the socket in the temporary directory.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                 QStringLiteral("--address=unix:dir=") + m_busDir.path()});
        QVERIFY(m_bus.waitForStarted());
        // The daemon prints its address only once it listens, so this polls until that line
        // arrives.
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }
    void cleanupTestCase()
    {
        m_bus.kill();
        m_bus.waitForFinished();
        m_home.reset();
    }
    void init() { resetFixtures(); }

    void playerctlPausesSeeksAndSkips()
    {
        // "next" would go on at the end of the short clips on its own; stop there instead.
        WindowsSettings::shared().set(QStringLiteral("player.endAction"), QStringLiteral("stop"));
        // A named connection, so disconnectFromBus with the same name at the end releases exactly
        // this one.
        const QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("player"));
        QVERIFY(bus.isConnected());
        MprisService service(MprisService::Hooks {});
        QVERIFY(service.start(bus));
        auto player = registry();
        PlayerMpris mpris(*player, service, [] {});

        player->open(QUrl::fromLocalFile(m_long));
        QCOMPARE(player->controllers().size(), 1);
        MediaPlayerController *controller = player->controllers().first();
        QVERIFY(waitStarted(*controller));
        QCOMPARE(mpris.active(), controller);

        QString said;
        QCOMPARE(client({"status"}, &said), 0);
        QCOMPARE(said, QStringLiteral("Playing"));
        QCOMPARE(client({"pause"}), 0);
        // The pause crosses processes, so the model is polled; the engine-side player is checked
        // as well.
        QTRY_VERIFY_WITH_TIMEOUT(!controller->model()->playing(), 5000);
        QVERIFY(!controller->player()->isPlaying());
        QCOMPARE(client({"status"}, &said), 0);
        QCOMPARE(said, QStringLiteral("Paused"));

        QCOMPARE(client({"position", "42"}), 0);
        // Within 1.1 s of 42, allowing for where the seek actually lands.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(controller->player()->position() - 42) < 1.1, 10000);
        QCOMPARE(client({"position"}, &said), 0);
        QVERIFY2(std::abs(said.toDouble() - 42) < 1.1, qPrintable(said));

        QCOMPARE(client({"metadata", "xesam:url"}, &said), 0);
        // Compared fully encoded, the form in which playerctl prints the URL.
        QCOMPARE(said, QUrl::fromLocalFile(m_long).toString(QUrl::FullyEncoded));
        QCOMPARE(client({"play"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(controller->player() && controller->player()->isPlaying(), 5000);

        // The clips' folder: skipping goes to the next file of it.
        player->open(QUrl::fromLocalFile(m_clips + "/clip 1.mp4"));
        QCOMPARE(player->controllers().size(), 2);
        MediaPlayerController *clips = player->controllers().last();
        QVERIFY(waitStarted(*clips));
        // With two controllers open, the service is expected to follow the newer one.
        QTRY_COMPARE_WITH_TIMEOUT(mpris.active(), clips, 5000);
        const int before = clips->model()->index();
        // Listening before asking: the next item may start while the index is awaited.
        QSignalSpy nextStarted(clips, &MediaPlayerController::itemStarted);
        QCOMPARE(client({"next"}), 0);
        // One step forward in the folder's list, from the index recorded just before.
        QTRY_COMPARE_WITH_TIMEOUT(clips->model()->index(), before + 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!nextStarted.isEmpty(), 20000);
        QCOMPARE(client({"metadata", "xesam:url"}, &said), 0);
        // The metadata has moved on to the new entry; its name has a space, which appears
        // percent-encoded.
        QCOMPARE(said, clips->model()->entry()->url.toString(QUrl::FullyEncoded));

        // Every window is closed before the service and the registry leave scope.
        for (MediaPlayerController *open : player->controllers())
            open->windowWillClose();
        QDBusConnection::disconnectFromBus(QStringLiteral("player"));
    }

    // A song's cover reaches the desktop's panels as a file they can read.
    void songCoverGivesArtUrl()
    {
        // A 200x120 PNG is made first, then a 20 s sine MP3 with that image attached as mjpeg
        // cover art and the title Tide.
        const QString song = m_home->path() + QStringLiteral("/covered/song.mp3");
        QDir().mkpath(QFileInfo(song).path());
        const QString cover = TestSupport::makeMedia(m_home->path() + QStringLiteral("/covered/cover.png"),
                                                     {"-f", "lavfi", "-i", "testsrc=size=200x120", "-frames:v", "1"});
        QVERIFY(!TestSupport::makeMedia(song, {"-f", "lavfi", "-i", "sine=d=20", "-i", cover, "-map", "0", "-map",
                                               "1", "-c:a", "libmp3lame", "-c:v", "mjpeg", "-disposition:v",
                                               "attached_pic", "-metadata", "title=Tide"})
                     .isEmpty());
        const QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("song"));
        MprisService service(MprisService::Hooks {});
        QVERIFY(service.start(bus));
        auto player = registry();
        PlayerMpris mpris(*player, service, [] {});
        player->open(QUrl::fromLocalFile(song));
        MediaPlayerController *controller = player->controllers().first();
        QVERIFY(waitStarted(*controller));
        QString said;
        // The art URL may appear only some time after playback starts, so playerctl is asked again
        // until it answers with something.
        QTRY_VERIFY_WITH_TIMEOUT(client({"metadata", "mpris:artUrl"}, &said) == 0 && !said.isEmpty(), 10000);
        const QUrl art(said);
        QVERIFY2(art.isLocalFile(), qPrintable(said));
        const QImage written(art.toLocalFile());
        // The 200x120 size shows that the written file holds the embedded cover at full size.
        QCOMPARE(written.size(), QSize(200, 120));
        controller->windowWillClose();
        QDBusConnection::disconnectFromBus(QStringLiteral("song"));
    }
};

QTEST_MAIN(TestPlayerMpris)
#include "tst_playermpris.moc"
