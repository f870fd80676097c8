#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// One row of the sidebar: a library folder ("This Computer") or a mounted share
// ("Network"). Choosing it opens its folder.
struct LibraryPlace
{
    QUrl url;  // the folder, or the share's mount
    QString prefix;  // a library folder's privacy prefix ("/…/Name/"); empty for a share
    QString title;
    QString symbol;
    friend bool operator==(const LibraryPlace &, const LibraryPlace &) = default;
};

// The rows of one sidebar section, by the role names url, prefix, title and symbol.
class LibraryPlaceList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the library controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { UrlRole = Qt::UserRole + 1, PrefixRole, TitleRole, SymbolRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int count() const { return int(m_places.size()); }
    const QList<LibraryPlace> &places() const { return m_places; }
    void setPlaces(const QList<LibraryPlace> &places);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<LibraryPlace> m_places;
};
