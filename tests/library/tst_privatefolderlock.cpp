/*
 * Tests the password flow guarding private folders. unlock() registers a callback tied to a
 * context object, the lock raises passwordWanted, and answer() or cancel() settle every waiting
 * callback at once. Each case gets a new PrivateFolderLock over the shared FakeAuthentication,
 * whose check count is compared as a difference because it keeps growing across cases. Answers are
 * checked asynchronously, so cases wait on checking() and unlocked() with QTRY_VERIFY.
 */
#include "library/FakeAuthentication.h"
#include "library/PrivateFolderLock.h"
#include "log/Log.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestPrivateFolderLock : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::TempHome> m_home;
    // Shared by all cases; init() resets only whether it can evaluate.
    FakeAuthentication m_auth;
    std::unique_ptr<PrivateFolderLock> m_lock;

    // Checks that the last logged line ends with the private-folders prefix followed by the
    // outcome.
    void expectLogged(const QString &logged)
    {
        const QStringList tail = Log::tail(3);
        QVERIFY2(tail.last().endsWith(QStringLiteral("Media library: private folders ") + logged),
                 qPrintable(tail.join('\n')));
    }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::TempHome>(); }
    void cleanupTestCase() { m_home.reset(); }
    void init()
    {
        m_auth.available = true;
        // A fresh lock per case, so the unlocked and dialog states never carry over.
        m_lock = std::make_unique<PrivateFolderLock>(m_auth);
    }
    void cleanup() { m_lock.reset(); }

    // How unlock() ends: after the dialog's answers, or with no question at all. A
    // wrong answer keeps the question up, saying so, until the right one or Cancel.
    void unlock_data()
    {
        QTest::addColumn<bool>("alreadyUnlocked");
        QTest::addColumn<bool>("canEvaluate");
        QTest::addColumn<QStringList>("answers");  // "-" cancels; none: no question expected
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("logged");
        // Already unlocked, or unable to evaluate at all, reports true at once with no question
        // and no log line.
        QTest::newRow("already unlocked") << true << true << QStringList {} << true << "";
        QTest::newRow("cannot evaluate") << false << false << QStringList {} << true << "";
        QTest::newRow("right password") << false << true << QStringList {"secret"} << true << "unlocked";
        QTest::newRow("wrong, then right") << false << true << QStringList {"guess", "secret"} << true << "unlocked";
        QTest::newRow("wrong twice, then cancelled")
            << false << true << QStringList {"guess", "guess", "-"} << false << "stayed locked";
        QTest::newRow("cancelled") << false << true << QStringList {"-"} << false << "stayed locked";
    }
    void unlock()
    {
        QFETCH(bool, alreadyUnlocked);
        QFETCH(bool, canEvaluate);
        QFETCH(QStringList, answers);
        QFETCH(bool, expected);
        QFETCH(QString, logged);
        m_auth.available = canEvaluate;
        const int checksBefore = m_auth.checks();
        m_lock->setUnlocked(alreadyUnlocked);
        QSignalSpy wanted(m_lock.get(), &PrivateFolderLock::passwordWantedChanged);
        QList<bool> results;
        QObject context;
        m_lock->unlock(&context, [&results](bool ok) { results << ok; });
        m_lock->unlock(&context, [&results](bool ok) { results << ok; });  // a second caller waits too
        // A question is up only in the rows that expect answers.
        QCOMPARE(m_lock->passwordWanted(), !answers.isEmpty());
        for (const QString &answer : std::as_const(answers)) {
            QVERIFY(results.isEmpty());
            QVERIFY(m_lock->passwordWanted());
            if (answer == QLatin1String("-")) {
                m_lock->cancel();
                continue;
            }
            m_lock->answer(answer);
            // The check is still running right after answer(), so its result arrives later.
            QVERIFY(m_lock->checking());
            QTRY_VERIFY(!m_lock->checking());
            // A wrong answer leaves the question up with wrongPassword set; the right one closes
            // it.
            QCOMPARE(m_lock->wrongPassword(), answer.toUtf8() != m_auth.password);
        }
        // Both waiting callers receive the same outcome, once each.
        QCOMPARE(results, (QList<bool> {expected, expected}));
        QVERIFY(!m_lock->passwordWanted());
        QVERIFY(!m_lock->wrongPassword());
        // The dialog opened once and closed once, however many answers it took.
        QCOMPARE(wanted.count(), answers.isEmpty() ? 0 : 2);
        QCOMPARE(m_lock->unlocked(), expected);
        // Only real answers reach the authenticator; a Cancel costs no check.
        QCOMPARE(m_auth.checks() - checksBefore, int(answers.size() - answers.count(QStringLiteral("-"))));
        if (!logged.isEmpty())
            expectLogged(logged);
    }

    // An answer or Cancel with no question up, or while the last answer is being
    // checked, does nothing.
    void answersOutOfTurn()
    {
        const int checksBefore = m_auth.checks();
        m_lock->answer(QStringLiteral("secret"));
        m_lock->cancel();
        QVERIFY(!m_lock->unlocked());
        QCOMPARE(m_auth.checks(), checksBefore);
        bool result = false;
        m_lock->unlock(this, [&result](bool ok) { result = ok; });
        // Starts the single check; the cancel and the wrong guess that follow land while it runs
        // and are ignored.
        m_lock->answer(QStringLiteral("secret"));
        m_lock->cancel();
        m_lock->answer(QStringLiteral("guess"));
        QTRY_VERIFY(m_lock->unlocked());
        QVERIFY(result);
        QCOMPARE(m_auth.checks() - checksBefore, 1);
    }

    // A caller that went away (its window closed) is not called back.
    void unlockDropsGoneCallers()
    {
        bool called = false;
        auto context = std::make_unique<QObject>();
        m_lock->unlock(context.get(), [&called](bool) { called = true; });
        // Destroying the context before the answer drops its callback, but the answer still
        // unlocks.
        context.reset();
        m_lock->answer(QStringLiteral("secret"));
        QTRY_VERIFY(m_lock->unlocked());
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFolderLock)
#include "tst_privatefolderlock.moc"
