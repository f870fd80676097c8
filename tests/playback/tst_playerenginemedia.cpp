// What the GStreamer player makes of different items, on real media made by ffmpeg:
// pictures on a video surface, sound through the effects, covers, HLS over loopback
// HTTP, and items it cannot play.
#include "PlayerEngineFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>

namespace {

// The same sentence is checked twice in aTextFileFailsInPlainWords: as the argument of the single
// errorOccurred signal and as errorString() afterwards, so both must carry this exact wording.
const char *const formatError = "This file isn't in a format that can be played.";

}  // namespace

// The fixture base is inherited privately, as a class base is by default, so its helpers and its
// heard record are reached only from inside these slots.
class TestPlayerEngineMedia : public QObject, PlayerEngineFixture
{
    Q_OBJECT

    QString m_clip, m_rotated, m_song, m_silent, m_text, m_hls;
    QString m_cover;
    // A python3 static file server that lives for the whole test case, so the HTTP rows can fetch
    // the HLS playlist over loopback.
    QProcess m_http;
    // Stays 0 until the server's own output names its port, and initTestCase fails unless it
    // becomes positive.
    int m_httpPort = 0;

private slots:
    // The order of the steps matters: the rotated copy is made from m_silent, the song embeds
    // m_cover, and the HLS playlist is cut from m_clip, so each source must exist before the file
    // that uses it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(registerRecordingSink());
        const QString d = m_dir.path();
        m_clip = video(d + "/clip.mp4", "2");
        m_silent = video(d + "/silent.mp4", "1", false);
        QVERIFY(!m_clip.isEmpty() && !m_silent.isEmpty());
        // With -c copy the stream is not re-encoded, so only the rotate tag on the first video
        // stream differs from m_silent.
        m_rotated = TestSupport::makeMedia(d + "/rotated.mp4",
                                           {"-i", m_silent, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
        m_cover = TestSupport::makeMedia(d + "/cover.png",
                                         {"-f", "lavfi", "-i", "color=c=red:s=64x48", "-frames:v", "1"});
        QVERIFY(!m_rotated.isEmpty() && !m_cover.isEmpty());
        // Two inputs are mapped: a one-second 440 Hz sine as MP3 audio and the red PNG as a stream
        // marked attached_pic in an ID3v2.3 tag, which songShowsItsCover expects to come back as
        // the cover.
        m_song = TestSupport::makeMedia(d + "/song.mp3",
                                        {"-f", "lavfi", "-i", "sine=frequency=440:d=1", "-i", m_cover, "-map", "0",
                                         "-map", "1", "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v",
                                         "attached_pic", "-id3v2_version", "3"});
        QVERIFY(!m_song.isEmpty());
        // The playlist and its segments go into their own folder, which the server then serves as
        // /hls/index.m3u8.
        QDir(d).mkpath("hls");
        // This writes fragmented-MP4 segments of about one second each, listed in an event-type
        // playlist.
        m_hls = TestSupport::makeMedia(d + "/hls/index.m3u8",
                                       {"-i", m_clip, "-c", "copy", "-f", "hls", "-hls_segment_type", "fmp4",
                                        "-hls_time", "1", "-hls_playlist_type", "event"});
        QVERIFY(!m_hls.isEmpty());
        // The name ends in .mp4 but the bytes are plain text, so the extension alone cannot tell
        // the engine the item is unplayable.
        m_text = d + "/notes.mp4";
        QFile text(m_text);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("These are notes, not a movie.\n");
        text.close();

        // A plain static file server on loopback for the HTTP rows.
        m_http.setProcessChannelMode(QProcess::MergedChannels);
        // The -u flag makes Python's output unbuffered, so the port line arrives at once. Port 0
        // lets the system pick a free port, and --directory makes the temporary folder the server
        // root.
        m_http.start("/usr/bin/python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", d});
        QVERIFY(m_http.waitForStarted());
        const QRegularExpression port("port (\\d+)");
        QByteArray said;
        // Output is gathered across reads because the line with the port can arrive in pieces. The
        // loop ends once a port is parsed, or after ten seconds pass with no new output. For
        // example, a line containing "port 45123" sets m_httpPort to 45123.
        while (m_httpPort == 0 && m_http.waitForReadyRead(10000)) {
            said += m_http.readAll();
            if (const auto match = port.match(QString::fromUtf8(said)); match.hasMatch())
                m_httpPort = match.captured(1).toInt();
        }
        // If no port was found, everything the server printed becomes the failure message.
        QVERIFY2(m_httpPort > 0, said.constData());
    }

    void cleanupTestCase()
    {
        // The server is killed and then reaped, so no python process outlives the test.
        m_http.kill();
        m_http.waitForFinished();
    }

    // Before each test function, the recorded sound is cleared, so peaks and frame counts come
    // only from that test's playback.
    void init() { heard.reset(); }

    void framesReachTheVideoSurface()
    {
        VideoSurface sink;
        QSignalSpy frames(&sink, &VideoSurface::videoFrameChanged);
        auto engine = makeEngine();
        engine->setVideoSurface(&sink);
        QCOMPARE(engine->videoSurface(), &sink);
        engine->open(QUrl::fromLocalFile(m_clip));
        QVERIFY(waitReady(*engine));
        // The first frame must arrive while the engine is still paused, before setRate(1) starts
        // playback.
        QTRY_VERIFY(frames.count() >= 1);
        engine->setRate(1);
        // Ten frames or more show that frames keep arriving once playback runs. The 20-second
        // limit leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 10, 20000);
        const VideoFrame frame = sink.videoFrame();
        QCOMPARE(frame.image.size(), QSize(320, 240));
        QCOMPARE(frame.image.format(), QImage::Format_RGB32);
        QCOMPARE(frame.displaySize, QSize(320, 240));
        // The picture is really there: testsrc2 is far from a flat frame.
        const auto *row = reinterpret_cast<const QRgb *>(frame.image.constScanLine(120));
        // Counts how often a pixel differs from its left neighbour along row 120. A flat frame
        // gives 0, so more than 10 changes means real picture content came through.
        int distinct = 0;
        for (int x = 1; x < 320; ++x)
            distinct += row[x] != row[x - 1];
        QVERIFY(distinct > 10);
    }

    // A decoded frame waiting for the main thread is handed over at once when the
    // window asks (before it draws), not only by the delivery posted to the loop.
    void aWaitingFrameIsHandedOverWhenAsked()
    {
        VideoSurface sink;
        auto engine = makeEngine();
        engine->setVideoSurface(&sink);
        engine->open(QUrl::fromLocalFile(m_clip));
        QVERIFY(waitReady(*engine));
        QTRY_VERIFY(sink.videoFrame().isValid());
        // A QImage's cacheKey changes when its data is different, so a new key means a new frame
        // was handed over.
        const qint64 first = sink.videoFrame().image.cacheKey();
        // Paused, so the frame at 1 s is decoded once, on a streaming thread. No event
        // loop runs from here: only the ask can hand it over.
        engine->seek(1.0);
        QElapsedTimer clock;
        clock.start();
        // QThread::msleep blocks the thread, and no events are processed inside this loop. The
        // only way the frame can change is deliverPendingFrame. The loop gives up after 20
        // seconds.
        while (sink.videoFrame().image.cacheKey() == first && clock.elapsed() < 20000) {
            engine->deliverPendingFrame();
            QThread::msleep(10);
        }
        QVERIFY(sink.videoFrame().image.cacheKey() != first);
        QCOMPARE(sink.videoFrame().image.size(), QSize(320, 240));
    }

    // Each pixel layout the window accepts arrives with its colours right (planes
    // in their order, nothing swapped).
    void framesKeepTheirColours_data()
    {
        QTest::addColumn<QString>("pixelFormat");  // of the file
        QTest::newRow("4:2:0 planar") << "yuv420p";
        QTest::newRow("4:2:0 semi-planar") << "nv12";
        QTest::newRow("4:4:4 (converted)") << "yuv444p";
    }

    void framesKeepTheirColours()
    {
        QFETCH(QString, pixelFormat);
        // Each row writes its own file, named after its pixel format.
        const QString path = m_dir.filePath(QStringLiteral("colour-%1.mkv").arg(pixelFormat));
        // This encodes one second of flat 64x48 colour 0x3060C0 with the lossless ffv1 codec, so
        // only the YUV conversion itself can move the colour.
        QVERIFY(
            !TestSupport::makeMedia(
                 path, {"-f", "lavfi", "-i", "color=c=0x3060C0:s=64x48:d=1", "-c:v", "ffv1", "-pix_fmt", pixelFormat})
                 .isEmpty());
        VideoSurface sink;
        auto engine = makeEngine();
        engine->setVideoSurface(&sink);
        engine->open(QUrl::fromLocalFile(path));
        QVERIFY(waitReady(*engine));
        QTRY_VERIFY(sink.videoFrame().isValid());
        const QImage image = sink.videoFrame().image;
        QCOMPARE(image.size(), QSize(64, 48));
        // Reading the centre pixel (32,24) avoids the edges. A tolerance below 16 per channel
        // absorbs rounding, while planes read out of order would push channels well past it.
        const QColor centre = image.pixelColor(32, 24);
        QVERIFY2(std::abs(centre.red() - 0x30) < 16 && std::abs(centre.green() - 0x60) < 16
                     && std::abs(centre.blue() - 0xC0) < 16,
                 qPrintable(centre.name()));
    }

    void rotationTagTurnsTheNaturalSize()
    {
        VideoSurface sink;
        auto engine = makeEngine();
        engine->setVideoSurface(&sink);
        // The spy checks that a change of natural size is announced, not only exposed through
        // naturalSize().
        QSignalSpy sized(engine.get(), &PlayerEngine::naturalSizeChanged);
        engine->open(QUrl::fromLocalFile(m_rotated));
        QVERIFY(waitReady(*engine));
        // ffmpeg's rotate=90 stores a quarter turn the other way round.
        QCOMPARE(engine->videoRotation(), 270);
        QCOMPARE(sink.rotation(), 270);
        // A quarter turn swaps width and height, so the natural size is reported as the turned
        // shape.
        QCOMPARE(engine->naturalSize(), QSize(240, 320));
        QVERIFY(sized.count() >= 1);
        // The next item starts upright.
        engine->open(QUrl::fromLocalFile(m_clip));
        QVERIFY(waitReady(*engine));
        QCOMPARE(sink.rotation(), 0);
    }

    void aTextFileFailsInPlainWords()
    {
        auto engine = makeEngine();
        QSignalSpy errors(engine.get(), &PlayerEngine::errorOccurred);
        QSignalSpy reports(engine.get(), &PlayerEngine::timeReport);
        engine->open(QUrl::fromLocalFile(m_text));
        // Here waitReady returns false because the item fails instead of becoming ready.
        QVERIFY(!waitReady(*engine));
        QCOMPARE(engine->status(), PlayerEngine::Status::Failed);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QString::fromUtf8(formatError));
        QCOMPARE(engine->errorString(), QString::fromUtf8(formatError));
        // Asking for playback after a failure must not start anything, and no time reports may
        // have been emitted at any point.
        engine->setRate(1);
        QVERIFY(!engine->isPlaying());
        QCOMPARE(reports.count(), 0);
    }

    void aMissingFileFails()
    {
        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(m_dir.path() + "/gone.mp4"));
        QVERIFY(!waitReady(*engine));
        // A missing file gets its own wording, not the format error.
        QCOMPARE(engine->errorString(), QStringLiteral("This item couldn't be found."));
    }

    void hlsPlaysToItsEnd_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("loopback HTTP") << "http";
    }
    void hlsPlaysToItsEnd()
    {
        QFETCH(QString, where);
        // A "file" row would open the playlist directly. Any other value fetches it from the
        // loopback server on the port found in initTestCase.
        const QUrl url = where == "file" ? QUrl::fromLocalFile(m_hls)
                                         : QUrl(QStringLiteral("http://127.0.0.1:%1/hls/index.m3u8").arg(m_httpPort));
        VideoSurface sink;
        QSignalSpy frames(&sink, &VideoSurface::videoFrameChanged);
        auto engine = makeEngine();
        engine->setVideoSurface(&sink);
        QSignalSpy ended(engine.get(), &PlayerEngine::endOfStream);
        engine->open(url);
        QVERIFY(waitReady(*engine));
        QVERIFY(engine->hasAudio());
        QVERIFY(engine->hasVideo());
        engine->setRate(1);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QVERIFY(frames.count() >= 25);
        // The lock guards heard while it is read, since the recording sink writes to it during
        // playback.
        std::lock_guard guard(heard.lock);
        // 48000 * 18 / 10 = 86400 frames, which is 1.8 seconds of sound at 48 kHz.
        QVERIFY2(heard.frames > 48000 * 18 / 10, qPrintable(QString::number(heard.frames)));
    }

    // The boost reaches the sound on every kind of item, HLS included: the same
    // item played at gain 1 and at gain 2 peaks twice as high the second time.
    void boostActsOnEveryStream_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("mp4 file") << "mp4";
        QTest::newRow("HLS over loopback HTTP") << "hls";
    }
    void boostActsOnEveryStream()
    {
        QFETCH(QString, which);
        const QUrl url = which == "hls" ? QUrl(QStringLiteral("http://127.0.0.1:%1/hls/index.m3u8").arg(m_httpPort))
                                        : QUrl::fromLocalFile(m_clip);
        // Index 0 holds the peak at gain 1 and index 1 the peak at gain 2.
        float peaks[2] = {0, 0};
        for (int pass = 0; pass < 2; ++pass) {
            // init() runs only once per row, so heard is cleared again at the start of each pass.
            heard.reset();
            auto effects = std::make_shared<PlayerAudioEffects>();
            effects->setGain(pass == 0 ? 1.f : 2.f);
            // Each pass builds a new engine around its own effects object, so the gain is in place
            // before the item opens.
            auto engine = makeEngine(effects);
            QCOMPARE(engine->audioEffects(), effects);
            QSignalSpy ended(engine.get(), &PlayerEngine::endOfStream);
            engine->open(url);
            QVERIFY(waitReady(*engine));
            QVERIFY(engine->hasAudio());
            engine->setRate(1);
            QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
            std::lock_guard guard(heard.lock);
            peaks[pass] = heard.peak;
        }
        // ffmpeg's sine source has an amplitude of 1/8 (AAC overshoots it a little).
        QVERIFY2(peaks[0] > 0.1f && peaks[0] < 0.16f, qPrintable(QString::number(peaks[0])));
        // The second peak must be within 0.02 of twice the first. For example, 0.125 then 0.25
        // gives a ratio of exactly 2.
        QVERIFY2(std::fabs(peaks[1] / peaks[0] - 2.f) < 0.02f,
                 qPrintable(QString("%1 then %2").arg(peaks[0]).arg(peaks[1])));
    }

    // Switching to another audio track keeps the sound going through the window's
    // effects: the second track (half as loud) comes out boosted or equalized.
    void effectsActAfterAnAudioTrackSwitch_data()
    {
        QTest::addColumn<float>("gain");
        QTest::addColumn<float>("eqDb");
        QTest::addColumn<float>("factor");
        QTest::newRow("boost") << 2.f << 0.f << 2.f;
        // +6 dB is 10^(6/20), about 1.995 times the amplitude, so the equalizer row expects nearly
        // the same factor as the boost row.
        QTest::newRow("equalizer +6 dB at 1 kHz") << 1.f << 6.f << 1.995f;
    }
    void effectsActAfterAnAudioTrackSwitch()
    {
        QFETCH(float, gain);
        QFETCH(float, eqDb);
        QFETCH(float, factor);
        // Three inputs are mapped: test video, a full 1 kHz sine, and the same sine at half
        // volume. FLAC keeps the audio lossless, so the peak stays exact.
        const QString path = TestSupport::makeMedia(
            m_dir.path() + "/twoaudio.mkv",
            {"-f",      "lavfi",     "-i",   "testsrc2=size=160x120:rate=25:d=4",
             "-f",      "lavfi",     "-i",   "sine=frequency=1000:sample_rate=48000:d=4",
             "-f",      "lavfi",     "-i",   "sine=frequency=1000:sample_rate=48000:d=4,volume=0.5",
             "-map",    "0",         "-map", "1",
             "-map",    "2",         "-c:v", "libx264",
             "-preset", "ultrafast", "-c:a", "flac"});
        QVERIFY(!path.isEmpty());
        auto effects = std::make_shared<PlayerAudioEffects>();
        effects->setGain(gain);
        if (eqDb != 0.f) {
            // Brace-initialisation leaves every band at 0 dB, so only the one set below changes
            // the sound.
            PlayerAudioEffects::Bands bands {};
            bands[5] = eqDb;  // the 1 kHz band
            effects->setBands(bands);
        }
        auto engine = makeEngine(effects);
        QSignalSpy ended(engine.get(), &PlayerEngine::endOfStream);
        engine->open(QUrl::fromLocalFile(path));
        QVERIFY(waitReady(*engine));
        QCOMPARE(engine->audioTracks().size(), 2);
        engine->setRate(1);
        // Playback first runs half a second on track 0 before the switch.
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 0.5, 10000);
        engine->selectAudioTrack(1);
        QTRY_COMPARE_WITH_TIMEOUT(engine->audioTrack(), 1, 10000);
        // Waiting until past 1.8 seconds lets the switch settle. Clearing heard afterwards means
        // the peak measures only the second track.
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > 1.8, 10000);
        heard.reset();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        std::lock_guard guard(heard.lock);
        // The second track's sine peaks at 1/16.
        const float expected = 0.0625f * factor;
        // The measured peak must be within 8% of the expected one. For the boost row that is
        // 0.0625 * 2 = 0.125, and for the equalizer row 0.0625 * 1.995 ≈ 0.1247.
        QVERIFY2(std::fabs(heard.peak / expected - 1.f) < 0.08f,
                 qPrintable(QString("peak %1, expected %2").arg(heard.peak).arg(expected)));
    }

    void songShowsItsCover()
    {
        auto engine = makeEngine();
        QSignalSpy cover(engine.get(), &PlayerEngine::coverImageChanged);
        engine->open(QUrl::fromLocalFile(m_song));
        QVERIFY(waitReady(*engine));
        // The cover may arrive after the item is ready, so this check is retried.
        QTRY_VERIFY(!engine->coverImage().isNull());
        QCOMPARE(engine->coverImage().size(), QSize(64, 48));
        const QColor pixel = engine->coverImage().pixelColor(10, 10);
        QVERIFY2(pixel.red() > 240 && pixel.green() < 16 && pixel.blue() < 16, qPrintable(pixel.name()));
        // Exactly one change is announced on open. Close clears the cover and announces a second
        // change.
        QCOMPARE(cover.count(), 1);
        QVERIFY(engine->hasAudio());
        QVERIFY(!engine->hasVideo());
        engine->close();
        QVERIFY(engine->coverImage().isNull());
        QCOMPARE(cover.count(), 2);
    }

    void videoWithoutSoundHasNoAudio()
    {
        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(m_silent));
        QVERIFY(waitReady(*engine));
        QVERIFY(engine->hasVideo());
        QVERIFY(!engine->hasAudio());
    }

    void volumeAndMuteNotifyOnChange()
    {
        auto engine = makeEngine();
        QSignalSpy volume(engine.get(), &PlayerEngine::volumeChanged);
        QSignalSpy muted(engine.get(), &PlayerEngine::mutedChanged);
        engine->setVolume(0.5f);
        // Setting the same value again must not emit a second signal.
        engine->setVolume(0.5f);
        QCOMPARE(volume.count(), 1);
        // Values outside 0 to 1 are clamped, and each clamped value that differs counts as a
        // change: 0.5, then 1, then 0 makes three signals.
        engine->setVolume(3.f);
        QCOMPARE(engine->volume(), 1.f);
        engine->setVolume(-1.f);
        QCOMPARE(engine->volume(), 0.f);
        QCOMPARE(volume.count(), 3);
        engine->setMuted(true);
        engine->setMuted(true);
        QCOMPARE(muted.count(), 1);
        QVERIFY(engine->isMuted());
    }

    void muteSilencesTheSink()
    {
        auto engine = makeEngine();
        // Mute set before open must still apply to the item opened afterwards.
        engine->setMuted(true);
        QSignalSpy ended(engine.get(), &PlayerEngine::endOfStream);
        engine->open(QUrl::fromLocalFile(m_clip));
        QVERIFY(waitReady(*engine));
        engine->setRate(1);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        std::lock_guard guard(heard.lock);
        // More than 48000 frames, a second at 48 kHz, shows that sound still reaches the sink. A
        // peak of exactly 0 shows that every sample was silenced.
        QVERIFY(heard.frames > 48000);
        QCOMPARE(heard.peak, 0.f);
    }
};

// QTEST_MAIN supplies main() to run the slots, and the .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(TestPlayerEngineMedia)
#include "tst_playerenginemedia.moc"
