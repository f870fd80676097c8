// The application's own file and folder chooser, shown where the desktop offers
// none (here: a session bus that does not exist): where it starts, what each mode
// lets the user select and hand back, its filter, its keys.
#include "support/TestSupport.h"
#include "ui/ChooserFolder.h"
#include "ui/ChooserPlace.h"
#include "ui/FileChooser.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using Mode = FileChooser::Mode;

// Runs against a temporary home whose tree initTestCase builds. Each test makes its own
// FileChooser, opens it, and then drives its listing model or its window directly.
class TestFileChooser : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::TempHome> m_home;
    QString m_root;  // home/Videos/trip: a.mp4, b.mkv, c.txt, Day 1/, Day 2/

    QString videos() const { return m_home->path() + QStringLiteral("/Videos"); }
    // URL of an entry in m_root, e.g. at("a.mp4") points to home/Videos/trip/a.mp4.
    QUrl at(const QString &name) const { return QUrl::fromLocalFile(m_root + u'/' + name); }

    static ChooserFolder *model(FileChooser &chooser)
    {
        // The listing exists only while the chooser shows its own window; otherwise this returns
        // null, so callers can poll it.
        return chooser.ownWindow() ? chooser.listing() : nullptr;
    }

    // Opens the chooser and waits for its window's listing of `folder`.
    static ChooserFolder *openAt(FileChooser &chooser, const QUrl &folder)
    {
        chooser.open();
        // Polls for up to 5 seconds until the listing exists, shows the expected folder and has
        // finished loading; on a timeout the caller's QVERIFY fails on null.
        if (!QTest::qWaitFor([&] { return model(chooser) && model(chooser)->folder() == folder
                                           && !model(chooser)->loading(); }, 5000))
            return nullptr;
        return model(chooser);
    }

    static int row(ChooserFolder *folder, const QString &name)
    {
        // A linear search by shown name; -1 when the name is not listed, e.g. an entry left out by
        // the mode or the filter.
        for (int i = 0; i < folder->rowCount(); ++i)
            if (folder->data(folder->index(i), ChooserFolder::NameRole).toString() == name)
                return i;
        return -1;
    }

    // The path bar's steps in order: a repeater's items are found through the item tree only.
    static QStringList crumbTexts(QQuickItem *item)
    {
        QStringList texts;
        // Depth-first through childItems, so crumbs nested at any depth are found in tree order.
        if (item->objectName() == QLatin1String("crumb"))
            texts << item->property("text").toString();
        for (QQuickItem *child : item->childItems())
            texts << crumbTexts(child);
        return texts;
    }

    static QStringList names(ChooserFolder *folder)
    {
        QStringList list;
        for (int i = 0; i < folder->rowCount(); ++i)
            list << folder->data(folder->index(i), ChooserFolder::NameRole).toString();
        return list;
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        // No desktop here: the portal cannot answer, so the own chooser shows.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + m_home->path() + "/no-bus"));
        m_root = videos() + QStringLiteral("/trip");
        QDir dir;
        // "Day 10" shows that numbers in names sort by value: the listing puts it after "Day 2",
        // not after "Day 1".
        for (const char *sub : {"/Day 1", "/Day 2", "/Day 10"})
            QVERIFY(dir.mkpath(m_root + QLatin1String(sub)));
        // The working directory set below, kept away from Videos so that starting there would be
        // noticed.
        QVERIFY(dir.mkpath(m_home->path() + QStringLiteral("/work")));
        for (const char *name : {"/a.mp4", "/b.mkv", "/c.txt"}) {
            // Opening for writing creates an empty file, which is closed when file leaves scope.
            QFile file(m_root + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Never where the process was started.
        QVERIFY(QDir::setCurrent(m_home->path() + QStringLiteral("/work")));
    }

    void cleanupTestCase() { m_home.reset(); }

    void startsAtHomeOrTheGivenFolder_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("start");
        // An empty start means home itself, because home plus "" is home.
        QTest::newRow("nothing given") << "" << "";
        QTest::newRow("a folder that is gone") << "/gone/away" << "";
        // A file is not a folder, so the chooser falls back to home.
        QTest::newRow("a file, not a folder") << "/Videos/trip/a.mp4" << "";
        QTest::newRow("the Videos folder") << "/Videos" << "/Videos";
    }

    void startsAtHomeOrTheGivenFolder()
    {
        QFETCH(QString, given);
        QFETCH(QString, start);
        FileChooser chooser;
        if (!given.isEmpty())
            chooser.setProperty("folder", QUrl::fromLocalFile(
                                              given.startsWith(QLatin1String("/gone")) ? given : m_home->path() + given));
        QVERIFY(openAt(chooser, QUrl::fromLocalFile(m_home->path() + start)));
        QVERIFY(chooser.ownWindow()->isVisible());
        const QStringList places = [&] {
            QStringList list;
            for (const QVariant &place : FileChooser::places())
                list << place.value<ChooserPlace>().name;
            return list;
        }();
        // Only the XDG folders that exist.
        QCOMPARE(places, (QStringList{"Home", "Videos", "Computer"}));
        // The path bar ends with the folder shown.
        const QStringList crumbs = crumbTexts(chooser.ownWindow()->contentItem());
        QVERIFY(!crumbs.isEmpty());
        // The bar starts at "/" and ends with the shown folder's own name, e.g. "Videos".
        QCOMPARE(crumbs.first(), QStringLiteral("/"));
        QCOMPARE(crumbs.last(), QDir(m_home->path() + start).dirName());
    }

    void selectsAsTheModeAllows_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("clicks");  // "name", "+name" with Ctrl, ">name" with Shift
        QTest::addColumn<QStringList>("handed");
        // Folders come first, then files, each group in name order with numbers compared by value.
        const QStringList all{"Day 1", "Day 2", "Day 10", "a.mp4", "b.mkv", "c.txt"};
        const QStringList folders{"Day 1", "Day 2", "Day 10"};
        QTest::newRow("one file: the last click wins") << Mode::OneFile << all << QStringList{"a.mp4", "+b.mkv"}
                                                       << QStringList{"b.mkv"};
        QTest::newRow("one file: folders are not taken") << Mode::OneFile << all << QStringList{"a.mp4", "Day 1"}
                                                         << QStringList{};
        QTest::newRow("several files") << Mode::Files << all << QStringList{"a.mp4", "+c.txt"}
                                       << QStringList{"a.mp4", "c.txt"};
        QTest::newRow("several files: a range passes folders by") << Mode::Files << all
                                                                  << QStringList{"Day 2", ">b.mkv"}
                                                                  << QStringList{"a.mp4", "b.mkv"};
        QTest::newRow("several files: Ctrl again leaves") << Mode::Files << all
                                                          << QStringList{"a.mp4", "+b.mkv", "+a.mp4"}
                                                          << QStringList{"b.mkv"};
        QTest::newRow("one folder") << Mode::OneFolder << folders << QStringList{"Day 1", "+Day 2"}
                                    << QStringList{"Day 2"};
        QTest::newRow("one folder: none selected is the folder shown") << Mode::OneFolder << folders << QStringList{}
                                                                       << QStringList{"."};
        QTest::newRow("several folders") << Mode::Folders << folders << QStringList{"Day 1", ">Day 10"}
                                         << QStringList{"Day 1", "Day 2", "Day 10"};
        QTest::newRow("files and folders together") << Mode::FilesAndFolders << all
                                                    << QStringList{"Day 2", "+b.mkv", "+c.txt"}
                                                    << QStringList{"Day 2", "b.mkv", "c.txt"};
    }

    void selectsAsTheModeAllows()
    {
        QFETCH(Mode, mode);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, handed);
        FileChooser chooser;
        // Mode is set through the property system as a QVariant, the way QML sets it.
        chooser.setProperty("mode", QVariant::fromValue(mode));
        chooser.setProperty("folder", QUrl::fromLocalFile(m_root));
        QSignalSpy accepted(&chooser, &FileChooser::accepted);
        // The spy is made before the chooser opens, so no accepted signal can be missed.
        ChooserFolder *folder = openAt(chooser, QUrl::fromLocalFile(m_root));
        QVERIFY(folder);
        QCOMPARE(names(folder), listed);
        for (const QString &click : clicks) {
            const bool toggle = click.startsWith(u'+');
            const bool extend = click.startsWith(u'>');
            const int index = row(folder, toggle || extend ? click.mid(1) : click);
            QVERIFY(index >= 0);
            // choose takes the row and the Ctrl and Shift flags, as a click would give them.
            folder->choose(index, toggle, extend);
        }
        QList<QUrl> expected;
        for (const QString &name : handed)
            expected << (name == QLatin1String(".") ? QUrl::fromLocalFile(m_root) : at(name));
        QCOMPARE(folder->chosen(), expected);

        // The accept button hands over what is chosen, and only when there is some.
        QObject *accept = chooser.ownWindow()->findChild<QObject *>(QStringLiteral("accept"));
        QVERIFY(accept);
        QCOMPARE(accept->property("enabled").toBool(), !expected.isEmpty());
        if (expected.isEmpty())
            return;
        // Calling clicked takes the place of pressing the accept button.
        QVERIFY(QMetaObject::invokeMethod(accept, "clicked"));
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(accepted[0][0].value<QList<QUrl>>(), expected);
        // The window goes away only later, so the check is retried until it is gone.
        QTRY_VERIFY(!chooser.ownWindow());
    }

    void filterNarrowsTheFiles()
    {
        FileChooser chooser;
        chooser.setProperty("folder", QUrl::fromLocalFile(m_root));
        chooser.setProperty("nameFilters", QStringList{"Media (*.mp4 *.mkv)", "Text (*.txt)"});
        ChooserFolder *folder = openAt(chooser, QUrl::fromLocalFile(m_root));
        QVERIFY(folder);
        // The first filter already applies on opening: c.txt is hidden, and folders always stay.
        QTRY_COMPARE(names(folder), (QStringList{"Day 1", "Day 2", "Day 10", "a.mp4", "b.mkv"}));
        QObject *filter = chooser.ownWindow()->findChild<QObject *>(QStringLiteral("filter"));
        QVERIFY(filter);
        QCOMPARE(filter->property("displayText").toString(), QStringLiteral("Media (*.mp4 *.mkv)"));
        // Changing the combo's index switches the filter; the listing reloads later, hence QTRY.
        filter->setProperty("currentIndex", 1);
        QTRY_COMPARE(names(folder), (QStringList{"Day 1", "Day 2", "Day 10", "c.txt"}));
    }

    void keys()
    {
        FileChooser chooser;
        chooser.setProperty("mode", QVariant::fromValue(Mode::Files));
        chooser.setProperty("folder", QUrl::fromLocalFile(videos()));
        QSignalSpy accepted(&chooser, &FileChooser::accepted);
        QSignalSpy rejected(&chooser, &FileChooser::rejected);
        ChooserFolder *folder = openAt(chooser, QUrl::fromLocalFile(videos()));
        QVERIFY(folder);
        QQuickWindow *window = chooser.ownWindow();
        // Key clicks reach the list only once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(names(folder), QStringList{"trip"});
        // The list has the keys at the start: Down reaches "trip", Return opens it.
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(folder->folder(), QUrl::fromLocalFile(m_root));
        QTRY_VERIFY(!folder->loading());
        // Down moves and selects; Shift+Down adds the next; Ctrl+Return takes them.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        // After four Downs the cursor is on a.mp4 (Day 1, Day 2, Day 10, a.mp4), and Shift+Down
        // extends the choice to b.mkv.
        QTest::keyClick(window, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(folder->chosen(), (QList<QUrl>{at("a.mp4"), at("b.mkv")}));
        // Backspace goes up; Escape cancels.
        QTest::keyClick(window, Qt::Key_Backspace);
        QTRY_COMPARE(folder->folder(), QUrl::fromLocalFile(videos()));
        QTRY_VERIFY(!folder->loading());
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(folder->folder(), QUrl::fromLocalFile(m_root));
        QTRY_VERIFY(!folder->loading());
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);  // c.txt, taken alone
        // Six Downs after entering trip again end on c.txt, and Return hands over that file at
        // once: one accepted signal with just c.txt.
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(accepted[0][0].value<QList<QUrl>>(), QList<QUrl>{at("c.txt")});

        // The same chooser opens again after accepting, with a new window.
        chooser.open();
        QTRY_VERIFY(chooser.ownWindow());
        QVERIFY(QTest::qWaitForWindowExposed(chooser.ownWindow()));
        QTest::keyClick(chooser.ownWindow(), Qt::Key_Escape);
        // Escape gives one rejected signal and closes the window, while accepted stays at its
        // earlier one.
        QCOMPARE(rejected.size(), 1);
        QTRY_VERIFY(!chooser.ownWindow());
        QCOMPARE(accepted.size(), 1);
    }
};

QTEST_MAIN(TestFileChooser)
#include "tst_filechooser.moc"
