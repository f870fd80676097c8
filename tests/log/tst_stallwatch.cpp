/*
 * Tests StallWatch, which measures how long the main thread goes without answering and logs a line
 * for each stall over a threshold. Each stall is made by sleeping inside a zero-delay timer
 * handler on the main thread. One test checks that the ZM_STALL_WATCH variable decides whether the
 * watch runs and sets its threshold. The other checks that the logged line names the
 * StallWatch::Task in scope, or else the object and event being handled. cleanup stops the watch
 * after every data row, so no row sees a watch left running by an earlier one.
 */
#include "log/Log.h"
#include "log/StallWatch.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace std::chrono_literals;

// The main thread is kept busy on purpose from a timer's handler, the way a slow
// slot would stall a window.
class TestStallWatch : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { StallWatch::stop(); }

    void switchedByEnvironment_data();
    void switchedByEnvironment();
    void namesWhatRan_data();
    void namesWhatRan();

private:
    TestSupport::TempHome m_home;  // before any Log call
};

void TestStallWatch::switchedByEnvironment_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("counted");  // a 200 ms stall goes over the threshold
    QTest::newRow("unset") << QByteArray() << false << false;
    QTest::newRow("0") << QByteArray("0") << false << false;
    // Going by the row names, "1" starts the watch with a 50 ms threshold, so the 200 ms stall
    // counts, while "1000" gives a threshold the stall stays under.
    QTest::newRow("1: 50 ms") << QByteArray("1") << true << true;
    QTest::newRow("1000 ms") << QByteArray("1000") << true << false;
}

void TestStallWatch::switchedByEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, running);
    QFETCH(bool, counted);
    if (value.isNull())
        qunsetenv("ZM_STALL_WATCH");
    else
        qputenv("ZM_STALL_WATCH", value);
    QCOMPARE(StallWatch::startFromEnvironment(), running);
    QCOMPARE(StallWatch::running(), running);
    // Unset right away, since the watch has already read the variable, so the value cannot carry
    // over into later rows.
    qunsetenv("ZM_STALL_WATCH");
    if (!running)
        return;
    // Lets the watch run for a while before the main thread is blocked.
    QTest::qWait(50);
    QTimer::singleShot(0, this, [] { QThread::msleep(200); });
    // longest() is checked even in the row where the stall is not counted, so it records stalls
    // below the threshold too. 150 ms leaves room for timer slack on a 200 ms sleep. QTRY keeps
    // the event loop turning so the timer fires.
    QTRY_VERIFY(StallWatch::longest() >= 150ms);
    QCOMPARE(StallWatch::stalls() > 0, counted);
}

void TestStallWatch::namesWhatRan_data()
{
    QTest::addColumn<QByteArray>("task");  // empty: none named
    QTest::addColumn<QString>("running");
    QTest::newRow("a named task") << QByteArray("sorting on purpose") << "sorting on purpose";
    // With no task named, the line gives the receiver's class and the event type.
    QTest::newRow("nothing named: the object and event") << QByteArray() << "QTimer handling Timer";
}

void TestStallWatch::namesWhatRan()
{
    QFETCH(QByteArray, task);
    QFETCH(QString, running);
    StallWatch::start(50ms);
    QTest::qWait(50);
    QTimer timer;
    timer.setSingleShot(true);
    // task is captured by reference. The handler runs while QTRY_VERIFY below spins the event
    // loop, so this function's locals are still alive then.
    connect(&timer, &QTimer::timeout, this, [&task] {
        if (task.isEmpty()) {
            QThread::msleep(250);
            return;
        }
        // The Task object lives until the end of this handler, so the whole sleep happens while it
        // is named.
        const StallWatch::Task named(task.constData());
        QThread::msleep(250);
    });
    timer.start(0);
    QTRY_VERIFY(StallWatch::stalls() >= 1);  // a loaded machine may add its own
    QVERIFY(StallWatch::longest() >= 200ms);
    const QStringList lines = Log::tail(20);
    // The pattern is anchored at the end, so the named text must end the line. The captured
    // milliseconds are checked to be at least 200.
    const QRegularExpression expected(QStringLiteral("\\[app\\] Stall: the main thread did not answer for (\\d+) ms "
                                                     "while running ")
                                      + QRegularExpression::escape(running) + u'$');
    bool found = false;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = expected.match(line);
        // Any one matching line is enough, since other stalls may have logged lines of their own.
        found = found || (match.hasMatch() && match.captured(1).toInt() >= 200);
    }
    QVERIFY2(found, qPrintable(lines.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestStallWatch)
#include "tst_stallwatch.moc"
