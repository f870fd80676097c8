#pragma once

#include "media/PlayerMediaKind.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>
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

// A video the newest-videos scan found, with the modification date it read (invalid
// when unreadable), so nobody reads it again on the main thread.
struct Video
{
    QUrl url;
    QDateTime modified;
    // Its first bytes say nothing against a video (text or nothing at all would):
    // only such a file may be the home banner.
    bool playable = true;
    friend bool operator==(const Video &, const Video &) = default;
};

// The newest videos among the folder's children and grandchildren, newest first.
// Reads at most `maxEntries` entries; never follows a link into a folder, so a link
// loop costs nothing. Stops, with what it has, once `cancelled` is set.
QList<Video> newestVideos(const QString &folder, int limit, int maxEntries = 3000,
                          const std::atomic_bool *cancelled = nullptr);

// Which of the paths exist now; run off the main thread (a share that went away
// may keep a check waiting).
QSet<QString> existing(const QStringList &paths);

// Stable, case-insensitive, numbers by value: "Episode 2" before "Episode 10".
void sortByName(QList<Item> &items);

}  // namespace LibraryScan
