/*
 * Reads and writes the player's persisted preferences. User settings come from WindowsSettings,
 * with lower bounds applied. Per-item dictionaries (resume positions, rotations, chosen tracks),
 * the audio values and the bar position live in Preferences as JSON. Each getter reads the store
 * afresh and checks the stored JSON, falling back to a default on a missing or malformed value.
 * Per-item savers load the whole dictionary, change one key and write it back through
 * writeDictionary, which trims it to dictionaryCap entries while keeping the key just written.
 */
#include "playback/MediaPlayerSettings.h"

#include "core/Preferences.h"
#include "core/WindowsSettings.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace {

// Keys in the media store: the first four and the last hold single values, and the middle four are
// dictionaries by entry key.
const QString kEqOn = QStringLiteral("fx.player.eqOn");
const QString kEqBands = QStringLiteral("fx.player.eqBands");
const QString kEqPreset = QStringLiteral("fx.player.eqPreset");
const QString kKeepPitch = QStringLiteral("fx.player.keepPitch");
const QString kResume = QStringLiteral("fx.player.resume");
const QString kRotation = QStringLiteral("fx.player.rotation");
const QString kAudioTrack = QStringLiteral("fx.player.audioTrack");
const QString kSubtitleTrack = QStringLiteral("fx.player.subtitleTrack");
const QString kBarPosition = QStringLiteral("fx.player.barPosition");

// The dictionaries hold no dates, so which entries survive is arbitrary; the one
// just written always does.
void cap(QJsonObject &dictionary, const QString &keep)
{
    // Walks from the front of the object's iteration order, erasing each entry other than `keep`
    // until the size is at most dictionaryCap. With 302 entries and `keep` first, `keep` is
    // stepped over and the next two are erased.
    auto it = dictionary.begin();
    while (dictionary.size() > MediaPlayerSettings::dictionaryCap && it != dictionary.end()) {
        if (it.key() == keep)
            ++it;
        else
            it = dictionary.erase(it);
    }
}

}  // namespace

// Registers Preferences::objectEntries as the merge rule for the four per-item dictionaries only;
// the single-valued keys get none.
MediaPlayerSettings::MediaPlayerSettings(Preferences &store, WindowsSettings &windows)
    : m_store(store), m_windows(windows)
{
    // Another process stores its own items' entries in the same dictionaries.
    for (const QString &key : {kResume, kRotation, kAudioTrack, kSubtitleTrack})
        Preferences::setMerge(key, &Preferences::objectEntries);
}

// The dictionary is taken by value, so the trimming happens on this copy before the single write
// to the store.
void MediaPlayerSettings::writeDictionary(const QString &prefKey, QJsonObject dictionary, const QString &keep)
{
    cap(dictionary, keep);
    m_store.set(prefKey, dictionary);
}

QString MediaPlayerSettings::endAction() const
{
    return m_windows.string(QStringLiteral("player.endAction"));
}

double MediaPlayerSettings::longSkip() const
{
    // A stored 3 reads as 5; 20 stays 20.
    return std::max(m_windows.number(QStringLiteral("player.longSkip")), 5.0);
}

QString MediaPlayerSettings::skipSymbol(bool forward) const
{
    return skipSymbol(forward, longSkip());
}

QString MediaPlayerSettings::skipHelp() const
{
    return skipHelp(longSkip());
}

QString MediaPlayerSettings::skipSymbol(bool forward, double seconds)
{
    const QString name = forward ? QStringLiteral("goforward") : QStringLiteral("gobackward");
    // Only these lengths have a numbered symbol: 10 gives "goforward.10", while 20 or 7.5 give the
    // plain "goforward". The floor test keeps 10.5 from matching 10 through the int cast.
    static const QList<int> drawn {5, 10, 15, 30, 45, 60, 75, 90};
    if (seconds == std::floor(seconds) && drawn.contains(int(seconds)))
        return name + u'.' + QString::number(int(seconds));
    return name;
}

QString MediaPlayerSettings::skipHelp(double seconds)
{
    // Truncates toward zero, so 7.9 reads "7 seconds".
    return QString::number(qint64(seconds)) + QStringLiteral(" seconds");
}

bool MediaPlayerSettings::resume() const
{
    return m_windows.boolean(QStringLiteral("player.resume"));
}

bool MediaPlayerSettings::seekPreviews() const
{
    return m_windows.boolean(QStringLiteral("player.seekPreviews"));
}

double MediaPlayerSettings::slideSeconds() const
{
    // A stored 0.5 reads as 1.
    return std::max(m_windows.number(QStringLiteral("player.slideSeconds")), 1.0);
}

std::optional<double> MediaPlayerSettings::resumePosition(const QString &key) const
{
    // A missing dictionary or key gives an undefined value. Anything that is not a number above 5
    // gives none, and the negated comparison also rejects NaN.
    const QJsonValue stored = m_store.object(kResume).value_or(QJsonObject()).value(key);
    if (!stored.isDouble() || !(stored.toDouble() > 5))
        return std::nullopt;
    return stored.toDouble();
}

void MediaPlayerSettings::saveResume(const QString &key, double seconds, double duration)
{
    QJsonObject positions = m_store.object(kResume).value_or(QJsonObject());
    // Example: for an item of 600 s, position 300 is kept, but 590 is removed because it is not
    // below 585. Any item shorter than 120 s has its key removed. Both cases write through
    // writeDictionary.
    if (duration >= 120 && seconds > 5 && seconds < duration - 15)
        positions.insert(key, seconds);
    else
        positions.remove(key);
    writeDictionary(kResume, positions, key);
}

void MediaPlayerSettings::forgetResume(const std::optional<QSet<QString>> &keys)
{
    if (!keys) {
        // No keys removes the whole preference rather than writing an empty dictionary.
        m_store.remove(kResume);
        return;
    }
    QJsonObject positions = m_store.object(kResume).value_or(QJsonObject());
    for (const QString &key : *keys)
        positions.remove(key);
    // Written straight to the store without capping; removing keys can only shrink the dictionary.
    m_store.set(kResume, positions);
}

int MediaPlayerSettings::rotation(const QString &key) const
{
    const QJsonValue stored = m_store.object(kRotation).value_or(QJsonObject()).value(key);
    // The 0.5 fallback is not a whole number, so a non-number also fails the floor test: 90 gives
    // 90, while 90.5 or a string gives 0.
    const double value = stored.toDouble(0.5);
    if (!stored.isDouble() || value != std::floor(value))
        return 0;
    return int(value);
}

void MediaPlayerSettings::saveRotation(const QString &key, int degrees)
{
    QJsonObject rotations = m_store.object(kRotation).value_or(QJsonObject());
    // 0 is the default and is kept as absence, so the dictionary only carries turned items.
    if (degrees != 0)
        rotations.insert(key, degrees);
    else
        rotations.remove(key);
    writeDictionary(kRotation, rotations, key);
}

namespace {

std::optional<int> storedIndex(const QJsonValue &stored, int lowest)
{
    // -10 lies below both lower bounds used here, so a non-number also falls out. An accepted
    // value is a whole number from `lowest` to 9999.
    const double value = stored.toDouble(-10);
    if (!stored.isDouble() || value != std::floor(value) || value < lowest || value > 9999)
        return std::nullopt;
    return int(value);
}

}  // namespace

std::optional<int> MediaPlayerSettings::audioTrack(const QString &key) const
{
    return storedIndex(m_store.object(kAudioTrack).value_or(QJsonObject()).value(key), 0);
}

void MediaPlayerSettings::saveAudioTrack(const QString &key, int index)
{
    QJsonObject tracks = m_store.object(kAudioTrack).value_or(QJsonObject());
    // The index is written unchecked; a value outside the reader's range reads back as none.
    tracks.insert(key, index);
    writeDictionary(kAudioTrack, tracks, key);
}

std::optional<int> MediaPlayerSettings::subtitleTrack(const QString &key) const
{
    // The lowest accepted value is -1, so a stored Off choice survives the check.
    return storedIndex(m_store.object(kSubtitleTrack).value_or(QJsonObject()).value(key), -1);
}

void MediaPlayerSettings::saveSubtitleTrack(const QString &key, int index)
{
    QJsonObject tracks = m_store.object(kSubtitleTrack).value_or(QJsonObject());
    tracks.insert(key, index);
    writeDictionary(kSubtitleTrack, tracks, key);
}

bool MediaPlayerSettings::eqOn() const
{
    // An unset value reads as off.
    return m_store.boolean(kEqOn).value_or(false);
}
void MediaPlayerSettings::setEqOn(bool on)
{
    m_store.set(kEqOn, on);
}

MediaPlayerSettings::Bands MediaPlayerSettings::eqBands() const
{
    Bands bands {};
    const QJsonArray stored = m_store.array(kEqBands).value_or(QJsonArray());
    // A stored array of any other length reads as all zeros.
    if (stored.size() != int(Bands().size()))
        return bands;
    for (int i = 0; i < int(Bands().size()); ++i) {
        // One non-number discards the whole array rather than keeping the bands read so far.
        if (!stored.at(i).isDouble())
            return Bands {};
        bands[i] = float(stored.at(i).toDouble());
    }
    return bands;
}

void MediaPlayerSettings::setEqBands(const Bands &bands)
{
    QJsonArray array;
    for (float gain : bands)
        array.append(double(gain));
    m_store.set(kEqBands, array);
}

QString MediaPlayerSettings::eqPreset() const
{
    return m_store.string(kEqPreset).value_or(QStringLiteral("Flat"));
}
void MediaPlayerSettings::setEqPreset(const QString &name)
{
    m_store.set(kEqPreset, name);
}

bool MediaPlayerSettings::keepPitch() const
{
    // An unset value reads as on.
    return m_store.boolean(kKeepPitch).value_or(true);
}
void MediaPlayerSettings::setKeepPitch(bool on)
{
    m_store.set(kKeepPitch, on);
}

std::optional<QPointF> MediaPlayerSettings::barPosition() const
{
    const QJsonArray stored = m_store.array(kBarPosition).value_or(QJsonArray());
    // Exactly two numbers are needed; anything else counts as never moved.
    if (stored.size() != 2 || !stored.at(0).isDouble() || !stored.at(1).isDouble())
        return std::nullopt;
    return QPointF(stored.at(0).toDouble(), stored.at(1).toDouble());
}

void MediaPlayerSettings::setBarPosition(const std::optional<QPointF> &position)
{
    // None removes the key, so barPosition() returns none again.
    if (!position)
        m_store.remove(kBarPosition);
    else
        m_store.set(kBarPosition, QJsonArray {position->x(), position->y()});
}

const QList<float> &MediaPlayerSettings::rates()
{
    static const QList<float> list {0.1f, 0.25f, 0.5f, 0.75f, 1.f, 1.25f, 1.5f, 1.75f, 2.f, 2.5f, 3.f, 4.f};
    return list;
}

QString MediaPlayerSettings::rateLabel(float rate)
{
    // Rounds to hundredths first so float error does not show: 0.1f prints as "0.1×". The current
    // locale picks the decimal sign, so some locales show "1,5×".
    const double rounded = std::round(double(rate) * 100) / 100;
    return QLocale().toString(rounded, 'g', QLocale::FloatingPointShortest) + QStringLiteral("×");
}

const QList<int> &MediaPlayerSettings::skipLengths()
{
    static const QList<int> list {5, 10, 15, 30, 60};
    return list;
}

const QList<int> &MediaPlayerSettings::slideIntervals()
{
    static const QList<int> list {2, 3, 4, 6, 10};
    return list;
}
