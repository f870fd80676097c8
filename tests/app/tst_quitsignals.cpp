#include "app/QuitSignals.h"
#include "core/Preferences.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

// A stop signal reaches the main thread as a Qt signal instead of ending the
// process, and what the application does there (as its entry does) writes the
// preferences still queued.
class TestQuitSignals : public QObject
{
    Q_OBJECT

private slots:
    void signalWritesPreferences_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void signalWritesPreferences()
    {
        QFETCH(int, number);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        Preferences store(path);
        store.setCoalescing(1h, 1h);
        store.set(QStringLiteral("volume"), 0.5);
        QVERIFY(!QFile::exists(path));

        QuitSignals watcher;
        QSignalSpy received(&watcher, &QuitSignals::received);
        connect(&watcher, &QuitSignals::received, this, [] { Preferences::flushAll(); });
        QCOMPARE(::raise(number), 0);
        QVERIFY(received.wait());
        QCOMPARE(received.at(0).at(0).toInt(), number);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("volume").toDouble(), 0.5);
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
