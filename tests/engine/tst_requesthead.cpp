/*
 * Checks RequestHead against table rows. parse() takes the raw bytes of a request head plus the
 * secret and returns a status, a path relative to the secret, a head-only flag and a byte range;
 * range(size) fits that range to a file of the given size. end() finds where a head stops in a
 * buffer. parse() compares status and path for every row, but compares the remaining columns only
 * when the status is ok.
 */
#include "engine/RequestHead.h"

#include <QTest>

namespace {

// The first path segment an accepted target must carry. parse() receives it as its second
// argument, so rows with any other first segment expect notFound.
const QByteArray secret = "0b6c2d5e-7f3a-4c1b-9e8d-112233445566";

// Builds a GET head with a Host line, any extra header lines and the blank line that closes the
// head. Each line in extra must end in CRLF itself.
QByteArray get(const QByteArray &target, const QByteArray &extra = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// A GET for K/s.m4s under the secret with one Range header, e.g. "0-1" becomes "Range: bytes=0-1".
QByteArray ranged(const QByteArray &range)
{
    return get("/" + secret + "/K/s.m4s", "Range: bytes=" + range + "\r\n");
}

}  // namespace

// Lets Status be stored in a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(RequestHead::Status)

class TestRequestHead : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void end_data();
    void end();
};

void TestRequestHead::parse_data()
{
    using S = RequestHead::Status;
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<S>("status");
    QTest::addColumn<bool>("headOnly");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<qint64>("size");  // of the file the range is fitted to
    QTest::addColumn<qint64>("first");  // -1: the whole file
    // The inclusive end offset, so the "range" row's 0 and 1 cover two bytes.
    QTest::addColumn<qint64>("last");

    // The prefix that valid targets start with. The path column holds what follows it, so
    // "/<secret>/K/s.m4s" yields "K/s.m4s".
    const QByteArray s = "/" + secret + "/";
    // Without a Range header no range is expected, whatever the size column holds.
    QTest::newRow("get") << get(s + "K/s.m4s") << S::ok << false << QByteArray("K/s.m4s") << 100LL << -1LL << -1LL;
    // HEAD sets headOnly. This head has no Host line and still parses as ok.
    QTest::newRow("head") << "HEAD " + s + "K/i.mp4 HTTP/1.1\r\n\r\n"
                          << S::ok << true << QByteArray("K/i.mp4") << 100LL << -1LL << -1LL;
    // Percent escapes are decoded to raw bytes in the returned path: %20 becomes a space and
    // %C3%A9 the two bytes shown.
    QTest::newRow("percent-decoded") << get(s + "K/a%20b%C3%A9.m4s") << S::ok << false
                                     << QByteArray("K/a b\xc3\xa9.m4s") << 1LL << -1LL << -1LL;
    // Runs of slashes, around the secret and inside the path, collapse to one.
    QTest::newRow("doubled slashes") << get("//" + secret + "//K//s.m4s") << S::ok << false << QByteArray("K/s.m4s")
                                     << 1LL << -1LL << -1LL;
    // Lines ended by a bare LF parse like CRLF ones. The next row shows that a request line
    // without a version is also accepted.
    QTest::newRow("bare line feeds") << "GET " + s + "s.m4s HTTP/1.1\n\n"
                                     << S::ok << false << QByteArray("s.m4s") << 1LL << -1LL << -1LL;
    QTest::newRow("no version") << "GET " + s + "s.m4s\r\n\r\n"
                                << S::ok << false << QByteArray("s.m4s") << 1LL << -1LL << -1LL;
    // A "?" does not start a query here: the path keeps it and everything after it.
    QTest::newRow("query is part of the name")
        << get(s + "s.m4s?x=1") << S::ok << false << QByteArray("s.m4s?x=1") << 1LL << -1LL << -1LL;

    // Only the upper-case GET and HEAD pass. Other methods, a request line without a target, an
    // empty buffer and non-text bytes all give methodNotAllowed with an empty path.
    QTest::newRow("post") << "POST " + s + "s.m4s HTTP/1.1\r\n\r\n"
                          << S::methodNotAllowed << false << QByteArray() << 0LL << -1LL << -1LL;
    QTest::newRow("lower-case method") << "get " + s + "s.m4s HTTP/1.1\r\n\r\n"
                                       << S::methodNotAllowed << false << QByteArray() << 0LL << -1LL << -1LL;
    QTest::newRow("method alone") << QByteArray("GET\r\n\r\n") << S::methodNotAllowed << false << QByteArray() << 0LL
                                  << -1LL << -1LL;
    QTest::newRow("nothing") << QByteArray() << S::methodNotAllowed << false << QByteArray() << 0LL << -1LL << -1LL;
    QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01 \x80", 6) << S::methodNotAllowed << false << QByteArray()
                            << 0LL << -1LL << -1LL;

    QTest::newRow("wrong secret") << get("/x/K/s.m4s") << S::notFound << false << QByteArray() << 0LL << -1LL << -1LL;
    QTest::newRow("secret only") << get(s) << S::notFound << false << QByteArray() << 0LL << -1LL << -1LL;
    // The segments "." and "..", raw or percent-encoded in either case, are refused, and so is
    // ".." followed by an encoded slash.
    QTest::newRow("dot dot") << get(s + "../x") << S::notFound << false << QByteArray() << 0LL << -1LL << -1LL;
    QTest::newRow("encoded dot dot") << get(s + "K/%2e%2E/x") << S::notFound << false << QByteArray() << 0LL << -1LL
                                     << -1LL;
    QTest::newRow("encoded slash dot dot")
        << get(s + "..%2Fx") << S::notFound << false << QByteArray() << 0LL << -1LL << -1LL;
    QTest::newRow("dot") << get(s + "./x") << S::notFound << false << QByteArray() << 0LL << -1LL << -1LL;
    // A decoded NUL, a "%" without two hex digits after it, and a "%" cut short at the end of the
    // target all give notFound.
    QTest::newRow("encoded NUL") << get(s + "x%00.txt") << S::notFound << false << QByteArray() << 0LL << -1LL << -1LL;
    QTest::newRow("bad percent") << get(s + "x%zz") << S::notFound << false << QByteArray() << 0LL << -1LL << -1LL;
    QTest::newRow("percent at the end") << get(s + "x%4") << S::notFound << false << QByteArray() << 0LL << -1LL
                                        << -1LL;
    // After decoding, the path must be valid UTF-8, whether the bad bytes arrive raw or encoded.
    // Overlong forms and encoded surrogates also fail.
    QTest::newRow("raw bytes not UTF-8") << get(s + "\xff\xfe") << S::notFound << false << QByteArray() << 0LL << -1LL
                                         << -1LL;
    QTest::newRow("encoded bytes not UTF-8")
        << get(s + "%ff") << S::notFound << false << QByteArray() << 0LL << -1LL << -1LL;
    QTest::newRow("overlong UTF-8") << get(s + "\xc0\xaf") << S::notFound << false << QByteArray() << 0LL << -1LL
                                    << -1LL;
    QTest::newRow("encoded surrogate") << get(s + "%ED%A0%80") << S::notFound << false << QByteArray() << 0LL << -1LL
                                       << -1LL;
    // The UTF-8 rule applies to the target only: a header value with a non-UTF-8 byte still leaves
    // the request ok.
    QTest::newRow("header value not UTF-8")
        << get(s + "s.m4s", "User-Agent: \xff\r\n") << S::ok << false << QByteArray("s.m4s") << 1LL << -1LL << -1LL;

    const QByteArray p = "K/s.m4s";
    // Ranges are inclusive and clipped to size - 1. With size 1000, "500-" gives 500..999 and
    // "0-99999" gives 0..999.
    QTest::newRow("range") << ranged("0-1") << S::ok << false << p << 1000LL << 0LL << 1LL;
    QTest::newRow("range open-ended") << ranged("500-") << S::ok << false << p << 1000LL << 500LL << 999LL;
    QTest::newRow("range without start") << ranged("-100") << S::ok << false << p << 1000LL << 0LL << 100LL;
    QTest::newRow("range past the end") << ranged("0-99999") << S::ok << false << p << 1000LL << 0LL << 999LL;
    // A start after the end, or a start at or past the size, gives no range, so the whole file is
    // meant.
    QTest::newRow("range reversed") << ranged("900-100") << S::ok << false << p << 1000LL << -1LL << -1LL;
    QTest::newRow("range start past the end") << ranged("1000-") << S::ok << false << p << 1000LL << -1LL << -1LL;
    // Values that cannot be read as one number pair, such as letters or a comma-separated list,
    // come back as 0..size-1 rather than as no range.
    QTest::newRow("range not numbers") << ranged("abc-def") << S::ok << false << p << 1000LL << 0LL << 999LL;
    QTest::newRow("range several") << ranged("0-1,5-6") << S::ok << false << p << 1000LL << 0LL << 999LL;
    // With size 0 no offset exists, so even "0-1" gives no range.
    QTest::newRow("range on empty file") << ranged("0-1") << S::ok << false << p << 0LL << -1LL << -1LL;
    // A start too large for qint64 is handled like unreadable input (0..999). The largest qint64
    // still parses, and being past the end it gives no range.
    QTest::newRow("range overflowing") << ranged("99999999999999999999-") << S::ok << false << p << 1000LL << 0LL
                                       << 999LL;
    QTest::newRow("range at the largest number")
        << ranged("9223372036854775807-") << S::ok << false << p << 1000LL << -1LL << -1LL;
    // The header name and the "bytes" unit match in any letter case.
    QTest::newRow("range in capitals") << get(s + p, "RANGE: BYTES=10-19\r\n") << S::ok << false << p << 1000LL << 10LL
                                       << 19LL;
    // Only the first Range line counts.
    QTest::newRow("first range line wins")
        << get(s + p, "Range: bytes=1-2\r\nRange: bytes=3-4\r\n") << S::ok << false << p << 1000LL << 1LL << 2LL;
    // "Range:" is recognised only when a space follows it.
    QTest::newRow("range without space is none")
        << get(s + p, "Range:bytes=0-1\r\n") << S::ok << false << p << 1000LL << -1LL << -1LL;
    // Bytes after the blank line that closes the head are not read as headers.
    QTest::newRow("range in the body is none") << get(s + p) + "Range: bytes=1-2\r\n\r\n"
                                               << S::ok << false << p << 1000LL << -1LL << -1LL;
}

void TestRequestHead::parse()
{
    QFETCH(QByteArray, head);
    QFETCH(RequestHead::Status, status);
    QFETCH(bool, headOnly);
    QFETCH(QByteArray, path);
    QFETCH(qint64, size);
    QFETCH(qint64, first);
    QFETCH(qint64, last);

    // parse() is static and receives the whole buffer at once.
    const RequestHead request = RequestHead::parse(head, secret);
    QCOMPARE(request.status(), status);
    QCOMPARE(request.path(), path);
    // For a refused request only status and path are defined.
    if (status != RequestHead::Status::ok)
        return;
    QCOMPARE(request.headOnly(), headOnly);
    // range() needs the file size, so one head can yield different ranges for different files.
    const auto range = request.range(size);
    // A first of -1 in the table means range() must return an empty optional.
    QCOMPARE(range.has_value(), first >= 0);
    if (range) {
        QCOMPARE(range->first, first);
        QCOMPARE(range->second, last);
    }
}

void TestRequestHead::end_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qsizetype>("end");
    // end() returns the index just past the blank line that closes the head, or -1 while none has
    // arrived.
    QTest::newRow("none yet") << QByteArray("GET / HTTP/1.1\r\n") << qsizetype(-1);
    // "GET /\r\n\r\nbody" gives 9, the offset where "body" starts.
    QTest::newRow("CRLF") << QByteArray("GET /\r\n\r\nbody") << qsizetype(9);
    // With bare LFs, "GET /\n\nbody" gives 7.
    QTest::newRow("LF") << QByteArray("GET /\n\nbody") << qsizetype(7);
    // When both kinds of blank line are present, the earlier one decides: 3 for "a\n\n" and 5 for
    // "a\r\n\r\n".
    QTest::newRow("LF before CRLF") << QByteArray("a\n\nb\r\n\r\n") << qsizetype(3);
    QTest::newRow("CRLF before LF") << QByteArray("a\r\n\r\nb\n\n") << qsizetype(5);
    // An empty buffer has no end.
    QTest::newRow("empty") << QByteArray() << qsizetype(-1);
}

void TestRequestHead::end()
{
    QFETCH(QByteArray, data);
    QFETCH(qsizetype, end);
    QCOMPARE(RequestHead::end(data), end);
}

QTEST_GUILESS_MAIN(TestRequestHead)
#include "tst_requesthead.moc"
