#pragma once

#include "library/MediaMarks.h"
#include "library/MediaRecents.h"
#include "media/MediaOrigin.h"
#include "media/PlayerMediaKind.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// The one card every shelf, row and grid of the library shows. Its key is the item's
// key everywhere: history records, marks, resume positions.
struct LibraryCard
{
    QString key;
    QString name;  // file name with extension
    QString kind;  // "video", "audio" or "image"
    MediaOrigin origin;
    QString subtitle;
    std::optional<double> progress;  // only on videos in progress
    std::optional<MediaRecents::Record> record;

    // In progress: "12:05 left" and the progress; otherwise when it was played.
    static LibraryCard fromRecord(const MediaRecents::Record &record,
                                  const QDateTime &now = QDateTime::currentDateTimeUtc());
    // No subtitle given: "Added " and the file's modification date in words, or empty.
    static LibraryCard fromFile(const QUrl &url, PlayerMediaKind kind,
                                const std::optional<QString> &subtitle = std::nullopt);
    static LibraryCard make(const QString &key, const QString &name, const QString &kind, const MediaOrigin &origin,
                            const QString &subtitle);
    static LibraryCard fromMark(const MediaMarks::Mark &mark, const QString &subtitle);

    QString title() const;  // the name without its last extension
    QString symbol() const;  // "music.note", "photo" or "film"
    MediaMarks::Mark mark() const;  // dated now

    friend bool operator==(const LibraryCard &, const LibraryCard &) = default;
};

// One "Recently Added in" row of the home view.
struct LibraryFolderRow
{
    QUrl folder;
    QList<LibraryCard> cards;
    QSet<QString> unplayable {};  // keys of cards whose files are no videos after all
    friend bool operator==(const LibraryFolderRow &, const LibraryFolderRow &) = default;
};

Q_DECLARE_METATYPE(LibraryCard)
