#pragma once

#include "shares/ServerTypes.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class NetworkServers;

// What Save and Connect lead to beyond the store: set by the editor window, which
// reaches the other windows through the application's routes.
class ServerDraftActions
{
public:
    virtual ~ServerDraftActions() = default;
    virtual void closeEditor() = 0;
    virtual void openSftpBrowser(const NetworkShares::Server &server) = 0;
    virtual void openFolder(const QString &mountPoint) = 0;
};

// The editable copy of one server behind the server editor: text fields as typed,
// the rules that turn them into a server, and Save / Connect. Main thread only.
class ServerDraft : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isNew READ isNew NOTIFY originalChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(NetworkShares::Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QString user READ user WRITE setUser NOTIFY userChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool passwordEdited READ passwordEdited WRITE setPasswordEdited NOTIFY passwordEditedChanged)
    Q_PROPERTY(bool reconnect READ reconnect WRITE setReconnect NOTIFY reconnectChanged)
    Q_PROPERTY(bool testing READ testing NOTIFY testingChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY validChanged)

public:
    // A server the store has saved is edited in place; any other (none, a parsed
    // address, a discovered service) becomes a new server.
    ServerDraft(NetworkServers &store, const std::optional<NetworkShares::Server> &server,
                ServerDraftActions *actions = nullptr, QObject *parent = nullptr);

    const std::optional<NetworkShares::Server> &original() const { return m_original; }
    bool isNew() const { return !m_original; }
    QString name() const { return m_name; }
    NetworkShares::Kind kind() const { return m_kind; }
    QString address() const { return m_address; }
    QString port() const { return m_port; }
    QString path() const { return m_path; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // Named passwordChanged in the model's vocabulary; "edited" here beside Qt's signal.
    bool passwordEdited() const { return m_passwordEdited; }
    bool reconnect() const { return m_reconnect; }
    bool testing() const { return m_testing; }
    std::optional<QString> message() const { return m_message; }
    QString messageText() const { return m_message.value_or(QString()); }

    void setName(const QString &value);
    void setKind(NetworkShares::Kind value);
    void setAddress(const QString &value);
    void setPort(const QString &value);
    void setPath(const QString &value);
    void setUser(const QString &value);
    void setPassword(const QString &value);
    void setPasswordEdited(bool value);
    void setReconnect(bool value);

    // The form's input rules: a paste (more than 3 characters added) is taken apart
    // at once, a typed scheme sets the kind; the port keeps only digits; typing a
    // password marks it changed.
    Q_INVOKABLE void editAddress(const QString &text);
    Q_INVOKABLE void editPort(const QString &text);
    Q_INVOKABLE void editPassword(const QString &text);
    Q_INVOKABLE void pickSuggestion(const QString &name, const QString &host);

    Q_INVOKABLE void applyPastedAddress();
    // Built anew on each read; a new draft gets a fresh id each time.
    NetworkShares::Server server() const;
    bool valid() const;
    Q_INVOKABLE void save(bool connect);

signals:
    void originalChanged();
    void nameChanged();
    void kindChanged();
    void addressChanged();
    void portChanged();
    void pathChanged();
    void userChanged();
    void passwordChanged();
    void passwordEditedChanged();
    void reconnectChanged();
    void testingChanged();
    void messageChanged();
    void validChanged();

private:
    template <typename T> bool assign(T &field, const T &value, void (ServerDraft::*signal)());
    void setTesting(bool value);
    void setMessage(const std::optional<QString> &value);
    void finishConnect(const NetworkShares::Server &server);

    NetworkServers &m_store;
    ServerDraftActions *m_actions = nullptr;
    std::optional<NetworkShares::Server> m_original;
    QString m_name;
    NetworkShares::Kind m_kind = NetworkShares::Kind::smb;
    QString m_address, m_port, m_path, m_user, m_password;
    bool m_passwordEdited = false;
    bool m_reconnect = true;
    bool m_testing = false;
    std::optional<QString> m_message;
    bool m_valid = false;
};
