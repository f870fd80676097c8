// The engine against loopback servers: a stream refused at first, one refused for
// good, one that never gives enough to show anything, and seeks faster than a
// stream settles.
#include "playback/PlayerAudioEffects.h"
#include "playback/PlayerEngine.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Serves the files of one folder over HTTP/1.0, answering 404 to the first
// `refusals` requests, the way a reader meets a stream it is too early for.
class FlakyServer : public QObject
{
public:
    FlakyServer(const QString &folder, int refusals) : m_folder(folder), m_refusals(refusals)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QUrl url(const QString &name) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(name));
    }
    int requests() const { return m_requests; }

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &head = m_heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        const QByteArray path = head.split(' ').value(1);
        m_heads.remove(socket);
        QFile file(m_folder + QString::fromUtf8(path));
        if (++m_requests <= m_refusals || path.contains("..") || !file.open(QIODevice::ReadOnly)) {
            socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        } else {
            const QByteArray body = file.readAll();
            socket->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QString m_folder;
    int m_refusals;
    int m_requests = 0;
    QHash<QTcpSocket *, QByteArray> m_heads;
};

}  // namespace

class TestPlayerStreams : public QObject
{
    Q_OBJECT

    TestSupport::TempHome m_home;  // the log goes here
    QTemporaryDir m_dir;

    static std::unique_ptr<PlayerEngine> makeEngine()
    {
        auto engine = std::make_unique<PlayerEngine>(std::make_shared<PlayerAudioEffects>());
        engine->setAudioSinkFactory("fakesink");
        return engine;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath("long"));
        QVERIFY(!TestSupport::makeMedia(m_dir.path() + "/long/index.m3u8",
                                        {"-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=size=160x120:rate=10:d=20",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=d=20",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "ultrafast",
                                         "-g",
                                         "10",
                                         "-c:a",
                                         "aac",
                                         "-f",
                                         "hls",
                                         "-hls_time",
                                         "2",
                                         "-hls_segment_type",
                                         "fmp4",
                                         "-hls_playlist_type",
                                         "event"})
                     .isEmpty());
    }

    // Seeks and speed changes fired faster than the reader settles (a held arrow
    // key, a dragged bar): each newer one replaces the one waiting, the earlier
    // ones report unfinished, and the stream plays on from the last.
    void seeksInQuickSuccessionOnAStream()
    {
        FlakyServer server(m_dir.path() + "/long", 0);
        QVERIFY(server.listen());
        auto engine = makeEngine();
        engine->open(server.url("index.m3u8"));
        QTRY_VERIFY_WITH_TIMEOUT(engine->isReady(), 20000);
        engine->setRate(1);
        QList<bool> results;
        for (int i = 0; i < 12; ++i) {
            engine->seek(1 + i, 0, 0, [&results](bool finished) { results << finished; });
            engine->setRate(i % 2 ? 1.f : 1.5f);
        }
        engine->playFrom(14, 1.f);
        QCOMPARE(engine->position(), 14.0);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 12, 20000);
        QCOMPARE(results.count(true), 0);  // every one of them was overtaken
        QTRY_VERIFY_WITH_TIMEOUT(engine->isPlaying() && engine->position() > 14.5, 20000);
        QVERIFY2(engine->position() < 19, qPrintable(QString::number(engine->position())));
        QCOMPARE(engine->status(), PlayerEngine::Status::Ready);

        bool last = false;
        engine->seek(3, 0, 0, [&last](bool finished) { last = finished; });
        QTRY_VERIFY_WITH_TIMEOUT(last, 20000);
        QVERIFY2(engine->position() >= 3 && engine->position() < 6, qPrintable(QString::number(engine->position())));
    }

    // A stream the server refuses a few times in a row (a playlist or segment asked
    // for too early) still plays; one refused for good fails in plain words. The
    // stream has several segments: GStreamer 1.22's reader also fails, by timing, on
    // a finished playlist of one segment, which would blur what is counted here.
    void streamRefusedAtFirst_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<bool>("plays");
        QTest::newRow("refused five times") << 5 << true;
        QTest::newRow("refused for good") << 1000 << false;
    }
    void streamRefusedAtFirst()
    {
        QFETCH(int, refusals);
        QFETCH(bool, plays);
        FlakyServer server(m_dir.path() + "/long", refusals);
        QVERIFY(server.listen());
        auto engine = makeEngine();
        engine->open(server.url("index.m3u8"));
        QTRY_VERIFY_WITH_TIMEOUT(engine->status() != PlayerEngine::Status::Loading, 40000);
        if (plays) {
            QCOMPARE(engine->status(), PlayerEngine::Status::Ready);
            QVERIFY(engine->hasVideo());
        } else {
            QCOMPARE(engine->status(), PlayerEngine::Status::Failed);
            QCOMPARE(engine->errorString(), QStringLiteral("This item couldn't be found."));
            QVERIFY(server.requests() < 20);  // gave up, did not hammer
        }
    }

    // A source that answers but never gives enough to show anything: the engine
    // starts the item over a few times, then fails instead of loading for ever.
    void aLoadThatNeverPrerollsStartsOverThenFails()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> clients;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 100000000\r\n\r\n");
                clients << socket;
            }
        });
        QTimer drip;  // a byte now and then keeps the connection from timing out
        connect(&drip, &QTimer::timeout, this, [&] {
            for (QTcpSocket *socket : std::as_const(clients))
                socket->write("\0", 1);
        });
        drip.start(500);
        auto engine = makeEngine();
        engine->open(QUrl(QStringLiteral("http://127.0.0.1:%1/slow.mp4").arg(server.serverPort())));
        QSignalSpy errors(engine.get(), &PlayerEngine::errorOccurred);
        QTRY_VERIFY_WITH_TIMEOUT(clients.size() >= 2, 20000);
        QCOMPARE(engine->status(), PlayerEngine::Status::Loading);
        QTRY_COMPARE_WITH_TIMEOUT(engine->status(), PlayerEngine::Status::Failed, 40000);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(engine->errorString(), QStringLiteral("This item couldn't be played."));
        QCOMPARE(clients.size(), 3);  // the first try and two fresh starts
        engine->close();
    }
};

QTEST_MAIN(TestPlayerStreams)
#include "tst_playerstreams.moc"
