// What Quit asks before it quits: nothing with no conversions, the running count
// while conversions run (they would stop), the converter's own waiting question
// while files only wait (they would be taken off the list).
#include "app/AboutAndQuit.h"

#include <QTest>

class TestAboutAndQuit : public QObject
{
    Q_OBJECT

private slots:
    void question_data();
    void question();
};

void TestAboutAndQuit::question_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    const QString stops = QStringLiteral("If you quit now, the conversions stop before they finish.");
    const QString offTheList = QStringLiteral("If you quit now, they are taken off the list.");
    QTest::newRow("nothing") << 0 << 0 << QString() << QString();
    QTest::newRow("one running") << 1 << 0 << QStringLiteral("1 file is being converted.") << stops;
    QTest::newRow("running and waiting") << 2 << 3 << QStringLiteral("2 files are being converted.") << stops;
    QTest::newRow("one waiting") << 0 << 1 << QStringLiteral("1 file is waiting to be converted.") << offTheList;
    QTest::newRow("several waiting") << 0 << 4 << QStringLiteral("4 files are waiting to be converted.")
                                     << offTheList;
}

void TestAboutAndQuit::question()
{
    QFETCH(int, running);
    QFETCH(int, waiting);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    const AboutAndQuit::Question asked = AboutAndQuit::question(running, waiting);
    QCOMPARE(asked.message, message);
    QCOMPARE(asked.detail, detail);
}

QTEST_GUILESS_MAIN(TestAboutAndQuit)
#include "tst_aboutandquit.moc"
