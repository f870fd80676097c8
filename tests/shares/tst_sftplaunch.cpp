#include "ShareFakes.h"
#include "ShareServers.h"

#include "core/Preferences.h"
#include "shares/KeychainStore.h"
#include "shares/NetworkServers.h"
#include "shares/SftpClientListing.h"
#include "support/SshServer.h"
#include "support/TestSupport.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using Kind = NetworkShares::Kind;
using Server = NetworkShares::Server;
using State = NetworkShares::State;

namespace {
const QString password = u"ssh-pässword-3"_s;

// The store as the application makes it for SFTP: settings in the home, passwords
// in the desktop keyring, the system's sftp for the listing. Nothing is mounted.
struct SftpStore
{
    SftpStore(const TestSupport::TempHome &home, const QString &settings)
        : preferences(home.config() + u'/' + settings), store(preferences, passwords, mounts)
    {
        store.setSftpListing(&listing);
    }

    Preferences preferences;
    KeychainStore passwords {NetworkServers::keychainService};
    FakeMounts mounts;
    SftpClientListing listing;
    NetworkServers store;
};
}  // namespace

// An SFTP server flagged to connect at launch, against a real sshd on loopback with a
// throwaway user (root only) and its password in gnome-keyring on a private bus: a
// new store reads it back and connects it, which for SFTP is listing its folder.
class TestSftpLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reconnectsAtLaunch_data();
    void reconnectsAtLaunch();

private:
    TestSupport::TempHome m_home;
    QTemporaryDir m_bus;
    ShareServers::SessionBus m_session;
    ShareServers::Keyring m_keyring;
    std::unique_ptr<SshServer> m_sshd;
    QString m_skip;
};

void TestSftpLaunch::initTestCase()
{
    QVERIFY(m_bus.isValid());
    QVERIFY(m_session.start(m_bus.path()));
    QVERIFY2(m_keyring.start(m_session, m_home.path() + u"/keyring.log"_s), m_keyring.output().constData());
    m_sshd = std::make_unique<SshServer>();
    m_skip = m_sshd->start(password);
    if (!m_skip.isEmpty())
        return;
    m_sshd->forgetHostKey();
    QVERIFY(m_sshd->put(u"Movies/clip.mkv"_s, "v"));
}

void TestSftpLaunch::reconnectsAtLaunch_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("saved");  // the password the keyring holds
    QTest::addColumn<QString>("message");  // empty: connected
    QTest::newRow("home folder") << u""_s << password << u""_s;
    QTest::newRow("start folder") << u"Movies"_s << password << u""_s;
    QTest::newRow("missing start folder")
        << u"Series"_s << password << u"That folder or file doesn't exist on the server."_s;
    // The keyring's password is the one used: a wrong one there is refused.
    QTest::newRow("wrong password in the keyring")
        << u""_s << u"wrong"_s << u"The server didn't accept the user name, password or SSH key."_s;
}

void TestSftpLaunch::reconnectsAtLaunch()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    QFETCH(QString, path);
    QFETCH(QString, saved);
    QFETCH(QString, message);
    const Server server {
        Server::newId(), u"SFTP at launch"_s, Kind::sftp, u"127.0.0.1"_s, m_sshd->port(), path, m_sshd->user(), true};
    const QString settings = server.id + u".json"_s;
    {
        SftpStore before(m_home, settings);
        before.store.save(server, saved);
        before.store.flushPasswords();
    }
    SftpStore relaunched(m_home, settings);
    NetworkServers &store = relaunched.store;
    QCOMPARE(store.saved(), QList<Server> {server});
    store.reconnectSaved();
    QCOMPARE(store.state(server).phase, State::Phase::connecting);
    QVERIFY(QTest::qWaitFor([&] { return store.state(server).phase != State::Phase::connecting; }, 60000));
    const State expected = message.isEmpty() ? State::connected(std::nullopt) : State::failed(message);
    QCOMPARE(store.state(server), expected);
    QVERIFY(relaunched.mounts.calls.isEmpty());
}

QTEST_GUILESS_MAIN(TestSftpLaunch)
#include "tst_sftplaunch.moc"
