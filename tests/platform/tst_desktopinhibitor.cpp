// Holding off idle and suspend, on a private session bus: through the real portal
// and its GTK backend, and against stand-ins for a portal, the screen saver and
// logind, which record what they are asked.
#include "core/MediaApp.h"
#include "platform/DesktopInhibitor.h"

#include "support/DesktopSession.h"
#include "support/InhibitStandIns.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QSignalSpy>
#include <QTest>


namespace {


// A request the stand-in portal hands out: closing it ends the inhibition.
class FakeRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    using QObject::QObject;

public slots:
    // Each close is logged as "portal close <token>", where the token is the object name
    // FakePortal gives the request, so a test can tell which request was closed.
    void Close() { calls << QStringLiteral("portal close ") + objectName(); }
};

// Fakes the portal's Inhibit interface. QDBusContext gives it the calling message, and the
// caller's sender name builds the request path. In grants mode every call is granted and logged;
// in silent mode no reply is ever sent.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    enum class Mode { grants, silent };
    // m_bus is the connection that requests are exported on; the tests pass the same connection
    // the portal object itself is served from.
    FakePortal(QDBusConnection bus, Mode mode) : m_bus(bus), m_mode(mode) {}

public slots:
    QDBusObjectPath Inhibit(const QString &, uint flags, const QVariantMap &options)
    {
        if (m_mode == Mode::silent) {
            // Once the reply is delayed, the empty return value is discarded, and the caller is
            // left waiting until its own time limit runs out.
            setDelayedReply(true);  // and never answers
            return {};
        }
        // The request path follows the portal's scheme. The caller's unique name loses its leading
        // colon and has its dots turned to underscores, so ":1.42" becomes "1_42". The caller's
        // handle_token is then appended.
        QString sender = message().service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        auto *request = new FakeRequest(this);
        // The object is named after the last path segment, the token, so both the inhibit line and
        // a later close carry it.
        request->setObjectName(path.section(QLatin1Char('/'), -1));
        m_bus.registerObject(path, request, QDBusConnection::ExportAllSlots);
        // Logged as flags, reason and token. The token ends the line, and that is how the tests
        // read it back with section(' ', -1).
        calls << QStringLiteral("portal inhibit %1 %2 %3")
                     .arg(flags)
                     .arg(options.value(QStringLiteral("reason")).toString(), request->objectName());
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
    Mode m_mode;
};

}  // namespace

class TestDesktopInhibitor : public QObject
{
    Q_OBJECT

private slots:
    // calls is the shared log that the fakes append to; clearing it here empties it before each
    // test function and data row.
    void init() { calls.clear(); }
    void holdAndRelease_data();
    void holdAndRelease();
    void realPortal_data();
    void realPortal();
    void newReasonIsTakenBeforeTheOldIsLet();
    void releasedBeforeTheAnswerLetsItGo();
    void silentPortalGivesWayAfterTheTimeLimit();
    void nothingAnswers();
};

// Each row gives what is held, whether a portal is on the bus, the route expected, the calls the
// services should hear while it is held, and the one call that ends it.
void TestDesktopInhibitor::holdAndRelease_data()
{
    QTest::addColumn<bool>("idle");
    QTest::addColumn<bool>("portal");
    QTest::addColumn<DesktopInhibitor::Route>("route");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QString>("let");

    const QString reason = QStringLiteral("Playing “Film.mkv”");
    // The flag values are the portal's: 8 holds off idle, and 5 is suspend (4) plus logout (1).
    // TOKEN is filled in later from what the fake logged.
    QTest::newRow("idle through the portal")
        << true << true << DesktopInhibitor::Route::portal
        << QStringList {QStringLiteral("portal inhibit 8 Playing “Film.mkv” TOKEN")}
        << QStringLiteral("portal close TOKEN");
    // Without a portal, idle goes to the screen saver with the application name and reason joined.
    // The cookie the expected lines assume, 41, must come back to uninhibit.
    QTest::newRow("idle without a portal: the screen saver")
        << true << false << DesktopInhibitor::Route::screenSaver
        << QStringList {QStringLiteral("screensaver inhibit %1: %2 -> 41").arg(MediaApp::name(), reason)}
        << QStringLiteral("screensaver uninhibit 41");
    QTest::newRow("suspend and logout through the portal")
        << false << true << DesktopInhibitor::Route::portal
        << QStringList {QStringLiteral("portal inhibit 5 Playing “Film.mkv” TOKEN")}
        << QStringLiteral("portal close TOKEN");
    // Suspend without a portal goes to logind as a blocking sleep inhibitor. Release is checked by
    // the pipe closing rather than in the log, so let is not compared for this row.
    QTest::newRow("suspend without a portal: logind")
        << false << false << DesktopInhibitor::Route::login
        << QStringList {QStringLiteral("login inhibit sleep %1: %2 block").arg(MediaApp::name(), reason)}
        << QStringLiteral("pipe closed");
}

void TestDesktopInhibitor::holdAndRelease()
{
    QFETCH(bool, idle);
    QFETCH(bool, portal);
    QFETCH(DesktopInhibitor::Route, route);
    QFETCH(QStringList, held);
    QFETCH(QString, let);

    DesktopSession session(false, false);
    QVERIFY(session.ok());
    // The services answer on a connection of their own, as other processes would.
    QDBusConnection services = session.peer();
    // The fake portal is built for every row but exported only when the row has one, so without it
    // the portal's service name stays unowned.
    FakePortal fakePortal(services, FakePortal::Mode::grants);
    FakeScreenSaver screenSaver;
    FakeLogin login;
    if (portal) {
        QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &fakePortal,
                                        QDBusConnection::ExportAllSlots));
        QVERIFY(services.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    // The screen saver and logind fakes are always on the bus, so a row without a portal shows
    // which of them the inhibitor picks for what it holds.
    QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                    QDBusConnection::ExportAllSlots));
    QVERIFY(services.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/login1"), &login, QDBusConnection::ExportAllSlots));
    QVERIFY(services.registerService(QStringLiteral("org.freedesktop.login1")));

    {
        DesktopInhibitor inhibitor(idle ? DesktopInhibitor::What::idle : DesktopInhibitor::What::suspend,
                                   session.bus(), session.bus());
        QSignalSpy routes(&inhibitor, &DesktopInhibitor::routeChanged);
        inhibitor.hold(QStringLiteral("Playing “Film.mkv”"));
        // The route settles asynchronously, after replies come back. A single routeChanged shows
        // it went straight to its route without passing through another one.
        QTRY_COMPARE(inhibitor.route(), route);
        QCOMPARE(routes.count(), 1);
        QCOMPARE(inhibitor.reason(), QStringLiteral("Playing “Film.mkv”"));
        // The portal's token is ours to choose; the rest is what the service heard.
        const QString token = calls.value(0).section(QLatin1Char(' '), -1);
        for (QString &line : held)
            line.replace(QStringLiteral("TOKEN"), token);
        QCOMPARE(calls, held);
        // While the hold lasts, the logind fake's pipe must still be open on the inhibitor's side.
        if (route == DesktopInhibitor::Route::login)
            QVERIFY(!writeEndClosed(login.readEnd));

        inhibitor.hold(QStringLiteral("Playing “Film.mkv”"));  // the same again asks nothing
        // Release takes effect at once: route and held() change without waiting for any reply.
        inhibitor.release();
        QCOMPARE(inhibitor.route(), DesktopInhibitor::Route::none);
        QVERIFY(!inhibitor.held());
        if (route == DesktopInhibitor::Route::login) {
            QTRY_VERIFY(writeEndClosed(login.readEnd));
        } else {
            let.replace(QStringLiteral("TOKEN"), token);
            // Comparing the whole log proves that the repeated hold added no call and that the
            // release added exactly one.
            QTRY_COMPARE(calls, held + QStringList {let});
        }
    }
}

// Same shape as the rows with fakes, but here the real portal runs and no fake portal is
// registered.
void TestDesktopInhibitor::realPortal_data()
{
    QTest::addColumn<bool>("idle");
    QTest::addColumn<DesktopInhibitor::Route>("route");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QString>("let");
    // Its GTK backend passes idle on to the screen saver, naming no application (the
    // portal knows none for a program outside a sandbox).
    QTest::newRow("idle: the portal asks the screen saver")
        << true << DesktopInhibitor::Route::portal
        << QStringList {QStringLiteral("screensaver inhibit : Playing a video -> 41")}
        << QStringLiteral("screensaver uninhibit 41");
    // Suspend it holds only through GNOME's session manager, which is not running:
    // it refuses, and logind is asked.
    QTest::newRow("suspend: refused by the portal, held by logind")
        << false << DesktopInhibitor::Route::login
        << QStringList {QStringLiteral("login inhibit sleep %1: Playing a video block").arg(MediaApp::name())}
        << QStringLiteral("pipe closed");
}

void TestDesktopInhibitor::realPortal()
{
    QFETCH(bool, idle);
    QFETCH(DesktopInhibitor::Route, route);
    QFETCH(QStringList, held);
    QFETCH(QString, let);

    // Only the screen saver and logind are fakes here; the portal's name is left for the bus to
    // start.
    DesktopSession session(true);
    QVERIFY(session.ok());
    QDBusConnection services = session.peer();
    FakeScreenSaver screenSaver;
    FakeLogin login;
    QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                    QDBusConnection::ExportAllSlots));
    QVERIFY(services.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/login1"), &login, QDBusConnection::ExportAllSlots));
    QVERIFY(services.registerService(QStringLiteral("org.freedesktop.login1")));

    DesktopInhibitor inhibitor(idle ? DesktopInhibitor::What::idle : DesktopInhibitor::What::suspend, session.bus(),
                               session.bus());
    inhibitor.hold(QStringLiteral("Playing a video"));
    // Starting the portal and its backend takes a while on a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(calls, held, 30000);
    QTRY_COMPARE(inhibitor.route(), route);
    // Checked after the route settles. The portal did come up on the bus, so a logind route means
    // the portal refused rather than was absent.
    QVERIFY(session.waitForName(QStringLiteral("org.freedesktop.portal.Desktop"), 1000));
    inhibitor.release();
    if (route == DesktopInhibitor::Route::login) {
        QTRY_VERIFY(writeEndClosed(login.readEnd));
    } else {
        QTRY_COMPARE(calls, held + QStringList {let});
    }
}

void TestDesktopInhibitor::newReasonIsTakenBeforeTheOldIsLet()
{
    DesktopSession session(false, false);
    QVERIFY(session.ok());
    QDBusConnection services = session.peer();
    FakeScreenSaver screenSaver;
    QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                    QDBusConnection::ExportAllSlots));
    QVERIFY(services.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    {
        DesktopInhibitor inhibitor(DesktopInhibitor::What::idle, session.bus(), session.bus());
        inhibitor.hold(QStringLiteral("Converting 3 files"));
        QTRY_COMPARE(inhibitor.route(), DesktopInhibitor::Route::screenSaver);
        inhibitor.hold(QStringLiteral("Converting 2 files"));
        QCOMPARE(inhibitor.reason(), QStringLiteral("Converting 2 files"));
        // Waiting for three calls covers the uninhibit of the old cookie, which follows the new
        // inhibit asynchronously.
        QTRY_COMPARE(calls.size(), 3);
        const QString name = MediaApp::name();
        // The order is the point: the inhibit with the new reason (cookie 42) is heard before the
        // uninhibit of 41, so idle is never left unguarded in between.
        QCOMPARE(calls, (QStringList {QStringLiteral("screensaver inhibit %1: Converting 3 files -> 41").arg(name),
                                      QStringLiteral("screensaver inhibit %1: Converting 2 files -> 42").arg(name),
                                      QStringLiteral("screensaver uninhibit 41")}));
        QCOMPARE(inhibitor.route(), DesktopInhibitor::Route::screenSaver);
        inhibitor.release();
        // Only the newer cookie is left to let go.
        QTRY_COMPARE(calls.last(), QStringLiteral("screensaver uninhibit 42"));
    }
}

void TestDesktopInhibitor::releasedBeforeTheAnswerLetsItGo()
{
    DesktopSession session(false, false);
    QVERIFY(session.ok());
    QDBusConnection services = session.peer();
    FakePortal portal(services, FakePortal::Mode::grants);
    QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                    QDBusConnection::ExportAllSlots));
    QVERIFY(services.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    DesktopInhibitor inhibitor(DesktopInhibitor::What::idle, session.bus(), session.bus());
    inhibitor.hold(QStringLiteral("Playing a video"));
    inhibitor.release();  // before any answer can have come
    // Release came while the Inhibit call was still in flight. The fake grants it anyway, so the
    // inhibitor must close the request once the answer arrives, making exactly two calls.
    QTRY_COMPARE(calls.size(), 2);
    const QString token = calls.first().section(QLatin1Char(' '), -1);
    QCOMPARE(calls.last(), QStringLiteral("portal close ") + token);
    // The late answer never becomes the route.
    QCOMPARE(inhibitor.route(), DesktopInhibitor::Route::none);
}

void TestDesktopInhibitor::silentPortalGivesWayAfterTheTimeLimit()
{
    DesktopSession session(false, false);
    QVERIFY(session.ok());
    QDBusConnection services = session.peer();
    FakePortal silent(services, FakePortal::Mode::silent);
    FakeScreenSaver screenSaver;
    QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &silent,
                                    QDBusConnection::ExportAllSlots));
    QVERIFY(services.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                    QDBusConnection::ExportAllSlots));
    QVERIFY(services.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    {
        DesktopInhibitor inhibitor(DesktopInhibitor::What::idle, session.bus(), session.bus());
        inhibitor.hold(QStringLiteral("Playing a video"));
        // The portal never answers, so the inhibitor falls back to the screen saver once its own
        // time limit passes. Five times that limit leaves room on a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(inhibitor.route(), DesktopInhibitor::Route::screenSaver,
                                  DesktopInhibitor::timeoutMs * 5);
    }
}

void TestDesktopInhibitor::nothingAnswers()
{
    DesktopSession session(false, false);
    QVERIFY(session.ok());
    // No service is registered at all, so every route is absent.
    DesktopInhibitor inhibitor(DesktopInhibitor::What::suspend, session.bus(), session.bus());
    QSignalSpy routes(&inhibitor, &DesktopInhibitor::routeChanged);
    inhibitor.hold(QStringLiteral("Converting 1 file"));
    // held() reports what was asked for, whether or not any service took it.
    QVERIFY(inhibitor.held());
    // Half a second gives the missing services time to fail. The route stays none, and no
    // routeChanged is sent.
    QTest::qWait(500);
    QCOMPARE(inhibitor.route(), DesktopInhibitor::Route::none);
    QCOMPARE(routes.count(), 0);
    inhibitor.release();
    QVERIFY(!inhibitor.held());
}

QTEST_GUILESS_MAIN(TestDesktopInhibitor)
#include "tst_desktopinhibitor.moc"
