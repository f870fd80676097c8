#include "library/HomeShelves.h"

#include <QDir>
#include <QFileInfo>

HomeShelves HomeShelves::compose(const QList<MediaRecents::Record> &recents, const MediaMarks &marks,
                                 const QList<LibraryFolderRow> &folderRows, const FileExists &exists,
                                 const QDateTime &now)
{
    const FileExists fileExists = exists ? exists : [](const QString &path) { return QFileInfo::exists(path); };
    QList<LibraryCard> continuing, favorites, played;
    for (const MediaRecents::Record &record : recents) {
        if (marks.excludedFromHome(record.key))
            continue;
        // A record whose file is gone stays stored but is not shown.
        if (record.origin.kind() == MediaOrigin::Case::file && !fileExists(record.origin.path()))
            continue;
        if (record.inProgress())
            continuing.append(LibraryCard::fromRecord(record, now));
        else if (played.size() < recentlyPlayedLimit)
            played.append(LibraryCard::fromRecord(record, now));
    }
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

    if (!continuing.isEmpty()) {
        home.banner = continuing.first();
        home.bannerLabel = QStringLiteral("Continue Watching");
    } else if (!favorites.isEmpty()) {
        home.banner = favorites.first();
        home.bannerLabel = QStringLiteral("From Your Favorites");
    } else if (!played.isEmpty()) {
        home.banner = played.first();
        home.bannerLabel = QStringLiteral("Watch Again");
    } else {
        for (const LibraryFolderRow &row : folderRows) {
            if (row.cards.isEmpty())
                continue;
            home.banner = row.cards.first();
            home.bannerLabel = QStringLiteral("New in ") + QDir(row.folder.toLocalFile()).dirName();
            break;
        }
    }
    return home;
}
