/*
 * Declares the list model of one SFTP folder's entries, which keeps the entries in the order they
 * are given.
 */
#pragma once

#include "shares/SFTPClient.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

// The items of the folder the SFTP browser shows, as listed.
class SftpEntryList : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by SFTPBrowserModel")

public:
    enum Role { NameRole = Qt::UserRole + 1, IsFolderRole, SizeRole, SymbolRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<SFTPClient::Entry> &entries() const { return m_entries; }
    void setEntries(QList<SFTPClient::Entry> entries);
    // Returns null when row is outside the list. Otherwise the pointer points into the list and
    // lasts only until the next setEntries.
    const SFTPClient::Entry *at(int row) const;

private:
    QList<SFTPClient::Entry> m_entries;
};
