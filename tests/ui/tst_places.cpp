// Choosers start at home or in the XDG folder that suits them, never in the
// process's working directory.
#include "support/TestSupport.h"
#include "ui/Places.h"

#include <QDir>
#include <QTest>

class TestPlaces : public QObject
{
    Q_OBJECT

private slots:
    void startingFolders_data();
    void startingFolders();
};

void TestPlaces::startingFolders_data()
{
    QTest::addColumn<bool>("videosExist");
    QTest::newRow("with ~/Videos") << true;
    QTest::newRow("without ~/Videos") << false;
}

void TestPlaces::startingFolders()
{
    QFETCH(bool, videosExist);
    TestSupport::TempHome home;
    if (videosExist)
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Videos")));
    // A working directory elsewhere must not leak in.
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    QCOMPARE(Places::home(), QUrl::fromLocalFile(home.path()));
    QCOMPARE(Places::videos(), QUrl::fromLocalFile(videosExist ? home.path() + QStringLiteral("/Videos") : home.path()));
    QVERIFY(QDir::setCurrent(before));
}

QTEST_GUILESS_MAIN(TestPlaces)
#include "tst_places.moc"
