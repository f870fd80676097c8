// Desktop notifications on a private desktop with a real notification server
// (dunst): told directly, and through the real portal and its GTK backend; the
// server invokes the action as a click would.
#include "core/MediaApp.h"
#include "platform/DesktopNotifications.h"

#include "support/DesktopSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// The notifications the server has closed, newest first: {appname, summary, body}.
QList<QStringList> history(DesktopSession &session)
{
    // dunstctl history prints JSON whose data array holds, as its first entry, the array of notes.
    // Each field of a note is an object carrying its value under "data".
    const QJsonObject json = QJsonDocument::fromJson(session.run(QStringLiteral("dunstctl"), {QStringLiteral("history")})).object();
    QList<QStringList> notes;
    for (const QJsonValue &note : json.value(QStringLiteral("data")).toArray().at(0).toArray()) {
        QStringList fields;
        for (const char *name : {"appname", "summary", "body"})
            fields << note.toObject().value(QLatin1String(name)).toObject().value(QStringLiteral("data")).toString();
        notes << fields;
    }
    return notes;
}

int displayed(DesktopSession &session)
{
    // The number of notifications on screen, parsed from dunstctl's output; output that does not
    // parse gives 0.
    return session.run(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")}).trimmed().toInt();
}

}  // namespace

class TestDesktopNotifications : public QObject
{
    Q_OBJECT

private slots:
    void showAndAct_data();
    void showAndAct();
    void replacesItsOwn();
    void noServiceSaysSo();
};

void TestDesktopNotifications::showAndAct_data()
{
    // first is the route the notifier is constructed with; route is the one the shown signal
    // reports.
    QTest::addColumn<DesktopNotifications::Route>("first");
    QTest::addColumn<bool>("portal");  // whether the bus can start the portal
    QTest::addColumn<DesktopNotifications::Route>("route");
    QTest::addColumn<QString>("appName");
    QTest::addColumn<bool>("acts");  // whether the action comes back to us

    QTest::newRow("the server, named") << DesktopNotifications::Route::server << false
                                       << DesktopNotifications::Route::server << MediaApp::name() << true;
    // Outside a sandbox the portal names no application, and its GTK backend takes
    // the server's action answer without passing it on: why the server comes first.
    QTest::newRow("the portal, passed on to the server")
        << DesktopNotifications::Route::portal << true << DesktopNotifications::Route::portal << QString() << false;
    // Asked for the portal when the bus cannot start one, it falls back to the server and names
    // the application.
    QTest::newRow("no portal: the server") << DesktopNotifications::Route::portal << false
                                           << DesktopNotifications::Route::server << MediaApp::name() << true;
}

void TestDesktopNotifications::showAndAct()
{
    QFETCH(DesktopNotifications::Route, first);
    QFETCH(bool, portal);
    QFETCH(DesktopNotifications::Route, route);
    QFETCH(QString, appName);
    QFETCH(bool, acts);

    DesktopSession session(portal, true);
    QVERIFY(session.ok());
    QVERIFY(session.start(QStringLiteral("dunst")));
    // Waiting for the server's name keeps show from racing dunst's start-up.
    QVERIFY(session.waitForName(QStringLiteral("org.freedesktop.Notifications")));

    DesktopNotifications notifications(session.bus(), first);
    QSignalSpy shown(&notifications, &DesktopNotifications::shown);
    QSignalSpy acted(&notifications, &DesktopNotifications::actionInvoked);
    notifications.show(QStringLiteral("batch"), QStringLiteral("Conversion finished"),
                       QStringLiteral("3 files converted."), QStringLiteral("Show in Files"));
    // The long limit covers the portal being started on demand in its row.
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 30000);
    // shown carries the key first and the route taken second.
    QCOMPARE(shown.first().at(0).toString(), QStringLiteral("batch"));
    QCOMPARE(shown.first().at(1).value<DesktopNotifications::Route>(), route);
    // The server really has the notification on screen, whichever route carried it.
    QTRY_COMPARE(displayed(session), 1);

    // dunstctl action 0 below triggers the action of the notification at position 0; a null result
    // from run counts as a failed command.
    if (acts) {
        // As a click on it would.
        QVERIFY(!session.run(QStringLiteral("dunstctl"), {QStringLiteral("action"), QStringLiteral("0")}).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(acted.count(), 1, 10000);
        QCOMPARE(acted.first().at(0).toString(), QStringLiteral("batch"));
    }
    // Closing all notifications moves them into dunst's history, the only place their stored
    // appname, summary and body can be read back.
    session.run(QStringLiteral("dunstctl"), {QStringLiteral("close-all")});
    QTRY_COMPARE(history(session).size(), 1);
    // appName is empty for the portal row, where the portal names no application.
    QCOMPARE(history(session).first(),
             (QStringList {appName, QStringLiteral("Conversion finished"), QStringLiteral("3 files converted.")}));
}

void TestDesktopNotifications::replacesItsOwn()
{
    DesktopSession session(false, true);
    QVERIFY(session.ok());
    QVERIFY(session.start(QStringLiteral("dunst")));
    QVERIFY(session.waitForName(QStringLiteral("org.freedesktop.Notifications")));

    DesktopNotifications notifications(session.bus(), DesktopNotifications::Route::server);
    QSignalSpy shown(&notifications, &DesktopNotifications::shown);
    QSignalSpy acted(&notifications, &DesktopNotifications::actionInvoked);
    notifications.show(QStringLiteral("batch"), QStringLiteral("Conversion finished"), QStringLiteral("“a.flac” is ready."),
                       QStringLiteral("Show in Files"));
    QTRY_COMPARE(shown.count(), 1);
    // Same key, with a new summary, body and action label.
    notifications.show(QStringLiteral("batch"), QStringLiteral("Conversion failed"),
                       QStringLiteral("“b.wav” couldn't be converted."), QStringLiteral("Show Converter"));
    QTRY_COMPARE(shown.count(), 2);
    QTRY_COMPARE(displayed(session), 1);  // the second took the first one's place
    // The replacement still answers to its key.
    QVERIFY(!session.run(QStringLiteral("dunstctl"), {QStringLiteral("action"), QStringLiteral("0")}).isNull());
    QTRY_COMPARE(acted.count(), 1);
    QCOMPARE(acted.first().at(0).toString(), QStringLiteral("batch"));
    session.run(QStringLiteral("dunstctl"), {QStringLiteral("close-all")});
    QTRY_COMPARE(history(session).size(), 1);
    // History holds only the replacement, so the first notification was never closed on its own.
    QCOMPARE(history(session).first().at(1), QStringLiteral("Conversion failed"));

    // A different key, shown after the screen was cleared: its action must come back under its own
    // key.
    notifications.show(QStringLiteral("other"), QStringLiteral("Something else"), QStringLiteral("Other text."),
                       QStringLiteral("Look"));
    QTRY_COMPARE(shown.count(), 3);
    QVERIFY(!session.run(QStringLiteral("dunstctl"), {QStringLiteral("action"), QStringLiteral("0")}).isNull());
    QTRY_COMPARE(acted.count(), 2);
    QCOMPARE(acted.last().at(0).toString(), QStringLiteral("other"));
}

void TestDesktopNotifications::noServiceSaysSo()
{
    DesktopSession session(false, false);
    QVERIFY(session.ok());
    DesktopNotifications notifications(session.bus(), DesktopNotifications::Route::server);
    QSignalSpy shown(&notifications, &DesktopNotifications::shown);
    notifications.show(QStringLiteral("batch"), QStringLiteral("Conversion finished"), QStringLiteral("Done."),
                       QStringLiteral("Show in Files"));
    // No server was started, yet shown still fires once, with route none, so the caller learns
    // that nothing took the notification.
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.first().at(1).value<DesktopNotifications::Route>(), DesktopNotifications::Route::none);
}

QTEST_GUILESS_MAIN(TestDesktopNotifications)
#include "tst_desktopnotifications.moc"
