/*
 * Holds one window's gain and equalizer bands behind a mutex, together with the fixed band labels
 * and named presets. Each setter bumps a version number under the lock, so a reader can compare
 * versions and copy the params only when they changed.
 */
#include "playback/PlayerAudioEffects.h"

namespace {

// Builds a Preset from a UTF-8 literal name and its band gains.
PlayerAudioEffects::Preset make(const char *name, PlayerAudioEffects::Bands bands)
{
    return {QString::fromUtf8(name), bands};
}

}  // namespace

const QStringList &PlayerAudioEffects::bandLabels()
{
    // One label per band, in the order of PlayerAudioEffects::frequencies.
    static const QStringList labels {QStringLiteral("31"),  QStringLiteral("62"),  QStringLiteral("125"),
                                     QStringLiteral("250"), QStringLiteral("500"), QStringLiteral("1K"),
                                     QStringLiteral("2K"),  QStringLiteral("4K"),  QStringLiteral("8K"),
                                     QStringLiteral("16K")};
    return labels;
}

const QList<PlayerAudioEffects::Preset> &PlayerAudioEffects::presets()
{
    // Gains are dB per band, lowest band first. "Flat" comes first and matches the "Flat" fallback
    // of the stored preset name.
    static const QList<Preset> list {
        make("Flat", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        make("Bass Boost", {6, 5, 4, 2, 0, 0, 0, 0, 0, 0}),
        make("Treble Boost", {0, 0, 0, 0, 0, 1, 2, 4, 5, 6}),
        make("Voice / Dialogue", {-4, -3, -1, 1, 3, 4, 4, 2, 0, -1}),
        make("Loudness", {5, 4, 2, 0, -1, 0, 1, 3, 4, 4}),
        make("Laptop Speakers", {-2, 0, 3, 3, 1, 0, 0, 1, 2, 2}),
        make("Night (Soft Bass)", {-6, -5, -3, -1, 1, 2, 2, 1, 0, -1}),
        make("Movie", {4, 3, 1, 0, 0, 2, 3, 2, 1, 1}),
        make("Music", {3, 2, 1, 0, -1, 0, 1, 2, 3, 3}),
        make("Rock", {4, 3, 2, 0, -1, -1, 1, 2, 3, 4}),
        make("Pop", {-1, 1, 3, 4, 3, 0, -1, -1, 0, 1}),
        make("Classical", {3, 2, 1, 0, 0, 0, -1, -1, 1, 2}),
    };
    return list;
}

std::optional<PlayerAudioEffects::Preset> PlayerAudioEffects::preset(const QString &name)
{
    // Exact, case-sensitive name match; the first match is returned as a copy.
    for (const Preset &p : presets()) {
        if (p.name == name)
            return p;
    }
    return std::nullopt;
}

void PlayerAudioEffects::setGain(float gain)
{
    std::lock_guard guard(m_lock);
    m_params.gain = gain;
    // The version rises even when the value is unchanged, so each tap rebuilds its coefficients
    // once more.
    ++m_params.version;
}

void PlayerAudioEffects::setBands(const std::optional<Bands> &bands)
{
    std::lock_guard guard(m_lock);
    // None stores ten zeros, which taps treat as equalizer off.
    m_params.bands = bands.value_or(Bands {});
    ++m_params.version;
}

PlayerAudioEffects::Params PlayerAudioEffects::params() const
{
    std::lock_guard guard(m_lock);
    return m_params;
}

bool PlayerAudioEffects::paramsIfChanged(qint64 known, Params &out) const
{
    std::lock_guard guard(m_lock);
    if (m_params.version == known)
        return false;
    out = m_params;
    return true;
}
