/*
 * Builds the shared setup for suites that play real media, and it runs in a fixed order.
 * makeFixtures runs once; it creates the temporary home and the settings object and writes every
 * media file. resetFixtures runs before each test and clears the stored player choices and the
 * recorded history. services() gives each controller a real engine, a conversion switch read from
 * m_conversion, the recording history and short timers. registry() and controllerFor() then build
 * a whole registry or a single controller, and m_stages keeps every stage the registry's windows
 * create so tests can read what each was asked to show.
 */
#pragma once

// The fixture of the player suites that play real media: a temporary home with
// clips, pictures and odd files made by ffmpeg, the real engine (audio to a
// fakesink), the real transcoder and the loopback stream server, and recording
// stages and history.
#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "log/Log.h"
#include "media/MediaFile.h"
#include "playback/MediaPlayerSettings.h"
#include "playback/PlayerAudioEffects.h"
#include "playback/PlayerEngine.h"
#include "player/MediaPlayer.h"
#include "player/MediaPlayerController.h"
#include "player/MediaPlayerModel.h"
#include "player/PlayerHistory.h"
#include "support/FakeStage.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// One recorded call to PlayerHistory::note: the entry's key, plus the seconds and duration passed
// with it.
struct Note
{
    QString key;
    double seconds;
    double duration;
};

class RecordingHistory : public PlayerHistory
{
public:
    // Every note in call order; tests compare its size and its first key, and resetFixtures
    // empties it.
    QList<Note> notes;
    void note(const MediaEntry &entry, double seconds, double duration) override
    {
        notes.append({entry.key, seconds, duration});
    }
};

class PlayerMediaFixture : public QObject
{
protected:
    // Owns the temporary home, so every generated file lives only as long as it does; a suite's
    // cleanupTestCase resets it.
    std::unique_ptr<TestSupport::TempHome> m_home;
    // Made in makeFixtures over Preferences::media() and WindowsSettings::shared(); controllerFor
    // dereferences it, so that call must come after makeFixtures.
    std::shared_ptr<MediaPlayerSettings> m_settings;
    // Paths of the media made in makeFixtures: the clips and pictures folders, the ten-minute
    // film, the retyped MP4, a text file named .mp4 and a half-length copy.
    QString m_clips, m_pictures, m_long, m_undecodable, m_text, m_truncated;
    RecordingHistory m_history;
    // The conversionAvailable hook reads this on every call, so a test can switch conversion off
    // after services() was built; resetFixtures switches it back on.
    bool m_conversion = true;
    // Keeps alive the stages the window factory makes; controllers only get raw pointers to them,
    // and nothing here clears the list.
    QList<std::shared_ptr<FakeStage>> m_stages;

    MediaPlayerController::Services services()
    {
        MediaPlayerController::Services s = MediaPlayerController::Services::standard();
        // Every engine built from these services sends its audio to a fakesink, so playback needs
        // no sound device.
        s.makeEngine = [](std::shared_ptr<PlayerAudioEffects> effects) {
            auto engine = std::make_unique<PlayerEngine>(std::move(effects));
            engine->setAudioSinkFactory("fakesink");
            return engine;
        };
        s.conversionAvailable = [this] { return m_conversion; };
        s.history = &m_history;
        // A 200 ms delay before the controls hide is short enough for a suite to see them gone
        // after waiting 600 ms.
        s.timing.hideControls = 200;
        s.timing.clearToast = 60000;  // toasts stay until the next one, so rows can read them
        s.timing.slideUnit = 50;  // player.slideSeconds 4 -> 0.2 s
        s.timing.resumePoll = 100;
        s.timing.resumeWait = 5000;
        return s;
    }

    // A registry whose windows are recording stages.
    std::unique_ptr<MediaPlayer> registry()
    {
        auto player = std::make_unique<MediaPlayer>(m_settings, services());
        // Each controller that opens a window gets a new FakeStage, and closing that stage calls
        // windowWillClose, which is the same way out a real window takes.
        player->setWindowFactory([this](MediaPlayerController *controller) {
            auto stage = std::make_shared<FakeStage>();
            stage->onClose = [controller] { controller->windowWillClose(); };
            m_stages.append(stage);
            // Only a raw pointer leaves the factory; m_stages holds the ownership.
            return stage.get();
        });
        return player;
    }

    // Builds a lone controller on the given files, with index as the current one. Each path must
    // be one MediaEntry::file accepts, because its result is dereferenced.
    std::unique_ptr<MediaPlayerController> controllerFor(const QList<QString> &paths, int index, FakeStage *stage)
    {
        QList<MediaEntry> entries;
        for (const QString &path : paths)
            entries.append(*MediaEntry::file(QUrl::fromLocalFile(path)));
        auto controller = std::make_unique<MediaPlayerController>(entries, index, *m_settings, services());
        controller->setStage(stage);
        return controller;
    }

    // Test picture at 10 frames a second with a keyframe every 10 frames (one a second), plus an
    // 8000 Hz sine; -shortest cuts the file at the shorter stream. Callers treat an empty result
    // as a failure.
    static QString clip(const QString &path, double seconds, const QString &size = QStringLiteral("160x120"))
    {
        return TestSupport::makeMedia(
            path,
            {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=10:d=%2").arg(size).arg(seconds), "-f", "lavfi",
             "-i", QStringLiteral("sine=sample_rate=8000:d=%1").arg(seconds), "-c:v", "libx264", "-preset", "ultrafast",
             "-g", "10", "-c:a", "aac", "-b:a", "16k", "-shortest"});
    }

    // Starts the long clip where it was left, at 1:40, and waits until it is there.
    bool startAtHundred(MediaPlayerController &controller)
    {
        // The resume table maps a file path to seconds, so this stores 100 s for the film before
        // start() reads it.
        Preferences::media().set(QStringLiteral("fx.player.resume"), QJsonObject {{m_long, 100.0}});
        controller.start();
        if (!waitStarted(controller))
            return false;
        // frameStep(0) pauses playback, so the position stays at the resume point instead of
        // running on.
        controller.frameStep(0);
        // Anything within one second of 100 counts as arrived.
        return QTest::qWaitFor([&] { return std::abs(controller.player()->position() - 100) < 1; }, 10000);
    }

    static bool waitStarted(MediaPlayerController &controller, int timeoutMs = 20000)
    {
        // The spy only sees emissions from this point on, so itemStarted has to arrive after the
        // caller's start() returns, once the event loop runs.
        QSignalSpy started(&controller, &MediaPlayerController::itemStarted);
        if (started.wait(timeoutMs))
            return true;
        // On a timeout, logs the failure text, the preparing text and the engine status (-1 when
        // there is no engine).
        qWarning("not started: failed \"%s\", preparing \"%s\", engine status %d",
                 qPrintable(controller.model()->failedText()), qPrintable(controller.model()->preparingText()),
                 controller.player() ? int(controller.player()->status()) : -1);
        return false;
    }

    // The media, once per suite (initTestCase).
    bool makeFixtures()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        m_settings = std::make_shared<MediaPlayerSettings>(Preferences::media(), WindowsSettings::shared());
        // The steps run inside a lambda because QVERIFY returns from the function it sits in. A
        // void lambda lets a failed check stop the building while makeFixtures can still return a
        // bool.
        [&] {
            const QString root = m_home->path();
            m_clips = root + QStringLiteral("/clips");
            m_pictures = root + QStringLiteral("/pictures");
            QDir().mkpath(m_clips);
            QDir().mkpath(m_pictures);
            // The suites expect the order clip 1, clip 2, clip 10. That is a natural sort; plain
            // text order would put clip 10 second.
            for (const char *name : {"clip 1.mp4", "clip 2.mp4", "clip 10.mp4"})
                QVERIFY(!clip(m_clips + u'/' + QLatin1String(name), 1).isEmpty());
            // A file that is not media sits among the clips; opening it must make no window, and
            // sibling listings must leave it out.
            QFile notes(m_clips + QStringLiteral("/notes.txt"));
            QVERIFY(notes.open(QIODevice::WriteOnly));
            notes.write("not media\n");
            notes.close();
            for (const char *name : {"a.png", "b.png", "c.png"})
                QVERIFY(!TestSupport::makeMedia(m_pictures + u'/' + QLatin1String(name),
                                                {"-f", "lavfi", "-i", "testsrc=size=320x240:d=1", "-frames:v", "1"})
                             .isEmpty());

            // Ten minutes at one frame a second: long enough for resume positions.
            QDir().mkpath(root + QStringLiteral("/long"));
            // A keyframe on every one-second frame lets a seek land on a whole second.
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
            // Renames the first avc1 after stsd to DAVC in place; indexOf returns -1 when there is
            // no match, which the check below rejects.
            const qsizetype entry = bytes.indexOf("avc1", bytes.indexOf("stsd"));
            QVERIFY(entry > 0);
            bytes.replace(entry, 4, "DAVC");
            // The edited bytes go to a new file, so plain.mp4 stays as ffmpeg wrote it.
            m_undecodable = root + QStringLiteral("/other/undecodable.mp4");
            QFile damaged(m_undecodable);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(bytes);
            damaged.close();

            m_text = root + QStringLiteral("/other/letter.mp4");
            QFile text(m_text);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("Dear reader, this is not a movie.\n");

            // The first half of an MP4 whose index comes last.
            m_truncated = root + QStringLiteral("/other/cut.mp4");
            QFile cut(m_truncated);
            QVERIFY(cut.open(QIODevice::WriteOnly));
            // Cut from the bytes after the DAVC change, so this file carries the unknown type as
            // well as ending partway.
            cut.write(bytes.left(bytes.size() / 2));
        }();
        // A QVERIFY that failed inside the lambda shows up here as false.
        return !QTest::currentTestFailed();
    }

    // Before each test: the stored choices and the recordings of the last one gone.
    void resetFixtures()
    {
        // Conversion goes back on in case the last test switched it off.
        m_conversion = true;
        m_history.notes.clear();
        // Forgets the end action, the resume switch and the slide length, so each test starts from
        // the defaults unless it sets them.
        for (const char *name : {"player.endAction", "player.resume", "player.slideSeconds"})
            WindowsSettings::shared().remove(QString::fromLatin1(name));
        // Stored positions go too, so no test starts at a point another test left.
        Preferences::media().remove(QStringLiteral("fx.player.resume"));
    }
};
