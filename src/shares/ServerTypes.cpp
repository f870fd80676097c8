/*
 * Implements the server value types. A private table gives each kind its id, titles, URL scheme,
 * default port, DNS-SD type, symbol and mount flag, and the public per-kind accessors read their
 * row by the enum's position. Saved lists are written by hand as a JSON array with a fixed key
 * order and read back through QJsonDocument with strict type checks per key, so one bad element
 * rejects the whole list. parse turns pasted text into a new Server and url turns a Server into
 * the mount URL; both refuse hosts and users that isSafeTarget rejects.
 */
#include "shares/ServerTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace NetworkShares {

namespace {

// One row of the kind table; mountable is false only in the SFTP row.
struct KindInfo
{
    Kind kind;
    QString id, title, shortName, scheme;
    int port;
    QString service, symbol;
    bool mountable;
};

// WebDAV mounts as "dav"/"davs": GVfs gives "http"/"https" to its read-only web
// backend, which makes no mount.
const QList<KindInfo> &kinds()
{
    // Rows must stay in the enum's order, because info() indexes this list by the Kind's integer
    // value; a new kind needs its row at the same position as its enumerator.
    static const QList<KindInfo> table {
        {Kind::smb, u"smb"_s, u"Windows / SMB share"_s, u"SMB"_s, u"smb"_s, 445, u"_smb._tcp"_s, u"pc"_s, true},
        {Kind::afp, u"afp"_s, u"Mac AFP share (older Macs, Time Capsule)"_s, u"AFP"_s, u"afp"_s, 548,
         u"_afpovertcp._tcp"_s, u"desktopcomputer"_s, true},
        {Kind::nfs, u"nfs"_s, u"NFS (Linux / NAS)"_s, u"NFS"_s, u"nfs"_s, 2049, u"_nfs._tcp"_s,
         u"externaldrive.connected.to.line.below"_s, true},
        {Kind::webdav, u"webdav"_s, u"WebDAV (http)"_s, u"WebDAV"_s, u"dav"_s, 80, u"_webdav._tcp"_s, u"globe"_s,
         true},
        {Kind::webdavs, u"webdavs"_s, u"WebDAV (https, secure)"_s, u"WebDAV (secure)"_s, u"davs"_s, 443,
         u"_webdavs._tcp"_s, u"globe"_s, true},
        {Kind::ftp, u"ftp"_s, u"FTP (read-only)"_s, u"FTP"_s, u"ftp"_s, 21, u"_ftp._tcp"_s,
         u"arrow.up.arrow.down.square"_s, true},
        {Kind::sftp, u"sftp"_s, u"SFTP (SSH)"_s, u"SFTP"_s, u"sftp"_s, 22, u"_sftp-ssh._tcp"_s,
         u"lock.rectangle.stack"_s, false},
    };
    return table;
}

const KindInfo &info(Kind kind)
{
    // Position lookup: Kind::nfs has value 2 and so reads the third row.
    return kinds().at(int(kind));
}

}  // namespace

// Strips only spaces and tabs, unlike QString::trimmed. For "\t a b \n", start skips two
// characters and the end scan stops at once on the newline, giving "a b \n".
QString trimBlanks(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

namespace {

// Any character in Qt's control category counts, such as a newline, a tab or NUL.
bool hasControl(const QString &text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// QJsonDocument does the escaping: the text is written as a one-element compact array and the
// outer brackets are cut off. For a"b the array is ["a\"b"], so the result is "a\"b" with its
// quotes kept.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Compares exactly, so callers lower-case the scheme first. Aliases such as cifs, http and ssh map
// to the same kinds as smb, dav and sftp.
std::optional<Kind> kindForScheme(const QString &scheme)
{
    static const QList<std::pair<QString, Kind>> schemes {
        {u"smb"_s, Kind::smb},      {u"cifs"_s, Kind::smb},      {u"afp"_s, Kind::afp},
        {u"nfs"_s, Kind::nfs},      {u"http"_s, Kind::webdav},   {u"webdav"_s, Kind::webdav},
        {u"dav"_s, Kind::webdav},   {u"https"_s, Kind::webdavs}, {u"webdavs"_s, Kind::webdavs},
        {u"davs"_s, Kind::webdavs}, {u"ftp"_s, Kind::ftp},       {u"sftp"_s, Kind::sftp},
        {u"ssh"_s, Kind::sftp},
    };
    for (const auto &[name, kind] : schemes)
        if (name == scheme)
            return kind;
    return std::nullopt;
}

// Every string key must be present and a string, and reconnect must be a bool. Port may be missing
// or null, but when present it must be a whole number in int range. The 0–65535 range is checked
// only later, by url().
std::optional<Server> decodeServer(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    for (const char *key : {"id", "name", "kind", "host", "path", "user"})
        if (!object.value(QLatin1String(key)).isString())
            return std::nullopt;
    if (!object.value("reconnect"_L1).isBool())
        return std::nullopt;
    const auto kind = kindFromId(object.value("kind"_L1).toString());
    if (!kind)
        return std::nullopt;
    Server server {object.value("id"_L1).toString(),
                   object.value("name"_L1).toString(),
                   *kind,
                   object.value("host"_L1).toString(),
                   std::nullopt,
                   object.value("path"_L1).toString(),
                   object.value("user"_L1).toString(),
                   object.value("reconnect"_L1).toBool()};
    const QJsonValue port = object.value("port"_L1);
    if (port.isDouble()) {
        const double number = port.toDouble();
        // Rejects fractions and out-of-range values: 445.5 fails the round trip through qint64,
        // and 3e9 survives that round trip but is above INT_MAX.
        if (number != double(qint64(number)) || number < INT_MIN || number > INT_MAX)
            return std::nullopt;
        server.port = int(number);
    } else if (!port.isUndefined() && !port.isNull()) {
        return std::nullopt;
    }
    return server;
}

}  // namespace

const QList<Kind> &allKinds()
{
    static const QList<Kind> list {Kind::smb, Kind::afp, Kind::nfs, Kind::webdav, Kind::webdavs, Kind::ftp, Kind::sftp};
    return list;
}

// Each of these accessors reads one field of the kind's table row.
QString kindId(Kind kind)
{
    return info(kind).id;
}
QString title(Kind kind)
{
    return info(kind).title;
}
QString shortName(Kind kind)
{
    return info(kind).shortName;
}
QString scheme(Kind kind)
{
    return info(kind).scheme;
}
int defaultPort(Kind kind)
{
    return info(kind).port;
}
QString serviceType(Kind kind)
{
    return info(kind).service;
}
QString symbol(Kind kind)
{
    return info(kind).symbol;
}
bool mountable(Kind kind)
{
    return info(kind).mountable;
}

// Matches the saved id exactly, so only the lower-case ids from the table are recognised. An
// unknown id makes decodeServer reject the element.
std::optional<Kind> kindFromId(const QString &id)
{
    for (const KindInfo &entry : kinds())
        if (entry.id == id)
            return entry.kind;
    return std::nullopt;
}

// FTP and SFTP fall through to the generic hint below the switch.
QString pathHint(Kind kind)
{
    switch (kind) {
    case Kind::smb:
    case Kind::afp:
        return u"Share name, e.g. Media or Zentrova (optionally Media/Movies)"_s;
    case Kind::nfs:
        return u"Export path, e.g. /volume1/media"_s;
    case Kind::webdav:
    case Kind::webdavs:
        return u"Path on the server, e.g. /remote.php/dav/files/me"_s;
    case Kind::ftp:
    case Kind::sftp:
        break;
    }
    return u"Folder to start in (optional)"_s;
}

// A random UUID, upper-cased and without braces.
QString Server::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Several codes share one sentence. Any code not listed yields the generic sentence with the
// number, e.g. code 5 gives "Couldn't connect (error 5).". unreachableCode (60) from the header
// must stay among the "Couldn't reach" cases.
QString MountError::message() const
{
    switch (code) {
    case 43:
    case 45:
        return u"The server doesn't support this kind of connection."_s;
    case 1:
    case -128:
        return u"The connection was cancelled."_s;
    case 61:
        return u"The server refused the connection. Is file sharing turned on, and is the port right?"_s;
    case 51:
    case 60:
    case 64:
    case 65:
    case -6600:
    case -5023:
        return u"Couldn't reach the server. Check the address and that it's on the same network (or VPN)."_s;
    case 2:
    case -6602:
        return u"That share or folder doesn't exist on the server."_s;
    case 13:
    case 80:
    case -6003:
    case -5045:
        return u"The server didn't accept the user name or password."_s;
    default:
        return u"Couldn't connect (error %1)."_s.arg(code);
    }
}

// The JSON is written by hand to keep the key order fixed, and port is left out when absent.
// out.size() > 1 tells whether an object already follows the opening bracket, so commas go only
// between objects. An empty list gives "[]".
QByteArray encodeServers(const QList<Server> &servers)
{
    QByteArray out = "[";
    for (const Server &server : servers) {
        if (out.size() > 1)
            out += ',';
        out += "{\"id\":" + jsonString(server.id) + ",\"name\":" + jsonString(server.name)
            + ",\"kind\":" + jsonString(kindId(server.kind)) + ",\"host\":" + jsonString(server.host);
        if (server.port)
            out += ",\"port\":" + QByteArray::number(*server.port);
        out += ",\"path\":" + jsonString(server.path) + ",\"user\":" + jsonString(server.user)
            + ",\"reconnect\":" + (server.reconnect ? "true" : "false") + '}';
    }
    return out + ']';
}

// All or nothing: a parse error, a non-array document or any one invalid element gives none rather
// than a partial list. An empty array gives an empty list.
std::optional<QList<Server>> decodeServers(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Server> servers;
    for (const QJsonValue &value : document.array()) {
        auto server = decodeServer(value);
        if (!server)
            return std::nullopt;
        servers << *server;
    }
    return servers;
}

std::optional<QUrl> url(const Server &server)
{
    // A host that could be read as an option or that carries control characters is
    // refused here, so nothing built from it reaches the mounting service.
    QString host = server.host;
    // A host typed in brackets loses them, so setHost receives the bare literal.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty() || !isSafeTarget(host))
        return std::nullopt;
    QUrl result;
    result.setScheme(scheme(server.kind));
    result.setHost(host, QUrl::StrictMode);
    if (server.port && *server.port != defaultPort(server.kind)) {
        if (*server.port < 0 || *server.port > 65535)
            return std::nullopt;
        result.setPort(*server.port);
    }
    // The path is trimmed of blanks, refused if it holds a control character, and given a leading
    // slash, so "Media" becomes "/Media".
    QString path = trimBlanks(server.path);
    if (hasControl(path))
        return std::nullopt;
    if (!path.isEmpty()) {
        if (!path.startsWith(u'/'))
            path.prepend(u'/');
        result.setPath(path, QUrl::DecodedMode);
    }
    // A host that QUrl refused in strict mode shows up here as an invalid URL or an empty host.
    if (!result.isValid() || result.host().isEmpty())
        return std::nullopt;
    return result;
}

std::optional<Server> parse(const QString &pasted)
{
    QString text = pasted.trimmed();
    if (text.startsWith("\\\\"_L1))
        text = "smb://"_L1 + text.mid(2).replace(u'\\', u'/');
    // Text without "://" is not taken as an address at all.
    if (!text.contains("://"_L1))
        return std::nullopt;
    // Tolerant: a share name with spaces, as Windows paths often have, still parses.
    const QUrl parsed(text, QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty())
        return std::nullopt;
    const auto kind = kindForScheme(parsed.scheme().toLower());
    if (!kind)
        return std::nullopt;
    // QUrl lower-cases host names; the name is shown as typed.
    QString host = parsed.host(QUrl::FullyDecoded);
    const qsizetype typed = text.indexOf(host, text.indexOf("://"_L1) + 3, Qt::CaseInsensitive);
    if (typed >= 0)
        host = text.mid(typed, host.size());
    const QString user = parsed.userName(QUrl::FullyDecoded);
    if (!isSafeTarget(host) || !(user.isEmpty() || isSafeTarget(user)))
        return std::nullopt;
    QString path = parsed.path(QUrl::FullyDecoded);
    if (hasControl(path))
        return std::nullopt;
    // A path made only of slashes, "/" or "//", counts as no path.
    if (path.count(u'/') == path.size())
        path.clear();
    // QUrl reports -1 when no port was written, which becomes none. The new server is named after
    // its host and has reconnect off.
    const int port = parsed.port();
    return Server {
        Server::newId(), host, *kind, host, port < 0 ? std::nullopt : std::optional<int>(port), path, user, false};
}

// Works on partial input: end > 0 needs a non-empty scheme before "://", and an unknown scheme
// also gives none.
std::optional<Kind> kindOfAddress(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.startsWith("\\\\"_L1))
        return Kind::smb;
    const qsizetype end = text.indexOf("://"_L1);
    return end > 0 ? kindForScheme(text.left(end).toLower()) : std::nullopt;
}

// Any colon is taken as an IPv6 literal, so every host with a colon that doesn't already start
// with "[" is wrapped.
QString bracketed(const QString &host)
{
    return host.contains(u':') && !host.startsWith(u'[') ? u'[' + host + u']' : host;
}

// Refuses a leading "-", any control character and any whitespace by QChar::isSpace, which
// includes non-breaking spaces. An empty string passes, so callers check for emptiness themselves,
// as url() and parse() do.
bool isSafeTarget(const QString &text)
{
    if (text.startsWith(u'-') || hasControl(text))
        return false;
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

}  // namespace NetworkShares
