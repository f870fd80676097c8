/*
 * Holds the tiles one view shows and serves them to QML by role. setTiles() replaces the whole
 * list with a model reset. data() reads most roles straight from the tile; pictures are offered
 * only once the thumbnail store holds them, and rating, hidden and private state are read from the
 * marks at each call. Delegates ask for pictures through want() and leave(). The store's picture
 * signals and the marks' change signals come back as dataChanged for the affected rows and roles,
 * so views redraw without a reset.
 */
#include "library/LibraryCardList.h"

#include "library/LibraryThumbProvider.h"
#include "library/LibraryThumbnails.h"
#include "library/MediaLibraryModel.h"
#include "library/MediaMarks.h"

#include <algorithm>

LibraryTile LibraryTile::fromCard(const LibraryCard &card)
{
    LibraryTile tile;
    tile.card = card;
    tile.title = card.title();
    tile.subtitle = card.subtitle;
    tile.symbol = card.symbol();
    // want() and leave() ignore an empty thumb URL.
    tile.thumb = MediaLibraryModel::thumbnail(card).url;
    tile.isLocal = card.origin.kind() == MediaOrigin::Case::file;
    return tile;
}

LibraryTile LibraryTile::folder(const QString &path, const QString &prefix, const QString &name, bool isPrivate)
{
    LibraryTile tile;
    // A folder tile has no thumb and an empty card; its key is its path.
    tile.isFolder = true;
    tile.path = path;
    tile.prefix = prefix;
    tile.title = name;
    tile.subtitle = isPrivate ? QStringLiteral("Private Folder") : QStringLiteral("Folder");
    tile.symbol = isPrivate ? QStringLiteral("lock.fill") : QStringLiteral("folder.fill");
    return tile;
}

LibraryCardList::LibraryCardList(MediaMarks &marks, LibraryThumbnails &thumbnails, const QString &title,
                                 QObject *parent)
    : QAbstractListModel(parent), m_marks(marks), m_thumbnails(thumbnails), m_title(title)
{
    // Both picture sizes report the same file URL, and each maps to its own role so that only that
    // role refreshes.
    connect(&thumbnails, &LibraryThumbnails::imageChanged, this,
            [this](const QUrl &file) { pictureArrived(file, ThumbRole); });
    connect(&thumbnails, &LibraryThumbnails::largeChanged, this,
            [this](const QUrl &file) { pictureArrived(file, LargeThumbRole); });
    // Any of these mark changes may touch any row, so every row refreshes its badge roles.
    connect(&marks, &MediaMarks::ratingsChanged, this, &LibraryCardList::marksChanged);
    connect(&marks, &MediaMarks::hiddenChanged, this, &LibraryCardList::marksChanged);
    connect(&marks, &MediaMarks::privateFoldersChanged, this, &LibraryCardList::marksChanged);
}

const LibraryTile *LibraryCardList::at(int index) const
{
    // Out-of-range rows, including -1 from an invalid index, give nullptr.
    return index >= 0 && index < m_tiles.size() ? &m_tiles[index] : nullptr;
}

const LibraryTile *LibraryCardList::find(const QString &key) const
{
    // An empty key matches nothing, even a tile whose key is empty. Otherwise the scan is linear,
    // and with duplicate keys the first tile wins.
    if (key.isEmpty())
        return nullptr;
    const auto found = std::find_if(m_tiles.cbegin(), m_tiles.cend(), [&key](const LibraryTile &t) { return t.key() == key; });
    return found == m_tiles.cend() ? nullptr : &*found;
}

void LibraryCardList::setTiles(const QList<LibraryTile> &tiles)
{
    // An equal list, compared member by member, leaves the views untouched.
    if (tiles == m_tiles)
        return;
    const bool countChanges = tiles.size() != m_tiles.size();
    // A reset keeps no delegate; the grids redraw only what is in view anyway.
    beginResetModel();
    m_tiles = tiles;
    endResetModel();
    // count notifies only on a size change; a same-size swap still resets the rows.
    if (countChanges)
        emit countChanged();
}

void LibraryCardList::marksChanged()
{
    // Skipped when the list is empty, where index(-1) would be invalid.
    if (!m_tiles.isEmpty())
        emit dataChanged(index(0), index(int(m_tiles.size()) - 1), {RatingRole, HiddenRole, PrivateRole});
}

void LibraryCardList::pictureArrived(const QUrl &file, int role)
{
    // The same file may sit on several tiles, so each match gets its own dataChanged.
    for (qsizetype i = 0; i < m_tiles.size(); ++i)
        if (m_tiles[i].thumb == file)
            emit dataChanged(index(int(i)), index(int(i)), {role});
}

void LibraryCardList::want(const QUrl &file, bool large)
{
    // Folder tiles and cards without a picture pass an empty URL, which is ignored.
    if (file.isEmpty())
        return;
    large ? m_thumbnails.requestLarge(file) : m_thumbnails.request(file);
}

void LibraryCardList::leave(const QUrl &file)
{
    if (!file.isEmpty())
        m_thumbnails.leftView(file);
}

int LibraryCardList::rowCount(const QModelIndex &parent) const
{
    // A flat list: no row has children.
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QVariant LibraryCardList::data(const QModelIndex &index, int role) const
{
    const LibraryTile *tile = at(index.row());
    if (!tile || !index.isValid())
        return {};
    switch (Role(role)) {
    case KeyRole:
        return tile->key();
    case TitleRole:
        return tile->title;
    case SubtitleRole:
        return tile->subtitle;
    case SymbolRole:
        return tile->symbol;
    case IsFolderRole:
        return tile->isFolder;
    case ThumbRole:
        // The thumb stays empty until the store holds the picture, so the delegate shows its
        // symbol until imageChanged refreshes this role.
        return m_thumbnails.images().contains(tile->thumb) ? LibraryThumbProvider::source(tile->thumb, false)
                                                           : QString();
    case LargeThumbRole:
        return m_thumbnails.large().contains(tile->thumb) ? LibraryThumbProvider::source(tile->thumb, true) : QString();
    case FileRole:
        return tile->thumb;
    case ProgressRole:
        return tile->card.progress.value_or(-1.0);
    case RatingRole: {
        // Folder tiles are never rated, and an unrated card reads 0.
        const auto rating = tile->isFolder ? std::nullopt : m_marks.rating(tile->card.key);
        return rating ? int(*rating) : 0;
    }
    case HiddenRole:
        return !tile->isFolder && m_marks.isHidden(tile->card.key);
    case PrivateRole:
        // Privacy is looked up by the tile's prefix, not its path.
        return tile->isFolder && m_marks.isPrivate(tile->prefix);
    case RecordRole:
        if (!tile->card.record)
            return 0;
        return tile->card.record->inProgress() ? 1 : 2;
    case LocalRole:
        return tile->isLocal;
    case FolderPrefixRole:
        return tile->prefix;
    }
    return {};
}

QVariant LibraryCardList::value(int row, const QString &role) const
{
    // An unknown role name maps to -1, which matches no case, and an out-of-range row gives an
    // invalid index; either way the result is an empty QVariant.
    return data(index(row), roleNames().key(role.toUtf8(), -1));
}

QHash<int, QByteArray> LibraryCardList::roleNames() const
{
    return {
        {KeyRole, "key"},           {TitleRole, "title"},   {SubtitleRole, "subtitle"},     {SymbolRole, "symbol"},
        {IsFolderRole, "isFolder"}, {ThumbRole, "thumb"},   {LargeThumbRole, "largeThumb"}, {FileRole, "file"},
        {ProgressRole, "progress"}, {RatingRole, "rating"}, {HiddenRole, "hidden"},         {PrivateRole, "isPrivate"},
        {RecordRole, "record"},     {LocalRole, "isLocal"}, {FolderPrefixRole, "folderPrefix"},
    };
}
