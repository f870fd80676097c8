/*
 * Drives MediaPlayerController directly against recording stages, with the real engine, transcoder
 * and loopback stream server, over media that ffmpeg writes once in initTestCase. Each test builds
 * a controller through controllerFor or the registry, calls start(), waits for itemStarted, then
 * checks the model's index, toast, failure and preparing texts, the engine's position and URL, and
 * what the stage was asked to show. Before every test, init restores the conversion switch,
 * empties the history and clears the stored end action, resume and slide settings and positions,
 * so data rows cannot leak into each other. services() shortens the timers so that hiding and
 * slideshow steps fit inside short waits.
 */
#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "log/Log.h"
#include "media/MediaFile.h"
#include "player/MediaPlayer.h"
#include "player/MediaPlayerController.h"
#include "player/MediaPlayerModel.h"
#include "playback/MediaPlayerSettings.h"
#include "playback/PlayerAudioEffects.h"
#include "playback/PlayerEngine.h"
#include "player/PlayerHistory.h"
#include "support/FakeStage.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// One recorded history note: the entry's key, plus the seconds and duration it was given.
struct Note
{
    QString key;
    double seconds;
    double duration;
};

class RecordingHistory : public PlayerHistory
{
public:
    // Appended on each note call, in order; init empties it so counts belong to one test.
    QList<Note> notes;
    void note(const MediaEntry &entry, double seconds, double duration) override
    {
        notes.append({entry.key, seconds, duration});
    }
};

} // namespace

// The controller against a recording stage, with the real engine (audio to a
// fakesink), the real transcoder and the loopback stream server, on media made by
// ffmpeg in a temporary home.
class TestMediaPlayerController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::TempHome> m_home;
    QString m_clips, m_pictures, m_long, m_undecodable, m_text;
    RecordingHistory m_history;
    // Read by conversionAvailable on every call; textNamedMp4Fails sets it for each row.
    bool m_conversion = true;
    // Keeps registry stages alive, because windows receive only raw pointers.
    QList<std::shared_ptr<FakeStage>> m_stages;

    MediaPlayerController::Services services()
    {
        MediaPlayerController::Services s = MediaPlayerController::Services::standard();
        s.makeEngine = [](std::shared_ptr<PlayerAudioEffects> effects) {
            auto engine = std::make_unique<PlayerEngine>(std::move(effects));
            // Audio goes to a fakesink, so playback needs no sound device.
            engine->setAudioSinkFactory("fakesink");
            return engine;
        };
        s.conversionAvailable = [this] { return m_conversion; };
        s.history = &m_history;
        // A 200 ms hide delay lets controlsHideWhilePlaying see the controls gone after 600 ms.
        s.timing.hideControls = 200;
        s.timing.clearToast = 60000;  // toasts stay until the next one, so rows can read them
        s.timing.slideUnit = 50;       // player.slideSeconds 4 -> 0.2 s
        s.timing.resumePoll = 100;
        s.timing.resumeWait = 5000;
        return s;
    }

    // A registry whose windows are recording stages.
    std::unique_ptr<MediaPlayer> registry()
    {
        // The registry here is built from the services alone.
        auto player = std::make_unique<MediaPlayer>(services());
        player->setWindowFactory([this](MediaPlayerController *controller) {
            auto stage = std::make_shared<FakeStage>();
            // Closing the stage calls windowWillClose, the same way out a real window takes.
            stage->onClose = [controller] { controller->windowWillClose(); };
            m_stages.append(stage);
            return stage.get();
        });
        return player;
    }

    // Every path must be one MediaEntry::file returns an entry for, because its result is
    // dereferenced.
    std::unique_ptr<MediaPlayerController> controllerFor(const QList<QString> &paths, int index, FakeStage *stage)
    {
        QList<MediaEntry> entries;
        for (const QString &path : paths)
            entries.append(*MediaEntry::file(QUrl::fromLocalFile(path)));
        auto controller = std::make_unique<MediaPlayerController>(entries, index, services());
        controller->setStage(stage);
        return controller;
    }

    // Test picture at 10 frames a second with a keyframe each second and an 8000 Hz sine, cut to
    // the shorter stream.
    static QString clip(const QString &path, double seconds, const QString &size = QStringLiteral("160x120"))
    {
        return TestSupport::makeMedia(
            path, {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=10:d=%2").arg(size).arg(seconds), "-f",
                   "lavfi", "-i", QStringLiteral("sine=sample_rate=8000:d=%1").arg(seconds), "-c:v", "libx264",
                   "-preset", "ultrafast", "-g", "10", "-c:a", "aac", "-b:a", "16k", "-shortest"});
    }

    // Starts the long clip where it was left, at 1:40, and waits until it is there.
    bool startAtHundred(MediaPlayerController &controller)
    {
        // The resume table is keyed by path; 100 s is where start() should seek.
        Preferences::media().set(QStringLiteral("fx.player.resume"), QJsonObject{{m_long, 100.0}});
        controller.start();
        if (!waitStarted(controller))
            return false;
        // Pausing keeps the position from running past the resume point.
        controller.frameStep(0);
        // Anything within 1 s of 100 counts as arrived.
        return QTest::qWaitFor([&] { return std::abs(controller.player()->position() - 100) < 1; }, 10000);
    }

    static bool waitStarted(MediaPlayerController &controller, int timeoutMs = 20000)
    {
        // Only emissions after this line count, so itemStarted must arrive once control is back in
        // the event loop.
        QSignalSpy started(&controller, &MediaPlayerController::itemStarted);
        if (started.wait(timeoutMs))
            return true;
        // Explains a timeout with the failure text, the preparing text and the engine status,
        // which is -1 without an engine.
        qWarning("not started: failed \"%s\", preparing \"%s\", engine status %d",
                 qPrintable(controller.model()->failedText()), qPrintable(controller.model()->preparingText()),
                 controller.player() ? int(controller.player()->status()) : -1);
        return false;
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        const QString root = m_home->path();
        m_clips = root + QStringLiteral("/clips");
        m_pictures = root + QStringLiteral("/pictures");
        QDir().mkpath(m_clips);
        QDir().mkpath(m_pictures);
        // Three one-second clips; the expected order clip 1, clip 2, clip 10 is a natural sort,
        // where plain text order would put clip 10 second.
        for (const char *name : {"clip 1.mp4", "clip 2.mp4", "clip 10.mp4"})
            QVERIFY(!clip(m_clips + u'/' + QLatin1String(name), 1).isEmpty());
        // Not media, so folder listings must skip it.
        QFile notes(m_clips + QStringLiteral("/notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not media\n");
        notes.close();
        // Single-frame 320x240 pictures for the slideshow and trash tests.
        for (const char *name : {"a.png", "b.png", "c.png"})
            QVERIFY(!TestSupport::makeMedia(m_pictures + u'/' + QLatin1String(name),
                                            {"-f", "lavfi", "-i", "testsrc=size=320x240:d=1", "-frames:v", "1"})
                         .isEmpty());

        // Ten minutes at one frame a second: long enough for resume positions.
        QDir().mkpath(root + QStringLiteral("/long"));
        // A keyframe on every one-second frame lets seeks land on whole seconds.
        m_long = TestSupport::makeMedia(root + QStringLiteral("/long/film.mp4"),
                                        {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1:d=600", "-c:v", "libx264",
                                         "-preset", "ultrafast", "-g", "1"});
        QVERIFY(!m_long.isEmpty());

        QDir().mkpath(root + QStringLiteral("/other"));

        // An MP4 whose video sample entry carries a type the player's demuxer does
        // not know, while ffmpeg still reads the H.264 inside.
        const QString plain = TestSupport::makeMedia(
            root + QStringLiteral("/plain.mp4"),
            {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:d=12", "-c:v", "libx264", "-preset", "ultrafast"});
        QVERIFY(!plain.isEmpty());
        QFile source(plain);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        // The first avc1 after stsd is renamed DAVC in place; indexOf returns -1 when there is no
        // match, which the check rejects.
        const qsizetype entry = bytes.indexOf("avc1", bytes.indexOf("stsd"));
        QVERIFY(entry > 0);
        bytes.replace(entry, 4, "DAVC");
        // The edited copy is saved separately, leaving plain.mp4 untouched.
        m_undecodable = root + QStringLiteral("/other/undecodable.mp4");
        QFile damaged(m_undecodable);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(bytes);
        damaged.close();

        // Plain text under an .mp4 name, for the failure rows.
        m_text = root + QStringLiteral("/other/letter.mp4");
        QFile text(m_text);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Dear reader, this is not a movie.\n");
    }

    // Dropping the home removes every generated file.
    void cleanupTestCase() { m_home.reset(); }

    void init()
    {
        // Conversion back on and history empty, whatever the last row did.
        m_conversion = true;
        m_history.notes.clear();
        // Forgets the end action, the resume switch and the slide length, so rows that set none
        // get the defaults.
        for (const char *name : {"player.endAction", "player.resume", "player.slideSeconds"})
            WindowsSettings::shared().remove(QString::fromLatin1(name));
        // With no stored positions, a start begins at 0 unless the test stores one first.
        Preferences::media().remove(QStringLiteral("fx.player.resume"));
    }

    // Opening notes.txt leaves no controller. Opening clip 2 lists all three clips in natural
    // order at index 1, titles the window and shows the player. Closing removes the controller,
    // two changes in all, and notes clip 2 once in history.
    void openListsSiblings()
    {
        auto player = registry();
        QSignalSpy changed(player.get(), &MediaPlayer::controllersChanged);
        player->open(QUrl::fromLocalFile(m_clips + QStringLiteral("/notes.txt")));
        QVERIFY(player->controllers().isEmpty());

        player->open(QUrl::fromLocalFile(m_clips + QStringLiteral("/clip 2.mp4")));
        QCOMPARE(player->controllers().size(), 1);
        // The last five log lines must mention that a video was opened.
        QVERIFY(Log::tail(5).join(u'\n').contains(QLatin1String("Media player opened a video file")));
        MediaPlayerController *controller = player->controllers().first();
        QStringList names;
        for (const MediaEntry &entry : controller->model()->files())
            names << entry.name;
        QCOMPARE(names, (QStringList{"clip 1.mp4", "clip 2.mp4", "clip 10.mp4"}));
        QCOMPARE(controller->model()->index(), 1);
        QCOMPARE(controller->model()->position(), QStringLiteral("2 of 3"));
        QCOMPARE(m_stages.last()->title, QStringLiteral("clip 2.mp4"));
        QCOMPARE(m_stages.last()->subtitle, QStringLiteral("2 of 3"));
        QVERIFY(waitStarted(*controller));
        QVERIFY(m_stages.last()->calls.contains(QStringLiteral("show player")));

        // The removal can come after closeWindow returns, hence QTRY.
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
        // Index 1 is past the end of a one-entry list and -1 is before its start; neither opens
        // anything.
        player->open(QList<MediaEntry>{*entry}, 1);
        player->open(QList<MediaEntry>{*entry}, -1);
        QVERIFY(player->controllers().isEmpty());
    }

    void stepToasts_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("by");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("message");
        // Rows: back from 0 stays at 0 with a first-file toast, and on from 2 stays at 2 with a
        // last-file toast. Two on from 0 reaches 2 and shows no toast, because it crosses no end.
        QTest::newRow("back from the first") << 0 << -1 << 0 << "First file in this folder";
        QTest::newRow("on from the last") << 2 << 1 << 2 << "Last file in this folder";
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
        // The index and toast are checked as soon as step returns, before the new item has
        // started.
        controller->step(by);
        QCOMPARE(controller->model()->index(), index);
        QCOMPARE(controller->model()->toastText(), message);
        QVERIFY(waitStarted(*controller));
    }

    void endActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");  // after the end
        QTest::addColumn<bool>("playing");
        // Rows: next on item 1 of two stays at 1 and stops. Next from 0 moves to 1 and plays, and
        // an unknown value such as shuffle acts the same. Stop stays at 0 paused, and repeat on a
        // single item stays at 0 and plays again.
        QTest::newRow("next on the last stops") << "next" << 1 << 2 << 1 << false;
        QTest::newRow("next goes on") << "next" << 0 << 2 << 1 << true;
        QTest::newRow("unknown acts as next") << "shuffle" << 0 << 2 << 1 << true;
        QTest::newRow("stop") << "stop" << 0 << 2 << 0 << false;
        QTest::newRow("repeat") << "repeat" << 0 << 1 << 0 << true;
    }

    void endActions()
    {
        QFETCH(QString, action);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(bool, playing);
        WindowsSettings::shared().set(QStringLiteral("player.endAction"), action);
        FakeStage stage;
        const QStringList all{m_clips + "/clip 1.mp4", m_clips + "/clip 2.mp4"};
        auto controller = controllerFor(all.mid(0, count), start, &stage);
        // The rate applies to every row, so each one-second clip ends in about half a second.
        controller->setRate(2);  // repeat must start over at the chosen speed
        controller->start();
        QVERIFY(waitStarted(*controller));
        // Kept to check that repeat reuses this engine and that endOfStream comes from the item
        // that ended.
        PlayerEngine *first = controller->player();
        QSignalSpy ended(first, &PlayerEngine::endOfStream);
        QVERIFY(ended.wait(15000));
        QCOMPARE(controller->model()->index(), index);
        // A new index means a new item, which must start before playing can be read.
        if (index != start)
            QVERIFY(waitStarted(*controller));
        QCOMPARE(controller->model()->playing(), playing);
        // Whenever playback stops at the end, the controls must be visible.
        if (!playing)
            QVERIFY(controller->model()->controlsVisible());
        if (action == QLatin1String("repeat")) {
            QCOMPARE(controller->player(), first);
            QCOMPARE(controller->player()->rate(), 2.0f);
            // A position back under 0.9 s of a 1 s clip shows that the clip started over.
            QTRY_VERIFY_WITH_TIMEOUT(controller->player()->position() < 0.9, 5000);
        }
    }

    // Starting on c.png at index 2, the slideshow wraps to a.png and then to b.png. Once it is
    // off, the index holds through 600 ms.
    void slideshowWrapsAround()
    {
        FakeStage stage;
        auto controller = controllerFor({m_pictures + "/a.png", m_pictures + "/b.png", m_pictures + "/c.png"}, 2,
                                        &stage);
        controller->start();
        // A picture is shown rather than played, so nothing plays until togglePlay starts the
        // slideshow.
        QTRY_VERIFY(stage.calls.contains(QStringLiteral("show picture")));
        // 320x240 is the size the pictures were made at.
        QCOMPARE(stage.image.size(), QSize(320, 240));
        QVERIFY(!stage.content.isEmpty());  // the window took the picture's shape
        QVERIFY(!controller->model()->playing());
        controller->togglePlay();  // on a picture: the slideshow
        QVERIFY(controller->model()->slideshow());
        QCOMPARE(controller->model()->toastText(), QStringLiteral("Slideshow on"));
        // Wraps from the last index 2 to 0 and then on to 1, each within 5 s; slideUnit at 50 ms
        // keeps the slides quick.
        QTRY_COMPARE_WITH_TIMEOUT(controller->model()->index(), 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(controller->model()->index(), 1, 5000);
        controller->toggleSlideshow();
        QCOMPARE(controller->model()->toastText(), QStringLiteral("Slideshow off"));
        const int at = controller->model()->index();
        // An unchanged index after 600 ms shows that no slide timer is still running.
        QTest::qWait(600);
        QCOMPARE(controller->model()->index(), at);
        QVERIFY(m_history.notes.isEmpty());  // pictures are not history
    }

    // A .png file whose content cannot be decoded must end with the picture failure text and a
    // request to show no image.
    void brokenPictureFails()
    {
        const QString path = m_home->path() + QStringLiteral("/pictures-broken/x.png");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG\r\n\x1a\n broken");
        file.close();
        FakeStage stage;
        auto controller = controllerFor({path}, 0, &stage);
        controller->start();
        // Loading finishes later, so the failure text is polled.
        QTRY_COMPARE(controller->model()->failedText(), QStringLiteral("This picture couldn't be opened."));
        QVERIFY(stage.calls.contains(QStringLiteral("show no image")));
    }

    void resumeSaving_data()
    {
        QTest::addColumn<double>("leaveAt");
        QTest::addColumn<double>("stored");  // -1: none
        // The film is 600 s. Leaving at 7 s replaces the stored 100 s. Leaving at 590 s (near the
        // end) or at 3 s (near the start) leaves no position at all, so the older 100 s is cleared
        // too.
        QTest::newRow("closed at 7 stores 7") << 7.0 << 7.0;
        QTest::newRow("closed at 9:50 stores nothing") << 590.0 << -1.0;
        QTest::newRow("closed at 3 stores nothing") << 3.0 << -1.0;
    }

    void resumeSaving()
    {
        QFETCH(double, leaveAt);
        QFETCH(double, stored);
        // An older 100 s that the rows storing nothing must clear.
        MediaPlayerSettings::saveResume(m_long, 100, 600);  // an older position
        // Resume is off during start so the film begins at 0, and back on before leaving so the
        // close is saved.
        WindowsSettings::shared().set(QStringLiteral("player.resume"), false);  // start at 0 this time
        FakeStage stage;
        auto controller = controllerFor({m_long}, 0, &stage);
        controller->start();
        QVERIFY(waitStarted(*controller));
        // The full 600 s length must be known before seeking near the end.
        QTRY_COMPARE(controller->model()->duration(), 600.0);
        WindowsSettings::shared().set(QStringLiteral("player.resume"), true);
        controller->frameStep(0);  // pause, so the position stays where sought
        controller->seekTo(leaveAt);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(controller->player()->position() - leaveAt) < 0.6, 10000);
        // Closing saves or clears the position and notes history once, with the 600 s duration.
        controller->windowWillClose();
        const auto position = MediaPlayerSettings::resumePosition(m_long);
        QCOMPARE(position.has_value(), stored > 0);
        if (position)
            QVERIFY2(std::abs(*position - stored) < 0.6, qPrintable(QString::number(*position)));
        QCOMPARE(m_history.notes.size(), 1);
        QCOMPARE(m_history.notes.first().duration, 600.0);
    }

    void resumesWhereLeft_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("message");
        // 100 s resumes there with a toast. 595 s is too near the 600 s end, so the film starts at
        // 0 with no toast.
        QTest::newRow("at 1:40") << 100.0 << "Resumed at 1:40";
        QTest::newRow("9:55 is too near the end") << 595.0 << "";
    }

    void resumesWhereLeft()
    {
        QFETCH(double, stored);
        QFETCH(QString, message);
        QJsonObject positions{{m_long, stored}};
        Preferences::media().set(QStringLiteral("fx.player.resume"), positions);
        FakeStage stage;
        auto controller = controllerFor({m_long}, 0, &stage);
        controller->start();
        QVERIFY(waitStarted(*controller));
        QCOMPARE(controller->model()->toastText(), message);
        const double expected = message.isEmpty() ? 0 : stored;
        // Within 3 s of the expected point, because the film keeps playing after the seek.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(controller->model()->current() - expected) < 3, 10000);
    }

    void seekByToasts_data()
    {
        QTest::addColumn<double>("by");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("target");
        // From 100 s: +10 reaches 110, and -10 reaches 90 with a true minus sign in the toast.
        // +1000 is held at 599.9, just under the 600 s end.
        QTest::newRow("forward") << 10.0 << "+10 s" << 110.0;
        QTest::newRow("back") << -10.0 << "\u221210 s" << 90.0;
        QTest::newRow("past the end") << 1000.0 << "+1000 s" << 599.9;
    }

    void seekByToasts()
    {
        QFETCH(double, by);
        QFETCH(QString, message);
        QFETCH(double, target);
        FakeStage stage;
        auto controller = controllerFor({m_long}, 0, &stage);
        QVERIFY(startAtHundred(*controller));
        controller->seekBy(by);
        QCOMPARE(controller->model()->toastText(), message);
        // The model's current value jumps to the target at once; the engine catches up to within
        // 1.1 s.
        QCOMPARE(controller->model()->current(), target);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(controller->player()->position() - target) < 1.1, 10000);
    }

    // Many drags: one coarse seek at a time, only the newest position waits, and the
    // release ends on an exact seek to the last position.
    void scrubbing()
    {
        FakeStage stage;
        auto controller = controllerFor({m_long}, 0, &stage);
        controller->start();
        QVERIFY(waitStarted(*controller));
        controller->beginScrub();
        QVERIFY(controller->scrubbing());
        // Drags to 20, 40 … 400. The first drag starts a coarse seek, and each later one only
        // replaces the waiting value, so 400 waits while current already shows it.
        for (int i = 1; i <= 20; ++i)
            controller->scrub(i * 20);
        QVERIFY(controller->seekInFlight());
        QCOMPARE(controller->pendingSeek(), std::optional<double>(400));
        QCOMPARE(controller->model()->current(), 400.0);
        // When the seek in flight lands, the waiting 400 is sought in turn, and then both clear.
        QTRY_VERIFY_WITH_TIMEOUT(!controller->seekInFlight() && !controller->pendingSeek(), 10000);
        // A last drag to 321 and a release leave nothing waiting; the exact seek lands within 0.6
        // s and playback resumes.
        controller->scrub(321);
        controller->endScrub();
        QVERIFY(!controller->scrubbing());
        QVERIFY(!controller->pendingSeek());
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(controller->player()->position() - 321) < 0.6, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(controller->model()->playing(), 5000);  // it was playing before
    }

    void scrollSeek_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<bool>("precise");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<double>("target");
        // From 100 s in a 600 s item; a trackpad point is 0.5 s, a wheel notch -5 s.
        QTest::newRow("wheel down") << 0.0 << -2.0 << false << false << 110.0;
        QTest::newRow("wheel up") << 0.0 << 2.0 << false << false << 90.0;
        QTest::newRow("trackpad natural") << 20.0 << 3.0 << true << true << 110.0;
        QTest::newRow("trackpad classic") << 20.0 << 3.0 << true << false << 90.0;
        QTest::newRow("never past the end") << 0.0 << -500.0 << false << false << 598.0;
    }

    void scrollSeek()
    {
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(bool, precise);
        QFETCH(bool, inverted);
        QFETCH(double, target);
        FakeStage stage;
        auto controller = controllerFor({m_long}, 0, &stage);
        QVERIFY(startAtHundred(*controller));
        // Current is pinned to exactly 100 so the targets do not depend on where the engine
        // landed.
        controller->model()->setCurrent(100);
        controller->scrollSeek(dx, dy, precise, inverted);
        QCOMPARE(controller->model()->current(), target);
        // The toast is the target's clock against the 10:00 length.
        QCOMPARE(controller->model()->toastText(), MediaPlayerController::clock(target) + QStringLiteral(" of 10:00"));
        // A scroll acts as a scrub that ends on its own.
        QVERIFY(controller->scrubbing());
        QTRY_VERIFY_WITH_TIMEOUT(!controller->scrubbing(), 5000);  // ends 0.3 s after the last event
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(controller->player()->position() - target) < 0.6, 10000);
    }

    void mkvPlaysThroughTranscoder_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("message");
        // H.264 with AAC is only rewrapped and shows no toast; VP8 with Vorbis is re-encoded and a
        // toast says so.
        QTest::newRow("H.264 and AAC are rewrapped") << "libx264" << "aac" << "";
        QTest::newRow("VP8 and Vorbis are re-encoded") << "libvpx" << "libvorbis" << "Converting as it plays";
    }

    void mkvPlaysThroughTranscoder()
    {
        QFETCH(QString, video);
        QFETCH(QString, audio);
        QFETCH(QString, message);
        const QString path = m_home->path() + QStringLiteral("/mkv/%1.mkv").arg(video);
        QDir().mkpath(m_home->path() + QStringLiteral("/mkv"));
        QVERIFY(!TestSupport::makeMedia(path, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:d=12", "-f", "lavfi",
                                               "-i", "sine=sample_rate=8000:d=12", "-c:v", video, "-c:a", audio,
                                               "-shortest"})
                     .isEmpty());
        FakeStage stage;
        auto controller = controllerFor({path}, 0, &stage);
        controller->start();
        // Right after start the MKV is still being prepared, and a transcoder already exists.
        QCOMPARE(controller->model()->preparingText(), QStringLiteral("Getting this MKV ready…"));
        QVERIFY(controller->transcoder());
        QVERIFY2(waitStarted(*controller, 60000), qPrintable(controller->model()->failedText() + u'|'
                                                             + (controller->player() ? controller->player()->errorString()
                                                                                     : QStringLiteral("no player"))));
        QVERIFY(controller->model()->preparingText().isEmpty());
        QCOMPARE(controller->model()->toastText(), message);
        // The engine plays the converted stream over http from the loopback server, not from the
        // file.
        const QUrl url = controller->player()->url();
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(controller->streamPlaylist());
        QVERIFY(controller->model()->effectsAvailable());  // the tap sees converted audio too
        QTRY_VERIFY_WITH_TIMEOUT(controller->model()->current() > 0.5, 15000);
        // The 12 s length survives conversion to within half a second.
        QVERIFY(std::abs(controller->model()->duration() - 12) < 0.5);
        QCOMPARE(controller->model()->failedText(), QString());
    }

    void undecodableMp4IsConverted()
    {
        FakeStage stage;
        auto controller = controllerFor({m_undecodable}, 0, &stage);
        // Asks for a 1.5 boost, but the film has no audio track, so both volume and gain end at
        // 1.0.
        controller->setVolume(1.5f, false);
        controller->start();
        QVERIFY(controller->player());
        QCOMPARE(controller->player()->url().scheme(), QStringLiteral("file"));  // tried directly first
        QVERIFY2(waitStarted(*controller, 60000), qPrintable(controller->model()->failedText() + u'|'
                                                             + (controller->player() ? controller->player()->errorString()
                                                                                     : QStringLiteral("no player"))));
        // Having first been tried as a file, it ends up playing from the loopback host.
        QCOMPARE(controller->player()->url().host(), QStringLiteral("127.0.0.1"));
        QVERIFY(controller->model()->failedText().isEmpty());
        QVERIFY(!controller->model()->effectsAvailable());  // no audio in it
        QCOMPARE(controller->model()->volume(), 1.0f);      // so no boost either
        QCOMPARE(controller->audio()->params().gain, 1.0f);
    }

    void textNamedMp4Fails_data()
    {
        QTest::addColumn<bool>("conversion");
        QTest::addColumn<bool>("canned");  // the "can't play" sentence rather than the converter's
        // With the converter, the failure text comes from it. Without it, the text is the fixed
        // can't-play sentence with the MP4 read error.
        QTest::newRow("with the converter") << true << false;
        QTest::newRow("without the converter") << false << true;
    }

    void textNamedMp4Fails()
    {
        QFETCH(bool, conversion);
        QFETCH(bool, canned);
        m_conversion = conversion;
        FakeStage stage;
        auto controller = controllerFor({m_text}, 0, &stage);
        controller->start();
        // Up to 30 s, which allows for a conversion attempt before the failure.
        QTRY_VERIFY_WITH_TIMEOUT(!controller->model()->failedText().isEmpty(), 30000);
        const QString failed = controller->model()->failedText();
        if (canned)
            QCOMPARE(failed, QStringLiteral("Zentrova Media can't play this file. (MP4 couldn't be read.)"));
        else
            QVERIFY2(!failed.contains(QLatin1String("can't play this file")), qPrintable(failed));
        // A failure leaves no preparing text behind.
        QVERIFY(controller->model()->preparingText().isEmpty());
    }

    void trash_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("shown");
        // Trashing the only file closes the window. Trashing t2 of t0..t2 shows t1 as the new
        // last, and trashing t0 shows t1 as the next. When the window stays open, the count drops
        // by one and a toast confirms.
        QTest::newRow("the only file closes") << 1 << 0 << true << "";
        QTest::newRow("the last of three shows the new last") << 3 << 2 << false << "t1.png";
        QTest::newRow("the first of three shows the next") << 3 << 0 << false << "t1.png";
    }

    void trash()
    {
        QFETCH(int, count);
        QFETCH(int, at);
        QFETCH(bool, closes);
        QFETCH(QString, shown);
        // Each row gets its own folder named after its data tag, so the copies never clash.
        const QString folder = m_home->path() + QStringLiteral("/trash-") + QString::fromLatin1(QTest::currentDataTag());
        QDir().mkpath(folder);
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path = folder + QStringLiteral("/t%1.png").arg(i);
            QVERIFY(QFile::copy(m_pictures + QStringLiteral("/a.png"), path));
            paths << path;
        }
        FakeStage stage;
        auto controller = controllerFor(paths, at, &stage);
        // Set after controllerFor because the lambda needs the controller; closing runs
        // windowWillClose.
        stage.onClose = [&] { controller->windowWillClose(); };
        controller->start();
        controller->trashCurrent();
        QVERIFY(!QFile::exists(paths.at(at)));
        // The moved file must appear in the trash inside the temporary home.
        QVERIFY(QDir(m_home->path() + QStringLiteral("/.local/share/Trash/files")).exists(QFileInfo(paths.at(at)).fileName()));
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
        const QString gone = m_home->path() + QStringLiteral("/nowhere/missing.png");
        QList<MediaEntry> entries;
        // A hand-built entry for a picture that does not exist. Trashing it fails, the toast says
        // so, the list keeps its one entry and the window stays open.
        MediaEntry entry;
        entry.url = QUrl::fromLocalFile(gone);
        entry.name = QStringLiteral("missing.png");
        entry.kind = PlayerMediaKind::image;
        entry.key = gone;
        auto controller = std::make_unique<MediaPlayerController>(QList<MediaEntry>{entry}, 0, services());
        controller->setStage(&stage);
        controller->start();
        controller->trashCurrent();
        QCOMPARE(controller->model()->toastText(), QStringLiteral("Couldn't move it to the Trash"));
        QCOMPARE(controller->model()->count(), 1);
        QVERIFY(!stage.closed);
    }

    void historyNotesTheItemLeft()
    {
        FakeStage stage;
        auto controller = controllerFor({m_clips + "/clip 1.mp4", m_clips + "/clip 2.mp4"}, 0, &stage);
        controller->start();
        QVERIFY(waitStarted(*controller));
        // Stepping away notes the item being left, clip 1, at once, before clip 2 has started.
        controller->step(1);
        QCOMPARE(m_history.notes.size(), 1);
        QCOMPARE(m_history.notes.first().key, m_clips + QStringLiteral("/clip 1.mp4"));
        QVERIFY(waitStarted(*controller));
    }

    void controlsHideWhilePlaying_data()
    {
        QTest::addColumn<bool>("overControls");
        QTest::addColumn<bool>("adjustOpen");
        QTest::addColumn<bool>("hidden");
        // While media plays, controls shown by showControls hide after the 200 ms timer unless the
        // pointer is over them or the adjust panel is open.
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
        // Set before start, so the panel is open from the first item on.
        controller->model()->setShowAdjust(adjustOpen);
        controller->start();
        QVERIFY(waitStarted(*controller));
        controller->showControls();
        QVERIFY(controller->model()->controlsVisible());
        // Three times the 200 ms hide delay.
        QTest::qWait(600);
        QCOMPARE(!controller->model()->controlsVisible(), hidden);
    }

    void songShowsItsCover_data()
    {
        QTest::addColumn<bool>("cover");
        QTest::newRow("embedded cover") << true;
        QTest::newRow("no cover") << false;
    }

    void songShowsItsCover()
    {
        QFETCH(bool, cover);
        // An MP3 with or without an embedded 64x64 cover: it is audio, plays with effects, never
        // shows video or no image, and shows artwork in both cases.
        const QString path = m_home->path() + (cover ? QStringLiteral("/songs/with.mp3") : QStringLiteral("/songs/without.mp3"));
        QDir().mkpath(m_home->path() + QStringLiteral("/songs"));
        QStringList args{"-f", "lavfi", "-i", "sine=d=3"};
        // Maps the sine as the audio and the single test frame as an attached JPEG picture in an
        // ID3v2.3 tag.
        if (cover)
            args << QStringList{"-f", "lavfi", "-i", "testsrc=size=64x64:d=1", "-map", "0:a", "-map", "1:v",
                                "-frames:v", "1", "-c:v", "mjpeg", "-disposition:v", "attached_pic",
                                "-id3v2_version", "3"};
        args << QStringList{"-c:a", "libmp3lame"};
        QVERIFY(!TestSupport::makeMedia(path, args).isEmpty());
        FakeStage stage;
        auto controller = controllerFor({path}, 0, &stage);
        controller->start();
        QCOMPARE(controller->model()->kind(), PlayerMediaKind::audio);
        QVERIFY(waitStarted(*controller));
        QVERIFY(controller->model()->effectsAvailable());
        QVERIFY(!stage.calls.contains(QStringLiteral("show player")));  // a song shows a picture, not video
        QVERIFY(!stage.calls.contains(QStringLiteral("show no image")));
        QVERIFY(stage.imageIsArtwork);
        // The song's own picture, else the file type's icon or a note symbol.
        QTRY_VERIFY(!stage.image.isNull());
        if (cover)
            QTRY_COMPARE(stage.image.size(), QSize(64, 64));
        // Closing keeps no resume position for a song but still notes it once in history.
        controller->windowWillClose();
        QVERIFY(!MediaPlayerSettings::resumePosition(path));  // songs keep no position
        QCOMPARE(m_history.notes.size(), 1);                  // but are history
    }

    void windowSizedToVideo()
    {
        FakeStage stage;
        auto controller = controllerFor({m_clips + "/clip 1.mp4"}, 0, &stage);
        controller->start();
        QVERIFY(waitStarted(*controller));
        // 160x120 in a 1920x1080 area: scaled up to fit 0.78 of the height less 28.
        const double scale = std::min((1080 * 0.78 - 28) / 120, 1920 * 0.72 / 160);
        // Width is 160 × 6.787 = 1085.9, which rounds to 1086; max keeps any width from going
        // under 1056.
        QCOMPARE(stage.content, QSize(int(std::lround(std::max(160 * scale, 1056.0))), int(std::lround(120 * scale))));
    }
};

QTEST_MAIN(TestMediaPlayerController)
#include "tst_mediaplayercontroller.moc"
