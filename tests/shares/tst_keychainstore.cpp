/*
 * Tests KeychainStore against a gnome-keyring daemon on a private session bus, both started once
 * in initTestCase and shared by every case. Each case writes under a fresh account id, so the
 * items of one case never meet those of another in the shared keyring. The items and lookup
 * helpers ask secret-tool, a separate client, what the keyring holds, so each result is checked
 * beside what KeychainStore itself reads back. The case that locks the login collection is
 * declared last, because nothing unlocks it again.
 */
#include "ShareFakes.h"
#include "ShareServers.h"

#include "core/Preferences.h"
#include "shares/KeychainStore.h"
#include "shares/NetworkServers.h"
#include "support/TestSupport.h"

#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QTest>

#include <thread>

using namespace Qt::StringLiterals;

// Against gnome-keyring's Secret Service on a private bus; `secret-tool` looks at
// what really landed in the keyring.
class TestKeychainStore : public QObject
{
    Q_OBJECT

private slots:
    // Starts the bus, then the keyring on it; a failed QVERIFY here stops the whole suite, since
    // every case needs both.
    void initTestCase();
    void missingIsNone();
    void roundTrip_data();
    void roundTrip();
    void setTwiceLeavesOneItem();
    void removeMissingIsQuiet();
    void worksOffTheMainThread();
    void storeRemovesItsItem();
    void lockedKeyringSaysSo();  // last: the keyring stays locked

private:
    // Counts the keyring items secret-tool finds for this service and account.
    int items(const QString &account);
    std::optional<QString> lookup(const QString &account);

    TestSupport::TempHome m_home;
    QTemporaryDir m_busDir;
    ShareServers::SessionBus m_bus;
    ShareServers::Keyring m_keyring;
    // Uses the application's own service name, the same value the helpers pass to secret-tool as
    // `server`.
    KeychainStore m_store {NetworkServers::keychainService};
};

void TestKeychainStore::initTestCase()
{
    QVERIFY(m_bus.start(m_busDir.path()));
    QVERIFY2(m_keyring.start(m_bus, m_home.path() + u"/keyring.log"_s), m_keyring.output().constData());
}

int TestKeychainStore::items(const QString &account)
{
    QByteArray out;
    TestSupport::run(u"secret-tool"_s, {u"search"_s, u"--all"_s, u"server"_s, m_store.service(), u"user"_s, account},
                     &out, 20000);
    // Each item in the search output begins on a line starting with "[/". The added '\n' lets the
    // first item, which starts at offset 0, match as well: output holding two items gives 2, and
    // empty output gives 0.
    return int(('\n' + out).count("\n[/"));
}

std::optional<QString> TestKeychainStore::lookup(const QString &account)
{
    QProcess tool;
    tool.start(u"secret-tool"_s, {u"lookup"_s, u"server"_s, m_store.service(), u"user"_s, account});
    // A timeout or a nonzero exit reads as no password.
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0)
        return std::nullopt;
    // Nothing is trimmed from the output: roundTrip compares it with the exact password, including
    // the row that holds a newline.
    return QString::fromUtf8(tool.readAllStandardOutput());
}

void TestKeychainStore::missingIsNone()
{
    QCOMPARE(m_store.get(u"never-set"_s).password, std::nullopt);
}

void TestKeychainStore::roundTrip_data()
{
    // The rows hold non-ASCII text, quotes and a newline, the characters an encoding or quoting
    // step could change.
    QTest::addColumn<QString>("password");
    QTest::newRow("ascii") << u"correct horse"_s;
    QTest::newRow("non-ASCII") << u"pässwörd ✓ 密码"_s;
    QTest::newRow("quotes and newline") << u"a'b\"c\nd"_s;
}

void TestKeychainStore::roundTrip()
{
    QFETCH(QString, password);
    const QString account = NetworkShares::Server::newId();
    m_store.set(password, account);
    QCOMPARE(m_store.get(account).password, std::optional(password));
    // Stored as its UTF-8 text, as any other Secret Service client reads it.
    QCOMPARE(lookup(account), std::optional(password));
}

void TestKeychainStore::setTwiceLeavesOneItem()
{
    const QString account = NetworkShares::Server::newId();
    m_store.set(u"first"_s, account);
    m_store.set(u"second"_s, account);
    // Setting an account that already has an item replaces that item instead of adding a second.
    QCOMPARE(items(account), 1);
    QCOMPARE(m_store.get(account).password, std::optional(u"second"_s));
}

void TestKeychainStore::removeMissingIsQuiet()
{
    const QString account = NetworkShares::Server::newId();
    // Removing an account that never had an item comes first and must pass quietly.
    m_store.remove(account);
    m_store.set(u"x"_s, account);
    m_store.remove(account);
    QCOMPARE(items(account), 0);
    QCOMPARE(m_store.get(account).password, std::nullopt);
}

void TestKeychainStore::worksOffTheMainThread()
{
    const QString account = NetworkShares::Server::newId();
    std::optional<QString> read;
    // Both set and get run on the worker thread while the main thread waits below.
    std::thread worker([&] {
        m_store.set(u"from a worker"_s, account);
        read = m_store.get(account).password;
    });
    // The main thread keeps its event loop turning, as it does in the application.
    QVERIFY(QTest::qWaitFor([&] { return read.has_value(); }, 30000));
    worker.join();
    QCOMPARE(read, std::optional(u"from a worker"_s));
}

void TestKeychainStore::storeRemovesItsItem()
{
    // A NetworkServers built on the real keychain store, with only its mounts faked.
    Preferences preferences(m_home.config() + u"/prefs.json"_s);
    FakeMounts mounts;
    NetworkServers servers(preferences, m_store, mounts);
    const NetworkShares::Server server {NetworkShares::Server::newId(),
                                        u"n"_s,
                                        NetworkShares::Kind::smb,
                                        u"nas"_s,
                                        std::nullopt,
                                        u"Media"_s,
                                        u"anna"_s,
                                        false};
    servers.save(server, u"Ünïcode-pw"_s);
    // Password writes are queued, so they are flushed before secret-tool looks.
    servers.flushPasswords();
    QCOMPARE(lookup(server.id), std::optional(u"Ünïcode-pw"_s));
    // A save without a password leaves the stored one in place.
    servers.save(server, std::nullopt);
    QCOMPARE(m_store.get(server.id).password, std::optional(u"Ünïcode-pw"_s));
    servers.remove(server);
    servers.flushPasswords();
    QCOMPARE(items(server.id), 0);
}

// A locked keyring reads as empty through the keychain's API, and nothing here can
// answer its unlock prompt: the user is told it is locked, not that a password is wrong.
void TestKeychainStore::lockedKeyringSaysSo()
{
    const QString account = NetworkShares::Server::newId();
    // set returns no problem text when the write succeeds.
    QCOMPARE(m_store.set(u"before"_s, account), std::nullopt);
    QDBusInterface service(u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s,
                           u"org.freedesktop.Secret.Service"_s);
    // Locks the login collection directly through the Secret Service's Lock call over D-Bus.
    const QDBusMessage reply = service.call(
        u"Lock"_s, QVariant::fromValue(QList<QDBusObjectPath> {QDBusObjectPath(u"/org/freedesktop/secrets/collection/login"_s)}));
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));

    const PasswordRead read = m_store.get(account);
    QCOMPARE(read.password, std::nullopt);
    QVERIFY2(read.problem && read.problem->startsWith(u"The keyring is locked"_s), qPrintable(read.problem.value_or(u"none"_s)));
    const std::optional<QString> problem = m_store.set(u"after"_s, NetworkShares::Server::newId());
    // Here the locked message appears mid-sentence, in lower case.
    QVERIFY2(problem && problem->contains(u"the keyring is locked"_s), qPrintable(problem.value_or(u"none"_s)));
}

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychainstore.moc"
