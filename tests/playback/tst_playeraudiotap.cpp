// The boost and equalizer: settings, biquad sections, sample processing and the
// GStreamer element that carries them, checked on real numbers.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "playback/AudioTapElement.h"
#include "playback/PlayerAudioEffects.h"
#include "playback/PlayerAudioTap.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

using Bands = PlayerAudioEffects::Bands;

namespace {

std::vector<float> sine(double frequency, double fs, double seconds, float amplitude, int channels = 1)
{
    // The frame count truncates, so 0.1 s at 48 kHz gives 4800 frames, and 9600 floats in stereo.
    const auto frames = qsizetype(seconds * fs);
    std::vector<float> out(size_t(frames * channels));
    for (qsizetype i = 0; i < frames; ++i) {
        // The same sample goes to every channel of an interleaved frame, so all channels are
        // identical.
        const float v = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / fs));
        for (int c = 0; c < channels; ++c)
            out[size_t(i * channels + c)] = v;
    }
    return out;
}

// The stride lets one channel be measured inside interleaved data: stride 2 with count N reads N
// samples from every other slot.
double rms(const float *data, qsizetype count, int stride = 1)
{
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i)
        sum += double(data[i * stride]) * data[i * stride];
    return std::sqrt(sum / double(count));
}

// Level change in dB that the tap applies to a steady sine, measured after the
// filters have settled.
double measuredGainDb(const Bands &bands, double frequency, double fs)
{
    // The tap reads its settings from a shared PlayerAudioEffects object, so the bands are set on
    // that object before the tap is built.
    auto effects = std::make_shared<PlayerAudioEffects>();
    effects->setBands(bands);
    PlayerAudioTap tap(effects);
    // The second argument is true here; unusableFormatPassesThrough shows that with false the tap
    // leaves samples untouched.
    tap.prepare(fs, true);
    // Long enough for a few periods of the lowest test tone, in 4096-frame buffers.
    const double settle = std::max(1.0, 16.0 / frequency);
    // For example, an 8 Hz tone gets 2 s to settle and 2 s to measure, while at 1 kHz both are
    // clamped up to 1 s.
    const double measure = std::max(1.0, 16.0 / frequency);
    std::vector<float> input = sine(frequency, fs, settle + measure, 0.05f);
    std::vector<float> output = input;
    // The last block is shorter. For example, 2 s at 48 kHz is 96000 frames, which makes 23 full
    // blocks and one of 1792.
    for (size_t at = 0; at < output.size(); at += 4096)
        tap.process(output.data() + at, qsizetype(std::min<size_t>(4096, output.size() - at)), 1);
    // Only the samples after the settling stretch count. The dB figure is the ratio of output RMS
    // to input RMS, so an output twice as loud reads 20·log10(2) ≈ 6.02 dB.
    const auto skip = qsizetype(settle * fs);
    const qsizetype count = qsizetype(output.size()) - skip;
    return 20 * std::log10(rms(output.data() + skip, count) / rms(input.data() + skip, count));
}

Bands oneBand(int band, float gain)
{
    // The braces value-initialize every band to 0 dB, so only the chosen band is active.
    Bands bands {};
    bands[size_t(band)] = gain;
    return bands;
}

}  // namespace

class TestPlayerAudioTap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }

    // The preset names are compared as an ordered list, so reordering or renaming a preset fails
    // this test.
    void presetsAndLabels()
    {
        const QStringList names {"Flat",
                                 "Bass Boost",
                                 "Treble Boost",
                                 "Voice / Dialogue",
                                 "Loudness",
                                 "Laptop Speakers",
                                 "Night (Soft Bass)",
                                 "Movie",
                                 "Music",
                                 "Rock",
                                 "Pop",
                                 "Classical"};
        QStringList got;
        for (const auto &p : PlayerAudioEffects::presets())
            got << p.name;
        QCOMPARE(got, names);
        QCOMPARE(PlayerAudioEffects::preset("Night (Soft Bass)")->bands, (Bands {-6, -5, -3, -1, 1, 2, 2, 1, 0, -1}));
        QCOMPARE(PlayerAudioEffects::preset("Pop")->bands, (Bands {-1, 1, 3, 4, 3, 0, -1, -1, 0, 1}));
        // Looking up a name that is not a preset yields something that tests false.
        QVERIFY(!PlayerAudioEffects::preset("Custom"));
        QCOMPARE(PlayerAudioEffects::bandLabels(),
                 (QStringList {"31", "62", "125", "250", "500", "1K", "2K", "4K", "8K", "16K"}));
        QCOMPARE(PlayerAudioEffects::frequencies.back(), 16000.f);
        QCOMPARE(PlayerAudioEffects::maxBoost, 2.0f);
    }

    // Each setter call raises the version by one. Clearing the bands with nullopt also counts, and
    // it resets them all to zero.
    void versionCountsEveryChange()
    {
        PlayerAudioEffects effects;
        QCOMPARE(effects.params().version, 0);
        effects.setGain(1.5f);
        effects.setBands(oneBand(3, 4));
        auto p = effects.params();
        QCOMPARE(p.version, 2);
        QCOMPARE(p.gain, 1.5f);
        QCOMPARE(p.bands[3], 4.f);
        effects.setBands(std::nullopt);
        p = effects.params();
        QCOMPARE(p.version, 3);
        QCOMPARE(p.bands, Bands {});

        // paramsIfChanged returns false when the given version is already current. For an older
        // version it returns true and fills the copy with the newest values.
        PlayerAudioEffects::Params copy;
        QVERIFY(!effects.paramsIfChanged(3, copy));
        QVERIFY(effects.paramsIfChanged(2, copy));
        QCOMPARE(copy.version, 3);
    }

    void zeroGainIsIdentity_data()
    {
        QTest::addColumn<int>("band");
        for (int band = 0; band < 10; ++band)
            QTest::addRow("band %d", band) << band;
    }
    void zeroGainIsIdentity()
    {
        QFETCH(int, band);
        // This five-coefficient section is the one the test treats as pass-through. Zero gain must
        // yield it exactly, and any nonzero gain must not.
        const PlayerAudioTap::Section identity {1, 0, 0, 0, 0};
        QCOMPARE(PlayerAudioTap::section(band, 0.f, 44100), identity);
        QVERIFY(PlayerAudioTap::section(band, 3.f, 44100) != identity);
    }

    void peakingBandRaisesItsCentre_data()
    {
        QTest::addColumn<int>("band");
        QTest::addColumn<float>("gain");
        QTest::addColumn<double>("fs");
        // Bands 1 to 8 each get three rows, 24 in all, covering both sample rates, a cut and two
        // boosts.
        for (int band = 1; band <= 8; ++band) {
            const auto f = int(PlayerAudioEffects::frequencies[size_t(band)]);
            QTest::addRow("%d Hz +6 dB at 48k", f) << band << 6.f << 48000.0;
            QTest::addRow("%d Hz -9 dB at 44.1k", f) << band << -9.f << 44100.0;
            QTest::addRow("%d Hz +12 dB at 44.1k", f) << band << 12.f << 44100.0;
        }
    }
    void peakingBandRaisesItsCentre()
    {
        QFETCH(int, band);
        QFETCH(float, gain);
        QFETCH(double, fs);
        // The tone sits exactly on the band's centre frequency, where a peaking section should
        // reach its full gain within 0.5 dB.
        const double got = measuredGainDb(oneBand(band, gain), PlayerAudioEffects::frequencies[size_t(band)], fs);
        QVERIFY2(std::fabs(got - gain) <= 0.5, qPrintable(QString::number(got)));
    }

    void shelfReachesItsGain_data()
    {
        QTest::addColumn<int>("band");
        QTest::addColumn<float>("gain");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("fs");
        // The tones lie well past the shelves' corners: 8 and 10 Hz are below 31 Hz, and 20 and 21
        // kHz are above 16 kHz. Both sit below half the sample rate, which is 22.05 kHz at 44.1k.
        QTest::newRow("low shelf +6 at 8 Hz") << 0 << 6.f << 8.0 << 48000.0;
        QTest::newRow("low shelf -12 at 8 Hz") << 0 << -12.f << 8.0 << 44100.0;
        QTest::newRow("low shelf +12 at 10 Hz") << 0 << 12.f << 10.0 << 44100.0;
        QTest::newRow("high shelf +6 at 20 kHz") << 9 << 6.f << 20000.0 << 44100.0;
        QTest::newRow("high shelf -12 at 21 kHz") << 9 << -12.f << 21000.0 << 44100.0;
        QTest::newRow("high shelf +12 at 21 kHz, 48k") << 9 << 12.f << 21000.0 << 48000.0;
    }
    void shelfReachesItsGain()
    {
        QFETCH(int, band);
        QFETCH(float, gain);
        QFETCH(double, frequency);
        QFETCH(double, fs);
        const double got = measuredGainDb(oneBand(band, gain), frequency, fs);
        QVERIFY2(std::fabs(got - gain) <= 0.5, qPrintable(QString::number(got)));
        // A shelf of slope 1 is halfway at its corner.
        const double corner = measuredGainDb(oneBand(band, gain), PlayerAudioEffects::frequencies[size_t(band)], fs);
        // For example, a −12 dB shelf must measure −6 ± 0.5 dB at its corner frequency.
        QVERIFY2(std::fabs(corner - gain / 2) <= 0.5, qPrintable(QString::number(corner)));
    }

    void unityGainFlatIsBitIdentical()
    {
        auto effects = std::make_shared<PlayerAudioEffects>();
        PlayerAudioTap tap(effects);
        tap.prepare(48000, true);
        // A fixed seed keeps the noise identical on every run.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> any(-1.f, 1.f);
        std::vector<float> input(48000 * 2);
        for (float &v : input)
            v = any(random);
        // After an equalized stretch: switching back to flat must not colour a bit.
        effects->setBands(oneBand(4, 6));
        std::vector<float> warm = input;
        // This processes the first 24000 stereo frames. The memcmp proves the equalizer altered
        // them, so the filters now hold non-zero memory.
        tap.process(warm.data(), 24000, 2);
        QVERIFY(std::memcmp(warm.data(), input.data(), 24000 * 2 * sizeof(float)) != 0);
        effects->setBands(std::nullopt);
        effects->setGain(1.f);
        std::vector<float> output = input;
        tap.process(output.data(), 48000, 2);
        // With flat bands and gain 1, the whole buffer must match bit for bit, even though the
        // filters still remember the equalized stretch.
        QCOMPARE(std::memcmp(output.data(), input.data(), input.size() * sizeof(float)), 0);
    }

    void boostSoftClipsBelowOne()
    {
        auto effects = std::make_shared<PlayerAudioEffects>();
        effects->setGain(PlayerAudioEffects::maxBoost);
        PlayerAudioTap tap(effects);
        tap.prepare(48000, true);
        // The sine is at full scale, so doubling it drives the peaks to 2.0.
        const std::vector<float> input = sine(997, 48000, 1, 1.0f, 2);
        std::vector<float> output = input;
        tap.process(output.data(), 48000, 2);
        float peak = 0;
        int rounded = 0;
        for (size_t i = 0; i < output.size(); ++i) {
            const float doubled = input[i] * 2;
            peak = std::max(peak, std::fabs(output[i]));
            // At or below 0.8 after doubling, the output must equal the plain doubled value
            // exactly.
            if (std::fabs(doubled) <= 0.8f) {
                QCOMPARE(output[i], doubled);
            } else {
                ++rounded;
                // tanh(t) ~ t just above the knee, so rounding shows from a little higher up.
                QVERIFY(std::fabs(output[i]) > 0.8f);
                // Above the knee the output rises past 0.8 but never beyond the doubled input.
                // Once the doubled value exceeds 1.0, the output is at least 0.01 lower.
                QVERIFY(std::fabs(output[i]) <= std::fabs(doubled));
                if (std::fabs(doubled) > 1.0f)
                    QVERIFY(std::fabs(output[i]) < std::fabs(doubled) - 0.01f);
            }
        }
        QVERIFY(peak < 1.0f);
        QVERIFY(peak > 0.99f);
        // The doubled sine exceeds 0.8 wherever |sin| > 0.4, which covers most of the 96000
        // samples, so well over 1000 land in the rounded region.
        QVERIFY(rounded > 1000);
    }

    void sixteenKilohertzIsIdentityAt32k()
    {
        // 16 kHz is exactly half of 32 kHz. At that rate band 9 yields the identity section even
        // at +12 dB, but at 44.1 kHz it does not.
        QCOMPARE(PlayerAudioTap::section(9, 12.f, 32000), (PlayerAudioTap::Section {1, 0, 0, 0, 0}));
        QVERIFY(PlayerAudioTap::section(9, 12.f, 44100) != (PlayerAudioTap::Section {1, 0, 0, 0, 0}));
        auto effects = std::make_shared<PlayerAudioEffects>();
        effects->setBands(oneBand(9, 12));
        PlayerAudioTap tap(effects);
        tap.prepare(32000, true);
        const std::vector<float> input = sine(15000, 32000, 0.5, 0.5f);
        std::vector<float> output = input;
        tap.process(output.data(), qsizetype(output.size()), 1);
        // eqOn is true, so the unchanged output comes from the identity section and not from the
        // equalizer being switched off.
        QVERIFY(tap.eqOn());
        QCOMPARE(std::memcmp(output.data(), input.data(), input.size() * sizeof(float)), 0);
    }

    void changesApplyOnTheNextBuffer()
    {
        auto effects = std::make_shared<PlayerAudioEffects>();
        PlayerAudioTap tap(effects);
        tap.prepare(44100, true);
        std::vector<float> buffer(64, 0.25f);
        tap.process(buffer.data(), 64, 1);
        // The first buffer leaves the samples as they were.
        QCOMPARE(buffer.back(), 0.25f);
        effects->setGain(1.5f);
        tap.process(buffer.data(), 64, 1);
        // A gain set between calls is applied from the first sample of the next call: 0.25 × 1.5 =
        // 0.375.
        QCOMPARE(buffer.front(), 0.375f);
        QCOMPARE(tap.gain(), 1.5f);
    }

    void onlyEightChannels()
    {
        auto effects = std::make_shared<PlayerAudioEffects>();
        effects->setGain(2.f);
        PlayerAudioTap tap(effects);
        tap.prepare(48000, true);
        std::vector<float> frames(10 * 100, 0.1f);
        // Ten channels with a gain of 2: at frame 50, channels 0 to 7 must read 0.2 and channels 8
        // and 9 stay at 0.1.
        tap.process(frames.data(), 100, 10);
        for (int c = 0; c < 10; ++c)
            QCOMPARE(frames[size_t(50 * 10 + c)], c < 8 ? 0.2f : 0.1f);
    }

    void buffersOfOneListShareTheChannelCount()
    {
        // Two mono buffers are channels 0 and 1; each keeps its own filter memory,
        // so both come out as one stereo buffer processed in one go would.
        auto effects = std::make_shared<PlayerAudioEffects>();
        effects->setBands(PlayerAudioEffects::preset("Rock")->bands);
        const std::vector<float> left = sine(440, 48000, 0.1, 0.3f);
        const std::vector<float> right = sine(3000, 48000, 0.1, 0.3f);
        const auto frames = qsizetype(left.size());

        PlayerAudioTap planar(effects);
        planar.prepare(48000, true);
        std::vector<float> a = left, b = right;
        // frames * 4 equals each float buffer's length in bytes.
        PlayerAudioTap::Buffer list[] = {{a.data(), frames * 4, 1}, {b.data(), frames * 4, 1}};
        // Both buffers go in one call as one list, so the two mono buffers are handled together.
        planar.process(std::span<PlayerAudioTap::Buffer>(list));

        PlayerAudioTap interleaved(effects);
        interleaved.prepare(48000, true);
        std::vector<float> both(size_t(frames * 2));
        for (qsizetype i = 0; i < frames; ++i) {
            both[size_t(i * 2)] = left[size_t(i)];
            both[size_t(i * 2 + 1)] = right[size_t(i)];
        }
        interleaved.process(both.data(), frames, 2);
        for (qsizetype i = 0; i < frames; ++i) {
            QCOMPARE(a[size_t(i)], both[size_t(i * 2)]);
            QCOMPARE(b[size_t(i)], both[size_t(i * 2 + 1)]);
        }
        // The Rock preset must actually alter the left signal; otherwise the equality above would
        // hold trivially.
        QVERIFY(a != left);
    }

    void unusableFormatPassesThrough()
    {
        auto effects = std::make_shared<PlayerAudioEffects>();
        effects->setGain(2.f);
        effects->setBands(oneBand(2, 6));
        PlayerAudioTap tap(effects);
        // The format is marked unusable, so even a gain of 2 with a +6 dB band must leave every
        // sample at 0.2.
        tap.prepare(48000, false);
        std::vector<float> buffer(256, 0.2f);
        tap.process(buffer.data(), 256, 1);
        QCOMPARE(buffer, std::vector<float>(256, 0.2f));
    }

    // The element in a real pipeline: float audio is processed, other formats pass.
    void elementProcessesFloatOnly_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("processed");
        QTest::newRow("F32LE interleaved") << "F32LE" << true;
        QTest::newRow("S16LE") << "S16LE" << false;
    }
    void elementProcessesFloatOnly()
    {
        QFETCH(QString, format);
        QFETCH(bool, processed);
        auto effects = std::make_shared<PlayerAudioEffects>();
        effects->setGain(2.f);
        const QString description = QStringLiteral(
                                        "appsrc name=in format=time caps=audio/x-raw,format=%1,layout=interleaved,"
                                        "rate=48000,channels=2 ! zmaudiotap name=tap ! appsink name=out sync=false")
                                        .arg(format);
        // The element must be registered before gst_parse_launch, or the name zmaudiotap in the
        // description cannot be resolved.
        AudioTapElement::registerElement();
        GError *error = nullptr;
        GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
        QVERIFY2(pipeline && !error, error ? error->message : "");
        GstElement *tap = gst_bin_get_by_name(GST_BIN(pipeline), "tap");
        // The element gets the same shared effects object. gst_bin_get_by_name returns a
        // reference, so it is released straight away.
        AudioTapElement::setEffects(tap, effects);
        gst_object_unref(tap);
        GstElement *in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
        GstElement *out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        gst_element_set_state(pipeline, GST_STATE_PLAYING);

        const bool isFloat = format.startsWith('F');
        // 480 frames of 2 channels at 48 kHz is 10 ms, which matches the duration set below.
        // Samples are 4 bytes for F32LE and 2 for S16LE.
        const int bytes = 480 * 2 * (isFloat ? 4 : 2);
        GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        for (int i = 0; i < 480 * 2; ++i) {
            if (isFloat)
                reinterpret_cast<float *>(map.data)[i] = 0.125f;
            else
                reinterpret_cast<qint16 *>(map.data)[i] = 4096;
        }
        gst_buffer_unmap(buffer, &map);
        GST_BUFFER_PTS(buffer) = 0;
        GST_BUFFER_DURATION(buffer) = GST_MSECOND * 10;
        QCOMPARE(gst_app_src_push_buffer(GST_APP_SRC(in), buffer), GST_FLOW_OK);

        // Waits up to 10 s for the processed buffer; the QVERIFY below stops the test if none
        // arrives.
        GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 10 * GST_SECOND);
        QVERIFY(sample);
        GstBuffer *result = gst_sample_get_buffer(sample);
        gst_buffer_map(result, &map, GST_MAP_READ);
        if (isFloat) {
            // Sample 100 must read 0.125 × 2 = 0.25 when processed. The S16LE sample must come
            // through as 4096 unchanged.
            const float v = reinterpret_cast<const float *>(map.data)[100];
            QCOMPARE(v, processed ? 0.25f : 0.125f);
        } else {
            QCOMPARE(reinterpret_cast<const qint16 *>(map.data)[100], qint16(4096));
        }
        gst_buffer_unmap(result, &map);
        gst_sample_unref(sample);
        // The pipeline is set to NULL before the last references are dropped.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(in);
        gst_object_unref(out);
        gst_object_unref(pipeline);
    }
};

QTEST_GUILESS_MAIN(TestPlayerAudioTap)
#include "tst_playeraudiotap.moc"
