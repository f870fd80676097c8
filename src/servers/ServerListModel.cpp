/*
 * Mirrors the store as one flat list: saved servers in rows 0 to m_saved.size()-1, then the found
 * but unsaved servers after them. Changes to saved or found servers rebuild both lists through
 * sync, which edits rows in place with removes, inserts, moves and dataChanged. State changes only
 * repaint the saved rows. Each invokable takes a row index, resolves it to a copy of the server
 * and hands that copy to the store or the navigation.
 */
#include "servers/ServerListModel.h"

#include "core/MediaApp.h"
#include "servers/ServerNavigation.h"
#include "shares/NetworkServers.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;
using NetworkShares::Server;

ServerListModel::ServerListModel(NetworkServers &store, ServerNavigation &navigation, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_navigation(navigation)
{
    connect(&store, &NetworkServers::savedChanged, this, &ServerListModel::rebuild);
    connect(&store, &NetworkServers::foundChanged, this, &ServerListModel::rebuild);
    // A state change keeps the rows, so an open menu stays open.
    connect(&store, &NetworkServers::statesChanged, this, &ServerListModel::refreshStates);
    rebuild();
}

QString ServerListModel::footer()
{
    return u"Windows PCs and NAS drives (SMB), Macs (SMB, AFP), Linux (NFS, SFTP), WebDAV and FTP. Connected shares "
           "appear in Files and in the Media Library. Passwords are kept in your keyring."_s;
}

QString ServerListModel::reconnectTitle()
{
    return u"Connect When "_s + MediaApp::name() + u" Starts"_s;
}

void ServerListModel::rebuild()
{
    // Row by row, never a reset: an open row menu or confirmation stays open when a
    // service is found or another server is saved.
    const bool wasEmpty = empty();
    // Saved rows are synced first so that, by the time found rows are synced, their offset is the
    // new saved count.
    sync(m_saved, m_store.saved(), 0, [](const Server &server) { return server.id; });
    sync(m_found, m_store.unsavedFound(), int(m_saved.size()),
         [](const NetworkShares::Found &found) { return found.id(); });
    if (wasEmpty != empty())
        emit emptyChanged();
}

// Works in two passes. Example with rows [A, B, C] and next [C, A]: the first pass drops B,
// leaving [A, C]. In the second pass, for i = 0 it finds C at 1 and moves it up, then for i = 1 it
// finds A already in place. Rows before i already match next, so the search starts at i.
template <typename Row, typename Key>
void ServerListModel::sync(QList<Row> &rows, const QList<Row> &next, int offset, Key key)
{
    QSet<QString> kept;
    for (const Row &row : next)
        kept.insert(key(row));
    // Walks backwards so that removing a row does not shift the indices still to be visited.
    for (int i = int(rows.size()) - 1; i >= 0; --i)
        if (!kept.contains(key(rows[i]))) {
            beginRemoveRows({}, offset + i, offset + i);
            rows.removeAt(i);
            endRemoveRows();
        }
    for (int i = 0; i < next.size(); ++i) {
        const qsizetype at = std::find_if(rows.begin() + i, rows.end(), [&](const Row &row) {
                                 return key(row) == key(next[i]);
                             }) - rows.begin();
        // The key is not present yet, so the row is inserted at i, which shifts the rest down by
        // one.
        if (at == rows.size()) {
            beginInsertRows({}, offset + i, offset + i);
            rows.insert(i, next[i]);
            endInsertRows();
        } else if (at != i) {
            // The search starts at i, so at is greater than i here, and the destination row offset
            // + i is where the row lands.
            beginMoveRows({}, offset + int(at), offset + int(at), {}, offset + i);
            rows.move(at, i);
            endMoveRows();
        }
        // A row can keep its key and still change its fields; comparing with == catches that and
        // repaints just that row.
        if (!(rows[i] == next[i])) {
            rows[i] = next[i];
            emit dataChanged(index(offset + i), index(offset + i));
        }
    }
}

void ServerListModel::refreshStates()
{
    // Only saved rows have a connection state, so found rows are left alone; with no saved rows,
    // no signal is sent.
    if (!m_saved.isEmpty())
        emit dataChanged(index(0), index(int(m_saved.size()) - 1));
}

int ServerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_saved.size() + m_found.size());
}

// A copy: the store's signals rebuild the rows while it works on the server.
std::optional<Server> ServerListModel::savedAt(int row) const
{
    return row >= 0 && row < m_saved.size() ? std::optional(m_saved[row]) : std::nullopt;
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= rowCount())
        return {};
    // savedAt fails for rows past the saved list, and those fall through to the found rows below.
    if (const auto server = savedAt(row)) {
        const NetworkShares::State state = m_store.state(*server);
        // Both are worked out once per call, whatever role is asked for.
        const ServerRowText::Actions actions = ServerRowText::actions(*server, state);
        switch (role) {
        case FoundRole:
            return false;
        case NameRole:
            return ServerRowText::oneLine(server->name);
        case SymbolRole:
            return NetworkShares::symbol(server->kind);
        case CaptionRole:
            // A store notice replaces the usual caption, except while the phase is failed, whose
            // own message is shown instead.
            if (const auto notice = m_store.notice(*server); notice && state.phase != NetworkShares::State::Phase::failed)
                return *notice;
            return ServerRowText::caption(*server, state, QDir::homePath());
        case ToneRole:
            // A notice turns the tone to Failed even when the connection itself is fine.
            if (m_store.notice(*server))
                return QVariant::fromValue(Tone::Failed);
            // Casts between the two Tone enums, which list secondary, connected and failed in the
            // same order.
            return QVariant::fromValue(Tone(ServerRowText::tone(state)));
        case BusyRole:
            return actions.busy;
        case CanConnectRole:
            return actions.connect;
        case CanBrowseRole:
            return actions.browse;
        case CanOpenRole:
            return actions.open;
        case CanDisconnectRole:
            return actions.disconnect;
        case ReconnectRole:
            return server->reconnect;
        case CanCopyRole:
            return NetworkShares::url(*server).has_value();
        }
        return {};
    }
    // Here row is at least m_saved.size() and below rowCount(), so this index is within m_found.
    const NetworkShares::Found &found = m_found[row - m_saved.size()];
    switch (role) {
    case FoundRole:
        return true;
    case NameRole:
        return ServerRowText::oneLine(found.name);
    case SymbolRole:
        return NetworkShares::symbol(found.kind);
    case CaptionRole:
        return ServerRowText::foundCaption(found);
    case ToneRole:
        return QVariant::fromValue(Tone::Secondary);
    // Found rows have no connection, so every action role is false until the server is added.
    case BusyRole:
    case CanConnectRole:
    case CanBrowseRole:
    case CanOpenRole:
    case CanDisconnectRole:
    case ReconnectRole:
    case CanCopyRole:
        return false;
    }
    return {};
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    return {{FoundRole, "found"},
            {NameRole, "name"},
            {SymbolRole, "symbol"},
            {CaptionRole, "caption"},
            {ToneRole, "tone"},
            {BusyRole, "busy"},
            {CanConnectRole, "canConnect"},
            {CanBrowseRole, "canBrowse"},
            {CanOpenRole, "canOpen"},
            {CanDisconnectRole, "canDisconnect"},
            {ReconnectRole, "reconnect"},
            {CanCopyRole, "canCopy"}};
}

std::optional<QString> ServerListModel::mountPointAt(int row) const
{
    const auto server = savedAt(row);
    // A found row, or a server the store gives no mount point, yields none, so the open actions
    // below then do nothing.
    return server ? m_store.mountPoint(*server) : std::nullopt;
}

void ServerListModel::startBrowsing()
{
    m_store.startBrowsing();
}

void ServerListModel::connectServer(int row)
{
    if (const auto server = savedAt(row))
        m_store.connect(*server);
}

void ServerListModel::disconnectServer(int row)
{
    if (const auto server = savedAt(row))
        m_store.disconnect(*server);
}

void ServerListModel::browse(int row)
{
    if (const auto server = savedAt(row))
        m_navigation.browseServer(*server);
}

void ServerListModel::openInFileManager(int row)
{
    if (const auto folder = mountPointAt(row))
        m_navigation.showInFileManager(*folder);
}

void ServerListModel::openInLibrary(int row)
{
    if (const auto folder = mountPointAt(row))
        m_navigation.showLibraryFolder(*folder);
}

void ServerListModel::edit(int row)
{
    if (const auto server = savedAt(row))
        m_navigation.editServer(*server);
}

void ServerListModel::setReconnect(int row, bool on)
{
    if (const auto server = savedAt(row))
        m_store.setReconnect(*server, on);
}

std::optional<QString> ServerListModel::address(int row) const
{
    const auto server = savedAt(row);
    if (!server)
        return std::nullopt;
    const std::optional<QUrl> url = NetworkShares::url(*server);
    // FullyEncoded gives the percent-encoded form of the URL.
    return url ? std::optional(url->toString(QUrl::FullyEncoded)) : std::nullopt;
}

void ServerListModel::copyAddress(int row)
{
    if (const auto text = address(row))
        QGuiApplication::clipboard()->setText(*text);
}

void ServerListModel::remove(int row)
{
    if (const auto server = savedAt(row))
        m_store.remove(*server);
}

void ServerListModel::addFound(int row)
{
    // row counts over both lists, so the saved count is taken off; a saved or out-of-range row
    // does nothing.
    const int at = row - int(m_saved.size());
    if (at >= 0 && at < m_found.size())
        m_navigation.editServer(ServerRowText::serverFor(m_found[at]));
}

void ServerListModel::addServer()
{
    m_navigation.editServer(std::nullopt);
}

void ServerListModel::showLibrary()
{
    m_navigation.showLibrary();
}
