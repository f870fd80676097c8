// Audio and subtitle tracks of the GStreamer player on real media made by ffmpeg:
// the file's own subtitle streams, files beside it, choosing among them, and
// input that must be turned away without harm.
#include <gst/gst.h>

#include "playback/PlayerAudioEffects.h"
#include "playback/PlayerEngine.h"
#include "support/EngineMedia.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns false when the file can't be opened or fewer bytes are written than given. Callers wrap
// it in QVERIFY, so a broken fixture stops the test instead of passing for a subtitle the engine
// refused.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One cue from 0 to 5 s, which is the whole length of every clip made by clip(). The line is
// therefore due at any position, and several tests wait for "Embedded line" after a seek or a
// switch.
const QByteArray cueSrt = "1\n00:00:00,000 --> 00:00:05,000\nEmbedded line\n";

}  // namespace

// Each slot builds its own engine. m_two and m_plain are made once in initTestCase and shared by
// every slot, so slots only add files beside them in their own folders, or copy m_two elsewhere,
// and remove what they write.
class TestPlayerTracks : public QObject
{
    Q_OBJECT

    TestSupport::TempHome m_home;
    QTemporaryDir m_dir;
    // m_two has two tagged audio tracks and one embedded SubRip stream. m_plain copies only its
    // video and first audio into the folder "plain", so any subtitle found beside it is one a test
    // wrote there.
    QString m_two, m_plain;

    // The fakesink audio sink lets playback and its clock run without an audio device. Each engine
    // gets its own effects object.
    std::unique_ptr<PlayerEngine> makeEngine()
    {
        auto engine = std::make_unique<PlayerEngine>(std::make_shared<PlayerAudioEffects>());
        engine->setAudioSinkFactory("fakesink");
        return engine;
    }

    // Polls up to 30 s for the status to leave Loading, then reports true only for Ready. A Failed
    // load returns false at once rather than waiting out the timeout.
    static bool waitReady(PlayerEngine &engine)
    {
        return QTest::qWaitFor([&] { return engine.status() != PlayerEngine::Status::Loading; }, 30000)
            && engine.status() == PlayerEngine::Status::Ready;
    }

    // A 5 s clip with `audioTracks` tones and the given subtitle inputs mapped in.
    QString clip(const QString &name, int audioTracks, const QStringList &subtitleInputs, const QString &subtitleCodec,
                 const QStringList &extra = {})
    {
        // Input 0 is always the video, so audio inputs start at index 1 and subtitle inputs follow
        // after the last tone.
        QStringList args {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:d=5"};
        // Tone i is 300 + 20·i Hz, e.g. the third track is 340 Hz.
        for (int i = 0; i < audioTracks; ++i)
            args << "-f"
                 << "lavfi"
                 << "-i" << QStringLiteral("sine=frequency=%1:d=5").arg(300 + 20 * i);
        for (const QString &input : subtitleInputs)
            args << "-i" << input;
        // Maps every input whole, in input order: video, the tones, then the subtitles. With two
        // tones and one subtitle that is -map 0 to -map 3, four streams. Without explicit maps
        // ffmpeg would keep only one stream of each kind.
        for (int i = 0; i < 1 + audioTracks + int(subtitleInputs.size()); ++i)
            args << "-map" << QString::number(i);
        args << "-c:v"
             << "libx264"
             << "-preset"
             << "ultrafast"
             << "-c:a"
             << "aac";
        // The subtitle codec is only passed when there is a subtitle input, so thirtyAudioTracks
        // can give an empty codec.
        if (!subtitleInputs.isEmpty())
            args << "-c:s" << subtitleCodec;
        // extra goes last so its per-stream metadata options apply to the output. An empty result
        // means the media could not be made.
        return TestSupport::makeMedia(m_dir.filePath(name), args + extra);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Initialises GStreamer for the process. Null arguments pass it no command-line options.
        gst_init(nullptr, nullptr);
        QVERIFY(write(m_dir.filePath("cue.srt"), cueSrt));
        // The tags are given as three-letter codes. listsTheFilesTracks expects the engine to
        // report "en" and "fr", and the title "Commentary" on the second audio track.
        m_two = clip("two.mkv", 2, {m_dir.filePath("cue.srt")}, "srt",
                     {"-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra", "-metadata:s:a:1",
                      "title=Commentary", "-metadata:s:s:0", "language=eng"});
        QVERIFY(!m_two.isEmpty());
        // -c copy keeps the streams without re-encoding. Mapping only 0:v and 0:a:0 leaves the
        // embedded subtitle out, so m_plain starts with no subtitle tracks.
        QDir(m_dir.path()).mkpath("plain");
        m_plain = TestSupport::makeMedia(m_dir.filePath("plain/plain.mkv"),
                                         {"-i", m_two, "-map", "0:v", "-map", "0:a:0", "-c", "copy"});
        QVERIFY(!m_plain.isEmpty());
    }

    void listsTheFilesTracks()
    {
        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(m_two));
        QVERIFY(waitReady(*engine));
        // This copy is taken once, for the count. Later checks call audioTracks() again because
        // language and title tags can arrive after Ready.
        const auto audio = engine->audioTracks();
        QCOMPARE(audio.size(), 2);
        // A stream's tags may come after the item is ready; the menus follow them.
        QTRY_COMPARE(engine->audioTracks().at(1).language, "fr");
        QCOMPARE(engine->audioTracks().at(0).language, "en");
        QCOMPARE(engine->audioTracks().at(1).title, "Commentary");
        QCOMPARE(engine->audioTrack(), 0);
        QCOMPARE(engine->subtitleTracks().size(), 1);
        // The file's own subtitles show from the start, as the file asks.
        QCOMPARE(engine->subtitleTrack(), 0);
    }

    // Every kind of text stream the containers carry reaches the screen as text.
    void embeddedSubtitlesShow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("input");
        // All three rows convert the same cue.srt into the named codec, so the expected text is
        // the same in every container.
        QTest::newRow("SubRip in Matroska") << "srt.mkv"
                                            << "srt"
                                            << "cue.srt";
        QTest::newRow("ASS in Matroska") << "ass.mkv"
                                         << "ass"
                                         << "cue.srt";
        QTest::newRow("mov_text in MP4") << "mov.mp4"
                                         << "mov_text"
                                         << "cue.srt";
    }
    void embeddedSubtitlesShow()
    {
        QFETCH(QString, name);
        QFETCH(QString, codec);
        QFETCH(QString, input);
        const QString path = clip(name, 1, {m_dir.filePath(input)}, codec);
        QVERIFY(!path.isEmpty());
        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(path));
        QVERIFY(waitReady(*engine));
        QCOMPARE(engine->subtitleTracks().size(), 1);
        // Playback is started at normal speed here. The cue is then waited for, because embedded
        // text arrives from the playing stream.
        engine->setRate(1);
        QTRY_COMPARE_WITH_TIMEOUT(engine->subtitleText(), QStringLiteral("Embedded line"), 10000);
        // Off hides it at once and keeps it hidden.
        engine->selectSubtitleTrack(-1);
        QCOMPARE(engine->subtitleTrack(), -1);
        QCOMPARE(engine->subtitleText(), QString());
        QTest::qWait(300);
        QCOMPARE(engine->subtitleText(), QString());
        // And back on, after a seek into the cue.
        engine->selectSubtitleTrack(0);
        // 1.0 s lies inside the 0–5 s cue, so the text must return after the seek.
        engine->seek(1.0);
        QTRY_COMPARE_WITH_TIMEOUT(engine->subtitleText(), QStringLiteral("Embedded line"), 10000);
    }

    // A seek into a cue that began earlier shows it at once: the cue comes again with
    // a segment that starts inside it.
    void cueSoughtIntoShows()
    {
        // Two cues: "First" from 0 to 0.5 s and "Second" from 2 to 4.5 s. The seek to 3.0 lands
        // inside "Second", which began before the seek point.
        QVERIFY(write(m_dir.filePath("two-cues.srt"),
                      "1\n00:00:00,000 --> 00:00:00,500\nFirst\n\n"
                      "2\n00:00:02,000 --> 00:00:04,500\nSecond\n"));
        const QString path = clip("two-cues.mkv", 1, {m_dir.filePath("two-cues.srt")}, "srt");
        QVERIFY(!path.isEmpty());
        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(path));
        QVERIFY(waitReady(*engine));
        bool sought = false;
        // The callback receives true once the seek has completed. It is waited on before the text
        // is checked, so the text is known to come from the seek and not from playing.
        engine->seek(3.0, 0, 0, [&sought](bool finished) { sought = finished; });
        QTRY_VERIFY_WITH_TIMEOUT(sought, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(engine->subtitleText(), QStringLiteral("Second"), 10000);
        engine->setRate(1);
        // After playing on, the text clears when "Second" ends at 4.5 s. The position check, with
        // 0.1 s of slack, shows it was not cleared early.
        QTRY_COMPARE_WITH_TIMEOUT(engine->subtitleText(), QString(), 10000);
        QVERIFY(engine->position() >= 4.4);
    }

    // A text stream nothing here can turn into text is not offered.
    void unshowableTextIsNotListed()
    {
        // ffmpeg stores this cue as a WebVTT stream inside Matroska, which the engine is expected
        // not to list.
        QVERIFY(write(m_dir.filePath("cue.vtt"), "WEBVTT\n\n00:00.000 --> 00:05.000\nWeb words\n"));
        const QString path = clip("webvtt.mkv", 1, {m_dir.filePath("cue.vtt")}, "webvtt");
        QVERIFY(!path.isEmpty());
        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(path));
        QVERIFY(waitReady(*engine));
        QCOMPARE(engine->subtitleTracks().size(), 0);
        QCOMPARE(engine->subtitleTrack(), -1);
        // Index 0 does not exist when no subtitle tracks are listed. The call must leave the track
        // off and let playback run on with the status still Ready.
        engine->selectSubtitleTrack(0);
        engine->setRate(1);
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 0.5, 10000);
        QCOMPARE(engine->status(), PlayerEngine::Status::Ready);
    }

    // Files beside the video, in whatever encoding they were saved.
    void subtitleFilesBesideShow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shown");
        // The language column is the part between the video's base name and the extension. It is
        // empty when there is none, e.g. "plain.fr.srt" gives "fr".
        QTest::newRow("UTF-8 SubRip") << "plain.srt" << QByteArray("1\n00:00:00,000 --> 00:00:05,000\nPlain ünïcode\n")
                                      << ""
                                      << "Plain ünïcode";
        QTest::newRow("Latin-1 SubRip with a language")
            << "plain.fr.srt"
            << QByteArray("1\n00:00:00,000 --> 00:00:05,000\nCaf\xE9 cr\xE8me br\xFBl\xE9"
                          "e\n")
            << "fr"
            << "Café crème brûlée";
        QTest::newRow("Windows-1252 WebVTT")
            << "plain.vtt" << QByteArray("WEBVTT\n\n00:00.000 --> 00:05.000\n\x93Quoted\x94 \x96 5 \x80\n") << ""
            << "“Quoted” – 5 €";
        // The {\b1}…{\b0} override tags are stripped, so only the word "Styled" is shown.
        QTest::newRow("ASS") << "plain.ass"
                             << QByteArray("[Script Info]\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, "
                                           "MarginR, MarginV, Effect, Text\nDialogue: 0,0:00:00.00,0:00:05.00,"
                                           "Default,,0,0,0,,{\\b1}Styled{\\b0}\n")
                             << ""
                             << "Styled";
    }
    void subtitleFilesBesideShow()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, language);
        QFETCH(QString, shown);
        // The file is written beside m_plain and read into a list. It is removed before any check
        // can fail, so the next row starts with an empty folder.
        const QString path = m_dir.filePath("plain/" + name);
        QVERIFY(write(path, bytes));
        const auto external = PlayerEngine::readSubtitlesBeside(m_plain);
        QFile::remove(path);
        QCOMPARE(external.size(), 1);
        QCOMPARE(external.at(0).first.language, language);
        QCOMPARE(external.at(0).first.title, name);  // named by its file

        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(m_plain));
        QVERIFY(waitReady(*engine));
        QCOMPARE(engine->subtitleTracks().size(), 0);
        QCOMPARE(engine->subtitleTrack(), -1);
        // The file is already gone here. The cues must therefore travel inside the list that
        // readSubtitlesBeside returned.
        engine->setExternalSubtitles(external);
        QCOMPARE(engine->subtitleTracks().size(), 1);
        // A file beside the video is what the user put there to be shown.
        QCOMPARE(engine->subtitleTrack(), 0);
        // Compared at once, with no wait and no playback: position 0 is inside the 0–5 s cue, and
        // the cues of a file beside the video are held in memory.
        QCOMPARE(engine->subtitleText(), shown);
        engine->selectSubtitleTrack(-1);
        QCOMPARE(engine->subtitleText(), QString());
    }

    // The file's own stream and a file beside it are one list; choosing moves between them.
    void switchesBetweenEmbeddedAndBeside()
    {
        // A copy in its own folder keeps two.de.srt away from m_two, which the other slots open.
        QDir(m_dir.path()).mkpath("both");
        const QString video = m_dir.filePath("both/two.mkv");
        QVERIFY(QFile::copy(m_two, video));
        QVERIFY(write(m_dir.filePath("both/two.de.srt"), "1\n00:00:00,000 --> 00:00:05,000\nDeutsch\n"));
        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(video));
        QVERIFY(waitReady(*engine));
        engine->setExternalSubtitles(PlayerEngine::readSubtitlesBeside(video));
        const auto tracks = engine->subtitleTracks();
        // The embedded track comes first ("en"), then the file beside it ("de").
        QCOMPARE(tracks.size(), 2);
        QCOMPARE(tracks.at(0).language, "en");
        QCOMPARE(tracks.at(1).language, "de");
        QCOMPARE(engine->subtitleTrack(), 0);
        engine->setRate(1);
        QTRY_COMPARE_WITH_TIMEOUT(engine->subtitleText(), QStringLiteral("Embedded line"), 10000);
        engine->selectSubtitleTrack(1);
        QCOMPARE(engine->subtitleTrack(), 1);
        // Switching to the file's track shows its text at once. Switching back (below) needs a
        // QTRY, because embedded text has to come from the stream again.
        QCOMPARE(engine->subtitleText(), QStringLiteral("Deutsch"));
        engine->selectSubtitleTrack(0);
        QTRY_COMPARE_WITH_TIMEOUT(engine->subtitleText(), QStringLiteral("Embedded line"), 10000);
        // Out of range changes nothing.
        engine->selectSubtitleTrack(2);
        engine->selectSubtitleTrack(-2);
        QCOMPARE(engine->subtitleTrack(), 0);
    }

    void switchesAudioTracks()
    {
        auto engine = makeEngine();
        QSignalSpy selection(engine.get(), &PlayerEngine::trackSelectionChanged);
        engine->open(QUrl::fromLocalFile(m_two));
        QVERIFY(waitReady(*engine));
        engine->setRate(1);
        engine->selectAudioTrack(1);
        QTRY_COMPARE_WITH_TIMEOUT(engine->audioTrack(), 1, 10000);
        QVERIFY(engine->hasAudio());
        // Index 5 is out of range with two tracks. The 200 ms wait gives a queued change time to
        // show before checking that track 1 is kept.
        engine->selectAudioTrack(5);
        QTest::qWait(200);
        QCOMPARE(engine->audioTrack(), 1);
        // A reload (the pitch switch) keeps the choice.
        engine->setKeepPitch(!engine->keepPitch());
        QTRY_COMPARE_WITH_TIMEOUT(engine->audioTrack(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 0.3, 10000);
        QCOMPARE(engine->audioTrack(), 1);
    }

    // Many tracks are listed and each can be chosen; nothing stalls.
    void thirtyAudioTracks()
    {
        // Thirty tones from 300 to 880 Hz and no subtitle input, so the empty codec is never
        // passed.
        const QString path = clip("thirty.mkv", 30, {}, QString());
        QVERIFY(!path.isEmpty());
        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(path));
        QVERIFY(waitReady(*engine));
        QCOMPARE(engine->audioTracks().size(), 30);
        engine->setRate(1);
        // 29 is the last index, so the highest track can be reached.
        engine->selectAudioTrack(29);
        QTRY_COMPARE_WITH_TIMEOUT(engine->audioTrack(), 29, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 0.5, 10000);
    }

    // A clip short enough to be read at once: one of its streams can end before another
    // has started. Each open must load, taking it down right after a switch must be
    // safe, and the end must still come through.
    void shortClipClosedRightAfterASwitch()
    {
        const QString path = EngineMedia::twoAudioTracksMkv(m_dir.path(),
                                                            QStringLiteral("testsrc2=size=320x240:rate=25:d=1"), 1,
                                                            QStringLiteral("Short"), QStringLiteral("short.mkv"));
        QVERIFY(!path.isEmpty());
        // Fifty rounds, each destroying its engine at the end of the loop body, right after an
        // audio switch and turning subtitles off, with no wait. Even rounds pick track 1 and odd
        // rounds pick track 0.
        for (int round = 0; round < 50; ++round) {
            auto engine = makeEngine();
            engine->open(QUrl::fromLocalFile(path));
            QVERIFY2(waitReady(*engine), qPrintable(QStringLiteral("round %1").arg(round)));
            QCOMPARE(engine->audioTracks().size(), 2);
            engine->selectAudioTrack(round % 2 == 0 ? 1 : 0);
            engine->selectSubtitleTrack(-1);
        }
        // The final run plays to the end after switching to track 1. endOfStream must fire exactly
        // once, and the choice must still be 1.
        auto engine = makeEngine();
        QSignalSpy ended(engine.get(), &PlayerEngine::endOfStream);
        engine->open(QUrl::fromLocalFile(path));
        QVERIFY(waitReady(*engine));
        engine->selectAudioTrack(1);
        engine->setRate(1);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
        QCOMPARE(engine->audioTrack(), 1);
    }

    // Damaged, unreadable or absurd files beside a video are left out; the video plays.
    void badFilesBesideAreLeftOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("size");
        // 8192 bytes from a fixed formula, so every run writes the same content, each byte below
        // 251.
        QByteArray noise(8192, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + 13) % 251);
        // A size of 0 leaves the file as written. The 50 MB row holds one valid cue and a language
        // tag, and is padded so only its size can cause the refusal.
        QTest::newRow("random bytes") << "plain.srt" << noise << qint64(0);
        QTest::newRow("no cue that parses") << "plain.vtt" << QByteArray("WEBVTT\n\nnot --> times\n") << qint64(0);
        QTest::newRow("50 MB") << "plain.en.srt" << QByteArray("1\n00:00:00,000 --> 00:00:05,000\nBig\n")
                               << qint64(50) * 1024 * 1024;
    }
    void badFilesBesideAreLeftOut()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        const QString path = m_dir.filePath("plain/" + name);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(bytes) == bytes.size());
            // QFile::resize grows the file with zero bytes, here to 52,428,800 bytes after the
            // single cue.
            if (size > 0)
                QVERIFY(file.resize(size));
        }
        // The file is removed before the assertion, so a failing row does not leave it behind for
        // later rows.
        const auto external = PlayerEngine::readSubtitlesBeside(m_plain);
        QFile::remove(path);
        QVERIFY(external.isEmpty());
        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(m_plain));
        QVERIFY(waitReady(*engine));
        // The empty list must add no track and no text, and the video still loads.
        engine->setExternalSubtitles(external);
        QCOMPARE(engine->subtitleTracks().size(), 0);
        QCOMPARE(engine->subtitleText(), QString());
    }
};

// No GUI is needed. The core event loop is enough for the QTRY macros and qWaitFor used
// throughout.
QTEST_GUILESS_MAIN(TestPlayerTracks)
#include "tst_playertracks.moc"
