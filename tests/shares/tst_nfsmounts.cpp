/*
 * Integration test that mounts an NFS export through GioShareMounts, with gvfsd and an nfs-ganesha
 * server both on loopback. initTestCase builds the export tree once and starts both servers, and
 * every test function shares them. Each connect row saves a server in a store under a temporary
 * home, connects, and waits for the completion callback. It then checks either the failure message
 * or a mount under the GVfs FUSE root, reading a file through that mount before disconnecting.
 * cleanup unmounts whatever is left after each row so the next one starts with nothing mounted.
 */
#include "ShareServers.h"
#include "StoreFixture.h"

#include "platform/GioShareMounts.h"

#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using Kind = NetworkShares::Kind;
using Server = NetworkShares::Server;
using State = NetworkShares::State;

namespace {
// Written to both files in the export and compared byte for byte after they are read back through
// the mount.
const QByteArray content = "read over NFS\n";
}  // namespace

// GVfs mounting an export of nfs-ganesha, both on loopback in a private session.
class TestNfsMounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connect_data();
    void connect();
    void reconnectsAtLaunch();
    void cleanup();

private:
    TestSupport::TempHome m_home;
    // Root of the export; initTestCase fills it and its path is what the NFS server exports.
    QTemporaryDir m_root;
    ShareServers::Gvfs m_gvfs;
    ShareServers::NfsServer m_nfs;
};

// Needs root, otherwise the test is skipped; the servers are started only after the files exist,
// so the export holds them from the first mount.
void TestNfsMounts::initTestCase()
{
    if (!ShareServers::isRoot())
        QSKIP("the portmapper NFS clients ask has a privileged port");
    ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
    QVERIFY(QDir(m_root.path()).mkdir(u"Movies"_s));
    // The export root and the Movies folder both get movie.txt, so rows mounting either one can
    // read the same file name with the same content.
    for (const QString &name : {u"/movie.txt"_s, u"/Movies/movie.txt"_s}) {
        QFile file(m_root.path() + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    }
    QVERIFY2(m_gvfs.start(), "gvfsd and gvfsd-fuse did not start");
    // On failure the last 2000 characters of the server output become the test message.
    QVERIFY2(m_nfs.start(m_root.path()), m_nfs.output().right(2000).constData());
}

void TestNfsMounts::connect_data()
{
    QTest::addColumn<QString>("path");  // below the export; "/" for the export itself
    QTest::addColumn<bool>("exported");
    QTest::addColumn<QString>("message");  // empty: connected

    QTest::newRow("the export") << u"/"_s << true << u""_s;
    // Repeats the first row to check that a mount made right after the previous row's disconnect
    // still succeeds.
    QTest::newRow("mounted again soon after its unmount") << u"/"_s << true << u""_s;
    QTest::newRow("a folder inside the export") << u"/Movies"_s << true << u""_s;
    QTest::newRow("a path nothing exports")
        << u"/srv/nothing"_s << false << u"That share or folder doesn't exist on the server."_s;
}

void TestNfsMounts::connect()
{
    QFETCH(QString, path);
    QFETCH(bool, exported);
    QFETCH(QString, message);
    HomeStore<GioShareMounts> local(m_home);
    NetworkServers &store = local.store;
    // Exported rows join the export root with the row path, so "/" gives the root itself and
    // "/Movies" gives root + "/Movies"; the unexported row uses "/srv/nothing" unchanged.
    const QString full = exported ? QDir::cleanPath(m_root.path() + path) : path;
    // No port, no user, and reconnect off, so only the explicit connect below mounts it.
    const Server server {Server::newId(), u"NAS"_s, Kind::nfs, u"127.0.0.1"_s, std::nullopt, full, u""_s, false};
    store.save(server, {});

    bool finished = false;
    store.connect(server, [&] { finished = true; });
    // The callback only sets finished; qWaitFor runs the event loop for up to 90 seconds until it
    // does.
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 90000));
    const State state = store.state(server);
    if (!message.isEmpty()) {
        QCOMPARE(state, State::failed(message));
        return;
    }
    QVERIFY2(state.phase == State::Phase::connected, qPrintable(state.message));
    // mountPoint is dereferenced only after the connected phase has been verified; a GVfs NFS
    // mount is expected under the FUSE root with a name starting "nfs:".
    QVERIFY2(state.mountPoint->startsWith(m_gvfs.fuseRoot() + u"/nfs:"_s), qPrintable(*state.mountPoint));
    QFile file(*state.mountPoint + u"/movie.txt"_s);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    QCOMPARE(file.readAll(), content);
    // Closed before the disconnect so no read handle is still open on the mount.
    file.close();

    QVERIFY2(disconnectAndWait(store, server), qPrintable(store.state(server).message));
    // Once unmounted, the file must no longer be visible at the old mount point.
    QVERIFY(!QFileInfo::exists(*state.mountPoint + u"/movie.txt"_s));
}

// Flagged to connect when the application opens: a new store reads it back and
// mounts it, as at the next launch.
void TestNfsMounts::reconnectsAtLaunch()
{
    // The last field turns on reconnect at launch, the flag the helper relies on to mount the
    // server from a fresh store.
    const Server server {Server::newId(), u"NAS at launch"_s, Kind::nfs, u"127.0.0.1"_s,
                         std::nullopt,    m_root.path(),      u""_s,     true};
    checkReconnectsAtLaunch<GioShareMounts>(m_home, server, u"movie.txt"_s, content);
}

void TestNfsMounts::cleanup()
{
    // A fresh GioShareMounts removes mounts left by a row that failed before it could disconnect.
    GioShareMounts mounts;
    unmountAll(mounts);
}

QTEST_GUILESS_MAIN(TestNfsMounts)
#include "tst_nfsmounts.moc"
