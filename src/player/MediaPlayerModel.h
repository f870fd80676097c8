/*
 * Holds the state one player window shows, as Qt properties that QML reads; the only property QML
 * may write is showAdjust. Most getters return their field as stored. The *Text getters turn the
 * optional toast, failure and preparing messages into plain strings. position, entryName and
 * entryLocal are worked out from the file list and index and share positionChanged. card is
 * declared apart from the stored m_card, with the private updateCard, and assign takes a field,
 * its new value and the signal to emit.
 */
#pragma once

#include "media/MediaEntry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// What one player window shows. Views bind to it; only the controller writes it.
// Every setter emits its NOTIFY only when the value really changes.
class MediaPlayerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its controller")
    Q_PROPERTY(int count READ count NOTIFY filesChanged)
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(Kind kind READ shownKind NOTIFY kindChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double current READ current NOTIFY currentChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(float volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    Q_PROPERTY(float rate READ rate NOTIFY rateChanged)
    Q_PROPERTY(double zoom READ zoom NOTIFY zoomChanged)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsVisibleChanged)
    Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY fullScreenChanged)
    Q_PROPERTY(bool slideshow READ slideshow NOTIFY slideshowChanged)
    Q_PROPERTY(QString toast READ toastText NOTIFY toastChanged)  // "" when none
    Q_PROPERTY(QString failed READ failedText NOTIFY failedChanged)  // "" when none
    Q_PROPERTY(QString preparing READ preparingText NOTIFY preparingChanged)  // "" when none
    Q_PROPERTY(int rotation READ rotation NOTIFY rotationChanged)
    Q_PROPERTY(bool showAdjust READ showAdjust WRITE setShowAdjust NOTIFY showAdjustChanged)
    Q_PROPERTY(bool eqOn READ eqOn NOTIFY eqOnChanged)
    Q_PROPERTY(QList<float> eqBands READ eqBands NOTIFY eqBandsChanged)
    Q_PROPERTY(QString eqPreset READ eqPreset NOTIFY eqPresetChanged)
    Q_PROPERTY(bool keepPitch READ keepPitch NOTIFY keepPitchChanged)
    Q_PROPERTY(bool effectsAvailable READ effectsAvailable NOTIFY effectsAvailableChanged)
    // A song's title (its tag, else the file's name), artist and album; "" when none.
    Q_PROPERTY(QString songTitle READ songTitle NOTIFY songTagsChanged)
    Q_PROPERTY(QString songArtist READ songArtist NOTIFY songTagsChanged)
    Q_PROPERTY(QString songAlbum READ songAlbum NOTIFY songTagsChanged)
    // Derived.
    Q_PROPERTY(QString position READ position NOTIFY positionChanged)
    Q_PROPERTY(QString entryName READ entryName NOTIFY positionChanged)
    Q_PROPERTY(bool entryLocal READ entryLocal NOTIFY positionChanged)
    // Which card the overlay shows: a failure hides the preparing card.
    Q_PROPERTY(Card card READ card NOTIFY cardChanged)

public:
    // What the current item is, as the views tell it apart.
    enum class Kind { Video, Audio, Image };
    // Kind is what QML sees through the kind property via shownKind(); C++ code reads the
    // engine-side PlayerMediaKind through kind() instead.
    Q_ENUM(Kind)
    enum class Card { None, Preparing, Failure };
    Q_ENUM(Card)

    explicit MediaPlayerModel(QObject *parent = nullptr);

    // Returned by const reference, so callers see later setFiles changes through the same
    // reference; count() narrows the list size to int for QML.
    const QList<MediaEntry> &files() const { return m_files; }
    int count() const { return int(m_files.size()); }
    int index() const { return m_index; }
    // The "kind" Q_PROPERTY does not read this getter but shownKind(), which maps to the
    // QML-facing Kind enum.
    PlayerMediaKind kind() const { return m_kind; }
    Kind shownKind() const;
    bool playing() const { return m_playing; }
    double current() const { return m_current; }
    double duration() const { return m_duration; }
    float volume() const { return m_volume; }
    bool muted() const { return m_muted; }
    float rate() const { return m_rate; }
    double zoom() const { return m_zoom; }
    bool controlsVisible() const { return m_controlsVisible; }
    bool fullScreen() const { return m_fullScreen; }
    bool slideshow() const { return m_slideshow; }
    // The optional getters serve C++ callers that must tell "no message" from a message.
    std::optional<QString> toast() const { return m_toast; }
    std::optional<QString> failed() const { return m_failed; }
    std::optional<QString> preparing() const { return m_preparing; }
    // QML gets "" for nullopt here, so in QML an absent message and an empty one read the same.
    QString toastText() const { return m_toast.value_or(QString()); }
    QString failedText() const { return m_failed.value_or(QString()); }
    QString preparingText() const { return m_preparing.value_or(QString()); }
    int rotation() const { return m_rotation; }
    bool showAdjust() const { return m_showAdjust; }
    bool eqOn() const { return m_eqOn; }
    // Returns a copy of the band list, so editing the result does not touch the model until
    // setEqBands is called.
    QList<float> eqBands() const { return m_eqBands; }
    QString eqPreset() const { return m_eqPreset; }
    bool keepPitch() const { return m_keepPitch; }
    bool effectsAvailable() const { return m_effectsAvailable; }
    // Worked out from the failure and preparing messages; cardChanged tells views when it moves.
    Card card() const;
    QString songTitle() const { return m_songTitle; }
    QString songArtist() const { return m_songArtist; }
    QString songAlbum() const { return m_songAlbum; }
    // The song's cover as a file (for the desktop's media panels); empty without one.
    QUrl songArt() const { return m_songArt; }

    // files[index], none outside the list.
    std::optional<MediaEntry> entry() const;
    // "3 of 12"; empty for fewer than two files.
    QString position() const;
    // entryName and entryLocal describe files[index] and are notified through positionChanged,
    // like position.
    QString entryName() const;
    bool entryLocal() const;

    // A new list can change count and what position and the entry getters return.
    void setFiles(const QList<MediaEntry> &files);
    void setIndex(int index);
    void setKind(PlayerMediaKind kind);
    void setPlaying(bool playing);
    void setCurrent(double seconds);
    void setDuration(double seconds);
    void setVolume(float volume);
    void setMuted(bool muted);
    void setRate(float rate);
    void setZoom(double zoom);
    void setControlsVisible(bool visible);
    void setFullScreen(bool on);
    void setSlideshow(bool on);
    void setToast(const std::optional<QString> &text);
    void setFailed(const std::optional<QString> &text);
    void setPreparing(const std::optional<QString> &text);
    void setRotation(int degrees);
    // The only setter bound as a Q_PROPERTY WRITE, so QML can open or close the adjust panel
    // directly.
    void setShowAdjust(bool open);
    void setEqOn(bool on);
    void setEqBands(const QList<float> &bands);
    void setEqPreset(const QString &name);
    void setKeepPitch(bool on);
    void setEffectsAvailable(bool available);
    // Takes all three tags at once, and they share the single songTagsChanged signal.
    void setSongTags(const QString &title, const QString &artist, const QString &album);
    // m_songArt has no Q_PROPERTY and no signal of its own, so QML bindings are not told when it
    // changes.
    void setSongArt(const QUrl &art);

signals:
    void filesChanged();
    void indexChanged();
    void kindChanged();
    void playingChanged();
    void currentChanged();
    void durationChanged();
    void volumeChanged();
    void mutedChanged();
    void rateChanged();
    void zoomChanged();
    void controlsVisibleChanged();
    void fullScreenChanged();
    void slideshowChanged();
    void toastChanged();
    void failedChanged();
    void preparingChanged();
    void rotationChanged();
    void showAdjustChanged();
    void eqOnChanged();
    void eqBandsChanged();
    void eqPresetChanged();
    void keepPitchChanged();
    void effectsAvailableChanged();
    // Serves position, entryName and entryLocal together.
    void positionChanged();
    void cardChanged();
    void songTagsChanged();

private:
    void updateCard();
    // notify is a pointer to one of the signals above, e.g. &MediaPlayerModel::volumeChanged, so
    // one helper can serve every plain setter.
    template <typename T> void assign(T &field, const T &value, void (MediaPlayerModel::*notify)());

    QList<MediaEntry> m_files;
    // Starts at 0 even with no files; entry() gives none for an index outside the list.
    int m_index = 0;
    // A fresh model reports video until setKind is called.
    PlayerMediaKind m_kind = PlayerMediaKind::video;
    bool m_playing = false;
    double m_current = 0;
    double m_duration = 0;
    // 1.0 is 100 %; PlayerAudioControls stores values above 1.0 as boost, up to
    // PlayerAudioEffects::maxBoost.
    float m_volume = 1.0f;
    bool m_muted = false;
    // 1.0 is normal speed; PlayerAudioControls keeps it within 0.1 to 4.0.
    float m_rate = 1.0f;
    double m_zoom = 1.0;
    bool m_controlsVisible = true;
    bool m_fullScreen = false;
    bool m_slideshow = false;
    // nullopt means no toast; the same holds for m_failed and m_preparing.
    std::optional<QString> m_toast;
    std::optional<QString> m_failed;
    std::optional<QString> m_preparing;
    int m_rotation = 0;
    bool m_showAdjust = false;
    bool m_eqOn = false;
    // Ten bands, each at gain 0; PlayerAudioControls keeps band gains within -12 to 12 in half
    // steps.
    QList<float> m_eqBands = QList<float>(10, 0.0f);
    // Matches the name PlayerAudioControls::applyPreset checks before turning the equalizer on.
    QString m_eqPreset = QStringLiteral("Flat");
    // Pitch is kept by default when the rate changes, until settings say otherwise.
    bool m_keepPitch = true;
    // Starts true; PlayerAudioControls allows volume above 1.0 and uses the equalizer only while
    // this is true.
    bool m_effectsAvailable = true;
    Card m_card = Card::None;
    // Empty until setSongTags is called.
    QString m_songTitle, m_songArtist, m_songAlbum;
    QUrl m_songArt;
};
