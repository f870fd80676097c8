/*
 * Holds a network server's editor fields as typed text, keeps a validity flag in step with them,
 * and builds a Server from them for the store. Every setter goes through assign(), which emits the
 * field's signal and then validChanged only when validity flips. Editing a server that is still
 * saved fetches its password from the store asynchronously. save() writes to the store, then
 * either closes the editor or connects and, when the store calls back, opens the SFTP browser or
 * the mounted folder through the actions object.
 */
#include "shares/ServerDraft.h"

#include "shares/NetworkServers.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;
using NetworkShares::Kind;
using NetworkShares::Server;
using NetworkShares::State;

namespace {

// An integer with an optional sign, as typed; none otherwise.
std::optional<int> integer(const QString &text)
{
    // The pattern rejects anything beyond an optional sign and digits ("22a", ""), and toInt's ok
    // flag then rejects numbers too large for int, so "99999999999" gives none.
    static const QRegularExpression pattern(u"^[+-]?[0-9]+$"_s);
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

QString portText(const std::optional<int> &port)
{
    // An absent port becomes empty text, which valid() accepts and server() turns back into no
    // port.
    return port ? QString::number(*port) : QString();
}

}  // namespace

ServerDraft::ServerDraft(NetworkServers &store, const std::optional<Server> &server, ServerDraftActions *actions,
                         QObject *parent)
    : QObject(parent), m_store(store), m_actions(actions)
{
    if (server) {
        // Only a server whose id is still among the saved ones counts as original; otherwise the
        // draft is treated as new, so reconnect starts on, no password is read and save() adds a
        // server.
        for (const Server &saved : store.saved())
            if (saved.id == server->id)
                m_original = server;
        m_name = server->name;
        m_kind = server->kind;
        m_address = server->host;
        m_port = portText(server->port);
        m_path = server->path;
        m_user = server->user;
        m_reconnect = m_original ? server->reconnect : true;
    }
    m_valid = valid();
    if (m_original) {
        // The keyring may take a moment: the field fills in when it answers, unless
        // the user has typed a password meanwhile.
        store.readPassword(m_original->id, this, [this](const std::optional<QString> &password) {
            // The answer arrives later, so a password typed in the meantime (m_passwordEdited set
            // by editPassword) is not overwritten.
            if (!m_passwordEdited)
                assign(m_password, password.value_or(QString()), &ServerDraft::passwordChanged);
        });
    }
}

// Returns true only on a real change; the field's own signal goes out before validChanged.
template <typename T> bool ServerDraft::assign(T &field, const T &value, void (ServerDraft::*signal)())
{
    if (field == value)
        return false;
    field = value;
    emit(this->*signal)();
    const bool nowValid = valid();
    if (nowValid != m_valid) {
        m_valid = nowValid;
        emit validChanged();
    }
    return true;
}

void ServerDraft::setName(const QString &value)
{
    assign(m_name, value, &ServerDraft::nameChanged);
}
void ServerDraft::setKind(Kind value)
{
    assign(m_kind, value, &ServerDraft::kindChanged);
}
void ServerDraft::setAddress(const QString &value)
{
    assign(m_address, value, &ServerDraft::addressChanged);
}
void ServerDraft::setPort(const QString &value)
{
    assign(m_port, value, &ServerDraft::portChanged);
}
void ServerDraft::setPath(const QString &value)
{
    assign(m_path, value, &ServerDraft::pathChanged);
}
void ServerDraft::setUser(const QString &value)
{
    assign(m_user, value, &ServerDraft::userChanged);
}
void ServerDraft::setPassword(const QString &value)
{
    assign(m_password, value, &ServerDraft::passwordChanged);
}
void ServerDraft::setPasswordEdited(bool value)
{
    assign(m_passwordEdited, value, &ServerDraft::passwordEditedChanged);
}
void ServerDraft::setReconnect(bool value)
{
    assign(m_reconnect, value, &ServerDraft::reconnectChanged);
}
void ServerDraft::setTesting(bool value)
{
    assign(m_testing, value, &ServerDraft::testingChanged);
}
void ServerDraft::setMessage(const std::optional<QString> &value)
{
    assign(m_message, value, &ServerDraft::messageChanged);
}

void ServerDraft::editAddress(const QString &text)
{
    const bool pasted = text.size() > m_address.size() + 3;
    setAddress(text);
    if (pasted)
        applyPastedAddress();
    else if (const auto kind = NetworkShares::kindOfAddress(text))
        setKind(*kind);  // typed: the kind follows as soon as the scheme is there
}

void ServerDraft::editPort(const QString &text)
{
    // Keeps digits only, so a typed "-22" becomes "22".
    QString digits;
    for (QChar c : text)
        if (c.isDigit())
            digits += c;
    setPort(digits);
}

void ServerDraft::editPassword(const QString &text)
{
    setPassword(text);
    setPasswordEdited(true);
}

void ServerDraft::pickSuggestion(const QString &name, const QString &host)
{
    setAddress(host);
    if (m_name.isEmpty())
        setName(name);
}

void ServerDraft::applyPastedAddress()
{
    // Only a scheme or a "\\" prefix marks a full address; a bare host name is left as typed.
    if (!m_address.contains("://"_L1) && !m_address.startsWith("\\\\"_L1))
        return;
    const auto parsed = NetworkShares::parse(m_address);
    if (!parsed)
        return;
    setKind(parsed->kind);
    setAddress(parsed->host);
    setPort(portText(parsed->port));
    if (!parsed->path.isEmpty()) {
        QString path = parsed->path;
        // The path is stored without leading slashes: "/media/films" becomes "media/films".
        while (path.startsWith(u'/'))
            path.remove(0, 1);
        setPath(path);
    }
    if (!parsed->user.isEmpty())
        setUser(parsed->user);
    // The name follows the host only while it is empty or still holds a pasted address.
    if (m_name.isEmpty() || m_name.contains("://"_L1))
        setName(parsed->host);
}

Server ServerDraft::server() const
{
    // A new server gets a fresh id; every field but the id is then overwritten below.
    Server result = m_original.value_or(Server {Server::newId(), {}, Kind::smb, {}, std::nullopt, {}, {}, false});
    const QString name = NetworkShares::trimBlanks(m_name);
    result.name = name.isEmpty() ? m_address : name;
    result.kind = m_kind;
    result.host = NetworkShares::trimBlanks(m_address);
    // Non-numeric port text gives no port, though valid() already refuses non-empty text that is
    // not an integer.
    result.port = integer(m_port);
    result.path = NetworkShares::trimBlanks(m_path);
    result.user = NetworkShares::trimBlanks(m_user);
    result.reconnect = m_reconnect;
    return result;
}

bool ServerDraft::valid() const
{
    if (NetworkShares::trimBlanks(m_address).isEmpty())
        return false;
    if (!m_port.isEmpty() && !integer(m_port))
        return false;
    // smb, afp and nfs need a share path; any other kind, sftp included, does not.
    const bool needsShare = m_kind == Kind::smb || m_kind == Kind::afp || m_kind == Kind::nfs;
    return !needsShare || !NetworkShares::trimBlanks(m_path).isEmpty();
}

void ServerDraft::save(bool connect)
{
    // An address that still holds a whole URL is split before saving, even if it was typed rather
    // than pasted.
    applyPastedAddress();
    const Server server = this->server();
    // A new server always passes its password, even an empty one; an existing one passes it only
    // when it was edited here.
    const std::optional<QString> password = m_passwordEdited || !m_original ? std::optional(m_password) : std::nullopt;
    m_store.save(server, password);
    // From here on the draft edits what it saved: a second Save or Connect after a
    // failed attempt replaces this server instead of adding another.
    const bool wasNew = !m_original;
    m_original = server;
    if (wasNew)
        emit originalChanged();
    setPasswordEdited(false);
    if (!connect) {
        if (m_actions)
            m_actions->closeEditor();
        return;
    }
    setTesting(true);
    setMessage(std::nullopt);
    // The store may answer after the draft is gone; the guard makes that callback do nothing.
    QPointer<ServerDraft> self(this);
    m_store.connect(server, [self, server] {
        if (self)
            self->finishConnect(server);
    });
}

void ServerDraft::finishConnect(const Server &server)
{
    setTesting(false);
    const State state = m_store.state(server);
    if (state.phase == State::Phase::failed) {
        setMessage(state.message);
        return;
    }
    // Any phase other than failed or connected leaves the editor open with no message.
    if (state.phase != State::Phase::connected || !m_actions)
        return;
    m_actions->closeEditor();
    if (server.kind == Kind::sftp)
        m_actions->openSftpBrowser(server);
    else if (state.mountPoint)
        m_actions->openFolder(*state.mountPoint);
}
