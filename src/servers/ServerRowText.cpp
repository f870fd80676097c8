/*
 * Turns a saved server and its connection state into the row's caption, tone and available
 * buttons, and turns a found service into a caption and a draft server. The names and address
 * captions it builds pass through oneLine to stay on one line.
 */
#include "servers/ServerRowText.h"

#include <QDir>

using namespace Qt::StringLiterals;
using NetworkShares::Server;
using NetworkShares::State;
using Phase = NetworkShares::State::Phase;

namespace ServerRowText {

QString oneLine(const QString &text)
{
    // A name arrives from a paste or the network: a line break in it must not push
    // the row's other lines out of place.
    QString line = text;
    for (QChar &c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return line;
}

QString addressLine(const Server &server)
{
    QString line = NetworkShares::shortName(server.kind) + u" · "_s;
    if (!server.user.isEmpty())
        line += server.user + u'@';
    line += server.host;
    QString path = server.path;
    // Leading slashes are stripped, so a path "//media" adds just "/media" after the host.
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    if (!server.path.isEmpty())
        line += u'/' + path;
    return oneLine(line);
}

QString caption(const Server &server, const State &state, const QString &home)
{
    switch (state.phase) {
    case Phase::idle:
        return addressLine(server);
    case Phase::connecting:
        return u"Connecting… · "_s + addressLine(server);
    case Phase::connected: {
        if (!state.mountPoint)
            return u"Connected · "_s + NetworkShares::shortName(server.kind);
        QString shown = *state.mountPoint;
        // The '/' check keeps a sibling folder unshortened: with home "/home/a", "/home/a/nas"
        // becomes "~/nas" but "/home/ab" stays as it is.
        if (!home.isEmpty() && (shown == home || shown.startsWith(home + u'/')))
            shown = u'~' + shown.mid(home.size());
        return u"Connected · "_s + shown + u" · "_s + NetworkShares::shortName(server.kind);
    }
    case Phase::failed:
        return state.message;
    }
    return {};
}

Tone tone(const State &state)
{
    switch (state.phase) {
    case Phase::connected:
        return Tone::connected;
    case Phase::failed:
        return Tone::failed;
    default:
        return Tone::secondary;
    }
}

Actions actions(const Server &server, const State &state)
{
    Actions a;
    switch (state.phase) {
    case Phase::connecting:
        a.busy = true;
        break;
    case Phase::idle:
        a.connect = true;
        break;
    case Phase::failed:
        a.connect = true;
        a.disconnect = state.mountPoint.has_value();  // still mounted: try again
        break;
    case Phase::connected:
        // An SFTP connection is browsed in the app's own window; other kinds offer their mount
        // point instead, and only when there is one.
        a.browse = server.kind == NetworkShares::Kind::sftp;
        a.open = !a.browse && state.mountPoint.has_value();
        a.disconnect = true;
        break;
    }
    return a;
}

QString foundCaption(const NetworkShares::Found &found)
{
    return oneLine(u"Found on your network · "_s + NetworkShares::shortName(found.kind) + u" · "_s + found.host);
}

Server serverFor(const NetworkShares::Found &found)
{
    Server server;
    server.id = Server::newId();
    server.name = found.name;
    server.kind = found.kind;
    server.host = found.host;
    // The port is set only when it differs from the kind's default, so a found service on the
    // usual port leaves the field as Server sets it.
    if (found.port != NetworkShares::defaultPort(found.kind))
        server.port = found.port;
    server.reconnect = false;
    return server;
}

}  // namespace ServerRowText
