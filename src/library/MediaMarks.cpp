/*
 * Keeps the user's ratings, hidden items and private folder prefixes in memory and mirrors them to
 * a Preferences store. Ratings and hidden items are stored as compact JSON objects keyed by item
 * key, and private folders as a JSON array of strings. reload decodes all three values, replaces
 * only the collections that differ and emits their signals, then emits changed if any did. Each
 * mutator (rate, setHidden, setPrivate) edits its in-memory copy, emits its own signal if that
 * copy changed, then calls save. save writes all three values and emits changed, with m_saving set
 * so the store's own change notifications do not trigger a reload.
 */
#include "library/MediaMarks.h"

#include "core/Preferences.h"
#include "library/LibraryDates.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopedValueRollback>

#include <algorithm>

namespace {

// A dictionary stored as JSON data; anything that does not decode in full reads as empty.
template <typename Value, typename Decode>
QHash<QString, Value> readDictionary(const Preferences &preferences, const char *key, Decode decode)
{
    const auto data = preferences.data(QLatin1String(key));
    if (!data)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject())
        return {};
    QHash<QString, Value> result;
    const QJsonObject object = document.object();
    // All or nothing: one value that fails to decode discards the whole dictionary, not just that
    // entry, so a single damaged rating reads as no ratings at all.
    for (auto it = object.begin(); it != object.end(); ++it) {
        std::optional<Value> value = decode(it.value());
        if (!value)
            return {};
        result.insert(it.key(), std::move(*value));
    }
    return result;
}

std::optional<MediaMarks::Rated> decodeRated(const QJsonValue &json)
{
    const QJsonValue rating = json.toObject().value(QLatin1String("rating"));
    const auto mark = MediaMarks::Mark::fromJson(json.toObject().value(QLatin1String("mark")));
    // The rating must be a whole number. For example, 2.0 passes, while 1.5 is rejected because it
    // does not equal its integer conversion.
    if (!json.isObject() || !mark || !rating.isDouble() || rating.toDouble() != double(rating.toInt()))
        return std::nullopt;
    // Only the raw values -1, 1 and 2 name a Rating; a stored 0 or 3 rejects the entry, and with
    // it the whole dictionary.
    const auto known = MediaMarks::rating(rating.toInt());
    if (!known)
        return std::nullopt;
    return MediaMarks::Rated {*mark, *known};
}

bool covers(const QString &prefix, const QString &keyOrPrefix)
{
    // An empty prefix covers nothing; otherwise startsWith would make it cover every key.
    if (prefix.isEmpty())
        return false;
    // A prefix written without its closing "/" still means the whole folder only.
    if (prefix.endsWith(QLatin1Char('/')))
        return keyOrPrefix.startsWith(prefix);
    // With the prefix "/m/Private", both "/m/Private" and "/m/Private/x" are covered, but
    // "/m/Private2/x" is not.
    return keyOrPrefix == prefix || keyOrPrefix.startsWith(prefix + QLatin1Char('/'));
}

}  // namespace

QJsonObject MediaMarks::Mark::toJson() const
{
    return QJsonObject {{QStringLiteral("key"), key},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("kind"), kind},
                        {QStringLiteral("origin"), origin.toJson()},
                        {QStringLiteral("date"), LibraryDates::toStored(date)}};
}

std::optional<MediaMarks::Mark> MediaMarks::Mark::fromJson(const QJsonValue &json)
{
    const QJsonObject object = json.toObject();
    const QJsonValue key = object.value(QLatin1String("key")), name = object.value(QLatin1String("name")),
                     kind = object.value(QLatin1String("kind")), date = object.value(QLatin1String("date"));
    // Every field must have its JSON type, and the date is a number converted through
    // LibraryDates; a wrongly typed field yields no Mark.
    if (!json.isObject() || !key.isString() || !name.isString() || !kind.isString() || !date.isDouble())
        return std::nullopt;
    const auto origin = MediaOrigin::fromJson(object.value(QLatin1String("origin")));
    if (!origin)
        return std::nullopt;
    return Mark {key.toString(), name.toString(), kind.toString(), *origin, LibraryDates::fromStored(date.toDouble())};
}

QList<MediaMarks::Rating> MediaMarks::allRatings()
{
    return {Rating::notForMe, Rating::like, Rating::love};
}

// Matches the raw value against each known case in turn, so unknown values give none rather than
// an invalid enum.
std::optional<MediaMarks::Rating> MediaMarks::rating(int rawValue)
{
    for (Rating r : allRatings())
        if (int(r) == rawValue)
            return r;
    return std::nullopt;
}

QString MediaMarks::title(Rating rating)
{
    switch (rating) {
    case Rating::notForMe:
        return QStringLiteral("Not for Me");
    case Rating::like:
        return QStringLiteral("I Like This");
    case Rating::love:
        return QStringLiteral("Love This!");
    }
    return {};
}

QString MediaMarks::symbol(Rating rating)
{
    switch (rating) {
    case Rating::notForMe:
        return QStringLiteral("hand.thumbsdown");
    case Rating::like:
        return QStringLiteral("hand.thumbsup");
    case Rating::love:
        return QStringLiteral("heart");
    }
    return {};
}

// Registers Preferences::dataEntries as the merge for the two dictionary keys only; no merge is
// registered here for the private folder list.
MediaMarks::MediaMarks(Preferences &preferences, QObject *parent) : QObject(parent), m_preferences(preferences)
{
    // Another process stores its own items' marks in the same dictionaries.
    Preferences::setMerge(QLatin1String(ratingsKey), &Preferences::dataEntries);
    Preferences::setMerge(QLatin1String(hiddenKey), &Preferences::dataEntries);
    reload();
    // What another process stored arrives in the store later: saving from stale
    // copies would count its entries as removed here.
    connect(&m_preferences, &Preferences::changed, this, [this](const QString &key) {
        // Writes made by this object's own save are skipped. Otherwise, a notification for the
        // first key written could reload the other two values from the store before save had
        // written them.
        if (!m_saving && (key == QLatin1String(ratingsKey) || key == QLatin1String(hiddenKey)
                          || key == QLatin1String(privateKey)))
            reload();
    });
    // The cast is null when the application is not a QGuiApplication, and then no reload happens
    // on activation.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                reload();
        });
    }
}

MediaMarks::~MediaMarks() = default;

MediaMarks &MediaMarks::shared()
{
    // Never deleted, so the returned reference stays valid until the process ends.
    static MediaMarks *instance = new MediaMarks(Preferences::media());  // lives for the process
    return *instance;
}

void MediaMarks::reload()
{
    auto ratings = readDictionary<Rated>(m_preferences, ratingsKey, decodeRated);
    auto hidden = readDictionary<Mark>(m_preferences, hiddenKey, &Mark::fromJson);
    QStringList folders;
    // Non-string elements are skipped one by one, unlike the dictionaries, where one bad value
    // empties everything.
    if (const auto array = m_preferences.array(QLatin1String(privateKey)))
        for (const QJsonValue &v : *array)
            if (v.isString())
                folders.append(v.toString());
    bool any = false;
    // Comparing before assigning means that re-reading an unchanged store emits nothing.
    if (ratings != m_ratings) {
        m_ratings = std::move(ratings);
        any = true;
        emit ratingsChanged();
    }
    if (hidden != m_hidden) {
        m_hidden = std::move(hidden);
        any = true;
        emit hiddenChanged();
    }
    if (folders != m_private) {
        m_private = std::move(folders);
        any = true;
        emit privateFoldersChanged();
    }
    // What another process wrote reaches those who listen for any change (the shelves).
    if (any)
        emit changed();
}

void MediaMarks::save()
{
    QJsonObject ratings, hidden;
    for (auto it = m_ratings.cbegin(); it != m_ratings.cend(); ++it)
        ratings.insert(
            it.key(),
            QJsonObject {{QStringLiteral("mark"), it->mark.toJson()}, {QStringLiteral("rating"), int(it->rating)}});
    for (auto it = m_hidden.cbegin(); it != m_hidden.cend(); ++it)
        hidden.insert(it.key(), it->toJson());
    // The rollback resets m_saving when save returns, so only the three writes below count as this
    // object's own.
    const QScopedValueRollback saving(m_saving, true);
    m_preferences.setData(QLatin1String(ratingsKey), QJsonDocument(ratings).toJson(QJsonDocument::Compact));
    m_preferences.setData(QLatin1String(hiddenKey), QJsonDocument(hidden).toJson(QJsonDocument::Compact));
    m_preferences.set(QLatin1String(privateKey), QJsonArray::fromStringList(m_private));
    // Emitted on every save, even when no value differed.
    emit changed();
}

std::optional<MediaMarks::Rating> MediaMarks::rating(const QString &key) const
{
    const auto it = m_ratings.constFind(key);
    return it == m_ratings.cend() ? std::nullopt : std::optional<Rating>(it->rating);
}

void MediaMarks::rate(Mark mark, std::optional<Rating> rating)
{
    const auto before = m_ratings;
    // Choosing the current rating again toggles it off. For example, an item rated like is cleared
    // by rate(like) but becomes love with rate(love).
    if (!rating || this->rating(mark.key) == rating) {
        m_ratings.remove(mark.key);
    } else {
        // The date is stamped at rating time; favorites orders ties by it.
        mark.date = QDateTime::currentDateTimeUtc();
        const QString key = mark.key;
        m_ratings.insert(key, Rated {std::move(mark), *rating});
    }
    if (m_ratings != before)
        emit ratingsChanged();
    // save runs even when nothing changed, so the store is rewritten and changed is emitted.
    save();
}

QList<MediaMarks::Rated> MediaMarks::favorites() const
{
    QList<Rated> result;
    for (const Rated &r : m_ratings)
        if (r.rating != Rating::notForMe && !excludedFromHome(r.mark.key))
            result.append(r);
    // Love (2) sorts before like (1). Within a rating, newer dates come first, and equal dates
    // fall back to ascending key.
    std::stable_sort(result.begin(), result.end(), [](const Rated &a, const Rated &b) {
        if (a.rating != b.rating)
            return int(a.rating) > int(b.rating);
        if (a.mark.date != b.mark.date)
            return a.mark.date > b.mark.date;
        return a.mark.key < b.mark.key;  // a fixed order where the rules leave none
    });
    return result;
}

bool MediaMarks::isHidden(const QString &key) const
{
    return m_hidden.contains(key);
}

void MediaMarks::setHidden(const Mark &mark, bool hide)
{
    setHidden(QList<Mark> {mark}, hide);
}

void MediaMarks::setHidden(const QList<Mark> &marks, bool hide)
{
    const auto before = m_hidden;
    for (const Mark &mark : marks) {
        if (hide)
            m_hidden.insert(mark.key, mark);
        else
            m_hidden.remove(mark.key);
    }
    if (m_hidden != before)
        emit hiddenChanged();
    // An empty list still saves and emits changed.
    save();
}

bool MediaMarks::isPrivate(const QString &keyOrPrefix) const
{
    return std::any_of(m_private.cbegin(), m_private.cend(),
                       [&keyOrPrefix](const QString &prefix) { return covers(prefix, keyOrPrefix); });
}

void MediaMarks::setPrivate(const QString &prefix, bool isPrivate)
{
    const QStringList before = m_private;
    // Removing first keeps each prefix at most once; marking an existing prefix private again
    // moves it to the end. The prefix is stored exactly as given.
    m_private.removeAll(prefix);
    if (isPrivate)
        m_private.append(prefix);
    if (m_private != before)
        emit privateFoldersChanged();
    save();
}
