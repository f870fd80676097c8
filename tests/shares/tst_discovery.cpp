#include "DiscoveryNetwork.h"
#include "StoreFixture.h"

#include "platform/AvahiBrowser.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Kind = NetworkShares::Kind;

// Avahi on a private pair of network namespaces: services announced "there" are
// found and resolved, this computer's own ("here") are left out.
class TestDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void findsAndResolves();
    void noDaemonNoDiscovery();

private:
    TestSupport::TempHome m_home;
};

void TestDiscovery::noDaemonNoDiscovery()
{
    // libdbus keeps the first system bus address it saw: after the test above that is
    // a bus gone with its namespace, which is just as much "no daemon".
    QTemporaryDir dir;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.path()) + "/no-bus");
    AvahiBrowser browser;
    QSignalSpy resolved(&browser, &ServiceBrowser::resolved);
    QVERIFY(!browser.start({u"_smb._tcp"_s}));
    QTest::qWait(100);
    QCOMPARE(resolved.count(), 0);
}

void TestDiscovery::findsAndResolves()
{
    if (!ShareServers::isRoot())
        QSKIP("network namespaces need root");
    ShareServers::DiscoveryNetwork network;
    QVERIFY2(network.start(), network.log(true).right(1500).constData());
    QVERIFY(network.publish(false, u"Living Room NAS"_s, u"_smb._tcp"_s, 445));
    QVERIFY(network.publish(false, u"Build Box"_s, u"_sftp-ssh._tcp"_s, 2222));
    QVERIFY(network.publish(true, u"This Computer"_s, u"_smb._tcp"_s, 445));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", network.hereBus());

    AvahiBrowser browser;
    QSignalSpy resolved(&browser, &ServiceBrowser::resolved);
    HomeStore<FakeMounts> local(m_home, &browser);
    NetworkServers &store = local.store;
    store.startBrowsing();
    QVERIFY(browser.running());
    QVERIFY2(QTest::qWaitFor([&] { return store.found().size() >= 2; }, 20000),
             network.log(true).right(1500).constData());
    // Time for this computer's own announcement to come through too, and be left out.
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const auto &args : resolved)
                if (args.first().value<ServiceBrowser::Service>().name == u"This Computer"_s)
                    return true;
            return false;
        },
        10000));
    bool ownWasLocal = false;
    for (const auto &args : resolved) {
        const auto service = args.first().value<ServiceBrowser::Service>();
        if (service.name == u"This Computer"_s)
            ownWasLocal = service.local;
    }
    QVERIFY(ownWasLocal);

    QStringList offered;
    for (const auto &found : store.unsavedFound())
        offered << found.id() + u'@' + found.host + u':' + QString::number(found.port);
    QCOMPARE(offered, (QStringList {u"sftp:Build Box@10.213.7.2:2222"_s, u"smb:Living Room NAS@10.213.7.2:445"_s}));
    QCOMPARE(store.suggestedHosts(), (QList<QPair<QString, QString>> {{u"Build Box"_s, u"10.213.7.2"_s}}));

    store.save({NetworkShares::Server::newId(), u"NAS"_s, Kind::smb, network.thereAddress(), std::nullopt, u"Media"_s,
                u""_s, false},
               std::nullopt);
    QCOMPARE(store.unsavedFound().size(), 1);
    QCOMPARE(store.unsavedFound().first().kind, Kind::sftp);
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
