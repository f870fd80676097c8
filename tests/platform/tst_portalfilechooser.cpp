// The desktop's file chooser through the portal, on a private session bus where
// this test plays the portal: what is asked, and each way the question can end.
#include "platform/PortalFileChooser.h"

#include "../support/DesktopSession.h"

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>

// The portal's OpenFile: records the question and hands out the request's path;
// the test answers on that path when it likes.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    QString parentWindow, title, handle;
    QVariantMap options;
    bool ownPath = false;  // answer on a path of its own, as older portals do

public slots:
    QDBusObjectPath OpenFile(const QString &parent, const QString &heading, const QVariantMap &asked)
    {
        parentWindow = parent;
        title = heading;
        options = asked;
        QString sender = message().service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        handle = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
                 + (ownPath ? QStringLiteral("portal7") : asked.value(QStringLiteral("handle_token")).toString());
        return QDBusObjectPath(handle);
    }
};

// A portal object with no file chooser behind it.
class OtherPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
};

struct Filter {
    QString name;
    QList<QPair<uint, QString>> rules;
};

class TestPortalFileChooser : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DesktopSession> m_session;

    // Plays the portal on its own connection, as the real one is another process.
    QDBusConnection portalConnection(QObject *object, bool chooser)
    {
        QDBusConnection portal = m_session->peer();
        const auto exported = chooser ? QDBusConnection::ExportAllSlots : QDBusConnection::ExportAllContents;
        if (object)
            portal.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), object, exported);
        portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        return portal;
    }

    static bool answer(QDBusConnection &portal, const QString &handle, uint response, const QStringList &uris)
    {
        QDBusMessage signal = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << QVariantMap{{QStringLiteral("uris"), uris}};
        return portal.send(signal);
    }

    // The portal leaves the bus at the end of a case, however the case ends.
    struct Leave {
        QDBusConnection &portal;
        ~Leave()
        {
            portal.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
            portal.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        }
    };

    static QList<Filter> filters(const QVariant &value)
    {
        QList<Filter> read;
        const auto argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("a(sa(us))"))
            return read;
        argument.beginArray();
        while (!argument.atEnd()) {
            Filter filter;
            argument.beginStructure();
            argument >> filter.name;
            argument.beginArray();
            while (!argument.atEnd()) {
                uint kind = 0;
                QString pattern;
                argument.beginStructure();
                argument >> kind >> pattern;
                argument.endStructure();
                filter.rules.append({kind, pattern});
            }
            argument.endArray();
            argument.endStructure();
            read.append(filter);
        }
        argument.endArray();
        return read;
    }

private slots:
    void initTestCase()
    {
        m_session = std::make_unique<DesktopSession>(false, false);
        QVERIFY(m_session->ok());
    }

    void cleanupTestCase() { m_session.reset(); }

    void asksAndHears_data()
    {
        QTest::addColumn<bool>("multiple");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<bool>("ownPath");
        QTest::addColumn<QStringList>("uris");
        QTest::newRow("one file") << false << false << false << QStringList{"file:///home/u/Videos/a%20b.mp4"};
        QTest::newRow("several files") << true << false << false
                                       << QStringList{"file:///home/u/a.mp4", "file:///home/u/b.mkv"};
        QTest::newRow("one folder") << false << true << false << QStringList{"file:///home/u/Music"};
        QTest::newRow("several folders") << true << true << false
                                         << QStringList{"file:///home/u/Music", "file:///home/u/Videos"};
        QTest::newRow("answer on the portal's own path") << false << false << true
                                                         << QStringList{"file:///home/u/c.mp3"};
    }

    void asksAndHears()
    {
        QFETCH(bool, multiple);
        QFETCH(bool, directory);
        QFETCH(bool, ownPath);
        QFETCH(QStringList, uris);
        FakePortal fake;
        fake.ownPath = ownPath;
        QDBusConnection portal = portalConnection(&fake, true);
        Leave leave{portal};

        PortalFileChooser chooser(m_session->bus());
        QSignalSpy chosen(&chooser, &PortalFileChooser::chosen);
        QSignalSpy unavailable(&chooser, &PortalFileChooser::unavailable);
        PortalFileChooser::Question question;
        question.parentWindow = QStringLiteral("x11:3a00007");
        question.title = QStringLiteral("Add Folder");
        question.acceptLabel = QStringLiteral("Add");
        question.multiple = multiple;
        question.directory = directory;
        question.folder = QStringLiteral("/home/u/Vidéos");
        question.filters = {{QStringLiteral("Media"), {QStringLiteral("*.mp4"), QStringLiteral("*.mkv")}},
                            {QStringLiteral("All files"), {QStringLiteral("*")}}};
        chooser.open(question);
        // Returns at once; the portal (this thread) has not even read the question.
        QVERIFY(chooser.busy());
        QVERIFY(fake.handle.isEmpty());
        QTRY_VERIFY(!fake.handle.isEmpty());

        QCOMPARE(fake.parentWindow, QStringLiteral("x11:3a00007"));
        QCOMPARE(fake.title, QStringLiteral("Add Folder"));
        QCOMPARE(fake.options.value(QStringLiteral("multiple")).toBool(), multiple);
        QCOMPARE(fake.options.value(QStringLiteral("directory")).toBool(), directory);
        QCOMPARE(fake.options.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Add"));
        QCOMPARE(fake.options.value(QStringLiteral("current_folder")).toByteArray(),
                 QStringLiteral("/home/u/Vidéos").toUtf8().append('\0'));
        const QList<Filter> asked = filters(fake.options.value(QStringLiteral("filters")));
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0].name, QStringLiteral("Media"));
        QCOMPARE(asked[0].rules, (QList<QPair<uint, QString>>{{0u, "*.mp4"}, {0u, "*.mkv"}}));
        QCOMPARE(asked[1].rules, (QList<QPair<uint, QString>>{{0u, "*"}}));

        if (ownPath) {
            // The chooser hears that path only once the reply is in: answer until heard.
            QTRY_VERIFY((answer(portal, fake.handle, 0, uris), chosen.size() == 1));
        } else {
            // On the path made of the token: heard even before the reply is in.
            answer(portal, fake.handle, 0, uris);
            QTRY_COMPARE(chosen.size(), 1);
        }
        QList<QUrl> expected;
        for (const QString &uri : uris)
            expected.append(QUrl(uri));
        QCOMPARE(chosen[0][0].value<QList<QUrl>>(), expected);
        QVERIFY(!chooser.busy());
        QCOMPARE(unavailable.size(), 0);
    }

    void ends_data()
    {
        QTest::addColumn<uint>("response");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("the user cancels") << 1u << true;
        QTest::newRow("it ends another way") << 2u << false;
    }

    void ends()
    {
        QFETCH(uint, response);
        QFETCH(bool, cancelled);
        FakePortal fake;
        QDBusConnection portal = portalConnection(&fake, true);
        Leave leave{portal};
        PortalFileChooser chooser(m_session->bus());
        QSignalSpy chosen(&chooser, &PortalFileChooser::chosen);
        QSignalSpy cancel(&chooser, &PortalFileChooser::cancelled);
        QSignalSpy unavailable(&chooser, &PortalFileChooser::unavailable);
        chooser.open({});
        QTRY_VERIFY(!fake.handle.isEmpty());
        QVERIFY(answer(portal, fake.handle, response, {QStringLiteral("file:///ignored")}));
        QTRY_COMPARE(cancel.size() + unavailable.size(), 1);
        QCOMPARE(cancel.size(), cancelled ? 1 : 0);
        QCOMPARE(chosen.size(), 0);
        QVERIFY(!chooser.busy());
        // Another question can follow.
        fake.handle.clear();
        chooser.open({});
        QTRY_VERIFY(!fake.handle.isEmpty());
    }

    void noChooser_data()
    {
        QTest::addColumn<QString>("portal");
        QTest::newRow("no portal on the bus") << "none";
        QTest::newRow("a portal without a file chooser") << "other";
    }

    void noChooser()
    {
        QFETCH(QString, portal);
        OtherPortal other;
        std::optional<QDBusConnection> connection;
        if (portal == QLatin1String("other"))
            connection = portalConnection(&other, false);
        PortalFileChooser chooser(m_session->bus());
        QSignalSpy unavailable(&chooser, &PortalFileChooser::unavailable);
        chooser.open({});
        QTRY_COMPARE(unavailable.size(), 1);
        QVERIFY(!chooser.busy());
        if (connection) {
            connection->unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
            connection->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        }
    }

    void noBus()
    {
        PortalFileChooser chooser(QDBusConnection(QStringLiteral("not connected")));
        QSignalSpy unavailable(&chooser, &PortalFileChooser::unavailable);
        chooser.open({});
        QCOMPARE(unavailable.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPortalFileChooser)
#include "tst_portalfilechooser.moc"
