#include "ShareServers.h"

#include "platform/SystemWake.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// logind's PrepareForSleep on a private system bus, sent by a connection that owns
// logind's name (so the sender matches as it would on the machine).
class TestSystemWake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resumeIsTheEndOfSleep();

private:
    QTemporaryDir m_dir;
    ShareServers::Daemon m_bus;
};

void TestSystemWake::initTestCase()
{
    const QString socket = m_dir.path() + u"/system_bus"_s;
    const QString conf = m_dir.path() + u"/bus.conf"_s;
    QVERIFY(ShareServers::writeSystemBusConfig(conf, socket));
    QVERIFY(m_bus.start(u"dbus-daemon"_s, {u"--nofork"_s, u"--config-file="_s + conf}, m_dir.path() + u"/bus.log"_s));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000));
    // Before the first use of the system bus in this process.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(socket));
}

void TestSystemWake::resumeIsTheEndOfSleep()
{
    QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SystemBus, u"fake-logind"_s);
    QVERIFY(logind.isConnected());
    QVERIFY(logind.registerService(u"org.freedesktop.login1"_s));

    SystemWake wake;
    QSignalSpy resumed(&wake, &SystemWake::resumed);
    QTest::qWait(200);  // the match rule reaches the bus
    for (bool sleeping : {true, false}) {
        QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/login1"_s,
                                                         u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s);
        signal << sleeping;
        QVERIFY(logind.send(signal));
    }
    QVERIFY(QTest::qWaitFor([&] { return resumed.count() == 1; }, 5000));
    QTest::qWait(200);
    QCOMPARE(resumed.count(), 1);  // going to sleep is no resume
    QDBusConnection::disconnectFromBus(u"fake-logind"_s);
}

QTEST_GUILESS_MAIN(TestSystemWake)
#include "tst_systemwake.moc"
