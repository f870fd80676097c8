// The converter's tray icon through the platform's own tray (a StatusNotifierItem
// with a D-Bus menu), on a private display and bus. This suite plays the tray host:
// a stand-in StatusNotifierWatcher that records who registers, and gdbus reading the
// item and clicking its menu as a panel would. The application side runs as a child
// process of this program (a QGuiApplication on the virtual display).
#include "app/ConverterTray.h"

#include "support/DesktopSession.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

namespace {

// Registered by shownAndDriven under the watcher's well-known name and exported with all contents,
// so the gdbus side can read its properties and call its slots. QDBusContext gives message()
// inside a slot, which is how each registration learns its sender.
class FakeWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ yes)
    Q_PROPERTY(int ProtocolVersion READ version)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // Answers true for IsStatusNotifierHostRegistered to every caller, and ProtocolVersion is
    // always 0.
    bool yes() const { return true; }
    int version() const { return 0; }
    QStringList items() const { return registered; }
    // shownAndDriven waits for exactly one entry and takes the part before the first space as the
    // bus name it sends gdbus calls to.
    QStringList registered;  // "<bus name> <path or name given>"

public slots:
    // message() describes the D-Bus call being handled, so service() is the caller's bus name and
    // not the argument; the argument is kept after the space.
    void RegisterStatusNotifierItem(const QString &service) { registered << message().service() + u' ' + service; }
    // Host registrations are accepted and otherwise ignored.
    void RegisterStatusNotifierHost(const QString &) {}
};

// The application's side: shows the tray with the tooltip given, prints what its
// menu asks for, and ends on "Stop All".
int runApplication(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    // Each callback flushes stdout right after printing, because the parent reads these lines
    // through a pipe while the process is still running. The second one quits the event loop, so
    // the child ends and the parent can check for exit code 0.
    ConverterTray tray(engine, {[] { std::puts("show converter"), std::fflush(stdout); },
                                [] {
                                    std::puts("stop all");
                                    std::fflush(stdout);
                                    QCoreApplication::quit();
                                }});
    // Per text_data this tooltip reads "Converting 3 files — 40 %", which the parent waits for in
    // the item's properties.
    tray.show(ConverterTray::text(3, 0.4));
    // Printed after show(), so when the parent sees "available" the tray has already been asked to
    // show; the bool prints as 0 or 1.
    std::printf("available %d\n", int(tray.available()));
    std::fflush(stdout);
    return app.exec();
}

}  // namespace

// Two kinds of check: text() tests the static tooltip formatter on its own, and shownAndDriven
// runs a real tray in a child process and drives it over D-Bus the way a panel would.
class TestConverterTray : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void shownAndDriven();
};

void TestConverterTray::text_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");
    QTest::newRow("one file") << 1 << 0.0 << "Converting 1 file — 0 %";
    QTest::newRow("several") << 3 << 0.4 << "Converting 3 files — 40 %";
    // 0.999 gives 99 %, not 100 %: the percentage is cut down, never rounded up.
    QTest::newRow("not yet done is not rounded up") << 2 << 0.999 << "Converting 2 files — 99 %";
}

void TestConverterTray::text()
{
    QFETCH(int, files);
    QFETCH(double, fraction);
    QFETCH(QString, text);
    QCOMPARE(ConverterTray::text(files, fraction), text);
}

void TestConverterTray::shownAndDriven()
{
    DesktopSession session(false, true);
    QVERIFY(session.ok());
    QDBusConnection host = session.peer();
    FakeWatcher watcher;
    QVERIFY(host.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                QDBusConnection::ExportAllContents));
    // The name is claimed only after the object is exported, so a registration sent to the name
    // always finds the watcher behind it.
    QVERIFY(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    QProcess app;
    QProcessEnvironment env = session.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("ZM_TRAY_APPLICATION"), QStringLiteral("1"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    // The test binary starts itself again; with ZM_TRAY_APPLICATION set, main runs runApplication
    // instead of the tests.
    app.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(app.waitForStarted());
    QByteArray said;
    // readAllStandardOutput drains what it returns, so every poll appends to said and searches the
    // whole of it; a line split across two reads is still found.
    QTRY_VERIFY_WITH_TIMEOUT((said += app.readAllStandardOutput()).contains("available"), 30000);
    QVERIFY2(said.contains("available 1"), said.constData());
    QTRY_COMPARE_WITH_TIMEOUT(watcher.registered.size(), 1, 15000);
    const QString service = watcher.registered.first().section(u' ', 0, 0);

    // What a panel reads: the item's tooltip and its menu's entries.
    const auto call = [&](const QString &path, const QString &method, const QStringList &args) {
        return QString::fromUtf8(session.run(QStringLiteral("gdbus"),
                                             QStringList {"call", "--session", "--dest", service, "--object-path", path,
                                                          "--method", method, "--"} + args));
    };
    QString item;
    // Retried until the item's properties carry the tooltip text, not only until the item answers.
    QTRY_VERIFY((item = call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties.GetAll"),
                             {QStringLiteral("org.kde.StatusNotifierItem")}))
                    .contains(QStringLiteral("Converting 3 files — 40 %")));
    // Reads the Menu property's object path out of gdbus's printed form, e.g. "'Menu': <objectpath
    // '/M'>" gives "/M".
    const QString menuPath = QRegularExpression(QStringLiteral("'Menu': <objectpath '([^']+)'>")).match(item).captured(1);
    QVERIFY2(!menuPath.isEmpty(), qPrintable(item));
    // GetLayout from the root (0), every depth (-1), with an empty property list, which asks for
    // all properties.
    const QString layout = call(menuPath, QStringLiteral("com.canonical.dbusmenu.GetLayout"),
                                {QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("@as []")});
    const auto idOf = [&](const QString &label) {
        // Captures the number in "(N, {… 'label': <'Stop All'" as that entry's id. The label is
        // escaped to match literally, and [^}]* keeps the match inside one entry's property dict.
        const QRegularExpression entry(QStringLiteral("\\((\\d+), \\{[^}]*'label': <'") + QRegularExpression::escape(label));
        return entry.match(layout).captured(1);
    };
    const QString showId = idOf(QStringLiteral("Show Converter"));
    const QString stopId = idOf(QStringLiteral("Stop All"));
    QVERIFY2(!showId.isEmpty() && !stopId.isEmpty(), qPrintable(layout + menuPath));

    // Clicks, as the panel sends them.
    const auto click = [&](const QString &id) {
        // Sends a "clicked" Event with data <0> and timestamp 0; any non-null gdbus output counts
        // as the call having gone through.
        return !call(menuPath, QStringLiteral("com.canonical.dbusmenu.Event"),
                     {id, QStringLiteral("clicked"), QStringLiteral("<0>"), QStringLiteral("0")})
                    .isNull();
    };
    QVERIFY(click(showId));
    // The trailing newline makes the match stand for the whole printed line.
    QTRY_VERIFY((said += app.readAllStandardOutput()).contains("show converter\n"));
    QVERIFY(click(stopId));
    QTRY_VERIFY((said += app.readAllStandardOutput()).contains("stop all\n"));
    QVERIFY(app.waitForFinished(15000));
    QCOMPARE(app.exitCode(), 0);
}

int main(int argc, char *argv[])
{
    // One binary plays both sides, and the variable set in shownAndDriven chooses which.
    if (qEnvironmentVariableIsSet("ZM_TRAY_APPLICATION"))
        return runApplication(argc, argv);
    // The test side needs an event loop for D-Bus and the QTRY waits, but no GUI.
    QCoreApplication app(argc, argv);
    TestConverterTray test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_convertertray.moc"
