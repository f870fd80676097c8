// The GStreamer player's timing on real media made by ffmpeg: playing to the end,
// seeking, speed with and without pitch, frame steps and pausing.
#include "PlayerEngineFixture.h"
#include "log/Log.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <atomic>

// Each test opens one of two clips built once in the fixture's temporary directory: m_clip runs 2
// s and m_long runs 4 s. Audio arrives at a recording sink whose totals are kept in heard under
// its lock.
class TestPlayerEngine : public QObject, PlayerEngineFixture
{
    Q_OBJECT

    QString m_clip, m_long;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The recording sink has to be registered before any engine is made, so that played audio
        // is counted.
        QVERIFY(registerRecordingSink());
        const QString d = m_dir.path();
        m_clip = video(d + "/clip.mp4", "2");
        m_long = video(d + "/long.mp4", "4");
        // An empty path means the clip could not be made, and the test stops here.
        QVERIFY(!m_clip.isEmpty() && !m_long.isEmpty());
    }

    // heard is cleared before every test function, so frame counts cover only that test's
    // playback.
    void init() { heard.reset(); }

    void warmUpLoadsThePlaybackPlugins()
    {
        std::atomic<bool> done = false;
        // The callback sets an atomic flag, and QTRY polls it for up to 30 s.
        PlayerEngine::warmUp([&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
        for (const char *name : {"playback", "isomp4", "libav", "adaptivedemux2"}) {
            GstPlugin *plugin = gst_registry_find_plugin(gst_registry_get(), name);
            QVERIFY2(plugin, name);
            QVERIFY2(gst_plugin_is_loaded(plugin), name);
            gst_object_unref(plugin);
        }
        // It also settled which output the sound goes to, so opens need not probe.
        static const QRegularExpression chosen(QStringLiteral("Player: sound goes to (\\S+)$"));
        QString factory;
        // Scans the last 50 log lines; if several match, the last one wins. The chosen sink must
        // be a concrete factory, not autoaudiosink, and must exist in the registry.
        for (const QString &line : Log::tail(50))
            if (const auto m = chosen.match(line); m.hasMatch())
                factory = m.captured(1);
        QVERIFY(!factory.isEmpty());
        QVERIFY(factory != QLatin1String("autoaudiosink"));
        GstElementFactory *found = gst_element_factory_find(factory.toLatin1().constData());
        QVERIFY2(found, qPrintable(factory));
        gst_object_unref(found);
    }

    void playsToItsEnd()
    {
        auto engine = makeEngine();
        QSignalSpy ended(engine.get(), &PlayerEngine::endOfStream);
        QSignalSpy reports(engine.get(), &PlayerEngine::timeReport);
        engine->open(QUrl::fromLocalFile(m_clip));
        // The status is Loading straight after open, before any waiting.
        QCOMPARE(engine->status(), PlayerEngine::Status::Loading);
        QVERIFY(waitReady(*engine));
        QVERIFY(engine->hasAudio());
        QVERIFY(engine->hasVideo());
        QVERIFY(std::fabs(engine->duration() - 2.0) < 0.1);
        QCOMPARE(engine->naturalSize(), QSize(320, 240));
        // A ready engine does not play until a rate is set.
        QVERIFY(!engine->isPlaying());

        engine->setRate(1);
        QVERIFY(engine->isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QVERIFY(!engine->isPlaying());
        // After the end of the stream the engine reports a rate of 0 and is no longer playing.
        QCOMPARE(engine->rate(), 0.f);

        QVERIFY(reports.count() >= 3);
        double last = -1;
        for (const auto &report : reports) {
            const double at = report.at(0).toDouble();
            // The reported times may never go back by more than 1e-6 s, and the last one must lie
            // within 0.15 s of the 2 s length.
            QVERIFY2(at >= last - 1e-6, qPrintable(QString("%1 after %2").arg(at).arg(last)));
            last = at;
        }
        QVERIFY2(std::fabs(last - 2.0) < 0.15, qPrintable(QString::number(last)));
        std::lock_guard guard(heard.lock);
        QCOMPARE(heard.rate, 48000);
        // 48000 × 19 / 10 = 91200 frames, which is more than 1.9 s of sound.
        QVERIFY2(heard.frames > 48000 * 19 / 10, qPrintable(QString::number(heard.frames)));
    }

    void seekLandsWhereAsked_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<double>("expected");
        // A tolerance of 0 asks for an exact seek, which must land on the target itself.
        QTest::newRow("exact 0.5") << 0.5 << 0.0 << 0.5;
        QTest::newRow("exact 1.24") << 1.24 << 0.0 << 1.24;
        QTest::newRow("exact 3.0") << 3.0 << 0.0 << 3.0;
        // Keyframes sit on whole seconds; a fast seek lands on the one at or before.
        QTest::newRow("keyframe near 1.3") << 1.3 << 0.4 << 1.0;
        QTest::newRow("keyframe before 2.8") << 2.8 << 0.4 << 2.0;
        QTest::newRow("keyframe at 3") << 3.0 << 0.4 << 3.0;
    }
    void seekLandsWhereAsked()
    {
        QFETCH(double, target);
        QFETCH(double, tolerance);
        QFETCH(double, expected);
        VideoSurface sink;
        auto engine = makeEngine();
        engine->setVideoSurface(&sink);
        engine->open(QUrl::fromLocalFile(m_long));
        QVERIFY(waitReady(*engine));
        QTRY_VERIFY(sink.videoFrame().isValid());
        // Frame times are read relative to the first frame shown, so the clip's starting timestamp
        // does not matter.
        const double origin = frameSeconds(sink);

        int calls = 0;
        bool finished = false;
        engine->seek(target, tolerance, tolerance, [&](bool done) {
            ++calls;
            finished = done;
        });
        // position() reports the target at once, before the seek has completed.
        QCOMPARE(engine->position(), target);
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20000);
        QVERIFY(finished);
        // 40 ms per frame. The shown frame must fall within half a frame plus 1 ms of the expected
        // time, and the position within one whole frame.
        const double frameTime = 0.04;
        QTRY_VERIFY2(std::fabs(frameSeconds(sink) - origin - expected) < frameTime / 2 + 1e-3,
                     qPrintable(QString::number(frameSeconds(sink) - origin)));
        QVERIFY2(std::fabs(engine->position() - expected) <= frameTime,
                 qPrintable(QString::number(engine->position())));
    }

    void newerSeekReplacesAnOlderOne()
    {
        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(m_long));
        QVERIFY(waitReady(*engine));
        QList<bool> results;
        engine->seek(1.0, 0, 0, [&](bool done) { results << done; });
        engine->seek(2.0, 0, 0, [&](bool done) { results << done; });
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 20000);
        // The replaced seek reports false and the later one true, so each callback runs exactly
        // once.
        QCOMPARE(results, (QList<bool> {false, true}));
        QVERIFY(std::fabs(engine->position() - 2.0) < 0.05);

        engine->close();
        QCOMPARE(engine->status(), PlayerEngine::Status::Idle);
        bool called = false, outcome = true;
        // A seek after close must still call back, with false.
        engine->seek(1.0, 0, 0, [&](bool done) {
            called = true;
            outcome = done;
        });
        QTRY_VERIFY(called);
        QVERIFY(!outcome);
    }

    void playsFasterWithAndWithoutPitch_data()
    {
        QTest::addColumn<bool>("keepPitch");
        QTest::newRow("keep pitch") << true;
        QTest::newRow("pitch follows speed") << false;
    }
    void playsFasterWithAndWithoutPitch()
    {
        QFETCH(bool, keepPitch);
        auto engine = makeEngine();
        engine->setKeepPitch(keepPitch);
        QSignalSpy ended(engine.get(), &PlayerEngine::endOfStream);
        engine->open(QUrl::fromLocalFile(m_long));
        QVERIFY(waitReady(*engine));
        engine->setRate(2);
        QCOMPARE(engine->rate(), 2.f);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);

        std::lock_guard guard(heard.lock);
        // 4 s at 48 kHz is 192000 frames. Keeping pitch must deliver about 96000 ± 19200; without
        // it, more than 172800 frames must arrive.
        const double fourSeconds = 4.0 * 48000;
        if (keepPitch) {
            // The tempo filter took the speed: the sink plays at rate 1 what is
            // already half as long.
            QCOMPARE(heard.segmentRate, 1.0);
            QCOMPARE(heard.appliedRate, 2.0);
            QVERIFY2(std::fabs(heard.frames - fourSeconds / 2) < fourSeconds * 0.1,
                     qPrintable(QString::number(heard.frames)));
        } else {
            // Every sample reaches the sink, which speeds them up itself.
            QCOMPARE(heard.segmentRate, 2.0);
            QVERIFY2(heard.frames > fourSeconds * 0.9, qPrintable(QString::number(heard.frames)));
        }
    }

    void keepPitchSwitchesOnTheCurrentItem()
    {
        auto engine = makeEngine();
        engine->setKeepPitch(false);
        QSignalSpy ended(engine.get(), &PlayerEngine::endOfStream);
        engine->open(QUrl::fromLocalFile(m_long));
        QVERIFY(waitReady(*engine));
        engine->setRate(2);
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() >= 1.0, 20000);
        {
            std::lock_guard guard(heard.lock);
            QCOMPARE(heard.segmentRate, 2.0);
        }
        QSignalSpy statuses(engine.get(), &PlayerEngine::statusChanged);
        QSignalSpy pitch(engine.get(), &PlayerEngine::keepPitchChanged);
        const double before = engine->position();
        engine->setKeepPitch(true);
        // A repeated identical request emits no second keepPitchChanged.
        engine->setKeepPitch(true);
        QCOMPARE(pitch.count(), 1);
        QVERIFY(engine->position() >= before - 0.05);
        // The switch takes effect once the tempo filter has the speed and the sink's segment runs
        // at 1. Position must not fall back by more than 50 ms, and no status change may be seen.
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                std::lock_guard guard(heard.lock);
                return heard.appliedRate == 2.0 && heard.segmentRate == 1.0;
            }(),
            20000);
        QVERIFY2(engine->position() >= before - 0.05, qPrintable(QString::number(engine->position())));
        QCOMPARE(engine->rate(), 2.f);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QCOMPARE(statuses.count(), 0);
    }

    void keepPitchSwitchWhilePausedKeepsThePlace()
    {
        auto engine = makeEngine();
        engine->setKeepPitch(true);
        engine->open(QUrl::fromLocalFile(m_long));
        QVERIFY(waitReady(*engine));
        bool sought = false;
        engine->seek(1.5, 0, 0, [&](bool done) { sought = done; });
        QTRY_VERIFY_WITH_TIMEOUT(sought, 20000);
        QSignalSpy statuses(engine.get(), &PlayerEngine::statusChanged);
        engine->setKeepPitch(false);
        // Right after a switch while paused, the position is still exactly the 1.5 s seek target.
        QCOMPARE(engine->position(), 1.5);
        // Settled again: a seek issued now completes on the new pipeline.
        bool again = false;
        engine->seek(1.5, 0, 0, [&](bool done) { again = done; });
        QTRY_VERIFY_WITH_TIMEOUT(again, 20000);
        QVERIFY2(std::fabs(engine->position() - 1.5) < 0.01, qPrintable(QString::number(engine->position())));
        QVERIFY(!engine->isPlaying());
        QCOMPARE(statuses.count(), 0);
        QCOMPARE(engine->status(), PlayerEngine::Status::Ready);
    }

    void requestsBeforeReadyApplyOnceReady()
    {
        auto engine = makeEngine();
        QSignalSpy ended(engine.get(), &PlayerEngine::endOfStream);
        engine->open(QUrl::fromLocalFile(m_long));
        // The seek and rate below are issued while still Loading; the engine reports playing at
        // once and applies both once ready.
        QCOMPARE(engine->status(), PlayerEngine::Status::Loading);
        bool sought = false;
        engine->seek(3.0, 0, 0, [&](bool done) { sought = done; });
        engine->setRate(1);
        QVERIFY(engine->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(sought, 20000);
        QVERIFY(engine->position() >= 2.99);
        // From 3 s of a 4 s clip the end comes well before the whole clip's length.
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        std::lock_guard guard(heard.lock);
        // Only about the last second of the 4 s clip plays, so fewer than 96000 frames (2 s) reach
        // the sink.
        QVERIFY2(heard.frames < 48000 * 2, qPrintable(QString::number(heard.frames)));
    }

    void stepsFramesBothWays()
    {
        VideoSurface sink;
        auto engine = makeEngine();
        engine->setVideoSurface(&sink);
        engine->open(QUrl::fromLocalFile(m_long));
        QVERIFY(waitReady(*engine));
        QTRY_VERIFY(sink.videoFrame().isValid());
        const double origin = frameSeconds(sink);
        // A frame shown after an exact seek carries the seek time, somewhere inside
        // the frame, so frames are told apart by their 40 ms slot.
        const auto index = [&] { return int(std::floor((frameSeconds(sink) - origin) / 0.04 + 1e-3)); };
        const struct
        {
            int step;
            int frame;
        } moves[] = {{1, 1}, {5, 6}, {-2, 4}, {1, 5}, {1, 6}, {-1, 5}, {-10, 0}, {30, 30}, {-1, 29}};
        for (const auto &move : moves) {
            engine->stepFrames(move.step);
            QVERIFY(!engine->isPlaying());
            QTRY_COMPARE_WITH_TIMEOUT(index(), move.frame, 20000);
        }
    }

    void rateIsClampedAndPauseStops_data()
    {
        QTest::addColumn<float>("asked");
        QTest::addColumn<float>("expected");
        // Rates are clamped to the range 0.1 to 4, while zero and negative rates pause instead.
        QTest::newRow("too fast") << 5.f << 4.f;
        QTest::newRow("too slow") << 0.01f << 0.1f;
        QTest::newRow("zero pauses") << 0.f << 0.f;
        QTest::newRow("negative pauses") << -1.f << 0.f;
        QTest::newRow("normal") << 1.f << 1.f;
    }
    void rateIsClampedAndPauseStops()
    {
        QFETCH(float, asked);
        QFETCH(float, expected);
        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(m_clip));
        QVERIFY(waitReady(*engine));
        engine->setRate(asked);
        QCOMPARE(engine->rate(), expected);
        QCOMPARE(engine->isPlaying(), expected > 0);
    }

    void pausedHoldsItsPosition()
    {
        auto engine = makeEngine();
        engine->open(QUrl::fromLocalFile(m_long));
        QVERIFY(waitReady(*engine));
        engine->setRate(1);
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() >= 0.5, 20000);
        engine->pause();
        QVERIFY(!engine->isPlaying());
        // Let the pause settle, then the position must stay put.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const double a = engine->position();
                QTest::qWait(300);
                return std::fabs(engine->position() - a) < 1e-3;
            }(),
            10000);
        // The pause came before playback could reach near the end of the 4 s clip.
        QVERIFY(engine->position() < 3.5);
    }
};

QTEST_MAIN(TestPlayerEngine)
#include "tst_playerengine.moc"
