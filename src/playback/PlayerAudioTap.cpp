/*
 * Applies one window's equalizer and boost to float PCM in place. At each buffer, process() pulls
 * the params when their version changed and rebuilds ten biquad sections, one per band, from the
 * gains and sample rate. It then runs each channel through the cascade, multiplies by the gain and
 * soft-clips. prepare() must come first with the stream's rate, and it also clears the filter
 * memory.
 */
#include "playback/PlayerAudioTap.h"

#include "playback/PlayerAudioEffects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Passes input through unchanged: b0 is 1 and all else is 0.
constexpr PlayerAudioTap::Section identity {1.f, 0.f, 0.f, 0.f, 0.f};

inline float softClip(float x)
{
    // Samples up to 0.8 in magnitude are untouched; above that, the curve bends toward 1 without
    // reaching it, so 1.0 becomes about 0.952.
    const float magnitude = std::fabs(x);
    if (magnitude <= 0.8f)
        return x;
    const float rounded = 0.8f + 0.2f * std::tanh((magnitude - 0.8f) / 0.2f);
    return x < 0 ? -rounded : rounded;
}

}  // namespace

PlayerAudioTap::PlayerAudioTap(std::shared_ptr<PlayerAudioEffects> effects) : m_effects(std::move(effects)) {}

void PlayerAudioTap::prepare(double sampleRate, bool usable)
{
    m_sampleRate = sampleRate;
    m_usable = usable;
    // -1 never matches a params version, since versions start at 0, so the next buffer rebuilds
    // coefficients for the new rate.
    m_version = -1;
    m_memory.fill(0.f);
}

PlayerAudioTap::Section PlayerAudioTap::section(int band, float gainDb, double fs)
{
    const double f0 = PlayerAudioEffects::frequencies.at(band);
    // A zero gain, or a band at or above 0.45 of the rate, is skipped: at 32000 Hz the 16000 Hz
    // band (limit 14400) passes untouched.
    if (gainDb == 0.f || f0 >= 0.45 * fs)
        return identity;

    // Amplitude from dB: +6 dB gives A of about 1.41.
    const double A = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * std::numbers::pi * f0 / fs;
    const double s = std::sin(w);
    const double c = std::cos(w);
    double b0, b1, b2, a0, a1, a2;
    // Bands 1 to 8 are peaking sections; band 0 is a low shelf and band 9 a high shelf.
    if (band > 0 && band < bands - 1) {
        const double alpha = s / 2.82;
        b0 = 1 + alpha * A;
        b1 = -2 * c;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * c;
        a2 = 1 - alpha / A;
    } else {
        const double alpha = s / 2 * std::sqrt(2.0);
        const double beta = 2 * std::sqrt(A) * alpha;
        if (band == 0) {
            b0 = A * ((A + 1) - (A - 1) * c + beta);
            b1 = 2 * A * ((A - 1) - (A + 1) * c);
            b2 = A * ((A + 1) - (A - 1) * c - beta);
            a0 = (A + 1) + (A - 1) * c + beta;
            a1 = -2 * ((A - 1) + (A + 1) * c);
            a2 = (A + 1) + (A - 1) * c - beta;
        } else {
            b0 = A * ((A + 1) + (A - 1) * c + beta);
            b1 = -2 * A * ((A - 1) + (A + 1) * c);
            b2 = A * ((A + 1) + (A - 1) * c - beta);
            a0 = (A + 1) - (A - 1) * c + beta;
            a1 = 2 * ((A - 1) - (A + 1) * c);
            a2 = (A + 1) - (A - 1) * c - beta;
        }
    }
    // Dividing by a0 leaves five numbers, in the Section layout.
    return {float(b0 / a0), float(b1 / a0), float(b2 / a0), float(a1 / a0), float(a2 / a0)};
}

PlayerAudioTap::Section PlayerAudioTap::coefficients(int band) const
{
    Section out;
    // Five floats per band, stored band after band.
    std::copy_n(m_coefficients.begin() + band * 5, 5, out.begin());
    return out;
}

void PlayerAudioTap::refresh()
{
    PlayerAudioEffects::Params params;
    if (!m_effects || !m_effects->paramsIfChanged(m_version, params))
        return;
    m_version = params.version;
    m_gain = params.gain;
    // Any nonzero band gain turns the cascade on.
    m_eqOn = std::any_of(params.bands.begin(), params.bands.end(), [](float g) { return g != 0.f; });
    for (int band = 0; band < bands; ++band) {
        const Section s = section(band, params.bands[band], m_sampleRate);
        std::copy(s.begin(), s.end(), m_coefficients.begin() + band * 5);
    }
}

void PlayerAudioTap::process(std::span<Buffer> buffers)
{
    if (!m_usable)
        return;
    refresh();
    // Unity gain with a flat equalizer leaves the buffer untouched, soft clip included.
    if (m_gain == 1.f && !m_eqOn)
        return;

    int channel = 0;
    for (const Buffer &buffer : buffers) {
        const int channels = std::max(buffer.channels, 1);
        // Four bytes per float: a 4096-byte stereo buffer holds 512 frames.
        const qsizetype frames = buffer.byteSize / 4 / channels;
        for (int c = 0; c < channels; ++c, ++channel) {
            // Channels past maxChannels are left untouched but still counted, so later buffers
            // keep their numbering.
            if (channel >= maxChannels)
                continue;
            run(buffer.data + c, frames, channels, channel);
        }
    }
}

void PlayerAudioTap::process(float *samples, qsizetype frames, int channels)
{
    Buffer buffer {samples, frames * channels * qsizetype(sizeof(float)), channels};
    process(std::span<Buffer>(&buffer, 1));
}

void PlayerAudioTap::run(float *samples, qsizetype frames, int stride, int channel)
{
    // Two state values per band per channel, so each channel's filters carry on across buffers
    // independently.
    float *memory = m_memory.data() + channel * bands * 2;
    const float *k = m_coefficients.data();
    const float gain = m_gain;
    const bool eq = m_eqOn;
    for (qsizetype i = 0; i < frames; ++i) {
        float x = samples[i * stride];
        if (eq) {
            for (int band = 0; band < bands; ++band) {
                const float *q = k + band * 5;
                float &z1 = memory[band * 2];
                float &z2 = memory[band * 2 + 1];
                // Transposed direct form II: each band's output is the next band's input.
                const float y = q[0] * x + z1;
                z1 = q[1] * x - q[3] * y + z2;
                z2 = q[2] * x - q[4] * y;
                x = y;
            }
        }
        // The gain comes after the equalizer, then the soft clip.
        x *= gain;
        samples[i * stride] = softClip(x);
    }
}
