/*
 * Holds the sidebar's places as a flat list model whose roles give each place's url, prefix, title
 * and symbol.
 */
#include "library/LibraryPlaceList.h"

void LibraryPlaceList::setPlaces(const QList<LibraryPlace> &places)
{
    // An equal list causes no reset, so views keep their state.
    if (places == m_places)
        return;
    // countChanged fires only when the size differs, not when the rows are only replaced.
    const bool countChanges = places.size() != m_places.size();
    beginResetModel();
    m_places = places;
    endResetModel();
    if (countChanges)
        emit countChanged();
}

int LibraryPlaceList::rowCount(const QModelIndex &parent) const
{
    // Any valid parent has no children, which keeps the model flat.
    return parent.isValid() ? 0 : int(m_places.size());
}

QVariant LibraryPlaceList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_places.size())
        return {};
    const LibraryPlace &place = m_places[index.row()];
    switch (Role(role)) {
    case UrlRole:
        return place.url;
    case PrefixRole:
        return place.prefix;
    case TitleRole:
        return place.title;
    case SymbolRole:
        return place.symbol;
    }
    return {};
}

QHash<int, QByteArray> LibraryPlaceList::roleNames() const
{
    return {{UrlRole, "url"}, {PrefixRole, "prefix"}, {TitleRole, "title"}, {SymbolRole, "symbol"}};
}
