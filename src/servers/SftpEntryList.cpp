/*
 * Presents a listing of SFTP entries as list rows; setEntries replaces the whole listing with a
 * model reset.
 */
#include "servers/SftpEntryList.h"

#include "platform/ByteCount.h"
#include "servers/ServerRowText.h"

using namespace Qt::StringLiterals;

int SftpEntryList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant SftpEntryList::data(const QModelIndex &index, int role) const
{
    const SFTPClient::Entry *entry = at(index.row());
    if (!entry)
        return {};
    switch (role) {
    case NameRole:
        return ServerRowText::oneLine(entry->name);
    case IsFolderRole:
        return entry->isFolder;
    case SizeRole:
        // Folders get an empty size and the folder symbol; files get their size as byte text.
        return entry->isFolder ? QString() : ByteCount::text(entry->size);
    case SymbolRole:
        return entry->isFolder ? u"folder.fill"_s : u"doc"_s;
    }
    return {};
}

QHash<int, QByteArray> SftpEntryList::roleNames() const
{
    return {{NameRole, "name"}, {IsFolderRole, "isFolder"}, {SizeRole, "size"}, {SymbolRole, "symbol"}};
}

void SftpEntryList::setEntries(QList<SFTPClient::Entry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

const SFTPClient::Entry *SftpEntryList::at(int row) const
{
    // Out-of-range rows, negative ones included, give null, which data turns into an empty value.
    return row >= 0 && row < m_entries.size() ? &m_entries[row] : nullptr;
}
