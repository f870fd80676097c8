#include "DiscoveryNetwork.h"
#include "StoreFixture.h"

#include "platform/AvahiBrowser.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Avahi's daemon coming after the browser, and going and coming back, on a private
// pair of network namespaces. A suite of its own: libdbus reads the system bus
// address once per process.
class TestDiscoveryRetry : public QObject
{
    Q_OBJECT

private slots:
    void lateAndRestartedDaemon();

private:
    TestSupport::TempHome m_home;
};

void TestDiscoveryRetry::lateAndRestartedDaemon()
{
    if (!ShareServers::isRoot())
        QSKIP("network namespaces need root");
    ShareServers::DiscoveryNetwork network;
    QVERIFY2(network.start(false), network.log(false).right(1500).constData());
    QVERIFY(network.publish(false, u"Late NAS"_s, u"_smb._tcp"_s, 445));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", network.hereBus());

    AvahiBrowser browser;
    HomeStore<FakeMounts> local(m_home, &browser);
    NetworkServers &store = local.store;
    store.startBrowsing();
    QVERIFY(browser.running());  // waiting for a daemon
    QTest::qWait(300);
    QVERIFY(store.found().isEmpty());

    QVERIFY2(network.startAvahi(true), network.log(true).right(1500).constData());
    QVERIFY2(QTest::qWaitFor([&] { return store.found().contains(u"smb:Late NAS"_s); }, 20000),
             network.log(true).right(1500).constData());

    // The daemon restarts; what is announced meanwhile is found once it is back.
    network.stopAvahi(true);
    QVERIFY(network.publish(false, u"After Restart"_s, u"_sftp-ssh._tcp"_s, 22));
    QVERIFY2(network.startAvahi(true), network.log(true).right(1500).constData());
    QVERIFY2(QTest::qWaitFor([&] { return store.found().contains(u"sftp:After Restart"_s); }, 20000),
             network.log(true).right(1500).constData());
    QCOMPARE(store.found().value(u"sftp:After Restart"_s).host, network.thereAddress());
}

QTEST_GUILESS_MAIN(TestDiscoveryRetry)
#include "tst_discoveryretry.moc"
