#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// The value types of the network server store, kept apart from the store so that
// the parser, the URL builder and the saved form can be used (and tested) alone.
// NetworkServers re-exports them as NetworkServers::Kind, ::Server and so on.
namespace NetworkShares {
Q_NAMESPACE

// The order is the order of every list of kinds the user sees.
enum class Kind { smb, afp, nfs, webdav, webdavs, ftp, sftp };
Q_ENUM_NS(Kind)

const QList<Kind> &allKinds();
QString kindId(Kind kind);  // the saved raw value, "smb" … "sftp"
std::optional<Kind> kindFromId(const QString &id);
QString title(Kind kind);
QString shortName(Kind kind);
QString scheme(Kind kind);
int defaultPort(Kind kind);
QString serviceType(Kind kind);  // the DNS-SD type, "_smb._tcp"
QString symbol(Kind kind);
bool mountable(Kind kind);
QString pathHint(Kind kind);

struct Server
{
    QString id;  // also the keyring account of its password
    QString name;
    Kind kind = Kind::smb;
    QString host;
    std::optional<int> port;  // none: the kind's default
    QString path;
    QString user;  // empty: guest, or key-based for SFTP
    bool reconnect = false;

    bool operator==(const Server &) const = default;

    static QString newId();  // a random UUID string
    int effectivePort() const { return port.value_or(defaultPort(kind)); }
};

struct State
{
    enum class Phase { idle, connecting, connected, failed };
    Phase phase = Phase::idle;
    // connected: the local folder, none for SFTP; failed: the share's folder when a
    // disconnect failed and it is still mounted
    std::optional<QString> mountPoint;
    QString message;  // failed: a sentence for the user

    bool operator==(const State &) const = default;

    static State idle() { return {}; }
    static State connecting() { return {Phase::connecting, {}, {}}; }
    static State connected(const std::optional<QString> &mountPoint) { return {Phase::connected, mountPoint, {}}; }
    static State failed(const QString &message) { return {Phase::failed, {}, message}; }
    static State stillMounted(const QString &message, const QString &mountPoint)
    {
        return {Phase::failed, mountPoint, message};
    }
};

// A server announced on the local network.
struct Found
{
    QString name;  // the service name
    Kind kind = Kind::smb;
    QString host;  // a numeric address
    int port = 0;

    QString id() const { return kindId(kind) + u':' + name; }
    bool operator==(const Found &) const = default;
};

// A status from mounting or the system; the codes are POSIX-style (see ShareMounts).
struct MountError
{
    qint32 code = 0;
    QString message() const;
};

// The message of the "Couldn't reach the server" row, used by the probe as well.
inline constexpr qint32 unreachableCode = 60;

// The saved list: a JSON array of objects with the keys "id", "name", "kind", "host",
// "port" (left out when absent), "path", "user" and "reconnect", in that order.
QByteArray encodeServers(const QList<Server> &servers);
// None when the data is not such an array or any element lacks a required key.
std::optional<QList<Server>> decodeServers(const QByteArray &data);

// The URL handed to the mounting service: never carries a user or a password.
std::optional<QUrl> url(const Server &server);
// A pasted URL or Windows share path ("\\pc\share\folder"); none when not understood.
std::optional<Server> parse(const QString &text);
// The kind an address names as far as typed ("sftp://", "\\"); none when it names none.
std::optional<Kind> kindOfAddress(const QString &text);
// "[" + host + "]" for an IPv6 literal not yet in brackets.
QString bracketed(const QString &host);
// Without the spaces and tabs around it (line breaks stay: they are never typed).
QString trimBlanks(const QString &text);
// Safe to hand to a tool (sftp, GVfs) as a host or user: no leading "-", no control
// characters, no whitespace of any kind (so it can never be read as an option or split).
bool isSafeTarget(const QString &text);

}  // namespace NetworkShares

Q_DECLARE_METATYPE(NetworkShares::Server)
