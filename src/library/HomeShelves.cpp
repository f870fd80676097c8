/*
 * Sorts the recents, in their given order, into in-progress and played cards. It skips items
 * excluded from home and local files that no longer exist, takes favorites from the marks, and
 * adds only shelves that hold at least one card. The banner is the first video in Continue
 * Watching, else in favorites, else in Recently Played, else in the folder rows in order.
 */
#include "library/HomeShelves.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

HomeShelves HomeShelves::compose(const QList<MediaRecents::Record> &recents, const MediaMarks &marks,
                                 const QList<LibraryFolderRow> &folderRows, const FileExists &exists,
                                 const QDateTime &now)
{
    // Without a given check, the file system is asked.
    const FileExists fileExists = exists ? exists : [](const QString &path) { return QFileInfo::exists(path); };
    QList<LibraryCard> continuing, favorites, played;
    for (const MediaRecents::Record &record : recents) {
        if (marks.excludedFromHome(record.key))
            continue;
        // A record whose file is gone stays stored but is not shown.
        if (record.origin.kind() == MediaOrigin::Case::file && !fileExists(record.origin.path()))
            continue;
        // In-progress records are all kept. Once 24 played cards are taken, further played records
        // are skipped, while later in-progress ones still join.
        if (record.inProgress())
            continuing.append(LibraryCard::fromRecord(record, now));
        else if (played.size() < recentlyPlayedLimit)
            played.append(LibraryCard::fromRecord(record, now));
    }
    // Favorites skip the exclusion and file-existence checks above; each card's subtitle is its
    // rating's title.
    for (const MediaMarks::Rated &rated : marks.favorites())
        favorites.append(LibraryCard::fromMark(rated.mark, MediaMarks::title(rated.rating)));

    HomeShelves home;
    const auto add = [&home](const QString &title, const QList<LibraryCard> &cards) {
        if (!cards.isEmpty())
            home.shelves.append(Shelf {title, cards});
    };
    add(QStringLiteral("Continue Watching"), continuing);
    add(QStringLiteral("Your Favorites"), favorites);
    add(QStringLiteral("Recently Played"), played);
    for (const LibraryFolderRow &row : folderRows)
        add(QStringLiteral("Recently Added in ") + QDir(row.folder.toLocalFile()).dirName(), row.cards);

    // The banner is a video's picture and plays it: songs, pictures and files that
    // are no videos after all are never the banner (they stay on their shelves).
    const auto video = [](const QList<LibraryCard> &cards, const QSet<QString> &unplayable = {}) {
        return std::find_if(cards.cbegin(), cards.cend(), [&unplayable](const LibraryCard &card) {
            return card.kind == QLatin1String("video") && !unplayable.contains(card.key);
        });
    };
    if (const auto it = video(continuing); it != continuing.cend()) {
        home.banner = *it;
        home.bannerLabel = QStringLiteral("Continue Watching");
    } else if (const auto it = video(favorites); it != favorites.cend()) {
        home.banner = *it;
        home.bannerLabel = QStringLiteral("From Your Favorites");
    } else if (const auto it = video(played); it != played.cend()) {
        home.banner = *it;
        home.bannerLabel = QStringLiteral("Watch Again");
    } else {
        // Only folder rows consult their unplayable keys. Rows without a playable video are passed
        // over, and with none at all the banner stays empty.
        for (const LibraryFolderRow &row : folderRows) {
            const auto found = video(row.cards, row.unplayable);
            if (found == row.cards.cend())
                continue;
            home.banner = *found;
            home.bannerLabel = QStringLiteral("New in ") + QDir(row.folder.toLocalFile()).dirName();
            break;
        }
    }
    return home;
}
