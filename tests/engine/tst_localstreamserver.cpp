#include "StreamServerFixture.h"

#include <QRegularExpression>

using namespace StreamServerTest;

namespace {

// Stands for the server's secret in table rows; replaced before sending.
const QByteArray secretMark = "@SECRET@";

// The reply the rows expect for a wrong method or a request line that cannot be read: status 405,
// an empty body, and the connection closed after it.
const QByteArray notAllowed = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

// The server's addresses for files and its replies to every kind of request.
class TestLocalStreamServer : public QObject, private StreamServerFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void identity();
    void sharedServesThePlaybackCache();
    void urls_data();
    void urls();
    void replies_data();
    void replies();
    void servesThroughSymlinkedRoot();
    void namedThread();
    void quietOnlyOnceAnswered();
};

void TestLocalStreamServer::initTestCase()
{
    // One server serves every test function; the rows use its port and secret.
    startServer();
}

void TestLocalStreamServer::identity()
{
    const QString secret = m_server->secret();
    // The secret has the form of a random UUID in lower-case hex: groups of 8, 4, 4, 4 and 12
    // digits, 4 as the version digit, and 8, 9, a or b opening the fourth group.
    QVERIFY2(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s)
                 .match(secret)
                 .hasMatch(),
             qPrintable(secret));
    // A second server over the same root draws a secret of its own.
    LocalStreamServer other(root());
    QVERIFY(other.secret() != secret);
    // Asking again neither restarts nor changes anything.
    QVERIFY(m_server->url(root() + u"/KEY/seg0.m4s"_s).has_value());
    QCOMPARE(m_server->port(), m_port);
    QCOMPARE(m_server->secret(), secret);
}

void TestLocalStreamServer::sharedServesThePlaybackCache()
{
    // The shared server's root is the playback folder under the cache location of the fixture's
    // home.
    const QString cache = m_home.cache() + u"/Moxtrel/Playback"_s;
    QVERIFY(writeFile(cache + u"/K1/index.m3u8"_s, playlist));
    LocalStreamServer &shared = LocalStreamServer::shared();
    // Each call to shared() returns the same instance.
    QCOMPARE(&LocalStreamServer::shared(), &shared);
    QCOMPARE(shared.root(), cache);
    const auto url = shared.url(QUrl::fromLocalFile(cache + u"/K1/index.m3u8"_s));
    QVERIFY(url.has_value());
    QCOMPARE(url->toString(), u"http://127.0.0.1:%1/%2/K1/index.m3u8"_s.arg(shared.port()).arg(shared.secret()));
    // The path part, kept percent-encoded, is what a player would put in its request line.
    QCOMPARE(exchange(shared.port(), {get(url->path(QUrl::FullyEncoded).toUtf8())}),
             ok("application/vnd.apple.mpegurl", playlist));
    // The test server's files are not the shared one's.
    QVERIFY(!shared.url(root() + u"/KEY/seg0.m4s"_s));
}

void TestLocalStreamServer::urls_data()
{
    QTest::addColumn<QUrl>("file");
    QTest::addColumn<QString>("expected");  // "" for none; SECRET and PORT filled in

    const QString base = u"http://127.0.0.1:PORT/SECRET/"_s;
    const QString key = root() + u"/KEY"_s;
    QTest::newRow("playlist") << QUrl::fromLocalFile(key + u"/index.m3u8"_s) << base + u"KEY/index.m3u8"_s;
    QTest::newRow("segment") << QUrl::fromLocalFile(key + u"/seg0.m4s"_s) << base + u"KEY/seg0.m4s"_s;
    QTest::newRow("space is encoded") << QUrl::fromLocalFile(key + u"/a b.m4s"_s) << base + u"KEY/a%20b.m4s"_s;
    // Characters outside the URL path set are percent-encoded as UTF-8: é becomes %C3%A9, the
    // space %20 and # %23.
    QTest::newRow("non-ASCII and #") << QUrl::fromLocalFile(key + u"/\u00e9t\u00e9 #1.m4s"_s)
                                     << base + u"KEY/%C3%A9t%C3%A9%20%231.m4s"_s;
    // The file need not exist yet for a URL to be given.
    QTest::newRow("not yet written") << QUrl::fromLocalFile(key + u"/seg9.m4s"_s) << base + u"KEY/seg9.m4s"_s;
    // The path is normalised first: KEY/../KEY/init.mp4 is KEY/init.mp4.
    QTest::newRow("dot dot inside") << QUrl::fromLocalFile(key + u"/../KEY/init.mp4"_s) << base + u"KEY/init.mp4"_s;
    // Symlinks are resolved: alias.m4s leads to seg0.m4s inside the root, and the URL names the
    // target, not the link.
    QTest::newRow("link inside to inside") << QUrl::fromLocalFile(key + u"/alias.m4s"_s) << base + u"KEY/seg0.m4s"_s;
    // A link whose target lies outside the root gives no URL, like any plain path outside it.
    QTest::newRow("link inside to outside") << QUrl::fromLocalFile(key + u"/escape.m4s"_s) << QString();
    QTest::newRow("folder link to outside") << QUrl::fromLocalFile(key + u"/away/secret.m4s"_s) << QString();
    QTest::newRow("outside") << QUrl::fromLocalFile(m_dir.path() + u"/outside/secret.m4s"_s) << QString();
    QTest::newRow("dot dot out") << QUrl::fromLocalFile(key + u"/../../outside/secret.m4s"_s) << QString();
    QTest::newRow("root itself") << QUrl::fromLocalFile(root()) << QString();
    // root() + "Other" starts with the root's path as a string but is a folder beside it, not
    // inside it.
    QTest::newRow("sibling with root as prefix") << QUrl::fromLocalFile(root() + u"Other/x.m4s"_s) << QString();
    // Only file URLs map; an http URL gives none.
    QTest::newRow("not a file URL") << QUrl(u"http://127.0.0.1/KEY/index.m3u8"_s) << QString();
}

void TestLocalStreamServer::urls()
{
    QFETCH(QUrl, file);
    QFETCH(QString, expected);
    // The secret and port are known only once the server runs, so the placeholders are filled in
    // here.
    expected.replace(u"SECRET"_s, m_server->secret()).replace(u"PORT"_s, QString::number(m_port));
    const auto url = m_server->url(file);
    if (expected.isEmpty()) {
        QVERIFY2(!url, qPrintable(url ? url->toString() : QString()));
        return;
    }
    QVERIFY(url.has_value());
    QCOMPARE(QString::fromLatin1(url->toEncoded()), expected);
    // The QString overload taking a local path must agree with the QUrl one.
    QCOMPARE(m_server->url(file.toLocalFile()), url);
}

void TestLocalStreamServer::replies_data()
{
    QTest::addColumn<QByteArrayList>("request");  // chunks, each its own write
    // halfClose: the client shuts its sending side after the last chunk, so the server sees end of
    // input.
    QTest::addColumn<bool>("halfClose");
    QTest::addColumn<QByteArray>("expected");  // empty: closed without a reply

    const QByteArray s = "/" + secretMark + "/KEY/";
    const QByteArray seg = s + "seg0.m4s";

    QTest::newRow("playlist") << QByteArrayList {get(s + "index.m3u8")} << false
                              << ok("application/vnd.apple.mpegurl", playlist);
    QTest::newRow("segment") << QByteArrayList {get(seg)} << false << ok(segmentType, segment);
    QTest::newRow("init segment") << QByteArrayList {get(s + "init.mp4")} << false << ok("video/mp4", init);
    // The content type comes from a case-sensitive match on the extension: INDEX.M3U8 is not taken
    // as a playlist and gets video/mp4.
    QTest::newRow("extension compared exactly")
        << QByteArrayList {get(s + "INDEX.M3U8")} << false << ok("video/mp4", playlist);
    QTest::newRow("empty file") << QByteArrayList {get(s + "empty.m4s")} << false << ok(segmentType, {});
    QTest::newRow("head") << QByteArrayList {"HEAD " + seg + " HTTP/1.1\r\n\r\n"} << false
                          << ok(segmentType, segment, false);
    // The 206 reply for bytes 0-1 minus its two-byte body: a HEAD with a range gets the head a GET
    // would get, and no body.
    QTest::newRow("head with range")
        << QByteArrayList {"HEAD " + seg + " HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n"} << false
        << partial(segmentType, segment, 0, 1).left(partial(segmentType, segment, 0, 1).size() - 2);
    // %20 is decoded before the file is looked up, so the request reaches "a b.m4s".
    QTest::newRow("percent-encoded name") << QByteArrayList {get(s + "a%20b.m4s")} << false << ok(segmentType, spaced);
    QTest::newRow("link inside the root") << QByteArrayList {get(s + "alias.m4s")} << false << ok(segmentType, segment);
    QTest::newRow("doubled slashes") << QByteArrayList {get("//" + secretMark + "//KEY//seg0.m4s")} << false
                                     << ok(segmentType, segment);
    // Lines ending in a bare line feed are accepted as well as CR LF.
    QTest::newRow("bare line feeds") << QByteArrayList {"GET " + seg + " HTTP/1.1\n\n"} << false
                                     << ok(segmentType, segment);

    // The rows take the segment to be 1000 bytes, 0 to 999, as the open-ended and past-the-end
    // ranges show.
    QTest::newRow("range first two bytes")
        << QByteArrayList {ranged(seg, "0-1")} << false << partial(segmentType, segment, 0, 1);
    QTest::newRow("range open-ended") << QByteArrayList {ranged(seg, "500-")} << false
                                      << partial(segmentType, segment, 500, 999);
    // "-100" is served as bytes 0 to 100, 101 bytes, not as the last 100 bytes of the file.
    QTest::newRow("range without start") << QByteArrayList {ranged(seg, "-100")} << false
                                         << partial(segmentType, segment, 0, 100);
    // An end past the file is clamped to its last byte, 999.
    QTest::newRow("range end past the file")
        << QByteArrayList {ranged(seg, "0-99999")} << false << partial(segmentType, segment, 0, 999);
    QTest::newRow("range last byte") << QByteArrayList {ranged(seg, "999-999")} << false
                                     << partial(segmentType, segment, 999, 999);
    // A range that cannot be met, reversed or starting at or past byte 1000, is ignored and the
    // whole file comes with 200.
    QTest::newRow("range reversed") << QByteArrayList {ranged(seg, "900-100")} << false << ok(segmentType, segment);
    QTest::newRow("range start past the file")
        << QByteArrayList {ranged(seg, "1000-")} << false << ok(segmentType, segment);
    // A range that cannot be parsed, or a list of several, gets a 206 covering the whole file,
    // 0-999.
    QTest::newRow("range not numbers") << QByteArrayList {ranged(seg, "abc-def")} << false
                                       << partial(segmentType, segment, 0, 999);
    QTest::newRow("range several") << QByteArrayList {ranged(seg, "0-1,5-6")} << false
                                   << partial(segmentType, segment, 0, 999);
    // An empty file has no byte 0, so the range is dropped and a 200 with an empty body comes
    // back.
    QTest::newRow("range on empty file") << QByteArrayList {ranged(s + "empty.m4s", "0-1")} << false
                                         << ok(segmentType, {});
    // The header name and the bytes unit are matched regardless of case.
    QTest::newRow("range in capitals") << QByteArrayList {get(seg, "RANGE: BYTES=10-19\r\n")} << false
                                       << partial(segmentType, segment, 10, 19);
    QTest::newRow("range after other headers")
        << QByteArrayList {get(seg, "User-Agent: t\r\nAccept: */*\r\nrange: bytes=5-6\r\n")} << false
        << partial(segmentType, segment, 5, 6);
    // Only the first Range line counts.
    QTest::newRow("first range line wins") << QByteArrayList {get(seg, "Range: bytes=1-2\r\nRange: bytes=3-4\r\n")}
                                           << false << partial(segmentType, segment, 1, 2);
    // Without a space after the colon the header is not recognised as a range, so the whole file
    // comes with 200.
    QTest::newRow("range without space is not one")
        << QByteArrayList {get(seg, "Range:bytes=0-1\r\n")} << false << ok(segmentType, segment);

    QTest::newRow("post") << QByteArrayList {"POST " + seg + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n"} << false
                          << notAllowed;
    // A body of 200000 bytes does not change the 405 reply.
    QTest::newRow("post with a large body")
        << QByteArrayList {"POST " + seg + " HTTP/1.1\r\nContent-Length: 200000\r\n\r\n" + QByteArray(200000, 'x')}
        << false << notAllowed;
    // Methods are matched case-sensitively: "get" is not GET.
    QTest::newRow("lower-case method") << QByteArrayList {"get " + seg + " HTTP/1.1\r\n\r\n"} << false << notAllowed;
    QTest::newRow("method alone") << QByteArrayList {"GET\r\n\r\n"} << false << notAllowed;
    QTest::newRow("empty request line") << QByteArrayList {"\r\n\r\n"} << false << notAllowed;
    QTest::newRow("garbage text") << QByteArrayList {"\x01\x02 hello\r\n\r\n"} << false << notAllowed;
    // Bytes that are not UTF-8 get the answer any other malformed request gets.
    QTest::newRow("not UTF-8") << QByteArrayList {"GET /\xff\xfe HTTP/1.1\r\n\r\n"} << false << notFound;
    QTest::newRow("overlong UTF-8") << QByteArrayList {"GET /\xc0\xaf HTTP/1.1\r\n\r\n"} << false << notFound;
    // Invalid bytes in the method make it an unknown method, hence 405 rather than 404.
    QTest::newRow("not UTF-8 in the method") << QByteArrayList {"G\xffT / HTTP/1.1\r\n\r\n"} << false << notAllowed;
    QTest::newRow("not UTF-8 after the secret") << QByteArrayList {get(s + "\xff.m4s")} << false << notFound;
    // Header values other than a range are not looked at, so invalid bytes there change nothing.
    QTest::newRow("not UTF-8 in a header value")
        << QByteArrayList {get(seg, "User-Agent: \xff\xfe\r\n")} << false << ok(segmentType, segment);
    // With nothing sent and the sending side shut, the server closes without replying.
    QTest::newRow("nothing sent") << QByteArrayList {} << true << QByteArray();

    QTest::newRow("wrong secret") << QByteArrayList {get("/00000000-0000-4000-8000-000000000000/KEY/seg0.m4s")} << false
                                  << notFound;
    // A request must name a file in a folder below the secret; the secret alone, or just "/",
    // gives 404.
    QTest::newRow("secret only") << QByteArrayList {get("/" + secretMark + "/")} << false << notFound;
    QTest::newRow("root") << QByteArrayList {get("/")} << false << notFound;
    // Dot and dot-dot segments are refused outright, even where, as here, they would stay inside
    // the root.
    QTest::newRow("dot dot") << QByteArrayList {get(s + "../KEY/seg0.m4s")} << false << notFound;
    QTest::newRow("dot") << QByteArrayList {get(s + "./seg0.m4s")} << false << notFound;
    // Percent-encoded dots and slashes are refused as well.
    QTest::newRow("encoded dot dot") << QByteArrayList {get(s + "%2e%2E/%2E%2e/outside/secret.m4s")} << false
                                     << notFound;
    QTest::newRow("encoded slashes and dot dot")
        << QByteArrayList {get(s + "..%2F..%2Foutside%2Fsecret.m4s")} << false << notFound;
    QTest::newRow("bad percent encoding") << QByteArrayList {get(s + "seg0%zz.m4s")} << false << notFound;
    // A % without two hex digits after it makes the path invalid.
    QTest::newRow("percent at the end") << QByteArrayList {get(s + "seg0.m4s%")} << false << notFound;
    QTest::newRow("encoded bytes not UTF-8") << QByteArrayList {get(s + "%ff.m4s")} << false << notFound;
    // An encoded NUL is refused rather than cutting the name short at seg0.m4s.
    QTest::newRow("encoded NUL") << QByteArrayList {get(s + "seg0.m4s%00.txt")} << false << notFound;
    QTest::newRow("link out of the root") << QByteArrayList {get(s + "escape.m4s")} << false << notFound;
    QTest::newRow("folder link out of the root") << QByteArrayList {get(s + "away/secret.m4s")} << false << notFound;
    // A full file-system path after the secret does not reach the file outside the root.
    QTest::newRow("absolute path after secret")
        << QByteArrayList {get("/" + secretMark + "/" + m_dir.path().toUtf8() + "/outside/secret.m4s")} << false
        << notFound;
    QTest::newRow("missing file") << QByteArrayList {get(s + "seg7.m4s")} << false << notFound;
    // Only regular files are served: a folder or FIFO with a segment's name gets 404.
    QTest::newRow("folder") << QByteArrayList {get(s + "folder.m4s")} << false << notFound;
    QTest::newRow("FIFO") << QByteArrayList {get(s + "fifo.m4s")} << false << notFound;
    // The query is not split off, so "seg0.m4s?x=1" names no file.
    QTest::newRow("query string is part of the name") << QByteArrayList {get(seg + "?x=1")} << false << notFound;

    const QByteArray full = get(seg);
    // Chunks of 5, 20 and the remaining bytes: the server gathers the head across separate reads.
    QTest::newRow("head split over three writes")
        << QByteArrayList {full.left(5), full.mid(5, 20), full.mid(25)} << false << ok(segmentType, segment);
    // The final line feed of the blank line comes in a write of its own.
    QTest::newRow("blank line split between writes")
        << QByteArrayList {full.left(full.size() - 1), full.right(1)} << false << ok(segmentType, segment);
    // Without a blank line, end of input after a whole request line is enough for an answer.
    QTest::newRow("head without blank line, then end of sending")
        << QByteArrayList {"GET " + seg + " HTTP/1.1\r\n"} << true << ok(segmentType, segment);
    // Without end of input the server keeps waiting for the rest of the head, and exchange() gets
    // nothing back.
    QTest::newRow("head never finished") << QByteArrayList {"GET " + seg + " HTTP/1.1\r\n"} << false << QByteArray();
    // The first chunk is padded to exactly 16384 bytes of head with no blank line; the rest of the
    // header line and the blank line follow in a second write.
    QByteArray padded = "GET " + seg + " HTTP/1.1\r\nX-Pad: ";
    padded += QByteArray(16384 - padded.size(), 'a');
    QTest::newRow("16 KiB head without blank line")
        << QByteArrayList {padded, "more\r\n\r\n"} << false << ok(segmentType, segment);
    // 16384 bytes of 'z' and then 5000 more hold no request line that can be read, so they get
    // 405.
    QTest::newRow("16 KiB of garbage") << QByteArrayList {QByteArray(16384, 'z'), QByteArray(5000, 'z')} << false
                                       << notAllowed;
}

void TestLocalStreamServer::replies()
{
    QFETCH(QByteArrayList, request);
    QFETCH(bool, halfClose);
    QFETCH(QByteArray, expected);
    // Rows carry secretMark in place of the secret, which is swapped in here before anything is
    // sent.
    for (QByteArray &chunk : request)
        chunk.replace(secretMark, m_server->secret().toUtf8());

    const QByteArray reply = exchange(m_port, request, halfClose);
    // On a mismatch both sides are logged, at most 400 bytes each, percent-encoded except space,
    // CR, LF, ':', '/', '-' and '.', so binary bytes show up readably in the log.
    if (reply != expected) {
        qWarning("got %lld bytes: %s", qint64(reply.size()),
                 reply.left(400).toPercentEncoding(" \r\n:/-.").constData());
        qWarning("expected %lld bytes: %s", qint64(expected.size()),
                 expected.left(400).toPercentEncoding(" \r\n:/-.").constData());
    }
    // Comparing sizes first gives a short failure message before the full byte comparison.
    QCOMPARE(reply.size(), expected.size());
    QVERIFY(reply == expected);
    // Whatever came before, the server still answers.
    QCOMPARE(exchange(m_port, {get("/" + m_server->secret().toUtf8() + "/KEY/init.mp4")}), ok("video/mp4", init));
}

void TestLocalStreamServer::servesThroughSymlinkedRoot()
{
    const QString linked = m_dir.path() + u"/linked-root"_s;
    QVERIFY(QFile::link(root(), linked));
    LocalStreamServer server(linked);
    // The real path and the path through the link map to the same URL, so the root given through a
    // link is resolved before paths are compared.
    const auto url = server.url(root() + u"/KEY/seg0.m4s"_s);
    QVERIFY(url.has_value());
    QCOMPARE(server.url(linked + u"/KEY/seg0.m4s"_s), url);
    // A second server listens on a port of its own, distinct from the fixture server's.
    QVERIFY(server.port() != 0 && server.port() != m_port);
    const QByteArray target = url->path(QUrl::FullyEncoded).toUtf8();
    QCOMPARE(exchange(server.port(), {get(target)}), ok(segmentType, segment));
    // The outside file is still out of reach through the linked root.
    QCOMPARE(exchange(server.port(), {get("/" + server.secret().toUtf8() + "/KEY/escape.m4s")}), notFound);
}

void TestLocalStreamServer::namedThread()
{
    // Linux keeps the first 15 bytes of a thread's name.
    QStringList names;
    // Reads the name of every thread of this process from its comm file under /proc/self/task; the
    // server's thread must be among them, its name cut to 15 bytes.
    for (const QFileInfo &task : QDir(u"/proc/self/task"_s).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(task.filePath() + u"/comm"_s);
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    QVERIFY2(names.contains(u"Moxtrel.LocalSt"_s), qPrintable(names.join(u", "_s)));
}

// A folder counts as quiet only once no request for a file in it is answered: a
// player stops reading a stream only then.
void TestLocalStreamServer::quietOnlyOnceAnswered()
{
    QVERIFY(writeFile(root() + u"/QUIET/seg0.m4s"_s, segment));
    // A folder that has never been asked for reads as quiet for more than an hour.
    QVERIFY(m_server->quietMs(u"QUIET"_s) > 3600 * 1000);
    // A raw socket lets the test keep the connection open after the request for as long as it
    // likes.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Bytes after the head keep the connection open until the client closes it.
    const QByteArray request = get("/" + m_server->secret().toUtf8() + "/QUIET/seg0.m4s") + "more";
    // MSG_NOSIGNAL turns a closed peer into an error return rather than a SIGPIPE that would end
    // the test process.
    QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    QTRY_COMPARE(m_server->quietMs(u"QUIET"_s), 0);
    // Still 0 after 200 ms: the open connection holds the folder as not quiet, not just the moment
    // the request came in.
    QTest::qWait(200);
    QCOMPARE(m_server->quietMs(u"QUIET"_s), 0);
    // Only the folder of the answered request is held; KEY has had time to go quiet.
    QVERIFY(m_server->quietMs(u"KEY"_s) > 0);  // other folders are not held
    ::close(fd);
    // Once the client closes, the quiet time starts counting again.
    QTRY_VERIFY(m_server->quietMs(u"QUIET"_s) > 0);
    // Under a minute: it counts from this request, not from never.
    QVERIFY(m_server->quietMs(u"QUIET"_s) < 60 * 1000);
}

QTEST_GUILESS_MAIN(TestLocalStreamServer)
#include "tst_localstreamserver.moc"
