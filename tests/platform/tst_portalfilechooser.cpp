// The desktop portal's file chooser asked for several folders, on a private session
// bus where this test plays the portal.
#include "platform/PortalFileChooser.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The portal object: OpenFile records what it was asked and answers on the request
// path the caller expects, as xdg-desktop-portal does.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    // The connection is kept so that the Response signal can be sent from it later.
    explicit FakePortal(QDBusConnection bus) : m_bus(bus) {}
    // Sent back as the Response code: 0 with the URIs when something is chosen, 1 when the dialog
    // is cancelled.
    uint code = 0;
    QStringList uris;
    // What the chooser sent, kept for the test's checks.
    QString title;
    QVariantMap options;

    // The request path combines the caller's unique bus name with the handle_token option the
    // caller supplied, so the caller can subscribe to Response before the signal is sent.
    QDBusObjectPath openFile(const QString &, const QString &title, const QVariantMap &options)
    {
        this->title = title;
        this->options = options;
        QString sender = message().service();
        // A unique name such as ":1.42" loses its leading colon and has its dots replaced, giving
        // "1_42" in the path.
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        // The user answers later, after the call's reply.
        QTimer::singleShot(50, this, [this, path] {
            QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            // The Response arguments are the code and a results map whose "uris" entry holds the
            // chosen list, empty when cancelled.
            response << code << QVariantMap {{QStringLiteral("uris"), uris}};
            m_bus.send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

// Exports OpenFile under the FileChooser interface name and hands each call to the portal, whose
// D-Bus context gives access to the calling message.
class FakeFileChooser : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    // The portal becomes the adaptor's parent and deletes it along with itself.
    explicit FakeFileChooser(FakePortal *portal) : QDBusAbstractAdaptor(portal), m_portal(portal) {}

public slots:
    QDBusObjectPath OpenFile(const QString &parent, const QString &title, const QVariantMap &options)
    {
        return m_portal->openFile(parent, title, options);
    }

private:
    FakePortal *m_portal;
};

class TestPortalFileChooser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A bus that starts no services: the real portal must not answer.
        QVERIFY(m_dir.isValid());
        // The bus gets its own configuration with no service directories, so a name on it exists
        // only if a test registers it.
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                       .arg(m_dir.path())
                       .toUtf8());
        file.close();
        // --config-file takes the place of --session, so this daemon reads only the file written
        // above.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void chooses_data()
    {
        QTest::addColumn<bool>("folders");
        QTest::addColumn<uint>("code");
        QTest::addColumn<QStringList>("uris");
        QTest::newRow("several folders") << true << 0u
                                         << QStringList {"file:///home/u/Videos", "file:///home/u/Films%20Old"};
        QTest::newRow("several files") << false << 0u << QStringList {"file:///home/u/a.mp4", "file:///home/u/b.png"};
        // A cancel still gives exactly one chosen signal, carrying an empty list.
        QTest::newRow("cancelled") << true << 1u << QStringList();
    }

    void chooses()
    {
        QFETCH(bool, folders);
        QFETCH(uint, code);
        QFETCH(QStringList, uris);
        // Two connections, so the call travels through the daemon and the portal sees the client's
        // unique name as sender.
        QDBusConnection portalBus = QDBusConnection::connectToBus(m_address, QStringLiteral("portal"));
        QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
        {
            FakePortal portal(portalBus);
            portal.code = code;
            portal.uris = uris;
            // Owned by the portal as its parent; ExportAdaptors below makes its interface visible
            // on the bus.
            new FakeFileChooser(&portal);
            QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                             QDBusConnection::ExportAdaptors));
            QVERIFY(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

            PortalFileChooser chooser(client);
            QSignalSpy chosen(&chooser, &PortalFileChooser::chosen);
            QSignalSpy unavailable(&chooser, &PortalFileChooser::unavailable);
            // Title, accept label, start folder, whether to pick folders, and whether to allow
            // several choices.
            chooser.open(
                {QStringLiteral("Add Folders"), QStringLiteral("Add"), QStringLiteral("/home/u"), folders, true});
            // Waits through the portal's 50 ms delay before its Response.
            QTRY_COMPARE(chosen.size(), 1);
            QCOMPARE(unavailable.size(), 0);
            QList<QUrl> expected;
            for (const QString &uri : uris)
                expected << QUrl(uri);
            // The signal's first argument is a list of URLs; %20 stays encoded when each string is
            // parsed with QUrl.
            QCOMPARE(chosen.first().first().value<QList<QUrl>>(), expected);
            QCOMPARE(portal.title, QStringLiteral("Add Folders"));
            QCOMPARE(portal.options.value(QStringLiteral("directory")).toBool(), folders);
            QCOMPARE(portal.options.value(QStringLiteral("multiple")).toBool(), true);
            QCOMPARE(portal.options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Add"));
            // The folder is sent as bytes ending in a NUL: seven characters plus the terminator
            // make 8.
            QCOMPARE(portal.options.value(QStringLiteral("current_folder")).toByteArray(), QByteArray("/home/u\0", 8));
            // One answer, once.
            QTest::qWait(100);
            QCOMPARE(chosen.size(), 1);
            // The object and the name are removed so the next data row can register them again.
            portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
            portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // Where no portal answers, the caller is told so and shows its own dialog.
    void noPortal()
    {
        // Nothing owns the portal name on this bus and the daemon starts no services, so the call
        // fails and unavailable must be emitted.
        QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("lonely"));
        {
            PortalFileChooser chooser(client);
            QSignalSpy chosen(&chooser, &PortalFileChooser::chosen);
            QSignalSpy unavailable(&chooser, &PortalFileChooser::unavailable);
            // An empty accept label and start folder must not stop the request from being sent.
            chooser.open({QStringLiteral("Add Folders"), {}, {}, true, true});
            QTRY_COMPARE(unavailable.size(), 1);
            QCOMPARE(chosen.size(), 0);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
    }

private:
    // Holds both the bus configuration and the daemon's socket.
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
};

QTEST_GUILESS_MAIN(TestPortalFileChooser)
#include "tst_portalfilechooser.moc"
