#include "StreamServerFixture.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <vector>

using namespace StreamServerTest;

namespace {

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void raiseFileLimit()
{
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(4096, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

// Whether the server has closed `fd`, without waiting.
bool closedByPeer(int fd)
{
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace

// The server under clients that drop, stall, race it or come all at once.
class TestStreamServerLoad : public QObject, private StreamServerFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void survivesDroppedConnections_data();
    void survivesDroppedConnections();
    void survivesClientsLeavingMidBody_data();
    void survivesClientsLeavingMidBody();
    void concurrentClientsGetTheirOwnBytes();
    void folderSwappedForLinkServesNothingOutside();
    void slowHeadsGiveWayToARealRequest();
};

void TestStreamServerLoad::initTestCase()
{
    startServer();
}

void TestStreamServerLoad::survivesDroppedConnections_data()
{
    QTest::addColumn<int>("batch");  // connections held open together
    QTest::addColumn<bool>("halfHeads");  // every one sends half a head
    QTest::newRow("ten batches of a hundred") << 100 << false;
    QTest::newRow("a thousand at once") << 1000 << false;
    // More than the server holds at a time: the last ones wait in the backlog
    // until the idle ones time out.
    QTest::newRow("a thousand half heads at once") << 1000 << true;
}

void TestStreamServerLoad::survivesDroppedConnections()
{
    // A thousand connections: some silent, some with half a head, some reset.
    // While the last batch is still held open, and after it is dropped, the
    // server answers a real request.
    QFETCH(int, batch);
    QFETCH(bool, halfHeads);
    raiseFileLimit();
    const QByteArray s = "/" + m_server->secret().toUtf8() + "/KEY/";
    int opened = 0;
    while (opened < 1000) {
        QList<int> sockets;
        for (int i = 0; i < batch; ++i) {
            const int fd = connectTo(m_port);
            QVERIFY2(fd >= 0, qPrintable(QString::number(opened)));
            ++opened;
            if (halfHeads || i % 3 == 1)
                ::send(fd, "GET /", 5, MSG_NOSIGNAL);
            if (!halfHeads && i % 3 == 2) {
                const linger reset {1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            sockets << fd;
        }
        if (opened == 1000)
            QCOMPARE(exchange(m_port, {ranged(s + "seg0.m4s", "1-3")}), partial(segmentType, segment, 1, 3));
        for (int fd : std::as_const(sockets))
            ::close(fd);
    }
    QCOMPARE(exchange(m_port, {get(s + "seg0.m4s")}), ok(segmentType, segment));
    QCOMPARE(m_server->port(), m_port);
}

void TestStreamServerLoad::survivesClientsLeavingMidBody_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("reset") << true;
    QTest::newRow("plain close") << false;
}

void TestStreamServerLoad::survivesClientsLeavingMidBody()
{
    QFETCH(bool, reset);
    // Far larger than the socket buffers, so the server is still sending when the
    // client goes away.
    const QString big = root() + u"/KEY/big.m4s"_s;
    if (!QFile::exists(big))
        QVERIFY(writeFile(big, pattern(48 << 20, 4)));
    const QByteArray s = "/" + m_server->secret().toUtf8() + "/KEY/";
    for (int i = 0; i < 5; ++i) {
        const int fd = connectTo(m_port);
        QVERIFY(fd >= 0);
        const QByteArray request = get(s + "big.m4s");
        QCOMPARE(::send(fd, request.constData(), request.size(), MSG_NOSIGNAL), request.size());
        char buffer[65536];
        QVERIFY(::recv(fd, buffer, sizeof buffer, MSG_WAITALL) > 0);
        if (reset) {
            const linger abort {1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(fd);
    }
    QCOMPARE(exchange(m_port, {get(s + "seg0.m4s")}), ok(segmentType, segment));
}

void TestStreamServerLoad::concurrentClientsGetTheirOwnBytes()
{
    // Sixteen clients at once, each asking for its own large slice of one file,
    // so that the server interleaves many unfinished replies.
    const QString big = root() + u"/KEY/big.m4s"_s;
    if (!QFile::exists(big))
        QVERIFY(writeFile(big, pattern(48 << 20, 4)));
    QFile file(big);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    const QByteArray target = "/" + m_server->secret().toUtf8() + "/KEY/big.m4s";

    constexpr int clients = 16;
    std::vector<QByteArray> replies(clients), expected(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        const int start = i * 2'900'000 + i;
        const int end = start + 5'000'000 + i * 1013;
        expected[i] = partial(segmentType, whole, start, end);
        const QByteArray request = ranged(target, QByteArray::number(start) + '-' + QByteArray::number(end));
        threads.emplace_back([this, i, request, &replies] { replies[i] = exchange(m_port, {request}); });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 0; i < clients; ++i) {
        QCOMPARE(replies[i].size(), expected[i].size());
        QVERIFY2(replies[i] == expected[i], qPrintable(QString::number(i)));
    }
}

void TestStreamServerLoad::folderSwappedForLinkServesNothingOutside()
{
    // RACE/now is a folder, then (swapped atomically, over and over) a link to a
    // folder outside the root holding a file of the same name. Deep, so that a
    // check of the whole path takes long enough for the swap to fall into it.
    const QString race = root() + u"/RACE"_s;
    const QString deep = u"/a/b/c/d/e/f/g/h/i/j/k/l/clip.m4s"_s;
    const QByteArray inside = "inside the root\n";
    QVERIFY(writeFile(race + u"/now"_s + deep, inside));
    QVERIFY(writeFile(m_dir.path() + u"/outside-race"_s + deep, outside));
    QVERIFY(::symlink("../../outside-race", QFile::encodeName(race + u"/other"_s).constData()) == 0);
    const QByteArray now = QFile::encodeName(race + u"/now"_s);
    const QByteArray other = QFile::encodeName(race + u"/other"_s);

    std::atomic<bool> stop = false;
    std::atomic<int> swaps = 0;
    std::thread swapper([&] {
        while (!stop) {
            if (::renameat2(AT_FDCWD, now.constData(), AT_FDCWD, other.constData(), RENAME_EXCHANGE) != 0)
                return;
            ++swaps;
        }
    });
    const QByteArray request = get("/" + m_server->secret().toUtf8() + "/RACE/now" + deep.toUtf8());
    std::atomic<int> served = 0, refused = 0, leaked = 0, other_ = 0;
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                const QByteArray reply = exchange(m_port, {request});
                if (reply == ok(segmentType, inside))
                    ++served;
                else if (reply == notFound)
                    ++refused;
                else if (reply.endsWith(outside))
                    ++leaked;
                else
                    ++other_;
            }
        });
    }
    for (std::thread &client : clients)
        client.join();
    stop = true;
    swapper.join();
    const QString counts = u"served %1, refused %2, outside %3, other %4, swaps %5"_s.arg(served)
                               .arg(refused)
                               .arg(leaked.load())
                               .arg(other_.load())
                               .arg(swaps.load());
    qInfo("%s", qPrintable(counts));
    QVERIFY2(swaps > 100, qPrintable(counts));
    QVERIFY2(leaked == 0, qPrintable(counts));
    QVERIFY2(other_ == 0, qPrintable(counts));
    // Both states were met.
    QVERIFY2(served > 0 && refused > 0, qPrintable(counts));
}

void TestStreamServerLoad::slowHeadsGiveWayToARealRequest()
{
    // 1,200 clients that send a head a byte at a time hold more than every slot;
    // heads never time out here, so only making room for the real request lets
    // it through. A reply already under way keeps its slot.
    raiseFileLimit();
    LocalStreamServer server(root(), StreamServerLimits {768, 600000});
    QVERIFY(server.url(root() + u"/KEY/seg0.m4s"_s).has_value());
    const quint16 port = server.port();
    const QString big = root() + u"/KEY/big.m4s"_s;
    if (!QFile::exists(big))
        QVERIFY(writeFile(big, pattern(48 << 20, 4)));
    const QByteArray s = "/" + server.secret().toUtf8() + "/KEY/";

    const int reader = connectTo(port);
    QVERIFY(reader >= 0);
    const QByteArray request = get(s + "big.m4s");
    QCOMPARE(::send(reader, request.constData(), request.size(), MSG_NOSIGNAL), request.size());
    char buffer[65536];
    qint64 received = ::recv(reader, buffer, sizeof buffer, MSG_WAITALL);
    QVERIFY(received > 0);

    std::vector<int> flood;
    const QByteArray head = get(s + "seg0.m4s");
    for (int i = 0; i < 1200; ++i) {
        const int fd = connectTo(port);
        QVERIFY2(fd >= 0, qPrintable(QString::number(i)));
        flood.push_back(fd);
        ::send(fd, head.constData(), 1, MSG_NOSIGNAL);
    }
    for (int fd : flood)
        ::send(fd, head.constData() + 1, 1, MSG_NOSIGNAL);

    QCOMPARE(exchange(port, {get(s + "seg0.m4s")}), ok(segmentType, segment));
    // The ones waiting longest gave way; the newest are still held.
    QVERIFY(closedByPeer(flood.front()));
    QVERIFY(!closedByPeer(flood.back()));
    for (int fd : flood)
        ::close(fd);

    for (qint64 n; (n = ::recv(reader, buffer, sizeof buffer, 0)) > 0;)
        received += n;
    ::close(reader);
    QCOMPARE(received, qint64(ok(segmentType, QByteArray(48 << 20, 0), false).size() + (48 << 20)));
}

QTEST_GUILESS_MAIN(TestStreamServerLoad)
#include "tst_streamserverload.moc"
