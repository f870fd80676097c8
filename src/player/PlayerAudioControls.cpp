/*
 * Connects the model's audio state to the engine and a shared PlayerAudioEffects. Volume up to 1.0
 * goes to the engine and the part above becomes the effects gain. On construction the equalizer
 * and pitch settings are copied into the model; apply then pushes volume and bands out. Band edits
 * only mark the equalizer unsaved until commitEQ; presets, toggles and keepPitch are saved at
 * once.
 */
#include "player/PlayerAudioControls.h"

#include "playback/MediaPlayerSettings.h"
#include "playback/PlayerAudioEffects.h"
#include "playback/PlayerEngine.h"
#include "player/MediaPlayerModel.h"
#include "player/PlayerContext.h"
#include "player/PlayerWindowState.h"

#include <cmath>
#include <utility>

namespace {
// Rounds to two decimals: 1.234 becomes 1.23.
double hundredths(double value)
{
    return std::round(value * 100) / 100;
}
}  // namespace

PlayerAudioControls::PlayerAudioControls(PlayerContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_effects(std::make_shared<PlayerAudioEffects>())
{
    // Only copies settings into the model; nothing reaches the engine or effects until apply runs.
    const MediaPlayerSettings &settings = *context.settings;
    MediaPlayerModel &model = *context.model;
    model.setEqOn(settings.eqOn());
    const MediaPlayerSettings::Bands bands = settings.eqBands();
    model.setEqBands(QList<float>(bands.cbegin(), bands.cend()));
    model.setEqPreset(settings.eqPreset());
    model.setKeepPitch(settings.keepPitch());
}

QString PlayerAudioControls::volumeText() const
{
    const float volume = m_context.model->volume();
    QString text = QStringLiteral("Volume %1 %").arg(std::lround(volume * 100));
    // 1.001 instead of 1 keeps float error at 100 % from reading as boost.
    if (volume > 1.001f)
        text += QStringLiteral(" (boost)");
    return text;
}

void PlayerAudioControls::setVolume(float volume, bool announce)
{
    MediaPlayerModel &model = *m_context.model;
    const bool effects = model.effectsAvailable();
    // Only an announced request is refused outright; a silent one is clamped to 1.0 below.
    if (volume > 1.001f && !effects && announce) {
        m_context.window->showToast(QStringLiteral("Boost above 100 % isn't available for this stream"));
        return;
    }
    const double maximum = effects ? PlayerAudioEffects::maxBoost : 1.0;
    // E.g. 1.234 without effects becomes 1.23, then is clamped to 1.0; any volume change also
    // unmutes.
    model.setVolume(float(std::clamp(hundredths(volume), 0.0, maximum)));
    model.setMuted(false);
    if (m_context.engine)
        m_context.engine->setMuted(false);
    apply();
    if (announce)
        m_context.window->showToast(volumeText());
}

void PlayerAudioControls::toggleMute()
{
    MediaPlayerModel &model = *m_context.model;
    model.setMuted(!model.muted());
    if (m_context.engine)
        m_context.engine->setMuted(model.muted());
    m_context.window->showToast(model.muted() ? QStringLiteral("Muted") : volumeText());
}

// Up to 100 % is the player's own volume; only the part above is the tap's gain.
void PlayerAudioControls::apply()
{
    const MediaPlayerModel &model = *m_context.model;
    if (m_context.engine)
        m_context.engine->setVolume(std::min(model.volume(), 1.0f));
    // Volume 1.5 gives the engine 1.0 and a gain of 1.5; volume 0.4 gives the engine 0.4 and a
    // gain of 1.0.
    m_effects->setGain(std::max(model.volume(), 1.0f));
    if (model.eqOn()) {
        PlayerAudioEffects::Bands bands {};
        const QList<float> gains = model.eqBands();
        // Copies only the bands both sides have; any missing band stays 0.
        for (int i = 0; i < PlayerAudioEffects::bandCount && i < gains.size(); ++i)
            bands[i] = gains.at(i);
        m_effects->setBands(bands);
    } else {
        m_effects->setBands(std::nullopt);
    }
}

void PlayerAudioControls::setRate(float requested)
{
    const float rate = float(std::clamp(hundredths(requested), 0.1, 4.0));
    m_context.model->setRate(rate);
    // The engine gets the rate only while playing; otherwise only the model holds it.
    if (m_context.engine && m_context.engine->isPlaying())
        m_context.engine->setRate(rate);
    // Exact comparison is fine here because the rate was just rounded to hundredths.
    if (rate == 1.0f)
        m_context.window->showToast(QStringLiteral("Normal speed"));
    else
        m_context.window->showToast(MediaPlayerSettings::rateLabel(rate)
                                    + (rate < 1 ? QStringLiteral(" slow motion") : QString()));
}

void PlayerAudioControls::stepRate(bool faster)
{
    const float rate = m_context.model->rate();
    const QList<float> &steps = MediaPlayerSettings::rates();
    std::optional<float> next;
    if (faster) {
        // Walks forward for faster and backward for slower, so this picks the neighbouring step
        // when rates() is ascending; the 0.001 margin skips the current rate itself.
        for (float step : steps)
            if (step > rate + 0.001f) {
                next = step;
                break;
            }
    } else {
        for (auto it = steps.crbegin(); it != steps.crend(); ++it)
            if (*it < rate - 0.001f) {
                next = *it;
                break;
            }
    }
    // No step beyond the current rate means the end of the list was reached.
    if (!next) {
        m_context.window->showToast(faster ? QStringLiteral("Fastest speed") : QStringLiteral("Slowest speed"));
        return;
    }
    setRate(*next);
}

void PlayerAudioControls::setKeepPitch(bool on)
{
    m_context.model->setKeepPitch(on);
    // Saved at once, unlike band edits.
    m_context.settings->setKeepPitch(on);
    if (m_context.engine)
        m_context.engine->setKeepPitch(on);
}

void PlayerAudioControls::save()
{
    MediaPlayerSettings::Bands bands {};
    const QList<float> gains = m_context.model->eqBands();
    // Copies only the bands both sides have; extra settings bands stay 0.
    for (int i = 0; i < int(bands.size()) && i < gains.size(); ++i)
        bands[i] = gains.at(i);
    MediaPlayerSettings &settings = *m_context.settings;
    settings.setEqBands(bands);
    settings.setEqPreset(m_context.model->eqPreset());
    settings.setEqOn(m_context.model->eqOn());
}

void PlayerAudioControls::setEQ(bool on)
{
    m_context.model->setEqOn(on);
    m_context.settings->setEqOn(on);
    apply();
    // The equalizer is still turned on and saved when effects are unavailable; the toast only
    // warns.
    if (on && !m_context.model->effectsAvailable())
        m_context.window->showToast(QStringLiteral("The equalizer isn't available for this stream"));
}

void PlayerAudioControls::setEQBand(int index, float gain)
{
    MediaPlayerModel &model = *m_context.model;
    QList<float> bands = model.eqBands();
    if (index < 0 || index >= bands.size())
        return;
    // Snaps to half steps within ±12: 3.3 becomes round(6.6)/2 = 3.5.
    bands[index] = float(std::clamp(std::round(double(gain) * 2) / 2, -12.0, 12.0));
    model.setEqBands(bands);
    QString name = QStringLiteral("Custom");
    for (const PlayerAudioEffects::Preset &preset : PlayerAudioEffects::presets()) {
        // Names the preset whose bands match exactly, lengths included; anything else is "Custom".
        if (std::equal(preset.bands.cbegin(), preset.bands.cend(), bands.cbegin(), bands.cend())) {
            name = preset.name;
            break;
        }
    }
    model.setEqPreset(name);
    // Editing a band turns the equalizer on.
    model.setEqOn(true);
    m_eqUnsaved = true;
    apply();
}

void PlayerAudioControls::commitEQ()
{
    // Saves only when a band changed since the last commit, and clears the mark either way.
    if (!std::exchange(m_eqUnsaved, false))
        return;
    save();
}

void PlayerAudioControls::applyPreset(const QString &name)
{
    const auto preset = PlayerAudioEffects::preset(name);
    if (!preset)
        return;
    MediaPlayerModel &model = *m_context.model;
    model.setEqBands(QList<float>(preset->bands.cbegin(), preset->bands.cend()));
    model.setEqPreset(preset->name);
    // Flat does not turn the equalizer on, nor does it turn it off.
    if (preset->name != QLatin1String("Flat"))
        model.setEqOn(true);
    save();
    apply();
    m_context.window->showToast(QStringLiteral("Equalizer: ") + preset->name);
}
