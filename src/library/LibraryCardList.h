#pragma once

#include "library/LibraryCard.h"

#include <QAbstractListModel>
#include <QList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class LibraryThumbnails;
class MediaMarks;

// One entry of a row, grid or banner. Most are a file's card; a folder's grid also
// shows its sub-folders as folder tiles, opened, never played. (The sidebar's rows
// are LibraryPlace.)
struct LibraryTile
{
    QString title;
    QString subtitle;
    QString symbol;

    // A file's card; empty on a folder tile.
    LibraryCard card;
    QUrl thumb;  // the file whose picture is shown; empty: the symbol
    bool isLocal = false;  // the card's origin is a local file

    // A folder tile; false and empty on a file's card.
    bool isFolder = false;
    QString path;  // the folder's path in the source
    QString prefix;  // its privacy prefix ("/…/Name/")

    static LibraryTile fromCard(const LibraryCard &card);
    static LibraryTile folder(const QString &path, const QString &prefix, const QString &name, bool isPrivate);
    QString key() const { return isFolder ? path : card.key; }
    friend bool operator==(const LibraryTile &, const LibraryTile &) = default;
};

// The tiles one view shows, with what each poster needs to draw itself: its picture,
// rating and hidden badges, progress and the entries of its menu. Ratings and hidden
// state are read from the marks when drawn, so a rating shows everywhere at once.
class LibraryCardList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the library controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    // What a delegate may ask for, by role name. Roles of the other sort of tile
    // read as empty, -1, 0 or false.
    enum Role {
        // Every tile.
        KeyRole = Qt::UserRole + 1,  // "key": a card's item key, a folder tile's path
        TitleRole,  // "title"
        SubtitleRole,  // "subtitle"
        SymbolRole,  // "symbol"
        IsFolderRole,  // "isFolder"
        // File cards only.
        ThumbRole,  // "thumb": "image://librarythumb/small/…", empty until the picture exists
        LargeThumbRole,  // "largeThumb"
        FileRole,  // "file": the file whose picture is wanted, for want() and leave()
        ProgressRole,  // "progress": -1 without progress
        RatingRole,  // "rating": MediaMarks::Rating as int, 0 when unrated
        HiddenRole,  // "hidden"
        RecordRole,  // "record": 0 none, 1 in progress, 2 played
        LocalRole,  // "isLocal"
        // Folder tiles only.
        PrivateRole,  // "isPrivate": inside or being a private folder
        FolderPrefixRole,  // "folderPrefix": the prefix Make Private takes
    };
    Q_ENUM(Role)

    LibraryCardList(MediaMarks &marks, LibraryThumbnails &thumbnails, const QString &title = {},
                    QObject *parent = nullptr);

    QString title() const { return m_title; }
    int count() const { return int(m_tiles.size()); }
    const QList<LibraryTile> &tiles() const { return m_tiles; }
    const LibraryTile *at(int index) const;
    // By the key role: a file card's key or a folder tile's path.
    const LibraryTile *find(const QString &key) const;
    void setTiles(const QList<LibraryTile> &tiles);

    // A delegate shows this file's picture: make it if need be. The row's picture
    // role changes when it arrives.
    Q_INVOKABLE void want(const QUrl &file, bool large);
    // The delegate went out of view: a queued grab for it waits.
    Q_INVOKABLE void leave(const QUrl &file);

    // For Qt Quick Test and benchmarks: what a row says, by role name.
    Q_INVOKABLE QVariant value(int index, const QString &role) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void marksChanged();
    void pictureArrived(const QUrl &file, int role);

    MediaMarks &m_marks;
    LibraryThumbnails &m_thumbnails;
    QString m_title;
    QList<LibraryTile> m_tiles;
};
