/*
 * Connects Samba shares served by a root-started smbd through NetworkServers and GioShareMounts on
 * a private GVfs. Each connect row saves a server whose path holds the share and any start folder,
 * connects, then checks either the failure message or the mount point and file contents. It then
 * connects again, expecting the same state, and disconnects. cleanup runs after every row and
 * unmounts whatever is left, so a later row never meets an earlier mount.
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
// The password smbd is started with for SmbServer::user.
const QString password = u"smb-secret-42"_s;
const QByteArray content = "read over SMB\n";
}  // namespace

// GVfs mounting shares from Samba's smbd, both on loopback in a private session.
class TestSmbMounts : public QObject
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
    QTemporaryDir m_root;
    ShareServers::Gvfs m_gvfs;
    ShareServers::SmbServer m_smb;
};

void TestSmbMounts::initTestCase()
{
    if (!ShareServers::isRoot())
        QSKIP("smbd serves other accounts only when started as root");
    ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
    QFile file(m_root.path() + u"/movie.txt"_s);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    ::chmod(QFile::encodeName(file.fileName()).constData(), 0644);
    QVERIFY(QDir(m_root.path()).mkdir(u"Movies"_s));
    ::chmod(QFile::encodeName(m_root.path() + u"/Movies"_s).constData(), 0755);
    QVERIFY(QFile::copy(file.fileName(), m_root.path() + u"/Movies/movie.txt"_s));
    QVERIFY2(m_gvfs.start(), "gvfsd and gvfsd-fuse did not start");
    // On failure the last 2000 bytes of smbd's output are shown.
    QVERIFY2(m_smb.start(m_root.path(), password), m_smb.output().right(2000).constData());
}

void TestSmbMounts::connect_data()
{
    // The share column names the share, optionally followed by a start folder, e.g. "media/Movies"
    // opens Movies in the media share.
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("message");  // empty: connected

    const QString user = QLatin1String(ShareServers::SmbServer::user);
    QTest::newRow("guest share as guest") << u"media"_s << u""_s << u""_s << u""_s;
    // A trailing slash after the share name must make no difference.
    QTest::newRow("private share with account") << u"private/"_s << user << password << u""_s;
    // Follows the row above, after cleanup unmounted the same share, to check that a fresh mount
    // works right after an unmount.
    QTest::newRow("mounted again soon after its unmount") << u"private"_s << user << password << u""_s;
    QTest::newRow("domain before the user, share in capitals")
        << u"ARCHIVE"_s << u"ZMTEST\\"_s + user << password << u""_s;
    QTest::newRow("wrong password") << u"private"_s << user << u"wrong"_s
                                    << u"The server didn't accept the user name or password."_s;
    QTest::newRow("private share as guest")
        << u"private"_s << u""_s << u""_s
        << u"This share needs a user name and password. For a Windows PC, use its Windows account (the name and "
           "password you sign in to the PC with)."_s;
    QTest::newRow("missing share") << u"nosuchshare"_s << user << password
                                   << u"That share or folder doesn't exist on the server."_s;
    QTest::newRow("start folder") << u"media/Movies"_s << u""_s << u""_s << u""_s;
    QTest::newRow("missing start folder")
        << u"private/Series"_s << user << password << u"That share or folder doesn't exist on the server."_s;
    QTest::newRow("missing share as guest")
        << u"nosuchshare"_s << u""_s << u""_s << u"That share or folder doesn't exist on the server."_s;
}

void TestSmbMounts::connect()
{
    QFETCH(QString, share);
    QFETCH(QString, user);
    QFETCH(QString, secret);
    QFETCH(QString, message);
    HomeStore<GioShareMounts> local(m_home);
    NetworkServers &store = local.store;
    const Server server {Server::newId(), u"Samba"_s, Kind::smb, u"127.0.0.1"_s, m_smb.port(), share, user, false};
    store.save(server, secret);

    bool finished = false;
    store.connect(server, [&] { finished = true; });
    // 90 s rather than the FTP tests' 60 s.
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 90000));
    const State state = store.state(server);
    if (!message.isEmpty()) {
        QCOMPARE(state, State::failed(message));
        return;
    }
    QCOMPARE(state.phase, State::Phase::connected);
    QVERIFY2(state.mountPoint->startsWith(m_gvfs.fuseRoot() + u"/smb-share:"_s), qPrintable(*state.mountPoint));
    // The mount point ends in /Movies exactly when the share column asks for Movies:
    // "media/Movies" does, "media" does not.
    QCOMPARE(state.mountPoint->endsWith(u"/Movies"_s), share.contains(u"/Movies"_s));
    QFile file(*state.mountPoint + u"/movie.txt"_s);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    QCOMPARE(file.readAll(), content);
    file.close();

    // A second connect must find the existing mount and give an identical state.
    finished = false;
    store.connect(server, [&] { finished = true; });
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 90000));
    QCOMPARE(store.state(server), state);

    store.disconnect(server);
    QVERIFY(QTest::qWaitFor([&] { return store.state(server) == State::idle(); }, 30000));
    // After the disconnect, the file is gone from the old mount point.
    QVERIFY(!QFileInfo::exists(*state.mountPoint + u"/movie.txt"_s));
}

// Flagged to connect when the application opens: a new store reads it back and
// mounts it, as at the next launch.
void TestSmbMounts::reconnectsAtLaunch()
{
    const Server server {Server::newId(), u"Samba at launch"_s, Kind::smb, u"127.0.0.1"_s,
                         m_smb.port(),    u"media"_s,           u""_s,     true};
    checkReconnectsAtLaunch<GioShareMounts>(m_home, server, u"movie.txt"_s, content);
}

// Runs after each test function, and for data-driven tests after each row.
void TestSmbMounts::cleanup()
{
    GioShareMounts mounts;
    unmountAll(mounts);
}

QTEST_GUILESS_MAIN(TestSmbMounts)
#include "tst_smbmounts.moc"
