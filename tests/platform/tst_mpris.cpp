// The MPRIS service on a private session bus, driven by a real client (playerctl).
#include "platform/MprisService.h"

#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {

// Positions and lengths here are in microseconds, so 30 * second is 30000000 and the 200 * second
// track length is the 200000000 the "length" row expects.
constexpr qint64 second = 1000000;

// A player that reports whatever its public fields hold and never acts: each command only appends
// a text line to calls, so a test can compare the exact sequence of commands the service passed
// on.
class FakePlayer : public MprisPlayer
{
public:
    Status status() const override { return m_status; }
    Track track() const override { return m_track; }
    qint64 position() const override { return m_position; }
    double volume() const override { return m_volume; }
    double rate() const override { return m_rate; }
    double minimumRate() const override { return 0.5; }
    double maximumRate() const override { return 2.0; }
    // Next is allowed and previous is not by default, which the "next" and "previous at the first
    // file" rows rely on.
    bool canGoNext() const override { return m_canNext; }
    bool canGoPrevious() const override { return m_canPrevious; }
    bool canSeek() const override { return true; }

    void play() override { calls << QStringLiteral("play"); }
    void pause() override { calls << QStringLiteral("pause"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void next() override { calls << QStringLiteral("next"); }
    void previous() override { calls << QStringLiteral("previous"); }
    // The position is printed in microseconds as received, so a seek to 10 s reads "seekTo
    // 10000000".
    void seekTo(qint64 position) override { calls << QStringLiteral("seekTo %1").arg(position); }
    void setVolume(double volume) override { calls << QStringLiteral("volume %1").arg(volume); }
    void setRate(double rate) override { calls << QStringLiteral("rate %1").arg(rate); }
    void raise() override { calls << QStringLiteral("raise"); }

    // Filled in the order the service calls the commands; a fresh player per test starts it empty.
    QStringList calls;
    // Starts as playing, so playerctl's play-pause must become a pause and status must print
    // "Playing".
    Status m_status = Status::playing;
    // In order: path, title, artist list, album, file URL, cover URL and a 200 s length, which the
    // metadata rows read back.
    Track m_track {QStringLiteral("/m/Song One.flac"),
                   QStringLiteral("Song One"),
                   {QStringLiteral("The Band")},
                   QStringLiteral("First Album"),
                   QUrl::fromLocalFile(QStringLiteral("/m/Song One.flac")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/cover.png")),
                   200 * second};
    // The 30 s base that the relative seeks in the data rows add to or subtract from.
    qint64 m_position = 30 * second;
    double m_volume = 0.8;
    double m_rate = 1.0;
    bool m_canNext = true;
    bool m_canPrevious = false;
};

}  // namespace

// Collects PropertiesChanged as a client on the bus sees it.
class Listener : public QObject
{
    Q_OBJECT

public:
    // One map per PropertiesChanged signal, in arrival order, holding only the properties the
    // signal carried.
    QList<QVariantMap> changes;

public slots:
    // The interface name and the invalidated list are ignored; only the changed values are kept.
    void changed(const QString &, const QVariantMap &map, const QStringList &) { changes << map; }
};

// One dbus-daemon serves the whole run, while each test function gets a new player, service and
// service connection from init and loses them in cleanup.
class TestMpris : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void clientDrivesThePlayer_data();
    void clientDrivesThePlayer();
    void openUri_data();
    void openUri();
    void withoutAPlayer();
    void namesItself();
    void changesAreAnnounced();
    void seekedIsSignalled();

private:
    // A call to our service from another connection, answered by this thread's
    // event loop (no introspection first: that would wait on this very thread).
    QDBusPendingCall callService(const QString &interface, const QString &method, const QVariantList &args);
    // Runs playerctl against our service on the private bus; its standard output.
    QString client(const QStringList &args, int *exitCode = nullptr);

    QTemporaryDir m_busDir;  // its socket, not in /tmp
    // The daemon's first line of standard output is its address, which every connection and client
    // process here uses.
    QProcess m_bus;
    QString m_address;
    std::unique_ptr<FakePlayer> m_player;
    std::unique_ptr<MprisService> m_service;
    // URLs the service handed to its open hook, cleared in init so each data row counts from zero.
    QList<QUrl> m_opened;
    // Times the quit hook ran, reset in init.
    int m_quits = 0;
};

void TestMpris::initTestCase()
{
    // Every test drives or checks the service through playerctl, so the whole class is skipped
    // without it.
    if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
        QSKIP("playerctl is not installed (scripts/setup installs it)");
    // --print-address=1 writes the address to standard output, and unix:dir= lets the daemon
    // choose a socket name inside the temporary directory.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                 QStringLiteral("--address=unix:dir=") + m_busDir.path()});
    QVERIFY(m_bus.waitForStarted());
    // Waits, running the event loop, until the address line has arrived.
    QTRY_VERIFY(m_bus.canReadLine());
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
}

void TestMpris::cleanupTestCase()
{
    // The daemon runs with --nofork and never exits by itself, so it is killed and then reaped.
    m_bus.kill();
    m_bus.waitForFinished();
}

void TestMpris::init()
{
    // The connection name "service" is freed in cleanup, so each init gets a new connection and
    // the service registers its name anew.
    const QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("service"));
    QVERIFY(bus.isConnected());
    m_opened.clear();
    m_quits = 0;
    m_player = std::make_unique<FakePlayer>();
    // The open hook records the URL and the quit hook counts; the third hook is left empty.
    m_service = std::make_unique<MprisService>(
        MprisService::Hooks {[this](const QUrl &url) { m_opened << url; }, [this] { ++m_quits; }, {}});
    QVERIFY(m_service->start(bus));
    m_service->setPlayer(m_player.get());
}

void TestMpris::cleanup()
{
    // The service is destroyed before the player because it was given the player's raw pointer in
    // init.
    m_service.reset();
    m_player.reset();
    // Without this, the next connectToBus with the same name would return this old connection
    // instead of a new one.
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
}

QDBusPendingCall TestMpris::callService(const QString &interface, const QString &method, const QVariantList &args)
{
    // A second connection, so the call goes through the daemon as a real client's would; the same
    // name gives back the same connection on later calls.
    const QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("caller"));
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(MprisService::serviceName),
                                                          QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
    message.setArguments(args);
    // Asynchronous, so the caller can keep running the event loop that lets the service answer;
    // the call gives up after 5000 ms.
    return bus.asyncCall(message, 5000);
}

QString TestMpris::client(const QStringList &args, int *exitCode)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    process.setProcessEnvironment(env);
    // --player limits playerctl to our service's bus name, so only this service receives the
    // commands.
    process.start(QStringLiteral("playerctl"), QStringList {QStringLiteral("--player=zentrova_media")} + args);
    // Our service answers from this thread's event loop while the client waits.
    QEventLoop loop;
    connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A 10 s limit; a client still running then is reported with exit code -1.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // If the process failed to start or has already finished, there is nothing to wait for.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (exitCode)
        *exitCode = process.state() == QProcess::NotRunning ? process.exitCode() : -1;
    // Trimmed, so commands that print nothing give an empty string, which equals the rows' none.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void TestMpris::clientDrivesThePlayer_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("calls");
    // An empty QString, the expected output of every command that prints nothing.
    const QString none;
    QTest::newRow("status") << QStringList {"status"} << "Playing" << QStringList {};
    QTest::newRow("pause") << QStringList {"pause"} << none << QStringList {"pause"};
    QTest::newRow("play-pause while playing") << QStringList {"play-pause"} << none << QStringList {"pause"};
    QTest::newRow("stop") << QStringList {"stop"} << none << QStringList {"stop"};
    QTest::newRow("next") << QStringList {"next"} << none << QStringList {"next"};
    // m_canPrevious is false, so the service must not pass the command on.
    QTest::newRow("previous at the first file") << QStringList {"previous"} << none << QStringList {};
    QTest::newRow("position to 10 s") << QStringList {"position", "10"} << none << QStringList {"seekTo 10000000"};
    // 30 s plus 5 s gives 35 s, seekTo 35000000.
    QTest::newRow("forward 5 s") << QStringList {"position", "5+"} << none << QStringList {"seekTo 35000000"};
    // 30 s minus 60 s would be -30 s; the service is expected to clamp that to 0.
    QTest::newRow("back past the start") << QStringList {"position", "60-"} << none << QStringList {"seekTo 0"};
    // 9999 s lies beyond the 200 s track, and the expected result is no call at all.
    QTest::newRow("position past the end") << QStringList {"position", "9999"} << none << QStringList {};
    // 30 s plus 500 s is 530 s, past the 200 s end, which is expected to become a next.
    QTest::newRow("forward past the end goes next") << QStringList {"position", "500+"} << none << QStringList {"next"};
    // 30 s printed with four decimals; the test only checks the start (see below).
    QTest::newRow("read position") << QStringList {"position"} << "30.0000" << QStringList {};
    QTest::newRow("volume") << QStringList {"volume", "0.5"} << none << QStringList {"volume 0.5"};
    // 3 is expected to be clamped to the top of the range, 1.
    QTest::newRow("volume above 1") << QStringList {"volume", "3"} << none << QStringList {"volume 1"};
    QTest::newRow("title and artist") << QStringList {"metadata", "--format", "{{title}} by {{artist}} on {{album}}"}
                                      << "Song One by The Band on First Album" << QStringList {};
    QTest::newRow("length") << QStringList {"metadata", "mpris:length"} << "200000000" << QStringList {};
    // The space in the file name is percent-encoded as %20 in the URL.
    QTest::newRow("url") << QStringList {"metadata", "xesam:url"} << "file:///m/Song%20One.flac" << QStringList {};
    QTest::newRow("art") << QStringList {"metadata", "mpris:artUrl"} << "file:///tmp/cover.png" << QStringList {};
}

void TestMpris::clientDrivesThePlayer()
{
    QFETCH(QStringList, args);
    QFETCH(QString, output);
    QFETCH(QStringList, calls);
    const QString said = client(args);
    // playerctl carries a playing position forward by the microseconds it waited.
    if (QByteArray(QTest::currentDataTag()) == "read position")
        QVERIFY2(said.startsWith(output), qPrintable(said));
    else
        QCOMPARE(said, output);
    // Compared for every row, including the read-only ones, which must call nothing.
    QCOMPARE(m_player->calls, calls);
}

void TestMpris::openUri_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("opened");
    // Only the local file is expected to reach the open hook; the other rows must fail with
    // NotSupported and leave m_opened empty.
    QTest::newRow("local file") << "file:///home/u/film.mkv" << true;
    QTest::newRow("web address") << "https://example.org/film.mkv" << false;
    QTest::newRow("ssh") << "sftp://host/film.mkv" << false;
    QTest::newRow("nonsense") << "::::" << false;
}

// OpenUri is called directly: playerctl's own "open" resolves names itself first.
void TestMpris::openUri()
{
    QFETCH(QString, uri);
    QFETCH(bool, opened);
    QDBusPendingCall call = callService(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("OpenUri"),
                                        {uri});
    QDBusPendingCallWatcher watcher(call);
    // The spy's wait runs the event loop, so the service on this same thread can answer the call.
    QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
    QVERIFY(done.wait(5000));
    // Success and failure are checked both ways: an accepted URI must not produce an error and a
    // refused one must.
    QCOMPARE(call.isError(), !opened);
    if (!opened)
        QCOMPARE(call.error().type(), QDBusError::NotSupported);
    QCOMPARE(m_opened.size(), opened ? 1 : 0);
}

// The suite build (run by the ".suite" test) names itself.
void TestMpris::namesItself()
{
    // The expected names depend on this environment variable, so the same test passes in both
    // builds.
    const bool suite = qgetenv("ZENTROVA_MEDIA_APP_ID") == "com.zentrova.moxtrel.studio";
    const QStringList expected = suite ? QStringList {"Moxtrel", "com.zentrova.moxtrel.studio"}
                                       : QStringList {"Zentrova Media", "com.zentrova.media"};
    QStringList names;
    for (const char *property : {"Identity", "DesktopEntry"}) {
        QDBusPendingCall call = callService(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                            {QStringLiteral("org.mpris.MediaPlayer2"), QLatin1String(property)});
        // Polls while running the event loop; a blocking wait here would keep the service from
        // answering.
        QTRY_VERIFY(call.isFinished());
        QVERIFY(!call.isError());
        // Properties.Get returns the value wrapped in a D-Bus variant, which is unwrapped twice to
        // reach the string.
        names << call.reply().arguments().value(0).value<QDBusVariant>().variant().toString();
    }
    QCOMPARE(names, expected);
}

void TestMpris::withoutAPlayer()
{
    // With no player the service must answer on its own: status reads Stopped and next does
    // nothing.
    m_service->setPlayer(nullptr);
    QCOMPARE(client({QStringLiteral("status")}), QStringLiteral("Stopped"));
    QCOMPARE(client({QStringLiteral("next")}), QString());
    // The detached player must receive none of the commands.
    QVERIFY(m_player->calls.isEmpty());
    // Quit reaches the application's hook.
    QDBusPendingCall call = callService(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"), {});
    QDBusPendingCallWatcher watcher(call);
    QSignalSpy done(&watcher, &QDBusPendingCallWatcher::finished);
    QVERIFY(done.wait(5000));
    QCOMPARE(m_quits, 1);
}

// Clients learn of a change from PropertiesChanged, with only what changed in it.
void TestMpris::changesAreAnnounced()
{
    // A separate connection, so the signals are seen as any other client on the bus would see
    // them; an empty service name matches any sender.
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("listener"));
    Listener listener;
    QVERIFY(bus.connect(QString(), QStringLiteral("/org/mpris/MediaPlayer2"),
                        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                        &listener, SLOT(changed(QString, QVariantMap, QStringList))));
    // If this first refresh sent a signal, the count below would reach 2 and the test would fail.
    m_service->refresh();  // nothing changed: nothing said
    m_player->m_status = MprisPlayer::Status::paused;
    m_service->refresh();
    QTRY_COMPARE(listener.changes.size(), 1);
    // Only the changed property appears, so unchanged ones such as the position must be left out.
    QCOMPARE(listener.changes.first().keys(), QStringList {QStringLiteral("PlaybackStatus")});
    QCOMPARE(listener.changes.first().value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
    // The new status is also what a client reads afterwards.
    QCOMPARE(client({QStringLiteral("status")}), QStringLiteral("Paused"));
    QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
}

void TestMpris::seekedIsSignalled()
{
    // playerctl --follow keeps running and prints a line for each position change it learns of.
    QProcess follower;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    follower.setProcessEnvironment(env);
    // Line-buffered: a pipe would hold playerctl's output until it ends.
    follower.start(QStringLiteral("stdbuf"),
                   {QStringLiteral("-oL"), QStringLiteral("playerctl"), QStringLiteral("--player=zentrova_media"),
                    QStringLiteral("--follow"), QStringLiteral("position")});
    QVERIFY(follower.waitForStarted());
    QTest::qWait(500);  // the follower subscribes before the jump
    // The position is set before Seeked is sent, so a follower that reads Position back also gets
    // 42 s.
    m_player->m_position = 42 * second;
    m_service->seeked(42 * second);
    QByteArray said;
    // Each read drains the pipe, so the output is collected across polls until 42 s appears as
    // "42.0000".
    QTRY_VERIFY_WITH_TIMEOUT((said += follower.readAllStandardOutput()).contains("42.0000"), 5000);
    // --follow never exits on its own, so the process is killed and then reaped.
    follower.kill();
    follower.waitForFinished();
}

QTEST_GUILESS_MAIN(TestMpris)
#include "tst_mpris.moc"
