/*
 * Checks that SingleInstance lets one process own a local socket and serve requests, while later
 * launches hand theirs over and exit. The test binary doubles as a launch: main calls runInstance
 * when the first argument is "--instance". launch() starts copies of this executable under
 * QProcess and reads the role and requests they print on standard output. init gives each test a
 * fresh temporary folder, and cleanup kills and frees every launched process. Some tests play the
 * running instance inside this process. Others use QLockFile, QLocalServer or a raw QLocalSocket
 * to impersonate a lock holder or a client and reach cases a real instance does not produce.
 */
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QLocalServer>
#include <QLockFile>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// Run as "--instance SOCKET KIND [FILES…]" this program is one launch: it prints
// "primary" and then each request it receives (quitting on a file named "quit",
// busy for seven seconds on one named "slow", then "rested"), or "handed over" when
// another instance took its request.
static int runInstance(const QStringList &args)
{
    using Kind = SingleInstance::Request::Kind;
    // The second argument picks the kind: "open" and "convert" map to their kinds, and anything
    // else, including no argument, is a reopen.
    SingleInstance::Request request;
    request.kind = args.value(1) == QLatin1String("open") ? Kind::open
        : args.value(1) == QLatin1String("convert")       ? Kind::convert
                                                          : Kind::reopen;
    // Every argument after the kind becomes a local file URL; with none the request carries no
    // files.
    for (const QString &file : args.mid(2))
        request.files << QUrl::fromLocalFile(file);
    SingleInstance instance(args.value(0));
    // Only the primary role goes on to serve. Every other role prints its name and exits at once
    // with its own code (0, 3 or 4), which the tests read back.
    switch (instance.start(request)) {
    case SingleInstance::Role::handedOver:
        std::puts("handed over");
        return 0;
    case SingleInstance::Role::alone:
        std::puts("alone");
        return 3;
    case SingleInstance::Role::failed:
        std::puts("failed");
        return 4;
    case SingleInstance::Role::primary:
        break;
    }
    // Flushed before the event loop starts, so a parent polling canReadLine sees it while this
    // process keeps running.
    std::puts("primary");
    std::fflush(stdout);
    QObject::connect(&instance, &SingleInstance::received, [](const SingleInstance::Request &r) {
        QStringList names;
        for (const QUrl &url : r.files)
            names << url.fileName();
        // The kind prints as its integer, so "received 0 quit" is an open request carrying a file
        // named quit, as the tests expect.
        std::printf("received %d %s\n", int(r.kind), qPrintable(names.join(QLatin1Char(','))));
        std::fflush(stdout);
        if (names.contains(QStringLiteral("quit")))
            QCoreApplication::quit();
        if (names.contains(QStringLiteral("slow"))) {
            // The sleep runs inside the slot and blocks this process's event loop for the whole
            // seven seconds, so nothing else is handled until "rested" is printed.
            QThread::sleep(7);  // longer than a launch waits for the answer
            std::puts("rested");
            std::fflush(stdout);
        }
    });
    return QCoreApplication::exec();
}

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultSocketPath();
    void fallbackFolderMustBePrivate_data();
    void fallbackFolderMustBePrivate();
    void handover_data();
    void handover();
    void twoAtOnceLeaveOneRunning();
    void staleLockAndSocketAreTakenOver();
    void garbageIsRefusedAndServerLivesOn();
    void busyInstanceGetsTheRequestOnce();
    void silentInstanceIsToldOnce();
    void sameRequestTwiceIsActedOnOnce();

private:
    // The socket lives in the per-test temporary folder, so a run never meets another instance's
    // socket.
    QString socket() const { return m_dir->filePath(QStringLiteral("test.socket")); }
    QProcess *launch(const QStringList &args);
    // Recreated in init, so each test starts in an empty folder with no lock or socket left by the
    // one before.
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QProcess *> m_processes;
};

void TestSingleInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

// Processes still running at the end, such as a primary left after a failed check, are killed and
// waited for before deletion, so none outlives its test.
void TestSingleInstance::cleanup()
{
    for (QProcess *p : std::as_const(m_processes)) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
        delete p;
    }
    m_processes.clear();
}

// Runs this same executable with "--instance", the test socket and the given kind and files.
// m_processes owns the process until cleanup.
QProcess *TestSingleInstance::launch(const QStringList &args)
{
    auto *process = new QProcess;
    m_processes << process;
    process->start(QCoreApplication::applicationFilePath(), QStringList {"--instance", socket()} + args);
    return process;
}

void TestSingleInstance::defaultSocketPath()
{
    // The variable is restored straight after the call so later tests see the original value; the
    // result must be the fixed socket name inside the given runtime folder.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", m_dir->path().toUtf8());
    const QString path = SingleInstance::defaultSocketPath();
    qputenv("XDG_RUNTIME_DIR", saved);
    QCOMPARE(path, m_dir->filePath(QStringLiteral("com.zentrova.media.socket")));
}

void TestSingleInstance::fallbackFolderMustBePrivate_data()
{
    QTest::addColumn<int>("permissions");  // of a folder already there; 0: none there
    QTest::addColumn<bool>("ours");
    QTest::addColumn<bool>("usable");
    QTest::newRow("made fresh") << 0 << true << true;
    QTest::newRow("ours, private") << 0700 << true << true;
    QTest::newRow("ours, open to all: closed again") << 0777 << true << true;
    // Only this row needs root: the folder is given to a different owner, and defaultSocketPath
    // must then return an empty path.
    QTest::newRow("another user's") << 0777 << false << false;
}

// Without $XDG_RUNTIME_DIR the socket goes into a folder of ours under $TMPDIR.
void TestSingleInstance::fallbackFolderMustBePrivate()
{
    QFETCH(int, permissions);
    QFETCH(bool, ours);
    QFETCH(bool, usable);
    if (!ours && geteuid() != 0)
        QSKIP("only root can give a folder to another user");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", m_dir->path().toUtf8());
    // The expected fallback folder: a fixed prefix plus the real user id, under TMPDIR, which is
    // pointed here at the test's folder.
    const QString folder = m_dir->filePath(QStringLiteral("zentrova-media-%1").arg(getuid()));
    // A permissions value of 0 leaves the folder absent, so defaultSocketPath has to create it
    // itself.
    if (permissions) {
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(permissions)) == 0);
        if (!ours)
            QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
    }
    const QString path = SingleInstance::defaultSocketPath();
    // Both variables are restored before any check can return early, and TMPDIR is unset again if
    // it was empty, so a failing row does not leak the test folder into later tests.
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("TMPDIR", savedTmp);
    if (savedTmp.isEmpty())
        qunsetenv("TMPDIR");
    // A usable folder, even one found at 0777, must end without read access for group and others.
    // For the foreign folder, start on the empty path must give alone.
    QCOMPARE(path, usable ? folder + QStringLiteral("/com.zentrova.media.socket") : QString());
    if (usable)
        QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    else
        QCOMPARE(SingleInstance(path).start({}), SingleInstance::Role::alone);
}

void TestSingleInstance::handover_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("expectedKind");
    using Kind = SingleInstance::Request::Kind;
    QTest::newRow("files open") << "open" << QStringList {"/m/a.mkv", "/m/b c.mp3"} << int(Kind::open);
    QTest::newRow("convert") << "convert" << QStringList {"/m/x.docx"} << int(Kind::convert);
    QTest::newRow("nothing is a reopen") << "reopen" << QStringList {} << int(Kind::reopen);
}

// This process is the running instance; a second launch hands over and exits.
void TestSingleInstance::handover()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, files);
    QFETCH(int, expectedKind);

    // This process becomes primary by starting with an empty request; the second launch then finds
    // it there and sends its request over the socket.
    SingleInstance primary(socket());
    QCOMPARE(primary.start({}), SingleInstance::Role::primary);
    QSignalSpy spy(&primary, &SingleInstance::received);
    QProcess *second = launch(QStringList {kind} + files);
    QVERIFY(spy.wait(30000));
    // The answer goes out before the request is acted on: the launch may be gone already.
    QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 30000);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(second->readAllStandardOutput(), QByteArray("handed over\n"));

    // The spy holds the request as a QVariant and it is converted back. Its files must equal URLs
    // built from the same paths, so "/m/b c.mp3" must keep its space across the trip.
    const auto request = spy.at(0).at(0).value<SingleInstance::Request>();
    QCOMPARE(int(request.kind), expectedKind);
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    QCOMPARE(request.files, urls);
}

void TestSingleInstance::twoAtOnceLeaveOneRunning()
{
    // Two launches start together and race for the socket; only one may end up serving.
    QProcess *a = launch({"open", "/m/from-a.mp4"});
    QProcess *b = launch({"open", "/m/from-b.mp4"});
    // The one that hands over ends by itself; then a third launch stops the primary.
    QVERIFY(a->waitForStarted() && b->waitForStarted());
    QProcess *ended = nullptr;
    QProcess *running = nullptr;
    // Whichever stops first is the one that handed over; exit code 0 and "handed over" tell it
    // apart from a primary that crashed.
    QTRY_VERIFY_WITH_TIMEOUT(a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning, 30000);
    ended = a->state() == QProcess::NotRunning ? a : b;
    running = ended == a ? b : a;
    QCOMPARE(ended->exitCode(), 0);
    QCOMPARE(ended->readAllStandardOutput(), QByteArray("handed over\n"));
    QCOMPARE(running->state(), QProcess::Running);

    // A third launch sends a file named quit, which makes the primary print it and then leave its
    // event loop.
    QProcess *third = launch({"open", "/m/quit"});
    QVERIFY(third->waitForFinished(30000));
    QCOMPARE(third->readAllStandardOutput(), QByteArray("handed over\n"));
    QVERIFY(running->waitForFinished(30000));
    // The primary must have received the file of the launch that ended, then quit, each after its
    // "primary" line.
    const QString other = ended == a ? QStringLiteral("from-a.mp4") : QStringLiteral("from-b.mp4");
    QCOMPARE(QString::fromUtf8(running->readAllStandardOutput()),
             QStringLiteral("primary\nreceived 0 %1\nreceived 0 quit\n").arg(other));
}

void TestSingleInstance::staleLockAndSocketAreTakenOver()
{
    // A process that has ended leaves its lock and a socket file behind.
    QProcess gone;
    // Running "true" yields the id of a process known to have ended, so the lock written below
    // names no live process.
    gone.start(QStringLiteral("true"));
    QVERIFY(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    QVERIFY(gone.waitForFinished());
    {
        QFile lock(socket() + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The lock file gets three lines: the ended process's id, an application name and this
        // host's name. An empty file at the socket path stands for a socket left behind.
        lock.write(QByteArray::number(deadPid) + "\ntst_singleinstance\n" + QSysInfo::machineHostName().toUtf8()
                   + "\n");
        QFile leftover(socket());
        QVERIFY(leftover.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(socket());
    // Within 5000 ms start must see through the stale lock and the leftover file and become
    // primary.
    QCOMPARE(instance.start({}, 5000), SingleInstance::Role::primary);
}

void TestSingleInstance::garbageIsRefusedAndServerLivesOn()
{
    SingleInstance primary(socket());
    QCOMPARE(primary.start({}), SingleInstance::Role::primary);
    QSignalSpy received(&primary, &SingleInstance::received);

    // A raw client writes a line that is not an encoded request.
    QLocalSocket client;
    client.connectToServer(socket());
    QVERIFY(client.waitForConnected(5000));
    client.write("rm -rf /\n");
    QSignalSpy answered(&client, &QLocalSocket::readyRead);
    QVERIFY(answered.wait(30000));
    // The server answers "error" and emits nothing. The real launch that follows shows it still
    // accepts and serves connections.
    QCOMPARE(client.readAll(), QByteArray("error\n"));
    QCOMPARE(received.count(), 0);

    QProcess *next = launch({"reopen"});
    QVERIFY(received.wait(30000));
    QTRY_VERIFY_WITH_TIMEOUT(next->state() == QProcess::NotRunning, 30000);
    QCOMPARE(next->exitCode(), 0);
}

// The running instance is busy longer than a launch waits: it still acts once.
void TestSingleInstance::busyInstanceGetsTheRequestOnce()
{
    // The primary's "primary" line is read before the second launch starts, so the roles cannot
    // swap.
    QProcess *primary = launch({"reopen"});
    QTRY_VERIFY_WITH_TIMEOUT(primary->canReadLine(), 30000);
    QCOMPARE(primary->readLine(), QByteArray("primary\n"));
    // "slow" keeps the primary busy for seven seconds; the second launch must still print "handed
    // over" and exit 0.
    QProcess *second = launch({"open", "/m/slow"});
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->readAllStandardOutput(), QByteArray("handed over\n"));
    QCOMPARE(second->exitCode(), 0);
    QByteArray said;
    // readAllStandardOutput drains the buffer, so output is accumulated across polls and again
    // below; the final comparison needs all of it.
    QTRY_VERIFY_WITH_TIMEOUT((said += primary->readAllStandardOutput()).contains("rested\n"), 30000);
    QProcess *third = launch({"open", "/m/quit"});
    QVERIFY(third->waitForFinished(30000));
    QCOMPARE(third->exitCode(), 0);
    QVERIFY(primary->waitForFinished(30000));
    said += primary->readAllStandardOutput();
    // "received 0 slow" must appear exactly once, although its launch stopped waiting before the
    // request was acted on.
    QCOMPARE(said, QByteArray("received 0 slow\nrested\nreceived 0 quit\n"));
}

// An instance holds the lock and reads, but never answers: the launch sends once,
// then gives up saying so.
void TestSingleInstance::silentInstanceIsToldOnce()
{
    // The test takes the lock and the socket path itself and reads without ever writing back, to
    // play an instance that does not answer.
    QLockFile lock(socket() + QStringLiteral(".lock"));
    QVERIFY(lock.tryLock(0));
    QLocalServer server;
    QVERIFY(server.listen(socket()));
    QList<QLocalSocket *> clients;
    QByteArray heard;
    // Every pending connection is drained in the loop. Each client is kept in the list, and
    // whatever it sends is appended to heard as it arrives.
    connect(&server, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket *client = server.nextPendingConnection()) {
            clients << client;
            connect(client, &QLocalSocket::readyRead, this, [&heard, client] { heard += client->readAll(); });
        }
    });
    QProcess *second = launch({"open", "/m/a.mkv"});
    QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 30000);
    QCOMPARE(second->readAllStandardOutput(), QByteArray("failed\n"));
    // One newline means the launch wrote one encoded request and did not resend it; the decoded
    // request must carry a non-empty id.
    QCOMPARE(heard.count('\n'), 1);
    const auto request = SingleInstance::Request::decode(heard);
    QVERIFY(request);
    QCOMPARE(request->files, QList<QUrl> {QUrl::fromLocalFile(QStringLiteral("/m/a.mkv"))});
    QVERIFY(!request->id.isEmpty());
}

void TestSingleInstance::sameRequestTwiceIsActedOnOnce()
{
    SingleInstance primary(socket());
    QCOMPARE(primary.start({}), SingleInstance::Role::primary);
    QSignalSpy received(&primary, &SingleInstance::received);
    SingleInstance::Request request;
    request.kind = SingleInstance::Request::Kind::open;
    request.files = {QUrl::fromLocalFile(QStringLiteral("/m/a.mkv"))};
    request.id = QStringLiteral("launch-1");
    SingleInstance::Request other = request;
    other.id = QStringLiteral("launch-2");
    // The same request goes out twice with one id, then once with another id. Every connection is
    // answered "ok", but received must fire just twice, once per id.
    for (const SingleInstance::Request &sent : {request, request, other}) {
        QLocalSocket client;
        client.connectToServer(socket());
        QVERIFY(client.waitForConnected(5000));
        client.write(sent.encode());
        QTRY_VERIFY(client.canReadLine());
        QCOMPARE(client.readLine(), QByteArray("ok\n"));  // each is answered
    }
    QTRY_COMPARE(received.count(), 2);
    // A further wait after reaching two shows that a third emission was not merely late.
    QTest::qWait(100);
    QCOMPARE(received.count(), 2);
    QCOMPARE(received.at(0).at(0).value<SingleInstance::Request>(), request);
    QCOMPARE(received.at(1).at(0).value<SingleInstance::Request>(), other);
}

int main(int argc, char *argv[])
{
    // The application object is built first so arguments() can be read; with "--instance" the
    // executable acts as a launch instead of running the suite.
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--instance"))
        return runInstance(app.arguments().mid(2));
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
