#include "app/StopSignals.h"
#include "core/Preferences.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// A stop signal reaches the main thread as a call, with its name, instead of ending
// the process, and what the application does there (as its entry does) writes the
// preferences still queued.
class TestStopSignals : public QObject
{
    Q_OBJECT

private slots:
    void signalWritesPreferences_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << SIGTERM << u"SIGTERM"_s;
        QTest::newRow("SIGINT") << SIGINT << u"SIGINT"_s;
        QTest::newRow("SIGHUP") << SIGHUP << u"SIGHUP"_s;
    }

    void signalWritesPreferences()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        Preferences store(path);
        store.setCoalescing(1h, 1h);
        store.set(QStringLiteral("volume"), 0.5);
        QVERIFY(!QFile::exists(path));

        QStringList received;
        const StopSignals watcher([&received](const QString &signalName) {
            received << signalName;
            Preferences::flushAll();
        });
        QCOMPARE(::raise(number), 0);
        QTRY_COMPARE(received, QStringList {name});

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("volume").toDouble(), 0.5);
    }

    // GLib raises SIGTERM in the process when the session bus goes, which a logout
    // takes down with the application: after the stop, that one must not end the
    // process in the middle of its clean-up (nor stop it twice). With the default
    // action this suite would die here.
    void ownSignalAfterStopIsIgnored()
    {
        QStringList received;
        {
            const StopSignals watcher([&received](const QString &signalName) { received << signalName; });
            QCOMPARE(::raise(SIGTERM), 0);
            QTRY_COMPARE(received, QStringList {u"SIGTERM"_s});
            QCOMPARE(::raise(SIGTERM), 0);
            QTest::qWait(200);
            QCOMPARE(received, QStringList {u"SIGTERM"_s});
        }
        QCOMPARE(::raise(SIGTERM), 0);  // and once the watcher is gone, as at process exit
    }
};

QTEST_GUILESS_MAIN(TestStopSignals)
#include "tst_stopsignals.moc"
