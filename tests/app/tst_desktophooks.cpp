// What the players and the converter's queue ask of the desktop: the screen kept on,
// suspend held off, a notification at the end. Real models and conversions, on a
// private bus with a real notification server (dunst) and a recording logind.
#include "app/ConversionHold.h"
#include "app/ConversionNotices.h"
#include "app/QueueProgress.h"
#include "app/ScreenAwake.h"
#include "converter/ConverterModel.h"
#include "core/MediaApp.h"
#include "core/Preferences.h"
#include "platform/DesktopInhibitor.h"
#include "platform/DesktopNotifications.h"
#include "platform/LauncherEntry.h"
#include "player/MediaPlayerModel.h"

#include "support/DesktopSession.h"
#include "support/InhibitStandIns.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Every test builds its own private session, inhibitor and models, so nothing held by one test
// function carries into the next; only the home, the preferences and the sound file are shared.
class TestDesktopHooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // calls is checked with first() and last(), so it is emptied before each test function to hold
    // only that test's requests.
    void init() { calls.clear(); }
    void screenAwake_data();
    void screenAwake();
    void closingThePlayerLetsGo();
    void conversionHold_data();
    void conversionHold();
    void noticeText_data();
    void noticeText();
    void conversionNotice_data();
    void conversionNotice();
    void queueProgressOnTheLauncher();

public slots:
    // Receives every LauncherEntry Update signal heard on the session's peer connection and
    // records it in m_heard.
    void launcherUpdate(const QString &uri, const QVariantMap &properties);

private:
    // Points at queueProgressOnTheLauncher's local list only while that test runs; null otherwise,
    // so Updates arriving at any other time are dropped.
    QStringList *m_heard = nullptr;
    // A model converting `good` sound files and `bad` ones that are no sound at all.
    std::unique_ptr<ConverterModel> queue(int good, int bad);

    std::unique_ptr<TestSupport::TempHome> m_home;
    std::unique_ptr<Preferences> m_prefs;
    QString m_sound;
};

void TestDesktopHooks::initTestCase()
{
    m_home = std::make_unique<TestSupport::TempHome>();
    m_prefs = std::make_unique<Preferences>(m_home->path() + QStringLiteral("/prefs.json"));
    // A two-second 440 Hz sine wave, copied into each queue as its good files; makeMedia returning
    // an empty path counts as failure.
    m_sound = TestSupport::makeMedia(m_home->path() + QStringLiteral("/tone.wav"),
                                     {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                      QStringLiteral("sine=frequency=440:d=2")});
    QVERIFY(!m_sound.isEmpty());
}

std::unique_ptr<ConverterModel> TestDesktopHooks::queue(int good, int bad)
{
    // The counter survives across calls and data rows, so each queue gets a fresh folder (run1,
    // run2, …) and its outputs never meet earlier ones.
    static int run = 0;
    const QString dir = m_home->path() + QStringLiteral("/run%1").arg(++run);
    QDir().mkpath(dir);
    QStringList files;
    for (int i = 0; i < good; ++i) {
        files << dir + QStringLiteral("/Song %1.wav").arg(i + 1);
        QFile::copy(m_sound, files.last());
    }
    for (int i = 0; i < bad; ++i) {
        files << dir + QStringLiteral("/Broken %1.wav").arg(i + 1);
        QFile broken(files.last());
        // Named .wav but holding plain text, so their conversions fail; conversionNotice relies on
        // the name "Broken 1.wav".
        if (broken.open(QIODevice::WriteOnly))
            broken.write("this is no sound");
    }
    auto model = std::make_unique<ConverterModel>(*m_prefs);
    // With FLAC audio, every good file ends as a .flac file, which conversionNotice checks.
    model->setChoice(QStringLiteral("flac"), ConvertKind::audio);
    // Callers wait with QTRY_COMPARE on items().size() before using the model, so the files are
    // not taken as in the list the moment add returns.
    model->add(files);
    return model;
}

void TestDesktopHooks::screenAwake_data()
{
    QTest::addColumn<QStringList>("players");  // "<kind> <playing|paused|slideshow>" each
    QTest::addColumn<QString>("reason");  // empty: the screen may go idle

    // Only a playing video or a slideshow keeps the screen on; sound alone, a still picture or a
    // paused video asks nothing.
    QTest::newRow("a video playing") << QStringList {"video playing"} << "Playing a video";
    QTest::newRow("a video paused") << QStringList {"video paused"} << "";
    QTest::newRow("a song playing") << QStringList {"audio playing"} << "";
    QTest::newRow("a picture") << QStringList {"image paused"} << "";
    QTest::newRow("a slideshow") << QStringList {"image slideshow"} << "Showing a slideshow";
    QTest::newRow("one of two videos playing") << QStringList {"video paused", "video playing"} << "Playing a video";
    QTest::newRow("a song and a paused video") << QStringList {"audio playing", "video paused"} << "";
}

void TestDesktopHooks::screenAwake()
{
    QFETCH(QStringList, players);
    QFETCH(QString, reason);

    DesktopSession session(false, false);
    QVERIFY(session.ok());
    QDBusConnection services = session.peer();
    FakeScreenSaver screenSaver;
    QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                    QDBusConnection::ExportAllSlots));
    QVERIFY(services.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    DesktopInhibitor inhibitor(DesktopInhibitor::What::idle, session.bus(), session.bus());
    ScreenAwake awake(inhibitor);

    // Every player starts out as a playing video, then takes its state: what was held
    // for the start must be let go where the end state needs nothing.
    std::vector<std::unique_ptr<MediaPlayerModel>> models;
    for (qsizetype i = 0; i < players.size(); ++i) {
        models.push_back(std::make_unique<MediaPlayerModel>());
        MediaPlayerModel &model = *models.back();
        model.setKind(PlayerMediaKind::video);
        model.setPlaying(true);
        awake.watch(&model);
    }
    // The start state must have reached the screen-saver route before the states change, so every
    // expectation below is about calls on that route.
    QTRY_COMPARE(inhibitor.route(), DesktopInhibitor::Route::screenSaver);
    for (std::size_t i = 0; i < models.size(); ++i) {
        const QString kind = players[int(i)].section(QLatin1Char(' '), 0, 0);
        // Section 1 with no end takes everything after the first space, i.e. the state.
        const QString state = players[int(i)].section(QLatin1Char(' '), 1);
        // playerMediaKind gives an optional; the data rows name only kinds it knows, so it is
        // dereferenced unchecked.
        models[i]->setKind(*playerMediaKind(kind));
        models[i]->setPlaying(state == QLatin1String("playing"));
        models[i]->setSlideshow(state == QLatin1String("slideshow"));
    }
    const QString name = MediaApp::name();
    if (reason.isEmpty()) {
        QTRY_VERIFY(!inhibitor.held());
        QTRY_COMPARE(calls.last(), QStringLiteral("screensaver uninhibit 41"));
    } else {
        QTRY_COMPARE(inhibitor.reason(), reason);
        // With a video still playing, the hold taken at the start already has the right reason, so
        // the inhibit stays the last call. With a slideshow the reason changes, and the last call
        // is the release of the old hold, so the new hold is taken before the old one goes.
        QTRY_COMPARE(calls.last(), reason == QLatin1String("Playing a video")
                                       ? QStringLiteral("screensaver inhibit %1: Playing a video -> 41").arg(name)
                                       : QStringLiteral("screensaver uninhibit 41"));
        QCOMPARE(inhibitor.route(), DesktopInhibitor::Route::screenSaver);
    }
}

void TestDesktopHooks::closingThePlayerLetsGo()
{
    DesktopSession session(false, false);
    QVERIFY(session.ok());
    DesktopInhibitor inhibitor(DesktopInhibitor::What::idle, session.bus(), session.bus());
    ScreenAwake awake(inhibitor);
    auto song = std::make_unique<MediaPlayerModel>();
    song->setKind(PlayerMediaKind::audio);
    song->setPlaying(true);
    auto film = std::make_unique<MediaPlayerModel>();
    film->setKind(PlayerMediaKind::video);
    film->setPlaying(true);
    awake.watch(song.get());
    awake.watch(film.get());
    // Watching twice must count once; otherwise destroying film below could leave a hold behind.
    awake.watch(film.get());  // once is enough
    QTRY_VERIFY(inhibitor.held());
    // Only the model is destroyed, with no state change, so the hold must go because of the
    // destruction alone.
    film.reset();  // its window closed
    QTRY_VERIFY(!inhibitor.held());
    // song is still watched: once it becomes a playing video it takes a hold with the video
    // reason.
    song->setKind(PlayerMediaKind::video);  // the other window goes on following
    QTRY_COMPARE(inhibitor.reason(), QStringLiteral("Playing a video"));
}

void TestDesktopHooks::conversionHold_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("held to the end of the queue") << false;
    QTest::newRow("stopped") << true;
}

void TestDesktopHooks::conversionHold()
{
    QFETCH(bool, stop);

    DesktopSession session(false, false);
    QVERIFY(session.ok());
    QDBusConnection services = session.peer();
    FakeLogin login;
    QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/login1"), &login, QDBusConnection::ExportAllSlots));
    QVERIFY(services.registerService(QStringLiteral("org.freedesktop.login1")));
    DesktopInhibitor inhibitor(DesktopInhibitor::What::suspend, session.bus(), session.bus());

    const std::unique_ptr<ConverterModel> model = queue(3, 0);
    QTRY_COMPARE(model->items().size(), 3);
    ConversionHold hold(*model, inhibitor);
    // Building the hold alone takes nothing; only convertAll does.
    QVERIFY(!inhibitor.held());
    model->convertAll();
    QTRY_VERIFY(!calls.isEmpty());
    // The first request counts all three files left and uses block mode on sleep.
    QCOMPARE(calls.first(),
             QStringLiteral("login inhibit sleep %1: Converting 3 files block").arg(MediaApp::name()));
    if (stop)
        model->cancelAll();
    QTRY_VERIFY_WITH_TIMEOUT(!model->isBusy(), 60000);
    QTRY_VERIFY(!inhibitor.held());
    // Every hold taken on the way (one a count of files left) was let go.
    QTRY_VERIFY(std::all_of(login.readEnds.cbegin(), login.readEnds.cend(), writeEndClosed));
    for (const QString &call : std::as_const(calls))
        QVERIFY2(call.contains(QRegularExpression(QStringLiteral(": Converting [123] files? block$"))), qPrintable(call));
}

void TestDesktopHooks::noticeText_data()
{
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QStringList>("text");

    const QString ready = QStringLiteral("Conversion finished");
    // One file is named by its file name alone, several are counted. Any success offers "Show in
    // Files"; only failures offer "Show Converter".
    QTest::newRow("one converted") << QStringList {"/m/Song.flac"} << QStringList {}
                                   << QStringList {ready, "“Song.flac” is ready.", "Show in Files"};
    QTest::newRow("three converted") << QStringList {"/m/a.flac", "/m/b.flac", "/m/c.flac"} << QStringList {}
                                     << QStringList {ready, "3 files converted.", "Show in Files"};
    QTest::newRow("one failed") << QStringList {} << QStringList {"/m/Broken.wav"}
                                << QStringList {"Conversion failed", "“Broken.wav” couldn't be converted.",
                                                "Show Converter"};
    QTest::newRow("two failed") << QStringList {} << QStringList {"/m/a.wav", "/m/b.wav"}
                                << QStringList {"Conversion failed", "2 files couldn't be converted.", "Show Converter"};
    QTest::newRow("some of each") << QStringList {"/m/a.flac", "/m/b.flac"} << QStringList {"/m/c.wav"}
                                  << QStringList {"Conversion finished with errors", "2 converted, 1 failed.",
                                                  "Show in Files"};
}

void TestDesktopHooks::noticeText()
{
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, failed);
    QFETCH(QStringList, text);
    const ConversionNotices::Text said = ConversionNotices::text(outputs, failed);
    QCOMPARE((QStringList {said.title, said.body, said.action}), text);
}

void TestDesktopHooks::conversionNotice_data()
{
    QTest::addColumn<bool>("inFront");
    QTest::addColumn<int>("good");
    QTest::addColumn<int>("bad");
    QTest::addColumn<QString>("body");  // empty: no notification

    QTest::newRow("window out of sight, some failed") << false << 2 << 1 << "2 converted, 1 failed.";
    // With one failure and nothing converted, the failed file is named by queue's naming, "Broken
    // 1.wav".
    QTest::newRow("window out of sight, all failed") << false << 0 << 1 << "“Broken 1.wav” couldn't be converted.";
    QTest::newRow("window in front") << true << 2 << 1 << "";
}

void TestDesktopHooks::conversionNotice()
{
    QFETCH(bool, inFront);
    QFETCH(int, good);
    QFETCH(int, bad);
    QFETCH(QString, body);

    DesktopSession session(false, true);
    QVERIFY(session.ok());
    // A real dunst is started, and the test waits until it owns its name so the notifications
    // object finds the server.
    QVERIFY(session.start(QStringLiteral("dunst")));
    QVERIFY(session.waitForName(QStringLiteral("org.freedesktop.Notifications")));
    DesktopNotifications notifications(session.bus(), DesktopNotifications::Route::server);
    QSignalSpy shown(&notifications, &DesktopNotifications::shown);

    const std::unique_ptr<ConverterModel> model = queue(good, bad);
    QTRY_COMPARE(model->items().size(), good + bad);
    QStringList shownFiles;
    int converterShown = 0;
    ConversionNotices notices(*model, notifications,
                              {[inFront] { return inFront; }, [&](const QString &path) { shownFiles << path; },
                               [&] { ++converterShown; }});
    model->convertAll();
    // Waiting for busy first keeps the wait for not busy from passing before the queue has
    // started.
    QTRY_VERIFY(model->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!model->isBusy(), 60000);
    if (body.isEmpty()) {
        QTest::qWait(200);  // the end is looked at on a later turn
        QCOMPARE(shown.count(), 0);
        return;
    }
    QTRY_COMPARE(shown.count(), 1);
    // The second argument of shown is the route the notification took.
    QCOMPARE(shown.first().at(1).value<DesktopNotifications::Route>(), DesktopNotifications::Route::server);
    QCOMPARE(session.run(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")}).trimmed(),
             QByteArray("1"));
    // Triggers the notification's action through dunst. With any file converted it must open one
    // existing .flac file; with none it must open the converter.
    QVERIFY(!session.run(QStringLiteral("dunstctl"), {QStringLiteral("action"), QStringLiteral("0")}).isNull());
    if (good > 0) {
        QTRY_COMPARE(shownFiles.size(), 1);
        QVERIFY2(QFileInfo(shownFiles.first()).isFile(), qPrintable(shownFiles.first()));
        QVERIFY(shownFiles.first().endsWith(QLatin1String(".flac")));
        QCOMPARE(converterShown, 0);
    } else {
        QTRY_COMPARE(converterShown, 1);
        QVERIFY(shownFiles.isEmpty());
    }
    // close-all moves the shown notification into dunst's history, where its body and the
    // application's name are then looked for.
    session.run(QStringLiteral("dunstctl"), {QStringLiteral("close-all")});
    const QByteArray history = session.run(QStringLiteral("dunstctl"), {QStringLiteral("history")});
    QVERIFY2(history.contains(body.toUtf8()), history.constData());
    QVERIFY(history.contains(MediaApp::name().toUtf8()));
}

void TestDesktopHooks::queueProgressOnTheLauncher()
{
    DesktopSession session(false, false);
    QVERIFY(session.ok());
    QStringList heard;  // the progress each Update said, "hidden" when none
    QDBusConnection dock = session.peer();
    // An empty service and path hear Update from any sender on the peer connection.
    QVERIFY(dock.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                         QStringLiteral("Update"), this, SLOT(launcherUpdate(QString, QVariantMap))));
    m_heard = &heard;

    const std::unique_ptr<ConverterModel> model = queue(3, 0);
    QTRY_COMPARE(model->items().size(), 3);
    QueueProgress progress(*model);
    LauncherEntry launcher(session.bus());
    QList<std::optional<double>> seen;
    // Each change is both recorded in seen and forwarded to the launcher, so heard follows seen.
    connect(&progress, &QueueProgress::changed, this, [&] {
        seen << progress.fraction();
        launcher.setProgress(progress.fraction());
    });
    // Nothing is reported before the queue starts.
    QCOMPARE(progress.fraction(), std::nullopt);
    model->convertAll();
    QTRY_VERIFY(!seen.isEmpty());
    QCOMPARE(progress.left(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!model->isBusy(), 60000);
    // The last change reports no fraction once the queue is done, which the launcher shows as
    // "hidden".
    QTRY_COMPARE(seen.last(), std::nullopt);
    QCOMPARE(progress.left(), 0);
    // From the start to the end, never back; a third done once the first file ended.
    double last = -1;
    bool thirdDone = false;
    // The last entry is skipped: it is the nullopt checked above.
    for (qsizetype i = 0; i + 1 < seen.size(); ++i) {
        QVERIFY(seen[i].has_value());
        QVERIFY2(*seen[i] >= last && *seen[i] <= 1.0, qPrintable(QString::number(*seen[i])));
        last = *seen[i];
        // With three files of the same length, 1/3 is reached once the first file has ended.
        thirdDone = thirdDone || last >= 1.0 / 3;
    }
    QVERIFY(thirdDone);
    QTRY_COMPARE(heard.last(), QStringLiteral("hidden"));
    // At least one Update with visible progress, then the final "hidden".
    QVERIFY(heard.size() >= 2);
    // Reset before heard leaves scope, so a late Update never writes into a list that is gone.
    m_heard = nullptr;
}

void TestDesktopHooks::launcherUpdate(const QString &, const QVariantMap &properties)
{
    if (m_heard)
        *m_heard << (properties.value(QStringLiteral("progress-visible")).toBool()
                         ? QString::number(properties.value(QStringLiteral("progress")).toDouble())
                         : QStringLiteral("hidden"));
}

QTEST_GUILESS_MAIN(TestDesktopHooks)
#include "tst_desktophooks.moc"
