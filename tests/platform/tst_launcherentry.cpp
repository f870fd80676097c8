// The launcher's progress bar: the Update signals a dock on the bus hears, and the
// answer to a dock that asks after starting.
#include "platform/LauncherEntry.h"

#include "support/DesktopSession.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QTest>

namespace {

// A dock: what it heard, one "<uri> <progress> <visible>" a signal.
class Dock : public QObject
{
    Q_OBJECT

public:
    QStringList heard;

public slots:
    void update(const QString &uri, const QVariantMap &properties)
    {
        heard << QStringLiteral("%1 %2 %3")
                     .arg(uri)
                     .arg(properties.value(QStringLiteral("progress")).toDouble())
                     .arg(properties.value(QStringLiteral("progress-visible")).toBool() ? QStringLiteral("true")
                                                                                  : QStringLiteral("false"));
    }
};

}  // namespace

class TestLauncherEntry : public QObject
{
    Q_OBJECT

private slots:
    void updates_data();
    void updates();
    void lateDockAsks();
};

void TestLauncherEntry::updates_data()
{
    QTest::addColumn<QList<double>>("steps");  // a negative step hides the bar
    QTest::addColumn<QStringList>("heard");
    // The trailing space makes uri a prefix for the progress and visibility words.
    const QString uri = QStringLiteral("application://com.zentrova.media.desktop ");
    QTest::newRow("shown, advanced, hidden")
        << QList<double> {0, 0.25, -1} << QStringList {uri + "0 true", uri + "0.25 true", uri + "0 false"};
    // 0.503 and 0.509 are within a hundredth of the last value sent, 0.5, and are dropped; 0.51 is
    // a full hundredth away and goes out.
    QTest::newRow("steps under a percent are not sent")
        << QList<double> {0.5, 0.503, 0.509, 0.51} << QStringList {uri + "0.5 true", uri + "0.51 true"};
    QTest::newRow("the same again is not sent")
        << QList<double> {0.2, 0.2, -1, -1} << QStringList {uri + "0.2 true", uri + "0 false"};
    // 1.7 is clamped to 1.
    QTest::newRow("out of range is held to it") << QList<double> {1.7} << QStringList {uri + "1 true"};
}

void TestLauncherEntry::updates()
{
    QFETCH(QList<double>, steps);
    QFETCH(QStringList, heard);
    DesktopSession session(false, false);
    QVERIFY(session.ok());
    Dock dock;
    QDBusConnection dockBus = session.peer();
    // Empty service and path match an Update signal from any sender, as a dock listening on the
    // bus would.
    QVERIFY(dockBus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                            QStringLiteral("Update"), &dock, SLOT(update(QString, QVariantMap))));
    {
        LauncherEntry entry(session.bus());
        for (double step : steps)
            entry.setProgress(step < 0 ? std::nullopt : std::optional<double>(step));
        // The whole list must match, so an extra send fails the test just as a missing one does.
        QTRY_COMPARE(dock.heard, heard);
    }
    // Going, it takes a bar it left shown off the icon.
    if (!heard.last().endsWith(QLatin1String("false")))
        QTRY_COMPARE(dock.heard.last(), QStringLiteral("application://com.zentrova.media.desktop 0 false"));
}

void TestLauncherEntry::lateDockAsks()
{
    DesktopSession session(false, false);
    QVERIFY(session.ok());
    LauncherEntry entry(session.bus());
    entry.setProgress(0.4);
    // The query goes from the peer connection to the entry's own connection at its exported path,
    // as a dock started later would ask.
    QDBusMessage query = QDBusMessage::createMethodCall(session.bus().baseService(), QString::fromLatin1(LauncherEntry::path),
                                                        QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                        QStringLiteral("Query"));
    // Called asynchronously so the event loop keeps running and the entry, served in this same
    // thread, can answer.
    QDBusPendingReply<QString, QVariantMap> reply = session.peer().asyncCall(query, 5000);
    QTRY_VERIFY(reply.isFinished());
    QVERIFY2(!reply.isError(), qPrintable(reply.error().message()));
    QCOMPARE(reply.argumentAt<0>(), QStringLiteral("application://com.zentrova.media.desktop"));
    // The answer carries the last progress set and reports the bar as visible.
    QCOMPARE(reply.argumentAt<1>().value(QStringLiteral("progress")).toDouble(), 0.4);
    QCOMPARE(reply.argumentAt<1>().value(QStringLiteral("progress-visible")).toBool(), true);
}

QTEST_GUILESS_MAIN(TestLauncherEntry)
#include "tst_launcherentry.moc"
