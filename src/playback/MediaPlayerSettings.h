#pragma once

#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

class Preferences;
class QJsonObject;
class WindowsSettings;

// Every preference the player keeps between runs, read through the stores it is
// given. Nothing is cached: each call reads the store, so a value written by the
// other program of the suite shows at once. The wiring code makes one and hands it
// to the player; tests hand in stores of their own home.
// The four user settings live in WindowsSettings; the rest in the media Preferences.
class MediaPlayerSettings
{
public:
    static constexpr int dictionaryCap = 300;

    // Equalizer gains in dB, in band order (the same type as Bands).
    using Bands = std::array<float, 10>;

    MediaPlayerSettings(Preferences &store, WindowsSettings &windows);

    // The store of the user settings, whose revision tells of their changes.
    WindowsSettings &windows() const { return m_windows; }

    // --- user settings (WindowsSettings) ---
    QString endAction() const;  // "next", "repeat" or "stop"; anything else acts as "next"
    double longSkip() const;  // seconds, at least 5
    QString skipSymbol(bool forward) const;  // "goforward.10", or the plain name for odd lengths
    QString skipHelp() const;  // "10 seconds"
    bool resume() const;
    bool seekPreviews() const;  // pictures over the seek bar
    double slideSeconds() const;  // at least 1

    // --- resume positions and rotations, by entry key ---
    std::optional<double> resumePosition(const QString &key) const;
    // Kept only for items of 120 s or more, after 5 s and more than 15 s before the end;
    // removed otherwise.
    void saveResume(const QString &key, double seconds, double duration);
    // None forgets every position; otherwise only those keys.
    void forgetResume(const std::optional<QSet<QString>> &keys);
    int rotation(const QString &key) const;
    // 0 removes the key.
    void saveRotation(const QString &key, int degrees);

    // --- chosen tracks, by entry key; none until the user chose ---
    std::optional<int> audioTrack(const QString &key) const;
    void saveAudioTrack(const QString &key, int index);
    // -1 is "Off".
    std::optional<int> subtitleTrack(const QString &key) const;
    void saveSubtitleTrack(const QString &key, int index);

    // --- audio ---
    bool eqOn() const;
    void setEqOn(bool on);
    Bands eqBands() const;  // ten zeros unless ten numbers are stored
    void setEqBands(const Bands &bands);
    QString eqPreset() const;  // "Flat" when unset
    void setEqPreset(const QString &name);
    bool keepPitch() const;  // true unless false is stored
    void setKeepPitch(bool on);

    // --- the control bar's place (stage coordinates), none until the user moves it ---
    std::optional<QPointF> barPosition() const;
    void setBarPosition(const std::optional<QPointF> &position);

    // --- fixed tables ---
    static const QList<float> &rates();
    static QString rateLabel(float rate);  // "1.5×"
    static const QList<int> &skipLengths();
    static const QList<int> &slideIntervals();
    // The skip symbol and help for a long skip of `seconds`.
    static QString skipSymbol(bool forward, double seconds);
    static QString skipHelp(double seconds);

private:
    void writeDictionary(const QString &prefKey, QJsonObject dictionary, const QString &keep);

    Preferences &m_store;
    WindowsSettings &m_windows;
};
