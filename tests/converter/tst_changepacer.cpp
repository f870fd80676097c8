// Progress ticks on their way to the window: held while they come faster than the
// interval, sent together once it is over, the last one never lost.
#include "converter/ChangePacer.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// A tick of a row at a time, or the pacer's timer going off.
struct Step
{
    double at;
    char row;  // 0: the timer
};

using Steps = QList<Step>;

}  // namespace

Q_DECLARE_METATYPE(Steps)

class TestChangePacer : public QObject
{
    Q_OBJECT

private slots:
    void deliveries_data();
    void deliveries();
    void droppedRowsAreNotSent();
    void heldTicksArriveByThemselves();
};

void TestChangePacer::deliveries_data()
{
    QTest::addColumn<Steps>("steps");
    // What went out after each step: the rows sent, in order; "" for nothing.
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("first tick at once") << Steps {{5, 'a'}} << QStringList {"a"};
    QTest::newRow("ticks slower than the interval, each at once")
        << Steps {{0, 'a'}, {1, 'a'}, {2.5, 'a'}} << QStringList {"a", "a", "a"};
    QTest::newRow("fast ticks held until the interval is over")
        << Steps {{0, 'a'}, {0.3, 'a'}, {0.6, 'a'}, {0.9, 'a'}, {1.0, 0}} << QStringList {"a", "", "", "", "a"};
    QTest::newRow("a tick after the interval takes the held ones along")
        << Steps {{0, 'a'}, {0.5, 'b'}, {1.2, 'a'}} << QStringList {"a", "", "ba"};
    QTest::newRow("rows held together go out together, once each")
        << Steps {{0, 'a'}, {0.2, 'a'}, {0.4, 'b'}, {0.6, 'a'}, {0.8, 'b'}, {1.0, 0}}
        << QStringList {"a", "", "", "", "", "ab"};
    QTest::newRow("the interval counts from the last delivery, not the last tick")
        << Steps {{0, 'a'}, {0.7, 'a'}, {1.0, 0}, {1.5, 'a'}, {2.0, 0}} << QStringList {"a", "", "a", "", "a"};
    QTest::newRow("the timer with nothing held sends nothing")
        << Steps {{0, 'a'}, {0.5, 0}, {0.8, 'a'}, {1.0, 0}} << QStringList {"a", "", "", "a"};
}

void TestChangePacer::deliveries()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, sent);
    double now = 0;
    QStringList out;
    // An interval far longer than the test: the timer is fired by hand below.
    ChangePacer pacer(
        1.0, [&] { return now; },
        [&](const QList<QUuid> &ids) {
            for (const QUuid &id : ids)
                out.last() += QChar(char(id.data1));
        });
    QStringList got;
    for (const Step &step : std::as_const(steps)) {
        now = step.at;
        out << QString();
        if (step.row)
            pacer.changed(QUuid(uint(step.row), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        else
            pacer.deliverHeld();
        got << out.last();
    }
    QCOMPARE(got, sent);
    QCOMPARE(pacer.holding(), false);
}

void TestChangePacer::droppedRowsAreNotSent()
{
    double now = 0;
    QList<QUuid> sent;
    ChangePacer pacer(
        1.0, [&] { return now; }, [&](const QList<QUuid> &ids) { sent += ids; });
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    pacer.changed(a);
    sent.clear();
    now = 0.2;
    pacer.changed(a);
    pacer.changed(b);
    QVERIFY(pacer.holding());
    // Its new state went out by itself; the held tick would only repeat it.
    pacer.drop(a);
    pacer.deliverHeld();
    QCOMPARE(sent, QList<QUuid> {b});
    sent.clear();
    now = 0.5;
    pacer.changed(b);
    pacer.drop(b);
    QVERIFY(!pacer.holding());
    pacer.deliverHeld();
    QVERIFY(sent.isEmpty());
}

void TestChangePacer::heldTicksArriveByThemselves()
{
    // The real clock and a short interval: the timer, not the test, sends what is held.
    QElapsedTimer clock;
    clock.start();
    QList<QUuid> sent;
    ChangePacer pacer(
        0.05, [&] { return double(clock.nsecsElapsed()) / 1e9; }, [&](const QList<QUuid> &ids) { sent += ids; });
    const QUuid a = QUuid::createUuid();
    pacer.changed(a);
    QCOMPARE(sent.size(), 1);
    // However slow the machine, at most one of these lands after the interval.
    for (int i = 0; i < 3; ++i)
        pacer.changed(a);
    QTRY_VERIFY(!pacer.holding());
    QVERIFY(sent.size() >= 2);
    QCOMPARE(sent.last(), a);
}

QTEST_GUILESS_MAIN(TestChangePacer)
#include "tst_changepacer.moc"
