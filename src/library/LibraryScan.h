#pragma once

#include "media/PlayerMediaKind.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The library's file-system work, pure and thread-safe: the model runs it off the
// main thread and applies the result there.
namespace LibraryScan {

// One entry of a folder listing.
struct Item
{
    QString name;  // as listed, with its extension
    QString path;  // relative to the source: name, or the folder's path, "/", name
    bool isFolder = false;
    std::optional<PlayerMediaKind> kind;  // none for folders
    qint64 size = 0;  // 0 for folders and when unreadable
    std::optional<QUrl> url;
    bool needsConversion = false;

    friend bool operator==(const Item &, const Item &) = default;
};

struct Listing
{
    QList<Item> items;
    std::optional<QString> error;  // "This folder couldn't be opened. " and the system's reason
};

// One scan of the folder's direct contents: hidden names skipped, folders first, then
// the playable files, each group in the file manager's order.
Listing listFolder(const QString &folder, const QString &relative);

// The newest videos among the folder's children and grandchildren, newest first.
// Reads at most `maxEntries` entries; never follows a link into a folder, so a link
// loop costs nothing.
QList<QUrl> newestVideos(const QString &folder, int limit, int maxEntries = 3000);

// Stable, case-insensitive, numbers by value: "Episode 2" before "Episode 10".
void sortByName(QList<Item> &items);

}  // namespace LibraryScan
