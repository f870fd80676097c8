/*
 * Tests the player's tracks part (PlayerTracks) on one Matroska movie made in initTestCase, with
 * two audio tracks and embedded subtitles, and an .srt written beside it. playMovie starts a
 * controller and waits until the file beside the movie is listed, so every test sees both subtitle
 * entries. A choice made through chooseAudio or chooseSubtitle is stored in m_settings under the
 * movie's path, and the stored choice is read back when a new controller opens the movie. init
 * clears the stored choices, so no row inherits the last row's tracks. labels checks the static
 * naming on its own, with no player.
 */
#include "PlayerMediaFixture.h"
#include "playback/PlayableFormats.h"
#include "player/PlayerTracks.h"
#include "support/EngineMedia.h"

#include <future>

// The player's tracks part on a real Matroska file with two audio tracks, its own
// subtitles and a subtitle file beside it: what the menus list, choosing, and the
// choice coming back when the file is opened again.
class TestPlayerTrackChoice : public PlayerMediaFixture
{
    Q_OBJECT

    QString m_movie;

    // Plays the movie until the list includes the file beside it.
    std::unique_ptr<MediaPlayerController> playMovie(FakeStage &stage)
    {
        auto controller = controllerFor({m_movie}, 0, &stage);
        controller->start();
        // Each wait fails by returning null, so callers only need QVERIFY(controller).
        if (!waitStarted(*controller))
            return nullptr;
        // The file beside the movie is listed after playback starts, so the list is polled for up
        // to 10 seconds until it holds its second entry.
        if (!QTest::qWaitFor([&] { return controller->tracks()->subtitleTracks().size() == 2; }, 10000))
            return nullptr;
        return controller;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(makeFixtures());
        // As the application does at start-up: Matroska plays directly, streams and all.
        std::promise<QStringList> unplayable;
        // The promise is fulfilled at once, so the shared future handed to setUnsupported is
        // already ready and nothing waits on it.
        unplayable.set_value(PlayableFormats::unplayable(PlaybackTranscoder::candidates()));
        PlaybackTranscoder::setUnsupported(unplayable.get_future().share());
        const QString dir = m_home->path() + "/movies";
        QDir().mkpath(dir);
        // The movie lasts 8 seconds, and its embedded subtitle reads "English words".
        m_movie = EngineMedia::twoAudioTracksMkv(dir, QStringLiteral("testsrc=size=160x120:rate=10:d=8"), 8,
                                                 QStringLiteral("English words"), QStringLiteral("movie.mkv"));
        QVERIFY(!m_movie.isEmpty());
        QFile beside(dir + "/movie.fr.srt");
        QVERIFY(beside.open(QIODevice::WriteOnly));
        // The lone byte E7 makes the file Latin-1 rather than UTF-8, yet choiceIsRemembered
        // expects "Mots français". The cue runs from 0 to 9 seconds, covering the whole 8-second
        // movie.
        beside.write("1\n00:00:00,000 --> 00:00:09,000\nMots fran\xE7"
                     "ais\n");
    }
    void cleanupTestCase() { m_home.reset(); }
    void init()
    {
        resetFixtures();
        Preferences::media().remove(QStringLiteral("fx.player.audioTrack"));
        Preferences::media().remove(QStringLiteral("fx.player.subtitleTrack"));
    }

    void labels_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::newRow("two letters") << "en"
                                     << ""
                                     << "English";
        QTest::newRow("three letters") << "fra"
                                       << ""
                                       << "French";
        QTest::newRow("with a region") << "pt-BR"
                                       << ""
                                       << "Portuguese";
        QTest::newRow("language and title") << "de"
                                            << "Director"
                                            << "German – Director";
        QTest::newRow("title alone") << ""
                                     << "Commentary"
                                     << "Commentary";
        QTest::newRow("title repeats the language") << "en"
                                                    << "English"
                                                    << "English";
        QTest::newRow("unknown code kept") << "qqx"
                                           << ""
                                           << "qqx";
        // With neither language nor title, the label falls back to "Track" and the number passed
        // in, here 3.
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "Track 3";
    }
    void labels()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, label);
        // The third argument is the track number used only by the fallback.
        QCOMPARE(PlayerTracks::label(language, title, 3), label);
    }

    void listsTheTracks()
    {
        FakeStage stage;
        auto controller = playMovie(stage);
        QVERIFY(controller);
        PlayerTracks *tracks = controller->tracks();
        QCOMPARE(tracks->audioTracks(), QStringList({"English", "French – Commentary"}));
        // The file beside the movie by its name, and the language its name carries.
        QCOMPARE(tracks->subtitleTracks(), QStringList({"English", "French – movie.fr.srt"}));
        QVERIFY(tracks->hasChoices());
        QCOMPARE(tracks->audioTrack(), 0);
        QCOMPARE(tracks->subtitleTrack(), 0);
        // The first subtitle track is chosen by default, so the embedded text appears without any
        // choice.
        QTRY_COMPARE_WITH_TIMEOUT(tracks->subtitleText(), QStringLiteral("English words"), 10000);
    }

    // A one-track file without subtitles offers nothing to choose.
    void plainFileHasNoChoices()
    {
        FakeStage stage;
        auto controller = controllerFor({m_clips + "/clip 1.mp4"}, 0, &stage);
        controller->start();
        QVERIFY(waitStarted(*controller));
        // Waiting lets the lists fill if they were going to; empty lists checked at once would
        // prove nothing.
        QTest::qWait(300);
        QVERIFY(controller->tracks()->audioTracks().isEmpty());
        QVERIFY(controller->tracks()->subtitleTracks().isEmpty());
        QVERIFY(!controller->tracks()->hasChoices());
    }

    // Each choice is stored under the item's key and applied when it is opened again.
    void choiceIsRemembered_data()
    {
        QTest::addColumn<int>("audio");
        QTest::addColumn<int>("subtitle");
        QTest::addColumn<QString>("shown");
        QTest::newRow("second audio, the file beside") << 1 << 1 << "Mots français";
        // A subtitle choice of -1 turns subtitles off, so no text is shown.
        QTest::newRow("second audio, subtitles off") << 1 << -1 << "";
        QTest::newRow("first audio, the file's own") << 0 << 0 << "English words";
    }
    void choiceIsRemembered()
    {
        QFETCH(int, audio);
        QFETCH(int, subtitle);
        QFETCH(QString, shown);
        {
            FakeStage stage;
            auto controller = playMovie(stage);
            QVERIFY(controller);
            controller->tracks()->chooseAudio(audio);
            controller->tracks()->chooseSubtitle(subtitle);
            QTRY_COMPARE_WITH_TIMEOUT(controller->tracks()->audioTrack(), audio, 10000);
            QCOMPARE(controller->tracks()->subtitleTrack(), subtitle);
            QTRY_COMPARE_WITH_TIMEOUT(controller->tracks()->subtitleText(), shown, 10000);
            controller->windowWillClose();
        }
        // The choices are stored under the movie's path, which is its key.
        QCOMPARE(m_settings->audioTrack(m_movie), std::optional<int>(audio));
        QCOMPARE(m_settings->subtitleTrack(m_movie), std::optional<int>(subtitle));

        FakeStage stage;
        // A fresh controller on the same movie must apply the stored choices by itself.
        auto again = playMovie(stage);
        QVERIFY(again);
        QTRY_COMPARE_WITH_TIMEOUT(again->tracks()->audioTrack(), audio, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(again->tracks()->subtitleTrack(), subtitle, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(again->tracks()->subtitleText(), shown, 10000);
    }

    void outOfRangeChoicesAreIgnored()
    {
        FakeStage stage;
        auto controller = playMovie(stage);
        QVERIFY(controller);
        // 7 lies beyond the two audio tracks; -3 lies below -1, the "off" choice; and 2 lies past
        // subtitle index 1, the last. None is stored, and the current subtitle stays 0.
        controller->tracks()->chooseAudio(7);
        controller->tracks()->chooseSubtitle(-3);
        controller->tracks()->chooseSubtitle(2);
        QVERIFY(!m_settings->audioTrack(m_movie));
        QVERIFY(!m_settings->subtitleTrack(m_movie));
        QCOMPARE(controller->tracks()->subtitleTrack(), 0);
    }
};

QTEST_MAIN(TestPlayerTrackChoice)
#include "tst_playertrackchoice.moc"
