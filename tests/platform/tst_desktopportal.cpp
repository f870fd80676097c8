// Whether the desktop portal offers a file chooser, asked on a private session bus
// where this test plays the portal.
#include "platform/DesktopPortal.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <future>

// The one member of the portal's file chooser that the check reads.
class FakeFileChooser : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    explicit FakeFileChooser(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    uint version() const { return 3; }
};

// Another portal interface, for a portal whose backend has no file chooser.
class FakeSettings : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
    Q_PROPERTY(uint version READ version)

public:
    explicit FakeSettings(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    uint version() const { return 1; }
};

class TestDesktopPortal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A bus that starts no services: with the desktop portal installed, a session
        // bus would start the real one when the check asks for it.
        QVERIFY(m_dir.isValid());
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>")
                       .arg(m_dir.path())
                       .toUtf8());
        file.close();
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = m_bus.readLine().trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void fileChooser_data()
    {
        QTest::addColumn<QString>("portal");
        QTest::addColumn<bool>("available");
        QTest::newRow("no portal on the bus") << "none" << false;
        QTest::newRow("portal with a file chooser") << "chooser" << true;
        QTest::newRow("portal without a file chooser") << "settings" << false;
    }

    void fileChooser()
    {
        QFETCH(QString, portal);
        QFETCH(bool, available);
        const QString name = QStringLiteral("portal-") + portal;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(m_address), name);
            QVERIFY(bus.isConnected());
            QObject object;
            if (portal == QLatin1String("chooser"))
                new FakeFileChooser(&object);
            else if (portal == QLatin1String("settings"))
                new FakeSettings(&object);
            if (portal != QLatin1String("none")) {
                QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &object,
                                           QDBusConnection::ExportAdaptors));
                QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
            }
            // The check blocks; this thread goes on answering as the portal meanwhile.
            auto answer = std::async(std::launch::async, [address = m_address] {
                return DesktopPortal::fileChooserAvailable(address.toStdString());
            });
            QVERIFY(QTest::qWaitFor(
                [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
            QCOMPARE(answer.get(), available);
            bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        }
        QDBusConnection::disconnectFromBus(name);
    }

    void unreachableBus() { QVERIFY(!DesktopPortal::fileChooserAvailable("unix:path=/nonexistent/bus")); }

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QByteArray m_address;
};

QTEST_GUILESS_MAIN(TestDesktopPortal)
#include "tst_desktopportal.moc"
