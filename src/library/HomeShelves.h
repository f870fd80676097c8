#pragma once

#include "library/LibraryCard.h"

#include <functional>

// What the home view shows, worked out from the history, the marks and the folder
// rows. A pure function, so each rule is tested without a window.
struct HomeShelves
{
    struct Shelf
    {
        QString title;
        QList<LibraryCard> cards;
        friend bool operator==(const Shelf &, const Shelf &) = default;
    };

    std::optional<LibraryCard> banner;  // none: the home view shows its empty state
    QString bannerLabel;
    // Only shelves with cards, in screen order: "Continue Watching", "Your Favorites",
    // "Recently Played", then one "Recently Added in …" per folder row.
    QList<Shelf> shelves;

    static constexpr int recentlyPlayedLimit = 24;

    using FileExists = std::function<bool(const QString &path)>;
    static HomeShelves compose(const QList<MediaRecents::Record> &recents, const MediaMarks &marks,
                               const QList<LibraryFolderRow> &folderRows, const FileExists &exists = {},
                               const QDateTime &now = QDateTime::currentDateTimeUtc());
};
