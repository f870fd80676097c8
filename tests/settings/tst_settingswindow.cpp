// The Settings window as the application builds it, under the offscreen platform.
#include "core/Preferences.h"
#include "settings/SettingsWindow.h"

#include "support/TestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// Repeater-made items are the window's visual children, not its QObject children.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    // Pre-order: the item itself wins over its children, and an earlier child's subtree is
    // searched fully before a later child is tried; nullptr when nothing in the tree carries the
    // name.
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

}  // namespace

class TestSettingsWindow : public QObject
{
    Q_OBJECT

private slots:
    // Created once before the first test function and held in m_home until the test object is
    // destroyed, so every function runs under the same one.
    void initTestCase() { m_home = std::make_unique<TestSupport::TempHome>(); }

    void oneWindowOfFixedSize()
    {
        // Relies on running before any other function here has opened a window.
        QVERIFY(!SettingsWindow::current());
        SettingsWindow::show();
        SettingsWindow *settings = SettingsWindow::current();
        QVERIFY(settings);
        QQuickWindow *window = settings->window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->title(), QStringLiteral("Settings"));
        QCOMPARE(window->size(), QSize(600, 640));
        // Equal minimum and maximum sizes are what keep the window from being resized.
        QCOMPARE(window->minimumSize(), window->maximumSize());

        SettingsWindow::show(SettingsWindow::Tab::Updates);  // asked again: the same window
        QCOMPARE(SettingsWindow::current(), settings);
        // show() on an open window builds no new one; it only switches that window to the tab
        // asked for.
        QCOMPARE(settings->tab(), int(SettingsWindow::Tab::Updates));
    }

    void tabsShowTheirHeaders_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("header");
        // The row's number is also cast to Tab at show(), so the rows follow the enum: 0 Servers,
        // 1 Player, 2 Updates.
        QTest::newRow("servers") << 0 << "Servers"
                                 << "Network Servers";
        QTest::newRow("player") << 1 << "Player"
                                << "Media player";
        QTest::newRow("updates") << 2 << "Updates"
                                 << "Updates";
    }

    void tabsShowTheirHeaders()
    {
        QFETCH(int, tab);
        QFETCH(QString, label);
        QFETCH(QString, header);
        SettingsWindow::show(SettingsWindow::Tab(tab));
        SettingsWindow *settings = SettingsWindow::current();
        QCOMPARE(settings->label(tab), label);
        // Each page's header is looked up as header0, header1 or header2, a name built from the
        // tab number.
        QQuickItem *text = findItem(settings->window()->contentItem(), QStringLiteral("header%1").arg(tab));
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), header);
        // Polled with events processed, because the chosen page may only turn visible after the
        // scene updates.
        QTRY_VERIFY(text->isVisible());
        QCOMPARE(findItem(settings->window()->contentItem(), QStringLiteral("tabs"))->property("currentIndex").toInt(),
                 tab);
    }

    void closingLetsItGo()
    {
        SettingsWindow::show();
        // A QPointer, so the check below sees the object itself deleted, not only current()
        // forgetting it.
        QPointer<SettingsWindow> settings = SettingsWindow::current();
        settings->window()->close();
        // Both checks poll: neither the cleared current() nor the deletion has to happen inside
        // close() itself.
        QTRY_VERIFY(!SettingsWindow::current());
        QTRY_VERIFY(settings.isNull());
        SettingsWindow::show();  // and a new one comes when asked
        QVERIFY(SettingsWindow::current());
    }

    // Closed on a tab, it opens again on that tab unless told another.
    void reopensOnTheLastTab_data()
    {
        QTest::addColumn<int>("left");
        QTest::newRow("servers") << int(SettingsWindow::Tab::Servers);
        QTest::newRow("player") << int(SettingsWindow::Tab::Player);
        QTest::newRow("updates") << int(SettingsWindow::Tab::Updates);
    }

    void reopensOnTheLastTab()
    {
        QFETCH(int, left);
        SettingsWindow::show();
        SettingsWindow *settings = SettingsWindow::current();
        // Chosen in the window, as a click on its tab does.
        findItem(settings->window()->contentItem(), QStringLiteral("tabs"))->setProperty("currentIndex", left);
        QCOMPARE(settings->tab(), left);
        settings->window()->close();
        QTRY_VERIFY(!SettingsWindow::current());
        SettingsWindow::show();
        // Reopened with no tab given, both tab() and the tabs item come back on left; e.g. the
        // player row leaves index 1 and reopens on 1.
        QCOMPARE(SettingsWindow::current()->tab(), left);
        QCOMPARE(findItem(SettingsWindow::current()->window()->contentItem(), QStringLiteral("tabs"))
                     ->property("currentIndex")
                     .toInt(),
                 left);
        // Ends with no window open and Servers as the last tab, the state the next row starts
        // from.
        SettingsWindow::show(SettingsWindow::Tab::Servers);  // told: that tab
        QCOMPARE(SettingsWindow::current()->tab(), int(SettingsWindow::Tab::Servers));
        SettingsWindow::current()->window()->close();
        QTRY_VERIFY(!SettingsWindow::current());
    }

    // The tab is kept in the preferences file, so a later launch opens on it too.
    void keepsTheTabAcrossLaunches_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<int>("opens");
        QTest::newRow("player, left by an earlier launch") << QJsonValue(1) << int(SettingsWindow::Tab::Player);
        QTest::newRow("updates, left by an earlier launch") << QJsonValue(2) << int(SettingsWindow::Tab::Updates);
        QTest::newRow("nothing stored") << QJsonValue() << int(SettingsWindow::Tab::Servers);
        // 9 and a string both fall back to Servers, like a missing value: only a number that names
        // an existing tab is taken.
        QTest::newRow("a tab that does not exist") << QJsonValue(9) << int(SettingsWindow::Tab::Servers);
        QTest::newRow("not a number") << QJsonValue("player") << int(SettingsWindow::Tab::Servers);
    }

    void keepsTheTabAcrossLaunches()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(int, opens);
        const QString key = QStringLiteral("fx.settings.tab");
        // Written while no window is open, so the window that show() builds next reads this value.
        Preferences::standard().set(key, stored);
        SettingsWindow::show();
        QCOMPARE(SettingsWindow::current()->tab(), opens);
        // Told a tab, it keeps that one: what the next launch finds in the file.
        SettingsWindow::show(SettingsWindow::Tab::Player);
        SettingsWindow::current()->window()->close();
        QTRY_VERIFY(!SettingsWindow::current());
        // The file has to be written before it is read back; a failed write fails the test here.
        QVERIFY(Preferences::standard().flush());
        // A second Preferences on the same path stands for the next launch and sees only what
        // reached the file.
        Preferences nextLaunch(Preferences::standard().filePath());
        // value_or(-1) turns a missing key into a failed comparison; Player (1) is expected
        // whatever the row stored first.
        QCOMPARE(nextLaunch.number(key).value_or(-1), double(SettingsWindow::Tab::Player));
    }

private:
    std::unique_ptr<TestSupport::TempHome> m_home;
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
