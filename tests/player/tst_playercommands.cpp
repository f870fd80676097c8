/*
 * Tests MediaPlayerController on a single video entry that is never loaded, so no player exists.
 * It covers the static helpers clock and reachable, plus commands whose results show in the model,
 * the stored preferences, the audio parameters, a FakeStage and the toast. init removes the stored
 * equalizer, pitch and rotation keys before each test and hands the new controller a FakeStage
 * whose recorded calls later tests inspect. The audio tables repeat those of the audio controls
 * test, but here setEQBand writes to the settings straight away. Stored values are read back
 * through MediaPlayerSettings' static accessors and Preferences::media().
 */
#include "core/Preferences.h"
#include "player/MediaPlayerController.h"
#include "player/MediaPlayerModel.h"
#include "playback/MediaPlayerSettings.h"
#include "playback/PlayerAudioEffects.h"
#include "support/FakeStage.h"
#include "support/TestSupport.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>

// The commands that need no playing item: their arithmetic, model, stored
// preferences, audio parameters and toasts. Seeking on a real player is in
// tst_mediaplayercontroller.
class TestPlayerCommands : public QObject
{
    Q_OBJECT

private:
    // Held for the whole run and reset in cleanupTestCase.
    std::unique_ptr<TestSupport::TempHome> m_home;
    // Records the calls the controller makes as strings, which rotation and zoomAndFullScreen
    // compare.
    std::unique_ptr<FakeStage> m_stage;
    // Rebuilt in init for every test.
    std::unique_ptr<MediaPlayerController> m_controller;

    // Shorthands for the controller's model and its current toast text.
    MediaPlayerModel *model() { return m_controller->model(); }
    QString toast() { return model()->toastText(); }
    // Builds a video entry whose key is its path; rotation is stored under that same key.
    static MediaEntry entry(const QString &path)
    {
        MediaEntry e;
        e.url = QUrl::fromLocalFile(path);
        e.name = e.url.fileName();
        e.kind = PlayerMediaKind::video;
        e.key = path;
        return e;
    }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::TempHome>(); }
    void cleanupTestCase() { m_home.reset(); }

    // A controller on an item that is never loaded: no player, as after a failure.
    void init()
    {
        // Each test starts with none of these keys stored, whatever earlier tests wrote.
        for (const char *key : {"fx.player.eqOn", "fx.player.eqBands", "fx.player.eqPreset", "fx.player.keepPitch",
                                "fx.player.rotation"})
            Preferences::media().remove(QString::fromLatin1(key));
        m_stage = std::make_unique<FakeStage>();
        // One entry, selected at index 0, built with the standard services.
        m_controller = std::make_unique<MediaPlayerController>(
            QList<MediaEntry>{entry(QStringLiteral("/videos/a.mp4"))}, 0, MediaPlayerController::Services::standard());
        // The stage is given after construction; calls made before this would not be recorded.
        m_controller->setStage(m_stage.get());
    }

    void cleanup()
    {
        // The controller is reset before the stage it was handed.
        m_controller.reset();
        m_stage.reset();
    }

    void clock_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Seconds are floored, so 59.99 shows 0:59 and 3599.9 shows 59:59. Under an hour minutes
        // are unpadded and seconds padded (245 gives 4:05); from 3600 on an hour field appears
        // (3723.5 gives 1:02:03). NaN and infinity both show 0:00.
        QTest::newRow("zero") << 0.0 << "0:00";
        QTest::newRow("rounds down") << 59.99 << "0:59";
        QTest::newRow("minutes") << 245.0 << "4:05";
        QTest::newRow("just under an hour") << 3599.9 << "59:59";
        QTest::newRow("an hour") << 3600.0 << "1:00:00";
        QTest::newRow("hours") << 3723.5 << "1:02:03";
        QTest::newRow("not finite") << std::numeric_limits<double>::quiet_NaN() << "0:00";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0:00";
    }

    void clock()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MediaPlayerController::clock(seconds), text);
    }

    void reachable_data()
    {
        // An infinite amount available stands for a file that can be reached to its end.
        const double all = std::numeric_limits<double>::infinity();
        QTest::addColumn<double>("request");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("available");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("limited");
        // Requests are clamped to 0 and to 0.1 before the duration (700 of 600 gives 599.9), and a
        // duration of 0 means unknown, so no upper clamp. Past the available part the result is 2
        // seconds short of it and flagged (1800 with 720 gives 718); with only 1 available, 1 - 2
        // clamps to 0. Only these cases set the flag.
        QTest::newRow("inside") << 30.0 << 600.0 << all << 30.0 << false;
        QTest::newRow("before the start") << -5.0 << 600.0 << all << 0.0 << false;
        QTest::newRow("past the end") << 700.0 << 600.0 << all << 599.9 << false;
        QTest::newRow("duration unknown") << 700.0 << 0.0 << all << 700.0 << false;
        QTest::newRow("30:00 with 12:00 converted") << 1800.0 << 3600.0 << 720.0 << 718.0 << true;
        QTest::newRow("just inside the converted part") << 717.0 << 3600.0 << 720.0 << 717.0 << false;
        QTest::newRow("nothing converted yet") << 10.0 << 3600.0 << 1.0 << 0.0 << true;
    }

    void reachable()
    {
        QFETCH(double, request);
        QFETCH(double, duration);
        QFETCH(double, available);
        QFETCH(double, expected);
        QFETCH(bool, limited);
        // Starts as the opposite of the expected flag, so a call that never writes it fails the
        // check.
        bool wasLimited = !limited;
        QCOMPARE(MediaPlayerController::reachable(request, duration, available, &wasLimited), expected);
        QCOMPARE(wasLimited, limited);
    }

    void seeksNeedAPlayer()
    {
        model()->setCurrent(12);
        // With no player, seekTo and seekBy change nothing and leave no seek pending.
        m_controller->seekTo(40);
        m_controller->seekBy(10);
        m_controller->scrub(50);
        QCOMPARE(model()->current(), 50.0);  // the bar follows the finger even so
        QVERIFY(!m_controller->seekInFlight());
        QVERIFY(!m_controller->pendingSeek());
        // Ending the scrub still clears the scrubbing state, and none of these calls shows a
        // toast.
        m_controller->endScrub();
        QVERIFY(!m_controller->scrubbing());
        QVERIFY(toast().isEmpty());
    }

    void setRate_data()
    {
        QTest::addColumn<float>("request");
        QTest::addColumn<float>("rate");
        QTest::addColumn<QString>("message");
        // Same rates as in the audio controls test, here called through the controller.
        QTest::newRow("5 gives 4") << 5.f << 4.f << "4×";
        QTest::newRow("normal") << 1.f << 1.f << "Normal speed";
        QTest::newRow("1.5") << 1.5f << 1.5f << "1.5×";
        QTest::newRow("half") << 0.5f << 0.5f << "0.5× slow motion";
        QTest::newRow("too slow") << 0.01f << 0.1f << "0.1× slow motion";
        QTest::newRow("hundredths") << 1.234f << 1.23f << "1.23×";
        QTest::newRow("rounds to normal") << 1.004f << 1.f << "Normal speed";
    }

    void setRate()
    {
        QFETCH(float, request);
        QFETCH(float, rate);
        QFETCH(QString, message);
        m_controller->setRate(request);
        QCOMPARE(model()->rate(), rate);
        QCOMPARE(toast(), message);
    }

    void stepRate_data()
    {
        QTest::addColumn<float>("from");
        QTest::addColumn<bool>("faster");
        QTest::addColumn<float>("rate");
        QTest::addColumn<QString>("message");
        // Same steps as in the audio controls test: between steps the rate snaps in the chosen
        // direction, and it stays put at either end.
        QTest::newRow("1 faster") << 1.f << true << 1.25f << "1.25×";
        QTest::newRow("1 slower") << 1.f << false << 0.75f << "0.75× slow motion";
        QTest::newRow("between steps faster") << 1.1f << true << 1.25f << "1.25×";
        QTest::newRow("between steps slower") << 1.1f << false << 1.f << "Normal speed";
        QTest::newRow("at 4") << 4.f << true << 4.f << "Fastest speed";
        QTest::newRow("at 0.1") << 0.1f << false << 0.1f << "Slowest speed";
        QTest::newRow("3 faster") << 3.f << true << 4.f << "4×";
    }

    void stepRate()
    {
        QFETCH(float, from);
        QFETCH(bool, faster);
        QFETCH(float, rate);
        QFETCH(QString, message);
        m_controller->setRate(from);
        m_controller->stepRate(faster);
        QCOMPARE(model()->rate(), rate);
        QCOMPARE(toast(), message);
    }

    void setVolume_data()
    {
        QTest::addColumn<bool>("effects");
        QTest::addColumn<float>("request");
        QTest::addColumn<bool>("announce");
        QTest::addColumn<float>("volume");
        QTest::addColumn<float>("gain");
        QTest::addColumn<QString>("message");
        const QString noBoost = QStringLiteral("Boost above 100 % isn't available for this stream");
        // Same table as in the audio controls test: clamp to 0..2, hundredths, gain only above 1,
        // and without effects an announced boost refused while a silent one is capped at 1.
        QTest::newRow("boost") << true << 1.5f << true << 1.5f << 1.5f << "Volume 150 % (boost)";
        QTest::newRow("boost capped at 200") << true << 2.5f << true << 2.f << 2.f << "Volume 200 % (boost)";
        QTest::newRow("below 0") << true << -0.3f << true << 0.f << 1.f << "Volume 0 %";
        QTest::newRow("hundredths") << true << 0.456f << true << 0.46f << 1.f << "Volume 46 %";
        QTest::newRow("just over 1 is no boost") << true << 1.001f << true << 1.f << 1.f << "Volume 100 %";
        QTest::newRow("silent slider") << true << 0.3f << false << 0.3f << 1.f << "";
        QTest::newRow("no effects refuses") << false << 1.5f << true << 0.8f << 1.f << noBoost;
        QTest::newRow("no effects slider caps") << false << 1.5f << false << 1.f << 1.f << "";
        QTest::newRow("no effects below 1") << false << 0.5f << true << 0.5f << 1.f << "Volume 50 %";
    }

    void setVolume()
    {
        QFETCH(bool, effects);
        QFETCH(float, request);
        QFETCH(bool, announce);
        QFETCH(float, volume);
        QFETCH(float, gain);
        QFETCH(QString, message);
        // Setup: 0.8 with no toast, effects availability set, muted, then the toast cleared.
        m_controller->setVolume(0.8f, false);
        model()->setEffectsAvailable(effects);
        m_controller->toggleMute();
        QVERIFY(model()->muted());
        m_controller->model()->setToast(std::nullopt);
        // Any accepted request also clears the mute, as the last check shows.
        m_controller->setVolume(request, announce);
        QCOMPARE(model()->volume(), volume);
        QCOMPARE(m_controller->audio()->params().gain, gain);
        QCOMPARE(toast(), message);
        // A refused boost changes nothing, not even the mute.
        QCOMPARE(model()->muted(), message == QLatin1String("Boost above 100 % isn't available for this stream"));
    }

    void muteToasts()
    {
        m_controller->setVolume(1.2f, false);
        // Muting keeps the 1.2 volume, and unmuting announces it again with its boost label.
        m_controller->toggleMute();
        QCOMPARE(toast(), QStringLiteral("Muted"));
        m_controller->toggleMute();
        QCOMPARE(toast(), QStringLiteral("Volume 120 % (boost)"));
        QVERIFY(!model()->muted());
    }

    void volumeNotifiesOnlyOnChange()
    {
        QSignalSpy spy(model(), &MediaPlayerModel::volumeChanged);
        m_controller->setVolume(0.5f, false);
        m_controller->setVolume(0.501f, false);  // rounds to the same hundredth
        // 0.5 and 0.501 round to the same value, so only one change is signalled.
        QCOMPARE(spy.count(), 1);
    }

    void eqBand_data()
    {
        QTest::addColumn<int>("band");
        QTest::addColumn<float>("request");
        QTest::addColumn<float>("stored");
        // Half steps rounded away from zero and clamped to -12..12, as in the audio controls test.
        QTest::newRow("7.3 stores 7.5") << 3 << 7.3f << 7.5f;
        QTest::newRow("7.2 stores 7") << 3 << 7.2f << 7.f;
        QTest::newRow("quarter rounds away") << 0 << 0.25f << 0.5f;
        QTest::newRow("above 12") << 9 << 12.4f << 12.f;
        QTest::newRow("below -12") << 5 << -13.f << -12.f;
        QTest::newRow("negative half") << 2 << -2.6f << -2.5f;
    }

    void eqBand()
    {
        QFETCH(int, band);
        QFETCH(float, request);
        QFETCH(float, stored);
        QVERIFY(!model()->eqOn());
        m_controller->setEQBand(band, request);
        QCOMPARE(model()->eqBands().at(band), stored);
        QVERIFY(model()->eqOn());
        // Here a band change is written at once: the on switch, the band and the name "Custom",
        // with no separate commit.
        QCOMPARE(MediaPlayerSettings::eqOn(), true);
        QCOMPARE(MediaPlayerSettings::eqBands()[band], stored);
        QCOMPARE(MediaPlayerSettings::eqPreset(), QStringLiteral("Custom"));
        QCOMPARE(m_controller->audio()->params().bands[band], stored);
    }

    void eqBandOutsideIgnored_data()
    {
        QTest::addColumn<int>("band");
        // One index below and one above the 0..9 range the other rows use.
        QTest::newRow("-1") << -1;
        QTest::newRow("10") << 10;
    }

    void eqBandOutsideIgnored()
    {
        QFETCH(int, band);
        QSignalSpy spy(model(), &MediaPlayerModel::eqBandsChanged);
        // Neither signals nor switches the equalizer on.
        m_controller->setEQBand(band, 3);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!model()->eqOn());
    }

    void presetMatching_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("band");
        QTest::addColumn<float>("gain");
        QTest::addColumn<QString>("shown");
        // Rock band 9 is 4, Flat band 4 is 0, Voice / Dialogue band 0 is -4; 3.5 matches nothing.
        QTest::newRow("back to Rock") << "Rock" << 9 << 4.f << "Rock";
        QTest::newRow("off Rock") << "Rock" << 9 << 3.5f << "Custom";
        QTest::newRow("back to Flat") << "Flat" << 4 << 0.f << "Flat";
        QTest::newRow("Voice restored") << "Voice / Dialogue" << 0 << -4.f << "Voice / Dialogue";
    }

    // Starting one step away from a preset, moving the band to the preset's gain
    // shows the preset's name; anything else shows "Custom".
    void presetMatching()
    {
        QFETCH(QString, preset);
        QFETCH(int, band);
        QFETCH(float, gain);
        QFETCH(QString, shown);
        m_controller->applyPreset(preset);
        // One step above the preset's value, so the name turns to "Custom".
        m_controller->setEQBand(band, PlayerAudioEffects::preset(preset)->bands[band] + 1);
        QCOMPARE(model()->eqPreset(), QStringLiteral("Custom"));
        m_controller->setEQBand(band, gain);
        // The model and the stored name follow the bands at once, without a commit.
        QCOMPARE(model()->eqPreset(), shown);
        QCOMPARE(MediaPlayerSettings::eqPreset(), shown);
    }

    void applyPreset_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("eqOnBefore");
        QTest::addColumn<bool>("eqOnAfter");
        // Only Flat leaves the switch as it was; the other presets turn it on.
        QTest::newRow("Rock switches on") << "Rock" << false << true;
        QTest::newRow("Flat leaves off") << "Flat" << false << false;
        QTest::newRow("Flat leaves on") << "Flat" << true << true;
        QTest::newRow("Pop") << "Pop" << false << true;
    }

    void applyPreset()
    {
        QFETCH(QString, preset);
        QFETCH(bool, eqOnBefore);
        QFETCH(bool, eqOnAfter);
        // The starting switch state is written before the preset so the preset alone decides the
        // result.
        m_controller->setEQ(eqOnBefore);
        m_controller->applyPreset(preset);
        const auto bands = PlayerAudioEffects::preset(preset)->bands;
        QCOMPARE(model()->eqBands(), QList<float>(bands.cbegin(), bands.cend()));
        QCOMPARE(model()->eqPreset(), preset);
        QCOMPARE(model()->eqOn(), eqOnAfter);
        QCOMPARE(MediaPlayerSettings::eqOn(), eqOnAfter);
        QCOMPARE(MediaPlayerSettings::eqBands(), bands);
        QCOMPARE(toast(), QStringLiteral("Equalizer: ") + preset);
        // The audio carries the preset's bands only while the equalizer is on.
        const auto applied = m_controller->audio()->params().bands;
        QCOMPARE(applied, eqOnAfter ? bands : PlayerAudioEffects::Bands{});
    }

    void unknownPresetIgnored()
    {
        // An unknown preset leaves "Flat" and shows no toast.
        m_controller->applyPreset(QStringLiteral("Disco"));
        QCOMPARE(model()->eqPreset(), QStringLiteral("Flat"));
        QVERIFY(toast().isEmpty());
    }

    void eqSwitch_data()
    {
        QTest::addColumn<bool>("effects");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("message");
        // The switch follows the request even without effects; turning it on then explains by
        // toast that it can't be heard.
        QTest::newRow("on") << true << true << "";
        QTest::newRow("on without effects") << false << true << "The equalizer isn't available for this stream";
        QTest::newRow("off without effects") << false << false << "";
    }

    void eqSwitch()
    {
        QFETCH(bool, effects);
        QFETCH(bool, on);
        QFETCH(QString, message);
        model()->setEffectsAvailable(effects);
        // Rock puts 4 on band 0, which is how the last checks tell whether the equalizer is
        // applied.
        m_controller->applyPreset(QStringLiteral("Rock"));
        m_controller->setEQ(!on);
        m_controller->model()->setToast(std::nullopt);
        m_controller->setEQ(on);
        QCOMPARE(model()->eqOn(), on);
        QCOMPARE(MediaPlayerSettings::eqOn(), on);
        QCOMPARE(m_controller->audio()->params().bands[0], on ? 4.f : 0.f);
        QCOMPARE(toast(), message);
    }

    void keepPitch()
    {
        // Written to the stored preferences at once, in both directions.
        m_controller->setKeepPitch(false);
        QVERIFY(!model()->keepPitch());
        QCOMPARE(MediaPlayerSettings::keepPitch(), false);
        m_controller->setKeepPitch(true);
        QCOMPARE(MediaPlayerSettings::keepPitch(), true);
    }

    void rotation_data()
    {
        QTest::addColumn<QList<int>>("turns");  // rotate(by:) calls
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QString>("message");
        // Turns add up and are reduced into 0..359: -90 and -450 both give 270, and four quarter
        // turns or two half turns give 0, announced as "Original orientation".
        QTest::newRow("left from 0") << QList<int>{-90} << 270 << "Rotated 270°";
        QTest::newRow("right") << QList<int>{90} << 90 << "Rotated 90°";
        QTest::newRow("right four times") << QList<int>{90, 90, 90, 90} << 0 << "Original orientation";
        QTest::newRow("half turn twice") << QList<int>{180, 180} << 0 << "Original orientation";
        QTest::newRow("far negative") << QList<int>{-450} << 270 << "Rotated 270°";
    }

    void rotation()
    {
        QFETCH(QList<int>, turns);
        QFETCH(int, rotation);
        QFETCH(QString, message);
        // Each call adds its turn to the current rotation, not to 0.
        for (int by : turns)
            m_controller->rotate(by);
        QCOMPARE(model()->rotation(), rotation);
        QCOMPARE(toast(), message);
        // The stage's last call is the animated turn to the final angle.
        QCOMPARE(m_stage->calls.last(), QStringLiteral("setRotation %1 animated").arg(rotation));
        QCOMPARE(MediaPlayerSettings::rotation(QStringLiteral("/videos/a.mp4")), rotation);
        // Missing stored object reads as empty; the path has an entry only while the rotation is
        // not 0, so turning back to 0 removes it.
        const auto stored = Preferences::media().object(QStringLiteral("fx.player.rotation")).value_or(QJsonObject());
        QCOMPARE(stored.contains(QStringLiteral("/videos/a.mp4")), rotation != 0);
    }

    void zoomAndFullScreen()
    {
        // These three are passed to the stage in order, so they are the last three calls it
        // records.
        m_controller->zoom(1.25);
        m_controller->resetZoom();
        m_controller->toggleFullScreen();
        QCOMPARE(m_stage->calls.mid(m_stage->calls.size() - 3),
                 (QStringList{"zoomBy 1.25", "resetZoom animated", "fullScreen on"}));
        QSignalSpy spy(model(), &MediaPlayerModel::zoomChanged);
        // A zoom reported back from the stage updates the model; the same value twice signals only
        // once.
        m_controller->zoomChanged(2);
        m_controller->zoomChanged(2);
        QCOMPARE(model()->zoom(), 2.0);
        QCOMPARE(spy.count(), 1);
        // The model's controls are shown after these calls.
        QVERIFY(model()->controlsVisible());
    }

    void toastClearsItself()
    {
        // showToast sets the text straight away.
        m_controller->showToast(QStringLiteral("Hello"));
        QCOMPARE(toast(), QStringLiteral("Hello"));
        // The toast clears itself within 5 seconds; QTRY polls while the event loop runs the
        // timers.
        QTRY_VERIFY_WITH_TIMEOUT(!model()->toast(), 5000);
    }
};

// Runs every private slot in order; the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(TestPlayerCommands)
#include "tst_playercommands.moc"
