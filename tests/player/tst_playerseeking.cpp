/*
 * Tests PlayerSeeking on its own and through a real controller: the clock text, where a requested
 * seek may land, relative seeks with their toast, scrubbing with coalesced seeks, scroll seeking,
 * and a seek past the part of a stream converted so far. init builds fresh PlayerParts from the
 * fixture settings, builds a PlayerSeeking on their context, and stores it back into that context.
 * cleanup destroys them in reverse order, the seeking object before the parts whose context it was
 * built on. The unit cases run with no engine in the context. The others use a controller on the
 * long fixture, or a PlayerEngine on a local stream made by growingStream.
 */
#include "PlayerMediaFixture.h"
#include "PlayerParts.h"
#include "engine/LocalStreamServer.h"
#include "player/PlayerSeeking.h"

#include <limits>

// The seeking part: the clock, where a seek may land, skips, scrubbing the bar and
// scrolling over it; on its own without an item, and on a playing one.
class TestPlayerSeeking : public PlayerMediaFixture
{
    Q_OBJECT

private:
    std::unique_ptr<PlayerParts> m_parts;
    std::unique_ptr<PlayerSeeking> m_seeking;

private slots:
    void initTestCase() { QVERIFY(makeFixtures()); }
    void cleanupTestCase() { m_home.reset(); }

    void init()
    {
        resetFixtures();
        m_parts = std::make_unique<PlayerParts>(*m_settings);
        m_seeking = std::make_unique<PlayerSeeking>(m_parts->context);
        // The context gets a pointer back to the seeking object, which exists only once it has
        // been built from that same context.
        m_parts->context.seeking = m_seeking.get();
    }

    void cleanup()
    {
        m_seeking.reset();
        m_parts.reset();
    }

    void clock_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0:00";
        // Seconds are cut, not rounded: 59.99 shows 0:59 and 3599.9 shows 59:59.
        QTest::newRow("rounds down") << 59.99 << "0:59";
        QTest::newRow("minutes") << 245.0 << "4:05";
        QTest::newRow("just under an hour") << 3599.9 << "59:59";
        // From an hour on, an hours field is added and minutes get two digits; 3723.5 is 1 h 2 min
        // 3 s, so 1:02:03.
        QTest::newRow("an hour") << 3600.0 << "1:00:00";
        QTest::newRow("hours") << 3723.5 << "1:02:03";
        // Both NaN and infinity fall back to 0:00.
        QTest::newRow("not finite") << std::numeric_limits<double>::quiet_NaN() << "0:00";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0:00";
    }

    void clock()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(PlayerSeeking::clock(seconds), text);
    }

    void reachable_data()
    {
        // An infinite available end means the whole item can be reached.
        const double all = std::numeric_limits<double>::infinity();
        QTest::addColumn<double>("request");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("limited");
        QTest::newRow("inside") << 30.0 << 600.0 << all << 30.0 << false;
        QTest::newRow("before the start") << -5.0 << 600.0 << all << 0.0 << false;
        // A request past the end is clamped to 0.1 s before the duration (600 gives 599.9), and
        // this does not count as limited.
        QTest::newRow("past the end") << 700.0 << 600.0 << all << 599.9 << false;
        // A zero duration is treated as unknown, so the request is kept as it is.
        QTest::newRow("duration unknown") << 700.0 << 0.0 << all << 700.0 << false;
        // With 720 s converted, a request for 1800 lands at 718, 2 s short of the converted end,
        // and reports that it was limited.
        QTest::newRow("30:00 with 12:00 converted") << 1800.0 << 3600.0 << 720.0 << 718.0 << true;
        // 717 is already before 718, so it is kept and not limited.
        QTest::newRow("just inside the converted part") << 717.0 << 3600.0 << 720.0 << 717.0 << false;
        // 1 s converted minus the 2 s margin would be negative, so the result is clamped to 0 and
        // still limited.
        QTest::newRow("nothing converted yet") << 10.0 << 3600.0 << 1.0 << 0.0 << true;
    }

    void reachable()
    {
        QFETCH(double, request);
        QFETCH(double, duration);
        QFETCH(double, available);
        QFETCH(double, expected);
        QFETCH(bool, limited);
        // Starts at the opposite of the expected flag, so the comparison below proves reachable
        // wrote it.
        bool wasLimited = !limited;
        QCOMPARE(PlayerSeeking::reachable(request, duration, available, &wasLimited), expected);
        QCOMPARE(wasLimited, limited);
    }

    void seeksNeedAPlayer()
    {
        // No controller or engine is set up here, so every seek call must come to nothing except
        // the model's scrub position.
        m_parts->model.setCurrent(12);
        m_seeking->seekTo(40);
        m_seeking->seekBy(10);
        m_seeking->scrub(50);
        QCOMPARE(m_parts->model.current(), 50.0);  // the bar follows the finger even so
        QVERIFY(!m_seeking->seekInFlight());
        QVERIFY(!m_seeking->pendingSeek());
        m_seeking->endScrub();
        QVERIFY(!m_seeking->scrubbing());
        QVERIFY(m_parts->model.toastText().isEmpty());
    }

    void seekByToasts_data()
    {
        QTest::addColumn<double>("by");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("target");
        QTest::newRow("forward") << 10.0 << "+10 s" << 110.0;
        // The backward toast uses the U+2212 minus sign, not an ASCII hyphen.
        QTest::newRow("back") << -10.0 << "\u221210 s" << 90.0;
        // The toast shows the amount asked for while the target is clamped to 599.9, as reachable
        // does.
        QTest::newRow("past the end") << 1000.0 << "+1000 s" << 599.9;
    }

    void seekByToasts()
    {
        QFETCH(double, by);
        QFETCH(QString, message);
        QFETCH(double, target);
        FakeStage stage;
        auto controller = controllerFor({m_long}, 0, &stage);
        // The targets in the data are 100 s plus the step, so the item must stand at 100 s first.
        QVERIFY(startAtHundred(*controller));
        controller->seeking().seekBy(by);
        QCOMPARE(controller->model()->toastText(), message);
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
        controller->seeking().beginScrub();
        QVERIFY(controller->seeking().scrubbing());
        for (int i = 1; i <= 20; ++i)
            controller->seeking().scrub(i * 20);
        QVERIFY(controller->seeking().seekInFlight());
        QCOMPARE(controller->seeking().pendingSeek(), std::optional<double>(400));
        QCOMPARE(controller->model()->current(), 400.0);
        // Both the in-flight seek and the pending one must clear before the release is tested.
        QTRY_VERIFY_WITH_TIMEOUT(!controller->seeking().seekInFlight() && !controller->seeking().pendingSeek(), 10000);
        controller->seeking().scrub(321);
        controller->seeking().endScrub();
        QVERIFY(!controller->seeking().scrubbing());
        QVERIFY(!controller->seeking().pendingSeek());
        // The tolerance is tighter than for a coarse seek because the release seeks exactly.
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
        // A 20-point move at 0.5 s a point is 10 s; the inverted, natural direction adds it and
        // the classic direction takes it away.
        QTest::newRow("trackpad natural") << 20.0 << 3.0 << true << true << 110.0;
        QTest::newRow("trackpad classic") << 20.0 << 3.0 << true << false << 90.0;
        // 500 notches would reach 2600 s; a scroll stops at 598, 2 s short of 600, unlike seekBy's
        // 599.9.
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
        controller->model()->setCurrent(100);
        controller->seeking().scrollSeek(dx, dy, precise, inverted);
        QCOMPARE(controller->model()->current(), target);
        // The toast pairs the target's clock with the item's total length, 10:00 for 600 s.
        QCOMPARE(controller->model()->toastText(), PlayerSeeking::clock(target) + QStringLiteral(" of 10:00"));
        QVERIFY(controller->seeking().scrubbing());
        QTRY_VERIFY_WITH_TIMEOUT(!controller->seeking().scrubbing(), 5000);  // ends 0.3 s after the last event
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(controller->player()->position() - target) < 0.6, 10000);
    }

    // A conversion under way: the first `segments` of a 60 s stream of 4 s segments
    // listed in a growing playlist, the rest written but not listed yet. Gives the
    // playlist and the whole playlist's text.
    static std::pair<QString, QByteArray> growingStream(const QString &name, int segments)
    {
        // The folder sits under the transcoder's cache and is cleared first, so segments from an
        // earlier run cannot mix in.
        const QString folder = PlaybackTranscoder::cache() + u'/' + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // ffmpeg writes the whole 60 s event playlist of fMP4 segments; -g 10 at rate 10 puts a
        // keyframe every second.
        const QString whole = TestSupport::makeMedia(folder + QStringLiteral("/whole.m3u8"),
                                                     {"-f",
                                                      "lavfi",
                                                      "-i",
                                                      "testsrc=size=160x120:rate=10:d=60",
                                                      "-f",
                                                      "lavfi",
                                                      "-i",
                                                      "sine=d=60",
                                                      "-c:v",
                                                      "libx264",
                                                      "-preset",
                                                      "ultrafast",
                                                      "-g",
                                                      "10",
                                                      "-c:a",
                                                      "aac",
                                                      "-f",
                                                      "hls",
                                                      "-hls_time",
                                                      "4",
                                                      "-hls_playlist_type",
                                                      "event",
                                                      "-hls_segment_type",
                                                      "fmp4",
                                                      "-hls_fmp4_init_filename",
                                                      "init.mp4",
                                                      "-hls_segment_filename",
                                                      folder + QStringLiteral("/seg%05d.m4s")});
        QFile in(whole);
        // An empty pair on failure; the caller checks the playlist path for emptiness.
        if (whole.isEmpty() || !in.open(QIODevice::ReadOnly))
            return {};
        const QByteArray text = in.readAll();
        QByteArray part;
        int listed = 0;
        // The count is checked before each line, so the loop stops on the line after the last
        // wanted URI; ENDLIST is never copied, and the playlist stays open as during a running
        // conversion.
        for (const QByteArray &line : text.split('\n')) {
            if (line.startsWith("#EXT-X-ENDLIST") || listed == segments)
                break;
            part += line + '\n';
            // Only bare URI lines count as segments; the init file is named inside a tag line and
            // is not counted.
            if (!line.isEmpty() && !line.startsWith('#'))
                ++listed;
        }
        const QString playlist = folder + QStringLiteral("/index.m3u8");
        QFile out(playlist);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(part);
        // The full text is returned as well, so the test can later finish the conversion by
        // writing it over the partial playlist.
        return {playlist, text};
    }

    // A click on the bar far beyond what is converted: the seek lands where the
    // stream can go, playback goes on from there, and reaches the rest once it is
    // converted.
    void seekBeyondTheConvertedPartPlaysOn()
    {
#if defined(__SANITIZE_ADDRESS__)
        // The instrumented run once crashed inside libsoup, closing a download of
        // GStreamer 1.22's HLS reader (adaptivedemux2) as this played on after the
        // seek: not ours to mend there. The plain run keeps the case.
        QSKIP("GStreamer's HLS reader crashes inside libsoup now and then under the sanitizer");
#endif
        // Five 4 s segments list 20 s, which the toast below reports as converted.
        const auto [playlist, whole] = growingStream(QStringLiteral("growing"), 5);
        QVERIFY(!playlist.isEmpty());
        const auto url = LocalStreamServer::shared().url(playlist);
        QVERIFY(url);
        PlayerEngine engine(std::make_shared<PlayerAudioEffects>());
        // A fake audio sink, so no sound device is needed.
        engine.setAudioSinkFactory("fakesink");
        engine.open(*url);
        QTRY_VERIFY_WITH_TIMEOUT(engine.isReady(), 20000);
        // The engine is a local of this test, so it is taken out of the context again at the end,
        // before m_parts outlives it.
        m_parts->context.engine = &engine;
        m_parts->context.streamPlaylist = playlist;
        // The duration is set by hand because no controller feeds this model.
        m_parts->model.setDuration(60);
        engine.seek(0);
        engine.setRate(1);

        m_seeking->seekTo(58);  // about 97 %
        QCOMPARE(m_parts->model.toastText(), QStringLiteral("Converted up to 0:20 so far"));
        const double landed = m_parts->model.current();
        // At most 18: the 20 s listed minus the 2 s margin seen in reachable.
        QVERIFY2(landed > 0 && landed <= 18, qPrintable(QString::number(landed)));
        // Playback must go on past the landing point rather than stall at the end of the listed
        // part.
        QTRY_VERIFY_WITH_TIMEOUT(engine.isPlaying() && engine.position() > landed + 1.5, 15000);

        QFile out(playlist);  // the conversion ends
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(whole);
        out.close();
        // Once the reader has read the finished playlist, it no longer holds seeks back.
        QTRY_VERIFY_WITH_TIMEOUT(engine.seekableEnd().value_or(60) > 41, 15000);
        m_seeking->seekTo(40);
        // Now that 40 s is reachable, the seek is taken as asked, with no clamp and no limit.
        QCOMPARE(m_parts->model.current(), 40.0);
        QTRY_VERIFY_WITH_TIMEOUT(engine.isPlaying() && engine.position() > 41.5, 20000);
        m_parts->context.engine = nullptr;
    }
};

QTEST_MAIN(TestPlayerSeeking)
#include "tst_playerseeking.moc"
