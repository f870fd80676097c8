#pragma once

#include "library/LibraryCard.h"

#include <QAbstractListModel>
#include <QList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class LibraryThumbnails;
class MediaMarks;

// One entry of a row, grid or banner: a card for a file, or a folder tile of the
// listing (opened, never played).
struct LibraryTile
{
    LibraryCard card;  // files only
    bool isFolder = false;
    QString path;  // a folder's path in the source
    QUrl url;  // a sidebar row's folder
    QString prefix;  // a folder's privacy prefix ("/…/Name/")
    QString title;
    QString subtitle;
    QString symbol;
    QUrl thumb;  // the file whose picture is shown; empty: the symbol
    bool isLocal = false;  // the card's origin is a local file

    static LibraryTile fromCard(const LibraryCard &card);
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
    enum Role {
        KeyRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        SymbolRole,
        IsFolderRole,
        ThumbRole,  // "image://librarythumb/small/…", empty until the picture exists
        LargeThumbRole,
        FileRole,  // the file whose picture is wanted, for want() and leave()
        ProgressRole,  // -1 without progress
        RatingRole,  // MediaMarks::Rating as int, 0 when unrated
        HiddenRole,
        PrivateRole,  // a folder tile inside or being a private folder
        RecordRole,  // 0 none, 1 in progress, 2 played
        LocalRole,
        PrefixRole,
        UrlRole,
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
