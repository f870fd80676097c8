#pragma once

#include <QObject>
#include <QString>

#include <memory>

struct PlayerContext;
class PlayerAudioEffects;

// What the player does to the sound: volume with its boost above 100 %, mute,
// speed and pitch, and the equalizer with its presets. The equalizer and pitch
// choices are stored for the next window.
class PlayerAudioControls : public QObject
{
    Q_OBJECT

public:
    // Takes the stored equalizer and pitch choices into the model.
    explicit PlayerAudioControls(PlayerContext &context, QObject *parent = nullptr);

    // The effects every engine of this player is made with.
    const std::shared_ptr<PlayerAudioEffects> &effects() const { return m_effects; }

    // Hands the model's volume and equalizer to the engine and the effects.
    void apply();

    void setVolume(float volume, bool announce);
    void toggleMute();
    void setRate(float rate);
    void stepRate(bool faster);
    void setKeepPitch(bool on);
    void setEQ(bool on);
    // Heard at once; stored by commitEQ(), when the drag that moves it ends.
    void setEQBand(int index, float gain);
    void commitEQ();
    void applyPreset(const QString &name);

private:
    QString volumeText() const;
    void save();

    PlayerContext &m_context;
    std::shared_ptr<PlayerAudioEffects> m_effects;
    bool m_eqUnsaved = false;  // bands moved since the last save
};
