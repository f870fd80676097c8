/*
 * Each suite calls startServer first. It lays out the files under "Playback/KEY", next to an
 * "outside" folder that lies beyond the served root, and starts the server. The server only
 * listens after its first url() call, so m_port is read after that call, and exchange uses it to
 * connect. Tests build raw requests with get and ranged, and exchange sends them and reads the
 * reply to the end of the stream. The full reply is then compared byte for byte with ok, partial
 * or notFound, built from the same bodies that were written to disk. m_home is declared first so
 * that it exists before the folder and the server are made.
 */
#pragma once

// What the stream server suites share: a server on loopback over a root of small
// files (odd names, links in and out, a FIFO, a folder), the bytes it should send
// back, and a blocking client.
#include "engine/LocalStreamServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace StreamServerTest {

// Gives repeatable filler bytes: byte i is (7i + 13·seed + i/251) masked to 8 bits. With seed 1,
// bytes 0 and 1 are 13 and 20. Different seeds give different bodies of the same length.
inline QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed * 13 + i / 251) & 0xFF);
    return bytes;
}

// An HLS playlist whose map and segment lines name init.mp4 and seg0.m4s, which startServer writes
// next to it.
inline const QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n"
                                   "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:4.0,\nseg0.m4s\n";
// Three distinct lengths (1000, 321 and 77), so a reply carrying the wrong file also fails on its
// Content-Length.
inline const QByteArray segment = pattern(1000, 1);
inline const QByteArray init = pattern(321, 2);
inline const QByteArray spaced = pattern(77, 3);
// Written outside the served root; these bytes must never show up in a reply.
inline const QByteArray outside = "not to be served\n";

// Every successful reply ends with these headers and the blank line. Connection: close is what
// lets exchange read until the server hangs up.
inline const QByteArray trailer = "Accept-Ranges: bytes\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";

// With withBody false, the headers still give the length of the full body, but no body bytes
// follow.
inline QByteArray ok(const QByteArray &type, const QByteArray &body, bool withBody = true)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n" + trailer + (withBody ? body : QByteArray());
}

// start and end are inclusive. For example, start 0 and end 99 over segment gives Content-Length
// 100, "bytes 0-99/1000", and the first 100 bytes of the body.
inline QByteArray partial(const QByteArray &type, const QByteArray &whole, int start, int end)
{
    return "HTTP/1.1 206 Partial Content\r\nContent-Type: " + type
        + "\r\nContent-Length: " + QByteArray::number(end - start + 1) + "\r\nContent-Range: bytes "
        + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' + QByteArray::number(whole.size()) + "\r\n"
        + trailer + whole.mid(start, end - start + 1);
}

// A 404 reply carries no Content-Type and no Accept-Ranges, unlike the trailer used for successes.
inline const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline const QByteArray segmentType = "video/iso.segment";

// extra must end with its own CRLF, because the blank line that ends the headers is added after
// it.
inline QByteArray get(const QByteArray &target, const QByteArray &extra = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// range is the text after "bytes=", such as "0-99".
inline QByteArray ranged(const QByteArray &target, const QByteArray &range)
{
    return get(target, "Range: bytes=" + range + "\r\n");
}

// A blocking loopback client: sends each chunk as its own write, optionally
// half-closes, then reads until the server closes (or 10 s pass).
inline QByteArray exchange(quint16 port, const QByteArrayList &chunks, bool halfClose = false)
{
    // Each failure returns a text in place of a reply, so the test's comparison fails and shows
    // the reason.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return "client: no socket";
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    timeval timeout {10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return "client: connect failed";
    }
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        if (i > 0)
            QTest::qWait(30);  // lets each piece leave as its own segment
        ::send(fd, chunks[i].constData(), chunks[i].size(), MSG_NOSIGNAL);
    }
    if (halfClose)
        ::shutdown(fd, SHUT_WR);
    QByteArray reply;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            // The timeout also lands here, and the marker is appended after whatever bytes had
            // already arrived.
            reply += "client: read failed or timed out";
            break;
        }
        // A return of 0 means the server closed the connection in the normal way, which ends the
        // reply.
        if (n == 0)
            break;
        reply.append(buffer, n);
    }
    ::close(fd);
    return reply;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates the parent folders first. The result is false if the open fails or the write is
    // short; an empty body gives a zero-length file.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace StreamServerTest

class StreamServerFixture
{
protected:
    // Lays out the root and starts the server on it.
    void startServer()
    {
        using namespace StreamServerTest;
        QVERIFY(m_dir.isValid());
        const QString key = root() + u"/KEY"_s;
        QVERIFY(writeFile(key + u"/index.m3u8"_s, playlist));
        QVERIFY(writeFile(key + u"/seg0.m4s"_s, segment));
        QVERIFY(writeFile(key + u"/init.mp4"_s, init));
        QVERIFY(writeFile(key + u"/a b.m4s"_s, spaced));
        // An accented name containing '#', which has to be percent-encoded in a URL.
        QVERIFY(writeFile(key + u"/\u00e9t\u00e9 #1.m4s"_s, spaced));
        // An upper-case twin of index.m3u8 with the same contents.
        QVERIFY(writeFile(key + u"/INDEX.M3U8"_s, playlist));
        QVERIFY(writeFile(key + u"/empty.m4s"_s, {}));
        QVERIFY(writeFile(m_dir.path() + u"/outside/secret.m4s"_s, outside));
        // A directory whose name ends like a segment file.
        QVERIFY(QDir().mkpath(key + u"/folder.m4s"_s));
        // A FIFO with a segment-like name.
        QVERIFY(::mkfifo(QFile::encodeName(key + u"/fifo.m4s"_s).constData(), 0600) == 0);
        // A link inside the key folder that points to a file beyond the served root.
        QVERIFY(QFile::link(m_dir.path() + u"/outside/secret.m4s"_s, key + u"/escape.m4s"_s));
        // A link that stays inside the key folder and points at seg0.m4s.
        QVERIFY(QFile::link(key + u"/seg0.m4s"_s, key + u"/alias.m4s"_s));
        // A link to a whole folder beyond the root.
        QVERIFY(QFile::link(m_dir.path() + u"/outside"_s, key + u"/away"_s));

        // The server is rooted at "Playback", not at the temporary folder, so "outside" lies
        // beyond what it serves.
        m_server.emplace(root());
        QCOMPARE(m_server->port(), 0);  // nothing listens before the first url()
        const auto url = m_server->url(key + u"/index.m3u8"_s);
        QVERIFY(url.has_value());
        m_port = m_server->port();
        QVERIFY(m_port != 0);
    }

    QString root() const { return m_dir.path() + u"/Playback"_s; }
    TestSupport::TempHome m_home;  // before anything reads the XDG folders
    QTemporaryDir m_dir;
    std::optional<LocalStreamServer> m_server;
    quint16 m_port = 0;
};
