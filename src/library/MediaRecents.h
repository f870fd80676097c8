#pragma once

#include "media/MediaEntry.h"
#include "media/MediaOrigin.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class Preferences;
class MediaMarks;

// The watch history: the last 60 items played, newest first, kept only as one stored
// value ("fx.player.recents") that every call reads and writes whole, so a note made
// by the other program of the suite shows once the store has taken it in; the store
// merges the two programs' records by key. Main thread only.
class MediaPlayerSettings;

namespace MediaRecents {

inline constexpr int limit = 60;
inline constexpr auto storeKey = "fx.player.recents";

struct Record
{
    QString key;
    QString name;
    QString kind;  // "video", "audio" or "image"
    MediaOrigin origin;
    double seconds = 0;
    double duration = 0;
    QDateTime date;

    // A video of two minutes or more, left after its first 5 s and before its last 15 s.
    bool inProgress() const;
    double progress() const;  // seconds / duration, at most 1; 0 without a duration

    QJsonObject toJson() const;
    static std::optional<Record> fromJson(const QJsonValue &json);

    friend bool operator==(const Record &, const Record &) = default;
};

enum class Clearing { continueWatching, recentlyPlayed, everything };
QString caseName(Clearing clearing);

// Emits `changed` after every write, synchronously, on the writing thread.
class Notifier : public QObject
{
    Q_OBJECT
signals:
    void changed();
};
Notifier &notifier();

// The stores the history uses; tests point them at their own.
struct Stores
{
    Preferences *preferences = nullptr;  // null: Preferences::media()
    MediaMarks *marks = nullptr;  // null: MediaMarks::shared()
};
void setStores(const Stores &stores);

// Empty when nothing is stored or the stored value does not decode in full.
QList<Record> all();

// Nothing happens for an entry without origin, a duration that is not above 0,
// a position that is not finite, or an item that is hidden or private.
void note(const MediaEntry &entry, double seconds, double duration);

void remove(const Record &record);

// Removes a class of records; continueWatching forgets the cleared items' resume
// positions in `player`, everything forgets all of them.
void clear(Clearing clearing, MediaPlayerSettings &player);

// A playable entry for a record: only a local file that still exists and plays.
std::optional<MediaEntry> entry(const Record &record);
std::optional<MediaEntry> entry(const MediaOrigin &origin, const QString &name, const QString &kind);

}  // namespace MediaRecents

Q_DECLARE_METATYPE(MediaRecents::Record)
