/*
 * Keeps the recently played list as a JSON array in one Preferences data value, newest first and
 * capped at limit. note, remove and clear each read the whole list with all(), edit it and write
 * it back with save, which also emits the notifier's changed signal. The first save registers
 * mergeRecords for the key, so this program's edits are combined with records another program
 * stored. setStores can replace the store and the marks; otherwise the shared ones are used.
 * Records also decide whether an item counts as in progress, and they turn back into playable
 * entries for local files.
 */
#include "library/MediaRecents.h"

#include "core/Preferences.h"
#include "library/LibraryDates.h"
#include "library/MediaMarks.h"
#include "log/Log.h"
#include "playback/MediaPlayerSettings.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace MediaRecents {

namespace {

// A null member falls back to the shared default in the two accessors below.
Stores s_stores;

Preferences &preferences()
{
    return s_stores.preferences ? *s_stores.preferences : Preferences::media();
}

MediaMarks &marks()
{
    return s_stores.marks ? *s_stores.marks : MediaMarks::shared();
}

// The stored records by their key; none unless the value is the stored list.
std::optional<QJsonObject> recordsByKey(const QJsonValue &stored)
{
    const std::optional<QByteArray> data = Preferences::fromDataValue(stored);
    const QJsonDocument document = data ? QJsonDocument::fromJson(*data) : QJsonDocument();
    if (!document.isArray())
        return std::nullopt;
    QJsonObject records;
    for (const QJsonValue &element : document.array())
        records.insert(element.toObject().value(QLatin1String("key")).toString(), element);
    return records;
}

// The other program notes items too: the records this one added, replaced or
// removed go into what the file holds, newest first, at most `limit`.
QJsonValue mergeRecords(const QJsonValue &theirs, const QJsonValue &before, const QJsonValue &after)
{
    const std::optional<QJsonObject> mine = recordsByKey(after);
    // If this program's value is not a decodable array, it is returned unmerged.
    if (!mine)
        return after;
    const QJsonObject merged = Preferences::mergeEntries(recordsByKey(theirs).value_or(QJsonObject()),
                                                         recordsByKey(before).value_or(QJsonObject()), *mine);
    // A QJsonObject iterates in key order, so the date sort below restores newest-first order; the
    // stable sort leaves equal dates in key order.
    QList<QJsonValue> records(merged.begin(), merged.end());
    std::stable_sort(records.begin(), records.end(), [](const QJsonValue &a, const QJsonValue &b) {
        return a.toObject().value(QLatin1String("date")).toDouble() > b.toObject().value(QLatin1String("date")).toDouble();
    });
    // Trimming after the sort drops the oldest records.
    if (records.size() > limit)
        records.resize(limit);
    QJsonArray array;
    for (const QJsonValue &record : std::as_const(records))
        array.append(record);
    return Preferences::dataValue(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void save(const QList<Record> &records)
{
    // The static initializer runs on the first save only, so the merge is registered once, before
    // the first write.
    static const bool merging = (Preferences::setMerge(QLatin1String(storeKey), &mergeRecords), true);
    Q_UNUSED(merging);
    QJsonArray array;
    for (const Record &record : records)
        array.append(record.toJson());
    preferences().setData(QLatin1String(storeKey), QJsonDocument(array).toJson(QJsonDocument::Compact));
    // Emitted after every save, even when the list did not change.
    emit notifier().changed();
}

}  // namespace

bool Record::inProgress() const
{
    // Only videos of at least 120 seconds qualify. For a 600-second video, 5 is not in progress, 6
    // through just under 585 is, and 585 is not.
    return kind == QLatin1String("video") && duration >= 120 && seconds > 5 && seconds < duration - 15;
}

double Record::progress() const
{
    // Clamped to 1 so a position past the end reads as finished; for example, 90 of 360 gives
    // 0.25. A duration of zero or less gives 0.
    return duration > 0 ? std::min(seconds / duration, 1.0) : 0.0;
}

QJsonObject Record::toJson() const
{
    return QJsonObject {{QStringLiteral("key"), key},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("kind"), kind},
                        {QStringLiteral("origin"), origin.toJson()},
                        {QStringLiteral("seconds"), seconds},
                        {QStringLiteral("duration"), duration},
                        {QStringLiteral("date"), LibraryDates::toStored(date)}};
}

std::optional<Record> Record::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const QJsonValue key = object.value(QLatin1String("key")), name = object.value(QLatin1String("name")),
                     kind = object.value(QLatin1String("kind")), seconds = object.value(QLatin1String("seconds")),
                     duration = object.value(QLatin1String("duration")), date = object.value(QLatin1String("date"));
    if (!key.isString() || !name.isString() || !kind.isString() || !seconds.isDouble() || !duration.isDouble()
        || !date.isDouble())
        return std::nullopt;
    const auto origin = MediaOrigin::fromJson(object.value(QLatin1String("origin")));
    if (!origin)
        return std::nullopt;
    return Record {key.toString(),
                   name.toString(),
                   kind.toString(),
                   *origin,
                   seconds.toDouble(),
                   duration.toDouble(),
                   LibraryDates::fromStored(date.toDouble())};
}

QString caseName(Clearing clearing)
{
    switch (clearing) {
    case Clearing::continueWatching:
        return QStringLiteral("continueWatching");
    case Clearing::recentlyPlayed:
        return QStringLiteral("recentlyPlayed");
    case Clearing::everything:
        return QStringLiteral("everything");
    }
    return {};
}

Notifier &notifier()
{
    static Notifier instance;
    return instance;
}

void setStores(const Stores &stores)
{
    s_stores = stores;
}

QList<Record> all()
{
    const auto data = preferences().data(QLatin1String(storeKey));
    if (!data)
        return {};
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    // A parse error or a value that is not an array reads as no records.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<Record> records;
    for (const QJsonValue &element : document.array()) {
        auto record = Record::fromJson(element);
        if (!record)
            return {};  // one bad element spoils the whole value, as the decoder would
        records.append(std::move(*record));
    }
    return records;
}

void note(const MediaEntry &entry, double seconds, double duration)
{
    // The form !(duration > 0) also rejects NaN. Entries with no origin, or with a position that
    // is not finite, are not recorded.
    if (entry.origin.kind() == MediaOrigin::Case::none || !(duration > 0) || !std::isfinite(seconds))
        return;
    if (marks().excludedFromHome(entry.key))
        return;  // hidden and private items leave no trace
    QList<Record> records = all();
    // Dropping the old record and prepending the new one moves a replayed item to the front, so
    // each key appears once.
    records.removeIf([&entry](const Record &r) { return r.key == entry.key; });
    records.prepend(Record {entry.key, entry.name, rawValue(entry.kind), entry.origin, seconds, duration,
                            QDateTime::currentDateTimeUtc()});
    if (records.size() > limit)
        records.resize(limit);
    save(records);
}

void remove(const Record &record)
{
    QList<Record> records = all();
    records.removeIf([&record](const Record &r) { return r.key == record.key; });
    save(records);
}

void clear(Clearing clearing, MediaPlayerSettings &player)
{
    QList<Record> records = all();
    QSet<QString> cleared;
    for (const Record &r : records) {
        // everything takes every record, continueWatching takes the in-progress ones, and
        // recentlyPlayed takes the rest. For example, a finished video is cleared by
        // recentlyPlayed but kept by continueWatching.
        const bool chosen = clearing == Clearing::everything
            || (clearing == Clearing::continueWatching) == r.inProgress();
        if (chosen)
            cleared.insert(r.key);
    }
    const qsizetype before = records.size();
    records.removeIf([&cleared](const Record &r) { return cleared.contains(r.key); });
    // The number of records actually removed, which is used only in the log line.
    const qsizetype count = before - records.size();
    save(records);
    // recentlyPlayed leaves the player's resume positions alone, continueWatching forgets only the
    // cleared keys, and everything passes nullopt.
    if (clearing == Clearing::continueWatching)
        player.forgetResume(cleared);
    else if (clearing == Clearing::everything)
        player.forgetResume(std::nullopt);
    Log::info(Log::Area::app,
              QStringLiteral("Media library: cleared %1 (%2 item(s))").arg(caseName(clearing)).arg(count));
}

std::optional<MediaEntry> entry(const Record &record)
{
    return entry(record.origin, record.name, record.kind);
}

std::optional<MediaEntry> entry(const MediaOrigin &origin, const QString &, const QString &)
{
    // Media-server items come from the suite; this program opens none of them.
    if (origin.kind() != MediaOrigin::Case::file)
        return std::nullopt;
    // A file that has since been moved or deleted, or a path that is not a regular file, yields no
    // entry.
    if (!QFileInfo(origin.path()).isFile())
        return std::nullopt;
    return MediaEntry::file(QUrl::fromLocalFile(origin.path()));
}

}  // namespace MediaRecents
