/*
 * Checks the NetworkShares server-description helpers with Qt Test: the per-kind tables, turning a
 * Server into a URL, reading typed addresses back into a Server, host bracketing, the target
 * safety check, mount error messages and the JSON saved form. Each `_data` function fills named,
 * typed columns and the matching slot reads them back with QFETCH, so a column's name and type
 * must agree in both places. Rows that expect a refusal mark it with an empty `expected` string or
 * `understood` set to false. The remaining columns in those rows are placeholders that are never
 * read.
 */
#include "shares/ServerTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace NetworkShares;

// Registers std::optional<int> with Qt's meta-type system so it can serve as a QTest column type
// and be read with QFETCH.
Q_DECLARE_METATYPE(std::optional<int>)

class TestServerTypes : public QObject
{
    Q_OBJECT

private slots:
    void kinds();
    void url_data();
    void url();
    void parse_data();
    void parse();
    void bracketed_data();
    void bracketed();
    void safeTarget_data();
    void safeTarget();
    void mountMessages_data();
    void mountMessages();
    void savedForm();
    void decodeRefuses_data();
    void decodeRefuses();
};

// Fixes the order of allKinds() and spot-checks one value from each per-kind table. kindFromId
// matches case-sensitively, so "SMB" yields nullopt.
void TestServerTypes::kinds()
{
    QStringList ids;
    for (Kind kind : allKinds())
        ids << kindId(kind);
    // QStringList comparison is element by element, so adding, removing or reordering a kind fails
    // here.
    QCOMPARE(ids, (QStringList {u"smb"_s, u"afp"_s, u"nfs"_s, u"webdav"_s, u"webdavs"_s, u"ftp"_s, u"sftp"_s}));
    QCOMPARE(scheme(Kind::webdav), u"dav"_s);
    QCOMPARE(scheme(Kind::webdavs), u"davs"_s);
    QCOMPARE(defaultPort(Kind::nfs), 2049);
    QCOMPARE(serviceType(Kind::afp), u"_afpovertcp._tcp"_s);
    QCOMPARE(serviceType(Kind::sftp), u"_sftp-ssh._tcp"_s);
    QCOMPARE(shortName(Kind::webdavs), u"WebDAV (secure)"_s);
    QCOMPARE(title(Kind::ftp), u"FTP (read-only)"_s);
    QVERIFY(!mountable(Kind::sftp));
    QVERIFY(mountable(Kind::ftp));
    QCOMPARE(pathHint(Kind::afp), u"Share name, e.g. Media or Zentrova (optionally Media/Movies)"_s);
    QCOMPARE(pathHint(Kind::sftp), u"Folder to start in (optional)"_s);
    QCOMPARE(kindFromId(u"webdav"_s), std::optional(Kind::webdav));
    QCOMPARE(kindFromId(u"SMB"_s), std::nullopt);
}

// A port of `none` means the server has no explicit port. An empty `expected` means url() must
// return nothing.
void TestServerTypes::url_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<std::optional<int>>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");  // empty: no URL

    const std::optional<int> none;
    // 445 counts as the SMB default and is dropped from the URL. The next row shows that a
    // non-default port (2121) is kept.
    QTest::newRow("default port left out")
        << int(Kind::smb) << u"nas.local"_s << std::optional(445) << u"Media"_s << u"smb://nas.local/Media"_s;
    QTest::newRow("other port kept") << int(Kind::ftp) << u"127.0.0.1"_s << std::optional(2121) << u""_s
                                     << u"ftp://127.0.0.1:2121"_s;
    QTest::newRow("slash put in front") << int(Kind::webdav) << u"h"_s << none << u"dav/files"_s
                                        << u"dav://h/dav/files"_s;
    // A path of only whitespace gives a URL with no path at all, not a bare "/".
    QTest::newRow("blank path gives none") << int(Kind::nfs) << u"h"_s << none << u" \t "_s << u"nfs://h"_s;
    QTest::newRow("path trimmed") << int(Kind::smb) << u"h"_s << none << u"  Media/Movies\t"_s
                                  << u"smb://h/Media/Movies"_s;
    // The space shows as %20 because the comparison below uses QUrl::FullyEncoded.
    QTest::newRow("space in share") << int(Kind::smb) << u"pc"_s << none << u"My Share"_s << u"smb://pc/My%20Share"_s;
    QTest::newRow("webdavs") << int(Kind::webdavs) << u"cloud.example"_s << std::optional(8443) << u"/d"_s
                             << u"davs://cloud.example:8443/d"_s;
    // A bare IPv6 host gains brackets. The next row shows an already bracketed host is not
    // bracketed twice.
    QTest::newRow("ipv6 bare") << int(Kind::smb) << u"fe80::1"_s << none << u"s"_s << u"smb://[fe80::1]/s"_s;
    QTest::newRow("ipv6 bracketed") << int(Kind::ftp) << u"[::1]"_s << std::optional(2121) << u""_s
                                    << u"ftp://[::1]:2121"_s;
    // From here down, every row must be refused: empty host, leading dash, whitespace, control
    // characters, and ports outside 0–65535.
    QTest::newRow("empty host") << int(Kind::smb) << u""_s << none << u"s"_s << u""_s;
    QTest::newRow("host with a dash first") << int(Kind::smb) << u"-oProxy"_s << none << u"s"_s << u""_s;
    QTest::newRow("host with a space") << int(Kind::smb) << u"my host"_s << none << u"s"_s << u""_s;
    QTest::newRow("control in host") << int(Kind::ftp) << u"h\nx"_s << none << u""_s << u""_s;
    QTest::newRow("control in path") << int(Kind::ftp) << u"h"_s << none << u"a\rb"_s << u""_s;
    QTest::newRow("port above range") << int(Kind::ftp) << u"h"_s << std::optional(70000) << u""_s << u""_s;
    QTest::newRow("negative port") << int(Kind::ftp) << u"h"_s << std::optional(-1) << u""_s << u""_s;
}

void TestServerTypes::url()
{
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(std::optional<int>, port);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The aggregate order is id, name, kind, host, port, path, user, reconnect. A user is set on
    // purpose so the checks below can confirm it never enters the URL.
    const Server server {Server::newId(), u"n"_s, Kind(kind), host, port, path, u"someone"_s, false};
    const auto result = NetworkShares::url(server);
    if (expected.isEmpty()) {
        // When the refusal fails, the failure message shows the URL that was built.
        QVERIFY2(!result, qPrintable(result ? result->toString() : QString()));
        return;
    }
    QVERIFY(result);
    QCOMPARE(result->toString(QUrl::FullyEncoded), expected);
    QVERIFY(result->userName().isEmpty());
    QVERIFY(result->password().isEmpty());
}

// Each row is a piece of text a person might type. When `understood` is false, parse() must return
// nothing and the later columns are ignored.
void TestServerTypes::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<std::optional<int>>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("user");

    const std::optional<int> none;
    // A backslash share path becomes smb, and its path uses slashes with one leading slash.
    QTest::newRow("windows share path") << u"\\\\PC\\Media\\Movies"_s << true << int(Kind::smb) << u"PC"_s << none
                                        << u"/Media/Movies"_s << u""_s;
    QTest::newRow("windows path with space")
        << u"  \\\\pc\\My Share\n"_s << true << int(Kind::smb) << u"pc"_s << none << u"/My Share"_s << u""_s;
    QTest::newRow("sftp with user and port") << u"sftp://anna@host.lan:2222/home/anna"_s << true << int(Kind::sftp)
                                             << u"host.lan"_s << std::optional(2222) << u"/home/anna"_s << u"anna"_s;
    // Alias schemes map onto kinds: cifs to smb, https to webdavs, ssh to sftp. The HTTPS row
    // shows the scheme is matched regardless of case.
    QTest::newRow("cifs") << u"cifs://nas/share"_s << true << int(Kind::smb) << u"nas"_s << none << u"/share"_s
                          << u""_s;
    QTest::newRow("dav") << u"dav://h/x"_s << true << int(Kind::webdav) << u"h"_s << none << u"/x"_s << u""_s;
    // No path, or only "/", is stored as an empty path.
    QTest::newRow("davs") << u"davs://h"_s << true << int(Kind::webdavs) << u"h"_s << none << u""_s << u""_s;
    QTest::newRow("https") << u"HTTPS://h/"_s << true << int(Kind::webdavs) << u"h"_s << none << u""_s << u""_s;
    QTest::newRow("ssh") << u"ssh://h"_s << true << int(Kind::sftp) << u"h"_s << none << u""_s << u""_s;
    QTest::newRow("afp") << u"afp://tc.local/Data"_s << true << int(Kind::afp) << u"tc.local"_s << none << u"/Data"_s
                         << u""_s;
    QTest::newRow("nfs") << u"nfs://10.0.0.2/volume1/media"_s << true << int(Kind::nfs) << u"10.0.0.2"_s << none
                         << u"/volume1/media"_s << u""_s;
    // A path made only of slashes is also stored as empty.
    QTest::newRow("ftp slashes only") << u"ftp://h///"_s << true << int(Kind::ftp) << u"h"_s << none << u""_s << u""_s;
    // Percent escapes are decoded before the path is stored.
    QTest::newRow("percent decoded") << u"smb://h/My%20Films"_s << true << int(Kind::smb) << u"h"_s << none
                                     << u"/My Films"_s << u""_s;
    // The password part of the URL is dropped; only the user name is kept.
    QTest::newRow("password ignored") << u"ftp://bob:secret@h/pub"_s << true << int(Kind::ftp) << u"h"_s << none
                                      << u"/pub"_s << u"bob"_s;
    // Brackets are stripped from an IPv6 host before it is stored.
    QTest::newRow("ipv6 literal") << u"smb://[fe80::2]/s"_s << true << int(Kind::smb) << u"fe80::2"_s << none << u"/s"_s
                                  << u""_s;
    QTest::newRow("unknown scheme") << u"gopher://h/x"_s << false << 0 << u""_s << none << u""_s << u""_s;
    // Text with no scheme is not understood, even when it looks like a host name.
    QTest::newRow("plain host") << u"nas.local"_s << false << 0 << u""_s << none << u""_s << u""_s;
    QTest::newRow("no host") << u"smb:///share"_s << false << 0 << u""_s << none << u""_s << u""_s;
    QTest::newRow("host with a dash first")
        << u"smb://-oProxyCommand=x/s"_s << false << 0 << u""_s << none << u""_s << u""_s;
    // The user checks run after percent-decoding, so %20 (space) and %0A (line feed) are both
    // caught.
    QTest::newRow("user with a space") << u"sftp://a%20b@h/"_s << false << 0 << u""_s << none << u""_s << u""_s;
    QTest::newRow("user with a dash first") << u"sftp://-x@h/"_s << false << 0 << u""_s << none << u""_s << u""_s;
    QTest::newRow("control in user") << u"sftp://a%0Ab@h/"_s << false << 0 << u""_s << none << u""_s << u""_s;
    QTest::newRow("control in path") << u"ftp://h/a%0Ab"_s << false << 0 << u""_s << none << u""_s << u""_s;
    QTest::newRow("port of letters") << u"ftp://h:abc/"_s << false << 0 << u""_s << none << u""_s << u""_s;
    // 65536 is one past the largest valid port.
    QTest::newRow("port above range") << u"ftp://h:65536/"_s << false << 0 << u""_s << none << u""_s << u""_s;
    QTest::newRow("empty") << u""_s << false << 0 << u""_s << none << u""_s << u""_s;
}

// Beyond the fetched fields, a parsed server takes its name from the host, has reconnect off, and
// gets a non-empty id.
void TestServerTypes::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, understood);
    const auto server = NetworkShares::parse(text);
    QCOMPARE(bool(server), understood);
    if (!understood)
        return;
    QFETCH(int, kind);
    QFETCH(QString, host);
    QFETCH(std::optional<int>, port);
    QFETCH(QString, path);
    QFETCH(QString, user);
    QCOMPARE(int(server->kind), kind);
    QCOMPARE(server->host, host);
    QCOMPARE(server->name, host);
    QCOMPARE(server->port, port);
    QCOMPARE(server->path, path);
    QCOMPARE(server->user, user);
    QVERIFY(!server->reconnect);
    QVERIFY(!server->id.isEmpty());
    // Parsing the same text again must produce a different id, so each parse mints a fresh one.
    // The second parse is dereferenced safely only because this row is understood.
    QVERIFY(server->id != NetworkShares::parse(text)->id);
}

// Only the bare IPv6 literal changes. Names, IPv4 addresses and already bracketed hosts come back
// unchanged.
void TestServerTypes::bracketed_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name") << u"nas.local"_s << u"nas.local"_s;
    QTest::newRow("ipv4") << u"10.1.2.3"_s << u"10.1.2.3"_s;
    QTest::newRow("ipv6") << u"fe80::1"_s << u"[fe80::1]"_s;
    QTest::newRow("ipv6 bracketed") << u"[::1]"_s << u"[::1]"_s;
}

void TestServerTypes::bracketed()
{
    QFETCH(QString, host);
    QFETCH(QString, expected);
    QCOMPARE(NetworkShares::bracketed(host), expected);
}

// Accepted: non-ASCII letters, inner dashes, IPv6 colons. Refused: a leading dash, ASCII controls,
// DEL, NUL, and Unicode spaces and separators such as the no-break space and U+2028.
void TestServerTypes::safeTarget_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("safe");
    QTest::newRow("name") << u"anna"_s << true;
    QTest::newRow("dotted") << u"nas.example.org"_s << true;
    QTest::newRow("inner dash") << u"my-nas"_s << true;
    QTest::newRow("leading dash") << u"-oProxyCommand=sh"_s << false;
    QTest::newRow("space") << u"a b"_s << false;
    QTest::newRow("tab") << u"a\tb"_s << false;
    QTest::newRow("newline") << u"a\nb"_s << false;
    QTest::newRow("escape") << u"a\x1b[0m"_s << false;
    QTest::newRow("delete") << u"a\x7f"_s << false;
    QTest::newRow("non-ASCII") << u"Jürgen"_s << true;
    QTest::newRow("IPv6") << u"fe80::1"_s << true;
    QTest::newRow("NUL") << u"a"_s + QChar(0) + u"b"_s << false;
    QTest::newRow("no-break space") << u"a\u00a0b"_s << false;
    QTest::newRow("line separator") << u"a\u2028b"_s << false;
}

void TestServerTypes::safeTarget()
{
    QFETCH(QString, text);
    QFETCH(bool, safe);
    QCOMPARE(isSafeTarget(text), safe);
}

// Several codes share one message. A code in no group falls back to a generic text containing the
// number.
void TestServerTypes::mountMessages_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QString unsupported = u"The server doesn't support this kind of connection."_s;
    const QString cancelled = u"The connection was cancelled."_s;
    const QString refused = u"The server refused the connection. Is file sharing turned on, and is the port right?"_s;
    const QString unreachable =
        u"Couldn't reach the server. Check the address and that it's on the same network (or VPN)."_s;
    const QString missing = u"That share or folder doesn't exist on the server."_s;
    const QString login = u"The server didn't accept the user name or password."_s;
    // addRow formats each row's name from its code, which keeps every data tag unique.
    for (int code : {43, 45})
        QTest::addRow("%d", code) << code << unsupported;
    for (int code : {1, -128})
        QTest::addRow("%d", code) << code << cancelled;
    QTest::addRow("61") << 61 << refused;
    for (int code : {51, 60, 64, 65, -6600, -5023})
        QTest::addRow("%d", code) << code << unreachable;
    for (int code : {2, -6602})
        QTest::addRow("%d", code) << code << missing;
    for (int code : {13, 80, -6003, -5045})
        QTest::addRow("%d", code) << code << login;
    // The "other" prefix keeps these tags apart from the grouped ones. The expected text embeds
    // the code, e.g. 22 gives "Couldn't connect (error 22).".
    for (int code : {22, 17, -1, 0, 1009})
        QTest::addRow("other %d", code) << code << u"Couldn't connect (error %1)."_s.arg(code);
}

void TestServerTypes::mountMessages()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QCOMPARE(MountError {code}.message(), message);
}

// The encoded bytes are compared exactly. Keys follow the order id, name, kind, host, port, path,
// user, reconnect. A port of nullopt omits the key entirely rather than writing null. The inner
// quotes are escaped and non-ASCII text is written as raw UTF-8.
void TestServerTypes::savedForm()
{
    const QList<Server> servers {
        {u"A-1"_s, u"Home \"NAS\""_s, Kind::smb, u"nas.local"_s, std::nullopt, u"Media/Movies"_s, u""_s, true},
        {u"B-2"_s, u"Box"_s, Kind::sftp, u"fe80::1"_s, 2222, u""_s, u"jürgen"_s, false},
    };
    const QByteArray json = encodeServers(servers);
    const QByteArray expected = R"([{"id":"A-1","name":"Home \"NAS\"","kind":"smb","host":"nas.local",)"
                                R"("path":"Media/Movies","user":"","reconnect":true},)"
                                R"({"id":"B-2","name":"Box","kind":"sftp","host":"fe80::1","port":2222,)"
                                R"("path":"","user":"jürgen","reconnect":false}])";
    QCOMPARE(json, expected);
    // Decoding must rebuild an equal list. An empty array decodes to an empty list, which is
    // distinct from the nullopt returned on failure.
    QCOMPARE(decodeServers(json), std::optional(servers));
    QCOMPARE(decodeServers("[]"), std::optional(QList<Server> {}));
}

// Any structural fault rejects the whole input: invalid JSON, a top-level object, an unknown kind
// id, a missing key, or a value of the wrong JSON type.
void TestServerTypes::decodeRefuses_data()
{
    QTest::addColumn<QByteArray>("json");
    const QByteArray good = R"({"id":"a","name":"n","kind":"ftp","host":"h","path":"","user":"","reconnect":false})";
    QTest::newRow("not JSON") << QByteArray("[{");
    // `good` on its own is a single object not wrapped in an array, so even a valid entry is
    // refused.
    QTest::newRow("object, not array") << good;
    QTest::newRow("unknown kind") << QByteArray(R"([{"id":"a","name":"n","kind":"gopher","host":"h","path":"",)"
                                                R"("user":"","reconnect":false}])");
    QTest::newRow("missing user") << QByteArray(R"([{"id":"a","name":"n","kind":"ftp","host":"h","path":"",)"
                                                R"("reconnect":false}])");
    QTest::newRow("reconnect as string") << QByteArray(R"([{"id":"a","name":"n","kind":"ftp","host":"h",)"
                                                       R"("path":"","user":"","reconnect":"yes"}])");
    QTest::newRow("port as string") << QByteArray(R"([{"id":"a","name":"n","kind":"ftp","host":"h","port":"21",)"
                                                  R"("path":"","user":"","reconnect":false}])");
    // One bad entry among good ones yields nullopt rather than a partial list.
    QTest::newRow("one bad of two") << "[" + good + R"(,{"id":"b"}])";
}

void TestServerTypes::decodeRefuses()
{
    QFETCH(QByteArray, json);
    QCOMPARE(decodeServers(json), std::nullopt);
}

// Generates a main() that runs the tests under a QCoreApplication. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestServerTypes)
#include "tst_servertypes.moc"
