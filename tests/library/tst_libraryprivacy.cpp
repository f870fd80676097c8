// What the library keeps out of sight, through its controller: private folders
// (asking for the password, or not when none can be checked, locking again) and
// hidden items.
#include "library/LibraryFixture.h"
#include "log/Log.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using Content = LibraryController::Content;
Q_DECLARE_METATYPE(OwnerAuthentication::AccountPassword)

class TestLibraryPrivacy : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::TempHome> m_home;
    std::unique_ptr<LibraryFixture> m_fx;

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        m_fx = std::make_unique<LibraryFixture>();
    }
    void cleanupTestCase()
    {
        m_fx.reset();
        m_home.reset();
    }
    void init() { m_fx->reset(); }

    void folderTilesShowPrivacy()
    {
        const auto c = m_fx->controller();
        c->openFolder(m_fx->url("Movies"));
        settle(*c);
        const LibraryTile sub = c->items()->tiles().first();
        QVERIFY(sub.isFolder);
        QCOMPARE(sub.subtitle, QStringLiteral("Folder"));
        QCOMPARE(sub.symbol, QStringLiteral("folder.fill"));
        QCOMPARE(c->privacy(sub.prefix), LibraryController::Privacy::MakePrivate);
        c->setPrivate(sub.prefix, true);
        QCOMPARE(c->items()->tiles().first().subtitle, QStringLiteral("Private Folder"));
        QCOMPARE(c->items()->tiles().first().symbol, QStringLiteral("lock.fill"));
        QCOMPARE(c->privacy(sub.prefix), LibraryController::Privacy::MakeNotPrivate);
        QCOMPARE(c->privacy(sub.prefix + "Deeper/"), LibraryController::Privacy::None);
        QCOMPARE(c->privacy(QString()), LibraryController::Privacy::None);
        // A file card is no folder: it plays, with the folder to step through.
        c->activate(c->items(), key(c->items(), 1));
        QCOMPARE(m_fx->played, QStringList {"Alpha.mkv"});
        c->activate(c->items(), key(c->items(), 0));  // the private folder: asks first
        QVERIFY(m_fx->lock.passwordWanted());
        m_fx->lock.cancel();
    }

    // Opening a private folder: a wrong password asks again, saying so; Cancel stops.
    void unlocking_data()
    {
        QTest::addColumn<QString>("path");  // inside the private folder
        QTest::addColumn<QStringList>("answers");  // "-" cancels
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("wrongShown");  // after the last answer
        QTest::newRow("right password") << "" << QStringList {"secret"} << true << false;
        QTest::newRow("wrong, then right") << "" << QStringList {"guess", "secret"} << true << false;
        QTest::newRow("wrong, then cancel") << "" << QStringList {"guess", "-"} << false << false;
        QTest::newRow("cancel") << "" << QStringList {"-"} << false << false;
        QTest::newRow("subfolder, right password") << "Inner" << QStringList {"secret"} << true << false;
        QTest::newRow("subfolder, cancel") << "Inner" << QStringList {"-"} << false << false;
    }
    void unlocking()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, answers);
        QFETCH(bool, opens);
        QFETCH(bool, wrongShown);
        m_fx->marks->setPrivate(m_fx->prefix("Secret"), true);
        const auto c = m_fx->controller();
        c->openFolder(m_fx->url("Secret"), path);
        for (const QString &answer : answers) {
            QVERIFY(m_fx->lock.passwordWanted());
            answer == "-" ? m_fx->lock.cancel() : m_fx->lock.answer(answer);
            QTRY_VERIFY(!m_fx->lock.checking());
            if (answer == "guess") {
                QTRY_VERIFY(m_fx->lock.wrongPassword());
                QVERIFY(m_fx->lock.passwordWanted());  // asked again
            }
        }
        QTRY_COMPARE(c->model()->sourceUrl(), opens ? m_fx->url("Secret") : QUrl());
        QCOMPARE(m_fx->lock.wrongPassword(), wrongShown);
        QVERIFY(!m_fx->lock.passwordWanted());
        QCOMPARE(c->canLock(), opens);
        QCOMPARE(c->model()->sourceKind(),
                 opens ? MediaLibraryModel::SourceKind::folder : MediaLibraryModel::SourceKind::home);
        QCOMPARE(c->model()->path(), opens ? path : QString());
        QTRY_VERIFY(!c->model()->loading());
        if (opens)
            QVERIFY(!c->model()->items().isEmpty());
    }

    // Whatever the user opened while the password was asked for stays shown once the
    // right password comes: the older request does not move the window.
    void newerRequestWins()
    {
        m_fx->marks->setPrivate(m_fx->prefix("Secret"), true);
        const auto c = m_fx->controller();
        c->openFolder(m_fx->url("Secret"));
        QVERIFY(m_fx->lock.passwordWanted());
        c->openFolder(m_fx->url("Movies"));
        QTRY_COMPARE(c->model()->sourceUrl(), m_fx->url("Movies"));
        m_fx->lock.answer(QStringLiteral("secret"));
        QTRY_VERIFY(!m_fx->lock.passwordWanted() && !m_fx->lock.checking());
        QVERIFY(m_fx->lock.unlocked());
        QTest::qWait(50);
        QCOMPARE(c->model()->sourceUrl(), m_fx->url("Movies"));
    }

    // An account whose password can never be confirmed (locked, or none at all) opens
    // its private folders, and makes them not private, without a question, saying so
    // in the log once; an account with a password is asked every time.
    void noPasswordToCheck_data()
    {
        using Account = OwnerAuthentication::AccountPassword;
        QTest::addColumn<Account>("account");
        QTest::addColumn<bool>("pamService");
        QTest::addColumn<bool>("asks");
        QTest::newRow("locked account") << Account::locked << true << false;
        QTest::newRow("account without a password") << Account::empty << true << false;
        QTest::newRow("no PAM service") << Account::usable << false << false;
        QTest::newRow("account with a password") << Account::usable << true << true;
        QTest::newRow("account unknown") << Account::unknown << true << true;
    }
    void noPasswordToCheck()
    {
        QFETCH(OwnerAuthentication::AccountPassword, account);
        QFETCH(bool, pamService);
        QFETCH(bool, asks);
        m_fx->auth.account = account;
        m_fx->auth.available = pamService;
        const int checksBefore = m_fx->auth.checks();
        m_fx->marks->setPrivate(m_fx->prefix("Secret"), true);
        const auto c = m_fx->controller();
        for (int opening = 0; opening < 2; ++opening) {  // the window closes in between
            c->openFolder(m_fx->url("Secret"));
            QCOMPARE(m_fx->lock.passwordWanted(), asks);
            if (asks)
                m_fx->lock.answer("secret");
            QTRY_COMPARE(c->model()->sourceUrl(), m_fx->url("Secret"));
            settle(*c);
            QCOMPARE(titles(c->items()), (QStringList {"Inner", "Hush"}));
            QVERIFY(!m_fx->lock.wrongPassword());
            c->windowWillClose();
            QCOMPARE(c->content(), Content::Home);
        }
        c->setPrivate(m_fx->prefix("Secret"), false);
        QCOMPARE(m_fx->lock.passwordWanted(), asks);
        if (asks)
            m_fx->lock.answer("secret");
        QTRY_VERIFY(!m_fx->marks->isPrivate(m_fx->prefix("Secret")));
        QCOMPARE(m_fx->auth.checks() - checksBefore, asks ? 3 : 0);
        if (!asks) {
            const QStringList log = Log::tail(1000);
            const auto told = std::count_if(log.cbegin(), log.cend(), [](const QString &line) {
                return line.contains("private folders unlocked without asking");
            });
            QCOMPARE(told, 1);  // once in the run, however often the folders opened
        }
    }

    // Closing the window, or Lock Private Folders, leaves a private folder for home;
    // opening it again asks again.
    void lockingLeavesPrivateFolders_data()
    {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("window closed") << true;
        QTest::newRow("Lock Private Folders") << false;
    }
    void lockingLeavesPrivateFolders()
    {
        QFETCH(bool, byClosing);
        m_fx->marks->setPrivate(m_fx->prefix("Secret"), true);
        const auto c = m_fx->controller();
        c->openFolder(m_fx->url("Secret"));
        m_fx->lock.answer("secret");
        QTRY_COMPARE(c->model()->sourceUrl(), m_fx->url("Secret"));
        c->openPath("Inner");
        settle(*c);
        QVERIFY(c->canLock());
        byClosing ? c->windowWillClose() : c->lockPrivateFolders();
        QVERIFY(!m_fx->lock.unlocked());
        QVERIFY(!c->canLock());
        QCOMPARE(c->content(), Content::Home);
        c->openFolder(m_fx->url("Secret"));
        QVERIFY(m_fx->lock.passwordWanted());
        m_fx->lock.cancel();
        QCOMPARE(c->content(), Content::Home);

        // A folder that is not private stays shown.
        c->openFolder(m_fx->url("Movies"));
        settle(*c);
        c->windowWillClose();
        QCOMPARE(c->content(), Content::Grid);
    }

    void makingNotPrivateAsks()
    {
        m_fx->marks->setPrivate(m_fx->prefix("Secret"), true);
        const auto c = m_fx->controller();
        c->setPrivate(m_fx->prefix("Secret"), false);
        QVERIFY(m_fx->lock.passwordWanted());
        QVERIFY(m_fx->marks->isPrivate(m_fx->prefix("Secret")));
        m_fx->lock.answer("secret");
        QTRY_VERIFY(!m_fx->marks->isPrivate(m_fx->prefix("Secret")));
        QVERIFY(c->canLock() == false);  // no private folders left to lock
    }

    void hiddenItems()
    {
        m_fx->marks->setPrivate(m_fx->prefix("Secret"), true);
        const auto c = m_fx->controller();
        QCOMPARE(c->hiddenCount(), 0);
        auto older = m_fx->mark("Movies/Alpha.mkv");
        older.date = QDateTime::currentDateTimeUtc().addDays(-1);
        m_fx->marks->setHidden(older, true);
        // An hour apart: two items hidden in the same instant have no order.
        auto earlier = m_fx->mark("Movies/Beta.mp4");
        earlier.date = QDateTime::currentDateTimeUtc().addSecs(-3600);
        m_fx->marks->setHidden(earlier, true);
        m_fx->marks->setHidden(m_fx->mark("Secret/Hush.mkv"), true);
        QCOMPARE(c->hiddenCount(), 3);
        // Newest first; the private one only while unlocked.
        QCOMPARE(titles(c->hiddenItems()), (QStringList {"Beta", "Alpha"}));
        QCOMPARE(c->hiddenItems()->tiles().at(1).subtitle, QStringLiteral("Hidden yesterday"));
        QCOMPARE(c->hiddenItems()->value(0, "hidden").toBool(), true);
        m_fx->lock.setUnlocked(true);
        QCOMPARE(titles(c->hiddenItems()), (QStringList {"Hush", "Beta", "Alpha"}));
        m_fx->lock.setUnlocked(false);
        c->unhideAll();
        QCOMPARE(c->hiddenCount(), 1);  // what was not listed stays hidden
        QVERIFY(m_fx->marks->isHidden(m_fx->path("Secret/Hush.mkv")));
    }

    // Unhide All saves once, whatever the number of items.
    void unhideAllSavesOnce()
    {
        for (const char *file : {"Movies/Alpha.mkv", "Movies/Beta.mp4", "Music/Song.mp3"})
            m_fx->marks->setHidden(m_fx->mark(file), true);
        const auto c = m_fx->controller();
        QSignalSpy saved(m_fx->marks.get(), &MediaMarks::changed);
        c->unhideAll();
        QCOMPARE(saved.count(), 1);
        QCOMPARE(c->hiddenCount(), 0);
        QCOMPARE(MediaMarks(Preferences::media()).hidden().size(), 0);  // as stored
    }
};

QTEST_MAIN(TestLibraryPrivacy)
#include "tst_libraryprivacy.moc"
