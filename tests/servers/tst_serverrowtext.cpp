/*
 * Checks the plain text functions of ServerRowText, without a model or store. They give the
 * caption, tone and available actions for a saved server in each connection state, the caption and
 * Server built from a found service, and the flattening of names onto one line. caption takes the
 * home directory as an argument, here /home/u, so the ~ shortening is tested without the real
 * environment. Nothing needs an event loop, hence QTEST_GUILESS_MAIN.
 */
#include "servers/ServerRowText.h"

#include <QTest>

using namespace Qt::StringLiterals;
using NetworkShares::Kind;
using NetworkShares::Server;
using NetworkShares::State;
using ServerRowText::Actions;
using ServerRowText::Tone;

// Registered so data rows can carry these types through addColumn and QFETCH.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Tone)
Q_DECLARE_METATYPE(Actions)

namespace {

// Fixed id "id"; the name equals the host, so a name under test is also the host that addressLine
// shows.
Server server(Kind kind, const QString &host, const QString &user = {}, const QString &path = {})
{
    Server s;
    s.id = u"id"_s;
    s.name = host;
    s.kind = kind;
    s.host = host;
    s.user = user;
    s.path = path;
    return s;
}

// Arguments in the order busy, connect, browse, open, disconnect, the order Actions' brace
// initialisation takes them.
Actions make(bool busy, bool connect, bool browse, bool open, bool disconnect)
{
    return {busy, connect, browse, open, disconnect};
}

}  // namespace

// The captions, colours and buttons of the Servers tab's rows, by kind and state.
class TestServerRowText : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void foundRows();
    void namesStayOnOneLine_data();
    void namesStayOnOneLine();
};

void TestServerRowText::rows_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<Tone>("tone");
    QTest::addColumn<Actions>("actions");

    const Server smb = server(Kind::smb, u"nas.local"_s, u"anna"_s, u"/Media/Movies"_s);
    const Server sftp = server(Kind::sftp, u"10.0.0.2"_s);
    const Server ftp = server(Kind::ftp, u"127.0.0.1"_s);
    // An idle caption is the kind title, then user@host followed by the path.
    QTest::newRow("idle share") << smb << State::idle() << u"SMB · anna@nas.local/Media/Movies"_s << Tone::secondary
                                << make(false, true, false, false, false);
    QTest::newRow("idle without user or path")
        << sftp << State::idle() << u"SFTP · 10.0.0.2"_s << Tone::secondary << make(false, true, false, false, false);
    QTest::newRow("connecting") << smb << State::connecting() << u"Connecting… · SMB · anna@nas.local/Media/Movies"_s
                                << Tone::secondary << make(true, false, false, false, false);
    // A mount point under the home /home/u is shown with ~ in its place.
    QTest::newRow("connected in home") << ftp << State::connected(u"/home/u/gvfs/ftp:host=127.0.0.1"_s)
                                       << u"Connected · ~/gvfs/ftp:host=127.0.0.1 · FTP"_s << Tone::connected
                                       << make(false, false, false, true, true);
    QTest::newRow("connected outside home") << ftp << State::connected(u"/run/user/0/gvfs/ftp:host=127.0.0.1"_s)
                                            << u"Connected · /run/user/0/gvfs/ftp:host=127.0.0.1 · FTP"_s
                                            << Tone::connected << make(false, false, false, true, true);
    // Only a whole path component counts as home: /home/user2 does not continue /home/u with a
    // slash, so it is shown in full.
    QTest::newRow("home prefix is not home")
        << ftp << State::connected(u"/home/user2/share"_s) << u"Connected · /home/user2/share · FTP"_s
        << Tone::connected << make(false, false, false, true, true);
    // A connected sftp server offers Browse instead of Open; a connected non-sftp server without a
    // mount point offers only Disconnect.
    QTest::newRow("connected sftp") << sftp << State::connected(std::nullopt) << u"Connected · SFTP"_s
                                    << Tone::connected << make(false, false, true, false, true);
    QTest::newRow("connected without mount point") << smb << State::connected(std::nullopt) << u"Connected · SMB"_s
                                                   << Tone::connected << make(false, false, false, false, true);
    QTest::newRow("failed") << smb << State::failed(u"The server refused the connection."_s)
                            << u"The server refused the connection."_s << Tone::failed
                            << make(false, true, false, false, false);
    const QString busy = u"Couldn't disconnect: Device or resource busy (a file may still be open)."_s;
    // stillMounted shows its error in the failed tone yet offers both Connect and Disconnect.
    QTest::newRow("disconnect failed") << ftp << State::stillMounted(busy, u"/run/user/0/gvfs/ftp:host=127.0.0.1"_s)
                                       << busy << Tone::failed << make(false, true, false, false, true);
}

void TestServerRowText::rows()
{
    QFETCH(Server, server);
    QFETCH(State, state);
    QFETCH(QString, caption);
    QFETCH(Tone, tone);
    QFETCH(Actions, actions);
    QCOMPARE(ServerRowText::caption(server, state, u"/home/u"_s), caption);
    QCOMPARE(ServerRowText::tone(state), tone);
    QVERIFY(ServerRowText::actions(server, state) == actions);
}

void TestServerRowText::foundRows()
{
    NetworkShares::Found found {u"Living Room"_s, Kind::smb, u"192.168.1.20"_s, 4450};
    QCOMPARE(ServerRowText::foundCaption(found), u"Found on your network · SMB · 192.168.1.20"_s);
    Server offered = ServerRowText::serverFor(found);
    QCOMPARE(offered.name, u"Living Room"_s);
    QCOMPARE(offered.host, u"192.168.1.20"_s);
    QCOMPARE(offered.port, std::optional(4450));
    QVERIFY(!offered.id.isEmpty());
    QVERIFY(!offered.reconnect);
    found.port = 445;  // the kind's own port is left out
    QCOMPARE(ServerRowText::serverFor(found).port, std::nullopt);
    // Each call makes a new id, so the same found service never gives two servers a shared id.
    QVERIFY(ServerRowText::serverFor(found).id != offered.id);
}

void TestServerRowText::namesStayOnOneLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // Line breaks, tabs and the Unicode line separator each become one space, so "\r\t" gives two
    // spaces; a leading dash is kept as it is.
    QTest::newRow("line break") << u"Living\nRoom"_s << u"Living Room"_s;
    QTest::newRow("carriage return and tab") << u"a\r\tb"_s << u"a  b"_s;
    QTest::newRow("unicode line separator") << u"a\u2028b"_s << u"a b"_s;
    QTest::newRow("leading dash stays") << u"-rf"_s << u"-rf"_s;
}

void TestServerRowText::namesStayOnOneLine()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(ServerRowText::oneLine(name), shown);
    Server s = server(Kind::webdav, name);
    // addressLine flattens the host the same way and puts it after the kind title.
    QCOMPARE(ServerRowText::addressLine(s), u"WebDAV · "_s + shown);
}

QTEST_GUILESS_MAIN(TestServerRowText)
#include "tst_serverrowtext.moc"
