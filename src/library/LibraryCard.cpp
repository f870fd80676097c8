/*
 * Builds LibraryCard values from history records, files and marks, all through make(), which
 * leaves progress and record empty. Only fromRecord fills these in, and it picks the subtitle by
 * whether the record is in progress.
 */
#include "library/LibraryCard.h"

#include "library/LibraryDates.h"

#include <QFileInfo>

LibraryCard LibraryCard::fromRecord(const MediaRecents::Record &record, const QDateTime &now)
{
    LibraryCard card = make(record.key, record.name, record.kind, record.origin, {});
    card.record = record;
    if (record.inProgress()) {
        // The remaining time is clamped at 0: duration 3600 and seconds 2875 leave 725 seconds, as
        // in "12:05 left".
        card.subtitle = LibraryDates::clock(std::max(0.0, record.duration - record.seconds)) + QStringLiteral(" left");
        card.progress = record.progress();
    } else {
        card.subtitle = LibraryDates::relative(record.date, now);
    }
    return card;
}

LibraryCard LibraryCard::fromFile(const QUrl &url, PlayerMediaKind kind, const std::optional<QString> &subtitle)
{
    const QString path = url.toLocalFile();
    // The key is the file's local path.
    LibraryCard card = make(path, url.fileName(), rawValue(kind), MediaOrigin::file(path), {});
    // A given subtitle wins even when empty. Otherwise a file whose modification date cannot be
    // read keeps an empty subtitle.
    if (subtitle) {
        card.subtitle = *subtitle;
    } else {
        const QDateTime modified = QFileInfo(path).lastModified();
        if (modified.isValid())
            card.subtitle = QStringLiteral("Added ") + LibraryDates::relative(modified);
    }
    return card;
}

LibraryCard LibraryCard::make(const QString &key, const QString &name, const QString &kind, const MediaOrigin &origin,
                              const QString &subtitle)
{
    return LibraryCard {key, name, kind, origin, subtitle, std::nullopt, std::nullopt};
}

LibraryCard LibraryCard::fromMark(const MediaMarks::Mark &mark, const QString &subtitle)
{
    return make(mark.key, mark.name, mark.kind, mark.origin, subtitle);
}

QString LibraryCard::title() const
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The test dot > 0 keeps a name whose only dot is its first character whole: ".hidden" stays
    // as it is, while "a.b.mkv" becomes "a.b".
    return dot > 0 ? name.left(dot) : name;
}

QString LibraryCard::symbol() const
{
    if (kind == QLatin1String("audio"))
        return QStringLiteral("music.note");
    if (kind == QLatin1String("image"))
        return QStringLiteral("photo");
    // Any kind other than audio or image, including an empty one, is drawn as film.
    return QStringLiteral("film");
}

MediaMarks::Mark LibraryCard::mark() const
{
    // The date is taken at each call, so two calls can give marks with different dates.
    return MediaMarks::Mark {key, name, kind, origin, QDateTime::currentDateTimeUtc()};
}
