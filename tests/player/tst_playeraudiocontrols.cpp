/*
 * Tests PlayerAudioControls wired into a PlayerParts context, checking that each call lands in the
 * model, the effects parameters, the stored settings and the toast text. initTestCase builds one
 * MediaPlayerSettings over Preferences::media() and WindowsSettings::shared() that every test
 * uses. init builds fresh parts and fresh controls for each test, then points the context's audio
 * at the new controls; cleanup drops them in the reverse order. Most tests come in pairs, a _data
 * table of rows and a body that fetches its columns and checks the results.
 */
#include "PlayerParts.h"
#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "playback/PlayerAudioEffects.h"
#include "player/PlayerAudioControls.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

// The audio part on its own: volume and boost, mute, speed, pitch, the equalizer
// and its presets; the model, the stored choices, the effects and the toasts.
class TestPlayerAudioControls : public QObject
{
    Q_OBJECT

private:
    // Held for the whole run and reset in cleanupTestCase.
    std::unique_ptr<TestSupport::TempHome> m_home;
    // Built once in initTestCase; the equalizer and pitch tests read it to see what has been
    // written and when.
    std::unique_ptr<MediaPlayerSettings> m_settings;
    // Rebuilt before every test, so each one starts from a fresh model and context.
    std::unique_ptr<PlayerParts> m_parts;
    // The object under test, built from m_parts->context in init.
    std::unique_ptr<PlayerAudioControls> m_audio;

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        // Created only after m_home is in place.
        m_settings = std::make_unique<MediaPlayerSettings>(Preferences::media(), WindowsSettings::shared());
    }
    void cleanupTestCase() { m_home.reset(); }

    void init()
    {
        m_parts = std::make_unique<PlayerParts>(*m_settings);
        // The controls are constructed from the context, so the context's audio pointer can only
        // be filled in after this line.
        m_audio = std::make_unique<PlayerAudioControls>(m_parts->context);
        m_parts->context.audio = m_audio.get();
    }

    void cleanup()
    {
        // Reset before m_parts because it was built from m_parts->context, and that context still
        // points back at it.
        m_audio.reset();
        m_parts.reset();
    }

    void setRate_data()
    {
        // Columns: the rate asked for, the rate the model ends up holding and the toast that
        // should follow.
        QTest::addColumn<float>("request");
        QTest::addColumn<float>("rate");
        QTest::addColumn<QString>("message");
        // The rows show the rate clamped to 0.1..4 and rounded to hundredths: 5 becomes 4, 0.01
        // becomes 0.1 and 1.234 becomes 1.23. The value 1.004 rounds to 1 and reads "Normal speed"
        // rather than "1×", and any rate below 1 adds "slow motion".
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
        m_audio->setRate(request);
        QCOMPARE(m_parts->model.rate(), rate);
        QCOMPARE(m_parts->model.toastText(), message);
    }

    void stepRate_data()
    {
        QTest::addColumn<float>("from");
        QTest::addColumn<bool>("faster");
        QTest::addColumn<float>("rate");
        QTest::addColumn<QString>("message");
        // From an exact step the rate moves to the next step, 1 to 1.25 or to 0.75. From 1.1,
        // which lies between steps, it snaps to the neighbouring step in the chosen direction,
        // 1.25 or 1. At either end the rate stays put and the toast says so.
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
        // Puts the model at the starting rate; the toast this call shows is replaced by the one
        // from stepRate.
        m_audio->setRate(from);
        m_audio->stepRate(faster);
        QCOMPARE(m_parts->model.rate(), rate);
        QCOMPARE(m_parts->model.toastText(), message);
    }

    void setVolume_data()
    {
        QTest::addColumn<bool>("effects");
        QTest::addColumn<float>("request");
        QTest::addColumn<bool>("announce");
        QTest::addColumn<float>("volume");
        QTest::addColumn<float>("gain");
        QTest::addColumn<QString>("message");
        // The refusal text; the body compares the toast against the same text to decide whether
        // the mute should still be on.
        const QString noBoost = QStringLiteral("Boost above 100 % isn't available for this stream");
        // The volume is clamped to 0..2 and rounded to hundredths, so 0.456 becomes 0.46 and 1.001
        // becomes exactly 1, which is no boost. Only above 1 does the effects gain follow the
        // volume and the toast add "(boost)". Without effects, an announced boost is refused and
        // the volume stays at 0.8 from the setup, while a silent slider request is capped at 1
        // instead.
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
        // Setup: start from 0.8 without a toast, set whether effects are available, then mute.
        m_audio->setVolume(0.8f, false);
        m_parts->model.setEffectsAvailable(effects);
        m_audio->toggleMute();
        QVERIFY(m_parts->model.muted());
        // Cleared so that the only toast left to compare is the one from the call under test.
        m_parts->model.setToast(std::nullopt);
        // Every accepted request, silent or announced, also clears the mute; only a refused boost
        // leaves it on.
        m_audio->setVolume(request, announce);
        QCOMPARE(m_parts->model.volume(), volume);
        QCOMPARE(m_audio->effects()->params().gain, gain);
        QCOMPARE(m_parts->model.toastText(), message);
        // A refused boost changes nothing, not even the mute.
        QCOMPARE(m_parts->model.muted(), message == QLatin1String("Boost above 100 % isn't available for this stream"));
    }

    void muteToasts()
    {
        // Set silently so that 1.2 is held when the mute is turned on.
        m_audio->setVolume(1.2f, false);
        m_audio->toggleMute();
        QCOMPARE(m_parts->model.toastText(), QStringLiteral("Muted"));
        // Unmuting announces the volume kept under the mute, here 120 % with its boost label.
        m_audio->toggleMute();
        QCOMPARE(m_parts->model.toastText(), QStringLiteral("Volume 120 % (boost)"));
        QVERIFY(!m_parts->model.muted());
    }

    void volumeNotifiesOnlyOnChange()
    {
        QSignalSpy spy((&m_parts->model), &MediaPlayerModel::volumeChanged);
        m_audio->setVolume(0.5f, false);
        m_audio->setVolume(0.501f, false);  // rounds to the same hundredth
        // 0.5 and 0.501 both round to 0.5, so the second call changes nothing and only the first
        // emits.
        QCOMPARE(spy.count(), 1);
    }

    void eqBand_data()
    {
        QTest::addColumn<int>("band");
        QTest::addColumn<float>("request");
        QTest::addColumn<float>("stored");
        // Gains are stored in half steps, rounding halves away from zero (7.3 to 7.5, 7.2 to 7,
        // 0.25 to 0.5, -2.6 to -2.5) and clamped to -12..12.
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
        // A fresh model starts with the equalizer off; moving any band switches it on.
        QVERIFY(!m_parts->model.eqOn());
        m_audio->setEQBand(band, request);
        QCOMPARE(m_parts->model.eqBands().at(band), stored);
        QVERIFY(m_parts->model.eqOn());
        // The model and the effects take the new value at once, before anything is committed.
        QCOMPARE(m_audio->effects()->params().bands[band], stored);  // heard while dragging
        // Nothing is written while the band is dragged; all of it when the drag ends.
        QCOMPARE(m_settings->eqOn(), false);
        QCOMPARE(m_settings->eqBands()[band], 0.f);
        // commitEQ writes the on switch, the bands and the preset name "Custom" in one go, and the
        // effects keep the value.
        m_audio->commitEQ();
        QCOMPARE(m_settings->eqOn(), true);
        QCOMPARE(m_settings->eqBands()[band], stored);
        QCOMPARE(m_settings->eqPreset(), QStringLiteral("Custom"));
        QCOMPARE(m_audio->effects()->params().bands[band], stored);
    }

    // A drag moves the sound at every step and stores the equalizer once, at its end.
    void eqDragStoresOnceAtItsEnd()
    {
        // The steps are measured from whatever is already stored, so the test doesn't depend on
        // earlier tests' writes.
        const float storedBefore = m_settings->eqBands()[3];
        // Counts every write to the media preferences during the drag.
        QSignalSpy stored(&Preferences::media(), &Preferences::changed);
        // Three one-step moves of band 3 in a row, as a drag would make them.
        for (float gain : {storedBefore + 1.f, storedBefore + 2.f, storedBefore + 3.f}) {
            m_audio->setEQBand(3, gain);
            QCOMPARE(m_parts->model.eqBands().at(3), gain);
            QCOMPARE(m_audio->effects()->params().bands[3], gain);
        }
        QCOMPARE(stored.count(), 0);
        QCOMPARE(m_settings->eqBands()[3], storedBefore);
        m_audio->commitEQ();
        // Only the last step of the drag is written.
        QCOMPARE(m_settings->eqBands()[3], storedBefore + 3.f);
        QCOMPARE(m_settings->eqPreset(), QStringLiteral("Custom"));
        QVERIFY(m_settings->eqOn());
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
        QSignalSpy spy((&m_parts->model), &MediaPlayerModel::eqBandsChanged);
        // Nothing changes: no band signal, and the equalizer is not switched on.
        m_audio->setEQBand(band, 3);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!m_parts->model.eqOn());
    }

    void presetMatching_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("band");
        QTest::addColumn<float>("gain");
        QTest::addColumn<QString>("shown");
        // Rock has 4 on band 9, Flat has 0 on band 4 and Voice / Dialogue has -4 on band 0; a
        // nearby 3.5 is not a match.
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
        m_audio->applyPreset(preset);
        // Moving one band a step above the preset's value shows "Custom" at once, before any
        // commit.
        m_audio->setEQBand(band, PlayerAudioEffects::preset(preset)->bands[band] + 1);
        QCOMPARE(m_parts->model.eqPreset(), QStringLiteral("Custom"));
        m_audio->setEQBand(band, gain);
        // The name that is committed and stored is the one recomputed from the final bands.
        m_audio->commitEQ();
        QCOMPARE(m_parts->model.eqPreset(), shown);
        QCOMPARE(m_settings->eqPreset(), shown);
    }

    void applyPreset_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("eqOnBefore");
        QTest::addColumn<bool>("eqOnAfter");
        // Every preset except Flat switches the equalizer on; Flat leaves the switch as it was.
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
        m_audio->setEQ(eqOnBefore);
        m_audio->applyPreset(preset);
        const auto bands = PlayerAudioEffects::preset(preset)->bands;
        // The model holds the preset's bands and its name whether or not the equalizer is on.
        QCOMPARE(m_parts->model.eqBands(), QList<float>(bands.cbegin(), bands.cend()));
        QCOMPARE(m_parts->model.eqPreset(), preset);
        QCOMPARE(m_parts->model.eqOn(), eqOnAfter);
        QCOMPARE(m_settings->eqOn(), eqOnAfter);
        QCOMPARE(m_settings->eqBands(), bands);
        QCOMPARE(m_parts->model.toastText(), QStringLiteral("Equalizer: ") + preset);
        // The effects hear the preset's bands only while the equalizer is on; otherwise they hold
        // a default-constructed Bands.
        const auto applied = m_audio->effects()->params().bands;
        QCOMPARE(applied, eqOnAfter ? bands : PlayerAudioEffects::Bands {});
    }

    void unknownPresetIgnored()
    {
        // An unknown name leaves the default "Flat" in place and shows no toast.
        m_audio->applyPreset(QStringLiteral("Disco"));
        QCOMPARE(m_parts->model.eqPreset(), QStringLiteral("Flat"));
        QVERIFY(m_parts->model.toastText().isEmpty());
    }

    void eqSwitch_data()
    {
        QTest::addColumn<bool>("effects");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("message");
        // The switch always follows the request; without effects, turning it on also shows a toast
        // explaining that it can't be heard.
        QTest::newRow("on") << true << true << "";
        QTest::newRow("on without effects") << false << true << "The equalizer isn't available for this stream";
        QTest::newRow("off without effects") << false << false << "";
    }

    void eqSwitch()
    {
        QFETCH(bool, effects);
        QFETCH(bool, on);
        QFETCH(QString, message);
        m_parts->model.setEffectsAvailable(effects);
        // Rock has 4 on band 0, so band 0 of the effects tells whether the equalizer is applied.
        m_audio->applyPreset(QStringLiteral("Rock"));
        // Starts from the opposite state so that the call under test really changes something.
        m_audio->setEQ(!on);
        m_parts->model.setToast(std::nullopt);
        m_audio->setEQ(on);
        QCOMPARE(m_parts->model.eqOn(), on);
        QCOMPARE(m_settings->eqOn(), on);
        QCOMPARE(m_audio->effects()->params().bands[0], on ? 4.f : 0.f);
        QCOMPARE(m_parts->model.toastText(), message);
    }

    void keepPitch()
    {
        // Unlike the equalizer bands, the pitch choice is written to the settings at once, with no
        // commit.
        m_audio->setKeepPitch(false);
        QVERIFY(!m_parts->model.keepPitch());
        QCOMPARE(m_settings->keepPitch(), false);
        m_audio->setKeepPitch(true);
        QCOMPARE(m_settings->keepPitch(), true);
    }
};

// Runs every private slot in order; the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(TestPlayerAudioControls)
#include "tst_playeraudiocontrols.moc"
