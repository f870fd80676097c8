/*
 * Connects WebDAV shares from lighttpd through NetworkServers the way the application builds it,
 * with passwords stored in gnome-keyring on the same private bus as GVfs. Each connect row saves a
 * server, flushes and reads the password back from the keyring, connects, and checks either the
 * message or the folder opened and a file in it before disconnecting. reconnectsAtLaunch saves
 * with one store, destroys it, and lets a second store on the same settings file mount the share.
 * cleanup unmounts anything left after each row.
 */
#include "ShareFakes.h"
#include "ShareServers.h"
#include "StoreFixture.h"

#include "core/Preferences.h"
#include "platform/GioShareMounts.h"
#include "shares/KeychainStore.h"
#include "shares/NetworkServers.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Kind = NetworkShares::Kind;
using Server = NetworkShares::Server;
using State = NetworkShares::State;

namespace {
// The digest login the closed server is started with in initTestCase.
const QString user = u"anna"_s;
const QString password = u"dav-pässword-7"_s;
const QByteArray top = "at the top\n";
const QByteArray movie = "in Media/Movies\n";

// The store as the application makes it: settings in the home, passwords in the
// desktop keyring, mounting through GVfs.
struct KeyringStore
{
    // preferences, passwords and mounts are declared before store, so they are built before store
    // takes them and outlive it.
    explicit KeyringStore(const TestSupport::TempHome &home, const QString &settings = u"prefs.json"_s)
        : preferences(home.config() + u'/' + settings), store(preferences, passwords, mounts)
    {}

    Preferences preferences;
    KeychainStore passwords {NetworkServers::keychainService};
    GioShareMounts mounts;
    NetworkServers store;
};

// True only when the file opens and every byte is written.
bool write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray read(const QString &path)
{
    QFile file(path);
    // An unreadable file yields a marker, so a failed comparison shows why instead of an empty
    // array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}
}  // namespace

// GVfs mounting WebDAV from lighttpd servers on loopback, one open to guests and one
// wanting a digest login; passwords come from gnome-keyring on the same private bus.
class TestWebDavMounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connect_data();
    void connect();
    void reconnectsAtLaunch();
    void cleanup();

private:
    // Gives a failed state reading "(no answer)" when connect does not call back within 60 s, so
    // the comparison prints that.
    State connectAndWait(NetworkServers &store, const Server &server);

    TestSupport::TempHome m_home;
    QTemporaryDir m_root;
    ShareServers::Gvfs m_gvfs;
    ShareServers::Keyring m_keyring;
    ShareServers::DavServer m_open, m_closed;
};

void TestWebDavMounts::initTestCase()
{
    QVERIFY(QDir(m_root.path()).mkpath(u"Media/Movies"_s));
    QVERIFY(write(m_root.path() + u"/top.txt"_s, top));
    QVERIFY(write(m_root.path() + u"/Media/Movies/movie.txt"_s, movie));
    QVERIFY2(m_gvfs.start(), "gvfsd and gvfsd-fuse did not start");
    // The keyring is started on the GVfs bus, where the store's KeychainStore looks for it.
    QVERIFY2(m_keyring.start(m_gvfs.bus(), m_home.path() + u"/keyring.log"_s), m_keyring.output().constData());
    QVERIFY2(m_open.start(m_root.path(), m_gvfs.runtime()), m_open.output().constData());
    QVERIFY2(m_closed.start(m_root.path(), m_gvfs.runtime(), user, password), m_closed.output().constData());
}

State TestWebDavMounts::connectAndWait(NetworkServers &store, const Server &server)
{
    bool finished = false;
    store.connect(server, [&] { finished = true; });
    if (!QTest::qWaitFor([&] { return finished; }, 60000))
        return State::failed(u"(no answer)"_s);
    return store.state(server);
}

void TestWebDavMounts::connect_data()
{
    QTest::addColumn<bool>("login");  // the server that wants a login
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("message");  // empty: connected
    QTest::addColumn<QString>("file");  // read in the folder opened
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("guest") << false << u""_s << u""_s << u""_s << u""_s << u"top.txt"_s << top;
    QTest::newRow("password from the keyring") << true << u""_s << user << password << u""_s << u"top.txt"_s << top;
    // The login server with a start folder: the password must come from the keyring and the folder
    // must open.
    QTest::newRow("start folder") << true << u"Media/Movies"_s << user << password << u""_s << u"movie.txt"_s << movie;
    QTest::newRow("start folder with slashes") << false << u"/Media/Movies/"_s << u""_s << u""_s << u""_s
                                               << u"movie.txt"_s << movie;
    QTest::newRow("missing start folder") << false << u"Media/Series"_s << u""_s << u""_s
                                          << u"That share or folder doesn't exist on the server."_s << u""_s
                                          << QByteArray();
    QTest::newRow("start folder is a file") << false << u"top.txt"_s << u""_s << u""_s
                                            << u"That share or folder doesn't exist on the server."_s << u""_s
                                            << QByteArray();
    QTest::newRow("wrong password") << true << u""_s << user << u"wrong"_s
                                    << u"The server didn't accept the user name or password."_s << u""_s
                                    << QByteArray();
    QTest::newRow("guest where a login is needed") << true << u""_s << u""_s << u""_s
                                                   << u"This server needs a user name and password."_s << u""_s
                                                   << QByteArray();
}

void TestWebDavMounts::connect()
{
    QFETCH(bool, login);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, secret);
    QFETCH(QString, message);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    KeyringStore local(m_home);
    NetworkServers &store = local.store;
    const int port = login ? m_closed.port() : m_open.port();
    const Server server {Server::newId(), u"DAV"_s, Kind::webdav, u"127.0.0.1"_s, port, path, name, false};
    store.save(server, secret);
    // Forces the saved password into the keyring before reading it back; an empty secret must
    // leave no password at all.
    store.flushPasswords();
    QCOMPARE(local.passwords.get(server.id).password, secret.isEmpty() ? std::nullopt : std::optional(secret));

    const State state = connectAndWait(store, server);
    if (!message.isEmpty()) {
        QCOMPARE(state, State::failed(message));
        return;
    }
    QVERIFY2(state.phase == State::Phase::connected, NetworkShares::toString(state));
    // GVfs names the mount after host, port and ssl=false, since these servers use plain HTTP.
    const QString root = m_gvfs.fuseRoot() + u"/dav:host=127.0.0.1,port=%1,ssl=false"_s.arg(port);
    // A path made only of slashes, including the empty one (0 slashes, length 0), opens the root;
    // every other connecting row opens Media/Movies.
    const QString folder = path.count(u'/') == path.size() ? root : root + u"/Media/Movies"_s;
    QCOMPARE(*state.mountPoint, folder);
    QCOMPARE(read(folder + u'/' + file), content);

    QVERIFY2(disconnectAndWait(store, server), NetworkShares::toString(store.state(server)));
    // After the disconnect, the file can no longer be read at the old place.
    QVERIFY(!QFileInfo::exists(folder + u'/' + file));
}

void TestWebDavMounts::reconnectsAtLaunch()
{
    const Server server {Server::newId(), u"DAV at launch"_s, Kind::webdav, u"127.0.0.1"_s, m_closed.port(),
                         u"Media/Movies"_s, user,                true};
    {
        KeyringStore before(m_home, u"launch.json"_s);
        before.store.save(server, password);
        before.store.flushPasswords();
    }
    KeyringStore relaunched(m_home, u"launch.json"_s);
    // The relaunched store must read back exactly the one server saved, connect-at-launch flag
    // included.
    QCOMPARE(relaunched.store.saved(), QList<Server> {server});
    relaunched.store.reconnectSaved();
    // reconnectSaved sets the phase to connecting before it returns; the mount then finishes
    // later.
    QCOMPARE(relaunched.store.state(server).phase, State::Phase::connecting);
    QVERIFY(QTest::qWaitFor([&] { return relaunched.store.state(server).phase != State::Phase::connecting; }, 60000));
    const State state = relaunched.store.state(server);
    QVERIFY2(state.phase == State::Phase::connected, NetworkShares::toString(state));
    // Reads movie.txt, so the start folder and the password from the keyring both worked.
    QCOMPARE(read(*state.mountPoint + u"/movie.txt"_s), movie);
}

void TestWebDavMounts::cleanup()
{
    GioShareMounts mounts;
    unmountAll(mounts);
}

QTEST_GUILESS_MAIN(TestWebDavMounts)
#include "tst_webdavmounts.moc"
