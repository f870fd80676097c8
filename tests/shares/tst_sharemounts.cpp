// GIO's headers use "signals" as a field name: include them before Qt's macros.
#include <gio/gio.h>

#include "ShareServers.h"
#include "StoreFixture.h"

#include "platform/GioShareMounts.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using Kind = NetworkShares::Kind;
using Server = NetworkShares::Server;
using State = NetworkShares::State;

namespace {
// Account for both FTP servers. The closed server accepts only this login, and the open one also
// admits guests; the password carries a non-ASCII letter through the mount.
const QString user = u"anna"_s;
const QString password = u"ftp-pässword-1"_s;
// Written to hello.txt and copied to Media/Movies/movie.txt in initTestCase; every read through a
// mount must return exactly these bytes.
const QByteArray content = "hello through the share\n";
}  // namespace

// GVfs with its FUSE daemon on a private bus, mounting FTP shares from pyftpdlib
// servers on loopback: one that lets guests in, one that wants a user.
class TestShareMounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void errorCodes_data();
    void errorCodes();
    void mountOutcomes_data();
    void mountOutcomes();
    void silentServerTimesOut();
    void overlappingMountsAnswerEach();
    void storeConnectsReadsAndDisconnects();
    void reconnectsAtLaunch();
    void storeMessages_data();
    void storeMessages();
    void unmountFromOutsideMakesIdle();
    void startFolder_data();
    void startFolder();
    void stalledFolderLeavesMainThreadFree();
    void refusedPortEachKind_data();
    void refusedPortEachKind();

private:
    // Starts a mount and spins the event loop until its callback runs; gives code -999 with an
    // empty mount point when no answer comes within 60 s, a value no table row expects, so a hang
    // fails the comparison.
    ShareMounts::Outcome mountAndWait(GioShareMounts &mounts, const QUrl &url, const QString &name,
                                      const std::optional<QString> &secret);
    // Gives no value once the share is gone, the error text otherwise, and "no answer" when the
    // callback never runs within 30 s.
    std::optional<QString> unmountAndWait(GioShareMounts &mounts, const QString &point);

    // Home for logs and the stores' settings files; m_root is the folder both FTP servers serve.
    TestSupport::TempHome m_home;
    QTemporaryDir m_root;
    ShareServers::Gvfs m_gvfs;
    // m_open admits guests and m_closed wants the user, set by the boolean passed to start in
    // initTestCase.
    ShareServers::FtpServer m_open, m_closed;
};

void TestShareMounts::initTestCase()
{
    // The files go in before the servers start on m_root, so every test finds hello.txt and
    // Media/Movies in place.
    QFile file(m_root.path() + u"/hello.txt"_s);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    // Media/Movies is the start folder startFolder opens; Media/Series is left absent for its
    // failing rows.
    QVERIFY(QDir(m_root.path()).mkpath(u"Media/Movies"_s));
    QVERIFY(QFile::copy(file.fileName(), m_root.path() + u"/Media/Movies/movie.txt"_s));
    QVERIFY2(m_gvfs.start(), "gvfsd and gvfsd-fuse did not start");
    // The fourth argument lets guests in on m_open; m_closed gets false and the same user and
    // password.
    QVERIFY(m_open.start(m_root.path(), user, password, true, m_home.path() + u"/ftp-open.log"_s));
    QVERIFY(m_closed.start(m_root.path(), user, password, false, m_home.path() + u"/ftp-closed.log"_s));
}

ShareMounts::Outcome TestShareMounts::mountAndWait(GioShareMounts &mounts, const QUrl &url, const QString &name,
                                                   const std::optional<QString> &secret)
{
    // Stays empty until the mount callback runs; qWaitFor processes events while it polls, which
    // lets the answer arrive on this thread.
    std::optional<ShareMounts::Outcome> result;
    mounts.mount(url, name, secret, [&](const ShareMounts::Outcome &outcome) { result = outcome; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 60000))
        return {-999, {}};
    return *result;
}

// gvfsd-fuse may hold a file just read for a moment, and GVfs then calls the share
// busy: asked again a little later, as a user would, it goes.
std::optional<QString> TestShareMounts::unmountAndWait(GioShareMounts &mounts, const QString &point)
{
    std::optional<QString> error;
    // At most five tries, 500 ms apart. For example, "busy", then "busy", then no error returns no
    // value on the third try.
    for (int attempt = 0; attempt < 5; ++attempt) {
        bool done = false;
        mounts.unmount(point, [&](const std::optional<QString> &e) {
            error = e;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 30000))
            return u"no answer"_s;
        // Only errors that mention "busy" (in any case) or "aborted" (exact case) are tried again;
        // success and any other error return at once.
        if (!error || !(error->contains(u"busy"_s, Qt::CaseInsensitive) || error->contains(u"aborted"_s)))
            return error;
        QTest::qWait(500);
    }
    // Five busy answers in a row return the last of them.
    return error;
}

// Pins the number codeForError gives for each GIO error, with no servers involved. The refused
// column changes the result for G_IO_ERROR_FAILED_HANDLED only.
void TestShareMounts::errorCodes_data()
{
    QTest::addColumn<int>("gio");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("code");
    QTest::newRow("permission denied") << int(G_IO_ERROR_PERMISSION_DENIED) << false << 13;
    QTest::newRow("not found") << int(G_IO_ERROR_NOT_FOUND) << false << 2;
    // Host not found and timed out both give 60, so callers see one code for either.
    QTest::newRow("host not found") << int(G_IO_ERROR_HOST_NOT_FOUND) << false << 60;
    QTest::newRow("timed out") << int(G_IO_ERROR_TIMED_OUT) << false << 60;
    QTest::newRow("host unreachable") << int(G_IO_ERROR_HOST_UNREACHABLE) << false << 65;
    QTest::newRow("network unreachable") << int(G_IO_ERROR_NETWORK_UNREACHABLE) << false << 51;
    QTest::newRow("connection refused") << int(G_IO_ERROR_CONNECTION_REFUSED) << false << 61;
    QTest::newRow("already mounted") << int(G_IO_ERROR_ALREADY_MOUNTED) << false << 17;
    QTest::newRow("not supported") << int(G_IO_ERROR_NOT_SUPPORTED) << false << 45;
    QTest::newRow("cancelled") << int(G_IO_ERROR_CANCELLED) << false << -128;
    QTest::newRow("failed handled") << int(G_IO_ERROR_FAILED_HANDLED) << false << -128;
    // The same GIO error as the row above gives 13, the code of a refused login, when refused is
    // true; otherwise it gives -128, like a cancel.
    QTest::newRow("second password question") << int(G_IO_ERROR_FAILED_HANDLED) << true << 13;
    QTest::newRow("other failure") << int(G_IO_ERROR_FAILED) << false << 1000;
    // Codes with no row of their own are expected as 1000 plus the GIO code, so this row follows
    // G_IO_ERROR_INVALID_ARGUMENT's value in GIO's enum.
    QTest::newRow("invalid argument") << int(G_IO_ERROR_INVALID_ARGUMENT) << false
                                      << 1000 + G_IO_ERROR_INVALID_ARGUMENT;
}

void TestShareMounts::errorCodes()
{
    QFETCH(int, gio);
    QFETCH(bool, refused);
    QFETCH(int, code);
    QCOMPARE(GioShareMounts::codeForError(gio, refused), code);
}

// Codes expected here: 0 for a mount, 13 for a login the server turns down, 61 for a port where
// nothing listens.
void TestShareMounts::mountOutcomes_data()
{
    QTest::addColumn<QString>("server");  // "open", "closed" or "refused"
    QTest::addColumn<QString>("name");
    // "-" stands for no password at all, as distinct from an empty one; on the open server both
    // get a guest in.
    QTest::addColumn<QString>("secret");  // "-": none
    QTest::addColumn<int>("code");

    QTest::newRow("guest where guests may") << u"open"_s << u""_s << u"-"_s << 0;
    QTest::newRow("guest with empty password") << u"open"_s << u""_s << u""_s << 0;
    QTest::newRow("user and password") << u"closed"_s << user << password << 0;
    QTest::newRow("wrong password") << u"closed"_s << user << u"wrong"_s << 13;
    QTest::newRow("unknown user") << u"closed"_s << u"nobody-here"_s << password << 13;
    QTest::newRow("guest where guests may not") << u"closed"_s << u""_s << u"-"_s << 13;
    QTest::newRow("refused port") << u"refused"_s << user << password << 61;
}

void TestShareMounts::mountOutcomes()
{
    QFETCH(QString, server);
    QFETCH(QString, name);
    QFETCH(QString, secret);
    QFETCH(int, code);
    // Any server value other than "open" starts on the closed server's port; "refused" then takes
    // a port from freePort instead.
    int port = server == u"open"_s ? m_open.port() : m_closed.port();
    if (server == u"refused"_s)
        port = ShareServers::freePort();
    GioShareMounts mounts;
    const QUrl url(u"ftp://127.0.0.1:%1/"_s.arg(port));
    // A "-" secret turns into std::nullopt, so mount is called with no password rather than an
    // empty string.
    const auto outcome = mountAndWait(mounts, url, name, secret == u"-"_s ? std::nullopt : std::optional(secret));
    QCOMPARE(outcome.code, code);
    // A failed mount must come back without a mount point.
    if (code != 0) {
        QVERIFY(outcome.mountPoint.isEmpty());
        return;
    }
    QVERIFY2(outcome.mountPoint.startsWith(m_gvfs.fuseRoot() + u"/ftp:host=127.0.0.1,port="_s),
             qPrintable(outcome.mountPoint));
    QFile file(outcome.mountPoint + u"/hello.txt"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    file.close();
    bool listed = false;
    // mounted() must list this mount with a remount URL on the same port, or a later remount would
    // reach another server.
    for (const auto &mounted : mounts.mounted())
        listed |= mounted.mountPoint == outcome.mountPoint && mounted.remountUrl.port() == port;
    QVERIFY(listed);
    // The spy exists before the unmount starts, so the signal cannot be missed.
    QSignalSpy gone(&mounts, &ShareMounts::unmounted);
    const std::optional<QString> unmountError = unmountAndWait(mounts, outcome.mountPoint);
    QVERIFY2(!unmountError, qPrintable(unmountError.value_or(QString())));
    // Exactly one unmounted signal, and its first argument is the mount point just removed.
    QVERIFY(QTest::qWaitFor([&] { return gone.count() == 1; }, 10000));
    QCOMPARE(gone.first().first().toString(), outcome.mountPoint);
}

// The silent QTcpServer accepts the connection but never sends a greeting, so only the time limit
// can end the mount; it must report 60, like a GIO timeout.
void TestShareMounts::silentServerTimesOut()
{
    // Takes the connection and never says a word.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    GioShareMounts mounts;
    // The limit is far below mountAndWait's 60 s wait, so the outcome comes from the limit and not
    // from the test giving up.
    mounts.setTimeLimit(2000);
    const auto outcome = mountAndWait(mounts, QUrl(u"ftp://127.0.0.1:%1/"_s.arg(silent.serverPort())), user, password);
    QCOMPARE(outcome.code, 60);
}

// Goes through NetworkServers as the application does: save, connect, read, connect again, then
// disconnect.
void TestShareMounts::storeConnectsReadsAndDisconnects()
{
    HomeStore<GioShareMounts> local(m_home);
    NetworkServers &store = local.store;
    // The last field is the connect-at-launch flag; here the closed server is reached with user
    // and password.
    const Server server {Server::newId(), u"Local FTP"_s, Kind::ftp, u"127.0.0.1"_s,
                         m_closed.port(), u""_s,          user,      true};
    // The password is saved with the server; connect takes it from the store, not from its own
    // arguments.
    store.save(server, password);

    bool finished = false;
    store.connect(server, [&] { finished = true; });
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 60000));
    const State first = store.state(server);
    QCOMPARE(first.phase, State::Phase::connected);
    QVERIFY(first.mountPoint);
    QFile file(*first.mountPoint + u"/hello.txt"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    file.close();

    // A second connect meets the share mounted already and finds its mount point.
    finished = false;
    store.connect(server, [&] { finished = true; });
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 60000));
    // Connecting an already mounted share must give the same state and the same mount point rather
    // than a second mount.
    QCOMPARE(store.state(server), first);
    QCOMPARE(store.existingMount(*NetworkServers::url(server)), first.mountPoint);

    store.disconnect(server);
    // disconnect does not finish on its own call; the state is polled until it is idle.
    QVERIFY(QTest::qWaitFor([&] { return store.state(server) == State::idle(); }, 30000));
    // Once unmounted, the file is no longer reachable under the old mount point.
    QVERIFY(!QFileInfo::exists(*first.mountPoint + u"/hello.txt"_s));
    QCOMPARE(store.existingMount(*NetworkServers::url(server)), std::nullopt);
}

// Flagged to connect when the application opens: a new store reads it back and
// mounts it, as at the next launch.
void TestShareMounts::reconnectsAtLaunch()
{
    // An empty user on the open server, so the launch reconnect logs in as a guest.
    const Server server {
        Server::newId(), u"FTP at launch"_s, Kind::ftp, u"127.0.0.1"_s, m_open.port(), u""_s, u""_s, true};
    checkReconnectsAtLaunch<GioShareMounts>(m_home, server, u"hello.txt"_s, content);
}

// The store turns mount codes into the messages a user reads; each row checks the exact wording.
void TestShareMounts::storeMessages_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << u"closed"_s << user << u"wrong"_s
                                    << u"The server didn't accept the user name or password."_s;
    QTest::newRow("guest where guests may not")
        << u"closed"_s << u""_s << u""_s << u"This server needs a user name and password."_s;
    QTest::newRow("refused port") << u"refused"_s << u""_s << u""_s
                                  << u"The server refused the connection. Is file sharing turned on, and is the "
                                     "port right?"_s;
}

void TestShareMounts::storeMessages()
{
    QFETCH(QString, server);
    QFETCH(QString, name);
    QFETCH(QString, secret);
    QFETCH(QString, message);
    HomeStore<GioShareMounts> local(m_home);
    NetworkServers &store = local.store;
    // Any server value other than "closed" gets a port where nothing listens.
    const int port = server == u"closed"_s ? m_closed.port() : ShareServers::freePort();
    const Server saved {Server::newId(), u"FTP"_s, Kind::ftp, u"127.0.0.1"_s, port, u""_s, name, false};
    // The secret is saved even when empty, so the guest row really sends no password.
    store.save(saved, secret);
    bool finished = false;
    store.connect(saved, [&] { finished = true; });
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 60000));
    QCOMPARE(store.state(saved), State::failed(message));
}

// The share is unmounted by a separate gio process; the store must notice it without being asked
// and drop to idle within 15 s.
void TestShareMounts::unmountFromOutsideMakesIdle()
{
    HomeStore<GioShareMounts> local(m_home);
    NetworkServers &store = local.store;
    const Server server {Server::newId(), u"Guest FTP"_s, Kind::ftp, u"127.0.0.1"_s,
                         m_open.port(),   u""_s,          u""_s,     false};
    store.save(server, std::nullopt);
    bool finished = false;
    store.connect(server, [&] { finished = true; });
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 60000));
    QCOMPARE(store.state(server).phase, State::Phase::connected);
    // Another program (the file manager) unmounts it.
    QByteArray out;
    // gio mount -u must exit with 0; its output is shown if the store never goes idle.
    QCOMPARE(TestSupport::run(u"gio"_s, {u"mount"_s, u"-u"_s, NetworkServers::url(server)->toString()}, &out, 30000),
             0);
    QVERIFY2(QTest::qWaitFor([&] { return store.state(server) == State::idle(); }, 15000), out.constData());
}

// Start folders are given in the server's path field; an empty message means a connection opened
// at that folder.
void TestShareMounts::startFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");  // empty: connected there
    const QString missing = u"That share or folder doesn't exist on the server."_s;
    QTest::newRow("sub-folder") << u"Media/Movies"_s << u""_s;
    // Leading and trailing slashes must lead to the same folder as "Media/Movies".
    QTest::newRow("sub-folder with slashes") << u"/Media/Movies/"_s << u""_s;
    QTest::newRow("missing folder") << u"Media/Series"_s << missing;
    // A path that names a file counts as missing, with the same message.
    QTest::newRow("a file, not a folder") << u"hello.txt"_s << missing;
}

void TestShareMounts::startFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    HomeStore<GioShareMounts> local(m_home);
    NetworkServers &store = local.store;
    const Server server {
        Server::newId(), u"FTP folder"_s, Kind::ftp, u"127.0.0.1"_s, m_closed.port(), path, user, false};
    store.save(server, password);
    bool finished = false;
    store.connect(server, [&] { finished = true; });
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 60000));
    const State state = store.state(server);
    if (!message.isEmpty()) {
        QCOMPARE(state, State::failed(message));
        // What was mounted only for the missing folder is gone again.
        QVERIFY(QTest::qWaitFor([&] { return local.mounts.mounted().isEmpty(); }, 10000));
        return;
    }
    // The share mounts at its root, and the state then points at the folder below it.
    const QString root = m_gvfs.fuseRoot() + u"/ftp:host=127.0.0.1,port=%1"_s.arg(m_closed.port());
    QCOMPARE(state, State::connected(root + u"/Media/Movies"_s));
    QFile file(*state.mountPoint + u"/movie.txt"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    file.close();
    // Disconnecting a share opened at a folder unmounts the share.
    QVERIFY2(disconnectAndWait(store, server), NetworkShares::toString(store.state(server)));
    QVERIFY(QTest::qWaitFor([&] { return local.mounts.mounted().isEmpty(); }, 10000));
}

// Stops gvfsd-fuse with SIGSTOP so every look into a FUSE folder blocks, then measures how long
// the main thread goes without running a 20 ms timer. A blocking call on this thread would show a
// gap of about the 4 s stall.
void TestShareMounts::stalledFolderLeavesMainThreadFree()
{
    HomeStore<GioShareMounts> local(m_home);
    NetworkServers &store = local.store;
    const Server server {Server::newId(), u"Stalled"_s, Kind::ftp, u"127.0.0.1"_s, m_open.port(), u""_s, u""_s, false};
    store.save(server, std::nullopt);

    // With gvfsd-fuse stopped, anything that looks at a share's folder waits until it
    // goes on again; a watchdog lets it go on after a while, whatever happens here.
    const pid_t fuse = pid_t(m_gvfs.fusePid());
    QVERIFY(fuse > 0 && ::kill(fuse, SIGSTOP) == 0);
    // Atomic because the watchdog thread writes it while the main thread polls it.
    std::atomic<bool> resumed = false;
    // Sends SIGCONT after 4 s whatever the test does meanwhile, so the FUSE daemon is never left
    // stopped.
    std::thread watchdog([&] {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        ::kill(fuse, SIGCONT);
        resumed = true;
    });
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestGap = 0;
    QTimer beat;
    // Each tick records the largest gap since the tick before, in ms of clock.
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    beat.start(20);
    bool finished = false;
    store.connect(server, [&] { finished = true; });
    // The result is kept and the thread joined before QVERIFY can return: leaving a joinable
    // std::thread to be destroyed calls std::terminate.
    const bool waited = QTest::qWaitFor([&] { return resumed.load(); }, 20000);
    watchdog.join();
    QVERIFY(waited);
    // With the daemon running again, the connect that waited during the stall must now finish.
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 30000));
    // Under 1000 ms: the main thread went on with events while the connect waited on FUSE.
    QVERIFY2(longestGap < 1000, qPrintable(u"the main thread stood still for %1 ms"_s.arg(longestGap)));
    QCOMPARE(store.state(server).phase, State::Phase::connected);
    store.disconnect(server);
    QVERIFY(QTest::qWaitFor([&] { return store.state(server) == State::idle(); }, 30000));
}

// Every kind, pointed at a port where nothing listens, must come back with the same refused
// message.
void TestShareMounts::refusedPortEachKind_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("path");
    // Kinds with no server here (AFP has none in Debian) still reach GVfs and come
    // back with the plain message.
    QTest::newRow("afp") << Kind::afp << u"Media"_s;
    QTest::newRow("webdav") << Kind::webdav << u"Media/Movies"_s;
    QTest::newRow("ftp") << Kind::ftp << u""_s;
}

void TestShareMounts::refusedPortEachKind()
{
    QFETCH(Kind, kind);
    QFETCH(QString, path);
    HomeStore<GioShareMounts> local(m_home);
    NetworkServers &store = local.store;
    // A user and password are saved, so the refusal is not taken for a login problem.
    const Server server {Server::newId(),          u"Closed"_s, kind,      u"127.0.0.1"_s,
                         ShareServers::freePort(), path,        u"anna"_s, false};
    store.save(server, password);
    bool finished = false;
    store.connect(server, [&] { finished = true; });
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 60000));
    QCOMPARE(store.state(server),
             State::failed(u"The server refused the connection. Is file sharing turned on, and is the port right?"_s));
}

// A login GVfs is still asking about when a second mount of the same server comes
// in: each gets its own answer (GVfs alone hands the second the first's refusal).
void TestShareMounts::overlappingMountsAnswerEach()
{
    // A wrong login and, 300 ms later, a right one for the same server overlap; each must get its
    // own answer.
    GioShareMounts mounts;
    const QUrl url(u"ftp://127.0.0.1:%1/"_s.arg(m_closed.port()));
    std::optional<ShareMounts::Outcome> first, second;
    mounts.mount(url, user, u"wrong"_s, [&](const ShareMounts::Outcome &outcome) { first = outcome; });
    // The pause lets the first mount reach GVfs before the second is sent.
    QTest::qWait(300);
    mounts.mount(url, user, password, [&](const ShareMounts::Outcome &outcome) { second = outcome; });
    QVERIFY(QTest::qWaitFor([&] { return first && second; }, 60000));
    QCOMPARE(first->code, 13);
    QCOMPARE(second->code, 0);
    // Only the second mount succeeded, so only it is unmounted.
    const std::optional<QString> unmountError = unmountAndWait(mounts, second->mountPoint);
    QVERIFY2(!unmountError, qPrintable(unmountError.value_or(QString())));
}

// No GUI: QTest runs the class under a QCoreApplication, enough for the event loop the mounts
// need.
QTEST_GUILESS_MAIN(TestShareMounts)
#include "tst_sharemounts.moc"
