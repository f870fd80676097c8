#pragma once

#include "servers/ServerRowText.h"
#include "shares/ServerTypes.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

class NetworkServers;
class ServerNavigation;

// The rows of the Servers tab: the saved servers in the user's order with their
// state, then the servers found on the network that are not saved yet. Follows the
// store; each action names its row as shown.
class ServerListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the wiring code")
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(QString footer READ footer CONSTANT)
    Q_PROPERTY(QString reconnectTitle READ reconnectTitle CONSTANT)

public:
    enum class Tone { Secondary, Connected, Failed };
    Q_ENUM(Tone)
    enum Role {
        FoundRole = Qt::UserRole + 1,
        NameRole,
        SymbolRole,
        CaptionRole,
        ToneRole,
        BusyRole,
        CanConnectRole,
        CanBrowseRole,
        CanOpenRole,
        CanDisconnectRole,
        ReconnectRole,
        CanCopyRole,
    };

    ServerListModel(NetworkServers &store, ServerNavigation &navigation, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool empty() const { return m_saved.isEmpty() && m_found.isEmpty(); }
    static QString footer();
    static QString reconnectTitle();

    Q_INVOKABLE void startBrowsing();
    Q_INVOKABLE void connectServer(int row);
    Q_INVOKABLE void disconnectServer(int row);
    Q_INVOKABLE void browse(int row);
    Q_INVOKABLE void openInFileManager(int row);
    Q_INVOKABLE void openInLibrary(int row);
    Q_INVOKABLE void edit(int row);
    Q_INVOKABLE void setReconnect(int row, bool on);
    Q_INVOKABLE void copyAddress(int row);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void addFound(int row);
    Q_INVOKABLE void addServer();
    Q_INVOKABLE void showLibrary();

    // The address "Copy Address" puts on the clipboard; none when there is no URL.
    std::optional<QString> address(int row) const;

signals:
    void emptyChanged();

private:
    void rebuild();
    // Makes `rows` (shown from row `offset`) equal `next` with row moves, not a reset.
    template <typename Row, typename Key> void sync(QList<Row> &rows, const QList<Row> &next, int offset, Key key);
    void refreshStates();
    std::optional<NetworkShares::Server> savedAt(int row) const;
    std::optional<QString> mountPointAt(int row) const;

    NetworkServers &m_store;
    ServerNavigation &m_navigation;
    QList<NetworkShares::Server> m_saved;
    QList<NetworkShares::Found> m_found;
};
