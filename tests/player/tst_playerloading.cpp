/*
 * Integration tests of how MediaPlayerController loads items and leaves them, built on
 * PlayerMediaFixture's generated media, settings and history. Each test sets preferences and
 * builds a controller with controllerFor or directly, with a FakeStage. It then calls start and
 * waits for the item to begin through waitStarted or QTRY loops. It then checks the model's texts,
 * the stage's recorded calls, and the player or transcoder held by loading(). windowWillClose is
 * checked for what it leaves in stored resume positions and history notes. Before any test,
 * slowConversions swaps in a wrapper ffmpeg so that one file converts no faster than it plays, and
 * init calls resetFixtures before each test.
 */
#include "PlayerMediaFixture.h"
#include "platform/MprisService.h"
#include "player/PlayerLoading.h"
#include "player/PlayerMpris.h"

#include "engine/FFmpeg.h"

#include <QTcpServer>
#include <QTemporaryDir>

// The loading part: pictures, songs and their covers, videos played directly or
// through the transcoder, failures, resuming, the end of an item, and what is
// stored and noted on leaving it.
class TestPlayerLoading : public PlayerMediaFixture
{
    Q_OBJECT

private slots:
    // Order matters: the wrapper is installed before makeFixtures, so the environment already
    // points at it before any FFmpeg path is looked up.
    void initTestCase()
    {
        QVERIFY(slowConversions());
        QVERIFY(makeFixtures());
    }
    void cleanupTestCase() { m_home.reset(); }
    void init() { resetFixtures(); }

    // start and count choose the first count clips and the item to begin on; index is the item the
    // model shows once that first item ends.
    void endActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");  // after the end
        QTest::addColumn<bool>("playing");
        // Next on the last item stays and stops; next from the first moves on and keeps playing;
        // an unrecognised value behaves as next; stop stays and stops; repeat with one item stays
        // and plays.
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
        // Set in the shared settings before the controller is built, under player.endAction.
        WindowsSettings::shared().set(QStringLiteral("player.endAction"), action);
        FakeStage stage;
        const QStringList all {m_clips + "/clip 1.mp4", m_clips + "/clip 2.mp4"};
        auto controller = controllerFor(all.mid(0, count), start, &stage);
        controller->setRate(2);  // repeat must start over at the chosen speed
        controller->start();
        QVERIFY(waitStarted(*controller));
        PlayerEngine *first = controller->loading().player();
        // The spy is on the first item's engine, so the end is seen even when the controller then
        // moves to another item.
        QSignalSpy ended(first, &PlayerEngine::endOfStream);
        QVERIFY(ended.wait(15000));
        QCOMPARE(controller->model()->index(), index);
        // A new item loads only when the index changed, so a second waitStarted is needed before
        // checking playing.
        if (index != start)
            QVERIFY(waitStarted(*controller));
        QCOMPARE(controller->model()->playing(), playing);
        // When play stops at the end, the controls are shown.
        if (!playing)
            QVERIFY(controller->model()->controlsVisible());
        // Repeat reuses the same engine object, keeps the rate of 2 and goes back to the start, so
        // the position falls under 0.9 s.
        if (action == QLatin1String("repeat")) {
            QCOMPARE(controller->loading().player(), first);
            QCOMPARE(controller->loading().player()->rate(), 2.0f);
            QTRY_VERIFY_WITH_TIMEOUT(controller->loading().player()->position() < 0.9, 5000);
        }
    }

    // A .png file whose content can't be decoded: failedText shows the picture message and the
    // stage is told to show no image.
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
        QTRY_COMPARE(controller->model()->failedText(), QStringLiteral("This picture couldn't be opened."));
        QVERIFY(stage.calls.contains(QStringLiteral("show no image")));
    }

    // Pictures Qt's readers cannot decode are read as the converter reads them.
    void picturesShow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("PNG") << "photo.png";
        QTest::newRow("HEIC") << "photo.heic";
    }

    // Each kind is made from a.png with vips only when it's missing. Either kind must reach the
    // stage at the source's 320 × 240 with no failure text.
    void picturesShow()
    {
        QFETCH(QString, name);
        const QString folder = m_home->path() + QStringLiteral("/pictures-kinds");
        QDir().mkpath(folder);
        const QString png = m_pictures + QStringLiteral("/a.png");
        const QString path = folder + u'/' + name;
        if (!QFile::exists(path))
            QCOMPARE(TestSupport::run(QStringLiteral("vips"), {"copy", png, path}), 0);
        FakeStage stage;
        auto controller = controllerFor({path}, 0, &stage);
        controller->start();
        QTRY_VERIFY(stage.calls.contains(QStringLiteral("show picture")));
        QCOMPARE(stage.image.size(), QSize(320, 240));
        QCOMPARE(controller->model()->failedText(), QString());
    }

    // Of 600 s, a close at 7 keeps a place; a close at 590, 10 s before the end, keeps none, and
    // neither does one at 3, near the start.
    void resumeSaving_data()
    {
        QTest::addColumn<double>("leaveAt");
        QTest::addColumn<double>("stored");  // -1: none
        QTest::newRow("closed at 7 stores 7") << 7.0 << 7.0;
        QTest::newRow("closed at 9:50 stores nothing") << 590.0 << -1.0;
        QTest::newRow("closed at 3 stores nothing") << 3.0 << -1.0;
    }

    void resumeSaving()
    {
        QFETCH(double, leaveAt);
        QFETCH(double, stored);
        m_settings->saveResume(m_long, 100, 600);  // an older position
        WindowsSettings::shared().set(QStringLiteral("player.resume"), false);  // start at 0 this time
        FakeStage stage;
        auto controller = controllerFor({m_long}, 0, &stage);
        controller->start();
        QVERIFY(waitStarted(*controller));
        QTRY_COMPARE(controller->model()->duration(), 600.0);
        // Resume is turned back on after start, so the close saves a place while the start itself
        // ignored the stored 100.
        WindowsSettings::shared().set(QStringLiteral("player.resume"), true);
        controller->frameStep(0);  // pause, so the position stays where sought
        controller->seekTo(leaveAt);
        // Seeks are accepted within 0.6 s of the target, and the stored value is checked with the
        // same tolerance.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(controller->loading().player()->position() - leaveAt) < 0.6, 10000);
        // The close replaces the stored place, so at 590 or 3 the older 100 is removed rather than
        // kept; history notes the item once with its 600 s duration.
        controller->windowWillClose();
        const auto position = m_settings->resumePosition(m_long);
        QCOMPARE(position.has_value(), stored > 0);
        if (position)
            QVERIFY2(std::abs(*position - stored) < 0.6, qPrintable(QString::number(*position)));
        QCOMPARE(m_history.notes.size(), 1);
        QCOMPARE(m_history.notes.first().duration, 600.0);
    }

    // Before its first frame an item's position is only where it would begin: leaving
    // then keeps the stored place and notes nothing.
    void leavingBeforeTheStartKeepsThePlace_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("local, closed at once") << "local";
        QTest::newRow("converted, closed once its player exists") << "converted";
        QTest::newRow("slow share, closed while it waits") << "slow";
    }

    // Three closes before a first frame: a local file closed straight after start; an MKV closed
    // once its converting player exists; and an address on a local server that accepts and never
    // replies, closed while the engine still reports Loading.
    void leavingBeforeTheStartKeepsThePlace()
    {
        QFETCH(QString, which);
        QTcpServer silent;  // takes connections and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QUrl url = QUrl::fromLocalFile(m_long);
        // The MKV is a stream copy of the long file, made once and reused.
        if (which == "converted") {
            const QString mkv = m_home->path() + QStringLiteral("/long/film.mkv");
            if (!QFile::exists(mkv))
                QVERIFY(!TestSupport::makeMedia(mkv, {"-i", m_long, "-c", "copy"}).isEmpty());
            url = QUrl::fromLocalFile(mkv);
        } else if (which == "slow") {
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/film.mp4").arg(silent.serverPort()));
        }
        const auto entry = MediaEntry::file(url);
        QVERIFY(entry);
        m_settings->saveResume(entry->key, 100, 600);
        FakeStage stage;
        MediaPlayerController controller({*entry}, 0, *m_settings, services());
        controller.setStage(&stage);
        // itemStarted tells whether playback began before the close, which decides what history
        // must hold.
        QSignalSpy started(&controller, &MediaPlayerController::itemStarted);
        controller.start();
        if (which == "converted")
            QTRY_VERIFY_WITH_TIMEOUT(controller.loading().player(), 30000);
        if (which == "slow") {
            QTRY_VERIFY(silent.hasPendingConnections());
            // Gives the engine half a second with the open connection; it must still report
            // Loading.
            QTest::qWait(500);
            QCOMPARE(controller.loading().player()->status(), PlayerEngine::Status::Loading);
        }
        controller.windowWillClose();
        // Leaving before the start must keep 100 rather than store the begin position of 0.
        QCOMPARE(m_settings->resumePosition(entry->key), std::optional<double>(100));
        // A converted stream may be quick enough to resume at its place first.
        if (started.isEmpty())
            QVERIFY(m_history.notes.isEmpty());
        else
            QVERIFY(std::abs(m_history.notes.value(0).seconds - 100) < 1);
    }

    // A long converted file reopened while its conversion is behind the stored place
    // starts from the beginning and keeps that place for next time, unless the user
    // moves: then where they were is what counts.
    void placeAheadOfTheConversionIsKept_data()
    {
        QTest::addColumn<bool>("seek");
        QTest::newRow("closed early, twice") << false;
        QTest::newRow("sought, then closed") << true;
    }

    // The stored 100 lies beyond what the slow conversion has produced, so the item starts at 0
    // with a toast naming 1:40, which is 100 s.
    void placeAheadOfTheConversionIsKept()
    {
        QFETCH(bool, seek);
        // A name of its own: its conversion is the slow one, and starts over each time.
        const QString mkv = m_slowFolder.path() + QStringLiteral("/slow-conversion film.mkv");
        if (!QFile::exists(mkv))
            QVERIFY(!TestSupport::makeMedia(mkv, {"-i", m_long, "-c", "copy"}).isEmpty());
        const auto entry = MediaEntry::file(QUrl::fromLocalFile(mkv));
        QVERIFY(entry);
        m_settings->saveResume(entry->key, 100, 600);
        // Without a seek the cycle runs twice, to show that each early close keeps 100 again; with
        // a seek it runs once.
        for (int round = 0; round < (seek ? 1 : 2); ++round) {
            // History is cleared each round, so the count of 1 is for this open alone.
            m_history.notes.clear();
            FakeStage stage;
            MediaPlayerController controller({*entry}, 0, *m_settings, services());
            controller.setStage(&stage);
            controller.start();
            QVERIFY(waitStarted(controller, 30000));
            QCOMPARE(controller.model()->toast(),
                     std::optional<QString>(QStringLiteral("Starting from the beginning: not converted up to 1:40 yet")));
            // Waits until play is past 1 s, so the current position really differs from the stored
            // place.
            QTRY_VERIFY_WITH_TIMEOUT(controller.model()->current() > 1, 10000);
            if (seek) {
                // Seeking to 3 makes where the user was the place that counts; 3 s is too near the
                // start to store, so the close drops 100 and notes under 10 s.
                controller.seekTo(3);
                QTRY_VERIFY_WITH_TIMEOUT(!controller.seekInFlight() && controller.model()->current() >= 3, 10000);
            }
            controller.windowWillClose();
            QCOMPARE(m_history.notes.size(), 1);
            if (seek) {
                // Too near the start to be worth a place.
                QCOMPARE(m_settings->resumePosition(entry->key), std::nullopt);
                QVERIFY(m_history.notes.first().seconds < 10);
            } else {
                // Without a seek the close keeps 100 and notes 100, as though the item had been
                // left at its stored place.
                QCOMPARE(m_settings->resumePosition(entry->key), std::optional<double>(100));
                QCOMPARE(m_history.notes.first().seconds, 100.0);
            }
        }
    }

    void resumesWhereLeft_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("message");
        // 595 of 600 falls within the end margin, so the item starts at 0 with no toast.
        QTest::newRow("at 1:40") << 100.0 << "Resumed at 1:40";
        QTest::newRow("9:55 is too near the end") << 595.0 << "";
    }

    void resumesWhereLeft()
    {
        QFETCH(double, stored);
        QFETCH(QString, message);
        // The place is written straight into the media preferences under fx.player.resume, as a
        // JSON object keyed by the file's path.
        QJsonObject positions {{m_long, stored}};
        Preferences::media().set(QStringLiteral("fx.player.resume"), positions);
        FakeStage stage;
        auto controller = controllerFor({m_long}, 0, &stage);
        controller->start();
        QVERIFY(waitStarted(*controller));
        QCOMPARE(controller->model()->toastText(), message);
        const double expected = message.isEmpty() ? 0 : stored;
        // 3 s tolerance, as playback may have moved on since the start.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(controller->model()->current() - expected) < 3, 10000);
    }

    void mkvPlaysThroughTranscoder_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("message");
        // H.264 with AAC is only rewrapped and shows no toast; VP8 with Vorbis is re-encoded and
        // the toast says so.
        QTest::newRow("H.264 and AAC are rewrapped") << "libx264"
                                                     << "aac"
                                                     << "";
        QTest::newRow("VP8 and Vorbis are re-encoded") << "libvpx"
                                                       << "libvorbis"
                                                       << "Converting as it plays";
    }

    void mkvPlaysThroughTranscoder()
    {
        QFETCH(QString, video);
        QFETCH(QString, audio);
        QFETCH(QString, message);
        const QString path = m_home->path() + QStringLiteral("/mkv/%1.mkv").arg(video);
        QDir().mkpath(m_home->path() + QStringLiteral("/mkv"));
        // A generated 12 s clip at 160 × 120 in the row's codecs; -shortest trims it to the
        // shorter stream.
        QVERIFY(!TestSupport::makeMedia(path,
                                        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:d=12", "-f", "lavfi", "-i",
                                         "sine=sample_rate=8000:d=12", "-c:v", video, "-c:a", audio, "-shortest"})
                     .isEmpty());
        FakeStage stage;
        auto controller = controllerFor({path}, 0, &stage);
        controller->start();
        // start sets the preparing text at once, before playback; it must be empty again once the
        // item has started.
        QCOMPARE(controller->model()->preparingText(), QStringLiteral("Getting this MKV ready…"));
        QVERIFY(controller->loading().transcoder());
        // On timeout the failure text and the engine's error are printed to show why.
        QVERIFY2(waitStarted(*controller, 60000),
                 qPrintable(controller->model()->failedText() + u'|'
                            + (controller->loading().player() ? controller->loading().player()->errorString()
                                                              : QStringLiteral("no player"))));
        QVERIFY(controller->model()->preparingText().isEmpty());
        QCOMPARE(controller->model()->toastText(), message);
        const QUrl url = controller->loading().player()->url();
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(controller->streamPlaylist());
        QVERIFY(controller->model()->effectsAvailable());  // the tap sees converted audio too
        QTRY_VERIFY_WITH_TIMEOUT(controller->model()->current() > 0.5, 15000);
        // Even through conversion the duration is the source's 12 s, within 0.5.
        QVERIFY(std::abs(controller->model()->duration() - 12) < 0.5);
        QCOMPARE(controller->model()->failedText(), QString());
    }

    void undecodableMp4IsConverted()
    {
        FakeStage stage;
        auto controller = controllerFor({m_undecodable}, 0, &stage);
        // A volume above 1 asks for a boost; because the file has no audio, effects are off and
        // both volume and gain end at 1.
        controller->setVolume(1.5f, false);
        controller->start();
        QVERIFY(controller->loading().player());
        QCOMPARE(controller->loading().player()->url().scheme(), QStringLiteral("file"));  // tried directly first
        QVERIFY2(waitStarted(*controller, 60000),
                 qPrintable(controller->model()->failedText() + u'|'
                            + (controller->loading().player() ? controller->loading().player()->errorString()
                                                              : QStringLiteral("no player"))));
        QCOMPARE(controller->loading().player()->url().host(), QStringLiteral("127.0.0.1"));
        QVERIFY(controller->model()->failedText().isEmpty());
        QVERIFY(!controller->model()->effectsAvailable());  // no audio in it
        QCOMPARE(controller->model()->volume(), 1.0f);  // so no boost either
        QCOMPARE(controller->audio()->params().gain, 1.0f);
    }

    // A text named .mp4 and an MP4 cut short fail with different reasons.
    void unreadableMp4Fails_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("conversion");
        QTest::addColumn<QString>("message");
        // With the converter, a text file and a cut-short MP4 get different messages; without it,
        // both get this same fixed message.
        const QString canned = QStringLiteral("Zentrova Media can't play this file. (MP4 couldn't be read.)");
        QTest::newRow("text, with the converter")
            << "text" << true << "This file looks damaged or isn't really a video or audio file.";
        QTest::newRow("text, without the converter") << "text" << false << canned;
        QTest::newRow("truncated, with the converter")
            << "truncated" << true << "Zentrova Media couldn't read this file. It may be damaged.";
        QTest::newRow("truncated, without the converter") << "truncated" << false << canned;
    }

    void unreadableMp4Fails()
    {
        QFETCH(QString, which);
        QFETCH(bool, conversion);
        QFETCH(QString, message);
        // Turns the converter off or on for the controller built next.
        m_conversion = conversion;
        FakeStage stage;
        auto controller = controllerFor({which == "text" ? m_text : m_truncated}, 0, &stage);
        controller->start();
        // Up to 60 s, as the converter may be tried before the failure shows; no preparing text
        // may remain afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(!controller->model()->failedText().isEmpty(), 60000);
        QCOMPARE(controller->model()->failedText(), message);
        QVERIFY(controller->model()->preparingText().isEmpty());
    }

    // Stepping to the next item notes the one left at once, before the next one has started, keyed
    // by its path.
    void historyNotesTheItemLeft()
    {
        FakeStage stage;
        auto controller = controllerFor({m_clips + "/clip 1.mp4", m_clips + "/clip 2.mp4"}, 0, &stage);
        controller->start();
        QVERIFY(waitStarted(*controller));
        controller->step(1);
        QCOMPARE(m_history.notes.size(), 1);
        QCOMPARE(m_history.notes.first().key, m_clips + QStringLiteral("/clip 1.mp4"));
        QVERIFY(waitStarted(*controller));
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
        const QString path = m_home->path()
            + (cover ? QStringLiteral("/songs/with.mp3") : QStringLiteral("/songs/without.mp3"));
        QDir().mkpath(m_home->path() + QStringLiteral("/songs"));
        QStringList args {"-f", "lavfi", "-i", "sine=d=3"};
        // The cover row adds a 64 × 64 frame as an attached picture in ID3v2.3 tags to the 3 s
        // sine MP3.
        if (cover)
            args << QStringList {"-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc=size=64x64:d=1",
                                 "-map",
                                 "0:a",
                                 "-map",
                                 "1:v",
                                 "-frames:v",
                                 "1",
                                 "-c:v",
                                 "mjpeg",
                                 "-disposition:v",
                                 "attached_pic",
                                 "-id3v2_version",
                                 "3"};
        args << QStringList {"-c:a", "libmp3lame"};
        QVERIFY(!TestSupport::makeMedia(path, args).isEmpty());
        FakeStage stage;
        auto controller = controllerFor({path}, 0, &stage);
        controller->start();
        // The kind is known right after start, before playback begins.
        QCOMPARE(controller->model()->kind(), PlayerMediaKind::audio);
        QVERIFY(waitStarted(*controller));
        QVERIFY(controller->model()->effectsAvailable());
        QVERIFY(!stage.calls.contains(QStringLiteral("show player")));  // a song shows a picture, not video
        QVERIFY(!stage.calls.contains(QStringLiteral("show no image")));
        // The stage shows artwork instead of video: the embedded cover at 64 × 64, or else some
        // image that is not null.
        QVERIFY(stage.imageIsArtwork);
        // The song's own picture, else the file type's icon or a note symbol.
        QTRY_VERIFY(!stage.image.isNull());
        if (cover)
            QTRY_COMPARE(stage.image.size(), QSize(64, 64));
        controller->windowWillClose();
        QVERIFY(!m_settings->resumePosition(path));  // songs keep no position
        QCOMPARE(m_history.notes.size(), 1);  // but are history
    }

    // The card under a song's cover names it: its tags, or the file's name.
    void songShowsItsTags_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("shown");  // title, artist, album
        const QStringList tags {"-metadata",          "title=Morning Song", "-metadata",
                                "artist=The Testers", "-metadata",          "album=Loopback Sessions"};
        const QStringList tagged {"Morning Song", "The Testers", "Loopback Sessions"};
        QTest::newRow("FLAC without cover") << "tagged.flac" << (QStringList {"-c:a", "flac"} + tags) << tagged;
        QTest::newRow("MP3 with cover") << "covered.mp3"
                                        << (QStringList {"-f", "lavfi", "-i", "testsrc=size=64x64:d=1", "-map", "0:a",
                                                         "-map", "1:v", "-frames:v", "1", "-c:v", "mjpeg",
                                                         "-disposition:v", "attached_pic", "-id3v2_version", "3",
                                                         "-c:a", "libmp3lame"}
                                            + tags)
                                        << tagged;
        QTest::newRow("untagged MP3") << "Field Recording.mp3" << QStringList {"-c:a", "libmp3lame"}
                                      << QStringList {"Field Recording", "", ""};
    }

    // Title, artist and album come from the tags when present. Otherwise the title is the file's
    // base name and the others are empty, while the window title stays the full file name.
    void songShowsItsTags()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(QStringList, shown);
        const QString folder = m_home->path() + QStringLiteral("/tagged");
        QDir().mkpath(folder);
        const QString path = folder + u'/' + name;
        QVERIFY(!TestSupport::makeMedia(path, QStringList {"-f", "lavfi", "-i", "sine=d=3"} + args).isEmpty());
        FakeStage stage;
        auto controller = controllerFor({path}, 0, &stage);
        controller->start();
        QVERIFY(waitStarted(*controller));
        const MediaPlayerModel &model = *controller->model();
        QTRY_COMPARE(model.songTitle(), shown[0]);
        QTRY_COMPARE(model.songArtist(), shown[1]);
        QTRY_COMPARE(model.songAlbum(), shown[2]);
        QVERIFY(stage.imageIsArtwork && !stage.image.isNull());
        QCOMPARE(stage.title, name);  // the window keeps the file's name
        controller->windowWillClose();
    }

    // The desktop's media panel names a song as its cover card does.
    void mprisCarriesTheSongsTags()
    {
        const QString path = m_home->path() + QStringLiteral("/tagged-mpris/Song.flac");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(
            !TestSupport::makeMedia(path,
                                    {"-f", "lavfi", "-i", "sine=d=3", "-c:a", "flac", "-metadata", "title=Morning Song",
                                     "-metadata", "artist=The Testers", "-metadata", "album=Loopback Sessions"})
                 .isEmpty());
        auto player = registry();
        MprisService service({});
        PlayerMpris mpris(*player, service, {});
        player->open(QUrl::fromLocalFile(path));
        QTRY_COMPARE(player->controllers().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(mpris.track().title, QStringLiteral("Morning Song"), 20000);
        QCOMPARE(mpris.track().artists, QStringList {QStringLiteral("The Testers")});
        QCOMPARE(mpris.track().album, QStringLiteral("Loopback Sessions"));
        player->controllers().first()->windowWillClose();
    }

private:
    // The suite's ffmpeg reads inputs named "slow-conversion" at their playing speed,
    // so their conversion is no faster than playback. Before the first FFmpeg call:
    // the tools' place is read once.
    bool slowConversions()
    {
        // canonicalFilePath is empty when the file doesn't exist, so a missing real tool fails
        // setup here.
        const QString real = QFileInfo(qEnvironmentVariable("ZENTROVA_MEDIA_RESOURCES") + QStringLiteral("/ffmpeg/ffmpeg"))
                                 .canonicalFilePath();
        const QString probe = QFileInfo(qEnvironmentVariable("ZENTROVA_MEDIA_RESOURCES") + QStringLiteral("/ffmpeg/ffprobe"))
                                  .canonicalFilePath();
        // A copy of the resources folder inside the temporary dir: every entry except ffmpeg is
        // linked back, and the ffmpeg folder is rebuilt with a wrapper and a linked ffprobe.
        const QString resources = m_slowFolder.path() + QStringLiteral("/resources");
        if (real.isEmpty() || probe.isEmpty() || !QDir().mkpath(resources + QStringLiteral("/ffmpeg")))
            return false;
        const QDir from(qEnvironmentVariable("ZENTROVA_MEDIA_RESOURCES"));
        for (const QString &name : from.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (name != QLatin1String("ffmpeg") && !QFile::link(from.filePath(name), resources + u'/' + name))
                return false;
        QFile wrapper(resources + QStringLiteral("/ffmpeg/ffmpeg"));
        if (!wrapper.open(QIODevice::WriteOnly))
            return false;
        // The shell wrapper searches all its arguments for slow-conversion and then adds -readrate
        // 1, so ffmpeg reads that input at its native rate; every other call goes straight to the
        // real binary, whose path sits in single quotes.
        wrapper.write(QStringLiteral("#!/bin/sh\ncase \"$*\" in *slow-conversion*) exec '%1' -readrate 1 \"$@\";; esac\n"
                                     "exec '%1' \"$@\"\n")
                          .arg(real)
                          .toUtf8());
        wrapper.close();
        // The wrapper must be executable by its owner to run in place of ffmpeg.
        if (!wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner)
            || !QFile::link(probe, resources + QStringLiteral("/ffmpeg/ffprobe")))
            return false;
        // Pointing the variable at the copy makes later lookups find the wrapper; the last check
        // confirms that FFmpeg::ffmpeg() returns it.
        qputenv("ZENTROVA_MEDIA_RESOURCES", QFile::encodeName(resources));
        return FFmpeg::ffmpeg() == resources + QStringLiteral("/ffmpeg/ffmpeg");
    }

    // Holds the wrapped resources and the slow MKV; QTemporaryDir removes them when the test
    // object is destroyed.
    QTemporaryDir m_slowFolder;
};

QTEST_MAIN(TestPlayerLoading)
#include "tst_playerloading.moc"
